// Statements, switch tables and initial values through the program.
#include "front/tests/fixture_f.h"
#include "tests/harness/ilf_reader.h"

#include <gtest/gtest.h>

namespace {

struct Out {
    qztest::RunResult r;
    std::vector<ilfread::Node> tree;
    qztest::Bytes sec2, sec3, sec4, sec5;
    bool has(int n) const {
        char a[16], b[16];
        std::snprintf(a, sizeof a, " %4d (", n);
        std::snprintf(b, sizeof b, " %04d (", n);
        return r.out.find(a) != std::string::npos || r.out.find(b) != std::string::npos;
    }
};

Out compile(const std::string& src, int msg = 0) {
    fixf::Fixture f;
    f.c.MSG = static_cast<std::int16_t>(msg);
    f.source(src);
    Out o;
    o.r = f.run();
    EXPECT_TRUE(ilfread::decode(f.section(0), o.tree)) << "undecodable tree section";
    o.sec2 = f.section(2);
    o.sec3 = f.section(3);
    o.sec4 = f.section(4);
    o.sec5 = f.section(5);
    EXPECT_TRUE(f.scratch_left().empty());
    return o;
}

// Codes of the records between the function's BLOCK and its E_BLOCK.
std::vector<int> body(const Out& o) {
    std::vector<int> v;
    bool in = false;
    for (const auto& n : o.tree) {
        if (n.code == 8 && !in) {
            in = true;
            continue;
        }
        if (in && n.code == 9) break;
        if (in) v.push_back(n.code);
    }
    return v;
}

TEST(Switch, TableAndPositionList) {
    auto o = compile("int f(int i){switch(i){case 5:break;}return 0;}\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 00 00 00 05 00 01"), o.sec5));
    ASSERT_GE(o.sec2.size(), 8u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 00 00 00 01"),
                                   qztest::Bytes(o.sec2.end() - 8, o.sec2.end())));
    auto e = compile("int f(int i){switch(i){}return 0;}\n");
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 00"), e.sec5));
}

TEST(Statements, RecordOrder) {
    EXPECT_EQ(body(compile("void f(void){ for(;;); }\n")), (std::vector<int>{20, 111, 15, 111, 111}));
    auto w = body(compile("int c; void s(void); void f(void){ while(c) s(); }\n"));
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w.front(), 22);
    EXPECT_EQ(w[1], 48);       // the body first
    EXPECT_EQ(w.back(), 112);  // then the condition
    auto r = compile("int f(void){ return; }\n", 1);
    EXPECT_EQ(body(r), (std::vector<int>{24, 111}));
    EXPECT_EQ(r.tree[3].type, 0x50);
    EXPECT_TRUE(r.has(15)) << r.r.out;
    EXPECT_EQ(fixf::count_lines_ending(r.r, "0015 (I)  NO RETURN VALUE"), 1) << r.r.out;
}

std::string nest(const std::string& open, const std::string& close, int n, const std::string& inner = ";") {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
}

TEST(Statements, NestingLimits) {
    struct Case {
        std::string body;
        int message;
    };
    const Case cases[] = {
        {nest("while(1) ", "", 33), 3000},
        {nest("for(;;) ", "", 17), 3014},
        {nest("{", "}", 32), 3001},
        {nest("switch(1){ ", "}", 17), 3022},
    };
    for (const Case& c : cases) {
        auto o = compile("void f(void){ " + c.body + " }\n");
        EXPECT_EQ(o.r.exit_code, 9) << c.message;
        EXPECT_TRUE(o.has(c.message)) << c.message << o.r.out;
    }
    EXPECT_EQ(compile("void f(void){ " + nest("while(1) ", "", 32) + " }\n").r.exit_code, 1);
    std::string sw;
    for (int i = 0; i < 257; ++i) sw += "switch(1){}\n";
    auto s = compile("void f(void){ " + sw + " }\n");
    EXPECT_EQ(s.r.exit_code, 9);
    EXPECT_TRUE(s.has(3013));
    std::string cs;
    for (int i = 0; i < 512; ++i) cs += "case " + std::to_string(i) + ":\n";
    auto c = compile("void f(int i){ switch(i){ " + cs + " ; } }\n");
    EXPECT_EQ(c.r.exit_code, 9);
    EXPECT_TRUE(c.has(3017));
}

TEST(Statements, JumpAndLabelMessages) {
    EXPECT_TRUE(compile("void f(int i){ switch(i){ case 1: continue; } }\n").has(2303));
    EXPECT_TRUE(compile("void f(void){ goto L; }\n").has(2309));
    EXPECT_TRUE(compile("void f(void){ L: ; L: ; }\n").has(2302));
    EXPECT_TRUE(compile("void f(int i){ switch(i){ case 1: ; case 1: ; } }\n").has(2307));
    EXPECT_TRUE(compile("void f(int i){ switch(i){ default: ; default: ; } }\n").has(2308));
    EXPECT_TRUE(compile("void f(void){ case 1: ; }\n").has(2300));
    auto l = compile("void f(long i){ switch(i){ case 65535: ; } }\n");
    EXPECT_EQ(l.r.exit_code, 1) << l.r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 00 00 FF FF 00 01"), l.sec5));
    auto s = compile("void f(int i){ switch(i){ case 65535: ; } }\n");
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 FF FF FF FF 00 01"), s.sec5));
}

bool init_is(const Out& o, const std::string& hex) {
    if (o.sec4.size() < 2) return false;
    return qztest::Bytes(o.sec4.begin() + 2, o.sec4.end()) == qztest::from_hex(hex);
}

struct InitCase {
    const char* src;
    const char* values;
};

TEST(Initialisers, Table) {
    const InitCase cases[] = {
        {"static int x = 5;", "E8 10 00 05 F0"},
        {"static char s[] = \"ab\";", "E8 90 00 03 61 62 00 F0"},
        {"static char t[5] = \"ab\";", "E8 90 00 03 61 62 00 E0 00 00 00 02 F0"},
        {"static char v[2] = \"ab\";", "E8 90 00 02 61 62 F0"},
        {"struct { char c; int i; } s = { 1, 2 };", "E8 00 00 01 E0 00 00 00 01 10 00 02 F0"},
        {"union { char c; long l; } u = { 7 };", "E8 00 00 07 E0 00 00 00 03 F0"},
        {"int a[3] = { 1 };", "E8 10 00 01 E0 00 00 00 04 F0"},
        {"int m[2][2] = { 1, 2, 3, 4 };", "E8 10 00 01 10 00 02 10 00 03 10 00 04 F0"},
        {"struct { int a:4; int b:4; } s = { 1, 2 };", "E8 10 12 00 F0"},
        {"static int n[][2] = { 1, 2, 3, 4, 5 };", "E8 10 00 01 10 00 02 10 00 03 10 00 04 10 00 05 E0 00 00 00 02 F0"},
        // A string for a character array inside an aggregate has a BEGIN ...
        // END of its own, as the whole object's string has, so that no array
        // of rows starts with a string at the first level.
        {"static char k[2][4] = {\"ab\", \"cd\"};",
         "E8 E8 90 00 03 61 62 00 E0 00 00 00 01 F0 E8 90 00 03 63 64 00 E0 00 00 00 01 F0 F0"},
        {"void f(void){ char k[2][4] = {\"ab\", \"cd\"}; }",
         "E8 E8 90 00 03 61 62 00 E0 00 00 00 01 F0 E8 90 00 03 63 64 00 E0 00 00 00 01 F0 F0"},
        {"void f(void){ char k[3][4] = {\"ab\"}; }", "E8 E8 90 00 03 61 62 00 E0 00 00 00 01 F0 E0 00 00 00 08 F0"},
        {"static char k[][2] = {\"ab\", \"c\"};", "E8 E8 90 00 02 61 62 F0 E8 90 00 02 63 00 F0 F0"},
        {"struct { int n; char s[3]; } x = { 1, \"ab\" };", "E8 10 00 01 E8 90 00 03 61 62 00 F0 E0 00 00 00 01 F0"},
    };
    for (const InitCase& c : cases) {
        auto o = compile(std::string(c.src) + "\n");
        EXPECT_EQ(o.r.exit_code, 1) << c.src << "\n" << o.r.out;
        EXPECT_TRUE(init_is(o, c.values)) << c.src << "\n" << qztest::hex_dump(o.sec4);
    }
    auto u = compile("static char u[2] = \"abc\";\n");
    EXPECT_TRUE(u.has(2138));
    auto s = compile("static char s[] = \"ab\";\n");
    // s is an array of 3 chars: type 0x80 and size 3 in its record.
    EXPECT_NE(qztest::hex_dump(s.sec3).find("80 00 00 00 03"), std::string::npos) << qztest::hex_dump(s.sec3);
    auto n = compile("static int n[][2] = { 1, 2, 3, 4, 5 };\n");
    ASSERT_GE(n.sec3.size(), 14u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("88 00 00 00 0C"), qztest::Bytes(n.sec3.begin() + 9, n.sec3.begin() + 14)));
}

// Unnamed bit fields take no value: the values go to the named members
// around them, whatever the unnamed field's width or place, in braces or by
// elision, static or automatic (the automatic object's anonymous copy).
TEST(Initialisers, UnnamedBitFieldsTakeNoValue) {
    const InitCase cases[] = {
        {"struct { int a:4; int :4; int b:4; int c:4; } x = { 2, 3, 4 };", "E8 10 20 34 F0"},
        {"void f(void){ struct { int a:4; int :4; int b:4; int c:4; } x = { 2, 3, 4 }; }", "E8 10 20 34 F0"},
        {"struct { int :4; int a:4; int b:8; } x = { 1, 2 };", "E8 10 01 02 F0"},
        {"struct { int a:4; int b:4; int :8; } x = { 1, 2 };", "E8 10 12 00 F0"},
        {"struct { int a:4; int :12; int b; } x = { 1, 2 };", "E8 10 10 00 10 00 02 F0"},
        {"struct { int a:4; int :0; int b:4; } x = { 1, 2 };", "E8 10 10 00 10 20 00 F0"},
        {"struct { char c; int :4; char d; } x = { 1, 2 };", "E8 00 00 01 E0 00 00 00 03 00 00 02 E0 00 00 00 01 F0"},
        {"struct { struct { int a:4; int :4; int b:4; } in[2]; int z; } x = { 1, 2, 3, 4, 5 };",
         "E8 10 10 20 10 30 40 10 00 05 F0"},
        {"struct { struct { int a:4; int :4; int b:4; } in[2]; int z; } x = { { { 1, 2 }, { 3, 4 } }, 5 };",
         "E8 E8 E8 10 10 20 F0 E8 10 30 40 F0 F0 10 00 05 F0"},
        {"struct { int a:4; int :4; int b:4; } x[] = { 1, 2, { 3 } };", "E8 10 10 20 E8 10 30 00 F0 F0"},
        {"union { int :4; char c; int i; } u = { 7 };", "E8 00 00 07 E0 00 00 00 01 F0"},
    };
    for (const InitCase& c : cases) {
        auto o = compile(std::string(c.src) + "\n");
        EXPECT_EQ(o.r.exit_code, 1) << c.src << "\n" << o.r.out;
        EXPECT_TRUE(init_is(o, c.values)) << c.src << "\n" << qztest::hex_dump(o.sec4);
    }
    // A value with no named member left for it.
    for (const char* src : {"struct { int a:4; int b:4; int :8; } x = { 1, 2, 3 };\n",
                            "struct { int :4; } x = { 1 };\n",
                            "void f(void){ struct { int a:4; int :12; } x = { 1, 2 }; }\n"}) {
        auto o = compile(src);
        EXPECT_TRUE(o.has(2138)) << src << o.r.out;
        EXPECT_EQ(o.r.out.find("(?)"), std::string::npos) << src << o.r.out;
    }
}

TEST(Initialisers, StringForPointer) {
    auto o = compile("static char *p = \"xy\";\nint after;\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    // p's record, then the string's record after all declared objects.
    ASSERT_GE(o.sec4.size(), 13u);
    qztest::Bytes p(o.sec4.begin() + 2, o.sec4.begin() + 11);
    std::uint16_t str = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("E8 40"), qztest::Bytes(p.begin(), p.begin() + 2)));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 00 F0"), qztest::Bytes(p.begin() + 4, p.end())));
    qztest::Bytes rest(o.sec4.begin() + 11, o.sec4.end());
    qztest::Bytes want = {static_cast<std::uint8_t>(str >> 8), static_cast<std::uint8_t>(str)};
    qztest::Bytes tail = qztest::from_hex("E8 90 00 03 78 79 00 F0");
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_TRUE(qztest::same_bytes(want, rest));
}

} // namespace

namespace {

TEST(Statements, StrayElseEndsWithAMessage) {
    auto o = compile("void f(void){ else ; x ] ; }\nint y;\n");
    EXPECT_EQ(o.r.exit_code, 7) << o.r.out;
    EXPECT_TRUE(o.has(2500));
}

} // namespace

namespace {

TEST(Initialisers, AutomaticAggregateCopiesAStaticObject) {
    auto o = compile("void f(void){ int a[2] = { 1, 2 }; }\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    // The anonymous copy's record, then ASSIGN(ID a, ID copy) in the body.
    ASSERT_GE(o.sec4.size(), 2u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("E8 10 00 01 10 00 02 F0"),
                                   qztest::Bytes(o.sec4.begin() + 2, o.sec4.end())));
    auto b = body(o);
    ASSERT_EQ(b.size(), 3u) << ilfread::codes(o.tree);
    EXPECT_EQ(b[0], 95);
    EXPECT_EQ(b[1], 112);
    EXPECT_EQ(b[2], 112);
}

} // namespace
namespace {

// Syntax-error recovery in function bodies: exactly the message lines given
// (one 2500 per statement of a block), and the records of the function
// (codes of the whole tree) when `tree` is set, which shows where parsing
// resumed.
struct RecoveryCase {
    const char* src;
    std::vector<std::string> lines;
    const char* tree;
};

std::string illegal(int line, const char* text) {
    char b[96];
    std::snprintf(b, sizeof b, "       t.c %5d 2500 (E)  ILLEGAL TOKEN: \"%s\"", line, text);
    return b;
}
const std::string kAtEnd = "       t.c       2500 (E)  ILLEGAL TOKEN: \"\"";

TEST(Statements, SyntaxRecovery) {
    const RecoveryCase cases[] = {
        // A missing operand: one message, the ";" ends the statement, the
        // return is kept. A statement whose ";" is missing is still written.
        {"int f(void) { int w; w = ; return 0; }\n", {illegal(1, ";")}, "0 4 8 24 113 9 1"},
        {"int f(int w) {\n w = 1 + ;\n { w = 2; }\n return w;\n}\n", {illegal(2, ";")},
         "0 4 8 8 95 112 113 9 24 112 9 1"},
        // The skip stops before "{", before a statement keyword and before
        // "}", and takes the ";" it reaches.
        {"int f(int w) {\n w = 1 2 { w = 3; }\n return w;\n}\n", {illegal(2, "2")},
         "0 4 8 95 112 113 8 95 112 113 9 24 112 9 1"},
        {"int f(int w) {\n w = 1 2 3 return w;\n}\n", {illegal(2, "2")}, "0 4 8 95 112 113 24 112 9 1"},
        {"int f(int w) {\n w = 1 2 }\nint g(void) { return 0 }\n", {illegal(2, "2"), illegal(3, "}")}, nullptr},
        {"int f(int w) {\n w = 1 2 3; w = 4;\n return w;\n}\n", {illegal(2, "2")},
         "0 4 8 95 112 113 95 112 113 24 112 9 1"},
        // A ";" or "}" where an operand should be is not passed.
        {"int f(int w) {\n w = }\nint g(void) { return 0 }\n", {illegal(2, "}"), illegal(3, "}")}, nullptr},
        // The next statement of the block reports its own error.
        {"int f(int w) {\n w = 1 2 3; w = ;\n return w;\n}\n", {illegal(2, "2"), illegal(2, ";")}, nullptr},
        {"int f(int w) {\n if (w y) { w = ; }\n return w;\n}\n", {illegal(2, "y"), illegal(2, ";")}, nullptr},
        // Further errors of the same statement, its sub-statements included,
        // are not reported.
        {"int f(int w) {\n for (w = 0 w < 3; w++) w;\n return w;\n}\n", {illegal(2, "w")}, nullptr},
        {"int f(int w) {\n do w++; w--;\n return w;\n}\n", {illegal(2, "w")}, nullptr},
        {"int f(int w) {\n while (w 2) w = ;\n return w;\n}\n", {illegal(2, "2")}, nullptr},
        {"int f(int w) {\n w = (w + 1 ;\n return w;\n}\n", {illegal(2, ";")}, "0 4 8 24 112 9 1"},
        {"int f(int w) {\n w = w ? 1 ;\n return w;\n}\n", {illegal(2, ";")}, "0 4 8 24 112 9 1"},
        {"int g(int, int);\nint f(int w) {\n w = g(1, );\n return w;\n}\n", {illegal(3, ")")}, nullptr},
        {"int f(int w) {\n w = sizeof(int [) ;\n return w;\n}\n",
         {illegal(2, ")"), "       t.c     2 2126 (E)  ILLEGAL ARRAY SIZE"}, "0 4 8 24 112 9 1"},
        {"int f(int w) {\n goto ;\n return w;\n}\n", {illegal(2, ";")}, "0 4 8 24 112 9 1"},
        {"int f(int w) {\n switch (w) { case 1 w = 2; break; }\n return w;\n}\n", {illegal(2, "w")}, nullptr},
        // A condition whose operand is missing keeps its ")" and its body.
        {"int f(int w) {\n if (w = ) w = 1;\n return w;\n}\n", {illegal(2, ")")},
         "0 4 8 18 111 95 112 113 15 24 112 9 1"},
        // Declarations at the head of a block report their own errors, one
        // per declaration, beside those of the statements.
        {"int f(int w) {\n int a b;\n int c d;\n w = ;\n { int e f; }\n return w;\n}\n",
         {illegal(2, "b"), illegal(3, "d"), illegal(4, ";"), illegal(5, "f")}, "0 4 8 8 9 24 112 9 1"},
        {"int f(int w) {\n if (w y) { int e f; w = ; }\n return w;\n}\n",
         {illegal(2, "y"), illegal(2, "f"), illegal(2, ";")}, nullptr},
        // Blocks left open at the end of input: one message there.
        {"int f(void) { { {\n", {kAtEnd}, nullptr},
        {"int f(int w) {\n if (w\n", {kAtEnd}, nullptr},
        {"int f(int w) {\n w = 1\n", {kAtEnd}, nullptr},
        {"int f(void) {\n int a = \n", {kAtEnd}, nullptr},
    };
    for (const RecoveryCase& c : cases) {
        auto o = compile(c.src);
        EXPECT_EQ(o.r.exit_code, 7) << c.src << o.r.out;
        std::vector<std::string> lines;
        for (const std::string& l : o.r.out_lines())
            if (!l.empty()) lines.push_back(l);
        EXPECT_EQ(lines, c.lines) << c.src << o.r.out;
        if (c.tree) {
            EXPECT_EQ(ilfread::codes(o.tree), c.tree) << c.src;
        }
    }
}

} // namespace
