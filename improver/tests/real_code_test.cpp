// The improver on the compiler's own output: every program of the C
// corpora (tests/corpus and front/tests/corpus) compiled at OPTIMIZE=1 for
// every CPU type qzcc selects. qzcc writes the control file and runs no
// pass (EXTRA c=5, the files kept); the passes then run by hand so that
// each one's exit is seen. qzpeep must end without a message (exit 1);
// the code sizes its table stream gives for each section must be the sums
// of the record lengths of that section's code in the ".ILP" it wrote; and
// qzemit must find every label and section the improved code names (no
// 4677, 4711 or 4781). A build that stops before the improver fails the
// test unless it is a listed known fault, and so does a pass that does
// not end in time even when given longer once.
#include "pcode/pcode.h"
#include "host/bytes.h"
#include "tests/harness/harness.h"
#include "tests/harness/ilf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using qztest::Bytes;
using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

// The CPU types, each with the CPU code its record lengths are those of
// (the 400 series has the 480 series' instruction lengths).
struct CpuType {
    const char* name;
    int code;
};
const CpuType kCpuTypes[] = {{"V10", 1},   {"V10E", 1},  {"V20XN", 2}, {"V20XA", 3},
                             {"V480N", 4}, {"V480A", 5}, {"V400N", 4}, {"V400A", 5}};

using Program = qztest::CorpusProgram;

// Sums of the code lengths per text section in section 1 of ".ILP", and
// the code counters of its table stream's last section-table record.
// Empty `problem` when the two agree.
std::string check_sizes(const Bytes& ilp, int cpu_code) {
    std::map<std::uint16_t, std::uint32_t> summed, told;
    Bytes s1 = ilfread::section(ilp, 1), s3 = ilfread::section(ilp, 3);
    if (s1.empty() || s3.empty()) return "no code or no table stream";
    pcode_in in = pcode_in_bytes(s1);
    pcode_rec r;
    ea_rec o1, o2;
    int section = -1;
    pcode_read_status st;
    while ((st = pcode_read(in, r, o1, o2)) == prs_ok) {
        if (r.opcode == op_section && r.kind == sk_text) section = r.label;
        if (section < 0) continue;
        std::uint16_t n = pcode_len(r, cpu_code);
        if (n != pcode_no_length) summed[static_cast<std::uint16_t>(section)] += n;
    }
    // The data part follows the code; its records have no code length.
    if (st != prs_end && st != prs_data) return "section 1 does not read to its end";
    pcode_in tin = pcode_in_bytes(s3);
    ltab_rec t;
    ltab_read_status ts;
    bool rows = false;
    while ((ts = ltab_read(tin, t)) == lrs_ok) {
        if (t.kind != 6) continue;
        told.clear();
        rows = true;
        for (const ltab_section_row& row : t.sections) told[row.section] = row.code;
    }
    if (ts != lrs_end) return "the table stream does not read to its end";
    if (!rows) return "no section table in the table stream";
    for (const auto& [sec, size] : summed)
        if (size != 0 && told[sec] != size)
            return "section " + std::to_string(sec) + ": the table says " + std::to_string(told[sec]) +
                   " bytes, the records add up to " + std::to_string(size);
    for (const auto& [sec, size] : told)
        if (size != summed[sec])
            return "section " + std::to_string(sec) + ": the table says " + std::to_string(size) +
                   " bytes, the records add up to " + std::to_string(summed[sec]);
    return "";
}

// Builds the compiler cannot make yet, each a known fault of the pass
// named: that pass stops on the program for these CPU types with one of
// these messages. Such a build is counted as not compiled; a build that
// no longer shows its fault fails the test, so that its entry goes. None
// is known now.
struct KnownFault {
    const char* program;
    const char* cpus;      // CPU type names, separated by blanks
    const char* pass;
    const char* messages;  // message numbers, separated by blanks
};

const std::vector<KnownFault> kKnownFaults = {};

const KnownFault* known_fault(const std::string& program, const char* cpu) {
    for (const KnownFault& k : kKnownFaults)
        if (program == k.program && qztest::in_word_list(k.cpus, cpu)) return &k;
    return nullptr;
}

bool shows(const KnownFault& k, const char* pass, const RunResult& r) {
    if (std::string(pass) != k.pass) return false;
    std::string numbers = k.messages;
    for (std::size_t at = 0; at < numbers.size(); at += 5)
        if (r.out.find(numbers.substr(at, 4) + " ") != std::string::npos) return true;
    return false;
}

// A pass or the driver under a time limit. A run that is cut off (the
// machine may be busy) is run once more with a longer limit; a second
// cut-off is a failure of its own, never "not compiled".
constexpr int kFirstLimit = 60, kSecondLimit = 300;

RunResult run_limited(const std::string& program, const std::vector<std::string>& args, RunOptions o,
                      std::string& problem) {
    o.timeout_seconds = kFirstLimit;
    RunResult r = qztest::run(program, args, o);
    if (!r.timed_out) return r;
    o.timeout_seconds = kSecondLimit;
    r = qztest::run(program, args, o);
    if (r.timed_out && problem.empty())
        problem = program.substr(program.rfind('/') + 1) + " did not end within " + std::to_string(kFirstLimit) +
                  " s, nor within " + std::to_string(kSecondLimit) + " s when run again";
    return r;
}

struct Outcome {
    bool compiled = false;   // qzgen wrote its pseudo code
    std::string known;       // the known fault that stopped the compilation
    std::string problem;
};

Outcome improve(const Program& p, const CpuType& cpu) {
    Outcome out;
    const std::string base = p.name.substr(0, p.name.size() - 2);
    const KnownFault* known = known_fault(p.name, cpu.name);
    TempDir dir;
    qztest::copy_corpus_program(dir, p);
    RunOptions o = qztest::with_programs_on_path(dir.path());
    RunResult c = run_limited(qztest::upstream_bin("qzcc"), {std::string("-CPU=") + cpu.name, "-EXTRA=(c=5)", p.name},
                              o, out.problem);
    if (!out.problem.empty()) return out;
    const std::string ilc = base + ".ilc";
    if (c.exit_code != 0 || !dir.exists(ilc)) {
        out.problem = "qzcc wrote no control file\n" + c.out + c.err;
        return out;
    }
    for (const char* pass : {"qzfront", "qzopt", "qzgen"}) {
        RunResult r = run_limited(qztest::upstream_bin(pass), {"-v", "BS1.0E", ilc}, o, out.problem);
        if (!out.problem.empty()) return out;
        // 1, 3 and 5 end a pass that wrote its output.
        if (r.exit_code == 1 || r.exit_code == 3 || r.exit_code == 5) continue;
        if (known && shows(*known, pass, r)) {
            out.known = std::string(pass) + " stops with one of " + known->messages;
            return out;
        }
        out.problem = std::string(pass) + " ended with " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
        return out;
    }
    if (known) {
        out.problem = std::string("no longer shows its known fault (") + known->pass + ": " + known->messages + ")";
        return out;
    }
    out.compiled = true;
    RunResult peep = run_limited("qzpeep", {"-v", "BS1.0E", ilc}, o, out.problem);
    if (!out.problem.empty()) return out;
    if (peep.exit_code != 1) {
        out.problem = "qzpeep ended with " + std::to_string(peep.exit_code) + "\n" + peep.out + peep.err;
        return out;
    }
    const std::string ilp = base + ".ILP";
    if (!dir.exists(ilp)) {
        out.problem = "qzpeep kept no " + ilp;
        return out;
    }
    std::string sizes = check_sizes(dir.read(ilp), cpu.code);
    if (!sizes.empty()) {
        out.problem = ilp + ": " + sizes;
        return out;
    }
    RunResult emit = run_limited("qzemit", {"-v", "BS1.0E", ilc}, o, out.problem);
    if (!out.problem.empty()) return out;
    for (const char* number : {" 4677 ", " 4711 ", " 4781 "})
        if ((" " + emit.out).find(number) != std::string::npos) {
            out.problem = std::string("qzemit reports") + number + "\n" + emit.out + emit.err;
            return out;
        }
    return out;
}

TEST(ImproverOnRealCode, CorporaOnEveryCpuType) {
    std::vector<Program> programs = qztest::c_corpora();
    ASSERT_FALSE(programs.empty());
    struct Job {
        const Program* p;
        const CpuType* cpu;
        Outcome result;
    };
    std::vector<Job> jobs;
    for (const CpuType& cpu : kCpuTypes)
        for (const Program& p : programs) jobs.push_back({&p, &cpu, {}});
    std::atomic<std::size_t> next{0};
    auto worker = [&]() {
        for (std::size_t i; (i = next++) < jobs.size();) jobs[i].result = improve(*jobs[i].p, *jobs[i].cpu);
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < 3; ++k) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    int improved = 0;
    for (const Job& j : jobs) {
        std::string what = j.p->folder + "/" + j.p->name + " on " + j.cpu->name;
        EXPECT_EQ(j.result.problem, "") << what;
        if (j.result.compiled) ++improved;
        else if (!j.result.known.empty()) std::printf("known fault: %s: %s\n", what.c_str(), j.result.known.c_str());
    }
    std::printf("%d of %zu builds improved\n", improved, jobs.size());
    EXPECT_GT(improved, 0);
}

}  // namespace
