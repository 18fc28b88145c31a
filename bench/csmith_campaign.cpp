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
//                      [--generator=campaign|list|bitfields] [--reference=auto|m68k|host] [--progress=SECONDS]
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
// its bit fields fit an int of the target's). With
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
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The evaluator the run helpers start (QZEVAL).
const char* campaign_evaluator();

#include "front/tests/csmith/csmith_program.h"
#include "host/host.h"
#include "tests/eval/tests/csmith_run.h"
#include "tests/harness/harness.h"

namespace {

using csrun::Outcome;
using csrun::Stop;
using evalrun::in_dir;
using evalrun::show;
using qztest::RunResult;
using qztest::TempDir;

// An option set: qzcc's options, the level, and whether every CPU type
// builds it (else one of each class).
struct OptionSet {
    const char* name;
    bool optimize;
    std::vector<std::string> options;
    bool every_cpu;
};
const OptionSet kSets[] = {
    {"OPTIMIZE=0", false, {}, true},
    {"OPTIMIZE=1", true, {}, true},
    {"-SPEED", true, {"-SPEED"}, true},
    {"-SPEED=INLINE", true, {"-SPEED=INLINE"}, false},
    {"-SPEED=REGISTER", true, {"-SPEED=REGISTER"}, false},
    {"-SPEED=LOOP", true, {"-SPEED=LOOP"}, false},
    {"-SPEED=STRUCT", true, {"-SPEED=STRUCT"}, false},
    {"-CASE=TABLE", true, {"-CASE=TABLE"}, false},
    {"-INDIRECT", true, {"-INDIRECT"}, false},
    {"-EEPMOV", true, {"-EEPMOV"}, false},
    {"-ABS16", true, {"-ABS16"}, false},
};
const OptionSet& kReference = kSets[0];

// The CPU types by class; a set that not every type builds takes one of
// each class, the first for even seeds and the second for odd ones.
const char* const kClasses[][2] = {{"V10", "V10E"}, {"V20XN", "V20XA"}, {"V480N", "V480A"}, {"V400N", "V400A"}};
// The front end's check (the first build made) is on a type with 4-byte
// pointers, where the dialect refuses the most.
const char* const kGateCpu = "V20XA";

// What became of a build: its name in the table, and its title in the
// table's key and the failures, as a build is judged by the host alone and
// as it is judged by the m68k reference (nullptr: the same).
enum Category { agrees, semantics, longer, no_fit, wrong, no_reference, message, link_error, fault, timeout, refused, limit,
                missing, kCategories };
struct CategoryText {
    const char* name;
    const char* title;
    const char* title_m68k;
    const char* title_suite;   // as the suite's tests are judged (nullptr: as by the m68k reference)
};
const CategoryText kCategoryTexts[kCategories] = {
    {"agrees", "agrees with the host",
     "agrees with the m68k reference and the host (or, as the reference, does not end)",
     "passes (main returns 0 or exit(0)), as the m68k reference does; a compile-only test compiles"},
    {"target", "differs from the host by the target's semantics",
     "agrees with the m68k reference, which differs from the host by the target's semantics", nullptr},
    {"long", "longer than the larger step limit (the program's own length)", nullptr, nullptr},
    {"nofit", "does not fit the CPU type's address space", nullptr, nullptr},
    {"wrong", "wrong", "wrong (differs from the m68k reference; without one, from the host or its OPTIMIZE=0 build)",
     "wrong (does not pass where the m68k reference passes: abort, another exit status or result)"},
    {"noref",
     "ends, as every OPTIMIZE=0 build does and with the same checksum, where the host's build does not end "
     "(no reference: to be checked by hand)",
     "ends, as every OPTIMIZE=0 build does and with the same checksum, where the m68k reference (without one, the "
     "host's build) does not end (no reference: to be checked by hand)", nullptr},
    {"message", "compiler message", nullptr, "compiler message (an internal error, 4xxx, or a crash)"},
    {"link", "link error", nullptr, nullptr},
    {"fault", "evaluator fault", nullptr, nullptr},
    {"timeout", "time-out (past the larger step limit too, or the evaluator's time limit)", nullptr,
     "does not end (past the evaluator's largest step limit too, or its time limit)"},
    {"refused", "the front end refuses the program's language", nullptr, nullptr},
    {"limit", "stops at one of the compiler's fixed capacities (30xx)", nullptr, nullptr},
    {"missing", "calls a function the suite's library does not have", nullptr, nullptr},
};
const char* category_name(Category c) { return kCategoryTexts[c].name; }

// Outcomes the program itself explains: not failures.
bool explained(Category c) {
    return c == agrees || c == semantics || c == longer || c == no_fit || c == refused || c == limit || c == missing;
}

// The 30xx messages are the compiler's fixed capacities (symbols, labels,
// nesting, line length), which the control block sets and no option
// raises: a program past one is too large for the compiler, whichever pass
// says so, not compiled wrongly. Any other error is the front end refusing
// the program's language.
bool only_capacities(const std::string& numbers) {
    std::istringstream words(numbers);
    bool any = false;
    for (std::string w; words >> w; any = true)
        if (w.rfind("30", 0) != 0) return false;
    return any;
}

// Whether a compiler's output has an internal error (4xxx, class "?").
bool internal_error(const std::string& out) {
    static const std::regex kInternal(R"(\b4\d{3} \(\?\))");
    return std::regex_search(out, kInternal);
}

// What a build that stops the compiler with the user-level `errors` comes
// to: 3200, a section of the object longer than the CPU type's address
// space (a normal-mode type's 64 KB), as the linker's sizes under `nofit`;
// only capacities, a program too large for the compiler; any other error,
// the front end refusing the program's language; none, or an internal
// error beside them (`out`, the compiler's output), a compiler message.
Category compile_category(const std::string& errors, const std::string& out) {
    return errors.empty() || internal_error(out) ? message
         : errors == "3200"                      ? no_fit
         : only_capacities(errors)               ? limit
                                                 : refused;
}

// The first capacity message in a compiler's output ("3016 (F)  INTERNAL
// LABEL OVERFLOW", "3200 (F)  OBJECT SIZE OVERFLOW"), or the whole output
// when it has none.
std::string capacity_message(const std::string& out) {
    static const std::regex kCapacity(R"((30\d\d|3200) \(F\)\s+[^\n]*)");
    std::smatch m;
    return std::regex_search(out, m, kCapacity) ? m.str() : out;
}

struct Build {
    const OptionSet* set;
    const char* cpu;
    Outcome result;
    Category category = agrees;
    std::string why;
    bool rerun = false;   // it reached the step limit and ran again with kRerunLimit
    bool largest = false; // it reached that too and ran again with kLargestLimit
};

// A build that reaches the step limit runs again with a limit ten times as
// large before it counts as a time-out: its code may take many more steps
// than the other builds' for the same work (in-line structure copies under
// -SPEED run instruction by instruction where the other builds call a
// run-time routine that the evaluator carries out as one step). One that
// reaches that too where the m68k reference ends runs a third time with
// the evaluator's largest limit, so that a time-out there is a build that
// does not end (seed 8101950's in-line structure copies under -SPEED on V10
// and V10E need more than 500 million steps, and end in under a minute).
// Its clock (run_seconds) is then some 4.8 hours: it only stops an
// evaluator that hangs, as the steps end the run in 20 minutes or so.
constexpr unsigned long kRerunLimit = 10 * csrun::kSteps;
constexpr unsigned long kLargestLimit = 4294967295UL;

// The step limit of a build's last run.
unsigned long last_limit(const Build& b) { return b.largest ? kLargestLimit : b.rerun ? kRerunLimit : csrun::kSteps; }

// The m68k reference: gcc for m68k with -mshort has the target's integer
// widths (char 8 bits, short and int 16, long 32, plain char signed), byte
// order (big-endian) and alignment (int and long at even addresses, a
// structure of three chars 3 bytes), so the program it builds, run by
// qemu-m68k, gives the target's checksum itself. The wrapper r.c and
// csmith.h as the qzcc builds have them (QZ_CSMITH_RUN), linked with the
// start-up of kM68kStart and kMemLibrary and nothing else; at -O0, as gcc 12
// stops with an internal compiler error at -mshort -O1 on most programs,
// and with no loop turned into a library call.
const char* const kM68kGcc = "m68k-linux-gnu-gcc";
const char* const kM68kQemu = "qemu-m68k";
const char* const kM68kStart = "bench/csmith_m68k_start.c";
// memcpy, memmove, memset and memcmp: every reference build links them, a
// suite's test as part of its library (kSuiteLibraryFile), on both sides.
const char* const kMemLibrary = "bench/mem_library.c";
const std::vector<std::string> kM68kOptions = {"-mshort",   "-O0",     "-ffreestanding", "-fno-builtin",
                                               "-nostdlib", "-static", "-fno-tree-loop-distribute-patterns", "-w"};
// How long the reference may run. qemu runs the m68k code about a thousand
// times as fast as the evaluator runs a build's steps (seed 3002036 counts
// a 32-bit global down from H'2223AA5B, 4.6 billion steps of a build, in a
// second), so a minute, even on a loaded machine, is far past the larger
// step limit. A program whose reference does not end in it is taken not to
// end: a build's time-out agrees with it, and a build that ends is listed
// as having nothing to be judged by (`noref`, to be checked by hand).
constexpr int kM68kSeconds = 60;

// A program of the campaign: a seed's, or a test of the suite's.
struct Program {
    unsigned seed;                     // a suite's test: its place in the list (for the CPU type of each class)
    std::string test;                  // a suite's test: its path in the suite (execute/NAME.c), else ""
    bool compile_only = false;         // a suite's compile-only test (compile/)
    std::string missing;               // the functions it calls that the suite's library does not have
    std::string dialect;               // the rule of the dialect that changes its result (kDialectTests)
    std::string text;                  // the generated program
    Outcome host;
    Outcome m68k;                      // the m68k reference's run (m68k_checksum); not run: no checksum, Stop::checksum
    std::string skipped;               // why it has no builds (generator or host failed)
    std::string refusal;               // the front end's errors at the check (its language refused)
    std::string capacity;              // the capacity messages (30xx) that stopped the check
    std::vector<Build> builds;
    std::string explanation;           // why the OPTIMIZE=0 builds differ from the host
    std::once_flag host_counted;
    bool host_long = false;            // the host's build runs kRerunLimit blocks or more (host_runs_long)
    std::size_t pending = 0;
};

// Whether the program is built past the check's build: neither it nor the
// m68k reference of a suite's test failed, the front end takes its language,
// it calls no function that the suite's library does not have and no rule
// of the dialect changes its result.
bool built_further(const Program& p) {
    return p.skipped.empty() && p.refusal.empty() && p.missing.empty() && p.dialect.empty();
}

// The suite's tests whose result a rule of the dialect, where it differs
// from ISO C (docs/qzcc.md), changes: they check the ISO C result, which
// the compiler is not to give, so they judge no build.
struct DialectTest {
    const char* test;
    const char* rule;
};
const DialectTest kDialectTests[] = {
    {"execute/bitfld-1.c", "a bit field keeps its declared type in arithmetic: with unsigned int u:7 holding 61, "
                           "-13 % bit.u is computed unsigned (9), where ISO C promotes the field to int (-13)"},
};

std::string dialect_rule(const std::string& test) {
    for (const DialectTest& d : kDialectTests)
        if (test == d.test) return d.rule;
    return "";
}

struct Settings {
    unsigned first = 0, last = 0;
    int jobs = 1;
    std::string keep = "csmith-campaign";
    bool front_only = false;
    bool list_generator = false;
    bool bitfields = false;            // the generator makes bit fields, of an int of 16 bits (kPlatform)
    std::string suite;                 // gcc.c-torture of the suite to run ("": the csmith campaign)
    std::vector<std::string> tests;    // the suite's tests run, as paths in it
    std::vector<unsigned> places;      // each one's place among all the suite's tests (suite_tests)
    std::set<std::string> sets, cpus;   // empty: all
    int progress_seconds = 15;
    int minutes = 0;                   // after so long no further program starts (0: no limit)
    std::string csmith;
    std::string m68k_gcc, m68k_qemu;   // the m68k reference's compiler and emulator ("": judged by the host alone)
    std::string self;                  // how the program was started, for the repeat commands
};

bool with_m68k(const Settings& s) { return !s.m68k_gcc.empty(); }
bool suite_run(const Settings& s) { return !s.suite.empty(); }

// The m68k reference's checksum of the program r.c in `dir`, built with
// gcc's further arguments `more` (options and sources): Stop::compile when
// gcc cannot build it (an internal compiler error), Stop::run when its run
// fails, Stop::endless when it does not end within kM68kSeconds.
Outcome m68k_run(const Settings& s, const TempDir& dir, const std::vector<std::string>& more) {
    std::vector<std::string> args = kM68kOptions;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", "ref", "r.c", qztest::source_path(kM68kStart)});
    const RunResult cc = qztest::run(s.m68k_gcc, args, in_dir(dir));
    if (cc.exit_code != 0) return csrun::failed(Stop::compile, "the m68k reference's build failed\n" + show(cc));
    qztest::RunOptions o = in_dir(dir);
    o.timeout_seconds = kM68kSeconds;
    const RunResult r = qztest::run(s.m68k_qemu, {dir.file("ref")}, o);
    if (r.timed_out)
        return csrun::failed(Stop::endless,
                             "the m68k reference does not end within " + std::to_string(kM68kSeconds) + " seconds");
    static const std::regex kLine("[0-9A-F]{8}\n");
    if (r.exit_code != 0 || !std::regex_match(r.out, kLine))
        return csrun::failed(Stop::run, "the m68k reference's run failed\n" + show(r));
    Outcome out;
    out.checksum = r.out.substr(0, 8);
    return out;
}

// The m68k reference's checksum of the generated program `text`.
Outcome m68k_checksum(const Settings& s, const std::string& text) {
    TempDir dir;
    csrun::write_program(dir, text);
    return m68k_run(s, dir, {qztest::source_path(kMemLibrary)});
}

// The gcc suite's pieces (bench/): the wrapper of each execute test, the
// library linked with it, built with each build's options (as
// kSuiteLibraryFile in the build's folder), and the headers of the library
// (the only ones the tests find, beside the test's own folder's).
const char* const kSuiteWrapper = "bench/suite_wrapper.c";
const char* const kSuiteLibrary = "bench/suite_library.c";
const char* const kSuiteLibraryFile = "qzlib.c";
const char* const kSuiteInclude = "bench/suite_include";

// How a test ended, as its qz_checksum holds it (suite_library.c): main
// returned 0 or exit(0) is a pass.
struct SuiteEnd {
    const char* tag;    // the first four hex digits
    const char* text;   // %d: the value of the last four, as an int
};
const SuiteEnd kSuiteEnds[] = {
    {"5200", "main returns %d"}, {"4500", "exit(%d)"}, {"AB00", "abort()"}, {"0000", "ends without a result"}};
bool passes(const std::string& checksum) { return checksum == "52000000" || checksum == "45000000"; }

std::string suite_end(const std::string& checksum) {
    for (const SuiteEnd& e : kSuiteEnds)
        if (checksum.size() == 8 && checksum.rfind(e.tag, 0) == 0) {
            char text[40];
            std::snprintf(text, sizeof text, e.text, static_cast<short>(std::stoul(checksum.substr(4), nullptr, 16)));
            return text;
        }
    return "qz_checksum " + checksum;
}

// The folder of a suite's test: its own includes are found there.
std::string test_folder(const Settings& s, const Program& p) {
    return s.suite + "/" + p.test.substr(0, p.test.rfind('/'));
}

// qzcc's further options for a suite's test: the library's headers and the
// test's folder.
std::vector<std::string> suite_options(const Settings& s, const Program& p) {
    return {"-INCLUDE=" + qztest::source_path(kSuiteInclude) + "," + test_folder(s, p)};
}

// Writes the suite's test into `dir`: t.c, the wrapper r.c and the library.
void write_test(const TempDir& dir, const Program& p) {
    dir.write("t.c", p.text);
    dir.write("r.c", qzcsmith::read_file(qztest::source_path(kSuiteWrapper)));
    dir.write(kSuiteLibraryFile, qzcsmith::read_file(qztest::source_path(kSuiteLibrary)) +
                                     qzcsmith::read_file(qztest::source_path(kMemLibrary)));
}

// The m68k reference's run of a suite's execute test, with the library
// and its headers and no others.
Outcome m68k_test_run(const Settings& s, const Program& p) {
    TempDir dir;
    write_test(dir, p);
    return m68k_run(s, dir, {"-nostdinc", "-I" + qztest::source_path(kSuiteInclude), "-I" + test_folder(s, p),
                             kSuiteLibraryFile});
}

// The functions a link left undefined (its kUndefined lines, "r._printf"),
// by their C names; "" when none.
std::string undefined_names(const std::string& out) {
    static const std::regex kName(std::string(csrun::kUndefined) + R"(\((?:[^.)]*\.)?_?([^)]*)\))");
    std::set<std::string> names;
    for (std::sregex_iterator i(out.begin(), out.end(), kName), end; i != end; ++i) names.insert((*i)[1].str());
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : " ") + n;
    return list;
}

// What the m68k reference says of a program: that it ends with its
// checksum, or that it does not end (neither: no reference, or it failed).
bool m68k_ends(const Program& p) { return !p.m68k.checksum.empty(); }
bool m68k_endless(const Program& p) { return p.m68k.stop == Stop::endless; }

// Whether the program's builds are run only briefly: the host's build does
// not end and no m68k reference shows that the program ends, so they need
// only show that they run on as well.
bool runs_on(const Program& p) { return p.host.endless && !m68k_ends(p); }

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

bool wanted_cpu(const Settings& s, const char* cpu) { return s.cpus.empty() || s.cpus.count(cpu); }
bool wanted_set(const Settings& s, const OptionSet& set) {
    return &set == &kReference || s.sets.empty() || s.sets.count(set.name);
}

// The builds of a program: the check's build first, then the rest of the
// reference set, then the other sets.
// A suite's compile-only test is compiled in every set but OPTIMIZE=0 (it
// need not link or run), the check's build at OPTIMIZE=1.
std::vector<Build> planned_builds(const Settings& s, unsigned seed, bool compile_only = false) {
    std::vector<Build> builds;
    auto add = [&](const OptionSet& set, const char* cpu) {
        if (wanted_cpu(s, cpu)) builds.push_back({&set, cpu, {}, agrees, ""});
    };
    if (s.front_only) {
        builds.push_back({&kReference, kGateCpu, {}, agrees, ""});
        return builds;
    }
    const OptionSet& first = compile_only ? kSets[1] : kReference;
    add(first, kGateCpu);
    for (const char* cpu : csrun::kCpuTypes)
        if (cpu != std::string(kGateCpu)) add(first, cpu);
    for (const OptionSet& set : kSets) {
        if (&set == &kReference || &set == &first || !wanted_set(s, set)) continue;
        if (set.every_cpu) {
            for (const char* cpu : csrun::kCpuTypes) add(set, cpu);
        } else {
            for (const auto& pair : kClasses) add(set, pair[seed % 2]);
        }
    }
    return builds;
}

// The global that a traced value belongs to ("g_20" of "g_20.f1" or
// "g_5[i][j]"), and whether the program declares it as a union.
bool union_value(const std::string& text, const std::string& traced) {
    const std::string name = traced.substr(0, traced.find_first_of(".[ "));
    if (name.empty()) return false;
    const std::regex declaration("(^|\\n)[^\\n(]*\\bunion U[0-9]+[ *a-z]*\\b" + name + "\\b");
    return std::regex_search(text, declaration);
}

// Whether the host's unoptimised build of the program runs kRerunLimit basic
// blocks or more: then every build needs more steps than even the second
// run allows, and one that reaches the step limit is that long (`long`).
// Counted once per program, by the first of its builds to ask.
bool host_runs_long(Program& p) {
    std::call_once(p.host_counted, [&p] {
        TempDir dir;
        csrun::write_program(dir, p.text);
        p.host_long = csrun::host_blocks_reach(dir, kRerunLimit);
    });
    return p.host_long;
}

// Whether a build that reaches the step limit does so because the program
// is that long: the host's build ends, after as many basic blocks as the
// larger limit allows steps. (A host's build that does not end reaches any
// count, and says nothing of the program's length.)
bool program_is_long(Program& p) { return p.test.empty() && !p.host.endless && host_runs_long(p); }

// Why the program's builds differ from the host's: the first value hashed
// that differs between the host's build and the program's first build,
// traced; a union member read after a wider one was stored shows byte
// order. `proven`: the m68k reference gives the builds' checksum, so it is
// the target's C whatever the value. "" when the trace cannot tell.
std::string trace_explanation(const Program& p, const std::map<std::string, TempDir>& support, bool proven) {
    const Build& first = p.builds.front();
    const std::vector<csrun::Difference> d =
        csrun::first_differences(p.text, support.at(first.cpu), first.cpu, first.set->optimize, first.set->options, 1,
                                 last_limit(first));
    if (d.empty()) return "";
    return std::string(union_value(p.text, d[0].name) ? "byte order (a union member)"
                       : proven                        ? "int width or byte order (not a union member)"
                                                       : "int width or byte order (not a union member: check)") +
           ": " + csrun::describe(d).substr(std::string("\nthe first values that differ:\n  ").size());
}

// Classifies a build that stopped before its run ended, or whose run
// faulted or ran past the evaluator's clock; false for a build that gave a
// checksum or reached its step limit, which the program's kind judges.
bool classify_stop(Build& b) {
    const Outcome& r = b.result;
    switch (r.stop) {
    case Stop::generator:
    case Stop::compile: {
        const std::string errors = csrun::user_errors(r.problem);
        b.category = compile_category(errors, r.problem);
        b.why = b.category == refused ? "the front end's errors " + errors
              : b.category == limit || b.category == no_fit ? capacity_message(r.problem)
                                                            : r.problem;
        return true;
    }
    case Stop::link: {
        const std::string names = undefined_names(r.problem);
        b.category = names.empty() ? link_error : missing;
        b.why = names.empty() ? r.problem : "calls " + names;
        return true;
    }
    case Stop::run:
        b.category = fault;
        b.why = r.problem;
        return true;
    case Stop::fit:
        b.category = no_fit;
        b.why = r.problem;
        return true;
    case Stop::overtime:
        // The evaluator stopped by the clock, not by its steps: nothing
        // is known of the program, to be checked by hand.
        b.category = timeout;
        b.why = r.problem;
        return true;
    case Stop::endless:
    case Stop::checksum:
        break;
    }
    return false;
}

// The step limits a build that does not end ran past.
std::string endless_text(const Build& b) {
    return "the run does not end within " + std::to_string(csrun::kSteps) + " steps" +
           (b.rerun ? ", nor run again within " + std::to_string(kRerunLimit) : "") +
           (b.largest ? ", nor within " + std::to_string(kLargestLimit) : "");
}

// Classifies every build of a suite's test whose reference passes: a build
// right when it passes too, wrong when it ends another way (a compile-only
// test's, right when it compiles).
void classify_test(Program& p) {
    for (Build& b : p.builds) {
        if (classify_stop(b) || p.compile_only) continue;
        if (b.result.stop == Stop::endless) {
            b.category = timeout;
            b.why = endless_text(b) + ", where the m68k reference passes";
        } else if (!passes(b.result.checksum)) {
            b.category = wrong;
            b.why = suite_end(b.result.checksum) + ", where the m68k reference's " + suite_end(p.m68k.checksum);
        }
    }
}

// Classifies every build of a finished program: by the m68k reference when
// it ends, else by the host's build and the program's OPTIMIZE=0 builds.
void classify(Program& p, const std::map<std::string, TempDir>& support) {
    // The checksum every OPTIMIZE=0 build gives, when they all give the same.
    std::string reference;
    bool agreed = true;
    std::map<std::string, std::string> own;   // CPU type -> its OPTIMIZE=0 checksum
    for (const Build& b : p.builds) {
        if (b.set != &kReference) continue;
        if (b.result.checksum.empty()) {
            agreed = false;
            continue;
        }
        own[b.cpu] = b.result.checksum;
        if (reference.empty()) reference = b.result.checksum;
        agreed = agreed && reference == b.result.checksum;
    }
    if (reference.empty()) agreed = false;
    const std::string m68k_time = std::to_string(kM68kSeconds) + " seconds";
    bool traced = false;
    for (Build& b : p.builds) {
        const Outcome& r = b.result;
        if (classify_stop(b)) continue;
        if (r.stop == Stop::endless) {
            if (runs_on(p)) {
                b.category = agrees;
                b.why = m68k_endless(p) ? "does not end, nor do the host's build and the m68k reference"
                                        : "does not end, nor does the host's build";
                continue;
            }
            if (program_is_long(p)) {
                b.category = longer;
                b.why = "the host's unoptimised build runs " + std::to_string(kRerunLimit) +
                        " basic blocks or more (each at least one step of a build), as many as the larger step "
                        "limit allows steps";
                continue;
            }
            if (m68k_endless(p)) {
                b.category = agrees;
                b.why = "does not end within " + std::to_string(kRerunLimit) +
                        " steps, nor does the m68k reference within " + m68k_time;
                continue;
            }
            b.category = timeout;
            b.why = endless_text(b) +
                    (m68k_ends(p) ? ", where the m68k reference ends with checksum " + p.m68k.checksum : "") +
                    (p.host.endless ? ""
                                    : ", and the host's unoptimised build is not seen to run as many basic blocks");
            continue;
        }
        if (m68k_ends(p)) {
            // The target's checksum: a build is right when it gives it,
            // whatever the host's build gives, and wrong when it does not.
            const std::string& want = p.m68k.checksum;
            if (r.checksum != want) {
                b.category = wrong;
                b.why = "checksum " + r.checksum + ", the m68k reference's " + want +
                        (p.host.endless ? ", the host's build does not end" : ", the host's " + p.host.checksum);
                continue;
            }
            if (!p.host.endless && r.checksum == p.host.checksum) {
                b.category = agrees;
                continue;
            }
            if (!traced) {
                traced = true;
                if (p.host.endless)
                    p.explanation = "the host's build does not end; the m68k reference ends with checksum " + want;
                else if (p.builds.front().result.checksum == want)
                    p.explanation = trace_explanation(p, support, true);
                if (p.explanation.empty())
                    p.explanation = "the m68k reference's checksum " + want + ", the host's " + p.host.checksum +
                                    " (the trace cannot tell which value differs)";
            }
            b.category = semantics;
            b.why = p.explanation;
            continue;
        }
        if (p.host.endless || m68k_endless(p)) {
            // Without a checksum to judge by, the builds can only be held to
            // each other. A loop whose exit depends on the width of int
            // ends on the target and not on the host (without the m68k
            // reference, which has the target's int); a build that also
            // leaves its OPTIMIZE=0 builds is wrong all the same.
            const bool with_the_rest = agreed && r.checksum == reference;
            b.category = with_the_rest ? no_reference : wrong;
            std::string where = " where the host's build does not end";
            if (m68k_endless(p))
                where = p.host.endless ? " where neither the host's build nor the m68k reference (in " + m68k_time + ") ends"
                                       : " where the m68k reference does not end within " + m68k_time +
                                             " (the host's build gives " + p.host.checksum + ")";
            b.why = "ends with checksum " + r.checksum + (with_the_rest ? ", as every OPTIMIZE=0 build does," : "") + where;
            continue;
        }
        if (b.set != &kReference && own.count(b.cpu) && own[b.cpu] != r.checksum) {
            b.category = wrong;
            b.why = "checksum " + r.checksum + ", its own OPTIMIZE=0 build's " + own[b.cpu] + ", the host's " +
                    p.host.checksum;
            continue;
        }
        if (r.checksum == p.host.checksum) {
            b.category = agrees;
            continue;
        }
        if (agreed && r.checksum == reference) {
            if (!traced) {
                traced = true;
                p.explanation = trace_explanation(p, support, false);
            }
            if (!p.explanation.empty()) {
                b.category = semantics;
                b.why = p.explanation;
                continue;
            }
        }
        b.category = wrong;
        b.why = "checksum " + r.checksum + ", the host's " + p.host.checksum +
                (agreed ? ", every OPTIMIZE=0 build's " + reference + " (the trace cannot tell why)"
                        : ", the OPTIMIZE=0 builds disagree");
    }
}

// The work: a program's preparation (generator, host's build, the
// front end's check) or one of its builds.
struct Job {
    Program* program;
    Build* build;   // nullptr: the preparation
};

class Campaign {
public:
    Campaign(const Settings& s, std::map<std::string, TempDir>& support) : s_(s), support_(support) {
        for (std::size_t i = 0; i < s.tests.size(); ++i) {
            programs_.push_back(std::make_unique<Program>());
            Program& p = *programs_.back();
            p.seed = s.places[i];
            p.test = s.tests[i];
            p.compile_only = p.test.rfind("compile/", 0) == 0;
        }
        for (unsigned seed = s.first; !suite_run(s); ++seed) {
            programs_.push_back(std::make_unique<Program>());
            programs_.back()->seed = seed;
            if (seed == s.last) break;
        }
    }

    void run() {
        for (auto& p : programs_) queue_.push_back({p.get(), nullptr});
        start_ = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int k = 0; k < s_.jobs; ++k) pool.emplace_back([this] { work(); });
        std::thread progress([this] { show_progress(); });
        for (std::thread& t : pool) t.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_progress_.notify_all();
        progress.join();
    }

    int report() const;
    void report_programs() const;
    void report_tests() const;
    void report_table(const char* heading, const std::function<bool(const Program&)>& which) const;

private:
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                more_.wait(lock, [this] { return !queue_.empty() || running_ == 0; });
                if (queue_.empty()) {
                    more_.notify_all();
                    return;
                }
                // Builds of programs already started go first, so that
                // programs finish (and their results are kept) in order.
                job = queue_.front();
                queue_.pop_front();
                if (!job.build && past_deadline()) {
                    // Time is up: the program is left out of the campaign.
                    job.program->skipped = "not started";
                    job.program->text.clear();
                    more_.notify_all();
                    continue;
                }
                ++running_;
            }
            if (job.build) do_build(*job.program, *job.build);
            else prepare(*job.program);
            std::unique_lock<std::mutex> lock(mutex_);
            --running_;
            if (!job.build) {
                Program& p = *job.program;
                // The check's build ran in the preparation; the others follow.
                for (std::size_t i = p.builds.size(); i-- > 1;)
                    if (built_further(p)) queue_.push_front({&p, &p.builds[i]});
                p.pending = built_further(p) ? p.builds.size() - 1 : 0;
                builds_total_ += p.pending + (p.builds.empty() ? 0 : 1);
                ++builds_done_;
            } else {
                --job.program->pending;
                ++builds_done_;
            }
            if (job.program->pending == 0) {
                lock.unlock();
                finish(*job.program);
                lock.lock();
                ++programs_done_;
            }
            more_.notify_all();
        }
    }

    // Generator, host's build, the m68k reference, and the first build
    // (which checks that the front end takes the program).
    void prepare(Program& p) {
        if (!p.test.empty()) return prepare_test(p);
        TempDir dir;
        const std::size_t index = p.seed - s_.first;
        p.builds = planned_builds(s_, p.seed);
        if (s_.bitfields) dir.write("platform.info", kPlatform);
        if (const std::string problem = csrun::generate(s_.csmith, generator_options(s_, index), p.seed, dir);
            !problem.empty()) {
            p.skipped = problem;
            p.builds.clear();
            return;
        }
        p.text = dir.read_text("t.c");
        if (!s_.front_only) {
            p.host = csrun::host_checksum(dir);
            if (!p.host.problem.empty() && !p.host.endless) {
                p.skipped = p.host.problem;
                p.builds.clear();
                return;
            }
            // Before the builds, whose steps depend on whether it ends.
            if (with_m68k(s_)) p.m68k = m68k_checksum(s_, p.text);
        }
        if (p.builds.empty()) return;
        Build& check = p.builds.front();
        if (s_.front_only) {
            const std::string problem = evalrun::compile(dir, check.cpu, check.set->optimize, check.set->options, "r.c");
            check.result = problem.empty() ? Outcome() : csrun::failed(Stop::compile, problem);
        } else {
            do_build(p, check);
        }
        // A program whose language the front end refuses is built no
        // further. One that stops at a fixed capacity of the compiler is a
        // program too large for it, not one it refuses: every build is made
        // all the same, and each that stops at a capacity counts `limit`.
        check_front_end(p);
        if (!p.refusal.empty()) p.builds.resize(1);
    }

    // What the check's build says of the program: that the front end
    // refuses its language, that it reaches a capacity, or that it calls
    // functions that the suite's library does not have.
    static void check_front_end(Program& p) {
        const Outcome& check = p.builds.front().result;
        if (check.stop == Stop::compile) {
            const std::string errors = csrun::user_errors(check.problem);
            const Category stop = compile_category(errors, check.problem);
            if (stop == refused) p.refusal = errors;
            if (stop == limit) p.capacity = errors;
        }
        if (check.stop == Stop::link) p.missing = undefined_names(check.problem);
    }

    // A suite's test: its text, the check's build, and (for an execute test
    // that the check takes) the m68k reference, which must pass for the
    // test to be built further.
    void prepare_test(Program& p) {
        p.builds = planned_builds(s_, p.seed, p.compile_only);
        p.text = qzcsmith::read_file(s_.suite + "/" + p.test);
        if (p.builds.empty()) return;
        do_build(p, p.builds.front());
        check_front_end(p);
        if (p.refusal.empty() && p.missing.empty()) p.dialect = dialect_rule(p.test);
        if (!p.compile_only && p.refusal.empty() && p.missing.empty() && p.dialect.empty()) {
            p.m68k = m68k_test_run(s_, p);
            if (!m68k_ends(p))
                p.skipped = p.m68k.problem;
            else if (!passes(p.m68k.checksum))
                p.skipped = "the m68k reference does not pass: " + suite_end(p.m68k.checksum);
        }
        // A test whose reference does not pass, or that checks what a rule
        // of the dialect changes, judges no build.
        if (!p.skipped.empty() || !p.dialect.empty()) p.builds.clear();
        if (!built_further(p)) p.builds.resize(std::min<std::size_t>(p.builds.size(), 1));
    }

    void do_build(Program& p, Build& b) {
        TempDir dir;
        std::vector<std::string> options = b.set->options, library;
        if (p.test.empty()) {
            csrun::write_program(dir, p.text);
        } else {
            write_test(dir, p);
            const std::vector<std::string> more = suite_options(s_, p);
            options.insert(options.end(), more.begin(), more.end());
            library = {kSuiteLibraryFile};
        }
        if (p.compile_only) {
            const std::string problem = evalrun::compile(dir, b.cpu, b.set->optimize, options, "t.c");
            b.result = problem.empty() ? Outcome() : csrun::failed(Stop::compile, problem);
            return;
        }
        auto run = [&](unsigned long steps) {
            b.result = csrun::build_and_run(dir, support_.at(b.cpu), b.cpu, b.set->optimize, options, steps, 0, library);
        };
        run(runs_on(p) ? csrun::kEndlessSteps : csrun::kSteps);
        // Past the step limit, once more with the larger one, unless the
        // host's build shows the program longer than that as well; past
        // that too where the m68k reference ends, with the largest.
        if (b.result.stop == Stop::endless && !runs_on(p) && !program_is_long(p)) {
            b.rerun = true;
            run(kRerunLimit);
        }
        if (b.result.stop == Stop::endless && b.rerun && m68k_ends(p)) {
            b.largest = true;
            run(kLargestLimit);
        }
    }

    // Classifies the program's builds, keeps a failing program's source and
    // adds its lines to the results file.
    void finish(Program& p) {
        if (!p.test.empty()) classify_test(p);
        else if (!s_.front_only) classify(p, support_);
        bool failing = false;
        for (const Build& b : p.builds) failing = failing || !explained(b.category);
        std::string lines;
        const std::string name = p.test.empty() ? std::to_string(p.seed) : p.test;
        if (!p.skipped.empty()) lines += name + " skipped " + first_line(p.skipped) + "\n";
        if (!p.refusal.empty()) lines += name + " refused " + p.refusal + "\n";
        if (!p.missing.empty()) lines += name + " missing " + p.missing + "\n";
        if (!p.dialect.empty()) lines += name + " dialect " + p.dialect + "\n";
        if (with_m68k(s_) && p.skipped.empty() && (p.test.empty() || (!p.compile_only && built_further(p))))
            lines += name + " m68k -mshort " +
                     (m68k_ends(p)      ? "reference " + p.m68k.checksum
                      : m68k_endless(p) ? "endless -"
                                        : "failed -") +
                     "\n";
        for (const Build& b : p.builds)
            lines += name + " " + b.cpu + " " + b.set->name + " " + category_name(b.category) + " " +
                     (b.result.checksum.empty() ? "-" : b.result.checksum) + "\n";
        if (failing) ++failing_;
        std::lock_guard<std::mutex> lock(file_mutex_);
        if (failing && p.test.empty()) {
            const std::string dir = s_.keep + "/" + std::to_string(p.seed);
            std::filesystem::create_directories(dir);
            write_file(dir + "/t.c", p.text);
            write_file(dir + "/csmith.h", qzcsmith::header());
            write_file(dir + "/r.c", csrun::kWrapper);
        }
        if (failing && !p.test.empty()) {
            // The test with its wrapper and library, as a build's folder has them.
            const std::string dir = s_.keep + "/" + p.test.substr(0, p.test.size() - 2);
            std::filesystem::create_directories(dir);
            TempDir files;
            write_test(files, p);
            for (const char* file : {"t.c", "r.c", kSuiteLibraryFile})
                write_file(dir + "/" + file, files.read_text(file));
        }
        std::ofstream(s_.keep + "/results.txt", std::ios::app) << lines;
    }

    void show_progress() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!finished_) {
            wake_progress_.wait_for(lock, std::chrono::seconds(s_.progress_seconds));
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
            std::fprintf(stderr, "[%ld:%02ld] programs %zu/%zu, builds %zu/%zu, programs with failures %zu\n",
                         static_cast<long>(seconds / 60), static_cast<long>(seconds % 60), programs_done_,
                         programs_.size(), builds_done_, builds_total_, failing_.load());
        }
    }

    bool past_deadline() const {
        return s_.minutes > 0 && std::chrono::steady_clock::now() - start_ > std::chrono::minutes(s_.minutes);
    }

    static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
    // A program's name in the report: its seed, or the suite's test.
    static std::string label(const Program& p) { return p.test.empty() ? "seed " + std::to_string(p.seed) : p.test; }
    // A category's title as the builds are judged: as the suite's tests,
    // by the m68k reference or by the host alone.
    const char* category_title(Category c) const {
        const CategoryText& t = kCategoryTexts[c];
        return suite_run(s_) && t.title_suite ? t.title_suite : with_m68k(s_) && t.title_m68k ? t.title_m68k : t.title;
    }
    // Whether the table has a column for the category: the suite's tests
    // have no host to differ from and no length of their own, the
    // campaign's programs no library.
    bool shown(Category c) const {
        return suite_run(s_) ? c != semantics && c != longer && c != no_reference : c != missing;
    }
    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    const Settings& s_;
    std::map<std::string, TempDir>& support_;
    std::vector<std::unique_ptr<Program>> programs_;
    std::deque<Job> queue_;
    std::mutex mutex_, file_mutex_;
    std::condition_variable more_, wake_progress_;
    int running_ = 0;
    bool finished_ = false;
    std::size_t programs_done_ = 0, builds_done_ = 0, builds_total_ = 0;
    std::atomic<std::size_t> failing_{0};
    std::chrono::steady_clock::time_point start_;
};

// The campaign's programs: how many were generated, taken, refused (by
// message) and reach a capacity, and those without a reference.
void Campaign::report_programs() const {
    // Programs.
    std::size_t generated = 0, skipped = 0, host_endless = 0, refusals = 0, capacities = 0, m68k_no_end = 0,
                m68k_failed = 0;
    std::map<std::string, std::size_t> by_message, by_capacity;
    std::size_t not_started = 0;
    unsigned last_started = s_.first;
    // Counts each message number of the check's errors `numbers` in `by`.
    auto count_numbers = [](const std::string& numbers, std::map<std::string, std::size_t>& by) {
        std::stringstream words(numbers);
        for (std::string w; words >> w;) ++by[w];
    };
    for (const auto& p : programs_) {
        if (p->skipped == "not started") {
            ++not_started;
            continue;
        }
        last_started = std::max(last_started, p->seed);
        if (!p->skipped.empty() && p->text.empty()) continue;
        ++generated;
        if (!p->skipped.empty()) ++skipped;
        if (p->host.endless) ++host_endless;
        if (with_m68k(s_) && p->skipped.empty() && p->refusal.empty()) {
            if (m68k_endless(*p)) ++m68k_no_end;
            else if (!m68k_ends(*p)) ++m68k_failed;
        }
        if (!p->refusal.empty()) {
            ++refusals;
            count_numbers(p->refusal, by_message);
        }
        if (!p->capacity.empty()) {
            ++capacities;
            count_numbers(p->capacity, by_capacity);
        }
    }
    if (not_started)
        std::printf("\ntime is up: %zu programs not started (the campaign covers seeds %u-%u)", not_started, s_.first,
                    last_started);
    std::printf("\nprograms: %zu generated (seeds %u-%u), %zu taken by the front end, %zu refused by it, "
                "%zu that reach one of the compiler's fixed capacities in the check's build",
                generated, s_.first, not_started ? last_started : s_.last,
                generated - skipped - refusals - capacities, refusals, capacities);
    if (!s_.front_only) std::printf(", %zu whose host build fails, %zu whose host build does not end", skipped, host_endless);
    if (with_m68k(s_))
        std::printf(", %zu whose m68k reference does not end within %d seconds, %zu whose m68k reference fails "
                    "(judged by the host)",
                    m68k_no_end, kM68kSeconds, m68k_failed);
    std::printf("\n");
    if (refusals) {
        std::printf("front-end refusals by message (a program may draw several):");
        for (const auto& [number, count] : by_message) std::printf(" %s: %zu", number.c_str(), count);
        std::printf("\n");
    }
    if (capacities) {
        std::printf("fixed capacities reached in the check's build, by message:");
        for (const auto& [number, count] : by_capacity) std::printf(" %s: %zu", number.c_str(), count);
        std::printf(s_.front_only ? "\n" : " (their programs are built all the same, each such build `limit`)\n");
    }
}

// The suite's tests: how many of each kind the front end takes or refuses
// (by message), call functions the library does not have (by name), whose
// m68k reference fails or does not pass, and whose result a rule of the
// dialect changes (each listed).
void Campaign::report_tests() const {
    std::size_t counts[2][7] = {};   // [compile-only][tests, taken, refused, capacity, missing, reference, dialect]
    std::map<std::string, std::size_t> by_message, by_name;
    std::map<std::string, std::string> message_text;
    auto count_words = [](const std::string& words, std::map<std::string, std::size_t>& by) {
        std::stringstream in(words);
        for (std::string w; in >> w;) ++by[w];
    };
    static const std::regex kMessage(R"(\b([23]\d{3}) \([EF]\)\s+([^\n:]*))");
    std::string references, dialects;
    for (const auto& p : programs_) {
        std::size_t* c = counts[p->compile_only];
        if (p->skipped == "not started") continue;
        ++c[0];
        if (!p->refusal.empty()) {
            ++c[2];
            count_words(p->refusal, by_message);
            const std::string& out = p->builds.front().result.problem;
            for (std::sregex_iterator i(out.begin(), out.end(), kMessage), end; i != end; ++i)
                message_text.emplace((*i)[1].str(), (*i)[2].str());
        } else if (!p->missing.empty()) {
            ++c[4];
            count_words(p->missing, by_name);
        } else if (!p->skipped.empty()) {
            ++c[5];
            references += "  " + p->test + ": " + first_line(p->skipped) + "\n";
        } else if (!p->dialect.empty()) {
            ++c[6];
            dialects += "  " + p->test + ": " + p->dialect + "\n";
        } else {
            ++c[1];
        }
        if (!p->capacity.empty()) ++c[3];
    }
    std::printf("\ntests: %zu execute tests: %zu taken, %zu refused by the front end, %zu that call functions the "
                "library does not have, %zu whose m68k reference fails or does not pass, %zu whose result a rule "
                "of the dialect changes, %zu that reach a fixed capacity in the check's build (built all the "
                "same); %zu compile-only tests: %zu taken, %zu refused by the front end (%zu reach a fixed "
                "capacity)\n",
                counts[0][0], counts[0][1], counts[0][2], counts[0][4], counts[0][5], counts[0][6], counts[0][3],
                counts[1][0], counts[1][1], counts[1][2], counts[1][3]);
    if (!by_message.empty()) {
        std::printf("front-end refusals by message (a test may draw several):\n");
        for (const auto& [number, count] : by_message)
            std::printf("  %s %s: %zu\n", number.c_str(), message_text[number].c_str(), count);
    }
    if (!by_name.empty()) {
        std::printf("functions the library does not have, by name:");
        for (const auto& [name, count] : by_name) std::printf(" %s: %zu", name.c_str(), count);
        std::printf("\n");
    }
    if (!references.empty()) std::printf("tests whose m68k reference fails or does not pass:\n%s", references.c_str());
    if (!dialects.empty()) std::printf("tests whose result a rule of the dialect changes:\n%s", dialects.c_str());
}

// A table of the builds of the programs that `which` takes: option sets by
// outcome.
void Campaign::report_table(const char* heading, const std::function<bool(const Program&)>& which) const {
    std::size_t total[kCategories] = {}, all = 0;
    bool any = false;
    for (const OptionSet& set : kSets) {
        std::size_t count[kCategories] = {}, n = 0;
        for (const auto& p : programs_)
            for (const Build& b : p->builds)
                if (b.set == &set && which(*p)) {
                    ++count[b.category];
                    ++n;
                }
        if (n == 0) continue;
        if (!any) {
            std::printf("\n%s%-16s %7s", heading, "option set", "builds");
            for (int c = 0; c < kCategories; ++c)
                if (shown(Category(c))) std::printf(" %8s", category_name(Category(c)));
            std::printf("\n");
        }
        any = true;
        std::printf("%-16s %7zu", set.name, n);
        for (int c = 0; c < kCategories; ++c) {
            if (shown(Category(c))) std::printf(" %8zu", count[c]);
            total[c] += count[c];
        }
        all += n;
        std::printf("\n");
    }
    if (!any) return;
    std::printf("%-16s %7zu", "total", all);
    for (int c = 0; c < kCategories; ++c)
        if (shown(Category(c))) std::printf(" %8zu", total[c]);
    std::printf("\n");
}

int Campaign::report() const {
    if (suite_run(s_)) report_tests();
    else report_programs();
    if (s_.front_only) return 0;

    // The tables: option sets by outcome.
    if (suite_run(s_)) {
        report_table("execute tests (those built further than the check):\n",
                     [](const Program& p) { return !p.compile_only && built_further(p); });
        report_table("compile-only tests (those the front end takes):\n",
                     [](const Program& p) { return p.compile_only && built_further(p); });
    } else {
        report_table("", [](const Program& p) { return p.refusal.empty(); });
    }
    std::printf("(columns: ");
    for (int c = 0, n = 0; c < kCategories; ++c)
        if (shown(Category(c)))
            std::printf("%s%s = %s", n++ ? ", " : "", category_name(Category(c)), category_title(Category(c)));
    std::printf(suite_run(s_) ? "; the builds of tests not built further are not counted)\n"
                              : "; the builds of refused programs are not counted)\n");

    // Programs whose every OPTIMIZE=0 build differs from the host by the
    // target's semantics, with the first value that differs.
    bool heading = false;
    for (const auto& p : programs_) {
        if (p->explanation.empty()) continue;
        if (!heading) std::printf("\nprograms that differ from the host by the target's semantics:\n");
        heading = true;
        std::printf("  seed %u: %s\n", p->seed, p->explanation.c_str());
    }

    // Programs without an m68k checksum: its run does not end, or its build
    // or run fails (then the host judges the builds), with gcc's or the
    // linker's first error.
    heading = false;
    for (const auto& p : programs_) {
        if (!with_m68k(s_) || !p->test.empty() || !p->skipped.empty() || !p->refusal.empty() || m68k_ends(*p)) continue;
        if (!heading) std::printf("\nprograms without an m68k reference checksum:\n");
        heading = true;
        static const std::regex kError("[^\n]*(error|undefined reference)[^\n]*");
        const std::string& problem = p->m68k.problem;
        std::smatch error;
        const std::string detail = std::regex_search(problem, error, kError) ? ": " + error.str() : "";
        std::printf("  seed %u: %s%s\n", p->seed, first_line(problem).c_str(), detail.c_str());
    }

    // Programs that run past the step limit because they are that long, that
    // do not fit a CPU type, or that reach a capacity of the compiler, with
    // the reason of their first such build (for a capacity, its message).
    for (Category c : {longer, no_fit, limit}) {
        heading = false;
        for (const auto& p : programs_) {
            // A capacity is listed per option set, each with its message;
            // a program that does not fit, per reason (the compiler's 3200
            // on a normal-mode type, the linker's sizes on another).
            std::map<std::string, std::pair<const Build*, std::string>> groups;   // key -> first build, CPU types
            for (const Build& b : p->builds) {
                if (b.category != c) continue;
                auto& [first, cpus] = groups[c == limit    ? b.set->name
                                             : c == no_fit ? b.why.substr(0, b.why.find('\n'))
                                                           : ""];
                if (!first) first = &b;
                if (cpus.find(b.cpu) == std::string::npos) cpus += (cpus.empty() ? "" : ",") + std::string(b.cpu);
            }
            for (const auto& [set, group] : groups) {
                const auto& [first, cpus] = group;
                if (!heading)
                    std::printf("\nprograms that %s:\n", c == longer   ? "are longer than the step limit"
                                                         : c == no_fit ? "do not fit a CPU type's address space"
                                                                       : "reach one of the compiler's fixed capacities");
                heading = true;
                std::string why = first->why.substr(0, first->why.find('\n'));
                if (c == limit) why += " (" + set + ")";
                std::printf("  %s (%s): %s\n", label(*p).c_str(), cpus.c_str(), why.c_str());
            }
        }
    }

    // Builds that ran again with the larger step limit (or past that, the
    // largest) and then ended, by option set, with their outcome.
    heading = false;
    for (const auto& p : programs_) {
        std::map<std::string, std::string> groups;   // option set -> CPU types and outcomes
        for (const Build& b : p->builds)
            if (b.rerun && b.result.stop != Stop::endless && b.result.stop != Stop::overtime)
                groups[b.set->name] += std::string(groups[b.set->name].empty() ? "" : ",") + b.cpu + " " +
                                       category_name(b.category) + (b.largest ? " (the largest limit)" : "");
        for (const auto& [set, cpus] : groups) {
            if (!heading)
                std::printf("\nbuilds that end only when run again with %lu steps (past the step limit, %lu), or "
                            "past that too with the largest limit, %lu:\n",
                            kRerunLimit, csrun::kSteps, kLargestLimit);
            heading = true;
            std::printf("  %s, %s: %s\n", label(*p).c_str(), set.c_str(), cpus.c_str());
        }
    }

    // Each failure: a program's builds of one outcome and option set.
    bool failed = false;
    for (const auto& p : programs_) {
        std::map<std::pair<int, std::string>, std::vector<const Build*>> groups;
        for (const Build& b : p->builds)
            if (!explained(b.category)) groups[{b.category, b.set->name}].push_back(&b);
        for (const auto& [key, builds] : groups) {
            if (!failed)
                std::printf(suite_run(s_) ? "\nfailures (sources kept in %s/TEST, the test's path without .c):\n"
                                          : "\nfailures (sources kept in %s/SEED):\n",
                            s_.keep.c_str());
            failed = true;
            std::string cpus;
            for (const Build* b : builds) cpus += (cpus.empty() ? "" : ",") + std::string(b->cpu);
            const Build& b = *builds.front();
            std::printf("- %s: %s, %s, %s\n", category_title(Category(key.first)), label(*p).c_str(),
                        key.second.c_str(), cpus.c_str());
            std::string why = b.why;
            while (!why.empty() && why.back() == '\n') why.pop_back();
            std::string indented;
            for (char c : why.substr(0, 600)) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
            std::printf("    %s\n", indented.c_str());
            const bool reference = b.set == &kReference;
            const std::string program = p->test.empty() ? "--seeds=" + std::to_string(p->seed)
                                                        : "--suite=" + s_.suite + " --tests=" + p->test;
            std::printf("    repeat: %s %s --cpus=%s%s%s%s%s\n", s_.self.c_str(), program.c_str(), cpus.c_str(),
                        reference ? "" : " --sets=", reference ? "" : b.set->name,
                        s_.list_generator ? " --generator=list" : s_.bitfields ? " --generator=bitfields" : "",
                        with_m68k(s_) || suite_run(s_) ? "" : " --reference=host");
        }
    }
    if (!failed) std::printf("\nno failures\n");
    return failed ? 1 : 0;
}

std::set<std::string> word_set(const std::string& list) {
    std::set<std::string> words;
    std::stringstream in(list);
    for (std::string w; std::getline(in, w, ',');)
        if (!w.empty()) words.insert(w);
    return words;
}

// Where the suite comes from when no folder is given: the tarball of the
// Debian package gcc-12-source, and the torture tests' folder in it.
const char* const kSuiteTarball = "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz";
const char* const kSuiteInTarball = "gcc-12.2.0/gcc/testsuite/gcc.c-torture";
// The suite's folders that are run, and the ones unpacked for them.
const char* const kSuiteFolders[] = {"execute", "execute/ieee", "compile"};
const char* const kSuiteUnpacked[] = {"execute", "compile"};
// Written beside the unpacked folders once tar has ended well.
const char* const kSuiteMark = ".unpacked";

bool has_suite_folders(const std::string& dir) {
    for (const char* f : kSuiteUnpacked)
        if (!std::filesystem::is_directory(dir + "/" + f)) return false;
    return true;
}

// The suite's folder: `given` when it holds the folders, or the torture
// folder of a gcc source tree that `given` is the top of; without
// `given`, kSuiteTarball's folders unpacked under `keep` (once: a later
// run takes them from there). "" when there is none, with `problem`.
std::string find_suite(const std::string& given, const std::string& keep, std::string& problem) {
    if (!given.empty()) {
        for (const std::string& dir : {given, given + "/gcc/testsuite/gcc.c-torture",
                                       given + "/" + kSuiteInTarball})
            if (has_suite_folders(dir)) return dir;
        problem = given + " holds neither the folders execute and compile nor gcc/testsuite/gcc.c-torture";
        return "";
    }
    const std::string top = keep + "/gcc-suite", dir = top + "/" + kSuiteInTarball;
    if (host::file_exists(dir + "/" + kSuiteMark)) return dir;
    const std::string tar = qzcsmith::find_on_path("tar");
    if (!host::file_exists(kSuiteTarball) || tar.empty() || !std::filesystem::is_regular_file(kSuiteTarball)) {
        problem = std::string(kSuiteTarball) + " (Debian package gcc-12-source) or tar is missing";
        return "";
    }
    std::filesystem::create_directories(top);
    std::vector<std::string> args = {"-xJf", kSuiteTarball, "-C", top};
    for (const char* f : kSuiteUnpacked) args.push_back(std::string(kSuiteInTarball) + "/" + f);
    qztest::RunOptions o;
    o.timeout_seconds = 600;
    const RunResult r = qztest::run(tar, args, o);
    if (r.exit_code != 0 || !has_suite_folders(dir)) {
        problem = "cannot unpack the suite from " + std::string(kSuiteTarball) + "\n" + show(r);
        return "";
    }
    std::ofstream(dir + "/" + kSuiteMark) << kSuiteTarball << "\n";
    return dir;
}

// The suite's tests that `pattern` matches (the whole of a path such as
// execute/NAME.c), in name order folder by folder, every `every`th of
// each folder's, into s.tests, with each one's place among all the
// suite's tests in that order into s.places: the place picks the CPU type
// of each class, so that a test picked alone (a failure's repeat command)
// is built on the same types as in the whole run.
void suite_tests(Settings& s, const std::regex& pattern, int every) {
    unsigned place = 0;
    for (const char* folder : kSuiteFolders) {
        std::vector<std::string> names;
        if (!std::filesystem::is_directory(s.suite + "/" + folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(s.suite + "/" + folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.size() > 2 && name.substr(name.size() - 2) == ".c")
                names.push_back(std::string(folder) + "/" + name);
        }
        std::sort(names.begin(), names.end());
        std::size_t matched = 0;
        for (const std::string& path : names) {
            if (std::regex_match(path, pattern) && matched++ % every == 0) {
                s.tests.push_back(path);
                s.places.push_back(place);
            }
            ++place;
        }
    }
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "qz_csmith_campaign: %s\n"
                 "usage: qz_csmith_campaign --seeds=FIRST-LAST [--jobs=N] [--bin=DIR] [--eval=PATH] [--keep=DIR]\n"
                 "       [--plan=full|front] [--sets=S,S] [--cpus=C,C] [--generator=campaign|list]\n"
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
        } else if (key == "--generator" && (value == "campaign" || value == "list" || value == "bitfields")) {
            s.list_generator = value == "list";
            s.bitfields = value == "bitfields";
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
    if (suite && (seeds || s.front_only || reference != "auto" || s.list_generator || s.bitfields))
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
    if (!suite && (s.csmith.empty() || !host::file_exists("/usr/bin/cc"))) {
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
    Campaign campaign(s, support);
    campaign.run();
    return campaign.report();
}
