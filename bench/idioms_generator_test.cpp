// The generator of plain idioms on its own: a seed makes one program, and
// the programs are C that gcc for m68k with -mshort (the target's widths)
// compiles without a warning of undefined behaviour or of mismatched types,
// with functions, forms and contexts in number. The campaign's test
// (IdiomsCampaignSlice) runs a few programs through the whole plan.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bench/idioms_generator.h"
#include "front/tests/csmith/csmith_program.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// The programs of the seeds 1 to kSeeds, made once for the tests.
constexpr unsigned kSeeds = 4;
struct Made {
    std::string text;
    qzidioms::Statistics statistics;
};
const std::vector<Made>& programs() {
    static const std::vector<Made> made = [] {
        std::vector<Made> list(kSeeds);
        for (unsigned seed = 1; seed <= kSeeds; ++seed)
            list[seed - 1].text = qzidioms::program(seed, list[seed - 1].statistics);
        return list;
    }();
    return made;
}

TEST(IdiomsGenerator, ASeedMakesOneProgram) {
    const std::string first = qzidioms::program(1);
    EXPECT_EQ(first, qzidioms::program(1));
    EXPECT_NE(first, qzidioms::program(2));
}

// What every program is to hold, by the text the generator writes for it.
struct Form {
    const char* what;
    const char* pattern;
};
const Form kForms[] = {
    {"a conditional", R"( \? )"},
    {"a compound assignment", R"( (\+|-|\*|/|%|<<|>>|&|\||\^)= )"},
    {"an increment or decrement", R"(\+\+|--)"},
    {"*((p += k) - k)", R"(\(\*\(\([a-z_0-9]+ \+= [a-z_0-9]+\) - o_[0-9]\)\))"},
    {"a bit field's read cast to its type", R"(\(\(unsigned int\)[a-z_0-9]+(\.|->)u[0-9])"},
    {"a loop", R"(\b(for|while) \()"},
    {"a switch", R"(\bswitch \()"},
    {"a value hashed", R"(transparent_crc\()"},
};

TEST(IdiomsGenerator, ProgramsHoldTheForms) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const std::string& text = programs()[seed - 1].text;
        const qzidioms::Statistics& statistics = programs()[seed - 1].statistics;
        EXPECT_GE(statistics.functions, 8u) << "seed " << seed;
        EXPECT_GT(statistics.steps, 0u) << "seed " << seed;
        for (const Form& f : kForms)
            EXPECT_TRUE(std::regex_search(text, std::regex(f.pattern))) << "seed " << seed << ": no " << f.what;
    }
}

// The warnings that would show undefined behaviour (overflow, a shift past
// the width, a division by zero, an object modified twice between sequence
// points, an index out of its array) or a pointer of another type, as
// errors of gcc for m68k with the target's int.
TEST(IdiomsGenerator, ProgramsCompileWithoutWarningsOfUndefinedBehaviour) {
    const std::string gcc = qzcsmith::find_on_path("m68k-linux-gnu-gcc");
    if (gcc.empty()) GTEST_SKIP() << "no m68k-linux-gnu-gcc (Debian package gcc-m68k-linux-gnu)";
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        TempDir dir;
        dir.write("t.c", programs()[seed - 1].text);
        dir.write("csmith.h", qzcsmith::header());
        qztest::RunOptions o;
        o.cwd = dir.path();
        const qztest::RunResult r = qztest::run(
            gcc, {"-mshort", "-O0", "-fsyntax-only", "-w", "-Werror=overflow", "-Werror=shift-count-overflow",
                  "-Werror=shift-count-negative", "-Werror=shift-overflow=2", "-Werror=div-by-zero",
                  "-Werror=sequence-point", "-Werror=array-bounds", "-Werror=incompatible-pointer-types",
                  "-Werror=int-conversion", "-Werror=implicit-function-declaration", "-Werror=return-type", "t.c"},
            o);
        EXPECT_EQ(r.exit_code, 0) << "seed " << seed << "\n" << r.out << r.err;
    }
}

// The address of a variable passed for a pointer parameter has the very
// type the parameter points to: a `short` or `char` variable's address is
// no `int *` or `signed char *` (the same representation, another type),
// which qzcc reports as 1016 or 1000 and gcc as an incompatible pointer or
// one of another signedness. (The check above runs gcc with -w, which
// silences these as well.)
TEST(IdiomsGenerator, PointerArgumentsHaveTheParametersTypes) {
    const std::string gcc = qzcsmith::find_on_path("m68k-linux-gnu-gcc");
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        TempDir dir;
        dir.write("t.c", programs()[seed - 1].text);
        dir.write("csmith.h", qzcsmith::header());
        const qztest::RunResult q = qztest::run(qztest::bin("qzcc"), {"-CPU=V480A", "-OPTIMIZE=0", "t.c"},
                                                qztest::with_programs_on_path(dir.path()));
        EXPECT_EQ(q.exit_code, 0) << "seed " << seed << "\n" << q.out << q.err;
        EXPECT_FALSE(std::regex_search(q.out + q.err, std::regex(R"( 10(16|00) \()")))
            << "seed " << seed << "\n" << q.out << q.err;
        if (gcc.empty()) continue;
        qztest::RunOptions o;
        o.cwd = dir.path();
        const qztest::RunResult r = qztest::run(
            gcc, {"-mshort", "-fsyntax-only", "-Werror=incompatible-pointer-types", "-Werror=pointer-sign", "t.c"}, o);
        EXPECT_EQ(r.exit_code, 0) << "seed " << seed << "\n" << r.out << r.err;
    }
}

} // namespace
