// Expressions and constant folding through the program: typed trees with
// casts, pointer arithmetic, calls, messages, folded initial values.
#include "front/tests/fixture_f.h"
#include "tests/harness/ilf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Out {
    qztest::RunResult r;
    std::vector<ilfread::Node> tree;
    qztest::Bytes sec3, sec4;
    bool has(int n) const {
        char a[16], b[16];
        std::snprintf(a, sizeof a, " %4d (", n);
        std::snprintf(b, sizeof b, " %04d (", n);
        return r.out.find(a) != std::string::npos || r.out.find(b) != std::string::npos;
    }
};

Out compile(const std::string& src, int cpu = 1, int msg = 0) {
    fixf::Fixture f;
    f.c.CPU = static_cast<std::int16_t>(cpu);
    f.c.MSG = static_cast<std::int16_t>(msg);
    f.source(src);
    Out o;
    o.r = f.run();
    EXPECT_TRUE(ilfread::decode(f.section(0), o.tree)) << "undecodable tree section";
    o.sec3 = f.section(3);
    o.sec4 = f.section(4);
    EXPECT_TRUE(f.scratch_left().empty());
    return o;
}

// The il_init value bytes of the first record (after its symbol number).
std::string init_hex(const Out& o) {
    if (o.sec4.size() < 2) return "";
    return qztest::hex_dump(qztest::Bytes(o.sec4.begin() + 2, o.sec4.end()));
}

bool same_init(const Out& o, const std::string& hex) {
    qztest::Bytes want = qztest::from_hex(hex);
    if (o.sec4.size() < 2) return false;
    qztest::Bytes got(o.sec4.begin() + 2, o.sec4.end());
    return got == want;
}

TEST(Folding, ArrayBoundIsSixteenBit) {
    auto o = compile("int a[200*400];\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    ASSERT_GE(o.sec3.size(), 12u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("88 00 00 71 00"), qztest::Bytes(o.sec3.begin() + 7, o.sec3.begin() + 12)));
}

TEST(Folding, Casts) {
    EXPECT_TRUE(same_init(compile("static long l = (unsigned)-1;\n"), "E8 18 00 00 FF FF F0"));
    EXPECT_TRUE(same_init(compile("static long l = (long)-1;\n"), "E8 18 FF FF FF FF F0"));
    EXPECT_TRUE(same_init(compile("static char c = (char)260;\n"), "E8 00 00 04 F0"));
    EXPECT_TRUE(same_init(compile("static int u = (unsigned char)-1;\n"), "E8 10 00 FF F0"));
    EXPECT_TRUE(same_init(compile("static int i = (int)65535L;\n"), "E8 10 FF FF F0"));
}

TEST(Folding, Messages) {
    auto d = compile("static int x1, x2; static int d = &x2 - &x1;\n");
    EXPECT_EQ(d.r.exit_code, 5) << d.r.out;
    EXPECT_EQ(fixf::count_lines_ending(d.r, "1020 (W)  ILLEGAL CONSTANT EXPRESSION"), 1) << d.r.out;
    auto z = compile("static double q = 1.0/0.0;\n");
    EXPECT_EQ(fixf::count_lines_ending(z.r, "1200 (W)  DIVISION BY FLOATING POINT ZERO"), 1) << z.r.out;
    EXPECT_TRUE(compile("static double q = 0.0/0.0;\n").has(1201));
}

// Every invalid operation the floating library reports while folding is a
// 1201: an ordered comparison with a NaN, a NaN or infinity converted to an
// integer, a NaN negated, a NaN converted between single and double; the
// value is the library's. Equality with a NaN and the truth of a NaN are no
// invalid operations.
TEST(Folding, FloatingStatuses) {
    struct Case {
        const char* src;
        int invalid;    // 1201 lines
        int by_zero;    // 1200 lines
        const char* init;
    } cases[] = {
        {"static int n1 = 0.0f / 0.0f < 1.0f;", 2, 0, "E8 10 00 00 F0"},
        {"static int n1 = 0.0 / 0.0 >= 1.0;", 2, 0, "E8 10 00 00 F0"},
        {"static int n1 = 0.0f / 0.0f != 1.0f;", 1, 0, "E8 10 00 01 F0"},
        {"static int n1 = 0.0f / 0.0f == 0.0f / 0.0f;", 2, 0, "E8 10 00 00 F0"},
        {"static int n1 = !(0.0f / 0.0f) || 0.0 / 0.0;", 2, 0, "E8 10 00 01 F0"},
        {"static long n2 = (long)(0.0f / 0.0f);", 2, 0, "E8 18 00 00 00 00 F0"},
        {"static unsigned n2 = (unsigned)(0.0 / 0.0);", 2, 0, "E8 14 00 00 F0"},
        {"static int n2 = (int)(1.0 / 0.0);", 1, 1, "E8 10 00 00 F0"},
        {"static double n3 = -(0.0 / 0.0);", 2, 0, "E8 30 00 00 00 01 7F F0 00 00 F0"},
        {"static float n3 = -(0.0f / 0.0f);", 2, 0, "E8 28 7F 80 00 01 F0"},
        {"static double n3 = -(1.0 / 0.0);", 0, 1, "E8 30 00 00 00 00 FF F0 00 00 F0"},
        {"static float n4 = (float)(0.0 / 0.0);", 2, 0, "E8 28 7F 80 00 01 F0"},
        {"static double n4 = (double)(0.0f / 0.0f);", 2, 0, "E8 30 00 00 00 01 7F F0 00 00 F0"},
        {"static int n5 = (int)2.5 < 3.0f;", 0, 0, "E8 10 00 01 F0"},
    };
    for (const Case& c : cases) {
        auto o = compile(std::string(c.src) + "\n");
        EXPECT_EQ(fixf::count_lines_ending(o.r, "1201 (W)  INEFFECTIVE FLOATING POINT OPERATION"), c.invalid)
            << c.src << "\n" << o.r.out;
        EXPECT_EQ(fixf::count_lines_ending(o.r, "1200 (W)  DIVISION BY FLOATING POINT ZERO"), c.by_zero)
            << c.src << "\n" << o.r.out;
        EXPECT_EQ(o.r.out_lines().size(), static_cast<std::size_t>(c.invalid + c.by_zero)) << c.src << "\n" << o.r.out;
        EXPECT_EQ(o.r.exit_code, c.invalid + c.by_zero ? 5 : 1) << c.src;
        EXPECT_TRUE(same_init(o, c.init)) << c.src << "\n" << init_hex(o);
    }
}

// An array bound inside a type name is an expression of its own, read in the
// middle of the outer one: an error the outer expression reported before it
// still drops the outer expression whole, and one inside the bound does too.
TEST(Expressions, ErrorAroundNestedArrayBound) {
    const char* plain = "int f(int w) {\n w = *w + 2;\n return w;\n}\n";
    const char* nested = "int f(int w) {\n w = *w + sizeof(char [2]);\n return w;\n}\n";
    const char* inner = "int f(int w) {\n w = w + sizeof(char [1/0]);\n return w;\n}\n";
    auto p = compile(plain), n = compile(nested), i = compile(inner);
    EXPECT_EQ(ilfread::codes(n.tree), ilfread::codes(p.tree)) << n.r.out;
    EXPECT_EQ(ilfread::codes(i.tree), ilfread::codes(p.tree)) << i.r.out;
    EXPECT_EQ(n.r.out, p.r.out);
    EXPECT_TRUE(n.has(2208)) << n.r.out;
    EXPECT_TRUE(i.has(2501) && i.has(2126)) << i.r.out;
}

TEST(Expressions, PointerComparison) {
    auto one = compile("int *p; int f(void){ return p == 1; }\n");
    EXPECT_EQ(one.r.exit_code, 5) << one.r.out;
    EXPECT_TRUE(one.has(1001));
    auto zero = compile("int *p; int f(void){ return p == 0; }\n");
    EXPECT_EQ(zero.r.exit_code, 1) << zero.r.out;
    EXPECT_TRUE(zero.r.out.empty());
}

// A function designator meets a pointer to a function as a pointer to
// itself, in every place two address-like operands are compared: assignment,
// equality, the conditional, an argument for a prototype's parameter, a
// return value. Matching types are silent; another return or parameter type
// gives the place's own warning.
TEST(Expressions, FunctionDesignatorMeetsFunctionPointer) {
    const std::string head = "int twice(int x) { return x + x; }\nlong other(int x);\nint (*hook)(int);\n"
                             "void take(int (*h)(int));\n";
    struct Case {
        const char* src;
        int message; // 0: none at all
    } cases[] = {
        {"void f(void) { hook = twice; }", 0},
        {"void f(void) { hook = &twice; }", 0},
        {"void f(void) { hook = other; }", 1000},
        {"int f(void) { return hook == twice || hook != &twice || twice == hook; }", 0},
        {"int f(void) { return hook == other; }", 1002},
        {"void f(int c) { hook = c ? hook : twice; }", 0},
        {"void f(int c) { hook = c ? twice : hook; }", 0},
        {"void f(int c) { c ? hook : other; }", 2219},
        {"void f(void) { take(twice); take(&twice); }", 0},
        {"void f(void) { take(other); }", 1016},
        {"int (*f(void))(int) { return twice; }", 0},
        {"int (*f(void))(int) { return other; }", 1017},
    };
    for (const Case& c : cases) {
        auto o = compile(head + c.src + "\n");
        if (c.message == 0) {
            EXPECT_TRUE(o.r.out.empty()) << c.src << "\n" << o.r.out;
            EXPECT_EQ(o.r.exit_code, 1) << c.src;
        } else {
            EXPECT_TRUE(o.has(c.message)) << c.src << "\n" << o.r.out;
            EXPECT_EQ(o.r.out_lines().size(), 1u) << c.src << "\n" << o.r.out;
        }
    }
}

TEST(Expressions, UndeclaredAndImplicit) {
    auto y = compile("int f(void){ y = 1; return 0; }\n");
    EXPECT_EQ(y.r.exit_code, 7);
    ASSERT_EQ(y.r.out_lines().size(), 1u) << y.r.out;
    EXPECT_EQ(y.r.out_lines()[0], "       t.c     1 2225 (E)  UNDECLARED NAME: \"y\"");
    auto g = compile("int f(void){ g(); return 0; }\n", 1, 1);
    EXPECT_EQ(g.r.exit_code, 1) << g.r.out;
    ASSERT_EQ(g.r.out_lines().size(), 1u) << g.r.out;
    EXPECT_EQ(g.r.out_lines()[0], "       t.c     1 0200 (I)  NO PROTOTYPE FUNCTION");
}

TEST(Expressions, CallArgumentsReversed) {
    auto o = compile("int f(int,int); void h(void){ f(1,2); }\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::size_t i = 0;
    while (i < o.tree.size() && o.tree[i].code != 48) ++i;
    ASSERT_LT(i + 5, o.tree.size()) << ilfread::codes(o.tree);
    EXPECT_EQ(o.tree[i].type, 0x10);
    EXPECT_EQ(o.tree[i].value, 0x0200u);
    EXPECT_EQ(o.tree[i + 1].code, 112);
    EXPECT_EQ(o.tree[i + 1].number, 1u);   // f's symbol
    EXPECT_EQ(o.tree[i + 2].code, 120);
    EXPECT_EQ(o.tree[i + 3].code, 113);
    EXPECT_EQ(o.tree[i + 3].value, 2u);
    EXPECT_EQ(o.tree[i + 4].code, 113);
    EXPECT_EQ(o.tree[i + 4].value, 1u);
    EXPECT_EQ(o.tree[i + 5].code, 121);
    std::string args;
    for (int k = 0; k < 64; ++k) args += k ? ",1" : "1";
    auto many = compile("int g(); void h(void){ g(" + args + "); }\n");
    EXPECT_EQ(many.r.exit_code, 9);
    EXPECT_TRUE(many.has(3006));
}

TEST(Expressions, SizeofVoidAndCallMember) {
    EXPECT_TRUE(compile("unsigned s = sizeof(void);\n").has(2211));
    auto m = compile("struct S { int a; } g(void); void h(void){ g().a = 1; }\n");
    EXPECT_EQ(m.r.exit_code, 7);
    EXPECT_EQ(fixf::count_lines_ending(m.r, "2220 (E)  MODIFIABLE LVALUE REQUIRED: \"=\"") +
                  fixf::count_lines_ending(m.r, "2220 (E)  MODIFIABLE LVALUE REQUIRED"), 1) << m.r.out;
    for (const auto& n : m.tree) EXPECT_NE(n.code, 95) << "no tree for the statement";
}

TEST(Expressions, AssignmentCast) {
    auto o = compile("int x; void f(void){ x = 3.5; }\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::size_t i = 0;
    while (i < o.tree.size() && o.tree[i].code != 95) ++i;
    ASSERT_LT(i + 3, o.tree.size()) << ilfread::codes(o.tree);
    EXPECT_EQ(o.tree[i].type, 0x10);
    EXPECT_EQ(o.tree[i + 1].code, 112);
    EXPECT_EQ(o.tree[i + 2].code, 32);
    EXPECT_EQ(o.tree[i + 2].type, 0x10);
    EXPECT_EQ(o.tree[i + 3].code, 113);
    EXPECT_EQ(o.tree[i + 3].type, 0x30);
}

TEST(Expressions, PointerDifference) {
    const char* src = "long *p, *q; int f(void){ return p - q; }\n";
    auto big = compile(src, 3);
    EXPECT_EQ(big.r.exit_code, 1) << big.r.out;
    std::size_t i = 0;
    while (i < big.tree.size() && big.tree[i].code != 24) ++i;
    ASSERT_LT(i + 6, big.tree.size()) << ilfread::codes(big.tree);
    EXPECT_EQ(big.tree[i + 1].code, 32);   // CAST to int
    EXPECT_EQ(big.tree[i + 1].type, 0x10);
    EXPECT_EQ(big.tree[i + 2].code, 70);   // DIV
    EXPECT_EQ(big.tree[i + 2].type, 0x18);
    EXPECT_EQ(big.tree[i + 3].code, 65);   // SUB
    EXPECT_EQ(big.tree[i + 3].type, 0x18);
    EXPECT_EQ(big.tree[i + 6].code, 113);
    EXPECT_EQ(big.tree[i + 6].value, 4u);
    auto small = compile(src, 1);
    i = 0;
    while (i < small.tree.size() && small.tree[i].code != 24) ++i;
    ASSERT_LT(i + 2, small.tree.size());
    EXPECT_EQ(small.tree[i + 1].code, 70);
    EXPECT_EQ(small.tree[i + 1].type, 0x10);
}

// The operand of sizeof is not evaluated: a string literal in it makes no
// string symbol, label or data, so the object is byte for byte the one of
// the same unit written with the size itself. A string that is also used
// outside sizeof keeps its data. (char y[sizeof "abcdefghijklmnop"] put the
// string's 17 bytes into the object, which grew by 54 bytes.)
TEST(Expressions, SizeofOperandMakesNoStringData) {
    struct Case {
        const char* with_sizeof;
        const char* plain;
        int strings;   // times the bytes "xyz\0" stand in the object
    } cases[] = {
        {"char y[sizeof \"abcdefghijklmnop\"];\n", "char y[17];\n", 0},
        {"char y[sizeof (\"ab\" + 1)];\n", "char y[sizeof (char *)];\n", 0},
        {"char y[sizeof *\"abc\"];\nchar z[sizeof \"abc\"[2]];\n", "char y[1];\nchar z[1];\n", 0},
        {"int f(void) { return sizeof \"abcdef\" + sizeof (\"ab\" + 1); }\n",
         "int f(void) { return 7 + sizeof (char *); }\n", 0},
        {"char *p = \"xyz\";\nchar y[sizeof \"xyz\"];\nchar *q(void) { return \"xyz\" + sizeof \"uvw\"; }\n",
         "char *p = \"xyz\";\nchar y[4];\nchar *q(void) { return \"xyz\" + 4; }\n", 2},
    };
    // The object of a source compiled by qzcc, with a fixed time stamp.
    auto object = [](const std::string& source, const char* cpu) {
        qztest::TempDir dir;
        dir.write("t.c", source);
        qztest::RunOptions o = qztest::with_programs_on_path(dir.path());
        o.env.emplace_back("SOURCE_DATE_EPOCH", "0");
        qztest::RunResult r = qztest::run("qzcc", {std::string("-CPU=") + cpu, "t.c"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return dir.read("t.obj");
    };
    for (const char* cpu : {"V10", "V20XA"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cpu) + "\n" + c.with_sizeof);
            const qztest::Bytes obj = object(c.with_sizeof, cpu);
            EXPECT_FALSE(obj.empty());
            EXPECT_EQ(qztest::hex_dump(obj), qztest::hex_dump(object(c.plain, cpu)));
            const qztest::Bytes xyz = {'x', 'y', 'z', 0};
            int n = 0;
            for (auto it = obj.begin(); (it = std::search(it, obj.end(), xyz.begin(), xyz.end())) != obj.end(); ++it) ++n;
            EXPECT_EQ(n, c.strings);
        }
    }
}

TEST(Expressions, DeepParentheses) {
    std::string e = "1";
    for (int i = 0; i < 300; ++i) e = "(" + e + ")";
    auto o = compile("int f(void){ return " + e + "; }\n");
    EXPECT_EQ(o.r.exit_code, 9);
    EXPECT_TRUE(o.has(3026));
}

} // namespace
