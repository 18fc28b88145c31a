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

} // namespace
