// qzeval on what the landed chain writes: a module assembled by qzasm,
// linked by qzlink with a link map, converted by qzconv; the evaluator reads
// the S-records and the map and reports the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

namespace {

RunOptions in_dir(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    o.env = {{"SOURCE_DATE_EPOCH", "0"}};
    return o;
}

// Assembles `source` as m.src, links it with `start` and converts it:
// m.MOT and m.MAP in the directory.
void build(const TempDir& dir, const std::string& source, const std::string& start) {
    dir.write("m.src", source);
    RunResult a = qztest::run("qzasm", {"m.src"}, in_dir(dir));
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    dir.write("m.sub", "INPUT m\nSTART " + start + "\nOUTPUT m\nPRINT m\nEXIT\n");
    RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
    ASSERT_EQ(l.exit_code, 0) << l.out << l.err;
    RunResult c = qztest::run("qzconv", {"m.ABS"}, in_dir(dir));
    ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
}

RunResult eval(const TempDir& dir, std::vector<std::string> args) {
    return qztest::run(QZEVAL, args, in_dir(dir));
}

const char* kStore =
    "        .CPU V480A\n"
    "        .EXPORT _main\n"
    "        .EXPORT _g\n"
    "        .SECTION P,CODE,ALIGN=2\n"
    "_main:  MOV.W #H'1234,R0\n"
    "        MOV.W R0,@_g\n"
    "        SLEEP\n"
    "        .SECTION B,DATA,ALIGN=2\n"
    "_g:     .RES.W 1\n"
    "        .END _main\n";

TEST(EvalChain, StoreIntoRamAndDumpTheGlobal) {
    TempDir dir;
    build(dir, kStore, "P@1000,B@0FFFF00");
    RunResult r = eval(dir, {"--cpu=V480A", "--sp=H'FFFE00", "--ram=H'FFFE00,H'200", "--map=m.MAP",
                             "--dump=_g,2", "m.MOT"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> lines = r.out_lines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], "halt: SLEEP at 0000100A");
    EXPECT_EQ(lines[1].rfind("ER0=00001234 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "ER4=00000000 ER5=00000000 ER6=00000000 ER7=00FFFE00");
    EXPECT_EQ(lines[3].rfind("CCR=", 0), 0u);
    EXPECT_NE(lines[3].find(" EXR="), std::string::npos);
    EXPECT_NE(lines[3].find(" MACH=00000000 MACL=00000000"), std::string::npos);
    EXPECT_EQ(lines[4], "_g 00FFFF00: 12 34");
}

TEST(EvalChain, StoreOutsideTheImageAndRamIsABusError) {
    TempDir dir;
    build(dir, kStore, "P@1000,B@0FFFF00");
    RunResult r = eval(dir, {"--cpu=V480A", "--sp=H'FFFE00", "--map=m.MAP", "--dump=_g,2", "m.MOT"});
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_FALSE(r.out_lines().empty());
    EXPECT_EQ(r.out_lines()[0], "halt: BUS ERROR at 00001004");
    // The store did not happen; the first instruction did.
    EXPECT_EQ(r.out_lines()[1].rfind("ER0=00001234 ", 0), 0u);
}

TEST(EvalChain, AnInstructionTheCpuTypeLacksIsIllegal) {
    TempDir dir;
    // MAC @ER0+,@ER1+ exists on V480 only.
    build(dir,
          "        .CPU V20XN\n"
          "        .SECTION P,CODE,ALIGN=2\n"
          "_main:  NOP\n"
          "        .DATA.W H'0160,H'6D01\n"
          "        SLEEP\n"
          "        .END _main\n",
          "P@1000");
    RunResult r = eval(dir, {"--cpu=V20XN", "m.MOT"});
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_FALSE(r.out_lines().empty());
    EXPECT_EQ(r.out_lines()[0], "halt: ILLEGAL INSTRUCTION at 00001002");
    // On V480N the same bytes are MAC: it decodes, and its operand @ER0
    // (address 0) does not exist.
    RunResult v480 = eval(dir, {"--cpu=V480N", "m.MOT"});
    ASSERT_FALSE(v480.out_lines().empty());
    EXPECT_EQ(v480.out_lines()[0], "halt: BUS ERROR at 00001002");
}

// A function that returns to its caller with one long word more on the
// stack: unchecked, the run goes on to SLEEP; with --check-sp it stops at
// the RTS and names SP against its value before the call.
TEST(EvalChain, CheckedReturnsStopAtAStackLeftUnbalanced) {
    TempDir dir;
    build(dir,
          "        .CPU V480A\n"
          "        .SECTION P,CODE,ALIGN=2\n"
          "_main:  JSR @_f\n"
          "        SLEEP\n"
          "_f:     MOV.L @ER7,ER1\n"
          "        MOV.L ER1,@-ER7\n"
          "        RTS\n"
          "        .END _main\n",
          "P@1000");
    RunResult plain = eval(dir, {"--cpu=V480A", "--sp=H'FFFE00", "--ram=H'FFFD00,H'100", "m.MOT"});
    EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    ASSERT_FALSE(plain.out_lines().empty());
    EXPECT_EQ(plain.out_lines()[0], "halt: SLEEP at 00001004");
    RunResult checked =
        eval(dir, {"--cpu=V480A", "--sp=H'FFFE00", "--ram=H'FFFD00,H'100", "--check-sp", "m.MOT"});
    EXPECT_EQ(checked.exit_code, 2);
    ASSERT_FALSE(checked.out_lines().empty());
    EXPECT_EQ(checked.out_lines()[0], "halt: STACK MISMATCH at 0000100E (SP 00FFFDFC, before the call 00FFFE00)");
}

// A stack that grows past the floor given stops the run at the instruction
// that took SP below it; without a floor, or with SP staying above it, the
// same code runs on to its SLEEP. A floor needs an SP above it.
TEST(EvalChain, StackBelowItsFloorStopsTheRun) {
    TempDir dir;
    build(dir,
          "        .CPU V480A\n"
          "        .SECTION P,CODE,ALIGN=2\n"
          "_main:  MOV.L ER0,@-ER7\n"
          "        MOV.L ER0,@-ER7\n"
          "        SLEEP\n"
          "        .END _main\n",
          "P@1000");
    const std::vector<std::string> base = {"--cpu=V480A", "--sp=H'FFFE00", "--ram=H'FFFD00,H'100"};
    struct Case {
        const char* floor;   // "" for none
        int exit_code;
        const char* first_line;
    };
    const Case cases[] = {
        {"", 0, "halt: SLEEP at 00001008"},
        {"--stack-floor=H'FFFDF8", 0, "halt: SLEEP at 00001008"},
        {"--stack-floor=H'FFFDFC", 2, "halt: STACK OVERFLOW at 00001004 (SP 00FFFDF8, floor 00FFFDFC)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        if (*c.floor) args.push_back(c.floor);
        args.push_back("m.MOT");
        RunResult r = eval(dir, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.floor << r.out << r.err;
        ASSERT_FALSE(r.out_lines().empty()) << c.floor;
        EXPECT_EQ(r.out_lines()[0], c.first_line) << c.floor;
    }
    RunResult no_sp = eval(dir, {"--cpu=V480A", "--stack-floor=H'FFFD00", "m.MOT"});
    EXPECT_EQ(no_sp.exit_code, 2);
    EXPECT_NE(no_sp.err.find("--stack-floor needs --sp= above it"), std::string::npos) << no_sp.err;
}

TEST(EvalChain, BaseCoreReportShowsSixteenBitRegisters) {
    TempDir dir;
    build(dir,
          "        .CPU V10\n"
          "        .SECTION P,CODE,ALIGN=2\n"
          "_main:  MOV.W #H'BEEF,R3\n"
          "        SLEEP\n"
          "        .END _main\n",
          "P@200");
    RunResult r = eval(dir, {"--cpu=V10", "--sp=H'FF00", "m.MOT"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(r.out_lines().size(), 3u) << r.out;
    EXPECT_EQ(r.out_lines()[0], "halt: SLEEP at 00000204");
    EXPECT_EQ(r.out_lines()[1], "R0=0000 R1=0000 R2=0000 R3=BEEF R4=0000 R5=0000 R6=0000 R7=FF00");
    EXPECT_EQ(r.out_lines()[2], "CCR=88");
}

// The run-time entry module that qzeval writes assembles for every CPU
// type, and a call into it runs the routine natively and returns.
TEST(EvalChain, RuntimeEntriesAssembleAndAreIntercepted) {
    TempDir dir;
    for (const char* cpu : {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"}) {
        RunResult w = eval(dir, {std::string("--cpu=") + cpu, "--runtime-module=rt.src"});
        ASSERT_EQ(w.exit_code, 0) << cpu << w.err;
        RunResult a = qztest::run("qzasm", {"rt.src"}, in_dir(dir));
        ASSERT_EQ(a.exit_code, 0) << cpu << a.out;
    }
    // V480A: a program calling $MULI links against the entries.
    RunResult w = eval(dir, {"--cpu=V480A", "--runtime-module=rt.src"});
    ASSERT_EQ(w.exit_code, 0);
    ASSERT_EQ(qztest::run("qzasm", {"rt.src"}, in_dir(dir)).exit_code, 0);
    dir.write("m.src",
              "        .CPU V480A\n"
              "        .IMPORT $MULI$3\n"
              "        .SECTION P,CODE,ALIGN=2\n"
              "_main:  MOV.W #300,R0\n"
              "        MOV.W #300,R1\n"
              "        JSR @$MULI$3\n"
              "        SLEEP\n"
              "        .END _main\n");
    ASSERT_EQ(qztest::run("qzasm", {"m.src"}, in_dir(dir)).exit_code, 0);
    dir.write("m.sub", "INPUT m,rt\nSTART P,QZRT@1000\nOUTPUT m\nPRINT m\nEXIT\n");
    RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
    ASSERT_EQ(l.exit_code, 0) << l.out;
    ASSERT_EQ(qztest::run("qzconv", {"m.ABS"}, in_dir(dir)).exit_code, 0);
    RunResult r = eval(dir, {"--cpu=V480A", "--sp=H'FFFF00", "--ram=H'FFFE00,H'100", "--map=m.MAP", "m.MOT"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_GE(r.out_lines().size(), 2u);
    EXPECT_EQ(r.out_lines()[1].rfind("ER0=00005F90 ", 0), 0u) << r.out;
    // Without the map the entry's word is no instruction.
    RunResult blind = eval(dir, {"--cpu=V480A", "--sp=H'FFFF00", "--ram=H'FFFE00,H'100", "m.MOT"});
    EXPECT_EQ(blind.exit_code, 2);
    ASSERT_FALSE(blind.out_lines().empty());
    EXPECT_EQ(blind.out_lines()[0].rfind("halt: ILLEGAL INSTRUCTION at ", 0), 0u);
}

} // namespace

namespace {

// The pieces every compiled program is linked with: the start-up module and
// the run-time entries, both written by qzeval and assembled by qzasm, here
// with an assembly _main that calls a run-time routine and returns.
TEST(EvalChain, StartupRuntimeAndMainOnEveryCpuType) {
    for (const char* cpu : {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"}) {
        TempDir dir;
        std::string c = std::string("--cpu=") + cpu;
        ASSERT_EQ(eval(dir, {c, "--sp=H'FF00", "--startup-module=start.src"}).exit_code, 0) << cpu;
        ASSERT_EQ(eval(dir, {c, "--runtime-module=rt.src"}).exit_code, 0) << cpu;
        dir.write("m.src", std::string("        .CPU ") + cpu + "\n"
                           "        .IMPORT $DIVI$3\n"
                           "        .EXPORT _main\n"
                           "        .EXPORT _q\n"
                           "        .EXPORT _r\n"
                           "        .SECTION P,CODE,ALIGN=2\n"
                           "_main:  MOV.W #-7,R0\n"
                           "        MOV.W #2,R1\n"
                           "        JSR @$DIVI$3\n"
                           "        MOV.W R0,@_q\n"
                           "        MOV.W R1,@_r\n"
                           "        RTS\n"
                           "        .SECTION B,DATA,ALIGN=2\n"
                           "_q:     .RES.W 1\n"
                           "_r:     .RES.W 1\n"
                           "        .END\n");
        for (const char* src : {"start.src", "rt.src", "m.src"}) {
            RunResult a = qztest::run("qzasm", {src}, in_dir(dir));
            ASSERT_EQ(a.exit_code, 0) << cpu << " " << src << "\n" << a.out;
        }
        dir.write("m.sub", "INPUT start,m,rt\nSTART QZSTART,P,QZRT@1000,B@0FE00\nOUTPUT m\nPRINT m\nEXIT\n");
        RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
        ASSERT_EQ(l.exit_code, 0) << cpu << "\n" << l.out;
        ASSERT_EQ(qztest::run("qzconv", {"m.ABS"}, in_dir(dir)).exit_code, 0) << cpu;
        RunResult r = eval(dir, {c, "--ram=H'FE00,H'200", "--map=m.MAP", "--dump=_q,4", "m.MOT"});
        EXPECT_EQ(r.exit_code, 0) << cpu << "\n" << r.out << r.err;
        ASSERT_FALSE(r.out_lines().empty()) << cpu;
        EXPECT_EQ(r.out_lines().back(), "_q 0000FE00: FF FD FF FF") << cpu;
    }
}

} // namespace
