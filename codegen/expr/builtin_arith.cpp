// Arithmetic with overflow detection (ovfadd, ovfsub, ovfshal, ovfneg of
// char, int and long), used only as a condition: the branch goes on the
// overflow flag, and the result is stored through the pointer argument
// unless it is null. Decimal strings (dadd, dsub): packed-decimal numbers
// of len bytes, most significant byte first, added or subtracted with the
// carry running from byte to byte.
#include "codegen/expr/builtins.h"

namespace {

// The object of a null pointer constant: @0 without a label.
bool null_object(const cg_node* object) {
    // A plain constant 0 is not enough: an absolute operand with cnst 0 can still carry a label or
    // the LMISC mark, and such an object counts as real, so its store is kept.
    const code_info* ci = ci_of(object);
    return ci->kind == R_EA && ci->mode == ea_abs && ci->cnst == 0 && !(ci->misc & LMISC) && ci->label == 0;
}

// Keeps only the number of reg and names that register again as the given kind, so a word register
// can be used as its two bytes.
std::uint8_t part(std::uint8_t kind, std::uint8_t reg) { return ex_reg_part(kind, ex_reg_number(reg)); }

std::uint8_t value_in_register(cg_run& run, cg_node* node) {
    const std::uint16_t r = GET_KNRG2(run, node, RG_NON, 1);
    if (r == no_reg) cg_error(run, 4609);
    return static_cast<std::uint8_t>(r);
}

// The operand of a memory object moved by k bytes: @Rn becomes @(k,Rn),
// an absolute address or a displacement takes k more; a pointer kept in a
// stack temporary is first brought back. False for any other operand.
bool ea_add_offset(cg_run& run, cg_node* object, std::int32_t k) {
    code_info* ci = ci_of(object);
    // This comes before the switch because the switch goes by the mode the operand has once its
    // address is back.
    if (ci_address_saved(ci)) BACK_DB(run, object, 0);
    switch (ci->mode) {
    case ea_ind:
        // An indirect operand has no displacement yet, so cnst is set here and added to below:
        // @(4,Rn) moved by 3 becomes @(7,Rn). The node itself changes, so later evaluations see
        // the moved address.
        ci->mode = ea_disp;
        ci->misc = static_cast<std::uint16_t>(ci->misc | CMISC);
        ci->cnst = k;
        return true;
    case ea_abs: case ea_disp:
        ci->cnst += k;
        ci->misc = static_cast<std::uint16_t>(ci->misc | CMISC);
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns 0 once the branches are out, or 2801 before anything is emitted when the call is not
// used as a condition.
int builtin_ovf(cg_run& run, bi_call& c) {
    code_info* ci = ci_of(c.call);
    if (ci->context != FLOW_CONTEXT) return 2801;
    // The numbers run in threes, one per operand size: bi_ovfaddc + 4 gives 4 / 3 = 1, a
    // subtraction.
    const int group = (c.number - bi_ovfaddc) / 3;   // 0 ADD, 1 SUB, 2 SHAL, 3 NEG
    cg_node* a = c.arg[0];
    cg_node* object = c.arg[c.count - 1];
    const int size = reg_class(run, a);
    const bool store = !null_object(object);

    // Taken ahead of the arithmetic, so that no register has to be found between the operation and
    // the STC that keeps its flags.
    const std::uint8_t rt = store ? GET_REG(run, RG_CHA, nullptr) : std::uint8_t{0};
    const std::uint8_t ra = value_in_register(run, a);
    if (group <= 1) {
        const std::uint8_t rb = value_in_register(run, c.arg[1]);
        // The second operand is the destination, so ra receives a + b or a - b and is what gets
        // stored later.
        ex_emit(run, group == 0 ? op_add : op_sub, size, ex_reg(run, rb), ex_reg(run, ra));
        FRE_REG(run, rb);
    } else {
        ex_emit(run, group == 2 ? std::uint8_t{op_shal} : std::uint8_t{op_neg}, size, ex_reg(run, ra), nullptr);
    }

    if (ci->codtrlb > 0xC100 || ci->codfalb > 0xC100) out_code(run, oc_flush);
    std::uint16_t on_false = cc_bvc, on_true = cc_bvs;
    if (store) {
        // MOV clears the overflow flag, so the CCR is copied to rt before the result is stored. V
        // is bit 1 of the CCR; BTST sets Z when that bit is 0, hence BEQ means no overflow and BNE
        // means overflow.
        ex_emit(run, op_stc, 0, bi_ctl(run, ctl_ccr), ex_reg(run, rt));
        ex_emit(run, op_mov, size, ex_reg(run, ra), eval_ea(run, object, 0, 1));
        ex_emit(run, op_btst, 0, ex_imm(run, 1), ex_reg(run, rt));
        on_false = cc_beq;
        on_true = cc_bne;
    }
    // A label of 0 means that outcome falls through. With both labels set, the false branch is
    // conditional and a BRA takes the rest.
    if (ci->codfalb) {
        stm_branch_out(run, on_false, ci->codfalb);
        if (ci->codtrlb) stm_branch_out(run, cc_bra, ci->codtrlb);
    } else if (ci->codtrlb) {
        stm_branch_out(run, on_true, ci->codtrlb);
    }
    if (store) FRE_REG(run, rt);
    FRE_REG(run, ra);
    free_node_regs(run, object, 0);
    // The branches are made: the dispatcher adds no test of its own.
    ci->context = NO_CONTEXT;
    return 0;
}

int builtin_decimal(cg_run& run, bi_call& c) {
    cg_node* length = c.arg[0];
    cg_node* a = c.arg[1];
    cg_node* b = c.arg[2];
    cg_node* r = c.arg[3];
    if (null_object(r) || !is_const_ea(length)) return 2802;
    // Only the low byte counts, as the loop counter is a byte register: 256 becomes 0 and is
    // refused.
    const std::int32_t len = bi_value(run, length) & 0xFF;
    if (len == 0) return 2802;
    const bool add = c.number == bi_dadd;
    const std::uint8_t op = add ? op_add : op_sub;
    const std::uint8_t op_carry = add ? op_addx : op_subx;
    // DAA and DAS turn the binary result back into two decimal digits and leave the decimal carry
    // in C: 0x47 + 0x38 gives 0x7F, adjusted to 0x85.
    const std::uint8_t adjust = add ? op_daa : op_das;

    if (len == 1) {
        const std::uint8_t w = GET_REG(run, RG_LOW | RG_INT, nullptr);
        const std::uint8_t lo = part(RP_L, w), hi = part(RP_H, w);
        ex_emit(run, op_mov, 0, eval_ea(run, a, 0, 1), ex_reg(run, lo));
        ex_emit(run, op_mov, 0, eval_ea(run, b, 0, 1), ex_reg(run, hi));
        ex_emit(run, op, 0, ex_reg(run, hi), ex_reg(run, lo));
        ex_emit(run, adjust, 0, ex_reg(run, lo), nullptr);
        ex_emit(run, op_mov, 0, ex_reg(run, lo), eval_ea(run, r, 0, 1));
        FRE_REG(run, w);
    } else if (len == 2) {
        const std::uint8_t x = GET_REG(run, RG_LOW | RG_INT, nullptr);
        const std::uint8_t y = GET_REG(run, RG_LOW | RG_INT, nullptr);
        ex_emit(run, op_mov, 0, eval_ea(run, a, 0, 0x101), ex_reg(run, part(RP_H, x)));
        ex_emit(run, op_mov, 0, eval_ea(run, a, 0, 0x102), ex_reg(run, part(RP_L, x)));
        ex_emit(run, op_mov, 0, eval_ea(run, b, 0, 0x101), ex_reg(run, part(RP_H, y)));
        ex_emit(run, op_mov, 0, eval_ea(run, b, 0, 0x102), ex_reg(run, part(RP_L, y)));
        // The low byte goes first because its adjusted carry feeds the ADDX or SUBX of the high
        // byte. For 0x0199 + 0x0001, 0x99 + 0x01 adjusts to 0x00 with carry, and 0x01 + 0x00 + 1
        // gives 0x02, so the result is 0x0200.
        ex_emit(run, op, 0, ex_reg(run, part(RP_L, y)), ex_reg(run, part(RP_L, x)));
        ex_emit(run, adjust, 0, ex_reg(run, part(RP_L, x)), nullptr);
        ex_emit(run, op_carry, 0, ex_reg(run, part(RP_H, y)), ex_reg(run, part(RP_H, x)));
        ex_emit(run, adjust, 0, ex_reg(run, part(RP_H, x)), nullptr);
        ex_emit(run, op_mov, 0, ex_reg(run, part(RP_H, x)), eval_ea(run, r, 0, 0x101));
        ex_emit(run, op_mov, 0, ex_reg(run, part(RP_L, x)), eval_ea(run, r, 0, 0x102));
        FRE_REG(run, x);
        FRE_REG(run, y);
    } else {
        // The loop runs from the last byte to the first. The operands start on their last byte,
        // but the result starts one past it because its store decrements first: with len 4 the
        // offsets are 3, 3 and 4.
        if (!ea_add_offset(run, a, len - 1) || !ea_add_offset(run, b, len - 1) || !ea_add_offset(run, r, len))
            return 2801;
        const std::uint8_t ra = reg_for_node(run, a, 0, RG_POI, 1);
        const std::uint8_t rb = reg_for_node(run, b, 0, RG_POI, 1);
        const std::uint8_t rr = reg_for_node(run, r, 0, RG_POI | RG_SPX, 1);
        const std::uint8_t rr_upper = part(RP_E, rr);
        // The pre-decrement steps the whole ERn, so the upper word can change too. It is claimed
        // for the loop when reg_state gives 0, and upper records this so that only a claimed half
        // is released.
        const bool upper = (run.cpu_class == 1 || run.cpu_class == 3) && reg_state(run, rr_upper) == 0;
        if (upper) GET_KNRG(run, rr_upper);
        const std::uint16_t avoid = static_cast<std::uint16_t>((1u << ex_reg_number(ra)) | (1u << ex_reg_number(rb)) |
                                                               (1u << ex_reg_number(rr)));
        const bi_borrowed counter = bi_borrow(run, RP_R, avoid);
        // The counter's register joins the mask, so the data bytes cannot land in it.
        const bi_borrowed data =
            bi_borrow(run, RP_R, static_cast<std::uint16_t>(avoid | (1u << ex_reg_number(counter.reg))));
        const std::uint8_t count = part(RP_L, counter.reg);
        const std::uint8_t dl = part(RP_L, data.reg), dh = part(RP_H, data.reg);
        // The whole register steps the result pointer down.
        const std::uint8_t rr_whole = run.cpu_class == 0 ? rr : part(RP_ER, rr);

        ex_emit(run, op_mov, 0, ex_imm(run, len), ex_reg(run, count));
        // The mask 0xDE clears bits 0 and 5, carry and half carry, so the first ADDX or SUBX adds
        // no stray carry. It stands before the label: inside the loop it would wipe out the carry
        // between bytes.
        ex_emit(run, op_andc, 0, ex_imm(run, 0xDE), bi_ctl(run, ctl_ccr));
        out_code(run, oc_flush);
        const std::uint16_t top = label_new(run);
        stm_label_out(run, lk_inner, top);
        // Both operand bytes are read before the result byte is written, so the result may have
        // the same address as an operand.
        ex_emit(run, op_mov, 0, mk_ea(run, ea_ind, 0, ra, 0, 0), ex_reg(run, dl));
        ex_emit(run, op_mov, 0, mk_ea(run, ea_ind, 0, rb, 0, 0), ex_reg(run, dh));
        ex_emit(run, op_carry, 0, ex_reg(run, dh), ex_reg(run, dl));
        ex_emit(run, adjust, 0, ex_reg(run, dl), nullptr);
        ex_emit(run, op_mov, 0, ex_reg(run, dl), mk_ea(run, ea_predec, 0, rr_whole, 0, 0));
        for (const std::uint8_t p : {ra, rb}) {
            // The carry must last until the next round's ADDX or SUBX; SUBS and DEC both leave it
            // alone, where an ordinary subtraction would not.
            if (run.cpu_class == 0) ex_emit(run, op_subs, 1, ex_imm(run, 1), ex_reg(run, p));
            else ex_emit(run, op_dec, cg_pointer_size(run), ex_imm(run, 1), ex_reg(run, p));
        }
        // Comes last in the round because the BNE tests its Z flag, which the pointer DECs also
        // set.
        ex_emit(run, op_dec, 0, ex_reg(run, count), nullptr);
        stm_branch_out(run, cc_bne, top);

        bi_give_back(run, data);
        bi_give_back(run, counter);
        if (upper) FRE_REG(run, rr_upper);
        FRE_REG(run, rr);
        FRE_REG(run, rb);
        FRE_REG(run, ra);
    }
    free_node_regs(run, a, 0);
    free_node_regs(run, b, 0);
    free_node_regs(run, r, 0);
    return 0;
}
