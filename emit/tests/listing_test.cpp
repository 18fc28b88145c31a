// qzemit's parts of the compiler listing, run as a program on fixture E:
// the object listing's pages (header, banner, file name, column heading,
// the empty program's page, paging by LEN), the section-size, limits and
// CPU-mode information written at the end of a successful run, and the
// module's time stamp made from a date text.
#include "emit/tests/insn_run.h"
#include "emit/tests/pcode_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixe::Fixture;
using qztest::Bytes;
using namespace pcrec;

const std::string page_banner = "QZCC Q5 C Compiler Driver Ver. 1.0";
const std::string column_heading = "SCT OFFSET CODE       C LABEL     INSTRUCTION OPERAND    COMMENT";

bool is_page_header(const std::string& l) {
    return l.rfind(page_banner, 0) == 0 && l.find("  PAGE") != std::string::npos;
}

std::vector<std::string> listing_lines(const Fixture& f) { return asmtest::text_lines(f.dir.read_text("h.lis")); }

// One function of `moves` MOV.W R0,R0 after MOV.L @(H'12345678,ER1),ER0
// (CPU code 5): 10 + 2 * moves bytes in section 0's program area.
void function(Fixture& f, int moves) {
    f.unit_sections = {{0, static_cast<std::uint32_t>(10 + 2 * moves), 0, 0, 0}};
    ltab_write_label(f.table, 1, 10, 0, 0);
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 10;
    fn.name = "f";
    ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
    f.pcode = {0xF7, 0, 0, 0, 0xFC, 3, 0, 10};
    add(f.pcode, insn(0x0C, 2, 0, {disp(0x12345678, 0x81), reg(0x80)}));
    for (int i = 0; i < moves; ++i) add(f.pcode, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}));
}

qztest::RunResult listed(Fixture& f, int sho) {
    f.c.LIS = 1;
    f.c.SHO = static_cast<std::int16_t>(sho);
    if (!f.dir.exists("h.lis")) f.dir.write("h.lis", "");
    return f.run();
}

TEST(EmitListing, FirstPageWithoutPaging) {
    Fixture f;
    function(f, 1);
    f.c.LEN = 0;
    qztest::RunResult r = listed(f, 2);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> l = listing_lines(f);
    ASSERT_GE(l.size(), 8u) << f.dir.read_text("h.lis");
    EXPECT_TRUE(is_page_header(l[0])) << l[0];
    EXPECT_EQ(l[0].substr(l[0].size() - 8), "PAGE   1");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "************ OBJECT LISTING ************");
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "FILE NAME: h.c");
    EXPECT_EQ(l[5], "");
    EXPECT_EQ(l[6], column_heading);
    EXPECT_EQ(l[7], "");
    int headers = 0;
    for (const std::string& line : l) headers += is_page_header(line) ? 1 : 0;
    EXPECT_EQ(headers, 1) << f.dir.read_text("h.lis");
    // The code lines follow the heading (MOV.L's two rows of code among them).
    bool code = false;
    for (std::size_t i = 8; i < l.size(); ++i) code = code || l[i] == std::string(11, ' ') + "2012345678";
    EXPECT_TRUE(code) << f.dir.read_text("h.lis");
}

// With a page length every page holds LEN lines, and each begins with the
// page header and the column heading; the last page is filled.
TEST(EmitListing, PagesOfLenLines) {
    Fixture f;
    function(f, 30);
    f.c.LEN = 12;
    qztest::RunResult r = listed(f, 2);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> l = listing_lines(f);
    std::string text = f.dir.read_text("h.lis");
    ASSERT_EQ(l.size() % 12, 0u) << text;
    ASSERT_GE(l.size(), 36u) << text;
    for (std::size_t page = 0; page < l.size() / 12; ++page) {
        const std::string& h = l[page * 12];
        EXPECT_TRUE(is_page_header(h)) << page << "\n" << text;
        std::string number = std::to_string(page + 1);
        EXPECT_EQ(h.substr(h.size() - number.size()), number) << text;
        std::size_t heading = page == 0 ? 6 : 2;
        EXPECT_EQ(l[page * 12 + heading], column_heading) << page << "\n" << text;
    }
    // Each of the 30 moves has its line.
    int moves = 0;
    for (const std::string& line : l) moves += line.find("MOV.W") != std::string::npos ? 1 : 0;
    EXPECT_EQ(moves, 30) << text;
}

TEST(EmitListing, EmptyProgramPage) {
    Fixture f;
    f.pcode = {0xF7, 0, 0, 0};
    qztest::RunResult r = listed(f, 2);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> l = listing_lines(f);
    ASSERT_EQ(l.size(), 60u) << f.dir.read_text("h.lis");
    EXPECT_TRUE(is_page_header(l[0]));
    EXPECT_EQ(l[2], "************ OBJECT LISTING ************");
    EXPECT_EQ(l[4], "Object program is empty.");
    for (std::size_t i = 5; i < l.size(); ++i) EXPECT_EQ(l[i], "") << i;
    for (const std::string& line : l) EXPECT_NE(line, column_heading);
}

// A long source name is wrapped at the listing width, continuation lines
// indented by 11 blanks.
TEST(EmitListing, FileNameWrapsAtWidth) {
    Fixture f;
    function(f, 1);
    f.c.WID = 80;
    f.text.source = std::string(100, 'n') + ".c";
    qztest::RunResult r = listed(f, 2);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> l = listing_lines(f);
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(l[4], "FILE NAME: " + std::string(69, 'n'));
    EXPECT_EQ(l[5], std::string(11, ' ') + std::string(31, 'n') + ".c");
}

// 0x1A bytes in section 0's program area, SHO bit 0x04.
TEST(EmitListing, InformationListings) {
    Fixture f;
    function(f, 8);
    f.export_count = 0;
    qztest::RunResult r = listed(f, 4);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> l = listing_lines(f);
    std::string text = f.dir.read_text("h.lis");
    auto index_of = [&](const std::string& want) -> long {
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] == want) return static_cast<long>(i);
        return -1;
    };
    EXPECT_TRUE(is_page_header(l.at(0))) << text;
    long sizes = index_of("******* SECTION SIZE INFORMATION *******");
    long program = index_of("PROGRAM  SECTION(P):" + std::string(31, ' ') + " 0x0000001A Byte(s)");
    long total = index_of("TOTAL PROGRAM  SECTION: 0x0000001A Byte(s)");
    long size = index_of("    TOTAL PROGRAM SIZE: 0x0000001A Byte(s)");
    long limits = index_of("** ASSEMBLER/LINKAGE EDITOR LIMITS INFORMATION **");
    long cpu = index_of("********* CPU MODE INFORMATION *********");
    EXPECT_EQ(sizes, 2) << text;
    EXPECT_GT(program, sizes) << text;
    EXPECT_GT(total, program) << text;
    EXPECT_GT(size, total) << text;
    ASSERT_GT(limits, size) << text;
    for (long i = limits + 2; i < limits + 5; ++i) {
        const std::string& line = l.at(static_cast<std::size_t>(i));
        ASSERT_GE(line.size(), 47u) << line;
        EXPECT_TRUE(line[46] >= '0' && line[46] <= '9') << line;
        EXPECT_EQ(line.substr(47), std::string(line.size() - 47, ' ')) << line;
    }
    EXPECT_EQ(l.at(static_cast<std::size_t>(limits + 2)).substr(0, 38), "NUMBER OF EXTERNAL REFERENCE  SYMBOLS:");
    ASSERT_GT(cpu, limits + 7) << text;
    EXPECT_EQ(l.at(static_cast<std::size_t>(cpu + 2)), "cpu=v480a") << text;
    EXPECT_EQ(l.size(), 60u) << text;
}

// After a fatal or internal message the error information is written, the
// information listings are not.
TEST(EmitListing, NoInformationAfterAFatalMessage) {
    Fixture f;
    function(f, 8);
    f.unit_sections = {{0, 0x30, 0, 0, 0}};   // the code falls short: 4711
    qztest::RunResult r = listed(f, 4);
    ASSERT_EQ(r.exit_code, 11) << r.out;
    std::string text = f.dir.read_text("h.lis");
    EXPECT_NE(text.find("ERROR INFORMATION"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECTION SIZE INFORMATION"), std::string::npos) << text;
    EXPECT_EQ(text.find("CPU MODE INFORMATION"), std::string::npos) << text;
}

TEST(EmitListing, CpuModeLine) {
    struct Case {
        int cpu, mod;
        const char* line;
    } cases[] = {
        {5, 0, "cpu=v480a"}, {5, 1, "cpu=v480a:20"}, {5, 3, "cpu=v480a:28"}, {7, 2, "cpu=v400a:24"},
        {3, 2, "cpu=v20xa"}, {3, 1, "cpu=v20xa:20"}, {1, 0, "cpu=v10"},      {0, 0, "cpu=v10"},
        {2, 0, "cpu=v20xn"}, {4, 0, "cpu=v480n"},    {6, 0, "cpu=v400n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        f.c.MOD = static_cast<std::int16_t>(c.mod);
        f.pcode = {0xF7, 0, 0, 0};
        qztest::RunResult r = listed(f, 4);
        ASSERT_EQ(r.exit_code, 1) << c.cpu << " " << c.mod << "\n" << r.out;
        std::vector<std::string> l = listing_lines(f);
        bool found = false;
        for (const std::string& line : l) found = found || line == c.line;
        EXPECT_TRUE(found) << c.line << "\n" << f.dir.read_text("h.lis");
    }
}

TEST(EmitListing, TimeStampFromDateText) {
    EXPECT_EQ(emit::em_time_stamp("15-Mar-1998  13:05:09"), "980315130509");
    EXPECT_EQ(emit::em_time_stamp(" 5-Mar-1998  13:05:09"), "980305130509");
    EXPECT_EQ(emit::em_time_stamp("31-DEC-2026  23:59:58"), "261231235958");
    EXPECT_EQ(emit::em_time_stamp("15-Xyz-1998  13:05:09"), "000000000000");
    EXPECT_EQ(emit::em_time_stamp(""), "000000000000");
}

}  // namespace
