// Compound assignment through qzcc (fixture K): read, change and store
// back in a scratch register, the single-bit forms, byte pairs on the base
// core, and the run-time routines in both conventions.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* cpu;
    const char* source;
    std::vector<std::string> in_order;
    std::vector<std::string> absent = {};
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        fixk::Fixture k;
        EXPECT_TRUE(k.selects(c.cpu, c.source, c.in_order, c.absent));
    }
}

TEST(ExprCompoundAssign, MemoryObjectIsReadChangedAndStoredBack) {
    check({
        {"V20XN", "int i; void f(void) { i += 1; }",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "INC\\.W +#1,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+"}},
        {"V20XN", "long l; void f(void) { l -= 8; }",
         {"SUBS\\.L +#4,ER[0-6]", "SUBS\\.L +#4,ER[0-6]", "MOV\\.L +ER[0-6],@L[0-9]+"}},
        {"V10", "int i; void f(void) { i -= 2; }", {"MOV\\.W +@L[0-9]+,R[0-6]", "SUBS\\.W +#2,R[0-6]", "MOV\\.W"},
         {"DEC"}},
        // The base core has no 16-bit immediate: the two halves.
        {"V10", "int i; void f(void) { i += 0x1234; }", {"ADD\\.B +#52,R[0-6]L", "ADDX\\.B +#18,R[0-6]H", "MOV\\.W"}},
        {"V20XN", "char c; void f(void) { c -= 3; }", {"MOV\\.B +@L[0-9]+,R[0-6]L", "ADD\\.B +#-3,R[0-6]L", "MOV\\.B"}},
        {"V20XN", "int i, j; void f(void) { i -= j; }",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.W +@L[0-9]+,R[0-6]", "SUB\\.W +R[0-6],R[0-6]", "MOV\\.W +R[0-6],@L"}},
        // An int value fitted to a char object: its low byte.
        {"V20XN", "char c; int j; void f(void) { c += j; }", {"ADD\\.B +R[0-6]L,R[0-6]L", "MOV\\.B +R[0-6]L,@L"}},
        // A char value widened for an int object.
        {"V20XN", "int i; signed char c; void f(void) { i += c; }", {"EXTS\\.W +R[0-6]", "ADD\\.W +R[0-6],R[0-6]"}},
    });
}

TEST(ExprCompoundAssign, BitOperations) {
    check({
        // The bit lies in the byte at the object's address: BSET there.
        {"V20XA", "int *p; void f(void) { *p |= 0x0100; }", {"BSET\\.B +#0,@ER[0-6]"}, {"MOV\\.W +R[0-6],@"}},
        // Otherwise through a register.
        {"V20XA", "int *p; void f(void) { *p |= 0x0001; }",
         {"MOV\\.W +@ER[0-6],R[0-6]", "BSET\\.B +#0,R[0-6]L", "MOV\\.W +R[0-6],@ER[0-6]"}},
        // An absolute int reached through an address register.
        {"V20XN", "int x; void f(void) { x &= ~0x8000; }", {"MOV\\.W +#L[0-9]+,R[0-6]", "BCLR\\.B +#7,@ER[0-6]"},
         {"MOV\\.W +@"}},
        {"V20XN", "int x; void f(void) { x &= ~0x0080; }", {"MOV\\.W +@L", "BCLR\\.B +#7,R[0-6]L", "MOV\\.W +R"}},
        // XOR is never a bit instruction.
        {"V20XN", "int x; void f(void) { x ^= 1; }", {"XOR\\.W +#1,R[0-6]"}, {"BNOT"}},
        // Word operations on the base core are byte pairs.
        {"V10", "int a, b; void f(void) { a &= b; }",
         {"AND\\.B +R[0-6]L,R[0-6]L", "AND\\.B +R[0-6]H,R[0-6]H", "MOV\\.W +R[0-6],@L[0-9]+"}},
        {"V10", "int a; void f(void) { a |= 0x0F0F; }", {"OR\\.B +#15,R[0-6]L", "OR\\.B +#15,R[0-6]H"}},
        // Only the word of a long that holds the bit.
        {"V20XN", "long l; void f(void) { l |= 0x10000L; }",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "BSET\\.B +#0,R[0-6]L", "MOV\\.W +R[0-6],@L[0-9]+"}, {"MOV\\.L"}},
        {"V20XN", "long l; void f(void) { l ^= 0x10000L; }", {"XOR\\.L +#65536,ER[0-6]"}},
    });
}

TEST(ExprCompoundAssign, RunTimeRoutines) {
    check({
        // The object in memory is changed by the routine through R0.
        {"V10", "int i; void f(void) { i %= 10; }", {"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#10,R1\\b", "JSR +@\\$CMDI +\\(=L49238\\)"}},
        {"V10", "unsigned u; void f(void) { u /= 10; }", {"MOV\\.W +#L[0-9]+,R0\\b", "JSR +@\\$CDVUI +\\(=L49236\\)"}},
        {"V10", "int i; void f(void) { i *= i; }", {"JSR +@\\$CMLI +\\(=L49233\\)"}},
        // Longs on the base core: addresses in R1 and R2, R0 the object.
        {"V10", "long l; void f(void) { l += 5; }", {"MOV\\.W +R1,R0\\b", "JSR +@\\$ADDL +\\(=L49182\\)"}},
        {"V10", "long l, m; void f(void) { l ^= m; }", {"MOV\\.W +R1,R0\\b", "JSR +@\\$XORL +\\(=L49205\\)"}},
        // Floats on the extended cores by value in ER0 and ER1.
        {"V20XN", "float x, y; void f(void) { x -= y; }",
         {"MOV\\.L +@L[0-9]+,ER0", "MOV\\.L +@L[0-9]+,ER1", "JSR +@\\$SUBF", "MOV\\.L +ER0,@L[0-9]+"}},
        {"V20XN", "long l, m; void f(void) { l %= m; }", {"JSR +@\\$DIVL +\\(=L49195\\)", "MOV\\.L +ER1,@L[0-9]+"}},
        {"V20XN", "double d, e; void f(void) { d *= e; }",
         {"MOV\\.W +#L[0-9]+,R[12]\\b", "MOV\\.W +#L[0-9]+,R[12]\\b", "MOV\\.W +R1,R0", "JSR +@\\$MULD"}},
    });
}

TEST(ExprCompoundAssign, MultiplyAndDivideInRegisters) {
    check({
        {"V20XN", "int i; void f(void) { i /= 16; }", {"MOV\\.W +@L[0-9]+,R([0-6])", "EXTS\\.L +ER[0-6]", "DIVXS\\.W +R[0-6],ER[0-6]", "MOV\\.W +R[0-6],@L"}},
        {"V20XN", "int i, j; void f(void) { i %= j; }", {"EXTS\\.L +ER[0-6]", "DIVXS\\.W +R[0-6],ER[0-6]", "MOV\\.W +E[0-6],@L"}},
        {"V10", "unsigned char c, d; void f(void) { c /= d; }", {"SUB\\.B +R[0-6]H,R[0-6]H", "DIVXU\\.B +R[0-6]L,R[0-6]", "MOV\\.B +R[0-6]L,@L"}},
        // The multiplier goes into the product register's high half.
        {"V10", "unsigned char c; void f(void) { c *= 3; }", {"MOV\\.B +@L[0-9]+,R([0-6])L", "MOV\\.B +#3,R[0-6]H", "MULXU\\.B +R[0-6]H,R[0-6]", "MOV\\.B +R[0-6]L,@L"}},
        {"V20XN", "int i, j; void f(void) { i *= j; }", {"MOV\\.W +@L[0-9]+,E[0-6]", "MULXU\\.W +E[0-6],ER[0-6]", "MOV\\.W +R[0-6],@L"}},
    });
}

// An integer object with a floating value: converted, combined by the
// routine and converted back.
TEST(ExprCompoundAssign, IntegerObjectWithFloatingValue) {
    check({
        {"V20XN", "int i; void f(void) { i += 2.5; }",
         {"JSR +@\\$ITOD +\\(=L49156\\)", "JSR +@\\$ADDD +\\(=L49184\\)", "JSR +@\\$DTOL +\\(=L49170\\)", "MOV\\.W +R[0-6],@L[0-9]+"}},
        {"V20XN", "int i; float x; void f(void) { i *= x; }",
         {"JSR +@\\$ITOF", "MOV\\.L +@L[0-9]+,ER1", "JSR +@\\$MULF", "JSR +@\\$FTOL", "MOV\\.W +R0,@L[0-9]+"}},
        {"V10", "int i; void f(void) { i -= 2.5; }",
         {"JSR +@\\$ITOD", "MOV\\.W +R1,R0", "JSR +@\\$SUBD", "JSR +@\\$DTOI", "MOV\\.W +R0,@L[0-9]+"}},
    });
}

// A divisor of constant zero is reported with the line; code still comes.
TEST(ExprCompoundAssign, DivisionByZeroIsReported) {
    fixk::Fixture k;
    qztest::RunResult r = k.gen("V10", "int i; void f(void) { i /= 0; }\n");
    EXPECT_EQ(r.exit_code, 1) << k.text();
    EXPECT_TRUE(k.has("^       t\\.c     1 2501 \\(E\\)  DIVISION BY ZERO$")) << k.text();
    EXPECT_TRUE(k.has("JSR +@\\$CDVI")) << k.text();
}

} // namespace
