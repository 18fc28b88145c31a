// Random C programs from the csmith generator, made at test time from a fixed
// list of seeds and compiled by qzfront through fixture F: no internal error
// (4xxx), no crash, no sanitizer report, no hang, no scratch file left. The
// user-level messages each program draws are compared with seeds.txt, which
// names them per program; kAllowed below says why each one is right.
//
// Every program qzfront compiles without an error (exit 1, 3 or 5) then goes
// through qzopt on CPU codes 1 and 3 (the two pointer sizes), under the same
// checks: no internal message, no crash, no sanitizer report, no hang.
//
// csmith must be installed (Debian package csmith); without it the test is
// skipped. The expected messages hold for the csmith version in
// qzcsmith::kVersion; with another version the programs differ, so only the
// checks that do not depend on the program text are made.
//
// The test CsmithExplore.Seeds, run with QZ_CSMITH_SEEDS=a-b (or a single
// seed, or "list"), prints the messages of each program and the lines of
// seeds.txt for those seeds: the way to explore the generator's output.
// QZ_CSMITH_KEEP=dir keeps a copy of each program there; QZ_CSMITH_EXTRA
// adds csmith options (there only).
#include "front/tests/csmith/csmith_program.h"
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

namespace {

using qzcsmith::Program;
using qzcsmith::seed_list;
using qzcsmith::wrap_long_lines;

// The user-level messages the programs draw, every one because the program
// uses something the dialect refuses or warns about (seeds.txt names the
// programs). Anything else fails the test.
struct Allowed {
    int number;
    const char* why;
};
const Allowed kAllowed[] = {
    {1000, "pointer assignment between int32_t * and uint32_t * (long and unsigned long)"},
    {1002, "comparison of int32_t * with uint32_t *"},
    {1008, "identifier longer than 31 characters (safe_unary_minus_func_uint32_t_u)"},
    {1016, "argument int32_t * for a uint32_t * parameter, or the reverse"},
    {1017, "return of int32_t * from a function returning uint32_t *, or the reverse"},
    {2130, "automatic aggregate initialised with addresses of automatic objects (C89 wants constants)"},
    {3026, "expression of more than 512 tree nodes"},
    // Not drawn by the 200 programs, but by others of the same options (seen
    // when exploring): allowed so that another csmith version passes too.
    {2236, "non-constant array index in an automatic aggregate's address initialiser (4-byte pointers)"},
    {2237, "non-constant array index in an automatic aggregate's address initialiser"},
    {3015, "more than 4096 symbols"},
    {3031, "array of structures larger than 64 KB at MOD 0"},
};

// The message numbers of qzfront's output lines.
std::set<int> message_numbers(const std::string& out) {
    static const std::regex kMessage(R"(\b(\d{4}) \([IWEF?]\))");
    std::set<int> numbers;
    for (std::sregex_iterator i(out.begin(), out.end(), kMessage), end; i != end; ++i)
        numbers.insert(std::stoi((*i)[1].str()));
    return numbers;
}

// Runs qzopt on the .ILF qzfront left in the fixture's directory.
void optimise_one(fixf::Fixture& f, const std::string& what) {
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    o.env = {{"SOURCE_DATE_EPOCH", "920643229"}};
    o.unset = {"QZCC"};
    qztest::RunResult r = qztest::run("qzopt", {"-v", "BS1.0E", "w/qz.ilc"}, o);
    std::string where = what + " (qzopt)";
    EXPECT_FALSE(r.timed_out) << where;
    EXPECT_EQ(r.signal, 0) << where << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << where << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << where << "\n" << r.err;
    for (int n : message_numbers(r.out)) EXPECT_LT(n, 4000) << where << "\n" << r.out;
    bool user_status = r.exit_code == 1 || r.exit_code == 3 || r.exit_code == 5 || r.exit_code == 7;
    EXPECT_TRUE(user_status) << where << " exit " << r.exit_code << "\n" << r.out << r.err;
    if (r.exit_code < 7) EXPECT_TRUE(f.dir.exists("w/qz.ILM")) << where;
}

constexpr int kGroups = 8;   // run as separate tests, so that ctest runs them side by side

// Generates the program of `seed` (the index picks the CPU and the option
// variant) and compiles it; checks everything that does not depend on the
// program text and returns the message numbers drawn.
std::set<int> compile_one(const std::string& csmith, unsigned seed, std::size_t index, bool print) {
    static const std::string header = qzcsmith::header();
    fixf::Fixture f;
    f.c.CPU = static_cast<std::int16_t>(1 + 2 * (index % 3));
    // Symbol tables of 4096 entries: the generated programs declare more
    // names than the default 1024 (3015, 3003).
    f.c.SYM = 4;
    f.dir.write("csmith.h", header);
    bool raw = qzcsmith::raw_math(index);
    std::vector<std::string> args = qzcsmith::arguments(seed, index, f.dir.file("t.c"));
    if (const char* extra = std::getenv("QZ_CSMITH_EXTRA"); print && extra) {
        std::stringstream words(extra);
        for (std::string w; words >> w;) args.insert(args.end() - 4, w);
    }
    // In the program's folder: the generator writes platform.info where it runs.
    qztest::RunOptions in_program_dir;
    in_program_dir.cwd = f.dir.path();
    qztest::RunResult gen = qztest::run(csmith, args, in_program_dir);
    EXPECT_EQ(gen.exit_code, 0) << "csmith --seed " << seed << "\n" << gen.err;
    f.source(wrap_long_lines(f.dir.read_text("t.c")));
    if (const char* keep = std::getenv("QZ_CSMITH_KEEP"); keep && *keep)
        qztest::run("/bin/cp", {f.dir.file("t.c"), std::string(keep) + "/" + std::to_string(seed) + ".c"});

    std::string what = "seed " + std::to_string(seed) + " cpu " + std::to_string(f.c.CPU) +
                       (raw ? " " + std::string(qzcsmith::kRawMathOption) : std::string());
    qztest::RunResult r = f.run();
    std::set<int> got = message_numbers(r.out);
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << "\n" << r.err;
    for (int n : got) EXPECT_LT(n, 4000) << what << "\n" << r.out;
    bool user_status = r.exit_code == 1 || r.exit_code == 5 || r.exit_code == 7 || r.exit_code == 9;
    EXPECT_TRUE(user_status) << what << " exit " << r.exit_code << "\n" << r.out << r.err;
    EXPECT_TRUE(f.scratch_left().empty()) << what;
    if (print) std::printf("%s: exit %d\n%s", what.c_str(), r.exit_code, r.out.c_str());
    if (!print) {
        for (std::int16_t cpu : {std::int16_t(1), std::int16_t(3)}) {
            if (cpu == f.c.CPU) {
                if (r.exit_code < 7) optimise_one(f, what);
                continue;
            }
            fixf::Fixture other;
            other.c = f.c;
            other.c.CPU = cpu;
            other.dir.write("csmith.h", header);
            other.source(f.dir.read_text("t.c"));
            qztest::RunResult front = other.run();
            std::string again = "seed " + std::to_string(seed) + " cpu " + std::to_string(cpu);
            EXPECT_EQ(front.signal, 0) << again << "\n" << front.err;
            if (front.exit_code < 7) optimise_one(other, again);
        }
    }
    return got;
}

struct Csmith {
    std::string program;
    bool same_version = false;
};

Csmith find_generator() {
    Csmith c;
    c.program = qzcsmith::find_csmith();
    if (!c.program.empty()) c.same_version = qzcsmith::same_version(c.program);
    return c;
}

class CsmithBatch : public ::testing::TestWithParam<int> {};

// Programs index, index + kGroups, ... of the seed list.
TEST_P(CsmithBatch, RandomProgramsCompile) {
    Csmith gen = find_generator();
    if (gen.program.empty()) GTEST_SKIP() << "csmith is not installed (Debian package csmith): csmith batch skipped";
    if (!gen.same_version)
        std::printf("csmith is not %s: the expected messages are not compared\n", qzcsmith::kVersion);
    std::vector<Program> list = seed_list();
    ASSERT_EQ(list.size(), 200u);
    std::set<int> allowed;
    for (const Allowed& a : kAllowed) allowed.insert(a.number);
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < list.size(); i += kGroups) {
        std::set<int> got = compile_one(gen.program, list[i].seed, i, false);
        for (int n : got) {
            EXPECT_TRUE(allowed.count(n)) << "seed " << list[i].seed << ": message " << n;
        }
        if (gen.same_version) {
            EXPECT_EQ(got, list[i].messages) << "seed " << list[i].seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, CsmithBatch, ::testing::Range(0, kGroups));

// QZ_CSMITH_SEEDS=a-b, a single seed, or "list" for the seed list: prints
// every program's messages and the table of expected messages.
TEST(CsmithExplore, Seeds) {
    const char* range = std::getenv("QZ_CSMITH_SEEDS");
    if (!range || !*range) GTEST_SKIP() << "set QZ_CSMITH_SEEDS to explore";
    Csmith gen = find_generator();
    if (gen.program.empty()) GTEST_SKIP() << "csmith is not installed";
    std::vector<unsigned> seeds;
    std::string r = range;
    if (r == "list") {
        for (const Program& p : seed_list()) seeds.push_back(p.seed);
    } else {
        std::size_t dash = r.find('-');
        unsigned first = static_cast<unsigned>(std::stoul(r.substr(0, dash)));
        unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(r.substr(dash + 1)));
        for (unsigned s = first; s <= last; ++s) seeds.push_back(s);
    }
    std::map<int, std::vector<unsigned>> drawn;   // message -> seeds
    std::string table;   // lines of seeds.txt
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::set<int> got = compile_one(gen.program, seeds[i], i, true);
        for (int n : got) drawn[n].push_back(seeds[i]);
        table += std::to_string(seeds[i]);
        for (int n : got) table += " " + std::to_string(n);
        table += "\n";
    }
    std::printf("messages drawn:");
    for (const auto& [n, list] : drawn) {
        std::printf("\n  %04d (%zu):", n, list.size());
        for (unsigned s : list) std::printf(" %u", s);
    }
    std::printf("\ntable:\n%s", table.c_str());
}

} // namespace
