// qzemit's frame run as a program on fixture E: start-up, exit codes,
// the product written under a temporary name, scratch files, traces.
#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fixe::Fixture;
using fixe::has_line;
using fixe::message_line;

const std::string mismatch = message_line("3307 (F)  COMPILER VERSION MISMATCH \"QZEMIT\"");

// Three bad command lines give the same exit and message: no arguments at all, a version word
// whose last letter is lower case, and the version "BS1.0E" with no file name after it.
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

// A clean run exits with 1, not 0; elsewhere in these tests 5 goes with a warning, 9 with a fatal
// error and 11 with an internal error.
TEST(EmitFrame, RunWithoutMessagesExitsOneAndLeavesNoScratch) {
    Fixture f;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(f.left_over().empty());
    // Checked together with the empty left_over() above, this also shows that the finished object
    // does not count as scratch.
    EXPECT_TRUE(f.dir.exists("h.obj"));
}

TEST(EmitFrame, MissingInputIsFatalAndOlderObjectStays) {
    Fixture f;
    f.write_input = false;
    // Written before the run, so that the comparison below can tell an untouched file from one
    // removed or truncated on the way to the failure.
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
    // The file exists before the run, so its mere presence would prove nothing; only changed
    // content shows the replacement.
    EXPECT_NE(f.dir.read_text("h.obj"), "older object");
    EXPECT_TRUE(f.left_over().empty());
}

TEST(EmitFrame, AssemblyOutputNamedFromControlFile) {
    Fixture f;
    // COD 2 selects assembly text, so the product is h.src and no h.obj may appear beside it.
    f.c.COD = 2;
    f.dir.write("h.PRG", "");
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
    // One heading plus nine table lines make ten. ASSERT stops the test here, because the loop
    // below indexes up to lines[9] and would read past the end of a shorter output.
    ASSERT_GE(lines.size(), 10u) << r.out;
    EXPECT_EQ(lines[0], "<<<<<<<<<< C_STOP(0)...START >>>>>>>>>>");
    for (int i = 0; i < 9; ++i) {
        const std::string& l = lines[static_cast<std::size_t>(i) + 1];
        // rfind with position 0 can match only at the start of the line, so 0 means the line
        // begins with the prefix; for i = 8 that is lines[9] and "A_FINF[8]".
        EXPECT_EQ(l.rfind("A_FINF[" + std::to_string(i) + "]", 0), 0u) << l;
        EXPECT_NE(l.find("OPNF=("), std::string::npos) << l;
        EXPECT_NE(l.find("ENDF=("), std::string::npos) << l;
    }
}

TEST(EmitFrame, EmptyPseudoCodeSectionIsNoShortRead) {
    Fixture f;   // section 1 of length 0
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // 4713 is the internal error that a label table cut short gives further down; a section of
    // length 0 must not be taken for such a short read.
    EXPECT_EQ(r.out.find("4713"), std::string::npos);
}

}  // namespace

namespace {

TEST(EmitFrame, LongSectionNameWarnsAndExitsFive) {
    Fixture f;
    f.unit_sections = {{1, 2, 0, 0, 0}};
    f.name(1, std::string(32, 's'));
    // The two bytes of section 1's program area: a .RES of one word.
    f.pcode = qztest::from_hex("F7 00 00 01 F4 01 00 00 00 01");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 5) << r.out;
    // Comparing the whole output, not searching it, proves that the warning comes exactly once and
    // nothing else is printed. The object is still delivered after a warning.
    EXPECT_EQ(r.out, message_line("1307 (W)  SECTION NAME TOO LONG") + "\n");
    EXPECT_TRUE(f.dir.exists("h.obj"));
    EXPECT_TRUE(f.left_over().empty());
}

TEST(EmitFrame, InternalErrorsLeaveNoObjectAndNoScratch) {
    // Each case changes a fresh fixture before the run and names the one message expected. "cut
    // short" turns the end records off so the table really stops after its four bytes; "function
    // label unseen" adds a function record for label 3 with no label record for it.
    struct Case {
        const char* what;
        std::function<void(Fixture&)> make;
        std::string line;
    } cases[] = {
        {"kind 13", [](Fixture& f) { f.table.push_back(13); }, "4671 (?)  INTERNAL ERROR"},
        {"cut short", [](Fixture& f) { f.end_records = false; f.table = {14, 0, 0, 0}; },
         "4713 (?)  INTERNAL ERROR"},
        {"section 260", [](Fixture& f) { ltab_write_label(f.table, 2, 3, 260, 0); }, "4712 (?)  INTERNAL ERROR"},
        {"function label unseen",
         [](Fixture& f) {
             ltab_rec fn;
             fn.kind = 12;
             fn.label = 3;
             fn.name = "f";
             ltab_write_function(f.table_tail, fn);
         },
         "4684 (?)  INTERNAL ERROR"},
    };
    for (const Case& c : cases) {
        // Every case runs twice, since a failed run must neither create h.obj nor touch one that
        // was already there.
        for (bool older : {false, true}) {
            Fixture f;
            c.make(f);
            if (older) f.dir.write("h.obj", "older object");
            qztest::RunResult r = f.run();
            EXPECT_EQ(r.exit_code, 11) << c.what << r.out;
            EXPECT_EQ(r.out, message_line(c.line) + "\n") << c.what;
            if (older)
                EXPECT_EQ(f.dir.read_text("h.obj"), "older object") << c.what;
            else
                EXPECT_FALSE(f.dir.exists("h.obj")) << c.what;
            EXPECT_TRUE(f.left_over().empty()) << c.what;
        }
    }
}

TEST(EmitFrame, SetupTraceShowsBannerAndCounts) {
    Fixture f;
    f.extra.A = 0x0008;
    // Two label records and one symbol record, numbered 1 to 3, stand behind the counts 2 and 3
    // expected below.
    ltab_write_label(f.table, 1, 1, 0, 0);
    ltab_write_label(f.table, 2, 2, 0, 0);
    ltab_write_symbol(f.table_tail, 10, 3, 0, 0, 0, "e");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has_line(r, "\t************ ASSEMBRI SYMBOL TABLE SET *************")) << r.out;
    EXPECT_TRUE(has_line(r, "\tA_ASDTN=(2)\tA_ASMCN=(3)")) << r.out;
}

}  // namespace

namespace {

TEST(EmitFrame, LabelFunctionAndHashTraces) {
    Fixture f;
    // The low three bits are set together, so the label, function and hash traces must all appear
    // in the output of one run.
    f.extra.A = 0x0007;
    // The function record below refers to this label; without it the run would end in internal
    // error 4684. The expected hash value, 1, differs from the label number, so printing the
    // number twice would not pass.
    ltab_write_label(f.table, 1, 1022, 0, 0);
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 1022;
    fn.name = "main";
    ltab_write_function(f.table_tail, fn);
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The numbers in LABEL_TYPE are record kinds: 1 comes from the label record, 12 from the
    // function record.
    for (const char* line : {"<<<<<<<<<<<< LABEL_TYPE(1)START >>>>>>>>>>>>", "<<<<<<<<<<<< LABEL_TYPE(12)END   >>>>>>>>>>>>",
                             "\t*****  Assmbri symbol table  *********************************",
                             "\t\tLABEL_NO.(1022)----->HASH_VALUE.(1)", "<<<<<<   funcset()...start    >>>>>>",
                             "\t\t***** FUNCTION TABLE[   0] *****", "\t<<<<<<   funcset()...end   >>>>>>"})
        EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
}

}  // namespace

namespace {

TEST(EmitFrame, ErrorListingAppendedAfterAnInternalError) {
    Fixture f;
    f.c.LIS = 1;
    f.dir.write("h.lis", "front end listing\n");
    f.table.push_back(13);
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 11) << r.out;
    std::string lis = f.dir.read_text("h.lis");
    // The earlier text must still open the file, which tells appending from rewriting; the next
    // check finds the error number somewhere in the listing.
    EXPECT_EQ(lis.rfind("front end listing\n", 0), 0u);
    EXPECT_NE(lis.find("4671"), std::string::npos) << lis;
    EXPECT_TRUE(f.left_over().empty());
}

TEST(EmitFrame, FailureInsideThePassExitEndsAtOnce) {
    // The error listing cannot be written (its name is a directory): the
    // pass exit is entered again and ends at once, scratch files removed.
    Fixture f;
    f.c.LIS = 1;
    f.text.listing = "lis.d";
    f.dir.mkdir("lis.d");
    // Turns on the stop trace, whose headings are the only sign here that the pass exit was
    // entered twice.
    f.extra.A = 0x200;
    f.table.push_back(13);
    qztest::RunResult r = f.run();
    // Kind 13 alone ends with 11, as in the test above. Here the stop for the internal error,
    // C_STOP(5), is followed by C_STOP(4) for the listing that cannot be written, and the second
    // one decides the exit code.
    EXPECT_EQ(r.exit_code, 9) << r.out;
    EXPECT_NE(r.out.find("<<<<<<<<<< C_STOP(5)...START >>>>>>>>>>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<<<<<<<<<< C_STOP(4)...START >>>>>>>>>>"), std::string::npos) << r.out;
    EXPECT_TRUE(f.left_over().empty());
    EXPECT_FALSE(f.dir.exists("h.obj"));
}

}  // namespace
