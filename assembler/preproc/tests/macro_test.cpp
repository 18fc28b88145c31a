// Macro definitions, calls, arguments, serial numbers and early exit.
#include <gtest/gtest.h>

#include "assembler/preproc/tests/pp_driver.h"

using pptest::Driver;
using pptest::expand;
using Lines = std::vector<std::string>;

TEST(PpMacro, SerialNumbersPerExpansion) {
    Driver d;
    // The number belongs to the expansion, not to each use: both \@ in one call give the same five
    // digits, and the next call counts up by one.
    d.run(" .MACRO SER\n .SDATA \"\\@\"\n .SDATA \"\\@\"\n .ENDM\n SER\n SER\n");
    EXPECT_EQ(d.out, (Lines{" .SDATA \"00000\"", " .SDATA \"00000\"", " .SDATA \"00001\"",
                            " .SDATA \"00001\""}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpMacro, PositionalKeywordAndDefaultArguments) {
    Driver d;
    d.run(" .MACRO PUT A,B=7\n .DATA.B \\A,\\B\n .ENDM\n PUT 1\n PUT 2,B=9\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1,7", " .DATA.B 2,9"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpMacro, TooManyPositionalArgumentsExpandNothing) {
    Driver d;
    // The surplus argument cancels the whole call instead of being ignored. The next call shows
    // that the definition itself is unharmed.
    d.run(" .MACRO PUT A,B=7\n .DATA.B \\A,\\B\n .ENDM\n PUT 1,2,3\n PUT 4\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 4,7"}));
    EXPECT_EQ(d.messages, (std::vector<int>{624}));
}

TEST(PpMacro, DefinitionErrors) {
    // expand() overwrites the list on each call, so every check sees the messages of its own run
    // only.
    std::vector<int> m;
    // A refused definition is ignored: its body lines are ordinary lines and
    // its .ENDM has no expansion to end.
    expand(" .MACRO PUT\n .ENDM\n .MACRO put\n .ENDM\n", &m);
    // Macro names are compared without regard to case, so put repeats PUT.
    EXPECT_EQ(m, (std::vector<int>{610, 616}));
    expand(" .MACRO OPEN\n NOP\n", &m);
    EXPECT_EQ(m, (std::vector<int>{660}));
    expand(" .MACRO\n", &m);
    EXPECT_EQ(m, (std::vector<int>{611}));
    // MOV is in the driver's list of reserved words. The refused name starts no definition, hence
    // the 616 for its .ENDM.
    expand(" .MACRO MOV\n .ENDM\n", &m);
    EXPECT_EQ(m, (std::vector<int>{612, 616}));
    // Unlike a refused macro name, a repeated parameter name brings no 616, so the .ENDM still
    // finds a definition to end.
    expand(" .MACRO M1 A,A\n .ENDM\n", &m);
    EXPECT_EQ(m, (std::vector<int>{614}));
}

TEST(PpMacro, BackslashSemicolonDropsOrCutsTheLine) {
    Driver d;
    // At the start of a line \; removes the line altogether, with no empty line handed on. Later
    // in a line it cuts from there, and the blank before it stays.
    d.run(" .MACRO M\n\\; nothing\n .DATA.B 1 \\; comment\n .ENDM\n M\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1 "}));
    EXPECT_EQ(d.marks, (std::vector<char>{'M'}));
}

TEST(PpMacro, NestedCallOfTheSameMacroTakesTheDefault) {
    Driver d;
    // The outer call has A = 9 and DEEP = 1, so it emits 9 and calls N again. The inner call does
    // not name A and must get the default 5, not the caller's 9; its DEEP = 0 ends the recursion.
    d.run(" .MACRO N A=5,DEEP=0\n .DATA.B \\A\n .AIF \\DEEP EQ 1\n N DEEP=0\n .AENDI\n .ENDM\n"
          " N 9,1\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 9", " .DATA.B 5"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpMacro, ExitmEndsTheExpansion) {
    Driver d;
    d.run(" .MACRO E\n .DATA.B 1\n .EXITM\n .DATA.B 2\n .ENDM\n E\n .DATA.B 3\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1", " .DATA.B 3"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpMacro, ExitmOutsideAnExpansionIsAMismatch) {
    std::vector<int> m;
    expand(" .EXITM\n", &m);
    EXPECT_EQ(m, (std::vector<int>{616}));
}

TEST(PpMacro, BracketedAndQuotedArguments) {
    Driver d;
    // The angle brackets keep the comma inside one argument and are then removed. The quotes of
    // the second argument are removed as well, and those in the output come from the body.
    d.run(" .MACRO Q X,Y\n .SDATA \"\\Y\"\n MOV \\X\n .ENDM\n Q <#1,R0L>,\"hi there\"\n");
    EXPECT_EQ(d.out, (Lines{" .SDATA \"hi there\"", " MOV #1,R0L"}));
}

TEST(PpMacro, LabelOfACallIsDefined) {
    Driver d;
    // The label goes to the define_label service and is not carried over to the first expanded
    // line.
    d.run(" .MACRO Z\n NOP\n .ENDM\nHERE Z\n");
    EXPECT_EQ(d.labels, (Lines{"HERE"}));
    EXPECT_EQ(d.out, (Lines{" NOP"}));
}

TEST(PpMacro, UnknownKeywordParameterStillExpands) {
    Driver d;
    // The unknown B=2 is reported and dropped, and A keeps its default. Too many positional
    // arguments, in contrast, cancel the call.
    d.run(" .MACRO K A=1\n .DATA.B \\A\n .ENDM\n K B=2\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1"}));
    EXPECT_EQ(d.messages, (std::vector<int>{619}));
}

TEST(PpMacro, LongParameterNameKeepsItsFirst32Characters) {
    const std::string longname(40, 'P');
    Driver d;
    // The body refers to the parameter by the 32 characters that are kept of its 40.
    d.run(" .MACRO L " + longname + "\n .DATA.B \\" + longname.substr(0, 32) + "\n .ENDM\n L 4\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 4"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpMacro, RunOfEqualCharactersSurvivesStorage) {
    const std::string run20(20, '=');
    Driver d;
    d.run(" .MACRO R\n; " + run20 + "\n .ENDM\n R\n");
    EXPECT_EQ(d.out, (Lines{"; " + run20}));
}

TEST(PpMacro, OverlongExpandedLineIsCut) {
    Driver d;
    const std::string arg(200, 'x');
    // Expanded in full the line would have 3 + 200 + 1 + 200 = 404 characters. It is cut to 255
    // and reported with 618, not dropped.
    d.run(" .MACRO W A\n ; \\A \\A\n .ENDM\n W " + arg + "\n");
    ASSERT_EQ(d.out.size(), 1u);
    EXPECT_EQ(d.out[0].size(), 255u);
    EXPECT_EQ(d.messages, (std::vector<int>{618}));
}

TEST(PpMacro, MacroCannotBeDefinedInsideAnExpansion) {
    std::vector<int> m;
    // The only .ENDM ends O, since the refused inner line opens nothing. The later call of O adds
    // no message.
    expand(" .MACRO O\n .MACRO I\n .ENDM\n O\n", &m);
    // The inner .MACRO line is refused while the body is captured.
    EXPECT_EQ(m, (std::vector<int>{613}));
}

TEST(PpMacro, SizeSuffixOnACallWarns) {
    Driver d;
    d.run(" .MACRO Z\n NOP\n .ENDM\n Z.B\n");
    EXPECT_EQ(d.out, (Lines{" NOP"}));
    EXPECT_EQ(d.messages, (std::vector<int>{807}));
}

TEST(PpMacro, EndlessRecursionStopsWithMemoryOverflow) {
    Driver d;
    d.run(" .MACRO R\n R\n .ENDM\n R\n");
    // The driver stops a run once the latest message is 900 or above. The macro calls itself
    // before emitting anything, so there is no output.
    EXPECT_EQ(d.count(906), 1);
    EXPECT_TRUE(d.out.empty());
}
