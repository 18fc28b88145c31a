// The evaluator's instruction table and executor: the semantics the code
// generator relies on, the flag effects, the branch conditions, and every
// form the assembler writes decoding back to the operation it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/eval/eval.h"
#include "tests/harness/harness.h"

using namespace qzeval;
using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

namespace {

constexpr std::uint32_t kCode = 0x1000, kData = 0x2000, kStack = 0x3000;

// A machine of `cpu` with `code` at H'1000 followed by SLEEP, and RAM at
// H'2000-H'2FFF (data) under the stack at H'3000.
struct Rig {
    Machine m;
    const Decoder& d;
    explicit Rig(const char* cpu, const std::vector<std::uint8_t>& code) : d(Decoder::of(find_cpu(cpu)->group)) {
        m.cpu = find_cpu(cpu);
        m.width = m.cpu->default_width;
        m.amask = m.width >= 32 ? 0xFFFFFFFFu : ((1u << m.width) - 1);
        std::uint32_t a = kCode;
        for (std::uint8_t b : code) m.mem.load(a++, b);
        m.mem.load(a++, 0x01);
        m.mem.load(a++, 0x80);
        m.mem.allow_range(kData, kStack - kData);
        m.pc = kCode;
        m.er[7] = kStack;
    }
    void go() { run(m, d, 10000); }
};

TEST(EvalIsa, MultiplyAndDivideUseTheHalvesTheCompilerExpects) {
    {   // DIVXU.B R1L,R0: quotient in R0L, remainder in R0H
        Rig r("V480A", {0x51, 0x90});
        r.m.er[0] = 0x0064;
        r.m.er[1] = 0x07;
        r.go();
        EXPECT_EQ(r.m.halt, Halt::sleep);
        EXPECT_EQ(r.m.er[0] & 0xFFFF, 0x020Eu);
    }
    {   // MULXU.B R1L,R0: the multiplicand in R0L, the whole R0 written
        Rig r("V10", {0x50, 0x90});
        r.m.er[0] = 0xAB10;
        r.m.er[1] = 0x10;
        r.go();
        EXPECT_EQ(r.m.er[0] & 0xFFFF, 0x0100u);
    }
    {   // MULXU.W R1,ER2
        Rig r("V20XA", {0x52, 0x12});
        r.m.er[2] = 0xFFFF1234;
        r.m.er[1] = 0x0100;
        r.go();
        EXPECT_EQ(r.m.er[2], 0x00123400u);
    }
    {   // DIVXU.W R1,ER2 and DIVXS.W R1,ER2
        Rig r("V480N", {0x53, 0x12, 0x01, 0xD0, 0x53, 0x13});
        r.m.er[2] = 100000;
        r.m.er[1] = 7;
        r.m.er[3] = std::uint32_t(-100);
        r.go();
        EXPECT_EQ(r.m.er[2], (5u << 16) | 14285u);
        EXPECT_EQ(r.m.er[3], (std::uint32_t(std::uint16_t(-2)) << 16) | std::uint16_t(-14));
    }
}

TEST(EvalIsa, EepmovCopiesR4LBytesFromEr5ToEr6) {
    Rig r("V480A", {0x7B, 0x5C, 0x59, 0x8F});
    for (int i = 0; i < 4; ++i) r.m.mem.write(kData + i, std::uint8_t(0xA0 + i));
    r.m.er[4] = 0x1203;   // R4L = 3
    r.m.er[5] = kData;
    r.m.er[6] = kData + 0x100;
    r.go();
    std::uint8_t b = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.m.mem.read(kData + 0x100 + i, b));
        EXPECT_EQ(b, 0xA0 + i);
    }
    ASSERT_TRUE(r.m.mem.read(kData + 0x103, b));
    EXPECT_EQ(b, 0);   // the fourth byte is not copied
    EXPECT_EQ(r.m.er[4], 0x1200u);
    EXPECT_EQ(r.m.er[5], kData + 3);
    EXPECT_EQ(r.m.er[6], kData + 0x103);
}

// Runs `code` (ending in MOV.B #1,R3L for "not taken") and says whether R3L
// stayed 0.
TEST(EvalIsa, FlagsTheCodeGeneratorTests) {
    // BTST #0,R0L of a zero bit; BEQ +2 skips MOV.B #1,R3L.
    Rig btst("V10", {0x73, 0x08, 0x47, 0x02, 0xFB, 0x01});
    btst.m.er[0] = 0xFE;
    btst.go();
    EXPECT_EQ(btst.m.er[3] & 0xFF, 0u) << "BEQ not taken after BTST of a zero bit";

    // ADD.W R1,R0 with H'7FFF + 1 sets V: BVS taken; STC CCR,R2L; BTST #1,R2L
    // leaves Z clear.
    Rig add("V480A", {0x09, 0x10, 0x49, 0x02, 0xFB, 0x01, 0x02, 0x0A, 0x73, 0x1A});
    add.m.er[0] = 0x7FFF;
    add.m.er[1] = 1;
    add.go();
    EXPECT_EQ(add.m.er[0] & 0xFFFF, 0x8000u);
    EXPECT_EQ(add.m.er[3] & 0xFF, 0u) << "BVS not taken";
    EXPECT_EQ(add.m.ccr & f_z, 0) << "V is not CCR bit 1";

    // ORC #1 sets C, ANDC #H'DE clears it (and H).
    Rig andc("V20XN", {0x04, 0x21, 0x06, 0xDE});
    andc.go();
    EXPECT_EQ(andc.m.ccr & (f_c | f_h), 0);

    // XORC #1 flips C both ways.
    Rig xorc("V20XN", {0x05, 0x01, 0x02, 0x0A, 0x05, 0x01});
    xorc.m.ccr = 0x80;
    xorc.go();
    EXPECT_EQ(xorc.m.er[2] & 0x01, 1u);
    EXPECT_EQ(xorc.m.ccr & f_c, 0);

    // CMP.W R1,R0 (R0 < R1 unsigned: C set, N set) then ADDS #4,ER0 keeps
    // the flags of the CMP.
    Rig adds("V480A", {0x1D, 0x10, 0x02, 0x0A, 0x0B, 0x90});
    adds.m.er[0] = 1;
    adds.m.er[1] = 2;
    adds.go();
    EXPECT_EQ(adds.m.er[0], 5u);
    EXPECT_EQ(adds.m.ccr, adds.m.er[2] & 0xFF);
    EXPECT_EQ(adds.m.ccr & (f_c | f_n), f_c | f_n);

    // MOV, INC and DEC set Z from the result.
    Rig inc("V480A", {0x0B, 0x50});   // INC.W #1,R0 from H'FFFF
    inc.m.er[0] = 0xFFFF;
    inc.go();
    EXPECT_NE(inc.m.ccr & f_z, 0);
}

// Branch condition k and k XOR 1 are opposites for every N, Z, V, C; a few
// conditions against their definitions.
TEST(EvalIsa, BranchConditions) {
    for (int k = 0; k < 16; ++k) {
        for (int flags = 0; flags < 16; ++flags) {
            bool taken[2];
            for (int j = 0; j < 2; ++j) {
                // LDC #ccr,CCR; Bcc +2; MOV.B #1,R3L
                std::uint8_t ccr = std::uint8_t(((flags & 8) ? f_n : 0) | ((flags & 4) ? f_z : 0) |
                                                 ((flags & 2) ? f_v : 0) | ((flags & 1) ? f_c : 0));
                Rig r("V480A", {0x07, ccr, std::uint8_t(0x40 | (k ^ j)), 0x02, 0xFB, 0x01});
                r.go();
                taken[j] = (r.m.er[3] & 0xFF) == 0;
            }
            EXPECT_NE(taken[0], taken[1]) << "condition " << k << " flags " << flags;
            bool n = flags & 8, z = flags & 4, v = flags & 2, c = flags & 1;
            bool expect = true;
            switch (k) {
            case 0: expect = true; break;
            case 2: expect = !c && !z; break;
            case 4: expect = !c; break;
            case 7: expect = z; break;
            case 9: expect = v; break;
            case 12: expect = n == v; break;
            case 13: expect = n != v; break;
            case 14: expect = !z && n == v; break;
            case 15: expect = z || n != v; break;
            default: continue;
            }
            EXPECT_EQ(taken[0], expect) << "condition " << k << " flags " << flags;
        }
    }
}

TEST(EvalIsa, CarryChainsThroughAddxSubxAndRotx) {
    // 32-bit add on the base core by bytes: H'00FF_FFFF + 1 in R1:R0.
    Rig add("V10", {0x88, 0x01, 0x90, 0x00, 0x99, 0x00, 0x91, 0x00});   // ADD.B #1,R0L; ADDX #0,R0H; ADDX R1L; ADDX R1H
    add.m.er[0] = 0xFFFF;
    add.m.er[1] = 0x00FF;
    add.go();
    EXPECT_EQ(add.m.er[0] & 0xFFFF, 0u);
    EXPECT_EQ(add.m.er[1] & 0xFFFF, 0x0100u);
    EXPECT_EQ(add.m.ccr & f_z, 0);   // ADDX keeps Z clear once a byte was non-zero

    // SHLL.B R0L then ROTXL.B R0H: a 16-bit shift through C.
    Rig sh("V10", {0x10, 0x08, 0x12, 0x00});
    sh.m.er[0] = 0x01C0;
    sh.go();
    EXPECT_EQ(sh.m.er[0] & 0xFFFF, 0x0380u);

    // SHAL sets V when the sign changes; SHAR keeps the sign.
    Rig shal("V480A", {0x10, 0x88, 0x11, 0x89});
    shal.m.er[0] = 0x0040;   // R0L = H'40 -> H'80: V; R0H = 0 ... SHAR.B R1L
    shal.m.er[1] = 0x0081;
    shal.go();
    EXPECT_EQ(shal.m.er[0] & 0xFF, 0x80u);
    EXPECT_EQ(shal.m.er[1] & 0xFF, 0xC0u);
    EXPECT_NE(shal.m.ccr & f_c, 0);
}

TEST(EvalIsa, ExtendAndStackForms) {
    // EXTS.L ER0; EXTU.W R1; PUSH.L ER0; POP.W R2; POP.W R3
    Rig r("V480A", {0x17, 0xF0, 0x17, 0x51, 0x01, 0x00, 0x6D, 0xF0, 0x6D, 0x72, 0x6D, 0x73});
    r.m.er[0] = 0x1234F000;
    r.m.er[1] = 0x1234ABCD;
    r.go();
    EXPECT_EQ(r.m.er[0], 0xFFFFF000u);
    EXPECT_EQ(r.m.er[1], 0x123400CDu);
    EXPECT_EQ(r.m.er[2] & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(r.m.er[3] & 0xFFFF, 0xF000u);
    EXPECT_EQ(r.m.er[7], kStack);
    // STM.L (ER4-ER6),@-SP then LDM.L @SP+,(ER0-ER2) moves the three.
    Rig s("V400A", {0x01, 0x20, 0x6D, 0xF4, 0x01, 0x20, 0x6D, 0x72});
    s.m.er[4] = 4; s.m.er[5] = 5; s.m.er[6] = 6;
    s.go();
    EXPECT_EQ(s.m.er[0], 4u);
    EXPECT_EQ(s.m.er[1], 5u);
    EXPECT_EQ(s.m.er[2], 6u);
    std::uint8_t b = 0;
    ASSERT_TRUE(s.m.mem.read(kStack - 12 + 3, b));
    EXPECT_EQ(b, 6);   // pushed in register order: ER6 at the lowest address
}

TEST(EvalIsa, CallAndReturnBySizeOfTheAddressMode) {
    // BSR +2 over SLEEP to RTS; normal mode pushes 2 bytes, advanced 4.
    for (const char* cpu : {"V20XN", "V20XA"}) {
        Rig r(cpu, {0x55, 0x02, 0x01, 0x80, 0x6D, 0x73, 0x6D, 0xF3, 0x54, 0x70});
        r.go();
        EXPECT_EQ(r.m.halt, Halt::sleep) << cpu;
        EXPECT_EQ(r.m.halt_pc, kCode + 2) << cpu;
        EXPECT_EQ(r.m.er[3] & 0xFFFF, r.m.cpu->advanced ? 0x0000u : 0x1002u) << cpu;
    }
}

// ---------------------------------------------------------------- cross-check with qzasm
struct AsmCase {
    const char* text;   // one source line
    const char* op;     // operation expected (op_names)
    int size;           // operation size, 0 for none
};

bool m_base(const char* cpu) { return find_cpu(cpu)->group == g_base; }

// Assembles the lines for `cpu`, links at H'1000 and reads the S-records
// back; each instruction must decode to its operation and size and the
// lengths must add up to the code.
void cross_check(const char* cpu, const std::vector<AsmCase>& cases) {
    TempDir dir;
    std::string src = std::string("        .CPU ") + cpu + "\n        .SECTION P,CODE,ALIGN=2\n_main:\n";
    for (const AsmCase& c : cases) {
        std::string line = c.text;
        // The base core names its 16-bit address registers Rn.
        if (m_base(cpu))
            for (std::size_t p = line.find("ER"); p != std::string::npos; p = line.find("ER", p)) line.erase(p, 1);
        src += "        " + line + "\n";
    }
    src += "L:      NOP\n        .END _main\n";
    dir.write("m.src", src);
    RunOptions o;
    o.cwd = dir.path();
    RunResult a = qztest::run("qzasm", {"m.src"}, o);
    ASSERT_EQ(a.exit_code, 0) << cpu << "\n" << a.out;
    dir.write("m.sub", "INPUT m\nSTART P@1000\nOUTPUT m\nEXIT\n");
    ASSERT_EQ(qztest::run("qzlink", {"-subcommand=m.sub"}, o).exit_code, 0);
    ASSERT_EQ(qztest::run("qzconv", {"m.ABS"}, o).exit_code, 0);
    Machine m;
    m.cpu = find_cpu(cpu);
    bool has_entry = false;
    std::uint32_t entry = 0;
    std::string error;
    ASSERT_TRUE(read_srecords(dir.file("m.MOT"), m, has_entry, entry, error)) << error;
    const Decoder& d = Decoder::of(m.cpu->group);
    std::uint32_t at = 0x1000;
    for (const AsmCase& c : cases) {
        std::uint8_t bytes[max_insn] = {};
        int avail = 0;
        while (avail < max_insn && m.mem.read(at + avail, bytes[avail])) ++avail;
        const Form* f = d.decode(bytes, avail);
        ASSERT_NE(f, nullptr) << cpu << ": " << c.text << " does not decode";
        EXPECT_STREQ(op_names[f->op], c.op) << cpu << ": " << c.text << " decodes as " << f->text;
        EXPECT_EQ(f->size, c.size) << cpu << ": " << c.text << " decodes as " << f->text;
        at += f->len;
    }
    std::uint8_t b0 = 0, b1 = 0;
    ASSERT_TRUE(m.mem.read(at, b0) && m.mem.read(at + 1, b1)) << cpu << ": lengths do not add up";
    EXPECT_EQ(b0, 0x00) << cpu << ": lengths do not add up";
    EXPECT_EQ(b1, 0x00) << cpu << ": lengths do not add up";
}

const std::vector<AsmCase> kCommon = {
    {"MOV.B R1H,R2L", "MOV", 1}, {"MOV.W R1,R2", "MOV", 2}, {"MOV.B #H'12,R3H", "MOV", 1},
    {"MOV.W #H'1234,R4", "MOV", 2}, {"MOV.B @H'FF20:8,R0L", "MOV", 1}, {"MOV.B R0L,@H'FF20:8", "MOV", 1},
    {"MOV.B @ER1,R0L", "MOV", 1}, {"MOV.B R0L,@ER1", "MOV", 1}, {"MOV.W @ER1+,R0", "MOV", 2},
    {"MOV.W R0,@-ER7", "MOV", 2}, {"MOV.B @(4:16,ER2),R1L", "MOV", 1}, {"MOV.W R1,@(-2:16,ER6)", "MOV", 2},
    {"MOV.B @H'1234:16,R2H", "MOV", 1}, {"MOV.W R2,@H'1234:16", "MOV", 2},
    {"ADD.B #5,R0L", "ADD", 1}, {"ADD.B R1L,R0L", "ADD", 1}, {"ADD.W R1,R0", "ADD", 2},
    {"ADDX #1,R0H", "ADDX", 1}, {"ADDX R1H,R0H", "ADDX", 1}, {"SUB.B R1L,R0L", "SUB", 1},
    {"SUB.W R1,R0", "SUB", 2}, {"SUBX #1,R0H", "SUBX", 1}, {"SUBX R2L,R2H", "SUBX", 1},
    {"CMP.B #7,R2L", "CMP", 1}, {"CMP.B R1L,R2L", "CMP", 1}, {"CMP.W R1,R2", "CMP", 2},
    {"AND.B #H'0F,R0L", "AND", 1}, {"AND.B R1L,R0L", "AND", 1}, {"OR.B #1,R0L", "OR", 1},
    {"OR.B R1L,R0L", "OR", 1}, {"XOR.B #1,R0L", "XOR", 1}, {"XOR.B R1L,R0L", "XOR", 1},
    {"INC.B R0L", "INC", 1}, {"DEC.B R0H", "DEC", 1}, {"DAA R0L", "DAA", 1}, {"DAS R0L", "DAS", 1},
    {"NOT.B R0L", "NOT", 1}, {"NEG.B R0L", "NEG", 1}, {"MULXU.B R1L,R2", "MULXU", 1},
    {"DIVXU.B R1L,R2", "DIVXU", 1}, {"SHLL.B R0L", "SHLL", 1}, {"SHLR.B R0L", "SHLR", 1},
    {"SHAL.B R0L", "SHAL", 1}, {"SHAR.B R0L", "SHAR", 1}, {"ROTL.B R0L", "ROTL", 1},
    {"ROTR.B R0L", "ROTR", 1}, {"ROTXL.B R0L", "ROTXL", 1}, {"ROTXR.B R0L", "ROTXR", 1},
    {"BSET #3,R0L", "BSET", 1}, {"BCLR R1L,R0H", "BCLR", 1}, {"BNOT #7,R2L", "BNOT", 1},
    {"BTST #0,R0L", "BTST", 1}, {"BAND #1,R2H", "BAND", 1}, {"BIAND #1,R2H", "BIAND", 1},
    {"BOR #2,R0L", "BOR", 1}, {"BIOR #2,R0L", "BIOR", 1}, {"BXOR #2,R0L", "BXOR", 1},
    {"BIXOR #2,R0L", "BIXOR", 1}, {"BLD #7,R0L", "BLD", 1}, {"BILD #7,R0L", "BILD", 1},
    {"BST #7,R0H", "BST", 1}, {"BIST #7,R0H", "BIST", 1}, {"BSET R1L,@ER2", "BSET", 1},
    {"BTST #7,@H'FFE0:8", "BTST", 1}, {"BCLR #0,@ER3", "BCLR", 1},
    {"LDC #H'80,CCR", "LDC", 1}, {"LDC R0L,CCR", "LDC", 1}, {"STC CCR,R0L", "STC", 1},
    {"ANDC #H'DE,CCR", "ANDC", 1}, {"ORC #1,CCR", "ORC", 1}, {"XORC #1,CCR", "XORC", 1},
    {"BRA B1\nB1:", "Bcc", 0}, {"BNE B2\nB2:", "Bcc", 0}, {"BSR B3\nB3:", "BSR", 0}, {"JMP @ER1", "JMP", 0},
    {"JSR @ER2", "JSR", 0}, {"JMP @@H'10:8", "JMP", 0}, {"RTS", "RTS", 0}, {"RTE", "RTE", 0},
    {"NOP", "NOP", 0}, {"SLEEP", "SLEEP", 0}, {"EEPMOV.B", "EEPMOV", 1},
};

const std::vector<AsmCase> kWide = {
    {"MOV.L ER1,ER2", "MOV", 4}, {"MOV.L #H'12345678,ER3", "MOV", 4}, {"MOV.L @ER1,ER2", "MOV", 4},
    {"MOV.L ER2,@ER1", "MOV", 4}, {"MOV.L @ER7+,ER2", "MOV", 4}, {"MOV.L ER2,@-ER7", "MOV", 4},
    {"MOV.L @(8:16,ER1),ER2", "MOV", 4}, {"MOV.L ER2,@(8:16,ER1)", "MOV", 4},
    {"ADD.W #H'1234,R1", "ADD", 2}, {"ADD.L ER1,ER2", "ADD", 4}, {"ADD.L #5,ER2", "ADD", 4},
    {"SUB.W #3,E1", "SUB", 2}, {"SUB.L ER1,ER2", "SUB", 4}, {"SUB.L #5,ER2", "SUB", 4},
    {"CMP.W #3,R1", "CMP", 2}, {"CMP.L ER1,ER2", "CMP", 4}, {"CMP.L #5,ER2", "CMP", 4},
    {"AND.W R1,R2", "AND", 2}, {"AND.W #1,R2", "AND", 2}, {"AND.L ER1,ER2", "AND", 4},
    {"AND.L #1,ER2", "AND", 4}, {"OR.W R1,R2", "OR", 2}, {"OR.L ER1,ER2", "OR", 4},
    {"XOR.W #1,E2", "XOR", 2}, {"XOR.L #1,ER2", "XOR", 4},
    {"INC.W #1,R0", "INC", 2}, {"INC.W #2,E0", "INC", 2}, {"INC.L #1,ER0", "INC", 4},
    {"DEC.L #2,ER0", "DEC", 4}, {"DEC.W #1,R5", "DEC", 2},
    {"ADDS #1,ER0", "ADDS", 4}, {"ADDS #2,ER0", "ADDS", 4}, {"ADDS #4,ER7", "ADDS", 4},
    {"SUBS #4,ER7", "SUBS", 4}, {"EXTS.W R1", "EXTS", 2}, {"EXTS.L ER1", "EXTS", 4},
    {"EXTU.W R1", "EXTU", 2}, {"EXTU.L ER1", "EXTU", 4}, {"NOT.W R1", "NOT", 2}, {"NEG.L ER1", "NEG", 4},
    {"MULXU.W R1,ER2", "MULXU", 2}, {"DIVXU.W R1,ER2", "DIVXU", 2}, {"MULXS.B R1L,R2", "MULXS", 1},
    {"MULXS.W R1,ER2", "MULXS", 2}, {"DIVXS.B R1L,R2", "DIVXS", 1}, {"DIVXS.W R1,ER2", "DIVXS", 2},
    {"SHLL.W R1", "SHLL", 2}, {"SHLR.L ER1", "SHLR", 4}, {"SHAR.L ER1", "SHAR", 4},
    {"ROTXL.W E1", "ROTXL", 2}, {"ROTR.L ER1", "ROTR", 4},
    {"PUSH.L ER6", "MOV", 4}, {"POP.L ER6", "MOV", 4}, {"PUSH.W R6", "MOV", 2}, {"POP.W R6", "MOV", 2},
    {"BEQ L:16", "Bcc", 0}, {"BSR L:16", "BSR", 0}, {"TRAPA #2", "TRAPA", 0},
    {"LDC.W @ER1,CCR", "LDC", 2}, {"STC.W CCR,@-ER7", "STC", 2}, {"LDC.W @ER7+,CCR", "LDC", 2},
    {"EEPMOV.W", "EEPMOV", 2},
};

const std::vector<AsmCase> kAdvanced = {
    {"MOV.B @H'123456,R0L", "MOV", 1}, {"MOV.W R0,@H'123456", "MOV", 2},
    {"MOV.L @H'123456,ER0", "MOV", 4}, {"MOV.L ER0,@H'123456", "MOV", 4},
    {"MOV.B @(H'12345,ER1),R0L", "MOV", 1}, {"MOV.W R0,@(H'12345,ER1)", "MOV", 2},
    {"MOV.L @(H'12345,ER1),ER2", "MOV", 4}, {"MOV.L ER2,@(H'12345,ER1)", "MOV", 4},
    {"JMP @L", "JMP", 0}, {"JSR @L", "JSR", 0},
};

const std::vector<AsmCase> kLine = {
    {"STM.L (ER4-ER6),@-SP", "STM", 4}, {"LDM.L @SP+,(ER4-ER6)", "LDM", 4},
    {"STM.L (ER0-ER1),@-SP", "STM", 4}, {"TAS @ER2", "TAS", 1},
    {"SHLL.B #2,R0L", "SHLL", 1}, {"SHAL.L #2,ER1", "SHAL", 4}, {"ROTR.W #2,R3", "ROTR", 2},
    {"STC EXR,R0L", "STC", 1}, {"LDC R0L,EXR", "LDC", 1}, {"ORC #H'80,EXR", "ORC", 1},
    {"ANDC #H'F8,EXR", "ANDC", 1}, {"LDC.W @ER1,EXR", "LDC", 2},
    {"BSET #3,@H'FFFF12:16", "BSET", 1}, {"BTST #3,@H'12345678:32", "BTST", 1},
    {"BCLR R1L,@H'FFFF12:16", "BCLR", 1},
};

const std::vector<AsmCase> kMac = {
    {"MAC @ER0+,@ER1+", "MAC", 2}, {"CLRMAC", "CLRMAC", 0}, {"LDMAC ER1,MACH", "LDMAC", 4},
    {"LDMAC ER1,MACL", "LDMAC", 4}, {"STMAC MACH,ER2", "STMAC", 4}, {"STMAC MACL,ER2", "STMAC", 4},
};

std::vector<AsmCase> join(std::initializer_list<const std::vector<AsmCase>*> parts) {
    std::vector<AsmCase> all;
    for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
    return all;
}

TEST(EvalIsa, AssemblerFormsDecodeBackOnEveryCpuType) {
    cross_check("V10", kCommon);
    cross_check("V20XN", join({&kCommon, &kWide}));
    cross_check("V20XA", join({&kCommon, &kWide, &kAdvanced}));
    cross_check("V480N", join({&kCommon, &kWide, &kLine, &kMac}));
    cross_check("V480A", join({&kCommon, &kWide, &kAdvanced, &kLine, &kMac}));
    cross_check("V400A", join({&kCommon, &kWide, &kAdvanced, &kLine}));
}

// No two forms of one CPU group match the same bytes: the table decides
// every instruction one way.
TEST(EvalIsa, FormsDoNotOverlap) {
    const std::vector<Form>& all = forms();
    for (std::uint8_t g : {g_base, g_ext, g_mac, g_line}) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                const Form &a = all[i], &b = all[j];
                if (!(a.groups & g) || !(b.groups & g)) continue;
                bool disjoint = false;
                for (int k = 0; k < std::min(a.len, b.len); ++k)
                    if ((a.match[k] ^ b.match[k]) & a.mask[k] & b.mask[k]) disjoint = true;
                EXPECT_TRUE(disjoint) << a.text << " and " << b.text << " overlap (row " << i << ", " << j << ")";
            }
        }
    }
}

} // namespace

namespace {

// With the check on, every RTS ends the innermost call with SP where it
// was before the call; a function that leaves a word on the stack stops the
// run there. Without it the same code runs on to its SLEEP.
TEST(EvalIsa, ReturnsAreCheckedAgainstTheirCalls) {
    // BSR f; SLEEP; f: PUSH.W R0; POP.W R0; RTS (balanced)
    Rig good("V20XN", {0x55, 0x02, 0x01, 0x80, 0x6D, 0xF0, 0x6D, 0x70, 0x54, 0x70});
    good.m.check_sp = true;
    good.go();
    EXPECT_EQ(good.m.halt, Halt::sleep);
    // f: MOV.W @ER7,R1 (the return address); MOV.W R1,@-ER7; RTS: the RTS
    // returns to the right place but leaves one word behind.
    const std::vector<std::uint8_t> unbalanced = {0x55, 0x02, 0x01, 0x80, 0x69, 0x71, 0x6D, 0xF1, 0x54, 0x70};
    Rig unchecked("V20XN", unbalanced);
    unchecked.go();
    EXPECT_EQ(unchecked.m.halt, Halt::sleep);
    EXPECT_EQ(unchecked.m.er[7], kStack - 2);
    Rig bad("V20XN", unbalanced);
    bad.m.check_sp = true;
    bad.go();
    EXPECT_EQ(bad.m.halt, Halt::stack_mismatch);
    EXPECT_EQ(bad.m.halt_pc, kCode + 8);
    std::string text = report(bad.m);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "halt: STACK MISMATCH at 00001008 (SP 00002FFE, before the call 00003000)");
}

} // namespace
