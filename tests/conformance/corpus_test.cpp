// The compiler's own output through both of qzemit's roads: every program
// of the C corpora (tests/corpus and front/tests/corpus), for every CPU
// type qzcc selects, with OPTIMIZE=0 and 1. qzcc writes the control file
// and runs no pass (EXTRA c=5); the file is read back and rewritten by the
// library with COD 2 and the output t.src, and the passes run by hand;
// qzemit then runs once more on the same pseudo code with the control
// file as qzcc wrote it, for the object module. qzasm assembles t.src. Both objects are linked with the same
// subcommands: the load modules must hold the same loadable bytes, and
// the links give the same messages. A program that does not compile, or a
// run that does not end in time, fails the test unless a known-fault row
// names the program, its CPU type and the message (or the time-out).
#include "common/common.h"
#include "tests/conformance/object_compare.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

const char* const kCpuNames[] = {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};

using Program = qztest::CorpusProgram;

// The built programs on PATH, where qzcc finds its passes.
RunOptions in_dir(const TempDir& dir) {
    RunOptions o = qztest::with_programs_on_path(dir.path());
    o.env.emplace_back("SOURCE_DATE_EPOCH", "0");
    return o;
}

// What a run printed, and how it ended when it did not end by itself.
std::string show(const RunResult& r) {
    std::string how = r.timed_out ? "(timed out)\n" : r.signal ? "(signal " + std::to_string(r.signal) + ")\n" : "";
    return how + r.out + r.err;
}

// The library's control-file reader and writer, one caller at a time.
std::mutex library_lock;

// START of both links: the program, its constants, data and BSS.
const char* kStart = "-start=P(01000),C(08000),D(0C000),B(0E000)";

// The outcome of one program on one CPU type and build.
struct Outcome {
    std::string problem;     // "" when both roads agree
    std::string known;       // a known fault stopped the build or both roads
};

// Faults the corpus shows that are not mended yet (the evaluator's corpus
// test lists them too): the compiler stops on the program for these CPU
// types with one of these messages, or one of its runs takes longer than
// the harness waits ("timeout").
struct KnownFault {
    const char* program;
    const char* cpus;     // names of kCpuNames, separated by blanks
    const char* messages; // message numbers or "timeout", separated by blanks
};

const std::vector<KnownFault> kKnownFaults = {};

const KnownFault* known_fault(const std::string& program, int cpu, const RunResult& r) {
    for (const KnownFault& k : kKnownFaults) {
        if (program != k.program || !qztest::in_word_list(k.cpus, kCpuNames[cpu])) continue;
        if (r.timed_out && qztest::in_word_list(k.messages, "timeout")) return &k;
        std::string numbers = k.messages;
        for (std::size_t at = 0; at + 4 <= numbers.size(); at += 5)
            if (r.out.find(numbers.substr(at, 4) + " (") != std::string::npos) return &k;
    }
    return nullptr;
}

// A run of the compiler that did not end as it should: known, or a problem.
Outcome stopped(const Program& p, int cpu, const std::string& what, const RunResult& r) {
    Outcome out;
    if (const KnownFault* k = known_fault(p.name, cpu, r)) out.known = what + " stops with one of " + k->messages;
    else out.problem = what + " failed\n" + show(r);
    return out;
}

// Reads the control file, lets `change` rewrite its fields, writes it back.
template <class F> bool rewrite_control(const TempDir& dir, const std::string& ilc, F change) {
    cm_extra extra;
    cm_cominf block;
    cm_control_text text;
    std::lock_guard<std::mutex> library(library_lock);
    if (cm_read_control_file(dir.file(ilc), extra, block, text) != 0) return false;
    change(block, text);
    std::remove(dir.file(ilc).c_str());
    return cm_write_control_file(dir.file(ilc), extra, block, text) == 0;
}

Outcome conform(const Program& p, int cpu, bool optimize) {
    Outcome out;
    const std::string base = p.name.substr(0, p.name.size() - 2);
    TempDir sd;
    qztest::copy_corpus_program(sd, p);
    RunOptions o = in_dir(sd);
    // qzcc writes the control file and runs no pass; it is rewritten with
    // COD 2 and the output t.src, and the passes run by hand.
    std::vector<std::string> args = {std::string("-CPU=") + kCpuNames[cpu], "-EXTRA=(c=5)"};
    if (!optimize) args.push_back("-OPTIMIZE=0");
    args.push_back(p.name);
    RunResult c = qztest::run("qzcc", args, o);
    const std::string ilc = base + ".ilc";
    if (c.exit_code != 0 || !sd.exists(ilc)) return stopped(p, cpu, "qzcc (control file)", c);
    std::string object;
    if (!rewrite_control(sd, ilc, [&](cm_cominf& block, cm_control_text& text) {
            object = text.output;
            block.COD = 2;
            text.output = "t.src";
        })) {
        out.problem = "cannot rewrite " + ilc;
        return out;
    }
    std::vector<const char*> passes = {"qzfront", "qzopt", "qzgen"};
    if (optimize) passes.push_back("qzpeep");
    for (const char* pass : passes) {
        RunResult r = qztest::run(pass, {"-v", "BS1.0E", ilc}, o);
        // A pass ends with 1 after success, 3 or 5 with a warning.
        if (r.timed_out || r.exit_code < 1 || r.exit_code > 6) return stopped(p, cpu, pass, r);
    }
    RunResult e2 = qztest::run("qzemit", {"-v", "BS1.0E", ilc}, o);
    if (const KnownFault* k = known_fault(p.name, cpu, e2)) {
        out.known = std::string("qzemit stops with one of ") + k->messages;
        return out;
    }
    if (e2.exit_code < 1 || e2.exit_code > 6 || !sd.exists("t.src")) {
        out.problem = "qzemit (COD 2) failed\n" + show(e2);
        return out;
    }
    // The object module: qzemit once more on the same pseudo code, with the
    // control file as qzcc wrote it.
    if (!rewrite_control(sd, ilc, [&](cm_cominf& block, cm_control_text& text) {
            block.COD = 1;
            text.output = object;
        })) {
        out.problem = "cannot rewrite " + ilc;
        return out;
    }
    RunResult e1 = qztest::run("qzemit", {"-v", "BS1.0E", ilc}, o);
    if (e1.exit_code < 1 || e1.exit_code > 6 || !sd.exists(object)) {
        out.problem = "qzemit (COD 1) failed\n" + show(e1);
        return out;
    }
    if (conform::message_lines(e1) != conform::message_lines(e2)) {
        out.problem = "qzemit's messages differ\n" + show(e1) + show(e2);
        return out;
    }
    // qzasm takes the CPU type of the base codes from QZVCPU.
    RunOptions a = o;
    if (cpu <= 1) a.env.push_back({"QZVCPU", kCpuNames[cpu]});
    RunResult as = qztest::run("qzasm", {"t.src"}, a);
    std::vector<std::string> am;
    for (const std::string& l : conform::message_lines(as))
        if (l.find(" 817 ") == std::string::npos) am.push_back(l);
    if (as.exit_code != 0 || !am.empty() || !sd.exists("t.OBJ")) {
        out.problem = "qzasm t.src\n" + show(as);
        return out;
    }
    // Both linked with the same subcommands.
    RunResult l1 = qztest::run("qzlink", {object, "-output=e.ABS", kStart}, o);
    RunResult l2 = qztest::run("qzlink", {"t.OBJ", "-output=a.ABS", kStart}, o);
    if (!sd.exists("e.ABS") || !sd.exists("a.ABS")) {
        out.problem = "qzlink failed\n" + show(l1) + show(l2);
        return out;
    }
    // The unit of t.src is t: the messages name it where the object's name
    // the source's base name. The undefined symbols come in the order of
    // each module's imports, which is each writer's own.
    std::vector<std::string> m1 = conform::message_lines(l1), m2 = conform::message_lines(l2);
    for (std::string& l : m1)
        for (std::size_t at; (at = l.find("(" + base + ".")) != std::string::npos;) l.replace(at, base.size() + 2, "(t.");
    std::sort(m1.begin(), m1.end());
    std::sort(m2.begin(), m2.end());
    if (m1 != m2) {
        out.problem = "the links' messages differ\n" + show(l1) + show(l2);
        return out;
    }
    unsigned asize = cpu <= 1 ? 2 : 4;
    auto ei = conform::load_image(sd.read("e.ABS"), asize);
    auto ai = conform::load_image(sd.read("a.ABS"), asize);
    if (ei.empty()) out.problem = "no loadable bytes";
    else if (ei != ai) {
        out.problem = "qzasm's load module holds more bytes";
        for (const auto& [address, byte] : ei) {
            auto it = ai.find(address);
            if (it == ai.end() || it->second != byte) {
                char b[96];
                std::snprintf(b, sizeof b, "loadable byte at H'%X: %02X from the object, %s from qzasm", address, byte,
                              it == ai.end() ? "none" : std::to_string(it->second).c_str());
                out.problem = b;
                break;
            }
        }
    }
    return out;
}

// A CPU code and whether the build optimises.
using Setting = std::tuple<int, bool>;

class CorpusConformance : public ::testing::TestWithParam<Setting> {};

// One test per CPU type and build; its programs run side by side.
TEST_P(CorpusConformance, BothRoadsLoadTheSameBytes) {
    int cpu = std::get<0>(GetParam());
    std::vector<Program> programs = qztest::c_corpora();
    ASSERT_FALSE(programs.empty());
    struct Job {
        const Program* p;
        bool optimize;
        Outcome result;
    };
    std::vector<Job> jobs;
    for (const Program& p : programs) jobs.push_back({&p, std::get<1>(GetParam()), {}});
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        for (std::size_t i; (i = next++) < jobs.size();) jobs[i].result = conform(*jobs[i].p, cpu, jobs[i].optimize);
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < 2; ++k) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    int compared = 0;
    for (const Job& j : jobs) {
        std::string what = j.p->folder + "/" + j.p->name + " on " + kCpuNames[cpu] +
                           (j.optimize ? " OPTIMIZE=1" : " OPTIMIZE=0");
        if (!j.result.known.empty()) {
            std::printf("known fault: %s: %s\n", what.c_str(), j.result.known.c_str());
            continue;
        }
        ++compared;
        EXPECT_EQ(j.result.problem, "") << what;
    }
    std::printf("%d of %zu builds compared\n", compared, jobs.size());
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(CpuTypes, CorpusConformance,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Setting>& i) {
                             return std::string(kCpuNames[std::get<0>(i.param)]) + (std::get<1>(i.param) ? "_Opt1" : "_Opt0");
                         });

}  // namespace
