// The short intrinsics: the condition-code and extended control registers
// (CCR, EXR), trap and sleep, the peripheral moves, test-and-set, and the
// block move through EEPMOV.
#include "codegen/expr/builtins.h"

namespace {

// Gives another part of the register that `reg` belongs to: the register number is taken out of
// `reg` and combined with `kind`, so RP_H with the low byte of register 3 yields the high byte of
// register 3.
std::uint8_t part(std::uint8_t kind, std::uint8_t reg) { return ex_reg_part(kind, ex_reg_number(reg)); }

void emit1(cg_run& run, std::uint8_t opcode, ea_rec* operand) { ex_emit(run, opcode, 0, operand, nullptr); }

// A byte register holding the argument's value whose register's other byte
// is free too: both halves are taken (low: the value, high: a scratch).
struct byte_pair {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

byte_pair value_pair(cg_run& run, cg_node* a) {
    // The answer is compared with no_reg at its full 16 bits, before the cast to a byte. The high
    // half is then taken by name, so it stays reserved until release_pair.
    const std::uint16_t r = GET_KNRG2(run, a, RG_SP | RG_LOW, 1);
    if (r == no_reg) cg_error(run, 4609);
    byte_pair p;
    p.low = static_cast<std::uint8_t>(r);
    p.high = part(RP_H, p.low);
    GET_KNRG(run, p.high);
    return p;
}

void release_pair(cg_run& run, const byte_pair& p) {
    FRE_REG(run, p.high);
    FRE_REG(run, p.low);
}

// A fresh byte register that becomes the call's value.
std::uint8_t result_byte(cg_run& run, bi_call& c) {
    const std::uint8_t r = GET_REG(run, RG_RST | RG_CHA, c.call);
    // The call's record now names this register, so no body frees it: it stays taken as the value.
    ci_set_ea(ci_of(c.call), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    return r;
}

// The logical instruction on a control register of and_, or_ and xor_.
std::uint8_t control_logic(int number) {
    switch (number) {
    case bi_and_ccr: case bi_and_exr: return op_andc;
    case bi_or_ccr: case bi_or_exr: return op_orc;
    // Only the six and/or/xor numbers reach control_op, so the default stands for xor alone.
    default: return op_xorc;
    }
}
std::uint8_t register_logic(int number) {
    switch (number) {
    case bi_and_ccr: case bi_and_exr: return op_and;
    case bi_or_ccr: case bi_or_exr: return op_or;
    default: return op_xor;
    }
}

int set_imask_ccr(cg_run& run, cg_node* a) {
    if (is_const_ea(a)) {
        const std::int32_t v = bi_value(run, a);
        if (v == 0) ex_emit(run, op_andc, 0, ex_imm(run, 0x7F), bi_ctl(run, ctl_ccr));
        else if (v == 1) ex_emit(run, op_orc, 0, ex_imm(run, 0x80), bi_ctl(run, ctl_ccr));
        else return 2802;
        return 0;
    }
    const byte_pair p = value_pair(run, a);
    ex_emit(run, op_stc, 0, bi_ctl(run, ctl_ccr), ex_reg(run, p.high));
    ex_emit(run, op_bld, 0, ex_imm(run, 0), ex_reg(run, p.low));
    ex_emit(run, op_bst, 0, ex_imm(run, 7), ex_reg(run, p.high));
    ex_emit(run, op_ldc, 0, ex_reg(run, p.high), bi_ctl(run, ctl_ccr));
    release_pair(run, p);
    return 0;
}

int set_imask_exr(cg_run& run, cg_node* a) {
    if (is_const_ea(a)) {
        const std::int32_t v = bi_value(run, a);
        if (v < 0 || v > 7) return 2802;
        // The new mask is put together in a scratch register and EXR is written once, so it never
        // holds a half-made mask. With EXR 0x87 and v 5: 0x87 & 0xF8 = 0x80, then 0x80 | 5 = 0x85.
        const std::uint8_t r = GET_REG(run, RG_CHA, nullptr);
        ex_emit(run, op_stc, 0, bi_ctl(run, ctl_exr), ex_reg(run, r));
        ex_emit(run, op_and, 0, ex_imm(run, 0xF8), ex_reg(run, r));
        ex_emit(run, op_or, 0, ex_imm(run, v), ex_reg(run, r));
        ex_emit(run, op_ldc, 0, ex_reg(run, r), bi_ctl(run, ctl_exr));
        FRE_REG(run, r);
        return 0;
    }
    const byte_pair p = value_pair(run, a);
    // A run-time value has no range check, so it is cut to three bits first; otherwise the OR
    // could change EXR bits outside the mask. A value of 9 sets mask 1.
    ex_emit(run, op_and, 0, ex_imm(run, 7), ex_reg(run, p.low));
    ex_emit(run, op_stc, 0, bi_ctl(run, ctl_exr), ex_reg(run, p.high));
    ex_emit(run, op_and, 0, ex_imm(run, 0xF8), ex_reg(run, p.high));
    ex_emit(run, op_or, 0, ex_reg(run, p.low), ex_reg(run, p.high));
    ex_emit(run, op_ldc, 0, ex_reg(run, p.high), bi_ctl(run, ctl_exr));
    release_pair(run, p);
    return 0;
}

// The interrupt mask of a control register as the call's value: CCR's
// I bit as 0 or 1 (kept by the mask, rotated down from bit 7), EXR's
// three mask bits as they stand.
int get_imask(cg_run& run, bi_call& c, std::uint8_t ctl) {
    const bool ccr = ctl == ctl_ccr;
    const std::uint8_t r = result_byte(run, c);
    ex_emit(run, op_stc, 0, bi_ctl(run, ctl), ex_reg(run, r));
    ex_emit(run, op_and, 0, ex_imm(run, ccr ? 0x80 : 7), ex_reg(run, r));
    // Rotating left by one carries bit 7 round to bit 0, so 0x80 becomes 0x01.
    if (ccr) emit1(run, op_rotl, ex_reg(run, r));
    return 0;
}

// and_, or_ and xor_ of CCR and EXR.
int control_op(cg_run& run, int number, std::uint8_t ctl, cg_node* a) {
    if (is_const_ea(a)) {
        // The immediate is one byte, so a negative constant is cut to its low eight bits: -2
        // becomes 0xFE.
        ex_emit(run, control_logic(number), 0, ex_imm(run, bi_value(run, a) & 0xFF), bi_ctl(run, ctl));
        return 0;
    }
    const byte_pair p = value_pair(run, a);
    // The copy has to come before the logical instruction, which itself changes flags in CCR. The
    // closing LDC replaces those flags with the computed byte.
    ex_emit(run, op_stc, 0, bi_ctl(run, ctl), ex_reg(run, p.high));
    ex_emit(run, register_logic(number), 0, ex_reg(run, p.low), ex_reg(run, p.high));
    ex_emit(run, op_ldc, 0, ex_reg(run, p.high), bi_ctl(run, ctl));
    release_pair(run, p);
    return 0;
}

// The object of a peripheral move: an absolute address, on the CPU classes
// with 32-bit addresses one in the 16-bit area. The operand, or null.
ea_rec* peripheral_operand(cg_run& run, cg_node* p) {
    const code_info* ci = ci_of(p);
    if (ci->kind != R_EA || ci->mode != ea_abs) return nullptr;
    const std::uint16_t area = abs_area_test(run, ci->misc, ci->label, ci->cnst);
    if (ex_wide(run) && !(area & ESZMISC)) return nullptr;
    ea_rec* e = eval_ea(run, p, 0, 1);
    // The operand is marked for the 16-bit address form on every CPU class, including those where
    // the area test above does not decide.
    e->misc = static_cast<std::uint16_t>(e->misc | ESZMISC);
    return e;
}

} // namespace

int builtin_short(cg_run& run, bi_call& c) {
    cg_node* a = c.arg[0];
    const int number = c.number;
    // This relies on the order of the numbers: 1 to 7 work on CCR, 8 to 14 on EXR. The later cases
    // don't use `ctl`.
    const std::uint8_t ctl = number >= bi_set_imask_exr ? std::uint8_t{ctl_exr} : std::uint8_t{ctl_ccr};
    switch (number) {
    case bi_set_imask_ccr:
        return set_imask_ccr(run, a);
    case bi_get_imask_ccr: case bi_get_imask_exr:
        return get_imask(run, c, ctl);
    case bi_set_ccr: case bi_set_exr: {
        const std::uint16_t r = GET_KNRG2(run, a, RG_CHA, 1);
        if (r == no_reg) cg_error(run, 4609);
        ex_emit(run, op_ldc, 0, ex_reg(run, static_cast<std::uint8_t>(r)), bi_ctl(run, ctl));
        FRE_REG(run, static_cast<std::uint8_t>(r));
        return 0;
    }
    case bi_get_ccr: case bi_get_exr:
        ex_emit(run, op_stc, 0, bi_ctl(run, ctl), ex_reg(run, result_byte(run, c)));
        return 0;
    case bi_and_ccr: case bi_or_ccr: case bi_xor_ccr: case bi_and_exr: case bi_or_exr: case bi_xor_exr:
        return control_op(run, number, ctl, a);
    case bi_set_imask_exr:
        return set_imask_exr(run, a);
    case bi_trapa: {
        // The trap number is part of the instruction, so it must be a constant: 2801 refuses a
        // run-time value, 2802 a constant outside 0 to 3.
        if (!is_const_ea(a)) return 2801;
        const std::int32_t v = bi_value(run, a);
        if (v < 0 || v > 3) return 2802;
        emit1(run, op_trapa, ex_imm(run, v));
        return 0;
    }
    case bi_sleep:
        ex_emit(run, op_sleep, 0, nullptr, nullptr);
        return 0;
    case bi_movfpe: {
        cg_node* v = c.arg[1];
        // The port is the first argument and the destination the second. Both are checked before a
        // register is taken, so a refusal has none of its own to give back.
        if (is_const_ea(v) || ci_of(v)->kind == R_LV) return 2801;
        ea_rec* port = peripheral_operand(run, a);
        if (!port) return 2801;
        const std::uint8_t r = GET_REG(run, RG_CHA, nullptr);
        ex_emit(run, op_movfpe, 0, port, ex_reg(run, r));
        ex_emit(run, op_mov, 0, ex_reg(run, r), eval_ea(run, v, 0, 1));
        FRE_REG(run, r);
        // gen_builtin frees the arguments' registers only after a refusal, so on success the body
        // does it, once the last instruction using them is out.
        free_node_regs(run, v, 0);
        free_node_regs(run, a, 0);
        return 0;
    }
    case bi_movtpe: {
        // The order is the reverse of movfpe: the value comes first, the port second.
        cg_node* p = c.arg[1];
        ea_rec* port = peripheral_operand(run, p);
        if (!port) return 2801;
        const std::uint16_t r = GET_KNRG2(run, a, RG_CHA, 1);
        if (r == no_reg) cg_error(run, 4609);
        ex_emit(run, op_movtpe, 0, ex_reg(run, static_cast<std::uint8_t>(r)), port);
        FRE_REG(run, static_cast<std::uint8_t>(r));
        free_node_regs(run, p, 0);
        return 0;
    }
    case bi_tas: {
        const code_info* ci = ci_of(a);
        if (ci->kind != R_EA && ci->kind != R_TEMP) return 2801;
        // TAS reaches its byte only through an address register, so the address is brought into
        // one and used as an indirect operand.
        const std::uint8_t r = reg_for_node(run, a, 0, RG_POI, 1);
        emit1(run, op_tas, mk_ea(run, ea_ind, 0, r, 0, 0));
        FRE_REG(run, r);
        return 0;
    }
    default:
        cg_error(run, 4646);
        return 0;
    }
}

int builtin_eepmov(cg_run& run, bi_call& c) {
    cg_node* count = c.arg[2];
    std::uint32_t n = 0;
    cg_node* count_node = nullptr;
    if (is_const_ea(count)) {
        const std::int32_t v = bi_value(run, count);
        // The limit follows the count register gen_builtin chose: a byte part of register 4 on
        // class 0, hence 255, and the 16-bit part elsewhere, hence 65535. Zero and negative
        // constants are refused.
        if (v <= 0 || v > (run.cpu_class == 0 ? 255 : 65535)) return 2801;
        n = static_cast<std::uint32_t>(v);
    } else {
        // A run-time count is not range-checked here; `n` stays 0 and the node carries the count
        // instead.
        count_node = count;
    }
    // The second argument is passed first: gen_builtin steered it to register 5, EEPMOV's source,
    // and the first argument to register 6, its destination.
    if (!blk_move(run, c.arg[1], c.arg[0], n, count_node, 1)) return 2801;
    return 0;
}
