// Preprocessor variables, substitution and the string functions.
#include <gtest/gtest.h>

#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/tests/pp_driver.h"

using pptest::Driver;
using Lines = std::vector<std::string>;

namespace {

// Expands `body` as the only line of a macro called once.
Driver in_macro(const std::string& body, const std::string& before = "") {
    Driver d;
    // `before` has to end in a newline, as the .MACRO line follows it directly. Only the expanded
    // body shows up in d.out, since assignments and macro definitions put out nothing.
    d.run(before + " .MACRO T\n" + body + "\n .ENDM\n T\n");
    return d;
}

}  // namespace

TEST(PpStringFunctions, Len) {
    Driver d = in_macro(" .DATA.B .LEN(\"abc\"),.LEN(\"\")");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 3,0"}));
    // A doubled quote inside a string counts as one character: a, quote, b.
    d = in_macro(" .DATA.B .LEN(\"a\"\"b\")");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 3"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpStringFunctions, Instr) {
    // The result counts from the start of the string, not from the start position: searching from
    // 3 gives 5, not 2.
    EXPECT_EQ(in_macro(" .DATA.B .INSTR(\"abcabc\",\"c\",3)").out, (Lines{" .DATA.B 5"}));
    EXPECT_EQ(in_macro(" .DATA.B .INSTR(\"abcabc\",\"c\",6)").out, (Lines{" .DATA.B -1"}));
    EXPECT_EQ(in_macro(" .DATA.B .INSTR(\"abcabc\",\"c\")").out, (Lines{" .DATA.B 2"}));
    // An empty search string is never found.
    EXPECT_EQ(in_macro(" .DATA.B .INSTR(\"abc\",\"\")").out, (Lines{" .DATA.B -1"}));
    // The start position may be an expression; (1+1)-1 is 1, where the "b" stands.
    EXPECT_EQ(in_macro(" .DATA.B .INSTR(\"abc\",\"b\",(1+1)-1)").out, (Lines{" .DATA.B 1"}));
}

TEST(PpStringFunctions, Substr) {
    EXPECT_EQ(in_macro(" .SDATA .SUBSTR(\"abcdef\",2,3)").out, (Lines{" .SDATA \"cde\""}));
    // A piece that would run past the end gives an empty string, not the "ef" that is left.
    EXPECT_EQ(in_macro(" .SDATA .SUBSTR(\"abcdef\",4,3)").out, (Lines{" .SDATA \"\""}));
    // The character taken is a quote, and it is doubled again when written back as a string.
    EXPECT_EQ(in_macro(" .SDATA .SUBSTR(\"a\"\"b\",1,1)").out, (Lines{" .SDATA \"\"\"\""}));
}

TEST(PpStringFunctions, ResultsOfThousandOrMoreAreAsterisks) {
    const std::string s(100, 'x');
    Driver d;
    // Four times 100 characters make 400, so no length of a thousand can be reached from a source
    // line here; decimal3 is therefore called directly.
    d.run("S .ASSIGNC \"" + s + "\"\n .MACRO T\n .DATA.B .LEN(\"\\&S\\&S\\&S\\&S\")\n .ENDM\n T\n");
    // The argument overflows the conversion buffer first.
    EXPECT_TRUE(d.has(618));
    EXPECT_EQ(qzpp::decimal3(999), "999");
    EXPECT_EQ(qzpp::decimal3(1000), "***");
}

TEST(PpStringFunctions, SyntaxErrorsLeaveTheLineUnconverted) {
    Driver d = in_macro(" .DATA.B .LEN(abc)");
    // The text of the call stays as it was written.
    EXPECT_EQ(d.out, (Lines{" .DATA.B .LEN(abc)"}));
    EXPECT_EQ(d.messages, (std::vector<int>{623}));
    // SECT, ATTR and BADSYM make the driver's evaluator answer with a section, an attribute and a
    // bad symbol. The first two share message 604, but only the section goes on to 623.
    d = in_macro(" .DATA.B .SUBSTR(\"abc\",SECT,1)");
    EXPECT_EQ(d.messages, (std::vector<int>{604, 623}));
    d = in_macro(" .DATA.B .SUBSTR(\"abc\",ATTR,1)");
    EXPECT_EQ(d.messages, (std::vector<int>{604}));
    d = in_macro(" .DATA.B .SUBSTR(\"abc\",BADSYM,1)");
    EXPECT_EQ(d.messages, (std::vector<int>{665}));
}

TEST(PpVariables, NumericAssignmentAndSubstitution) {
    Driver d = in_macro(" .DATA.B \\&N", "N .ASSIGNA 3+4\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 7"}));
    // The quote ends the variable name and disappears, so the 0 is joined to the value -2.
    d = in_macro(" .DATA.B \\&N'0", "N .ASSIGNA -2\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B -20"}));
    EXPECT_TRUE(d.messages.empty());
}

TEST(PpVariables, StringAssignment) {
    Driver d = in_macro(" .SDATA \"\\&S\"", "S .ASSIGNC \"hello\"\n");
    EXPECT_EQ(d.out, (Lines{" .SDATA \"hello\""}));
    // The assigned string is itself substituted, so S holds "n=5" and not the reference to N.
    d = in_macro(" .SDATA \"\\&S\"", "N .ASSIGNA 5\nS .ASSIGNC \"n=\\&N\"\n");
    EXPECT_EQ(d.out, (Lines{" .SDATA \"n=5\""}));
}

TEST(PpVariables, Errors) {
    Driver d = in_macro(" .DATA.B \\&Q");
    EXPECT_EQ(d.messages, (std::vector<int>{620}));
    d = in_macro(" .DATA.B \\(abc");
    EXPECT_EQ(d.messages, (std::vector<int>{622}));
    // Text in \( ) is passed on without the parentheses.
    d = in_macro(" .DATA.B \\(a,b)");
    EXPECT_EQ(d.out, (Lines{" .DATA.B a,b"}));
    // Cleared before each further run so that only that run's messages are compared.
    d.messages.clear();
    // One more than the largest value 32 bits can hold.
    d.run("N .ASSIGNA 4294967296\n");
    EXPECT_EQ(d.messages, (std::vector<int>{605}));
    EXPECT_STREQ(qzpp::pp_message_text(qzpp::pub(605)), "(E) VALUE OUT OF RANGE");
    d.messages.clear();
    // Four ways to get 603: no label, no operand, a comma in the operand, and a string without
    // quotes.
    d.run(" .ASSIGNA 1\nN .ASSIGNA\nM .ASSIGNA 1,2\nC .ASSIGNC abc\n");
    EXPECT_EQ(d.messages, (std::vector<int>{603, 603, 603, 603}));
    d.messages.clear();
    d.run("N .ASSIGNA \n");
    EXPECT_EQ(d.messages, (std::vector<int>{603}));
    d.messages.clear();
    d.run("N .ASSIGNA SECT\nN .ASSIGNA ATTR\nN .ASSIGNA BADSYM\n");
    EXPECT_EQ(d.messages, (std::vector<int>{604, 604, 665}));
}

TEST(PpVariables, CommandLineVariablesAreProtected) {
    Driver d;
    d.start();
    // Code 27 sets numbers and 28 strings; H'1F comes out as 31 below.
    ASSERT_EQ(qzpp::pp_option_variables(*d.pp, 27, "N=5,H=H'1F"), 0);
    ASSERT_EQ(qzpp::pp_option_variables(*d.pp, 28, "S=text"), 0);
    // The second argument goes with the start() above: the variables set in between must still be
    // there. The assignment of 9 then leaves N at 5.
    d.run("N .ASSIGNA 9\n .MACRO T\n .DATA.B \\&N,\\&H\n .SDATA \"\\&S\"\n .ENDM\n T\n", false);
    EXPECT_EQ(d.out, (Lines{" .DATA.B 5,31", " .SDATA \"text\""}));
    Driver e;
    e.start();
    ASSERT_EQ(qzpp::pp_option_variables(*e.pp, 27, "N=5"), 0);
    // A faulty assignment still gives its message, but does not reset the protected value to 0.
    e.run("N .ASSIGNA\n .MACRO T\n .DATA.B \\&N\n .ENDM\n T\n", false);
    EXPECT_EQ(e.out, (Lines{" .DATA.B 5"}));
    EXPECT_EQ(e.messages, (std::vector<int>{603}));
    // Refused in turn: a name starting with a digit, a digit that is not hexadecimal, and a value
    // over 32 bits.
    EXPECT_NE(qzpp::pp_option_variables(*e.pp, 27, "9X=1"), 0);
    EXPECT_NE(qzpp::pp_option_variables(*e.pp, 27, "X=H'1G"), 0);
    EXPECT_NE(qzpp::pp_option_variables(*e.pp, 27, "X=4294967296"), 0);
    EXPECT_EQ(qzpp::pp_option_variables(*e.pp, 27, "X=4294967295"), 0);
    // The largest value accepted has all 32 bits set and is kept as a signed number.
    EXPECT_EQ(*qzpp::pp_variable_value(*e.pp, "X"), "-1");
    // A new run's record holds none of them.
    e.start();
    EXPECT_EQ(qzpp::pp_variable_value(*e.pp, "N"), nullptr);
}

TEST(PpVariables, SubstitutionInPreprocessorOperands) {
    Driver d;
    // Operands of preprocessor statements are substituted outside macros too, here the repeat
    // count.
    d.run("C .ASSIGNA 2\n .AREPEAT \\&C\n NOP\n .AENDR\n");
    EXPECT_EQ(d.out, (Lines{" NOP", " NOP"}));
}
