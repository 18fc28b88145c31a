// Compound shifts of an object by a constant count: the method of the
// in-place strategy table for the count (a second row serves objects
// outside the registers), then its instruction sequence. An object held
// in a register is shifted there; any other object is read into a scratch
// register (only the part that survives, where a method says so), shifted
// and stored back, and the store's Z flag reflects the new value.
#include "codegen/expr/expr.h"
#include "codegen/expr/shift_steps.h"

using shift_steps::one;
using shift_steps::two;
using shift_steps::with_imm;

namespace {

// One compound shift: its form, and the object it shifts.
struct sha : shift_steps::shift_form {
    cg_run& run;
    cg_node* node;
    cg_node* obj;
    cg_node* count_node;
    bool in_reg;    // the object is held in a register
    bool temp;      // ... in a scratch register of its own
};

// A new register of a size (0 byte, 1 word, 2 long).
std::uint8_t fresh(sha& s, int size) {
    const std::uint8_t r = GET_REG(s.run, shift_steps::size_request(size), nullptr);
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
        asg_result_in_object(ci, oc, zbit);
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
    const std::uint8_t rk = work_reg(s, false);
    finish(s, rk, shift_steps::steps(s.run, s, rk, s.n, s.cls >= 3));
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
    const std::uint8_t rk = s.in_reg ? work_reg(s, true) : fresh(s, s.size);
    const shift_steps::halves h = shift_steps::halves_of(s, rk);
    if (s.in_reg) two(run, op_mov, h.hsize, h.source, h.dest);
    else ex_emit(run, op_mov, h.hsize, eval_ea(run, s.obj, 0, h.from_memory), ex_reg(run, h.dest));
    finish(s, rk, shift_steps::fill_half(run, s, rk, h, s.cls >= 3));
}

// Method 4: rotations and a mask that keeps the r = w - n bits that
// survive.
void rotate_mask(sha& s) {
    const std::uint8_t rk = work_reg(s, false);
    shift_steps::rotate_mask(s.run, s, rk);
    finish(s, rk, true);
}

// Method 5: MULXU or DIVXU by the power of two, the object's value in the
// low half of a double-width register.
void mul_div(sha& s) {
    cg_run& run = s.run;
    const bool word = s.size != 0;
    const std::uint8_t rk = fresh(s, word ? 2 : 1);
    ex_emit(run, op_mov, word ? 1 : 0, eval_ea(run, s.obj, 0, 1),
            ex_reg(run, ex_reg_part(word ? RP_R : RP_L, ex_reg_number(rk))));
    const std::uint8_t low = shift_steps::mul_div(run, s, rk);
    FRE_REG(run, rk);
    GET_KNRG_in_place(run, low);
    finish(s, low, false);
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
    shift_steps::sign_fill(run, s.size, rk, ex_reg_part(RP_H, ex_reg_number(rk)));
    finish(s, rk, true);
}

// Methods 9 and 10: a signed word right by 7 through the carry.
void word_right7(sha& s) {
    const std::uint8_t rk = work_reg(s, true);
    shift_steps::word_right7(s.run, rk);
    finish(s, rk, false);
}

// Method 11: the base core's word by 13-15 through one byte.
void word_far_class0(sha& s) {
    const std::uint8_t rk = work_reg(s, true);
    two(s.run, op_mov, 0, shift_steps::far_byte(rk, !s.left), shift_steps::far_byte(rk, s.left));
    shift_steps::word_far_byte(s.run, s, rk);
    finish(s, rk, false);
}

// Method 12: a long by 24-30, the surviving byte moved across words.
void long_far(sha& s) {
    const std::uint8_t rk = work_reg(s, false);
    const int k = ex_reg_number(rk);
    if (!s.left) two(s.run, op_mov, 1, ex_reg_part(RP_E, k), ex_reg_part(RP_R, k));
    shift_steps::long_far(s.run, s, rk, s.cls >= 3);
    finish(s, rk, (s.sign && !s.left) || s.n > 24);
}

// Method 13: a signed char right by 6 (speed).
void char_right6(sha& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = work_reg(s, false);
    const std::uint8_t rt = fresh(s, 0);
    shift_steps::char_right6(run, rk, rt);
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
    shift_steps::word_left_swap(run, s, ra, rb);
    FRE_REG(run, ra);
    finish(s, rb, false);
}

// Methods 15, 16 and 19: an unsigned word right by 7, a signed one by 6,
// a long right by 12-15, the bits that leave the low part collected
// through the carry (speed); Z as the method leaves it.
void right_carry(sha& s, bool zbit) {
    const std::uint8_t ra = work_reg(s, true);
    const std::uint8_t rb = fresh(s, s.size);
    shift_steps::right_carry(s.run, s, ra, rb);
    drop(s, ra);
    finish(s, rb, zbit);
}

// Method 17: a long left by 11-15 through a rotation and a word swap
// (speed).
void long_left_swap(sha& s) {
    const std::uint8_t ra = work_reg(s, false);
    const std::uint8_t rb = fresh(s, 2);
    shift_steps::long_left_swap(s.run, s, ra, rb);
    drop(s, ra);
    finish(s, rb, false);
}

// Method 18: a signed long right by 29-30 (speed).
void long_right_far(sha& s) {
    const std::uint8_t rk = work_reg(s, false);
    shift_steps::sign_bits_far(s.run, s, rk);
    finish(s, rk, true);
}

// Method 20: a signed long in a register right by 31-32 (speed).
void long_sign_in_reg(sha& s) {
    const std::uint8_t rk = work_reg(s, false);
    const int k = ex_reg_number(rk);
    two(s.run, op_mov, 1, ex_reg_part(RP_E, k), ex_reg_part(RP_R, k));
    shift_steps::sign_fill(s.run, 2, rk, ex_reg_part(RP_H, k));
    finish(s, rk, false);
}

// Method 21: a signed word right by 14 (speed).
void word_right14(sha& s) {
    const std::uint8_t ra = fresh(s, 1);
    ex_emit(s.run, op_mov, 1, eval_ea(s.run, s.obj, 0, 1), ex_reg(s.run, ra));
    shift_steps::sign_bits_far(s.run, s, ra);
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
    sha s{shift_steps::form_of(run.cpu_class, t, left, count), run, node, operand, count_node, in_reg,
          in_reg && oc->kind == R_RTEMP};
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
    case 15: case 19: right_carry(s, false); break;
    case 16: right_carry(s, true); break;
    case 17: long_left_swap(s); break;
    case 18: long_right_far(s); break;
    case 20: long_sign_in_reg(s); break;
    case 21: word_right14(s); break;
    default: cg_error(run, 4642);
    }
}
