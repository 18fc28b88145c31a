// qzemit's frame run as a program on fixture E: start-up, exit codes,
// the product written under a temporary name, scratch files, traces.
#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

namespace {

using fixe::Fixture;
using fixe::has_line;
using fixe::message_line;

const std::string mismatch = message_line("3307 (F)  COMPILER VERSION MISMATCH \"QZEMIT\"");

TEST(EmitFrame, CommandLineChecked) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"-v", "BS1.0e", "h.ilc"}, {"-v", "BS1.0E"}}) {
        Fixture f;
        qztest::RunResult r = f.run("qzemit", args);
        EXPECT_EQ(r.exit_code, 9) << r.out;
        EXPECT_TRUE(has_line(r, mismatch)) << r.out;
        EXPECT_FALSE(f.dir.exists("h.obj"));
    }
}

TEST(EmitFrame, RunWithoutMessagesExitsOneAndLeavesNoScratch) {
    Fixture f;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(f.left_over().empty());
    EXPECT_TRUE(f.dir.exists("h.obj"));
}

TEST(EmitFrame, MissingInputIsFatalAndOlderObjectStays) {
    Fixture f;
    f.write_input = false;
    f.dir.write("h.obj", "older object");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_TRUE(has_line(r, message_line("3300 (F)  CANNOT OPEN INTERNAL FILE"))) << r.out;
    EXPECT_EQ(f.dir.read_text("h.obj"), "older object");
    EXPECT_TRUE(f.left_over().empty());
}

TEST(EmitFrame, OlderObjectReplacedOnlyBySuccessfulRun) {
    Fixture f;
    f.dir.write("h.obj", "older object");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(f.dir.read_text("h.obj"), "older object");
    EXPECT_TRUE(f.left_over().empty());
}

TEST(EmitFrame, AssemblyOutputNamedFromControlFile) {
    Fixture f;
    f.c.COD = 2;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(f.dir.exists("h.src"));
    EXPECT_FALSE(f.dir.exists("h.obj"));
}

TEST(EmitFrame, StopTraceDumpsTheFileTable) {
    Fixture f;
    f.extra.A = 0x200;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = r.out_lines();
    ASSERT_GE(lines.size(), 10u) << r.out;
    EXPECT_EQ(lines[0], "<<<<<<<<<< C_STOP(0)...START >>>>>>>>>>");
    for (int i = 0; i < 9; ++i) {
        const std::string& l = lines[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(l.rfind("A_FINF[" + std::to_string(i) + "]", 0), 0u) << l;
        EXPECT_NE(l.find("OPNF=("), std::string::npos) << l;
        EXPECT_NE(l.find("ENDF=("), std::string::npos) << l;
    }
}

TEST(EmitFrame, EmptyPseudoCodeSectionIsNoShortRead) {
    Fixture f;   // section 1 of length 0
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out.find("4713"), std::string::npos);
}

}  // namespace
