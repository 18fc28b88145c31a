// gcc's torture tests as a source of the campaign's programs (--suite):
// where the suite is found and which of its tests run, the wrapper and
// library each execute test is built with, the m68k reference's run of a
// test, how a test ended, and the tests whose result a rule of the dialect
// changes; the core (campaign_core.cpp) plans, builds, runs and reports.
#include "bench/campaign_core.h"

namespace qzcampaign {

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

// A suite's test: its text, the check's build, and (for an execute test
// that the check takes) the m68k reference, which must pass for the
// test to be built further.
void prepare_test(const Settings& s, Program& p, const BuildFunction& build) {
    p.builds = planned_builds(s, p.seed, p.compile_only);
    p.text = qzcsmith::read_file(s.suite + "/" + p.test);
    if (p.builds.empty()) return;
    build(p, p.builds.front());
    check_front_end(p);
    if (p.refusal.empty() && p.missing.empty()) p.dialect = dialect_rule(p.test);
    if (!p.compile_only && p.refusal.empty() && p.missing.empty() && p.dialect.empty()) {
        p.m68k = m68k_test_run(s, p);
        if (!m68k_ends(p))
            p.skipped = p.m68k.problem;
        else if (!passes(p.m68k.checksum))
            p.skipped = "the m68k reference does not pass: " + suite_end(p.m68k.checksum);
    }
    // The check's build ran before the reference: past the larger step
    // limit it is given the third run, with the largest, as every other
    // build of a test whose reference passes is (a test that needs between
    // 0.5 and 4.3 billion steps was a time-out on that build alone).
    if (built_further(p) && m68k_ends(p) && third_run_left(p.builds.front())) build(p, p.builds.front());
    // A test whose reference does not pass, or that checks what a rule
    // of the dialect changes, judges no build.
    if (!p.skipped.empty() || !p.dialect.empty()) p.builds.clear();
    if (!built_further(p)) p.builds.resize(std::min<std::size_t>(p.builds.size(), 1));
}

// The suite's tests: how many of each kind the front end takes or refuses
// (by message), call functions the library does not have (by name), whose
// m68k reference fails or does not pass, and whose result a rule of the
// dialect changes (each listed).
void report_tests(const std::vector<std::unique_ptr<Program>>& programs) {
    std::size_t counts[2][7] = {};   // [compile-only][tests, taken, refused, capacity, missing, reference, dialect]
    std::map<std::string, std::size_t> by_message, by_name;
    std::map<std::string, std::string> message_text;
    auto count_words = [](const std::string& words, std::map<std::string, std::size_t>& by) {
        std::stringstream in(words);
        for (std::string w; in >> w;) ++by[w];
    };
    static const std::regex kMessage(R"(\b([23]\d{3}) \([EF]\)\s+([^\n:]*))");
    std::string references, dialects;
    for (const auto& p : programs) {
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

} // namespace qzcampaign
