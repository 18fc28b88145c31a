// The example's C programs, built by examples/build.sh with the demo's
// start-up and helper modules, run on the evaluator. The running light
// (examples/lights.c): the start-up copies the initialised data to RAM, and
// the compiled main sets up port A and the interval timer and then polls
// the timer in its loop (the evaluator has no timer, so it stays there).
// The mixed-language example (examples/weights.c and fold.src): C calls the
// assembly routine, which calls a C function back for every byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/harness/harness.h"

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

std::string dumped(const std::vector<std::string>& lines, const std::string& what) {
    for (const std::string& l : lines)
        if (l.rfind(what + " ", 0) == 0) return l.substr(l.find(": ") + 2);
    return "(no dump of " + what + ")";
}

// examples/build.sh run once for the tests below: its output folder and
// what it printed.
struct BuiltExample {
    TempDir out;
    RunResult build;
    std::string folder() const { return out.file("example"); }
    BuiltExample() {
        RunOptions o;
        o.cwd = out.path();
        o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"QZ_EXAMPLE_OUT", folder()}};
        o.unset = {"QZVCPU", "QZCC"};
        build = qztest::run("/bin/bash", {qztest::source_path("examples/build.sh"), QZ_BIN_DIR}, o);
    }
};

const BuiltExample& built_example() {
    static const BuiltExample built;
    return built;
}

TEST(EvalExample, RunningLightInCSetsUpThePortAndTheTimer) {
    if (!host::file_exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash";
    const BuiltExample& ex = built_example();
    const RunResult& b = ex.build;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("The running light in C (lights.c) linked into demo_c.MOT"), std::string::npos) << b.out;

    RunOptions o;
    o.cwd = ex.folder();
    // RAM from H'FFEF00 up to the end of the address space, with the I/O
    // registers of port A (H'FFFF20) and the timer (H'FFFF40).
    RunResult r = qztest::run(QZEVAL,
                              {"--cpu=V20XA", "--ram=H'FFEF00,H'1100", "--steps=20000", "--map=demo_c.MAP", "--check-sp",
                               "--dump=H'FFFF20,2", "--dump=H'FFFF40,6", "--dump=_step_ms,2", "--dump=_ticks,2",
                               "demo_c.MOT"},
                              o);
    std::vector<std::string> lines = r.out_lines();
    ASSERT_FALSE(lines.empty()) << r.err;
    // main never returns: the run ends at the step limit, not at a fault.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(lines[0].rfind("halt: STEP LIMIT at ", 0), 0u) << r.out;
    EXPECT_EQ(dumped(lines, "H'FFFF20"), "00 FF") << r.out;               // port A all outputs
    EXPECT_EQ(dumped(lines, "H'FFFF40"), "01 0B 00 00 00 FA") << r.out;   // started, clear+div64, no irq, 250
    EXPECT_EQ(dumped(lines, "_step_ms"), "00 FA") << r.out;               // D copied to RAM
    EXPECT_EQ(dumped(lines, "_ticks"), "00 00") << r.out;                 // B cleared, no match yet
}

// main passes the message's address and length to fold in ER0 and R1; fold
// calls weigh for each of the four bytes and returns the sum in R0, which
// main stores: 3b + 1 over 'Q', '5', H'10, H'FF is 244 + 160 + 49 + 766.
// main returns into the start-up, which stops at its SLEEP; every return
// comes back to its call with the stack where it was.
TEST(EvalExample, CCallsAssemblyThatCallsCBack) {
    if (!host::file_exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash";
    const BuiltExample& ex = built_example();
    const RunResult& b = ex.build;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    for (const char* shown : {"C calling assembly calling C (weights.c, fold.src) linked into weights.MOT",
                              "S-records (first lines of weights.MOT):", "S00E000077656967687473204D4F54E6"})
        EXPECT_NE(b.out.find(shown), std::string::npos) << shown << "\n" << b.out;

    RunOptions o;
    o.cwd = ex.folder();
    RunResult r = qztest::run(QZEVAL,
                              {"--cpu=V20XA", "--ram=H'FFEF00,H'1100", "--steps=20000", "--map=weights.MAP",
                               "--check-sp", "--dump=_result,2", "weights.MOT"},
                              o);
    std::vector<std::string> lines = r.out_lines();
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(lines[0].rfind("halt: SLEEP at ", 0), 0u) << r.out;
    EXPECT_EQ(dumped(lines, "_result"), "04 C3") << r.out;
}

} // namespace
