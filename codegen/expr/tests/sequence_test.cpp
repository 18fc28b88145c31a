// The comma and the conditional operator through qzcc (fixture K).
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

// Both arms of a conditional load into one register, with one branch
// over the else-part.
TEST(ExprSequence, ConditionalValueInOneRegister) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b, c; int f(void) { return a ? b : c; }\n");
    int test = k.find("MOV\\.W +@L[0-9]+,R[0-6]");
    int first = k.find("MOV\\.W +@L[0-9]+,R[0-6]", test + 1);
    int second = k.find("MOV\\.W +@L[0-9]+,R[0-6]", first + 1);
    ASSERT_GE(second, 0) << k.text();
    auto reg = [&](int i) { return k.lines[static_cast<std::size_t>(i)].substr(k.lines[static_cast<std::size_t>(i)].find(",R")); };
    EXPECT_EQ(reg(first), reg(second)) << k.text();
    // One BRA over the else-part: between the loads of b and c.
    int bra = k.find("BRANCH\\(BRA\\)", test);
    EXPECT_GT(bra, first);
    EXPECT_LT(bra, second);
    EXPECT_EQ(k.find("BRANCH\\(BRA\\)", bra + 1), k.find("BRANCH\\(BRA\\)", second)) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BEQ\\) +L([0-9]+)", "BRANCH\\(BRA\\)", "LABEL", "MOV\\.W +@L[0-9]+,R0\\b"}));
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A conditional in a condition: each arm branches to the statement's
// labels; no value is built.
TEST(ExprSequence, ConditionalAsACondition) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b, c; int f(void) { if (a ? b : c) return 1; return 0; }\n");
    EXPECT_EQ(k.count("BRANCH\\(BEQ\\)"), 3) << k.text();
    EXPECT_FALSE(k.has("MOV\\.B +#1")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A conditional of a type no register holds: both arms into one stack
// temporary, which the return then reads.
TEST(ExprSequence, ConditionalOfALongOnTheBaseCoreUsesOneTemporary) {
    fixk::Fixture k;
    k.gen("V10", "int a; long x, y; long f(void) { return a ? x : y; }\n");
    EXPECT_EQ(k.count("MOV\\.W +R[0-6],@\\(-4:16,R6\\)"), 2) << k.text();
    EXPECT_EQ(k.count("MOV\\.W +R[0-6],@\\(-2:16,R6\\)"), 2) << k.text();
    EXPECT_TRUE(k.in_order({"BRANCH\\(BRA\\)", "LABEL", "MOV\\.W +@\\(-4:16,R6\\),R[0-6]"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// The comma: the left operand for its effects only, the right one's value.
TEST(ExprSequence, CommaTakesTheRightValue) {
    fixk::Fixture k;
    k.gen("V20XN", "volatile int a; int b; int f(void) { return (a, b); }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R[0-6] .*\\*vol\\*", "MOV\\.W +@L[0-9]+,R0\\b"})) << k.text();
    k.gen("V20XN", "int a, b; int f(void) { if (a, b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BEQ\\)"})) << k.text();
    EXPECT_EQ(k.count("MOV\\.W +@L"), 1) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

} // namespace
