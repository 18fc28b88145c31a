// The subcommand scanner in process: keyword abbreviations and the items
// that operand lists turn into.
#include "linker/run.h"
#include "linker/linker.h"
#include "linker/session.h"
#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

// A copy of a scanned item with its value already looked up. Depending on the code, either text or
// number is filled and the other keeps its empty value.
struct Item {
    int code;
    std::string text;      // names and files
    std::uint32_t number;  // addresses and pages
};

// Scans one line; returns the scan result and fills the items.
int scan(LkRun& lk, const std::string& line, LkMode mode, std::vector<Item>& out, int* code_out = nullptr) {
    lk_set_line(lk, line, 0);
    // The second argument limits which keywords are considered, and it depends on the mode:
    // subcommands use the whole table, the command line a shorter part.
    int code = lk_match_keyword(lk, mode == LkMode::subcommand ? LK_C_COUNT - 1 : 27, mode);
    if (code_out) *code_out = code;
    // An unmatched keyword returns before the items are cleared, so out still holds the items of
    // the previous call.
    if (code < 0) return -2;
    int r = lk_scan_option(lk, mode, code);
    out.clear();
    for (const LkItem& it : lk.items) {
        Item i{it.code, "", 0};
        // For names and files the item's value is a reference that lk_name or lk_text turns into
        // characters. The text is copied into a string here, so that it outlasts the next scan.
        switch (it.code) {
        case LK_TK_SECTION: case LK_TK_SYMBOL: case LK_TK_NAME: case LK_TK_MODULE:
        case LK_TK_MEMBER: case LK_TK_QUOTED:
            i.text = std::string(lk_name(lk, it.value));
            break;
        case LK_TK_FILE:
            i.text = lk_text(lk, it.value);
            break;
        default:
            i.number = static_cast<std::uint32_t>(it.value);
        }
        out.push_back(i);
    }
    return r;
}

TEST(LkScanner, KeywordAbbreviations) {
    LkRun lk;
    // A short form that could mean several keywords is refused, such as EX for EXIT or EXCLUDE.
    // Some short forms are settled all the same: U gives UDF although UDFCHECK starts with it too.
    // Letters after a full keyword, as in OUTPUTS, are refused, and case does not matter.
    struct Case { const char* word; int code; } cases[] = {
        {"O", LK_C_OUTPUT}, {"OU", LK_C_OUTPUT}, {"OUTPUT", LK_C_OUTPUT}, {"NOOUT", LK_C_NOOUTPUT},
        {"ST", LK_C_START}, {"START", LK_C_START}, {"S", -1}, {"SU", LK_C_SUBCOMMAND},
        {"SD", LK_C_SDEBUG}, {"OUTPUTS", -1}, {"UDFC", LK_C_UDFCHECK}, {"U", LK_C_UDF},
        {"noec", LK_C_NOECHO}, {"align_s", LK_C_ALIGN_SECTION}, {"EXI", LK_C_EXIT},
        {"EX", -1}, {"I", LK_C_INPUT}, {"LIS", LK_C_LIST}, {"LI", -1},
    };
    for (const Case& c : cases) {
        lk_set_line(lk, c.word, 0);
        EXPECT_EQ(lk_match_keyword(lk, LK_C_COUNT - 1, LkMode::subcommand), c.code) << c.word;
    }
}

TEST(LkScanner, StartGroupsWithPages) {
    LkRun lk;
    std::vector<Item> items;
    ASSERT_EQ(scan(lk, "START P1,P2@1000,P3(0FF:2400)", LkMode::subcommand, items), 0);
    // No item marks the commas or the @: three sections, two addresses, one page and the end item
    // make 7. P1 has no address of its own, so it shares the group that P2's address closes.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].code, LK_TK_SECTION);
    EXPECT_EQ(items[0].text, "P1");
    EXPECT_EQ(items[1].text, "P2");
    EXPECT_EQ(items[2].code, LK_TK_ADDRESS);
    EXPECT_EQ(items[2].number, 0x1000u);
    EXPECT_EQ(items[3].text, "P3");
    EXPECT_EQ(items[4].code, LK_TK_PAGE);
    EXPECT_EQ(items[4].number, 0xFFu);
    EXPECT_EQ(items[5].code, LK_TK_ADDRESS);
    EXPECT_EQ(items[5].number, 0x2400u);
    EXPECT_EQ(items[6].code, LK_TK_END_ITEM);
}

TEST(LkScanner, ListLetterAndNames) {
    LkRun lk;
    std::vector<Item> items;
    ASSERT_EQ(scan(lk, "LIST X", LkMode::subcommand, items), 0);
    ASSERT_GE(items.size(), 1u);
    // The letter itself is stored as the item's number, not as text.
    EXPECT_EQ(items[0].number, static_cast<std::uint32_t>('X'));
    EXPECT_EQ(scan(lk, "LIST Y", LkMode::subcommand, items), LK_REFUSED);

    std::string longname(260, 'a');
    ASSERT_EQ(scan(lk, "ENTRY " + longname, LkMode::subcommand, items), 0);
    // A name of 260 characters is cut to 251 with warning 102, and the scan still succeeds.
    EXPECT_EQ(items[0].text, std::string(251, 'a'));
    EXPECT_EQ(lk.last_message, 102);

    ASSERT_EQ(scan(lk, "DEFINE Sym@10,Other(Target)", LkMode::subcommand, items), 0);
    // Sym, 10, Other, Target and the end item. A value that is a number becomes an address, while
    // one that is a name stays a name to be resolved later. Case is kept.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "Sym");
    EXPECT_EQ(items[1].number, 0x10u);
    EXPECT_EQ(items[3].code, LK_TK_NAME);
    EXPECT_EQ(items[3].text, "Target");
}

TEST(LkScanner, FilesOnTheCommandLineAndInSubcommands) {
    LkRun lk;
    std::vector<Item> items;
    // Position 8 is just past the first "-": QZLINK takes 0 to 5, the blank is 6 and the dash is
    // 7.
    lk_set_line(lk, "QZLINK -print=a.map -output=b.abs", 8);
    ASSERT_EQ(lk_match_keyword(lk, 27, LkMode::command_line), LK_C_PRINT);
    ASSERT_EQ(lk_scan_option(lk, LkMode::command_line, LK_C_PRINT), 0);
    EXPECT_EQ(std::string(lk_text(lk, lk.items[0].value)), "a.map");
    ++lk.scan_pos;   // the "-" of the next option
    ASSERT_EQ(lk_match_keyword(lk, 27, LkMode::command_line), LK_C_OUTPUT);
    ASSERT_EQ(lk_scan_option(lk, LkMode::command_line, LK_C_OUTPUT), 0);
    EXPECT_EQ(std::string(lk_text(lk, lk.items[0].value)), "b.abs");

    ASSERT_EQ(scan(lk, "INPUT dir/my-prog.obj,lib(m1,m.2)", LkMode::subcommand, items), 0);
    // The slash, the dash and the dot stay part of the file name. Members follow their library as
    // separate items: file, library, m1, m.2 and the end item.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "dir/my-prog.obj");
    EXPECT_EQ(items[1].text, "lib");
    EXPECT_EQ(items[2].code, LK_TK_MEMBER);
    EXPECT_EQ(items[3].text, "m.2");

    ASSERT_EQ(scan(lk, "RENAME UN=A(B),ED=U.s(t)", LkMode::subcommand, items), 0);
    // UN takes an old and a new name, ED a unit, an old and a new name. With both markers and the
    // end item that is 1 + 2 + 1 + 3 + 1 = 8.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].code, LK_TK_UN);
    EXPECT_EQ(items[2].text, "B");
    EXPECT_EQ(items[3].code, LK_TK_ED);
    EXPECT_EQ(items[4].text, "U");
    EXPECT_EQ(items[5].text, "s");
    EXPECT_EQ(items[6].text, "t");
}

TEST(LkScanner, CommasBetweenInputNames) {
    std::string line = "INPUT a b  c(x y) d ;e f";
    lk_insert_commas(line, 5);
    // The first blank after a name turns into a comma and further blanks stay, so the length is
    // unchanged. Blanks inside parentheses, before the ";" and in the comment after it are left
    // alone.
    EXPECT_EQ(line, "INPUT a,b, c(x y),d ;e f");
}

} // namespace
