// Listing support: the date stamp, the page header and the error-information
// listing appended from the message records.
#include "cm_test_support.h"

#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

using qztest::TempDir;

// Checks the listing built from reported messages. A test reports through cm_error, which keeps
// message records while LIS is set; cm_error_listing then turns them into pages at the end of the
// listing file, and lines_of splits that file so that tests can address lines by index. The
// fixture's control block is shared with the library, so changing its width, page length or
// switches between calls changes the next result. The last tests cover a listing that cannot be
// opened and the small text helpers.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newline and yields no extra entry after the last one, so the size of the
    // result is the number of lines in the file.
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Fixes the clock and time zone and starts each test with a fresh block of 132 columns by 60
// lines.
class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::setenv("SOURCE_DATE_EPOCH", "920642829", 1);  // 1999-03-05 14:07:09
        ::tzset();
        ctl_ = cm_control();
        ctl_.temp_base = dir_.file("t");
        ctl_.listing = dir_.file("t.lst");
        ctl_.source = "t.c";
        ctl_.LIS = 1;
        ctl_.WID = 132;
        ctl_.LEN = 60;
        // Needs the environment and tzset above, or the stamp would show the real time or the
        // local zone.
        ctl_.date_stamp = cm_date_stamp(host::now());
        cm_set_control(&ctl_);
    }
    void TearDown() override {
        cm_close_internal();
        // The block is a member of the fixture, so the library must not keep its address beyond
        // the test.
        cm_set_control(nullptr);
    }
    // The capture only keeps the test output quiet; what counts is the record that the message
    // leaves for the listing.
    void report(const char* file, int line, int number, const char* arg) {
        ::testing::internal::CaptureStdout();
        cm_error(file, line, number, arg);
        ::testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> listing() {
        cm_error_listing(1, &ctl_);
        return lines_of(dir_.read_text("t.lst"));
    }
    TempDir dir_;
    cm_control ctl_;
};

TEST_F(Listing, DateStamp) {
    EXPECT_EQ(ctl_.date_stamp, " 5-MAR-1999  14:07:09");
    // A one-digit day is padded with a blank, which keeps the width fixed: 11 for the date, 2
    // blanks and 8 for the time.
    EXPECT_EQ(ctl_.date_stamp.size(), 21u);
}

TEST_F(Listing, PageHeader) {
    std::string h;
    // The return value leaves out the newline, hence 132 against a size of 133. The fields are
    // placed from the right edge: 8 columns of page text start at 132 - 8 = 124, 2 blanks at 122
    // and the 21-column stamp at 101. With a width of 80 the stamp starts at 80 - 31 = 49.
    EXPECT_EQ(cm_page_header(h, 7), 132);
    ASSERT_EQ(h.size(), 133u);
    EXPECT_EQ(h.substr(0, std::string(cm_banner).size()), cm_banner);
    EXPECT_EQ(h.substr(101, 21), " 5-MAR-1999  14:07:09");
    EXPECT_EQ(h.substr(122, 2), "  ");
    EXPECT_EQ(h.substr(124, 5), "PAGE ");
    EXPECT_EQ(h.substr(129, 4), "  7\n");
    // Four digits fill the number field, so no blank is left after PAGE.
    EXPECT_EQ(cm_page_header(h, 1234), 132);
    EXPECT_EQ(h.substr(124, 8), "PAGE1234");
    ctl_.WID = 80;
    EXPECT_EQ(cm_page_header(h, 1), 80);
    ASSERT_EQ(h.size(), 81u);
    EXPECT_EQ(h.substr(49, 21), " 5-MAR-1999  14:07:09");
    EXPECT_EQ(h.substr(70, 11), "  PAGE   1\n");
    // A width of 0 falls back to 132.
    ctl_.WID = 0;
    EXPECT_EQ(cm_page_header(h, 1), 132);
}

TEST_F(Listing, OneRecord) {
    ctl_.MSG = 0;
    report("t.c", 3, 2225, "foo");
    auto l = listing();
    // One record still gives a whole page, because the rest is padded with empty lines up to LEN.
    ASSERT_EQ(l.size(), 60u);
    EXPECT_EQ(l[0].substr(124), "PAGE   1");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "*********** ERROR INFORMATION **********");
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "FILE NAME: t.c");
    EXPECT_EQ(l[5], "");
    EXPECT_EQ(l[6], "File        Line Erno Lvl  Message");
    EXPECT_EQ(l[7], "t.c            3 2225 (E)  UNDECLARED NAME: \"foo\"");
    EXPECT_EQ(l[8], "");
    EXPECT_EQ(l[9], "NUMBER OF ERRORS:          1 ");
    EXPECT_EQ(l[10], "NUMBER OF WARNINGS:        0 ");
    for (std::size_t i = 11; i < l.size(); ++i) EXPECT_EQ(l[i], "");
}

TEST_F(Listing, PagingAt60Lines) {
    for (int i = 1; i <= 54; ++i) report("t.c", i, 1000, nullptr);
    auto l = listing();
    EXPECT_EQ(l[59], "t.c           53 1000 (W)  ILLEGAL POINTER ASSIGNMENT");
    EXPECT_EQ(l[60].substr(124), "PAGE   2");
    EXPECT_EQ(l[61], "");
    EXPECT_EQ(l[62], "File        Line Erno Lvl  Message");
    EXPECT_EQ(l[63], "t.c           54 1000 (W)  ILLEGAL POINTER ASSIGNMENT");
    EXPECT_EQ(l.size(), 120u);
    // No page is longer than 60 lines.
    int since = 0;
    for (const std::string& s : l) {
        if (s.find("PAGE") != std::string::npos && s.rfind(cm_banner, 0) == 0) since = 0;
        EXPECT_LE(++since, 60);
    }
}

// Pages filled up to the line before the totals: the empty line and each
// total start a new page rather than run past LEN.
TEST_F(Listing, FullPageBeforeTheTotals) {
    // After the 7 leading lines these counts leave 2, 1 and 0 free lines, while the empty line and
    // the two totals need 3.
    for (int records : {51, 52, 53}) {
        SCOPED_TRACE(records);
        host::remove_file(dir_.file("t.lst"));
        cm_close_internal();
        // The count lives in the control block and would add up over the rounds: 51 + 52 = 103
        // instead of 52.
        ctl_.warning_count = 0;
        for (int i = 1; i <= records; ++i) report("t.c", i, 1000, nullptr);
        auto l = listing();
        ASSERT_EQ(l.size() % 60, 0u);
        int since = 0;
        for (const std::string& s : l) {
            if (s.rfind(cm_banner, 0) == 0) since = 0;
            EXPECT_LE(++since, 60);
        }
        std::size_t warnings = 0;
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i].rfind("NUMBER OF WARNINGS:", 0) == 0) warnings = i;
        EXPECT_EQ(l[warnings], "NUMBER OF WARNINGS:       " + std::to_string(records) + " ");
    }
}

TEST_F(Listing, InformationTotalOnlyWithMsg) {
    ctl_.MSG = 1;
    report("t.c", 1, 3, nullptr);
    report("t.c", 2, 3, nullptr);
    // MSG must be on while reporting, or nothing is recorded. Switched off before the listing, it
    // drops the total but not the records.
    ctl_.MSG = 0;
    auto l = listing();
    for (const std::string& s : l) EXPECT_EQ(s.find("NUMBER OF INFORMATIONS"), std::string::npos);
    EXPECT_EQ(l[7], "t.c            1 0003 (I)  UNREACHABLE STATEMENT");
}

TEST_F(Listing, InformationTotalWithMsg) {
    ctl_.MSG = 1;
    ctl_.LEN = 0;
    report("t.c", 1, 3, nullptr);
    report("t.c", 2, 3, nullptr);
    auto l = listing();
    // 7 leading lines, 2 records, an empty line and 3 totals.
    ASSERT_EQ(l.size(), 13u);  // no paging, no padding
    EXPECT_EQ(l[12], "NUMBER OF INFORMATIONS:    2 ");
}

TEST_F(Listing, LongSourceNameWraps) {
    ctl_.WID = 80;
    ctl_.source = std::string(150, 'n');
    report(nullptr, 0, 1000, nullptr);
    auto l = listing();
    // The label takes 11 of the 80 columns, leaving 69 for the name: 150 = 69 + 69 + 12.
    EXPECT_EQ(l[4], "FILE NAME: " + std::string(69, 'n'));
    EXPECT_EQ(l[5], std::string(11, ' ') + std::string(69, 'n'));
    EXPECT_EQ(l[6], std::string(11, ' ') + std::string(12, 'n'));
    EXPECT_EQ(l[7], "");
    EXPECT_EQ(l[8], "File        Line Erno Lvl  Message");
    EXPECT_EQ(l[9], "                 1000 (W)  ILLEGAL POINTER ASSIGNMENT");
}

TEST_F(Listing, NoMessagesNoListing) {
    cm_error_listing(1, &ctl_);
    EXPECT_FALSE(dir_.exists("t.lst"));
    // With no messages an existing listing must also stay as it is, not gain an empty error page.
    dir_.write("t.lst", "listing of the pass\n");
    cm_error_listing(1, &ctl_);
    EXPECT_EQ(dir_.read_text("t.lst"), "listing of the pass\n");
}

TEST(ListingStops, UnopenableListing) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cm_cominf b = cmtest::default_block();
    b.LIS = 1;
    cm_control_text t = cmtest::default_text(dir);
    t.listing = dir.file("no/such/dir/t.lst");
    cmtest::write_control(dir.file("t.ilc"), b, t);
    // Message 3300 ends the pass, so this runs in a process of its own. The warning comes first
    // because without a record the listing would not be opened at all.
    auto r = cmtest::run_pass(dir, "qzfront", "t.ilc", {{"QZPROBE_QZFRONT_MSGS", "1000|1|t.c|"}});
    EXPECT_EQ(r.out, "       t.c     1 1000 (W)  ILLEGAL POINTER ASSIGNMENT\n"
                     "                 3300 (F)  CANNOT OPEN INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_FALSE(dir.exists("t.TM1"));
}

} // namespace

namespace {

TEST(ListingHelpers, AlignDecimalBaseName) {
    std::string line = "NUMBER:";
    // The number is placed to end at column 10: 7 characters, 1 blank and 2 digits.
    cm_right_align(line, "42", 10);
    EXPECT_EQ(line, "NUMBER: 42");
    std::string d;
    EXPECT_EQ(cm_decimal(d, 12345), 5);
    EXPECT_EQ(d, "12345");
    EXPECT_EQ(cm_decimal(d, 123456789012345678LL), -1);
    std::string b;
    // Returns 0 when a directory part was cut off, 1 when there was none and -1 for an empty name.
    // The cut here falls after the colon, the last separator.
    EXPECT_EQ(cm_base_name(b, "dir/sub\\x:y.c"), 0);
    EXPECT_EQ(b, "y.c");
    EXPECT_EQ(cm_base_name(b, "plain.c"), 1);
    EXPECT_EQ(b, "plain.c");
    EXPECT_EQ(cm_base_name(b, ""), -1);
    std::string n = "name.ILF";
    cm_cut_extension(n);
    EXPECT_EQ(n, "name");
    n = "name.C";
    cm_cut_extension(n);
    EXPECT_EQ(n, "name.C");
}

TEST(ListingHelpersDeath, PageHeaderWithoutControlBlock) {
    cm_set_control(nullptr);
    std::string h;
    EXPECT_EXIT(cm_page_header(h, 1), ::testing::ExitedWithCode(11), "");
}

} // namespace
