// Counted and conditional iteration, the limit, and body capture.
#include <gtest/gtest.h>

#include "assembler/preproc/tests/pp_driver.h"

using pptest::Driver;
using Lines = std::vector<std::string>;

TEST(PpIteration, CountedRepeat) {
    Driver d;
    d.run(" .AREPEAT 3\n .DATA.B 170\n .AENDR\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 170", " .DATA.B 170", " .DATA.B 170"}));
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.marks, (std::vector<char>{'C', 'C', 'C'}));
    Driver z;
    // A count of zero still captures the body up to .AENDR, so none of it leaks out and assembly
    // resumes at the next line.
    z.run(" .AREPEAT 0\n .DATA.B 170\n .AENDR\n .DATA.B 1\n");
    EXPECT_EQ(z.out, (Lines{" .DATA.B 1"}));
    EXPECT_TRUE(z.messages.empty());
}

TEST(PpIteration, WhileStopsAtTheLimit) {
    Driver d;
    // The condition never becomes false, so only the limit ends the loop. The three passes already
    // made stay in the output.
    d.run(" .ALIMIT 3\n .AWHILE 1 EQ 1\n .DATA.B 1\n .AENDW\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1", " .DATA.B 1", " .DATA.B 1"}));
    EXPECT_EQ(d.messages, (std::vector<int>{854}));
}

TEST(PpIteration, WhileWithAVariableCondition) {
    Driver d;
    // The variable is substituted afresh before each test of the condition: 0, 1 and 2 pass, and 3
    // LT 3 ends the loop. The .ASSIGNA lines are consumed and so do not appear in the output.
    d.run("I .ASSIGNA 0\n .AWHILE \\&I LT 3\n .MACRO_LINE\nI .ASSIGNA \\&I+1\n .AENDW\n");
    EXPECT_EQ(d.out, (Lines{" .MACRO_LINE", " .MACRO_LINE", " .MACRO_LINE"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpIteration, NestedIterations) {
    Driver d;
    // The capture of the outer body has to count the inner .AREPEAT, or the first .AENDR would end
    // it and Y would fall outside.
    d.run(" .AREPEAT 2\n .AREPEAT 2\n X\n .AENDR\n Y\n .AENDR\n");
    EXPECT_EQ(d.out, (Lines{" X", " X", " Y", " X", " X", " Y"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpIteration, EndOfTheOtherKindInsideARepeatIsAMismatch) {
    Driver d;
    d.run(" .AREPEAT 1\n .AENDW\n X\n .AENDR\n");
    EXPECT_EQ(d.messages, (std::vector<int>{631}));
    EXPECT_EQ(d.out, (Lines{" X"}));
}

TEST(PpIteration, EndOfInputWhileCapturing) {
    Driver d;
    // The body is emitted only once its end statement has been read, so an unfinished capture
    // yields 642 and no X.
    d.run(" .AREPEAT 2\n X\n");
    EXPECT_EQ(d.messages, (std::vector<int>{642}));
    EXPECT_TRUE(d.out.empty());
}

TEST(PpIteration, EndStatementOutsideAnyIteration) {
    Driver d;
    d.run(" .AENDR\n .AENDW\n");
    EXPECT_EQ(d.messages, (std::vector<int>{631, 631}));
}

TEST(PpIteration, InsideAMacroUsesParametersAndVariables) {
    Driver d;
    // Both the repeat count and the body line take their values from the call: N = 2 gives two
    // lines, each with V = 7.
    d.run(" .MACRO R N,V\n .AREPEAT \\N\n .DATA.B \\V\n .AENDR\n .ENDM\n R 2,7\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 7", " .DATA.B 7"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpIteration, ExitmLeavesAnIteration) {
    Driver d;
    // .EXITM drops the remaining passes as well as the rest of the current one: X appears once,
    // not five times.
    d.run(" .AREPEAT 5\n X\n .EXITM\n Y\n .AENDR\n Z\n");
    EXPECT_EQ(d.out, (Lines{" X", " Z"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpIteration, LimitErrorsKeepTheOldLimit) {
    Driver d;
    // The .ALIMIT without an operand gives 102 and leaves the limit at 2, which the two X lines
    // confirm.
    d.run(" .ALIMIT 2\n .ALIMIT\n .AWHILE 1 EQ 1\n X\n .AENDW\n");
    EXPECT_EQ(d.out, (Lines{" X", " X"}));
    EXPECT_EQ(d.messages, (std::vector<int>{102, 854}));
}

TEST(PpIteration, EnclosingEndInsideANestedCaptureIsAMismatch) {
    Driver d;
    // The .AENDR belongs to the outer .AREPEAT while the inner .AWHILE is still open. The whole
    // nest is dropped with one 643, and Y is an ordinary line again.
    d.run(" .AREPEAT 2\n .AWHILE 1 EQ 1\n X\n .AENDR\n Y\n");
    EXPECT_EQ(d.messages, (std::vector<int>{643}));
    EXPECT_EQ(d.out, (Lines{" Y"}));
}

TEST(PpIteration, BodyEndingWhileSkippingIsClosed) {
    Driver d;
    // The body leaves its .AIF open and skipping. The end of the body closes it, with one 644
    // although the count is 2; otherwise Y would be skipped and the end of input would give 664.
    d.run(" .AREPEAT 2\n .AIF 1 EQ 0\n X\n .AENDR\n Y\n");
    EXPECT_EQ(d.messages, (std::vector<int>{644}));
    EXPECT_EQ(d.out, (Lines{" Y"}));
    EXPECT_TRUE(qzpp::pp_assembling(*d.pp));
}

TEST(PpIteration, SizeSuffixOnABodyKeywordWarnsAndIsBlanked) {
    Driver d;
    d.run(" .AREPEAT 1\n X\n .AENDR.B\n");
    EXPECT_EQ(d.messages, (std::vector<int>{807}));
    EXPECT_EQ(d.out, (Lines{" X"}));
}

TEST(PpIteration, BodyEndingWhileAnOuterConditionalSkipsEnds) {
    // The .AELSE inside the body turns the outer conditional to skipping,
    // so the body's end line is skipped: the iteration must still end.
    Driver d;
    d.run(" .AIF 1 EQ 1\n .AREPEAT 2\n X\n .AELSE\n Y\n .AENDR\n .AENDI\n Z\n");
    // The driver gives up after a fixed number of lines without setting this flag, so it tells a
    // real end from an endless iteration.
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.messages, (std::vector<int>{644}));
    EXPECT_EQ(d.out, (Lines{" X", " Z"}));
}
