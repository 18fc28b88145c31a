// The register flags written with every ASSIGN and ID record of ".ILM"
// (nrflg): what the code generator may assume of a store or a read of a
// variable. Bits: 1 the value is read again later in the block, 2 the
// stored value reads the target (or a register overlapping it), 4 the
// parameter's entry copy, 8 a negation or complement of the target in
// place, 16 a store through a pointer that the source does not read.
#include "optimizer/regalloc.h"

#include <cstdlib>

namespace opt {

namespace {

bool assignment_code(std::uint8_t c) { return c >= OP_A_ADD && c <= OP_ASSIGN; }
bool expression_code(std::uint8_t c) { return c >= 32; }

// A variable the code generator may hold in a register: not volatile, of
// class CHAR to FLOAT or a pointer.
bool plain_variable(const op_node* n) {
    if (!n || n->code != OP_ID || (n->type & 0x02)) return false;
    return (n->type & 0xFC) <= 0x2B || op_pointer_type(n->type);
}

// Two IDs name the same storage: the same symbol, or candidates whose
// registers overlap (equal codes for memory slots).
bool same_storage(const op_run& run, const op_node* a, const op_node* b) {
    if (a->number == b->number) return true;
    const op_ra_state* st = run.ra_state;
    if (!st || a->reg == 0 || b->reg == 0) return false;
    std::size_t x = static_cast<std::size_t>(std::abs(a->reg)), y = static_cast<std::size_t>(std::abs(b->reg));
    if (x >= st->lreg_code.size() || y >= st->lreg_code.size()) return false;
    std::int16_t ca = st->lreg_code[x], cb = st->lreg_code[y];
    if (ca < 0 || cb < 0) return ca == cb;
    if (ca == 0 || cb == 0) return false;
    return (ca & 0xF) == (cb & 0xF) && ((ca >> 4) & (cb >> 4) & 0xF) != 0;
}

bool tree_reads(const op_run& run, const op_node* tree, const op_node* target) {
    for (const op_node* n = tree; n; n = n->next) {
        if (n->code == OP_ID && same_storage(run, n, target)) return true;
        if (tree_reads(run, n->child, target)) return true;
    }
    return false;
}

const op_node* statement_root(const op_node* n) {
    while (n->parent && expression_code(n->parent->code)) n = n->parent;
    return n;
}

bool holds_symbol_or_deref(const op_node* n, std::int16_t symbol) {
    if (!n) return false;
    if (n->code == OP_ASTER || (n->code == OP_ID && n->number == symbol)) return true;
    for (const op_node* c = n->child; c; c = c->next)
        if (holds_symbol_or_deref(c, symbol)) return true;
    return false;
}

// One statement tree searched for the next event of the variable: 0
// nothing, 1 the search ends without the bit, 2 it ends with the bit.
int tree_use(const op_node* n, const op_node* id) {
    if (!n) return 0;
    if (n->code == OP_CALL) return 1;
    if (op_has_side_effect(n, false) && holds_symbol_or_deref(n->child, id->number)) {
        // The variable read as the operand of an increment is still a read.
        if ((n->code == OP_PRI || n->code == OP_PRD) && n->child && n->child->code == OP_ID &&
            n->child->number == id->number && n->child != id)
            return 2;
        return 1;
    }
    if (n->code == OP_ID && n->number == id->number && n != id) return 2;
    for (const op_node* c = n->child; c; c = c->next)
        if (int r = tree_use(c, id)) return r;
    return 0;
}

// The later-use test for a static-storage variable: the next statements of
// the block are searched for a read of it before anything may change it.
bool later_use(const op_run& run, const op_node* id, int mode) {
    const op_ra_state* st = run.ra_state;
    if (!st || !id || id->code != OP_ID || id->number <= 0) return false;
    if (id->parent && id->parent->code == OP_ARG) return false;
    if (static_cast<std::size_t>(id->number) >= run.syms.size()) return false;
    std::uint8_t kind = run.syms[static_cast<std::size_t>(id->number)].kind;
    if (kind < 1 || kind > 4) return false;
    const op_node* root = statement_root(id);
    const op_block* const* at = st->stmt_block.find(root);
    if (!at) return false;
    const std::vector<op_node*>& stmts = (*at)->ilnode;
    std::size_t k = 0;
    while (k < stmts.size() && stmts[k] != root) ++k;
    if (k == stmts.size()) return false;
    if (assignment_code(root->code) && root->child && root->child->code == OP_ID && root->child->number == id->number &&
        root->child != id)
        return false;
    if (mode == 2) {
        if (assignment_code(root->code) && root->child) {
            if (int r = tree_use(root->child->next, id)) return r == 2;
        }
    }
    for (++k; k < stmts.size(); ++k) {
        const op_node* s = stmts[k];
        if (s->code >= OP_A_ADD && s->code < OP_ASSIGN && s->child && s->child->code == OP_ID &&
            s->child->number == id->number)
            return id->type < T_LONG;
        if (int r = tree_use(s, id)) return r == 2;
    }
    return false;
}

std::uint8_t assign_flags(op_run& run, const op_node* node) {
    std::uint8_t f = (node->flags & NF_PARAM_ENTRY) ? 5 : 0;
    const op_node* target = node->child;
    const op_node* source = target ? target->next : nullptr;
    if (!target || !source) return f;
    if (target->code == OP_ID && tree_reads(run, source, target)) f |= 2;
    if ((source->code == OP_MINUS || source->code == OP_CMPL) && op_type_class(target->type) < 0x20 &&
        op_tree_equal(source->child, target, false) == 0)
        f |= 8;
    if (target->code == OP_ASTER && target->child &&
        (target->child->code == OP_POI || target->child->code == OP_PRD) && op_pointer_type(target->child->type)) {
        const op_node* p = target->child->child;
        if (p && p->code == OP_ID && op_pointer_type(p->type) && !tree_reads(run, source, p)) f |= 16;
    }
    if (plain_variable(target) && later_use(run, target, 1)) f |= 1;
    return f;
}

std::uint8_t id_flags(op_run& run, const op_node* id) {
    if (!plain_variable(id)) return 0;
    const op_node* p = id->parent;
    if (!p) return 0;
    std::uint8_t pc = p->code;
    int mode;
    if (p->child != id) {
        mode = (pc == OP_SL || pc == OP_SR || pc == OP_A_SL || pc == OP_A_SR) && p->child && p->child->next == id ? 0 : 2;
    } else if (pc == OP_CAST) {
        mode = p->type == id->type ? 2 : 0;
    } else if (pc == OP_MINUS || pc == OP_AMPER || pc == OP_CMPL || pc == OP_SUB || pc == OP_MOD || pc == OP_SL ||
               pc == OP_SR || pc == OP_ASSIGN) {
        mode = 0;
    } else {
        mode = 2;
    }
    if (mode != 2) return 0;
    if (pc == OP_PRI || pc == OP_PRD || (pc >= OP_A_ADD && pc <= OP_A_OR && p->child == id)) {
        mode = 3;
    } else {
        const op_node* from = id;
        for (const op_node* a = p; a && expression_code(a->code); from = a, a = a->parent) {
            if (a->code == OP_PRI || a->code == OP_PRD) return 0;
            if (a->code >= OP_A_ADD && a->code <= OP_ASSIGN) {
                if (a->child == from) return 0;
                break;
            }
            if (a->code >= 96) break;
        }
    }
    return later_use(run, id, mode) ? 1 : 0;
}

} // namespace

std::uint8_t op_reg_flags(op_run& run, const op_node* node) {
    // A function without an allocation gets the fixed values.
    bool allocated = run.opt_level != 0 && !run.abandoned && run.ra_state != nullptr && run.fun != nullptr;
    if (!allocated) return node->code == OP_ASSIGN ? 2 : 0;
    if (node->code == OP_ASSIGN) return assign_flags(run, node);
    if (node->code == OP_ID) return id_flags(run, node);
    return 0;
}

} // namespace opt
