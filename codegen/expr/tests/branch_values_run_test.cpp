// The value of a conditional, && or || whose second or third operand
// assigns to a variable that lives across a call. Such a variable takes no
// part in the optimizer's data flow and is given a home in the frame; the
// code generator drops a home that no code reads, and the read that a
// compound assignment makes of its target was not counted. A home read
// only by `v += 2` inside a conditional was dropped, the frame shrank, and
// the conditional's value came from below the stack pointer:
// `put(i); return lng ? 99 : (i += 2);` gave the address the call left
// there plus 2 instead of 12. Each function is one shape of kShapes around
// an assignment of kIntegerOps or kPointerOps to its parameter v of a type
// of kTypes, in one context of kContexts; kIssueForms are whole functions
// (called directly, so that -SPEED may expand them in line).
// The program is compiled by qzcc for every CPU type at OPTIMIZE=0,
// OPTIMIZE=1 and -SPEED, run on the evaluator, and each call's value
// compared with that of the host's build of the same program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::replaced;
using qztest::TempDir;

// A parameter type: the type of the values the functions give (V), the
// parameter's type (P), a second argument beside each operation's zero,
// and for pointers the array they point into (A in the zeros of
// kPointerOps).
struct Type {
    const char* value;
    const char* param;
    const char* other;
    const char* array;
};

const Type kTypes[] = {
    {"int8_t", "int8_t", "5", nullptr},
    {"uint8_t", "uint8_t", "200", nullptr},
    {"int16_t", "int16_t", "1000", nullptr},
    {"uint16_t", "uint16_t", "40000u", nullptr},
    {"int32_t", "int32_t", "70000L", nullptr},
    {"uint32_t", "uint32_t", "3000000000ul", nullptr},
    {"int8_t", "int8_t *", "s8 + 1", "s8"},
    {"uint16_t", "uint16_t *", "u16 + 1", "u16"},
};

// An assignment to v used as a value, and an argument that makes its value
// 0 (so that a condition made of it is false).
struct Op {
    const char* text;
    const char* zero;
};

const Op kIntegerOps[] = {
    {"(v += 2)", "(P)-2"}, {"(v -= 3)", "(P)3"}, {"(v *= 3)", "(P)0"},  {"(v /= 2)", "(P)1"},
    {"(v %= 3)", "(P)3"},  {"(v <<= 1)", "(P)0"}, {"(v >>= 1)", "(P)1"}, {"(v &= 6)", "(P)1"},
    {"(v ^= 3)", "(P)3"},  {"++v", "(P)-1"},     {"v--", "(P)0"},      {"(v = v + 2)", "(P)-2"},
};

const Op kPointerOps[] = {
    {"*((v += 1) - 1)", "A + 4"}, {"*(v += 2)", "A + 2"}, {"*(v -= 1)", "A + 5"},
    {"*++v", "A + 3"},            {"*v++", "A + 4"},      {"*(v = v + 1)", "A + 3"},
};

// Where the assignment stands: F is the operation, G the next one.
const char* const kShapes[] = {
    "c ? 99 : F", "c ? F : 99", "c ? F : G", "c && F", "c || F", "c ? 99 : (put(c), F)",
};

// What the value is used for: E is the shape; H reads v before the call
// that v lives across.
struct Context {
    const char* name;
    const char* declaration;
    const char* body;
};

const Context kContexts[] = {
    {"return", "", "put(H); return E;"},
    {"call argument", "", "put(H); put(E); return (V)g;"},
    {"local", "V x; ", "put(H); x = E; return x;"},
    {"condition", "", "put(H); if (E) return 1; return 0;"},
};

// The functions of the issue that found the fault, with their calls (the
// forms with `char *ap` read the array {10, ..., 17}; va fetches the
// arguments as printf does).
struct IssueForm {
    const char* function;
    const char* calls[2];
};

const IssueForm kIssueForms[] = {
    {"int16_t h0(int16_t lng, int16_t i) { put16(i); return lng ? 99 : (i += 2); }", {"h0(0, 10)", "h0(1, 10)"}},
    {"int16_t h1(int16_t lng, int16_t i) { put16(i); put16(lng ? 99 : (i += 2)); return (int16_t)g; }",
     {"h1(0, 10)", "h1(1, 10)"}},
    {"int16_t h2(int16_t lng, int16_t i) { int16_t x; put16(i); x = lng ? 99 : (i += 2); return x; }",
     {"h2(0, 10)", "h2(1, 10)"}},
    {"int16_t h3(int16_t lng, int16_t i) { put16(i); put16(lng ? (i += 3) : (i += 2)); return (int16_t)g; }",
     {"h3(0, 10)", "h3(1, 10)"}},
    {"int16_t h4(int16_t lng, int16_t i) { put16(i); put16(!lng ? (i += 2) : 99); return (int16_t)g; }",
     {"h4(0, 10)", "h4(1, 10)"}},
    {"int16_t h5(int16_t lng, char *ap) { put16(*((ap += 2) - 2)); put16(lng ? 99 : *((ap += 2) - 2)); "
     "return (int16_t)g; }",
     {"h5(0, bytes)", "h5(1, bytes)"}},
    {"int16_t h6(int16_t lng, char *ap) { put16(*((ap += 2) - 2)); put16(lng ? 99 : *(ap += 2)); return (int16_t)g; }",
     {"h6(0, bytes)", "h6(1, bytes)"}},
    {"int16_t h7(int16_t lng, int16_t i) { put16(i += 2); put16(lng ? 99 : (i += 2)); return (int16_t)g; }",
     {"h7(0, 10)", "h7(1, 10)"}},
    {"int32_t h8(int16_t lng, int32_t i) { put32(i); return lng ? 99L : (i += 70000L); }", {"h8(0, 10L)", "h8(1, 10L)"}},
    {"int32_t va(int16_t lng, char *ap) { int16_t n = va_arg(ap, int16_t); put16(n); "
     "return lng ? va_arg(ap, int32_t) : va_arg(ap, int16_t); }",
     {"va(0, (char *)words)", "(*(int32_t *)(longs + 1) = 70000L, va(1, (char *)longs))"}},
};

constexpr std::size_t kCalls = 4;
constexpr std::size_t kFunctions = std::size(kTypes) * std::size(kShapes) * std::size(kContexts);
constexpr std::size_t kCount = kFunctions * kCalls + std::size(kIssueForms) * 2;

// The program: per type its functions f<k>, called through a table t<t>
// (so that -SPEED does not expand them in line and v stays a parameter
// that lives across a call) with the zero of each one's operation (table
// z<t>) and the type's other argument, with c 0 and then 1; then the
// issue's functions, called directly. r[] keeps every call's value; `what`
// gets what each function does, for the failure messages.
std::string program_text(std::vector<std::string>& what) {
    constexpr std::size_t per_type = std::size(kShapes) * std::size(kContexts);
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "#define va_arg(ap, t) (*(t *)((ap += sizeof(t)) - sizeof(t)))\n"
                       "int32_t g;\n"
                       "int8_t s8[8] = {10, 11, -12, 13, 0, -15, 16, 17};\n"
                       "uint16_t u16[8] = {1000, 40000u, 3, 60000u, 0, 5, 65535u, 7};\n"
                       "char bytes[8] = {10, 11, 12, 13, 14, 15, 16, 17};\n"
                       "int16_t words[3] = {10, 12, 14};\n"
                       "int16_t longs[3] = {10};\n"
                       "uint32_t r[" + std::to_string(kCount) + "];\n"
                       "void put16(int16_t v) { g = v; }\n"
                       "void put32(int32_t v) { g = v; }\n";
    std::string calls = "    int16_t k;\n";
    std::size_t k = 0, n = 0;
    what.clear();
    for (std::size_t t = 0; t < std::size(kTypes); ++t) {
        const Type& type = kTypes[t];
        const bool pointer = type.array != nullptr;
        const std::string T = std::to_string(t);
        text += "#undef V\n#undef P\n#undef A\n#undef put\n"
                "#define V " + std::string(type.value) + "\n#define P " + type.param + "\n" +
                (pointer ? "#define A " + std::string(type.array) + "\n" : std::string()) +
                "#define put put" + T + "\n"
                "void put(V v) { g = (int32_t)v; }\n";
        const Op* ops = pointer ? kPointerOps : kIntegerOps;
        const std::size_t nops = pointer ? std::size(kPointerOps) : std::size(kIntegerOps);
        std::string table, zeros;
        for (std::size_t s = 0; s < std::size(kShapes); ++s) {
            for (std::size_t c = 0; c < std::size(kContexts); ++c, ++k) {
                const Op& op = ops[(s * std::size(kContexts) + c + t) % nops];
                const Op& next = ops[(s * std::size(kContexts) + c + t + 1) % nops];
                std::string shape = replaced(replaced(kShapes[s], "F", op.text), "G", next.text);
                std::string body = replaced(replaced(kContexts[c].body, "E", shape), "H", pointer ? "*v" : "v");
                const std::string f = "f" + std::to_string(k);
                text += "V " + f + "(int16_t c, P v)\n{\n    " + kContexts[c].declaration + body + "\n}\n";
                what.push_back(std::string(type.param) + " v, " + kContexts[c].name + ": { " + kContexts[c].declaration +
                               body + " }");
                table += (table.empty() ? "" : ", ") + f;
                zeros += (zeros.empty() ? "" : ", ") + std::string(op.zero);
            }
        }
        text += "V (*const t" + T + "[])(int16_t, P) = {" + table + "};\n"
                "const P z" + T + "[] = {" + zeros + "};\n";
        const std::string at = std::to_string(n) + " + 4 * k";
        calls += "    for (k = 0; k < " + std::to_string(per_type) + "; ++k) {\n"
                 "        r[" + at + "] = (uint32_t)t" + T + "[k](0, z" + T + "[k]);\n"
                 "        r[" + at + " + 1] = (uint32_t)t" + T + "[k](0, " + type.other + ");\n"
                 "        r[" + at + " + 2] = (uint32_t)t" + T + "[k](1, z" + T + "[k]);\n"
                 "        r[" + at + " + 3] = (uint32_t)t" + T + "[k](1, " + type.other + ");\n"
                 "    }\n";
        n += per_type * kCalls;
    }
    text += "#undef put\n";
    for (const IssueForm& form : kIssueForms) {
        text += std::string(form.function) + "\n";
        for (const char* call : form.calls) calls += "    r[" + std::to_string(n++) + "] = (uint32_t)" + call + ";\n";
    }
    return text + "void main(void)\n{\n" + calls + "}\n";
}

// What call n did.
std::string call_of(const std::vector<std::string>& what, std::size_t n) {
    if (n < kFunctions * kCalls)
        return what[n / kCalls] + " with c = " + std::to_string(n % kCalls / 2) +
               (n % 2 == 0 ? ", the zero argument" : ", the other argument");
    const std::size_t i = (n - kFunctions * kCalls) / 2;
    return std::string(kIssueForms[i].function) + ": " + kIssueForms[i].calls[n % 2];
}

class ExprBranchValuesRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprBranchValuesRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    std::vector<std::string> what;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "branches.c", program_text(what)), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "branches.c", kCount, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "branches.c", 4, host,
                                        [&](std::size_t n) { return call_of(what, n); }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprBranchValuesRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
