// Small instruction makers shared by the constant-shift sequences of
// values and of objects: one register operand, two register operands, an
// immediate into a register, and the mask of the top bits of a width.
#pragma once

#include "codegen/expr/expr.h"

namespace shift_steps {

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

} // namespace shift_steps
