// Products compiled by qzcc and run by the test evaluator. On the base
// core a word product of two unsigned char operands is MULXU.B, whatever
// their qualifiers: a volatile or const member that indexes a row of an
// array (the row size then an unsigned char constant) must not take the
// word routine, which would multiply the garbage in the operands' upper
// bytes. main returns the number of the first wrong check, 0 when all held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kQualifiedBytes =
    "struct s0 { long f0; signed char f1; const unsigned char f2; volatile unsigned char f3; };\n"
    "struct s0 s = {0x12345678L, -1, 200, 3};\n"
    "volatile unsigned char vb = 250;\n"
    "const unsigned char cb = 9;\n"
    "int *table[7][9];\n"
    "long col = 4;\n"
    "int x;\n"
    "int row(int junk, unsigned char k)\n"
    "{\n"
    "    return (int)(&table[s.f3][k] - &table[0][0]) + junk - junk;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    table[s.f3][col] = &x;\n"
    "    if (table[3][4] != &x) return 1;\n"
    "    if (row(-1, 2) != 29) return 2;\n"
    "    if (vb * cb != 2250) return 3;\n"
    "    if (s.f3 * s.f2 != 600) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprProductsRun, QualifiedUnsignedBytesMultiplyAsBytes) {
    for (const char* cpu : {"V10", "V10E", "V20XN"})
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(cpu) + (optimize ? " OPTIMIZE=1" : " OPTIMIZE=0"));
            runk::Outcome r = runk::run_main(kQualifiedBytes, cpu, optimize);
            EXPECT_EQ(r.value, 0) << r.out;
        }
}

// Widening products whose result type differs in signedness from the
// factors the optimizer narrows them to: the product of two words (or two
// bytes) is signed exactly when both factors are. (unsigned long)i *
// (unsigned long)j of negative ints took the unsigned multiply (high word
// wrong on the extended cores), and (long)(unsigned)d * 10 on the base core
// took the long routine with no 4-byte places for its word factors (4609).
// A factor the optimizer evaluates once for another read of the same
// value in another signedness keeps its own (the unsigned multiply of a
// negative char, 4609 on the base core).
TEST(ExprProductsRun, WideningProductFollowsTheFactorsSignedness) {
    runk::Checks checks(
        "int i = -3, j = -2, d = -3, big = 30000;\n"
        "signed char sc = -5, sd = 7;\n"
        "unsigned char ua = 250, ub = 3;\n"
        "unsigned long ul; long sl; unsigned u;\n"
        "long twice_read(signed char a, signed char b) { u = (unsigned)a + 1; return (long)a * (long)b; }\n"
        "unsigned long byte_factors(signed char a, signed char b)\n"
        "{ u = (unsigned)((int)a << 8 | (unsigned char)b); return (long)(unsigned char)a * (unsigned char)b; }\n");
    checks.equal("(unsigned long)i * (unsigned long)j", "6UL");
    checks.equal("(unsigned long)i * (unsigned long)big", "0xFFFEA070UL");
    checks.equal("(long)(unsigned)d * 10", "655330L");
    checks.equal("(long)(unsigned)d * -10", "-655330L");
    checks.equal("(long)(unsigned)d * (long)(unsigned)j", "0xFFFB0006L");
    checks.equal("(long)i * (long)j", "6L");
    checks.add("sl = 1; sl += (long)(unsigned)d * 10; if (sl != 655331L)", "sl += (long)(unsigned)d * 10");
    checks.equal("(unsigned)sc * (unsigned)sd", "(unsigned)-35");
    checks.equal("(unsigned)ua * (unsigned)ub", "750u");
    checks.equal("(int)ua * (int)ub", "750");
    // One value read as int and as unsigned in one block: the product's
    // factor, evaluated once for both, keeps its own signedness.
    checks.add("if (twice_read(-5, 7) != -35L || u != 0xFFFCu)", "twice_read(-5, 7)");
    checks.add("if (byte_factors(-5, 3) != 753UL || u != 0xFB03u)", "byte_factors(-5, 3)");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V20XN", true},
                                      {"V20XA", true}, {"V480A", true}});
}

// A product or quotient by a power of two that reaches the code generator
// (the optimizer left a product of a floating comparison's value) is a
// shift by the power's exponent: it shifted once too often, so a count of
// true comparisons times 4 came out times 8.
TEST(ExprProductsRun, PowerOfTwoFactorShiftsByItsExponent) {
    runk::Checks checks("float f = -6.0f; double d = 0.5; unsigned u; long r;\n");
    checks.equal("(long)(f == -6.0f) * 4", "4L");
    checks.equal("(long)(f == -6.0f) << 3", "8L");
    checks.equal("(long)(d < 2.0) * 16 + (long)(d > 2.0) * 2", "16L");
    checks.equal("(long)(f < 0.0f) * 1", "1L");
    checks.equal("((unsigned)(f < 0.0f) + 7u) / 4u", "2u");
    checks.equal("(unsigned)(d == 0.5) * 2u / 2u", "1u");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V20XA", true},
                                      {"V480A", true}});
}

} // namespace
