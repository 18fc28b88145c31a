// Loops whose variable x is updated by a statement that also stores into
// another variable p from x's old value (x = x + (p &= x)), x being read
// nowhere after the loop: x's assignment looks used only by itself, but its
// value reaches the next round through the embedded assignment, a call's
// argument or a comma's first operand, which decide when the loop ends.
// Every statement of kStatements in every loop form of kLoops becomes one
// function of a generated program (tests/qzt.h types: int 16 bits); the
// program is compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1
// and -SPEED, run on the evaluator, and each function's result compared
// with that of the host's build of the same program.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A statement of the loop (an expression, without its ";") and the value
// of p the function is called with. x starts at 6.
struct Statement {
    const char* text;
    int p;
};

const Statement kStatements[] = {
    // An embedded assignment to p that reads x, for each assignment operator.
    {"x = x + (p &= x)", 7},
    {"x = x + (p = p & x)", 7},
    {"x = x | (p ^= x)", 7},
    {"x = x + (p -= x & 1)", 7},
    {"x = x + 1 - (p += x & 7)", 7},
    {"x = x + (p *= x & 3)", 7},
    {"x = x + (p /= x)", 100},
    {"x = (x + (p %= x)) & 15 | 1", 1},
    {"x = x + (p <<= x & 1, p &= 31)", 7},
    {"x = x + (p >>= x & 3)", 100},
    {"x = x + (p |= x) & 255", 7},
    {"x = x + (p = x & 7 ^ p)", 7},
    // With an increment or decrement of p before or after it.
    {"x = x + (p &= x, --p)", 7},
    {"x = x + (p &= x, p--) & 63", 7},
    {"x = x + (--p, p &= x)", 7},
    {"x = x + (p++, p &= x)", 14},
    // Under a condition, and through a call.
    {"x = x + (p ? (p &= x) : 0)", 7},
    {"x = x + and_into(&p, x)", 7},
    // Orders in which the read of x inside the embedded assignment comes
    // first, and x's update as a statement of its own.
    {"x += (p &= x)", 7},
    {"x = (p &= x) + x", 7},
    {"p &= x, x++", 7},
    {"p &= x, x = x + p", 7},
};

// The loop forms: the body of a function of p, after `int16_t x = 6, n = 0;`;
// @ stands for the statement. A loop still running after 100 rounds
// returns 1000 + p.
struct Loop {
    const char* name;
    const char* body;
};

const Loop kLoops[] = {
    {"do", "do { ++n; @; if (n == 100) return 1000 + p; } while (p); return n;"},
    {"while", "while (p) { ++n; @; if (n == 100) return 1000 + p; } return n;"},
    {"for", "for (n = 1; p; ++n) { @; if (n == 100) return 1000 + p; } return n;"},
    {"for step", "for (; p; @) if (++n == 100) return 1000 + p; return n;"},
    {"goto", "again: ++n; @; if (n == 100) return 1000 + p; if (p) goto again; return n;"},
};

constexpr std::size_t kCount = std::size(kStatements) * std::size(kLoops);

// Function k is statement k / kLoops in loop form k % kLoops; its result
// lands in r[k].
std::string program_text() {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "int16_t r[" + std::to_string(kCount) + "];\n"
                       "int16_t and_into(int16_t *q, int16_t v) { return *q &= v; }\n";
    std::string calls;
    std::size_t k = 0;
    for (const Statement& s : kStatements)
        for (const Loop& l : kLoops) {
            std::string body = l.body;
            for (std::size_t at; (at = body.find('@')) != std::string::npos;) body.replace(at, 1, s.text);
            const std::string f = "f" + std::to_string(k);
            text += "int16_t " + f + "(int16_t p) { int16_t x = 6, n = 0; " + body + " }\n";
            calls += "    r[" + std::to_string(k) + "] = " + f + "(" + std::to_string(s.p) + ");\n";
            ++k;
        }
    return text + "void main(void)\n{\n" + calls + "}\n";
}

class EvalLoopStore : public ::testing::TestWithParam<const char*> {};

TEST_P(EvalLoopStore, EveryBuildGivesTheHostsResults) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    ASSERT_EQ(evalrun::write_qzt_program(dir, "loops.c", program_text()), "");
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "loops.c", kCount, 2, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    const auto what = [](std::size_t k) {
        return std::string("`") + kStatements[k / std::size(kLoops)].text + "` in the " +
               kLoops[k % std::size(kLoops)].name + " loop";
    };
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "loops.c", 2, host, what), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalLoopStore, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
