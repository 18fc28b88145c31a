// Compiled programs run by the test evaluator: a C source compiled by qzcc
// (fixture K, no trace), linked with the evaluator's start-up and run-time
// entry modules, converted to S-records and run from its start-up code.
// The tests write programs whose main returns 0 when every check held and
// otherwise names the first wrong one.
#pragma once

#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace runk {

// What a run gave: main's value (the low 16 bits of register 0), or -1
// when a step of the chain failed (reported as a test failure).
struct Outcome {
    long value = -1;
    std::string out;   // the evaluator's report

    // The bytes of a dumped symbol as the evaluator prints them ("11 22"),
    // or a text saying there is no such dump.
    std::string dumped(const std::string& name) const {
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            const std::size_t colon = line.find(':');
            if (line.rfind(name + " ", 0) == 0 && colon != std::string::npos && colon + 2 <= line.size())
                return line.substr(colon + 2);
            at = end + 1;
        }
        return "(no dump of " + name + ")";
    }
};

// The evaluator's start-up (stack at 0xFF00) and run-time entry modules for
// `cpu`, assembled (s.OBJ, rt.OBJ): every run links the same ones, so they
// are made once for all the test programs (qztest::shared_files). The
// directory that holds them, or "" with a test failure when a step fails.
inline std::string support_modules(const char* cpu) {
    const std::string cpu_option = std::string("--cpu=") + cpu;
    const std::vector<std::vector<std::string>> steps = {
        {QZEVAL, cpu_option, "--sp=H'FF00", "--startup-module=s.src"},
        {QZEVAL, cpu_option, "--runtime-module=rt.src"},
        {"qzasm", "s.src"},
        {"qzasm", "rt.src"},
    };
    std::string problem;
    const std::string dir = qztest::shared_files(
        std::string("run_k support ") + cpu, {QZEVAL, qztest::bin("qzasm")},
        [&steps](const std::string& in) -> std::string {
            qztest::RunOptions o;
            o.cwd = in;
            for (const auto& s : steps) {
                qztest::RunResult r = qztest::run(s[0], std::vector<std::string>(s.begin() + 1, s.end()), o);
                if (r.exit_code != 0) return s[0] + " " + s[1] + "\n" + r.out + r.err;
            }
            return "";
        },
        problem);
    EXPECT_EQ(problem, "");
    return dir;
}

// Compiles `source` for `cpu` with qzcc's further `options`, links it with
// the code at 0x1100, initialised data at 0x3000 (or at `data`, for a
// program with more code) and the zeroed data in RAM at 0xFA00 (up to the
// stack below 0xFF00; with -INDIRECT its call table at 0x80), runs it, and
// dumps each "symbol,length" of `dumps`. `extra` is qzgen's EXTRA word,
// which further EXTRA items may follow ("0,m=4000000" also sets qzopt's).
// A division by zero stops the run (ZERO DIVIDE).
inline Outcome run_main(const std::string& source, const char* cpu, bool optimize,
                        const std::vector<std::string>& options = {}, const std::vector<std::string>& dumps = {},
                        const char* data = "3000", const char* extra = "0") {
    Outcome result;
    fixk::Fixture k;
    qztest::RunResult c = k.compile(source, cpu, optimize, extra, false, options);
    EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
    if (c.exit_code != 0) return result;
    qztest::RunOptions o;
    o.cwd = k.dir.path();
    const std::string cpu_option = std::string("--cpu=") + cpu;
    const std::string support = support_modules(cpu);
    if (support.empty()) return result;
    const std::string copied = qztest::copy_files(support, k.dir, {"s.OBJ", "rt.OBJ"});
    EXPECT_EQ(copied, "");
    if (!copied.empty()) return result;
    // Calls compiled with -INDIRECT go through the $INDIRECT table, which
    // must lie in the first 256 bytes.
    bool indirect = false;
    for (const std::string& m : options) indirect = indirect || m == "-INDIRECT";
    k.dir.write("m.sub", std::string("INPUT s,t,rt\nSTART ") + (indirect ? "$INDIRECT(0080)," : "") +
                             "QZSTART(1000),P(1100),D(" + data +
                             "),B(0FA00)\nOUTPUT m\nPRINT m\nEXIT\n");
    qztest::RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, o);
    EXPECT_EQ(l.exit_code, 0) << l.out;
    if (l.exit_code != 0) return result;
    qztest::RunResult v = qztest::run("qzconv", {"m.ABS"}, o);
    EXPECT_EQ(v.exit_code, 0) << v.out;
    if (v.exit_code != 0) return result;
    // An integer division by zero stops the run: the programs never divide
    // by zero themselves, so only code that divides where the source does
    // not (a division moved out of the test that guards it) can.
    std::vector<std::string> args = {cpu_option, "--sp=H'FF00", "--ram=H'FA00,H'600", "--map=m.MAP",
                                     "--entry=$QZSTART", "--check-sp", "--check-divide"};
    for (const std::string& d : dumps) args.push_back("--dump=" + d);
    args.push_back("m.MOT");
    qztest::RunResult r = qztest::run(QZEVAL, args, o);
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

// A program of numbered checks after its global declarations: main runs
// them in order and returns the number of the first that went wrong, 0
// when all held.
class Checks {
public:
    explicit Checks(std::string globals) : globals_(std::move(globals)) {}

    // Check n: `wrong_when` is the start of a statement that ends in
    // "return n;" and returns when the check went wrong.
    void add(const std::string& wrong_when, const std::string& name) {
        names_.push_back(name);
        body_ += "    " + wrong_when + " return " + std::to_string(names_.size()) + ";\n";
    }
    // `expr` has the value `value`.
    void equal(const std::string& expr, const std::string& value) {
        add("if ((" + expr + ") != (" + value + "))", expr);
    }
    // `cond` decides a branch: taken when `taken`.
    void branch(const std::string& cond, bool taken) {
        if (taken) add("if (" + cond + ") {} else", "branch on " + cond);
        else add("if (" + cond + ")", "no branch on " + cond);
    }

    std::string source() const { return globals_ + "int main(void)\n{\n" + body_ + "    return 0;\n}\n"; }
    // The check that main's value names.
    std::string name(long value) const {
        if (value <= 0) return "(none)";
        if (static_cast<std::size_t>(value) > names_.size()) return "(unknown)";
        return names_[static_cast<std::size_t>(value - 1)];
    }

private:
    std::string globals_;
    std::string body_;
    std::vector<std::string> names_;
};

struct Target {
    const char* cpu;
    bool optimize;
};

inline std::string target_name(const Target& t) { return std::string(t.cpu) + (t.optimize ? " optimized" : " OPTIMIZE=0"); }

// Runs the checks on every target; each run must end with every check held.
inline void expect_checks_hold(const Checks& checks, std::initializer_list<Target> targets,
                               const std::vector<std::string>& options = {}) {
    const std::string source = checks.source();
    for (const Target& t : targets) {
        SCOPED_TRACE(target_name(t));
        Outcome r = run_main(source, t.cpu, t.optimize, options);
        EXPECT_EQ(r.value, 0) << "wrong: " << checks.name(r.value) << "\n" << r.out;
    }
}

// Runs the checks for each CPU type of `cpus` with the qzcc `options`;
// each run must end with every check held.
inline void expect_checks_hold_on(const Checks& checks, std::initializer_list<const char*> cpus, bool optimize,
                                  const std::vector<std::string>& options = {}) {
    const std::string source = checks.source();
    for (const char* cpu : cpus) {
        SCOPED_TRACE(cpu);
        Outcome r = run_main(source, cpu, optimize, options);
        EXPECT_EQ(r.value, 0) << "wrong: " << checks.name(r.value) << "\n" << r.out;
    }
}

// Every CPU type, for programs whose checks hold on each of them.
inline const std::initializer_list<const char*> kEveryCpu = {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};

// Compiles a program whose main returns 0 when all its checks hold (each
// failed check returns its own number) for each CPU type, runs it, and
// expects 0.
inline void expect_main_returns_zero(const std::string& source, std::initializer_list<const char*> cpus, bool optimize,
                                     const std::vector<std::string>& options = {}) {
    for (const char* cpu : cpus) {
        SCOPED_TRACE(cpu);
        Outcome r = run_main(source, cpu, optimize, options);
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

// The qzcc option sets under which a program's checks must hold as they do
// without options: each speed setting, switch tables, calls through the
// $INDIRECT table, EEPMOV block moves, 16-bit absolute data addresses.
// A parameterised test runs each set as a test of its own.
inline const std::vector<std::vector<std::string>> kOptionSets = {
    {}, {"-SPEED"}, {"-SPEED=INLINE"}, {"-SPEED=REGISTER"}, {"-SPEED=LOOP"},
    {"-CASE=TABLE"}, {"-INDIRECT"}, {"-EEPMOV"}, {"-ABS16"},
};

// The test name of an option set: "none", or the options without their
// dashes, "=" written as "_" ("SPEED_INLINE").
inline std::string option_set_name(const testing::TestParamInfo<std::vector<std::string>>& info) {
    std::string name;
    for (const std::string& o : info.param) {
        if (!name.empty()) name += "_";
        for (char c : o) {
            if (c == '=') name += '_';
            else if (c != '-') name += c;
        }
    }
    return name.empty() ? "none" : name;
}

// expect_main_returns_zero on every CPU type, unoptimised and optimised,
// with the qzcc `options`.
inline void expect_main_returns_zero_on_every_cpu(const std::string& source, const std::vector<std::string>& options) {
    for (bool optimize : {false, true}) {
        SCOPED_TRACE(optimize ? "optimized" : "OPTIMIZE=0");
        expect_main_returns_zero(source, kEveryCpu, optimize, options);
    }
}

// As above without options, then optimised with the one `option` (such as
// -SPEED) on every CPU type.
inline void expect_main_returns_zero_then_with(const std::string& source, const char* option) {
    expect_main_returns_zero_on_every_cpu(source, {});
    SCOPED_TRACE(option);
    expect_main_returns_zero(source, kEveryCpu, true, {option});
}

} // namespace runk
