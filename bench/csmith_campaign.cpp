// qz_csmith_campaign: a differential campaign of random csmith programs.
// Every program of a seed range is built by the host's C compiler, by gcc
// for m68k with -mshort (the m68k reference, when m68k-linux-gnu-gcc and
// qemu-m68k are installed) and by qzcc for the CPU types and option sets
// of a plan, each qzcc build linked with the evaluator's start-up and
// run-time modules and run; every build's outcome is classified against
// the m68k reference's checksum, which is the target's, or without one
// against the host's checksum and the program's own OPTIMIZE=0 builds. It
// prints a progress line while it runs, then a table
// of the outcomes, the front end's refusals and the capacities that the
// check's build reaches by message, and for every failure the seed, CPU
// type and options with a command that repeats it; the failing programs
// are kept.
//
//   qz_csmith_campaign --seeds=FIRST-LAST [--jobs=N] [--bin=DIR] [--eval=PATH] [--keep=DIR]
//                      [--plan=full|front] [--sets=S,S] [--cpus=C,C]
//                      [--generator=campaign|list|bitfields|idioms|flow] [--reference=auto|m68k|host]
//                      [--progress=SECONDS]
//                      [--minutes=N]
//   qz_csmith_campaign --suite[=DIR] [--tests=REGEX] [--every=N] [the options above but --seeds, --plan,
//                      --generator and --reference]
//
// The plan "full" builds every CPU type at OPTIMIZE=0, OPTIMIZE=1 and
// -SPEED, and one type of each of the four classes (V10/V10E, V20XN/V20XA,
// V480N/V480A, V400N/V400A, taking turns by seed) with each of the other
// option sets. "front" only compiles each program once (V20XA,
// OPTIMIZE=0) and counts what the front end refuses. --sets and --cpus keep
// only the named option sets and CPU types (OPTIMIZE=0 is always built, as
// the reference of the others). --generator=list makes the programs with
// the options of the test's seed list instead of the campaign's;
// --generator=bitfields with the campaign's and bit fields, the generator
// run beside a platform.info that gives int and pointers 16 bits (so that
// its bit fields fit an int of the target's; a program whose builds differ
// from the m68k reference is judged by a second one too, built with every
// read of an unsigned bit field narrower than int cast to unsigned int, as
// the dialect reads it: a build that gives its checksum counts `dialect`,
// not `wrong`); --generator=idioms with the
// project's own generator of plain idioms (idioms_generator.cpp), whose
// programs the m68k reference alone judges (no host build: the host's int
// is not the target's; exit code 77 without the reference);
// --generator=flow with its generator of control flow and data shapes
// (flow_generator.cpp), judged alike. With
// --minutes, no program starts after so many minutes: those running end,
// and the report covers the seeds started (in order). --reference=m68k
// wants the m68k reference (exit code 77 without it), =host judges by the
// host alone; by default the reference is used when it is installed.
//
// A build that reaches the step limit runs again with a limit ten times as
// large, and counts as any other build when it then ends; one that
// reaches that too where the m68k reference ends runs a third time with
// the evaluator's largest. One that
// reaches the larger limit because the program is that long (its host build runs
// as many basic blocks) and one that does not fit the CPU type's address
// space are outcomes of the program, not failures; so is a build that
// stops at one of the compiler's fixed capacities (30xx). A program whose
// language the front end refuses is built no further and left out of the
// table; one whose check stops at a capacity is built in every set.
//
// --suite runs gcc's torture tests instead (gcc 12.2's
// gcc/testsuite/gcc.c-torture, from DIR or unpacked from the Debian
// package gcc-12-source's tarball into the --keep folder): each execute
// test (execute/ and execute/ieee/) through the same plan, linked with the
// library suite_library.c and wrapped by suite_wrapper.c (its main's
// result, or how exit or abort ended it, in qz_checksum), judged by the
// m68k reference: a build that passes (main returns 0, or exit(0)) where
// the reference passes is right, any other end wrong. A test the front end
// refuses, that calls a function the library does not have, or whose
// reference fails or does not pass, or whose result a documented rule of
// the dialect changes (kDialectTests), is built no further and listed. Each
// compile-only test (compile/) is compiled at every set but OPTIMIZE=0:
// one the front end takes must compile without an internal error (4xxx)
// or a crash. --tests keeps the tests whose path (execute/NAME.c) the
// regular expression matches, --every=N every Nth of them.
//
// Exit code: 0 when no build is wrong, stops the compiler, fails to link,
// faults or times out; 1 when one does; 2 for a usage error; 77 when csmith
// or the host's C compiler is missing (or the m68k reference, when asked
// for; with --suite, the m68k reference or the suite).
//
// This file holds the program's options and the csmith generator's mode;
// the plan, builds, runs, classification and report are campaign_core.cpp's,
// gcc's torture tests suite_campaign.cpp's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/campaign_core.h"
#include "bench/flow_generator.h"
#include "bench/idioms_generator.h"

namespace qzcampaign {

// The generator's platform file for --generator=bitfields, in its working
// folder: it reads the widths of int and of pointers from there, and keeps
// a bit field within an int of 16 bits.
const char* const kPlatform = "integer size = 2\npointer size = 2\n";
const char* const kNoBitfields = "--no-bitfields";

std::vector<std::string> generator_options(const Settings& s, std::size_t index) {
    std::vector<std::string> options = qzcsmith::kOptions;
    if (s.bitfields) options.erase(std::find(options.begin(), options.end(), kNoBitfields));
    if (!s.list_generator) options.insert(options.end(), qzcsmith::kCampaignOptions.begin(), qzcsmith::kCampaignOptions.end());
    // Programs without the safe-arithmetic wrappers overflow, shift too far
    // and divide by zero (undefined, on the host as on the target), so the
    // campaign makes none; the seed list has them for the front end.
    if (s.list_generator && qzcsmith::raw_math(index)) options.push_back(qzcsmith::kRawMathOption);
    return options;
}

std::string generate_csmith(const Settings& s, unsigned seed, std::size_t index, const TempDir& dir) {
    if (s.bitfields) dir.write("platform.info", kPlatform);
    return csrun::generate(s.csmith, generator_options(s, index), seed, dir);
}

void generate_idioms(unsigned seed, const TempDir& dir) { csrun::write_program(dir, qzidioms::program(seed)); }
void generate_flow(unsigned seed, const TempDir& dir) { csrun::write_program(dir, qzflow::program(seed)); }

} // namespace qzcampaign

namespace {

using namespace qzcampaign;

std::set<std::string> word_set(const std::string& list) {
    std::set<std::string> words;
    std::stringstream in(list);
    for (std::string w; std::getline(in, w, ',');)
        if (!w.empty()) words.insert(w);
    return words;
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "qz_csmith_campaign: %s\n"
                 "usage: qz_csmith_campaign --seeds=FIRST-LAST [--jobs=N] [--bin=DIR] [--eval=PATH] [--keep=DIR]\n"
                 "       [--plan=full|front] [--sets=S,S] [--cpus=C,C] [--generator=campaign|list|bitfields|idioms|flow]\n"
                 "       [--reference=auto|m68k|host] [--progress=SECONDS] [--minutes=N]\n"
                 "       qz_csmith_campaign --suite[=DIR] [--tests=REGEX] [--every=N] [--jobs=N] [--bin=DIR]\n"
                 "       [--eval=PATH] [--keep=DIR] [--sets=S,S] [--cpus=C,C] [--progress=SECONDS] [--minutes=N]\n",
                 why);
    return 2;
}

std::string evaluator;

} // namespace

const char* campaign_evaluator() { return evaluator.c_str(); }

int main(int argc, char** argv) {
    Settings s;
    s.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    s.self = argv[0];
    bool seeds = false, suite = false;
    std::string reference = "auto", suite_dir, tests = ".*";
    int every = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::size_t eq = a.find('=');
        const std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (key == "--seeds") {
            const std::size_t dash = value.find('-');
            try {
                s.first = static_cast<unsigned>(std::stoul(value.substr(0, dash)));
                s.last = dash == std::string::npos ? s.first : static_cast<unsigned>(std::stoul(value.substr(dash + 1)));
            } catch (...) {
                return usage("--seeds wants FIRST-LAST");
            }
            if (s.last < s.first) return usage("--seeds wants FIRST <= LAST");
            seeds = true;
        } else if (key == "--jobs" && std::atoi(value.c_str()) > 0) {
            s.jobs = std::atoi(value.c_str());
        } else if (key == "--bin" && !value.empty()) {
            ::setenv("QZ_BIN_DIR", value.c_str(), 1);
        } else if (key == "--eval" && !value.empty()) {
            evaluator = value;
        } else if (key == "--keep" && !value.empty()) {
            s.keep = value;
        } else if (key == "--plan" && (value == "full" || value == "front")) {
            s.front_only = value == "front";
        } else if (key == "--reference" && (value == "auto" || value == "m68k" || value == "host")) {
            reference = value;
        } else if (key == "--generator" &&
                   (value == "campaign" || value == "list" || value == "bitfields" || value == "idioms" ||
                    value == "flow")) {
            s.list_generator = value == "list";
            s.bitfields = value == "bitfields";
            // The flow generator's programs are judged as the idioms' are.
            s.idioms = value == "idioms" || value == "flow";
            s.flow = value == "flow";
        } else if (key == "--suite") {
            suite = true;
            suite_dir = value;
        } else if (key == "--tests" && !value.empty()) {
            tests = value;
        } else if (key == "--every" && std::atoi(value.c_str()) > 0) {
            every = std::atoi(value.c_str());
        } else if (key == "--sets") {
            s.sets = word_set(value);
            for (const std::string& w : s.sets) {
                bool known = false;
                for (const OptionSet& set : kSets) known = known || w == set.name;
                if (!known) return usage(("no option set " + w).c_str());
            }
        } else if (key == "--cpus") {
            s.cpus = word_set(value);
            for (const std::string& w : s.cpus)
                if (std::find_if(std::begin(csrun::kCpuTypes), std::end(csrun::kCpuTypes),
                                 [&w](const char* c) { return w == c; }) == std::end(csrun::kCpuTypes))
                    return usage(("no CPU type " + w).c_str());
        } else if (key == "--minutes" && std::atoi(value.c_str()) > 0) {
            s.minutes = std::atoi(value.c_str());
        } else if (key == "--progress" && std::atoi(value.c_str()) > 0) {
            s.progress_seconds = std::atoi(value.c_str());
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (s.idioms && reference == "host")
        return usage("--generator=idioms and =flow are judged by the m68k reference alone (the host's int is not the "
                     "target's): no --reference=host");
    // The idioms' programs have no other judge.
    if (s.idioms) reference = "m68k";
    if (suite && (seeds || s.front_only || reference != "auto" || s.list_generator || s.bitfields || s.idioms))
        return usage("--suite takes no --seeds, --plan, --reference or --generator");
    if (!seeds && !suite) return usage("--seeds or --suite is required");
    std::regex test_pattern;
    try {
        test_pattern = std::regex(tests);
    } catch (const std::regex_error&) {
        return usage("--tests wants a regular expression");
    }
    if (!std::getenv("QZ_BIN_DIR")) ::setenv("QZ_BIN_DIR", QZ_CAMPAIGN_RELEASE "/bin", 1);
    if (evaluator.empty())
        evaluator = host::file_exists(QZ_CAMPAIGN_RELEASE "/test-bin/qzeval") ? QZ_CAMPAIGN_RELEASE "/test-bin/qzeval"
                                                                             : QZ_CAMPAIGN_EVAL;
    if (!host::file_exists(qztest::bin("qzcc"))) {
        std::fprintf(stderr, "qz_csmith_campaign: no qzcc in %s (build the release preset, or give --bin)\n",
                     std::getenv("QZ_BIN_DIR"));
        return 2;
    }
    s.csmith = qzcsmith::find_csmith();
    if (suite) reference = "m68k";
    if (!suite && !s.idioms && (s.csmith.empty() || !host::file_exists("/usr/bin/cc"))) {
        std::fprintf(stderr, "qz_csmith_campaign: csmith (Debian package csmith) or /usr/bin/cc is missing\n");
        return 77;
    }
    if (reference != "host" && !s.front_only) {
        s.m68k_gcc = qzcsmith::find_on_path(kM68kGcc);
        s.m68k_qemu = qzcsmith::find_on_path(kM68kQemu);
        if (s.m68k_gcc.empty() || s.m68k_qemu.empty()) s.m68k_gcc.clear();
        if (reference == "m68k" && s.m68k_gcc.empty()) {
            std::fprintf(stderr, "qz_csmith_campaign: %s or %s is missing (Debian packages gcc-m68k-linux-gnu and "
                                 "qemu-user)\n", kM68kGcc, kM68kQemu);
            return 77;
        }
    }
    std::filesystem::create_directories(s.keep);
    std::remove((s.keep + "/results.txt").c_str());
    if (suite) {
        std::string problem;
        s.suite = find_suite(suite_dir, s.keep, problem);
        if (s.suite.empty()) {
            std::fprintf(stderr, "qz_csmith_campaign: %s\n", problem.c_str());
            return suite_dir.empty() ? 77 : 2;
        }
        suite_tests(s, test_pattern, every);
        if (s.tests.empty()) return usage("--tests matches no test of the suite");
    }
    if (suite) {
        std::printf("gcc suite: %s, %zu tests, full plan, programs from %s, evaluator %s, %d jobs, with %s, %s, %s "
                    "and the headers of %s\n",
                    s.suite.c_str(), s.tests.size(), std::getenv("QZ_BIN_DIR"), evaluator.c_str(), s.jobs,
                    kSuiteWrapper, kSuiteLibrary, kMemLibrary, kSuiteInclude);
    } else if (s.idioms) {
        std::printf("%s campaign: seeds %u-%u, %s, programs from %s, evaluator %s, %d jobs, programs of %s judged by "
                    "the m68k reference alone\n",
                    s.flow ? "flow" : "idioms", s.first, s.last, s.front_only ? "front end only" : "full plan",
                    std::getenv("QZ_BIN_DIR"), evaluator.c_str(), s.jobs,
                    s.flow ? "control flow and data shapes (bench/flow_generator.cpp)"
                           : "plain idioms (bench/idioms_generator.cpp)");
    } else {
        std::printf("csmith campaign: seeds %u-%u, %s, programs from %s, evaluator %s, %d jobs, generator options:",
                    s.first, s.last, s.front_only ? "front end only" : "full plan", std::getenv("QZ_BIN_DIR"),
                    evaluator.c_str(), s.jobs);
        for (const std::string& o : generator_options(s, 0)) std::printf(" %s", o.c_str());
        std::printf(s.list_generator ? " (every fourth: %s)\n"
                    : s.bitfields    ? " (beside a platform.info of 16-bit int and pointers)\n"
                                     : "\n",
                    qzcsmith::kRawMathOption);
    }
    if (with_m68k(s)) {
        std::printf("m68k reference: %s", s.m68k_gcc.c_str());
        for (const std::string& o : kM68kOptions) std::printf(" %s", o.c_str());
        std::printf(" with %s and %s, run by %s within %d seconds\n", kM68kStart, kMemLibrary, s.m68k_qemu.c_str(),
                    kM68kSeconds);
    } else if (!s.front_only) {
        std::printf("no m68k reference (%s): builds judged by the host's checksum, their OPTIMIZE=0 builds and the "
                    "trace\n",
                    reference == "host" ? "--reference=host" : "m68k-linux-gnu-gcc or qemu-m68k is not installed");
    }
    std::fflush(stdout);

    std::map<std::string, TempDir> support;
    if (const std::string problem = csrun::build_all_support(support); !problem.empty()) {
        std::fprintf(stderr, "qz_csmith_campaign: %s\n", problem.c_str());
        return 2;
    }
    return run_campaign(s, support);
}

