// Compound assignments that need more registers than are left, in
//     B->b &= (ONE && (BIG ? (E) : -9));
// where E is a compound multiplication, division, remainder or variable
// shift of an array element reached through the global pointer P (also
// one arm of a conditional, or a product with an increment). The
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
// count; a long division in an arm of a conditional under the `?:` (base
// core) stopped with 4648 while the `&&`'s register, held by no value,
// could not be spilled. Each function (one per type and row of kForms) is called with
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

using evalrun::TypeClass;
const auto& kClasses = evalrun::kTypeClasses;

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
    {"G5 ? (P[1] /= *P) : !P[-1]", false}, {"!G5 ? (P[1] /= *P) : !P[-1]", false}, {"P[1]++ * *P", false},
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
                       "int16_t G5 = 1;\n"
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

// Three functions of the idioms' programs cut down, and a float product,
// each needing one register more than the three work registers left: the words of a long's
// `!` read while a routine's arguments and a conditional's flag hold the
// rest (base core), and a long `|=` of a global element whose far address
// was kept in a register by spilling a value, which left none for the
// operation (advanced modes); both stopped with 4648. In the third a long
// `^=` through a pointer is the first arm of a conditional under `||`,
// under a routine's long multiplication: the value, the object's pointer
// and the conditional's flag fill the three, and the take for the object's
// value spilled the value itself (4609 at OPTIMIZE=1 on the normal and
// advanced modes) where the flag, a known 0, could go.
const char* const kShapes =
    "#include \"qzt.h\"\n"
    "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
    "uint32_t r[8];\n"
    "struct S { int16_t a; uint8_t b; int32_t c; };\n"
    "struct F { int16_t a; uint8_t b; int32_t c; unsigned int u3 : 3; signed int s5 : 5; unsigned int u7 : 7;\n"
    "           unsigned int u1 : 1; };\n"
    "int8_t x0;\n"
    "int16_t x5;\n"
    "uint32_t x10;\n"
    "int8_t x12[4];\n"
    "struct F x13, x14;\n"
    "int8_t *x16 = &x12[0];\n"
    "struct F *x17 = &x14;\n"
    "int16_t two(int16_t a, uint16_t b) { return (int16_t)(a + b); }\n"
    "struct S1 { uint8_t b; };\n"
    "struct S1 fs;\n"
    "struct S1 *FB = &fs;\n"
    "int8_t FONE = 1;\n"
    "uint16_t FBIG = 4096;\n"
    "float fa[4];\n"
    "float *fp;\n"
    "uint8_t fbytes[3];\n"
    "uint8_t *fbp;\n"
    "uint16_t g4;\n"
    "uint32_t g7;\n"
    "uint32_t g8[8];\n"
    "uint8_t g9[4];\n"
    "struct S g11, g14;\n"
    "uint32_t *g12;\n"
    "int32_t h10[8];\n"
    "uint32_t h11;\n"
    "int32_t *h15;\n"
    "int8_t three(uint8_t a, uint8_t b, uint32_t *p, uint8_t c)\n"
    "{\n"
    "    return (int8_t)(a + b + (uint8_t)*p + c - 3);\n"
    "}\n"
    "void reset(void)\n"
    "{\n"
    "    g4 = 65533u; g7 = 3032155122UL;\n"
    "    g8[0] = 9; g8[1] = 3853840532UL; g8[2] = 16458067UL; g8[3] = 476136228UL;\n"
    "    g8[4] = 5; g8[5] = 4294967294UL; g8[6] = 1; g8[7] = 0;\n"
    "    g9[0] = 0; g9[1] = 255; g9[2] = 0; g9[3] = 0;\n"
    "    g11.a = -1; g11.b = 1; g11.c = -1;\n"
    "    g12 = &g8[3];\n"
    "    h10[0] = 0; h10[1] = 2147483647L; h10[2] = 788563065L; h10[3] = 7;\n"
    "    h11 = 1363655217UL;\n"
    "    g14.a = 6822; g14.b = 172; g14.c = -2147483647L - 1;\n"
    "    h15 = &h10[1];\n"
    "    x0 = -128; x5 = 9; x10 = 0;\n"
    "    x12[0] = -128; x12[1] = -67; x12[2] = 23; x12[3] = 0;\n"
    "    x13.a = 0; x13.b = 33; x13.c = 1; x13.u3 = 5; x13.s5 = 0; x13.u7 = 103; x13.u1 = 1;\n"
    "    x14.a = -7; x14.b = 2; x14.c = -1; x14.u3 = 7; x14.s5 = -14; x14.u7 = 1; x14.u1 = 1;\n"
    "    fs.b = 255; fa[0] = 0; fa[1] = 5; fa[2] = 7; fa[3] = 3; fp = &fa[2];\n"
    "    fbytes[0] = 253; fbytes[1] = 3; fbytes[2] = 9; fbp = &fbytes[1];\n"
    "}\n"
    "/* The loop's condition keeps its counter, the conditional in the if keeps\n"
    "   its flag, and !g12[2] (a long) is read word by word. */\n"
    "uint32_t not_long(int16_t l3)\n"
    "{\n"
    "    int16_t k0 = 0;\n"
    "    uint32_t n = 0;\n"
    "    while (g8[(g12[1] & 7)] && k0++ < 2) {\n"
    "        if ((-three((uint8_t)g12[2], (uint8_t)l3, g8, g9[(g7 & 3)])) ? (g4 /= g12[0]) : (!g12[2]))\n"
    "            n += 1;\n"
    "        g12[2] = 0;\n"
    "    }\n"
    "    return ((uint32_t)g4 << 16) ^ (n << 8) ^ (uint32_t)k0;\n"
    "}\n"
    "/* A long |= of a global element with a far address, under a conditional\n"
    "   whose flag takes the last free register. */\n"
    "uint32_t or_far(int16_t *p1, struct S *p2)\n"
    "{\n"
    "    uint32_t l1 = 4294967294UL;\n"
    "    if ((((-32766) && ((*h15) = ((int8_t)1))) % (((g14.b ? (h10[0] |= h11) : (*p1)) && (*p1)) | 1)))\n"
    "        return (h10[3] >> ((g14.b && h10[1]) & 15)) / (((uint32_t)((p2->b = (uint8_t)l1), p2->c)) | 1);\n"
    "    return (uint32_t)h10[0] ^ ((uint32_t)p2->b << 24);\n"
    "}\n"
    "/* A long ^= through a pointer as the first arm of a conditional under ||,\n"
    "   the right operand of a long *= that calls a routine. */\n"
    "uint32_t xor_arm(void)\n"
    "{\n"
    "    uint32_t *l0 = &x10;\n"
    "    int16_t l2 = x0;\n"
    "    int16_t k1 = 0;\n"
    "    uint32_t n = 0;\n"
    "    for (k1 = 0; k1 < 2 && (((uint16_t)(--x14.u7)) % ((((uint16_t)x13.u7) > ((uint16_t)x13.u7)) | 1)); k1++) {\n"
    "    }\n"
    "    x17->c *= ((l2 ? ((*l0) ^= ((uint16_t)x13.u3)) : ((uint16_t)(x14.u1 -= ((uint16_t)x5)))) ||\n"
    "               (((uint16_t)x17->u3) < 0UL));\n"
    "    n = (uint32_t)two(l2 < (int16_t)x13.u1, x17->u7 = x16[2]);\n"
    "    for (k1 = 0; k1 < 3 && (((uint16_t)((int8_t)(-9))) << (l2 & 15)); k1++) {\n"
    "    }\n"
    "    return (uint32_t)x17->c ^ (x10 << 8) ^ (n << 12) ^ ((uint32_t)k1 << 4) ^ ((uint32_t)x14.u1 << 3);\n"
    "}\n"
    "/* A float product with an increment under the same && and ?:, the\n"
    "   routine's operands taking the registers (extended cores: 4648). */\n"
    "uint32_t float_product(int16_t p, uint32_t q)\n"
    "{\n"
    "    int16_t k0 = 0;\n"
    "    int16_t k1 = 0;\n"
    "    fp[1] = p;\n"
    "    if (q <= 0)\n"
    "        fbp--;\n"
    "    FB->b &= (FONE && (FBIG ? (fp[1]++ * *fp) : -9));\n"
    "    for (k0 = 0; k0 < 2 && *fbp; k0++)\n"
    "        while (fa[FB->b] > 1 && k1++ < 4) {\n"
    "        }\n"
    "    return ((uint32_t)(int32_t)fa[3] << 16) ^ ((uint32_t)(int32_t)fa[2] << 8) ^ (uint32_t)(k0 * 16 + k1) ^\n"
    "           ((uint32_t)FB->b << 24);\n"
    "}\n"
    "void main(void)\n"
    "{\n"
    "    int16_t v = 5;\n"
    "    reset(); r[0] = not_long(0);\n"
    "    reset(); g8[1] = 0; r[1] = not_long(2);\n"
    "    reset(); r[2] = or_far(&v, &g11);\n"
    "    reset(); g14.b = 0; r[3] = or_far(&v, &g11);\n"
    "    reset(); r[4] = xor_arm();\n"
    "    reset(); x0 = 0; r[5] = xor_arm();\n"
    "    reset(); r[6] = float_product(30, 0);\n"
    "    reset(); r[7] = float_product(-45, 1);\n"
    "}\n";

class ExprSpilledPointersShapesRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprSpilledPointersShapesRun, EveryBuildAgreesWithTheHost) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "shapes.c", kShapes), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "shapes.c", 8, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const char* const calls[] = {"not_long(0)", "not_long(2) with g8[1] = 0", "or_far", "or_far with g14.b = 0",
                                 "xor_arm", "xor_arm with x0 = 0", "float_product(30, 0)",
                                 "float_product(-45, 1)"};
    const auto what = [&](std::size_t i) { return std::string(calls[i]); };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "shapes.c", 4, host, what), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprSpilledPointersShapesRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
