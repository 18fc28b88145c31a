// Compound assignments that need more registers than are left, in
//     B->b &= (ONE && (BIG ? (E) : -9));
// where E is a compound multiplication, division, remainder or variable
// shift of an array element reached through the global pointer P. The
// optimizer keeps the function's loop counters, parameters and the
// addresses of its globals in the registers from R3 up, and `&&` holds a
// register while the conditional under it is worked out; E then takes the
// routine's argument registers, a product register or a counter on top of
// the object's and the value's pointers. Faults seen here: qzgen stopped
// with 4648 (no register left to bring a spilled pointer back); a char
// division read the object's pointer back into the register that held the
// divisor, and divided by the pointer; and on the base core the 0 that the
// conditional's false path leaves in its flag register was lost when the
// shift routine's count took that register, so the condition read the
// count. Each function (one per type and row of kForms) is called with
// p = 30, q = 0 and p = -45, q = 1 (shifts: 30 only) after the globals are
// set back, and returns A[3], A[2], the loops' counts and B->b. One
// program per CPU type and type class is compiled by qzcc at OPTIMIZE=0,
// OPTIMIZE=1 and -SPEED, run on the evaluator, and each value compared
// with that of the host's build of the same program.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A type class: its signed and unsigned type.
struct TypeClass {
    const char* name;
    const char* types[2];
};

const TypeClass kClasses[] = {
    {"char", {"int8_t", "uint8_t"}},
    {"int", {"int16_t", "uint16_t"}},
    {"long", {"int32_t", "uint32_t"}},
};

constexpr std::size_t kTypes = std::size(TypeClass{}.types);

// A compound on A through P (P points at A[2]); `shift` rows take only
// p = 30, which no left shift overflows.
struct Form {
    const char* expr;
    bool shift;
};

const Form kForms[] = {
    {"P[1] *= *P", false},  {"P[1] /= *P", false},  {"P[1] %= *P", false},
    {"P[1] <<= *P", true},  {"P[1] >>= *P", true},  {"P[1] *= P[-1]", false},
    {"*P *= P[1]", false},  {"P[1] /= P[-1]", false}, {"P[1] <<= P[-1]", true},
};

constexpr std::size_t kFunctions = kTypes * std::size(kForms);
constexpr std::size_t kCalls = 2;
constexpr std::size_t kCount = kFunctions * kCalls;

std::string program_text(const TypeClass& tc) {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "uint32_t r[" + std::to_string(kCount) + "];\n"
                       "struct S { uint8_t b; };\n"
                       "int8_t ONE = 1;\n"
                       "uint16_t BIG = 4096;\n"
                       "uint8_t bytes[8];\n"
                       "uint8_t *bp;\n"
                       "struct S s;\n"
                       "struct S *B = &s;\n";
    std::string reset = "void reset(void)\n{\n"
                        "    bytes[0] = 253; bytes[1] = 3; bytes[2] = 9;\n"
                        "    bp = &bytes[1];\n"
                        "    s.b = 255;\n";
    std::string table = "uint32_t (*const fs[])(int, uint32_t) = {\n";
    std::size_t k = 0;
    for (std::size_t t = 0; t < kTypes; ++t) {
        const std::string n = std::to_string(t);
        text += "#undef T\n#undef A\n#undef P\n"
                "#define T " + std::string(tc.types[t]) + "\n"
                "#define A a" + n + "\n#define P p" + n + "\n"
                "T A[4];\nT *P;\n";
        reset += "    a" + n + "[0] = 0; a" + n + "[1] = 5; a" + n + "[2] = 7; a" + n + "[3] = 3;\n"
                 "    p" + n + " = &a" + n + "[2];\n";
        for (const Form& form : kForms) {
            const std::string f = "f" + std::to_string(k);
            text += "uint32_t " + f + "(int p, uint32_t q)\n{\n"
                    "    int k0 = 0;\n"
                    "    int k1 = 0;\n"
                    "    P[1] = p;\n"
                    "    if (q <= 0)\n"
                    "        bp--;\n"
                    "    B->b &= (ONE && (BIG ? (" + std::string(form.expr) + ") : -9));\n"
                    "    for (k0 = 0; k0 < 2 && *bp; k0++)\n"
                    "        while (A[B->b] > 1 && k1++ < 4) {\n"
                    "        }\n"
                    "    return ((uint32_t)(uint16_t)A[3] << 16) ^ ((uint32_t)(uint16_t)A[2] << 8) ^\n"
                    "           (uint32_t)(k0 * 16 + k1) ^ ((uint32_t)B->b << 24);\n"
                    "}\n";
            table += "    " + f + ",\n";
            ++k;
        }
    }
    return text + reset + "}\n" + table + "};\n" +
           "const int ps[] = {30, -45};\n"
           "const uint8_t shifts[] = {" + [] {
               std::string s;
               for (std::size_t t = 0; t < kTypes; ++t)
                   for (const Form& form : kForms) s += form.shift ? "1, " : "0, ";
               return s;
           }() + "};\n"
           "void main(void)\n{\n"
           "    int k, c;\n"
           "    for (k = 0; k < " + std::to_string(kFunctions) + "; ++k)\n"
           "        for (c = 0; c < " + std::to_string(kCalls) + "; ++c) {\n"
           "            reset();\n"
           "            r[k * " + std::to_string(kCalls) + " + c] = shifts[k] && c ? 0 : fs[k](ps[c], c);\n"
           "        }\n"
           "}\n";
}

class ExprSpilledPointersRun : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(ExprSpilledPointersRun, EveryBuildReadsThroughTheSpilledPointer) {
    const std::string cpu = std::get<0>(GetParam());
    const TypeClass& tc = kClasses[std::get<1>(GetParam())];
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "spilled.c", program_text(tc)), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "spilled.c", kCount, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [&](std::size_t i) {
        const std::size_t k = i / kCalls, c = i % kCalls;
        return std::string(tc.types[k / std::size(kForms)]) + ": " + kForms[k % std::size(kForms)].expr +
               (c ? " with p = -45, q = 1" : " with p = 30, q = 0") + " (b << 24 ^ A[3] << 16 ^ A[2] << 8 ^ counts)";
    };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "spilled.c", 4, host, what), "") << tc.name;
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprSpilledPointersRun,
                         ::testing::Combine(::testing::ValuesIn(evalrun::kCpuTypes),
                                            ::testing::Range(0, static_cast<int>(std::size(kClasses)))),
                         [](const ::testing::TestParamInfo<ExprSpilledPointersRun::ParamType>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    kClasses[std::get<1>(info.param)].name;
                         });

} // namespace
