// qzopt's self tail calls on real files (fixture O): the calls rewritten
// into parameter assignments and a jump to the start label, and the calls
// left alone.
#include "optimizer/optimizer.h"
#include "optimizer/tests/tree_shape.h"
#include "tests/harness/fixture_o.h"

#include <string>

namespace {

using opttest::shape;

void forbid_temporaries(opt::op_run& run) { run.temporaries = false; }

// The records of f after qzopt ran as it runs by default.
std::string records(const char* source) {
    fixo::Fixture f;
    qztest::RunResult r = f.run(source);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    return shape(f.ilm_section(0), f.ilm_section(3), "f");
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(QzoptTailCall, ArgumentsGoThroughTemporariesInSourceOrder) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    std::string r = records("int f(int a, int b, int c) { if (a == 0) return b + c; return f(a - 1, c, b); }");
    EXPECT_EQ(count(r, "CALL"), 0u) << r;
    EXPECT_EQ(count(r, "GLABEL:#ffff"), 1u) << r;
    EXPECT_EQ(r.find("GLABEL:#ffff IF"), r.find("GLABEL")) << r;
    EXPECT_NE(r.find("ASSIGN/10 ID:#ffff SUB/10 ID:a CONST/10=0001 ASSIGN/10 ID:#fffe ID:c ASSIGN/10 ID:c ID:b "
                     "ASSIGN/10 ID:b ID:#fffe ASSIGN/10 ID:a ID:#ffff GOTO:#ffff"),
              std::string::npos)
        << r;
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(QzoptTailCall, LabelInFrontOfALoopKeepsTheTreeWhole) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    // The start label holds the loop; the invariant product is not put
    // under the label beside it.
    std::string r = records("int f(int n, int x) { while (n < 10) n += x * x; if (n == 0) return 1; "
                                   "return f(n - 1, x); }");
    // Only the parameters' entry copies stand before the label.
    EXPECT_EQ(r.find("GLABEL:#ffff WHILE"), r.find("GLABEL")) << r;
    EXPECT_EQ(r.substr(0, r.find("GLABEL")), "ASSIGN/10 ID:x ID:x ASSIGN/10 ID:n ID:n ") << r;
    EXPECT_EQ(count(r, "GOTO:#ffff"), 1u) << r;
    EXPECT_EQ(count(r, "MUL"), 1u) << r;
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(QzoptTailCall, BlockDumpIsPrintedOnceAfterTheRewrite) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(int a, int b, int c) { if (a == 0) return b + c; return f(a - 1, c, b); }", "40000");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count(r.out, "***** f_chain "), 1u) << r.out;
    // The calling block now leads back to the body's first block.
    EXPECT_NE(r.out.find("   -- suclst  :B2,\n"), std::string::npos) << r.out;
}

TEST(QzoptTailCall, CallsLeftAlone) {
    const char* kept[] = {
        "int f(double d, int n) { if (n == 0) return 0; return f(d, n - 1); }",
        "int f(int n) { if (f(n - 1)) return 1; return 0; }",
        "int f(int n) { volatile int v; v = n; if (n == 0) return v; return f(n - 1); }",
        // A call whose value the caller works on.
        "int f(int n) { if (n == 0) return 0; return 1 + f(n - 1); }",
    };
    for (const char* source : kept) {
        std::string r = records(source);
        EXPECT_NE(r.find("CALL"), std::string::npos) << source << "\n" << r;
        EXPECT_EQ(r.find("GLABEL:#ffff"), std::string::npos) << source << "\n" << r;
    }
}

TEST(QzoptTailCall, TwoCallsShareTheStartLabel) {
    // One parameter needs no temporary: the default road rewrites it.
    fixo::Fixture f;
    qztest::RunResult run = f.run("int f(int n) { if (n > 10) return f(n - 2); return f(n - 1); }");
    EXPECT_EQ(run.exit_code, 1) << run.out;
    std::string r = shape(f.ilm_section(0), f.ilm_section(3), "f");
    EXPECT_EQ(count(r, "GLABEL:#ffff"), 1u) << r;
    EXPECT_EQ(count(r, "GOTO:#ffff"), 2u) << r;
    EXPECT_EQ(count(r, "CALL"), 0u) << r;
    // Several parameters pass through temporaries.
    r = records("int f(int a, int b) { if (a == 0) return b; return f(a - 1, b + 1); }");
    EXPECT_EQ(count(r, "CALL"), 0u) << r;
    EXPECT_EQ(count(r, "GOTO:#ffff"), 1u) << r;
    // With temporaries turned off they stay calls.
    fixo::Fixture g;
    g.compile("int f(int a, int b) { if (a == 0) return b; return f(a - 1, b + 1); }");
    ASSERT_EQ(g.front().exit_code, 1);
    EXPECT_EQ(opttest::run_with_hook(g, forbid_temporaries).exit_code, 1);
    EXPECT_NE(shape(g.ilm_section(0), g.ilm_section(3), "f").find("CALL"), std::string::npos);
}

} // namespace
