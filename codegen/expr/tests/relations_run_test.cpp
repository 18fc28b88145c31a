// Comparisons and && / || compiled by qzcc, linked with the test
// evaluator's start-up and run-time entry modules, and run: every check
// of the program branches or computes as C says, on the base core and the
// extended ones, with and without the optimizer.
//
// The program is a chain of `if` statements: check n returns n when it
// goes the wrong way, so the value main returns (R0) names the first
// wrong one, and 0 means every check held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kGlobals =
    "int in = -3, ip = 5, iz = 0, ih = 0x1234;\n"
    "unsigned ub = 0xFFF0, us = 5;\n"
    "long ln = -70000L, lp = 70000L, lh = 65536L, ll = 1L;\n"
    "unsigned long ulb = 0x80000000UL, uls = 3;\n"
    "float fa = 1.5f, fb = 2.5f;\n"
    "double da = -1.25, db = 3.0;\n"
    "unsigned char uc = 200; signed char sc = -5;\n"
    "struct { unsigned one:1; unsigned zero:1; int neg:1; } bits = {1, 0, -1};\n";

struct Check {
    const char* cond;
    bool holds;
};

// Conditions as branches, and (compared with 1) as values.
const Check kChecks[] = {
    {"in < ip", true},
    {"ip < in", false},
    {"in <= in", true},
    {"ip >= in", true},
    {"in == ip", false},
    {"in != ip", true},
    {"ub > us", true},
    {"ub < us", false},
    {"in < 0", true},
    {"0 < ip", true},
    {"0 > ip", false},
    {"iz > 0", false},
    {"iz >= 0", true},
    {"in == -3", true},
    {"in != 3", true},
    {"in < 0x1234", true},
    {"ip > 0x1234", false},
    {"ip == 0x105", false},
    {"ih == 0x1234", true},
    {"ih != 0x1334", true},
    {"ih == 0x1334", false},
    {"ih < 0x1235", true},
    {"ih < 0x1234", false},
    {"ih > 0x1233", true},
    {"ih >= 0x1300", false},
    {"in > -4", true},
    {"in < -3", false},
    {"-2 > in", true},
    {"ub > 0xFF00", true},
    {"ub >= 0xFFF0", true},
    {"ub > 0xFFF0", false},
    {"us < 0xFFF0", true},
    {"7 < ub", true},
    {"ln < lp", true},
    {"lp < ln", false},
    {"lp > 0", true},
    {"ln > 0", false},
    {"ln < 0", true},
    {"lp < 0", false},
    {"lh > 0", true},
    {"ll > 0", true},
    {"ln >= 0", false},
    {"0 <= lp", true},
    {"lh <= 0", false},
    {"lh == 65536L", true},
    {"ulb > uls", true},
    {"ulb < uls", false},
    {"ulb > 0", true},
    {"uls >= 0", true},
    {"ulb < 0", false},
    {"fa < fb", true},
    {"fa > fb", false},
    {"fa != fb", true},
    {"fb >= fa", true},
    {"da < db", true},
    {"da == db", false},
    {"db >= da", true},
    {"da > db", false},
    {"bits.one == 2", false},
    {"bits.one != 0xFFFF", true},
    {"bits.neg > 0", false},
    {"bits.neg >= -1", true},
    // One-bit fields against 0, 1 and -1: a bit test decides.
    {"bits.one == 1", true},
    {"bits.zero == 1", false},
    {"1 == bits.one", true},
    {"bits.zero < 1", true},
    {"bits.one < 1", false},
    {"0 < bits.zero", false},
    {"bits.one <= 0", false},
    {"bits.zero >= 1", false},
    {"bits.one != 0", true},
    {"bits.neg == -1", true},
    {"bits.neg < 0", true},
    {"bits.neg > -1", false},
    {"bits.neg >= 0", false},
    {"in < 0 && ip > 0", true},
    {"in > 0 && ip > 0", false},
    {"in < 0 && ip < 0", false},
    {"in > 0 || ip > 0", true},
    {"in < 0 || ip < 0", true},
    {"in > 0 || ip < 0", false},
    {"(in < ip) == (ip > 0 && in < 0)", true},
    {"(in < ip) == (in > 0 || ip < 0)", false},
    {"(in < ip) == (ip > 0 && (in > 0 || ub > us))", true},
    {"(lh > 0) == (ll > 0)", true},
    {"((ip - in ^ ip) + (in < 0 && ip > 0)) == 14", true},
    {"((ip - in ^ ip) + (in > 0 || ip < 0)) == 13", true},
    {"((ip - in ^ ip) + (in > 0 || ip > 0)) == 14", true},
    {"ip * in + (in < 0 && ip > 0) == -14", true},
    {"ip * ip + (in > 0 || ip < 0) == 25", true},
    {"ip - in < in + 12", true},
    {"lp + ln > lp - 1", false},
};

// Byte comparisons: the optimizer compares chars against char constants
// without widening them first.
const Check kByteChecks[] = {
    {"uc == 200", true},
    {"uc > 100", true},
    {"uc < 199", false},
    {"sc < 0", true},
    {"sc > -6", true},
    {"sc == -5", true},
    {"sc > 100", false},
};

std::vector<Check> checks_of(bool optimize) {
    std::vector<Check> v(std::begin(kChecks), std::end(kChecks));
    if (optimize) v.insert(v.end(), std::begin(kByteChecks), std::end(kByteChecks));
    return v;
}

// Each condition as a branch, then its value compared with 1 or 0.
runk::Checks relation_checks(bool optimize) {
    runk::Checks checks(kGlobals);
    for (const Check& c : checks_of(optimize)) {
        const std::string cond = c.cond;
        checks.branch(cond, c.holds);
        const std::string v = "(" + cond + ")";
        if (c.holds) checks.add("if (" + v + " != 1)", "value of " + cond);
        else checks.add("if (" + v + " < 0 || " + v + " > 0)", "value of " + cond);
    }
    return checks;
}

TEST(ExprRelationsRun, ComparisonsComputeTheirOutcome) {
    for (const runk::Target& t : {runk::Target{"V10", false}, runk::Target{"V10", true}, runk::Target{"V20XN", false},
                                  runk::Target{"V480A", true}})
        runk::expect_checks_hold(relation_checks(t.optimize), {t});
}

// The value of && (and of ||, a comparison, ! and a conditional over &&)
// while a scratch register holds an enclosing operation's value and
// register variables most of the others: its word register is then an
// upper half En. En has no byte of its own; && set its value with a MOV.B
// to RnL, which is the low byte of the other half Rn: in f2 the address
// of g23 (g17 got 0 and the store through the address went astray), in
// and_value the variable e.
const char* const kLogicalValueInUpperHalf =
    "int g17 = 5;\n"
    "long g23 = 6;\n"
    "int g1 = 11, g2 = 12, g3 = 13, g4 = 14, g5 = 15, gm = 3, gs = 0;\n"
    "unsigned long md(unsigned long a) { return a + 1; }\n"
    "int m3(int x) { return x * 3; }\n"
    "void f2(unsigned long p4, long p5)\n"
    "{\n"
    "    long l15 = -8; int *l16 = &g17; long *l22 = &g23;\n"
    "    *l22 &= (((*l16 = (l15 && p4)), md(p5)));\n"
    "}\n"
    "#define HELD(name, value) int name(int k, int j) { int a = g1, b = g2, c = g3, d = g4, e = g5; "
    "int v = m3(gm) + (value); gs += a + b + c + d + e + k + j; return v; }\n"
    "HELD(and_value, k && j)\n"
    "HELD(or_value, k || j)\n"
    "HELD(rel_value, k > j)\n"
    "HELD(not_value, !k)\n"
    "HELD(cond_value, (k && j) ? 4 : 8)\n"
    "int main(void)\n"
    "{\n"
    "    f2(1, 0xD13034D0);\n"
    "    if (g17 != 1) return 1;\n"
    "    if (g23 != 0) return 2;\n"
    "    if (and_value(0x1234, 3) != 10 || and_value(0, 3) != 9) return 3;\n"
    "    if (or_value(0x1200, 0) != 10 || or_value(0, 0) != 9) return 4;\n"
    "    if (rel_value(0x1234, 3) != 10 || not_value(0, 3) != 10) return 5;\n"
    "    if (cond_value(0x1200, 3) != 13 || cond_value(0, 3) != 17) return 6;\n"
    "    if (gs != 8 * 65 + 4 * 0x1234 / 2 + 2 * 0x1200 + 18) return 7;\n"
    "    return 0;\n"
    "}\n";

class ExprRelationsRunOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExprRelationsRunOptions, LogicalValueInAnUpperHalf) {
    runk::expect_main_returns_zero_on_every_cpu(kLogicalValueInUpperHalf, GetParam());
}

// && as a condition, and a conditional as a condition and as a value,
// while scratch registers hold the values of enclosing operations (the
// outcomes of two || in R0 and R1, the address of *p in ER2) and the
// parameters sit in R3-R6: the register for the outcome or the arms' value
// is taken after the first operand or the test has branched away, and none
// is free. The take spilled the address of *p to a stack temporary on the
// path that does not branch only; on the other path the address was read
// back from the temporary never written (a BUS ERROR on the 32-bit CPU
// types at OPTIMIZE=1 and with -SPEED, csmith seed 3005205).
const char* const kOutcomeRegisterTakenAfterABranch =
    "int g62 = 3;\n"
    "int g93 = 0;\n"
    "int *p93 = &g93;\n"
    "long g86 = 7, g23 = 5;\n"
    "long f(long x) { return x + 1; }\n"
    "long and_first(long a, long *p, long *q, long *r, long *s)\n"
    "{\n"
    "    *p &= ((a || (g86 == (((a && (((*p93 = g62) & (f(a) != 0)), a)) || *q) ^ -9))) ^ g23) < a;\n"
    "    *q += *r + *s;\n"
    "    *r += *q + *s;\n"
    "    return *p + *q + *r + *s;\n"
    "}\n"
    "long cond_flow(long a, long *p, long *q, long *r, long *s)\n"
    "{\n"
    "    *p &= ((a || (g86 == (((a ? *q : (f(a) + *r)) || *s) ^ -9))) ^ g23) < a;\n"
    "    *q += *r + *s;\n"
    "    *r += *q + *s;\n"
    "    return *p + *q + *r + *s;\n"
    "}\n"
    "long cond_value(long a, long *p, long *q, long *r, long *s)\n"
    "{\n"
    "    *p &= ((a || (g86 == ((((a ? *q : (f(a) + *r)) ^ -9) || *s) ^ -9))) ^ g23) < a;\n"
    "    *q += *r + *s;\n"
    "    *r += *q + *s;\n"
    "    return *p + *q + *r + *s;\n"
    "}\n"
    "long v1 = 0, v2 = 0, v3 = 0, v4 = 0;\n"
    "long run(long (*t)(long, long *, long *, long *, long *), long a)\n"
    "{\n"
    "    v1 = -1; v2 = 2; v3 = 3; v4 = 4;\n"
    "    return t(a, &v1, &v2, &v3, &v4) * 100 + v1;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (run(and_first, 0) != 2900 || run(and_first, 6) != 3001) return 1;\n"
    "    if (run(cond_flow, 0) != 2900 || run(cond_flow, 6) != 3001) return 2;\n"
    "    if (run(cond_value, 0) != 2900 || run(cond_value, 6) != 3001) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST_P(ExprRelationsRunOptions, OutcomeRegisterTakenAfterABranchSpillsOnEveryPath) {
    runk::expect_main_returns_zero_on_every_cpu(kOutcomeRegisterTakenAfterABranch, GetParam());
}

// On the base core at OPTIMIZE=1, R0 is filled for the long store's
// routine and l_370 and l_136 hold webs; the pointer compare inside the
// assignments needs its value register beside the address of l_282 and
// the value of l_367 (in memory, as l_368 takes its address): three work
// registers where two are left. The value register is then taken after
// the compare, from one the operands gave up (it stopped with 4648 on V10
// and V10E; csmith seed 3005851).
const char* const kCompareValueAfterItsOperands =
    "long g_61[1][1] = {{0x505CE4ECL}};\n"
    "int g_137 = -79;\n"
    "int g_142[1][1][1] = {{{0x6309}}};\n"
    "int *g_141 = &g_142[0][0][0];\n"
    "long *g_160 = &g_61[0][0];\n"
    "long **g_159 = &g_160;\n"
    "int g_369[1][1] = {{1}};\n"
    "long g_266;\n"
    "int g_310;\n"
    "void f(int p_16, int p_17, long p_18, int p_19)\n"
    "{\n"
    "    int *l_136 = &g_137;\n"
    "    int *l_172 = g_141;\n"
    "    int **l_367 = (void *)0;\n"
    "    {\n"
    "        long l_266[1];\n"
    "        int l_310 = 7;\n"
    "        int l_315 = 9;\n"
    "        if (p_19) {\n"
    "            int *l_282 = l_172;\n"
    "            int ***l_368 = &l_367;\n"
    "            int *l_370 = &l_310;\n"
    "            (**g_159) = p_17;\n"
    "            (((*l_370) = ((((((l_266[0] = (((*g_160) = 0) ^ 5U)), ((((*l_136) = ((&l_282 != (l_367)) >= 0xB67E)) == 0xE1))) && g_369[0][0]), l_315)))) | g_142[0][0][0]);\n"
    "            g_266 = l_266[0];\n"
    "            g_310 = l_310;\n"
    "        }\n"
    "    }\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    f(3, 4, 5, 1);\n"
    "    if (g_266 != 5) return 1;\n"
    "    if (g_310 != 9) return 2;\n"
    "    if (g_137 != 0) return 3;\n"
    "    if (g_61[0][0] != 0) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprRelationsRun, CompareValueTakenAfterItsOperandsWhereNoThirdRegisterIsLeft) {
    runk::expect_main_returns_zero_on_every_cpu(kCompareValueAfterItsOperands, {});
}

INSTANTIATE_TEST_SUITE_P(OptionSets, ExprRelationsRunOptions, testing::ValuesIn(runk::kOptionSets), runk::option_set_name);

} // namespace
