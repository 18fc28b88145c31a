// The unit's internal label numbers against the control block's SYM, on
// the whole chain: a unit whose statics take the label counter close to
// H'C000, the last number below the run-time routines' (H'C001 up), and
// whose function then needs a label for each of its merged common tails.
// qzcc writes the control file, SYM is changed and the passes run one by
// one; the program is linked with the evaluator's modules and run.
#include <gtest/gtest.h>

#include <string>

#include "pcode/pcode.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"
#include "tests/harness/ilf_reader.h"

namespace {

using evalrun::in_dir;
using evalrun::show;
using qztest::RunResult;
using qztest::TempDir;

constexpr int kTails = 300;

// `statics` static chars (a symbol and a label each) in functions of 5000,
// then f: kTails conditionals whose two arms end in the same store, which
// qzpeep gives to one new block with a label of its own. main returns 0
// when b and c are what f leaves with a = 5.
std::string unit(int statics) {
    std::string s = "int a, b, c;\n";
    for (int i = 0; i < statics; i += 100) {
        if (i % 5000 == 0) s += (i ? "}\n" : "") + std::string("void g") + std::to_string(i) + "(void) {\n";
        s += "    static char ";
        for (int k = i + 1; k <= i + 100 && k <= statics; ++k) s += (k > i + 1 ? ",s" : "s") + std::to_string(k);
        s += ";\n";
    }
    if (statics > 0) s += "}\n";
    s += "void f(void) {\n";
    for (int i = 1; i <= kTails; ++i) {
        const std::string n = std::to_string(i);
        s += "    if (a > " + n + ") { b += " + n + "; c = " + n + "; } else { b -= 1; c = " + n + "; }\n";
    }
    // b: 1 + 2 + 3 + 4, then one less for each of the others.
    s += "}\nint main(void) {\n    a = 5;\n    f();\n    if (b != " + std::to_string(10 - (kTails - 4)) +
         ") return 1;\n    if (c != " + std::to_string(kTails) + ") return 2;\n    return 0;\n}\n";
    return s;
}

std::uint32_t be32(const qztest::Bytes& b, std::size_t at) {
    return b.size() < at + 4 ? 0 : (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// The label counter qzgen ended with (its table stream's end record).
std::uint32_t qzgen_counter(const TempDir& dir) {
    const qztest::Bytes s3 = ilfread::section(dir.read("t.ILG"), 3);
    pcode_in in = pcode_in_bytes(s3);
    ltab_rec r;
    std::uint32_t last = 0;
    while (ltab_read(in, r) == lrs_ok)
        if (r.kind == 14) last = r.last_label;
    return last;
}

// The label counter after qzpeep (the common section of ".ILP").
std::uint32_t qzpeep_counter(const TempDir& dir) { return be32(ilfread::section(dir.read("t.ILP"), 2), 0); }

// Compiles the unit for V480A at OPTIMIZE=1 with `sym`; "" or what failed.
std::string compile(const TempDir& dir, int statics, int sym) {
    dir.write("t.c", unit(statics));
    return evalrun::compile(dir, "V480A", true, {}, "t.c",
                            [sym](cm_cominf& c) { c.SYM = static_cast<std::int16_t>(sym); });
}

// Links and runs the program; main's value (-1 when the run failed).
long run(const TempDir& dir) {
    dir.write("m.sub", "INPUT s,t,rt\nSTART QZSTART(1000),P(1100),QZRT(7000),C(8000),D(0C000),B(10000)\n"
                       "OUTPUT m\nPRINT m\nEXIT\n");
    RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
    EXPECT_EQ(l.exit_code, 0) << show(l);
    RunResult v = qztest::run("qzconv", {"m.ABS"}, in_dir(dir));
    EXPECT_EQ(v.exit_code, 0) << show(v);
    RunResult r = qztest::run(QZEVAL, {"--cpu=V480A", "--sp=H'FF00", "--ram=H'C000,H'3F00", "--ram=H'10000,H'8000",
                                       "--map=m.MAP", "--entry=$QZSTART", "--check-sp", "m.MOT"},
                              in_dir(dir));
    std::vector<std::string> lines = r.out_lines();
    EXPECT_EQ(r.exit_code, 0) << show(r);
    if (r.exit_code != 0 || lines.size() < 2 || lines[1].rfind("ER0=", 0) != 0) return -1;
    return static_cast<long>(std::stoul(lines[1].substr(4, 8), nullptr, 16) & 0xFFFF);
}

TEST(EvalLabelLimit, MergedTailsStopAtTheLastLabelBelowTheRuntimeRoutines) {
    // 23 900 statics: qzgen's labels end a little below H'C000 and the
    // merged tails would pass it. SYM 24 gives room up to H'C000, and so
    // do the larger SYM values, whose SYM x 2048 goes past it.
    for (int sym : {24, 25, 31}) {
        SCOPED_TRACE("SYM " + std::to_string(sym));
        TempDir dir;
        ASSERT_EQ(evalrun::build_support(dir, "--cpu=V480A", "--sp=H'FF00"), "");
        ASSERT_EQ(compile(dir, 23900, sym), "");
        const std::uint32_t gen = qzgen_counter(dir);
        ASSERT_LT(gen, 0xC000u) << "the unit's labels no longer fit below H'C000: fewer statics";
        ASSERT_GT(gen + kTails, 0xC000u) << "the merged tails no longer reach H'C000: more statics";
        EXPECT_EQ(qzpeep_counter(dir), 0xC000u);
        EXPECT_EQ(run(dir), 0);
    }
}

TEST(EvalLabelLimit, LabelsPastTheLimitStopTheCodeGenerator) {
    // 24 100 statics at SYM 25: qzgen's own labels would reach H'C001 in
    // f. SYM 32: SYM x 2048 in 16 bits is 0, and no label fits.
    struct Case {
        int statics;
        int sym;
    };
    for (const Case& k : {Case{24100, 25}, Case{100, 32}}) {
        SCOPED_TRACE("SYM " + std::to_string(k.sym));
        TempDir dir;
        const std::string fault = compile(dir, k.statics, k.sym);
        EXPECT_EQ(fault.rfind("qzgen failed\n", 0), 0u) << fault;
        EXPECT_NE(fault.find("3016 (F)  INTERNAL LABEL OVERFLOW"), std::string::npos) << fault;
    }
}

} // namespace
