// The random programs of the csmith seed list (front/tests/csmith/) run on
// the evaluator: each program the front end compiles without an error is
// made again by the generator, built with a main that keeps the program's
// checksum in the global qz_checksum (csmith.h with QZ_CSMITH_RUN), compiled
// by qzcc for every CPU type at OPTIMIZE=0 and 1, linked with the start-up
// and run-time entry modules, and run. Every build of a program must give
// one checksum, the one the host's build of the same program prints
// (csmith.h with HOST). The generator assumes a 32-bit int, but the programs
// keep their values in the fixed-width types, and on the whole list none
// computes anything else with a 16-bit int: the host's checksum is every
// sound build's, except for the few programs whose result depends on the
// byte order (kByteOrder), which must give the target's checksum.
//
// The programs are split into groups, one test each, so that ctest runs
// them side by side; a group builds the start-up and run-time modules once
// per CPU type and its builds in threads. The whole list costs some 750
// compilations: CI runs every eighth program of it (kEveryNth) and every
// program with a known fault of its own, so that a mend is seen; with
// QZ_CSMITH_ALL=1 every program runs.
//
// A failure names the program (its seed), the CPU type and the level, and
// says what differed: a compilation or link message, how the run stopped,
// or the checksum against the host's and the other builds'. For the first
// build of a program with another checksum it also names the first values
// hashed that differ from the host's (the globals, in the order main hashes
// them): a union member read after a wider member was set points at the
// byte order, a value cut to 16 bits at the width of int.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/common.h"
#include "front/tests/csmith/csmith_program.h"
#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/eval/tests/csmith_run.h"
#include "tests/harness/harness.h"

namespace {

using csrun::kCpuTypes;
using csrun::kEndlessSteps;
using csrun::kSteps;
using csrun::Outcome;
using evalrun::in_dir;
using evalrun::show;
using qztest::RunResult;
using qztest::TempDir;

constexpr int kGroups = 8;
// CI runs every kEveryNth program of those the front end compiles.
constexpr std::size_t kEveryNth = 8;

// How many of the first values that differ a trace names.
constexpr std::size_t kTraceShown = 4;

// Faults of the compiler the programs show and that are not mended yet: a
// build there that fails as `sign` says is printed as known; one that fails
// otherwise or no longer fails fails the test, so that its entry changes.
// Seed 0 stands for every program.
struct KnownFault {
    unsigned seed;
    const char* cpus;   // CPU types, separated by blanks
    int level;          // OPTIMIZE level, or -1 for both
    const char* sign;   // text of the failure
    const char* what;
};
// (A vector, so that the list may be empty.)
const std::vector<KnownFault> kKnownFaults = {};

// Programs whose checksum depends on the byte order: they read a member of
// a union other than the one last stored, and the target is big-endian
// where the host is little-endian. Every build must give the checksum
// named here, the same on every CPU type and level; the host's differs.
struct ByteOrderChecksum {
    unsigned seed;
    const char* checksum;
    const char* why;
};
const ByteOrderChecksum kByteOrder[] = {
    {81548583, "54310B5F",
     "reads the 16-bit members f1 and f3 of g_20 (union U0) after its 32-bit member f0 was set (the host's "
     "checksum 6F81F273)"},
    {1339003424, "05C508F0",
     "reads the byte members of g_16, g_102, g_123, g_124, g_137, g_233 and g_332 after a wider member was set "
     "(the host's checksum AEB3DBA7)"},
};

// The checksum every build of the program must give: the byte-order entry's,
// or the host's.
std::string wanted_checksum(unsigned seed, const std::string& host) {
    for (const ByteOrderChecksum& b : kByteOrder)
        if (b.seed == seed) return b.checksum;
    return host;
}

// The first entry for the build (a program's own entries stand before
// those for every program).
const KnownFault* known_fault(unsigned seed, const std::string& cpu, int level) {
    for (const KnownFault& k : kKnownFaults) {
        if ((k.seed == seed || k.seed == 0) && (k.level < 0 || k.level == level) && qztest::in_word_list(k.cpus, cpu))
            return &k;
    }
    return nullptr;
}

struct Program {
    unsigned seed;
    std::size_t index;   // in the seed list: picks the generator's options
};

// The programs of the list the front end compiles without an error (their
// messages in seeds.txt are warnings only): every kEveryNth of them and
// those with known faults or a byte-order checksum of their own, or all
// with QZ_CSMITH_ALL set.
std::vector<Program> programs() {
    const char* all = std::getenv("QZ_CSMITH_ALL");
    const std::size_t step = all && *all && std::string(all) != "0" ? 1 : kEveryNth;
    std::vector<Program> list;
    std::size_t clean = 0;
    const std::vector<qzcsmith::Program> seeds = qzcsmith::seed_list();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        bool error = false;
        for (int n : seeds[i].messages) error = error || n >= 2000;
        if (error) continue;
        bool own_fault = false;
        for (const KnownFault& k : kKnownFaults) own_fault = own_fault || k.seed == seeds[i].seed;
        for (const ByteOrderChecksum& b : kByteOrder) own_fault = own_fault || b.seed == seeds[i].seed;
        if (clean++ % step == 0 || own_fault) list.push_back({seeds[i].seed, i});
    }
    return list;
}

// The program made in `dir` as t.c with csmith.h and the wrapper r.c.
std::string generate(const std::string& csmith, const Program& p, const TempDir& dir) {
    std::vector<std::string> options = qzcsmith::kOptions;
    if (qzcsmith::raw_math(p.index)) options.push_back(qzcsmith::kRawMathOption);
    return csrun::generate(csmith, options, p.seed, dir);
}

// How the programs are compiled: qzcc's further options, and the OPTIMIZE
// levels built (both, unless exploring says otherwise).
struct BuildSettings {
    std::vector<std::string> options;
    std::vector<bool> levels = {false, true};
};

// One build of a program on the evaluator.
struct Build {
    const char* cpu;
    bool optimize;
    Outcome result;
};

// A program measured: the host's build, and the builds on every CPU type
// at both levels (none when `skipped` says why not).
struct Measured {
    Program program;
    Outcome host;
    std::vector<Build> builds;
    std::string skipped;
};

// Checks made before a program's builds when exploring (`gate`): its host
// build must end and the front end must take it (tried on a CPU type with
// 4-byte pointers, where the dialect refuses the most).
const char* const kGateCpu = "V20XA";

// Generates every program, runs its host build, then its builds on every
// CPU type at the levels of `settings`, `threads` jobs at a time. With
// `gate`, programs that fail the checks before the builds are skipped (the
// gate build is at the first level).
std::vector<Measured> measure(const std::string& csmith, const std::vector<Program>& programs,
                              std::map<std::string, TempDir>& support, int threads, bool gate,
                              const BuildSettings& settings) {
    std::vector<Measured> all;
    for (const Program& p : programs) all.push_back({p, {}, {}, ""});
    // One job is the host's build (cpu nullptr) or one target build.
    struct Job {
        Measured* m;
        Build* build;
    };
    auto run_jobs = [&csmith, &support, threads, &settings](std::vector<Job>& jobs) {
        std::atomic<std::size_t> next{0};
        auto worker = [&]() {
            for (std::size_t i; (i = next++) < jobs.size();) {
                Job& j = jobs[i];
                TempDir dir;
                Outcome& out = j.build ? j.build->result : j.m->host;
                out.problem = generate(csmith, j.m->program, dir);
                if (!out.problem.empty()) continue;
                if (j.build)
                    out = csrun::build_and_run(dir, support[j.build->cpu], j.build->cpu, j.build->optimize,
                                        settings.options, j.m->host.endless ? kEndlessSteps : kSteps);
                else
                    out = csrun::host_checksum(dir);
            }
        };
        std::vector<std::thread> pool;
        for (int k = 0; k < threads; ++k) pool.emplace_back(worker);
        for (std::thread& t : pool) t.join();
    };
    // The host's builds come first: whether a program ends there sets the
    // step limit of its target builds.
    std::vector<Job> jobs;
    for (Measured& m : all) jobs.push_back({&m, nullptr});
    run_jobs(jobs);
    jobs.clear();
    if (gate) {
        // The gate build is the first of the program's builds.
        for (Measured& m : all) {
            if (m.host.endless) m.skipped = "the host's build does not end";
            else if (!m.host.problem.empty()) m.skipped = m.host.problem;
            else m.builds.push_back({kGateCpu, settings.levels[0], {}});
        }
        for (Measured& m : all)
            if (m.skipped.empty()) jobs.push_back({&m, &m.builds[0]});
        run_jobs(jobs);
        jobs.clear();
        for (Measured& m : all) {
            if (!m.skipped.empty()) continue;
            const std::string errors = csrun::user_errors(m.builds[0].result.problem);
            if (!errors.empty()) {
                m.skipped = "the front end refuses it (" + errors + ")";
                m.builds.clear();
            }
        }
    }
    for (Measured& m : all) {
        if (!m.skipped.empty()) continue;
        for (const char* cpu : kCpuTypes)
            for (bool optimize : settings.levels)
                if (!gate || cpu != std::string(kGateCpu) || optimize != settings.levels[0])
                    m.builds.push_back({cpu, optimize, {}});
    }
    for (Measured& m : all)
        for (Build& b : m.builds)
            if (b.result.problem.empty() && b.result.checksum.empty()) jobs.push_back({&m, &b});
    run_jobs(jobs);
    return all;
}

// "CPU level: checksum" of every build, for the messages.
std::string build_table(const Measured& m) {
    std::string table;
    for (const Build& b : m.builds)
        table += std::string("\n  ") + b.cpu + (b.optimize ? " OPTIMIZE=1: " : " OPTIMIZE=0: ") +
                 (b.result.checksum.empty() ? "-" : b.result.checksum);
    return table;
}

// What is wrong with a build: "" when it gives the checksum wanted, or
// runs on where the host's build runs on too.
std::string build_fault(const Measured& m, const Build& b) {
    if (b.result.endless && m.host.endless) return "";
    if (!b.result.problem.empty()) return b.result.problem;
    const std::string want = wanted_checksum(m.program.seed, m.host.checksum);
    if (b.result.checksum == want) return "";
    return "checksum " + b.result.checksum + ", the host's " + m.host.checksum +
           (want != m.host.checksum ? ", by byte order " + want : std::string()) + build_table(m);
}

std::string build_name(const Measured& m, const Build& b) {
    return "csmith seed " + std::to_string(m.program.seed) + " on " + b.cpu +
           (b.optimize ? " at OPTIMIZE=1" : " at OPTIMIZE=0");
}

// Where a build's values part from the host's: the program is made again
// and the first kTraceShown values that differ are named, with their
// position in the hashing order ("" when the trace cannot tell).
std::string first_differences(const std::string& csmith, const Measured& m, const Build& b,
                              const TempDir& support, const std::vector<std::string>& options) {
    TempDir dir;
    if (!generate(csmith, m.program, dir).empty()) return "";
    return csrun::describe(
        csrun::first_differences(dir.read_text("t.c"), support, b.cpu, b.optimize, options, kTraceShown));
}

// The generator, or why the test is skipped.
std::string usable_csmith(std::string& csmith) {
    csmith = qzcsmith::find_csmith();
    if (csmith.empty()) return "csmith is not installed (Debian package csmith)";
    if (!qzcsmith::same_version(csmith))
        return std::string("csmith is not ") + qzcsmith::kVersion + ": the seed list does not name its programs";
    if (!host::file_exists("/usr/bin/cc")) return "no host C compiler";
    return "";
}

// A section's addresses read from a link map: its total when it has
// several modules, also when a page break (with the header and the
// section's attribute again) falls between its lines (gcc's test 950221-1:
// 24 KB of data and the library's 4 bytes after a page break, which were
// left out of the evaluator's RAM); a section of one module by its line,
// not by the next section's total.
TEST(EvalCsmithLayout, SectionTotalPastAPageBreak) {
    const std::string page_break = "\n                                                               PAGE :     2\n"
                                   "                QZLINK Q5 Linkage Editor Ver. 1.0\n\n"
                                   "SECTION   NAME                       START      -      END         LENGTH\n\n"
                                   "ATTRIBUTE  :   DATA  NOSHR\n\n";
    const std::string map =
        "ATTRIBUTE  :   DATA  NOSHR\n\n"
        "B                                 H'00000582    -    H'00006589   H'00006008\n"
        "                                                              r                r\n" +
        page_break +
        "                                  H'0000658A    -    H'0000658D   H'00000004\n"
        "                                                              qzlib            qzlib\n\n"
        "* TOTAL ADDRESS *                 H'00000582    -    H'0000658D   H'0000600C\n\n"
        "ATTRIBUTE  :   DATA  NOSHR\n\n"
        "D                                 H'00006590    -    H'00006591   H'00000002\n"
        "                                                              r                r\n\n"
        "ATTRIBUTE  :   DATA  NOSHR\n\n"
        "C                                 H'00006594    -    H'0000659B   H'00000008\n"
        "                                                              r                r\n"
        "                                  H'0000659C    -    H'000065A3   H'00000008\n"
        "                                                              qzlib            qzlib\n\n"
        "* TOTAL ADDRESS *                 H'00006594    -    H'000065A3   H'00000010\n";
    struct Case {
        const char* name;
        unsigned long start, end, length;
    };
    const Case cases[] = {{"B", 0x582, 0x658D, 0x600C}, {"D", 0x6590, 0x6591, 2}, {"C", 0x6594, 0x65A3, 0x10}};
    for (const Case& c : cases) {
        const csrun::MapSection m = csrun::map_section(map, c.name);
        EXPECT_TRUE(m.found) << c.name;
        EXPECT_EQ(m.start, c.start) << c.name;
        EXPECT_EQ(m.end, c.end) << c.name;
        EXPECT_EQ(m.length, c.length) << c.name;
    }
    EXPECT_EQ(csrun::stack_floor(map), 0x65A4UL);
}

// The relink's start of the uninitialised data, read from a link map.
TEST(EvalCsmithLayout, UninitialisedDataStartAfterTheInitialised) {
    const std::string map = "SECTION   NAME        START      -      END         LENGTH\n"
                            "P                     H'00001100    -    H'00004B55   H'00003A56\n"
                            "D                     H'0000A000    -    H'0000D199   H'0000319A\n"
                            "B                     H'0000C000    -    H'0000CA4B   H'00000A4C\n";
    EXPECT_EQ(csrun::bss_after_data(map), "0D19C");
    EXPECT_EQ(csrun::bss_after_data("D    H'0000A000    -    H'0000C003   H'00002004\n"), "0C004");
    EXPECT_EQ(csrun::bss_after_data("P    H'00001100    -    H'00004B55   H'00003A56\n"), "");
}

// The relink's places of the run-time entries and the constants, read from
// a link map: right after the program when the constants run into the
// initialised data (seed 3000076: 15.6 KB of constants) or the program into
// the run-time entries, else none.
TEST(EvalCsmithLayout, RunTimeEntriesAndConstantsAfterTheProgram) {
    const std::string program = "P                     H'00001100    -    H'00005A15   H'00004916\n"
                                "QZRT                  H'00008000    -    H'000081FF   H'00000200\n";
    const std::string data = "D                     H'0000A000    -    H'0000BF45   H'00001F46\n";
    const csrun::RomPlaces into_data =
        csrun::rom_after_program(program + "C                     H'00008400    -    H'0000C101   H'00003D02\n" + data);
    EXPECT_EQ(into_data.qzrt, "05A18");
    EXPECT_EQ(into_data.constants, "05C18");
    const csrun::RomPlaces fits =
        csrun::rom_after_program(program + "C                     H'00008400    -    H'00009FFF   H'00001C00\n" + data);
    EXPECT_EQ(fits.qzrt, "");
    const csrun::RomPlaces long_program = csrun::rom_after_program(
        "P                     H'00001100    -    H'00008101   H'00007002\n"
        "QZRT                  H'00008000    -    H'000081FF   H'00000200\n"
        "C                     H'00008400    -    H'000084FF   H'00000100\n" + data);
    EXPECT_EQ(long_program.qzrt, "08104");
    EXPECT_EQ(long_program.constants, "08304");
}

// The packed layout from a sizing link's lengths (seed 3000179 on V10 at
// OPTIMIZE=0: 26 KB of initialised data): every section after the one
// before from H'100, the data's RAM range for the evaluator; with 32 KB of
// initialised data the 64 KB of a normal-mode type hold it no more (the
// lengths are named), while an advanced-mode type has the data at H'10000.
TEST(EvalCsmithLayout, PackedLayoutFromTheSectionsLengths) {
    auto sizes = [](const char* data) {
        return std::string("QZSTART               H'00000000    -    H'00000009   H'0000000A\n"
                           "P                     H'00000002    -    H'00006007   H'00006006\n"
                           "QZRT                  H'00000004    -    H'000000E5   H'000000E2\n"
                           "C                     H'00000006    -    H'000013C5   H'000013C0\n") +
               data + "B                     H'0000000A    -    H'00000411   H'00000408\n";
    };
    const std::string fits = sizes("D                     H'00000008    -    H'000065ED   H'000065E6\n");
    const csrun::Layout normal = csrun::packed_layout(fits, false, false);
    EXPECT_EQ(normal.start, "QZSTART(0100),P(010C),QZRT(06114),C(061F8),D(075B8),B(0DBA0)");
    EXPECT_EQ(normal.ram, "--ram=H'75B8,H'69F0");
    EXPECT_EQ(normal.problem, "");
    EXPECT_EQ(csrun::packed_layout(fits, false, true).start, normal.start);
    const csrun::Layout indirect = csrun::packed_layout(
        fits + "$INDIRECT             H'0000000C    -    H'0000001B   H'00000010\n", true, false);
    EXPECT_EQ(indirect.start, "$INDIRECT(0080)," + normal.start);
    // A table longer than the 128 bytes from H'80 (47 functions of 4 bytes,
    // gcc's execute/20020307-1) ends at H'FF; one longer than 256 bytes
    // does not fit.
    const csrun::Layout long_table = csrun::packed_layout(
        fits + "$INDIRECT             H'0000000C    -    H'000000C7   H'000000BC\n", true, true);
    EXPECT_EQ(long_table.start, "$INDIRECT(0044)," + normal.start);
    const csrun::Layout too_long = csrun::packed_layout(
        fits + "$INDIRECT             H'0000000C    -    H'0000011B   H'00000110\n", true, true);
    EXPECT_EQ(too_long.start, "");
    EXPECT_EQ(too_long.problem,
              "does not fit: its $INDIRECT table, H'110 bytes, is longer than the first H'100 bytes that @@aa:8 "
              "reaches");

    const std::string big = sizes("D                     H'00000008    -    H'00008007   H'00008000\n");
    const csrun::Layout no_fit = csrun::packed_layout(big, false, false);
    EXPECT_EQ(no_fit.start, "");
    EXPECT_EQ(no_fit.problem,
              "does not fit the CPU type's 64 KB: its sections need H'F8BA bytes from H'100 with H'1000 bytes of "
              "stack below H'FF00 (start-up code H'A, program H'6006, run-time entries H'E2, constants H'13C0, "
              "initialised data H'8000, uninitialised data H'408)");
    const csrun::Layout wide = csrun::packed_layout(big, false, true);
    EXPECT_EQ(wide.start, "QZSTART(0100),P(010C),QZRT(06114),C(061F8),D(010000),B(018000)");
    EXPECT_EQ(wide.ram, "--ram=H'10000,H'8408");
}

// The packed layout of an -ABS16 build on V20XA (seed 3000179): the data
// that 16-bit addresses reach in the top 32 KB, the rest low; 31 KB of
// them fit there no more.
TEST(EvalCsmithLayout, PackedLayoutOfAnAbs16Build) {
    auto sizes = [](const char* abs16_data) {
        return std::string("QZSTART               H'00000000    -    H'0000000B   H'0000000C\n"
                           "P                     H'00000002    -    H'00004A97   H'00004A96\n"
                           "QZRT                  H'00000004    -    H'000000E5   H'000000E2\n"
                           "C                     H'00000006    -    H'00001355   H'00001350\n"
                           "D                     H'00000008    -    H'00000DBF   H'00000DB8\n") +
               abs16_data + "$ABS16B               H'00006936    -    H'00006D3D   H'00000408\n";
    };
    const csrun::Layout fits =
        csrun::packed_layout(sizes("$ABS16D               H'00000DC0    -    H'00006935   H'00005B76\n"), false,
                             true, 0xFF8000);
    EXPECT_EQ(fits.start, "QZSTART(0100),P(010C),QZRT(04BA4),C(04C88),D(05FD8),$ABS16D(0FF8000),$ABS16B(0FFDB78)");
    EXPECT_EQ(fits.ram, "--ram=H'5FD8,H'DB8");
    const csrun::Layout no_fit =
        csrun::packed_layout(sizes("$ABS16D               H'00000DC0    -    H'000089BF   H'00007C00\n"), false,
                             true, 0xFF8000);
    EXPECT_EQ(no_fit.start, "");
    EXPECT_EQ(no_fit.problem.substr(0, 60), "does not fit the top 32 KB that 16-bit addresses reach: its ");
}

// When the fixed places give way to the packed layout: data that reach the
// stack's room below H'FF00.
TEST(EvalCsmithLayout, DataPastTheStacksRoom) {
    EXPECT_FALSE(csrun::data_past_stack_room("D     H'0000A000    -    H'0000BF45   H'00001F46\n"
                                             "B     H'0000C000    -    H'0000EEFF   H'00002F00\n"));
    EXPECT_TRUE(csrun::data_past_stack_room("D     H'0000A000    -    H'0000BF45   H'00001F46\n"
                                            "B     H'0000C000    -    H'0000EF00   H'00002F01\n"));
    EXPECT_TRUE(csrun::data_past_stack_room("D     H'0000A000    -    H'000105E5   H'000065E6\n"));
}

// A program whose stack needs more than the 24 KB between H'A000 and the
// stack's top (gcc's test 921202-1: 24.6 KB of local arrays) runs with the
// stack reaching down to the sections below it: packed low on a type in
// normal mode, its data above the stack on one in advanced mode. The
// evaluator's RAM must hold all of that room, else the stack leaves it with
// a bus error before it reaches the floor. A stack that the room left by
// the data does not hold is counted as not fitting, with its reason.
TEST(EvalCsmithLayout, DeepStackHasTheRoomBelowIt) {
    struct Case {
        const char* cpu;
        bool optimize;
        long frame;     // bytes of the local array
        long data;      // bytes of uninitialised data, in two arrays
        bool fits;
    };
    const Case cases[] = {
        {"V10", true, 4000, 0, true},        // the fixed places take it
        {"V10", false, 24700, 0, true},      // packed low
        {"V20XN", true, 24700, 0, true},
        {"V480N", false, 30000, 0, true},
        {"V20XA", false, 24700, 0, true},    // the data above the stack
        {"V480A", true, 24700, 0, true},
        {"V400A", true, 40000, 0, true},     // a frame past 32 KB
        {"V400N", true, 30000, 36000, false}, // 30 KB of stack above 36 KB of data
        {"V20XA", true, 30000, 36000, true},
    };
    std::map<std::string, TempDir> support;
    ASSERT_EQ(csrun::build_all_support(support), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + (c.optimize ? "" : " OPTIMIZE=0") + ", frame " + std::to_string(c.frame) +
                     ", data " + std::to_string(c.data));
        TempDir dir;
        const std::string frame = std::to_string(c.frame), half = std::to_string(c.data / 2);
        std::string text = "unsigned long qz_checksum;\n";
        if (c.data) text += "char g1[" + half + "], g2[" + half + "];\n";
        text += "void touch(char *p, long n) { p[0] += 1; p[n - 1] += 2; }\n"
                "int unproto();\n"
                "int deep(void) { char a[" + frame + "]; int i = 5; a[0] = 1; a[" + frame + " - 1] = 2; touch(a, " +
                frame + "L); return a[0] == 2 && a[" + frame + " - 1] == 4 && i == 5 && unproto(a) == 7; }\n"
                "int unproto(p) char *p; { return 7; }\n"
                "void main(void) { " + std::string(c.data ? "g1[" + half + " - 1] = 1; g2[0] = 2; " : "") +
                "qz_checksum = deep() ? 0x600D : 0xBAD; }\n";
        dir.write("r.c", text);
        const Outcome out = csrun::build_and_run(dir, support[c.cpu], c.cpu, c.optimize, {}, kEndlessSteps);
        if (c.fits) {
            EXPECT_EQ(out.checksum, "0000600D") << out.problem;
        } else {
            EXPECT_EQ(out.stop, csrun::Stop::fit) << out.problem;
            EXPECT_NE(out.problem.find("its stack needs more than the H'"), std::string::npos) << out.problem;
        }
    }
}

// A program that runs past H'A000 into the initialised data is relinked
// with the run-time entries and the constants right after it. When the
// constants then start at H'C000, where the uninitialised data do, the
// relink fails with 214 DUPLICATE START ADDRESS SPECIFIED (a generated
// program of long functions under -SPEED on V480A and V400A was called a
// link error), and the packed layout must take the program as it takes
// every other that the places do not. The program is padded until its
// constants land there.
TEST(EvalCsmithLayout, ConstantsMovedToWhereTheUninitialisedDataStart) {
    const std::string cpu = "V480A";
    TempDir support;
    ASSERT_EQ(evalrun::build_support(support, "--cpu=" + cpu, csrun::kSp), "");
    // Some 41 KB of code: 20 functions of 115 statements over a global
    // array, a function `fill` of `statements` more, `pads` empty functions;
    // constants and initialised data beside them.
    auto statements_of = [](const std::string& name, int count) {
        std::string text = "void " + name + "(void)\n{\n";
        for (int k = 0; k < count; ++k)
            text += "    g[" + std::to_string(k % 16) + "] += g[" + std::to_string((k * 7 + name.size()) % 16) +
                    "] ^ " + std::to_string(k) + ";\n";
        return text + "}\n";
    };
    std::string filler = "unsigned long qz_checksum;\nunsigned int g[16];\n"
                         "const unsigned int k[4] = {1, 2, 3, 4};\nunsigned int d = 5;\n";
    for (int f = 0; f < 20; ++f) filler += statements_of("f" + std::to_string(f), 115);
    auto program = [&](int statements, int pads) {
        std::string text = filler + statements_of("fill", statements);
        for (int e = 0; e < pads; ++e) text += "void e" + std::to_string(e) + "(void) { }\n";
        text += "void main(void)\n{\n    fill();\n";
        for (int f = 0; f < 20; ++f) text += "    f" + std::to_string(f) + "();\n";
        return text + "    qz_checksum = (g[3] + k[d & 3]) | 0x600D0000UL;\n}\n";
    };
    // Where the relink puts the constants of such a program: the places
    // rom_after_program reads off the map of the link at the fixed places,
    // which the program overlaps.
    auto moved_constants = [&](int statements, int pads, unsigned long& at) {
        TempDir first;
        first.write("r.c", program(statements, pads));
        if (std::string problem = evalrun::compile(first, cpu, true, {}, "r.c"); !problem.empty()) return problem;
        first.write("m.sub", "INPUT " + support.file("s") + ",r," + support.file("rt") + "\n" + csrun::kStartCode +
                                 ",QZRT(8000),C(08400),D(0A000),B(0C000)\nOUTPUT m\nPRINT m\nEXIT\n");
        const RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(first));
        if (show(l).find(csrun::kOverlap) == std::string::npos) return "no overlap at the fixed places\n" + show(l);
        const csrun::RomPlaces moved = csrun::rom_after_program(first.read_text("m.MAP"));
        if (moved.constants.empty()) return "the relink moves nothing\n" + first.read_text("m.MAP");
        at = std::stoul(moved.constants, nullptr, 16);
        return std::string();
    };
    // The statements of `fill` bring the constants to within a few dozen
    // bytes below H'C000; each pad then moves the program's end by 2 bytes
    // (an RTS), the constants by 0 or 4.
    unsigned long at = 0, at10 = 0;
    ASSERT_EQ(moved_constants(0, 0, at), "");
    ASSERT_EQ(moved_constants(10, 0, at10), "");
    ASSERT_GT(at, 0xA000UL);
    ASSERT_LT(at10, 0xBF00UL) << "the filler is too long for the test";
    int statements = static_cast<int>((0xC000UL - 64 - at) * 10 / (at10 - at)), pads = 0;
    ASSERT_EQ(moved_constants(statements, pads, at), "");
    while (at > 0xC000 - 8 && statements > 0) ASSERT_EQ(moved_constants(--statements, pads, at), "");
    for (int tries = 0; at != 0xC000 && tries < 4; ++tries) {
        pads += static_cast<int>((0xC000L - static_cast<long>(at)) / 2);
        ASSERT_EQ(moved_constants(statements, pads, at), "");
    }
    ASSERT_EQ(at, 0xC000UL) << statements << " statements, " << pads << " pads";
    TempDir dir;
    dir.write("r.c", program(statements, pads));
    const Outcome out = csrun::build_and_run(dir, support, cpu, true, {}, kEndlessSteps);
    EXPECT_EQ(out.checksum.substr(0, 4), "600D") << out.problem;
    // The packed layout took it: the program starts low.
    EXPECT_EQ(csrun::map_section(dir.read_text("m.MAP"), "QZSTART").start, 0x100UL) << dir.read_text("m.MAP");
}

// The host build's count of basic blocks, which tells a program longer
// than the step limit from a build that runs on: a loop of 1000 rounds runs
// some 2000 blocks.
TEST(EvalCsmithHostBlocks, CountsTheBlocksUpToTheLimit) {
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    dir.write("t.c", "int main(void)\n{\n    volatile int i;\n    for (i = 0; i < 1000; ++i)\n        ;\n"
                     "    return 0;\n}\n");
    EXPECT_TRUE(csrun::host_blocks_reach(dir, 1500));
    EXPECT_FALSE(csrun::host_blocks_reach(dir, 5000));
}

// A program in the generator's form that hashes more values than one run's
// trace holds, with a member of a union read in another width (which the
// big-endian target reads from the other end) only in the second and third
// 512: the trace names them, at their places in the hashing order (seeds
// 3000236 and 3000299 of the campaign differ by byte order only from value
// 649 and 653 on).
const char* const kLongTrace = R"(#include "csmith.h"
union U0 { uint32_t f0; uint8_t f1; uint16_t f3; };
static union U0 g_1 = {0x493AA1A8UL};
int main(int argc, char *argv[])
{
    uint32_t i;
    int print_hash_value = 0;
    if (argc == 2 && strcmp(argv[1], "1") == 0) print_hash_value = 1;
    platform_main_begin();
    crc32_gentab();
    for (i = 0; i < 600; i++)
        transparent_crc(i * 0x10001UL, "g_0[i]", print_hash_value);
    transparent_crc(g_1.f1, "g_1.f1", print_hash_value);
    for (i = 0; i < 430; i++)
        transparent_crc(i, "g_2[i]", print_hash_value);
    transparent_crc(g_1.f3, "g_1.f3", print_hash_value);
    transparent_crc(g_1.f0, "g_1.f0", print_hash_value);
    platform_main_end(crc32_context ^ 0xFFFFFFFFUL, print_hash_value);
    return 0;
}
)";

TEST(EvalCsmithTrace, DifferencesPastTheFirstTraceWindow) {
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir support;
    ASSERT_EQ(evalrun::build_support(support, "--cpu=V20XA", csrun::kSp), "");
    const std::vector<csrun::Difference> found = csrun::first_differences(kLongTrace, support, "V20XA", false, {}, 4);
    ASSERT_EQ(found.size(), 2u) << csrun::describe(found);
    EXPECT_EQ(found[0].index, 600u);
    EXPECT_EQ(found[0].name, "g_1.f1");
    EXPECT_EQ(found[0].host, 0xA8u);
    EXPECT_EQ(found[0].build, 0x49u);
    EXPECT_EQ(found[1].index, 1031u);
    EXPECT_EQ(found[1].name, "g_1.f3");
    EXPECT_EQ(found[1].host, 0xA1A8u);
    EXPECT_EQ(found[1].build, 0x493Au);
    // Asked for one, the trace stops at the first.
    EXPECT_EQ(csrun::first_differences(kLongTrace, support, "V20XA", true, {}, 1).size(), 1u);
}

class EvalCsmith : public ::testing::TestWithParam<int> {};

// The programs index, index + kGroups, ... of those the test runs.
TEST_P(EvalCsmith, EveryBuildGivesTheHostsChecksum) {
    std::string csmith;
    if (const std::string why = usable_csmith(csmith); !why.empty()) GTEST_SKIP() << why;

    std::vector<Program> mine;
    const std::vector<Program> all = programs();
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < all.size(); i += kGroups) mine.push_back(all[i]);
    if (mine.empty()) GTEST_SKIP() << "no program in this group";

    std::map<std::string, TempDir> support;
    ASSERT_EQ(csrun::build_all_support(support), "");
    int compared = 0;
    for (const Measured& m : measure(csmith, mine, support, 3, false, BuildSettings{})) {
        if (!m.host.endless) EXPECT_EQ(m.host.problem, "") << "csmith seed " << m.program.seed;
        // The first build of the program with another checksum is traced.
        bool traced = false;
        for (const Build& b : m.builds) {
            const std::string what = build_name(m, b);
            const KnownFault* known = known_fault(m.program.seed, b.cpu, b.optimize ? 1 : 0);
            const std::string fault = build_fault(m, b);
            if (b.result.endless && m.host.endless)
                std::printf("does not end: %s (nor does the host's build)\n", what.c_str());
            else if (fault.empty())
                ++compared;
            if (fault.empty()) {
                if (known)
                    ADD_FAILURE() << what << " no longer shows the known fault (" << known->what << "): remove its entry";
            } else if (known && fault.find(known->sign) != std::string::npos) {
                std::printf("known fault: %s: %s\n", what.c_str(), known->what);
            } else if (!traced && b.result.problem.empty() && !m.host.checksum.empty()) {
                traced = true;
                ADD_FAILURE() << what << ": " << fault << first_differences(csmith, m, b, support[b.cpu], {});
            } else {
                ADD_FAILURE() << what << ": " << fault;
            }
        }
    }
    std::printf("%d builds gave the checksum wanted\n", compared);
}

INSTANTIATE_TEST_SUITE_P(Groups, EvalCsmith, ::testing::Range(0, kGroups));

// Exploring new programs: QZ_CSMITH_EVAL_SEEDS=FIRST-LAST (or one seed)
// makes the programs of those seeds, each with the options the seed list
// gives the program at the same position (FIRST at position 0), and runs
// them as the test above does on every build. Programs the front end
// refuses or whose host build does not end are skipped; every build that
// differs is reported, and the test fails if any does. QZ_CSMITH_EVAL_JOBS
// sets how many builds run at once (2), QZ_CSMITH_EVAL_LEVEL=0 or 1 builds
// at that OPTIMIZE level only, and QZ_CSMITH_EVAL_OPTIONS gives qzcc
// further options, separated by blanks (e.g. -SPEED=REGISTER).
TEST(EvalCsmithExplore, Seeds) {
    const char* range = std::getenv("QZ_CSMITH_EVAL_SEEDS");
    if (!range || !*range) GTEST_SKIP() << "set QZ_CSMITH_EVAL_SEEDS=FIRST-LAST to explore";
    std::string csmith;
    if (const std::string why = usable_csmith(csmith); !why.empty()) GTEST_SKIP() << why;
    const std::string r = range;
    const std::size_t dash = r.find('-');
    const unsigned first = static_cast<unsigned>(std::stoul(r.substr(0, dash)));
    const unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(r.substr(dash + 1)));
    ASSERT_LE(first, last) << range;
    const char* jobs = std::getenv("QZ_CSMITH_EVAL_JOBS");
    const int threads = jobs && *jobs ? std::max(1, std::atoi(jobs)) : 2;
    std::vector<Program> seeds;
    for (unsigned s = first; s <= last && s >= first; ++s) seeds.push_back({s, s - first});
    BuildSettings settings;
    if (const char* level = std::getenv("QZ_CSMITH_EVAL_LEVEL"); level && *level) {
        ASSERT_TRUE(std::string(level) == "0" || std::string(level) == "1") << "QZ_CSMITH_EVAL_LEVEL=" << level;
        settings.levels = {std::string(level) == "1"};
    }
    if (const char* options = std::getenv("QZ_CSMITH_EVAL_OPTIONS")) {
        std::stringstream words(options);
        for (std::string w; words >> w;) settings.options.push_back(w);
    }

    std::map<std::string, TempDir> support;
    ASSERT_EQ(csrun::build_all_support(support), "");
    int built = 0, compared = 0;
    for (const Measured& m : measure(csmith, seeds, support, threads, true, settings)) {
        if (!m.skipped.empty()) {
            std::printf("skipped: csmith seed %u: %s\n", m.program.seed, m.skipped.c_str());
            continue;
        }
        ++built;
        // The first build of the program with another checksum is traced.
        bool traced = false;
        for (const Build& b : m.builds) {
            const std::string fault = build_fault(m, b);
            const std::string errors = b.result.checksum.empty() ? csrun::user_errors(b.result.problem) : "";
            if (fault.empty()) ++compared;
            else if (!errors.empty())
                std::printf("refused: %s: the front end's errors %s\n", build_name(m, b).c_str(), errors.c_str());
            else if (!traced && b.result.problem.empty() && !m.host.checksum.empty()) {
                traced = true;
                ADD_FAILURE() << build_name(m, b) << ": " << fault
                              << first_differences(csmith, m, b, support[b.cpu], settings.options);
            } else {
                ADD_FAILURE() << build_name(m, b) << ": " << fault;
            }
        }
    }
    std::printf("%d programs built, %d builds gave the checksum wanted\n", built, compared);
}

} // namespace
