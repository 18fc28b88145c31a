// A value used as a condition: a test that leaves the Z flag for the value
// and the branches to the node's true label (non-zero) and false label
// (zero). Constants branch without a test; a long on the base core is
// tested a word at a time; floating values are compared with zero by a
// run-time routine.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

namespace {

// Whether a constant result is true.
bool constant_true(cg_run& run, cg_node* node, const code_info* ci) {
    if (type_class(run, node) == 6) {
        const std::uint32_t value = static_cast<std::uint32_t>(ci->cnst), zero = 0;
        std::int32_t unequal = 0;
        sf_ne_single(&value, &zero, &unequal);
        return unequal != 0;
    }
    return ci->cnst != 0;
}

} // namespace

void ex_test_value(cg_run& run, cg_node* node, code_info* ci) {
    if (ci->kind == R_LV) {
        if (ci->mode == ea_ind) {
            ex_emit(run, op_mov, cg_pointer_size(run), ex_reg(run, ci->reg), ex_reg(run, ci->reg));
        } else {
            std::uint8_t r = reg_for_node(run, node, 0, RG_POI, 1);
            FRE_REG(run, r);
        }
    } else if ((ci->kind == R_REG || ci->kind == R_RTEMP) && ci->mode == ea_reg) {
        ex_emit(run, op_mov, reg_class(run, node), ex_reg(run, ci->reg), ex_reg(run, ci->reg));
    } else {
        FRE_REG(run, new_value_reg(run, node, RG_NON));
    }
    free_node_regs(run, node, 0);
}

namespace {

// A long on the base core: the high word, a branch, the low word.
void test_long_words(cg_run& run, cg_node* node, code_info* ci) {
    std::uint8_t r = GET_REG(run, RG_INT | RG_LOW, nullptr);
    ex_emit(run, op_mov, 1, eval_ea(run, node, 0, 0x201), ex_reg(run, r));
    std::uint16_t skip = 0;
    if (ci->codfalb == 0) {
        if (ci->codtrlb) stm_branch_out(run, cc_bne, ci->codtrlb);
    } else {
        out_code(run, oc_flush);
        skip = slabel_new(run);
        stm_branch_out(run, cc_bne, skip);
    }
    ex_emit(run, op_mov, 1, eval_ea(run, node, 0, 0x202), ex_reg(run, r));
    if (skip) stm_label_out(run, lk_short, skip);
    FRE_REG(run, r);
    free_node_regs(run, node, 0);
}

} // namespace

void gen_flow(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    if (!ci) cg_error(run, 4643);
    if (ci->codtrlb > 0xC100 || ci->codfalb > 0xC100) out_code(run, oc_flush);
    const int cls = run.cpu_class;
    const int tc = type_class(run, node);
    const bool zbit = (ci->codflg & ZBIT) != 0;
    const bool result = !(ci->misc & NORESMISC);
    if ((!zbit && !result) || (zbit && tc > 5)) cg_error(run, 4609);

    if (ci->kind == R_CONST && !(ci->misc & (UMISC | LMISC)) && tc < (cls == 0 ? 4 : 7)) {
        bool yes = constant_true(run, node, ci);
        if (yes && ci->codtrlb) stm_branch_out(run, cc_bra, ci->codtrlb);
        if (!yes && ci->codfalb) stm_branch_out(run, cc_bra, ci->codfalb);
        return;
    }

    std::uint16_t on_false = cc_beq, on_true = cc_bne;
    if (ci->kind == R_CONST && (ci->misc & LMISC) && tc < (ex_wide(run) ? 6 : 4)) {
        std::uint8_t r = GET_REG(run, RG_NON, node);
        ex_emit(run, op_mov, reg_class(run, node), eval_ea(run, node, 0, 1), ex_reg(run, r));
        FRE_REG(run, r);
    } else if (zbit) {
        // The last instruction left Z for the value.
    } else if (tc < (cls == 0 ? 4 : 6)) {
        ex_test_value(run, node, ci);
    } else if (cls == 0 && (tc == 4 || tc == 5)) {
        test_long_words(run, node, ci);
    } else if (tc == 6 || tc == 7) {
        ex_eq_zero_call(run, node, tc);
        ex_emit(run, op_mov, 1, ex_reg(run, RP_R | 0), ex_reg(run, RP_R | 0));
        FRE_REG(run, RP_R | 0);
        on_false = cc_bne;
        on_true = cc_beq;
    } else {
        cg_error(run, 4609);
    }

    if (ci->codfalb == 0) {
        if (ci->codtrlb) stm_branch_out(run, on_true, ci->codtrlb);
    } else {
        stm_branch_out(run, on_false, ci->codfalb);
        if (ci->codtrlb) stm_branch_out(run, cc_bra, ci->codtrlb);
    }
}

void ex_eq_zero_call(cg_run& run, cg_node* node, int tc) {
    const bool single = tc == 6;
    const std::uint8_t whole = ex_wide(run) ? RP_ER : RP_R;
    std::uint8_t a0, a1;
    if (!single || run.cpu_class == 0) {
        a0 = whole | 0;
        a1 = whole | 1;
        node_addr_to_reg(run, node, 0, a0, 1);
        const std::uint32_t zero[2] = {0, 0};
        std::uint16_t label = lit_pool_find(run, single ? 0 : 1, zero);
        GET_KNRG(run, a1);
        ex_emit(run, op_mov, cg_pointer_size(run), mk_ea(run, ea_imm, LMISC, 0, label, 0), ex_reg(run, a1));
    } else {
        a0 = RP_ER | 0;
        a1 = RP_ER | 1;
        load_to_reg(run, node, a0, 1);
        GET_KNRG(run, a1);
        ex_emit(run, op_sub, 2, ex_reg(run, a1), ex_reg(run, a1));
    }
    ex_emit(run, op_jsr, 0, rt_ea(run, single ? rt_eqf : rt_eqd), nullptr);
    FRE_REG(run, a1);
    FRE_REG(run, a0);
    free_node_regs(run, node, 0);
    // The routine's answer is in R0.
    GET_KNRG(run, RP_R | 0);
}
