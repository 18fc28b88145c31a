// Bit instructions on a byte of an object or value while the low halves
// of the registers are taken: x points to a member of a structure whose
// other member the same condition reads, and the condition's call to shr
// holds R0, R2 and E0, so that a word taken for the operation may be an
// upper half En, which has no byte parts (a BSET on RnL there changes the
// other half's low byte: `*x |= 1` stored x's value back unchanged and
// corrupted R2, `*x &= ~1u` cleared a bit of the loop counter). Each row
// of kCases is one function of a generated program (tests/qzt.h types:
// int 16 bits): the one-bit forms of |= and &= on words, bytes and longs,
// their value forms on a copy, BTST of a value that only decides a
// branch, and stores into bit fields. The program is compiled by qzcc for
// every CPU type at OPTIMIZE=0, OPTIMIZE=1 and -SPEED, run on the
// evaluator, and each function's count and object compared with those of
// the host's build of the same program.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using evalrun::Build;
using qztest::TempDir;

// The object's type and initial value, the expression on it (x points to
// it), and whether the condition takes the expression's value through !
// (else it only decides between 3 and 0, as a branch).
struct Case {
    const char* type;
    const char* init;
    const char* expr;
    bool negated;
};

const Case kCases[] = {
    // One bit set or cleared in the low byte of a word: loaded, changed
    // on its RnL and stored back.
    {"uint16_t", "0", "*x |= 1", true},
    {"int16_t", "0", "*x |= 1", true},
    {"uint16_t", "0xFFFF", "*x &= ~1u", true},
    {"uint16_t", "0", "*x |= 0x80", true},
    {"uint16_t", "0xFFFF", "*x &= ~0x80u", true},
    {"uint16_t", "0", "*x |= 1", false},
    {"uint16_t", "0xFFFF", "*x &= ~1u", false},
    // In the byte at the word's address (in memory), and XOR (never a bit
    // instruction).
    {"uint16_t", "0", "*x |= 0x100", true},
    {"int16_t", "0x5555", "*x &= ~0x4000", true},
    {"uint16_t", "0", "*x ^= 1", true},
    // The value forms, on a copy.
    {"uint16_t", "0", "*x | 1", true},
    {"uint16_t", "0xFFFF", "*x & ~1u", true},
    {"uint32_t", "0", "*x | 1", true},
    // Bytes and longs (a long's word that holds the bit).
    {"uint8_t", "0", "*x |= 1", true},
    {"uint8_t", "0xFF", "*x &= ~1", true},
    {"uint32_t", "0", "*x |= 1", true},
    {"uint32_t", "0", "*x |= 0x10000", true},
    {"uint32_t", "0xFFFFFFFF", "*x &= ~0x10000ul", true},
    // BTST of one bit for the branch.
    {"uint16_t", "0x5555", "*x & 1", false},
    {"uint16_t", "0x5555", "*x & 0x80", false},
    {"uint16_t", "0x5555", "*x & 0x200", false},
    {"uint8_t", "0x55", "*x & 2", false},
    {"uint32_t", "0x55555555", "*x & 2", false},
    {"uint32_t", "0x55555555", "*x & 0x20000", false},
    // Bit fields: one bit, a field ending at bit 0 of the high byte, the
    // low byte, and a one-bit field read for the branch.
    {"struct bits", "{0, 0, 0}", "x->a |= 1", true},
    {"struct bits", "{1, 0, 0}", "x->a &= 0", false},
    {"struct bits", "{0, 5, 0}", "x->b ^= 1", true},
    {"struct bits", "{0, 0, 0}", "x->c |= 1", true},
    {"struct bits", "{0, 0, 0}", "x->b = h.f0 + 4", true},
    {"struct bits", "{1, 5, 7}", "x->a", false},
};

constexpr std::size_t kCount = std::size(kCases);

// Function k works on o<k>.f2; main keeps its count in n[k] and the
// object's value after it in v[k].
std::string program_text() {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(n) QZT_SHOW_ARRAY(v)\n"
                       "struct bits { uint16_t a:1; uint16_t b:7; uint16_t c:8; };\n"
                       "struct { int16_t f0; uint32_t f1; } h = {1, 0};\n"
                       "uint16_t n[" + std::to_string(kCount) + "];\n"
                       "uint32_t v[" + std::to_string(kCount) + "];\n"
                       "static int16_t shr(int16_t a, int16_t b) { return a >> b; }\n";
    std::string calls;
    for (std::size_t k = 0; k < kCount; ++k) {
        const Case& c = kCases[k];
        const std::string o = "o" + std::to_string(k);
        const std::string f = "f" + std::to_string(k);
        const std::string value = c.negated ? "!(" + std::string(c.expr) + ")" : "((" + std::string(c.expr) + ") ? 3 : 0)";
        text += "struct { " + std::string(c.type) + " f2; int16_t f0; } " + o + " = {" + c.init + ", 0};\n";
        text += "int16_t " + f + "(int16_t p, int16_t q)\n{\n"
                "    " + c.type + " *x = &" + o + ".f2;\n"
                "    uint16_t t[5][5] = {{0}};\n"
                "    int16_t i, k = 0;\n"
                "    for (i = 0; i < 2; i++)\n"
                "        if ((uint32_t)(int32_t)(int16_t)(shr(" + value + " + t[0][0], t[4][4]) ^ " + o + ".f0) > h.f1 && h.f0)\n"
                "            k += i + 1;\n"
                "    return k;\n}\n";
        const std::string object = std::string(c.type) == "struct bits"
                                       ? o + ".f2.a + 2u * " + o + ".f2.b + 256u * " + o + ".f2.c"
                                       : o + ".f2";
        calls += "    n[" + std::to_string(k) + "] = (uint16_t)" + f + "(0, -1);\n"
                 "    v[" + std::to_string(k) + "] = (uint32_t)(" + object + ");\n";
    }
    return text + "void main(void)\n{\n" + calls + "}\n";
}

struct Results {
    std::vector<std::string> n, v;
};

// The host's build of bits.c in `dir`; "" or what failed.
std::string host_results(const TempDir& dir, Results& r) {
    std::string printed;
    const std::string fault = evalrun::host_run(dir.path(), dir.file("bits.c"), "host", printed);
    if (!fault.empty()) return fault;
    std::stringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("n ", 0) == 0) r.n = evalrun::values_of(line.substr(2), 2);
        if (line.rfind("v ", 0) == 0) r.v = evalrun::values_of(line.substr(2), 4);
    }
    return r.n.size() == kCount && r.v.size() == kCount ? "" : "the host's build shows\n" + printed;
}

// Links the compiled bits.c, runs it and reads n and v; "" or what failed.
std::string run_build(const TempDir& dir, const std::string& cpu, Results& r) {
    std::map<std::string, std::string> got;
    const std::string fault =
        evalrun::link_and_run(dir, "bits", "--cpu=" + cpu, {{"n", 2 * kCount}, {"v", 4 * kCount}}, got);
    if (!fault.empty()) return fault;
    r.n = evalrun::values_of(got["n"], 2);
    r.v = evalrun::values_of(got["v"], 4);
    return r.n.size() == kCount && r.v.size() == kCount ? "" : "the dumps of n and v are short";
}

class ExprBitInWordRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprBitInWordRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "bits.c", program_text()), "");
    Results host;
    ASSERT_EQ(host_results(dir, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    for (const Build& b : evalrun::kLevelBuilds) {
        Results got;
        std::string fault = evalrun::compile(dir, cpu, b.optimize, b.options, "bits.c");
        if (fault.empty()) fault = run_build(dir, cpu, got);
        if (!fault.empty()) {
            ADD_FAILURE() << cpu << " at " << b.label << ": " << fault;
            continue;
        }
        for (std::size_t k = 0; k < kCount; ++k) {
            const Case& c = kCases[k];
            EXPECT_TRUE(got.n[k] == host.n[k] && got.v[k] == host.v[k])
                << cpu << " at " << b.label << ": `" << c.expr << "` on " << c.type << " " << c.init
                << ": count H'" << got.n[k] << " and object H'" << got.v[k] << ", the host's H'" << host.n[k]
                << " and H'" << host.v[k];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprBitInWordRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
