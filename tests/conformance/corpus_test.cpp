// The compiler's own output through both of qzemit's roads: every program
// of the C corpora (tests/corpus and front/tests/corpus), for every CPU
// type qzcc selects, with OPTIMIZE=0 and 1. qzcc writes the control file
// and runs no pass (EXTRA c=5); the passes run by hand, qzemit once as the
// control file says (an object module) and once after the file is read
// back and rewritten by the library with COD 2 and the output t.src;
// qzasm assembles t.src. Both objects are linked with the same
// subcommands: the load modules must hold the same loadable bytes, and
// the links give the same messages.
#include "common/common.h"
#include "tests/conformance/object_compare.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

const char* const kCpuNames[] = {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};

struct Program {
    std::string folder;   // relative to the source tree
    std::string name;     // "crc.c"
};

std::vector<Program> corpus() {
    std::vector<Program> out;
    for (const char* folder : {"tests/corpus", "front/tests/corpus"}) {
        std::vector<std::string> names;
        if (DIR* d = opendir(qztest::source_path(folder).c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) out.push_back({folder, n});
    }
    return out;
}

// The built programs on PATH, where qzcc finds its passes.
RunOptions in_dir(const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    const std::string bin = qztest::bin("qzcc");
    o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"PATH", bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin"}};
    o.unset = {"QZCC", "QZVCPU"};
    return o;
}

std::string show(const RunResult& r) { return r.out + r.err; }

// The message lines of a run, without banners, totals and the linker's
// closing line.
std::vector<std::string> messages(const RunResult& r) {
    std::vector<std::string> out;
    for (const std::string& l : r.out_lines()) {
        if (l.find_first_not_of(' ') == std::string::npos) continue;
        if (l.find(" Ver. ") != std::string::npos || l.find("*****TOTAL ") != std::string::npos ||
            l == "LINKAGE EDITOR COMPLETED")
            continue;
        out.push_back(l);
    }
    return out;
}

// The library's control-file reader and writer, one caller at a time.
std::mutex library_lock;

const char* kStart = "-start=P(01000),C(08000),D(0C000),B(0E000)";

// One program on one CPU type and build: "" when both roads agree, else
// what differed.
std::string conform(const Program& p, int cpu, bool optimize) {
    TempDir dir;
    RunOptions o = in_dir(dir);
    // The source and the headers beside it.
    if (DIR* d = opendir(qztest::source_path(p.folder).c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            bool header = n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0;
            if (header || n == p.name) {
                std::FILE* in = std::fopen((qztest::source_path(p.folder) + "/" + n).c_str(), "rb");
                if (!in) continue;
                std::string text;
                char buf[4096];
                for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, got);
                std::fclose(in);
                dir.write(n, text);
            }
        }
        closedir(d);
    }
    std::vector<std::string> args = {std::string("-CPU=") + kCpuNames[cpu], "-EXTRA=(c=5)"};
    if (!optimize) args.push_back("-OPTIMIZE=0");
    args.push_back(p.name);
    RunResult c = qztest::run("qzcc", args, o);
    if (c.exit_code != 0) return "qzcc failed\n" + show(c);
    const std::string base = p.name.substr(0, p.name.size() - 2);
    const std::string ilc = base + ".ilc";
    std::vector<const char*> passes = {"qzfront", "qzopt", "qzgen"};
    if (optimize) passes.push_back("qzpeep");
    for (const char* pass : passes) {
        RunResult r = qztest::run(pass, {"-v", "BS1.0E", ilc}, o);
        // A pass ends with 1 after success, 3 or 5 with a warning.
        if (r.exit_code < 1 || r.exit_code > 6) return std::string(pass) + " failed\n" + show(r);
    }
    // qzemit as the control file says: the object module.
    cm_extra extra;
    cm_cominf block;
    cm_control_text text;
    std::unique_lock<std::mutex> library(library_lock);
    if (cm_read_control_file(dir.file(ilc), extra, block, text) != 0) return "cannot read " + ilc;
    library.unlock();
    if (block.COD != 1) return ilc + " does not ask for an object module";
    const std::string object = text.output;
    RunResult e1 = qztest::run("qzemit", {"-v", "BS1.0E", ilc}, o);
    if (e1.exit_code < 1 || e1.exit_code > 6 || !dir.exists(object)) return "qzemit (COD 1) failed\n" + show(e1);
    // The same control file with COD 2 and the output t.src.
    block.COD = 2;
    text.output = "t.src";
    std::remove(dir.file(ilc).c_str());
    library.lock();
    if (cm_write_control_file(dir.file(ilc), extra, block, text) != 0) return "cannot write " + ilc;
    library.unlock();
    RunResult e2 = qztest::run("qzemit", {"-v", "BS1.0E", ilc}, o);
    if (e2.exit_code < 1 || e2.exit_code > 6 || !dir.exists("t.src")) return "qzemit (COD 2) failed\n" + show(e2);
    if (messages(e1) != messages(e2)) return "qzemit's messages differ\n" + show(e1) + show(e2);
    RunOptions a = o;
    if (cpu <= 1) a.env.push_back({"QZVCPU", kCpuNames[cpu]});
    RunResult as = qztest::run("qzasm", {"t.src"}, a);
    std::vector<std::string> am;
    for (const std::string& l : messages(as))
        if (l.find(" 817 ") == std::string::npos) am.push_back(l);
    if (as.exit_code != 0 || !am.empty() || !dir.exists("t.OBJ")) return "qzasm t.src\n" + show(as);
    // Linked with the same subcommands.
    RunResult l1 = qztest::run("qzlink", {object, "-output=e.ABS", kStart}, o);
    RunResult l2 = qztest::run("qzlink", {"t.OBJ", "-output=a.ABS", kStart}, o);
    if (!dir.exists("e.ABS") || !dir.exists("a.ABS")) return "qzlink failed\n" + show(l1) + show(l2);
    if (messages(l1) != messages(l2)) return "the links' messages differ\n" + show(l1) + show(l2);
    unsigned asize = cpu <= 1 ? 2 : 4;
    auto ei = conform::load_image(dir.read("e.ABS"), asize);
    auto ai = conform::load_image(dir.read("a.ABS"), asize);
    if (ei.empty()) return "no loadable bytes";
    if (ei != ai) {
        for (const auto& [address, byte] : ei) {
            auto it = ai.find(address);
            if (it == ai.end() || it->second != byte) {
                char b[96];
                std::snprintf(b, sizeof b, "loadable byte at H'%X: %02X from the object, %s from qzasm", address, byte,
                              it == ai.end() ? "none" : std::to_string(it->second).c_str());
                return b;
            }
        }
        return "qzasm's load module holds more bytes";
    }
    return "";
}

class CorpusConformance : public ::testing::TestWithParam<int> {};

// One test per CPU type; its programs and builds run side by side.
TEST_P(CorpusConformance, BothRoadsLoadTheSameBytes) {
    int cpu = GetParam();
    std::vector<Program> programs = corpus();
    ASSERT_FALSE(programs.empty());
    struct Job {
        const Program* p;
        bool optimize;
        std::string result;
    };
    std::vector<Job> jobs;
    for (const Program& p : programs)
        for (bool optimize : {false, true}) jobs.push_back({&p, optimize, ""});
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        for (std::size_t i; (i = next++) < jobs.size();) jobs[i].result = conform(*jobs[i].p, cpu, jobs[i].optimize);
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < 3; ++k) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    for (const Job& j : jobs)
        EXPECT_EQ(j.result, "") << j.p->folder << "/" << j.p->name << " on " << kCpuNames[cpu]
                                << (j.optimize ? " OPTIMIZE=1" : " OPTIMIZE=0");
}

INSTANTIATE_TEST_SUITE_P(CpuTypes, CorpusConformance, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kCpuNames[i.param]); });

}  // namespace
