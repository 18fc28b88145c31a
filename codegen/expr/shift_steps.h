// The instruction sequences shared by the constant-shift code of values
// (shift_value.cpp) and of objects shifted in place (shift_in_place.cpp).
// The two families differ in how the operand reaches a register and how
// the result is finished; the register-level sequence in between is here,
// once. Each sequence works on registers already given to it and leaves
// their release to its caller.
#pragma once

#include "codegen/expr/expr.h"

namespace shift_steps {

// Small instruction makers: one register operand, two register operands,
// an immediate into a register.
inline void one(cg_run& run, std::uint8_t op, int size, std::uint8_t reg) {
    ex_emit(run, op, size, ex_reg(run, reg), nullptr);
}
inline void two(cg_run& run, std::uint8_t op, int size, std::uint8_t src, std::uint8_t dst) {
    ex_emit(run, op, size, ex_reg(run, src), ex_reg(run, dst));
}
inline void with_imm(cg_run& run, std::uint8_t op, int size, std::int32_t v, std::uint8_t dst) {
    ex_emit(run, op, size, ex_imm(run, v), ex_reg(run, dst));
}
// The top `r` bits of a `w`-bit value.
inline std::uint32_t top_bits(int w, int r) {
    const std::uint32_t all = w == 32 ? 0xFFFFFFFFu : (1u << w) - 1;
    return all & ~(all >> r);
}
inline std::int32_t as_imm(std::uint32_t v) { return static_cast<std::int32_t>(v); }
// The register request of a size (0 byte, 1 word, 2 long).
inline std::uint16_t size_request(int size) {
    return size == 0 ? static_cast<std::uint16_t>(RG_CHA) : size == 1 ? static_cast<std::uint16_t>(RG_INT | RG_LOW)
                                                                       : static_cast<std::uint16_t>(RG_LNG);
}

// One shift by a constant count: the count as given, the operand's width
// in bits and size (0 byte, 1 word, 2 long), the direction, whether a
// right shift is signed, the one-bit and two-bit step operations, and the
// CPU class.
struct shift_form {
    int n;
    int w;
    int size;
    bool left;
    bool sign;
    std::uint8_t op, op2;
    int cls;
};

// The form of a shift of an operand of a type index (size index * 2, plus
// one when signed) by `count`.
shift_form form_of(int cpu_class, int type_index, bool left, int count);

// `n` steps of `op` on `rk`; where `pairs`, two-bit steps of `op2` and a
// last single step.
void op_steps(cg_run& run, std::uint8_t op, std::uint8_t op2, bool pairs, int size, std::uint8_t rk, int n);

// `n` steps of the shift on `rk` (in pairs where `pairs`); the base core's
// words shift by ADD or by byte pairs. Whether Z reflects the value.
bool steps(cg_run& run, const shift_form& f, std::uint8_t rk, int n, bool pairs);

// The halves of `rk` for moving the half that survives across: the lower
// and upper half (bytes of a word, words of a long), the one the
// surviving half goes to and the one it comes from, their size, and the
// operand selector of the surviving half of an object in memory.
struct halves {
    std::uint8_t lo, hi, dest, source;
    int hsize;
    std::uint16_t from_memory;
};
halves halves_of(const shift_form& f, std::uint8_t rk);

// With the surviving half in `h.dest`: the vacated half filled (sign or
// zero) and the count beyond the half shifted (in pairs where `pairs`; the
// base core shifts the surviving byte alone). Whether Z reflects the value.
bool fill_half(cg_run& run, const shift_form& f, std::uint8_t rk, const halves& h, bool pairs);

// A long by 24 or more with its upper byte already moved to the lower
// word (right) or its lower word in place (left): the surviving byte moved
// across, the rest filled and the count beyond 24 shifted (in pairs where
// `pairs`).
void long_far(cg_run& run, const shift_form& f, std::uint8_t rk, bool pairs);

// Rotations of `rk` by the bits that survive (two-bit rotations on
// classes 3-4) and a mask that keeps them.
void rotate_mask(cg_run& run, const shift_form& f, std::uint8_t rk);

// MULXU or DIVXU by the power of two of the count, the value in the low
// half of `rk` (a byte in Rn, a word in ERn): the upper half takes the
// power for MULXU and is cleared for DIVXU. The low half, which holds the
// result.
std::uint8_t mul_div(cg_run& run, const shift_form& f, std::uint8_t rk);

// Every bit of `rk` the sign bit of `sign_part` (a word, or a long whose
// lower word is the upper one's copy).
void sign_fill(cg_run& run, int size, std::uint8_t rk, std::uint8_t sign_part);

// A signed word right by 7 through the carry.
void word_right7(cg_run& run, std::uint8_t rk);

// The byte of a word that takes the surviving bits of a shift by 13-15 on
// the base core (the upper one for a left shift); and, with those bits
// there, its rotations, its mask and the other byte cleared.
std::uint8_t far_byte(std::uint8_t rk, bool left);
void word_far_byte(cg_run& run, const shift_form& f, std::uint8_t rk);

// A signed char right by 6: the bits collected into `rt`.
void char_right6(cg_run& run, std::uint8_t rk, std::uint8_t rt);

// A word left by 6 or 7 through a rotation of `ra` and a byte swap into
// `rb`.
void word_left_swap(cg_run& run, const shift_form& f, std::uint8_t ra, std::uint8_t rb);

// A long left by 11-15 through a rotation of `ra` and a word swap into
// `rb`.
void long_left_swap(cg_run& run, const shift_form& f, std::uint8_t ra, std::uint8_t rb);

// A word right by 6 (signed) or 7 (unsigned), a long right by 12-15: the
// bits that leave the lower half of `ra` collected in `rb` through the
// carry, the upper half of `ra` moved into the lower half of `rb`.
void right_carry(cg_run& run, const shift_form& f, std::uint8_t ra, std::uint8_t rb);

// A signed word right by 14 or a signed long right by 29-30: the upper
// part's top bits collected into the lowest byte through the carry, then
// sign-extended over the whole of `rk`.
void sign_bits_far(cg_run& run, const shift_form& f, std::uint8_t rk);

} // namespace shift_steps
