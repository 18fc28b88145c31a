// Conditional assembly: conditions, the state table and its boundaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include "assembler/preproc/tests/pp_driver.h"
#include "tests/harness/harness.h"

using pptest::Driver;
using Lines = std::vector<std::string>;

namespace {

// Assembles one .AIF with both branches and is true only if the whole output is the single line "
// YES". A message raised by the condition fails the test here, so an EXPECT_FALSE caller cannot
// pass merely because the condition was refused.
bool taken(const std::string& cond) {
    Driver d;
    d.run(" .AIF " + cond + "\n YES\n .AELSE\n NO\n .AENDI\n");
    EXPECT_TRUE(d.messages.empty()) << cond;
    return d.out == Lines{" YES"};
}

}  // namespace

TEST(PpConditional, Comparisons) {
    EXPECT_TRUE(taken("\"abcde\" LT \"abcdf\""));
    EXPECT_TRUE(taken("\"abc\" NE \"abcdef\""));
    EXPECT_FALSE(taken("\"abc\" EQ \"abcdef\""));
    EXPECT_TRUE(taken("1 EQ 1"));
    EXPECT_TRUE(taken("2 gt 1"));
    EXPECT_FALSE(taken("2 LE 1"));
    EXPECT_TRUE(taken("-1 LT 0"));
    // With 'a' = 97 and 'b' = 98 the constant is 97 * 256 + 98 = 24930.
    EXPECT_TRUE(taken("\"ab\" EQ 24930"));  // a short string is a character constant
    EXPECT_TRUE(taken("\"abcde\" GE \"abcde\""));
    EXPECT_TRUE(taken("\"abcdef\" GT \"abcde\""));
}

TEST(PpConditional, SyntaxErrorsOpenNothing) {
    Driver d;
    // The unknown operator gives 641 and opens no conditional, so A is an ordinary line and the
    // .AENDI has nothing to close (631).
    d.run(" .AIF 1 XX 1\n A\n .AENDI\n");
    EXPECT_EQ(d.messages, (std::vector<int>{641, 631}));
    EXPECT_EQ(d.out, (Lines{" A"}));
    Driver e;
    // A missing right operand, a missing condition and a comma in an operand each give 640. No 662
    // or 664 follows at the end of input, which shows that none of the three opened a conditional.
    e.run(" .AIF 1 EQ\n .AIF\n .AIF 1,2 EQ 1\n");
    EXPECT_EQ(e.messages, (std::vector<int>{640, 640, 640}));
    Driver f;
    // Text after a complete condition gives only 852. The conditional does open, since its .AENDI
    // is accepted.
    f.run(" .AIF 1 EQ 1 extra\n A\n .AENDI\n");
    EXPECT_EQ(f.messages, (std::vector<int>{852}));
    EXPECT_EQ(f.out, (Lines{" A"}));
}

TEST(PpConditional, NestedInSkippedLinesIsSkipped) {
    Driver d;
    // The inner .AIF is true by itself but lies in skipped lines, so its .AELSE must not switch
    // the outer state, or B would appear. The first .AENDI closes the inner level and the second
    // .AELSE belongs to the outer one.
    d.run(" .AIF 1 EQ 0\n .AIF 1 EQ 1\n A\n .AELSE\n B\n .AENDI\n .AELSE\n C\n .AENDI\n");
    EXPECT_EQ(d.out, (Lines{" C"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpConditional, SecondAlternativeIsAMismatch) {
    Driver d;
    d.run(" .AIF 1 EQ 1\n A\n .AELSE\n B\n .AELSE\n C\n .AENDI\n");
    EXPECT_EQ(d.messages, (std::vector<int>{631}));
    EXPECT_EQ(d.out, (Lines{" A"}));
}

TEST(PpConditional, EndInsideAnIncludeCannotCloseAnOuterConditional) {
    qztest::TempDir t;
    t.write("e.inc", " .AENDI\n X\n");
    char buf[4096];
    const std::string old = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(t.path().c_str()), 0);
    Driver d;
    // The .AENDI in e.inc is refused, so the outer conditional stays open across the end of the
    // include and is closed by its own .AENDI in the main file.
    d.run(" .AIF 1 EQ 1\n .INCLUDE \"e.inc\"\n Y\n .AENDI\n Z\n");
    (void)!chdir(old.c_str());
    EXPECT_EQ(d.messages, (std::vector<int>{631}));
    EXPECT_EQ(d.out, (Lines{" X", " Y", " Z"}));
    EXPECT_EQ(qzpp::pp_cond_depth(*d.pp), 0);
}

TEST(PpConditional, EndOfInputInsideASkippedBranchReportsOnce) {
    Driver d;
    // The number depends on the state at the end of input: 664 while skipping, 662 while the open
    // branch is being assembled.
    d.run(" .AIF 1 EQ 0\n A\n");
    EXPECT_EQ(d.messages, (std::vector<int>{664}));
    Driver e;
    e.run(" .AIF 1 EQ 1\n A\n");
    EXPECT_EQ(e.messages, (std::vector<int>{662}));
}

TEST(PpConditional, MarksInsideConditionals) {
    Driver d;
    d.run(" .AIF 1 EQ 1\n A\n .AENDI\n B\n");
    EXPECT_EQ(d.marks, (std::vector<char>{'C', ' '}));
}
