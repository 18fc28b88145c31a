// Assignments, casts and block copies compiled by qzcc, linked with the
// test evaluator's start-up and run-time entry modules, and run: scalar
// checks return the number of the first one that went wrong, and the
// copied structures and doubles are read back from memory.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kProgram =
    "int a, b = 7; int i2, i3;\n"
    "char c; signed char sc = -5; unsigned char uc = 200;\n"
    "long l, lb = -70000L; short s; unsigned u = 0xFFF0;\n"
    "struct W { int x[5]; } wa, wb = {{0x1111, 0x2222, 0x3333, 0x4444, 0x5555}};\n"
    "struct B { char c[3]; } ba, bb = {{9, 8, 7}};\n"
    "struct E { char c[200]; } ea, eb = {{1, 2, 3}};\n"
    "double da, db = 3.0;\n"
    "int main(void)\n"
    "{\n"
    "    a = b;\n"
    "    if (a != 7) return 1;\n"
    "    i3 = i2 = a;\n"
    "    if (i2 != 7) return 2;\n"
    "    if (i3 != 7) return 3;\n"
    "    l = lb;\n"
    "    if (l != -70000L) return 4;\n"
    "    s = (short)lb;\n"
    "    if (s != -4464) return 5;\n"
    "    a = sc;\n"
    "    if (a != -5) return 6;\n"
    "    a = uc;\n"
    "    if (a != 200) return 7;\n"
    "    l = sc;\n"
    "    if (l != -5L) return 8;\n"
    "    l = uc;\n"
    "    if (l != 200L) return 9;\n"
    "    l = (long)u;\n"
    "    if (l != 65520L) return 10;\n"
    "    c = (char)lb;\n"
    "    if (c != (char)0x90) return 11;\n"
    "    a = (int)lb;\n"
    "    if (a != -4464) return 12;\n"
    "    wa = wb;\n"
    "    ba = bb;\n"
    "    ea = eb;\n"
    "    da = db;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, AssignmentsCastsAndCopiesComputeTheirValues) {
    const runk::Target targets[] = {{"V10", false}, {"V20XN", false}, {"V20XA", true}, {"V480A", false}};
    // In line (EEPMOV, loops, double moves) and through the run-time
    // routines $MVN and $MV8.
    const std::vector<std::vector<std::string>> option_sets = {{"-SPEED=STRUCT", "-EEPMOV"}, {}};
    for (const runk::Target& t : targets)
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(runk::target_name(t) + (options.empty() ? " through the routines" : " in line"));
        runk::Outcome r = runk::run_main(kProgram, t.cpu, t.optimize, options, {"_wa,10", "_ba,3", "_ea,4", "_da,8"});
        EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
        EXPECT_EQ(r.dumped("_wa"), "11 11 22 22 33 33 44 44 55 55") << r.out;
        EXPECT_EQ(r.dumped("_ba"), "09 08 07") << r.out;
        EXPECT_EQ(r.dumped("_ea"), "01 02 03 00") << r.out;
        EXPECT_EQ(r.dumped("_da"), "40 08 00 00 00 00 00 00") << r.out;
    }
}

// Automatic arrays with initialisers are filled from the static images of
// their initial values on every call: bytes of odd count, words, longs,
// structures, two dimensions and a string longer than a few moves. Each
// call changes its arrays, so a copy that is not made again shows.
const char* const kArrayInitialisers =
    "struct P { int x; char c; };\n"
    "int sum(int k)\n"
    "{\n"
    "    char odd[3] = {1, 2, 3};\n"
    "    int w[4] = {11, 22, 33, 44};\n"
    "    long l[3] = {100000L, -2L, 70000L};\n"
    "    struct P p[2] = {{5, 6}, {7, 8}};\n"
    "    int m[2][3] = {{1, 2, 3}, {4, 5, 6}};\n"
    "    char big[40] = \"a string longer than a few moves\";\n"
    "    int s;\n"
    "    if (l[0] != 100000L || l[1] != -2L || l[2] != 70000L) return -1;\n"
    "    if (big[0] != 'a' || big[31] != 's' || big[32] != 0 || big[39] != 0) return -2;\n"
    "    odd[k] += 10;\n"
    "    w[k] += 100;\n"
    "    m[1][k] = 0;\n"
    "    l[k] = 0;\n"
    "    big[k] = 0;\n"
    "    s = odd[0] + odd[1] + odd[2] + w[0] + w[1] + w[2] + w[3] + p[0].x + p[1].c;\n"
    "    return s + m[0][2] + m[1][0] + m[1][2];\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (sum(0) != 248) return 1;\n"
    "    if (sum(2) != 246) return 2;\n"
    "    if (sum(1) != 252) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, AutomaticArraysStartWithTheirInitialValues) {
    struct Run {
        runk::Target target;
        std::vector<std::string> options;
    };
    const Run runs[] = {
        {{"V10", false}, {}},    {{"V10", true}, {}},    {{"V10E", true}, {}},
        {{"V20XN", true}, {}},   {{"V20XA", true}, {}},  {{"V480N", true}, {}},
        {{"V480A", false}, {}},  {{"V480A", true}, {}},  {{"V400N", true}, {}},
        {{"V400A", true}, {}},   {{"V10", true}, {"-SPEED=STRUCT"}}, {{"V20XN", false}, {"-SPEED=STRUCT"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(runk::target_name(run.target) + (run.options.empty() ? "" : " in line"));
        runk::Outcome r = runk::run_main(kArrayInitialisers, run.target.cpu, run.target.optimize, run.options);
        EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
    }
}

// A structure copy through the block move instruction, whose fixed
// registers R4-R6 may hold the function's register parameters (at
// OPTIMIZE=0 p in R5 and r in R4): they keep their values across the copy.
const char* const kBlockMoveOverParameters =
    "struct S { int a, b, c, d, e, f; };\n"
    "int out;\n"
    "int f(int p, int q, int r)\n"
    "{\n"
    "    struct S s = {1, 2, 3, 4, 5, 6};\n"
    "    out = s.c + s.f;\n"
    "    return p + q + r;\n"
    "}\n"
    "long g(long p, struct S *d, int r)\n"
    "{\n"
    "    *d = *(d + 1);\n"
    "    return p + r;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    struct S two[2] = {{0, 0, 0, 0, 0, 0}, {7, 8, 9, 10, 11, 12}};\n"
    "    if (f(10, 20, 30) != 60) return 1;\n"
    "    if (out != 9) return 2;\n"
    "    if (g(100000L, two, -5) != 99995L) return 3;\n"
    "    if (two[0].a != 7 || two[0].f != 12) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, BlockMoveKeepsParametersInItsRegisters) {
    for (const char* cpu : {"V10", "V20XN", "V480A"})
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(cpu) + (optimize ? " OPTIMIZE=1" : " OPTIMIZE=0"));
            runk::Outcome r = runk::run_main(kBlockMoveOverParameters, cpu, optimize, {"-EEPMOV"});
            EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
        }
}

} // namespace
