// The tree-file evaluator on small functions compiled by qzcc and qzfront:
// each row gives the source, the function, its arguments and the value it
// must return at CPU codes 1 (2-byte pointers) and 3 (4-byte pointers).
#include "tests/harness/fixture_o.h"
#include "tests/ileval/ileval.h"

namespace {

struct Row {
    const char* name;
    // The loop below runs the function named f, so each source must define one; helpers such as
    // fib may stand beside it.
    const char* source;
    std::vector<std::int32_t> args;
    // Compared as 64 bits with the result in the function's own type, so a wrapped int is written
    // with its sign: 200 * 300 + 7 = 60007 becomes -5529.
    std::int64_t value;
};

// Some rows traced: in the loop row s reaches 105 at i = 19, the break leaves the for loop, and
// the do loop counts down to 40. In the argument order row s(2) runs first and gives 2, then s(1)
// gives 21, hence 2102; the other order would give 112.
const std::vector<Row> rows = {
    {"int arithmetic wraps at 16 bits", "int f(int a) { return a * 300 + 7; }", {200}, static_cast<std::int16_t>(60007)},
    {"signed division truncates", "int f(int a, int b) { return a / b * 100 + a % b; }", {-7, 2}, -301},
    {"unsigned shift and char", "unsigned f(unsigned a) { unsigned char c = a; return (a >> 3) + c; }", {0xFFF0}, 0x1FFE + 0xF0},
    {"long arithmetic", "long f(int a) { long x = a; x = x * 65536L + 5; return x / 3; }", {3}, 65537},
    {"loops and switch",
     "int f(int n) { int s = 0, i; for (i = 0; i < n; i++) { switch (i & 3) { case 0: s += 1; break; case 1: continue;"
     " default: s += 10; } if (s > 100) break; } do s--; while (s > 40); return s; }",
     {20}, 40},
    {"goto into a loop", "int f(int n) { int s = 0; goto in; while (n > 0) { s += n; in: n--; } return s; }", {4}, 6},
    {"arrays, pointers and globals",
     "int a[4] = {1, 2, 3, 4}; long t = 10; char *p = \"xyz\";\n"
     "int f(int k) { int *q = &a[1]; q[k] += 5; t += a[2] + p[1]; return *q + a[3] + (int)t; }",
     {1}, 2 + 4 + 10 + 8 + 'y'},
    {"structures and bit fields",
     "struct S { char c; int i; unsigned b1 : 3, b2 : 5; } s;\n"
     "int f(int v) { struct S u; s.b2 = v; s.b1 = 7; s.i = s.b2 + 1; u = s; return u.i * 10 + u.b1; }",
     {9}, 107},
    {"arguments are evaluated last argument first",
     "int g;\nint s(int v) { g = g * 10 + v; return g; }\nint h(int a, int b) { return a * 100 + b; }\n"
     "int f(void) { g = 0; return h(s(1), s(2)); }",
     {}, 2102},
    {"calls and recursion",
     "int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\nint f(int n) { return fib(n) && n; }", {10}, 1},
};

TEST(IlEval, SmallFunctionsGiveTheirValues) {
    for (const Row& row : rows) {
        // The number given to run and the -CPU= name must stay paired, since run takes its pointer
        // size from the number while the tree was compiled for the name.
        for (int cpu : {1, 3}) {
            fixo::Fixture f;
            f.compile(row.source, "", {"-CPU=" + std::string(cpu == 1 ? "V10" : "V20XA")});
            // A failed ASSERT leaves the whole test, so later rows do not run; a wrong value
            // further down is only recorded and the loop goes on.
            ASSERT_EQ(f.front().exit_code, 1) << row.name;
            ileval::Unit unit = ileval::load(f.ilf(), ilfread::ILF);
            ASSERT_EQ(unit.error, "") << row.name;
            ileval::Outcome out = ileval::run(unit, "f", row.args, cpu);
            EXPECT_TRUE(out.ok) << row.name << ": " << out.error;
            EXPECT_EQ(out.value, row.value) << row.name << " cpu " << cpu;
        }
    }
}

TEST(IlEval, VolatileAccessesAreListedInOrder) {
    fixo::Fixture f;
    f.compile("volatile int v; int w;\nint f(int a) { v = a; w = v + v; return w; }");
    ASSERT_EQ(f.front().exit_code, 1);
    ileval::Outcome out = ileval::run(ileval::load(f.ilf(), ilfread::ILF), "f", {3}, 1);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, 6);
    // One write for v = a and two reads for v + v; w is not volatile, so its accesses are not
    // listed. Merging the two reads would leave two entries.
    ASSERT_EQ(out.volatiles.size(), 3u);
    EXPECT_EQ(out.volatiles[0].substr(0, 2), "W ");
    EXPECT_EQ(out.volatiles[1].substr(0, 2), "R ");
}

TEST(IlEval, RunawayAndUndefinedStopWithAReason) {
    fixo::Fixture f;
    // With a = 1 the loop never ends; with a = 0 it is skipped and the return divides 1 by 0.
    f.compile("int f(int a) { while (a) a = a; return 1 / (a - a); }");
    ASSERT_EQ(f.front().exit_code, 1);
    ileval::Unit unit = ileval::load(f.ilf(), ilfread::ILF);
    EXPECT_EQ(ileval::run(unit, "f", {1}, 1, 10000).error, "step limit");
    EXPECT_EQ(ileval::run(unit, "f", {0}, 1).error, "division by zero");
}

}  // namespace
