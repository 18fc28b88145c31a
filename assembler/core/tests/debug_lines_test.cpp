// Source-line records of the debug information (B8) through qzasm: entries
// of structured statements, entries translated by size optimisation, and the
// scratch file of line entries on a failing run. Also the odd-location
// warning of data directives under size optimisation.
#include <gtest/gtest.h>

#include "assembler/core/tests/asm_run.h"

namespace {

using asmtest::assemble;
using asmtest::records;
using qztest::from_hex;
using qztest::same_bytes;

qztest::Bytes line_record(const qztest::TempDir& t)
{
    return asmtest::first(records(t.read("t.OBJ")), 0xB8).body;
}

bool scratch_left(const qztest::TempDir& t)
{
    for (const std::string& name : t.list())
        if (name.size() == 10 && name[0] == 'B' && name.substr(6) == ".TMP") return true;
    return false;
}

// One entry of V20XA (4-byte offsets): file 0, source line, section, start, end.
std::string entry(int line, int section, int start, int end)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "00 00 %02X %02X %02X %02X 00 00 %02X %02X 00 00 %02X %02X 00 00 ",
                  line >> 8, line & 0xFF, section >> 8, section & 0xFF, start >> 8, start & 0xFF,
                  end >> 8, end & 0xFF);
    return buf;
}

std::string lines_body(const std::vector<std::string>& entries)
{
    char count[8];
    std::snprintf(count, sizeof count, "00 %02X ", static_cast<unsigned>(entries.size()));
    std::string s = count;
    for (const std::string& e : entries) s += e;
    return s + "10 01";
}

const char* const kStructured =
    " .CPU V20XA\n"
    " NOP\n"
    " .IF.B (R0L <EQ> R1L)\n"   // CMP (2 bytes) and BNE to the end label
    " NOP\n"
    " NOP\n"
    " .ENDI\n"                   // only label definitions: an entry without code
    " NOP\n"
    " .END\n";

TEST(QzasmDebugLines, StructuredStatementCoversItsGeneratedCode)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, kStructured, {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    // The BNE is assembled in its 4-byte form: .IF covers 2..8.
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(2, 0, 0, 2), entry(3, 0, 2, 8), entry(4, 0, 8, 10),
                                                entry(5, 0, 10, 12), entry(6, 0, 12, 12),
                                                entry(7, 0, 12, 14)})),
                           line_record(t)));
    EXPECT_FALSE(scratch_left(t));

    // With size optimisation the BNE shrinks to 2 bytes and every entry
    // after it moves with it.
    r = assemble(t, kStructured, {"-DEBUG", "-OPTIMIZE"});
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(2, 0, 0, 2), entry(3, 0, 2, 6), entry(4, 0, 6, 8),
                                                entry(5, 0, 8, 10), entry(6, 0, 10, 10),
                                                entry(7, 0, 10, 12)})),
                           line_record(t)));
    EXPECT_FALSE(scratch_left(t));
}

TEST(QzasmDebugLines, StructuredStatementsInsideExpansionsAndWithoutLines)
{
    qztest::TempDir t;
    // Inside a macro expansion the call's entry covers everything; a
    // .SWITCH generates no line and has no entry; a .CASE has one.
    asmtest::Run r = assemble(t,
                              " .CPU V20XA\n"
                              " .MACRO M\n"
                              " .IF.B (R0L <EQ> R1L)\n"
                              " NOP\n"
                              " .ENDI\n"
                              " .ENDM\n"
                              " M\n"
                              " NOP\n"
                              " .SWITCH.B (R0L)\n"
                              " .CASE #1\n"
                              " NOP\n"
                              " .ENDS\n"
                              " .END\n",
                              {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(7, 0, 0, 8), entry(8, 0, 8, 10), entry(10, 0, 10, 16),
                                                entry(11, 0, 16, 18), entry(12, 0, 18, 18)})),
                           line_record(t)));

    // A label on a structured statement (warned 850, still defined) gives
    // no entry of its own: the statement's entry starts at the same place.
    r = assemble(t, " .CPU V20XA\nL1: .IF.B (R0L <EQ> R1L)\n NOP\n .ENDI\n .END\n", {"-DEBUG"});
    EXPECT_TRUE(r.mentions("850")) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(2, 0, 0, 6), entry(3, 0, 6, 8), entry(4, 0, 8, 8)})),
                           line_record(t)));
}

// An ORG back over earlier code, a section entered again and an ALIGN after
// a branch that shrinks: the entries show the same final offsets as the
// listing, and the DATA.W that lands on an odd final location is warned.
const char* const kPlacement =
    " .CPU V20XA\n"
    " .SECTION A,CODE,LOCATE=H'1000\n"
    " BRA L\n"
    "L: NOP\n"
    " .ORG H'1004\n"
    " .DATA.B 1\n"
    " .SECTION B,DATA\n"
    " .DATA.B 0\n"
    " .SECTION A\n"
    " .DATA.W 1\n"
    " .ALIGN 4\n"
    " BRA L\n"
    " .END\n";

TEST(QzasmDebugLines, EntriesFollowSizeOptimisationAcrossPlacements)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, kPlacement, {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_FALSE(r.mentions("816")) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(3, 0, 0, 4), entry(4, 0, 4, 6), entry(6, 0, 4, 5),
                                                entry(8, 1, 0, 1), entry(10, 0, 6, 8), entry(12, 0, 8, 10)})),
                           line_record(t)));

    r = assemble(t, kPlacement, {"-DEBUG", "-OPTIMIZE"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(r.has_line("t.src 10 816 (W) START ODD ADDRESS")) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(3, 0, 0, 2), entry(4, 0, 2, 4), entry(6, 0, 4, 5),
                                                entry(8, 1, 0, 1), entry(10, 0, 5, 7), entry(12, 0, 8, 10)})),
                           line_record(t)));
    // The listing shows the same final locations.
    std::vector<std::string> lis = asmtest::text_lines(std::string(t.read_text("t.LIS")));
    std::vector<std::string> want = {"    6 001004 01 ", "    9 001005  ", "   10 001005 0001 ",
                                     "   11 001008  ", "   12 001008 40F8 "};
    for (const std::string& w : want) {
        bool found = false;
        for (const std::string& l : lis) found |= l.compare(0, w.size(), w) == 0;
        EXPECT_TRUE(found) << w;
    }
}

TEST(QzasmDebugLines, LabelledMacroCallCoversItsExpansion)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V20XA\n .MACRO TWO\n NOP\n NOP\n .ENDM\nL: TWO\n NOP\n .END\n", {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(6, 0, 0, 4), entry(7, 0, 4, 6)})), line_record(t)));
}

TEST(QzasmDebugLines, LineEntryEndsWithItsIncludeFile)
{
    qztest::TempDir t;
    t.write("inc.src", " .LINE \"x.c\",7\n NOP\n NOP\n");
    asmtest::Run r = assemble(t, " .CPU V20XA\n .INCLUDE \"inc.src\"\n NOP\n .END\n", {"-DEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    // Files: 0 t.src, 1 inc.src, 2 x.c. The LINE entry covers the two NOPs
    // of the include file; the NOP after it has its own entry in t.src.
    std::string e1 = entry(7, 0, 0, 4), e2 = entry(3, 0, 4, 6);
    e1.replace(0, 5, "00 02");
    EXPECT_TRUE(same_bytes(from_hex(lines_body({e1, e2})), line_record(t)));
}

TEST(QzasmDebugLines, SourceAsksForDebugInformation)
{
    qztest::TempDir t;
    const char* src = " .CPU V20XA\n .OUTPUT DBG\n NOP\n .END\n";
    asmtest::Run r = assemble(t, src);
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex(lines_body({entry(3, 0, 0, 2)})), line_record(t)));
    // The command line wins.
    r = assemble(t, src, {"-NODEBUG"});
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    EXPECT_EQ(asmtest::first(recs, 0xB0).type, 0);
    EXPECT_EQ(asmtest::first(recs, 0xB8).type, 0);
    EXPECT_FALSE(scratch_left(t));
}

TEST(QzasmDebugLines, OddLocationWarningWithSizeOptimisation)
{
    qztest::TempDir t;
    const char* src = " .CPU V10\n .DATA.B 1\n .DATA.W 2,3\n .RES.W 1\n .DATAB.L 2,1\n .DATA.B 0\n"
                      " .DATA.W 4\n .END\n";
    for (const char* opt : {"-NOOPTIMIZE", "-OPTIMIZE"}) {
        asmtest::Run r = assemble(t, src, {opt});
        EXPECT_EQ(r.exit, 0) << r.out;
        // Once per statement at an odd location; the even ones are quiet.
        for (int line : {3, 4, 5})
            EXPECT_TRUE(r.has_line("t.src " + std::to_string(line) + " 816 (W) START ODD ADDRESS")) << opt;
        EXPECT_TRUE(r.has_line("  *****TOTAL WARNINGS     3")) << opt << r.out;
    }
}

TEST(QzasmDebugLines, ScratchFileRemovedOnFatalEnd)
{
    qztest::TempDir t;
    // The label's line is beyond what a line entry can carry (109) and what
    // a debug symbol can carry (fatal 910 at the end, after the scratch file
    // of line entries was made).
    std::string src = " .CPU V10\n";
    for (int i = 0; i < 65536; ++i) src += ";\n";
    src += "L: NOP\n .END\n";
    asmtest::Run r = assemble(t, src, {"-DEBUG"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.mentions("109 (E) LINE NUMBER OVERFLOW")) << r.out;
    EXPECT_TRUE(r.mentions("910 (F) SOURCE LINE NUMBER OVERFLOW")) << r.out;
    EXPECT_FALSE(scratch_left(t));
    EXPECT_FALSE(t.exists("t.OBJ"));
}

} // namespace
