// Declarations compiled by the program, checked whole: the complete message
// output (every line, byte for byte), the exit code and the exact symbol
// records, so that an extra message, a wrong line number or a stray record
// fails the test.
#include "front/tests/fixture_f.h"
#include "tests/harness/sym_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Outcome {
    qztest::RunResult r;
    qztest::Bytes sec3, sec4;
};

Outcome compile(const std::string& src, int msg = 0, int enm = 0, int sym = 1) {
    fixf::Fixture f;
    f.c.MSG = static_cast<std::int16_t>(msg);
    f.c.ENM = static_cast<std::int16_t>(enm);
    f.c.SYM = static_cast<std::int16_t>(sym);
    f.source(src);
    Outcome o;
    o.r = f.run();
    o.sec3 = f.section(3);
    o.sec4 = f.section(4);
    EXPECT_TRUE(f.scratch_left().empty()) << src;
    EXPECT_TRUE(o.r.err.empty()) << src << "\n" << o.r.err;
    return o;
}

// Records of the symbol section that carry `name`.
std::vector<symr::Sym> records_named(const Outcome& o, const std::string& name) {
    std::vector<symr::Sym> all, out;
    EXPECT_TRUE(symr::decode(o.sec3, all)) << qztest::hex_dump(o.sec3);
    for (const symr::Sym& s : all)
        if (s.name == name) out.push_back(s);
    return out;
}

// The whole standard output and the exit code of each declaration.
TEST(DeclarationExact, MessageOutput) {
    struct Case {
        const char* src;
        int msg;
        const char* out;
        int exit_code;
    } cases[] = {
        {"int a[10];\n", 0, "", 1},
        {"static int s;\n", 0, "", 1},
        {"int x; int x;\n", 0, "", 1},
        {"int x; long x;\n", 0, "       t.c     1 2136 (E)  TYPE MISMATCH\n", 7},
        {"int f(void) { int a; int a; return 0; }\n", 0,
         "       t.c     1 2114 (E)  MULTIPLE VARIABLE DECLARATIONS\n", 7},
        {"int f(void) { int a; { int a; } return 0; }\n", 0, "", 1},
        {"int g(int); int g(long x) { }\n", 0, "       t.c     1 2118 (E)  PROTOTYPE MISMATCH: \"g\"\n", 7},
        {"static int f(void);\n", 0, "       t.c       2143 (E)  ILLEGAL STATIC FUNCTION\n", 7},
        {";\n", 0, "", 1},
        {";\n", 1, "       t.c     1 0002 (I)  NO DECLARATOR\n", 1},
        {"x;\n", 0, "       t.c     1 2131 (E)  NO TYPE NOR STORAGE CLASS\n", 7},
        {"register int r;\n", 0, "       t.c     1 2110 (E)  ILLEGAL STORAGE CLASS\n", 7},
        {"int f(int a) int a; { }\n", 0, "       t.c     1 2133 (E)  MULTIPLE PARAMETER DECLARATIONS\n", 7},
        {"int f() int a; { }\n", 0, "       t.c     1 2132 (E)  NO PARAMETER NAME\n", 7},
        {"int f(a, b) int c; { }\n", 0, "       t.c     1 2119 (E)  NOT A PARAMETER NAME: \"c\"\n", 7},
        {"int f(a) { return a; }\n", 0, "", 1},
        {"int f(a) { return a; }\n", 1, "", 1},
        {"struct s { int a; }; struct s { int b; };\n", 0,
         "       t.c     1 2115 (E)  MULTIPLE TAG DECLARATIONS\n", 7},
        // A second definition inside a function body is a new type there.
        {"struct s { int a; };\nint f(void) { struct s { int b; } v; v.b = 1; return v.b; }\n", 1, "", 1},
        // Two definitions in the same block of a function clash as at file level.
        {"int f(void) {\n struct s { int a; };\n struct s { int b; };\n return 0;\n}\n", 0,
         "       t.c     3 2115 (E)  MULTIPLE TAG DECLARATIONS\n", 7},
    };
    for (const Case& c : cases) {
        Outcome o = compile(c.src, c.msg);
        EXPECT_EQ(o.r.out, c.out) << c.src;
        EXPECT_EQ(o.r.exit_code, c.exit_code) << c.src << "\n" << o.r.out;
    }
}

TEST(DeclarationExact, SymbolRecords) {
    struct Case {
        const char* src;
        const char* sec3;
    } cases[] = {
        {"int a[10];\n", "00 01 00 00 01 01 61 88 00 00 00 14 00 00 00"},
        {"static int s;\n", "00 01 00 00 03 00 01 01 73 10 00 00 00"},
        {"int x; int x;\n", "00 01 00 00 01 01 78 10 00 00 00"},
        {"extern int x;\n", ""},
        {"static int f(void);\n", ""},
        // block 2, then f (result int, no parameters)
        {"int f(void) { return 0; }\n",
         "00 02 00 00 0A 00 00 00 00 00 00 00 00 00"
         " 00 01 00 00 01 01 66 48 00 01 00 10 00 00"},
    };
    for (const Case& c : cases) {
        Outcome o = compile(c.src);
        EXPECT_TRUE(qztest::same_bytes(qztest::from_hex(c.sec3), o.sec3)) << c.src;
    }
}

// An extern that is used writes one kind-2 record however often it is used.
TEST(DeclarationExact, UsedExternOneRecord) {
    for (const char* src : {"extern int x;\nint f(void) { return x; }\n",
                            "extern int x;\nint f(void) { return x + x; }\nint g(void) { return x; }\n"}) {
        Outcome o = compile(src);
        EXPECT_EQ(o.r.exit_code, 1) << src << o.r.out;
        std::vector<symr::Sym> x = records_named(o, "x");
        ASSERT_EQ(x.size(), 1u) << src << qztest::hex_dump(o.sec3);
        EXPECT_EQ(x[0].kind, 2);
        EXPECT_EQ(x[0].type, 0x10);
    }
    // A file-level register object is taken as extern.
    Outcome r = compile("register int r;\nint f(void) { return r; }\n");
    std::vector<symr::Sym> rr = records_named(r, "r");
    ASSERT_EQ(rr.size(), 1u) << qztest::hex_dump(r.sec3);
    EXPECT_EQ(rr[0].kind, 2);
}

// A block-level extern and the later file-level definition are one symbol:
// one record, of kind 1, marked initialised.
TEST(DeclarationExact, BlockExternThenDefinition) {
    for (const char* src : {"int g(void) { { extern int e; } return 0; }\nint e = 1;\n",
                            "int g(void) { extern int e; return e; }\nint e = 1;\n"}) {
        Outcome o = compile(src);
        EXPECT_EQ(o.r.out, "") << src;
        EXPECT_EQ(o.r.exit_code, 1) << src;
        std::vector<symr::Sym> e = records_named(o, "e");
        ASSERT_EQ(e.size(), 1u) << src << qztest::hex_dump(o.sec3);
        EXPECT_EQ(e[0].kind, 1);
        EXPECT_EQ(e[0].cls, 1);
    }
}

// Enumerations with ENM on: the object's type class and the constants' values.
TEST(DeclarationExact, EnumerationClasses) {
    Outcome big = compile("enum e { A = 200 }; enum e v;\n", 0, 1);
    EXPECT_EQ(big.r.out, "");
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 01 76 10 00 00 00"), big.sec3));
    Outcome small = compile("enum f { B = -3, C }; enum f w; int n = C;\n", 0, 1);
    EXPECT_EQ(small.r.out, "");
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("00 01 00 00 01 01 77 00 00 00 00  00 02 00 00 01 01 6E 10 01 00 00"), small.sec3));
    // n's initial value is C: -2.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 02 E8 10 FF FE F0"), small.sec4));
}

std::string prototype(int n) {
    std::string s = "int f(";
    for (int i = 0; i < n; ++i) s += (i ? ", int p" : "int p") + std::to_string(i);
    return s + ");\n";
}

std::string identifier_list(int n) {
    std::string s = "int f(";
    for (int i = 0; i < n; ++i) s += (i ? ", p" : "p") + std::to_string(i);
    return s + ") { return 0; }\n";
}

TEST(DeclarationExact, ParameterLimit) {
    for (auto make : {prototype, identifier_list}) {
        Outcome ok = compile(make(63));
        EXPECT_EQ(ok.r.out, "");
        EXPECT_EQ(ok.r.exit_code, 1);
        Outcome over = compile(make(64));
        EXPECT_EQ(over.r.out, "       t.c     1 3006 (F)  TOO MANY PARAMETERS\n");
        EXPECT_EQ(over.r.exit_code, 9);
    }
}

// The 513th definition is fatal, on its own line; 512 pass. (The global
// table of the default symbol size holds 511 entries, so these runs use
// SYM 2.)
TEST(DeclarationExact, FunctionDefinitionLimit) {
    std::string defs;
    for (int i = 0; i < 512; ++i) defs += "int f" + std::to_string(i) + "(void) { return 0; }\n";
    Outcome ok = compile(defs, 0, 0, 2);
    EXPECT_EQ(ok.r.out, "");
    EXPECT_EQ(ok.r.exit_code, 1);
    Outcome over = compile(defs + "int g(void) { return 0; }\n", 0, 0, 2);
    EXPECT_EQ(over.r.out, "       t.c   513 3012 (F)  TOO MANY FUNCTION DEFINITIONS\n");
    EXPECT_EQ(over.r.exit_code, 9);
}

// The name pools' sizes from the control block, at their last entry and one
// past it: external identifiers (SYM x 512 - 1), local identifiers
// (SYM x 512), macros (MAC x 1024, six of them predefined; a macro removed
// by #undef gives its entry back) and goto labels (1024 whatever SYM; SYM 2,
// so that the labels' symbol numbers do not run out first).
TEST(DeclarationExact, NamePoolLimits) {
    // `n` lines, each `line` with N standing for its number from 0, between
    // `head` and `tail`.
    auto numbered = [](const std::string& head, const std::string& line, int n, const std::string& tail) {
        std::string s = head;
        for (int i = 0; i < n; ++i) {
            std::string l = line;
            for (std::size_t at; (at = l.find('N')) != std::string::npos;) l.replace(at, 1, std::to_string(i));
            s += l;
        }
        return s + tail;
    };
    auto globals = [&](int n) { return numbered("", "int gN;\n", n, ""); };
    auto locals = [&](int n) { return numbered("void f(void) {\n", "    int lN;\n", n, "}\n"); };
    auto macros = [&](int n) { return numbered("", "#define MN N\n", n, "int x;\n"); };
    auto undone = [&](int n) {
        return numbered("", "#define MN N\n", 1018, "#undef M5\n") + numbered("", "#define AN N\n", n, "int x;\n");
    };
    auto labels = [&](int n) { return numbered("void f(void) {\n", "lN: ;\n", n, "}\n"); };
    struct Case {
        const char* what;
        std::function<std::string(int)> make;
        int fits;        // entries that fit
        int mac, sym;
        const char* over;   // the message line of one more
    };
    const Case cases[] = {
        {"globals", globals, 511, 1, 1, "       t.c   512 3003 (F)  TOO MANY EXTERNAL IDENTIFIERS\n"},
        {"globals SYM 2", globals, 1023, 1, 2, "       t.c  1024 3003 (F)  TOO MANY EXTERNAL IDENTIFIERS\n"},
        {"locals", locals, 512, 1, 1, "       t.c   514 3004 (F)  TOO MANY LOCAL IDENTIFIERS\n"},
        {"macros", macros, 1018, 1, 1, "       t.c  1019 3005 (F)  TOO MANY MACRO IDENTIFIERS\n"},
        {"macros MAC 2", macros, 2042, 2, 1, "       t.c  2043 3005 (F)  TOO MANY MACRO IDENTIFIERS\n"},
        {"macros after #undef", undone, 1, 1, 1, "       t.c  1021 3005 (F)  TOO MANY MACRO IDENTIFIERS\n"},
        {"labels", labels, 1024, 1, 2, "       t.c  1026 3018 (F)  TOO MANY GOTO LABELS\n"},
    };
    for (const Case& k : cases) {
        for (int extra : {0, 1}) {
            SCOPED_TRACE(std::string(k.what) + (extra ? ", one more" : ""));
            fixf::Fixture f;
            f.c.MAC = static_cast<std::int16_t>(k.mac);
            f.c.SYM = static_cast<std::int16_t>(k.sym);
            f.source(k.make(k.fits + extra));
            qztest::RunResult r = f.run();
            EXPECT_EQ(r.out, extra ? k.over : "");
            EXPECT_EQ(r.exit_code, extra ? 9 : 1);
            EXPECT_TRUE(f.scratch_left().empty());
        }
    }
}

} // namespace
