// Dead stores: an assignment whose stored value no later statement reads
// becomes the plain value it computes (x = f() becomes f(), i++ becomes
// i + 1, y = (x = 5) becomes y = 5), judged on the DU chains. The main road
// repeats the pass, with simplification and value numbering between, until
// a pass changes nothing.
#include "optimizer/optimizer.h"

namespace opt {

namespace {

bool assignment_code(std::uint8_t c) { return (c >= OP_PRI && c <= OP_POD) || (c >= OP_A_ADD && c <= OP_ASSIGN); }

// Whether the use lies inside n, so that only n itself reads what n
// stores: up from the use to n without an inner call or assignment and
// without leaving the first operand of AND, OR or COND.
bool use_inside(const op_node* use, const op_node* n) {
    for (const op_node* p = use; p != n;) {
        const op_node* parent = p->parent;
        if (!parent) return false;
        if (parent != n && (parent->code == OP_CALL || assignment_code(parent->code))) return false;
        if ((parent->code == OP_AND || parent->code == OP_OR || parent->code == OP_COND) && parent->child == p)
            return false;
        p = parent;
    }
    return true;
}

// A use on a DU list is its value's representative: later reads of the
// same value in its block joined its chain and have no DU record of their
// own (in x = x + (p &= x) the x inside p &= x reads what the first x
// reads). Each of them must lie inside n as well.
bool dead(const op_node* n) {
    const op_du* du = static_cast<const op_du*>(n->du);
    if (!du || du->kind != 2 || du->node != n || n->value_chain) return false;
    if (du->links.empty()) return true;
    if (n->flags & NF_USED) return false;
    for (const op_node* u : du->links)
        for (const op_node* c = u; c; c = c->value_chain)
            if (!use_inside(c, n)) return false;
    return true;
}

op_node* one_of_type(op_run& run, const op_node* like, std::uint8_t type) {
    op_node* k = op_const_like(run, like, type, 1);
    op_value v;
    if (op_type_class(type) == T_FLOAT) {
        v.w[0] = 0x3f800000u;
        op_set_const_value(k, v);
    } else if (op_floating_type(type)) {
        v.w[0] = 0x3ff00000u;
        op_set_const_value(k, v);
    }
    return k;
}

// What a dead n becomes, or null when it stays.
op_node* replacement(op_run& run, op_node* n) {
    op_node* a = n->child;
    op_node* b = a ? a->next : nullptr;
    if (!a) return nullptr;
    std::uint8_t code = n->code;
    std::uint8_t type = n->type;
    switch (code) {
    case OP_PRI:
    case OP_PRD: {
        std::uint8_t plain = code == OP_PRI ? OP_ADD : OP_SUB;
        if (op_integer_type(type) || op_floating_type(type))
            return op_make_like(run, n, plain, type, op_node_copy(run, 0, a), one_of_type(run, n, type));
        if (op_pointer_type(type)) {
            std::uint8_t t = (run.cpu == 3 || run.cpu == 5) ? 0x1c : 0x14;
            op_node* step = op_const_like(run, n, t, static_cast<std::int32_t>(n->value[0]));
            return op_make_like(run, n, plain, t, op_node_copy(run, 0, a), step);
        }
        return nullptr;
    }
    case OP_POI:
    case OP_POD: return op_node_copy(run, 0, a);
    case OP_ASSIGN: return b ? op_node_copy(run, 0, b) : nullptr;
    case OP_A_SL:
    case OP_A_SR:
        if (!b) return nullptr;
        return op_make_like(run, n, static_cast<std::uint8_t>(code - 16), type, op_node_copy(run, 0, a),
                            op_node_copy(run, 0, b));
    case OP_A_ADD: case OP_A_SUB: case OP_A_MUL: case OP_A_DIV: case OP_A_MOD: case OP_A_AND: case OP_A_XOR:
    case OP_A_OR: {
        if (!b) return nullptr;
        op_node* left = op_node_copy(run, 0, a);
        op_node* right = op_node_copy(run, 0, b);
        std::uint8_t plain = static_cast<std::uint8_t>(code - 16);
        // Done in the second operand's type where the two differ.
        if (((a->type ^ b->type) & ~0x03) != 0 && !op_pointer_type(a->type)) {
            std::uint8_t in = op_unqualified(b->type);
            left = op_make_like(run, n, OP_CAST, in, left);
            op_node* op = op_make_like(run, n, plain, in, left, right);
            return op_make_like(run, n, OP_CAST, op_unqualified(a->type), op);
        }
        return op_make_like(run, n, plain, type, left, right);
    }
    default: return nullptr;
    }
}

op_node* rewrite(op_run& run, op_block* b, op_node* n) {
    op_value_used(n);
    for (op_node* c = n->child; c;) {
        op_node* now = rewrite(run, b, c);
        c = now->next;
    }
    if (!dead(n) || !n->parent) return n;
    op_node* with = replacement(run, n);
    if (!with) return n;
    op_node_replace(run, n, with);
    op_node_refresh(with);
    for (op_node*& s : b->ilnode)
        if (s == n) s = with;
    op_retire(run, n);
    run.changed = true;
    return with;
}

} // namespace

void op_propagate(op_run& run) {
    if (run.changed && !op_dag_resume(run)) {
        op_dag_blocks(run);
        op_block_sets(run, 1);
    }
    run.changed = false;
    // Replaced nodes stay readable until the pass ends: DU lists still
    // name the uses inside them.
    ++run.simplify_depth;
    for (op_block* b = run.f_chain ? run.f_chain->f_next : nullptr; b; b = b->f_next)
        for (std::size_t i = 0; i < b->ilnode.size(); ++i) rewrite(run, b, b->ilnode[i]);
    --run.simplify_depth;
    if (run.simplify_depth == 0) {
        for (op_node* n : run.retired) op_node_free_tree(run, n);
        run.retired.clear();
    }
    if (run.changed) op_du_free(run);
}

} // namespace opt
