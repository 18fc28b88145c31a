// Assignments, casts and block copies compiled by qzcc, linked with the
// test evaluator's start-up and run-time entry modules, and run: scalar
// checks return the number of the first one that went wrong, and the
// copied structures and doubles are read back from memory.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kProgram =
    "int a, b = 7; int i2, i3;\n"
    "char c; signed char sc = -5; unsigned char uc = 200;\n"
    "long l, lb = -70000L; short s; unsigned u = 0xFFF0;\n"
    "struct W { int x[5]; } wa, wb = {{0x1111, 0x2222, 0x3333, 0x4444, 0x5555}};\n"
    "struct B { char c[3]; } ba, bb = {{9, 8, 7}};\n"
    "struct E { char c[200]; } ea, eb = {{1, 2, 3}};\n"
    "double da, db = 3.0;\n"
    "int main(void)\n"
    "{\n"
    "    a = b;\n"
    "    if (a != 7) return 1;\n"
    "    i3 = i2 = a;\n"
    "    if (i2 != 7) return 2;\n"
    "    if (i3 != 7) return 3;\n"
    "    l = lb;\n"
    "    if (l != -70000L) return 4;\n"
    "    s = (short)lb;\n"
    "    if (s != -4464) return 5;\n"
    "    a = sc;\n"
    "    if (a != -5) return 6;\n"
    "    a = uc;\n"
    "    if (a != 200) return 7;\n"
    "    l = sc;\n"
    "    if (l != -5L) return 8;\n"
    "    l = uc;\n"
    "    if (l != 200L) return 9;\n"
    "    l = (long)u;\n"
    "    if (l != 65520L) return 10;\n"
    "    c = (char)lb;\n"
    "    if (c != (char)0x90) return 11;\n"
    "    a = (int)lb;\n"
    "    if (a != -4464) return 12;\n"
    "    wa = wb;\n"
    "    ba = bb;\n"
    "    ea = eb;\n"
    "    da = db;\n"
    "    return 0;\n"
    "}\n";

struct Target {
    const char* cpu;
    bool optimize;
};

TEST(ExprCopiesRun, AssignmentsCastsAndCopiesComputeTheirValues) {
    const Target targets[] = {{"V10", false}, {"V20XN", false}, {"V20XA", true}, {"V480A", false}};
    // In line (EEPMOV, loops, double moves) and through the run-time
    // routines $MVN and $MV8.
    const std::vector<std::vector<std::string>> option_sets = {{"-SPEED=STRUCT", "-EEPMOV"}, {}};
    for (const Target& t : targets)
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(std::string(t.cpu) + (t.optimize ? " optimized" : " OPTIMIZE=0") +
                     (options.empty() ? " through the routines" : " in line"));
        fixk::Fixture k;
        qztest::RunResult c = k.compile(kProgram, t.cpu, t.optimize, "0", false, options);
        ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
        qztest::RunOptions o;
        o.cwd = k.dir.path();
        const std::string cpu = std::string("--cpu=") + t.cpu;
        ASSERT_EQ(qztest::run(QZEVAL, {cpu, "--sp=H'FF00", "--startup-module=s.src"}, o).exit_code, 0);
        ASSERT_EQ(qztest::run(QZEVAL, {cpu, "--runtime-module=rt.src"}, o).exit_code, 0);
        for (const char* m : {"s.src", "rt.src"}) {
            qztest::RunResult a = qztest::run("qzasm", {m}, o);
            ASSERT_EQ(a.exit_code, 0) << m << a.out;
        }
        k.dir.write("m.sub", "INPUT s,t,rt\nSTART QZSTART(1000),P(1100),D(3000),B(0FA00)\nOUTPUT m\nPRINT m\nEXIT\n");
        qztest::RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, o);
        ASSERT_EQ(l.exit_code, 0) << l.out;
        ASSERT_EQ(qztest::run("qzconv", {"m.ABS"}, o).exit_code, 0);
        qztest::RunResult r = qztest::run(QZEVAL,
                                          {cpu, "--sp=H'FF00", "--ram=H'FA00,H'600", "--map=m.MAP", "--entry=$QZSTART",
                                           "--dump=_wa,10", "--dump=_ba,3", "--dump=_ea,4", "--dump=_da,8", "m.MOT"},
                                          o);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::vector<std::string> lines = r.out_lines();
        ASSERT_GE(lines.size(), 2u) << r.out;
        const std::string& regs = lines[1];
        std::size_t eq = regs.find('=');
        ASSERT_NE(eq, std::string::npos) << regs;
        const bool wide = regs.rfind("ER0=", 0) == 0;
        unsigned long value = std::stoul(regs.substr(eq + 1, wide ? 8 : 4), nullptr, 16) & 0xFFFF;
        EXPECT_EQ(value, 0u) << "check " << value << " went wrong\n" << r.out;
        auto dumped = [&](const std::string& name) {
            for (const std::string& line : lines)
                if (line.rfind(name + " ", 0) == 0) return line.substr(line.find(':') + 2);
            return std::string("(no dump of ") + name + ")";
        };
        EXPECT_EQ(dumped("_wa"), "11 11 22 22 33 33 44 44 55 55") << r.out;
        EXPECT_EQ(dumped("_ba"), "09 08 07") << r.out;
        EXPECT_EQ(dumped("_ea"), "01 02 03 00") << r.out;
        EXPECT_EQ(dumped("_da"), "40 08 00 00 00 00 00 00") << r.out;
    }
}

} // namespace
