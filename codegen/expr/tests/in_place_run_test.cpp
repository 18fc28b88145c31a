// Operations that change a register variable where it stands: `a = -a`
// and `a = ~a`, which the optimizer marks for work in the variable's own
// register, and ++/--, compound assignments and casts on a parameter held
// in a register. The optimizer gives a variable that is assigned anew a
// new life, often in another register or register part (R6 and E6, R6L
// and R6H, ER6 and ER5): `a = -a` negated the old life's register in place
// and the rest of the function read the new one, so f(-2) gave 0 and
// h(-2, 10) gave 20. Each row of kBodies is the body of one function per
// type of kTypes (tests/qzt.h types: int 16 bits). The program is compiled
// by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1 and -SPEED, run on
// the evaluator, and each function's value compared with that of the
// host's build of the same program.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A parameter type and the two arguments of its functions.
struct Type {
    const char* name;
    const char* a;
    const char* b;
};

const Type kTypes[] = {
    {"int8_t", "-2", "5"},
    {"uint8_t", "200", "7"},
    {"int16_t", "-2", "10"},
    {"uint16_t", "40000u", "10u"},
    {"int32_t", "-2L", "10L"},
    {"uint32_t", "3000000000ul", "10ul"},
};

// Each body works on the parameters a and b of type T.
const char* const kBodies[] = {
    // Negation and complement asked for in place.
    "a = -a; return a;",
    "a = ~a; return a;",
    "a = 0 - a; return a;",
    "a = -a; return a + b;",
    "a = ~a; return a + b;",
    "if (a != 2) { a = -a; if (a == 2) return 0; return 1; } return 1;",
    "a = -a; b = ~b; return a ^ b;",
    "b = (a = -a); return a + b;",
    "return a = ~a;",
    "a = -a; a = -a; return a;",
    "a = ~a; a += 1; return a;",
    "a = -a; ++a; return a;",
    // The other forms that change a register variable where it stands.
    "++a; return a;",
    "b = a--; return a + b;",
    "a += b; return a;",
    "a ^= b; return a;",
    "a <<= 1; return a;",
    "a = (T)(int8_t)a; return a;",
    "a = (T)(uint8_t)a; return a;",
    "a = (T)(int16_t)a; return a;",
};

constexpr std::size_t kCount = std::size(kTypes) * std::size(kBodies);

// Function k keeps its value in r[k]. The first statement, never taken
// (stop is 0), makes each function too big for -SPEED's expansion in line
// (at most 20 tree records), so that every function is called with its
// parameters in registers.
std::string program_text() {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "int16_t stop;\n"
                       "uint32_t r[" + std::to_string(kCount) + "];\n";
    std::string calls;
    std::size_t k = 0;
    for (const Type& t : kTypes) {
        text += "#undef T\n#define T " + std::string(t.name) + "\n";
        for (const char* body : kBodies) {
            const std::string f = "f" + std::to_string(k);
            text += "T " + f + "(T a, T b)\n{\n"
                    "    if (stop) return (T)(stop + stop * 2 + stop * 3 + stop * 4);\n"
                    "    " + body + "\n}\n";
            calls += "    r[" + std::to_string(k) + "] = (uint32_t)" + f + "(" + t.a + ", " + t.b + ");\n";
            ++k;
        }
    }
    return text + "void main(void)\n{\n" + calls + "}\n";
}

class ExprInPlaceRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprInPlaceRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "in_place.c", program_text()), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "in_place.c", kCount, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [](std::size_t k) {
        const Type& t = kTypes[k / std::size(kBodies)];
        return std::string(t.name) + " f(" + t.a + ", " + t.b + ") { " + kBodies[k % std::size(kBodies)] + " }";
    };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "in_place.c", 4, host, what), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprInPlaceRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
