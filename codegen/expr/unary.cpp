// The unary operators +x, -x, !x and ~x. Negation and complement work in
// place on a register variable when the optimizer asks for it, else on a
// register copy; what the CPU lacks (long negation on the base core,
// floating negation, floating tests) goes to the run-time routines.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

namespace {

// The optimizer's request to compute in the operand's own register.
constexpr std::uint8_t in_place = 0x08;

void clear_in_place(cg_node* node) { node->nrflg &= static_cast<std::uint8_t>(~in_place); }

std::uint8_t part(std::uint8_t p, std::uint8_t reg) { return static_cast<std::uint8_t>(p | (reg & 0x0F)); }

// A constant operand folded into the node, which becomes a constant.
bool folded(cg_run& run, std::uint8_t op, cg_node* node, cg_node* x) {
    if (cg_code(x) != N_CONST || !is_const_ea(x)) return false;
    fold_const(run, op, x, nullptr, node);
    gen_const(run, node);
    return true;
}

// A register variable the operation may change where it stands: char, or
// a short, int or long on the classes with word and long operations.
bool in_place_type(cg_run& run, int tc) { return tc <= 1 || (run.cpu_class != 0 && tc <= 5); }

// ~ of a word on the base core: one NOT.B per byte.
void not_bytes(cg_run& run, std::uint8_t r, bool low_first) {
    const std::uint8_t first = low_first ? RP_L : RP_H, second = low_first ? RP_H : RP_L;
    ex_emit(run, op_not, 0, ex_reg(run, part(first, r)), nullptr);
    ex_emit(run, op_not, 0, ex_reg(run, part(second, r)), nullptr);
}

// The register variable that the assignment asking for the in-place form
// stores into, or none. The request names the variable, but the two sides
// may be different lives of it in different registers or register parts
// (R6 and E6, R6L and R6H, ER6 and ER5): the operation then works on a
// copy in the destination's register, since the operand's register is not
// where the assignment leaves the value.
const code_info* assigned_register(cg_node* node) {
    cg_node* f = cg_father(node);
    if (!f || cg_code(f) != N_ASSIGN) return nullptr;
    cg_node* dst = cg_child(f);
    if (!dst || cg_code(dst) != N_ID || cg_next(dst) != node) return nullptr;
    const code_info* d = ci_of(dst);
    return d && d->kind == R_REG && d->mode == ea_reg && !(d->misc & NORESMISC) ? d : nullptr;
}

// The in-place form on the register variable `xc`: `op` (one instruction
// on the operand, or the two byte NOTs of a word on the base core) on the
// variable's register when the assignment stores there, else on a copy in
// the destination's register; false when the destination is no register
// variable (the ordinary road then computes the value).
bool in_place_on(cg_run& run, cg_node* node, code_info* ci, const code_info* xc, std::uint8_t op, int size) {
    const code_info* d = assigned_register(node);
    if (!d) return false;
    const code_info* at = xc;
    if (d->reg != xc->reg) {
        ex_emit(run, op_mov, size, ex_reg(run, xc->reg), ex_reg(run, d->reg));
        at = d;
    }
    if (op == op_not && run.cpu_class == 0 && size == 1) not_bytes(run, at->reg, false);
    else ex_emit(run, op, size, ex_reg(run, at->reg), nullptr);
    ci_copy_ea(at, ci);
    return true;
}

// The operand's value in a fresh register.
std::uint8_t fresh_copy(cg_run& run, cg_node* x, std::uint16_t request) {
    std::uint16_t r = GET_KNRG2(run, x, request, 1);
    if (r == no_reg) cg_error(run, 4609);
    return static_cast<std::uint8_t>(r);
}

// The result of a routine that wrote its answer through R0/ER0: @R0, kept
// as the destination's operand when the node has one.
void routine_result(cg_run& run, code_info* ci, bool into_dest) {
    const std::uint8_t r0 = cg_pointer_code(run, 0);
    if (ci->context == NO_CONTEXT) {
        FRE_REG(run, r0);
        return;
    }
    ci_set_ea(ci, R_EA, 0, ea_ind, 0, r0, 0, 0);
    if (into_dest) {
        ci_copy_ea(ci, ci->coddest);
        ci->coddest = nullptr;   // the value is there already
    }
}

// make_temp's choice: the node's destination when it is a memory operand.
bool dest_in_memory(const code_info* ci) {
    const code_info* d = ci->coddest;
    return d && !(d->misc & NORESMISC) && (d->mode == ea_ind || d->mode == ea_abs || d->mode == ea_disp);
}

void minus_routine(cg_run& run, cg_node* node, code_info* ci, cg_node* x, int tc) {
    const int cls = run.cpu_class;
    const std::uint8_t r1 = cg_pointer_code(run, 1);
    if (cls == 0 || tc == 7) node_pre_reg(run, 1, x, reg_code_for(run, x, 4));
    gen_exp(run, x);
    if (tc == 6 && cls != 0) {
        // The sign bit flips in the upper half.
        std::uint8_t r = fresh_copy(run, x, RG_RST | RG_LNG);
        ex_emit(run, op_xor, 1, ex_imm(run, -32768), ex_reg(run, part(RP_E, r)));
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, part(RP_ER, r), 0, 0);
        return;
    }
    if (ci_of(x)->mode == ea_reg) cg_error(run, 4609);
    node_addr_to_reg(run, x, 0, r1, 1);
    const bool into_dest = dest_in_memory(ci);
    make_temp(run, node);
    free_node_regs(run, x, 0);
    FRE_REG(run, r1);
    const std::uint16_t routine = tc == 6 ? rt_negf : tc == 7 ? rt_negd : rt_negl;
    ex_emit(run, op_jsr, 0, rt_ea(run, routine), nullptr);
    routine_result(run, ci, into_dest);
}

// !x of a long on the base core: one test per word.
void not_long_words(cg_run& run, cg_node* x, std::uint8_t rr, std::uint16_t yes) {
    std::uint8_t w = GET_REG(run, RG_INT | RG_LOW, nullptr);
    for (std::uint16_t sel : {std::uint16_t{0x201}, std::uint16_t{0x202}}) {
        // Taking w may have spilled the long's pointer; with no other
        // register left, the pointer comes back into w for each word.
        if (pointer_reg_obtainable(run) || !read_spilled_in_place(run, x, w, w, 1, sel))
            ex_emit(run, op_mov, 1, eval_ea(run, x, 0, sel), ex_reg(run, w));
        stm_branch_out(run, cc_bne, yes);
    }
    FRE_REG(run, w);
    free_node_regs(run, x, 0);
    (void)rr;
}

// ~ of a long on the base core: word by word through a register into the
// destination or a stack temporary.
void cmpl_long_words(cg_run& run, cg_node* node, code_info* ci, cg_node* x) {
    code_info* d = ci->coddest;
    const bool to_dest = d && !(d->misc & NORESMISC);
    std::int32_t t = 0;
    if (!to_dest) t = GT_temp(run, 4);
    std::uint8_t w = GET_REG(run, RG_INT | RG_LOW, nullptr);
    for (std::uint16_t sel : {std::uint16_t{0x202}, std::uint16_t{0x201}}) {
        ex_emit(run, op_mov, 1, eval_ea(run, x, 0, sel), ex_reg(run, w));
        not_bytes(run, w, true);
        ea_rec* to = to_dest ? eval_ea(run, node, 1, sel)
                             : temp_ea(run, UMISC | CMISC, t + (sel == 0x202 ? 2 : 0));
        ex_emit(run, op_mov, 1, ex_reg(run, w), to);
    }
    FRE_REG(run, w);
    free_node_regs(run, x, 0);
    if (to_dest) {
        ci_copy_ea(d, ci);
        ci->coddest = nullptr;   // the value is there already
    } else {
        ci_set_ea(ci, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, t);
    }
}

} // namespace

void gen_plus(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);
    if (ci->coddest) xc->coddest = ci->coddest;
    gen_exp(run, x);
    if (!ci->coddest && ci->context != NO_CONTEXT) ci_copy_ea(xc, ci);
}

void gen_minus(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);
    const int cls = run.cpu_class;
    const int tc = type_class(run, node);
    if (tc > 7) cg_error(run, 4609);
    if (tc > 5 || (cls == 0 && tc > 3)) {
        minus_routine(run, node, ci, x, tc);
        return;
    }
    gen_exp(run, x);
    if (folded(run, N_MINUS, node, x)) return;
    const int size = reg_class(run, node);
    if ((node->nrflg & in_place) && xc->kind == R_REG && xc->mode == ea_reg && in_place_type(run, tc) &&
        in_place_on(run, node, ci, xc, op_neg, size))
        return;
    clear_in_place(node);
    std::uint8_t r;
    if (cls == 0 && tc >= 2) {
        // No word NEG on the base core: 0 - value.
        std::uint8_t v = fresh_copy(run, x, RG_INT);
        r = GET_REG(run, RG_RST | RG_INT, node);
        ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
        ex_emit(run, op_sub, 1, ex_reg(run, v), ex_reg(run, r));
        FRE_REG(run, v);
    } else {
        r = fresh_copy(run, x, RG_RST);
        ex_emit(run, op_neg, size, ex_reg(run, r), nullptr);
    }
    ci_set_ea(ci, R_RTEMP, 1, ea_reg, 0, r, 0, 0);
}

void gen_not(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);
    const int cls = run.cpu_class;

    if (ci->context == NO_CONTEXT) {
        gen_exp(run, x);
        return;
    }
    if (ci->context == FLOW_CONTEXT) {
        xc->codtrlb = ci->codfalb;
        xc->codfalb = ci->codtrlb;
        gen_exp(run, x);
        return;
    }

    const int tc = type_class(run, x);
    if (tc == 6 || tc == 7) {
        const std::uint16_t r0 = (tc == 6 && cls != 0) ? reg_code_for(run, x, 0) : reg_code_for(run, x, 3);
        node_pre_reg(run, 1, x, r0);
        gen_exp(run, x);
        ex_eq_zero_call(run, x, tc);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, RP_R | 0, 0, 0);
        return;
    }

    // The short branch and its label within one flush, after whatever
    // the operand's own code flushed.
    gen_exp(run, x);
    out_code(run, oc_flush);
    const std::uint16_t yes = slabel_new(run);
    ci->codtrlb = yes;
    const std::uint8_t rr = GET_REG(run, RG_RST | RG_INT, node);
    ex_emit(run, op_sub, 1, ex_reg(run, rr), ex_reg(run, rr));
    if (cls == 0 && tc >= 4) {
        not_long_words(run, x, rr, yes);
    } else {
        if ((xc->kind == R_REG || xc->kind == R_RTEMP) && xc->mode == ea_reg) {
            ex_emit(run, op_mov, reg_class(run, x), ex_reg(run, xc->reg), ex_reg(run, xc->reg));
            free_node_regs(run, x, 0);
        } else {
            // The load sets the flags for the value.
            std::uint8_t v = fresh_copy(run, x, RG_NON);
            FRE_REG(run, v);
        }
        stm_branch_out(run, cc_bne, yes);
    }
    if (cls == 0) ex_emit(run, op_adds, 1, ex_imm(run, 1), ex_reg(run, rr));
    else ex_emit(run, op_inc, 1, ex_imm(run, 1), ex_reg(run, rr));
    stm_label_out(run, lk_short, yes);
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, rr, 0, 0);
}

void gen_cmpl(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);
    const int cls = run.cpu_class;

    // One bit of a bit-instruction chain: the father takes the field as
    // inverted.
    cg_node* f = cg_father(node);
    if ((node->nbitv & 1) && f && (f->nbitv & 1)) {
        gen_exp(run, x);
        ci_copy_ea(xc, ci);
        node->nboff = x->nboff;
        node->nbsiz = x->nbsiz;
        return;
    }
    node->nbitv &= static_cast<std::uint16_t>(~1u);

    gen_exp(run, x);
    if (folded(run, N_CMPL, node, x)) return;
    const int tc = type_class(run, node);
    if (tc > 5) cg_error(run, 4609);
    const int size = reg_class(run, node);

    if ((node->nrflg & in_place) && cg_code(x) == N_B_QUALIF) {
        // The field was complemented in memory where it stands.
        ci_copy_ea(xc, ci);
        return;
    }
    if ((node->nrflg & in_place) && xc->kind == R_REG && xc->mode == ea_reg && (in_place_type(run, tc) || tc <= 3) &&
        in_place_on(run, node, ci, xc, op_not, size))
        return;
    clear_in_place(node);

    if (cls == 0 && tc >= 4) {
        cmpl_long_words(run, node, ci, x);
        return;
    }
    if (cls == 0 && tc >= 2) {
        std::uint8_t r = fresh_copy(run, x, RG_RST | RG_INT);
        not_bytes(run, r, true);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
        return;
    }
    std::uint8_t r = fresh_copy(run, x, RG_RST);
    ex_emit(run, op_not, size, ex_reg(run, r), nullptr);
    ci_set_ea(ci, R_RTEMP, 1, ea_reg, 0, r, 0, 0);
}
