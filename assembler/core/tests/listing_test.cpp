// The listing (pages, code columns, messages, cross-reference and section
// lists) and the debug records at the end of the object module.
#include "assembler/core/tests/asm_run.h"
#include "assembler/core/run.h"

#include "assembler/core/listing.h"
#include "assembler/core/symbols.h"

using asmtest::assemble;
using asmtest::records;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

std::vector<std::string> listing(const qztest::TempDir& t)
{
    return asmtest::text_lines(t.read_text("t.LIS"));
}

// Lines of each page (after its header lines), by page kind marker.
std::vector<std::vector<std::string>> pages(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '\f') {
            out.emplace_back();
            continue;
        }
        if (!out.empty()) out.back().push_back(lines[i]);
    }
    return out;
}

TEST(QzasmListing, CodeBytesAndContinuationLines)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " MOV.L @(H'12345678:32,ER1),ER2\n .DATA.B 1,2,3,4,5,6,7,8,9,10,"
                                 "11,12,13,14,15,16,17,18,19,20\n\tNOP\n .END\n",
                              {"-CPU=V480A"});
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::string> l = listing(t);
    ASSERT_GT(l.size(), 10u);
    EXPECT_EQ(l[3], "    1 00000000 010078106B221234     1      MOV.L @(H'12345678:32,ER1),ER2");
    EXPECT_EQ(l[4], "      00000008 5678");
    EXPECT_EQ(l[5].substr(0, 31), "    2 0000000A 0102030405060708");
    EXPECT_EQ(l[6], "      00000012 090A0B0C0D0E0F10");
    EXPECT_EQ(l[7], "      0000001A 11121314");
    // A tab moves the text to the next multiple of 8 from the text column.
    EXPECT_EQ(l[8], "    3 0000001E 0000                 3             NOP");

    // Tabs before, inside and after runs of eight characters and more.
    const std::vector<std::string> texts = {"; ab\tX", "; abcdefghij\tX", "; abcdefghijklmnopqrstu\tX",
                                            ";\tA\tB", "; abcdefghijklm", "; abcdefgh\t", "\t; abcdefghijklmnopq"};
    std::string src;
    for (const std::string& x : texts) src += x + "\n";
    r = assemble(t, src + " .END\n", {"-CPU=V480A"});
    ASSERT_EQ(r.exit, 0) << r.out;
    l = listing(t);
    ASSERT_GT(l.size(), 3 + texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        std::string want;
        for (char c : texts[k]) {
            if (c != '\t') want += c;
            else want.append(8 - want.size() % 8, ' ');
        }
        while (!want.empty() && want.back() == ' ') want.pop_back();
        ASSERT_GE(l[3 + k].size(), 42u) << l[3 + k];
        EXPECT_EQ(l[3 + k].substr(42), want) << k;
    }

    r = assemble(t, " .DATA.B 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n .END\n",
                 {"-CPU=V480A", "-NOSHOW=CODE"});
    l = listing(t);
    EXPECT_EQ(l[3].substr(0, 31), "    1 00000000 0102030405060708");
    EXPECT_EQ(l[4].substr(0, 11), "    2      ");

    // NOSHOW=CODE leaves out the rest of a directive's code only: an
    // instruction keeps its continuation line.
    r = assemble(t, " MOV.L @(H'12345678:32,ER1),ER2\n .DATA.B 1,2,3,4,5,6,7,8,9,10,11,12\n NOP\n .END\n",
                 {"-CPU=V480A", "-NOSHOW=CODE"});
    ASSERT_EQ(r.exit, 0) << r.out;
    l = listing(t);
    ASSERT_GT(l.size(), 8u);
    EXPECT_EQ(l[3], "    1 00000000 010078106B221234     1      MOV.L @(H'12345678:32,ER1),ER2");
    EXPECT_EQ(l[4], "      00000008 5678");
    EXPECT_EQ(l[5], "    2 0000000A 0102030405060708     2      .DATA.B 1,2,3,4,5,6,7,8,9,10,11,12");
    EXPECT_EQ(l[6], "    3 00000016 0000                 3      NOP");

    // The other CPU types' columns: 4-digit location at 8, code from 13,
    // source line at 30, text at 40. LIST NOCODE in the source does what
    // NOSHOW=CODE does, and the SHOW option wins over it.
    const char* v10 = " .CPU V10\n .LIST NOCODE\n .DATA.B 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
                      " .LIST CODE\n .DATA.B 1,2,3,4,5,6,7,8,9,10\n .END\n";
    r = assemble(t, v10);
    ASSERT_EQ(r.exit, 0) << r.out;
    l = listing(t);
    ASSERT_GT(l.size(), 8u);
    EXPECT_EQ(l[4], "    3   0000 0102030405060708     3      .DATA.B 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,"
                    "18,19,20");
    EXPECT_EQ(l[5], "    5   0014 0102030405060708     5      .DATA.B 1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(l[6], "        001C 090A");
    EXPECT_EQ(l[7], "    6                             6      .END");
    r = assemble(t, v10, {"-SHOW=CODE"});
    l = listing(t);
    ASSERT_GT(l.size(), 8u);
    EXPECT_EQ(l[5], "        0008 090A0B0C0D0E0F10");
    EXPECT_EQ(l[6], "        0010 11121314");
    EXPECT_EQ(l[7].substr(0, 35), "    5   0014 0102030405060708     5");
}

// Each line shows exactly the columns its listing mark gives: an EQU or
// ASSIGN its value without a location (absolute or relocatable alike, and
// the labels the structured statements generate), RES and data the location
// and the bytes, ORG and a label alone the location only, an instruction
// the location and its code, END its entry address without a location.
TEST(QzasmListing, ColumnsFollowTheListingMark)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .SECTION P,CODE,LOCATE=H'10\nX: NOP\n .DATA.W X\n"
                                 "ALPHA: .EQU H'12\nBETA: .ASSIGN 7\nGAMMA: .EQU X\n .RES.W 3\n"
                                 " .ORG H'40\nL:\n .SECTION Q,CODE\n .WHILE (R0L <NE> R1L)\n NOP\n"
                                 " .ENDW\nR: .EQU $\n .END X\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::string> l = listing(t);
    const std::vector<std::string> want = {
        "    1                             1      .CPU V10",
        "    2   0010                      2      .SECTION P,CODE,LOCATE=H'10",
        "    3   0010 0000                 3     X: NOP",
        "    4   0012 0010                 4      .DATA.W X",
        "    5        00000012             5     ALPHA: .EQU H'12",
        "    6        00000007             6     BETA: .ASSIGN 7",
        "    7        00000010             7     GAMMA: .EQU X",
        "    8   0014 0006                 8      .RES.W 3",
        "    9   0040                      9      .ORG H'40",
        "   10   0040                     10     L:",
        "   11   0000                     11      .SECTION Q,CODE",
        "   12                            12      .WHILE (R0L <NE> R1L)",
        "   13        00000000               S            _$W00000: .EQU  $",
        "   14   0000 1C89                   S                     CMP    R0L,R1L",
        "   15   0002 4704                   S                     BEQ    _$W00001",
        "   16   0004 0000                13      NOP",
        "   17                            14      .ENDW",
        "   18   0006 40F8                   S                     BRA    _$W00000",
        "   19        00000008               S            _$W00001: .EQU  $",
        "   20        00000008            15     R: .EQU $",
        "   21        0010                16      .END X",
    };
    ASSERT_GE(l.size(), want.size() + 3) << t.read_text("t.LIS");
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(l[i + 3], want[i]);
}

TEST(QzasmListing, ThirtyOneMessages)
{
    qztest::TempDir t;
    std::string src = " .CPU V10\n .DATA.B U0";
    for (int i = 1; i < 31; ++i) src += ",U" + std::to_string(i);
    src += "\n .END\n";
    asmtest::Run r = assemble(t, src);
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.has_line("  *****TOTAL ERRORS      30")) << r.out;
    std::vector<std::string> l = listing(t);
    int errors200 = 0, errors106 = 0;
    for (const std::string& s : l) {
        errors200 += s == "  *****ERROR   200";
        errors106 += s == "  *****ERROR   106";
    }
    EXPECT_EQ(errors200, 29);
    EXPECT_EQ(errors106, 1);
    // In place: the statement's 31 code bytes (a line and three
    // continuation lines), 29 message lines, the 106 line, then the next
    // statement; the listing's own total counts the 106 line too.
    std::size_t at = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].rfind("    2   0000 ", 0) == 0) at = i;
    ASSERT_NE(at, 0u);
    ASSERT_GT(l.size(), at + 36);
    EXPECT_EQ(l[at + 3], "        0018 00000000000000");
    for (std::size_t i = at + 4; i < at + 33; ++i) EXPECT_EQ(l[i], "  *****ERROR   200") << i - at;
    EXPECT_EQ(l[at + 33], "  *****ERROR   106");
    EXPECT_EQ(l[at + 34], "    3                             3      .END");
    EXPECT_EQ(l[at + 35], "  *****TOTAL ERRORS      30");
    EXPECT_EQ(l[at + 36], "  *****TOTAL WARNINGS     0");
    EXPECT_TRUE(r.has_line("t.src 2 106 (E) TOO MANY ERRORS")) << r.out;
}

TEST(QzasmListing, PageLengths)
{
    qztest::TempDir t;
    std::string src = " .CPU V10\n";
    for (int i = 0; i < 40; ++i) src += "L" + std::to_string(i) + ": NOP\n";
    src += " .END\n";
    asmtest::Run r = assemble(t, src, {"-LINES=20"});
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::vector<std::string>> p = pages(listing(t));
    ASSERT_GE(p.size(), 3u);
    // Source page: "PROGRAM NAME =", a blank line, then 17 lines.
    EXPECT_EQ(p[0][0].substr(0, 14), "PROGRAM NAME =");
    EXPECT_EQ(p[0].size(), 2u + 17u);
    // The first cross-reference page: a blank, the title, a blank, the
    // column titles, a blank, then 14 lines.
    std::size_t xref = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i].size() > 1 && p[i][1] == "*** CROSS REFERENCE LIST") {
            xref = i;
            break;
        }
    ASSERT_NE(xref, 0u);
    EXPECT_EQ(p[xref].size(), 5u + 14u);
}

TEST(QzasmListing, PageDirectiveStartsANewPage)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\nA: NOP\n .PAGE\nB: NOP\n .PAGE\n .PAGE\nC: NOP\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::vector<std::string>> p = pages(listing(t));
    ASSERT_GE(p.size(), 3u);
    auto holds = [](const std::vector<std::string>& page, const char* text) {
        for (const std::string& l : page)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    // Each label on a page of its own; the second PAGE in a row finds an
    // empty page and adds none; the PAGE lines themselves are not listed.
    EXPECT_TRUE(holds(p[0], "A: NOP"));
    EXPECT_FALSE(holds(p[0], "B: NOP"));
    EXPECT_TRUE(holds(p[1], "B: NOP"));
    EXPECT_FALSE(holds(p[1], "C: NOP"));
    EXPECT_TRUE(holds(p[2], "C: NOP"));
    EXPECT_EQ(t.read_text("t.LIS").find(".PAGE"), std::string::npos);
}

TEST(QzasmListing, CrossReference)
{
    qztest::TempDir t;
    std::string src = " .CPU V10\nX: NOP\n";
    for (int i = 0; i < 13; ++i) src += " .DATA.W X\n";
    src += " .END\n";
    asmtest::Run r = assemble(t, src);
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::string> l = listing(t);
    std::size_t at = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].rfind("X ", 0) == 0) at = i;
    ASSERT_NE(at, 0u);
    EXPECT_EQ(l[at].substr(33), "P             00000000      2*    3     4     5     6     7     8     9    10    11"
                                "    12    13");
    EXPECT_EQ(l[at + 1], std::string(57, ' ') + "   14    15");
}

TEST(QzasmListing, FormAndSpace)
{
    qztest::TempDir t;
    std::string body;
    for (int i = 0; i < 30; ++i) body += " NOP\n";
    asmtest::Run r = assemble(t, " .FORM LIN=10,COL=400\n .CPU V10\n" + body + " .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::vector<std::string>> p = pages(listing(t));
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0].size(), 2u + 17u);   // 20 lines a page
    std::vector<std::string> l = listing(t);
    EXPECT_EQ(l[0].size(), 1u + 254u);  // 255 columns
    // The options win over FORM.
    r = assemble(t, " .FORM LIN=10,COL=400\n .CPU V10\n" + body + " .END\n", {"-LINES=30", "-COLUMNS=100"});
    p = pages(listing(t));
    EXPECT_EQ(p[0].size(), 2u + 27u);
    EXPECT_EQ(listing(t)[0].size(), 1u + 99u);

    // SPACE 0 gives one blank line, SPACE 99 at most 50; neither line is listed.
    r = assemble(t, " .CPU V10\n .SPACE 0\n NOP\n .SPACE 99\n NOP\n .END\n", {"-LINES=255"});
    l = listing(t);
    std::size_t nop1 = 0, nop2 = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].find(" NOP") != std::string::npos) (nop1 ? nop2 : nop1) = i;
    ASSERT_NE(nop2, 0u);
    EXPECT_EQ(l[nop1 - 1], "");
    EXPECT_NE(l[nop1 - 2].find(".CPU"), std::string::npos);
    EXPECT_EQ(nop2 - nop1 - 1, 50u);
    EXPECT_EQ(t.read_text("t.LIS").find(".SPACE"), std::string::npos);
}

TEST(QzasmListing, LongFileNameInDebugInformation)
{
    qztest::TempDir t;
    std::string dir = "d";
    while (t.path().size() + dir.size() < 260) dir += "/dddddddddddddddddddddddddddddd";
    std::string made;
    for (std::size_t at = 0; at != std::string::npos;) {
        std::size_t next = dir.find('/', at + 1);
        made = dir.substr(0, next);
        t.mkdir(made);
        at = next;
    }
    t.write(dir + "/t.src", " .CPU V10\n NOP\n .END\n");
    // Run inside the deep directory: the name as written is short, its
    // absolute form is not.
    qztest::RunOptions o;
    o.cwd = t.file(dir);
    o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}};
    o.unset = {"QZVCPU"};
    qztest::RunResult r = qztest::run("qzasm", {"t.src", "-DEBUG"}, o);
    std::vector<std::string> out = r.out_lines();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "0 50 (W) COMPLETED FILE NAME TOO LONG t.src"), out.end())
        << r.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "  *****TOTAL WARNINGS     1"), out.end()) << r.out;
    // The debug file list keeps the name as written.
    asmtest::Rec files = asmtest::first(records(t.read(dir + "/t.OBJ")), 0xC0);
    ASSERT_GT(files.body.size(), 6u);
    EXPECT_EQ(std::string(files.body.begin() + 6, files.body.end()), "t.src");
    // The listing carries the line before its totals.
    std::string lis = t.read_text(dir + "/t.LIS");
    EXPECT_NE(lis.find("50 COMPLETED FILE NAME TOO LONG t.src\n  *****TOTAL ERRORS"), std::string::npos);

    // The line is cut at the listing width.
    std::string long_name = "a" + std::string(100, 'b') + ".src";
    t.write(dir + "/" + long_name, " .CPU V10\n NOP\n .END\n");
    r = qztest::run("qzasm", {long_name, "-DEBUG", "-COLUMNS=80"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string want = ("50 COMPLETED FILE NAME TOO LONG " + long_name).substr(0, 80) + "\n";
    EXPECT_NE(t.read_text(dir + "/" + long_name.substr(0, 101) + ".LIS").find(want), std::string::npos);

    // A file named by a LINE directive keeps its written name as well, but
    // only source and include files are warned about.
    t.write(dir + "/t.src", " .CPU V10\n .LINE \"x.c\",3\n NOP\n .END\n");
    r = qztest::run("qzasm", {"t.src", "-DEBUG"}, o);
    out = r.out_lines();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "  *****TOTAL WARNINGS     1"), out.end()) << r.out;
    EXPECT_EQ(r.out.find("TOO LONG x.c"), std::string::npos) << r.out;
    files = asmtest::first(records(t.read(dir + "/t.OBJ")), 0xC0);
    EXPECT_NE(std::string(files.body.begin(), files.body.end()).find("\x03x.c"), std::string::npos);
}

TEST(QzasmListing, ShowItemsHideExpansionLines)
{
    qztest::TempDir t;
    const char* src = " .CPU V10\n .MACRO TWO\n NOP\n .ENDM\n TWO\n .END\n";
    auto texts = [&]() {
        std::vector<std::string> out;
        for (const std::string& l : listing(t))
            if (l.size() > 40 && l[0] != '\f' && l[0] == ' ') out.push_back(l.substr(40));
        return out;
    };
    asmtest::Run r = assemble(t, src);
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(texts().size(), 8u);   // definition (3 lines), call, expansion (2), .CPU, .END
    r = assemble(t, src, {"-NOSHOW=DEFINITIONS,CALLS"});
    std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], " .CPU V10");
    EXPECT_EQ(shown[3], " .END");
    r = assemble(t, src, {"-NOSHOW=EXPANSIONS"});
    EXPECT_EQ(texts().size(), 6u);
}

TEST(QzasmListing, EmptyCrossReference)
{
    qztest::TempDir t;
    as_symbols_reset(as);
    as.opt = AsOptions{};
    as.opt.listing_name = t.file("x.LIS");
    as_list_reset(as);
    as_list_xref(as);
    as_list_close(as);
    std::vector<std::string> l = asmtest::text_lines(t.read_text("x.LIS"));
    EXPECT_NE(std::find(l.begin(), l.end(), " * NONE USE SYMBOL *"), l.end());
}

TEST(QzasmListing, SectionListAndHeader)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n ADD.B #1,R0H\n NOP\n .SECTION A,DATA,LOCATE=H'100\n"
                                 " .RES.B 3\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<std::string> l = listing(t);
    std::size_t at = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == "*** SECTION DATA LIST") at = i;
    ASSERT_NE(at, 0u);
    EXPECT_EQ(l[at + 2], std::string("SECTION") + std::string(26, ' ') + "ATTRIBUTE    SIZE" +
                             std::string(13, ' ') + "START");
    EXPECT_EQ(l[at + 4], "P" + std::string(32, ' ') + "REL-CODE    00004");
    EXPECT_EQ(l[at + 5], "A" + std::string(32, ' ') + "ABS-DATA    00003" + std::string(13, ' ') + "0100");

    // Page header of a 132-column listing.
    const std::string& h = l[0];
    ASSERT_EQ(h.size(), 1u + 131u);
    EXPECT_EQ(h.substr(1, 33), "QZASM Q5 Cross Assembler Ver. 1.0");
    EXPECT_EQ(h.substr(1 + 60, 8), "01/01/70");
    EXPECT_EQ(h.substr(1 + 69, 8), "00:00:00");
    EXPECT_EQ(h.substr(1 + 121, 4), "PAGE");
    EXPECT_EQ(h.substr(1 + 126, 5), "    1");
    EXPECT_EQ(l[1].substr(0, 14), "PROGRAM NAME =");

    // The size field has one digit more than the location field, the start
    // as many digits as it.
    struct Width {
        const char* cpu;
        const char* p_line;
        const char* a_line;
    } widths[] = {
        {"V20XA", "REL-CODE    0000004", "ABS-DATA    0000003           000100"},
        {"V400A", "REL-CODE    000000004", "ABS-DATA    000000003         00000100"},
    };
    for (const Width& w : widths) {
        r = assemble(t, " ADD.B #1,R0H\n NOP\n .SECTION A,DATA,LOCATE=H'100\n .RES.B 3\n .END\n",
                     {std::string("-CPU=") + w.cpu});
        ASSERT_EQ(r.exit, 0) << w.cpu << r.out;
        l = listing(t);
        at = 0;
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] == "*** SECTION DATA LIST") at = i;
        ASSERT_NE(at, 0u);
        ASSERT_GT(l.size(), at + 5);
        EXPECT_EQ(l[at + 4], "P" + std::string(32, ' ') + w.p_line) << w.cpu;
        EXPECT_EQ(l[at + 5], "A" + std::string(32, ' ') + w.a_line) << w.cpu;
    }
}

TEST(QzasmListing, HeaderFieldsFromTheTimeStampAndWidth)
{
    // 2026-12-13 04:25:06 UTC: month, day, year and the three time fields
    // all differ, so their order and columns show.
    qztest::TempDir t;
    std::string src = " .CPU V10\n";
    for (int i = 0; i < 20; ++i) src += " NOP\n";
    src += " .END\n";
    t.write("t.src", src);
    qztest::RunOptions o;
    o.cwd = t.path();
    o.env = {{"SOURCE_DATE_EPOCH", "1797135906"}, {"TZ", "UTC"}};
    o.unset = {"QZVCPU"};
    qztest::RunResult r = qztest::run("qzasm", {"t.src", "-COLUMNS=100", "-LINES=20"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::string> heads;
    for (const std::string& s : listing(t))
        if (!s.empty() && s[0] == '\f') heads.push_back(s.substr(1));
    ASSERT_GE(heads.size(), 2u);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const std::string& h = heads[i];
        ASSERT_EQ(h.size(), 99u) << i;
        EXPECT_EQ(h.substr(33, 27), std::string(27, ' '));
        EXPECT_EQ(h.substr(60, 17), "12/13/26 04:25:06") << i;
        EXPECT_EQ(h.substr(77, 12), std::string(12, ' ')) << i;
        EXPECT_EQ(h.substr(89, 4), "PAGE") << i;
        EXPECT_EQ(h.substr(94, 5), "    " + std::to_string(i + 1)) << i;
    }
    // Below 88 columns "PAGE" and the number overwrite the end of the time.
    r = qztest::run("qzasm", {"t.src", "-COLUMNS=80"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string h = listing(t)[0];
    ASSERT_EQ(h.size(), 1u + 79u);
    EXPECT_EQ(h.substr(1 + 60), "12/13/26 PAGE5    1");
}

TEST(QzasmDebug, WithoutAndWithDebugInformation)
{
    qztest::TempDir t;
    const char* src = " .CPU V10\n .EXPORT E\n .IMPORT I\nE: NOP\n .DATA.W I\n .END\n";
    asmtest::Run r = assemble(t, src);
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs[recs.size() - 2].type, 0xA0);   // the code part, then the end
    EXPECT_TRUE(same_bytes(from_hex("FF 03 FD"), recs.back().whole));
    for (const asmtest::Rec& rec : recs) EXPECT_FALSE(rec.type >= 0xB0 && rec.type <= 0xC0) << int(rec.type);

    r = assemble(t, src, {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    recs = records(t.read("t.OBJ"));
    EXPECT_TRUE(asmtest::sums_ok(recs));
    std::size_t n = recs.size();
    ASSERT_GE(n, 3u);
    EXPECT_TRUE(same_bytes(from_hex("B2 04 80 C9"), recs[n - 3].whole));
    EXPECT_EQ(recs[n - 2].type, 0xB8);
    EXPECT_TRUE(same_bytes(from_hex("FF 03 FD"), recs[n - 1].whole));
    // E: exported label, class 02, name twice; I: import, class 03.
    bool e_item = false, i_item = false;
    for (const asmtest::Rec& rec : recs) {
        if (rec.type != 0xB4) continue;
        const qztest::Bytes& b = rec.body;
        if (b[3] == 1 && b[4] == 'E') {
            e_item = true;
            EXPECT_TRUE(same_bytes(from_hex("02 00 00 00 00 00 00 01 45 00 00 00 04 10 01"),
                                   qztest::Bytes(b.begin() + 7, b.end())));
        }
        if (b[3] == 1 && b[4] == 'I') {
            i_item = true;
            EXPECT_TRUE(same_bytes(from_hex("03 00 00 01 49 00 00 00 03 10 01"),
                                   qztest::Bytes(b.begin() + 7, b.end())));
        }
    }
    EXPECT_TRUE(e_item);
    EXPECT_TRUE(i_item);
    // Presence of 0x30, 0x32, 0x34, 0x38, 0x40.
    const qztest::Bytes& p = recs[0].body;
    for (int pos : {11, 12, 13, 15, 17}) EXPECT_EQ(p[1 + pos], 0x80) << pos;
}

TEST(QzasmDebug, LineEntries)
{
    qztest::TempDir t;
    std::string src = " .CPU V10\n .LINE \"x.c\",5\n";
    for (int i = 0; i < 10; ++i) src += " NOP\n";
    src += " .LINE \"x.c\",20\n NOP\n .END\n";
    asmtest::Run r = assemble(t, src, {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    asmtest::Rec lines = asmtest::first(recs, 0xB8);
    // Two entries: file 1 line 5 covering 0..20, file 1 line 20 covering 20..22.
    EXPECT_TRUE(same_bytes(from_hex("00 02 00 01 00 05 00 00 00 00 00 14 00 00 00 01 00 14 00 00 00 14 00 16"
                                    " 00 00 10 01"),
                           lines.body));
    for (const std::string& name : t.list())
        EXPECT_FALSE(name.size() == 10 && name[0] == 'B' && name.substr(6) == ".TMP") << name;

    // A symbol defined inside a macro expansion has no symbol item.
    // (M1 is referenced, so the run fails unless the expansion defined it.)
    r = assemble(t, " .CPU V10\n .MACRO DEF\nM1: NOP\n .ENDM\n DEF\nN1: NOP\n .DATA.W M1\n .END\n", {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    bool m1 = false, n1 = false;
    for (const asmtest::Rec& rec : records(t.read("t.OBJ"))) {
        if (rec.type != 0xB4) continue;
        std::string name(rec.body.begin() + 4, rec.body.begin() + 4 + rec.body[3]);
        m1 |= name == "M1";
        n1 |= name == "N1";
    }
    EXPECT_FALSE(m1);
    EXPECT_TRUE(n1);

    // A macro call gives one entry at its calling line over the whole expansion.
    r = assemble(t, " .CPU V10\n .MACRO TWO\n NOP\n NOP\n .ENDM\n NOP\n TWO\n NOP\n .END\n", {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex("00 03 00 00 00 06 00 00 00 00 00 02 00 00 00 00 00 07 00 00 00 02 00 06"
                                    " 00 00 00 00 00 08 00 00 00 06 00 08 00 00 10 01"),
                           asmtest::first(records(t.read("t.OBJ")), 0xB8).body));

    // Without any line entry there is no B8 record and presence 0x38 is clear.
    r = assemble(t, " .CPU V10\nX: .EQU 1\n .END\n", {"-DEBUG"});
    recs = records(t.read("t.OBJ"));
    EXPECT_EQ(asmtest::first(recs, 0xB8).type, 0);
    EXPECT_EQ(recs[0].body[1 + 15], 0);
}

} // namespace
