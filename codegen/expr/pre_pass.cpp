// The pre-pass of an expression tree: every node gets its code-information
// record with the context its father gives it, the side-effect and
// indirection flags of its subtree, the order in which two operands are
// evaluated, the count of registers the subtree needs, and the mark of a
// single-bit value. A RETURN value gets the statement destination: the
// return register, or the return area whose address the caller passed.
#include "codegen/expr/expr.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The node's type from its symbol or its register-allocation entry.
void id_type(cg_run& run, cg_node* n) {
    if (n->nnlreg == 0) {
        if (n->nsytb >= run.syms.size()) cg_error(run, 4822);
        const sym_entry& s = run.syms[n->nsytb];
        n->ntype = static_cast<std::uint8_t>(s.type | (n->ntype & 0x02));
        std::uint8_t t = s.type & 0xF8;
        if ((t >= 0x80 && t <= 0x98) || t == 0x60 || t == 0x68) n->nsize = s.size;
        return;
    }
    n->ntype = ex_rgal_entry(run, n->nnlreg < 0 ? -n->nnlreg : n->nnlreg).type;
}

// The statement destination of a RETURN value.
void return_dest(cg_run& run, cg_node* n, code_info* ci) {
    code_info& d = run.stmt_dest;
    d = code_info();
    int tc = type_class(run, n);
    if (tc < (run.cpu_class == 0 ? 4 : 7)) {
        std::uint8_t reg = tc < 2 ? RP_L : tc < 4 ? RP_R : RP_ER;
        ci_set_ea(&d, R_RTEMP, 0, ea_reg, 0, reg, 0, 0);
        cg_used_regs(run) |= 0x0001;
        reg_life_note(run, 0, 3, reg, nullptr, run.expno);
    } else {
        d.codflg = REGSAVE;
        std::uint16_t misc = OFFMISC | CMISC;
        if ((run.frame_base & 0x0F) == 7) misc |= UMISC;
        ci_set_ea(&d, R_EA, 0, ci_mode_spilled, misc, run.frame_base, 0,
                  static_cast<std::int32_t>(run.frame.linksz));
        d.codflg |= REGSAVE;
    }
    ci->coddest = &d;
}

// `p`: the node's place among its brothers (1 the first).
std::uint8_t context_of(cg_run& run, cg_node* n, code_info* ci, int p) {
    cg_node* f = cg_father(n);
    if (!f) return NO_CONTEXT;
    code_info* fci = ci_of(f);
    std::uint8_t c = fci ? fci->context : std::uint8_t{NO_CONTEXT};
    std::uint8_t fc = cg_code(f);
    switch (fc) {
    case N_SWITCH:
        if (p != 1) return NO_CONTEXT;
        run.stmt_dest = code_info();
        run.stmt_dest.misc = SWITCH_stm | NORESMISC;
        run.stmt_dest.reg = 0xFF;
        ci->coddest = &run.stmt_dest;
        return VALUE_CONTEXT;
    case N_IF: return p == 1 ? FLOW_CONTEXT : NO_CONTEXT;
    case N_FOR: return p == 4 ? FLOW_CONTEXT : NO_CONTEXT;
    case N_WHILE: case N_DO: return p == 2 ? FLOW_CONTEXT : NO_CONTEXT;
    case N_RETURN:
        return_dest(run, n, ci);
        return VALUE_CONTEXT;
    case N_CAST: case N_MINUS: case N_ASTER: case N_CMPL: case N_QUALIFY: case N_B_QUALIF: case N_ARG:
        return VALUE_CONTEXT;
    case N_PLUS: return c != NO_CONTEXT ? VALUE_CONTEXT : NO_CONTEXT;
    case N_AMPER: case N_PRI: case N_PRD: case N_POI: case N_POD: return LOCATION_CONTEXT;
    case N_NOT: return c;
    case N_CALL: return p == 1 ? LOCATION_CONTEXT : VALUE_CONTEXT;
    case N_AND: case N_OR: return (p == 2 && c == NO_CONTEXT) ? NO_CONTEXT : FLOW_CONTEXT;
    case N_COMMA: return p == 2 ? c : std::uint8_t{NO_CONTEXT};
    case N_COND: return p == 1 ? std::uint8_t{FLOW_CONTEXT} : c;
    default:
        break;
    }
    if (ex_is_binary_op(fc)) return VALUE_CONTEXT;
    if (ex_is_assign_op(fc)) return p == 1 ? LOCATION_CONTEXT : VALUE_CONTEXT;
    return NO_CONTEXT;
}

// An ID of a web goes on the list of the webs the expression reads, or of
// those it only assigns when it is the target of an ASSIGN below the root
// (hold_live_webs holds the registers of the others).
void note_web(cg_run& run, cg_node* n, const cg_node* root) {
    cg_node* f = n == root ? nullptr : cg_father(n);
    const bool target = f && cg_code(f) == N_ASSIGN && cg_child(f) == n;
    (target ? run.webs_assigned : run.webs_read).push_back(std::abs(static_cast<int>(n->nnlreg)));
}

void ci_setup(cg_run& run, cg_node* n, const cg_node* root, int position) {
    if (cg_code(n) == N_ID) {
        id_type(run, n);
        if (n->nnlreg != 0) note_web(run, n, root);
    }
    code_info* ci = run.ci_pool.get();
    if (!ci) cg_error(run, 3021);
    n->code_info = ci;
    ci->codcast = 0;
    ci->misc = NORESMISC;
    ci->context = context_of(run, n, ci, position);
}

} // namespace

int reg_need_est(cg_run& run, cg_node* n) {
    const int cls = run.cpu_class;
    const int tc = type_class(run, n);
    const bool big = tc > (cls == 0 ? 3 : 5);
    const std::uint8_t context = ci_of(n)->context;
    switch (cg_code(n)) {
    case N_PLUS: case N_QUALIFY: case N_NULL: case N_ID: case N_CONST: case N_ARG: case N_E_ARG:
        return 0;
    case N_CAST: case N_PRI: case N_PRD:
        return big ? 5 : 1;
    case N_MINUS: case N_CMPL:
        return tc > 5 ? 5 : 1;
    case N_NOT:
        return tc > 5 ? 5 : context == VALUE_CONTEXT ? 2 : 1;
    case N_POI: case N_POD: case N_ADD: case X_SUB: case X_B_AND: case X_B_XOR: case X_B_OR:
    case X_A_ADD: case X_A_SUB: case X_A_AND: case X_A_XOR: case X_A_OR:
        return big ? 5 : 2;
    case X_MUL: case X_A_MUL:
        return tc > (cls == 0 ? 1 : 3) ? 5 : 2;
    case X_DIV: case X_MOD: case X_A_DIV: case X_A_MOD:
        return tc > (cls == 0 ? 0 : 3) ? 5 : 2;
    case X_SL: case X_SR:
        return (cls >= 1 || tc < 2) ? 2 : 5;
    case X_A_SL: case X_A_SR:
        return (cls >= 1 || tc > 1) ? 5 : 2;
    case N_CALL: case N_B_QUALIF:
        return 5;
    case N_ASSIGN:
        return tc > 6 ? 5 : 1;
    case X_EQ: case X_NE: case X_LT: case X_LE: case X_GT: case X_GE:
        return big ? 5 : context == VALUE_CONTEXT ? 3 : 2;
    default:
        return 1;
    }
}

namespace {

bool single_bit_source(std::uint8_t c) {
    return c == N_B_QUALIF || c == X_B_AND || c == X_B_XOR || c == X_B_OR || c == X_A_AND || c == X_A_XOR ||
           c == X_A_OR;
}

// An assignment of a whole array (the copy that fills an automatic array
// from the static image of its initialiser) moves the array's bytes, as a
// structure assignment does; anywhere else an array stands for its
// address. The assignment and its array operands are typed as the
// structure of the array's alignment and size, so that the copy takes the
// structure road and its operands are the arrays themselves.
void whole_array_copy(cg_node* n) {
    if (cg_code(n) != N_ASSIGN || !cg_array_type(n->ntype)) return;
    const std::uint8_t as_structure = (n->ntype & 0xF8) == 0x80 ? 0x60 : 0x68;
    for (cg_node* c = cg_child(n); c; c = cg_next(c)) {
        if (!cg_array_type(c->ntype)) continue;
        c->ntype = static_cast<std::uint8_t>(as_structure | (c->ntype & 0x03));
        c->nsize = n->nsize;
    }
    n->ntype = static_cast<std::uint8_t>(as_structure | (n->ntype & 0x03));
}

void after_children(cg_run& run, cg_node* n) {
    whole_array_copy(n);
    code_info* ci = ci_of(n);
    const std::uint8_t code = cg_code(n);
    cg_node* x = cg_child(n);
    cg_node* y = x ? cg_next(x) : nullptr;
    cg_node* f = cg_father(n);
    code_info* fci = ci_of(f);

    // Indirections.
    if (!not_allocated(run)) {
        if (code == N_ASTER && x) {
            std::uint8_t t = x->ntype & 0xF8;
            if (!(t >= 0x80 && t <= 0x98)) ci->codflg |= ASTR;
        }
        if (fci && (ci->codflg & ASTR)) {
            if (ci->context == LOCATION_CONTEXT && cm_node_position(cmn(n)) == 1) fci->codflg |= EQL_VAL;
            fci->codflg |= ASTR;
        }
    }

    // Side effects.
    if (n->ntype & 0x02) ci->codflg |= VOLA | SRAC;
    bool child_srac = false;
    for (cg_node* c = x; c; c = cg_next(c)) {
        code_info* cc = ci_of(c);
        if (!cc) continue;
        ci->codflg |= cc->codflg & (FCAL | SRAC);
        if (cc->codflg & SRAC) child_srac = true;
    }
    if (!child_srac && (code == N_CALL || ex_is_incdec(code) || ex_is_assign_op(code))) ci->codflg |= SRAC;
    if (code == N_CALL) ci->codflg |= FCAL;

    // Evaluation order and register need.
    const bool b = ex_is_binary_op(code);
    const bool a = ex_is_assign_op(code);
    code_info* xc = ci_of(x);
    code_info* yc = ci_of(y);
    if ((a || b) && xc && yc && xc->codneed < yc->codneed && !(xc->codflg & SRAC) &&
        (b || !(yc->codflg & SRAC)))
        ci->codflg |= INVRS;
    int e0 = reg_need_est(run, n);
    int e[3] = {0, 0, 0};
    int i = 0;
    for (cg_node* c = x; c && i < 3; c = cg_next(c), ++i)
        if (code_info* cc = ci_of(c)) e[i] = cc->codneed;
    int need;
    if (b) need = e[0] == e[1] ? std::max(e[0] + 1, e0) : std::max({e[0], e[1], e0});
    else if (a) need = std::max({e[1] + 1, e[0], e0});
    else need = std::max({e0, e[0], e[1], e[2]});
    ci->codneed = static_cast<std::uint8_t>(need);
    for (cg_node* c = x; c; c = cg_next(c))
        if (code_info* cc = ci_of(c)) cc->codneed = 0;

    // A pointer constant is the number of its offset.
    if (code == N_CONST && (n->ntype & 0xF8) == 0x40) {
        if (n->ntent != 0) cg_error(run, 4637);
        n->nlval = static_cast<std::int32_t>(n->noffs);
    }

    // Single-bit values.
    n->nbitv = 0;
    if (code == N_B_QUALIF && n->nbsiz == 1) n->nbitv = 1;
    else if (code == N_CMPL && x && (x->nbitv & 1) && single_bit_source(cg_code(x))) n->nbitv = 1;
    else if ((single_bit_source(code) && code != N_B_QUALIF) || code == N_ASSIGN) {
        if (x && y && (x->nbitv & 1) && (y->nbitv & 1)) n->nbitv = 1;
    }
}

} // namespace

const rgal_entry& ex_rgal_entry(cg_run& run, int number) {
    for (const rgal_entry& r : run.rgal)
        if (r.lgrg == number) return r;
    cg_error(run, 4822);
    static const rgal_entry none;   // not reached: the error ends the pass
    return none;
}

namespace {

// `position`: the node's place among its brothers, counted by the walk.
void prepass_node(cg_run& run, cg_node* node, const cg_node* root, int position) {
    ci_setup(run, node, root, position);
    int p = 1;
    for (cg_node* c = cg_child(node); c; c = cg_next(c), ++p) prepass_node(run, c, root, p);
    after_children(run, node);
}

} // namespace

void ci_prepass(cg_run& run, cg_node* node) {
    run.webs_read.clear();
    run.webs_assigned.clear();
    prepass_node(run, node, node, cm_node_position(cmn(node)));
}
