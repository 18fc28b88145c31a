// Variables read from a register that already holds them (optimized
// code), compiled by qzcc and run by the test evaluator: every value is
// what C says, also where the variable changed after it was loaded - by an
// assignment, through a pointer, by a structure copy, around a loop -
// so that a stale copy would give a wrong value.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kGlobals =
    "int a = 7, b, c = 100, d, e;\n"
    "char ch = 5, cb, cd;\n"
    "long la = 70000L, lb, lc = 3L, ld;\n"
    "int *pa = &a;\n"
    "struct T { int x[3]; } ta = {{1, 2, 3}}, tb;\n";

TEST(ExprRegisterCopiesRun, ValuesFromRegistersThatHoldThem) {
    runk::Checks checks(kGlobals);
    // The copy of a loaded for the sum gives d and the return value.
    checks.add("b = c + a; d = a; if (d != 7 || b != 107)", "d = a after b = c + a");
    checks.add("b = c - a; d = a + c; if (d != 107 || b != 93)", "d = a + c after b = c - a");
    checks.add("b = c & a; d = a; if (d != 7 || b != 4)", "d = a after b = c & a");
    checks.add("cb = ch + ch; cd = ch; if (cd != 5 || cb != 10)", "cd = ch after cb = ch + ch");
    checks.add("lb = lc + la; ld = la; if (ld != 70000L || lb != 70003L)", "ld = la after lb = lc + la");
    // The variable changes after its copy was taken.
    checks.add("b = c + a; a = 9; d = a; if (d != 9)", "d = a after a = 9");
    checks.add("b = c + a; *pa = 11; d = a; if (d != 11)", "d = a after *pa = 11");
    checks.add("b = c + a; a = 40; a = a + 1; d = a; if (d != 41)", "d = a after a = a + 1");
    checks.add("b = c + a; tb = ta; d = a + tb.x[2]; if (d != 44)", "d = a after a structure copy");
    checks.add("e = 0; for (b = 0; b < 3; b = b + 1) { d = c + a; a = d - c + 1; e = e + a; } if (e != 129 || a != 44)",
               "a loop that changes a");
    runk::expect_checks_hold(checks, {{"V10", true}, {"V20XN", true}, {"V20XA", true}, {"V480A", true}});
}

} // namespace
