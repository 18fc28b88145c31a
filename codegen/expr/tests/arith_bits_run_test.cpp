// Addition, subtraction and the bitwise operators compiled by qzcc and run
// by the test evaluator: every value the program computes is compared with
// the value C gives, on the base core and the extended ones, with and
// without the optimizer. Check n returns n when its value is wrong, so the
// value main returns names the first wrong one; 0 means all held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kGlobals =
    "int x = 1000, y = -7, z = 0x1234;\n"
    "unsigned u = 0x0F0F, v = 0x8100;\n"
    "long l = 100000L, m = -3L;\n"
    "unsigned long ul = 0x12345678UL;\n"
    "float fa = 1.5f, fb = 2.25f;\n"
    "double da = 1.5, db = -4.0;\n";

struct Check {
    const char* expr;    // an int-sized or long value
    const char* value;   // what C says it is
};

const Check kChecks[] = {
    {"x + 1", "1001"},
    {"x - 1", "999"},
    {"x + 2", "1002"},
    {"x - 2", "998"},
    {"x + 0x1234", "5660"},
    {"x - 0x1234", "-3660"},
    {"x + 300", "1300"},
    {"x - 300", "700"},
    {"1 - x", "-999"},
    {"x + y", "993"},
    {"x - y", "1007"},
    {"y - x", "-1007"},
    {"y + 0", "-7"},
    {"u + 0xF0F2", "1"},
    {"l + 3", "100003L"},
    {"l - 3", "99997L"},
    {"l + 5", "100005L"},
    {"l - 6", "99994L"},
    {"l + 8", "100008L"},
    {"l - 8", "99992L"},
    {"l + 7", "100007L"},
    {"l + 4", "100004L"},
    {"l - (-4)", "100004L"},
    {"l + (-4)", "99996L"},
    {"l + 1", "100001L"},
    {"l - 2", "99998L"},
    {"l + 70000L", "170000L"},
    {"l - 70000L", "30000L"},
    {"l + m", "99997L"},
    {"l - m", "100003L"},
    {"m - l", "-100003L"},
    {"u & 0x00FF", "0x0F"},
    {"u & 0xFF00", "0x0F00"},
    {"u | 0x40", "0x0F4F"},
    {"u | 0x1000", "0x1F0F"},
    {"u & ~4", "0x0F0B"},
    {"u & ~0x800", "0x070F"},
    {"u ^ 0x55", "0x0F5A"},
    {"u ^ 0xFFF0", "0xF0FF"},
    {"u & v", "0x0100"},
    {"u | v", "0x8F0F"},
    {"u ^ v", "0x8E0F"},
    {"z & y", "0x1230"},
    {"ul | 256", "0x12345778UL"},
    {"ul & ~0x10UL", "0x12345668UL"},
    {"ul & 0xFFFF0000UL", "0x12340000UL"},
    {"ul ^ 3", "0x1234567BUL"},
    {"ul | 0x80000000UL", "0x92345678UL"},
    {"l & m", "100000L"},
    {"l | m", "-3L"},
    {"l ^ m", "-100003L"},
};

// Floating sums compared as floating values.
const Check kFloatChecks[] = {
    {"fa + fb", "3.75f"},
    {"fb - fa", "0.75f"},
    {"da + db", "-2.5"},
    {"da - db", "5.5"},
};

// Single-bit tests that only decide a branch: set, or (with a leading
// '!') clear.
const char* const kBitBranches[] = {
    "v & 0x100", "v & 0x8000", "u & 0x100", "!v & 0x200", "ul & 0x10000000UL", "!ul & 0x80000000UL", "ul & 8",
};

TEST(ExprArithBitsRun, ValuesAreWhatCSays) {
    runk::Checks checks(kGlobals);
    for (const Check& c : kChecks) checks.equal(c.expr, c.value);
    for (const Check& c : kFloatChecks) checks.equal(c.expr, c.value);
    for (const char* b : kBitBranches) {
        if (b[0] == '!') checks.branch(b + 1, false);
        else checks.branch(b, true);
    }
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V480A", true}});
}

// A shift by a byte from one register variable into another: with enough
// variables live, the operand sits in the upper half of ER6 (E6) and the
// result goes to the variable in R6, the same register number. The byte
// move across must start from the operand's word, not from R6's own low
// byte (the table of a table-driven CRC came out all zero).
TEST(ExprArithBitsRun, ByteShiftsBetweenHalvesOfOneRegister) {
    runk::Checks checks(
        "unsigned t[4]; int s[4];\n"
        "unsigned left(void) { unsigned i, j, c; for (i = 0; i < 4; i++) { c = i << 8; for (j = 0; j < 2; j++) c = c << 1; "
        "t[i] = c; } return t[1] + t[3]; }\n"
        "unsigned right(void) { unsigned i, j, c; for (i = 0; i < 4; i++) { c = (i * 0x1111u) >> 8; for (j = 0; j < 2; j++) "
        "c = c + 1; t[i] = c; } return t[1] + t[3]; }\n"
        "int signed_right(void) { int i, j, c; for (i = 0; i < 4; i++) { c = (i * -0x1111) >> 8; for (j = 0; j < 2; j++) "
        "c = c + 1; s[i] = c; } return s[1] + s[3]; }\n"
        "unsigned crc_entry(unsigned i) { unsigned j, c; c = i << 8; for (j = 0; j < 8; j++) c = (c & 0x8000) ? "
        "(unsigned)((c << 1) ^ 0x1021) : (unsigned)(c << 1); return c; }\n");
    checks.equal("left()", "0x1000");
    checks.equal("right()", "(0x11 + 2) + (0x33 + 2)");
    checks.equal("signed_right()", "(-0x12 + 2) + (-0x34 + 2)");
    checks.equal("crc_entry(1)", "0x1021");
    checks.equal("crc_entry(255)", "0x1EF0");
    runk::expect_checks_hold(checks, {{"V10", true}, {"V20XN", true}, {"V20XA", true}, {"V480A", true},
                                      {"V400N", true}, {"V20XA", false}});
}

// A signed word shifted right by 7 moves its high byte into its low one.
// With register variables in most registers the value is computed in an
// upper half En, which has no bytes: the byte moves went to RnL and RnH,
// the other half's (a live variable), and the result was the word shifted
// left by one.
const char* const kRightBySevenInUpperHalf =
    "int g1 = 11, g2 = 12, g3 = 13, g4 = 14, g5 = 15, gm = 3, gs = 0;\n"
    "int r[4] = {0, 0, 0, 0};\n"
    "void right7(int *p, int k) { int a = g1, b = g2, c = g3, d = g4, f = g5; int v = (k + gm) >> 7; *p = v; "
    "gs += a + b + c + d + f + v; }\n"
    "void right7_param(int *p, int k) { *p = k >> 7; }\n"
    "int main(void)\n"
    "{\n"
    "    right7(&r[0], -0x1234); right7(&r[1], 0x1234);\n"
    "    if (r[0] != -37 || r[1] != 36) return 1;\n"
    "    if (gs != 2 * 65 - 37 + 36) return 2;\n"
    "    right7_param(&r[2], -0x1234); right7_param(&r[3], 0x1234);\n"
    "    if (r[2] != -37 || r[3] != 36) return 3;\n"
    "    return 0;\n"
    "}\n";

class ExprArithBitsRunOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExprArithBitsRunOptions, SignedRightBySevenInAnUpperHalf) {
    runk::expect_main_returns_zero_on_every_cpu(kRightBySevenInUpperHalf, GetParam());
}

INSTANTIATE_TEST_SUITE_P(OptionSets, ExprArithBitsRunOptions, testing::ValuesIn(runk::kOptionSets), runk::option_set_name);

} // namespace
