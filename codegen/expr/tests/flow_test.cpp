// Values used as conditions (fixture K): constants branch without a test,
// a long on the base core is tested a word at a time with one short branch
// between the words, a float is compared with zero by $EQF.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

TEST(ExprFlow, FloatConditionCallsTheCompareRoutine) {
    fixk::Fixture k;
    k.gen("V20XN", "float x; int f(void) { if (x) return 1; return 0; }\n");
    // SUB.L ER1,ER1 makes the zero operand in place, as 0.0f is all zero bits, and MOV.W R0,R0
    // sets the flags from the routine's answer for the BNE.
    EXPECT_TRUE(k.in_order({"MOV\\.L +@L[0-9]+,ER0", "SUB\\.L +ER1,ER1", "JSR +@\\$EQF +\\(=L49213\\)",
                            "MOV\\.W +R0,R0", "BRANCH\\(BNE\\) L[0-9]+"}));
}

TEST(ExprFlow, DoubleConditionPassesAddressesOfTheValueAndOfAPooledZero) {
    fixk::Fixture k;
    k.gen("V20XN", "double d; int f(void) { if (d) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +#L[0-9]+,R0", "MOV\\.W +#L[0-9]+,R1", "JSR +@\\$EQD ",
                            "MOV\\.W +R0,R0", "BRANCH\\(BNE\\) L[0-9]+"}));
}

TEST(ExprFlow, LongOnTheBaseCoreIsTestedAWordAtATime) {
    fixk::Fixture k;
    k.gen("V10", "long l; int f(void) { if (l) return 1; return 0; }\n");
    // A nonzero first word already settles the answer: the BNE skips the load of the second word
    // and lands on L49409 with the flags still saying nonzero, so the BEQ there falls through.
    // Otherwise the second word's flags decide, and both paths share that one BEQ.
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BNE\\) L49409 .*\\*S_label\\*",
                            "MOV\\.W +@L[0-9]+\\+2,R[0-6]", "^L49409: ;LABEL +\\(\\*S_label\\*\\)",
                            "BRANCH\\(BEQ\\) L[0-9]+"}));
    EXPECT_EQ(k.count("BRANCH\\(BNE\\)"), 1) << k.text();
}

TEST(ExprFlow, ConstantConditionsBranchWithoutATest) {
    fixk::Fixture k;
    k.gen("V20XN", "int f(void) { if (0) return 1; return 0; }\n");
    int at = k.find("\\*if\\*\\)");
    ASSERT_GE(at, 0) << k.text();
    ASSERT_LT(at + 1, static_cast<int>(k.lines.size()));
    // The branch must stand on the very next line, which leaves no room for a load or compare of
    // the constant.
    EXPECT_TRUE(std::regex_search(k.lines[static_cast<std::size_t>(at + 1)],
                                  std::regex("BRANCH\\(BRA\\) L[0-9]+", std::regex::ECMAScript)))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen("V20XN", "int f(void) { if (5) return 1; return 0; }\n");
    at = k.find("\\*if\\*\\)");
    ASSERT_GE(at, 0) << k.text();
    int next = k.find("^ +LINE ", at + 1);
    ASSERT_GT(next, at) << k.text();
    // A true constant falls into the body, so no line between the condition and the next LINE
    // record may hold a branch of any kind.
    for (int i = at + 1; i < next; ++i) EXPECT_EQ(k.lines[static_cast<std::size_t>(i)].find("BRANCH"), std::string::npos) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

TEST(ExprFlow, FloatConstantZeroBranchesToTheFalseLabel) {
    fixk::Fixture k;
    k.gen("V20XN", "int f(void) { if (0.0f) return 1; return 0; }\n");
    int at = k.find("\\*if\\*\\)");
    ASSERT_GE(at, 0) << k.text();
    // Requiring the BRA right after the condition also rules out a call of $EQF for the constant.
    EXPECT_TRUE(std::regex_search(k.lines[static_cast<std::size_t>(at + 1)],
                                  std::regex("BRANCH\\(BRA\\) L[0-9]+", std::regex::ECMAScript)))
        << k.text();
}

} // namespace
