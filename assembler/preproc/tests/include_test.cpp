// INCLUDE: operand checks, nesting limit, search order and path joins.
#include <gtest/gtest.h>
#include <unistd.h>

#include "assembler/preproc/tests/pp_driver.h"
#include "tests/harness/harness.h"

using pptest::Driver;
using Lines = std::vector<std::string>;

namespace {

// Runs the driver with the working directory in `dir`.
struct InDir {
    std::string old;
    // The check is EXPECT_EQ because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    explicit InDir(const std::string& dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // The working directory belongs to the whole process, so it is put back for later tests. The
    // tests declare this object after their TempDir, and reverse destruction order leaves the
    // directory before the TempDir is destroyed.
    ~InDir() { (void)!chdir(old.c_str()); }
};

}  // namespace

TEST(PpInclude, OperandErrors) {
    qztest::TempDir t;
    t.write("a.inc", " .DATA.B 9\n");
    InDir in(t.path());
    {
        Driver d;
        // A name without quotes is refused as an operand (653), while a quoted name that cannot be
        // found gives 651 in the next case.
        d.run(" .INCLUDE x.inc\n");
        EXPECT_EQ(d.messages, (std::vector<int>{653}));
    }
    {
        Driver d;
        d.run(" .INCLUDE \"nofile.inc\"\n");
        EXPECT_EQ(d.messages, (std::vector<int>{651}));
    }
    {
        Driver d;
        // Text after the closing quote is reported, yet the file is still included and its line
        // carries the mark 'I'.
        d.run(" .INCLUDE \"a.inc\",junk\n");
        EXPECT_EQ(d.messages, (std::vector<int>{852}));
        EXPECT_EQ(d.out, (Lines{" .DATA.B 9"}));
        EXPECT_EQ(d.marks, (std::vector<char>{'I'}));
    }
    {
        Driver d;
        d.run(" .INCLUDE\n");
        EXPECT_EQ(d.messages, (std::vector<int>{650}));
    }
}

TEST(PpInclude, ThirtyLevelsWorkTheThirtyFirstIsRefused) {
    qztest::TempDir t;
    // Each file holds one data line and includes the next, so the number of output lines equals
    // the number of files entered. The last file ends the chain.
    for (int i = 1; i <= 31; ++i) {
        std::string body = " .DATA.B " + std::to_string(i) + "\n";
        if (i < 31) body += " .INCLUDE \"i" + std::to_string(i + 1) + ".inc\"\n";
        t.write("i" + std::to_string(i) + ".inc", body);
    }
    t.write("top30.inc", "");
    InDir in(t.path());
    {
        Driver d;
        d.run(" .INCLUDE \"i1.inc\"\n");
        EXPECT_EQ(d.messages, (std::vector<int>{652}));
        EXPECT_EQ(d.out.size(), 30u);  // i31.inc is never opened
    }
    // A chain of exactly 30 files.
    t.write("i30.inc", " .DATA.B 30\n");
    {
        Driver d;
        // i30.inc now has no .INCLUDE, so the same 30 levels run without a message. Together with
        // the case above this fixes the limit at exactly 30.
        d.run(" .INCLUDE \"i1.inc\"\n");
        EXPECT_TRUE(d.messages.empty());
        EXPECT_EQ(d.out.size(), 30u);
    }
}

// A file that includes itself twice would be entered about 2^30 times
// before the nesting limit stops each chain; re-entries of an open file are
// bounded over the pass, so the run ends soon with 652 for the rest.
TEST(PpInclude, SelfIncludeTwiceEndsSoon) {
    qztest::TempDir t;
    t.write("r.inc", " .DATA.B 1\n .INCLUDE \"r.inc\"\n .INCLUDE \"r.inc\"\n");
    t.write("once.inc", " .DATA.B 2\n .INCLUDE \"once.inc\"\n");
    InDir in(t.path());
    {
        Driver d;
        d.run(" .INCLUDE \"r.inc\"\n");
        // Checked first because the loop below would pass without testing anything on an empty
        // list.
        ASSERT_FALSE(d.messages.empty());
        for (int m : d.messages) EXPECT_EQ(m, 652);
        EXPECT_EQ(d.out.size(), 257u);  // the first entry and 256 re-entries
    }
    // A file including itself once still goes down to the nesting limit.
    {
        Driver d;
        // Here there are 29 re-entries, far below the 256 allowed, so the nesting limit is what
        // stops the chain, with a single 652.
        d.run(" .INCLUDE \"once.inc\"\n");
        EXPECT_EQ(d.messages, (std::vector<int>{652}));
        EXPECT_EQ(d.out.size(), 30u);
    }
}

TEST(PpInclude, RelativeToTheIncludingFile) {
    qztest::TempDir t;
    t.mkdir("sub");
    // The name is joined to the directory of the including file: "sub/" and "../y.inc" give
    // "y.inc". Taken from the working directory instead, it would point outside the temporary
    // directory.
    t.write("sub/x.inc", " .INCLUDE \"../y.inc\"\n");
    t.write("y.inc", " .DATA.B 2\n");
    InDir in(t.path());
    Driver d;
    d.run(" .INCLUDE \"sub/x.inc\"\n");
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.out, (Lines{" .DATA.B 2"}));
}

TEST(PpInclude, CurrentDirectoryBeforeIncludeDirectories) {
    qztest::TempDir t;
    t.mkdir("inc");
    t.write("inc/x.inc", " .DATA.B 2\n");
    t.write("x.inc", " .DATA.B 1\n");
    InDir in(t.path());
    {
        Driver d;
        // Must be set before run(), which copies the list into the host services when it starts
        // the record.
        d.include_dirs = {"inc"};
        d.run(" .INCLUDE \"x.inc\"\n");
        EXPECT_EQ(d.out, (Lines{" .DATA.B 1"}));
    }
    // With the nearer file gone, the same statement has to fall back to inc/x.inc, and the failed
    // first try must not leave a 651 behind.
    ASSERT_EQ(unlink("x.inc"), 0);
    {
        Driver d;
        d.include_dirs = {"inc"};
        d.run(" .INCLUDE \"x.inc\"\n");
        EXPECT_EQ(d.out, (Lines{" .DATA.B 2"}));
        EXPECT_TRUE(d.messages.empty());
    }
}

TEST(PpInclude, JoinNormalisesDotComponents) {
    std::string out;
    // The ".." removes "sub", the last component of the base directory. The result 0 means the
    // join succeeded.
    EXPECT_EQ(qzpp::pp_join_path("../y.inc", "src/sub/", out), 0);
    EXPECT_EQ(out, "src/y.inc");
    EXPECT_EQ(qzpp::pp_join_path("./a/./b.inc", "d/", out), 0);
    EXPECT_EQ(out, "d/a/b.inc");
    // Backslashes separate components too and come out as slashes. The first ".." cancels "a"; the
    // second has nothing left to cancel and is kept.
    EXPECT_EQ(qzpp::pp_join_path("..\\..\\z.inc", "a\\", out), 0);
    EXPECT_EQ(out, "../z.inc");
    // A joined path that is too long is refused with 1.
    EXPECT_EQ(qzpp::pp_join_path(std::string(300, 'n'), "", out), 1);
    // The directory keeps its trailing slash, the form in which pp_join_path takes its base here.
    // A bare file name gives an empty base.
    EXPECT_EQ(qzpp::pp_include_dir_of("a/b/c.inc"), "a/b/");
    EXPECT_EQ(qzpp::pp_include_dir_of("c.inc"), "");
}

TEST(PpInclude, NamesWithUtf8AreAcceptedOtherHighBytesRefused) {
    qztest::TempDir t;
    t.write("\xc3\xa9t\xc3\xa9.inc", " .DATA.B 1\n");
    InDir in(t.path());
    Driver d;
    // The first name holds the two-byte UTF-8 sequence C3 A9. In the second, E9 stands alone
    // before a 't', which is not valid UTF-8, so the operand is refused with 650 rather than
    // searched for and reported as 651.
    d.run(" .INCLUDE \"\xc3\xa9t\xc3\xa9.inc\"\n .INCLUDE \"\xe9t\xe9.inc\"\n");
    EXPECT_EQ(d.out, (Lines{" .DATA.B 1"}));
    EXPECT_EQ(d.messages, (std::vector<int>{650}));
}
