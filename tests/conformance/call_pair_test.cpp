// A compiled C module and a hand-written assembly module calling each other
// through the compiler's calling convention: register arguments in the
// parts of R0 and R1, the rest pushed last argument first and released by
// the caller, the int result in R0. main (C) calls mix (assembly) with six
// ints; mix calls back (C) with the six in reverse order and adds its own
// first argument to what back returns. Six ints put two (V20XA, V480A) or
// four (V10) of them on the stack in both directions. The pair is linked
// with the evaluator's start-up module, run, and the result main stores is
// checked; the link must resolve every reference without a message and list
// the C functions as entry points.
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

// back(6, 5, 4, 3, 2, 1) = 6 + 10 + 12 + 12 + 10 + 6 = 56; mix adds a = 1.
const char kC[] =
    "int mix(int a, int b, int c, int d, int e, int f);\n"
    "int result;\n"
    "int back(int x, int y, int z, int w, int v, int u)\n"
    "{\n"
    "    return x + 2 * y + 3 * z + 4 * w + 5 * v + 6 * u;\n"
    "}\n"
    "void main(void)\n"
    "{\n"
    "    result = mix(1, 2, 3, 4, 5, 6);\n"
    "}\n";

// Base core: a in R0, b in R1, c-f on the stack above the 2-byte return
// address. back's x and y go in R0 and R1, z, w, v, u on the stack.
const char kMixBaseCore[] =
    "        .CPU    V10\n"
    "        .IMPORT _back\n"
    "        .EXPORT _mix\n"
    "        .SECTION P,CODE,ALIGN=2\n"
    "_mix:   PUSH.W  R4\n"            // c @(4,SP) d @(6,SP) e @(8,SP) f @(10,SP)
    "        MOV.W   R0,R4\n"         // a, kept for the sum
    "        PUSH.W  R0\n"            // u = a
    "        PUSH.W  R1\n"            // v = b
    "        MOV.W   @(8,SP),R2\n"    // c
    "        PUSH.W  R2\n"            // w = c
    "        MOV.W   @(12,SP),R2\n"   // d
    "        PUSH.W  R2\n"            // z = d
    "        MOV.W   @(18,SP),R0\n"   // x = f
    "        MOV.W   @(16,SP),R1\n"   // y = e
    "        JSR     @_back\n"
    "        ADDS.W  #2,R7\n"
    "        ADDS.W  #2,R7\n"
    "        ADDS.W  #2,R7\n"
    "        ADDS.W  #2,R7\n"
    "        ADD.W   R4,R0\n"
    "        POP.W   R4\n"
    "        RTS\n"
    "        .END\n";

// Extended cores (advanced mode): a R0, b E0, c R1, d E1, e and f on the
// stack above the 4-byte return address; back's x-w in R0, E0, R1, E1.
std::string mix_extended(const char* cpu) {
    return std::string("        .CPU    ") + cpu +
           "\n"
           "        .IMPORT _back\n"
           "        .EXPORT _mix\n"
           "        .SECTION P,CODE,ALIGN=2\n"
           "_mix:   PUSH.L  ER4\n"          // e @(8,SP) f @(10,SP)
           "        MOV.W   R0,R4\n"        // a, kept for the sum
           "        PUSH.W  R0\n"           // u = a
           "        MOV.W   E0,R2\n"
           "        PUSH.W  R2\n"           // v = b
           "        MOV.W   R1,R2\n"        // z = d (E1), w = c (R1)
           "        MOV.W   E1,R1\n"
           "        MOV.W   R2,E1\n"
           "        MOV.W   @(14,SP),R0\n"  // x = f
           "        MOV.W   @(12,SP),E0\n"  // y = e
           "        JSR     @_back\n"
           "        ADDS.L  #4,ER7\n"
           "        ADD.W   R4,R0\n"
           "        POP.L   ER4\n"
           "        RTS\n"
           "        .END\n";
}

std::string show(const RunResult& r) { return r.out + r.err; }

TEST(CallPair, CompiledAndAssembledModulesCallEachOther) {
    struct Cpu {
        const char* name;
        std::string mix;
    } cpus[] = {{"V10", kMixBaseCore}, {"V20XA", mix_extended("V20XA")}, {"V480A", mix_extended("V480A")}};
    for (const Cpu& cpu : cpus) {
        SCOPED_TRACE(cpu.name);
        TempDir dir;
        RunOptions o = qztest::with_programs_on_path(dir.path());
        o.env.emplace_back("SOURCE_DATE_EPOCH", "0");
        o.unset = {"QZVCPU", "QZCC"};
        dir.write("pair.c", kC);
        dir.write("mix.src", cpu.mix);
        const std::string on_cpu = std::string("--cpu=") + cpu.name;
        RunResult w = qztest::run(QZEVAL, {on_cpu, "--sp=H'FF00", "--startup-module=s.src"}, o);
        ASSERT_EQ(w.exit_code, 0) << show(w);
        w = qztest::run(QZEVAL, {on_cpu, "--runtime-module=rt.src"}, o);
        ASSERT_EQ(w.exit_code, 0) << show(w);
        RunResult c = qztest::run("qzcc", {std::string("-CPU=") + cpu.name, "pair.c"}, o);
        ASSERT_EQ(c.exit_code, 0) << show(c);
        for (const char* m : {"s.src", "mix.src", "rt.src"}) {
            RunResult a = qztest::run("qzasm", {m}, o);
            ASSERT_EQ(a.exit_code, 0) << m << "\n" << show(a);
        }
        // The run-time routines the compiled code calls (multiplication,
        // register saves) come from the evaluator's run-time module.
        dir.write("m.sub", "INPUT s,pair,mix,rt\nSTART QZSTART(1000),P(1100),QZRT(7000),B(0E000)\n"
                           "OUTPUT m\nPRINT m\nEXIT\n");
        RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, o);
        ASSERT_EQ(l.exit_code, 0) << show(l);
        // Nothing unresolved, no message at all.
        EXPECT_EQ(l.out.find("** "), std::string::npos) << l.out;
        const std::string map = dir.read_text("m.MAP");
        for (const char* entry : {"_back", "_main"}) {
            std::size_t at = map.find(std::string(entry) + " ");
            std::size_t eol = at == std::string::npos ? at : map.find('\n', at);
            std::string line = at == std::string::npos ? "" : map.substr(at, eol - at);
            EXPECT_NE(line.find(" ENT"), std::string::npos) << entry << " in the map:\n" << map;
        }
        RunResult v = qztest::run("qzconv", {"m.ABS"}, o);
        ASSERT_EQ(v.exit_code, 0) << show(v);
        RunResult r = qztest::run(QZEVAL,
                                  {on_cpu, "--sp=H'FF00", "--ram=H'C000,H'3F00", "--map=m.MAP", "--entry=$QZSTART",
                                   "--steps=100000", "--check-sp", "--dump=_result,2", "m.MOT"},
                                  o);
        std::vector<std::string> lines = r.out_lines();
        ASSERT_FALSE(lines.empty()) << show(r);
        EXPECT_EQ(lines[0].rfind("halt: SLEEP ", 0), 0u) << show(r);
        bool found = false;
        for (const std::string& line : lines)
            if (line.rfind("_result ", 0) == 0) {
                found = true;
                EXPECT_EQ(line.substr(line.find(": ") + 2), "00 39") << r.out;   // 57
            }
        EXPECT_TRUE(found) << r.out;
    }
}

} // namespace
