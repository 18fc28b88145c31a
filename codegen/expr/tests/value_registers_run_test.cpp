// Values the optimizer keeps in registers, compiled optimized by qzcc and
// run by the test evaluator: integer constants that no instruction of
// their uses takes as an immediate are loaded once at the function's entry
// and read from their register (across calls and round loops too), pointer
// constants as well. Every result is checked, so a register that lost its
// constant changes main's value.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

namespace {

const char* const kSource =
    "int mods(int a, int b, int c) { return a % 7 + b % 7 + c % 7; }\n"
    "int divs(int a, int b, int c) { return a / 10 + b / 10 - c / 10; }\n"
    "long adds(long a, long b, long c) { return (a + 70000L) * 3 + (b + 70000L) - (c + 70000L); }\n"
    "int loop(int n)\n"
    "{\n"
    "    int s, i;\n"
    "    s = 0;\n"
    "    for (i = 0; i < n; i++) s = s + i % 5 + (i / 3) % 5;\n"
    "    return s % 5;\n"
    "}\n"
    "int g(int v) { return v + 1; }\n"
    "int calls(int a)\n"
    "{\n"
    "    int r;\n"
    "    r = g(a % 9);\n"
    "    r = r + g(r % 9);\n"
    "    return r + a % 9;\n"
    "}\n"
    "int last(int a, int b)\n"
    "{\n"
    "    int x, y;\n"
    "    x = a * b;\n"
    "    y = x + a;\n"
    "    if (a > 2) y = y * 3;\n"
    "    return y - b;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (mods(10, 20, 30) != 11) return 1;\n"
    "    if (divs(-25, 99, 31) != 4) return 2;\n"
    "    if (adds(1L, 2L, 3L) != 210002L) return 3;\n"
    "    if (loop(10) != 2) return 4;\n"
    "    if (calls(20) != 9) return 5;\n"
    "    if (last(3, 4) != 41) return 6;\n"
    "    if (last(2, 5) != 7) return 7;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, ConstantsKeepTheirValues) {
    for (const char* cpu : {"V10", "V20XN", "V480A", "V400N"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(kSource, cpu, true);
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

// Pointer constants used three times or more hold their own address in
// the register (short addresses, which the instructions reach directly,
// stay constants): stored, offset by a variable, and compared.
const char* const kPointerConstants =
    "char *p1, *p2, *p3, *p4;\n"
    "int setp(int k)\n"
    "{\n"
    "    p1 = (char *)0x1234; p2 = (char *)0x1234 + k; p3 = (char *)0x1234 + 2 * k; p4 = (char *)0x1234;\n"
    "    return k;\n"
    "}\n"
    "int far(int k)\n"
    "{\n"
    "    p1 = (char *)0x7FF0; p2 = (char *)0x7FF0 - k; p3 = (char *)0x7FF0;\n"
    "    return p1 == p3;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (setp(3) != 3) return 1;\n"
    "    if ((int)p1 != 0x1234 || (int)p4 != 0x1234) return 2;\n"
    "    if (p2 - p1 != 3 || p3 - p1 != 6) return 3;\n"
    "    if (far(5) != 1) return 4;\n"
    "    if ((int)p1 != 0x7FF0 || p1 - p2 != 5 || p3 != p1) return 5;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, PointerConstantsKeepTheirAddress) {
    for (const char* cpu : {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(kPointerConstants, cpu, true);
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

} // namespace
