// Conditionals, `&&`, `||` and commas whose value nobody uses, with side
// effects in their operands: the optimizer removes a computation whose
// value is not used unless an operand has an effect, and looked only at a
// COND's first two operands, so `p ? u : g--;` (and `T x = p ? u : g--;`
// with x never read) lost its decrement when p was 0. Each row of kForms
// is an expression E over the parameters p and q of one function per type
// and per context (`E;` and a dead local `T x = (E);`), on the globals G
// and H, the plain U, the volatile V, the call STEP() that steps G, the
// pointer P to G and, where a row says so, the local L. Every function is
// called with each of p, q in 0 and 1 through a table and returns G and H.
// One program per CPU type and type class (its signed and unsigned type:
// the functions of all six types hold more symbols than a file may) is
// compiled by qzcc at OPTIMIZE=0, OPTIMIZE=1 and -SPEED, run on the
// evaluator, and each value compared with that of the host's build of the
// same program.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

using evalrun::TypeClass;
const auto& kClasses = evalrun::kTypeClasses;

// An expression whose value is dropped; `local` rows work on L, which
// starts as H and is stored back into H after the expression.
struct Form {
    const char* expr;
    bool local;
};

const Form kForms[] = {
    // The conditional: the effect in the third, the second or both operands.
    {"p ? U : G--", false},
    {"p ? G-- : U", false},
    {"p ? G++ : H--", false},
    {"p ? 1 : --G", false},
    {"p ? U : (G = 7)", false},
    {"p ? (H = 9) : U", false},
    {"p ? U : (G += 3)", false},
    {"p ? U : STEP()", false},
    {"p ? STEP() : U", false},
    {"p ? U : (*P)--", false},
    {"p ? V : G--", false},
    {"p ? U : (G -= V)", false},
    {"p ? U : (G--, H++)", false},
    // Nested conditionals and a conditional below another operator.
    {"p ? U : (q ? U : G--)", false},
    {"p ? (q ? G-- : U) : U", false},
    {"p ? (q ? U : H++) : (q ? G-- : U)", false},
    {"(p ? U : G--) + U", false},
    {"(int32_t)(p ? U : G--)", false},
    // AND, OR and the comma operator.
    {"p && G--", false},
    {"p || G--", false},
    {"p && (q ? U : G--)", false},
    {"p || (q ? G-- : H++)", false},
    {"(U, G--)", false},
    {"(G--, U)", false},
    {"(U, p ? U : G--)", false},
    {"((p ? U : G--), (q ? H-- : U))", false},
    // A local, in a register at OPTIMIZE=1.
    {"p ? U : L--", true},
    {"p ? L++ : (G = 7)", true},
    {"p ? U : (q ? (L += 2) : G--)", true},
    {"p || (L = 9)", true},
};

const char* const kContexts[] = {"statement", "dead local"};

constexpr std::size_t kTypes = std::extent_v<decltype(TypeClass::types)>;
constexpr std::size_t kFunctions = kTypes * std::size(kContexts) * std::size(kForms);
constexpr std::size_t kCalls = 4;   // p, q = 0, 0; 1, 0; 0, 1; 1, 1
constexpr std::size_t kCount = kFunctions * kCalls;

// Function k is called with p = c & 1, q = c >> 1 for each call c, after
// the globals of every type are set back, and its value is kept in
// r[k * kCalls + c].
std::string program_text(const TypeClass& tc) {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "uint32_t r[" + std::to_string(kCount) + "];\n";
    std::string reset = "void reset(void)\n{\n";
    std::string table = "uint32_t (*const fs[])(int, int) = {\n";
    std::size_t k = 0;
    for (std::size_t t = 0; t < kTypes; ++t) {
        const std::string n = std::to_string(t);
        text += "#undef T\n#undef G\n#undef H\n#undef U\n#undef V\n#undef P\n#undef STEP\n"
                "#define T " + std::string(tc.types[t]) + "\n"
                "#define G g" + n + "\n#define H h" + n + "\n#define U u" + n + "\n#define V v" + n +
                "\n#define P p" + n + "\n#define STEP step" + n + "\n"
                "T G, H, U;\nvolatile T V;\nT *P = &G;\n"
                "T STEP(void) { return G--; }\n";
        reset += "    g" + n + " = 10; h" + n + " = 20; u" + n + " = 5; v" + n + " = 3;\n";
        for (const char* context : kContexts) {
            const bool statement = std::string(context) == "statement";
            for (const Form& form : kForms) {
                const std::string f = "f" + std::to_string(k);
                const std::string e = form.expr;
                text += "uint32_t " + f + "(int p, int q)\n{\n";
                if (form.local) text += "    T L = H;\n";
                text += statement ? "    " + e + ";\n" : "    T x = (" + e + ");\n";
                if (form.local) text += "    H = L;\n";
                text += "    return ((uint32_t)G << 16) ^ (uint32_t)H;\n}\n";
                table += "    " + f + ",\n";
                ++k;
            }
        }
    }
    return text + reset + "}\n" + table + "};\n" +
           "void main(void)\n{\n"
           "    int k, c;\n"
           "    for (k = 0; k < " + std::to_string(kFunctions) + "; ++k)\n"
           "        for (c = 0; c < " + std::to_string(kCalls) + "; ++c) {\n"
           "            reset();\n"
           "            r[k * " + std::to_string(kCalls) + " + c] = fs[k](c & 1, c >> 1);\n"
           "        }\n"
           "}\n";
}

class ExprUnusedValuesRun : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(ExprUnusedValuesRun, EveryBuildKeepsTheEffects) {
    const std::string cpu = std::get<0>(GetParam());
    const TypeClass& tc = kClasses[std::get<1>(GetParam())];
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "unused.c", program_text(tc)), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "unused.c", kCount, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [&](std::size_t i) {
        const std::size_t k = i / kCalls, c = i % kCalls;
        const std::size_t per_type = std::size(kContexts) * std::size(kForms);
        return std::string(tc.types[k / per_type]) + ", " + kContexts[k % per_type / std::size(kForms)] + ": " +
               kForms[k % std::size(kForms)].expr + " with p = " + std::to_string(c & 1) +
               ", q = " + std::to_string(c >> 1) + " (G << 16 ^ H)";
    };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "unused.c", 4, host, what), "") << tc.name;
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprUnusedValuesRun,
                         ::testing::Combine(::testing::ValuesIn(evalrun::kCpuTypes),
                                            ::testing::Range(0, static_cast<int>(std::size(kClasses)))),
                         [](const ::testing::TestParamInfo<ExprUnusedValuesRun::ParamType>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    kClasses[std::get<1>(info.param)].name;
                         });

} // namespace
