// qzeval's inputs: S-records and link maps as qzconv and qzlink write them,
// and one message naming the file and line, with exit 2, for a line that is
// not well formed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

namespace {

// Running in the temporary folder lets the tests pass bare file names, so the messages they
// compare hold "p.MOT" and not a path that changes with every run.
RunResult eval(const TempDir& dir, std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return qztest::run(QZEVAL, args, o);
}

// MOV.W #H'1234,R0 / SLEEP at H'1000, entry H'1000.
const char* kGood = "S00600004844521B\r\nS10B10007900123401800000A4\r\nS9031000EC\r\n";

// The one data record has count H'0B: two address bytes, eight data bytes at H'1000-H'1007 and the
// check byte. The halt addresses below follow from that layout.
TEST(EvalInput, WellFormedRecordsRun) {
    TempDir dir;
    dir.write("p.MOT", kGood);
    RunResult r = eval(dir, {"--cpu=V20XN", "p.MOT"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_FALSE(r.out_lines().empty());
    // MOV.W with its immediate takes H'1000-H'1003, so the halt line gives the address of the
    // SLEEP itself, not of what follows it.
    EXPECT_EQ(r.out_lines()[0], "halt: SLEEP at 00001004");
    // --entry= overrides the end record: from the NOP behind the SLEEP the
    // run leaves the image.
    RunResult e = eval(dir, {"--cpu=V20XN", "--entry=H'1006", "p.MOT"});
    EXPECT_EQ(e.exit_code, 2);
    // The NOP at H'1006 is the last word loaded, so the next fetch, at H'1008, finds no memory.
    EXPECT_EQ(e.out_lines()[0], "halt: BUS ERROR at 00001008");
    // The step limit stops a run before the instruction it names.
    RunResult s = eval(dir, {"--cpu=V20XN", "--steps=1", "p.MOT"});
    EXPECT_EQ(s.exit_code, 2);
    // The MOV.W uses up the single step, and the SLEEP at H'1004 is named but not executed.
    EXPECT_EQ(s.out_lines()[0], "halt: STEP LIMIT at 00001004");
}

TEST(EvalInput, MalformedSRecordNamesFileAndLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bad check byte", "S00600004844521B\nS10B10007900123401800000A5\nS9031000EC\n"},
        {"count too large", "S00600004844521B\nS10C10007900123401800000A4\nS9031000EC\n"},
        {"not hex", "S00600004844521B\nS10B10007900123401800000ZZ\nS9031000EC\n"},
        {"no S", "S00600004844521B\nX10B1000790012340180000044\nS9031000EC\n"},
        {"type 4", "S00600004844521B\nS40B10007900123401800000A4\nS9031000EC\n"},
        {"odd length", "S00600004844521B\nS10B10007900123401800000A\nS9031000EC\n"},
        {"truncated", "S00600004844521B\nS1\nS9031000EC\n"},
    };
    for (const auto& [what, text] : cases) {
        TempDir dir;
        dir.write("p.MOT", text);
        RunResult r = eval(dir, {"--cpu=V480A", "p.MOT"});
        EXPECT_EQ(r.exit_code, 2) << what;
        EXPECT_EQ(r.signal, 0) << what;
        // Exit 2 is also what a bus error or the step limit gives; the empty output shows that no
        // run was reported.
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, "qzeval: p.MOT line 2: malformed S-record\n") << what;
    }
}

TEST(EvalInput, LinkMapSymbolsAndMalformedLines) {
    TempDir dir;
    dir.write("p.MOT", kGood);
    const std::string head =
        "                                      ***  LINKAGE EDITOR EXTERNALLY DEFINED SYMBOLS LIST  ***\n"
        "\n"
        "                                 SYMBOL  NAME                         ADDR                 TYPE\n"
        "\n";
    // A name this long stands alone on its line in the map, with address and type on the next, so
    // the reader has to join the two lines.
    const std::string long_name(40, 'n');
    dir.write("p.MAP", head +
                           "                                  _start                               H'00001000           ENT\n"
                           "                                  " + long_name + "\n"
                           "                                                                   H'00001004           DAT\n");
    RunResult r = eval(dir, {"--cpu=V20XN", "--map=p.MAP", "--entry=_start", "--dump=" + long_name + ",2", "p.MOT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out_lines().size(), 5u) << r.out;
    // The dump comes after the four lines of the halt report; 01 80 is the SLEEP at H'1004, which
    // shows the long name got its address.
    EXPECT_EQ(r.out_lines()[4], long_name + " 00001004: 01 80");

    dir.write("q.MAP", head + "                                  _start      1000    ENT\n");
    RunResult bad = eval(dir, {"--cpu=V20XN", "--map=q.MAP", "p.MOT"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "qzeval: q.MAP line 5: malformed link map line\n");
}

TEST(EvalInput, CommandLineErrors) {
    TempDir dir;
    dir.write("p.MOT", kGood);
    const std::vector<std::vector<std::string>> cases = {
        {"p.MOT"},                                   // no CPU
        {"--cpu=V99", "p.MOT"},
        {"--cpu=V20XN:24", "p.MOT"},                 // a width on a normal type
        {"--cpu=V20XA:32", "p.MOT"},
        {"--cpu=V480A", "--ram=H'100", "p.MOT"},
        {"--cpu=V480A", "--dump=nosuch,2", "p.MOT"},
        {"--cpu=V480A", "missing.MOT"},
        {"--cpu=V480A", "--bogus", "p.MOT"},
    };
    for (const auto& args : cases) {
        RunResult r = eval(dir, args);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        // The wording differs from case to case, so only the program's prefix is compared.
        EXPECT_EQ(r.err.rfind("qzeval: ", 0), 0u) << r.err;
    }
}

} // namespace
