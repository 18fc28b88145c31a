// Leaves: one numbered entry per variable of the function, carrying the
// variable's marks and its definition and use vectors; the parameter entry
// copies that give data flow one definition of each parameter at entry;
// temporaries.
#include "optimizer/optimizer.h"

namespace opt {

namespace {

bool entry_copy_type(std::uint8_t t) {
    return op_integer_type(t) || op_type_class(t) == T_FLOAT || op_pointer_type(t);
}

// Both tests rely on the order of the OP_ codes: a code placed inside either range counts as an
// assignment here, and op_leaf_number then treats its first child as the target.
bool assignment_code(std::uint8_t c) { return (c >= OP_PRI && c <= OP_POD) || (c >= OP_A_ADD && c <= OP_ASSIGN); }

// The ID starts without a leaf; op_leaf_number later links it to the leaf its symbol shares.
op_node* param_id(op_run& run, std::int16_t symbol, std::uint8_t type) {
    op_node* id = op_node_leafless(run, OP_ID, type);
    id->number = symbol;
    id->flags = op_node_own_flags(OP_ID, type);
    return id;
}

// Every ID of a call's arguments names a symbol that value numbering must
// not share.
void mark_symbols(op_run& run, const op_node* n) {
    // Siblings are walked by the loop and children by recursion, so passing the first argument
    // covers the whole list. Temporaries have negative numbers and are skipped.
    for (; n; n = n->next) {
        if (n->code == OP_ID && n->number > 0) op_sym_checked(run, static_cast<std::uint16_t>(n->number)).mark = 1;
        mark_symbols(run, n->child);
    }
}

bool movfpe_call(op_run& run, const op_node* call) {
    const op_node* callee = call->child;
    if (!callee || callee->code != OP_ID || callee->number < 1) return false;
    const std::string& name = op_sym_checked(run, static_cast<std::uint16_t>(callee->number)).name;
    // The prefix is exactly 15 characters long, so longer names that begin with it match too.
    return name.compare(0, 15, "_builtin_movfpe") == 0;
}

} // namespace

// Leaves are numbered from 1, because 0 in a node or symbol row means no leaf yet. With a limit of
// 100, a temporary could get at most leaf 99 and a variable leaf 100.
int op_leaf_new(op_run& run, std::int16_t symbol) {
    // A temporary may not take the last entry.
    int limit = symbol < 0 ? op_leaf_limit - 1 : op_leaf_limit;
    if (run.leaf_count >= limit) op_abandon_function(run);
    ++run.leaf_count;
    // Growing the vector may move its entries, so a reference to a leaf must not be held across
    // this call.
    if (run.leaves.size() < static_cast<std::size_t>(run.leaf_count) + 1)
        run.leaves.resize(static_cast<std::size_t>(run.leaf_count) + 1);
    op_leaf& leaf = run.leaves[static_cast<std::size_t>(run.leaf_count)];
    leaf = op_leaf{};
    leaf.symbol = symbol;
    return run.leaf_count;
}

op_node* op_node_temp(op_run& run, std::uint8_t type) {
    op_node* id = op_node_alloc(run);
    id->code = OP_ID;
    id->type = type;
    // From a counter of 0 the temporaries are numbered -1, -2 and so on, which keeps them apart
    // from symbol numbers.
    id->number = static_cast<std::int16_t>(-++run.temp_counter);
    id->leaf = static_cast<std::uint16_t>(op_leaf_new(run, id->number));
    return id;
}

void op_param_entry(op_run& run, op_node* fun) {
    op_node* body = fun ? fun->child : nullptr;
    if (!body || body->code != OP_BLOCK || fun->number < 1) return;
    std::vector<std::int16_t> params;
    op_sym_params(run, static_cast<std::uint16_t>(fun->number), params);
    op_block* first = run.blocks.empty() ? nullptr : run.blocks.front().get();
    for (std::int16_t p : params) {
        if (p < 1) continue;
        const op_sym& row = op_sym_checked(run, static_cast<std::uint16_t>(p));
        if (!entry_copy_type(row.type)) continue;
        op_node* copy = op_make_like(run, body, OP_ASSIGN, op_unqualified(row.type), param_id(run, p, row.type),
                                     param_id(run, p, row.type));
        copy->flags |= NF_PARAM_ENTRY;
        // Each copy goes in front of the earlier ones, in the body and in the block's list alike,
        // so both hold the parameters in the same reversed order.
        op_node_insert_at(run, body, copy, 1);
        op_value_used(copy);
        if (first) first->ilnode.insert(first->ilnode.begin(), copy);
    }
}

// Removes the entry copies whose target still has reg 0; the others stay as real assignments.
void op_param_entry_drop(op_run& run, op_node* fun) {
    op_node* body = fun ? fun->child : nullptr;
    if (!body) return;
    op_block* first = run.blocks.empty() ? nullptr : run.blocks.front().get();
    for (op_node* c = body->child; c;) {
        op_node* after = c->next;
        if (c->code == OP_ASSIGN && (c->flags & NF_PARAM_ENTRY) && c->child && c->child->reg == 0) {
            // The block's list holds plain pointers, so the entry must go before the node is
            // freed.
            if (first) std::erase(first->ilnode, c);
            op_node_detach(c);
            op_node_free_tree(run, c);
        }
        c = after;
    }
}

void op_leaf_number(op_run& run, op_node* node) {
    if (!node) return;
    std::uint8_t code = node->code;
    bool conditional = code == OP_AND || code == OP_OR || code == OP_COND;
    int k = 1;
    for (op_node* c = node->child; c; c = c->next, ++k) {
        // The depth rises at the second child and stays up for a third: in a ? b : c, both b and c
        // are walked as conditional, but a is not.
        if (conditional && k == 2) ++run.conditional_depth;
        op_leaf_number(run, c);
    }
    if (conditional) {
        if (node->child && node->child->next) --run.conditional_depth;
        return;
    }
    if (assignment_code(code)) {
        op_node* target = node->child;
        // The children were walked first, so the target already has its leaf. In x && (y = 1), y
        // is flagged and x is not.
        if (run.conditional_depth != 0 && target && target->code == OP_ID && target->leaf != 0)
            run.leaves[target->leaf].flags |= LF_CONDITIONAL;
        return;
    }
    if (code == OP_CALL) {
        if (movfpe_call(run, node) && node->child->next) mark_symbols(run, node->child->next->child);
        return;
    }
    if (code != OP_ID) return;
    if (node->number < 0) return;   // a temporary has its leaf already
    op_sym& row = op_sym_checked(run, static_cast<std::uint16_t>(node->number));
    // Only the first ID of a symbol creates a leaf and sets these marks; later IDs reuse the
    // number stored in the row.
    if (row.leaf == 0) {
        int leaf = op_leaf_new(run, node->number);
        row.leaf = static_cast<std::int16_t>(leaf);
        run.leaf_rows.push_back(static_cast<std::uint16_t>(node->number));
        op_leaf& e = run.leaves[static_cast<std::size_t>(leaf)];
        if (row.kind >= 1 && row.kind <= 4) e.flags |= LF_STATIC;
        if (row.type & 0x02) e.flags |= LF_VOLATILE;
        if (row.member_flag != 0) e.flags |= LF_LISTED;
    }
    node->leaf = static_cast<std::uint16_t>(row.leaf);
}

void op_leaves_free(op_run& run) {
    // The rows must be reset along with the table, or the next numbering would reuse leaf numbers
    // that no longer exist.
    for (std::uint16_t s : run.leaf_rows)
        if (s < run.syms.size()) run.syms[s].leaf = 0;
    run.leaf_rows.clear();
    run.leaves.clear();
    run.leaf_count = 0;
    run.conditional_depth = 0;
}

} // namespace opt
