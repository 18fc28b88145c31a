// The campaign's shared core (bench/campaign_core.cpp): the option sets and
// CPU types of the plan, a program and its builds, the m68k reference, the
// classification of every build and the report, for every source of
// programs: the csmith generator (bench/csmith_campaign.cpp, which holds
// the program's options), gcc's torture tests (bench/suite_campaign.cpp)
// and the project's own generators, of plain idioms
// (bench/idioms_generator.cpp) and of control flow and data shapes
// (bench/flow_generator.cpp), whose programs the m68k reference alone
// judges.
#pragma once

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

namespace qzcampaign {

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
inline const OptionSet kSets[] = {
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
inline const OptionSet& kReference = kSets[0];

// The CPU types by class; a set that not every type builds takes one of
// each class, the first for even seeds and the second for odd ones.
inline const char* const kClasses[][2] = {{"V10", "V10E"}, {"V20XN", "V20XA"}, {"V480N", "V480A"}, {"V400N", "V400A"}};
// The front end's check (the first build made) is on a type with 4-byte
// pointers, where the dialect refuses the most.
inline const char* const kGateCpu = "V20XA";

// What became of a build: its name in the table, and its title in the
// table's key and the failures, as a build is judged by the host alone and
// as it is judged by the m68k reference (nullptr: the same).
enum Category { agrees, semantics, bitfield_rule, longer, no_fit, wrong, no_reference, message, link_error, fault,
                timeout, refused, limit, missing, kCategories };
struct CategoryText {
    const char* name;
    const char* title;
    const char* title_m68k;
    const char* title_suite;   // as the suite's tests are judged (nullptr: as by the m68k reference)
    const char* title_idioms;  // as the idioms' programs are judged (nullptr: as by the m68k reference)
};
inline const CategoryText kCategoryTexts[kCategories] = {
    {"agrees", "agrees with the host",
     "agrees with the m68k reference and the host (or, as the reference, does not end)",
     "passes (main returns 0 or exit(0)), as the m68k reference does; a compile-only test compiles",
     "agrees with the m68k reference"},
    {"target", "differs from the host by the target's semantics",
     "agrees with the m68k reference, which differs from the host by the target's semantics", nullptr, nullptr},
    {"dialect", "agrees with the dialect's bit-field rule",
     "differs from the m68k reference and agrees with a second one, built from the program with every read of an "
     "unsigned bit field narrower than int cast to unsigned int: the dialect's rule that a bit field keeps its "
     "declared type (docs/qzcc.md), where ISO C promotes such a field to int",
     nullptr, nullptr},
    {"long", "longer than the larger step limit (the program's own length)", nullptr, nullptr, nullptr},
    {"nofit", "does not fit the CPU type's address space", nullptr, nullptr, nullptr},
    {"wrong", "wrong", "wrong (differs from the m68k reference; without one, from the host or its OPTIMIZE=0 build)",
     "wrong (does not pass where the m68k reference passes: abort, another exit status or result)", nullptr},
    {"noref",
     "ends, as every OPTIMIZE=0 build does and with the same checksum, where the host's build does not end "
     "(no reference: to be checked by hand)",
     "ends, as every OPTIMIZE=0 build does and with the same checksum, where the m68k reference (without one, the "
     "host's build) does not end (no reference: to be checked by hand)", nullptr, nullptr},
    {"message", "compiler message", nullptr, "compiler message (an internal error, 4xxx, or a crash)", nullptr},
    {"link", "link error", nullptr, nullptr, nullptr},
    {"fault", "evaluator fault", nullptr, nullptr, nullptr},
    {"timeout", "time-out (past the larger step limit too, or the evaluator's time limit)", nullptr,
     "does not end (past the evaluator's largest step limit too, or its time limit)", nullptr},
    {"refused", "the front end refuses the program's language", nullptr, nullptr, nullptr},
    {"limit", "stops at one of the compiler's fixed capacities (30xx)", nullptr, nullptr, nullptr},
    {"missing", "calls a function the suite's library does not have", nullptr, nullptr, nullptr},
};

const char* category_name(Category c);
bool explained(Category c);
Category compile_category(const std::string& errors, const std::string& out);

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
inline constexpr unsigned long kRerunLimit = 10 * csrun::kSteps;
inline constexpr unsigned long kLargestLimit = 4294967295UL;

// The step limit of a build's last run.
unsigned long last_limit(const Build& b);
// Whether a build ran past the step limit and the larger one, and not yet
// with the largest: given it when the m68k reference ends.
bool third_run_left(const Build& b);

// The m68k reference: gcc for m68k with -mshort has the target's integer
// widths (char 8 bits, short and int 16, long 32, plain char signed), byte
// order (big-endian) and alignment (int and long at even addresses, a
// structure of three chars 3 bytes), so the program it builds, run by
// qemu-m68k, gives the target's checksum itself. The wrapper r.c and
// csmith.h as the qzcc builds have them (QZ_CSMITH_RUN), linked with the
// start-up of kM68kStart and kMemLibrary and nothing else; at -O0, as gcc 12
// stops with an internal compiler error at -mshort -O1 on most programs,
// and with no loop turned into a library call.
inline const char* const kM68kGcc = "m68k-linux-gnu-gcc";
inline const char* const kM68kQemu = "qemu-m68k";
inline const char* const kM68kStart = "bench/csmith_m68k_start.c";
// memcpy, memmove, memset and memcmp: every reference build links them, a
// suite's test as part of its library (kSuiteLibraryFile), on both sides.
inline const char* const kMemLibrary = "bench/mem_library.c";
inline const std::vector<std::string> kM68kOptions = {"-mshort",   "-O0",     "-ffreestanding", "-fno-builtin",
                                               "-nostdlib", "-static", "-fno-tree-loop-distribute-patterns", "-w"};
// How long the reference may run. qemu runs the m68k code about a thousand
// times as fast as the evaluator runs a build's steps (seed 3002036 counts
// a 32-bit global down from H'2223AA5B, 4.6 billion steps of a build, in a
// second), so a minute, even on a loaded machine, is far past the larger
// step limit. A program whose reference does not end in it is taken not to
// end: a build's time-out agrees with it, and a build that ends is listed
// as having nothing to be judged by (`noref`, to be checked by hand).
inline constexpr int kM68kSeconds = 60;

// A program of the campaign: a seed's, or a test of the suite's.
struct Program {
    unsigned seed;                     // a suite's test: its place in the list (for the CPU type of each class)
    std::string test;                  // a suite's test: its path in the suite (execute/NAME.c), else ""
    bool compile_only = false;         // a suite's compile-only test (compile/)
    std::string missing;               // the functions it calls that the suite's library does not have
    std::string dialect;               // the rule of the dialect that changes its result (kDialectTests)
    std::string text;                  // the generated program
    Outcome host;
    bool without_host = false;         // no host build (the idioms': the host's int is not the target's)
    Outcome m68k;                      // the m68k reference's run (m68k_checksum); not run: no checksum, Stop::checksum
    Outcome m68k_bitfields;            // the second reference's, as the dialect reads bit fields (bitfield_reference)
    std::size_t bitfield_casts = 0, bitfield_left = 0;   // the reads cast for it, the fields modified in place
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
bool built_further(const Program& p);

struct Settings {
    unsigned first = 0, last = 0;
    int jobs = 1;
    std::string keep = "csmith-campaign";
    bool front_only = false;
    bool list_generator = false;
    bool bitfields = false;            // the generator makes bit fields, of an int of 16 bits (kPlatform)
    bool idioms = false;               // the programs are the idioms generator's (judged by the m68k reference)
    bool flow = false;                 // with idioms: the flow generator's instead, judged alike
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

inline bool with_m68k(const Settings& s) { return !s.m68k_gcc.empty(); }
inline bool suite_run(const Settings& s) { return !s.suite.empty(); }

// The m68k reference's checksum of the program r.c in `dir`, built with
// gcc's further arguments `more` (options and sources): Stop::compile when
// gcc cannot build it (an internal compiler error), Stop::run when its run
// fails, Stop::endless when it does not end within kM68kSeconds.
Outcome m68k_run(const Settings& s, const TempDir& dir, const std::vector<std::string>& more);
// What the m68k reference says of a program: that it ends with its
// checksum, or that it does not end (neither: no reference, or it failed).
bool m68k_ends(const Program& p);
bool m68k_endless(const Program& p);
// For a program with bit fields whose builds differ from the m68k
// reference: the second reference, from the program with every read of an
// `unsigned` bit field narrower than int cast to unsigned int, as the
// dialect reads it (bitfield_reads.h), into p.m68k_bitfields.
void bitfield_reference(const Settings& s, Program& p);

// The gcc suite's pieces (bench/): the wrapper of each execute test, the
// library linked with it, built with each build's options (as
// kSuiteLibraryFile in the build's folder), and the headers of the library
// (the only ones the tests find, beside the test's own folder's).
inline const char* const kSuiteWrapper = "bench/suite_wrapper.c";
inline const char* const kSuiteLibrary = "bench/suite_library.c";
inline const char* const kSuiteLibraryFile = "qzlib.c";
inline const char* const kSuiteInclude = "bench/suite_include";

// The builds of a program: the check's build first, then the rest of the
// reference set, then the other sets (planned_builds in campaign_core.cpp).
std::vector<Build> planned_builds(const Settings& s, unsigned seed, bool compile_only = false);
// What the check's build says of the program: that the front end refuses
// its language, that it reaches a capacity, or that it calls functions
// that the suite's library does not have.
void check_front_end(Program& p);
// Classifies a build that stopped before its run ended (classify_stop in
// campaign_core.cpp); false for a build that gave a checksum or reached
// its step limit, which the program's kind judges.
bool classify_stop(Build& b);
// The step limits a build that does not end ran past.
std::string endless_text(const Build& b);
inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Builds a program: the campaign's build of a program of its own (r.c and
// the generated t.c) or of a suite's test, into `b.result`.
using BuildFunction = std::function<void(Program&, Build&)>;

// Makes every program of `s`, builds, runs and classifies it, and prints
// the report; the program's exit code.
int run_campaign(const Settings& s, std::map<std::string, TempDir>& support);

// The csmith generator (csmith_campaign.cpp): its options for the program
// at `index` of the run, and the program of `seed` written into `dir`
// (t.c, csmith.h, r.c); "" or what failed.
std::vector<std::string> generator_options(const Settings& s, std::size_t index);
std::string generate_csmith(const Settings& s, unsigned seed, std::size_t index, const TempDir& dir);
// The idioms generator's program of `seed` in `dir` (t.c, csmith.h, r.c),
// and the flow generator's.
void generate_idioms(unsigned seed, const TempDir& dir);
void generate_flow(unsigned seed, const TempDir& dir);

// gcc's torture tests (suite_campaign.cpp).
std::vector<std::string> suite_options(const Settings& s, const Program& p);
void write_test(const TempDir& dir, const Program& p);
void prepare_test(const Settings& s, Program& p, const BuildFunction& build);
void classify_test(Program& p);
void report_tests(const std::vector<std::unique_ptr<Program>>& programs);
std::string find_suite(const std::string& given, const std::string& keep, std::string& problem);
void suite_tests(Settings& s, const std::regex& pattern, int every);

} // namespace qzcampaign
