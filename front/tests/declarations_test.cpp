// Declarations compiled by the program: il_sym records, redeclarations,
// storage classes, parameters, tags, enumerations and limits.
#include "front/tests/fixture_f.h"
#include "tests/harness/sym_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Run {
    qztest::RunResult r;
    qztest::Bytes sec3;
    qztest::Bytes sec0;
    bool has(int number) const {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%4d (", number);
        char ibuf[8];
        std::snprintf(ibuf, sizeof ibuf, "%04d (", number);
        return r.out.find(buf) != std::string::npos || r.out.find(ibuf) != std::string::npos;
    }
};

Run compile(const std::string& src, void (*tweak)(fixf::Fixture&) = nullptr) {
    fixf::Fixture f;
    if (tweak) tweak(f);
    f.source(src);
    Run run;
    run.r = f.run();
    run.sec3 = f.section(3);
    run.sec0 = f.section(0);
    EXPECT_TRUE(f.scratch_left().empty());
    return run;
}

TEST(Declarations, SymbolRecords) {
    auto a = compile("int a[10];\n");
    EXPECT_EQ(a.r.exit_code, 1) << a.r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 01 61 88 00 00 00 14 00 00 00"), a.sec3));
    auto s = compile("static int s;\n");
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 03 00 01 01 73 10 00 00 00"), s.sec3));
}

TEST(Declarations, UnusedExternWritesNothing) {
    auto r = compile("extern int x;\n");
    EXPECT_EQ(r.r.exit_code, 1);
    EXPECT_TRUE(r.sec3.empty());
}

TEST(Declarations, Redeclarations) {
    auto same = compile("int x; int x;\n");
    EXPECT_EQ(same.r.exit_code, 1) << same.r.out;
    EXPECT_EQ(same.sec3.size(), 11u);
    auto mism = compile("int x; long x;\n");
    EXPECT_EQ(mism.r.exit_code, 7);
    EXPECT_EQ(fixf::count_lines_ending(mism.r, "2136 (E)  TYPE MISMATCH"), 1) << mism.r.out;
    auto local = compile("int f(void) { int a; int a; }\n");
    EXPECT_TRUE(local.has(2114)) << local.r.out;
    auto proto = compile("int g(int); int g(long x) { }\n");
    EXPECT_EQ(fixf::count_lines_ending(proto.r, "2118 (E)  PROTOTYPE MISMATCH: \"g\""), 1) << proto.r.out;
}

TEST(Declarations, StaticFunctionNeverDefined) {
    auto r = compile("static int f(void);\n");
    EXPECT_EQ(r.r.exit_code, 7);
    ASSERT_EQ(r.r.out_lines().size(), 1u) << r.r.out;
    EXPECT_EQ(r.r.out_lines()[0], "       t.c       2143 (E)  ILLEGAL STATIC FUNCTION");
    EXPECT_TRUE(r.sec3.empty());
}

TEST(Declarations, EmptyAndImplicit) {
    auto semi = compile(";\n");
    EXPECT_EQ(semi.r.exit_code, 1);
    EXPECT_TRUE(semi.r.out.empty());
    auto info = compile(";\n", [](fixf::Fixture& f) { f.c.MSG = 1; });
    EXPECT_EQ(fixf::count_lines_ending(info.r, "0002 (I)  NO DECLARATOR"), 1) << info.r.out;
    EXPECT_EQ(info.r.exit_code, 1);
    auto x = compile("x;\n");
    EXPECT_EQ(x.r.exit_code, 7);
    EXPECT_EQ(fixf::count_lines_ending(x.r, "2131 (E)  NO TYPE NOR STORAGE CLASS"), 1) << x.r.out;
    auto reg = compile("register int r;\n");
    EXPECT_TRUE(reg.has(2110)) << reg.r.out;
}

TEST(Declarations, OldStyleParameters) {
    EXPECT_TRUE(compile("int f(int a) int a; { }\n").has(2133));
    EXPECT_TRUE(compile("int f() int a; { }\n").has(2132));
    auto c = compile("int f(a, b) int c; { }\n");
    EXPECT_EQ(fixf::count_lines_ending(c.r, "2119 (E)  NOT A PARAMETER NAME: \"c\""), 1) << c.r.out;
    auto ok = compile("int f(a) { }\n");
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
}

TEST(Declarations, Tags) {
    EXPECT_TRUE(compile("struct s { int a; }; struct s { int b; };\n").has(2115));
    auto inner = compile("struct s { int a; }; int f(void) { struct s { int b; } v; }\n");
    EXPECT_FALSE(inner.has(2115)) << inner.r.out;
    EXPECT_EQ(inner.r.exit_code, 1) << inner.r.out;
}

TEST(Declarations, Enumerations) {
    auto big = compile("enum e { A = 200 }; enum e v;\n", [](fixf::Fixture& f) { f.c.ENM = 1; });
    ASSERT_GE(big.sec3.size(), 8u);
    EXPECT_EQ(big.sec3[7], 0x10) << qztest::hex_dump(big.sec3);
    auto small = compile("enum f { B = -3, C }; enum f w; int a[C + 4];\n", [](fixf::Fixture& f) { f.c.ENM = 1; });
    ASSERT_GE(small.sec3.size(), 8u);
    EXPECT_EQ(small.sec3[7], 0x00) << qztest::hex_dump(small.sec3);
    // C is -2: a has 2 elements.
    EXPECT_NE(qztest::hex_dump(small.sec3).find("88 00 00 00 04"), std::string::npos) << qztest::hex_dump(small.sec3);
}

std::string params(int n) {
    std::string s = "int f(";
    for (int i = 0; i < n; ++i) s += (i ? ", int p" : "int p") + std::to_string(i);
    return s + ");\n";
}

TEST(Declarations, Limits) {
    EXPECT_EQ(compile(params(63)).r.exit_code, 1);
    auto many = compile(params(64));
    EXPECT_EQ(many.r.exit_code, 9);
    EXPECT_TRUE(many.has(3006));
    std::string defs;
    for (int i = 0; i < 513; ++i) defs += "int f" + std::to_string(i) + "(void) { }\n";
    auto d = compile(defs, [](fixf::Fixture& f) { f.c.SYM = 2; });
    EXPECT_EQ(d.r.exit_code, 9);
    EXPECT_TRUE(d.has(3012)) << d.r.out.substr(0, 200);
}

TEST(Declarations, FunctionRecordEnd) {
    auto r = compile("int f(void) { return 0; }\n");
    EXPECT_EQ(r.r.exit_code, 1) << r.r.out;
    std::string dump = qztest::hex_dump(r.sec3);
    ASSERT_GE(r.sec3.size(), 3u);
    qztest::Bytes tail(r.sec3.end() - 3, r.sec3.end());
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("10 00 00"), tail)) << dump;
}

TEST(Declarations, SymbolTableOverflow) {
    // Functions, their blocks and their locals all take symbol numbers.
    std::string src;
    for (int f = 0; f < 4; ++f) {
        src += "void f" + std::to_string(f) + "(void) {\n";
        for (int i = 0; i < 255; ++i) src += " int v" + std::to_string(i) + ";\n";
        src += "}\n";
    }
    fixf::Fixture f;
    f.source(src);
    f.c.SYM = 1;
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_NE(r.out.find("3015 (F)"), std::string::npos) << r.out.substr(0, 300);
}

} // namespace

namespace {

// Position of `hex` in `bytes`, or npos.
std::size_t find_bytes(const qztest::Bytes& bytes, const std::string& hex) {
    qztest::Bytes want = qztest::from_hex(hex);
    auto it = std::search(bytes.begin(), bytes.end(), want.begin(), want.end());
    return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

TEST(Declarations, ExternUsedOnce) {
    auto r = compile("extern int x; int f(void) { return x; }\n");
    EXPECT_EQ(r.r.exit_code, 1) << r.r.out;
    // f's block, f, then x as kind 2.
    EXPECT_NE(find_bytes(r.sec3, "00 01 00 00 02 01 78 10 00 00 00"), std::string::npos) << qztest::hex_dump(r.sec3);
}

TEST(Declarations, BlockExternSharesNumber) {
    auto r = compile("int g(void) { extern int e; return 0; } int e = 1;\n");
    EXPECT_EQ(r.r.exit_code, 1) << r.r.out;
    // exactly one record names e, of kind 1
    std::size_t first = find_bytes(r.sec3, "01 65 10");
    ASSERT_NE(first, std::string::npos) << qztest::hex_dump(r.sec3);
    qztest::Bytes rest(r.sec3.begin() + static_cast<long>(first) + 1, r.sec3.end());
    EXPECT_EQ(find_bytes(rest, "01 65 10"), std::string::npos) << qztest::hex_dump(r.sec3);
    EXPECT_EQ(r.sec3[first - 1], 1) << qztest::hex_dump(r.sec3);
}

TEST(Declarations, TypeLimitsThroughProgram) {
    EXPECT_EQ(compile("int a[2][2][2][2][2][2];\n").r.exit_code, 1);
    auto seven = compile("int a[2][2][2][2][2][2][2];\n");
    EXPECT_EQ(seven.r.exit_code, 9);
    EXPECT_TRUE(seven.has(3024));
    auto deep = compile("int " + std::string(17, '*') + "p;\n");
    EXPECT_EQ(deep.r.exit_code, 9);
    EXPECT_TRUE(deep.has(3023));
    EXPECT_EQ(compile("int " + std::string(16, '*') + "p;\n").r.exit_code, 1);
    auto big = compile("int a[0x8000];\n");
    EXPECT_EQ(big.r.exit_code, 9);
    EXPECT_TRUE(big.has(3031));
    EXPECT_EQ(compile("int a[0x7FFF];\n").r.exit_code, 1);
}

TEST(Declarations, BitFieldMessages) {
    EXPECT_TRUE(compile("struct { long x:4; } s;\n").has(2112));
    EXPECT_TRUE(compile("struct { int z:0; } s;\n").has(2122));
    EXPECT_EQ(compile("struct { int a:3; int :0; } s;\n").r.exit_code, 1);
    EXPECT_TRUE(compile("struct { int w:17; } s;\n").has(2113));
    auto lay = compile("struct { char a; int b; } s;\n");
    EXPECT_NE(find_bytes(lay.sec3, "68 00 00 00 04"), std::string::npos) << qztest::hex_dump(lay.sec3);
}

// A structure or union without members has no size: the compilation ends
// with 3031 at its closing brace, used or not, and nothing goes further.
TEST(Declarations, EmptyStructureOrUnionIsFatal) {
    const char* const cases[] = {
        "struct U {};\n",
        "union V {};\n",
        "struct U {}; static struct U a[1]; void bar(struct U); void foo(void) { bar(a[0]); }\n",
        "struct U {}; void bar(struct U u);\n",
        "struct U {}; int n = sizeof(struct U);\n",
        "struct U {}; struct U a[3];\n",
        "int f(void) { struct {} *p = 0; return p != 0; }\n",
        "struct W { int a; struct {} in; } w;\n",
    };
    for (const char* src : cases) {
        fixf::Fixture f;
        f.source(src);
        auto r = f.run();
        fixf::expect_orderly_end(f, r, src);
        EXPECT_EQ(r.exit_code, 9) << src << r.out;
        EXPECT_EQ(r.out_lines(), std::vector<std::string>{"       t.c     1 3031 (F)  DATA SIZE OVERFLOW"})
            << src << r.out;
    }
}

TEST(Declarations, PointerSizeInRecords) {
    for (int cpu = 1; cpu <= 7; ++cpu) {
        fixf::Fixture f;
        f.c.CPU = static_cast<std::int16_t>(cpu);
        f.source("char *p; int n = sizeof(p);\n");
        auto r = f.run();
        EXPECT_EQ(r.exit_code, 1) << cpu << r.out;
        qztest::Bytes init = f.section(4);
        bool four = cpu == 3 || cpu == 5 || cpu == 7;
        ASSERT_GE(init.size(), 7u);
        EXPECT_EQ(init[5], four ? 4 : 2) << cpu;
    }
}

} // namespace

namespace {

TEST(Declarations, QualifiedStructureUse) {
    auto r = compile("struct S { int a; }; const struct S v; volatile struct S w;\n");
    EXPECT_EQ(r.r.exit_code, 1) << r.r.out;
    EXPECT_NE(find_bytes(r.sec3, "01 76 69 00 00 00 02"), std::string::npos) << qztest::hex_dump(r.sec3);
    EXPECT_NE(find_bytes(r.sec3, "01 77 6A 00 00 00 02"), std::string::npos) << qztest::hex_dump(r.sec3);
}

} // namespace

namespace {

int count_of(const qztest::RunResult& r, int number) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%4d (", number);
    int n = 0;
    for (std::size_t at = r.out.find(buf); at != std::string::npos; at = r.out.find(buf, at + 1)) ++n;
    return n;
}

// A bit width that is no constant, or a negative one, gives 2104 once; the
// member is then laid out as an ordinary int (the structure's size is 2).
TEST(Declarations, IllegalBitWidthIsReportedOnce) {
    for (const char* src : {"struct { int a : y; } s;\nint n = sizeof s;\n",
                            "struct { int a : -1; } s;\nint n = sizeof s;\n"}) {
        auto r = compile(src);
        EXPECT_EQ(count_of(r.r, 2104), 1) << src << r.r.out;
        EXPECT_NE(find_bytes(r.sec3, "68 00 00 00 02"), std::string::npos) << src << qztest::hex_dump(r.sec3);
    }
}

// Initial values for pointers: pointers to incompatible types give the
// warning 1000 (the value is still written); arrays and functions meet a
// pointer to their element or to themselves; a pointer to void matches
// any object pointer.
TEST(Declarations, InitialValueCompatibility) {
    struct Case {
        const char* src;
        int warnings;
    } cases[] = {
        {"int x; char *p = &x;", 1},
        {"char c; char *p = &c;", 0},
        {"char c; const char *p = &c;", 0},
        {"const char c = 1; char *p = &c;", 0},
        {"int x; void *v = &x;", 0},
        {"int *p = (void *)0;", 0},
        {"int *p = 0;", 0},
        {"int a[3]; int *p = a;", 0},
        {"int a[3]; long *p = a;", 1},
        {"int a[3]; int *p = &a[1];", 0},
        {"int a[3]; char *p = &a[1];", 1},
        {"int f(void); int (*pf)(void) = f;", 0},
        {"int f(void); long (*pf)(void) = f;", 1},
        {"int f(void); int *pf = f;", 1},
        {"int *ip; int **pp = &ip;", 0},
        {"int *ip; char **pp = &ip;", 1},
        {"int x; struct { int n; char *p; } s = { 1, &x };", 1},
        {"int x; char *t[2] = { &x, 0 };", 1},
        {"struct A { int a; } sa; struct B { int a; } *pb = &sa;", 1},
        {"int g(void) { int x; char *p = &x; return 0; }", 1},
        {"int g(void) { int x; int *p = &x; return *p; }", 0},
        {"int g(void) { int *p = 0; return 0; }", 0},
        {"int g(void) { static int x; static char *p = &x; return 0; }", 1},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        EXPECT_EQ(fixf::count_lines_ending(r.r, "1000 (W)  ILLEGAL POINTER ASSIGNMENT"), c.warnings)
            << c.src << "\n" << r.r.out;
        EXPECT_EQ(r.r.exit_code, c.warnings ? 5 : 1) << c.src << "\n" << r.r.out;
    }
    // The value is written despite the warning: a pointer to x, offset 0.
    fixf::Fixture f;
    f.source("int x; char *p = &x;\n");
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 5) << r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 02 E8 40 00 01 00 00 00 00 F0"), f.section(4)));
}

// An automatic scalar takes its initial value as an assignment does.
TEST(Declarations, AutomaticInitialValues) {
    auto i = compile("int g(void) { int *p = 5; return 0; }\n");
    EXPECT_EQ(count_of(i.r, 2222), 1) << i.r.out;
    EXPECT_EQ(i.r.exit_code, 7);
    auto a = compile("int g(void) { int x; int n = &x; return n; }\n");
    EXPECT_EQ(count_of(a.r, 2222), 1) << a.r.out;
    auto ok = compile("int g(void) { long l = 3; char *p = 0; double d = l; return p == 0; }\n");
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
}

// After one 2500 the rest of that declaration reports no further 2500
// (declarator, initialiser, expressions and member declarations alike);
// the next declaration or statement reports its own.
TEST(Declarations, OneSyntaxErrorPerDeclaration) {
    struct Case {
        const char* src;
        int count;
    } cases[] = {
        {"int a b c;", 1},
        {"int a b; int c d;", 2},
        {"int a = 1 +; int b;", 1},
        {"int a[3] = { 1, 2 3 };", 1},
        {"int a[3] = { 1, 2 3 }; int b c;", 2},
        {"struct { int a b; int c d; } s;", 1},
        {"int (a;", 1},
        {"int f(void) { int a b; int c d; return 0; }", 2},
        {"int f(void) { int a b; return 1 +; }", 2},
        {"int f(void) { return 1 +; return 2 +; }", 2},
        {"int f(a) int a b; int c d; { return 0; }", 1},
        {"int f(a) int a b; { return 1 +; }", 2},
        {"int a = ;\nint z = ;", 2},
        {"int a[2] = { 1 2 };\nint z = ;", 2},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        EXPECT_EQ(count_of(r.r, 2500), c.count) << c.src << "\n" << r.r.out;
        EXPECT_EQ(r.r.exit_code, 7) << c.src;
    }
}

// 0002 only for a declaration without declarator that reported no error.
TEST(Declarations, NoDeclaratorAfterError) {
    auto info = [](fixf::Fixture& f) { f.c.MSG = 1; };
    auto err = compile("static extern;\n", info);
    EXPECT_EQ(count_of(err.r, 2100), 1) << err.r.out;
    EXPECT_EQ(fixf::count_lines_ending(err.r, "0002 (I)  NO DECLARATOR"), 0) << err.r.out;
    auto plain = compile("int;\n", info);
    EXPECT_EQ(fixf::count_lines_ending(plain.r, "0002 (I)  NO DECLARATOR"), 1) << plain.r.out;
}

} // namespace

namespace {

const symr::Sym* sym_of(const Run& r, const std::string& name) {
    static std::vector<symr::Sym> syms;
    syms.clear();
    EXPECT_TRUE(symr::decode(r.sec3, syms)) << qztest::hex_dump(r.sec3);
    const symr::Sym* s = symr::named(syms, name);
    EXPECT_NE(s, nullptr) << name << "\n" << qztest::hex_dump(r.sec3);
    return s;
}

// Parameters without a type outside a function definition.
TEST(Declarations, UntypedParameters) {
    struct Case {
        const char* src;
        int count;
    } cases[] = {
        {"int (*fp)(a, b);", 1},
        {"int g(a);", 1},
        {"typedef int F(a);", 1},
        {"int h(int (*cb)(x));", 1},
        {"int (*k(void))(y) { return 0; }", 1},
        {"int f(a) { return a; }", 0},
        {"int g();", 0},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        EXPECT_EQ(count_of(r.r, 2139), c.count) << c.src << "\n" << r.r.out;
    }
}

// Parameters of a definition: unnamed (2137) and repeated (2133) ones are
// dropped with the counts of the function type.
TEST(Declarations, DefinitionParameters) {
    auto unnamed = compile("int f(int) { return 0; }\n");
    EXPECT_EQ(count_of(unnamed.r, 2137), 1) << unnamed.r.out;
    if (const symr::Sym* f = sym_of(unnamed, "f")) {
        EXPECT_EQ(f->pargno, 0);
        EXPECT_EQ(f->argno, 0);
    }
    auto mid = compile("int f(int a, int, int b) { return a + b; }\n");
    EXPECT_EQ(count_of(mid.r, 2137), 1) << mid.r.out;
    if (const symr::Sym* f = sym_of(mid, "f")) {
        EXPECT_EQ(f->pargno, 2);
        EXPECT_EQ(f->argno, 2);
    }
    auto twice = compile("int f(int a, int a) { return a; }\n");
    EXPECT_EQ(count_of(twice.r, 2133), 1) << twice.r.out;
    if (const symr::Sym* f = sym_of(twice, "f")) EXPECT_EQ(f->argno, 1);
    EXPECT_EQ(count_of(compile("int f(a) int; { return 0; }\n").r, 2137), 1);
    EXPECT_EQ(count_of(compile("struct S; int f(s) struct S s; { return 0; }\n").r, 2105), 1);
    EXPECT_EQ(count_of(compile("struct S; struct S g(void) { }\n").r, 2105), 1);
}

// An old-style definition's char and float parameters: the parameter
// record has the type the argument arrives in (int, double); a local record of the declared name
// and type holds the value the body sees. Other parameters and prototyped
// definitions have one record of the declared type.
TEST(Declarations, OldStyleParametersArrivePromoted) {
    struct Case {
        const char* src;
        const char* name;
        std::vector<std::pair<int, int>> records;   // {kind, type} in record order
        bool byte_enum = false;
    } cases[] = {
        {"int f(a, b) int a; char b; { return a + b; }", "b", {{7, 0x10}, {5, 0x00}}},
        {"int f(a) unsigned char a; { return a; }", "a", {{7, 0x10}, {5, 0x04}}},
        {"int f(a) register signed char a; { return a; }", "a", {{7, 0x10}, {6, 0x00}}},
        {"int f(a) const char a; { return a; }", "a", {{7, 0x10}, {5, 0x01}}},
        {"double f(x) float x; { return x; }", "x", {{7, 0x30}, {5, 0x28}}},
        {"int f(a) short a; { return a; }", "a", {{7, 0x08}}},
        {"int f(a) long a; { return 0; }", "a", {{7, 0x18}}},
        {"int f(a) double a; { return 0; }", "a", {{7, 0x30}}},
        {"int f(char a) { return a; }", "a", {{7, 0x00}}},
        {"int f(float a) { return 0; }", "a", {{7, 0x28}}},
        {"enum e { A, B }; int f(a) enum e a; { return a; }", "a", {{7, 0x10}}},
        {"enum e { A, B }; int f(a) enum e a; { return a; }", "a", {{7, 0x10}, {5, 0x00}}, true},
    };
    for (const Case& c : cases) {
        void (*byte_enum)(fixf::Fixture&) = [](fixf::Fixture& f) { f.c.ENM = 1; };
        auto r = compile(std::string(c.src) + "\n", c.byte_enum ? byte_enum : nullptr);
        EXPECT_EQ(r.r.exit_code, 1) << c.src << "\n" << r.r.out;
        std::vector<symr::Sym> syms;
        ASSERT_TRUE(symr::decode(r.sec3, syms)) << c.src;
        std::vector<std::pair<int, int>> got;
        for (const symr::Sym& x : syms)
            if (x.name == c.name) got.emplace_back(x.kind, x.type);
        EXPECT_EQ(got, c.records) << c.src;
    }
}

// A member declaration with neither declarator nor width.
TEST(Declarations, MemberWithoutDeclarator) {
    auto first = compile("struct { int; int a; } s;\n");
    EXPECT_EQ(count_of(first.r, 2141), 1) << first.r.out;
    EXPECT_EQ(count_of(first.r, 2500), 0) << first.r.out;
    auto later = compile("struct { int a; int; } s;\n");
    EXPECT_EQ(later.r.exit_code, 1) << later.r.out;
}

// A file-level extern entry that meets a definition becomes global.
TEST(Declarations, ExternCompletedAsGlobal) {
    auto obj = compile("extern int x; static int x; int g(void) { return x; }\n");
    if (const symr::Sym* x = sym_of(obj, "x")) EXPECT_EQ(x->kind, 1);
    auto fn = compile("int f(void); static int f(void) { return 0; }\n");
    if (const symr::Sym* f = sym_of(fn, "f")) EXPECT_EQ(f->kind, 1);
    auto st = compile("static int f(void); int f(void) { return 0; }\n");
    if (const symr::Sym* f = sym_of(st, "f")) EXPECT_EQ(f->kind, 3);
}

// A typedef name after a type specifier is the declarator's name.
TEST(Declarations, TypedefNameAsDeclarator) {
    auto inner = compile("typedef int T; int f(void) { long T; T = 1; return T; }\n");
    EXPECT_EQ(inner.r.exit_code, 1) << inner.r.out;
    EXPECT_EQ(count_of(compile("typedef int T; int T;\n").r, 2114), 1);
}

} // namespace

namespace {

// Prototype against definition, with the (void) cases.
TEST(Declarations, PrototypeAgainstDefinition) {
    struct Case {
        const char* src;
        bool mismatch;
    } cases[] = {
        {"int f(void); int f() { return 0; }", false},
        {"int f(void); int f(void) { return 0; }", false},
        {"int f(void); int f(int a) { return a; }", true},
        {"int f(); int f(int a) { return a; }", false},
        {"int f(int); int f(a) int a; { return a; }", false},
        {"int f(int); int f(a) long a; { return 0; }", true},
        {"int f(int, ...); int f(int a) { return a; }", true},
        {"int f(int a, ...); int f(int a, ...) { return a; }", false},
        {"int f(char *); int f(char *p) { return *p; }", false},
        {"int f(char *); int f(int *p) { return *p; }", true},
        // An old-style definition's char and float parameters arrive as
        // int and double, so a prototype must give those; short arrives as
        // it is declared, and a prototyped definition compares as declared.
        {"int f(int); int f(a) char a; { return a; }", false},
        {"int f(char); int f(a) char a; { return a; }", true},
        {"int f(int, int); int f(a, b) signed char a; unsigned char b; { return a + b; }", false},
        {"int f(double); int f(a) float a; { return 0; }", false},
        {"int f(float); int f(a) float a; { return 0; }", true},
        {"int f(short); int f(a) short a; { return a; }", false},
        {"int f(char); int f(char a) { return a; }", false},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        EXPECT_EQ(fixf::count_lines_ending(r.r, "2118 (E)  PROTOTYPE MISMATCH: \"f\""), c.mismatch ? 1 : 0)
            << c.src << "\n" << r.r.out;
    }
    // A (void) declaration keeps its type for a definition without
    // parameters: the record says prototype, no parameters.
    auto v = compile("int f(void); int f() { return 0; }\n");
    if (const symr::Sym* f = sym_of(v, "f")) {
        EXPECT_EQ(f->fattr, 1);
        EXPECT_EQ(f->pargno, 0);
        EXPECT_EQ(f->argno, 0);
    }
}

} // namespace

namespace {

// Checks of initialised declarations and of array bounds.
TEST(Declarations, InitialisedDeclarationsAndBounds) {
    struct Case {
        const char* src;
        int number;   // 0: clean
    } cases[] = {
        {"int f(void) { extern int e = 1; return e; }", 2106},
        {"int x = 1; int x = 2;", 2135},
        {"typedef int T = 1;", 2220},
        {"int a[];", 2127},
        {"int f(void) { int a[]; return 0; }", 2127},
        {"extern int a[];", 0},
        {"int a[] = { 1, 2 };", 0},
        {"int a[0];", 2126},
        {"int a[-1];", 2126},
        {"int n; int a[n];", 2126},
        {"int f(void) { static int s[]; return 0; }", 2127},
        {"int g(...);", 2500},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        if (c.number == 0) {
            EXPECT_EQ(r.r.exit_code, 1) << c.src << "\n" << r.r.out;
        } else {
            EXPECT_EQ(count_of(r.r, c.number), 1) << c.src << "\n" << r.r.out;
        }
    }
    // A missing or bad bound is taken as 1.
    for (const char* src : {"int a[];\n", "int a[0];\n"}) {
        auto r = compile(src);
        if (const symr::Sym* a = sym_of(r, "a")) EXPECT_EQ(a->size, 2u) << src;
    }
    // The ellipsis bit of a prototype reaches the record.
    auto e = compile("int f(int a, ...) { return a; }\n");
    if (const symr::Sym* f = sym_of(e, "f")) EXPECT_EQ(f->fattr, 3);
}

} // namespace

namespace {

// Block-level externs: a second one with another type is only a warning;
// a later file-level static is a separate symbol beside the provisional
// entry, which keeps its number and writes its kind-2 record when used.
TEST(Declarations, BlockLevelExternPairs) {
    auto w = compile("int f(void) { extern int e; return e; }\nint g(void) { extern long e; return 0; }\n");
    EXPECT_EQ(fixf::count_lines_ending(w.r, "1018 (W)  TYPE MISMATCH"), 1) << w.r.out;
    EXPECT_EQ(w.r.exit_code, 5);
    auto s = compile("int f(void) { extern int e; return e; }\nstatic int e;\nint g(void) { return e; }\n");
    EXPECT_EQ(s.r.exit_code, 1) << s.r.out;
    std::vector<symr::Sym> syms;
    ASSERT_TRUE(symr::decode(s.sec3, syms));
    int kind2 = 0, kind3 = 0;
    std::uint16_t n2 = 0, n3 = 0;
    for (const symr::Sym& x : syms) {
        if (x.name != "e") continue;
        if (x.kind == 2) ++kind2, n2 = x.number;
        if (x.kind == 3) ++kind3, n3 = x.number;
    }
    EXPECT_EQ(kind2, 1) << qztest::hex_dump(s.sec3);
    EXPECT_EQ(kind3, 1) << qztest::hex_dump(s.sec3);
    EXPECT_NE(n2, n3);
}

} // namespace

namespace {

// Type byte and size of a name's record (0xFF: no record).
std::pair<int, std::uint32_t> type_and_size(const Run& r, const std::string& name) {
    const symr::Sym* s = sym_of(r, name);
    return s ? std::make_pair(int{s->type}, s->size) : std::make_pair(0xFF, 0u);
}

// Array bounds, bit-field widths and enumeration values are whole constant
// expressions (sizeof, casts, the conditional operator and every operator),
// folded with the target's arithmetic: each unit compiles cleanly and its
// object gets the record of the plain declaration beside it.
TEST(Declarations, ConstantExpressionsInDeclarators) {
    struct Case {
        const char* src;
        const char* plain;
        const char* name;
    } cases[] = {
        {"struct { char a; int b; } s; int z[sizeof s];", "int z[4];", "z"},
        {"int z[sizeof(int)*2];", "int z[4];", "z"},
        {"char z[sizeof \"abc\"];", "char z[4];", "z"},
        {"int z[(int)2];", "int z[2];", "z"},
        {"int z[1 ? 3 : 4];", "int z[3];", "z"},
        {"int z[0 ? 3 : 4];", "int z[4];", "z"},
        {"char z[(unsigned char)-1];", "char z[255];", "z"},
        // -1 meets an unsigned int: compared as 0xFFFF.
        {"int z[-1 < 0u ? 1 : 2];", "int z[2];", "z"},
        {"int z[~-5 + !0 - (3 > 2) + (7 >> 1) + (2 == 2) + (1 && 2) + (0 || 0)];", "int z[9];", "z"},
        {"int z[(6 % 4 | 8) ^ (12 & 5)];", "int z[14];", "z"},
        {"int z[(1 << 4) - 20 / 3 * 2];", "int z[4];", "z"},
        {"struct t { long l[3]; }; char z[sizeof(struct t) + sizeof(char *)];", "char z[14];", "z"},
        {"int f(void); char z[sizeof f()];", "char z[2];", "z"},
        {"enum { A = sizeof(int), B = (char)300 }; char z[A]; char y[B];", "char z[2]; char y[44];", "y"},
        {"enum { A = sizeof(int), B = (char)300 }; char z[A]; char y[B];", "char z[2]; char y[44];", "z"},
        {"enum { A = 2, B = A * 3 + 1 }; char z[B];", "char z[7];", "z"},
        // A 1-bit field leaves 15 bits of its int for the next one.
        {"struct { int b : sizeof(char); int c : 15; } z;", "struct { int b : 1; int c : 15; } z;", "z"},
        {"struct { int b : sizeof(char); int c : 16; } z;", "struct { int b : 1; int c : 16; } z;", "z"},
        {"struct { unsigned b : 1 ? 4 : 5; unsigned c : 12; } z;", "struct { unsigned b : 4; unsigned c : 12; } z;", "z"},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        EXPECT_EQ(r.r.exit_code, 1) << c.src << "\n" << r.r.out;
        EXPECT_TRUE(r.r.out.empty()) << c.src << "\n" << r.r.out;
        auto want = type_and_size(compile(std::string(c.plain) + "\n"), c.name);
        EXPECT_EQ(type_and_size(r, c.name), want) << c.src;
    }
    // The two layouts above differ: the field is 1 bit wide.
    auto narrow = compile("struct { int b : sizeof(char); int c : 15; } z;\n");
    auto wide = compile("struct { int b : sizeof(char); int c : 16; } z;\n");
    EXPECT_EQ(type_and_size(narrow, "z").second, 2u);
    EXPECT_EQ(type_and_size(wide, "z").second, 4u);
}

// Folding messages of such a constant, and the declaration's own message
// when the expression is no constant or was dropped for an error; each
// message once, and a refused bound taken as 1.
TEST(Declarations, BadConstantExpressionsInDeclarators) {
    struct Case {
        const char* src;
        std::vector<int> numbers;
    } cases[] = {
        {"int a[10/0];", {2501, 2126}},
        {"int a[10%0];", {2501, 2126}},
        {"int a[x];", {2225, 2126}},
        {"int a[sizeof(void)];", {2211, 2126}},
        {"int a[2.5];", {2126}},
        {"int n; int a[n];", {2126}},
        {"int a[1 - 1];", {2126}},
        {"enum { A = 1/0 }; int a[A + 1];", {2501}},
        {"enum { A = y, B }; int a[B];", {2225, 2124}},
        {"struct { int b : 1/0; } a;", {2501, 2122}},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.src) + "\n");
        EXPECT_EQ(r.r.exit_code, 7) << c.src << "\n" << r.r.out;
        EXPECT_EQ(r.r.out_lines().size(), c.numbers.size()) << c.src << "\n" << r.r.out;
        for (int n : c.numbers) EXPECT_EQ(count_of(r.r, n), 1) << c.src << " " << n << "\n" << r.r.out;
        if (std::string(c.src).find("int a[") != std::string::npos)
            EXPECT_EQ(type_and_size(r, "a"), std::make_pair(0x88, 2u)) << c.src;
    }
}

} // namespace
