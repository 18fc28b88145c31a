// Self tail calls: a call of the function to itself that is the last thing
// done before the function returns becomes assignments of the arguments to
// the parameters and a jump to a label (number -1) at the start of the
// body, behind the parameter entry copies. The flow graph is mended to
// match: the calling block now leads to the body's first block.
#include "optimizer/optimizer.h"

#include <algorithm>

namespace opt {

namespace {

constexpr std::uint32_t opt_tail_dump = 0x00040000;
constexpr std::int16_t start_label = -1;

bool passed_type(std::uint8_t t) { return op_integer_type(t) || op_type_class(t) == T_FLOAT || op_pointer_type(t); }

bool condition_place(const op_node* n) {
    const op_node* p = n->parent;
    if (!p) return false;
    int k = 1;
    for (const op_node* c = p->child; c && c != n; c = c->next) ++k;
    switch (p->code) {
    case OP_IF: case OP_SWITCH: return k == 1;
    case OP_FOR: return k == 4;
    case OP_WHILE: case OP_DO: return k == 2;
    default: return false;
    }
}

// The call's arguments in source order (the list holds the last first).
std::vector<op_node*> arguments(op_node* call) {
    std::vector<op_node*> args;
    op_node* list = call->child ? call->child->next : nullptr;
    if (!list || list->code != OP_ARG) return args;
    for (op_node* a = list->child; a && a->code != OP_E_ARG; a = a->next) args.push_back(a);
    std::reverse(args.begin(), args.end());
    return args;
}

bool self_call(const op_run& run, const op_node* s) {
    return s->code == OP_CALL && s->child && s->child->code == OP_ID && s->child->number == run.fun->number &&
           !condition_place(s);
}

bool leaves_allow(const op_run& run) {
    for (std::size_t i = 1; i < run.leaves.size() && i <= static_cast<std::size_t>(run.leaf_count); ++i) {
        const op_leaf& l = run.leaves[i];
        if (!(l.flags & LF_STATIC) && (l.flags & (LF_LISTED | LF_VOLATILE))) return false;
    }
    return true;
}

op_node* param_id(op_run& run, std::int16_t symbol) {
    const op_sym& row = op_sym_checked(run, static_cast<std::uint16_t>(symbol));
    op_node* id = op_node_leafless(run, OP_ID, row.type);
    id->number = symbol;
    id->leaf = static_cast<std::uint16_t>(row.leaf);
    id->flags = op_node_own_flags(OP_ID, row.type);
    return id;
}

// The start label, made in front of the first statement behind block 1's
// entry copies unless it stands there already.
void place_start_label(op_run& run) {
    op_node* body = run.fun->child;
    const op_block* first = run.blocks.front().get();
    op_node* d = first->ilnode.empty() ? body->child : first->ilnode.back()->next;
    if (!d || (d->code == OP_GLABEL && d->number == start_label)) return;
    op_node* label = op_make_like(run, d, OP_GLABEL, 0);
    label->number = start_label;
    op_node_substitute(run, d, label);
    op_node_refresh(label);
}

// The argument made ready for its parameter's type.
op_node* argument_value(op_run& run, const op_node* a, std::uint8_t type) {
    op_node* v = op_node_copy(run, 0, a);
    if (((a->type ^ type) & ~0x03) == 0) return v;
    op_node* cast = op_make_like(run, a, OP_CAST, op_unqualified(type), v);
    return cast;
}

op_node* store(op_run& run, const op_node* like, op_node* target, op_node* value) {
    op_node* n = op_make_like(run, like, OP_ASSIGN, op_unqualified(target->type), target, value);
    return n;
}

void rewrite(op_run& run, op_block* b, op_node* s, const std::vector<std::int16_t>& params) {
    std::size_t n = params.size();
    if (s->parent->code == OP_RETURN) {
        op_node* ret = s->parent;
        op_node* copy = op_node_copy(run, 0, s);
        op_node_replace(run, ret, copy);
        op_node_free_tree(run, ret);
        std::replace(b->ilnode.begin(), b->ilnode.end(), s, copy);
        s = copy;
    }
    if (s->parent->code != OP_BLOCK && n > 0) op_wrap_in_block(run, s);
    std::vector<op_node*> args = arguments(s);
    std::vector<op_node*> stores;
    std::vector<op_node*> temps;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t type = op_unqualified(op_sym_checked(run, static_cast<std::uint16_t>(params[i])).type);
        op_node* v = argument_value(run, args[i], type);
        if (i + 1 < n) {
            op_node* t = op_node_temp(run, type);
            temps.push_back(t);
            stores.push_back(store(run, s, t, v));
        } else {
            stores.push_back(store(run, s, param_id(run, params[i]), v));
        }
    }
    for (std::size_t i = n > 1 ? n - 1 : 0; i-- > 0;) {
        op_node* t = op_node_copy(run, 1, temps[i]);
        stores.push_back(store(run, s, param_id(run, params[i]), t));
    }
    std::vector<op_node*>& list = b->ilnode;
    auto at = std::find(list.begin(), list.end(), s);
    if (at != list.end()) at = list.erase(at);
    for (op_node* st : stores) {
        op_node_insert_before(run, s, st);
        op_node_refresh(st);
        at = list.insert(at, st) + 1;
        // A constant argument cast to its parameter's type is folded now.
        op_node* v = st->child->next;
        if (v->code == OP_CAST && v->child->code == OP_CONST) op_fold_constants(run, v);
    }
    op_node* jump = op_make_like(run, s, OP_GOTO, 0);
    jump->number = start_label;
    op_node_replace(run, s, jump);
    op_node_free_tree(run, s);
}

void repair(op_run& run, op_block* b) {
    op_block* exit = run.exit_block;
    std::erase(b->suclst, exit);
    std::erase(exit->prelst, b);
    op_block* first = run.blocks.front().get();
    op_block* target = first->suclst.empty() ? nullptr : first->suclst.front();
    if (target && std::find(b->suclst.begin(), b->suclst.end(), target) == b->suclst.end()) {
        b->suclst.insert(b->suclst.begin(), target);
        target->prelst.insert(target->prelst.begin(), b);
    }
    op_flow_order(run);
}

} // namespace

void op_tail_call(op_run& run) {
    if (!run.fun || run.fun->number < 1 || !run.exit_block || run.blocks.empty()) return;
    std::vector<std::int16_t> params;
    params.resize(static_cast<std::size_t>(op_sym_params(run, static_cast<std::uint16_t>(run.fun->number), params)));
    for (std::int16_t p : params)
        if (p < 1 || !passed_type(op_sym_checked(run, static_cast<std::uint16_t>(p)).type)) return;
    // The exit's predecessors as they stand before any edge is moved.
    std::vector<op_block*> preds = run.exit_block->prelst;
    for (op_block* b : preds) {
        if (!(b->flags & 0x1) || b->ilnode.empty()) continue;
        op_node* s = b->ilnode.back();
        if (!self_call(run, s) || !s->parent) continue;
        std::vector<op_node*> args = arguments(s);
        if (args.size() != params.size()) continue;
        bool typed = true;
        for (const op_node* a : args) typed = typed && passed_type(a->type);
        if (!typed) continue;
        // Parameters but the last pass through temporaries, which need a
        // home the allocation can give.
        if (params.size() > 1 && !run.temporaries) continue;
        if (!leaves_allow(run)) return;
        // The trees change: the numbering made before is stale.
        run.numbering_kept = false;
        place_start_label(run);
        rewrite(run, b, s, params);
        repair(run, b);
    }
    if (run.option & opt_tail_dump) op_block_dump(run);
}

} // namespace opt
