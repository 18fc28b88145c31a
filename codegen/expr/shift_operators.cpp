// The shift operators << and >>: a constant count through the shift
// strategies, a count of zero or less leaves the operand as it is, and a
// variable count becomes a counting loop or a call of the shift routines
// (longs on the base core always call theirs).
#include "codegen/expr/expr.h"
#include "codegen/core/statements.h"

namespace {


// The count's low byte as an operand selector.
std::uint16_t low_byte_selector(cg_run& run, cg_node* count) {
    const std::uint32_t b = type_bytes(run, count);
    return b == 1 ? 1 : b == 2 ? 0x102 : 0x204;
}

} // namespace

// The counter of a variable shift: a byte register (or an En temporary,
// counted as a word) holding the count. `word` tells the En form.
std::uint8_t shift_counter(cg_run& run, cg_node* count, bool& word) {
    code_info* cc = ci_of(count);
    word = false;
    if (cc->kind == R_RTEMP && cc->mode == ea_reg) {
        const std::uint8_t r = cc->reg;
        const int n = ex_reg_number(r);
        if ((r & 0xF0) == RP_E) {
            word = true;
            return r;
        }
        if ((r & 0xF0) == RP_H) return r;
        FRE_REG(run, r);
        GET_KNRG(run, ex_reg_part(RP_L, n));
        return ex_reg_part(RP_L, n);
    }
    if (cc->kind == R_REG && cc->mode == ea_reg && (cc->reg & 0xF0) == RP_E) {
        const auto w = static_cast<std::uint8_t>(GET_KNRG2(run, count, RG_LOW | RG_INT, 1));
        if (w == 0xFF) cg_error(run, 4609);
        FRE_REG(run, w);
        GET_KNRG(run, ex_reg_part(RP_L, ex_reg_number(w)));
        return ex_reg_part(RP_L, ex_reg_number(w));
    }
    const std::uint8_t rc = GET_REG(run, RG_CHA, nullptr);
    if (rc == 0xFF) cg_error(run, 4609);
    // Taking the counter may have spilled the count's pointer; with no
    // other register left, the pointer comes back into the counter's.
    if (pointer_reg_obtainable(run) || !read_spilled_in_place(run, count, rc, rc, 0, low_byte_selector(run, count)))
        ex_emit(run, op_mov, 0, eval_ea(run, count, 0, low_byte_selector(run, count)), ex_reg(run, rc));
    free_node_regs(run, count, 0);
    return rc;
}

// The loop of a variable shift on the value in `value`: the counter is
// decremented before the test, so a count of 0 (or 129-255 in a byte)
// shifts nothing. Byte pairs on the base core's words.
void shift_loop_body(cg_run& run, std::uint8_t value, int size, bool left, bool sign, std::uint8_t counter,
                     bool word_counter) {
    out_code(run, oc_flush);
    const std::uint16_t l1 = label_new(run), l2 = label_new(run);
    stm_label_out(run, lk_inner, l1);
    if (word_counter) ex_emit(run, op_dec, 1, ex_imm(run, 1), ex_reg(run, counter));
    else ex_emit(run, op_dec, 0, ex_reg(run, counter), nullptr);
    stm_branch_out(run, cc_bmi, l2);
    const std::uint8_t op = left ? std::uint8_t{op_shll} : sign ? std::uint8_t{op_shar} : std::uint8_t{op_shlr};
    const int n = ex_reg_number(value);
    if (run.cpu_class == 0 && size == 1) {
        if (left) {
            ex_emit(run, op_shll, 0, ex_reg(run, ex_reg_part(RP_L, n)), nullptr);
            ex_emit(run, op_rotxl, 0, ex_reg(run, ex_reg_part(RP_H, n)), nullptr);
        } else {
            ex_emit(run, op, 0, ex_reg(run, ex_reg_part(RP_H, n)), nullptr);
            ex_emit(run, op_rotxr, 0, ex_reg(run, ex_reg_part(RP_L, n)), nullptr);
        }
    } else {
        ex_emit(run, op, size, ex_reg(run, value), nullptr);
    }
    stm_branch_out(run, cc_bra, l1);
    stm_label_out(run, lk_inner, l2);
}

namespace {

void shift_var_loop(cg_run& run, cg_node* node, cg_node* operand, cg_node* count) {
    const auto rv = static_cast<std::uint8_t>(GET_KNRG2(run, operand, RG_RST, 1));
    if (rv == 0xFF || reg_slice_mask(rv) == 0) cg_error(run, 4609);
    bool word = false;
    const std::uint8_t rc = shift_counter(run, count, word);
    const int t = shift_type_index(run, operand);
    shift_loop_body(run, rv, t / 2, cg_code(node) == X_SL, t % 2 == 1, rc, word);
    FRE_REG(run, rc);
    ci_set_ea(ci_of(node), R_RTEMP, 0, ea_reg, 0, rv, 0, 0);
}

} // namespace

void gen_shift(cg_run& run, cg_node* node) {
    cg_node* operand = cg_child(node);
    cg_node* count = cg_next(operand);
    const int t = shift_type_index(run, node);
    if (t < 0 || shift_type_index(run, operand) < 0) cg_error(run, 4609);
    const bool left = cg_code(node) == X_SL;
    const bool speed = (run.speed & 0x02) != 0;
    if (t >= 4 && run.cpu_class == 0) {
        rt_call_mem(run, left ? rt_sll : t == 4 ? rt_srul : rt_srl, node, operand, count);
        return;
    }
    const auto vslot = static_cast<std::uint8_t>(reg_code_for(run, operand, 0));
    const auto cslot = static_cast<std::uint8_t>(reg_code_for(run, count, 1));
    const bool routine = run.cpu_class == 0 && t / 2 == 1 && !speed;
    if (routine && cg_code(count) != N_CONST) {
        node_pre_reg(run, 1, operand, vslot);
        node_pre_reg(run, 1, count, cslot);
    }
    ex_eval_pair(run, node, operand, count);
    const int k = const_operand_step(run, node, operand, count);
    if (k == 3) return;
    if (k == 2) {
        const std::int32_t n = ci_of(count)->cnst;
        if (n <= 0) {
            code_info* ci = ci_of(node);
            code_info* oc = ci_of(operand);
            if (ci->context == NO_CONTEXT && (oc->misc & VMISC)) vol_touch(run, operand);
            ci_copy_ea(oc, ci);
            return;
        }
        shift_seq(run, left ? X_SL : X_SR, node, operand, count, n);
        return;
    }
    if (routine) {
        rt_call_reg(run, left ? rt_sli : t == 2 ? rt_srui : rt_sri, node, operand, count, vslot, cslot);
        return;
    }
    shift_var_loop(run, node, operand, count);
}
