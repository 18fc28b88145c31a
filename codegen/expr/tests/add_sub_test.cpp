// Addition and subtraction through qzcc (fixture K): the short immediate
// forms, byte pairs on the base core, run-time routines in both calling
// conventions, and subtraction from a constant.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* cpu;
    const char* source;
    std::vector<std::string> in_order;   // lines in this order
    std::vector<std::string> absent;     // no line matches
    int count_pattern_times = 0;         // with count_pattern: exact count
    const char* count_pattern = nullptr;
};

void check(const Case& c) {
    fixk::Fixture k;
    k.gen(c.cpu, c.source);
    EXPECT_TRUE(k.in_order(c.in_order)) << c.cpu << " " << c.source;
    for (const std::string& a : c.absent) EXPECT_FALSE(k.has(a)) << c.cpu << " " << c.source << " has " << a << k.text();
    if (c.count_pattern) {
        EXPECT_EQ(k.count(c.count_pattern), c.count_pattern_times) << c.cpu << " " << c.source << k.text();
    }
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

TEST(ExprAddSub, ShortImmediateForms) {
    const Case cases[] = {
        // The base core has no INC.W: ADDS.
        {"V10", "int x; int f(void) { return x + 1; }\n", {"ADDS\\.W +#1,R[0-6]\\b"}, {"INC"}},
        {"V20XN", "int x; int f(void) { return x + 1; }\n", {"INC\\.W +#1,R[0-6]\\b"}, {"ADDS"}},
        {"V20XN", "int x; int f(void) { return x - 2; }\n", {"DEC\\.W +#2,R[0-6]\\b"}, {"SUB"}},
        // Long pairs for 3, 5, 6, 8.
        {"V20XN", "long x; long f(void) { return x - 3; }\n", {"SUBS\\.L +#2,ER[0-6]", "DEC\\.L +#1,ER[0-6]"}, {}},
        {"V20XN", "long x; long f(void) { return x + 5; }\n", {"ADDS\\.L +#4,ER[0-6]", "INC\\.L +#1,ER[0-6]"}, {}},
        {"V20XN", "long x; long f(void) { return x - 6; }\n", {"SUBS\\.L +#4,ER[0-6]", "DEC\\.L +#2,ER[0-6]"}, {}},
        {"V20XN", "long x; long f(void) { return x + 8; }\n", {"ADDS\\.L +#4,ER[0-6]"}, {"INC"}, 2,
         "ADDS\\.L +#4,ER[0-6]"},
        {"V20XN", "long x; long f(void) { return x + 7; }\n", {"ADD\\.L +#7,ER[0-6]"}, {"ADDS", "INC"}},
        // A negative constant subtracted is added, and the other way round.
        {"V20XN", "long x; long f(void) { return x - (-4); }\n", {"ADDS\\.L +#4,ER[0-6]"}, {"SUBS"}},
        {"V20XN", "long x; long f(void) { return x + (-4); }\n", {"SUBS\\.L +#4,ER[0-6]"}, {"ADDS"}},
        {"V20XN", "long x; long f(void) { return x - 4; }\n", {"SUBS\\.L +#4,ER[0-6]"}, {"ADDS"}},
        // General form.
        {"V20XN", "int x; int f(void) { return x - 300; }\n", {"SUB\\.W +#300,R[0-6]\\b"}, {}},
        {"V20XN", "char c; char f(void) { return c - 3; }\n", {"ADD\\.B +#-3,R[0-6]L"}, {}},
    };
    for (const Case& c : cases) check(c);
}

// The base core has no 16-bit immediate: the two halves with ADD and
// ADDX; a subtracted constant is added negated.
TEST(ExprAddSub, BaseCoreBytePairs) {
    const Case cases[] = {
        {"V10", "int x; int f(void) { return x + 0x1234; }\n", {"ADD\\.B +#52,R([0-6])L", "ADDX\\.B +#18,R[0-6]H"}, {}},
        {"V10", "int x; int f(void) { return x - 0x1234; }\n",
         {"ADD\\.B +#(204|-52),R[0-6]L", "ADDX\\.B +#(237|-19),R[0-6]H"}, {"SUB"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ExprAddSub, RoutinesAndRegisterOperations) {
    const Case cases[] = {
        // Longs on the base core: the operands' addresses in R1 and R2.
        {"V10", "long l, m; long f(void) { return l + m; }\n",
         {"MOV\\.W +#L[0-9]+,R[12]\\b", "MOV\\.W +#L[0-9]+,R[12]\\b", "JSR +@\\$ADDL +\\(=L49182\\)"}, {}},
        {"V10", "long l, m; long f(void) { return l - m; }\n", {"JSR +@\\$SUBL +\\(=L49185\\)"}, {}},
        {"V20XN", "long l, m; long f(void) { return l + m; }\n", {"ADD\\.L +ER[0-6],ER[0-6]"}, {"JSR"}},
        // Floats in ER0 and ER1.
        {"V20XN", "float a, b; float f(void) { return a + b; }\n",
         {"MOV\\.L +@L[0-9]+,ER0", "MOV\\.L +@L[0-9]+,ER1", "JSR +@\\$ADDF +\\(=L49183\\)"}, {}},
        // A constant minus a value: the constant is loaded, the value
        // subtracted from it.
        {"V20XN", "int x; int f(void) { return 1 - x; }\n", {"MOV\\.W +#1,R([0-6])", "SUB\\.W +R[0-6],R[0-6]"}, {}},
    };
    for (const Case& c : cases) check(c);
}

} // namespace
