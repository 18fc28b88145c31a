// The ALU rows, the one-operand and shift rows, and the multiply, divide
// and multiply-accumulate rows: bytes worked out by hand from the
// instruction encodings, the assembly text, the refusals, and qzasm's
// bytes for the same text.
#include "emit/tests/insn_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace emtest;
using qztest::from_hex;

// The first member of an instruction in the tables below is one of these codes, the second is the
// operand size: 0 for byte, 1 for word, 2 for long. A code is not the first byte of the encoding,
// even where the two match. ADD is 0x08, and ADD.B R1L,R2H does begin with 08, but the word pair
// begins with 09, the long pair with 0A and the byte immediate into R0L with 88.
constexpr std::uint8_t ADD = 0x08, SUB = 0x18, ADDX = 0x0E, SUBX = 0x1E, OR = 0x14, XOR = 0x15, AND = 0x16,
                       CMP = 0x1C;
// A shift by two bits has a code of its own and still takes one operand; the "#2" in its text
// comes from the code, not from an operand. Several codes share a first byte: SHLL and SHAL both
// give 10 and differ in the top bit of the second byte, so SHLL.B R0L is 10 08 and SHAL.W R1 is 10
// 91.
constexpr std::uint8_t EXTS = 0x09, INC = 0x0A, ADDS = 0x0B, DAA = 0x0F, SHLL = 0x10, SHLR = 0x11, ROTXL = 0x12,
                       ROTXR = 0x13, NOT = 0x17, EXTU = 0x19, DEC = 0x1A, SUBS = 0x1B, DAS = 0x1F, SHAL = 0x20,
                       SHAR = 0x21, ROTL = 0x22, ROTR = 0x23, NEG = 0x27, SHLL2 = 0x2C, SHLR2 = 0x2D, SHAL2 = 0x3C,
                       ROTR2 = 0x3F;
constexpr std::uint8_t MULXU = 0x50, DIVXU = 0x51, MULXS = 0x52, DIVXS = 0x53, MAC = 0x36;

// A row holds the CPU code, MOD, the instruction with its source operand first, the bytes and the
// text. Register fields are one nibble, and RL and E registers lie 8 above RH and R. ADD.B R1L,R2H
// therefore ends in 92: 9 for R1L, 2 for R2H. Long pairs of ADD, SUB and CMP set the same top bit
// on the source, so ADD.L ER1,ER2 is 0A 92, while OR, XOR and AND take a 01 F0 prefix instead and
// leave it clear, as in 01 F0 64 12.
const std::vector<InsnCase>& alu_cases() {
    // The table is a function-local static, so the reference handed out stays valid and repeated
    // calls give the same vector. The qzasm test relies on that when it takes begin() and end()
    // from two separate calls.
    static const std::vector<InsnCase> all = {
        {5, 4, {ADD, 0, {imm(5), reg(RL(0))}}, "88 05", "ADD.B #5:8,R0L"},
        {5, 4, {ADD, 1, {imm(0x1234), reg(1)}}, "79 11 12 34", "ADD.W #4660:16,R1"},
        {5, 4, {ADD, 2, {imm(0x12345678), reg(1)}}, "7A 11 12 34 56 78", "ADD.L #305419896:32,ER1"},
        {5, 4, {ADD, 0, {reg(RL(1)), reg(RH(2))}}, "08 92", "ADD.B R1L,R2H"},
        {5, 4, {ADD, 1, {reg(1), reg(2)}}, "09 12", "ADD.W R1,R2"},
        {5, 4, {ADD, 2, {reg(1), reg(2)}}, "0A 92", "ADD.L ER1,ER2"},
        {5, 4, {SUB, 2, {reg(1), reg(2)}}, "1A 92", "SUB.L ER1,ER2"},
        {5, 4, {SUB, 1, {imm(1), reg(3)}}, "79 33 00 01", "SUB.W #1:16,R3"},
        {5, 4, {SUB, 2, {imm(1), reg(3)}}, "7A 33 00 00 00 01", "SUB.L #1:32,ER3"},
        {5, 4, {SUB, 0, {reg(RH(0)), reg(RH(0))}}, "18 00", "SUB.B R0H,R0H"},
        {5, 4, {ADDX, 0, {imm(3), reg(RL(1))}}, "99 03", "ADDX.B #3:8,R1L"},
        {5, 4, {ADDX, 0, {reg(RL(1)), reg(RL(2))}}, "0E 9A", "ADDX.B R1L,R2L"},
        {5, 4, {SUBX, 0, {imm(3), reg(RL(1))}}, "B9 03", "SUBX.B #3:8,R1L"},
        {5, 4, {SUBX, 0, {reg(RH(0)), reg(RH(1))}}, "1E 01", "SUBX.B R0H,R1H"},
        {5, 4, {OR, 0, {imm(15), reg(RL(0))}}, "C8 0F", "OR.B #15:8,R0L"},
        {5, 4, {OR, 1, {imm(1), reg(0)}}, "79 40 00 01", "OR.W #1:16,R0"},
        {5, 4, {OR, 2, {reg(1), reg(2)}}, "01 F0 64 12", "OR.L ER1,ER2"},
        {5, 4, {OR, 1, {reg(1), reg(2)}}, "64 12", "OR.W R1,R2"},
        {5, 4, {OR, 0, {reg(RL(1)), reg(RL(2))}}, "14 9A", "OR.B R1L,R2L"},
        {5, 4, {XOR, 2, {imm(1), reg(0)}}, "7A 50 00 00 00 01", "XOR.L #1:32,ER0"},
        {5, 4, {XOR, 1, {reg(E(1)), reg(2)}}, "65 92", "XOR.W E1,R2"},
        {5, 4, {XOR, 2, {reg(3), reg(4)}}, "01 F0 65 34", "XOR.L ER3,ER4"},
        {5, 4, {XOR, 0, {imm(1), reg(RH(6))}}, "D6 01", "XOR.B #1:8,R6H"},
        {5, 4, {AND, 0, {imm(-1), reg(RL(0))}}, "E8 FF", "AND.B #-1:8,R0L"},
        {5, 4, {AND, 2, {reg(1), reg(2)}}, "01 F0 66 12", "AND.L ER1,ER2"},
        {5, 4, {AND, 1, {reg(1), reg(2)}}, "66 12", "AND.W R1,R2"},
        {5, 4, {AND, 1, {imm(0xFF), reg(E(0))}}, "79 68 00 FF", "AND.W #255:16,E0"},
        {5, 4, {CMP, 0, {imm(0), reg(RH(0))}}, "A0 00", "CMP.B #0:8,R0H"},
        {5, 4, {CMP, 1, {reg(1), reg(2)}}, "1D 12", "CMP.W R1,R2"},
        {5, 4, {CMP, 2, {reg(1), reg(2)}}, "1F 92", "CMP.L ER1,ER2"},
        {5, 4, {CMP, 2, {imm(0x12345678), reg(1)}}, "7A 21 12 34 56 78", "CMP.L #305419896:32,ER1"},
        {5, 4, {CMP, 1, {imm(-1), reg(E(7))}}, "79 2F FF FF", "CMP.W #-1:16,E7"},
        // The base group: word pairs of ADD, SUB and CMP, byte operations.
        {0, 0, {ADD, 1, {reg(1), reg(2)}}, "09 12", "ADD.W R1,R2"},
        {0, 0, {CMP, 1, {reg(1), reg(7)}}, "1D 17", "CMP.W R1,SP"},
        {1, 0, {ADD, 0, {imm(5), reg(RL(0))}}, "88 05", "ADD.B #5:8,R0L"},
        {1, 0, {AND, 0, {reg(RL(1)), reg(RL(2))}}, "16 9A", "AND.B R1L,R2L"},
    };
    return all;
}

const std::vector<InsnCase>& unary_cases() {
    // Byte INC and DEC take the register alone, while the word and long forms need the count as a
    // first operand. The count picks the high nibble: INC.W #1,R3 is 0B 53 and INC.W #2,R3 is 0B
    // D3. ADDS and SUBS are size 2 on the extended CPU codes but size 1 on codes 0 and 1, where
    // the register is 16 bits wide. The code 0x2E has no constant above and is written out in its
    // row.
    static const std::vector<InsnCase> all = {
        // Shifts by two bits.
        {5, 4, {SHLR2, 1, {reg(3)}}, "11 53", "SHLR.W #2,R3"},
        {5, 4, {SHLL2, 0, {reg(RL(0))}}, "10 48", "SHLL.B #2,R0L"},
        {5, 4, {SHAL2, 2, {reg(2)}}, "10 F2", "SHAL.L #2,ER2"},
        {7, 4, {ROTR2, 1, {reg(1)}}, "13 D1", "ROTR.W #2,R1"},
        {4, 0, {0x2E, 2, {reg(6)}}, "12 76", "ROTXL.L #2,ER6"},
        // By one bit.
        {5, 4, {SHLL, 0, {reg(RL(0))}}, "10 08", "SHLL.B R0L"},
        {5, 4, {SHLR, 2, {reg(1)}}, "11 31", "SHLR.L ER1"},
        {5, 4, {ROTXL, 1, {reg(2)}}, "12 12", "ROTXL.W R2"},
        {5, 4, {ROTXR, 0, {reg(RH(2))}}, "13 02", "ROTXR.B R2H"},
        {5, 4, {SHAL, 1, {reg(1)}}, "10 91", "SHAL.W R1"},
        {5, 4, {SHAR, 0, {reg(RL(1))}}, "11 89", "SHAR.B R1L"},
        {5, 4, {ROTL, 2, {reg(1)}}, "12 B1", "ROTL.L ER1"},
        {5, 4, {ROTR, 1, {reg(1)}}, "13 91", "ROTR.W R1"},
        // Extension, complement, negation, decimal adjust.
        {5, 4, {EXTU, 1, {reg(2)}}, "17 52", "EXTU.W R2"},
        {5, 4, {EXTU, 2, {reg(2)}}, "17 72", "EXTU.L ER2"},
        {5, 4, {EXTS, 1, {reg(1)}}, "17 D1", "EXTS.W R1"},
        {2, 0, {EXTS, 2, {reg(2)}}, "17 F2", "EXTS.L ER2"},
        {5, 4, {NOT, 0, {reg(RH(0))}}, "17 00", "NOT.B R0H"},
        {5, 4, {NOT, 1, {reg(1)}}, "17 11", "NOT.W R1"},
        {5, 4, {NOT, 2, {reg(1)}}, "17 31", "NOT.L ER1"},
        {5, 4, {NEG, 1, {reg(E(3))}}, "17 9B", "NEG.W E3"},
        {5, 4, {NEG, 0, {reg(RL(1))}}, "17 89", "NEG.B R1L"},
        {5, 4, {DAA, 0, {reg(RL(1))}}, "0F 09", "DAA.B R1L"},
        {5, 4, {DAS, 0, {reg(RH(0))}}, "1F 00", "DAS.B R0H"},
        // Increments and decrements, with their counts.
        {5, 4, {INC, 0, {reg(RL(0))}}, "0A 08", "INC.B R0L"},
        {5, 4, {INC, 1, {imm(1), reg(3)}}, "0B 53", "INC.W #1,R3"},
        {5, 4, {INC, 1, {imm(2), reg(3)}}, "0B D3", "INC.W #2,R3"},
        {5, 4, {INC, 2, {imm(1), reg(3)}}, "0B 73", "INC.L #1,ER3"},
        {5, 4, {INC, 2, {imm(2), reg(3)}}, "0B F3", "INC.L #2,ER3"},
        {5, 4, {DEC, 1, {imm(2), reg(1)}}, "1B D1", "DEC.W #2,R1"},
        {5, 4, {DEC, 0, {reg(RH(1))}}, "1A 01", "DEC.B R1H"},
        {5, 4, {DEC, 2, {imm(1), reg(5)}}, "1B 75", "DEC.L #1,ER5"},
        {5, 4, {ADDS, 2, {imm(4), reg(7)}}, "0B 97", "ADDS.L #4,SP"},
        {5, 4, {SUBS, 2, {imm(2), reg(7)}}, "1B 87", "SUBS.L #2,SP"},
        {5, 4, {ADDS, 2, {imm(1), reg(0)}}, "0B 00", "ADDS.L #1,ER0"},
        // The base group.
        {0, 0, {SHLL, 0, {reg(RL(0))}}, "10 08", "SHLL.B R0L"},
        {0, 0, {ADDS, 1, {imm(2), reg(1)}}, "0B 81", "ADDS.W #2,R1"},
        {1, 0, {SUBS, 1, {imm(1), reg(7)}}, "1B 07", "SUBS.W #1,SP"},
        {1, 0, {INC, 0, {reg(RL(0))}}, "0A 08", "INC.B R0L"},
    };
    return all;
}

// The size is that of the source; the destination is twice as wide. Size 0 therefore prints R2 as
// the destination and size 1 prints ER2. The signed forms put 01 C0 or 01 D0 before the bytes of
// the unsigned ones: MULXU.B R1L,R2 is 50 92 and MULXS.B R1L,R2 is 01 C0 50 92. MAC rows carry
// size 2, but their text has no size suffix, and both pointer registers share the last byte: 5 and
// 6 give 56.
const std::vector<InsnCase>& multiply_cases() {
    static const std::vector<InsnCase> all = {
        {5, 4, {MULXU, 1, {reg(1), reg(2)}}, "52 12", "MULXU.W R1,ER2"},
        {5, 4, {MULXU, 0, {reg(RL(1)), reg(2)}}, "50 92", "MULXU.B R1L,R2"},
        {5, 4, {DIVXU, 0, {reg(RH(0)), reg(3)}}, "51 03", "DIVXU.B R0H,R3"},
        {5, 4, {DIVXU, 1, {reg(E(1)), reg(2)}}, "53 92", "DIVXU.W E1,ER2"},
        {5, 4, {DIVXS, 1, {reg(1), reg(2)}}, "01 D0 53 12", "DIVXS.W R1,ER2"},
        {5, 4, {MULXS, 0, {reg(RL(1)), reg(2)}}, "01 C0 50 92", "MULXS.B R1L,R2"},
        {5, 4, {MULXS, 1, {reg(3), reg(4)}}, "01 C0 52 34", "MULXS.W R3,ER4"},
        {2, 0, {DIVXS, 0, {reg(RL(1)), reg(2)}}, "01 D0 51 92", "DIVXS.B R1L,R2"},
        {5, 4, {MAC, 2, {postinc(0), postinc(1)}}, "01 60 6D 01", "MAC @ER0+,@ER1+"},
        {4, 0, {MAC, 2, {postinc(5), postinc(6)}}, "01 60 6D 56", "MAC @ER5+,@ER6+"},
        {0, 0, {MULXU, 0, {reg(RL(1)), reg(2)}}, "50 92", "MULXU.B R1L,R2"},
    };
    return all;
}

TEST(EmitArithmetic, AluFormsByHand) { expect_forms(alu_cases()); }
TEST(EmitArithmetic, UnaryAndShiftFormsByHand) { expect_forms(unary_cases()); }
TEST(EmitArithmetic, MultiplyFormsByHand) { expect_forms(multiply_cases()); }

// SUB.W R1,R2 is 19 12 on every CPU code; OR.W R1,R2 is 64 12 on codes 2
// to 7, and codes 0 and 1 have no word OR.
TEST(EmitArithmetic, WordPairsOnEveryCpuCode) {
    for (int cpu = 0; cpu <= 7; ++cpu) {
        // MOD has to fit the CPU code: code 3 runs with 2, codes 5 and 7 with 4, and the others
        // with 0. The tables above pair them the same way, as in {5, 4}, {7, 4} and {4, 0}.
        int mod = cpu == 3 ? 2 : cpu == 5 || cpu == 7 ? 4 : 0;
        Object sub(cpu, mod, {{SUB, 1, {reg(1), reg(2)}}});
        // A stop code of -1 means that the emitter ran through without stopping. ASSERT leaves the
        // whole test, so a refusal here also skips the CPU codes that follow, but it keeps the
        // byte comparison from reporting on code that was not finished.
        ASSERT_EQ(sub.st.code, -1) << cpu << sub.st.out;
        EXPECT_EQ(sub.code, from_hex("19 12")) << cpu;
        // The object is built on every CPU code, including the two that refuse the instruction: a
        // refusal is kept in st and can be examined afterwards like any other result.
        Object orw(cpu, mod, {{OR, 1, {reg(1), reg(2)}}});
        if (cpu >= 2) {
            ASSERT_EQ(orw.st.code, -1) << cpu << orw.st.out;
            EXPECT_EQ(orw.code, from_hex("64 12")) << cpu;
        } else {
            // 11 is the stop code of an internal error; which error it was shows only in the
            // message, so both are checked.
            EXPECT_EQ(orw.st.code, 11) << cpu;
            EXPECT_NE(orw.st.out.find("4723 (?)  INTERNAL ERROR"), std::string::npos) << cpu << orw.st.out;
        }
    }
}

// A row holds a label for the failure message, the CPU code, the instruction and the expected
// error number. The number depends on the instruction family as well as on the cause: MULXS on
// V10E gives 4678, but MULXU.W on V10 gives 4723 and NOT.W on V10 gives 4732.
TEST(EmitArithmetic, Refusals) {
    // Counts must be plain values from a fixed set. ADDS takes 1, 2 or 4 on the extended codes, so
    // #3 is refused, and so is #4 on V10. A frame offset of 2 is refused although 2 itself would
    // be accepted, since its final value is not the one written in the operand.
    expect_refusals({
        {"OR.W pair on V10", 0, {OR, 1, {reg(1), reg(2)}}, 4723},
        {"OR.W pair on V10E", 1, {OR, 1, {reg(1), reg(2)}}, 4723},
        {"AND.W pair on V10", 0, {AND, 1, {reg(1), reg(2)}}, 4723},
        {"SUB.B immediate", 5, {SUB, 0, {imm(1), reg(RL(0))}}, 4722},
        {"ADD with one operand", 5, {ADD, 0, {reg(RL(0))}}, 4721},
        {"ADD into memory", 5, {ADD, 1, {reg(1), ind(2)}}, 4722},
        {"ADD from memory", 5, {ADD, 1, {ind(1), reg(2)}}, 4722},
        {"ADDX.W pair", 5, {ADDX, 1, {reg(1), reg(2)}}, 4723},
        {"SUBX.L immediate", 5, {SUBX, 2, {imm(1), reg(2)}}, 4722},
        {"size code 3", 5, {ADD, 3, {reg(1), reg(2)}}, 4722},
        {"ADD.W immediate on V10", 0, {ADD, 1, {imm(1), reg(1)}}, 4722},
        {"CMP.W immediate on V10E", 1, {CMP, 1, {imm(1), reg(1)}}, 4722},
        {"MULXU.W on V10", 0, {MULXU, 1, {reg(1), reg(2)}}, 4723},
        {"MULXU of an immediate", 5, {MULXU, 0, {imm(1), reg(2)}}, 4723},
        {"MULXS.L", 5, {MULXS, 2, {reg(1), reg(2)}}, 4944},
        // The word forms' product or dividend is an ERd: an En has no field.
        {"MULXU.W into E2", 5, {MULXU, 1, {reg(1), reg(E(2))}}, 4723},
        {"DIVXU.W into E2", 2, {DIVXU, 1, {reg(1), reg(E(2))}}, 4723},
        {"MULXU.B into a field of 8 to 15 on V10", 0, {MULXU, 0, {reg(RL(1)), reg(E(1))}}, 4723},
        {"DIVXU.B into a field of 8 to 15 on V10E", 1, {DIVXU, 0, {reg(RL(1)), reg(E(1))}}, 4723},
        {"MULXS.W into E2", 5, {MULXS, 1, {reg(1), reg(E(2))}}, 4944},
        {"DIVXS.W into E2", 7, {DIVXS, 1, {reg(1), reg(E(2))}}, 4944},
        {"DIVXS from memory", 5, {DIVXS, 1, {ind(1), reg(2)}}, 4944},
        {"MULXS on V10E", 1, {MULXS, 0, {reg(RL(1)), reg(2)}}, 4678},
        {"MAC of registers", 5, {MAC, 2, {reg(1), reg(2)}}, 4944},
        {"MAC on V400N", 6, {MAC, 2, {postinc(0), postinc(1)}}, 4678},
        {"MAC on V20XA", 3, {MAC, 2, {postinc(0), postinc(1)}}, 4678},
        {"ADDS #3", 5, {ADDS, 2, {imm(3), reg(7)}}, 4790},
        {"INC.W #3", 5, {INC, 1, {imm(3), reg(1)}}, 4790},
        {"DEC.L #0", 5, {DEC, 2, {imm(0), reg(1)}}, 4790},
        {"ADDS #4 on V10", 0, {ADDS, 1, {imm(4), reg(7)}}, 4790},
        {"ADDS of a label", 5, {ADDS, 2, {labelled(ea_imm, 0), reg(7)}}, 4790},
        {"ADDS of a frame offset", 5, {ADDS, 2, {imm(2, opf_frame), reg(7)}}, 4790},
        {"INC.W without a count", 5, {INC, 1, {reg(1)}}, 4732},
        {"NOT of an immediate", 5, {NOT, 0, {imm(1)}}, 4732},
        {"NOT.W on V10", 0, {NOT, 1, {reg(1)}}, 4732},
        {"EXTU.B", 5, {EXTU, 0, {reg(RL(1))}}, 4732},
        {"ADDS.W on V480A", 5, {ADDS, 1, {imm(1), reg(1)}}, 4732},
        {"EXTU on V10E", 1, {EXTU, 1, {reg(1)}}, 4678},
        {"SHLL.B #2 on V20XN", 2, {SHLL2, 0, {reg(RL(0))}}, 4678},
        {"SHAL.L #2 on V20XA", 3, {SHAL2, 2, {reg(2)}}, 4678},
    });
}

TEST(EmitArithmetic, QzasmAssemblesTheTextToTheSameBytes) {
    // A copy is needed because the other two tables are appended to it; the accessor returns a
    // const reference to the shared table.
    std::vector<InsnCase> all = alu_cases();
    all.insert(all.end(), unary_cases().begin(), unary_cases().end());
    all.insert(all.end(), multiply_cases().begin(), multiply_cases().end());
    // No row in the three tables has a labelled operand, so the whole list can go to qzasm. A row
    // with one would have to be left out first, as the branch tests do.
    expect_qzasm_agrees(all);
}

}  // namespace
