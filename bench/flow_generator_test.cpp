// The generator of control flow and data shapes on its own: a seed makes
// one program; the programs hold the shapes it is for; qzcc compiles them
// without a warning, and gcc for m68k with -mshort (the target's widths)
// without a warning of undefined behaviour or of mismatched pointers; and
// the m68k reference's run of each ends with the checksum the generator's
// own run of it gave (its model of the target's C is the reference's). The
// campaign's test (CsmithCampaignFlow) runs programs through the whole plan.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bench/flow_generator.h"
#include "front/tests/csmith/csmith_program.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A program's folder as the campaign writes it: t.c (its long lines
// wrapped), csmith.h, and the campaign's wrapper r.c, whose main runs the
// program's with csmith.h's own printf and strcmp.
void write_program(const TempDir& dir, const std::string& text) {
    dir.write("t.c", qzcsmith::wrap_long_lines(text));
    dir.write("csmith.h", qzcsmith::header());
    dir.write("r.c", "#define QZ_CSMITH_RUN\n#include \"t.c\"\n#undef main\nvoid main(void)\n{\n    qz_csmith_main(1, 0);\n}\n");
}

// The programs of the seeds 1 to kSeeds, made once for the tests.
constexpr unsigned kSeeds = 3;
struct Made {
    std::string text;
    qzflow::Statistics statistics;
};
const std::vector<Made>& programs() {
    static const std::vector<Made> made = [] {
        std::vector<Made> list(kSeeds);
        for (unsigned seed = 1; seed <= kSeeds; ++seed)
            list[seed - 1].text = qzflow::program(seed, list[seed - 1].statistics);
        return list;
    }();
    return made;
}

TEST(FlowGenerator, ASeedMakesOneProgram) {
    const std::string first = qzflow::program(1);
    EXPECT_EQ(first, qzflow::program(1));
    EXPECT_NE(first, qzflow::program(2));
}

// What the programs are to hold, by the text the generator writes for it
// (every pattern of a form found): each form in every program, or
// (`somewhere`) in one of them at least.
struct Form {
    const char* what;
    std::vector<const char*> patterns;
    bool somewhere;
};
const Form kForms[] = {
    {"a long function", {R"(\bstatic \w[\w ]* long_[0-9]+\()"}, false},
    {"a switch with a default", {R"(\bswitch \()", R"(\n +default:\n)"}, false},
    {"a case of a type's edge",
     {R"(case (\(-32767 - 1\)|32767|65535U|\(-2147483647L - 1\)|2147483647L|4294967295UL|\(-128\)|127|255):)"}, false},
    {"a for loop", {R"(\bfor \()"}, false},
    {"a while loop", {R"(\bwhile \()"}, false},
    {"a do loop", {R"(\bdo \{)"}, false},
    {"a break", {R"(\bbreak;)"}, false},
    {"a continue", {R"(\bcontinue;)"}, true},
    {"a structure copied", {R"(\b(b|n|as|un|mb|mas|g_[a-z]+)_[0-9]+(\[[^\]\n]*\])? = [a-z]+_[0-9]+(\[[^\]\n]*\])?;)"}, false},
    {"a structure passed by value", {R"(\(struct [ABNF] p_0[,)]|, struct [ABNF] p_[0-9]+[,)])"}, false},
    {"a bit field's read cast to its type", {R"(\(\(unsigned int\)[^;\n]*\.f[0-9]+\))"}, false},
    {"a pointer to a pointer", {R"(\*\*pp_[0-9]+ = )"}, false},
    {"a static local", {R"(\n    static \w[\w ]* st_[0-9]+ = )"}, true},
    {"a goto out of loops", {R"(goto out_[0-9]+;)", R"(\n *out_[0-9]+: ;)"}, true},
    {"an unsigned count through 0", {R"(for \((u|us|uc|ul)_[0-9]+ = [0-9xA-FU]+; \((u|us|uc|ul)_[0-9]+ <= [0-9xA-FUL]+\); )"}, true},
    {"a recursive function", {R"(static \w[\w ]* r_[0-9]+\()"}, true},
    {"a table of functions", {R"(\(\*const tab_[0-9]+\[[0-9]\]\))"}, true},
    {"a call through a table", {R"(tab_[0-9]+\[[^\]\n]+\]\()"}, true},
    {"a union member written whole", {R"(\b(un|g_un)_[0-9]+\.u[0-3](\[[0-9]\])? = )"}, true},
    {"a pointer walk", {R"(for \(w_[0-9]+ = [^;\n]*; \(w_[0-9]+ (<|!=) )"}, true},
    {"a string copied byte by byte", {R"(while \(\(\(\(\*\(w_[0-9]+\+\+\)\) = \(\*\(w_[0-9]+\+\+\)\)\) != 0\)\))"}, true},
    {"the list unlinked through a pointer to a link", {R"(\(\*w_[0-9]+\) = \(\*w_[0-9]+\)->k1;)"}, true},
};

TEST(FlowGenerator, ProgramsHoldTheForms) {
    std::vector<bool> found(std::size(kForms), false);
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const std::string& text = programs()[seed - 1].text;
        const qzflow::Statistics& statistics = programs()[seed - 1].statistics;
        EXPECT_GE(statistics.functions, 8u) << "seed " << seed;
        EXPECT_GE(statistics.lines, 1000u) << "seed " << seed;
        EXPECT_GT(statistics.steps, 5000u) << "seed " << seed;
        for (std::size_t i = 0; i < std::size(kForms); ++i) {
            bool here = true;
            for (const char* p : kForms[i].patterns) here = here && std::regex_search(text, std::regex(p));
            found[i] = found[i] || here;
            if (!kForms[i].somewhere) EXPECT_TRUE(here) << "seed " << seed << ": no " << kForms[i].what;
        }
    }
    for (std::size_t i = 0; i < std::size(kForms); ++i)
        EXPECT_TRUE(found[i]) << "no program holds " << kForms[i].what;
}

// qzcc takes the programs without a message (a pointer of another type
// would give 1000, 1016 or 1017; a capacity 3015 or 3016), on a type of
// each pointer size.
TEST(FlowGenerator, ProgramsCompileWithoutMessages) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        for (const char* cpu : {"-CPU=V10", "-CPU=V480A"}) {
            TempDir dir;
            write_program(dir, programs()[seed - 1].text);
            const qztest::RunResult q =
                qztest::run(qztest::bin("qzcc"), {cpu, "-OPTIMIZE=1", "r.c"}, qztest::with_programs_on_path(dir.path()));
            EXPECT_EQ(q.exit_code, 0) << "seed " << seed << " " << cpu << "\n" << q.out << q.err;
            EXPECT_FALSE(std::regex_search(q.out + q.err, std::regex(R"( [0-9]{4} \()")))
                << "seed " << seed << " " << cpu << "\n" << q.out << q.err;
        }
    }
}

// The warnings that would show undefined behaviour (overflow, a shift past
// the width, a division by zero, an object modified twice between sequence
// points, an index out of its array) or a pointer of another type, as
// errors of gcc for m68k with the target's int.
TEST(FlowGenerator, ProgramsCompileWithoutWarningsOfUndefinedBehaviour) {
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
                  "-Werror=pointer-sign", "-Werror=int-conversion", "-Werror=implicit-function-declaration",
                  "-Werror=return-type", "t.c"},
            o);
        EXPECT_EQ(r.exit_code, 0) << "seed " << seed << "\n" << r.out << r.err;
    }
}

// The m68k reference (the campaign's build: gcc for m68k with -mshort at
// -O0, its start-up and memory functions, run by qemu-m68k) ends each
// program with the checksum of the generator's own run: what the
// generator kept as defined, it computed as the target's C does.
TEST(FlowGenerator, TheReferenceEndsWithTheGeneratorsChecksum) {
    const std::string gcc = qzcsmith::find_on_path("m68k-linux-gnu-gcc");
    const std::string qemu = qzcsmith::find_on_path("qemu-m68k");
    if (gcc.empty() || qemu.empty()) GTEST_SKIP() << "no m68k-linux-gnu-gcc or qemu-m68k";
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        TempDir dir;
        write_program(dir, programs()[seed - 1].text);
        qztest::RunOptions o;
        o.cwd = dir.path();
        const qztest::RunResult cc = qztest::run(
            gcc, {"-mshort", "-O0", "-ffreestanding", "-fno-builtin", "-nostdlib", "-static",
                  "-fno-tree-loop-distribute-patterns", "-w", "-o", "ref", "r.c",
                  qztest::source_path("bench/csmith_m68k_start.c"), qztest::source_path("bench/mem_library.c")},
            o);
        ASSERT_EQ(cc.exit_code, 0) << "seed " << seed << "\n" << cc.out << cc.err;
        o.timeout_seconds = 60;
        const qztest::RunResult run = qztest::run(qemu, {dir.file("ref")}, o);
        char want[16];
        std::snprintf(want, sizeof want, "%08X\n", unsigned(programs()[seed - 1].statistics.checksum));
        EXPECT_EQ(run.out, want) << "seed " << seed;
    }
}

} // namespace
