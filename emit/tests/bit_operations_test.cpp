// The bit-operation rows, ORC, XORC and ANDC on CCR and EXR, and TAS:
// bytes worked out by hand from the instruction encodings, the assembly
// text, the refusals, and qzasm's bytes for the same text.
#include "emit/tests/insn_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace emtest;

// The code does not tell which opcode byte comes out. BSET is 0x60 and gives 60 for a bit number
// in a register but 70 for an immediate one. The inverted operations share the byte of their plain
// partner and set the top bit of the next one: BST.B #2,R4H is 67 24 and BIST.B #2,R4H is 67 A4.
constexpr std::uint8_t BSET = 0x60, BNOT = 0x61, BCLR = 0x62, BTST = 0x63, BIOR = 0x64, BIXOR = 0x65, BIAND = 0x66,
                       BST = 0x67, BIST = 0x57, BOR = 0x74, BXOR = 0x75, BAND = 0x76, BLD = 0x77, BILD = 0x78;
// ORC, XORC and ANDC emit their own code as the opcode byte, after a 01 41 prefix when the target
// is EXR. TAS does not: its 0x7C appears nowhere in 01 E0 7B 2C, where the register is the high
// nibble of the last byte.
constexpr std::uint8_t ORC = 0x04, XORC = 0x05, ANDC = 0x06, TAS = 0x7C;

// A memory operand puts an address part before the two bytes of the bit operation. That part
// differs between operations that write the bit back and those that only read it: 7D against 7C
// for @ERd, 7F against 7E for @aa:8, and 18 or 38 against 10 or 30 after 6A. BST.B #7,@ER1 is thus
// 7D 10 67 70, and BAND.B #4,@ER2 is 7C 20 76 40.
const std::vector<InsnCase>& cases() {
    // An address marked opf_abs8 keeps only its low byte, so 0xFFE0 and -32 both encode as E0,
    // while the text shows the value as given. Without a mark the width follows the CPU code: 16
    // bits on codes 4 and 6, 32 bits on codes 5 and 7.
    static const std::vector<InsnCase> all = {
        // #b,Rd
        {5, 4, {BSET, 0, {imm(3), reg(RL(0))}}, "70 38", "BSET.B #3,R0L"},
        {5, 4, {BIAND, 0, {imm(1), reg(RH(2))}}, "76 92", "BIAND.B #1,R2H"},
        {5, 4, {BNOT, 0, {imm(2), reg(RL(3))}}, "71 2B", "BNOT.B #2,R3L"},
        {5, 4, {BIOR, 0, {imm(6), reg(RL(1))}}, "74 E9", "BIOR.B #6,R1L"},
        {5, 4, {BXOR, 0, {imm(0), reg(RH(0))}}, "75 00", "BXOR.B #0,R0H"},
        {5, 4, {BLD, 0, {imm(7), reg(RL(7))}}, "77 7F", "BLD.B #7,R7L"},
        {5, 4, {BST, 0, {imm(2), reg(RH(4))}}, "67 24", "BST.B #2,R4H"},
        {5, 4, {BIST, 0, {imm(2), reg(RH(4))}}, "67 A4", "BIST.B #2,R4H"},
        // #b,@ERd
        {5, 4, {BST, 0, {imm(7), ind(1)}}, "7D 10 67 70", "BST.B #7,@ER1"},
        {5, 4, {BCLR, 0, {imm(5), ind(0)}}, "7D 00 72 50", "BCLR.B #5,@ER0"},
        {5, 4, {BAND, 0, {imm(4), ind(2)}}, "7C 20 76 40", "BAND.B #4,@ER2"},
        {5, 4, {BIXOR, 0, {imm(1), ind(1)}}, "7C 10 75 90", "BIXOR.B #1,@ER1"},
        {5, 4, {BOR, 0, {imm(1), ind(5)}}, "7C 50 74 10", "BOR.B #1,@ER5"},
        // #b,@aa:8, @aa:16, @aa:32
        {4, 0, {BTST, 0, {imm(7), absolute(0xFFE0, opf_abs8)}}, "7E E0 73 70", "BTST.B #7,@65504:8"},
        {5, 4, {BILD, 0, {imm(3), absolute(-32, opf_abs8)}}, "7E E0 77 B0", "BILD.B #3,@-32:8"},
        {5, 4, {BCLR, 0, {imm(0), absolute(0x12345678)}}, "6A 38 12 34 56 78 72 00", "BCLR.B #0,@305419896:32"},
        {5, 4, {BSET, 0, {imm(0), absolute(0x1234, opf_abs16)}}, "6A 18 12 34 70 00", "BSET.B #0,@4660:16"},
        {4, 0, {BSET, 0, {imm(0), absolute(0x1234)}}, "6A 18 12 34 70 00", "BSET.B #0,@4660:16"},
        {7, 4, {BIST, 0, {imm(7), absolute(0x7FFF0000)}}, "6A 38 7F FF 00 00 67 F0", "BIST.B #7,@2147418112:32"},
        {7, 4, {BTST, 0, {imm(1), absolute(0x7FFF0000)}}, "6A 30 7F FF 00 00 73 10", "BTST.B #1,@2147418112:32"},
        {6, 0, {BIAND, 0, {imm(2), absolute(0x4000)}}, "6A 10 40 00 76 A0", "BIAND.B #2,@16384:16"},
        // Rn,Rd and Rn,@ERd
        {5, 4, {BSET, 0, {reg(RL(1)), ind(2)}}, "7D 20 60 90", "BSET.B R1L,@ER2"},
        {5, 4, {BNOT, 0, {reg(RH(0)), reg(RL(1))}}, "61 09", "BNOT.B R0H,R1L"},
        {5, 4, {BTST, 0, {reg(RL(1)), ind(3)}}, "7C 30 63 90", "BTST.B R1L,@ER3"},
        {5, 4, {BCLR, 0, {reg(RH(2)), reg(RH(3))}}, "62 23", "BCLR.B R2H,R3H"},
        // The base group.
        {0, 0, {BSET, 0, {imm(3), ind(2)}}, "7D 20 70 30", "BSET.B #3,@R2"},
        {0, 0, {BSET, 0, {imm(3), absolute(0xFFE0, opf_abs8)}}, "7F E0 70 30", "BSET.B #3,@65504:8"},
        {1, 0, {BTST, 0, {reg(RL(1)), reg(RL(2))}}, "63 9A", "BTST.B R1L,R2L"},
        // ORC, XORC, ANDC.
        {5, 4, {ORC, 0, {imm(-128), control(0)}}, "04 80", "ORC.B #-128:8,CCR"},
        {5, 4, {ORC, 0, {imm(-128), control(1)}}, "01 41 04 80", "ORC.B #-128:8,EXR"},
        {5, 4, {ANDC, 0, {imm(-34), control(0)}}, "06 DE", "ANDC.B #-34:8,CCR"},
        {6, 0, {XORC, 0, {imm(1), control(1)}}, "01 41 05 01", "XORC.B #1:8,EXR"},
        {0, 0, {ANDC, 0, {imm(0x7F), control(0)}}, "06 7F", "ANDC.B #127:8,CCR"},
        // TAS.
        {5, 4, {TAS, 0, {ind(2)}}, "01 E0 7B 2C", "TAS @ER2"},
        {6, 0, {TAS, 0, {ind(0)}}, "01 E0 7B 0C", "TAS @ER0"},
    };
    return all;
}

TEST(EmitBits, FormsByHand) { expect_forms(cases()); }

// Bit numbers run from 0 to 7, and each way of missing that has its own error: 4750 for 8 or -1,
// 4748 for a label, 4747 for an immediate without a value. A bit number in a register works on a
// register or @ERd, but not on an absolute address.
TEST(EmitBits, Refusals) {
    // Wider absolute addresses are refused on codes 1 to 3 and encoded from code 4 up, so the same
    // BSET on 0x1234 appears here and in the table above. The ORC family takes an immediate that
    // fits a byte, signed or not: -128 becomes 80, but 0x100 gives 4695.
    expect_refusals({
        {"BSET #0,@aa:16 on V20XN", 2, {BSET, 0, {imm(0), absolute(0x1234, opf_abs16)}}, 4720},
        {"BSET #0,@aa unmarked on V20XA", 3, {BSET, 0, {imm(0), absolute(0x1234)}}, 4720},
        {"BTST #0,@aa unmarked on V10E", 1, {BTST, 0, {imm(0), absolute(0x1234)}}, 4720},
        {"bit 8", 5, {BSET, 0, {imm(8), reg(RL(0))}}, 4750},
        {"bit -1", 5, {BSET, 0, {imm(-1), ind(1)}}, 4750},
        {"bit number of a label", 5, {BSET, 0, {labelled(ea_imm, 0, 1), reg(RL(0))}}, 4748},
        {"bit number without a value", 5, {BSET, 0, {op(ea_imm, 0), reg(RL(0))}}, 4747},
        {"one operand", 5, {BSET, 0, {reg(RL(0))}}, 4719},
        {"word size", 5, {BSET, 1, {imm(1), reg(1)}}, 4720},
        {"BAND with a register bit number", 5, {BAND, 0, {reg(RL(1)), reg(RL(2))}}, 4720},
        {"register bit number on an address", 5, {BSET, 0, {reg(RL(1)), absolute(-32, opf_abs8)}}, 4720},
        {"bit of a displacement operand", 5, {BSET, 0, {imm(1), disp(2, 1)}}, 4720},
        {"bit of a pre-decrement operand", 5, {BSET, 0, {imm(1), predec(1)}}, 4720},
        {"ORC into MACH", 5, {ORC, 0, {imm(1), control(2)}}, 4729},
        {"ORC into EXR on V20XA", 3, {ORC, 0, {imm(1), control(1)}}, 4729},
        {"ANDC of a register", 5, {ANDC, 0, {reg(RL(1)), control(0)}}, 4729},
        {"ORC with one operand", 5, {ORC, 0, {imm(1)}}, 4729},
        {"ORC.W", 5, {ORC, 1, {imm(1), control(0)}}, 4728},
        {"XORC outside a byte", 5, {XORC, 0, {imm(0x100), control(0)}}, 4695},
        {"TAS of a register", 5, {TAS, 0, {reg(RL(1))}}, 4740},
        {"TAS.W", 5, {TAS, 1, {ind(2)}}, 4739},
        {"TAS on V20XA", 3, {TAS, 0, {ind(2)}}, 4678},
    });
}

// The list goes to qzasm unfiltered because no row has a label. It includes the negative address
// @-32:8, which qzasm must read as the byte E0.
TEST(EmitBits, QzasmAssemblesTheTextToTheSameBytes) { expect_qzasm_agrees(cases()); }

}  // namespace
