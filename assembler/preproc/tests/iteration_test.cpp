// Counted and conditional iteration, the limit, and body capture.
#include <gtest/gtest.h>

#include "assembler/preproc/tests/pp_driver.h"

using pptest::Driver;
using Lines = std::vector<std::string>;

TEST(Iteration, CountedRepeat) {
    Driver d;
    d.run(" .AREPEAT 3\n .DATA.B 170\n .AENDR\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 170", " .DATA.B 170", " .DATA.B 170"}));
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.marks, (std::vector<char>{'C', 'C', 'C'}));
    Driver z;
    z.run(" .AREPEAT 0\n .DATA.B 170\n .AENDR\n .DATA.B 1\n");
    EXPECT_EQ(z.out, (Lines{" .DATA.B 1"}));
    EXPECT_TRUE(z.messages.empty());
}

TEST(Iteration, WhileStopsAtTheLimit) {
    Driver d;
    d.run(" .ALIMIT 3\n .AWHILE 1 EQ 1\n .DATA.B 1\n .AENDW\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1", " .DATA.B 1", " .DATA.B 1"}));
    EXPECT_EQ(d.messages, (std::vector<int>{854}));
}

TEST(Iteration, WhileWithAVariableCondition) {
    Driver d;
    d.run("I .ASSIGNA 0\n .AWHILE \\&I LT 3\n .MACRO_LINE\nI .ASSIGNA \\&I+1\n .AENDW\n");
    EXPECT_EQ(d.out, (Lines{" .MACRO_LINE", " .MACRO_LINE", " .MACRO_LINE"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(Iteration, NestedIterations) {
    Driver d;
    d.run(" .AREPEAT 2\n .AREPEAT 2\n X\n .AENDR\n Y\n .AENDR\n");
    EXPECT_EQ(d.out, (Lines{" X", " X", " Y", " X", " X", " Y"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(Iteration, EndOfTheOtherKindInsideARepeatIsAMismatch) {
    Driver d;
    d.run(" .AREPEAT 1\n .AENDW\n X\n .AENDR\n");
    EXPECT_EQ(d.messages, (std::vector<int>{631}));
    EXPECT_EQ(d.out, (Lines{" X"}));
}

TEST(Iteration, EndOfInputWhileCapturing) {
    Driver d;
    d.run(" .AREPEAT 2\n X\n");
    EXPECT_EQ(d.messages, (std::vector<int>{642}));
    EXPECT_TRUE(d.out.empty());
}

TEST(Iteration, EndStatementOutsideAnyIteration) {
    Driver d;
    d.run(" .AENDR\n .AENDW\n");
    EXPECT_EQ(d.messages, (std::vector<int>{631, 631}));
}

TEST(Iteration, InsideAMacroUsesParametersAndVariables) {
    Driver d;
    d.run(" .MACRO R N,V\n .AREPEAT \\N\n .DATA.B \\V\n .AENDR\n .ENDM\n R 2,7\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 7", " .DATA.B 7"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(Iteration, ExitmLeavesAnIteration) {
    Driver d;
    d.run(" .AREPEAT 5\n X\n .EXITM\n Y\n .AENDR\n Z\n");
    EXPECT_EQ(d.out, (Lines{" X", " Z"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(Iteration, LimitErrorsKeepTheOldLimit) {
    Driver d;
    d.run(" .ALIMIT 2\n .ALIMIT\n .AWHILE 1 EQ 1\n X\n .AENDW\n");
    EXPECT_EQ(d.out, (Lines{" X", " X"}));
    EXPECT_EQ(d.messages, (std::vector<int>{102, 854}));
}

TEST(Iteration, EnclosingEndInsideANestedCaptureIsAMismatch) {
    Driver d;
    d.run(" .AREPEAT 2\n .AWHILE 1 EQ 1\n X\n .AENDR\n Y\n");
    EXPECT_EQ(d.messages, (std::vector<int>{643}));
    EXPECT_EQ(d.out, (Lines{" Y"}));
}

TEST(Iteration, BodyEndingWhileSkippingIsClosed) {
    Driver d;
    d.run(" .AREPEAT 2\n .AIF 1 EQ 0\n X\n .AENDR\n Y\n");
    EXPECT_EQ(d.messages, (std::vector<int>{644}));
    EXPECT_EQ(d.out, (Lines{" Y"}));
    EXPECT_TRUE(qzpp::pp_assembling());
}

TEST(Iteration, SizeSuffixOnABodyKeywordWarnsAndIsBlanked) {
    Driver d;
    d.run(" .AREPEAT 1\n X\n .AENDR.B\n");
    EXPECT_EQ(d.messages, (std::vector<int>{807}));
    EXPECT_EQ(d.out, (Lines{" X"}));
}
