// Assignment and block copies on real sources through qzcc (fixture K):
// the register road of a scalar, the block-move instruction with its fixed
// registers, the unrolled and looped copies of the speed option, the
// double move, and the run-time routines the copies fall back to.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

// A source compiled for a CPU type: the trace has the lines in order, none
// of the absent ones, no message, and qzcc ends with 0.
struct Selected {
    const char* cpu;
    const char* source;
    std::vector<std::string> lines;
    std::vector<std::string> absent = {};
};

void expect_selected(const std::vector<Selected>& cases) {
    for (const Selected& c : cases) {
        fixk::Fixture k;
        EXPECT_TRUE(k.selects(c.cpu, c.source, c.lines, c.absent));
        EXPECT_EQ(k.last.exit_code, 0) << k.text();
    }
}

// A scalar goes through one register: load, then store.
TEST(ExprAssign, ScalarGoesThroughOneRegister) {
    expect_selected({
        {"V20XN", "int a, b; void f(void) { a = b; }\n", {"MOV\\.W +@L[0-9]+,R([0-6])\\b", "MOV\\.W +R[0-6],@L[0-9]+"}},
        {"V20XN", "char a, b; void f(void) { a = b; }\n", {"MOV\\.B +@L[0-9]+,R[0-6][LH]", "MOV\\.B +R[0-6][LH],@L[0-9]+"}},
        {"V20XA", "long a, b; void f(void) { a = b; }\n", {"MOV\\.L +@L[0-9]+,ER[0-6]", "MOV\\.L +ER[0-6],@L[0-9]+"}},
        {"V20XN", "int a; void f(void) { a = 5; }\n", {"MOV\\.W +#5,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+"}},
        {"V20XN", "int a; void f(void) { a = 0; }\n", {"SUB\\.W +R([0-6]),R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+"}},
        // A long on class 0 is moved word by word, high word first.
        {"V10", "long a, b; void f(void) { a = b; }\n",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+ ", "MOV\\.W +@L[0-9]+\\+2,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+\\+2"}},
    });
}

// Optimised code: a parameter's entry copy loads the argument register
// straight into the variable's register (not through a work register), and
// a value made in a register variable's own register (a constant, a
// cleared register) is not moved onto itself.
TEST(ExprAssign, RegisterVariableTakesItsValueInPlace) {
    struct Case {
        const char* cpu;
        const char* source;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const char* bits = "int f(int x) { int c = 0; while (x) { c += x & 1; x >>= 1; } return c; }\n";
    const char* crc =
        "unsigned int crc(const unsigned char *p, unsigned int n) { unsigned int c = 0xFFFF; unsigned char i;\n"
        "  while (n--) { c ^= *p++; for (i = 0; i < 8; i++) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1; }\n"
        "  return c; }\n";
    const char* quotient = "long g(long a, long b) { return a / b; }\n";
    const std::string self = "MOV<rep>\\.[BWL] +([A-Z0-9]+),\\1 ";
    const Case cases[] = {
        {"V20XN", bits, {"ENTRY", "MOV\\.W +R0,R[3-6] ", "SUB\\.W +(E[3-6]),\\1 ", "BRANCH\\(BRA\\)"},
         {"MOV\\.W +R0,R[12] ", self}},
        {"V10", bits, {"ENTRY", "MOV\\.W +R0,R[3-6] ", "SUB\\.W +(R[3-6]),\\1 ", "BRANCH\\(BRA\\)"},
         {"MOV\\.W +R0,R[12] ", self}},
        {"V20XN", crc, {"ENTRY", "MOV\\.W +E0,E[3-6] ", "MOV\\.W +R0,R[3-6] ", "MOV\\.W +#-1,R[3-6] ", "SUB\\.B +(R[3-6]L),\\1 "},
         {"MOV\\.W +E0,R[12] ", "MOV\\.W +R0,R[12] ", self}},
        {"V20XA", crc, {"ENTRY", "MOV\\.W +R1,E[3-6] ", "MOV\\.L +ER0,ER[3-6] ", "MOV\\.W +#-1,R[3-6] "},
         {"MOV\\.L +ER0,ER[12] ", self}},
        {"V480N", quotient, {"ENTRY", "MOV\\.L +ER1,ER[3-6] ", "MOV\\.L +ER0,ER[3-6] ", "JSR"},
         {"MOV\\.L +ER[01],ER2 ", self}},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.compile(c.source, c.cpu, true);
        EXPECT_TRUE(k.in_order(c.lines)) << c.cpu << " " << c.source;
        for (const std::string& a : c.absent) EXPECT_FALSE(k.has(a)) << c.cpu << " has " << a << "\n" << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
        EXPECT_EQ(k.last.exit_code, 0) << k.text();
    }
}

// An assignment whose value is used: the value stays in the register that
// stored it, and a chain stores it twice without loading it again.
TEST(ExprAssign, ChainedAssignmentStoresTheSameRegister) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b, c; void f(void) { a = b = c; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R([0-6])\\b", "MOV\\.W +R[0-6],@L[0-9]+", "MOV\\.W +R[0-6],@L[0-9]+"}))
        << k.text();
    EXPECT_EQ(k.count("MOV\\.W +@L"), 1) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// The block-move instruction: the count in R4L or R4, the source address
// in R5, the destination's in R6; not for a 1-byte structure.
TEST(ExprAssign, StructureCopiedWithTheBlockMoveInstruction) {
    const std::string s200 = "struct S { char c[200]; } a, b; void f(void) { a = b; }\n";
    {
        fixk::Fixture k;
        k.compile(s200, "V10", true, "10000000", false, {"-EEPMOV"});
        EXPECT_TRUE(k.in_order({"MOV\\.W +#L[0-9]+,R5\\b", "MOV\\.B +#(-56|200),R4L", "MOV\\.W +#L[0-9]+,R6\\b",
                                "EEPMOV\\.B"}))
            << k.text();
        EXPECT_FALSE(k.has("JSR +@\\$MVN")) << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
    {
        fixk::Fixture k;
        k.compile("struct S { char c[1000]; } a, b; void f(void) { a = b; }\n", "V20XA", true, "10000000", false,
                  {"-EEPMOV"});
        EXPECT_TRUE(k.in_order({"MOV\\.L +#L[0-9]+,ER5", "MOV\\.W +#1000,R4\\b", "MOV\\.L +#L[0-9]+,ER6", "EEPMOV\\.W"}))
            << k.text();
    }
    {
        fixk::Fixture k;
        k.compile("struct S { char c[1]; } a, b; void f(void) { a = b; }\n", "V20XN", true, "10000000", false,
                  {"-EEPMOV"});
        EXPECT_FALSE(k.has("EEPMOV")) << k.text();
        EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+,R[0-6][LH]", "MOV\\.B +R[0-6][LH],@L[0-9]+"})) << k.text();
    }
    {
        // Without the option the run-time routine copies.
        fixk::Fixture k;
        k.gen1("V10", s200);
        EXPECT_FALSE(k.has("EEPMOV")) << k.text();
        EXPECT_TRUE(k.in_order({"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#L[0-9]+,R1\\b", "MOV\\.W +#200,R2\\b",
                                "JSR +@\\$MVN +\\(=L49232\\)"}))
            << k.text();
    }
}

// With a frame pointer, the block move saves it around the instruction
// that leaves R6 past the copy, and the frame is still addressed after it.
TEST(ExprAssign, BlockMoveKeepsTheFramePointer) {
    fixk::Fixture k;
    k.compile("struct S { char c[200]; } a, b; int g; void f(void) { int x; a = b; x = g; g = x; }\n", "V20XN", false,
              "10000000", false, {"-EEPMOV"});
    int push = k.find("PUSH\\.[WL] +E?R6\\b", k.find("ENTRY"));
    int move = k.find("EEPMOV\\.B", push);
    int pop = k.find("POP\\.[WL] +E?R6\\b", move);
    ASSERT_GE(push, 0) << k.text();
    EXPECT_EQ(move, k.find("EEPMOV\\.B")) << k.text();
    EXPECT_GT(move, push) << k.text();
    EXPECT_EQ(pop, move + 1) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Class 0 refuses the block move above 255 bytes: the run-time routine,
// or with the speed option a word loop of 128 passes.
TEST(ExprAssign, LargeStructureOnClassZero) {
    const std::string src = "struct S { int a[128]; } a, b; void f(void) { a = b; }\n";
    {
        fixk::Fixture k;
        k.compile(src, "V10", true, "10000000", false, {"-EEPMOV"});
        EXPECT_FALSE(k.has("EEPMOV")) << k.text();
        EXPECT_TRUE(k.has("JSR +@\\$MVN +\\(=L49232\\)")) << k.text();
    }
    {
        fixk::Fixture k;
        k.compile(src, "V10", true, "10000000", false, {"-EEPMOV", "-SPEED=STRUCT"});
        EXPECT_FALSE(k.has("JSR +@\\$M")) << k.text();
        EXPECT_TRUE(k.in_order({"MOV\\.W +#128,R[0-6]", "LABEL", "MOV\\.W +@R[0-6]\\+,R[0-6]", "MOV\\.W +R[0-6],@R[0-6] ",
                                "ADDS\\.W +#2,R[0-6]", "SUBS\\.W +#1,R[0-6]", "BRANCH\\(BNE\\)"}))
            << k.text();
    }
}

// Doubles: the run-time routine, or with the speed option register moves
// of the pointer width at offsets 0, 2, 4, 6 (class 0) or 0, 4.
TEST(ExprAssign, DoubleMoves) {
    const std::string src = "double a, b; void f(void) { a = b; }\n";
    {
        fixk::Fixture k;
        k.gen1("V10", src);
        EXPECT_TRUE(k.has("JSR +@\\$MV8 +\\(=L49231\\)")) << k.text();
    }
    {
        fixk::Fixture k;
        k.compile(src, "V10", true, "10000000", false, {"-SPEED=STRUCT"});
        EXPECT_FALSE(k.has("JSR +@\\$M")) << k.text();
        EXPECT_TRUE(k.in_order({"MOV\\.W +@R[0-6]\\+,R[0-6]", "@\\(2:16,R[0-6]\\)", "@\\(4:16,R[0-6]\\)",
                                "MOV\\.W +@R[0-6],R[0-6]", "@\\(6:16,R[0-6]\\)"}))
            << k.text();
    }
    {
        fixk::Fixture k;
        k.compile(src, "V20XA", true, "10000000", false, {"-SPEED=STRUCT"});
        EXPECT_EQ(k.count("MOV\\.L +ER[0-6],@"), 2) << k.text();
        EXPECT_TRUE(k.has("MOV\\.L +ER[0-6],@\\(4:16,ER[0-6]\\)")) << k.text();
    }
}

// Structures under the speed option: the single move, unrolled moves and
// the loops by alignment and class.
TEST(ExprAssign, StructureCopiesUnderTheSpeedOption) {
    struct Case {
        const char* cpu;
        const char* source;
        std::vector<std::string> lines;
        int stores;          // MOV stores into the destination, -1 unchecked
        const char* store;   // their pattern
    } cases[] = {
        {"V20XN", "struct S { int a[4]; } a, b; void f(void) { a = b; }\n",
         {"MOV\\.L +@ER[0-6]\\+,ER[0-6]", "MOV\\.L +@ER[0-6],ER[0-6]", "MOV\\.L +ER[0-6],@\\(4:16,E?R[0-6]\\)"}, 2,
         "MOV\\.L +ER[0-6],@"},
        {"V20XN", "struct S { char c[3]; } a, b; void f(void) { a = b; }\n",
         {"MOV\\.B +@ER[0-6]\\+,R[0-6]L", "MOV\\.B +@ER[0-6]\\+,R[0-6]L", "MOV\\.B +@ER[0-6],R[0-6]L",
          "MOV\\.B +R[0-6]L,@\\(2:16,ER[0-6]\\)"},
         3, "MOV\\.B +R[0-6]L,@"},
        {"V20XN", "struct S { int a[5]; } a, b; void f(void) { a = b; }\n",
         {"MOV\\.L +@ER[0-6]\\+,ER[0-6]", "MOV\\.L +@ER[0-6]\\+,ER[0-6]", "MOV\\.W +@ER[0-6],R[0-6]",
          "MOV\\.W +R[0-6],@\\(8:16,ER[0-6]\\)"},
         2, "MOV\\.L +ER[0-6],@"},
        {"V20XA", "struct S { int a[20]; } a, b; void f(void) { a = b; }\n",
         {"MOV\\.L +#10,ER[0-6]", "LABEL", "MOV\\.L +@ER[0-6]\\+,ER[0-6]", "ADDS\\.L +#4,ER[0-6]",
          "DEC\\.L +#1,ER[0-6]", "BRANCH\\(BNE\\)"},
         -1, ""},
        {"V20XN", "struct S { char c[9]; } a, b; void f(void) { a = b; }\n",
         {"MOV\\.W +#9,R[0-6]", "LABEL", "MOV\\.B +@ER[0-6]\\+,R[0-6]L", "INC\\.W +#1,R[0-6]", "DEC\\.W +#1,R[0-6]",
          "BRANCH\\(BNE\\)"},
         -1, ""},
        {"V10", "struct S { int a[3]; } a, b; void f(void) { a = b; }\n",
         {"MOV\\.W +@R[0-6]\\+,R[0-6]", "MOV\\.W +@R[0-6]\\+,R[0-6]", "MOV\\.W +@R[0-6],R[0-6]",
          "MOV\\.W +R[0-6],@\\(4:16,R[0-6]\\)"},
         3, "MOV\\.W +R[0-6],@"},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.compile(c.source, c.cpu, true, "10000000", false, {"-SPEED=STRUCT"});
        EXPECT_FALSE(k.has("JSR +@\\$M")) << c.cpu << " " << c.source << k.text();
        EXPECT_TRUE(k.in_order(c.lines)) << c.cpu << " " << c.source;
        if (c.stores >= 0) {
            EXPECT_EQ(k.count(c.store), c.stores) << c.cpu << " " << c.source << k.text();
        }
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
}


// Bit-field destinations: a one-bit field set or cleared by one bit
// instruction, one-bit fields combined in the carry, a field ending at bit
// 0 of its byte merged in a byte pair, a constant merged with masks, and
// any other field inserted by the run-time routine with width and offset
// in R2.
TEST(ExprAssign, BitFieldDestinations) {
    expect_selected({
        {"V480N", "struct { unsigned a:1; } s; void f(void) { s.a = 1; }\n", {"BSET\\.B +#7,@L[0-9]+"}, {"BCLR", "MOV\\.B"}},
        {"V480N", "struct { unsigned a:1; } s; void f(void) { s.a = 0; }\n", {"BCLR\\.B +#7,@L[0-9]+"}, {"BSET", "MOV\\.B"}},
        {"V480N", "struct { unsigned a:1, b:1, c:1; } s; void f(void) { s.a = s.b & s.c; }\n",
         {"BLD\\.B +#6,@L[0-9]+", "BAND\\.B +#5,@L[0-9]+", "BST\\.B +#7,@L[0-9]+"},
         {"AND\\.W"}},
        {"V20XN", "struct { unsigned a:4, b:4; } s; unsigned v; void f(void) { s.b = v; }\n",
         {"AND\\.B +#(-16|240),R[0-6]H", "AND\\.B +#15,R[0-6]L", "OR\\.B +R[0-6]L,R[0-6]H", "MOV\\.B +R[0-6]H,@L[0-9]+"},
         {"JSR"}},
        {"V20XN", "struct { unsigned a:3, b:5; } s; void f(void) { s.a = 5; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6][LH]", "AND\\.B +#31,", "OR\\.B +#(-96|160),", "MOV\\.B +R[0-6][LH],@L[0-9]+"},
         {"JSR"}},
        {"V20XN", "struct { unsigned a:3, b:7, c:6; } s; unsigned v; void f(void) { s.b = v; }\n",
         {"MOV\\.W +#775,R2\\b", "JSR +@\\$BFINI +\\(=L49230\\)"},
         {}},
    });
}

// A bit-field assignment whose value is used reads the field back after
// the store: from the container byte, or through the read routine from
// the container address that the insertion routine left in R0.
TEST(ExprAssign, BitFieldAssignmentValueIsReadBack) {
    expect_selected({
        {"V20XN", "struct { unsigned a:4, b:4; } s; unsigned v; unsigned f(void) { return s.b = v; }\n",
         {"OR\\.B +R[0-6]L,R[0-6]H", "MOV\\.B +R[0-6]H,@L([0-9]+)\\b", "MOV\\.B +@L[0-9]+,R[0-6]L", "AND\\.B +#15,R[0-6]L",
          "EXTU\\.W +R[0-6]"}},
        {"V10", "struct { int a:4, b:4; } s; int v; int f(void) { return s.b = v; }\n",
         {"MOV\\.B +R[0-6]H,@L[0-9]+", "MOV\\.W +@L[0-9]+,R0\\b", "MOV\\.W +#1028,R1\\b", "JSR +@\\$BFSI +\\(=L49227\\)"}},
        {"V20XN", "struct { unsigned a:3, b:7, c:6; } s; unsigned v; unsigned f(void) { return s.b = v; }\n",
         {"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#775,R2\\b", "JSR +@\\$BFINI +\\(=L49230\\)", "MOV\\.W +@E?R0,R0\\b",
          "MOV\\.W +#775,R1\\b", "JSR +@\\$BFUI +\\(=L49228\\)"}},
        {"V20XA", "struct { unsigned char a:2, b:3, c:3; } s; unsigned char v; int f(void) { return s.b = v; }\n",
         {"MOV\\.L +#L[0-9]+,ER0", "MOV\\.W +#515,R2\\b", "JSR +@\\$BFINC +\\(=L49229\\)", "MOV\\.B +@ER0,R([0-6])L",
          "SHLR\\.B +R[0-6]L", "AND\\.B +#7,R[0-6]L"}},
    });
}

} // namespace
