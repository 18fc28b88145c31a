// Operands and instruction records of the pseudo-code file, as qzgen or
// qzpeep would write them, for the output pass's tests.
#pragma once

#include "pcode/pcode.h"
#include "emit/tests/in_process.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace pcrec {

using qztest::Bytes;

inline ea_rec operand(int mode, std::uint8_t reg = 0, std::uint16_t misc = 0, std::int32_t value = 0,
                      std::uint16_t label = 0) {
    ea_rec e;
    e.mode = static_cast<std::uint8_t>(mode << 4);
    e.reg = reg;
    e.misc = misc;
    e.value = value;
    e.label = label;
    return e;
}
inline ea_rec reg(std::uint8_t code) { return operand(ea_reg, code); }
inline ea_rec indirect(std::uint8_t code) { return operand(ea_ind, code); }
inline ea_rec imm(std::int32_t v) { return operand(ea_imm, 0, CMISC, v); }
inline ea_rec disp(std::int32_t d, std::uint8_t base) { return operand(ea_disp, base, CMISC, d); }
inline ea_rec label_abs(std::uint16_t label) { return operand(ea_abs, 0, LMISC, 0, label); }
// Frame offsets, resolved by the output pass.
inline ea_rec frame_imm(std::int32_t offset) { return operand(ea_imm, 0, CMISC | UMISC, offset); }
inline ea_rec frame_disp(std::int32_t offset, std::uint8_t base) {
    return operand(ea_disp, base, CMISC | UMISC, offset);
}

// One instruction record.
using emtest::insn;

inline void add(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

}  // namespace pcrec
