// Internal codes map to public numbers; unknown codes become 603.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "assembler/preproc/pp.h"

using namespace qzpp;

TEST(PpMessages, EveryInternalCodeMapsToItsPublicNumber) {
    // Each row pairs an internal code with its public number. A code added to the mapping needs
    // its row here as well.
    const int table[][2] = {
        {800, 614}, {801, 660}, {805, 610}, {806, 611}, {807, 613}, {808, 600}, {809, 601},
        {810, 602}, {811, 618}, {813, 619}, {814, 620}, {816, 640}, {819, 641}, {820, 630},
        {821, 631}, {822, 852}, {827, 633}, {828, 634}, {833, 851}, {834, 850}, {835, 605},
        {836, 615}, {837, 612}, {850, 650}, {851, 651}, {860, 604}, {870, 621}, {871, 661},
        {872, 663}, {873, 662}, {874, 652}, {875, 664}, {876, 653}, {877, 622}, {878, 623},
        {881, 853}, {890, 642}, {891, 643}, {892, 644}, {893, 616}, {894, 645}, {896, 624},
        {900, 665},
    };
    for (const auto& row : table) {
        EXPECT_EQ(static_cast<int>(pp_public_number(code(static_cast<unsigned>(row[0])))), row[1])
            << row[0];
        // Every public number in the table must also have a text, so a new number without one
        // fails here.
        EXPECT_NE(std::string(pp_message_text(pub(static_cast<unsigned>(row[1])))), "") << row[1];
    }
}

// Internal codes and public numbers cannot be mixed up by accident.
static_assert(!std::is_convertible_v<qzpp::PpCode, qzpp::PubMsg>);
// is_convertible looks at implicit conversions only; the explicit casts used in these tests remain
// possible.
static_assert(!std::is_convertible_v<qzpp::PubMsg, qzpp::PpCode>);
// A plain integer has to pass through code() to become an internal code.
static_assert(!std::is_convertible_v<int, qzpp::PpCode>);
static_assert(!std::is_convertible_v<qzpp::PubMsg, int>);

TEST(PpMessages, CodesWithoutARowBecome603) {
    // Neither 838 nor 899 has a row in the table above, so both fall back to 603, which has a text
    // of its own.
    EXPECT_EQ(static_cast<int>(pp_public_number(code(838))), 603);
    EXPECT_EQ(static_cast<int>(pp_public_number(code(899))), 603);
    EXPECT_EQ(std::string(pp_message_text(pub(603))), "(E) SYNTAX ERROR IN SOURCE STATEMENT");
}

TEST(PpMessages, TextsOfSelectedNumbers) {
    // The texts are compared whole, including the letter in parentheses: 854 has (W) where the
    // others here have (E).
    EXPECT_EQ(std::string(pp_message_text(pub(605))), "(E) VALUE OUT OF RANGE");
    EXPECT_EQ(std::string(pp_message_text(pub(652))), "(E) INCLUDE NEST TOO DEEP");
    EXPECT_EQ(std::string(pp_message_text(pub(854))), "(W) .AWHILE ABORTED BY .ALIMIT");
    EXPECT_EQ(std::string(pp_message_text(pub(633))),
              "(E) ILLEGAL .BREAK OR .CONTINUE DIRECTIVE POSITION");
}

TEST(PpLexer, CharacterClasses) {
    // Letters, '$' and '_' share class 0, digits have their own because a name cannot start with
    // one.
    EXPECT_EQ(pp_char_class('a'), 0);
    EXPECT_EQ(pp_char_class('$'), 0);
    EXPECT_EQ(pp_char_class('_'), 0);
    EXPECT_EQ(pp_char_class('7'), 1);
    EXPECT_EQ(pp_char_class(' '), 2);
    // The terminating zero has the class of a blank, so the end of the text and a blank look alike
    // to code that goes by class.
    EXPECT_EQ(pp_char_class(0), 2);
    EXPECT_EQ(pp_char_class(','), 3);
    EXPECT_EQ(pp_char_class('='), 4);
    EXPECT_EQ(pp_char_class('"'), 5);
    EXPECT_EQ(pp_char_class('\\'), 5);
    EXPECT_EQ(pp_char_class(1), -1);
    // Control characters, 127 among them, have no class, while 200 falls into class 5 with the
    // quote and the backslash.
    EXPECT_EQ(pp_char_class(127), -1);
    EXPECT_EQ(pp_char_class(200), 5);
}

TEST(PpLexer, NamesAreCutAt32AndComparedBlankPadded) {
    const std::string text = std::string(40, 'N') + ",x";
    const char* p = text.c_str();
    std::string name;
    ASSERT_TRUE(pp_read_name(p, name));
    EXPECT_EQ(name.size(), 32u);
    // All 40 characters are consumed although 32 are kept. Stopping at 32 would leave the rest to
    // be read as a second name.
    EXPECT_EQ(*p, ',');
    EXPECT_TRUE(pp_same_name("ABC", "ABC   "));
    EXPECT_FALSE(pp_same_name("ABC", "ABCD"));
    const std::string n32(32, 'N');
    // Names compare as if padded with blanks to 32 characters and cut there. So n32 + "X" equals
    // n32 + "Y", while 31 N's differ from 32, a blank against an N in the last place. Case is
    // significant here, so "abc" and "ABC" differ.
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"", "", true},         {"", "   ", true},          {"", "A", false},
        {"ABC", "ABC", true},   {"ABC   ", "ABC", true},    {"ABC", "ABD", false},
        {"AB C", "AB", false},  {"abc", "ABC", false},      {n32, n32 + "X", true},
        {n32 + "X", n32 + "Y", true}, {n32.substr(1) + "M", n32, false}, {n32.substr(1), n32, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pp_same_name(c.a, c.b), c.same) << '"' << c.a << "\" \"" << c.b << '"';
        // The swapped order checks that the result does not depend on which name is the shorter
        // one.
        EXPECT_EQ(pp_same_name(c.b, c.a), c.same) << '"' << c.b << "\" \"" << c.a << '"';
    }
    const char* q = "9x";
    EXPECT_FALSE(pp_read_name(q, name));
}

TEST(PpKeywords, TableIsInNameOrderAndFindsEveryStatement) {
    const auto& rows = pp_keywords();
    // Starting at 1 gives each row a predecessor. Strict order also rules out a name that appears
    // twice, so a new keyword must go in at its sorted place.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(std::string(rows[i - 1].name), std::string(rows[i].name));
    // The lookup accepts lower case although the comparison of names above does not fold it.
    EXPECT_EQ(pp_keyword_id("macro"), 50);
    EXPECT_EQ(pp_keyword_id("AIF"), 51);
    EXPECT_EQ(pp_keyword_id("INCLUDE"), 54);
    EXPECT_EQ(pp_keyword_id("FORU"), 87);
    EXPECT_EQ(pp_keyword_id("ALIMIT"), 88);
    // The result 0 means that the name is not a preprocessor statement, so no keyword may use it
    // as its number.
    EXPECT_EQ(pp_keyword_id("DATA"), 0);
}
