// Loops whose body reaches into an aggregate through an invariant pointer
// or index, compiled optimized by qzcc and run by the test evaluator: the
// optimizer hoists the invariant address arithmetic in front of the loop,
// and the member, element and row reads inside the loop must still find
// their values (a structure reached through a pointer was once hoisted
// whole into a pointer temporary, which the code took for a block copy and
// then for the structure itself: BUS ERROR or a wrong sum).
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kSource =
    "struct In { int x; char tag; };\n"
    "struct Out { struct In in[3]; long total; struct Out *next; };\n"
    "struct Out o1 = { { {1, 'a'}, {2, 'b'}, {3, 'c'} }, 6L, 0 };\n"
    "struct Out o2 = { { {10, 'x'}, {20, 'y'}, {30, 'z'} }, 60L, &o1 };\n"
    "int m[3][4] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} };\n"
    "long lm[2][3] = { {1L, 2L, 3L}, {70000L, 80000L, 90000L} };\n"
    "int members(struct Out *p) { int t = 0, i; for (i = 0; i < 3; i++) t += p->in[i].x; return t; }\n"
    "int mixed(struct Out *p) { int t = 0, i; for (i = 0; i < 3; i++) t += p->in[i].x * p->in[i].tag; return t; }\n"
    "long chain(struct Out *p) { long t = 0; int i; while (p) { for (i = 0; i < 3; i++)\n"
    "    t += p->in[i].x * (p->in[i].tag - 'a' + 1); p = p->next; } return t; }\n"
    "int row(int k) { int s = 0, j; for (j = 0; j < 4; j++) s += m[k][j]; return s; }\n"
    "int row_after(int k) { int s = 0, j; for (j = 0; j < 4; j++) s += m[k + 1][j] * j; return s; }\n"
    "long long_row(int k) { long s = 0; int j; for (j = 0; j < 3; j++) s += lm[k][j]; return s; }\n"
    "int tags(struct Out *p, int k) { int s = 0, j; for (j = 0; j < 3; j++) s += p->in[k].tag + j; return s; }\n";

TEST(ExprLoopInvariantsRun, AggregatesReachedThroughInvariantAddresses) {
    runk::Checks checks(kSource);
    checks.equal("members(&o1)", "6");
    checks.equal("members(&o2)", "60");
    checks.equal("mixed(&o1)", "97 + 2 * 98 + 3 * 99");
    checks.equal("chain(&o2)", "1534L");
    checks.equal("row(0) + row(2) * 100", "10 + 4200");
    checks.equal("row_after(1)", "10 + 22 + 36");
    checks.equal("long_row(1)", "240000L");
    checks.equal("tags(&o2, 1)", "3 * 'y' + 3");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", true}, {"V20XA", false},
                                      {"V20XA", true}, {"V480A", true}, {"V480N", true}});
}

// Divisions that the loop guards against a zero divisor: by a test around
// them, by a break or return in front of them, by &&, || or ?: in their
// expression, by a loop that makes no round at all. An invariant division
// was hoisted in front of the loop from wherever it stood, and divided by
// zero where the source never does (the evaluator stops at a zero
// divisor). A division by a non-zero constant and one that every round
// makes may still go in front of the loop.
const char* const kGuardedDivisions =
    "int zero = 0, seven = 7, none = 0;\n"
    "long lzero = 0L;\n"
    "int tested(int a, int d) { int i, s = 0; for (i = 0; i < 4; i++) if (d != 0) s += a / d; else s++; return s; }\n"
    "int rem(int a, int d) { int i, s = 0; for (i = 0; i < 4; i++) { if (d) s += a % d; s += i; } return s; }\n"
    "unsigned utested(unsigned a, unsigned d) { unsigned s = 0; int i; for (i = 0; i < 2; i++)"
    " if (d > 0) s += a / d * 3; return s; }\n"
    "long ltested(long a, long d) { long s = 0; int i; for (i = 0; i < 2; i++) if (d != 0) s += a / d + 1;"
    " return s; }\n"
    "int broken(int a, int d) { int i, s = 0; for (i = 0; i < 4; i++) { if (d == 0) break; s += a / d; } return s; }\n"
    "int returned(int a, int d) { int i, s = 0; for (i = 0; i < 2; i++) { if (d == 0) return -1; s += a / d; }"
    " return s; }\n"
    "int nested(int a, int d) { int i, j, s = 0; for (j = 0; j < 3; j++) for (i = 0; i < 2; i++)"
    " if (d != 0) s += a / d + j; return s; }\n"
    "int inner(int a, int d) { int i, j, s = 0; for (j = 0; j < 3; j++) { if (d != 0)"
    " for (i = 0; i < 2; i++) s += a / d; s += j; } return s; }\n"
    "int chosen(int a, int d) { int i, s = 0; for (i = 0; i < 4; i++) s += d != 0 ? a / d : 1; return s; }\n"
    "int anded(int a, int d) { int i, s = 0; for (i = 0; i < 3; i++) if (d != 0 && a / d > 3) s++; return s; }\n"
    "int ored(int a, int d) { int i, s = 0; for (i = 0; i < 4; i++) if (d == 0 || a % d == 2) s += i; return s; }\n"
    "int counted(int a, int d, int n) { int i, s = 0; for (i = 0; i < n; i++) s += a / d; return s; }\n"
    "int whiled(int a, int d, int n) { int s = 0; while (n > 0) { s += a % d; n--; } return s; }\n"
    "int every(int a, int d) { int i, s = 0; for (i = 0; i < 3; i++) s += a / d + i; return s; }\n"
    "int constant(int a) { int i, s = 0; for (i = 0; i < 3; i++) if (a > i) s += a / 7 + a % 5; return s; }\n";

TEST(ExprLoopInvariantsRun, GuardedDivisionsStayBehindTheirGuards) {
    runk::Checks checks(kGuardedDivisions);
    checks.equal("tested(100, zero)", "4");
    checks.equal("tested(100, seven)", "56");
    checks.equal("rem(100, zero)", "6");
    checks.equal("rem(100, seven)", "14");
    checks.equal("utested(100u, (unsigned)zero)", "0u");
    checks.equal("utested(100u, 7u)", "84u");
    checks.equal("ltested(100000L, lzero)", "0L");
    checks.equal("ltested(100000L, 7L)", "28572L");
    checks.equal("broken(100, zero)", "0");
    checks.equal("broken(100, seven)", "56");
    checks.equal("returned(100, zero)", "-1");
    checks.equal("returned(100, seven)", "28");
    checks.equal("nested(100, zero)", "0");
    checks.equal("nested(100, seven)", "90");
    checks.equal("inner(100, zero)", "3");
    checks.equal("inner(100, seven)", "87");
    checks.equal("chosen(100, zero)", "4");
    checks.equal("chosen(100, seven)", "56");
    checks.equal("anded(100, zero)", "0");
    checks.equal("anded(100, seven)", "3");
    checks.equal("ored(100, zero)", "6");
    checks.equal("ored(100, seven)", "6");
    checks.equal("counted(100, zero, none)", "0");
    checks.equal("counted(100, seven, 3)", "42");
    checks.equal("whiled(100, zero, none)", "0");
    checks.equal("whiled(100, seven, 2)", "4");
    checks.equal("every(100, seven)", "45");
    checks.equal("constant(100)", "42");
    checks.equal("constant(1)", "1");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-SPEED=LOOP"}}) {
        SCOPED_TRACE(options.empty() ? "no options" : "-SPEED=LOOP");
        runk::expect_checks_hold_on(checks, runk::kEveryCpu, true, options);
    }
}

// A volatile variable stored in a loop and read in it, or in a loop inside
// it: the data flow links no read of a volatile variable to its stores, and
// such a read was taken for one that no loop changes and hoisted in front
// of the outermost loop with the value it had there (a volatile counter as
// an array index stored one row only, or, with the value it had on entry,
// outside the array: BUS ERROR).
const char* const kVolatiles =
    "unsigned g[2][6][3];\n"
    "int rows(void) { volatile unsigned long v = 5; unsigned q; int k; for (k = 0; k < 2; k++)\n"
    "    for (v = 0; v < 6; v += 1) for (q = 0; q < 3; q++) g[k][v][q] = (unsigned)(k * 100 + v * 10 + q);\n"
    "    return g[0][1][2] + g[1][3][0]; }\n"
    "int scaled(void) { volatile int v; int i, s = 0; for (v = 0; v < 4; v++) for (i = 0; i < 2; i++)"
    " s += v * 3 + i; return s; }\n"
    "int param(volatile int n) { int i, s = 0; for (i = 0; i < 3; i++) { s += n * 5; n++; } return s; }\n"
    "long outer(void) { volatile long v = 1; int i, j; long s = 0; for (j = 0; j < 3; j++) {\n"
    "    for (i = 0; i < 2; i++) s += v * 7 + i; v = v * 2; } return s; }\n";

TEST(ExprLoopInvariantsRun, VolatileVariablesStoredInTheLoopAreReadAnew) {
    runk::Checks checks(kVolatiles);
    checks.equal("rows()", "142");
    checks.equal("scaled()", "40");
    checks.equal("param(1)", "30");
    checks.equal("outer()", "101L");
    runk::expect_checks_hold_on(checks, runk::kEveryCpu, false);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-SPEED"}}) {
        SCOPED_TRACE(options.empty() ? "OPTIMIZE=1" : "-SPEED");
        runk::expect_checks_hold_on(checks, runk::kEveryCpu, true, options);
    }
}

} // namespace
