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

} // namespace
