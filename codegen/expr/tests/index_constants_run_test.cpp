// Array indexes of the form i + c and i - c, whose constant the optimizer
// moves out of the index into the element's address. An unsigned int sum
// wraps in 16 bits before it is widened to the address's width, so on the
// advanced modes g[c + 0xFFFFU] of c = 1 read g[65536] (a bus error or
// another variable) where C reads g[0]; and in the normal modes the
// displacement 0xFFFF * 4, a step back modulo the address width, stood
// beside the array's label as an address past the top, which the linker
// refuses (108 RELOCATION SIZE OVERFLOW). Each row of kIndexes is an index
// over the locals unsigned int u, int i, unsigned long l and signed char
// c, used to read and to write an element of arrays of three element
// sizes, and in a loop; every result is compared with the host's build of
// the same program, for every CPU type at OPTIMIZE=0, OPTIMIZE=1 and
// -SPEED; and no link at OPTIMIZE=1 may warn of the displacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// Each index is in 0..3 for u = 1, i = 2, l = 3, c = 1 by C's arithmetic on the
// target. W16 and W32 wrap the host's wider int and long where the
// target's own types wrap, and are nothing on the target, which must see
// the plain sum.
const char* const kIndexes[] = {
    "W16(u + 0xFFFFU)", "W16(u + 65534U + u)", "W16(i + 0xFFFFU)", "u - 1U", "u + 2U",
    "i - 2", "i + 1", "W32(l + 0xFFFFFFFFUL)", "l - 3UL", "W16(c + 0xFFFFU)", "W16(c + 0xFFFEU + c)",
};

const char* const kElements[] = {"uint8_t", "uint16_t", "uint32_t"};

constexpr std::size_t kRows = std::size(kIndexes) * std::size(kElements);

// Function k reads element INDEX of array a<e>, writes 0x5A there, adds it
// three times more in a loop (whose address the optimizer computes once,
// before the loop) and returns that sum beside the array's.
std::string program_text() {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "uint32_t r[" + std::to_string(kRows) + "];\n"
                       "#ifdef HOST\n#define W16(x) ((uint16_t)(x))\n#define W32(x) ((uint32_t)(x))\n"
                       "#else\n#define W16(x) x\n#define W32(x) x\n#endif\n"
                       "uint16_t gu = 1;\nint16_t gi = 2;\nuint32_t gl = 3;\nint8_t gc = 1;\n";
    std::string reset = "void reset(void)\n{\n    int k;\n    for (k = 0; k < 4; ++k) {\n";
    std::string calls;
    for (std::size_t e = 0; e < std::size(kElements); ++e) {
        const std::string a = "a" + std::to_string(e);
        text += std::string(kElements[e]) + " " + a + "[4];\n";
        reset += "        " + a + "[k] = (" + kElements[e] + ")(0x11 * (k + 1));\n";
    }
    reset += "    }\n}\n";
    std::size_t k = 0;
    for (std::size_t e = 0; e < std::size(kElements); ++e) {
        const std::string a = "a" + std::to_string(e);
        for (const char* index : kIndexes) {
            const std::string f = "f" + std::to_string(k);
            text += "uint32_t " + f + "(void)\n{\n"
                    "    int k;\n"
                    "    uint16_t u = gu;\n"
                    "    int16_t i = gi;\n"
                    "    uint32_t l = gl;\n"
                    "    int8_t c = gc;\n"
                    "    uint32_t v = " + a + "[" + index + "];\n"
                    "    " + a + "[" + index + "] = 0x5A;\n"
                    "    for (k = 0; k < 3; ++k)\n"
                    "        v += " + a + "[" + index + "];\n"
                    "    return (v << 16) ^ (uint32_t)(" + a + "[0] + " + a + "[1] + " + a + "[2] + " + a + "[3]);\n"
                    "}\n";
            calls += "    reset(); r[" + std::to_string(k) + "] = " + f + "();\n";
            ++k;
        }
    }
    return text + reset + "void main(void)\n{\n" + calls + "}\n";
}

class ExprIndexConstantsRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprIndexConstantsRun, EveryBuildIndexesAsC) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "index.c", program_text()), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "index.c", kRows, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [](std::size_t k) {
        return std::string(kElements[k / std::size(kIndexes)]) + " a[" + kIndexes[k % std::size(kIndexes)] +
               "] (the element read, then 3 times 0x5A, << 16 ^ the array's sum)";
    };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "index.c", 4, host, what), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprIndexConstantsRun, ::testing::ValuesIn(evalrun::kCpuTypes));

// The linker only warns of a displacement past the top and the run wraps
// it back in 16 bits, so runs agree on the normal modes; this loop's
// address of g[c + 0xFFFFU], computed once before it (idioms seed 1838),
// stood as g+H'FFFE. The links at OPTIMIZE=1 must give no 108.
const char* const kLoopShape =
    "#include \"qzt.h\"\n"
    "uint16_t g[8] = {0, 65535u, 0, 0, 1, 65535u, 1024, 0};\n"
    "int16_t h = 5000;\n"
    "int16_t n;\n"
    "void f(int8_t p)\n"
    "{\n"
    "    int8_t c = (p || 1UL);\n"
    "    int16_t k;\n"
    "    for (k = 0; k < 1 && !g[c + 0xFFFFU]; k++)\n"
    "        h >>= 10;\n"
    "    n = k;\n"
    "}\n"
    "void main(void) { f(-1); }\n";

TEST(ExprIndexConstantsLink, NoAddressPastTheTopOnTheNormalModes) {
    for (const char* cpu : {"V10", "V20XN", "V480N", "V400N"}) {
        TempDir dir;
        ASSERT_EQ(evalrun::write_qzt_program(dir, "loop.c", kLoopShape), "");
        ASSERT_EQ(evalrun::build_support(dir, std::string("--cpu=") + cpu, evalrun::kSp), "") << cpu;
        ASSERT_EQ(evalrun::compile(dir, cpu, true, {}, "loop.c"), "") << cpu;
        dir.write("m.sub", std::string("INPUT s,loop,rt\n") + evalrun::kStart + "\nOUTPUT m\nEXIT\n");
        const qztest::RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, evalrun::in_dir(dir));
        EXPECT_EQ(l.exit_code, 0) << cpu << "\n" << evalrun::show(l);
        EXPECT_EQ(l.out.find("** 108 "), std::string::npos) << cpu << "\n" << l.out;
    }
}

} // namespace
