// Calls through qzcc (fixture K): register arguments in the parts of R0
// and R1, stack arguments pushed before the JSR and released after it by
// CPU class, the hidden address of results returned in memory, calls
// through a pointer and through a vector.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// The index of the first JSR line, -1 when none.
int jsr_line(const fixk::Fixture& k) { return k.find("JSR"); }

// Lines of the function's body (after its ENTRY) matching `pattern`
// before (true) or after (false) the first JSR.
int count_around_jsr(const fixk::Fixture& k, const std::string& pattern, bool before) {
    const int j = jsr_line(k);
    const int entry = k.find("ENTRY");
    std::regex re(pattern, std::regex::ECMAScript);
    int n = 0;
    for (int i = entry + 1; i < static_cast<int>(k.lines.size()); ++i) {
        if (before ? i >= j : i <= j) continue;
        n += std::regex_search(k.lines[static_cast<std::size_t>(i)], re) ? 1 : 0;
    }
    return n;
}

const char* const kFiveChars = "void h(char, char, char, char, char); void f(void) { h(1, 2, 3, 4, 5); }\n";
const char* const kThreeInts = "void g(int, int, int); void f(void) { g(1, 2, 3); }\n";

// Five chars: R0L, R0H, R1L, R1H and the fifth pushed as a word.
TEST(ExprCalls, CharArgumentsFillTheBytePartsThenTheStack) {
    fixk::Fixture k;
    k.gen("V20XN", kFiveChars);
    ASSERT_GE(jsr_line(k), 0) << k.text();
    EXPECT_EQ(count_around_jsr(k, "PUSH\\.W", true), 1) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.B +#1,R0L", "JSR"})) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.B +#2,R0H", "JSR"})) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.B +#3,R1L", "JSR"})) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.B +#4,R1H", "JSR"})) << k.text();
    EXPECT_TRUE(k.has("JSR +@L[0-9]+")) << k.text();
    EXPECT_FALSE(k.has("JSR<st0>")) << k.text();
    EXPECT_TRUE(k.in_order({"JSR", "ADDS\\.L +#2,ER7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen("V10", kFiveChars);
    EXPECT_TRUE(k.in_order({"JSR", "ADDS\\.W +#2,R7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Three ints: R0, E0, R1 where there are 32-bit registers; on the base
// core R0, R1 and the third on the stack.
TEST(ExprCalls, IntArgumentsFillTheWordParts) {
    fixk::Fixture k;
    k.gen("V20XN", kThreeInts);
    EXPECT_TRUE(k.in_order({"MOV\\.W +#1,R0\\b", "JSR"})) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.W +#2,E0", "JSR"})) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.W +#3,R1\\b", "JSR"})) << k.text();
    EXPECT_TRUE(k.has("JSR<st0> +@L[0-9]+")) << k.text();
    EXPECT_EQ(count_around_jsr(k, "PUSH", true), 0) << k.text();
    EXPECT_FALSE(k.has("ADDS.*,E?R7")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen("V10", kThreeInts);
    EXPECT_TRUE(k.in_order({"MOV\\.W +#1,R0\\b", "JSR"})) << k.text();
    EXPECT_TRUE(k.in_order({"MOV\\.W +#2,R1\\b", "JSR"})) << k.text();
    EXPECT_EQ(count_around_jsr(k, "PUSH\\.W", true), 1) << k.text();
    EXPECT_TRUE(k.in_order({"JSR", "ADDS\\.W +#2,R7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// The release of the stack arguments by CPU class and size, with the
// stack adjustment on a long release; a variadic call has no register
// arguments.
TEST(ExprCalls, StackReleaseByClass) {
    const char* const longs = "void h(long, long, int, int, int); void f(void) { h(1L, 2L, 3, 4, 5); }\n";
    fixk::Fixture k;
    k.gen("V20XN", longs);
    EXPECT_TRUE(k.in_order({"JSR", "ADD<fpa>\\.W +#6,R7 .*\\[FPAR=6\\]"})) << k.text();
    k.gen("V10", longs);
    EXPECT_TRUE(k.in_order({"JSR", "MOV\\.W +#10,R1\\b", "ADD<fpa>\\.W +R1,R7 .*\\[FPAR=10\\]"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    k.gen("V20XA", longs);
    EXPECT_TRUE(k.in_order({"JSR", "ADDS\\.L +#4,ER7", "ADDS\\.L +#2,ER7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen("V20XN", "int p(char *, ...); void f(void) { p(\"x\", 1, 2); }\n");
    ASSERT_GE(jsr_line(k), 0) << k.text();
    EXPECT_EQ(count_around_jsr(k, "PUSH\\.W", true), 3) << k.text();
    EXPECT_FALSE(k.has("MOV\\.W +#1,R0")) << k.text();
    EXPECT_TRUE(k.in_order({"JSR", "ADD<fpa>\\.W +#6,R7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Results in memory: the destination's address, or a stack temporary's,
// pushed right before the JSR and released with the arguments; a one-byte
// structure argument is its word's high byte.
TEST(ExprCalls, ResultsInMemoryAndByteStructures) {
    fixk::Fixture k;
    k.gen("V20XN", "double g(void); double d; void f(void) { d = g(); }\n");
    const int j = jsr_line(k);
    ASSERT_GT(j, 0) << k.text();
    EXPECT_TRUE(std::regex_search(k.lines[static_cast<std::size_t>(j - 1)], std::regex("PUSH\\.W +R[0-6]"))) << k.text();
    EXPECT_TRUE(k.in_order({"JSR", "ADDS\\.L +#2,ER7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen("V20XN", "struct S { int a[3]; }; struct S s(void); void f(void) { s(); }\n");
    EXPECT_TRUE(k.in_order({"MOV<uad>\\.W +#-?[0-9]+,R[0-6]", "ADD<uad>\\.W +R6,R[0-6]", "PUSH\\.W +R[0-6]", "JSR"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen1("V20XN", "struct B { char c; }; void h(struct B); struct B b; void f(void) { h(b); }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+,R[0-6]H", "PUSH\\.W +R[0-6]", "JSR"})) << k.text();
    EXPECT_FALSE(k.has("MVN")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// The instructions between the first JSR and the end of its statement (the
// next LINE record) that move or call: a result written into a stack
// temporary is copied from it there, one returned straight into its
// destination leaves only the stack release.
int moves_after_jsr(const fixk::Fixture& k) {
    const int j = jsr_line(k);
    if (j < 0) return -1;
    std::regex re("MOV|JSR|EEPMOV", std::regex::ECMAScript);
    int n = 0;
    for (int i = j + 1; i < static_cast<int>(k.lines.size()); ++i) {
        const std::string& l = k.lines[static_cast<std::size_t>(i)];
        if (l.find("LINE") != std::string::npos) break;
        n += std::regex_search(l, re) ? 1 : 0;
    }
    return n;
}

// A structure result goes straight into its destination only where the
// callee cannot reach it: a whole automatic variable whose address is not
// taken. Every other destination takes a stack temporary that is copied
// after the call.
TEST(ExprCalls, StructureResultsIntoTheirDestinationOnlyWhereTheCalleeCannotReachIt) {
    const std::string decls = "struct S { int a[3]; }; struct S s(void); struct S g, *p, *gp; int k;\n";
    struct Case {
        const char* body;   // the function f, whose first call is looked at
        bool direct;
    };
    const Case cases[] = {
        {"void f(void) { struct S x; x = s(); k = x.a[2]; }", true},
        {"void f(struct S x) { x = s(); k = x.a[2]; }", true},
        {"void f(void) { struct S x; gp = &x; x = s(); k = x.a[2]; }", false},
        {"void f(void) { g = s(); }", false},
        {"void f(void) { static struct S x; x = s(); k = x.a[2]; }", false},
        {"void f(void) { *p = s(); }", false},
        {"struct S f(void) { return s(); }", false},
    };
    fixk::Fixture k;
    for (const char* cpu : {"V10", "V20XA"})
        for (const Case& c : cases) {
            k.gen(cpu, decls + c.body + "\n");
            SCOPED_TRACE(std::string(cpu) + " " + c.body);
            const int moves = moves_after_jsr(k);
            ASSERT_GE(moves, 0) << k.text();
            if (c.direct) EXPECT_EQ(moves, 0) << k.text();
            else EXPECT_GT(moves, 0) << k.text();
            EXPECT_TRUE(k.messages().empty()) << k.text();
        }
}

// Through a pointer the address is computed into the register after the
// argument registers; a function named in the indirect pragma is called
// through its vector.
TEST(ExprCalls, ThroughAPointerAndThroughAVector) {
    fixk::Fixture k;
    k.gen("V20XN", "void (*fp)(int); void f(int x) { (*fp)(x); }\n");
    EXPECT_TRUE(k.has("JSR<st0> +@E?R1\\b")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();

    k.gen("V20XN", "#pragma indirect (h)\nvoid h(void);\nvoid f(void) { h(); }\n");
    EXPECT_TRUE(k.has("JSR<st0> +@@L[0-9]+:8")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Register results: R0L, R0 or ER0 by type and CPU class.
TEST(ExprCalls, ReturnKindsAndTheirRegisters) {
    struct Case {
        const char* cpu;
        const char* source;
        const char* line;
    };
    const Case cases[] = {
        {"V20XN", "char g(void); char c; void f(void) { c = g(); }\n", "MOV\\.B +R0L,@L[0-9]+"},
        {"V20XN", "int g(void); int i; void f(void) { i = g(); }\n", "MOV\\.W +R0,@L[0-9]+"},
        {"V20XN", "long g(void); long l; void f(void) { l = g(); }\n", "MOV\\.L +ER0,@L[0-9]+"},
        {"V20XA", "char *g(void); char *p; void f(void) { p = g(); }\n", "MOV\\.L +ER0,@L[0-9]+"},
        {"V10", "char *g(void); char *p; void f(void) { p = g(); }\n", "MOV\\.W +R0,@L[0-9]+"},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.gen(c.cpu, c.source);
        EXPECT_TRUE(k.in_order({"JSR", c.line})) << c.cpu << " " << c.source << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
    // On the base core a long comes back through memory.
    fixk::Fixture k;
    k.gen("V10", "long g(void); long l; void f(void) { l = g(); }\n");
    EXPECT_TRUE(k.in_order({"PUSH\\.W +R[0-6]", "JSR", "ADDS\\.W +#2,R7"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

} // namespace
