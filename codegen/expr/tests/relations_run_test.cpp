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

} // namespace
