// Register allocation on real files (fixture O) and its tables: the
// allocation section as the code generator reads it, the register numbers
// and flags of the tree records, the messages of the allocator, and the
// rules of parameter registers, immediates, sorting, clashes and areas.
#include "optimizer/regalloc.h"
#include "optimizer/tests/tree_shape.h"
#include "tests/harness/fixture_o.h"
#include "tests/harness/ilf_reader.h"
#include "tests/harness/ra_checker.h"
#include "tests/harness/sym_reader.h"

#include "pcode/pcode.h"

#include "host/program_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using qztest::Bytes;

std::vector<ilfread::Node> ilm_records(const fixo::Fixture& f) {
    std::vector<ilfread::Node> v;
    EXPECT_TRUE(ilfread::decode(f.ilm_section(0), v, ilfread::ILM));
    return v;
}

std::uint16_t symbol_of(const fixo::Fixture& f, const std::string& name) {
    std::vector<symr::Sym> all;
    EXPECT_TRUE(symr::decode(f.ilm_section(3), all));
    const symr::Sym* s = symr::named(all, name);
    EXPECT_NE(s, nullptr) << name;
    return s ? static_cast<std::uint16_t>(s->number) : 0;
}

Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lines of a text in the order given, not necessarily next to each other.
bool lines_in_order(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& l : lines) {
        std::size_t hit = text.find(l + "\n", at);
        while (hit != std::string::npos && hit != 0 && text[hit - 1] != '\n') hit = text.find(l + "\n", hit + 1);
        if (hit == std::string::npos) return false;
        at = hit + l.size();
    }
    return true;
}

// ------------------------------------------------------------ the section on real files

TEST(QzoptRegalloc, FunctionWithoutCandidatesHasHeaderAndTrailerOnly) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int g(void) { return 7; }\n");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes g = be16(symbol_of(f, "g"));
    EXPECT_TRUE(qztest::same_bytes(cat({g, {0, 0, 0}, g}), f.ilm_section(6)));
    fixo::Fixture t;
    r = t.run("int g(void) { return 7; }\n", "2000000");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(lines_in_order(r.out, {"[[[ REGISTER ALLOCCATION TABLE ]]]", "+------+------+------+",
                                       "|lregno|pregno| type |", "+------+------+------+"}))
        << r.out;
}

TEST(QzoptRegalloc, SwitchedOffEveryLocalGetsAnEntryWithoutRegister) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(int p) { int k; k = p + 1; return k * k; }\n", "4000000");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("---- REGISTER ALLOCATION NOT RUN ----\n"), std::string::npos) << r.out;
    Bytes fs = be16(symbol_of(f, "f"));
    // The parameter, which arrives in a register, takes the first entry (a
    // memory home of its own, read after its entry copy); k the second.
    EXPECT_TRUE(qztest::same_bytes(cat({fs,
                                        {0, 0, 1, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0,
                                         2, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0},
                                        fs}),
                                   f.ilm_section(6)));
    std::uint16_t k = symbol_of(f, "k");
    int seen = 0;
    for (const ilfread::Node& n : ilm_records(f))
        if (n.code == ilfread::code_id && n.number == k) {
            EXPECT_EQ(n.nnlreg, 2);
            ++seen;
        }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "");
}

TEST(QzoptRegalloc, UseBeforeSetIsReportedOncePerVariable) {
    fixo::Fixture f;
    f.compile("void g(int); void f(void) { int k; g(k); g(k); }\n");
    f.patch(fixo::cominf_msg, 1);
    ASSERT_EQ(f.front().exit_code, 1);
    qztest::RunResult r = f.opt();
    EXPECT_EQ(r.out, "       t.c     1 0011 (I)  USED BEFORE SET SYMBOL: \"k\"\n");
    EXPECT_EQ(r.exit_code, 3);
    // Without MSG the message is kept off the screen, the status stays.
    fixo::Fixture quiet;
    r = quiet.run("void g(int); void f(void) { int k; g(k); g(k); }\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(rachk::check(quiet.ilm_section(0), quiet.ilm_section(6), false), "");
}

// Reads that no store reaches hold no value from an earlier point: they
// take a memory slot of their variable, never a register that would live
// only at the read (a and b of one expression were both given R6). A
// later store and its reads still form a register web.
TEST(QzoptRegalloc, ReadsBeforeAnyStoreTakeAMemorySlotOfTheirVariable) {
    struct Case {
        const char* source;
        bool later_store;   // b is stored later and read after the store
    };
    const Case cases[] = {
        {"void f(int *r, int *s) { int a, b; *r = a + b; *s = a - b; }\n", false},
        {"void f(long *r, long *s) { long a, b; *r = a + b; *s = a - b; }\n", false},
        {"int f(int *r) { int a, b; *r = a + b; b = *r; *r = a - b; return b * b; }\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        fixo::Fixture f;
        qztest::RunResult r = f.run(c.source, "", {"-CPU=V20XA"});
        ASSERT_EQ(r.exit_code, 3) << r.out;
        std::vector<rachk::Function> fns;
        std::string error;
        ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
        ASSERT_EQ(fns.size(), 1u);
        std::map<int, std::int16_t> pregno;
        for (const rachk::Entry& e : fns[0].entries) pregno[e.lregno] = e.pregno;
        const std::uint16_t a = symbol_of(f, "a"), b = symbol_of(f, "b");
        std::map<std::uint16_t, std::vector<int>> entries;   // by symbol, in tree order
        for (const ilfread::Node& n : ilm_records(f))
            if (n.code == ilfread::code_id && (n.number == a || n.number == b))
                entries[static_cast<std::uint16_t>(n.number)].push_back(std::abs(static_cast<std::int16_t>(n.nnlreg)));
        ASSERT_EQ(entries[a].size(), 2u);
        for (int k : entries[a]) EXPECT_LT(pregno[k], 0) << k;
        EXPECT_EQ(entries[a][0], entries[a][1]);
        ASSERT_GE(entries[b].size(), 2u);
        // b's first read: a slot of its own, not a's.
        EXPECT_LT(pregno[entries[b][0]], 0);
        EXPECT_NE(entries[b][0], entries[a][0]);
        if (c.later_store)
            for (std::size_t i = 1; i < entries[b].size(); ++i) EXPECT_GT(pregno[entries[b][i]], 0) << i;
        else
            EXPECT_EQ(entries[b][1], entries[b][0]);
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "");
    }
}

TEST(QzoptRegalloc, UnreachableStatementsBecomeConstants) {
    fixo::Fixture f;
    f.compile("void g(void); int f(void) { return 1; g(); }\n");
    f.patch(fixo::cominf_msg, 1);
    ASSERT_EQ(f.front().exit_code, 1);
    qztest::RunResult r = f.opt();
    EXPECT_NE(r.out.find("       t.c     1 0003 (I)  UNREACHABLE STATEMENT\n"), std::string::npos) << r.out;
    std::string body = opttest::shape(f.ilm_section(0), f.ilm_section(3), "f");
    EXPECT_EQ(body.find("CALL"), std::string::npos) << body;
    EXPECT_EQ(body, "RETURN/10 CONST/10=0001 CONST/10=0000");
    // A structure function's unreachable return value goes: no constant of
    // the wrong type is returned.
    fixo::Fixture s;
    r = s.run("struct S { int a, b; } x; struct S f(void) { return x; return x; }\n");
    EXPECT_LE(r.exit_code, 3) << r.out;
    body = opttest::shape(s.ilm_section(0), s.ilm_section(3), "f");
    EXPECT_EQ(body.find("CONST"), std::string::npos) << body;
}

TEST(QzoptRegalloc, DoubleVariablesNeverGetARegister) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("double f(double a, double b) { double s; s = a * b; return s + s; }\n");
    ASSERT_LE(r.exit_code, 3) << r.out;
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
    for (const rachk::Function& fn : fns)
        for (const rachk::Entry& e : fn.entries) EXPECT_FALSE(e.type >= 0x30 && e.type <= 0x3F) << int(e.type);
}

TEST(QzoptRegalloc, EntryCopyThatKeepsItsRegisterCarriesItsFlags) {
    const char* src = "int f(int p) { return p + 1; }\n";
    fixo::Fixture f;
    ASSERT_EQ(f.run(src).exit_code, 1);
    std::vector<ilfread::Node> v = ilm_records(f);
    std::uint16_t p = symbol_of(f, "p");
    int copies = 0;
    for (std::size_t i = 0; i + 2 < v.size(); ++i)
        if (v[i].code == ilfread::code_assign && v[i + 1].number == p && v[i + 2].number == p) {
            EXPECT_EQ(v[i].nrflg, 0x07);
            EXPECT_NE(v[i + 1].nnlreg, 0);      // the register loaded
            EXPECT_EQ(v[i + 2].nnlreg, 0);      // from where the parameter arrives
            ++copies;
        }
    EXPECT_EQ(copies, 1);
    // The entry names p with a register 3 to 6 over the copy and the return.
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
    ASSERT_EQ(fns.size(), 1u);
    ASSERT_EQ(fns[0].entries.size(), 1u);
    const rachk::Entry& e = fns[0].entries[0];
    EXPECT_EQ(e.symbols, std::vector<std::uint16_t>{p});
    EXPECT_GE(e.pregno & 0xF, 3);
    ASSERT_EQ(e.areas.size(), 1u);
    EXPECT_EQ(e.areas[0].start, 1u);
    EXPECT_EQ(e.areas[0].end, 2u);
    // Unoptimised, every record carries the fixed flags.
    fixo::Fixture o;
    ASSERT_EQ(o.run(src, "", {"-OPTIMIZE=0"}).exit_code, 1);
    for (const ilfread::Node& n : ilm_records(o)) {
        if (n.code == ilfread::code_assign) {
            EXPECT_EQ(n.nrflg, 2);
        }
        if (n.code == ilfread::code_id) {
            EXPECT_EQ(n.nrflg, 0);
        }
    }
}

TEST(QzoptRegalloc, ValuesLiveAtOnceGetDifferentRegisters) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(int a, int b) { int x, y; x = a + 1; y = b + 2; return x * y + a; }\n", "",
                                {"-CPU=V20XA"});
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
    ASSERT_EQ(fns.size(), 1u);
    std::map<std::uint16_t, std::int16_t> code;
    for (const rachk::Entry& e : fns[0].entries)
        for (std::uint16_t s : e.symbols) code[s] = e.pregno;
    std::int16_t a = code[symbol_of(f, "a")], x = code[symbol_of(f, "x")], y = code[symbol_of(f, "y")];
    EXPECT_GT(a, 0);
    EXPECT_GT(x, 0);
    EXPECT_GT(y, 0);
    EXPECT_NE(x, y);
    EXPECT_NE(a, x);
    EXPECT_NE(a, y);
    EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "");
}

// A variable that dies inside a statement of one branch and another that
// the same statement sets (and the other branch sets earlier) never meet in
// node numbers, but their statement areas would: they take different
// registers.
TEST(QzoptRegalloc, AreasThatMeetInsideAStatementClash) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int g(int); int f(int a) { int r, v; v = g(a); if (a > 50) { r = 100; g(r); } "
                                "else r = v + v; return g(r) + a; }\n");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "");
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
    std::map<std::uint16_t, std::int16_t> code;
    for (const rachk::Entry& e : fns[0].entries)
        for (std::uint16_t s : e.symbols) code[s] = e.pregno;
    std::int16_t rc = code[symbol_of(f, "r")], vc = code[symbol_of(f, "v")];
    EXPECT_GT(rc, 0);
    EXPECT_GT(vc, 0);
    EXPECT_NE(rc & 0xF, vc & 0xF);
}

TEST(QzoptRegalloc, TemporaryOnlyCandidateIsWrittenWithoutSymbols) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(int b, int c) { return (b + c) * (b + c); }\n");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
    ASSERT_EQ(fns.size(), 1u);
    int without = 0;
    for (const rachk::Entry& e : fns[0].entries)
        if (e.symbols.empty()) ++without;
    EXPECT_EQ(without, 1);
    EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "");
    // Copies of the temporary share its entry, which then lists them.
    fixo::Fixture g;
    r = g.run("int f(int b, int c) { int a, d; a = b + c; d = b + c; return a + d; }\n");
    ASSERT_EQ(r.exit_code, 1) << r.out;
    ASSERT_TRUE(rachk::decode(g.ilm_section(6), fns, error)) << error;
    ASSERT_EQ(fns.size(), 1u);
    std::vector<std::uint16_t> both = {symbol_of(g, "a"), symbol_of(g, "d")};
    int listing = 0;
    for (const rachk::Entry& e : fns[0].entries) {
        EXPECT_FALSE(e.symbols.empty());
        if (e.symbols == both) ++listing;
    }
    EXPECT_EQ(listing, 1);
    EXPECT_EQ(rachk::check(g.ilm_section(0), g.ilm_section(6), false), "");
}

// The register numbers the IDs of a variable carry, in record order, and
// the number of allocation entries that list the variable.
struct VariableWebs {
    std::vector<int> ids;
    int entries = 0;
};

VariableWebs webs_of(const fixo::Fixture& f, const std::string& name) {
    VariableWebs w;
    std::uint16_t symbol = symbol_of(f, name);
    for (const ilfread::Node& n : ilm_records(f))
        if (n.code == ilfread::code_id && n.number == symbol) w.ids.push_back(static_cast<std::int16_t>(n.nnlreg));
    std::vector<rachk::Function> fns;
    std::string error;
    EXPECT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
    for (const rachk::Function& fn : fns)
        for (const rachk::Entry& e : fn.entries)
            if (std::find(e.symbols.begin(), e.symbols.end(), symbol) != e.symbols.end()) ++w.entries;
    return w;
}

// A variable set for two unrelated values is two candidates, one per web:
// each ID carries the number of its own web's entry, and both entries list
// the variable. Reads that several stores reach, increments and x = x op e
// keep their stores in one web.
TEST(QzoptRegalloc, EachWebOfAVariableIsACandidate) {
    struct Case {
        const char* source;
        std::vector<int> webs;   // the web of each ID of x in record order, from 1
    } cases[] = {
        {"int g(int); int f(int a, int b) { int x, y; x = a + 1; y = g(x) + x; x = b * 3; return g(x) + y + x; }",
         {1, 1, 1, 2, 2, 2}},
        {"void g(int); void f(int n) { int x; for (x = 0; x < n; x++) g(x); for (x = n; x > 7; x--) g(x); }",
         {1, 1, 1, 1, 2, 2, 2, 2}},
        {"int f(int a) { int x; x = a; if (a > 3) x = a * 2; return x; }", {1, 1, 1}},
        {"int f(int a) { int x; x = a * 5; x++; return x * a; }", {1, 1, 1}},
        {"int f(int a) { int x; x = a * 5; x = x + a; return x * a; }", {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(std::string(c.source) + "\n", "", {"-CPU=V20XA"});
        ASSERT_EQ(r.exit_code, 1) << c.source << "\n" << r.out;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "") << c.source;
        VariableWebs w = webs_of(f, "x");
        ASSERT_EQ(w.ids.size(), c.webs.size()) << c.source;
        // The numbers, renamed in order of appearance.
        std::map<int, int> renamed;
        std::vector<int> got;
        for (int n : w.ids) {
            EXPECT_NE(n, 0) << c.source;
            int m = std::abs(n);
            got.push_back(renamed.emplace(m, static_cast<int>(renamed.size()) + 1).first->second);
        }
        EXPECT_EQ(got, c.webs) << c.source;
        EXPECT_EQ(w.entries, c.webs.back()) << c.source;
    }
}

// The read that ends a register value (the last of its value in the block,
// the variable dead at the block's end, no other read of it in the same
// statement) carries the negative number of its entry; every other ID the
// positive one.
TEST(QzoptRegalloc, ReadThatEndsAValueIsNumberedNegative) {
    struct Case {
        const char* source;
        std::vector<int> signs;   // of the IDs of x in record order
    } cases[] = {
        {"int f(int a, int b) { int x; x = a * b; return x + a; }", {1, -1}},
        {"int f(int a, int b) { int x; x = a * b; return x * x; }", {1, 1, 1}},
        {"int g(int); int f(int a) { int x; x = a * 3; g(x); return x; }", {1, 1, -1}},
        {"int f(int n) { int x, i; x = 0; for (i = 0; i < n; i++) x = x + i; return x; }", {1, 1, 1, -1}},
        {"int g(int); int f(int a) { int x; x = a * 3; if (a) g(x); return a; }", {1, -1}},
    };
    for (const Case& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(std::string(c.source) + "\n", "", {"-CPU=V20XA"});
        ASSERT_EQ(r.exit_code, 1) << c.source << "\n" << r.out;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "") << c.source;
        VariableWebs w = webs_of(f, "x");
        std::vector<int> signs;
        for (int n : w.ids) signs.push_back(n > 0 ? 1 : n < 0 ? -1 : 0);
        EXPECT_EQ(signs, c.signs) << c.source;
        for (int n : w.ids) EXPECT_EQ(std::abs(n), std::abs(w.ids.front())) << c.source;
    }
}

// An integer constant that no instruction of its uses takes as an
// immediate and that is used three times or more is loaded once into a
// register at the function's entry: its uses read a temporary whose entry
// lists no symbol and holds the register from statement 1. Constants the
// instructions take as immediates, or used less often, stay constants.
TEST(QzoptRegalloc, ConstantUsedOftenIsLoadedOnceIntoARegister) {
    struct Case {
        const char* source;
        const char* constant;   // the constant's record in the shape
        int left;               // how often it is left in f's records
        std::uint8_t type = 0x10;
    } cases[] = {
        {"int f(int a, int b, int c) { return a % 7 + b % 7 + c % 7; }", "CONST/10=0007", 1},
        {"int f(int a, int b) { return a % 7 + b % 7; }", "CONST/10=0007", 2},
        {"int f(int a, int b, int c) { return (a + 7) * (b + 7) * (c + 7); }", "CONST/10=0007", 3},
        {"int f(int a, int n) { int s; s = a; while (n-- > 0) s = s % 9 + n; return s % 9; }", "CONST/10=0009", 1},
        // A pointer constant is loaded with its own address; a short
        // address (the top 0x8000 bytes of the 24-bit space) stays a constant.
        {"char *p, *q, *r; int f(int k) { p = (char *)0x1234; q = (char *)0x1234; r = (char *)0x1234; return k; }",
         "CONST/40=00001234", 1, 0x40},
        {"char *p, *q, *r; int f(int k) { p = (char *)0xFFFFF0; q = (char *)0xFFFFF0; r = (char *)0xFFFFF0; return k; }",
         "CONST/40=00fffff0", 3, 0x40},
    };
    for (const Case& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(std::string(c.source) + "\n", "", {"-CPU=V20XA"});
        ASSERT_EQ(r.exit_code, 1) << c.source << "\n" << r.out;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "") << c.source;
        std::string body = opttest::shape(f.ilm_section(0), f.ilm_section(3), "f");
        int left = 0;
        for (std::size_t at = body.find(c.constant); at != std::string::npos; at = body.find(c.constant, at + 1)) ++left;
        EXPECT_EQ(left, c.left) << c.source << "\n" << body;
        std::vector<rachk::Function> fns;
        std::string error;
        ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
        ASSERT_EQ(fns.size(), 1u);
        int loaded = 0;
        for (const rachk::Entry& e : fns[0].entries)
            if (e.symbols.empty() && e.type == c.type) {
                ++loaded;
                EXPECT_GT(e.pregno, 0) << c.source;
                ASSERT_FALSE(e.areas.empty());
                EXPECT_EQ(e.areas[0].start, 1u) << c.source;
            }
        if (c.left != 1) continue;
        EXPECT_EQ(loaded, 1) << c.source;
        // The load comes after the parameters' entry copies, before the rest.
        std::size_t load = body.find("ID:#");
        ASSERT_NE(load, std::string::npos) << body;
        EXPECT_EQ(body.find(c.constant), load + body.substr(load).find(' ') + 1) << body;
    }
}

// A value read three times or more in one block where a register is free
// gets a register for that block alone: after a loop that keeps every
// register busy, a constant (or a variable left in memory) read three
// times in the block after it is stored to a temporary at its first read,
// and the later reads read the temporary. The candidate print shows it as
// a value whose one area is the block; its entry lists no symbol and holds
// its register over that block's statements only. A block that calls a
// function gets none; a built-in is no call.
struct PrintedValue {
    int value = 0;
    std::uint32_t start = 0, end = 0;   // its statement areas: the first one
    int areas = 0;
};

// The value candidates of the allocator's last print of each candidate.
std::vector<PrintedValue> printed_values(const std::string& out) {
    std::vector<PrintedValue> found;
    const std::string title = "\"setexlife 3\"\n";
    for (std::size_t at = out.find(title); at != std::string::npos; at = out.find(title, at + 1)) {
        std::string block = out.substr(at, out.find("| bind at", at) - at);
        std::size_t c = block.find("value="), e = block.find("| exp area =  {");
        if (block.find("set=CONST DATA") == std::string::npos || c == std::string::npos || e == std::string::npos) continue;
        PrintedValue v;
        v.value = std::atoi(block.c_str() + c + 6);
        std::string exp = block.substr(e, block.find('\n', e) - e);
        for (std::size_t k = exp.find("{", 15); k != std::string::npos; k = exp.find("{", k + 1)) ++v.areas;
        unsigned s = 0, t = 0;
        if (std::sscanf(exp.c_str(), "| exp area =  {{%u,%u}", &s, &t) == 2) {
            v.start = s;
            v.end = t;
        }
        found.push_back(v);
    }
    return found;
}

TEST(QzoptRegalloc, ValueUsedThreeTimesInABlockGetsARegisterThere) {
    const std::string busy_loop =
        "    int a, b, c, d, e, i, m;\n"
        "    a = b = c = d = e = 0;\n"
        "    m = n * 3;\n"
        "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; }\n"
        "    n = a + b + c + d + e;\n";
    struct Case {
        const char* block;   // the block after the loop
        int value;           // the value printed for its candidate
        bool local;          // the block gets a register for it
    } cases[] = {
        {"if (n > 0) { a = n % 1000; b = n / 7 % 1000; n = a + b + n / 9 % 1000; }", 1000, true},
        {"if (n > 0) { a = n + m; b = n / 7 - m; n = a + b + n / 9 + (m ^ 5); }", 0, true},
        {"if (n > 0) { a = n % 1000; b = n / 7 % 1000; n = a + b + n / 9 % 1000; _builtin_sleep(); }", 1000, true},
        {"if (n > 0) { a = n % 1000; b = n / 7 % 1000; n = a + b + n / 9 % 1000; h(n); }", 0, false},
        {"if (n > 0) { a = n + m; b = n / 7 - m; n = a + b + n / 9 + (m ^ 5); h(n); }", 0, false},
    };
    for (const Case& c : cases) {
        std::string source = "void _builtin_sleep(void);\nint h(int);\nint f(int *p, int n)\n{\n" + busy_loop + "    " +
                             c.block + "\n    return n;\n}\n";
        fixo::Fixture f;
        qztest::RunResult r = f.run(source, "2000000", {"-CPU=V10"});
        ASSERT_EQ(r.exit_code, 1) << source << "\n" << r.out;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "") << source;
        std::vector<rachk::Function> fns;
        std::string error;
        ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
        ASSERT_EQ(fns.size(), 1u);
        int local = 0;
        for (const PrintedValue& v : printed_values(r.out)) {
            if (v.start == 1) continue;   // loaded at the function's entry
            ++local;
            EXPECT_EQ(v.value, c.value) << source;
            EXPECT_EQ(v.areas, 1) << source;
            int entries = 0;
            for (const rachk::Entry& e : fns[0].entries)
                if (e.symbols.empty() && e.pregno > 0 && e.type == 0x10 && e.areas.size() == 1 && e.areas[0].start == v.start &&
                    e.areas[0].end == v.end)
                    ++entries;
            EXPECT_EQ(entries, 1) << source;
        }
        EXPECT_EQ(local, c.local ? 1 : 0) << source << "\n" << r.out;
        if (c.value == 1000 && c.local) {
            // The constant is left once, stored to the temporary.
            std::string body = opttest::shape(f.ilm_section(0), f.ilm_section(3), "f");
            std::size_t first = body.find("CONST/10=03e8");
            ASSERT_NE(first, std::string::npos) << body;
            EXPECT_EQ(body.find("CONST/10=03e8", first + 1), std::string::npos) << body;
        }
    }
}

// The address of a static variable, array or structure, or of a local
// aggregate, used often in a loop is loaded once into a POINTER temporary
// right after the parameters' entry copies; its uses then go through the
// temporary: a scalar (a pointer to a function too) as an ASTER above the
// temporary, an array as the temporary itself, a structure as an ASTER of
// its own type. The entry is the temporary's alone and holds a whole
// register on V20XA (addresses are four bytes there; written part 8), a
// word on V20XN (written part 2).
// Used too seldom, the variable is left as it was.
TEST(QzoptRegalloc, StaticAddressUsedOftenIsLoadedOnceIntoARegister) {
    struct Case {
        const char* source;
        const char* load;         // the load, right behind n's entry copy
        const char* use;          // a rewritten use
        const char* kept;         // a use left reading the variable itself
    } cases[] = {
        {"int g; int f(int n) { int i; for (i = 0; i < n; i++) { g += i; g = g * 3; } return g; }",
         "AMPER/40 ID:g", "A_ADD/10 ASTER/10 ID:#ffff ID:i ASSIGN/10 ASTER/10 ID:#ffff MUL/10 ID:g", nullptr},
        {"int a[8]; int f(int n) { int i, s; s = 0; for (i = 0; i < n; i++) s += a[i & 7] - a[i & 3]; return s; }",
         "AMPER/40 ID:a", "ADD/88 ID:#ffff", nullptr},
        {"struct S { int x, y; } s; int f(int n) { int i; for (i = 0; i < n; i++) { s.x += i; s.y -= i; } return s.x; }",
         "AMPER/40 ID:s", "A_SUB/10 QUALIFY/10 ASTER/68 ID:#ffff ID:i", nullptr},
        {"int t(int); int (*h)(int) = t; int f(int n) { int i, s; s = 0; for (i = 0; i < n; i++) s += (*h)(i) + (*h)(s); return s; }",
         "AMPER/40 ID:h", "CALL/10 ASTER/48 ASTER/40 ID:#ffff ARG ID:i", nullptr},
        {"int g; int f(int n) { g = n; return g + n; }", nullptr, nullptr, "ASSIGN/10 ID:g ID:n"},
        // A volatile scalar is read through the register as often as
        // written: the ASTER keeps the qualifier.
        {"volatile int v; int f(int n) { int i; for (i = 0; i < n; i++) { v += i; v = v * 3; } return n; }",
         "AMPER/40 ID:v", "A_ADD/12 ASTER/12 ID:#ffff ID:i ASSIGN/12 ASTER/12 ID:#ffff MUL/10 ASTER/12 ID:#ffff", nullptr},
        // A scalar whose address is taken: the address is the temporary's
        // own (an AMPER of the ASTER above it).
        {"int g; int *p; int f(int n) { int i; for (i = 0; i < n; i++) { p = &g; *p += g; } return n; }",
         "AMPER/40 ID:g", "ASSIGN/40 ID:p AMPER/40 ASTER/10 ID:#ffff", nullptr},
        // An array passed and copied is the address; one in a conditional
        // operand (no value of its own) is left, under an ASTER of its type.
        {"int a[8]; int *q; int u(int *); int f(int n) { int i, s; s = 0; for (i = 0; i < n; i++) { q = a; s += u(a) + (n ? a[1] : 0); } return s; }",
         "AMPER/40 ID:a", "ASSIGN/40 ID:q ID:#ffff", "ASTER/88 ID:a"},
        // A local array's address in the frame, and a structure
        // parameter's, are kept the same way.
        {"int u(int *); int f(int n) { int a[4], i, s; s = 0; for (i = 0; i < n; i++) { a[i & 3] = i; s += a[(i + 1) & 3] + u(a); } return s; }",
         "AMPER/40 ID:a", "ARG ID:#ffff", nullptr},
        {"struct S { int x, y; }; int f(struct S v, int n) { int i; for (i = 0; i < n; i++) { v.x += i; v.y -= v.x; } return n; }",
         "AMPER/40 ID:v", "A_ADD/10 QUALIFY/10 ASTER/68 ID:#ffff ID:i", nullptr},
        // A structure copied whole is an ASTER of its type.
        {"struct S { int x, y; } s, t; int f(int n) { int i; for (i = 0; i < n; i++) { t = s; s.x += t.y; } return n; }",
         "AMPER/40 ID:s", "ASSIGN/68 ID:t ASTER/68 ID:#ffff", nullptr},
    };
    for (const char* cpu : {"-CPU=V20XA", "-CPU=V20XN"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cpu) + " " + c.source);
            fixo::Fixture f;
            qztest::RunResult r = f.run(std::string(c.source) + "\n", "", {cpu});
            ASSERT_EQ(r.exit_code, 1) << r.out;
            EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "");
            std::string body = opttest::shape(f.ilm_section(0), f.ilm_section(3), "f");
            std::vector<rachk::Function> fns;
            std::string error;
            ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
            ASSERT_EQ(fns.back().entries.empty(), false);
            int loaded = 0;
            for (const rachk::Entry& e : fns.back().entries)
                if (e.symbols.empty() && e.type == 0x40) {
                    ++loaded;
                    EXPECT_EQ(e.pregno >> 4, std::string(cpu) == "-CPU=V20XA" ? 8 : 2);
                    EXPECT_GE(e.pregno & 0xF, 3);
                    ASSERT_FALSE(e.areas.empty());
                    EXPECT_EQ(e.areas[0].start, 1u);
                }
            if (!c.load) {
                EXPECT_EQ(loaded, 0);
                EXPECT_EQ(body.find("AMPER"), std::string::npos) << body;
                EXPECT_NE(body.find(c.kept), std::string::npos) << body;
                continue;
            }
            EXPECT_GE(loaded, 1);
            EXPECT_EQ(body.find(std::string("ASSIGN/10 ID:n ID:n ASSIGN/40 ID:#ff")), 0u) << body;
            EXPECT_NE(body.find(c.load), std::string::npos) << body;
            EXPECT_NE(body.find(c.use), std::string::npos) << body;
            if (c.kept) EXPECT_NE(body.find(c.kept), std::string::npos) << body;
        }
    }
}

// A variable set once by a copy of another's value shares its entry when
// the source is not stored again while the copy is live: the entry lists
// both variables and every ID of either carries its number. A source
// stored again inside the copy's life keeps the two apart.
TEST(QzoptRegalloc, CopyThatMeetsNoStoreOfItsSourceSharesItsEntry) {
    struct Case {
        const char* source;
        bool shared;
    } cases[] = {
        {"int g(int); int f(int a) { int x, y; y = g(a) * 3; x = y; g(y); return g(x) + y; }", true},
        {"int g(int); int f(int a) { int x, y; y = g(a) * 3; x = y; y = y + a; g(y); return g(x) + y; }", false},
    };
    for (const Case& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(std::string(c.source) + "\n", "", {"-CPU=V20XA"});
        ASSERT_EQ(r.exit_code, 1) << c.source << "\n" << r.out;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "") << c.source;
        VariableWebs x = webs_of(f, "x"), y = webs_of(f, "y");
        ASSERT_FALSE(x.ids.empty()) << c.source;
        ASSERT_FALSE(y.ids.empty()) << c.source;
        std::vector<rachk::Function> fns;
        std::string error;
        ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << error;
        int both = 0;
        std::uint16_t xs = symbol_of(f, "x"), ys = symbol_of(f, "y");
        for (const rachk::Entry& e : fns[0].entries)
            if (std::find(e.symbols.begin(), e.symbols.end(), xs) != e.symbols.end() &&
                std::find(e.symbols.begin(), e.symbols.end(), ys) != e.symbols.end())
                ++both;
        EXPECT_EQ(both, c.shared ? 1 : 0) << c.source;
        if (c.shared) {
            for (int n : x.ids) EXPECT_EQ(n, y.ids.front()) << c.source;
            for (int n : y.ids) EXPECT_EQ(n, y.ids.front()) << c.source;
        } else {
            EXPECT_NE(x.ids.front(), y.ids.front()) << c.source;
        }
    }
}

// The allocator's print of its candidates (pass word 0x2000000): number,
// register and kind; the variable's name or the constant's value; the
// node numbers the candidate was formed from; lives and clashes; and the
// candidate a copy was merged into. Candidates are named by their creation
// number. Long lists continue under their first item.
std::string without_sort_lines(const std::string& out) {
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("lregsort:", 0) != 0) kept += line + "\n";
    return kept;
}

// The trace of web forming (pass word 0x2000000): each web of a variable
// as it is formed, a line per node it was formed from (its block and node
// numbers); and when the function's tables are released, each life stretch
// once by start number with the candidates that live over it.
TEST(QzoptRegalloc, WebChainsAndLifeRecordsAreTraced) {
    fixo::Fixture f;
    qztest::RunResult r =
        f.run("int f(int p) { int k, i; k = 0; for (i = 0; i < p; i++) k = k + i; return k; }\n", "2000000", {"-CPU=V10"});
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(lines_in_order(r.out, {"  [ web chain print \"mkweb after web\" ]",
                                       "+ CUR=0x00000001, blk=0x00000001 ( 1 ) , il=0x00000003 ( 3 )",
                                       "+ CUR=0x00000002, blk=0x00000004 ( 4 ) , il=0x0000000b ( 11 )",
                                       "  [ web chain print \"mkweb after web\" ]",
                                       "+ CUR=0x00000001, blk=0x00000002 ( 2 ) , il=0x00000006 ( 6 )",
                                       "lifehash --------------------------------------",
                                       "    lifetbl{3, 3}", "        used lreg 0x00000001( 3 )"}))
        << r.out;
    // Every stretch is listed once, in the order of its start.
    std::istringstream in(r.out);
    std::vector<std::pair<unsigned, unsigned>> stretches;
    for (std::string line; std::getline(in, line);) {
        unsigned a = 0, b = 0;
        if (std::sscanf(line.c_str(), "    lifetbl{%u, %u}", &a, &b) == 2) stretches.push_back({a, b});
    }
    ASSERT_FALSE(stretches.empty()) << r.out;
    EXPECT_TRUE(std::is_sorted(stretches.begin(), stretches.end(),
                               [](const auto& x, const auto& y) { return x.first < y.first; }));
    std::vector<std::pair<unsigned, unsigned>> unique = stretches;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
}

TEST(QzoptRegalloc, CandidatePrintShowsEveryCandidate) {
    fixo::Fixture f;
    qztest::RunResult r = f.run(
        "int f(int a, int b, int c) { int x, y; y = a * b; x = y; b = y - c; return x * b + a % 7 + b % 7 + c % 7; }\n",
        "2000000", {"-CPU=V20XA"});
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::string out = without_sort_lines(r.out);
    const std::string head = "\f===== TARGET FUNCTION NAME <f> =====\n";
    std::size_t from = out.find(head);
    std::size_t to = out.find("\"setexlife 0\"\n");
    ASSERT_NE(from, std::string::npos) << out;
    ASSERT_NE(to, std::string::npos) << out;
    from += head.size();
    // The webs' chain prints come first.
    std::size_t last_chain = out.rfind("+ CUR=", to);
    if (last_chain != std::string::npos && last_chain > from) from = out.find('\n', last_chain) + 1;
    EXPECT_EQ(out.substr(from, to - from),
              "| (0x00000007)lregno=1,  pregno=54,  set=CONST DATA\n"
              "| priori=3,  profit=2\n"
              "| contents=NUMBER CONST,  value=7\n"
              "| chained nodes =   27  31  35\n"
              "| life area = {{  1,  9}{ 10, 37}}\n"
              "| exp area =  {}\n"
              "| clashed lregs =  00000001 00000002 00000003 00000004 00000006\n"
              "| bind at 0x00000000\n"
              "| (0x00000001)lregno=2,  pregno=70,  set=WEB CHAIN\n"
              "| symno=2,  leafno=3, name=\"a\"\n"
              "| priori=2,  profit=1\n"
              "| chained nodes =    9  13  26\n"
              "| life area = {{  9,  9}{  9,  9}{  9,  9}{ 10, 17}{ 10, 26}{ 10, 37}{ 17, 17}\n"
              "|              { 26, 26}}\n"
              "| exp area =  {}\n"
              "| clashed lregs =  00000002 00000003 00000004 00000006 00000007\n"
              "| bind at 0x00000000\n"
              "| (0x00000005)lregno=3,  pregno=0,  set=DELETE(WEB)\n"
              "| symno=6,  leafno=5, name=\"x\"\n"
              "| priori=1,  profit=1\n"
              "| chained nodes =   17  24\n"
              "| life area = {{ 17, 24}}\n"
              "| exp area =  {}\n"
              "| clashed lregs = \n"
              "| bind at 0x00000006\n"
              "| (0x00000004)lregno=4,  pregno=53,  set=WEB CHAIN\n"
              "| symno=4,  leafno=1, name=\"c\"\n"
              "| priori=2,  profit=1\n"
              "| chained nodes =    3  20  34\n"
              "| life area = {{  3,  3}{  3,  9}{  3,  9}{ 10, 20}{ 10, 34}{ 10, 37}{ 20, 20}\n"
              "|              { 34, 34}}\n"
              "| exp area =  {}\n"
              "| clashed lregs =  00000001 00000002 00000003 00000006 00000007\n"
              "| bind at 0x00000000\n"
              "| (0x00000003)lregno=5,  pregno=69,  set=WEB CHAIN\n"
              "| symno=3,  leafno=2, name=\"b\"\n"
              "| priori=1,  profit=0\n"
              "| chained nodes =   22  23  30\n"
              "| life area = {{ 22, 22}{ 22, 23}{ 22, 30}{ 23, 23}{ 30, 30}}\n"
              "| exp area =  {}\n"
              "| clashed lregs =  00000001 00000002 00000004 00000006 00000007\n"
              "| bind at 0x00000000\n"
              "| (0x00000002)lregno=6,  pregno=52,  set=WEB CHAIN\n"
              "| symno=3,  leafno=2, name=\"b\"\n"
              "| priori=1,  profit=0\n"
              "| chained nodes =    6  14\n"
              "| life area = {{  6,  6}{  6,  9}{ 10, 17}{ 10, 37}{ 17, 17}}\n"
              "| exp area =  {}\n"
              "| clashed lregs =  00000001 00000003 00000004 00000006 00000007\n"
              "| bind at 0x00000000\n"
              "| (0x00000006)lregno=7,  pregno=68,  set=WEB CHAIN\n"
              "| symno=7,  leafno=4, name=\"y\"\n"
              "| priori=0,  profit=-1\n"
              "| chained nodes =   16  17  19  24\n"
              "| life area = {{ 11, 19}{ 17, 24}}\n"
              "| exp area =  {}\n"
              "| clashed lregs =  00000001 00000002 00000003 00000004 00000007\n"
              "| bind at 0x00000006\n");
    // The statement areas, as each step of their making leaves them.
    EXPECT_TRUE(lines_in_order(out, {"\"setexlife 2\"", "| (0x00000007)lregno=1,  pregno=54,  set=CONST DATA",
                                     "| exp area =  {{  1,  3}{  5,  8}}", "\"setexlife 1\"",
                                     "| (0x00000001)lregno=2,  pregno=70,  set=WEB CHAIN", "| exp area =  {{  9,  9}{ 10, 37}}",
                                     "\"setexlife 3\"", "| exp area =  {{  3,  3}{  5,  8}}"}))
        << out;

    // Fourteen chained nodes to a line.
    fixo::Fixture g;
    r = g.run("int f(int a, int b) { return (a+b)*(a-b)*(a^b)*(a|b)*(a&b)*(a/b)*(a%b)*(b/a)*(b%a)*(b-a)*(a<<b)*(b<<a)"
              "*(a>>b)*(b>>a)*(a*b+1)*(a+1); }\n",
              "2000000", {"-CPU=V20XA"});
    ASSERT_EQ(r.exit_code, 1) << r.out;
    out = without_sort_lines(r.out);
    EXPECT_TRUE(lines_in_order(out, {"| symno=2,  leafno=2, name=\"a\"",
                                     "| chained nodes =    6   7  12  16  20  24  28  32  36  41  45  49  52  57",
                                     "|                   60  65  68", "| life area = {{  6,  6}{  6,  6}{  6,  6}{  6,  6}{  6,  6}{  6,  6}{  6,  6}",
                                     "|              {  6,  6}{  6,  6}{  6,  6}{  6,  6}{  6,  6}{  6,  6}{  6,  6}"}))
        << out;

    // Six clashes to a line.
    fixo::Fixture h;
    r = h.run("int g(int, int, int, int, int, int, int, int);\n"
              "int f(int a, int b, int c, int d, int e, int h, int i, int j) { int k; for (k = 0; k < j; k++) "
              "g(a, b, c, d, e, h, i, k); return a + b + c + d + e + h + i + j; }\n",
              "2000000", {"-CPU=V20XA"});
    ASSERT_EQ(r.exit_code, 1) << r.out;
    out = without_sort_lines(r.out);
    EXPECT_TRUE(lines_in_order(out, {"| clashed lregs =  00000001 00000002 00000003 00000004 00000005 00000006",
                                     "|                  00000007 00000008"}))
        << out;
}

// ------------------------------------------------------------ the corpus

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The units of the C corpus, in name order, and the headers they include.
struct Corpus {
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::filesystem::path> units;
};

Corpus corpus() {
    Corpus c;
    std::filesystem::path dir = std::filesystem::path(QZ_SOURCE_DIR) / "front/tests/corpus";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".h") c.headers.push_back({e.path().filename().string(), read_text(e.path())});
        if (e.path().extension() == ".c") c.units.push_back(e.path());
    }
    std::sort(c.units.begin(), c.units.end());
    return c;
}

// The index past the subtree of the record at i, counting in `numbered` the
// statement-level expression trees below it the way the allocation
// section's statement numbers count them: a child below 32 of a statement
// node is walked into, any other child is one statement, except a NULL
// under RETURN or a NULL FOR part other than the body. npos when the
// records end inside the subtree.
std::size_t numbered_statements(const std::vector<ilfread::Node>& v, std::size_t i, std::uint32_t& numbered,
                                bool statement_level) {
    const std::uint8_t code = v[i].code;
    const int count = opt::op_child_count(code);
    const std::uint8_t closing = code == opt::OP_BLOCK ? opt::OP_E_BLOCK : opt::OP_E_ARG;
    const bool walked = statement_level && code < 32;
    std::size_t at = i + 1;
    for (int k = 1; count < 0 || k <= count; ++k) {
        if (at >= v.size()) return std::string::npos;
        const std::uint8_t c = v[at].code;
        if (walked && c >= 32 &&
            !(c == opt::OP_NULL && (code == opt::OP_RETURN || (code == opt::OP_FOR && k != 2))))
            ++numbered;
        at = numbered_statements(v, at, numbered, walked && c < 32);
        if (at == std::string::npos) return at;
        if (count < 0 && c == closing) break;
    }
    return at;
}

// qzgen on the fixture's t.ILM: it reads every section (no 4632 or 3302)
// and counts, in each function's record, as many expressions as the
// allocation section numbers statements in the function's tree.
void expect_generator_agrees(const fixo::Fixture& f, const std::string& where) {
    qztest::RunResult g = qztest::run("qzgen", {"-v", "BS1.0E", "t.ilc"}, f.options_here());
    EXPECT_EQ(g.exit_code, 1) << where << "\n" << g.out << g.err;
    for (const char* number : {"4632", "3302"})
        EXPECT_EQ(g.out.find(number), std::string::npos) << where << " " << number << "\n" << g.out;
    std::vector<ilfread::Node> records;
    ASSERT_TRUE(ilfread::decode(f.ilm_section(0), records, ilfread::ILM)) << where;
    std::map<std::uint32_t, std::uint32_t> statements;   // function symbol -> highest statement number
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].code != opt::OP_FUN) continue;
        std::uint32_t numbered = 0;
        ASSERT_NE(numbered_statements(records, i, numbered, true), std::string::npos) << where;
        statements[records[i].number] = numbered;
    }
    ASSERT_FALSE(statements.empty()) << where;
    Bytes s3 = ilfread::section(f.dir.read("t.ILG"), 3);
    pcode_in in = pcode_in_bytes(s3);
    ltab_rec r;
    ltab_read_status st;
    std::map<std::uint32_t, std::uint32_t> counted;
    while ((st = ltab_read(in, r)) == lrs_ok)
        if (r.kind == 12) counted[r.label] = r.expr_count;
    EXPECT_EQ(st, lrs_end) << where;
    EXPECT_EQ(counted, statements) << where;
    // Every area of the allocation section lies within its function's statements.
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(f.ilm_section(6), fns, error)) << where << " " << error;
    for (const rachk::Function& fn : fns)
        for (const rachk::Entry& e : fn.entries)
            for (const rachk::Area& a : e.areas)
                EXPECT_LE(a.end, statements[fn.symbol]) << where << " function " << fn.symbol;
}

class RegallocCorpus : public testing::TestWithParam<std::tuple<const char*, bool>> {};

// Every unit's allocation section keeps its rules, and qzgen reads it and
// numbers the statements as qzopt does.
TEST_P(RegallocCorpus, SectionsKeepTheirRules) {
    const Corpus c = corpus();
    ASSERT_FALSE(c.units.empty());
    const char* cpu = std::get<0>(GetParam());
    bool narrow = std::get<1>(GetParam());
    for (const auto& u : c.units) {
        fixo::Fixture f;
        for (const auto& [name, text] : c.headers) f.dir.write(name, text);
        std::vector<std::string> options = {cpu};
        if (narrow) options.push_back("-NOREGEXPANSION");
        f.compile(read_text(u), "", options);
        ASSERT_LE(f.front().exit_code, 3) << u;
        qztest::RunResult r = f.opt();
        std::string where = u.filename().string() + " " + cpu + (narrow ? " -NOREGEXPANSION" : "");
        EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << where << r.out;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), narrow), "") << where;
        expect_generator_agrees(f, where);
    }
}

// CPU codes 1, 3 and 5.
INSTANTIATE_TEST_SUITE_P(QzoptRegalloc, RegallocCorpus,
                         testing::Combine(testing::Values("-CPU=V10E", "-CPU=V20XA", "-CPU=V480A"), testing::Bool()));

// Every corpus unit under each optimisation setting: qzopt reports nothing
// above information, ends with 1 or 3, and its tree file holds every
// section inside the file, trees that read record by record to their end,
// and an allocation section that keeps its rules.
class OptionSetCorpus : public testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(OptionSetCorpus, TreeFilesReadWhole) {
    const Corpus c = corpus();
    ASSERT_FALSE(c.units.empty());
    const char* cpu = std::get<0>(GetParam());
    std::string setting = std::get<1>(GetParam());
    for (const auto& u : c.units) {
        fixo::Fixture f;
        for (const auto& [name, text] : c.headers) f.dir.write(name, text);
        std::vector<std::string> options = {cpu};
        if (!setting.empty()) options.push_back(setting);
        f.compile(read_text(u), "", options);
        ASSERT_LE(f.front().exit_code, 3) << u;
        qztest::RunResult r = f.opt();
        std::string where = u.filename().string() + " " + cpu + " " + setting;
        EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << where << r.out;
        for (const char* level : {"(W)", "(E)", "(F)", "(?)"})
            EXPECT_EQ(r.out.find(level), std::string::npos) << where << r.out;
        Bytes ilm = f.ilm();
        ASSERT_GE(ilm.size(), 64u) << where;
        for (std::size_t n = 0; n < 8; ++n) {
            std::uint64_t off = 0, len = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                off = off << 8 | ilm[8 * n + k];
                len = len << 8 | ilm[8 * n + 4 + k];
            }
            EXPECT_LE(off + len, ilm.size()) << where << " section " << n;
        }
        std::vector<ilfread::Node> records;
        EXPECT_TRUE(ilfread::decode(f.ilm_section(0), records, ilfread::ILM)) << where;
        EXPECT_FALSE(records.empty()) << where;
        EXPECT_EQ(rachk::check(f.ilm_section(0), f.ilm_section(6), false), "") << where;
    }
}

INSTANTIATE_TEST_SUITE_P(QzoptCorpus, OptionSetCorpus,
                         testing::Combine(testing::Values("-CPU=V10E", "-CPU=V20XA", "-CPU=V480A"),
                                          testing::Values("-OPTIMIZE=0", "", "-SPEED", "-SPEED=LOOP")));

TEST(QzoptRegalloc, CheckerFindsTwoEntriesInOneRegisterAtOnce) {
    fixo::Fixture f;
    ASSERT_EQ(f.run("int f(int a, int b) { int x, y; x = a + 1; y = b + 2; return x * y + a; }\n").exit_code, 1);
    Bytes s6 = f.ilm_section(6);
    ASSERT_EQ(rachk::check(f.ilm_section(0), s6, false), "");
    std::vector<rachk::Function> fns;
    std::string error;
    ASSERT_TRUE(rachk::decode(s6, fns, error));
    ASSERT_GE(fns[0].entries.size(), 2u);
    // Entry 2's register code (bytes 3 + entry 1's length + 2) made entry 1's.
    const rachk::Entry& first = fns[0].entries[0];
    std::size_t second = 3 + 2 + 2 + 1 + 2 + 2 * first.symbols.size() + 4 + 8 * first.areas.size();
    s6[second + 2] = s6[5];
    s6[second + 3] = s6[6];
    EXPECT_NE(rachk::check(f.ilm_section(0), s6, false), "");
}

// ------------------------------------------------------------ tables

struct TableRun {
    opt::op_run run;
    explicit TableRun(int cpu) { run.cpu = cpu; }
    ~TableRun() { opt::op_pool_release(run.pool); }
};

TEST(QzoptRegallocTables, ParameterRegistersInSourceOrder) {
    struct Case {
        int cpu;
        std::vector<std::uint8_t> types;
        std::vector<int> want;
    } cases[] = {
        {1, {0x10, 0x10, 0x10}, {0x30, 0x31, 0}},
        {3, {0x18, 0x10}, {0x70, 0x31}},
        {3, {0x00, 0x00, 0x00}, {0x10, 0x20, 0x11}},
        {0, {0x10, 0x00, 0x40}, {0, 0, 0}},
        {2, {0x10, 0x10, 0x10}, {0x30, 0x40, 0x31}},
        {1, {0x30, 0x10}, {0, 0x30}},
    };
    for (const Case& c : cases) {
        TableRun t(c.cpu);
        t.run.syms.start(10);
        t.run.syms[1].kind = 1;
        t.run.syms[1].type = 0x48;
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            t.run.syms[2 + i].kind = 7;
            t.run.syms[2 + i].type = c.types[i];
            t.run.syms[1].params.push_back(static_cast<std::uint16_t>(2 + i));
        }
        for (std::size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(opt::op_ra_param_reg(t.run, 1, static_cast<std::uint16_t>(2 + i)), c.want[i])
                << "cpu " << c.cpu << " parameter " << i + 1;
    }
}

TEST(QzoptRegallocTables, ImmediateFit) {
    struct Case {
        int cpu;
        std::uint8_t code, type;
        int position;
        std::int32_t value;
        bool fits;
    } cases[] = {
        {1, opt::OP_ADD, 0x10, 2, 5, true},       {1, opt::OP_SL, 0x10, 2, 3, true},
        {2, opt::OP_MUL, 0x18, 2, 5, true},       {1, opt::OP_ADD, 0x18, 2, 5, false},
        {1, opt::OP_MOD, 0x10, 2, 5, false},      {1, opt::OP_DIV, 0x10, 2, 5, false},
        {1, opt::OP_DIV, 0x14, 2, 5, true},       {1, opt::OP_ADD, 0x10, 2, 0x8000, false},
        {1, opt::OP_A_ADD, 0x10, 1, 5, false},    {1, opt::OP_MUL, 0x18, 2, 5, false},
        {3, opt::OP_ADD, 0x28, 2, 1, false},      {1, opt::OP_SR, 0x10, 1, 1, false},
    };
    for (const Case& c : cases) {
        TableRun t(c.cpu);
        EXPECT_EQ(opt::op_ra_imm_fit(t.run, c.code, c.type, c.position, c.value), c.fits)
            << int(c.code) << "/" << int(c.type) << " at " << c.position;
    }
}

std::vector<opt::op_web*> table_of(std::vector<std::unique_ptr<opt::op_web>>& webs) {
    std::vector<opt::op_web*> t = {nullptr};
    for (auto& w : webs) t.push_back(w.get());
    return t;
}

TEST(QzoptRegallocTables, SortByProfitWithNumberConstantsLast) {
    TableRun t(1);
    std::vector<std::unique_ptr<opt::op_web>> webs;
    for (int p : {5, 9, 9, 1}) {
        webs.push_back(std::make_unique<opt::op_web>());
        webs.back()->profit = p;
        webs.back()->number = static_cast<int>(webs.size());
    }
    std::vector<opt::op_web*> table = table_of(webs);
    opt::op_lregsort(t.run, table, 1, 2, 4);
    std::vector<int> profits;
    for (std::size_t i = 1; i < table.size(); ++i) profits.push_back(table[i]->profit);
    EXPECT_EQ(profits, (std::vector<int>{9, 9, 5, 1}));
    // In a run of equal profit, number constants leading it go behind the
    // other candidates.
    webs.clear();
    for (int k : {0, 0, 1, 0, 1}) {
        webs.push_back(std::make_unique<opt::op_web>());
        webs.back()->profit = 4;
        webs.back()->kind = k == 0 ? opt::WEB_VALUE : opt::WEB_VARIABLE;
        webs.back()->number = static_cast<int>(webs.size());
    }
    table = table_of(webs);
    opt::op_lregsort_post(table);
    std::vector<int> order;
    for (std::size_t i = 1; i < table.size(); ++i) order.push_back(table[i]->number);
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 1, 2}));
}

TEST(QzoptRegallocTables, ClashesAndRegisterParts) {
    TableRun t(3);
    std::vector<std::unique_ptr<opt::op_web>> webs;
    auto add = [&](std::uint8_t type, std::uint32_t s, std::uint32_t e) {
        webs.push_back(std::make_unique<opt::op_web>());
        webs.back()->type = type;
        webs.back()->life = {{s, e}};
        webs.back()->priority = 10;
        return webs.back().get();
    };
    opt::op_web* a = add(0x00, 1, 10);
    opt::op_web* b = add(0x00, 5, 20);
    opt::op_web* c = add(0x00, 11, 30);
    std::vector<opt::op_web*> table = table_of(webs);
    opt::op_ra_clashes(table);
    EXPECT_EQ(a->clashes, std::vector<opt::op_web*>{b});
    EXPECT_EQ(b->clashes, (std::vector<opt::op_web*>{a, c}));
    EXPECT_EQ(c->clashes, std::vector<opt::op_web*>{b});
    // Two chars that clash: low byte and high byte of register 6; the third
    // shares the low byte with the first, whose life it does not meet.
    opt::op_ra_assign(t.run, table, false);
    EXPECT_EQ(a->pregno, 0x16);
    EXPECT_EQ(b->pregno, 0x26);
    EXPECT_EQ(c->pregno, 0x16);
    // Beside a word of register 6 a char takes no byte of it.
    webs.clear();
    opt::op_web* w = add(0x10, 1, 10);
    opt::op_web* ch = add(0x00, 5, 8);
    table = table_of(webs);
    opt::op_ra_clashes(table);
    opt::op_ra_assign(t.run, table, false);
    EXPECT_EQ(w->pregno, 0x36);
    EXPECT_EQ(ch->pregno, 0x15);
    // Registers 6 down to 3 with register expansion, 6 down to 4 without.
    for (bool expansion : {false, true}) {
        webs.clear();
        for (int i = 0; i < 6; ++i) add(0x18, 1, 10);
        table = table_of(webs);
        opt::op_ra_clashes(table);
        opt::op_ra_assign(t.run, table, expansion);
        std::vector<int> codes;
        for (std::size_t i = 1; i < table.size(); ++i) codes.push_back(table[i]->pregno);
        EXPECT_EQ(codes, expansion ? (std::vector<int>{0x76, 0x75, 0x74, 0x73, 0, 0})
                                   : (std::vector<int>{0x76, 0x75, 0x74, 0, 0, 0}));
    }
}

TEST(QzoptRegallocTables, WrittenCodesAndAreas) {
    struct Code {
        std::int16_t in, out;
    } codes[] = {{0x45, 0x45}, {0x73, 0x83}, {0x21, 0x11}, {0x36, 0x26}, {0x16, 0x06}, {-3, -3}};
    for (const Code& c : codes) EXPECT_EQ(opt::op_ra_written_code(c.in), c.out) << c.in;
    std::vector<opt::op_area> a = {{5, 9}, {10, 12}};
    opt::op_area_normalise(a, 1);
    EXPECT_EQ(a, (std::vector<opt::op_area>{{5, 12}}));
    a = {{5, 9}, {10, 12}};
    opt::op_area_normalise(a, 0);
    EXPECT_EQ(a, (std::vector<opt::op_area>{{5, 9}, {10, 12}}));
    a = {{3, 1}};
    opt::op_area_normalise(a, 0);
    EXPECT_EQ(a, (std::vector<opt::op_area>{{1, 3}}));
    a = {{0, 2}, {7, 9}, {4, 8}};
    opt::op_area_normalise(a, 1);
    EXPECT_EQ(a, (std::vector<opt::op_area>{{4, 9}}));
}

// The table by node: the pool's first and last nodes, a node from outside
// the pool (kept aside), entries made by [] with their default, and an
// emptied table that is filled again.
TEST(QzoptRegallocTables, NodeTableInsideAndOutsideThePool) {
    TableRun t(1);
    ASSERT_EQ(opt::op_nodes_init(t.run), 0);
    const opt::op_node* first = &t.run.nodes[0];
    const opt::op_node* last = &t.run.nodes[opt::op_node_pool_size - 1];
    opt::op_node outside;
    opt::op_node_map<int> m;
    m.start(t.run.nodes);
    EXPECT_EQ(m.find(first), nullptr);
    EXPECT_EQ(m[first], 0);
    EXPECT_TRUE(m.contains(first));
    m[last] = 7;
    m[&outside] = 9;
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.at(last), 7);
    EXPECT_EQ(*m.find(&outside), 9);
    EXPECT_FALSE(m.contains(&t.run.nodes[1]));
    EXPECT_THROW(m.at(&t.run.nodes[1]), std::out_of_range);
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_FALSE(m.contains(last) || m.contains(&outside));
    EXPECT_EQ(m[last], 0);
    EXPECT_EQ(m.size(), 1u);
}

// A table emptied again and again: an entry from an earlier fill never
// shows through, across the point where the fill marks start over.
TEST(QzoptRegallocTables, NodeTableEmptiedAcrossItsMarks) {
    TableRun t(1);
    ASSERT_EQ(opt::op_nodes_init(t.run), 0);
    const opt::op_node* first = &t.run.nodes[0];
    const opt::op_node* last = &t.run.nodes[opt::op_node_pool_size - 1];
    opt::op_node_map<int> m;
    m.start(t.run.nodes);
    m[first] = 3;
    for (int i = 0; i < 0xFFFE; ++i) {
        m.clear();
        ASSERT_FALSE(m.contains(first));
    }
    m[last] = 5;
    EXPECT_EQ(m.size(), 1u);
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_FALSE(m.contains(first) || m.contains(last));
    EXPECT_EQ(m[first], 0);
    EXPECT_EQ(m[last], 0);
    m.clear();
    m.clear();
    EXPECT_FALSE(m.contains(first) || m.contains(last));
}

TEST(QzoptRegallocTables, StatementNumbers) {
    TableRun t(1);
    ASSERT_EQ(opt::op_nodes_init(t.run), 0);
    auto leaf = [&](std::uint8_t code) { return opt::op_node_leafless(t.run, code, 0x10); };
    opt::op_node* e1 = leaf(opt::OP_CONST);
    opt::op_node* inner_null = leaf(opt::OP_NULL);
    opt::op_node* body = opt::op_node_make(t.run, opt::OP_BLOCK, 0, e1, inner_null, leaf(opt::OP_E_BLOCK));
    opt::op_node* cond = leaf(opt::OP_ID);
    opt::op_node* init = leaf(opt::OP_NULL);
    opt::op_node* step = leaf(opt::OP_NULL);
    opt::op_node* loop = opt::op_node_make(t.run, opt::OP_FOR, 0, init, body);
    opt::op_node* last = body;
    opt::op_node_append(loop, last, step);
    opt::op_node_append(loop, last, cond);
    opt::op_node* returned = leaf(opt::OP_NULL);
    opt::op_node* ret = opt::op_node_make(t.run, opt::OP_RETURN, 0, returned);
    opt::op_node* fbody = opt::op_node_make(t.run, opt::OP_BLOCK, 0, loop, ret, leaf(opt::OP_E_BLOCK));
    opt::op_node* fun = opt::op_node_make(t.run, opt::OP_FUN, 0, fbody);
    opt::op_node_map<std::uint32_t> numbers;
    numbers.start(t.run.nodes);
    opt::op_stmt_number(fun, numbers);
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[e1], 1u);
    EXPECT_EQ(numbers[inner_null], 2u);
    EXPECT_EQ(numbers[cond], 3u);
    EXPECT_FALSE(numbers.contains(init) || numbers.contains(step) || numbers.contains(returned));
}

} // namespace
