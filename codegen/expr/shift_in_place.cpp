// Compound shifts of an object by a constant count: the method of the
// in-place strategy table for the count (a second row serves objects
// outside the registers), then its instruction sequence. An object held
// in a register is shifted there; any other object is read into a scratch
// register (only the part that survives, where a method says so), shifted
// and stored back, and the store's Z flag reflects the new value.
#include "codegen/expr/expr.h"
#include "codegen/expr/shift_steps.h"

using shift_steps::as_imm;
using shift_steps::one;
using shift_steps::top_bits;
using shift_steps::two;
using shift_steps::with_imm;

namespace {

// One compound shift.
struct sha {
    cg_run& run;
    cg_node* node;
    cg_node* obj;
    cg_node* count_node;
    int n;          // the count as given
    int w;          // width in bits
    int size;       // 0 byte, 1 word, 2 long
    bool left;
    bool sign;      // a signed right shift
    std::uint8_t op, op2;
    int cls;
    bool in_reg;    // the object is held in a register
    bool temp;      // ... in a scratch register of its own
};

std::uint16_t request_of(int size) {
    return size == 0 ? static_cast<std::uint16_t>(RG_CHA) : size == 1 ? static_cast<std::uint16_t>(RG_INT | RG_LOW)
                                                                       : static_cast<std::uint16_t>(RG_LNG);
}

// A new register of a size (0 byte, 1 word, 2 long).
std::uint8_t fresh(sha& s, int size) {
    const std::uint8_t r = GET_REG(s.run, request_of(size), nullptr);
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(s.run, 4609);
    return r;
}

// The register the method works on: the object's own when it is held in
// one (a word in an En moved to a new Rn first when the method needs its
// bytes), else a new register loaded from the object, whose address
// registers stay for the store.
std::uint8_t work_reg(sha& s, bool bytes) {
    const code_info* oc = ci_of(s.obj);
    if (s.in_reg) {
        if (!(bytes && s.size == 1 && (oc->reg & 0xF0) == RP_E)) return oc->reg;
        const std::uint8_t r = fresh(s, 1);
        two(s.run, op_mov, 1, oc->reg, r);
        return r;
    }
    const std::uint16_t extra = bytes && s.size == 1 ? RG_LOW : 0;
    const std::uint16_t r = GET_KNRG2(s.run, s.obj, static_cast<std::uint16_t>(RG_RST | extra), 0);
    if (r == no_reg || reg_slice_mask(static_cast<std::uint8_t>(r)) == 0) cg_error(s.run, 4609);
    return static_cast<std::uint8_t>(r);
}

// A register of the object's that a method copied from is given up (a
// scratch register it loaded; never the object's own).
void drop(sha& s, std::uint8_t r) {
    if (!(s.in_reg && r == ci_of(s.obj)->reg)) FRE_REG(s.run, r);
}

// The node's result: the object's own register when the value was shifted
// there (Z as the method left it); else `rk`, stored back into an object
// that is not a scratch register (the store sets Z).
void finish(sha& s, std::uint8_t rk, bool zbit, bool stored_zbit = true) {
    code_info* ci = ci_of(s.node);
    code_info* oc = ci_of(s.obj);
    if (s.in_reg && rk == oc->reg) {
        ci_copy_ea(oc, ci);
        if (zbit) ci->codflg |= ZBIT;
        else ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
        // A scratch register of the object now belongs to the node.
        if (oc->kind == R_RTEMP) oc->misc |= NORESMISC;
        return;
    }
    if (s.temp) {
        free_node_regs(s.run, s.obj, 0);
        ci_set_ea(ci, R_RTEMP, zbit ? 1 : 0, ea_reg, 0, rk, 0, 0);
        return;
    }
    ex_emit(s.run, op_mov, s.size, ex_reg(s.run, rk), eval_ea(s.run, s.obj, 0, 1));
    if (oc->kind != R_REG) free_node_regs(s.run, s.obj, 0);
    ci_set_ea(ci, R_RTEMP, stored_zbit ? 1 : 0, ea_reg, 0, rk, 0, 0);
}

// Method 1: single steps (two-bit steps on classes 3-4; the base core's
// words by ADD or by byte pairs).
void repeat(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const int k = ex_reg_number(rk);
    bool zbit = s.n > 0;
    if (s.cls >= 3) {
        for (int i = 0; i < s.n / 2; ++i) one(run, s.op2, s.size, rk);
        if (s.n % 2) one(run, s.op, s.size, rk);
    } else if (s.cls == 0 && s.size == 1) {
        for (int i = 0; i < s.n; ++i) {
            if (s.left) {
                two(run, op_add, 1, rk, rk);
            } else {
                one(run, s.op, 0, ex_reg_part(RP_H, k));
                one(run, op_rotxr, 0, ex_reg_part(RP_L, k));
            }
        }
        if (!s.left) zbit = false;
    } else {
        for (int i = 0; i < s.n; ++i) one(run, s.op, s.size, rk);
    }
    finish(s, rk, zbit);
}

// Method 2: a counted loop.
void loop(sha& s) {
    const std::uint8_t rk = work_reg(s, false);
    shift_counted_loop(s.run, rk, s.n, s.size, s.left, s.sign, s.count_node);
    finish(s, rk, false);
}

// Method 3: the half that survives moved across (from memory only that
// half is read), the vacated half filled, the rest shifted.
void part_move(sha& s) {
    cg_run& run = s.run;
    const bool word = s.size == 1;
    const int hsize = word ? 0 : 1;
    std::uint8_t rk;
    bool moved = false;
    if (s.in_reg) {
        rk = work_reg(s, true);
    } else {
        rk = fresh(s, s.size);
        const int k = ex_reg_number(rk);
        const std::uint8_t dest = s.left ? ex_reg_part(word ? RP_H : RP_E, k) : ex_reg_part(word ? RP_L : RP_R, k);
        const std::uint16_t sel = word ? (s.left ? 0x102 : 0x101) : (s.left ? 0x202 : 0x201);
        ex_emit(run, op_mov, hsize, eval_ea(run, s.obj, 0, sel), ex_reg(run, dest));
        moved = true;
    }
    const int k = ex_reg_number(rk);
    const std::uint8_t lo = word ? ex_reg_part(RP_L, k) : ex_reg_part(RP_R, k);
    const std::uint8_t hi = word ? ex_reg_part(RP_H, k) : ex_reg_part(RP_E, k);
    const std::uint8_t dest = s.left ? hi : lo, source = s.left ? lo : hi;
    if (!moved) two(run, op_mov, hsize, source, dest);
    bool zbit = false;
    if (s.sign && s.cls >= 1) {
        one(run, op_exts, s.size, rk);
        zbit = true;
    } else if (s.sign) {
        with_imm(run, op_bld, 0, 7, dest);
        two(run, op_subx, 0, source, source);
    } else {
        two(run, op_sub, hsize, source, source);
    }
    const int rest = s.n - (word ? 8 : 16);
    if (rest > 0) {
        if (s.cls >= 3) {
            for (int i = 0; i < rest / 2; ++i) one(run, s.op2, s.size, rk);
            if (rest % 2) one(run, s.op, s.size, rk);
        } else if (s.cls == 0) {
            for (int i = 0; i < rest; ++i) one(run, s.op, 0, dest);
        } else {
            for (int i = 0; i < rest; ++i) one(run, s.op, s.size, rk);
        }
        zbit = !(s.sign && s.cls == 0);
    }
    finish(s, rk, zbit);
}

// Method 4: rotations and a mask that keeps the r = w - n bits that
// survive.
void rotate_mask(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const int r = s.w - s.n;
    const std::uint8_t rot = s.left ? op_rotr : op_rotl, rot2 = s.left ? op_rotr2 : op_rotl2;
    if (s.cls >= 3) {
        for (int i = 0; i < r / 2; ++i) one(run, rot2, s.size, rk);
        if (r % 2) one(run, rot, s.size, rk);
    } else {
        for (int i = 0; i < r; ++i) one(run, rot, s.size, rk);
    }
    const std::uint32_t mask = s.left ? top_bits(s.w, r) : (1u << r) - 1;
    with_imm(run, op_and, s.size, as_imm(mask), rk);
    finish(s, rk, true);
}

// Method 5: MULXU or DIVXU by the power of two, the object's value in the
// low half of a double-width register.
void mul_div(sha& s) {
    cg_run& run = s.run;
    const bool word = s.size != 0;
    const int sz = word ? 1 : 0;
    const int low = word ? RP_R : RP_L, high = word ? RP_E : RP_H;
    const std::int32_t power = static_cast<std::int32_t>(1u << s.n);
    const std::uint8_t rk = fresh(s, word ? 2 : 1);
    const int k = ex_reg_number(rk);
    ex_emit(run, op_mov, sz, eval_ea(run, s.obj, 0, 1), ex_reg(run, ex_reg_part(low, k)));
    if (s.left) {
        with_imm(run, op_mov, sz, power, ex_reg_part(high, k));
        two(run, op_mulxu, sz, ex_reg_part(high, k), rk);
    } else {
        const std::uint8_t rd = fresh(s, sz);
        with_imm(run, op_mov, sz, power, rd);
        if (word) one(run, op_extu, 2, rk);
        else two(run, op_sub, 0, ex_reg_part(high, k), ex_reg_part(high, k));
        two(run, op_divxu, sz, rd, rk);
        FRE_REG(run, rd);
    }
    FRE_REG(run, rk);
    GET_KNRG_in_place(run, ex_reg_part(low, k));
    finish(s, ex_reg_part(low, k), false);
}

// Method 8: every bit the sign, from the upper byte (word) or the upper
// word (long); from memory only that part is read.
void sign_fill(sha& s) {
    cg_run& run = s.run;
    std::uint8_t rk;
    if (s.in_reg) {
        rk = work_reg(s, true);
        if (s.size == 2) {
            const int k = ex_reg_number(rk);
            two(run, op_mov, 1, ex_reg_part(RP_E, k), ex_reg_part(RP_R, k));
        }
    } else {
        rk = fresh(s, s.size);
        const int k = ex_reg_number(rk);
        if (s.size == 1) ex_emit(run, op_mov, 0, eval_ea(run, s.obj, 0, 0x101), ex_reg(run, ex_reg_part(RP_H, k)));
        else ex_emit(run, op_mov, 1, eval_ea(run, s.obj, 0, 0x201), ex_reg(run, ex_reg_part(RP_R, k)));
    }
    const int k = ex_reg_number(rk);
    with_imm(run, op_bld, 0, 7, ex_reg_part(RP_H, k));
    two(run, op_subx, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_L, k));
    two(run, op_mov, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_H, k));
    if (s.size == 2) two(run, op_mov, 1, ex_reg_part(RP_R, k), ex_reg_part(RP_E, k));
    finish(s, rk, true);
}

// Methods 9 and 10: a signed word right by 7 through the carry.
void word_right7(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, true);
    const int k = ex_reg_number(rk);
    if (s.cls != 0) {
        one(run, op_shll, 1, rk);
    } else {
        one(run, op_shll, 0, ex_reg_part(RP_L, k));
        one(run, op_rotxl, 0, ex_reg_part(RP_H, k));
    }
    two(run, op_mov, 0, ex_reg_part(RP_H, k), ex_reg_part(RP_L, k));
    two(run, op_subx, 0, ex_reg_part(RP_H, k), ex_reg_part(RP_H, k));
    finish(s, rk, false);
}

// Method 11: the base core's word by 13-15 through one byte.
void word_far_class0(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, true);
    const int k = ex_reg_number(rk);
    const int r = 16 - s.n;
    const std::uint8_t into = s.left ? ex_reg_part(RP_H, k) : ex_reg_part(RP_L, k);
    const std::uint8_t other = s.left ? ex_reg_part(RP_L, k) : ex_reg_part(RP_H, k);
    two(run, op_mov, 0, other, into);
    for (int i = 0; i < r; ++i) one(run, s.left ? op_rotr : op_rotl, 0, into);
    const std::int32_t mask = s.left ? as_imm(top_bits(8, r)) : (1 << r) - 1;
    with_imm(run, op_and, 0, static_cast<std::int8_t>(mask), into);
    two(run, op_sub, 0, other, other);
    finish(s, rk, false);
}

// Method 12: a long by 24-30, the surviving byte moved across words.
void long_far(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const int k = ex_reg_number(rk);
    const std::uint8_t r = ex_reg_part(RP_R, k), e = ex_reg_part(RP_E, k), l = ex_reg_part(RP_L, k),
                       h = ex_reg_part(RP_H, k);
    bool zbit = false;
    if (s.left) {
        two(run, op_mov, 0, l, h);
        two(run, op_sub, 0, l, l);
        two(run, op_mov, 1, r, e);
        two(run, op_sub, 1, r, r);
    } else {
        two(run, op_mov, 1, e, r);
        two(run, op_mov, 0, h, l);
        if (s.sign) {
            one(run, op_exts, 1, r);
            one(run, op_exts, 2, rk);
            zbit = true;
        } else {
            two(run, op_sub, 0, h, h);
            two(run, op_sub, 1, e, e);
        }
    }
    const int rest = s.n - 24;
    if (s.cls >= 3) {
        for (int i = 0; i < rest / 2; ++i) one(run, s.op2, 2, rk);
        if (rest % 2) one(run, s.op, 2, rk);
    } else {
        for (int i = 0; i < rest; ++i) one(run, s.op, 2, rk);
    }
    if (rest > 0) zbit = true;
    finish(s, rk, zbit);
}

// Method 13: a signed char right by 6 (speed).
void char_right6(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const std::uint8_t rt = fresh(s, 0);
    one(run, op_shll, 0, rk);
    two(run, op_subx, 0, rt, rt);
    one(run, op_shll, 0, rk);
    one(run, op_rotxl, 0, rt);
    drop(s, rk);
    finish(s, rt, true);
}

// Method 14: a word left by 6 or 7 through a rotation and a byte swap
// (speed).
void word_left_swap(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = fresh(s, 1);
    ex_emit(run, op_mov, 1, eval_ea(run, s.obj, 0, 1), ex_reg(run, ra));
    const std::uint8_t rb = fresh(s, 1);
    const int a = ex_reg_number(ra), b = ex_reg_number(rb);
    for (int i = 0; i < 8 - s.n; ++i) one(run, op_rotr, 1, ra);
    two(run, op_mov, 0, ex_reg_part(RP_L, a), ex_reg_part(RP_H, b));
    two(run, op_mov, 0, ex_reg_part(RP_H, a), ex_reg_part(RP_L, b));
    with_imm(run, op_and, 0, s.n == 6 ? -64 : -128, ex_reg_part(RP_L, b));
    FRE_REG(run, ra);
    finish(s, rb, false);
}

// Method 15: an unsigned word right by 7 or an unsigned long right by
// 12-15, the bits that leave the low part collected through the carry
// (speed).
void right_carry_unsigned(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = work_reg(s, true);
    const std::uint8_t rb = fresh(s, s.size);
    const int a = ex_reg_number(ra), b = ex_reg_number(rb);
    if (s.size == 1) {
        two(run, op_sub, 0, ex_reg_part(RP_H, b), ex_reg_part(RP_H, b));
        one(run, op_shll, 1, ra);
        one(run, op_rotxl, 0, ex_reg_part(RP_H, b));
        two(run, op_mov, 0, ex_reg_part(RP_H, a), ex_reg_part(RP_L, b));
    } else {
        two(run, op_sub, 1, ex_reg_part(RP_E, b), ex_reg_part(RP_E, b));
        for (int i = 0; i < 16 - s.n; ++i) {
            one(run, op_shll, 2, ra);
            one(run, op_rotxl, 1, ex_reg_part(RP_E, b));
        }
        two(run, op_mov, 1, ex_reg_part(RP_E, a), ex_reg_part(RP_R, b));
    }
    drop(s, ra);
    finish(s, rb, false);
}

// Method 16: a signed word right by 6 (speed).
void word_right6(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = work_reg(s, true);
    const std::uint8_t rb = fresh(s, 1);
    const int a = ex_reg_number(ra), b = ex_reg_number(rb);
    one(run, op_shll, 1, ra);
    two(run, op_subx, 0, ex_reg_part(RP_H, b), ex_reg_part(RP_H, b));
    one(run, op_shll, 1, ra);
    one(run, op_rotxl, 0, ex_reg_part(RP_H, b));
    two(run, op_mov, 0, ex_reg_part(RP_H, a), ex_reg_part(RP_L, b));
    drop(s, ra);
    finish(s, rb, true);
}

// Method 17: a long left by 11-15 through a rotation and a word swap
// (speed).
void long_left_swap(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = work_reg(s, false);
    const std::uint8_t rb = fresh(s, 2);
    const int a = ex_reg_number(ra), b = ex_reg_number(rb);
    const int r = 16 - s.n;
    if (s.cls >= 3) {
        for (int i = 0; i < r / 2; ++i) one(run, op_rotr2, 2, ra);
        if (r % 2) one(run, op_rotr, 2, ra);
    } else {
        for (int i = 0; i < r; ++i) one(run, op_rotr, 2, ra);
    }
    two(run, op_mov, 1, ex_reg_part(RP_R, a), ex_reg_part(RP_E, b));
    two(run, op_mov, 1, ex_reg_part(RP_E, a), ex_reg_part(RP_R, b));
    with_imm(run, op_and, 1, static_cast<std::int16_t>(top_bits(16, r)), ex_reg_part(RP_R, b));
    drop(s, ra);
    finish(s, rb, false);
}

// Method 18: a signed long right by 29-30 (speed).
void long_right_far(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const int k = ex_reg_number(rk);
    const std::uint8_t e = ex_reg_part(RP_E, k), l = ex_reg_part(RP_L, k);
    one(run, op_shll, 1, e);
    two(run, op_subx, 0, l, l);
    for (int i = 0; i < 31 - s.n; ++i) {
        one(run, op_shll, 1, e);
        one(run, op_rotxl, 0, l);
    }
    one(run, op_exts, 1, ex_reg_part(RP_R, k));
    one(run, op_exts, 2, rk);
    finish(s, rk, true);
}

// Method 19: a signed long right by 12-15 through the carry (speed).
void long_right_signed(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const std::uint8_t rb = fresh(s, 2);
    const int k = ex_reg_number(rk), b = ex_reg_number(rb);
    one(run, op_shll, 2, rk);
    two(run, op_subx, 0, ex_reg_part(RP_L, b), ex_reg_part(RP_L, b));
    for (int i = 0; i < 15 - s.n; ++i) {
        one(run, op_shll, 2, rk);
        one(run, op_rotxl, 0, ex_reg_part(RP_L, b));
    }
    one(run, op_exts, 1, ex_reg_part(RP_R, b));
    two(run, op_mov, 1, ex_reg_part(RP_R, b), ex_reg_part(RP_E, b));
    two(run, op_mov, 1, ex_reg_part(RP_E, k), ex_reg_part(RP_R, b));
    drop(s, rk);
    finish(s, rb, false);
}

// Method 20: a signed long in a register right by 31-32 (speed).
void long_sign_in_reg(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const int k = ex_reg_number(rk);
    two(run, op_mov, 1, ex_reg_part(RP_E, k), ex_reg_part(RP_R, k));
    with_imm(run, op_bld, 0, 7, ex_reg_part(RP_H, k));
    two(run, op_subx, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_L, k));
    two(run, op_mov, 0, ex_reg_part(RP_L, k), ex_reg_part(RP_H, k));
    two(run, op_mov, 1, ex_reg_part(RP_R, k), ex_reg_part(RP_E, k));
    finish(s, rk, false);
}

// Method 21: a signed word right by 14 (speed).
void word_right14(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t ra = fresh(s, 1);
    const int a = ex_reg_number(ra);
    ex_emit(run, op_mov, 1, eval_ea(run, s.obj, 0, 1), ex_reg(run, ra));
    one(run, op_shll, 0, ex_reg_part(RP_H, a));
    two(run, op_subx, 0, ex_reg_part(RP_L, a), ex_reg_part(RP_L, a));
    one(run, op_shll, 0, ex_reg_part(RP_H, a));
    one(run, op_rotxl, 0, ex_reg_part(RP_L, a));
    one(run, op_exts, 1, ra);
    finish(s, ra, true, false);
}

} // namespace

void shift_const(cg_run& run, std::uint8_t op, cg_node* node, cg_node* operand, cg_node* count_node, int count) {
    const int t = shift_type_index(run, operand);
    const bool left = op == X_A_SL;
    const bool sign = !left && t % 2 == 1;
    const code_info* oc = ci_of(operand);
    const bool in_reg = (oc->kind == R_RTEMP || oc->kind == R_REG) && oc->mode == ea_reg;
    const int row = (left ? 0 : sign ? 2 : 4) + (in_reg ? 0 : 1);
    const bool speed = (run.speed & 0x02) != 0;
    const int m = t < 0 || count < 1 ? 0 : shift_method(1, run.cpu_class, t, row, speed, count);
    if (m == 0 || m == 255) cg_error(run, 4642);
    sha s{run, node, operand, count_node, count, 8 << (t / 2), t / 2, left, sign,
          left ? std::uint8_t{op_shll} : sign ? std::uint8_t{op_shar} : std::uint8_t{op_shlr},
          left ? std::uint8_t{op_shll2} : sign ? std::uint8_t{op_shar2} : std::uint8_t{op_shlr2}, run.cpu_class,
          in_reg, in_reg && oc->kind == R_RTEMP};
    switch (m) {
    case 1: repeat(s); break;
    case 2: loop(s); break;
    case 3: part_move(s); break;
    case 4: rotate_mask(s); break;
    case 5: mul_div(s); break;
    case 6: {
        const std::uint8_t rk = work_reg(s, false);
        two(run, op_sub, s.size, rk, rk);
        finish(s, rk, true);
        break;
    }
    case 7: {
        const std::uint8_t rk = work_reg(s, false);
        with_imm(run, op_bld, 0, 7, rk);
        two(run, op_subx, 0, rk, rk);
        finish(s, rk, false);
        break;
    }
    case 8: sign_fill(s); break;
    case 9: case 10: word_right7(s); break;
    case 11: word_far_class0(s); break;
    case 12: long_far(s); break;
    case 13: char_right6(s); break;
    case 14: word_left_swap(s); break;
    case 15: right_carry_unsigned(s); break;
    case 16: word_right6(s); break;
    case 17: long_left_swap(s); break;
    case 18: long_right_far(s); break;
    case 19: long_right_signed(s); break;
    case 20: long_sign_in_reg(s); break;
    case 21: word_right14(s); break;
    default: cg_error(run, 4642);
    }
}
