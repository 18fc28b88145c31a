// Inline expansion: the bodies of the functions the front end lists for
// expansion are read once at start-up into a pool of their own; in every
// function optimised later, calls of them are replaced by renamed copies
// of those bodies. Parameters become automatic variables assigned from
// the arguments (in source order), RETURN becomes an assignment to a
// result variable and a jump to an end label, and every local symbol,
// block and label of a copy gets a new number. The block lists of rows
// that existed before the function are saved before they change, so that
// an abandoned function leaves the symbol table as it found it.
#include "optimizer/optimizer.h"

#include <new>
#include <unordered_map>

namespace opt {

namespace {

constexpr int w_not_expanded = 1400;
constexpr int e_bad_symbol_kind = 4251;

// ------------------------------------------------------------ rows

// The row of a symbol made for this function or of an existing one whose
// lists are about to change (their old contents saved first).
op_sym& changing_row(op_run& run, std::uint16_t number) {
    op_sym& row = op_sym_checked(run, number);
    if (number <= run.saved_symbol_count) {
        for (const op_inline_saved_lists& s : run.inl.saved)
            if (s.row == number) return row;
        run.inl.saved.push_back({number, row.sub_blocks, row.members});
    }
    return row;
}

void add_unique(std::vector<std::uint16_t>& list, std::uint16_t v) {
    for (std::uint16_t x : list)
        if (x == v) return;
    list.push_back(v);
}

void add_member(op_run& run, std::uint16_t block, std::uint16_t symbol) {
    if (block == 0) return;
    add_unique(changing_row(run, block).members, symbol);
}

void add_sub_block(op_run& run, std::uint16_t block, std::uint16_t sub) {
    if (block == 0 || sub == 0) return;
    add_unique(changing_row(run, block).sub_blocks, sub);
}

// ------------------------------------------------------------ nodes

op_node* make_id(op_run& run, std::uint16_t symbol, const op_node* like) {
    const op_sym& row = op_sym_checked(run, symbol);
    op_node* n = op_node_leafless(run, OP_ID, row.type);
    n->number = static_cast<std::int16_t>(symbol);
    n->flags = op_node_own_flags(OP_ID, row.type);
    if (like) {
        n->file = like->file;
        n->line = like->line;
        n->list = like->list;
    }
    return n;
}

op_node* make_label(op_run& run, std::uint8_t code, std::uint16_t label) {
    op_node* n = op_node_leafless(run, code, 0);
    n->number = static_cast<std::int16_t>(label);
    if (code == OP_GLABEL) {
        op_node* last = nullptr;
        op_node_append(n, last, op_node_leafless(run, OP_EMPTY, 0));
    }
    return n;
}

// A CAST above a node that stands nowhere yet.
op_node* cast_to(op_run& run, op_node* node, std::uint8_t type) {
    op_node* cast = op_node_make(run, OP_CAST, type, node);
    cast->file = node->file;
    cast->line = node->line;
    cast->list = node->list;
    return cast;
}

// The block number of the nearest BLOCK above a node.
std::uint16_t enclosing_block(const op_node* node) {
    for (const op_node* p = node->parent; p; p = p->parent)
        if (p->code == OP_BLOCK) return static_cast<std::uint16_t>(p->number);
    return 0;
}

// Collects the outermost BLOCK numbers inside a subtree (the subtree's own
// root included).
void outer_blocks(const op_node* node, std::vector<std::uint16_t>& out) {
    if (node->code == OP_BLOCK) {
        if (node->number != 0) out.push_back(static_cast<std::uint16_t>(node->number));
        return;
    }
    if (node->code >= 32) return;   // expressions hold no blocks
    for (const op_node* c = node->child; c; c = c->next) outer_blocks(c, out);
}

// Puts a statement into a new BLOCK of its own, with a new block symbol
// that takes over the blocks inside the statement from the enclosing one.
op_node* wrap_in_block(op_run& run, op_node* stmt) {
    std::uint16_t outer = enclosing_block(stmt);
    std::uint16_t number = op_inline_new_symbol(run, 0, 10);
    std::vector<std::uint16_t> inner;
    outer_blocks(stmt, inner);
    op_sym& row = changing_row(run, number);
    row.sub_blocks = inner;
    if (outer != 0) {
        std::vector<std::uint16_t>& subs = changing_row(run, outer).sub_blocks;
        std::vector<std::uint16_t> kept;
        for (std::uint16_t b : subs) {
            bool moved = false;
            for (std::uint16_t i : inner) moved = moved || i == b;
            if (!moved) kept.push_back(b);
        }
        kept.push_back(number);
        subs = kept;
    }
    op_node* block = op_node_leafless(run, OP_BLOCK, 0);
    block->number = static_cast<std::int16_t>(number);
    block->file = stmt->file;
    block->line = stmt->line;
    block->list = stmt->list;
    op_node* end = op_node_leafless(run, OP_E_BLOCK, 0);
    op_node_replace(run, stmt, block);
    op_node* last = nullptr;
    op_node_append(block, last, stmt);
    op_node_append(block, last, end);
    return block;
}

// The statement in front of which expanded code goes: itself when it
// stands in a BLOCK, else after wrapping it into one.
op_node* anchor_of(op_run& run, op_node* stmt) {
    if (stmt->parent && stmt->parent->code != OP_BLOCK) wrap_in_block(run, stmt);
    return stmt;
}

// A loop's body as a BLOCK (wrapped when it is a single statement).
op_node* body_block(op_run& run, op_node* body) {
    if (body->code == OP_BLOCK) return body;
    return wrap_in_block(run, body);
}

// Appends a statement at the end of a BLOCK, before its E_BLOCK.
void append_statement(op_run& run, op_node* block, op_node* stmt) {
    op_node* last = op_node_last_child(run, block);
    if (last && last->code == OP_E_BLOCK) op_node_insert_before(run, last, stmt);
    else op_node_insert_at(run, block, stmt, 1);
}

// Every CONTINUE of the loop whose body this is (not those of loops inside
// it) becomes a GOTO to the label.
void continue_to_label(op_run& run, op_node* node, std::uint16_t label) {
    for (op_node* c = node->child; c;) {
        op_node* next = c->next;
        if (c->code == OP_CONTINUE) {
            op_node* go = make_label(run, OP_GOTO, label);
            go->file = c->file;
            go->line = c->line;
            go->list = c->list;
            op_node_replace(run, c, go);
            op_node_free(run, c);
        } else if (c->code < 32 && c->code != OP_WHILE && c->code != OP_DO && c->code != OP_FOR) {
            continue_to_label(run, c, label);
        }
        c = next;
    }
}

// ------------------------------------------------------------ one expansion

struct Call {
    op_node* call = nullptr;
    std::uint16_t callee = 0;
};

struct Expansion {
    std::unordered_map<std::uint16_t, std::uint16_t> symbols;   // symbols and labels
    std::unordered_map<std::uint16_t, std::uint16_t> blocks;
    std::vector<op_node*> returns;
    std::uint16_t result = 0;
    std::uint16_t end_label = 0;
};

// The arguments of a CALL in source order (ARG holds the last one first).
std::vector<op_node*> arguments(op_node* call) {
    std::vector<op_node*> args;
    op_node* arg = call->child ? call->child->next : nullptr;
    if (!arg || arg->code != OP_ARG) return args;
    for (op_node* a = arg->child; a && a->code != OP_E_ARG; a = a->next) args.insert(args.begin(), a);
    return args;
}

std::uint16_t map_symbol(op_run& run, Expansion& x, std::uint16_t old, std::uint8_t kind) {
    auto it = x.symbols.find(old);
    if (it != x.symbols.end()) return it->second;
    std::uint16_t n = op_inline_new_symbol(run, old, kind);
    x.symbols.emplace(old, n);
    return n;
}

// Renames a copied subtree: blocks, labels and local symbols get new
// numbers through the maps, source positions are cleared, and RETURNs are
// listed for the rewrite that follows. `outer` is the new number of the
// enclosing block.
void rename(op_run& run, Expansion& x, op_node* node, std::uint16_t outer) {
    node->file = 0;
    node->line = 0;
    node->list = 0;
    std::uint16_t inner = outer;
    switch (node->code) {
    case OP_BLOCK:
        if (node->number != 0) {
            std::uint16_t old = static_cast<std::uint16_t>(node->number);
            std::uint16_t n = op_inline_new_symbol(run, old, 10);
            x.blocks.emplace(old, n);
            add_sub_block(run, outer, n);
            node->number = static_cast<std::int16_t>(n);
            inner = n;
        }
        break;
    case OP_GOTO:
    case OP_GLABEL:
        node->number = static_cast<std::int16_t>(map_symbol(run, x, static_cast<std::uint16_t>(node->number), 11));
        break;
    case OP_ID: {
        std::uint16_t old = static_cast<std::uint16_t>(node->number);
        std::uint8_t kind = op_sym_checked(run, old).kind;
        if (kind >= 5 && kind <= 8)
            node->number = static_cast<std::int16_t>(map_symbol(run, x, old, kind == 7 || kind == 8 ? 5 : kind));
        break;
    }
    case OP_RETURN:
        x.returns.push_back(node);
        break;
    default:
        break;
    }
    for (op_node* c = node->child; c; c = c->next) rename(run, x, c, inner);
}

// RETURN e becomes { result = e; GOTO end } (or e; GOTO end for a
// function without a result), RETURN alone GOTO end.
void rewrite_returns(op_run& run, Expansion& x) {
    for (op_node* r : x.returns) {
        if (x.end_label == 0) x.end_label = op_inline_new_symbol(run, 0, 11);
        if (r->parent->code != OP_BLOCK) wrap_in_block(run, r);
        op_node* value = r->child;
        if (value && value->code != OP_NULL) {
            op_node_detach(value);
            op_node* stmt = value;
            if (x.result != 0) {
                const op_sym& res = op_sym_checked(run, x.result);
                if (op_unqualified(value->type) != op_unqualified(res.type) && !op_aggregate(res.type))
                    value = cast_to(run, value, op_unqualified(res.type));
                stmt = op_node_make(run, OP_ASSIGN, res.type, make_id(run, x.result, nullptr), value);
                stmt->size = res.size;
            }
            op_node_insert_before(run, r, stmt);
        }
        op_node_replace(run, r, make_label(run, OP_GOTO, x.end_label));
        op_node_free_tree(run, r);
    }
}

// The new blocks' member lists: the old members that the copy refers to,
// through the symbol map.
void rebuild_members(op_run& run, Expansion& x) {
    for (const auto& [old, n] : x.blocks) {
        std::vector<std::uint16_t> members;
        for (std::uint16_t m : op_sym_checked(run, old).members) {
            auto it = x.symbols.find(m);
            if (it != x.symbols.end()) members.push_back(it->second);
        }
        changing_row(run, n).members = members;
    }
}

// Each COMMA on the way from the replaced call up to the statement whose
// second operand held the call gives its first operand up as a statement
// in front of the expanded code, so that it is still evaluated first.
void hoist_commas(op_run& run, op_node* from, op_node* stmt, op_node* front) {
    op_node* at = front;
    for (op_node* n = from; n != stmt && n->parent;) {
        op_node* p = n->parent;
        if (p->code == OP_COMMA && p->child && p->child->next == n) {
            op_node* first = p->child;
            op_node* null = op_node_leafless(run, OP_NULL, 0);
            op_node_replace(run, first, null);
            op_node_insert_before(run, at, first);
            at = first;
        }
        n = p;
    }
    for (op_node* n = from->parent; n; n = n->parent) {
        op_node_refresh(n);
        if (n == stmt) break;
    }
}

void expand_call(op_run& run, const Call& c, op_node* anchor, op_node* stmt) {
    op_inline_body& body = run.inl.bodies.at(c.callee);
    cm_control* ctl = run.ctl;
    std::uint32_t before = ctl->symbol_count;
    Expansion x;
    op_node* call = c.call;
    std::uint16_t caller_block = run.fun && run.fun->child ? static_cast<std::uint16_t>(run.fun->child->number) : 0;
    if (op_type_class(call->type) != T_VOID) {
        x.result = op_inline_new_symbol(run, 0, 5);
        op_sym& res = changing_row(run, x.result);
        res.type = op_unqualified(call->type);
        res.size = call->size;
        add_member(run, caller_block, x.result);
    }
    op_node* copy = op_node_copy(run, 0, body.fun->child);
    rename(run, x, copy, enclosing_block(anchor));
    rewrite_returns(run, x);
    rebuild_members(run, x);
    // The arguments, in source order, at the front of the copy.
    std::vector<op_node*> args = arguments(call);
    std::uint16_t top = static_cast<std::uint16_t>(copy->number);
    int position = 1;
    for (std::size_t k = 0; k < args.size() && k < body.params.size(); ++k) {
        op_node* a = args[k];
        op_node_detach(a);
        op_node* stmt_k = a;
        auto it = x.symbols.find(body.params[k]);
        if (it != x.symbols.end()) {
            std::uint16_t p = it->second;
            std::uint8_t ptype = op_sym_checked(run, p).type;
            if (op_type_class(a->type) != op_type_class(ptype)) a = cast_to(run, a, op_unqualified(ptype));
            stmt_k = op_node_make(run, OP_ASSIGN, op_unqualified(ptype), make_id(run, p, nullptr), a);
            stmt_k->size = op_sym_checked(run, p).size;
            add_member(run, top, p);
        }
        op_node_insert_at(run, copy, stmt_k, position++);
    }
    op_node_insert_before(run, anchor, copy);
    if (x.end_label != 0) op_node_insert_before(run, anchor, make_label(run, OP_GLABEL, x.end_label));
    op_node* with = x.result != 0 ? make_id(run, x.result, call) : op_node_leafless(run, OP_NULL, 0);
    op_node_replace(run, call, with);
    op_node_free_tree(run, call);
    hoist_commas(run, with, stmt, copy);
    body.last_count = ctl->symbol_count - before;
}

// ------------------------------------------------------------ collecting

bool same_type(std::uint8_t a, std::uint8_t b) { return op_unqualified(a) == op_unqualified(b); }

// Whether a call of an inline function may be expanded; W1400 at the call
// when not (unless the function was chosen automatically).
bool expandable(op_run& run, const op_node* call, std::uint16_t callee, const op_inline_body& body) {
    const op_sym& f = op_sym_checked(run, callee);
    bool ok = run.ctl->symbol_count + body.last_count <= run.sym_capacity;
    ok = ok && op_type_class(f.type) != 0xA0 && (f.flags & 0x98) == 0;
    ok = ok && same_type(call->type, f.result_type);
    if (ok) {
        std::vector<op_node*> args = arguments(const_cast<op_node*>(call));
        ok = args.size() == body.params.size();
        for (std::size_t k = 0; ok && k < args.size(); ++k)
            ok = same_type(args[k]->type, op_sym_checked(run, body.params[k]).type);
    }
    if (!ok && !body.automatic) op_report_at(run, w_not_expanded, call, f.name.c_str());
    return ok;
}

// The calls of an expression that are expanded, inner ones first; the
// second and third operands of &&, || and ?: are evaluated only on a
// condition and are left alone.
void collect(op_run& run, op_node* node, std::vector<Call>& out) {
    if (!node) return;
    bool conditional = node->code == OP_AND || node->code == OP_OR || node->code == OP_COND;
    for (op_node* c = node->child; c; c = c->next) {
        collect(run, c, out);
        if (conditional) break;
    }
    if (node->code != OP_CALL) return;
    const op_node* designator = node->child;
    if (!designator || designator->code != OP_ID) return;
    std::uint16_t callee = static_cast<std::uint16_t>(designator->number);
    auto it = run.inl.bodies.find(callee);
    if (it == run.inl.bodies.end()) return;
    if (expandable(run, node, callee, it->second)) out.push_back({node, callee});
}

// Expands the collected calls of one expression in front of `anchor`;
// `stmt` is the statement the expression belongs to (the expression itself
// for an expression statement).
void expand_calls(op_run& run, const std::vector<Call>& calls, op_node* stmt, op_node* anchor) {
    if (calls.empty()) return;
    anchor = anchor_of(run, anchor);
    for (const Call& c : calls) expand_call(run, c, anchor, stmt);
}

void expand_expression(op_run& run, op_node* expr, op_node* stmt, op_node* anchor) {
    std::vector<Call> calls;
    collect(run, expr, calls);
    expand_calls(run, calls, stmt, anchor);
}

// ------------------------------------------------------------ loops

void scan_statement(op_run& run, op_node* node);

// A GOTO to the label in front of a statement, at the statement's place
// in the source.
void goto_before(op_run& run, op_node* at, std::uint16_t label, const op_node* like) {
    op_node* go = make_label(run, OP_GOTO, label);
    go->file = like->file;
    go->line = like->line;
    go->list = like->list;
    op_node_insert_before(run, at, go);
}

// The label, then the expanded code of a loop condition's calls, at the
// end of the loop's body.
void expand_at_body_end(op_run& run, op_node* body, std::uint16_t label, const std::vector<Call>& calls,
                        op_node* loop) {
    append_statement(run, body, make_label(run, OP_GLABEL, label));
    op_node* here = op_node_leafless(run, OP_EMPTY, 0);
    append_statement(run, body, here);
    expand_calls(run, calls, loop, here);
    op_node_detach(here);
    op_node_free(run, here);
}

// WHILE and DO: the condition's calls are expanded at the end of the body,
// behind a new label that CONTINUE jumps to; a WHILE is entered by a GOTO
// to that label.
void expand_loop_condition(op_run& run, op_node* loop) {
    std::vector<Call> calls;
    collect(run, op_node_child(loop, 2), calls);
    if (calls.empty()) return;
    std::uint16_t label = op_inline_new_symbol(run, 0, 11);
    op_node* body = body_block(run, op_node_child(loop, 1));
    continue_to_label(run, body, label);
    expand_at_body_end(run, body, label, calls, loop);
    if (loop->code == OP_WHILE) goto_before(run, anchor_of(run, loop), label, loop);
}

// FOR: the initialiser's calls go in front of the loop. When the step or
// the condition holds calls, the loop is rebuilt: the initialiser moves
// in front, the step and the condition's expanded code to the end of the
// body (behind a continue label; the condition's code behind a label of
// its own that a GOTO in front of the loop enters).
void expand_for(op_run& run, op_node* loop) {
    expand_expression(run, op_node_child(loop, 1), loop, loop);
    std::vector<Call> step_calls, cond_calls;
    collect(run, op_node_child(loop, 3), step_calls);
    collect(run, op_node_child(loop, 4), cond_calls);
    if (step_calls.empty() && cond_calls.empty()) return;
    op_node* at = anchor_of(run, loop);
    op_node* init = op_node_child(loop, 1);
    if (init->code != OP_NULL) {
        op_node_replace(run, init, op_node_leafless(run, OP_NULL, 0));
        op_node_insert_before(run, at, init);
    }
    std::uint16_t next = op_inline_new_symbol(run, 0, 11);
    op_node* body = body_block(run, op_node_child(loop, 2));
    continue_to_label(run, body, next);
    append_statement(run, body, make_label(run, OP_GLABEL, next));
    op_node* step = op_node_child(loop, 3);
    if (step->code != OP_NULL) {
        op_node_replace(run, step, op_node_leafless(run, OP_NULL, 0));
        append_statement(run, body, step);
        expand_calls(run, step_calls, step, step);
    }
    if (!cond_calls.empty()) {
        std::uint16_t test = op_inline_new_symbol(run, 0, 11);
        expand_at_body_end(run, body, test, cond_calls, loop);
        goto_before(run, at, test, loop);
    }
}

void scan_statement(op_run& run, op_node* node) {
    switch (node->code) {
    case OP_BLOCK:
        // An expression statement that is a call is replaced by the call's
        // result: the next statement is taken first.
        for (op_node* c = node->child; c && c->code != OP_E_BLOCK;) {
            op_node* next = c->next;
            scan_statement(run, c);
            c = next;
        }
        break;
    case OP_GLABEL:
    case OP_CLABEL:
    case OP_DLABEL:
        if (node->child) scan_statement(run, node->child);
        break;
    case OP_IF:
        expand_expression(run, node->child, node, node);
        scan_statement(run, op_node_child(node, 2));
        scan_statement(run, op_node_child(node, 3));
        break;
    case OP_SWITCH:
        expand_expression(run, node->child, node, node);
        scan_statement(run, op_node_child(node, 2));
        break;
    case OP_WHILE:
    case OP_DO:
        scan_statement(run, op_node_child(node, 1));
        expand_loop_condition(run, node);
        break;
    case OP_FOR:
        scan_statement(run, op_node_child(node, 2));
        expand_for(run, node);
        break;
    case OP_RETURN:
        expand_expression(run, node->child, node, node);
        break;
    case OP_EMPTY:
    case OP_BREAK:
    case OP_CONTINUE:
    case OP_GOTO:
    case OP_E_BLOCK:
        break;
    default:
        if (node->code >= 32) expand_expression(run, node, node, node);
        break;
    }
}

// A body whose copy could not be told apart from the original: case
// labels and switch tables are numbered for the unit once.
bool has_switch(const op_node* node) {
    for (; node; node = node->next) {
        if (node->code == OP_SWITCH || node->code == OP_CLABEL || node->code == OP_DLABEL) return true;
        if (node->code < 32 && has_switch(node->child)) return true;
    }
    return false;
}

} // namespace

// ------------------------------------------------------------ interfaces

std::uint16_t op_inline_new_symbol(op_run& run, std::uint16_t old, std::uint8_t kind) {
    if (!((kind >= 5 && kind <= 8) || kind == 10 || kind == 11)) op_fatal(run, e_bad_symbol_kind);
    op_sym copy;
    if (old > 0) copy = op_sym_checked(run, old);
    std::uint16_t n = op_new_symbol(run);
    op_sym& row = op_sym_checked(run, n);
    row = copy;
    row.kind = kind;
    if (kind == 10) {
        row.sub_blocks.clear();
        row.members.clear();
    }
    if (kind == 11) row.kval = static_cast<std::uint16_t>(op_new_label(run));
    return n;
}

void op_inline_preread(op_run& run) {
    op_inline_state& st = run.inl;
    try {
        st.pool.assign(op_inline_pool_size, op_node());
    } catch (const std::bad_alloc&) {
        op_fatal(run, 3021);
    }
    // The record reader takes its nodes from the inline pool meanwhile.
    op_node* main_free = run.free_nodes;
    bool source = run.node_source;
    run.free_nodes = nullptr;
    for (int i = op_inline_pool_size - 1; i >= 0; --i) {
        st.pool[i].next = run.free_nodes;
        run.free_nodes = &st.pool[i];
    }
    run.node_source = true;
    for (const cm_inline_record& e : run.ctl->records) {
        if (cm_seek_section_0(e.value, run.tree_in, 0) != 0) op_fatal(run, 3302);
        op_sym& row = op_sym_checked(run, e.symbol);
        op_node* fun = op_read_node(run);
        bool ok = fun && fun->code == OP_FUN && static_cast<std::uint16_t>(fun->number) == e.symbol &&
                  row.has_function && op_read_tree(run, fun) && fun->child && fun->child->code == OP_BLOCK &&
                  !has_switch(fun->child->child);
        if (!ok) {
            // Out of nodes (or a body no copy can be made of): the calls stay.
            op_node_free_tree(run, fun);
            if (!e.flag) op_report_at(run, w_not_expanded, nullptr, row.name.c_str());
            continue;
        }
        op_inline_body& b = st.bodies[e.symbol];
        b.fun = fun;
        b.params = row.params;
        b.automatic = e.flag;
        b.last_count = 0;
    }
    run.free_nodes = main_free;
    run.node_source = source;
    if (st.bodies.empty()) run.inline_state &= ~2;
    if (cm_seek_section_0(0, run.tree_in, 0) != 0) op_fatal(run, 3302);
}

void op_inline_scan(op_run& run, op_node* fun) {
    if (!fun || !fun->child || run.inl.bodies.empty()) return;
    run.inline_state |= 1;
    scan_statement(run, fun->child);
    run.inline_state &= ~1;
}

void op_inline_undo(op_run& run) {
    cm_control* ctl = run.ctl;
    for (const op_inline_saved_lists& s : run.inl.saved) {
        op_sym& row = run.syms[s.row];
        row.sub_blocks = s.sub_blocks;
        row.members = s.members;
    }
    run.inl.saved.clear();
    for (std::uint32_t n = run.saved_symbol_count + 1; n <= ctl->symbol_count && n < run.syms.size(); ++n)
        run.syms[n] = op_sym();
    ctl->symbol_count = run.saved_symbol_count;
    ctl->label_counter = run.saved_label_counter;
    run.inline_state &= ~1;
}

void op_inline_commit(op_run& run) { run.inl.saved.clear(); }

} // namespace opt
