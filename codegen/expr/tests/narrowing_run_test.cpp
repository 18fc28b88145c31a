// Operations on a narrow value widened by a cast or by the promotion, which
// the optimizer may do in the narrow type: the negation, 0 - x, x / -1,
// x * -1 and the absolute value by ?:, done on a signed char holding -128 in
// 8 bits, gave -128 where C gives 128 (and -(long)i of an int holding
// -32768 gave -32768), and on an unsigned narrow value every negation lost
// its upper bits. Each row of kBodies is the body of one function per pair
// of a narrow type N and a wide type W (tests/qzt.h types: int 16 bits),
// called with the narrow type's edges; beside the negations, the other
// operations done in the narrow type (under a cast to it, among them right
// shifts whose zeros from above a wide unsigned type reach the narrow
// type's bits, where a signed narrow shift gave its sign, bitwise
// operations, complements, products of two widened operands, comparisons,
// compound assignments, switch values) at the same edges. The programs are
// compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1 and -SPEED,
// run on the evaluator, and each value compared with that of the host's
// build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A narrow type, a wide type, the narrow type's minimum and maximum, and
// the arguments (x, y) each function is called with.
struct Pair {
    const char* narrow;
    const char* wide;
    const char* min;
    const char* max;
    const char* x[5];
    const char* y[5];
};

#define SIGNED_CHAR_VALUES "(-128)", "127", {"-128", "-128", "127", "127", "-1"}, {"-1", "-128", "-128", "127", "1"}
#define UNSIGNED_CHAR_VALUES "0", "255", {"255", "128", "1", "0", "255"}, {"1", "255", "2", "128", "255"}
#define SIGNED_INT_VALUES                                                                                         \
    "(-32767 - 1)", "32767", {"-32767 - 1", "-32767 - 1", "32767", "32767", "-1"}, {"-1", "-32767 - 1", "-32767 - 1", \
                                                                                     "32767", "1"}
#define UNSIGNED_INT_VALUES                                                                                       \
    "0", "65535u", {"65535u", "32768u", "1", "0", "65535u"}, {"1", "65535u", "2", "32768u", "65535u"}

// Each program's pairs: char to int, int to long, either signedness.
const Pair kCharPairs[] = {
    {"int8_t", "int16_t", SIGNED_CHAR_VALUES},
    {"uint8_t", "uint16_t", UNSIGNED_CHAR_VALUES},
    {"int8_t", "uint16_t", SIGNED_CHAR_VALUES},
    {"uint8_t", "int16_t", UNSIGNED_CHAR_VALUES},
};
const Pair kIntPairs[] = {
    {"int16_t", "int32_t", SIGNED_INT_VALUES},
    {"uint16_t", "uint32_t", UNSIGNED_INT_VALUES},
    {"int16_t", "uint32_t", SIGNED_INT_VALUES},
    {"uint16_t", "int32_t", UNSIGNED_INT_VALUES},
};

// Which pairs a body is written for.
enum Fit {
    ALL,       // every pair
    PROMOTED,  // W is the type N is promoted to (the body relies on the promotion)
    NO_SIGNED_PRODUCT,  // not for a signed W over an unsigned N, whose product can overflow W
    NO_HOST_MIX,        // not for an unsigned 16-bit W over a signed N: the host promotes W to int, and a
                        // division of N by W is signed there
};

struct Body {
    Fit fit;
    const char* text;
};

// Each body works on the parameters x and y of type N and returns W; NMIN
// and NMAX are N's edges. MUL(W, a, b) is (W)a * (W)b (on the host in
// unsigned arithmetic, where its promotion would overflow int).
const Body kBodies[] = {
    // Negations outside a truth value.
    {PROMOTED, "return -x;"},
    {PROMOTED, "return 0 - x;"},
    {PROMOTED, "return x / -1;"},
    {PROMOTED, "return (x < 0) ? -x : x;"},
    {ALL, "return -(W)x;"},
    {ALL, "return (W)0 - x;"},
    {ALL, "return (W)x / (W)-1;"},
    {ALL, "return (W)x * (W)-1;"},
    {ALL, "return x < 0 ? -(W)x : (W)x;"},
    {ALL, "return (W)-(W)x == (W)x;"},
    {ALL, "return -(W)x - (W)y;"},
    {ALL, "W r = x; return -r;"},
    {ALL, "W r = -(W)x; return r + 1;"},
    // Negations in a truth value.
    {ALL, "if (-(W)x) return 1; return 2;"},
    {ALL, "return -(W)x && y ? 3 : 4;"},
    {ALL, "return -(W)x ? 5 : 6;"},
    // Under a cast to the narrow type.
    {ALL, "return (N)-(W)x;"},
    {ALL, "return (N)~(W)x;"},
    {ALL, "return (N)((W)x + (W)y);"},
    {ALL, "return (N)((W)x - (W)y);"},
    {NO_SIGNED_PRODUCT, "return (N)MUL(W, x, y);"},
    {ALL, "return (N)((W)x / (W)y);"},
    {ALL, "return (N)((W)x % (W)y);"},
    {ALL, "return (N)((W)x >> 1);"},
    {ALL, "return (N)((W)x >> (sizeof(W) * 8 - sizeof(N) * 8));"},
    {ALL, "return (N)((W)x >> (sizeof(W) * 8 - sizeof(N) * 8 + 1));"},
    {ALL, "return (N)((W)x >> (sizeof(W) * 8 - 1));"},
    {ALL, "return (N)((W)x >> ((y & 3) + sizeof(W) * 8 - 4));"},
    {ALL, "N r = (W)x >> (sizeof(W) * 8 - sizeof(N) * 8 + 1); return r;"},
    {ALL, "return (N)((W)x << 1);"},
    {ALL, "return (N)((W)x & (W)y);"},
    // Complements, bitwise operations, products and divisions of widened
    // operands not under a cast.
    {ALL, "return ~(W)x;"},
    {ALL, "return (W)x & (W)y;"},
    {ALL, "return (W)x ^ (W)y;"},
    {ALL, "return (W)x | (W)NMIN;"},
    {ALL, "return (W)x & (W)0x7F;"},
    {ALL, "return ((W)x & (W)y) ? 1 : 2;"},
    {NO_SIGNED_PRODUCT, "return MUL(W, x, y);"},
    {NO_SIGNED_PRODUCT, "return MUL(W, x, NMAX);"},
    {ALL, "return (W)x / (W)y;"},
    {ALL, "return (W)x % (W)y;"},
    // Comparisons.
    {ALL, "return (W)x < (W)y;"},
    {ALL, "return (W)x >= (W)y;"},
    {ALL, "return (W)x == (W)NMIN;"},
    {ALL, "return (W)x < (W)NMAX;"},
    {ALL, "return (W)x > (W)NMIN;"},
    {ALL, "return (W)x < (W)100;"},
    // Compound assignments.
    {ALL, "N r = x; r += (W)y; return r;"},
    {ALL, "N r = x; r -= (W)y; return r;"},
    {NO_SIGNED_PRODUCT, "N r = x; r *= (W)y; return r;"},
    {NO_HOST_MIX, "N r = x; r /= (W)y; return r;"},
    {NO_HOST_MIX, "N r = x; r %= (W)y; return r;"},
    {ALL, "N r = x; r &= (W)y; return r;"},
    {ALL, "N r = x; r ^= (W)y; return r;"},
    {ALL, "N r = y; r = -r; return r;"},
    // Switch values.
    {ALL, "switch ((W)x & (W)0x7F) { case 0: return 1; case 0x7F: return 2; } return 3;"},
    {ALL, "switch ((W)x & (W)0xFF) { case 0x80: return 1; case 0xFF: return 2; } return 3;"},
};

bool fits(const Body& b, const Pair& p) {
    const bool promoted = std::string(p.wide) == "int16_t";
    const bool signed_over_unsigned = p.narrow[0] == 'u' && p.wide[0] != 'u';
    const bool host_mix = p.narrow[0] != 'u' && std::string(p.wide) == "uint16_t";
    switch (b.fit) {
    case ALL: return true;
    case PROMOTED: return promoted;
    case NO_SIGNED_PRODUCT: return !signed_over_unsigned;
    case NO_HOST_MIX: return !host_mix;
    }
    return false;
}

// One program over `pairs`: per pair its functions in a table, each called
// with the pair's five arguments, r[k] the value of call k. `count`
// receives the number of values.
std::string program_text(const std::vector<Pair>& pairs, std::size_t& count) {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "#ifdef HOST\n"
                       "#define MUL(W, a, b) ((W)((uint32_t)(W)(a) * (uint32_t)(W)(b)))\n"
                       "#else\n"
                       "#define MUL(W, a, b) ((W)(a) * (W)(b))\n"
                       "#endif\n";
    std::string calls;
    count = 0;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const Pair& pair = pairs[p];
        const std::string id = "p" + std::to_string(p);
        text += "#undef N\n#undef W\n#undef NMIN\n#undef NMAX\n#define N " + std::string(pair.narrow) + "\n#define W " +
                pair.wide + "\n#define NMIN " + pair.min + "\n#define NMAX " + pair.max + "\n";
        std::string table;
        std::size_t functions = 0;
        for (std::size_t b = 0; b < std::size(kBodies); ++b) {
            if (!fits(kBodies[b], pair)) continue;
            const std::string f = id + "f" + std::to_string(b);
            text += "W " + f + "(N x, N y)\n{\n    " + kBodies[b].text + "\n}\n";
            table += (functions ? ", " : "") + f;
            ++functions;
        }
        text += "W (*const " + id + "[])(N, N) = {" + table + "};\n";
        text += "const N " + id + "x[] = {";
        for (int i = 0; i < 5; ++i) text += std::string(i ? ", " : "") + pair.x[i];
        text += "};\nconst N " + id + "y[] = {";
        for (int i = 0; i < 5; ++i) text += std::string(i ? ", " : "") + pair.y[i];
        text += "};\n";
        calls += "    for (i = 0; i < " + std::to_string(functions) + "; ++i)\n"
                 "        for (j = 0; j < 5; ++j) r[k++] = (uint32_t)" + id + "[i](" + id + "x[j], " + id + "y[j]);\n";
        count += functions * 5;
    }
    return text + "uint32_t r[" + std::to_string(count) + "];\n"
                  "void main(void)\n{\n    uint16_t i, j, k = 0;\n" + calls + "}\n";
}

// The body and arguments of call k of the program over `pairs`.
std::string call_of(const std::vector<Pair>& pairs, std::size_t k) {
    for (const Pair& pair : pairs)
        for (const Body& b : kBodies) {
            if (!fits(b, pair)) continue;
            if (k < 5)
                return std::string(pair.wide) + " f(" + pair.narrow + " x = " + pair.x[k] + ", y = " + pair.y[k] +
                       ") { " + b.text + " }";
            k -= 5;
        }
    return "?";
}

class ExprNarrowingRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprNarrowingRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const std::vector<std::vector<Pair>> programs = {{std::begin(kCharPairs), std::end(kCharPairs)},
                                                     {std::begin(kIntPairs), std::end(kIntPairs)}};
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::string name = "narrow" + std::to_string(p);
        std::size_t count = 0;
        ASSERT_EQ(evalrun::write_qzt_program(dir, name + ".c", program_text(programs[p], count)), "");
        std::vector<std::string> host;
        ASSERT_EQ(evalrun::host_values(dir, name + ".c", count, 4, host), "");
        EXPECT_EQ(evalrun::values_at_levels(dir, cpu, name + ".c", 4, host,
                                            [&](std::size_t k) { return call_of(programs[p], k); }),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprNarrowingRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
