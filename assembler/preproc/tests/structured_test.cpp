// Structured statements: generated lines, labels, branch choice, nesting.
#include <gtest/gtest.h>

#include "assembler/preproc/tests/pp_driver.h"

using pptest::Driver;
using Lines = std::vector<std::string>;

namespace {

// The tests feed short sources to the preprocessor through the Driver and compare the lines,
// marks, messages and labels it collects. insn() and def() build the two shapes of generated line,
// an instruction and a label definition, so that the expected text has its columns in one place.
// Labels are a letter for the kind of statement and a five-digit number, and a test that checks by
// index relies on the exact number of lines each statement generates.
std::string insn(const std::string& op, const std::string& operands) {
    std::string l(9, ' ');
    l += op;
    // Pads the operation so that the operands start at column 17. An operation of more than seven
    // characters would be cut here.
    l.resize(16, ' ');
    return l + operands;
}
std::string def(const std::string& label) { return label + ": .EQU  $"; }

}  // namespace

TEST(PpStructured, SelectionGeneratesCompareBranchAndLabels) {
    Driver d;
    d.run(" .IF (R0L <EQ> R1L)\n NOP\n .ENDI\n");
    // The branch is taken when the condition fails, so EQ becomes BNE to the label behind the
    // body. The second label is defined even though there is no .ELSE.
    EXPECT_EQ(d.out, (Lines{insn("CMP", "R0L,R1L"), insn("BNE", "_$I00000"), " NOP",
                            def("_$I00000"), def("_$I00001")}));
    EXPECT_EQ(d.out[0], "         CMP    R0L,R1L");
    // Only generated lines carry S; the NOP from the source keeps a blank.
    EXPECT_EQ(d.marks, (std::vector<char>{'S', 'S', ' ', 'S', 'S'}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpStructured, SelectionWithAlternativeAndSizes) {
    Driver d;
    // The operator may be in lower case. The flags describe the second operand against the first,
    // as in CMP #10,R0L with BLE in the counted loops. R0 < R1 therefore fails when R1 <= R0, and
    // the skipping branch is BLE, not BGE.
    d.run(" .IF.W (R0 <lt> R1)\n A\n .ELSE\n B\n .ENDI\n");
    EXPECT_EQ(d.out, (Lines{insn("CMP.W", "R0,R1"), insn("BLE", "_$I00000"), " A",
                            insn("BRA", "_$I00001"), def("_$I00000"), " B", def("_$I00001")}));
}

TEST(PpStructured, FlagConditions) {
    Driver d;
    d.run(" .IF (<T>)\n .ENDI\n .IF (<F>)\n .ENDI\n .IF (<LT>)\n .ENDI\n");
    // Three lines per .IF, one branch and two label definitions, so the branches stand at 0, 3 and
    // 6.
    ASSERT_EQ(d.out.size(), 9u);
    EXPECT_EQ(d.out[0], insn("BF", "_$I00000"));
    EXPECT_EQ(d.out[3], insn("BT", "_$I00003"));
    // With no operands there is no compare to turn round, so <LT> simply becomes its opposite,
    // BGE.
    EXPECT_EQ(d.out[6], insn("BGE", "_$I00006"));
}

TEST(PpStructured, DisplacementSuffixOnEveryBranch) {
    Driver d;
    // The suffix is written once on the .IF but also reaches the branch that .ELSE generates.
    d.run(" .IF:8 (R0L <NE> R1L)\n .ELSE\n .ENDI\n");
    EXPECT_EQ(d.out[1], insn("BEQ", "_$I00000:8"));
    EXPECT_EQ(d.out[2], insn("BRA", "_$I00001:8"));
}

TEST(PpStructured, CountedLoops) {
    Driver d;
    d.run(" .FOR (R0L=#0,#10)\n NOP\n .ENDF\n");
    // Label 0 is the body, 1 the step, 2 the test and 3 the exit. The jump to label 2 tests the
    // start value before the first pass.
    EXPECT_EQ(d.out, (Lines{insn("MOV", "#0,R0L"), insn("BRA", "_$F00002"), def("_$F00000"), " NOP",
                            def("_$F00001"), insn("ADD", "#1,R0L"), def("_$F00002"),
                            insn("CMP", "#10,R0L"), insn("BLE", "_$F00000"), def("_$F00003")}));
    Driver u;
    // .FORU compares without sign, so the branch back is BLS instead of BLE.
    u.run(" .FORU.W (R1=#0,#10,+#2)\n .ENDF\n");
    EXPECT_EQ(u.out[0], insn("MOV.W", "#0,R1"));
    EXPECT_EQ(u.out[4], insn("ADD.W", "#2,R1"));
    EXPECT_EQ(u.out[6], insn("CMP.W", "#10,R1"));
    EXPECT_EQ(u.out[7], insn("BLS", "_$F00000"));
    Driver m;
    // A falling count goes on while the value is at or above the end, hence BGE. Without a size
    // the step is an ADD of the negated value; the .W loop below uses SUB.W.
    m.run(" .FOR (R0L=#10,#0,-#2)\n .ENDF\n");
    EXPECT_EQ(m.out[4], insn("ADD", "#-(2),R0L"));
    EXPECT_EQ(m.out[7], insn("BGE", "_$F00000"));
    Driver w;
    w.run(" .FOR.W (R1=#10,#0,-#2)\n .ENDF\n");
    EXPECT_EQ(w.out[4], insn("SUB.W", "#2,R1"));
    Driver v;
    // With this CPU setting a word step of 1 becomes ADDS or SUBS.
    v.cpu = 3;
    v.run(" .FOR.W (R1=#0,#10)\n .ENDF\n .FOR.W (R1=#10,#0,-#1)\n .ENDF\n");
    EXPECT_EQ(v.out[4], insn("ADDS.W", "#1,R1"));
    // Each empty loop generates nine lines, so the step of the second is at 9 + 4 = 13.
    EXPECT_EQ(v.out[13], insn("SUBS.W", "#1,R1"));
    Driver r;
    r.run(" .FOR.L (ER1=#0,#10,-R2)\n .ENDF\n");
    EXPECT_EQ(r.out[4], insn("SUB.L", "R2,ER1"));
    Driver n;
    // A sign behind the "#" instead of before it draws message 853.
    n.run(" .FOR (R0L=#0,#10,#-1)\n .ENDF\n");
    EXPECT_EQ(n.messages, (std::vector<int>{853}));
}

TEST(PpStructured, LoopsTestedBeforeAndAfter) {
    Driver d;
    // .WHILE tests at the top and leaves when the condition fails; .UNTIL tests at the bottom and
    // goes back while its condition fails, so EQ gives BNE to label 0.
    d.run(" .WHILE (R0L <NE> #0)\n .ENDW\n .REPEAT\n .UNTIL (R0L <EQ> #0)\n");
    EXPECT_EQ(d.out, (Lines{def("_$W00000"), insn("CMP", "R0L,#0"), insn("BEQ", "_$W00001"),
                            insn("BRA", "_$W00000"), def("_$W00001"), def("_$R00000"),
                            def("_$R00001"), insn("CMP", "R0L,#0"), insn("BNE", "_$R00000"),
                            def("_$R00002")}));
}

TEST(PpStructured, BreakAndContinue) {
    Driver d;
    d.run(" .BREAK\n");
    EXPECT_EQ(d.messages, (std::vector<int>{633}));
    Driver s;
    // An .IF alone is no target for either statement.
    s.run(" .IF (<T>)\n .CONTINUE\n .BREAK\n .ENDI\n");
    EXPECT_EQ(s.messages, (std::vector<int>{633, 633}));
    Driver c;
    // .SWITCH takes a .BREAK, as the multi-way test shows, but not a .CONTINUE.
    c.run(" .SWITCH (R0L)\n .CASE #1\n .CONTINUE\n .ENDS\n");
    EXPECT_EQ(c.messages, (std::vector<int>{633}));
    Driver l;
    // Both look past the .IF to the loop around it: .BREAK goes to the loop's end label, .CONTINUE
    // back to its test.
    l.run(" .WHILE (<T>)\n .IF (<T>)\n .BREAK\n .CONTINUE\n .ENDI\n .ENDW\n");
    EXPECT_TRUE(l.messages.empty());
    EXPECT_EQ(l.out[3], insn("BRA", "_$W00001"));
    EXPECT_EQ(l.out[4], insn("BRA", "_$W00000"));
}

TEST(PpStructured, MultiWaySelection) {
    Driver d;
    // The second case has no .BREAK, so B must run on into C: the generated BRA to label 4 jumps
    // over the compare of case 3. The .BREAK in the first case goes to label 2, behind .OTHERS.
    d.run(" .SWITCH (R0L)\n .CASE #1\n A\n .BREAK\n .CASE #2\n B\n .CASE #3\n C\n .OTHERS\n D\n .ENDS\n");
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.out, (Lines{insn("CMP", "#1,R0L"), insn("BNE", "_$S00001"), " A",
                            insn("BRA", "_$S00002"), def("_$S00001"), insn("CMP", "#2,R0L"),
                            insn("BNE", "_$S00003"), " B", insn("BRA", "_$S00004"),
                            def("_$S00003"), insn("CMP", "#3,R0L"), insn("BNE", "_$S00005"),
                            def("_$S00004"), " C", def("_$S00005"), " D", def("_$S00002")}));
}

TEST(PpStructured, MismatchedEndGeneratesNothing) {
    Driver d;
    d.run(" .WHILE (<T>)\n .IF (<T>)\n .ENDW\n");
    // The two openings generate their lines, the .ENDW nothing.
    EXPECT_EQ(d.out.size(), 3u);
    // 631 is for the .ENDW that meets the open .IF; 661 follows once, though more than one
    // statement was opened.
    EXPECT_EQ(d.messages, (std::vector<int>{631, 661}));
    Driver e;
    e.run(" .ENDI\n .ELSE\n .CASE #1\n");
    EXPECT_EQ(e.messages, (std::vector<int>{631, 631, 631}));
    EXPECT_TRUE(e.out.empty());
}

TEST(PpStructured, SyntaxErrors) {
    Driver d;
    // In turn: no parentheses, no operator, no closing parenthesis, no second operand. A refused
    // .IF opens nothing, or the end of the source would add a message for it.
    d.run(" .IF R0L <EQ> R1L\n .IF (R0L R1L)\n .IF (R0L <EQ> R1L\n .IF (R0L <EQ>)\n");
    EXPECT_EQ(d.messages, (std::vector<int>{630, 630, 630, 630}));
    EXPECT_TRUE(d.out.empty());
    Driver e;
    // Text behind the closing parenthesis is only warned about; the .IF still opens and its .ENDI
    // fits.
    e.run(" .IF (<T>) junk\n .ENDI\n");
    EXPECT_EQ(e.messages, (std::vector<int>{852}));
}

TEST(PpStructured, OverlongGeneratedLineIsCut) {
    Driver d;
    const std::string big(250, 'A');
    d.run(" .IF (" + big + " <EQ> R1L)\n .ENDI\n");
    ASSERT_FALSE(d.out.empty());
    // The line is cut to 255 characters and kept, not dropped.
    EXPECT_EQ(d.out[0].size(), 255u);
    EXPECT_EQ(d.messages, (std::vector<int>{634}));
}

TEST(PpStructured, LabelCounterWraps) {
    Driver d;
    d.start();
    qzpp::pp_struct_set_counter(*d.pp, 0, 99999);
    d.run(" .IF (<T>)\n .ENDI\n .IF (<T>)\n .ENDI\n", false);
    EXPECT_EQ(d.out[0], insn("BF", "_$I99999"));
    EXPECT_EQ(d.out[2], def("_$I00000"));
    EXPECT_EQ(d.out[3], insn("BF", "_$I00002"));
    EXPECT_EQ(qzpp::pp_struct_label(1, 7), "_$F00007");
}

TEST(PpStructured, StatementLabelIsDefined) {
    Driver d;
    // The label of the statement itself is reported apart from the generated ones.
    d.run("TOP .REPEAT\n .UNTIL (<T>)\n");
    EXPECT_EQ(d.labels, (Lines{"TOP"}));
}

TEST(PpStructured, ListingClassesOfStatementsAndGeneratedLines) {
    Driver d;
    d.run(" .IF (<T>)\n NOP\n .ENDI\nN .ASSIGNA 1\n .AIF 1 EQ 1\n .AENDI\n");
    // .IF, its branch, NOP, .ENDI, two label lines, .ASSIGNA, .AIF, .AENDI, END.
    EXPECT_EQ(d.classes, (std::vector<int>{3, 1, 0, 3, 1, 1, 2, 3, 3, 0}));
}

TEST(PpStructured, SizeSuffixesOnlyOnStructuredStatements) {
    Driver d;
    // A wrong size draws 807 but the .IF still generates its three lines, and .AIF.B generates
    // none. That puts the compare of the last .IF at index 3.
    d.run(" .IF.Q (<T>)\n .ENDI\n .AIF.B 1 EQ 1\n .AENDI\n .IF.L (ER0 <EQ> ER1)\n .ENDI\n");
    EXPECT_EQ(d.messages, (std::vector<int>{807, 807}));
    EXPECT_EQ(d.out[3], "         CMP.L  ER0,ER1");
}

TEST(PpStructured, GeneratedLabelDefinitionsAreTakenAsTheyAre) {
    Driver d;
    // Only the definitions a structured statement generates are taken
    // without the statement split: not the same text from the source or a
    // macro body, and not the other generated lines.
    d.run(" .MACRO M\n_$W00009: .EQU  $\n .ENDM\n"
          "_$I00007: .EQU  $\n"
          " .WHILE (R0 <NE> R1)\n M\n .ENDW\n"
          " .FOR (R4L = #0, #9)\n .ENDF\n");
    EXPECT_EQ(d.definitions, (Lines{def("_$W00000"), def("_$W00001"), def("_$F00000"), def("_$F00001"),
                                    def("_$F00002"), def("_$F00003")}));
    // The two definitions written in the source and in the macro do reach the output, just not the
    // list above.
    EXPECT_EQ(d.out, (Lines{"_$I00007: .EQU  $", def("_$W00000"), insn("CMP", "R0,R1"), insn("BEQ", "_$W00001"),
                            "_$W00009: .EQU  $", insn("BRA", "_$W00000"), def("_$W00001"),
                            insn("MOV", "#0,R4L"), insn("BRA", "_$F00002"), def("_$F00000"),
                            def("_$F00001"), insn("ADD", "#1,R4L"), def("_$F00002"), insn("CMP", "#9,R4L"),
                            insn("BLE", "_$F00000"), def("_$F00003")}));
    EXPECT_TRUE(d.messages.empty());
}
