// The chain that takes a C program to a run on the evaluator, shared by the
// tests that run compiled programs: the evaluator's start-up and run-time
// entry modules for a CPU setting, and qzcc for a CPU type, either whole or
// (for settings no qzcc option gives) writing only the control file, which
// is then changed and the passes run one by one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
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

} // namespace evalrun
