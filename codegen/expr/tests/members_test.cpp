// Structure members and bit fields through qzcc (fixture K): member offsets
// folded into the operand, bit fields read in line with masks and shifts
// or through the run-time routines, one-bit fields tested with BTST, and
// the reads of volatile values nobody uses.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

TEST(ExprMembers, MemberOffsetIsPartOfTheOperand) {
    fixk::Fixture k;
    k.gen("V20XN", "struct { int a, b, c, d; } s; int f(void) { return s.d; }\n");
    EXPECT_TRUE(k.has("MOV\\.W +@L[0-9]+\\+6,R0\\b")) << k.text();
    EXPECT_FALSE(k.has("ADD")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A member reached through a pointer: @(offset,Rn) on the pointer's
// register; at offset 0 the pointer's @Rn itself.
TEST(ExprMembers, MemberThroughAPointerIsADisplacement) {
    fixk::Fixture k;
    k.gen("V10", "struct s { int a; char b; int c; } *p; int f(void) { return p->c; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,(R[0-6])", "MOV\\.W +@\\(4:16,R[0-6]\\),R0\\b"})) << k.text();
    k.gen("V10", "struct s { int a; char b; int c; } *p; int f(void) { return p->a; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.W +@R[0-6],R0\\b"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Fields read in line: the byte or word, a shift, the mask; a signed field
// copies its sign bit over the upper bits; a field that needs too many
// shifts goes to the run-time routine with offset and width in R1.
TEST(ExprMembers, BitFieldValues) {
    struct Case {
        const char* cpu;
        const char* source;
        std::vector<std::string> lines;   // in order
        const char* absent;               // no line matches (or null)
    } cases[] = {
        {"V20XN", "struct { unsigned char a:5; unsigned char b:3; } s; unsigned char f(void) { return s.b; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "AND\\.B +#7,R[0-6]L"}, "SHLR"},
        {"V20XN", "struct { int a:12; int b:4; } s; int f(void) { return s.a; }\n",
         {"MOV\\.W +@L[0-9]+,R0\\b", "MOV\\.W +#12,R1\\b", "JSR +@\\$BFSI +\\(=L49227\\)"}, nullptr},
        {"V10", "struct { unsigned char a:2; unsigned char b:6; } s; unsigned char f(void) { return s.a; }\n",
         {"MOV\\.B +@L[0-9]+,R0L", "MOV\\.W +#2,R1\\b", "JSR +@\\$BFUC"}, nullptr},
        // Unsigned, two shifts, in the high byte of a word container.
        {"V10", "struct { unsigned a:4; unsigned b:2; unsigned c:10; } s; unsigned f(void) { return s.b; }\n",
         {"MOV\\.B +@L[0-9]+,R([0-6])L", "SHLR\\.B +R[0-6]L", "SHLR\\.B +R[0-6]L", "AND\\.B +#3,R[0-6]L",
          "MOV\\.B +#0,R[0-6]H"}, "JSR"},
        // Signed, whole low byte: sign-extended.
        {"V20XN", "struct { int a:8; int b:8; } s; int f(void) { return s.b; }\n",
         {"MOV\\.B +@L[0-9]+\\+1,R[0-6]L", "EXTS\\.W +R[0-6]"}, "AND"},
        {"V10", "struct { int a:8; int b:8; } s; int f(void) { return s.b; }\n",
         {"MOV\\.B +@L[0-9]+\\+1,R[0-6]L", "BLD\\.B +#7,R[0-6]L", "SUBX\\.B +R[0-6]H,R[0-6]H"}, nullptr},
        // Signed with no shift in a byte: mask, then the sign fill.
        {"V20XN", "struct { signed char a:5; signed char b:3; } s; signed char f(void) { return s.b; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "AND\\.B +#7,R[0-6]L", "BTST\\.B +#2,R[0-6]L", "BRANCH\\(BEQ\\)",
          "OR\\.B +#-8,R[0-6]L|OR\\.B +#248,R[0-6]L", "\\*S_label\\*"}, nullptr},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        std::vector<std::string> absent;
        if (c.absent) absent.push_back(c.absent);
        EXPECT_TRUE(k.selects(c.cpu, c.source, c.lines, absent));
    }
}

// A one-bit field as a condition: its byte tested with BTST, the bit
// numbered from the top of the container.
TEST(ExprMembers, OneBitFieldInAConditionIsOneBitTest) {
    fixk::Fixture k;
    // Where bit instructions reach any absolute address: on the field's
    // byte in memory.
    k.gen("V480N", "struct { unsigned a:1; } s; int f(void) { if (s.a) return 1; return 0; }\n");
    EXPECT_EQ(k.count("BTST\\.B +#7,@L[0-9]+"), 1) << k.text();
    EXPECT_FALSE(k.has("MOV\\.B +@L")) << k.text();
    k.gen("V20XN", "struct { unsigned a:1; } s; int f(void) { if (s.a) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+,R[0-6]H", "BTST\\.B +#7,R[0-6]H", "BRANCH\\(BEQ\\)"})) << k.text();
    EXPECT_EQ(k.count("BTST"), 1) << k.text();
    k.gen("V20XN", "struct { unsigned a:9; unsigned b:1; } s; int f(void) { if (s.b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+\\+1,R[0-6]L", "BTST\\.B +#6,R[0-6]L"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A one-bit field's value: the bit through the carry into a register,
// cleared first when the field is unsigned, sign-filled when not.
TEST(ExprMembers, OneBitFieldValue) {
    fixk::Fixture k;
    k.gen("V20XN", "struct { unsigned a:1; unsigned b:1; } s; unsigned f(void) { return s.b; }\n");
    EXPECT_TRUE(k.in_order({"SUB\\.W +R0,R0", "MOV\\.B +@L[0-9]+,R[0-6]H", "BLD\\.B +#6,R[0-6]H", "BST\\.B +#0,R0L"}))
        << k.text();
    k.gen("V480N", "struct { int a:1; unsigned b:9; } s; int f(void) { return s.a; }\n");
    EXPECT_TRUE(k.in_order({"BLD\\.B +#7,@L[0-9]+", "SUBX\\.B +R0L,R0L", "EXTS\\.W +R0"})) << k.text();
    EXPECT_FALSE(k.has("SUB\\.W")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A wider field as a condition: the byte that holds it, masked.
TEST(ExprMembers, WideFieldInAConditionIsMasked) {
    fixk::Fixture k;
    k.gen("V10", "struct { unsigned a:3; unsigned b:3; } s; int f(void) { if (s.b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+,R[0-6]", "AND\\.B +#28,R[0-6]", "BRANCH\\(BEQ\\)"})) << k.text();
    k.gen("V10", "struct { unsigned a:4; unsigned b:8; } s; int f(void) { if (s.b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,(R[0-6])", "AND\\.B +#15,R[0-6]H", "AND\\.B +#-16,R[0-6]L|AND\\.B +#240,R[0-6]L",
                            "MOV\\.W +(R[0-6]),R[0-6]", "BRANCH\\(BEQ\\)"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A volatile value nobody uses is still read; any other is not.
TEST(ExprMembers, UnusedVolatileValuesAreRead) {
    fixk::Fixture k;
    k.gen("V20XN", "volatile int v; void f(void) { v; }\n");
    EXPECT_TRUE(k.has("MOV\\.W +@L[0-9]+,R[0-6] .*\\*vol\\*")) << k.text();
    k.gen("V20XN", "int v; void f(void) { v; }\n");
    EXPECT_FALSE(k.has("MOV\\.[BWL] +@")) << k.text();
    k.gen("V20XN", "struct { int a; volatile int b; } s; void f(void) { s.b; }\n");
    EXPECT_TRUE(k.has("MOV\\.W +@L[0-9]+\\+2,R[0-6] .*\\*vol\\*")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// An intrinsic's name used as a value is an error with the name; the
// compilation fails.
TEST(ExprMembers, IntrinsicOutsideACallIsReported) {
    fixk::Fixture k;
    qztest::RunResult r = k.gen("V20XN", "unsigned char _builtin_get_ccr(void); void f(void) { _builtin_get_ccr; }\n");
    EXPECT_TRUE(k.has("^       t\\.c     1 2020 \\(E\\)  SYSTEM IDENTIFIER REDEFINED: \"_builtin_get_ccr\"$")) << k.text();
    EXPECT_EQ(r.exit_code, 1);
}

} // namespace
