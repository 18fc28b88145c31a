// Compiled programs run by the test evaluator: a C source compiled by qzcc
// (fixture K, no trace), linked with the evaluator's start-up and run-time
// entry modules, converted to S-records and run from its start-up code.
// The tests write programs whose main returns 0 when every check held and
// otherwise names the first wrong one.
#pragma once

#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runk {

// What a run gave: main's value (the low 16 bits of register 0), or -1
// when a step of the chain failed (reported as a test failure).
struct Outcome {
    long value = -1;
    std::string out;   // the evaluator's report
};

inline Outcome run_main(const std::string& source, const char* cpu, bool optimize) {
    Outcome result;
    fixk::Fixture k;
    qztest::RunResult c = k.compile(source, cpu, optimize, "0");
    EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
    if (c.exit_code != 0) return result;
    qztest::RunOptions o;
    o.cwd = k.dir.path();
    const std::string cpu_option = std::string("--cpu=") + cpu;
    const std::vector<std::vector<std::string>> steps = {
        {QZEVAL, cpu_option, "--sp=H'FF00", "--startup-module=s.src"},
        {QZEVAL, cpu_option, "--runtime-module=rt.src"},
        {"qzasm", "s.src"},
        {"qzasm", "rt.src"},
    };
    for (const auto& s : steps) {
        qztest::RunResult r = qztest::run(s[0], std::vector<std::string>(s.begin() + 1, s.end()), o);
        EXPECT_EQ(r.exit_code, 0) << s[0] << " " << s[1] << "\n" << r.out << r.err;
        if (r.exit_code != 0) return result;
    }
    k.dir.write("m.sub", "INPUT s,t,rt\nSTART QZSTART(1000),P(1100),D(3000)\nOUTPUT m\nPRINT m\nEXIT\n");
    qztest::RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, o);
    EXPECT_EQ(l.exit_code, 0) << l.out;
    if (l.exit_code != 0) return result;
    qztest::RunResult v = qztest::run("qzconv", {"m.ABS"}, o);
    EXPECT_EQ(v.exit_code, 0) << v.out;
    if (v.exit_code != 0) return result;
    qztest::RunResult r =
        qztest::run(QZEVAL, {cpu_option, "--sp=H'FF00", "--ram=H'FC00,H'400", "--map=m.MAP", "--entry=$QZSTART", "m.MOT"}, o);
    result.out = r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> lines = r.out_lines();
    if (r.exit_code != 0 || lines.size() < 2) return result;
    // The first register line starts with R0 (base core) or ER0.
    const std::string& regs = lines[1];
    const std::size_t eq = regs.find('=');
    if (eq == std::string::npos) return result;
    const bool wide = regs.rfind("ER0=", 0) == 0;
    result.value = static_cast<long>(std::stoul(regs.substr(eq + 1, wide ? 8 : 4), nullptr, 16) & 0xFFFF);
    return result;
}

} // namespace runk
