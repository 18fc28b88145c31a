// Shifts by a constant count whose result goes to a register: the method
// of the value strategy table for the count, then its instruction
// sequence. The cores shift one bit per instruction (two on CPU classes 3
// and 4), so each method trades code size against speed: repeated steps,
// a counted loop, moving whole bytes or words, a multiply or divide by the
// power of two, rotations and a mask, or a sign fill.
#include "codegen/expr/expr.h"
#include "codegen/expr/shift_steps.h"

using shift_steps::one;
using shift_steps::two;
using shift_steps::with_imm;

namespace {

// One value shift: its form, and the operand it shifts.
struct shv : shift_steps::shift_form {
    cg_run& run;
    cg_node* node;
    cg_node* operand;
    cg_node* count_node;
};


void result(shv& s, std::uint8_t reg, bool zbit) {
    ci_set_ea(ci_of(s.node), R_RTEMP, zbit ? 1 : 0, ea_reg, 0, reg, 0, 0);
}

std::uint8_t whole_kind(int size) { return size == 0 ? RP_L : size == 1 ? RP_R : RP_ER; }

// The operand's value in a scratch register of its own size.
std::uint8_t load(shv& s, std::uint16_t extra = 0) {
    const auto r = static_cast<std::uint8_t>(GET_KNRG2(s.run, s.operand, static_cast<std::uint16_t>(RG_RST | extra), 1));
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(s.run, 4609);
    return r;
}
// A new register of a size (0 byte, 1 word, 2 long) for the node.
std::uint8_t fresh(shv& s, int size) {
    const std::uint8_t r = GET_REG(s.run, static_cast<std::uint16_t>(RG_RST | shift_steps::size_request(size)), s.node);
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(s.run, 4609);
    return r;
}
bool in_register(const code_info* ci) { return ci->mode == ea_reg && (ci->kind == R_RTEMP || ci->kind == R_REG); }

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
    std::uint8_t rk;
    bool loaded = true;
    if (oc->kind == R_RTEMP && oc->mode == ea_reg && (oc->reg & 0xF0) == whole_kind(s.size) &&
        !(s.size == 2 && s.n >= 24 && !s.left)) {
        rk = load(s);
    } else if (oc->kind == R_RTEMP && oc->mode == ea_reg && (oc->reg & 0xF0) == RP_E) {
        rk = load(s, RG_LOW);
    } else {
        rk = fresh(s, s.size);
        loaded = false;
    }
    const shift_steps::halves h = shift_steps::halves_of(s, rk);
    // The value is already where the move across starts: loaded into rk, or
    // a register operand that is rk itself. A fresh rk may share its number
    // with an operand in the other half (a variable in E6 shifted into the
    // R6 of the variable assigned); an E half has no byte parts, so its word
    // comes across whole first.
    bool same = oc->mode == ea_reg && (loaded ? ex_reg_number(oc->reg) == ex_reg_number(rk) : oc->reg == rk);
    if (!same && oc->mode == ea_reg && (oc->reg & 0xF0) == RP_E) {
        two(run, op_mov, 1, oc->reg, rk);
        free_node_regs(run, s.operand, 0);
        same = true;
    }
    // A long by 24 or more moves a byte inside the surviving word as well;
    // left, that comes first, so the lower word stays where it is.
    const bool by_24 = s.size == 2 && pairs && s.n >= 24;
    const bool byte_move_left = by_24 && s.left;
    if (same) {
        if (!byte_move_left) two(run, op_mov, h.hsize, h.source, h.dest);
    } else {
        ex_emit(run, op_mov, h.hsize, eval_ea(run, s.operand, 0, h.from_memory),
                ex_reg(run, byte_move_left ? h.source : h.dest));
        free_node_regs(run, s.operand, 0);
    }
    if (by_24) {
        shift_steps::long_far(run, s, rk, true);
        result(s, rk, (s.sign && !s.left) || s.n > 24);
        return;
    }
    result(s, rk, shift_steps::fill_half(run, s, rk, h, pairs));
}

// Method 4: MULXU or DIVXU by the power of two, on a byte in the low half
// of Rn or a word in the low half of ERn; the upper half takes the power
// for MULXU and is cleared for DIVXU.
void mul_div(shv& s) {
    cg_run& run = s.run;
    const bool word = s.size != 0;
    const std::uint16_t w = cast_widen_reg(run, ci_of(s.operand), word ? 4 : 2);
    std::uint8_t rk;
    if (w != no_reg) {
        rk = static_cast<std::uint8_t>(w);
    } else {
        rk = fresh(s, word ? 2 : 1);
        ex_emit(run, op_mov, word ? 1 : 0, eval_ea(run, s.operand, 0, 1),
                ex_reg(run, ex_reg_part(word ? RP_R : RP_L, ex_reg_number(rk))));
        free_node_regs(run, s.operand, 0);
    }
    const std::uint8_t low = shift_steps::mul_div(run, s, rk);
    FRE_REG(run, rk);
    GET_KNRG(run, low);
    result(s, low, false);
}


// The lowest byte of a register-held operand.
std::uint8_t lowest_byte(const code_info* oc) { return ex_reg_part(RP_L, ex_reg_number(oc->reg)); }

// Methods 6, 15 and 16: rotations and a mask (or, for a left shift by 15
// or 31 of a register, the lowest bit carried to the top).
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
    shift_steps::rotate_mask(run, s, rk);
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
    } else if (s.size == 1 && oc->mode == ea_reg && (temp || (oc->reg & 0xF0) == RP_E)) {
        // A word in an upper half En, a scratch value or a register
        // variable, has no bytes: it is copied into an Rn first.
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
    shift_steps::sign_fill(run, s.size, rk, sign_part);
    result(s, rk, true);
}

// Method 8: a signed word right by 7. The high byte moves into the low
// one, so the word is worked on in an Rn: an upper half En has no bytes.
void word_right7(shv& s) {
    const std::uint8_t rk = load(s, RG_LOW);
    shift_steps::word_right7(s.run, rk);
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
    ex_emit(run, op_mov, 0, eval_ea(run, s.operand, 0, from), ex_reg(run, shift_steps::far_byte(rk, s.left)));
    free_node_regs(run, s.operand, 0);
    shift_steps::word_far_byte(run, s, rk);
    result(s, rk, false);
}

// Methods 11 (b), 17 and 18: a word right by 6 (signed) or 7 (unsigned),
// a long right by 12-15, through the carry (speed).
void right_carry(shv& s) {
    const std::uint8_t ra = load(s, s.size == 1 ? RG_LOW : 0);
    const std::uint8_t rb = fresh(s, s.size);
    shift_steps::right_carry(s.run, s, ra, rb);
    FRE_REG(s.run, ra);
    result(s, rb, false);
}

// Method 11: the speed set's short sequences.
void speed_special(shv& s) {
    cg_run& run = s.run;
    if (s.size == 0) {
        // (a) a signed char right by 6.
        const std::uint8_t rk = load(s);
        const std::uint8_t rt = GET_REG(run, RG_CHA, s.node);
        shift_steps::char_right6(run, rk, rt);
        FRE_REG(run, rk);
        result(s, rt, true);
        return;
    }
    if (!s.left && (s.n == 6 || s.n == 7)) {
        // (b) a signed word right by 6, an unsigned one by 7.
        right_carry(s);
        return;
    }
    if (!s.left && s.n == 14) {
        // (c) a signed word right by 14.
        const std::uint8_t rk = load(s, RG_LOW);
        shift_steps::sign_bits_far(run, s, rk);
        result(s, rk, true);
        return;
    }
    if (s.left && (s.n == 6 || s.n == 7)) {
        // (d) a word left by 6 or 7.
        const std::uint8_t ra = load(s, RG_LOW);
        const std::uint8_t rb = fresh(s, 1);
        shift_steps::word_left_swap(run, s, ra, rb);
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
    ex_emit(run, op_mov, 1, eval_ea(run, s.operand, 0, s.left ? 0x202 : 0x201),
            ex_reg(run, ex_reg_part(RP_R, ex_reg_number(rk))));
    free_node_regs(run, s.operand, 0);
    shift_steps::long_far(run, s, rk, false);
    result(s, rk, s.n > 24);
}

// Method 19: a signed long right by 30 (speed).
void long_right30(shv& s) {
    cg_run& run = s.run;
    const std::uint8_t rk = fresh(s, 2);
    ex_emit(run, op_mov, 1, eval_ea(run, s.operand, 0, 0x201), ex_reg(run, ex_reg_part(RP_E, ex_reg_number(rk))));
    free_node_regs(run, s.operand, 0);
    shift_steps::sign_bits_far(run, s, rk);
    result(s, rk, true);
}

// Method 20: a long left by 11-15 through a rotation and a word swap (speed).
void long_left_swap(shv& s) {
    const std::uint8_t ra = load(s);
    const std::uint8_t rb = fresh(s, 2);
    shift_steps::long_left_swap(s.run, s, ra, rb);
    FRE_REG(s.run, ra);
    result(s, rb, false);
}

} // namespace

void shift_seq(cg_run& run, std::uint8_t op, cg_node* node, cg_node* operand, cg_node* count_node, int count) {
    const int t = shift_type_index(run, operand);
    if (t < 0 || count < 1) cg_error(run, 4642);
    const bool left = op == X_SL;
    const bool sign = !left && (t % 2) == 1;
    const int row = left ? 0 : sign ? 1 : 2;
    const bool speed = (run.speed & 0x02) != 0;
    const int m = shift_method(0, run.cpu_class, t, row, speed, count);
    shv s{shift_steps::form_of(run.cpu_class, t, left, count), run, node, operand, count_node};
    switch (m) {
    case 1: case 13: {
        const std::uint8_t rk = load(s);
        result(s, rk, shift_steps::steps(run, s, rk, count, m == 13));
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
    case 6: case 15: case 16: rotate_mask(s); break;
    case 7: sign_fill(s); break;
    case 8: word_right7(s); break;
    case 9: case 10: word_far_class0(s); break;
    case 11: speed_special(s); break;
    case 12: long_far(s); break;
    case 17: case 18: right_carry(s); break;
    case 19: long_right30(s); break;
    case 20: long_left_swap(s); break;
    default: cg_error(run, 4642);
    }
}
