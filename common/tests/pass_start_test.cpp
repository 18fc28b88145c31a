// Pass start-up, the control file reader and writer, and the pass side of
// exits and interrupts, through the stand-in pass under the real names.
#include "cm_test_support.h"

#include "host/host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <unistd.h>

namespace {

using qztest::TempDir;

// Runs passes as separate processes and checks their start-up and their end. Control files are
// written into a temporary directory, a pass is started there, and its output, exit code and
// leftover files are compared. What a pass derived from its control file shows in the trace file
// that QZPROBE_TRACE names; pass_line picks one pass out of it, and a missing trace reads as empty
// text, so the comparison fails rather than the read.
std::string trace_of(const TempDir& dir) { return dir.exists("trace") ? dir.read_text("trace") : ""; }

// The trace line of one pass.
std::string pass_line(const TempDir& dir, const std::string& pass) {
    // Gives the first line of that pass only. A test that runs the same pass twice must delete the
    // trace in between, or it would see the old line again.
    std::string all = trace_of(dir);
    std::size_t at = all.find(pass + " argc=");
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('\n', at) - at);
}

TEST(PassStart, CommandLineCheck) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cmtest::write_control(dir.file("t.ilc"), cmtest::default_block(), cmtest::default_text(dir));
    const std::string mismatch = "                 3307 (F)  COMPILER VERSION MISMATCH \"QZGEN\"\n";
    // The version must match in case too, and exactly three arguments are expected. "-vXYZ" is
    // accepted because it begins with -v, so that row gets as far as opening the file and fails
    // with 3300 instead.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code;
    } const cases[] = {
        {{"-x", "BS1.0E", "t.ilc"}, mismatch, 9},
        {{"-v", "bs1.0e", "t.ilc"}, mismatch, 9},
        {{"-v", "BS1.0E"}, mismatch, 9},
        {{"-v", "BS1.0E", "t.ilc", "extra"}, mismatch, 9},
        {{"-vXYZ", "BS1.0E", "missing.ilc"}, "                 3300 (F)  CANNOT OPEN INTERNAL FILE\n", 9},
    };
    qztest::RunOptions o;
    // The control file names are relative, so the pass has to start in the directory that holds
    // them.
    o.cwd = dir.path();
    for (const Case& c : cases) {
        auto r = qztest::run(dir.file("bin/qzgen"), c.args, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.code);
    }
}

TEST(PassStart, DamagedControlFile) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cmtest::write_control(dir.file("t.ilc"), cmtest::default_block(), cmtest::default_text(dir));
    auto bytes = dir.read("t.ilc");
    // Cut short, the file opens but cannot be read in full: 3302, not the 3300 of a missing file.
    bytes.resize(100);
    dir.write("cut.ilc", bytes);
    auto r = cmtest::run_pass(dir, "qzfront", "cut.ilc");
    EXPECT_EQ(r.out, "                 3302 (F)  CANNOT INPUT INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);

    // A string length that runs past the end of the file.
    bytes = dir.read("t.ilc");
    // The file keeps its full size here; only the stored length is wrong, so the reader has to
    // check lengths as well as the size.
    bytes[20 + 56] = 0xFF;
    dir.write("long.ilc", bytes);
    r = cmtest::run_pass(dir, "qzfront", "long.ilc");
    EXPECT_EQ(r.out, "                 3302 (F)  CANNOT INPUT INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);

    cm_control_text t = cmtest::default_text(dir);
    // This file is well formed, so reading succeeds and the empty base name is caught afterwards,
    // as an internal error with exit code 11 instead of 9.
    t.temp_base.clear();
    cmtest::write_control(dir.file("nobase.ilc"), cmtest::default_block(), t);
    r = cmtest::run_pass(dir, "qzfront", "nobase.ilc");
    EXPECT_EQ(r.out, "                 4860 (?)  INTERNAL ERROR\n");
    EXPECT_EQ(r.exit_code, 11);
}

TEST(PassStart, WriterAndReaderAgree) {
    TempDir dir;
    cm_cominf b = cmtest::default_block();
    b.COD = 2;
    b.SHO = 4;
    b.MSG = 1;
    b.ENV = 2;
    b.CMT = 1;
    b.LOG = 1;
    cm_control_text t = cmtest::default_text(dir);
    t.listing = "t.lst";
    t.log = "l.txt";
    t.defines = {"A", "B=2"};
    t.includes = {"inc1", "inc2"};
    cm_extra e;
    e.F = 0x12345678;
    e.A = 7;
    cm_cominf written;
    // The last argument receives the block as it was stored, with the string lengths filled in;
    // the lengths read back are compared with it below.
    ASSERT_EQ(cm_write_control_file(dir.file("t.ilc"), e, b, t, &written), 0);
    // The refused second write must leave the first contents alone, since the reads below depend
    // on them.
    EXPECT_EQ(cm_write_control_file(dir.file("t.ilc"), e, b, t), 3300);  // never overwritten

    cm_extra e2;
    cm_cominf b2;
    cm_control_text t2;
    ASSERT_EQ(cm_read_control_file(dir.file("t.ilc"), e2, b2, t2), 0);
    EXPECT_EQ(e2.F, e.F);
    EXPECT_EQ(e2.A, 7u);
    for (int i = 0; i < cm_option_count; ++i)
        EXPECT_EQ(cm_cominf_option(b2, i), cm_cominf_option(b, i)) << cm_cominf_option_name(i);
    for (int i = 0; i < cm_string_count; ++i) EXPECT_EQ(b2.length[i], written.length[i]);
    // "A" and "B=2" have 1 + 3 characters, and each entry takes one byte more.
    EXPECT_EQ(b2.length[cm_str_defines], 6);
    EXPECT_EQ(t2.source, "t.c");
    EXPECT_EQ(t2.listing, "t.lst");
    EXPECT_EQ(t2.log, "l.txt");
    EXPECT_EQ(t2.defines, t.defines);
    EXPECT_EQ(t2.includes, t.includes);
    EXPECT_EQ(t2.sections[3], "B");
    EXPECT_EQ(t2.temp_base, t.temp_base);

    // The same file through a pass's start-up.
    cmtest::pass_dir(dir);
    // Reading the file here only proves that reader and writer agree; the trace shows that a pass
    // also takes over the values.
    auto r = cmtest::run_pass(dir, "qzfront", "t.ilc", {{"QZPROBE_TRACE", dir.file("trace")}});
    EXPECT_EQ(r.exit_code, 1);
    std::string line = pass_line(dir, "qzfront");
    EXPECT_NE(line.find("word=12345678"), std::string::npos) << line;
    EXPECT_NE(line.find("prg=" + t.temp_base + ".PRG"), std::string::npos) << line;
    EXPECT_NE(line.find("log=l.txt"), std::string::npos) << line;
    EXPECT_NE(line.find("includes=<inc1:1><inc2:1>"), std::string::npos) << line;
}

TEST(PassStart, DerivedNamesAlongTheChain) {
    // With optimization off the chain has four passes; with it on, qzpeep runs between qzgen and
    // qzemit.
    for (int opt : {0, 1}) {
        TempDir dir;
        cmtest::pass_dir(dir);
        cm_cominf b = cmtest::default_block();
        b.DEB = 1;
        b.OPT = static_cast<std::int16_t>(opt);
        b.FRM = static_cast<std::int16_t>(opt == 0);
        cmtest::write_control(dir.file("a.ilc"), b, cmtest::default_text(dir, "a"));
        std::vector<std::string> chain = {"qzfront", "qzopt", "qzgen"};
        if (opt) chain.push_back("qzpeep");
        chain.push_back("qzemit");
        for (const std::string& pass : chain) {
            // The passes run in chain order in one directory and add to the same trace, so the
            // lines of all of them can be checked after the loop.
            auto r = cmtest::run_pass(dir, pass, "a.ilc", {{"QZPROBE_TRACE", dir.file("trace")}});
            EXPECT_EQ(r.exit_code, 1) << pass << r.out;
        }
        std::string base = dir.file("a");
        std::string front = pass_line(dir, "qzfront");
        // Names are derived from the base name by pass: qzfront gets .ILF and .DBF but no .DBG,
        // which first shows up here for qzgen.
        EXPECT_NE(front.find("out=" + base + ".ILF dbf=" + base + ".DBF dbg= prg= prf="), std::string::npos) << front;
        EXPECT_NE(front.find("sections=///"), std::string::npos) << front;
        std::string gen = pass_line(dir, "qzgen");
        EXPECT_NE(gen.find("input=" + base + ".ILM(yes) out=" + base + ".ILG dbf= dbg=" + base + ".DBG"),
                  std::string::npos) << gen;
        std::string emit = pass_line(dir, "qzemit");
        // The input of qzemit depends on the chain: .ILP when qzpeep has run, otherwise .ILG
        // straight from qzgen.
        std::string in = opt ? ".ILP" : ".ILG";
        EXPECT_NE(emit.find("input=" + base + in + "(yes) out=" + base + " dbf=" + base + ".DBF dbg=" + base + ".DBG"),
                  std::string::npos) << emit;
        // The same control file gave qzfront four empty section names; qzemit is the pass that
        // receives them.
        EXPECT_NE(emit.find("sections=P/C/D/B"), std::string::npos) << emit;
    }
}

TEST(PassStart, IncludeDirectoryFromEnvironment) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cm_control_text t = cmtest::default_text(dir);
    t.includes = {"inc1"};
    cmtest::write_control(dir.file("t.ilc"), cmtest::default_block(), t);
    cmtest::run_pass(dir, "qzfront", "t.ilc", {{"QZPROBE_TRACE", dir.file("trace")}, {"QZCC", "/usr/inc   "}});
    // The directory from QZCC comes after those of the control file, without its trailing blanks
    // and marked 0 instead of 1. The blank that ends the expected text shows that nothing follows
    // it in the list.
    EXPECT_NE(pass_line(dir, "qzfront").find("includes=<inc1:1></usr/inc:0> "), std::string::npos);
    host::remove_file(dir.file("t.ILF"));
    host::remove_file(dir.file("trace"));
    qztest::RunOptions o;
    o.cwd = dir.path();
    // Unset explicitly, because the environment of the test run may itself define QZCC.
    o.unset = {"QZCC"};
    o.env = {{"QZPROBE_TRACE", dir.file("trace")}};
    qztest::run(dir.file("bin/qzfront"), {"-v", "BS1.0E", "t.ilc"}, o);
    EXPECT_NE(pass_line(dir, "qzfront").find("includes=<inc1:1> "), std::string::npos);
}

TEST(PassExit, InterruptsAndFaults) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cmtest::write_control(dir.file("t.ilc"), cmtest::default_block(), cmtest::default_text(dir));
    // The pass opens two scratch files and then interrupts itself: it must still delete both and
    // exit with 13.
    auto r = cmtest::run_pass(dir, "qzfront", "t.ilc",
                              {{"QZPROBE_QZFRONT_SCRATCH", "2"}, {"QZPROBE_QZFRONT_RAISE", "INT"}});
    EXPECT_EQ(r.exit_code, 13);
    EXPECT_FALSE(dir.exists("t.TM1"));
    EXPECT_FALSE(dir.exists("t.TM2"));
    host::remove_file(dir.file("t.ILF"));

    r = cmtest::run_pass(dir, "qzfront", "t.ilc",
                         {{"QZPROBE_QZFRONT_SCRATCH", "1"}, {"QZPROBE_QZFRONT_RAISE", "SEGV"}});
    EXPECT_EQ(r.exit_code, 15);
    // A pass that hung while handling the fault would show up here as a timeout.
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(dir.exists("t.TM1"));
    host::remove_file(dir.file("t.ILF"));

    r = cmtest::run_pass(dir, "qzfront", "t.ilc",
                         {{"QZPROBE_SIGMODE", "1"}, {"QZPROBE_QZFRONT_RAISE", "INT"}});
    // In this mode the interrupt is not turned into an exit code; the process dies of the signal
    // itself.
    EXPECT_EQ(r.signal, SIGINT);
    host::remove_file(dir.file("t.ILF"));

    // Status 3, but the scratch file cannot be deleted: 3304 and status 4.
    r = cmtest::run_pass(dir, "qzfront", "t.ilc",
                         {{"QZPROBE_QZFRONT_SCRATCH", "1"}, {"QZPROBE_QZFRONT_BLOCK", ".TM1"},
                          {"QZPROBE_QZFRONT_EXIT", "7"}});
    EXPECT_EQ(r.out, "                 3304 (F)  CANNOT DELETE INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);
    // A directory stands under the scratch file's name, so deleting the file fails and the
    // requested code 7 becomes 9. The test removes the directory itself, as the runs below need
    // that name.
    EXPECT_TRUE(host::is_directory(dir.file("t.TM1")));
    ::rmdir(dir.file("t.TM1").c_str());
    host::remove_file(dir.file("t.ILF"));

    // With nothing in the way, the requested code comes back unchanged and the scratch file is
    // gone.
    for (int code : {5, 7}) {
        r = cmtest::run_pass(dir, "qzfront", "t.ilc",
                             {{"QZPROBE_QZFRONT_SCRATCH", "1"}, {"QZPROBE_QZFRONT_EXIT", std::to_string(code)}});
        EXPECT_EQ(r.exit_code, code);
        EXPECT_FALSE(dir.exists("t.TM1"));
        host::remove_file(dir.file("t.ILF"));
    }
}

} // namespace
