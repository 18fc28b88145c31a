// Compound shifts (<<=, >>=) and the compound multiplications and
// divisions that become shifts, through qzcc (fixture K): the in-place
// sequences, the routines that shift a value or an object in memory, the
// counting loops of the speed option; and the in-place shift called
// directly for a strategy entry that has no method.
#include "codegen/core/tests/builder_g.h"
#include "codegen/expr/expr.h"
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using fixk::Case;
using fixk::check;

TEST(ExprShiftAssign, ConstantCounts) {
    const Case cases[] = {
        // The base core's word in memory by 5: the in-memory routine.
        {"V10", "unsigned u; void f(void) { u >>= 5; }\n",
         {"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#5,R1\\b", "JSR +@\\$DSRUI +\\(=L49245\\)"}, {}},
        {"V10", "int i; void f(void) { i >>= 12; }\n", {"JSR +@\\$DSRI +\\(=L49244\\)"}, {}},
        // By 8: only the upper byte is read, into the lower half.
        {"V10", "unsigned u; void f(void) { u >>= 8; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "SUB\\.B +R[0-6]H,R[0-6]H", "MOV\\.W +R[0-6],@L[0-9]+"}, {"JSR"}},
        // A signed word by 15: the sign byte alone, spread.
        {"V20XN", "int i; void f(void) { i >>= 15; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]H", "BLD\\.B +#7,R[0-6]H", "SUBX\\.B +R[0-6]L,R[0-6]L", "MOV\\.B +R[0-6]L,R[0-6]H",
          "MOV\\.W +R[0-6],@L[0-9]+"},
         {"SHAR", "JSR"}},
        // Small counts step by step, stored back.
        {"V20XN", "int i; void f(void) { i <<= 2; }\n",
         {"MOV\\.W +@L[0-9]+,R([0-6])", "SHLL\\.W +R[0-6]", "SHLL\\.W +R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+"}, {}},
        {"V10", "int i; void f(void) { i <<= 2; }\n",
         {"MOV\\.W +@L[0-9]+,R([0-6])", "ADD\\.W +R([0-6]),R\\1", "ADD\\.W", "MOV\\.W +R[0-6],@L[0-9]+"}, {"SHLL\\.W"}},
        {"V480A", "unsigned long l; void f(void) { l >>= 5; }\n",
         {"MOV\\.L +@", "SHLR2\\.L", "SHLR2\\.L", "SHLR\\.L", "MOV\\.L +ER[0-6],@"}, {}},
        // A count of zero or less: no shift.
        {"V20XN", "int x; int f(void) { return x <<= 0; }\n", {"MOV\\.W +@L[0-9]+,R0"}, {"SHL", "ADD", "SUB"}},
        // A long on the base core: the compound-assignment routine, the
        // count itself in R2.
        {"V10", "long l; void f(void) { l <<= 3; }\n", {"MOV\\.W +#3,R2\\b", "MOV\\.W +R1,R0\\b", "JSR +@\\$SLL +\\(=L49207\\)"},
         {}},
        {"V10", "long l; int n; void f(void) { l >>= n; }\n", {"MOV\\.W +R1,R0\\b", "JSR +@\\$SRL +\\(=L49210\\)"}, {}},
        {"V10", "unsigned long l; int n; void f(void) { l >>= n; }\n", {"JSR +@\\$SRUL +\\(=L49211\\)"}, {}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ExprShiftAssign, VariableCounts) {
    const Case cases[] = {
        {"V20XN", "long l; int n; void f(void) { l <<= n; }\n", {"JSR +@\\$DSLL +\\(=L49251\\)"}, {"DEC"}},
        {"V20XN", "long l; int n; void f(void) { l <<= n; }\n",
         {"DEC\\.B", "BRANCH\\(BMI\\)", "SHLL\\.L", "BRANCH\\(BRA\\)", "MOV\\.L +ER[0-6],@L[0-9]+"}, {"JSR"},
         {"-SPEED=SHIFT"}},
        {"V10", "int i, n; void f(void) { i <<= n; }\n", {"JSR +@\\$DSLI +\\(=L49241\\)"}, {"DEC"}},
        {"V10", "unsigned char c; int n; void f(void) { c >>= n; }\n", {"JSR +@\\$DSRUC +\\(=L49243\\)"}, {}},
        {"V20XN", "int i, n; void f(void) { i >>= n; }\n", {"JSR +@\\$DSRI +\\(=L49244\\)"}, {}},
        {"V10", "int i, n; void f(void) { i >>= n; }\n",
         {"DEC\\.B +R[0-6]L", "BRANCH\\(BMI\\)", "SHAR\\.B +R[0-6]H", "ROTXR\\.B +R[0-6]L", "BRANCH\\(BRA\\)",
          "MOV\\.W +R[0-6],@L[0-9]+"},
         {"JSR"}, {"-SPEED=SHIFT"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ExprShiftAssign, PowersOfTwoShiftInPlace) {
    const Case cases[] = {
        {"V20XN", "unsigned u; void f(void) { u /= 16; }\n",
         {"SHLR\\.W", "SHLR\\.W", "SHLR\\.W", "SHLR\\.W", "MOV\\.W +R[0-6],@L[0-9]+"}, {"DIVXU"}},
        {"V20XN", "int i; void f(void) { i /= 16; }\n", {"EXTS\\.L", "DIVXS\\.W"}, {"SHAR"}},
        {"V20XN", "int i; void f(void) { i *= 4; }\n", {"SHLL\\.W", "SHLL\\.W", "MOV\\.W +R[0-6],@L[0-9]+"}, {"MULXU"}},
    };
    for (const Case& c : cases) check(c);
    fixk::Fixture k;
    k.gen("V20XN", "unsigned u; void f(void) { u /= 16; }\n");
    EXPECT_EQ(k.count("SHLR\\.W"), 4) << k.text();
}

// In a death test's child: the pass prints its messages on standard
// output, which the parent reads only through standard error.
void messages_to_stderr() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The base core's signed word in memory by 3 is an entry without a method
// (the handler calls a routine for it): asked for all the same, the pass
// ends with an internal error.
void shift_signed_word_in_memory_by_3() {
    messages_to_stderr();
    fixg::Builder b(0);
    cg_node node{};
    cg_node obj{};
    code_info node_ci{};
    code_info obj_ci{};
    node.head.nname = X_A_SR;
    node.ntype = 0x10;
    node.code_info = &node_ci;
    obj.head.nname = N_ID;
    obj.ntype = 0x10;
    obj.code_info = &obj_ci;
    ci_set_ea(&obj_ci, R_EA, 0, ea_abs, 0, 0, 0, 0x2000);
    shift_const(b.run, X_A_SR, &node, &obj, nullptr, 3);
}

TEST(ExprShiftAssignDeath, EntryWithoutMethodIsAnInternalError) {
    EXPECT_EXIT(shift_signed_word_in_memory_by_3(), ::testing::ExitedWithCode(11),
                "       t.c       4642 \\(\\?\\)  INTERNAL ERROR\n");
}

} // namespace
