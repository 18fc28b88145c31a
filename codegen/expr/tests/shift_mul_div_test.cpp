// Shifts, multiplication, division and remainder through qzcc (fixture
// K): the sequence each count, type and CPU class selects, the routines
// of the base core, and the messages of a division by a constant zero.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixk::Case;
using fixk::check;

// The sequence depends on count, signedness, width and CPU, so each row pins one combination. The
// third field of a row lists patterns expected in the output, the fourth patterns that must be
// absent. The absent ones matter as much: they show that a cheaper form replaced the plain run of
// shifts or the routine call.
TEST(ExprShift, ConstantCountsSelectTheirSequence) {
    // Worked counts: u << 10 moves the low byte up, which is 8 places, and two byte shifts make
    // 10. For i >> 15 the sign bit goes to the carry and SUBX of a register with itself turns it
    // into 0x00 or 0xFF, which is copied to the other half. For u >> 14, 0xB5A3 rotated left twice
    // is 0xD68E, and masked with 3 gives 2, the former top two bits.
    const Case cases[] = {
        // One step: the base core doubles a word by ADD.
        {"V10", "unsigned u; unsigned f(void) { return u << 1; }\n", {"ADD\\.W +R[0-6],R[0-6]"}, {"SHLL"}},
        {"V20XN", "unsigned u; unsigned f(void) { return u << 1; }\n", {"SHLL\\.W +R[0-6]"}, {"ADD\\.W"}},
        // Two-bit steps on the upper cores.
        {"V480N", "unsigned u; unsigned f(void) { return u >> 5; }\n",
         {"SHLR2\\.W +R[0-6]", "SHLR2\\.W +R[0-6]", "SHLR\\.W +R[0-6]"}, {}},
        // Byte moves.
        {"V20XN", "unsigned u; unsigned f(void) { return u >> 8; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "SUB\\.B +R[0-6]H,R[0-6]H"}, {"SHLR"}},
        {"V20XN", "int i; int f(void) { return i >> 15; }\n",
         {"BLD\\.B +#7,R[0-6]L", "SUBX\\.B +R[0-6]L,R[0-6]L", "MOV\\.B +R[0-6]L,R[0-6]H"}, {"SHAR"}},
        {"V10", "unsigned u; unsigned f(void) { return u << 10; }\n",
         {"MOV\\.B +@L[0-9]+\\+1,R([0-6])H", "SUB\\.B +R[0-6]L,R[0-6]L", "SHLL\\.B +R[0-6]H", "SHLL\\.B +R[0-6]H"},
         {"SHLL\\.W", "ADD"}},
        {"V20XN", "int i; int f(void) { return i >> 10; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "EXTS\\.W +R[0-6]", "SHAR\\.W", "SHAR\\.W"}, {}},
        // A count of zero leaves the value as it is.
        {"V20XN", "int x; int f(void) { return x << 0; }\n", {"MOV\\.W +@L[0-9]+,R0"}, {"SHL", "ADD", "SUB"}},
        // Longs: the base core calls its routines, the others shift.
        {"V10", "long l; long f(void) { return l >> 3; }\n", {"JSR +@\\$SRL +\\(=L49210\\)"}, {"SHAR"}},
        {"V10", "unsigned long l; unsigned long f(void) { return l >> 3; }\n", {"JSR +@\\$SRUL +\\(=L49211\\)"}, {}},
        {"V10", "long l; long f(void) { return l << 3; }\n", {"JSR +@\\$SLL +\\(=L49207\\)"}, {}},
        {"V20XN", "long l; long f(void) { return l >> 3; }\n", {"SHAR\\.L +ER[0-6]", "SHAR\\.L +ER[0-6]", "SHAR\\.L +ER[0-6]"},
         {"JSR"}},
        {"V20XN", "long l; long f(void) { return l << 16; }\n",
         {"MOV\\.W +@L[0-9]+\\+2,E[0-6]", "SUB\\.W +R[0-6],R[0-6]"}, {"SHLL"}},
        {"V20XN", "unsigned long l; unsigned long f(void) { return l >> 24; }\n",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.B +R[0-6]H,R[0-6]L", "SUB\\.B +R[0-6]H,R[0-6]H", "SUB\\.W +E[0-6],E[0-6]"}, {}},
        {"V20XN", "long l; long f(void) { return l >> 31; }\n",
         {"MOV\\.W +@L[0-9]+,R([0-6])", "BLD\\.B +#7,R[0-6]H", "SUBX\\.B", "MOV\\.B +R[0-6]L,R[0-6]H", "MOV\\.W +R[0-6],E[0-6]"},
         {"SHAR"}},
        // A counted loop for middle counts.
        {"V10", "int i; int f(void) { return i >> 5; }\n",
         {"MOV\\.B +#5,R[0-6][LH]", "^L[0-9]+: +;LABEL", "SHAR\\.B +R[0-6]H", "ROTXR\\.B +R[0-6]L", "DEC\\.B", "BRANCH\\(BGT\\)"},
         {}},
        // Rotations and a mask.
        {"V20XN", "unsigned u; unsigned f(void) { return u >> 14; }\n",
         {"ROTL\\.W +R[0-6]", "ROTL\\.W +R[0-6]", "AND\\.W +#3,R[0-6]"}, {"SHLR"}},
    };
    for (const Case& c : cases) check(c);
}

// Finding a pattern does not show how often it occurs, and one step too many or too few would give
// a wrong value. This test therefore compares the exact number of steps.
TEST(ExprShift, StepCounts) {
    struct Count {
        const char* cpu;
        const char* source;
        // A regular expression. The escaped dot keeps SHLR\.W from also matching SHLR2.W, so
        // single and double steps are counted apart.
        const char* pattern;
        int times;
    };
    // On V480N a shift by 5 is 2 + 2 + 1, so the same source has two rows: two SHLR2.W and one
    // SHLR.W. In the last row the back reference accepts an ADD.W of a register to itself and no
    // other; three such doublings multiply by 8, which is << 3.
    const Count counts[] = {
        {"V480N", "unsigned u; unsigned f(void) { return u >> 5; }\n", "SHLR2\\.W +R[0-6]", 2},
        {"V480N", "unsigned u; unsigned f(void) { return u >> 5; }\n", "SHLR\\.W +R[0-6]", 1},
        {"V20XN", "long l; long f(void) { return l >> 3; }\n", "SHAR\\.L +ER[0-6]", 3},
        {"V20XN", "unsigned u; unsigned f(void) { return u / 8; }\n", "SHLR\\.W", 3},
        {"V10", "unsigned u; unsigned f(void) { return u << 3; }\n", "ADD\\.W +R([0-6]),R\\1", 3},
    };
    for (const Count& c : counts) {
        // A new fixture for each row, so that nothing from an earlier compilation can enter the
        // count.
        fixk::Fixture k;
        k.gen(c.cpu, c.source);
        EXPECT_EQ(k.count(c.pattern), c.times) << c.cpu << " " << c.source << k.text();
    }
}

// The DEC and JSR patterns tell the two forms apart: a row that expects the loop forbids the call.
// For an int on V10, -SPEED=SHIFT switches from the routine to the loop, while the V20XN rows loop
// without that option.
TEST(ExprShift, VariableCountsLoopOrCallTheRoutine) {
    // The loop decrements first and leaves on a negative result, so a count of 0 shifts nothing,
    // and a count of 2 shifts at 1 and at 0 and leaves at -1. V10 shifts the word left as two
    // bytes, low byte first, because ROTXL.B takes in the carry that SHLL.B pushed out.
    const Case cases[] = {
        {"V10", "int i, n; int f(void) { return i << n; }\n", {"JSR +@\\$SLI +\\(=L49206\\)"}, {"DEC"}},
        {"V10", "int i, n; int f(void) { return i >> n; }\n", {"JSR +@\\$SRI +\\(=L49208\\)"}, {}},
        {"V10", "unsigned i; int n; unsigned f(void) { return i >> n; }\n", {"JSR +@\\$SRUI +\\(=L49209\\)"}, {}},
        {"V10", "int i, n; int f(void) { return i << n; }\n",
         {"DEC\\.B +R[0-6]L", "BRANCH\\(BMI\\)", "SHLL\\.B +R[0-6]L", "ROTXL\\.B +R[0-6]H", "BRANCH\\(BRA\\)"}, {"JSR"},
         {"-SPEED=SHIFT"}},
        {"V20XN", "int i, n; int f(void) { return i >> n; }\n",
         {"DEC\\.B +R[0-6]L", "BRANCH\\(BMI\\)", "SHAR\\.W +R[0-6]", "BRANCH\\(BRA\\)"}, {"JSR"}},
        {"V20XN", "long l; int n; long f(void) { return l << n; }\n",
         {"DEC\\.B +R[0-6]L", "BRANCH\\(BMI\\)", "SHLL\\.L +ER[0-6]", "BRANCH\\(BRA\\)"}, {"JSR"}},
        {"V10", "long l; int n; long f(void) { return l << n; }\n", {"JSR +@\\$SLL +\\(=L49207\\)"}, {"DEC"}},
    };
    for (const Case& c : cases) check(c);
}

// Division by a power of two may become a shift for unsigned operands only, because C rounds a
// signed quotient toward zero: -1 / 8 is 0, but -1 >> 3 gives -1. Likewise -1 % 8 is -1, whereas
// masking with 7 would give 7, hence the forbidden AND.
TEST(ExprMulDiv, SelectedForms) {
    // MULXU serves signed ints too, since the low 16 bits agree: 0xFFFF * 2 is 0x1FFFE, whose low
    // word is -2. DIVXU.W leaves the remainder in the upper half, so % needs a move from En. For
    // longs V20XN calls $DIVL for both / and %, and the ER1 to ER0 move is what distinguishes
    // them; V10 has separate remainder routines.
    const Case cases[] = {
        {"V10", "int a, b; int f(void) { return a * b; }\n", {"JSR +@\\$MULI +\\(=L49188\\)"}, {"MULXU"}},
        {"V20XN", "int a, b; int f(void) { return a * b; }\n", {"MULXU\\.W +[ER]?[0-6],ER[0-6]"}, {"JSR"}},
        {"V10", "unsigned char a, b; unsigned char f(void) { return a * b; }\n", {"MULXU\\.B +R[0-6][LH],R[0-6]"}, {"JSR"}},
        {"V20XN", "long a, b; long f(void) { return a * b; }\n", {"JSR +@\\$MULL +\\(=L49189\\)"}, {}},
        {"V10", "long a, b; long f(void) { return a * b; }\n", {"JSR +@\\$MULL +\\(=L49189\\)"}, {}},
        {"V20XN", "double a, b; double f(void) { return a * b; }\n", {"JSR +@\\$MULD +\\(=L49191\\)"}, {}},
        // Powers of two shift.
        {"V20XN", "int i; int f(void) { return i * 4; }\n", {"SHLL\\.W", "SHLL\\.W"}, {"MULX"}},
        {"V20XN", "unsigned u; unsigned f(void) { return u / 8; }\n", {"SHLR\\.W", "SHLR\\.W", "SHLR\\.W"}, {"DIVXU"}},
        {"V20XN", "unsigned long u; unsigned long f(void) { return u / 4; }\n", {"SHLR\\.L", "SHLR\\.L"}, {"JSR"}},
        // Signed division is never a shift.
        {"V10", "int i; int f(void) { return i / 8; }\n", {"JSR +@\\$DIVI +\\(=L49193\\)"}, {"SHAR"}},
        {"V10", "unsigned i, j; unsigned f(void) { return i / j; }\n", {"JSR +@\\$DIVUI +\\(=L49194\\)"}, {}},
        {"V20XN", "int i; int f(void) { return i / 8; }\n", {"EXTS\\.L +ER[0-6]", "DIVXS\\.W +R[0-6],ER[0-6]"}, {"SHAR"}},
        {"V20XN", "int i; int f(void) { return i % 8; }\n", {"DIVXS\\.W"}, {"SHAR", "SHLR", "AND"}},
        {"V20XN", "unsigned i, j; unsigned f(void) { return i % j; }\n",
         {"EXTU\\.L +ER[0-6]", "DIVXU\\.W +R[0-6],ER([0-6])", "MOV\\.W +E[0-6],R0"}, {}},
        {"V10", "unsigned char a, b; unsigned char f(void) { return a / b; }\n",
         {"SUB\\.B +R[0-6]H,R[0-6]H", "DIVXU\\.B +R[0-6][LH],R[0-6]"}, {"JSR"}},
        {"V10", "long a, b; long f(void) { return a % b; }\n", {"JSR +@\\$MODL +\\(=L49201\\)"}, {"DIVL"}},
        {"V10", "unsigned long a, b; unsigned long f(void) { return a % b; }\n", {"JSR +@\\$MODUL +\\(=L49202\\)"}, {}},
        {"V20XN", "long a, b; long f(void) { return a % b; }\n", {"JSR +@\\$DIVL +\\(=L49195\\)", "MOV\\.L +ER1,ER0"}, {}},
        {"V20XN", "long a, b; long f(void) { return a / b; }\n", {"JSR +@\\$DIVL +\\(=L49195\\)"}, {"ER1,ER0"}},
        {"V10", "long a, b; long f(void) { return a / b; }\n", {"JSR +@\\$DIVL +\\(=L49195\\)"}, {}},
        {"V20XN", "float a, b; float f(void) { return a / b; }\n", {"JSR +@\\$DIVF +\\(=L49197\\)"}, {}},
        {"V20XN", "double a, b; double f(void) { return a / b; }\n", {"JSR +@\\$DIVD +\\(=L49198\\)"}, {}},
    };
    for (const Case& c : cases) check(c);
}

// An integer zero divisor is an error and a floating one a warning, yet the dividing instruction
// or call appears in the output in both cases.
TEST(ExprMulDiv, DivisionByAConstantZeroIsReportedAndStillGenerated) {
    fixk::Fixture k;
    qztest::RunResult r = k.gen("V20XN", "int y; int f(void) { return y / 0; }\n");
    EXPECT_TRUE(k.has("^       t\\.c     1 2501 \\(E\\)  DIVISION BY ZERO$")) << k.text();
    EXPECT_TRUE(k.has("DIVXS\\.W")) << k.text();
    // The error shows in the exit code and in the absence of an object file, even though the
    // instruction was listed.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(k.dir.exists("t.obj"));

    // The fixture is reused, so the check for no (E) below relies on the text holding this run
    // alone; the previous run did report an error.
    r = k.gen("V20XN", "float a; float f(void) { return a / 0.0f; }\n");
    EXPECT_TRUE(k.has("^       t\\.c     1 1200 \\(W\\)  DIVISION BY FLOATING POINT ZERO$")) << k.text();
    EXPECT_TRUE(k.has("JSR +@\\$DIVF +\\(=L49197\\)")) << k.text();
    EXPECT_FALSE(k.has("\\(E\\)")) << k.text();

    // A long division by zero on the base core reports only the error.
    k.gen("V10", "long l; long f(void) { return l / 0; }\n");
    // On V10 a long is divided by a routine, as a float is, so this case makes sure that the
    // integer message is chosen by the operand's type and that the floating point warning does not
    // come with it.
    EXPECT_TRUE(k.has(" 2501 \\(E\\)")) << k.text();
    EXPECT_FALSE(k.has(" 1200 \\(W\\)")) << k.text();
    EXPECT_TRUE(k.has("JSR +@\\$DIVL")) << k.text();
}

} // namespace
