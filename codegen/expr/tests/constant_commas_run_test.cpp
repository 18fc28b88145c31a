// Operators whose operand is a comma with a constant value, (g--, 2): the
// optimizer keeps the comma for its first operand's effect, and the code
// generator finds both operands of the operator constant only once it has
// evaluated them. The optimizer makes (int)(g--, (unsigned char)2) * 126 a
// widening product of two unsigned chars with a signed int result, which
// stopped the pass with an internal error (4962): a product of constants
// whose signedness differs from the result's. Each row is a function that
// returns one expression in the type C gives it (tests/qzt.h types: int 16
// bits): products, quotients, remainders, sums, differences, bit
// operations, shifts and comparisons of signed and unsigned chars, ints and
// longs, the comma on either side or both, nested, and under casts. The
// program is compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1
// and -SPEED, run on the evaluator, and each value compared with that of
// the host's build of the same program; the last value is g, which counts
// the decrements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A function's type and the expression it returns.
struct Row {
    const char* type;
    const char* expr;
};

const Row kRows[] = {
    // Products, widening ones among them.
    {"int16_t", "(g--, (uint8_t)2) * 0176"},
    {"int16_t", "(g--, (uint8_t)200) * 126"},
    {"int16_t", "126 * (g--, (uint8_t)200)"},
    {"int16_t", "(g--, (uint8_t)200) * (g--, (uint8_t)100)"},
    {"int16_t", "(g--, (uint8_t)200) * -6"},
    {"int16_t", "(g--, (uint8_t)2) * (uint8_t)6"},
    {"int16_t", "(g--, (int8_t)-100) * (int8_t)-100"},
    {"int16_t", "(g--, (int8_t)-100) * (g--, (uint8_t)200)"},
    {"uint16_t", "(g--, (int8_t)-5) * 6u"},
    {"uint16_t", "(g--, (uint16_t)40000u) * 3u"},
    {"int32_t", "(g--, (uint16_t)60000u) * 30000L"},
    {"int32_t", "30000L * (g--, (uint16_t)60000u)"},
    {"int32_t", "(g--, (int16_t)-300) * 1000L"},
    {"uint32_t", "(g--, (int16_t)-300) * 1000uL"},
    {"uint32_t", "(g--, (uint16_t)65535u) * 65535uL"},
    {"int32_t", "(g--, (uint8_t)200) * 100000L"},
    // Quotients and remainders.
    {"int16_t", "(g--, (uint8_t)200) / 7"},
    {"int16_t", "(g--, (int8_t)-100) / 7"},
    {"int16_t", "700 / (g--, (uint8_t)7)"},
    {"uint16_t", "(g--, (uint16_t)50000u) / 7u"},
    {"int32_t", "(g--, (int32_t)-100000L) / 7"},
    {"int32_t", "(g--, (uint16_t)60000u) / -7L"},
    {"uint8_t", "(uint8_t)((g--, (uint16_t)600u) / (uint8_t)7)"},
    {"int16_t", "(int16_t)((g--, (int32_t)100000L) / (int16_t)7)"},
    {"uint16_t", "(uint16_t)((g--, (uint32_t)100000uL) / (uint16_t)7u)"},
    {"int16_t", "(g--, (uint8_t)200) % 7"},
    {"int16_t", "(g--, (int8_t)-100) % 7"},
    {"uint16_t", "(g--, (uint16_t)50000u) % 7u"},
    {"int32_t", "(g--, (int32_t)-100000L) % (g--, (uint8_t)7)"},
    {"uint8_t", "(uint8_t)((g--, (uint16_t)600u) % (uint8_t)7)"},
    // A signed value in a comma taken as unsigned: H'FFFE, not -2 widened.
    {"uint16_t", "(uint16_t)(g--, ~(int8_t)1) / (uint16_t)511u"},
    {"uint16_t", "(uint16_t)(g--, ~(int8_t)1) % (uint16_t)511u"},
    // Sums and differences.
    {"int16_t", "(g--, (uint8_t)200) + 100"},
    {"int16_t", "(g--, (int8_t)-100) - 100"},
    {"int16_t", "100 - (g--, (uint8_t)200)"},
    {"uint16_t", "(g--, (uint16_t)1u) - 2u"},
    {"int32_t", "(g--, (uint16_t)65535u) + 1L"},
    {"int32_t", "(g--, (int16_t)-1) - (g--, (uint8_t)255)"},
    // Bit operations.
    {"int16_t", "(g--, (uint8_t)0xF0) & 0x3C"},
    {"int16_t", "(g--, (int8_t)-16) | 0x0F00"},
    {"int16_t", "(g--, (int8_t)-1) ^ 0x1234"},
    {"uint16_t", "(g--, (int8_t)-1) & 0xFFFFu"},
    {"int32_t", "(g--, (uint16_t)0x8000u) | 1L"},
    {"int32_t", "(g--, (int16_t)-2) & 0xFFFFFFL"},
    {"uint8_t", "(uint8_t)((g--, (uint8_t)0xA5) ^ (g--, (uint8_t)0xFF))"},
    // Shifts.
    {"int16_t", "(g--, (uint8_t)200) << 2"},
    {"int16_t", "(g--, (int8_t)-100) >> 2"},
    {"uint16_t", "(g--, (uint16_t)0x8000u) >> 3"},
    {"int16_t", "(g--, (int16_t)-32000) >> 4"},
    {"int16_t", "1 << (g--, (uint8_t)5)"},
    {"uint16_t", "(g--, (uint16_t)40000u) << 1"},
    {"int32_t", "(g--, (int32_t)5L) << 20"},
    {"uint16_t", "(g--, (uint16_t)0xFFFFu) << (g--, (int8_t)8)"},
    // Comparisons.
    {"int16_t", "(g--, (uint8_t)200) > 100"},
    {"int16_t", "(g--, (int8_t)-1) < 0"},
    {"int16_t", "(g--, (int8_t)-1) < (g--, (uint8_t)1)"},
    {"int16_t", "(g--, (uint16_t)40000u) > 30000u"},
    {"int16_t", "(g--, (int16_t)-1) < 1u"},
    {"int16_t", "(g--, (uint8_t)200) == 200"},
    {"int16_t", "(g--, (int8_t)-56) != 200"},
    {"int16_t", "(g--, (uint8_t)255) >= (int8_t)-1"},
    {"int16_t", "(g--, (int32_t)70000L) > (g--, (int16_t)-5)"},
    {"int16_t", "(g--, (uint32_t)1uL) <= (uint8_t)200"},
    // Casts and nested commas.
    {"int8_t", "(int8_t)((g--, (uint8_t)200) * 3)"},
    {"uint8_t", "(uint8_t)((g--, (uint8_t)200) + (g--, (uint8_t)100))"},
    {"int32_t", "(int32_t)(g--, (uint16_t)40000u) * 3"},
    {"uint16_t", "(uint16_t)(g--, (int8_t)-3) * 5u"},
    {"int16_t", "(g--, (g++, (uint8_t)2)) * 3"},
    {"int16_t", "(int16_t)(g--, (uint8_t)250) * (int16_t)(g--, (uint8_t)100)"},
    {"int32_t", "(int32_t)(g--, (uint8_t)250) * (int32_t)(g--, (int8_t)-100)"},
};

constexpr std::size_t kCount = std::size(kRows) + 1;

// Function k returns row k's expression; r[k] keeps its value, the last
// element the count in g.
std::string program_text() {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "int16_t g;\n"
                       "uint32_t r[" + std::to_string(kCount) + "];\n";
    std::string calls;
    for (std::size_t k = 0; k < std::size(kRows); ++k) {
        const std::string f = "f" + std::to_string(k);
        text += std::string(kRows[k].type) + " " + f + "(void)\n{\n    return " + kRows[k].expr + ";\n}\n";
        calls += "    r[" + std::to_string(k) + "] = (uint32_t)" + f + "();\n";
    }
    calls += "    r[" + std::to_string(std::size(kRows)) + "] = (uint32_t)g;\n";
    return text + "void main(void)\n{\n" + calls + "}\n";
}

class ExprConstantCommasRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprConstantCommasRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "commas.c", program_text()), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "commas.c", kCount, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [](std::size_t k) { return std::string(k < std::size(kRows) ? kRows[k].expr : "g"); };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "commas.c", 4, host, what), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprConstantCommasRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace