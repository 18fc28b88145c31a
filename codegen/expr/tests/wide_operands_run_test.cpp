// Operations whose object or result is narrower than an operand: compound
// division and remainder of a char or int by a constant of a wider type
// (the simplifier read 257 in a char as 1 and left c /= 257 as c, took
// c %= 257 for 0 and uc /= 258 for uc >>= 1), an int register object
// times a long on the base core (the value's low word, fitted into R0,
// was overwritten by the object: p *= 2 gave p * p), a long object times
// a value already in ER0 (the routine's operands exchanged, the object's
// former value stored instead of the product), and a bitwise operation
// of a signed char and an unsigned int under a cast to long (done in the
// char and sign-extended: (unsigned long)(7U | c) of c = -1 gave
// H'FFFFFFFF). Each row of kCases is one function; the program is
// compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1 and
// -SPEED, run on the evaluator, and each function's value compared with
// that of the host's build of the same program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A function's parameters, the arguments it is called with, and its body
// (which returns a uint32_t).
struct Case {
    const char* params;
    const char* args;
    const char* body;
};

const Case kCases[] = {
    // A constant divisor wider than the object keeps its value.
    {"int8_t a", "-9", "a /= 257; return (uint32_t)a;"},
    {"int8_t a", "-9", "a %= 257; return (uint32_t)a;"},
    {"int8_t a", "-9", "a /= 536870913L; return (uint32_t)a;"},
    {"int8_t a", "-9", "a %= -255; return (uint32_t)a;"},
    {"uint8_t a", "200", "a /= 258; return (uint32_t)a;"},
    {"uint8_t a", "200", "a /= 65537L; return (uint32_t)a;"},
    {"uint8_t a", "200", "a %= 257; return (uint32_t)a;"},
    {"uint16_t a", "40000u", "a %= 65537L; return (uint32_t)a;"},
    {"uint16_t a", "40000u", "a /= 65538L; return (uint32_t)a;"},
    {"int16_t a", "-7", "a /= 65537L; return (uint32_t)a;"},
    {"int16_t a", "-7", "a %= 65537L; return (uint32_t)a;"},
    // A register object times a wider value.
    {"uint16_t a, uint32_t b", "0x51, 2ul", "a *= b; return (uint32_t)a;"},
    {"uint16_t a, uint32_t b", "0x51, 0ul", "a *= b; return (uint32_t)a;"},
    {"int16_t a, int32_t b", "-3, 5L", "a *= b; return (uint32_t)a;"},
    {"int8_t a, int32_t b", "-3, 5L", "a *= b; return (uint32_t)a;"},
    {"uint16_t a", "0x51", "a *= wide; return (uint32_t)a;"},
    // A long object through a pointer times a value computed first.
    {"void", "", "sp1->c *= (1 % (uint16_t)sp1->u1); return (uint32_t)sp1->c;"},
    {"void", "", "sp2->c *= (seven / two); return (uint32_t)sp2->c;"},
    {"void", "", "*cp1 *= (seven / two); return (uint32_t)*cp1;"},
    {"void", "", "*cp2 /= (seven / two); return (uint32_t)*cp2;"},
    {"void", "", "*cp3 %= (seven / two); return (uint32_t)*cp3;"},
    {"struct S *p", "&s3", "p->c *= (seven / two); return (uint32_t)p->c;"},
    // A signed char with an unsigned int, widened to long.
    {"int8_t a", "-1", "return (uint32_t)UINT(7u | a);"},
    {"int8_t a", "-1", "return (uint32_t)UINT(a ^ 1u);"},
    {"int8_t a", "-2", "return (uint32_t)UINT(a & 0xFFF0u);"},
    {"int8_t a", "-1", "return (uint32_t)(int32_t)UINT(a | 1u);"},
    {"int8_t a", "-1", "{ uint32_t x = UINT(a ^ 7u); return x; }"},
};

constexpr std::size_t kCount = std::size(kCases);

// Function k's value goes into r[k]. The first statement, never taken
// (stop is 0), keeps each function out of -SPEED's expansion in line, so
// that the parameters are in registers. UINT is the target's unsigned
// int of 16 bits: the host's build of an unsigned int operation wraps it.
std::string program_text() {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "#ifdef HOST\n"
                       "#define UINT(x) ((uint16_t)(x))\n"
                       "#else\n"
                       "#define UINT(x) (x)\n"
                       "#endif\n"
                       "struct S { int16_t a; uint8_t b; int32_t c; uint16_t u1 : 1; };\n"
                       "struct S s1 = {1, 2, 7L, 1}, s2 = {1, 2, 7L, 1}, s3 = {1, 2, 7L, 1};\n"
                       "struct S *sp1 = &s1, *sp2 = &s2;\n"
                       "int32_t cell1 = 5, cell2 = 100000L, cell3 = -100001L;\n"
                       "int32_t *cp1 = &cell1, *cp2 = &cell2, *cp3 = &cell3;\n"
                       "uint32_t wide = 2ul;\n"
                       "uint16_t seven = 7, two = 2;\n"
                       "int16_t stop;\n"
                       "uint32_t r[" + std::to_string(kCount) + "];\n";
    std::string calls;
    for (std::size_t k = 0; k < kCount; ++k) {
        const std::string f = "f" + std::to_string(k);
        text += "uint32_t " + f + "(" + kCases[k].params + ")\n{\n"
                "    if (stop) return (uint32_t)(stop + stop * 2 + stop * 3 + stop * 4);\n"
                "    " + kCases[k].body + "\n}\n";
        calls += "    r[" + std::to_string(k) + "] = " + f + "(" + kCases[k].args + ");\n";
    }
    return text + "void main(void)\n{\n" + calls + "}\n";
}

class ExprWideOperandsRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprWideOperandsRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "wide.c", program_text()), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "wide.c", kCount, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [](std::size_t k) {
        return std::string("uint32_t f(") + kCases[k].params + ") { " + kCases[k].body + " } called with (" +
               kCases[k].args + ")";
    };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "wide.c", 4, host, what), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprWideOperandsRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
