// The unary operators, indirection, members, bit fields, the comma and the
// conditional compiled by qzcc and run by the test evaluator: every value
// the program computes is compared with the value C gives. Check n returns
// n when its value is wrong, so the value main returns names the first
// wrong one; 0 means all held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kGlobals =
    "int i = 1234, j = 0x1234, zero = 0, seven = 7;\n"
    "long l = 0x10000L, lz = 0L, lm = -3L;\n"
    "float fz = 0.0f, f2 = 2.0f, fx = 1.5f;\n"
    "double dz = 0.0, dx = -4.0;\n"
    "int v = 321, *p = &v, **pp = &p;\n"
    "int arr[4] = {5, 6, 7, 8}, *ap = arr;\n"
    "struct s { int a; char b; int c; } st = {1, 2, 3}, *sp = &st;\n"
    "struct { unsigned a:4; unsigned b:2; unsigned c:10; } w = {9, 2, 700};\n"
    "struct { int a:12; int b:4; } sw = {-100, -3};\n"
    "struct { int a:8; int b:8; } sb = {-2, -7};\n"
    "struct { unsigned a:3; unsigned b:9; } x9 = {5, 300};\n"
    "struct { unsigned a:1; unsigned b:1; unsigned c:14; } b1 = {0, 1, 0};\n"
    "struct { int a:1; unsigned b:9; } s1 = {-1, 3};\n"
    "struct { unsigned a:9; unsigned b:1; } h1 = {0, 1};\n"
    "unsigned char bytes[3] = {7, 200, 9}, *bp = &bytes[1];\n"
    "signed char sbytes[2] = {-5, -100}, *sbp = sbytes;\n";

struct Check {
    const char* expr;    // a value
    const char* value;   // what C says it is
};

const Check kChecks[] = {
    {"-i", "-1234"},
    {"~j", "-4661"},
    {"-l", "-0x10000L"},
    {"~lm", "2L"},
    {"!l", "0"},
    {"!lz", "1"},
    {"!seven", "0"},
    {"!zero", "1"},
    {"!fz", "1"},
    {"!f2", "0"},
    {"!dz", "1"},
    {"!dx", "0"},
    {"-fx", "-1.5f"},
    {"-dx", "4.0"},
    {"zero ? i : seven", "7"},
    {"seven ? i : zero", "1234"},
    {"(zero, seven)", "7"},
    {"l ? lm : lz", "-3L"},
    {"**pp", "321"},
    {"*&v", "321"},
    {"*(ap + 2)", "7"},
    {"sp->c", "3"},
    {"sp->a", "1"},
    {"w.a", "9"},
    {"w.b", "2"},
    {"w.c", "700"},
    {"sw.a", "-100"},
    {"sw.b", "-3"},
    {"sb.a", "-2"},
    {"sb.b", "-7"},
    {"x9.b", "300"},
    {"b1.b", "1"},
    {"b1.a", "0"},
    {"s1.a", "-1"},
    {"h1.b", "1"},
    {"*bp", "200"},
    {"*bp + 1", "201"},
    {"sbp[1]", "-100"},
    {"*sbp - 1", "-6"},
};

// Conditions that only decide a branch: true, or (with a leading '!')
// false.
const char* const kBranches[] = {
    "b1.b", "!b1.a", "w.b", "!w.b - 2", "!(zero ? seven : zero)", "seven ? i : zero", "!!seven", "!zero", "(zero, seven)", "x9.b",
};

TEST(ExprValuesRun, ValuesAreWhatCSays) {
    runk::Checks checks(kGlobals);
    for (const Check& c : kChecks) checks.equal(c.expr, c.value);
    for (const char* b : kBranches) {
        if (b[0] == '!' && b[1] != '!') checks.branch(b + 1, false);
        else checks.branch(b, true);
    }
    runk::expect_checks_hold(checks,
                             {{"V10", false}, {"V20XN", false}, {"V480N", false}, {"V10", true}, {"V480A", true}});
}

// Conversions of one value in one block, which the optimizer evaluates
// once where they are one value: a widening of k as a signed char and as
// an unsigned char are two values (sign and zero extension), though the
// two byte casts of k are one; the later one read the first one's
// temporary, so (unsigned char)k came out sign-extended.
TEST(ExprValuesRun, ConversionsOfOneValueKeepTheirOperandsSignedness) {
    runk::Checks checks(
        "long sx, zx; unsigned long ux; long lk; unsigned long lu;\n"
        "void both(int k) { sx = (long)(signed char)k; zx = (long)(unsigned char)k; }\n"
        "void words(int k) { lk = (long)k; lu = (unsigned long)(unsigned)k; }\n"
        "unsigned long pack(int k, unsigned char c)\n"
        "{ return (unsigned long)(long)(signed char)k << 16 | (unsigned long)c << 8 | (unsigned char)k; }\n"
        "long pair(int k) { ux = (unsigned char)k; return (signed char)k; }\n");
    checks.add("both(0x1A5); if (sx != -91L || zx != 165L)", "both(0x1A5)");
    checks.add("words(-20); if (lk != -20L || lu != 65516UL)", "words(-20)");
    checks.equal("pack(0x1A5, 7)", "0xFFA507A5UL");
    checks.add("if (pair(-3) != -3L || ux != 253UL)", "pair(-3)");
    runk::expect_checks_hold(checks, {{"V10", true}, {"V20XN", true}, {"V20XA", true}, {"V480A", false}});
}

} // namespace
