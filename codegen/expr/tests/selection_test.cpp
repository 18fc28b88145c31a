// The expression code on real sources through qzcc (fixture K): the
// numbering of expressions per function, variables and constants as
// operands, and results placed into the return register.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

TEST(ExprSelection, ExpressionsAreNumberedFromOneInEveryFunction) {
    fixk::Fixture k;
    k.compile("int a; int f(void) { return a; } int g(void) { return a; }\n", "V20XN", false, "800");
    EXPECT_EQ(k.count(" expno \\[ 1 \\]$"), 2) << k.text();
    EXPECT_EQ(k.count(" expno \\[ 2 \\]$"), 0) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A variable's value goes straight into the return register of its size.
TEST(ExprSelection, ReturnedVariableIsLoadedIntoTheReturnRegister) {
    struct Case {
        const char* cpu;
        const char* source;
        const char* line;
    } cases[] = {
        {"V20XN", "int a; int f(void) { return a; }\n", "MOV\\.W +@L[0-9]+,R0\\b"},
        {"V20XN", "char c; char f(void) { return c; }\n", "MOV\\.B +@L[0-9]+,R0L"},
        {"V20XA", "long l; long f(void) { return l; }\n", "MOV\\.L +@L[0-9]+,ER0"},
        {"V10", "unsigned u; unsigned f(void) { return u; }\n", "MOV\\.W +@L[0-9]+,R0\\b"},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.gen(c.cpu, c.source);
        EXPECT_TRUE(k.has(c.line)) << c.cpu << " " << c.source << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
}

// A constant 0 for the return register is made by subtracting the
// register from itself, as for every other destination (g = 0); it was
// loaded as an immediate, MOV.W #0,R0 (4 bytes for 2) and MOV.L #0,ER0 (6
// bytes for 2).
TEST(ExprSelection, ReturnedZeroIsMadeBySubtraction) {
    struct Case {
        const char* cpu;
        const char* source;
        const char* line;
    } cases[] = {
        {"V10", "int f(void) { return 0; }\n", "SUB\\.W +R0,R0\\b"},
        {"V20XN", "int f(void) { return 0; }\n", "SUB\\.W +R0,R0\\b"},
        {"V20XN", "long l(void) { return 0; }\n", "SUB\\.L +ER0,ER0"},
        {"V20XA", "long l(void) { return 0; }\n", "SUB\\.L +ER0,ER0"},
        {"V480A", "char *p(void) { return 0; }\n", "SUB\\.L +ER0,ER0"},
        {"V400N", "char c(void) { return 0; }\n", "SUB\\.B +R0L,R0L"},
        {"V10E", "unsigned u(int a) { if (a) return 0; return 5; }\n", "SUB\\.W +R0,R0\\b"},
    };
    for (const Case& c : cases) {
        for (bool optimize : {false, true}) {
            fixk::Fixture k;
            k.compile(c.source, c.cpu, optimize);
            std::string what = std::string(c.cpu) + (optimize ? " optimized " : " ") + c.source;
            EXPECT_TRUE(k.has(c.line)) << what << k.text();
            EXPECT_FALSE(k.has("MOV\\.[BWL] +#0,E?R0")) << what << k.text();
            EXPECT_TRUE(k.messages().empty()) << what << k.text();
        }
    }
}

// A switch on a char value: the value ends in the low byte of a register
// whose whole word the switch code then owns.
TEST(ExprSelection, SwitchValueEndsInARegister) {
    fixk::Fixture k;
    k.gen("V20XN", "char c; void f(void) { switch (c) { case 1: return; case 2: return; } }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+,R([0-6])L", "CMP\\.B +#1,R[0-6]L", "BRANCH\\(BEQ\\)",
                            "CMP\\.B +#2,R[0-6]L"}));
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Optimized code reads a variable from a free register that still holds
// it (loaded for an earlier expression and not written since) instead of
// loading it again; without the optimizer every read loads.
TEST(ExprSelection, VariableIsTakenFromARegisterThatHoldsIt) {
    struct Case {
        bool optimize;
        const char* source;
        std::vector<std::string> lines;
        int loads;   // lines "MOV.W @L..."
    } cases[] = {
        {true, "int a, b, c, d; void f(void) { b = c + a; d = a; }\n",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.W +@L[0-9]+,R[0-6]", "ADD\\.W +R[0-6],R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+",
          "MOV\\.W +R[0-6],@L[0-9]+"},
         2},
        {true, "int a, b, c; int f(void) { b = c & a; return a; }\n", {"AND\\.W +R0,R[1-6]", "BRANCH\\(BRA\\)"}, 2},
        {false, "int a, b, c, d; void f(void) { b = c + a; d = a; }\n", {"ADD\\.W", "MOV\\.W +@L[0-9]+,R[0-6]"}, 3},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.compile(c.source, "V20XN", c.optimize);
        EXPECT_TRUE(k.in_order(c.lines)) << c.source;
        EXPECT_EQ(k.count("MOV\\.W +@L"), c.loads) << c.source << k.text();
        EXPECT_FALSE(k.has("MOV\\.W +R[0-6],R0\\b")) << c.source << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
        EXPECT_EQ(k.last.exit_code, 0) << k.text();
    }
}

} // namespace
