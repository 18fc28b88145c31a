// Dead stores, constants carried across blocks, self tail calls and counted
// loops (made DO loops, unrolled under -SPEED=LOOP) keep what a function
// computes: its ".ILF" and the ".ILM" qzopt made of it, run by the
// tree-file evaluator on the same arguments, give the same value and the
// same globals.
#include "tests/harness/fixture_o.h"
#include "tests/ileval/ileval.h"

namespace {

// One small C program whose function f is evaluated once for each argument list. A failed
// comparison prints args[0], so a list needs at least one element.
struct Row {
    const char* name;
    const char* source;
    std::vector<std::vector<std::int32_t>> args;
};

// The rows can be worked by hand. In the first, with a = 4, the store of 12 to x is dead, x and y
// become 5, j counts to 4, g ends as 10 and f returns 9. In the last, with n = 2, u takes 15
// values and brings s to 30; c runs from 100 down to -100 and adds 0 in total, and its final step
// to -125 still fits a signed char, so the loop ends.
const std::vector<Row> rows = {
    {"dead stores", "int g; int f(int a) { int x, y, j, i; x = a * 3; y = (x = 5); j = 0; "
                    "for (i = 0; i < a; i++) j++; g = y + x; return a + y; }",
     {{0}, {4}, {-2}}},
    {"values of dead increments and compound stores",
     "int a[4] = {5, 6, 7, 8}; int f(int k) { int x, y, r, *p, *q; char c; x = k; y = x++; c = k; r = (c += 300);"
     " p = a; q = ++p; return y + r + *q + k; }",
     {{1}, {-40}}},
    {"first operand of || keeps its store",
     "int f(int a) { int k; k = a + 1; if (a > 3) a = 0; return (k || a) + k; }", {{-1}, {5}}},
    {"a constant across blocks",
     "int f(int a) { int x; x = 3; if (a) a = a + x; while (a > 20) a -= x; return a * x; }", {{0}, {7}, {50}}},
    {"self tail call", "int f(int n) { if (n > 10) return f(n - 2); if (n <= 0) return n; return f(n - 1); }",
     {{0}, {5}, {25}}},
    {"counted loops",
     "int s; void g(int k) { s = s * 3 + k; }\n"
     "int f(int n) { int i, j; for (i = 3; i <= 20; i += 2) g(i); for (i = 10; i > 0; i--) g(n);"
     " for (i = 0; i != 7; i++) g(i); for (i = 8; i < 2; i++) g(1); for (j = 0; j < 4; j++) for (i = 0; i < 6; i++)"
     " g(i + j); return s; }",
     {{1}, {-3}}},
    {"a widened value stored and returned goes through one temporary",
     "long g4; long * volatile g3 = &g4; long f(unsigned u) { *g3 = u; return u; }", {{7}, {-1}}},
    {"unsigned and char counters",
     "int s; int f(int n) { unsigned u; signed char c; for (u = 0; u < 0xF000u; u += 0x1000) s += n;"
     " for (c = 100; c >= -100; c -= 25) s += c; return s; }",
     {{2}}},
};

TEST(IlEvalDataFlow, OptimisedFunctionsKeepTheirResults) {
    for (const Row& row : rows) {
        for (bool speed : {false, true}) {
            fixo::Fixture f;
            std::vector<std::string> options = {"-CPU=V20XA"};
            if (speed) options.push_back("-SPEED=LOOP");
            qztest::RunResult r = f.run(row.source, "", options);
            ASSERT_EQ(r.exit_code, 1) << row.name << "\n" << r.out;
            ileval::Unit before = ileval::load(f.ilf(), ilfread::ILF);
            ileval::Unit after = ileval::load(f.ilm(), ilfread::ILM);
            // Checked before any run, because run passes a load error on as a failed outcome and
            // the cause would then look like a fault of one argument list.
            ASSERT_EQ(before.error, "") << row.name;
            ASSERT_EQ(after.error, "") << row.name;
            for (const std::vector<std::int32_t>& args : row.args) {
                // CPU code 3 gives both runs four-byte pointers. The size has to match, since
                // pointer globals such as g3 are compared as raw bytes.
                ileval::Outcome a = ileval::run(before, "f", args, 3);
                ileval::Outcome b = ileval::run(after, "f", args, 3);
                ASSERT_TRUE(a.ok) << row.name << ": " << a.error;
                ASSERT_TRUE(b.ok) << row.name << ": " << b.error;
                // The unoptimised trees supply the expected value, so a new row needs a source and
                // arguments but no precomputed results.
                EXPECT_EQ(b.value, a.value) << row.name << " " << args[0] << " speed " << speed;
                EXPECT_EQ(b.globals, a.globals) << row.name << " " << args[0] << " speed " << speed;
            }
        }
    }
}

} // namespace
