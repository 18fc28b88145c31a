// The chain that takes a C program to a run on the evaluator, shared by the
// tests that run compiled programs: the evaluator's start-up and run-time
// entry modules for a CPU setting, and qzcc for a CPU type, either whole or
// (for settings no qzcc option gives) writing only the control file, which
// is then changed and the passes run one by one; the host's build of a
// tests/qzt.h program; and the link, conversion and run of a compiled one
// with its globals dumped.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "host/host.h"
#include "tests/harness/harness.h"

namespace evalrun {

// The built programs on PATH, where qzcc finds its passes, and a fixed
// time stamp.
inline qztest::RunOptions in_dir(const qztest::TempDir& dir) {
    qztest::RunOptions o = qztest::with_programs_on_path(dir.path());
    o.env.emplace_back("SOURCE_DATE_EPOCH", "0");
    return o;
}

inline std::string show(const qztest::RunResult& r) { return r.out + r.err; }

// The start-up (s.src, stack pointer `sp`) and run-time entry (rt.src)
// modules assembled in `dir` for the evaluator's `cpu_option` (--cpu=NAME
// or --cpu-code=0); "" or what failed. They are made once for all the test
// programs (qztest::shared_files) and copied into `dir`.
inline std::string build_support(const qztest::TempDir& dir, const std::string& cpu_option, const char* sp) {
    std::string problem;
    const std::string made = qztest::shared_files(
        "evalrun support " + cpu_option + " " + sp, {QZEVAL, qztest::bin("qzasm")},
        [&cpu_option, sp](const std::string& in) -> std::string {
            qztest::RunOptions o = qztest::with_programs_on_path(in);
            o.env.emplace_back("SOURCE_DATE_EPOCH", "0");
            qztest::RunResult w1 = qztest::run(QZEVAL, {cpu_option, sp, "--startup-module=s.src"}, o);
            qztest::RunResult w2 = qztest::run(QZEVAL, {cpu_option, "--runtime-module=rt.src"}, o);
            if (w1.exit_code != 0 || w2.exit_code != 0) return "qzeval cannot write its modules\n" + show(w1) + show(w2);
            for (const char* m : {"s.src", "rt.src"}) {
                qztest::RunResult a = qztest::run("qzasm", {m}, o);
                if (a.exit_code != 0) return std::string("qzasm ") + m + "\n" + show(a);
            }
            return "";
        },
        problem);
    if (made.empty()) return problem;
    return qztest::copy_files(made, dir);
}

// A build of a program: its name in messages, the level and further qzcc
// options.
struct Build {
    const char* label;
    bool optimize;
    std::vector<std::string> options;
};

// The three levels every CPU type is built at by the tests that judge
// compiled code against the host's build.
inline const Build kLevelBuilds[] = {
    {"OPTIMIZE=0", false, {}},
    {"OPTIMIZE=1", true, {}},
    {"-SPEED", true, {"-SPEED"}},
};

// Values of `width` bytes each from a dump or a printed array ("HH HH ..."),
// each value's bytes run together as the target holds them.
inline std::vector<std::string> values_of(const std::string& bytes, int width) {
    std::vector<std::string> values;
    std::stringstream in(bytes);
    std::string value, byte;
    for (int i = 0; in >> byte;) {
        value += byte;
        if (++i % width == 0) {
            values.push_back(value);
            value.clear();
        }
    }
    return values;
}

// Changes the control file before the passes run.
using ControlChange = std::function<void(cm_cominf&)>;

// qzcc -CPU=`cpu` on `source` in `dir` with the further `options`
// (-OPTIMIZE=0 when not `optimize`); "" or what failed. With `change`, qzcc
// only writes the control file (EXTRA c=5), `change` is applied to it and the
// passes run one by one, as qzcc would run them.
inline std::string compile(const qztest::TempDir& dir, const std::string& cpu, bool optimize,
                           const std::vector<std::string>& options, const std::string& source,
                           const ControlChange& change = {}) {
    std::vector<std::string> args = {"-CPU=" + cpu};
    if (!optimize) args.push_back("-OPTIMIZE=0");
    args.insert(args.end(), options.begin(), options.end());
    if (change) args.push_back("-EXTRA=(c=5)");
    args.push_back(source);
    qztest::RunResult c = qztest::run("qzcc", args, in_dir(dir));
    if (c.exit_code != 0) return "qzcc failed\n" + show(c);
    if (!change) return "";

    const std::string base = source.substr(0, source.size() - 2);
    const std::string ilc = dir.file(base + ".ilc");
    cm_extra extra;
    cm_cominf block;
    cm_control_text text;
    if (cm_read_control_file(ilc, extra, block, text) != 0) return "cannot read " + base + ".ilc";
    change(block);
    std::remove(ilc.c_str());
    if (cm_write_control_file(ilc, extra, block, text) != 0) return "cannot write " + base + ".ilc";
    std::vector<const char*> passes = {"qzfront", "qzopt", "qzgen"};
    if (optimize) passes.push_back("qzpeep");
    passes.push_back("qzemit");
    for (const char* pass : passes) {
        qztest::RunResult r = qztest::run(pass, {"-v", "BS1.0E", base + ".ilc"}, in_dir(dir));
        // A pass ends with 1 after success, 3 or 5 with a warning.
        if (r.exit_code < 1 || r.exit_code > 6) return std::string(pass) + " failed\n" + show(r);
    }
    std::remove(ilc.c_str());
    return "";
}

// Where the pieces of a tests/qzt.h program go: start-up code, the program,
// the run-time entries, constants, initialised data and uninitialised data,
// the stack below H'FF00 in the RAM from H'C000.
inline const char* kStart = "START QZSTART(1000),P(1100),QZRT(7000),C(8000),D(0C000),B(0E000)";
inline const char* kRam = "--ram=H'C000,H'3F00";
inline const char* kSp = "--sp=H'FF00";

// Where a program's pieces go (a START line for qzlink) and the RAM the
// evaluator gives it (its --ram option).
struct Layout {
    const char* start;
    const char* ram;
};
inline const Layout kLayout = {kStart, kRam};

// Writes the tests/qzt.h program `text` as `name` in `dir`, beside a copy
// of tests/qzt.h; "" or what failed.
inline std::string write_qzt_program(const qztest::TempDir& dir, const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> header;
    if (!host::read_file(qztest::source_path("tests/qzt.h"), header)) return "cannot read tests/qzt.h";
    dir.write("qzt.h", header);
    dir.write(name, text);
    return "";
}

// The host's build of the tests/qzt.h program `source` (its QZT_RESULTS
// printed by tests/eval/host_main.c) as `exe` in `cwd`, run there; "" or
// what failed. `printed` receives what the run printed.
inline std::string host_run(const std::string& cwd, const std::string& source, const std::string& exe,
                            std::string& printed) {
    qztest::RunOptions o;
    o.cwd = cwd;
    qztest::RunResult cc = qztest::run("/usr/bin/cc",
                                       {"-DHOST", "-w", "-I" + qztest::source_path("tests"),
                                        "-DQZT_PROGRAM=\"" + source + "\"",
                                        qztest::source_path("tests/eval/host_main.c"), "-o", exe},
                                       o);
    if (cc.exit_code != 0) return "host build failed\n" + show(cc);
    qztest::RunResult r = qztest::run(cwd + "/" + exe, {}, o);
    if (r.exit_code != 0) return "host run failed\n" + show(r);
    printed = r.out;
    return "";
}

// Links the compiled `base` in `dir` with the start-up and run-time entry
// modules (s, rt) at `layout` (kStart unless given), converts it and runs it
// with the evaluator's `cpu_option`, dumping each global of `dumps` (its C
// name, its size in bytes); "" or what failed. `got` receives each dump's
// bytes ("HH HH ...") by C name, and `run_out`, when given, what the
// evaluator printed.
inline std::string link_and_run(const qztest::TempDir& dir, const std::string& base, const std::string& cpu_option,
                                const std::vector<std::pair<std::string, std::size_t>>& dumps,
                                std::map<std::string, std::string>& got, std::string* run_out = nullptr,
                                const Layout& layout = kLayout) {
    dir.write("m.sub", "INPUT s," + base + ",rt\n" + layout.start + "\nOUTPUT m\nPRINT m\nEXIT\n");
    qztest::RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
    if (l.exit_code != 0) return "qzlink failed\n" + show(l);
    qztest::RunResult v = qztest::run("qzconv", {"m.ABS"}, in_dir(dir));
    if (v.exit_code != 0) return "qzconv failed\n" + show(v);
    std::vector<std::string> args = {cpu_option, kSp, layout.ram, "--map=m.MAP", "--entry=$QZSTART", "--steps=2000000",
                                     "--check-sp"};
    for (const auto& [name, size] : dumps) args.push_back("--dump=_" + name + "," + std::to_string(size));
    args.push_back("m.MOT");
    qztest::RunResult r = qztest::run(QZEVAL, args, in_dir(dir));
    std::vector<std::string> lines = r.out_lines();
    if (r.exit_code != 0 || lines.empty() || lines[0].rfind("halt: SLEEP ", 0) != 0)
        return "the run did not end at SLEEP\n" + show(r);
    if (run_out) *run_out = r.out;
    for (const auto& [name, size] : dumps) {
        const std::string prefix = "_" + name + " ";
        auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        if (at == lines.end()) return "no dump of " + name + "\n" + r.out;
        const std::size_t colon = at->find(": ");
        got[name] = colon == std::string::npos ? "" : at->substr(colon + 2);
    }
    return "";
}

// The host's build of the qzt program `source` in `dir`: the `count` values
// of `width` bytes of the array r, as its line "r HH HH ..." prints them;
// "" or what failed.
inline std::string host_values(const qztest::TempDir& dir, const std::string& source, std::size_t count, int width,
                               std::vector<std::string>& values) {
    std::string printed;
    const std::string fault = host_run(dir.path(), dir.file(source), "host", printed);
    if (!fault.empty()) return fault;
    std::stringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("r ", 0) == 0) values = values_of(line.substr(2), width);
    return values.size() == count ? "" : "the host's build shows\n" + printed;
}

// Links the compiled `base` in `dir` (link_and_run), runs it and reads the
// `count` values of `width` bytes of its array r; "" or what failed.
inline std::string run_values(const qztest::TempDir& dir, const std::string& base, const std::string& cpu,
                              std::size_t count, int width, std::vector<std::string>& values) {
    std::map<std::string, std::string> got;
    const std::string fault = link_and_run(dir, base, "--cpu=" + cpu, {{"r", width * count}}, got);
    if (!fault.empty()) return fault;
    values = values_of(got["r"], width);
    return values.size() == count ? "" : "the dump of r holds " + std::to_string(values.size()) + " values";
}

// Builds the tests/qzt.h program `source` in `dir` (its start-up and
// run-time entry modules already there) for `cpu` at each of kLevelBuilds,
// runs each build and compares the values of its array r, `width` bytes
// each, with `expected`, the host's build's; "" or a line for each build
// that failed and each value that differed, the value named by `what`
// (given its index).
inline std::string values_at_levels(const qztest::TempDir& dir, const std::string& cpu, const std::string& source,
                                    int width, const std::vector<std::string>& expected,
                                    const std::function<std::string(std::size_t)>& what) {
    const std::string base = source.substr(0, source.size() - 2);
    std::string report;
    for (const Build& b : kLevelBuilds) {
        std::vector<std::string> got;
        std::string fault = compile(dir, cpu, b.optimize, b.options, source);
        if (fault.empty()) fault = run_values(dir, base, cpu, expected.size(), width, got);
        if (!fault.empty()) {
            report += cpu + " at " + b.label + ": " + fault + "\n";
            continue;
        }
        for (std::size_t k = 0; k < expected.size(); ++k)
            if (got[k] != expected[k])
                report += cpu + " at " + b.label + ": " + what(k) + ": H'" + got[k] + ", the host's H'" +
                          expected[k] + "\n";
    }
    return report;
}

// A global's bytes after a run ("HH HH ...", as link_and_run reads them).
struct Dump {
    const char* name;
    const char* bytes;
};

// Builds the program `source` (written in `dir`) for `cpu` at each of
// kLevelBuilds, runs each build and compares the globals of `expected` with
// their bytes; "" or a line for each build that failed and each global that
// differed.
inline std::string dumps_at_levels(const qztest::TempDir& dir, const std::string& cpu, const std::string& source,
                                   std::span<const Dump> expected) {
    const std::string cpu_option = "--cpu=" + cpu;
    std::string fault = build_support(dir, cpu_option, kSp);
    if (!fault.empty()) return fault;
    std::vector<std::pair<std::string, std::size_t>> dumps;
    for (const Dump& e : expected) dumps.emplace_back(e.name, (std::string(e.bytes).size() + 1) / 3);
    const std::string base = source.substr(0, source.size() - 2);
    std::string report;
    for (const Build& b : kLevelBuilds) {
        std::map<std::string, std::string> got;
        fault = compile(dir, cpu, b.optimize, b.options, source);
        if (fault.empty()) fault = link_and_run(dir, base, cpu_option, dumps, got);
        if (!fault.empty()) {
            report += cpu + " at " + b.label + ": " + fault + "\n";
            continue;
        }
        for (const Dump& e : expected)
            if (got[e.name] != e.bytes)
                report += cpu + " at " + b.label + ": " + e.name + " is " + got[e.name] + ", not " + e.bytes + "\n";
    }
    return report;
}

// The CPU types qzcc selects by name.
inline const char* const kCpuTypes[] = {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};

// A type class of tests/qzt.h, its signed and unsigned type: the run tests
// that build one program per CPU type and class (all classes' functions in
// one program hold more symbols than a file may).
struct TypeClass {
    const char* name;
    const char* types[2];
};

inline const TypeClass kTypeClasses[] = {
    {"char", {"int8_t", "uint8_t"}},
    {"int", {"int16_t", "uint16_t"}},
    {"long", {"int32_t", "uint32_t"}},
};

} // namespace evalrun
