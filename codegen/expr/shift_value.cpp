// Shifts by a constant count whose result goes to a register: the method
// of the value strategy table for the count, then its instruction
// sequence. The cores shift one bit per instruction (two on CPU classes 3
// and 4), so each method trades code size against speed: repeated steps,
// a counted loop, moving whole bytes or words, a multiply or divide by the
// power of two, rotations and a mask, or a sign fill.
#include "codegen/expr/expr.h"
#include "codegen/expr/shift_steps.h"
#include "codegen/core/statements.h"

using shift_steps::as_imm;
using shift_steps::one;
using shift_steps::top_bits;
using shift_steps::two;
using shift_steps::with_imm;

namespace {


// One value shift.
struct shv {
    cg_run& run;
    cg_node* node;
    cg_node* operand;
    cg_node* count_node;
    int n;          // the count as given
    int w;          // width in bits
    int size;       // 0 byte, 1 word, 2 long
    bool left;
    bool sign;      // a signed right shift
    std::uint8_t op, op2;
    int cls;
};


void result(shv& s, std::uint8_t reg, bool zbit) {
    ci_set_ea(ci_of(s.node), R_RTEMP, zbit ? 1 : 0, ea_reg, 0, reg, 0, 0);
}

std::uint8_t whole_kind(int size) { return size == 0 ? RP_L : size == 1 ? RP_R : RP_ER; }
std::uint16_t request_of(int size) {
    return size == 0 ? static_cast<std::uint16_t>(RG_CHA) : size == 1 ? static_cast<std::uint16_t>(RG_INT | RG_LOW)
                                                                       : static_cast<std::uint16_t>(RG_LNG);
}

// The operand's value in a scratch register of its own size.
std::uint8_t load(shv& s, std::uint16_t extra = 0) {
    const auto r = static_cast<std::uint8_t>(GET_KNRG2(s.run, s.operand, static_cast<std::uint16_t>(RG_RST | extra), 1));
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(s.run, 4609);
    return r;
}
// A new register of a size (0 byte, 1 word, 2 long) for the node.
std::uint8_t fresh(shv& s, int size) {
    const std::uint8_t r = GET_REG(s.run, static_cast<std::uint16_t>(RG_RST | request_of(size)), s.node);
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(s.run, 4609);
    return r;
}
bool in_register(const code_info* ci) { return ci->mode == ea_reg && (ci->kind == R_RTEMP || ci->kind == R_REG); }

// n single steps of the operation on Rk; the base core's word shifts by
// ADD or by byte pairs.
bool repeat_steps(shv& s, std::uint8_t rk, int n) {
    const int k = ex_reg_number(rk);
    if (s.cls == 0 && s.size == 1) {
        for (int i = 0; i < n; ++i) {
            if (s.left) {
                two(s.run, op_add, 1, rk, rk);
            } else {
                one(s.run, s.op, 0, ex_reg_part(RP_H, k));
                one(s.run, op_rotxr, 0, ex_reg_part(RP_L, k));
            }
        }
        return s.left && n > 0;
    }
    for (int i = 0; i < n; ++i) one(s.run, s.op, s.size, rk);
    return n > 0;
}

// n steps in two-bit pairs and a last single step.
bool pair_steps(shv& s, std::uint8_t rk, int n) {
    for (int i = 0; i < n / 2; ++i) one(s.run, s.op2, s.size, rk);
    if (n % 2) one(s.run, s.op, s.size, rk);
    return n > 0;
}

// Method 2: a counted loop on the value loaded into a register.
void loop(shv& s) {
    const std::uint8_t rk = load(s);
    shift_counted_loop(s.run, rk, s.n, s.size, s.left, s.sign, s.count_node);
    result(s, rk, false);
}

// Methods 3 and 14: the half that survives moved across, the vacated half
// filled, the rest shifted.
void part_move(shv& s, bool pairs) {
    cg_run& run = s.run;
    code_info* oc = ci_of(s.operand);
    const bool word = s.size == 1;
    const int half = word ? 8 : 16;
    std::uint8_t rk;
    if (oc->kind == R_RTEMP && oc->mode == ea_reg && (oc->reg & 0xF0) == whole_kind(s.size) &&
        !(s.size == 2 && s.n >= 24 && !s.left)) {
        rk = load(s);
    } else if (oc->kind == R_RTEMP && oc->mode == ea_reg && (oc->reg & 0xF0) == RP_E) {
        rk = load(s, RG_LOW);
    } else {
        rk = fresh(s, s.size);
    }
    const int k = ex_reg_number(rk);
    const std::uint8_t lo = word ? ex_reg_part(RP_L, k) : ex_reg_part(RP_R, k);
    const std::uint8_t hi = word ? ex_reg_part(RP_H, k) : ex_reg_part(RP_E, k);
    const std::uint8_t dest = s.left ? hi : lo, source = s.left ? lo : hi;
    const int hsize = word ? 0 : 1;
    const bool same = oc->mode == ea_reg && ex_reg_number(oc->reg) == k;
    // A long left by 24 or more moves bytes inside the lower word first,
    // so its lower word stays where it is.
    const bool byte_move_left = s.size == 2 && pairs && s.n >= 24 && s.left;
    if (same) {
        if (!byte_move_left) two(run, op_mov, hsize, source, dest);
    } else {
        const std::uint16_t sel = word ? (s.left ? 0x102 : 0x101) : (s.left ? 0x202 : 0x201);
        ex_emit(run, op_mov, hsize, eval_ea(run, s.operand, 0, sel), ex_reg(run, byte_move_left ? source : dest));
        free_node_regs(run, s.operand, 0);
    }
    bool zbit = false;
    int rest = s.n - half;
    if (s.size == 2 && pairs && s.n >= 24) {
        // A byte move inside the surviving word as well.
        const std::uint8_t bl = ex_reg_part(RP_L, k), bh = ex_reg_part(RP_H, k);
        if (s.left) {
            two(run, op_mov, 0, bl, bh);
            two(run, op_sub, 0, bl, bl);
            two(run, op_mov, 1, lo, hi);
            two(run, op_sub, 1, lo, lo);
        } else {
            two(run, op_mov, 0, bh, bl);
            if (s.sign) {
                one(run, op_exts, 1, lo);
                one(run, op_exts, 2, rk);
            } else {
                two(run, op_sub, 0, bh, bh);
                two(run, op_sub, 1, hi, hi);
            }
            zbit = s.sign;
        }
        rest = s.n - 24;
    } else if (s.sign && s.cls >= 1) {
        one(run, op_exts, s.size, rk);
        zbit = true;
    } else if (s.sign) {
        with_imm(run, op_bld, 0, 7, dest);
        two(run, op_subx, 0, source, source);
    } else {
        two(run, op_sub, hsize, source, source);
    }
    if (rest > 0) {
        if (pairs) {
            pair_steps(s, rk, rest);
        } else if (s.cls == 0) {
            for (int i = 0; i < rest; ++i) one(run, s.op, 0, dest);
        } else {
            for (int i = 0; i < rest; ++i) one(run, s.op, s.size, rk);
        }
        zbit = !(s.sign && s.cls == 0);
    }
    result(s, rk, zbit);
}

// Method 4: MULXU or DIVXU by the power of two, on a byte in the low half
// of Rn or a word in the low half of ERn; the upper half takes the power
// for MULXU and is cleared for DIVXU.
void mul_div(shv& s) {
    cg_run& run = s.run;
    const bool word = s.size != 0;
    const int sz = word ? 1 : 0;
    const int low = word ? RP_R : RP_L, high = word ? RP_E : RP_H;
    const std::int32_t power = static_cast<std::int32_t>(1u << s.n);
    const std::uint16_t w = cast_widen_reg(run, ci_of(s.operand), word ? 4 : 2);
    std::uint8_t rk;
    if (w != no_reg) {
        rk = static_cast<std::uint8_t>(w);
    } else {
        rk = fresh(s, word ? 2 : 1);
        ex_emit(run, op_mov, sz, eval_ea(run, s.operand, 0, 1), ex_reg(run, ex_reg_part(low, ex_reg_number(rk))));
        free_node_regs(run, s.operand, 0);
    }
    const int k = ex_reg_number(rk);
    if (s.left) {
        with_imm(run, op_mov, sz, power, ex_reg_part(high, k));
        two(run, op_mulxu, sz, ex_reg_part(high, k), rk);
    } else {
        const std::uint8_t rd = GET_REG(run, word ? (RG_INT | RG_LOW) : RG_CHA, nullptr);
        with_imm(run, op_mov, sz, power, rd);
        if (word) one(run, op_extu, 2, rk);
        else two(run, op_sub, 0, ex_reg_part(high, k), ex_reg_part(high, k));
        two(run, op_divxu, sz, rd, rk);
        FRE_REG(run, rd);
    }
    FRE_REG(run, rk);
    GET_KNRG(run, ex_reg_part(low, k));
    result(s, ex_reg_part(low, k), false);
}


// The lowest byte of a register-held operand.
std::uint8_t lowest_byte(const code_info* oc) { return ex_reg_part(RP_L, ex_reg_number(oc->reg)); }

// Method 6: rotations and a mask (or, for a left shift by 15 or 31 of a
// register, the lowest bit carried to the top).
void rotate_mask(shv& s) {
    cg_run& run = s.run;
    code_info* oc = ci_of(s.operand);
    if (s.left && s.size >= 1 && s.n == s.w - 1 && in_register(oc) && (oc->reg & 0xF0) != RP_E) {
        const std::uint8_t rk = fresh(s, s.size);
        two(run, op_sub, s.size, rk, rk);
        with_imm(run, op_bld, 0, 0, lowest_byte(oc));
        free_node_regs(run, s.operand, 0);
        if (s.size == 1) {
            with_imm(run, op_bst, 0, 7, ex_reg_part(RP_H, ex_reg_number(rk)));
            result(s, rk, false);
        } else {
            one(run, op_rotxr, 2, rk);
            result(s, rk, true);
        }
        return;
    }
    const std::uint8_t rk = load(s);
    const int r = s.w - s.n;
    for (int i = 0; i < r; ++i) one(run, s.left ? op_rotr : op_rotl, s.size, rk);
    const std::uint32_t mask = s.left ? top_bits(s.w, r) : (1u << r) - 1;
    with_imm(run, op_and, s.size, as_imm(mask), rk);
    result(s, rk, true);
}

// Method 7: every bit the sign.
void sign_fill(shv& s) {
    cg_run& run = s.run;
    code_info* oc = ci_of(s.operand);
    if (s.size == 0) {
        const std::uint8_t rk = load(s);
        with_imm(run, op_bld, 0, 7, rk);
        two(run, op_subx, 0, rk, rk);
        result(s, rk, false);
        return;
    }
    std::uint8_t rk;
    std::uint8_t sign_part;
    const bool temp = oc->kind == R_RTEMP && oc->mode == ea_reg;
    if (temp && (oc->reg & 0xF0) == RP_R && s.size == 1) {
        rk = load(s);
        sign_part = ex_reg_part(RP_H, ex_reg_number(rk));
    } else if (temp && (oc->reg & 0xF0) == RP_ER && s.size == 2) {
        rk = load(s);
        two(run, op_mov, 1, ex_reg_part(RP_E, ex_reg_number(rk)), ex_reg_part(RP_R, ex_reg_number(rk)));
        sign_part = ex_reg_part(RP_H, ex_reg_number(rk));
    } else if (temp && s.size == 1) {
        rk = load(s, RG_LOW);
        sign_part = ex_reg_part(RP_H, ex_reg_number(rk));
    } else if (s.size == 1) {
        rk = fresh(s, 1);
        ex_emit(run, op_mov, 0, eval_ea(run, s.operand, 0, 0x101), ex_reg(run, ex_reg_part(RP_L, ex_reg_number(rk))));
        free_node_regs(run, s.operand, 0);
        sign_part = ex_reg_part(RP_L, ex_reg_number(rk));
    } else {
        rk = fresh(s, 2);
        ex_emit(run, op_mov, 1, eval_ea(run, s.operand, 0, 0x201), ex_reg(run, ex_reg_part(RP_R, ex_reg_number(rk))));
        free_node_regs(run, s.operand, 0);
        sign_part = ex_reg_part(RP_H, ex_reg_number(rk));
    }
    const int k = ex_reg_number(rk);
    with_imm(run, op_bld, 0, 7, sign_part);
    two(run, op_subx, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_L, k));
    two(run, op_mov, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_H, k));
    if (s.size == 2) two(run, op_mov, 1, ex_reg_part(RP_R, k), ex_reg_part(RP_E, k));
    result(s, rk, true);
}

// Method 8: a signed word right by 7.
void word_right7(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = load(s);
    const int k = ex_reg_number(rk);
    if (s.cls != 0) {
        one(run, op_shll, 1, rk);
    } else {
        one(run, op_shll, 0, ex_reg_part(RP_L, k));
        one(run, op_rotxl, 0, ex_reg_part(RP_H, k));
    }
    two(run, op_mov, 0, ex_reg_part(RP_H, k), ex_reg_part(RP_L, k));
    two(run, op_subx, 0, ex_reg_part(RP_H, k), ex_reg_part(RP_H, k));
    result(s, rk, false);
}

// Methods 9 and 10: the base core's word by 13-15 through one byte.
void word_far_class0(shv& s) {
    cg_run& run = s.run;
    code_info* oc = ci_of(s.operand);
    const std::uint16_t from = s.left ? 0x102 : 0x101;
    const std::uint8_t rk = fresh(s, 1);
    const int k = ex_reg_number(rk);
    if (s.n == 15 && in_register(oc) && (oc->reg & 0xF0) == RP_R) {
        two(run, op_sub, 1, rk, rk);
        const int on = ex_reg_number(oc->reg);
        if (s.left) {
            with_imm(run, op_bld, 0, 0, ex_reg_part(RP_L, on));
            with_imm(run, op_bst, 0, 7, ex_reg_part(RP_H, k));
        } else {
            with_imm(run, op_bld, 0, 7, ex_reg_part(RP_H, on));
            with_imm(run, op_bst, 0, 0, ex_reg_part(RP_L, k));
        }
        free_node_regs(run, s.operand, 0);
        result(s, rk, false);
        return;
    }
    const std::uint8_t into = s.left ? ex_reg_part(RP_H, k) : ex_reg_part(RP_L, k);
    const std::uint8_t other = s.left ? ex_reg_part(RP_L, k) : ex_reg_part(RP_H, k);
    ex_emit(run, op_mov, 0, eval_ea(run, s.operand, 0, from), ex_reg(run, into));
    free_node_regs(run, s.operand, 0);
    for (int i = 0; i < 16 - s.n; ++i) one(run, s.left ? op_rotr : op_rotl, 0, into);
    const int r = 16 - s.n;
    const std::int32_t mask = s.left ? as_imm(top_bits(8, r)) : (1 << r) - 1;
    with_imm(run, op_and, 0, static_cast<std::int8_t>(mask), into);
    two(run, op_sub, 0, other, other);
    result(s, rk, false);
}

// Method 11: the speed set's short sequences.
void speed_special(shv& s) {
    cg_run& run = s.run;
    if (s.size == 0) {
        // (a) a signed char right by 6.
        const std::uint8_t rk = load(s);
        const std::uint8_t rt = GET_REG(run, RG_CHA, s.node);
        one(run, op_shll, 0, rk);
        two(run, op_subx, 0, rt, rt);
        one(run, op_shll, 0, rk);
        one(run, op_rotxl, 0, rt);
        FRE_REG(run, rk);
        result(s, rt, true);
        return;
    }
    if (!s.left && (s.n == 6 || s.n == 7)) {
        // (b) a signed word right by 6, an unsigned one by 7.
        const std::uint8_t ra = load(s, RG_LOW);
        const std::uint8_t rb = fresh(s, 1);
        const int a = ex_reg_number(ra), b = ex_reg_number(rb);
        if (s.n == 6) one(run, op_shll, 1, ra);
        two(run, s.n == 6 ? std::uint8_t{op_subx} : std::uint8_t{op_sub}, 0, ex_reg_part(RP_H, b), ex_reg_part(RP_H, b));
        one(run, op_shll, 1, ra);
        one(run, op_rotxl, 0, ex_reg_part(RP_H, b));
        two(run, op_mov, 0, ex_reg_part(RP_H, a), ex_reg_part(RP_L, b));
        FRE_REG(run, ra);
        result(s, rb, false);
        return;
    }
    if (!s.left && s.n == 14) {
        // (c) a signed word right by 14.
        const std::uint8_t rk = load(s, RG_LOW);
        const int k = ex_reg_number(rk);
        one(run, op_shll, 0, ex_reg_part(RP_H, k));
        two(run, op_subx, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_L, k));
        one(run, op_shll, 0, ex_reg_part(RP_H, k));
        one(run, op_rotxl, 0, ex_reg_part(RP_L, k));
        one(run, op_exts, 1, rk);
        result(s, rk, true);
        return;
    }
    if (s.left && (s.n == 6 || s.n == 7)) {
        // (d) a word left by 6 or 7.
        const std::uint8_t ra = load(s, RG_LOW);
        const std::uint8_t rb = fresh(s, 1);
        const int a = ex_reg_number(ra), b = ex_reg_number(rb);
        for (int i = 0; i < 8 - s.n; ++i) one(run, op_rotr, 1, ra);
        two(run, op_mov, 0, ex_reg_part(RP_L, a), ex_reg_part(RP_H, b));
        two(run, op_mov, 0, ex_reg_part(RP_H, a), ex_reg_part(RP_L, b));
        with_imm(run, op_and, 0, s.n == 6 ? -64 : -128, ex_reg_part(RP_L, b));
        FRE_REG(run, ra);
        result(s, rb, false);
        return;
    }
    cg_error(run, 4642);
}

// Method 12: a long by 24 or more on classes 1-2.
void long_far(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = fresh(s, 2);
    const int k = ex_reg_number(rk);
    const std::uint8_t r = ex_reg_part(RP_R, k), e = ex_reg_part(RP_E, k), l = ex_reg_part(RP_L, k), h = ex_reg_part(RP_H, k);
    ex_emit(run, op_mov, 1, eval_ea(run, s.operand, 0, s.left ? 0x202 : 0x201), ex_reg(run, r));
    free_node_regs(run, s.operand, 0);
    if (s.left) {
        two(run, op_mov, 0, l, h);
        two(run, op_sub, 0, l, l);
        two(run, op_mov, 1, r, e);
        two(run, op_sub, 1, r, r);
    } else {
        two(run, op_mov, 0, h, l);
        if (s.sign) {
            one(run, op_exts, 1, r);
            one(run, op_exts, 2, rk);
        } else {
            two(run, op_sub, 0, h, h);
            two(run, op_sub, 1, e, e);
        }
    }
    bool z = false;
    for (int i = 24; i < s.n; ++i) {
        one(run, s.op, 2, rk);
        z = true;
    }
    result(s, rk, z);
}

// Method 15: rotations by two and a mask (classes 3-4).
void rotate2_mask(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = load(s);
    std::uint32_t mask;
    if (s.left) {
        one(run, op_rotr2, s.size, rk);
        mask = top_bits(s.w, 2);
    } else {
        const int r = s.w - s.n;
        if (r == 2 || r == 3) one(run, op_rotl2, s.size, rk);
        if (r == 1 || r == 3) one(run, op_rotl, s.size, rk);
        mask = (1u << r) - 1;
    }
    with_imm(run, op_and, s.size, as_imm(mask), rk);
    result(s, rk, true);
}

// Method 16: a word left by 13 or a long left by 29 (classes 3-4, speed).
void rotate3_mask(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = load(s);
    one(run, op_rotr2, s.size, rk);
    one(run, op_rotr, s.size, rk);
    with_imm(run, op_and, s.size, as_imm(top_bits(s.w, 3)), rk);
    result(s, rk, true);
}

// Methods 17 and 18: a long right by 12-15 through the carry (speed).
void long_right_carry(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = load(s);
    const std::uint8_t rb = fresh(s, 2);
    const int a = ex_reg_number(ra), b = ex_reg_number(rb);
    if (s.sign) {
        one(run, op_shll, 2, ra);
        two(run, op_subx, 0, ex_reg_part(RP_L, b), ex_reg_part(RP_L, b));
        if (s.cls <= 2) {
            for (int i = 0; i < 15 - s.n; ++i) {
                one(run, op_shll, 2, ra);
                one(run, op_rotxl, 0, ex_reg_part(RP_L, b));
            }
        }
        one(run, op_exts, 1, ex_reg_part(RP_R, b));
        two(run, op_mov, 1, ex_reg_part(RP_R, b), ex_reg_part(RP_E, b));
    } else {
        two(run, op_sub, 1, ex_reg_part(RP_E, b), ex_reg_part(RP_E, b));
        for (int i = 0; i < 16 - s.n; ++i) {
            one(run, op_shll, 2, ra);
            one(run, op_rotxl, 1, ex_reg_part(RP_E, b));
        }
    }
    two(run, op_mov, 1, ex_reg_part(RP_E, a), ex_reg_part(RP_R, b));
    FRE_REG(run, ra);
    result(s, rb, false);
}

// Method 19: a signed long right by 30 (speed).
void long_right30(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = fresh(s, 2);
    const int k = ex_reg_number(rk);
    const std::uint8_t e = ex_reg_part(RP_E, k), l = ex_reg_part(RP_L, k);
    ex_emit(run, op_mov, 1, eval_ea(run, s.operand, 0, 0x201), ex_reg(run, e));
    free_node_regs(run, s.operand, 0);
    one(run, op_shll, 1, e);
    two(run, op_subx, 0, l, l);
    one(run, op_shll, 1, e);
    one(run, op_rotxl, 0, l);
    one(run, op_exts, 1, ex_reg_part(RP_R, k));
    one(run, op_exts, 2, rk);
    result(s, rk, true);
}

// Method 20: a long left by 11-15 through a rotation and a word swap (speed).
void long_left_swap(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = load(s);
    const std::uint8_t rb = fresh(s, 2);
    const int a = ex_reg_number(ra), b = ex_reg_number(rb);
    const int r = 16 - s.n;
    if (s.cls >= 3) {
        if (r >= 2) one(run, op_rotr2, 2, ra);
        if (r % 2) one(run, op_rotr, 2, ra);
    } else {
        for (int i = 0; i < r; ++i) one(run, op_rotr, 2, ra);
    }
    two(run, op_mov, 1, ex_reg_part(RP_R, a), ex_reg_part(RP_E, b));
    two(run, op_mov, 1, ex_reg_part(RP_E, a), ex_reg_part(RP_R, b));
    with_imm(run, op_and, 1, static_cast<std::int16_t>(top_bits(16, r)), ex_reg_part(RP_R, b));
    FRE_REG(run, ra);
    result(s, rb, false);
}

} // namespace

// A counted loop of single steps (or, for even long counts on classes 3-4,
// two-bit steps with a word counter) on the register `rk`; the base
// core's words shift by ADD or by byte pairs.
void shift_counted_loop(cg_run& run, std::uint8_t rk, int count, int size, bool left, bool sign,
                        cg_node* count_node) {
    const int w = 8 << size;
    int n = count;
    // A count the byte counter cannot hold shifts as far as the width does.
    if (n > 127) n = w;
    const std::uint8_t op = left ? std::uint8_t{op_shll} : sign ? std::uint8_t{op_shar} : std::uint8_t{op_shlr};
    const std::uint8_t op2 = left ? std::uint8_t{op_shll2} : sign ? std::uint8_t{op_shar2} : std::uint8_t{op_shlr2};
    const bool pairs = run.cpu_class >= 3 && size == 2 && n % 2 == 0;
    const std::uint8_t rc = GET_REG(run, pairs ? RG_INT | RG_LOW : RG_CHA, nullptr);
    if (rc == 0xFF) cg_error(run, 4609);
    with_imm(run, op_mov, pairs ? 1 : 0, n, rc);
    if (count_node) free_node_regs(run, count_node, 0);
    out_code(run, oc_flush);
    const std::uint16_t l = label_new(run);
    stm_label_out(run, lk_inner, l);
    const int k = ex_reg_number(rk);
    if (pairs) {
        one(run, op2, 2, rk);
    } else if (run.cpu_class == 0 && size == 1) {
        if (left) {
            two(run, op_add, 1, rk, rk);
        } else {
            one(run, op, 0, ex_reg_part(RP_H, k));
            one(run, op_rotxr, 0, ex_reg_part(RP_L, k));
        }
    } else {
        one(run, op, size, rk);
    }
    if (pairs) with_imm(run, op_dec, 1, 2, rc);
    else one(run, op_dec, 0, rc);
    stm_branch_out(run, cc_bgt, l);
    FRE_REG(run, rc);
}

void shift_seq(cg_run& run, std::uint8_t op, cg_node* node, cg_node* operand, cg_node* count_node, int count) {
    const int t = shift_type_index(run, operand);
    if (t < 0 || count < 1) cg_error(run, 4642);
    const bool left = op == X_SL;
    const bool sign = !left && (t % 2) == 1;
    const int row = left ? 0 : sign ? 1 : 2;
    const bool speed = (run.speed & 0x02) != 0;
    const int m = shift_method(0, run.cpu_class, t, row, speed, count);
    shv s{run, node, operand, count_node, count, 8 << (t / 2), t / 2, left, sign,
          left ? std::uint8_t{op_shll} : sign ? std::uint8_t{op_shar} : std::uint8_t{op_shlr},
          left ? std::uint8_t{op_shll2} : sign ? std::uint8_t{op_shar2} : std::uint8_t{op_shlr2}, run.cpu_class};
    switch (m) {
    case 1: case 13: {
        const std::uint8_t rk = load(s);
        const bool z = m == 13 ? pair_steps(s, rk, count) : repeat_steps(s, rk, count);
        result(s, rk, z);
        break;
    }
    case 2: loop(s); break;
    case 3: part_move(s, false); break;
    case 14: part_move(s, true); break;
    case 4: mul_div(s); break;
    case 5: {
        const std::uint8_t rk = load(s);
        two(run, op_sub, s.size, rk, rk);
        result(s, rk, true);
        break;
    }
    case 6: rotate_mask(s); break;
    case 7: sign_fill(s); break;
    case 8: word_right7(s); break;
    case 9: case 10: word_far_class0(s); break;
    case 11: speed_special(s); break;
    case 12: long_far(s); break;
    case 15: rotate2_mask(s); break;
    case 16: rotate3_mask(s); break;
    case 17: case 18: long_right_carry(s); break;
    case 19: long_right30(s); break;
    case 20: long_left_swap(s); break;
    default: cg_error(run, 4642);
    }
}
