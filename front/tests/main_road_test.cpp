// The pass frame run as a program: command-line check, missing and empty
// sources, the .ILF layout, the listing's error information, no scratch
// files left behind.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

namespace {

// Every test makes its own Fixture, which gives it a separate directory, option block and source.
// Options in f.c and the text passed to source() have to be set before run(), because the checks
// read what that run left behind: exit status, printed lines, listing and .ILF. In these tests an
// (F) message goes with status 9 and an (E) message with status 7.
TEST(MainRoad, VersionMismatch) {
    fixf::Fixture f;
    f.source("int x;\n");
    auto r = f.run({"-x", "BS1.0E", "w/qz.ilc"});
    EXPECT_EQ(r.exit_code, 9);
    ASSERT_EQ(r.out_lines().size(), 1u);
    // The 17 blanks fill the columns where a located message has its file name and line number,
    // since this one belongs to no source line.
    EXPECT_EQ(r.out_lines()[0], std::string(17, ' ') + "3307 (F)  COMPILER VERSION MISMATCH \"QZFRONT\"");
}

TEST(MainRoad, MissingSource) {
    // source() is not called, so the run finds no file to open.
    fixf::Fixture f;
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 9);
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    EXPECT_EQ(fixf::count_lines_ending(r, "3019 (F)  CANNOT OPEN SOURCE FILE"), 1);
    EXPECT_TRUE(f.scratch_left().empty());
}

TEST(MainRoad, MissingSourceListing) {
    fixf::Fixture f;
    f.c.LIS = 1;
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 9);
    ASSERT_TRUE(f.dir.exists("t.lst"));
    std::string lst = f.dir.read_text("t.lst");
    EXPECT_NE(lst.find("*********** ERROR INFORMATION **********"), std::string::npos) << lst;
    EXPECT_NE(lst.find("3019 (F)  CANNOT OPEN SOURCE FILE"), std::string::npos) << lst;
    EXPECT_NE(lst.find("NUMBER OF ERRORS:"), std::string::npos) << lst;
    EXPECT_TRUE(f.scratch_left().empty());
}

TEST(MainRoad, EmptySource) {
    fixf::Fixture f;
    f.source("");
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 7);
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    EXPECT_EQ(fixf::count_lines_ending(r, "2117 (E)  EMPTY SOURCE PROGRAM"), 1);
    qztest::Bytes ilf = f.ilf();
    // This has to stop the test when it fails: be32(60) below reads up to byte 63.
    ASSERT_GE(ilf.size(), 64u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 40 00 00 00 00"), qztest::Bytes(ilf.begin(), ilf.begin() + 8)));
    auto be32 = [&](int at) {
        return (std::uint32_t(ilf[at]) << 24) | (std::uint32_t(ilf[at + 1]) << 16) | (std::uint32_t(ilf[at + 2]) << 8) | ilf[at + 3];
    };
    EXPECT_EQ(be32(8), 0u);
    EXPECT_EQ(be32(12), 0u);
    EXPECT_EQ(be32(16), 64u);
    // From byte 16 the header holds pairs of offset and length, pair s at byte 8 * s. Each offset
    // must be the previous offset plus the previous length: pair 3 starts at 64 plus the length
    // stored at byte 20.
    for (int s = 3; s <= 6; ++s) {
        EXPECT_EQ(be32(8 * s + 4), 0u) << s;
        EXPECT_EQ(be32(8 * s), be32(8 * (s - 1)) + be32(8 * (s - 1) + 4)) << s;
    }
    EXPECT_EQ(be32(56), 0u);
    EXPECT_EQ(be32(60), 0u);
    EXPECT_TRUE(f.scratch_left().empty());
}

TEST(MainRoad, CommentsOnlyIsEmpty) {
    fixf::Fixture f;
    f.source("/* nothing */\n\n#define X 1\n");
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(fixf::count_lines_ending(r, "2117 (E)  EMPTY SOURCE PROGRAM"), 1);
}

TEST(MainRoad, CrLfSameIlf) {
    fixf::Fixture a, b;
    a.source("int x;\nlong y;\n");
    b.source("int x;\r\nlong y;\r\n");
    auto ra = a.run();
    auto rb = b.run();
    EXPECT_EQ(ra.exit_code, rb.exit_code);
    EXPECT_TRUE(qztest::same_bytes(a.ilf(), b.ilf()));
}

} // namespace
