// Loops whose body reaches into an aggregate through an invariant pointer
// or index, compiled optimized by qzcc and run by the test evaluator: the
// optimizer hoists the invariant address arithmetic in front of the loop,
// and the member, element and row reads inside the loop must still find
// their values (a structure reached through a pointer was once hoisted
// whole into a pointer temporary, which the code took for a block copy and
// then for the structure itself: BUS ERROR or a wrong sum).
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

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

} // namespace
