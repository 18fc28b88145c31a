// The message reporter: printed lines, the argument rules, counting, the
// log copy, the message records and the reporter's own checks.
#include "cm_test_support.h"

#include "host/host.h"

#include <gtest/gtest.h>

namespace {

using qztest::TempDir;

// Checks what cm_error prints, counts, logs and records. The fixture gives the library a fresh
// control block whose LOG, MSG and LIS fields switch the log copy, the information messages and
// the records, and its report method returns the printed text. Messages that end the pass cannot
// be tested inside this process, so the last test hands them to a separate pass and compares its
// output and exit code.
class Reporter : public ::testing::Test {
protected:
    void SetUp() override {
        ctl_ = cm_control();
        // The scratch file takes its name from this base, hence the abc.TM1 looked for below.
        ctl_.temp_base = dir_.file("abc");
        cm_set_control(&ctl_);
    }
    void TearDown() override {
        cm_close_internal();
        cm_set_control(nullptr);
    }
    // Fits only messages that return to the caller; one that stops the pass would never reach the
    // end of the capture.
    std::string report(const char* file, std::int64_t line, int number, const char* arg) {
        ::testing::internal::CaptureStdout();
        cm_error(file, line, number, arg);
        return ::testing::internal::GetCapturedStdout();
    }
    TempDir dir_;
    cm_control ctl_;
};

TEST_F(Reporter, LineFormats) {
    struct Case {
        const char* file;
        int line;
        int number;
        const char* arg;
        const char* expected;
    } const cases[] = {
        {"abcdefghijklmnopqr.c", 12, 2225, "foo", "abcdefghij    12 2225 (E)  UNDECLARED NAME: \"foo\"\n"},
        {"abcdefghijklmnopqr.c", 0, 2225, "foo", "abcdefghij       2225 (E)  UNDECLARED NAME: \"foo\"\n"},
        {"dir/sub/main.c", 5, 1300, "x", "    main.c     5 1300 (W)  COMMAND PARAMETER SPECIFIED TWICE\n"},
        {nullptr, 0, 3307, "QZGEN", "                 3307 (F)  COMPILER VERSION MISMATCH \"QZGEN\"\n"},
        {"a.c", 3, 3307, "QZGEN", "       a.c     3 3307 (F)  COMPILER VERSION MISMATCH\n"},
        {"a.c", 7, 4123, nullptr, "       a.c       4123 (?)  INTERNAL ERROR\n"},
        {"a.c", 7, 2600, "text", "       a.c     7 2600 (E)  #ERROR DIAGNOSTIC MESSAGE\n"},
        {"a.c", 7, 3021, nullptr, "       a.c     7 3021 (F)  MEMORY OVERFLOW\n"},
    };
    for (const Case& c : cases) {
        // The thousands digit gives the class of a message: 4123 / 1000 is 4.
        if (c.number / 1000 == 4) continue;  // internal errors stop the pass: below
        EXPECT_EQ(report(c.file, c.line, c.number, c.arg), c.expected) << c.number;
    }
    // The one warning is 1300; the three errors are 2225 twice and 2600.
    EXPECT_EQ(ctl_.warning_count, 1);
    EXPECT_EQ(ctl_.error_count, 3);  // fatal messages are not counted
}

TEST_F(Reporter, FileColumnNeverSplitsMultiByteCharacter) {
    // Nine ASCII characters, then a two-byte character: the column keeps 9.
    std::string name = "abcdefghi\xC3\xA9xyz.c";
    EXPECT_EQ(report(name.c_str(), 1, 2000, nullptr),
              " abcdefghi     1 2000 (E)  ILLEGAL PREPROCESSOR KEYWORD\n");
}

TEST_F(Reporter, InformationNeedsMsg) {
    ctl_.MSG = 0;
    // Without MSG an information message is neither printed nor counted.
    EXPECT_EQ(report("a.c", 7, 3, nullptr), "");
    EXPECT_EQ(ctl_.info_count, 0);
    ctl_.MSG = 1;
    EXPECT_EQ(report("a.c", 7, 3, nullptr), "       a.c     7 0003 (I)  UNREACHABLE STATEMENT\n");
    EXPECT_EQ(ctl_.info_count, 1);
    EXPECT_EQ(report("a.c", 0, 100, "f"), "       a.c       0100 (I)  FUNCTION NOT OPTIMIZED: \"f\"\n");
}

TEST_F(Reporter, LogCopyAndUnopenableLog) {
    ctl_.LOG = 1;
    ctl_.log = dir_.file("l.txt");
    report("a.c", 1, 1000, nullptr);
    EXPECT_EQ(dir_.read_text("l.txt"), "       a.c     1 1000 (W)  ILLEGAL POINTER ASSIGNMENT\n");
    // A log that cannot be opened neither stops the report nor changes the printed line.
    ctl_.log = dir_.file("no/such/dir/l.txt");
    EXPECT_EQ(report("a.c", 1, 1000, nullptr), "       a.c     1 1000 (W)  ILLEGAL POINTER ASSIGNMENT\n");
}

TEST_F(Reporter, MessageRecords) {
    ctl_.LIS = 0;
    report("abc.c", 12, 2225, "foo");
    EXPECT_FALSE(dir_.exists("abc.TM1"));
    ctl_.LIS = 1;
    // Thirty characters, more than a record keeps: the printed line must show them all while the
    // record holds the first 22.
    std::string arg30 = "abcdefghijklmnopqrstuvwxyz0123";
    std::string line = report("abc.c", 12, 2225, arg30.c_str());
    EXPECT_NE(line.find("\"" + arg30 + "\""), std::string::npos);
    ASSERT_TRUE(dir_.exists("abc.TM1"));
    report("abc.c", 12, 2225, "foo");
    auto bytes = dir_.read("abc.TM1");
    // Two records of 48 bytes; the report made with LIS off has left nothing.
    ASSERT_EQ(bytes.size(), 96u);
    // First record: argument stored cut to 22 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 24), arg30.substr(0, 22));
    // Second record: bytes 11-23.
    qztest::Bytes mid(bytes.begin() + 48 + 11, bytes.begin() + 48 + 24);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("45 b1 08 00 00 0c 00 00 00 58 00 00 00"), mid));
    // The file name starts the record and ends at a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 48), "abc.c");
}

TEST(ReporterCatalogue, TableSizes) {
    // Adding or removing a message means changing the count here as well.
    EXPECT_EQ(cm_message_table[0].count, 12);
    EXPECT_EQ(cm_message_table[1].count, 33);
    EXPECT_EQ(cm_message_table[2].count, 157);
    EXPECT_EQ(cm_message_table[3].count, 51);
    for (const auto& t : cm_message_table)
        for (int i = 1; i < t.count; ++i) EXPECT_LT(t.rows[i - 1].number, t.rows[i].number);
}

// Paths that stop the pass: run through the stand-in pass.
TEST(ReporterStops, InternalErrorsAndSelfChecks) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cm_cominf b = cmtest::default_block();
    cmtest::write_control(dir.file("t.ilc"), b, cmtest::default_text(dir));
    struct Case {
        const char* msgs;
        const char* out;
        int code;
    } const cases[] = {
        {"2999|0||", "                 4881 (?)  INTERNAL ERROR\n", 11},
        {"2225|100000|a.c|foo",
         "       a.c       2225 (E)  UNDECLARED NAME: \"foo\"\n                 4880 (?)  INTERNAL ERROR\n", 11},
        {"4123|7|a.c|", "       a.c       4123 (?)  INTERNAL ERROR\n", 11},
        {"1000|1|a.c|", "       a.c     1 1000 (W)  ILLEGAL POINTER ASSIGNMENT\n", 5},
        {"1000|1|a.c|;2000|2|a.c|",
         "       a.c     1 1000 (W)  ILLEGAL POINTER ASSIGNMENT\n       a.c     2 2000 (E)  ILLEGAL PREPROCESSOR KEYWORD\n",
         7},
    };
    for (const Case& c : cases) {
        auto r = cmtest::run_pass(dir, "qzfront", "t.ilc", {{"QZPROBE_QZFRONT_MSGS", c.msgs}});
        EXPECT_EQ(r.out, c.out) << c.msgs;
        EXPECT_EQ(r.exit_code, c.code) << c.msgs;
        // Removes the output so that each row starts from the same directory.
        host::remove_file(dir.file("t.ILF"));
    }
}

} // namespace
