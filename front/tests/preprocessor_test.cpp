// Preprocessor: conditional groups, #if expressions, #include search,
// #line, #error, #undef, macros and their expansion rules.
#include "front/tests/lex_fixture.h"

#include <gtest/gtest.h>

using lexfix::lex;

namespace {

TEST(Conditionals, ElifGroupOnly) {
    auto r = lex("#if 0\nint a = ;\n#elif 1\nint b;\n#else\nint c = ;\n#endif\n");
    EXPECT_EQ(r.texts(), "int b ;");
    EXPECT_TRUE(r.msgs.empty());
}

// #endif X draws 2001 and does not close its group. Nesting is accepted to 32 levels; the 33rd #if
// ends the run with stopped 4, where a run that reaches its end leaves -1.
TEST(Conditionals, Mismatches) {
    auto r = lex("#if 1\n#else\n#else\n#endif\nint x;\n");
    EXPECT_TRUE(r.has(2009));
    auto e = lex("#if 1\n#endif X\nint x;\n");
    EXPECT_TRUE(e.has(2001));
    EXPECT_EQ(e.open_conditionals, 1);   // still open: 2014 at the end
    auto l = lex("#endif\nint x;\n");
    EXPECT_TRUE(l.has(2013));
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "#if 1\n";
    auto d = lex(deep);
    EXPECT_EQ(d.stopped, 4);
    EXPECT_TRUE(d.has(3002));
    std::string ok;
    for (int i = 0; i < 32; ++i) ok += "#if 1\n";
    for (int i = 0; i < 32; ++i) ok += "#endif\n";
    EXPECT_EQ(lex(ok + "int x;\n").stopped, -1);
}

// Junk in a skipped group stays silent, but a nested #if there still has to be counted. If it were
// not, the first #endif would close the outer group and the second would draw 2013.
TEST(Conditionals, SkippedGroupIgnoresJunk) {
    auto r = lex("#if 0\n#foo bar\n#if 1\n' unbalanced\n#endif\n#endif\nint x;\n");
    EXPECT_TRUE(r.msgs.empty());
    EXPECT_EQ(r.texts(), "int x ;");
}

// One #if expression with its expected outcome. A message of 0 means that the expression itself
// draws no message.
struct IfCase {
    const char* expr;
    bool taken;
    int message;
};

TEST(IfExpressions, Table) {
    // The rows pin 32-bit signed arithmetic: 0xFFFFFFFF is below 0, a shift by 32 or more leaves 0
    // or the sign, and the lowest value divided by -1 gives itself. An undefined name draws 2001
    // instead of counting as 0, and the division by zero behind 0 && is still reported.
    const IfCase cases[] = {
        {"1 + 2 * 3 == 7", true, 0},
        {"(1 + 2) * 3 == 9", true, 0},
        {"(1 ? 2 : 0 ? 3 : 4) == 2", true, 0},
        {"(0 ? 1 : 0 ? 3 : 4) == 4", true, 0},
        {"-1 >> 40 == -1", true, 0},
        {"1 >> 40", false, 0},
        {"1 << 32", false, 0},
        {"0xFFFFFFFF < 0", true, 0},
        {"UNDEFINED", false, 2001},
        {"0 && (1 / 0)", false, 2501},
        {"defined N", true, 0},
        {"defined(N) && !defined Q", true, 0},
        {"defined (N", false, 2003},
        {"N == 5", true, 0},
        {"TWO == 2", true, 0},
        {"-2147483647 - 1 == (-2147483647 - 1) / -1", true, 0},
        {"'a' == 97", true, 0},
        {"~0 == -1", true, 0},
    };
    for (const IfCase& c : cases) {
        // The #error is the probe: 2600 appears exactly when the group is taken. TWO has no
        // parentheses, so TWO == 2 is read as 1 + 1 == 2.
        std::string src = std::string("#define N 5\n#define TWO 1 + 1\n#if ") + c.expr + "\n#error x\n#endif\nint z;\n";
        auto r = lex(src);
        EXPECT_EQ(r.has(2600), c.taken) << c.expr;
        if (c.message) EXPECT_TRUE(r.has(c.message)) << c.expr;
        else EXPECT_EQ(r.msgs.size(), c.taken ? 1u : 0u) << c.expr;
        // Holds for the failing expressions too: the group is then skipped and its #endif still
        // closes it.
        EXPECT_EQ(r.texts(), "int z ;") << c.expr;
    }
}

TEST(Directives, LineAndError) {
    auto r = lex("#line 10 \"foo.c\"\nx\n");
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.tokens[0].line, 10);
    EXPECT_EQ(r.files[0], "foo.c");
    auto z = lex("#line 0\nint x;\n");
    EXPECT_TRUE(z.has(2018));
    // A leading zero is refused as bad syntax, a different message from the 2018 for the value 0.
    auto o = lex("#line 010\nint x;\n");
    EXPECT_TRUE(o.has(2001));
    auto e = lex("#error a\nint x;\n");
    ASSERT_EQ(e.msgs.size(), 1u);
    EXPECT_EQ(e.msgs[0].number, 2600);
    EXPECT_EQ(e.msgs[0].line, 1u);
    // #error takes a single token here; a second one draws 2001 in place of 2600.
    auto e2 = lex("#error a b\nint x;\n");
    EXPECT_TRUE(e2.has(2001));
    EXPECT_FALSE(e2.has(2600));
    auto id = lex("#ident \"x\"\nint x;\n");
    EXPECT_TRUE(id.has(2000));
    auto idf = lex("#if 0\n#ident \"x\"\n#endif\nint x;\n");
    EXPECT_TRUE(idf.msgs.empty());
}

TEST(Directives, LineNamesFile) {
    qztest::TempDir d;
    auto r = lex("#line 10 \"foo.c\"\nint x = ;\n");
    ASSERT_GE(r.tokens.size(), 3u);
    EXPECT_EQ(r.tokens[0].line, 10);
    EXPECT_NE(r.tokens[0].file, 1);
}

TEST(Include, SearchOrder) {
    front::Options o;
    o.include_dirs = {"inc"};
    std::vector<std::pair<std::string, std::string>> files = {{"h.h", "int here;\n"}, {"inc/h.h", "int there;\n"}};
    EXPECT_EQ(lex("#include \"h.h\"\n", o, files).texts(), "int here ;");
    EXPECT_EQ(lex("#include <h.h>\n", o, files).texts(), "int there ;");
    auto n = lex("#include <none.h>\nint x;\n", o, files);
    EXPECT_TRUE(n.has(2005));
    EXPECT_EQ(n.texts(), "int x ;");
    EXPECT_EQ(lex("#define H \"h.h\"\n#include H\n", o, files).texts(), "int here ;");
    // The closing quote is missing, yet the name is still used: 2017 is reported and the header is
    // included.
    auto b = lex("#include \"h.h\n", o, files);
    EXPECT_TRUE(b.has(2017));
    EXPECT_EQ(b.texts(), "int here ;");
}

TEST(Macros, ObjectLike) {
    EXPECT_EQ(lex("#define N 5\nint a[N];\n").texts(), "int a [ 5 ] ;");
    // A macro's own name is not expanded again inside its replacement; the token that remains
    // carries varc 1.
    auto self = lex("#define x x\nint x;\n");
    ASSERT_EQ(self.tokens.size(), 3u);
    EXPECT_EQ(self.tokens[1].varc, 1);
    // The first definition wins after 2006, whereas an identical redefinition is accepted without
    // a message.
    auto redef = lex("#define N 5\n#define N 6\nint a[N];\n");
    EXPECT_TRUE(redef.has(2006));
    EXPECT_EQ(redef.texts(), "int a [ 5 ] ;");
    auto same = lex("#define N 5\n#define N 5\nN\n");
    EXPECT_TRUE(same.msgs.empty());
    EXPECT_EQ(lex("#define AB 1 ## 2\nint a[AB];\n").texts(), "int a [ 12 ] ;");
    EXPECT_TRUE(lex("#undef __LINE__\n").has(2012));
    EXPECT_TRUE(lex("#define if 1\n").has(2012));
    // A becomes b and b becomes A, where expansion ends because A is already being replaced.
    EXPECT_EQ(lex("#define A b\n#define b A\nA\n").texts(), "A");
    EXPECT_EQ(lex("\n\n\n\n\n\n__LINE__\n").texts(), "7");
    auto u = lex("#define N 5\n#undef N\nN\n#undef never\n");
    EXPECT_EQ(u.texts(), "N");
    EXPECT_TRUE(u.msgs.empty());
    EXPECT_EQ(lex("#define P (1)\n#define Q P+P\nQ\n").texts(), "( 1 ) + ( 1 )");
}

TEST(Macros, DefineListAndPredefined) {
    front::Options o;
    // B has no value and so an empty body: #ifdef B holds, but #if B is left without an expression
    // and draws 2001.
    o.defines = {"A=3", "B"};
    // The stamp is day first; __DATE__ puts the month first and keeps the blank that pads a
    // one-digit day.
    o.date_stamp = " 5-MAR-1999  14:07:09";
    auto r = lex("int a[A];\n#ifdef B\nint yes;\n#endif\n__DATE__ , __TIME__ __STDC__ __CPU__\n", o);
    EXPECT_EQ(r.texts(), "int a [ 3 ] ; int yes ; \"MAR  5 1999\" , \"14:07:09\" 1 1");
    auto b = lex("#if B\nint no;\n#endif\n", o);
    EXPECT_TRUE(b.has(2001));
    EXPECT_EQ(b.texts(), "");
    o.cpu = 5;
    EXPECT_EQ(lex("__CPU__\n", o).texts(), "5");
    EXPECT_EQ(lex("__FILE__\n").texts(), "\"t.c\"");
}

TEST(Macros, FunctionLike) {
    // Inside the replacement of h, g turns into f and f takes the (1) that follows it there. On
    // the next line the (1) stands in the source outside the replacement of g, so f is left
    // uncalled.
    EXPECT_EQ(lex("#define f(x) x\n#define g f\n#define h g(1)\nint w = h;\n").texts(), "int w = 1 ;");
    EXPECT_EQ(lex("#define f(x) x\n#define g f\ng(1)\n").texts(), "f ( 1 )");
    auto s = lex("#define S(x) #x\nchar s[] = S(a  b);\n");
    ASSERT_GE(s.tokens.size(), 6u);
    // The run of blanks in the argument shrinks to one, and the text includes the closing zero
    // byte, hence the explicit length 4.
    EXPECT_EQ(s.tokens[5].text, std::string("a b\0", 4));
    EXPECT_EQ(lex("#define f(x) x\nint v = f(\n3);\n").texts(), "int v = 3 ;");
    // An empty list counts as one empty argument, which suits one(x) but is a mismatch for
    // two(x,y).
    auto two = lex("#define two(x,y) x y\ntwo()\n");
    EXPECT_TRUE(two.has(2010));
    auto one = lex("#define one(x) [x]\none()\n");
    EXPECT_TRUE(one.msgs.empty());
    EXPECT_EQ(one.texts(), "[ ]");
    auto nocall = lex("#define f(x) x\nint f;\n");
    EXPECT_EQ(nocall.texts(), "int f ;");
    EXPECT_EQ(nocall.tokens[1].varc, 1);
    EXPECT_EQ(lex("#define cat(a,b) a ## b\ncat(1,2)\n").texts(), "12");
    // A blank between name and parenthesis makes the macro object-like, so the parenthesis belongs
    // to its body.
    EXPECT_EQ(lex("#define paren (x)\nparen\n").texts(), "( x )");
    EXPECT_EQ(lex("#define sp (x) x\nsp\n").texts(), "( x ) x");
    // Inner f(3) gives 3+1, f(y) appends +1 and g appends *2; no parentheses are added, so the
    // tokens simply line up.
    EXPECT_EQ(lex("#define f(x) x+1\n#define g(y) f(y)*2\ng(f(3))\n").texts(), "3 + 1 + 1 * 2");
    // The comma lies inside the parentheses of f, so str sees one argument, even across a line
    // end.
    EXPECT_EQ(lex("#define str(s) # s\n#define f(x) x\nstr(f(1\n  ,2))\n").texts().substr(0, 1), "\"");
    auto j = lex("#define J \"a\" \"b\"\nJ\n");
    ASSERT_EQ(j.tokens.size(), 1u);
    EXPECT_EQ(j.tokens[0].text, std::string("ab\0", 3));
}

TEST(Macros, Limits) {
    std::string chain;
    // Each macro names the next, so m1 needs 33 nested expansions to reach the undefined m34.
    for (int i = 1; i <= 33; ++i) chain += "#define m" + std::to_string(i) + " m" + std::to_string(i + 1) + "\n";
    chain += "m1\n";
    auto r = lex(chain);
    EXPECT_EQ(r.stopped, 4);
    EXPECT_TRUE(r.has(3011));
    std::string params = "#define p(";
    for (int i = 0; i < 64; ++i) params += (i ? ",a" : "a") + std::to_string(i);
    params += ") 1\n";
    auto p = lex(params);
    EXPECT_EQ(p.stopped, 4);
    EXPECT_TRUE(p.has(3007));
    std::string nest = "#define f(x) x\n";
    std::string call = "1";
    // Calls nested in arguments count towards the same limit as a chain of names: 33 levels stop
    // with 3011, 20 pass.
    for (int i = 0; i < 33; ++i) call = "f(" + call + ")";
    auto n = lex(nest + call + "\n");
    EXPECT_EQ(n.stopped, 4);
    EXPECT_TRUE(n.has(3011));
    std::string ok = "1";
    for (int i = 0; i < 20; ++i) ok = "f(" + ok + ")";
    EXPECT_EQ(lex(nest + ok + "\n").texts(), "1");
}

} // namespace
