// The corpus of C programs (tests/corpus/*.c on every CPU setting, the
// wider tests/corpus/classes/*.c on one CPU type of each class) compiled by qzcc for a CPU
// type, optimised and not, linked with the evaluator's start-up and
// run-time entry modules, run by qzeval, and their globals compared with
// those of the same file built by the host's C compiler (-DHOST,
// tests/qzt.h). One test per CPU type and program, so that ctest runs
// them side by side; CPU code 0, which no -CPU name selects, is reached by rewriting
// the control file qzcc writes and running the passes one by one.
//
// A failure names the program, the CPU type and the build, and says what
// differed: a compilation or link message, how the run stopped (a stack
// pointer that an RTS does not bring back is STACK MISMATCH), or the first
// global whose bytes are not the host's.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"
#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;
using evalrun::in_dir;
using evalrun::show;
using evalrun::Build;

struct CpuSetting {
    const char* name;   // the test's name
    const char* cpu;    // qzcc's -CPU and qzeval's --cpu
    bool code0;         // CPU code 0: the V10 control file rewritten
};

const CpuSetting kSettings[] = {
    {"V10", "V10", false},     {"V10E", "V10E", false},   {"V20XN", "V20XN", false},
    {"V20XA", "V20XA", false}, {"V480N", "V480N", false}, {"V480A", "V480A", false},
    {"V400N", "V400N", false}, {"V400A", "V400A", false}, {"Code0", "V10", true},
};

const Build kBuilds[] = {
    {"OPTIMIZE=0", false, {}},
    {"OPTIMIZE=1", true, {}},
    {"OPTIMIZE=1 -SPEED=REGISTER", true, {"-SPEED=REGISTER"}},
};

// Further optimised builds of single programs, on the program's usual
// settings: shapes that went wrong only with these options.
struct ProgramBuild {
    const char* program;
    std::vector<std::string> options;
};

const std::vector<ProgramBuild> kProgramBuilds = {
    // Byte variables in both halves of one register around an inline
    // expansion: a copy into RnL, then RnH stored, was once taken for a
    // copy passed on.
    {"bytes.c", {"-SPEED=INLINE"}},
    // Structure arguments copied by loops while register variables hold
    // the other registers: the loop's data register was once its
    // destination register.
    {"byvalue.c", {"-SPEED"}},
};

// The builds `program` runs: the three above, its own of kProgramBuilds,
// and for exploring, the optimised builds QZ_CORPUS_OPTIONS adds, one per
// ";"-separated group of blank-separated qzcc options (for example
// "-SPEED=LOOP;-CASE=TABLE -INDIRECT").
std::vector<Build> corpus_builds(const std::string& program) {
    std::vector<Build> builds(std::begin(kBuilds), std::end(kBuilds));
    for (const ProgramBuild& p : kProgramBuilds)
        if (program == p.program) builds.push_back({"OPTIMIZE=1", true, p.options});
    const char* extra = std::getenv("QZ_CORPUS_OPTIONS");
    std::string groups = extra ? extra : "";
    for (std::size_t at = 0; at < groups.size();) {
        std::size_t end = groups.find(';', at);
        if (end == std::string::npos) end = groups.size();
        Build b{"OPTIMIZE=1 (QZ_CORPUS_OPTIONS)", true, {}};
        std::string word;
        for (char c : groups.substr(at, end - at) + " ") {
            if (c != ' ') word += c;
            else if (!word.empty()) b.options.push_back(std::exchange(word, std::string()));
        }
        if (!b.options.empty()) builds.push_back(b);
        at = end + 1;
    }
    return builds;
}

// Faults of the compiler that the corpus shows and that are not mended
// yet. These programs still run on these settings: a failure there is
// printed as known, and a program that no longer fails on one of them
// fails the test, so that its entry goes. None is known now.
struct KnownFault {
    const char* program;
    const char* settings;   // names of kSettings, separated by blanks
    const char* what;
};

const std::vector<KnownFault> kKnownFaults = {};

const KnownFault* known_fault(const std::string& program, const std::string& setting) {
    for (const KnownFault& k : kKnownFaults) {
        if (program == k.program && qztest::in_word_list(k.settings, setting)) return &k;
    }
    return nullptr;
}

// The corpus folders: the programs of tests/corpus run on every setting;
// the wider set in tests/corpus/classes (whole-program shapes: structures
// in loops, firmware routines, register pressure, mixed widths) on one CPU
// type of each CPU class, which keeps the whole test run within its time.
constexpr const char* kMainFolder = "tests/corpus";
constexpr const char* kClassesFolder = "tests/corpus/classes";
constexpr const char* kClassSettings = "V10 V20XN V20XA V480N V480A";

std::vector<std::string> corpus_programs(const char* folder = kMainFolder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(qztest::source_path(folder).c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes what a build left under the source's base name (the files that
// qzcc keeps for CPU code 0), the source itself excepted.
void clean_build(const TempDir& dir, const std::string& program) {
    const std::string base = program.substr(0, program.size() - 1);
    for (const std::string& n : dir.list())
        if (n != program && n.rfind(base, 0) == 0) std::remove(dir.file(n).c_str());
}

// "name XX XX ..." lines: the results the host build prints.
using Results = std::vector<std::pair<std::string, std::string>>;

// The host build's results, or a message in `error`. They are the same on
// every CPU type: the program is built and run on the host once for all of
// its tests (a shared folder that holds what it printed), not once for each.
Results host_results(const std::string& folder, const std::string& program, std::string& error) {
    Results results;
    const std::string source = qztest::source_path(folder + "/" + program);
    const std::string exe = "host_" + program.substr(0, program.size() - 2);
    std::string problem;
    const std::string made = qztest::shared_files(
        "host results " + folder + " " + program,
        {"/usr/bin/cc", source, qztest::source_path("tests/eval/host_main.c"), qztest::source_path("tests/qzt.h")},
        [&](const std::string& into) -> std::string {
            std::string printed;
            const std::string problem = evalrun::host_run(into, source, exe, printed);
            if (!problem.empty()) return problem;
            host::OutputFile results;
            if (!results.open(into + "/results") || !results.write(printed) || !results.commit())
                return "cannot write the host's results";
            return "";
        },
        problem);
    std::vector<std::uint8_t> printed;
    if (made.empty() || !host::read_file(made + "/results", printed)) {
        error = problem.empty() ? "the host's results cannot be read" : problem;
        return results;
    }
    RunResult host_run;
    host_run.out.assign(printed.begin(), printed.end());
    for (const std::string& line : host_run.out_lines()) {
        std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        results.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    if (results.empty()) error = "the host build shows no results";
    return results;
}

// Links, converts and runs one compiled program; compares the dumped
// globals with the host's. "" when they agree.
std::string link_and_run(const TempDir& dir, const CpuSetting& s, const std::string& base, const Results& expect) {
    std::vector<std::pair<std::string, std::size_t>> dumps;
    for (const auto& [name, bytes] : expect) dumps.emplace_back(name, (bytes.size() + 1) / 3);
    std::map<std::string, std::string> got;
    std::string run_out;
    const std::string fault = evalrun::link_and_run(dir, base, s.code0 ? "--cpu-code=0" : std::string("--cpu=") + s.cpu,
                                                    dumps, got, &run_out);
    if (!fault.empty()) return fault;
    for (const auto& [name, bytes] : expect)
        if (got[name] != bytes) return name + " is " + got[name] + ", the host's " + bytes + "\n" + run_out;
    return "";
}

// One test per CPU setting and program, so that ctest spreads the work.
struct Case {
    const CpuSetting* setting;
    std::string program;
    const char* folder;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.setting->name << " " << c.program; }

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const CpuSetting& s : kSettings) {
        for (const std::string& p : corpus_programs()) cases.push_back({&s, p, kMainFolder});
        if (qztest::in_word_list(kClassSettings, s.name))
            for (const std::string& p : corpus_programs(kClassesFolder)) cases.push_back({&s, p, kClassesFolder});
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.setting->name) + "_" + info.param.program;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class EvalCorpus : public ::testing::TestWithParam<Case> {};

TEST_P(EvalCorpus, ProgramGivesTheHostsGlobals) {
    const CpuSetting& s = *GetParam().setting;
    const std::string& program = GetParam().program;
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    std::vector<std::uint8_t> header;
    ASSERT_TRUE(host::read_file(qztest::source_path("tests/qzt.h"), header));
    dir.write("qzt.h", header);
    const std::string support =
        evalrun::build_support(dir, s.code0 ? "--cpu-code=0" : std::string("--cpu=") + s.cpu, evalrun::kSp);
    ASSERT_EQ(support, "") << s.name;
    std::string error;
    const Results expect = host_results(GetParam().folder, program, error);
    ASSERT_EQ(error, "") << program;
    std::vector<std::uint8_t> source;
    ASSERT_TRUE(host::read_file(qztest::source_path(std::string(GetParam().folder) + "/" + program), source));
    dir.write(program, source);
    const std::string base = program.substr(0, program.size() - 2);
    const KnownFault* known = known_fault(program, s.name);
    int failed = 0;
    for (const Build& b : corpus_builds(program)) {
        std::string fault = evalrun::compile(dir, s.cpu, b.optimize, b.options, program,
                                             s.code0 ? evalrun::ControlChange([](cm_cominf& c) { c.CPU = 0; })
                                                     : evalrun::ControlChange());
        if (fault.empty()) fault = link_and_run(dir, s, base, expect);
        clean_build(dir, program);
        if (fault.empty()) continue;
        ++failed;
        if (known)
            std::printf("known fault: %s on %s at %s: %s\n", program.c_str(), s.name, b.label, known->what);
        else
            ADD_FAILURE() << program << " on " << s.name << " at " << b.label
                          << (b.options.empty() ? "" : " with") << [&] {
                                 std::string o;
                                 for (const std::string& w : b.options) o += " " + w;
                                 return o;
                             }() << ": " << fault;
    }
    if (known && failed == 0)
        ADD_FAILURE() << program << " on " << s.name << " no longer shows the known fault (" << known->what
                      << "): remove its entry";
}

// qzcc names a source's files after the first ten characters of its name,
// which the runs on CPU code 0 look for under the whole name.
TEST(EvalCorpusFiles, TheCorpusHasPrograms) {
    EXPECT_FALSE(corpus_programs().empty());
    EXPECT_FALSE(corpus_programs(kClassesFolder).empty());
    for (const char* folder : {kMainFolder, kClassesFolder})
        for (const std::string& p : corpus_programs(folder)) EXPECT_LE(p.size(), 12u) << p;
    // A program's own builds name a program of the corpus.
    std::vector<std::string> all = corpus_programs();
    for (const std::string& p : corpus_programs(kClassesFolder)) all.push_back(p);
    for (const ProgramBuild& b : kProgramBuilds)
        EXPECT_NE(std::find(all.begin(), all.end(), b.program), all.end()) << b.program;
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalCorpus, ::testing::ValuesIn(all_cases()), case_name);

} // namespace
