// In-line function capture: the common section's inline list.
#include "front/tests/fixture_f.h"
#include "tests/harness/ilf_reader.h"
#include "tests/harness/sym_reader.h"

#include <gtest/gtest.h>

namespace {

struct Common {
    std::vector<qztest::Bytes> records;   // 7 bytes each
};

bool parse_common(const qztest::Bytes& s, Common& c) {
    std::size_t i = 0;
    auto need = [&](std::size_t n) { return i + n <= s.size(); };
    auto be16 = [&]() {
        std::uint32_t v = (std::uint32_t(s[i]) << 8) | s[i + 1];
        i += 2;
        return v;
    };
    if (!need(10)) return false;
    i = 8;
    std::uint32_t len = be16();
    i += len;
    if (!need(2)) return false;
    std::uint32_t files = be16();
    for (std::uint32_t k = 0; k < files; ++k) {
        i += 2;
        while (i < s.size() && s[i] != 0) ++i;
        ++i;
    }
    if (!need(2)) return false;
    std::uint32_t names = be16();
    for (std::uint32_t k = 0; k < names; ++k) {
        i += 2;
        if (!need(1)) return false;
        std::uint8_t l = s[i++];
        i += l;
    }
    if (!need(6)) return false;
    i += 4;
    std::uint32_t recs = be16();
    for (std::uint32_t k = 0; k < recs; ++k) {
        if (!need(7)) return false;
        c.records.push_back(qztest::Bytes(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i) + 7));
        i += 7;
    }
    return true;
}

struct Out {
    qztest::RunResult r;
    Common common;
    qztest::Bytes sec0, sec3;
    // Symbol number of a name in the symbol section, 0 when absent.
    std::uint16_t symbol(const std::string& name) const {
        std::vector<symr::Sym> syms;
        EXPECT_TRUE(symr::decode(sec3, syms)) << qztest::hex_dump(sec3);
        const symr::Sym* s = symr::named(syms, name);
        return s ? s->number : 0;
    }
    // Tree records written from the first FUN record on, FUN included.
    int records_from_fun() const {
        std::vector<ilfread::Node> nodes;
        EXPECT_TRUE(ilfread::decode(sec0, nodes)) << qztest::hex_dump(sec0);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].code == 4) {
                int n = 0;
                for (std::size_t k = i; k < nodes.size() && nodes[k].code != 1; ++k) ++n;   // up to E_FILE
                return n;
            }
        return 0;
    }
    bool has(int n) const {
        char a[16];
        std::snprintf(a, sizeof a, " %4d (", n);
        return r.out.find(a) != std::string::npos;
    }
};

Out compile(const std::string& src, int spd = 0) {
    fixf::Fixture f;
    f.c.SPD = static_cast<std::int16_t>(spd);
    f.source(src);
    Out o;
    o.r = f.run();
    if (o.r.exit_code != 9) {
        EXPECT_TRUE(parse_common(f.section(2), o.common));
    }
    o.sec0 = f.section(0);
    o.sec3 = f.section(3);
    return o;
}

TEST(Inline, PragmaInline) {
    auto sw = compile("#pragma inline(f)\nint f(int i){switch(i){}return 0;}\n");
    EXPECT_EQ(sw.r.exit_code, 5) << sw.r.out;
    EXPECT_EQ(sw.r.out_lines(), std::vector<std::string>{"       t.c     2 1400 (W)  #PRAGMA INLINE IS NOT EXPANDED"});
    EXPECT_TRUE(sw.common.records.empty());
    auto ok = compile("#pragma inline(f)\nint f(int i){return i;}\n");
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
    ASSERT_EQ(ok.common.records.size(), 1u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 09 00 01 00"), ok.common.records[0]));
    // Position 9 is f's FUN record behind the 9-byte FILE record; 1 is f's number.
    ASSERT_GT(ok.sec0.size(), 9u);
    EXPECT_EQ(ok.sec0[0], 0);
    EXPECT_EQ(ok.sec0[9], 4);
    EXPECT_EQ(ok.symbol("f"), 1);
    auto addr = compile("#pragma inline(f)\nint *q; int f(int i){q = &i; return i;}\n");
    EXPECT_TRUE(addr.has(1400));
    EXPECT_TRUE(addr.common.records.empty());
}

std::string body_with(int statements) {
    // FUN, BLOCK, n EMPTY records, E_BLOCK.
    std::string s = "void f(void){";
    for (int i = 0; i < statements; ++i) s += ";";
    return s + "}\n";
}

TEST(Inline, Automatic) {
    // FUN counts as the first record: BLOCK + 17 EMPTY + E_BLOCK = 19 after it.
    auto small = compile(body_with(17), 0x10);
    EXPECT_EQ(small.r.exit_code, 1) << small.r.out;
    EXPECT_EQ(small.records_from_fun(), 20);
    ASSERT_EQ(small.common.records.size(), 1u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 09 00 01 01"), small.common.records[0]));
    EXPECT_EQ(small.symbol("f"), 1);
    auto big = compile(body_with(18), 0x10);
    EXPECT_EQ(big.r.exit_code, 1) << big.r.out;
    EXPECT_EQ(big.records_from_fun(), 21);
    EXPECT_TRUE(big.common.records.empty());
    auto off = compile(body_with(3), 0);
    EXPECT_TRUE(off.common.records.empty());
}

TEST(Inline, Messages) {
    auto defined = compile("int f(void){return 0;}\n#pragma inline(f)\n");
    EXPECT_EQ(defined.r.exit_code, 7) << defined.r.out;
    EXPECT_EQ(defined.r.out_lines(),
              std::vector<std::string>{"       t.c     2 2381 (E)  IN-LINE FUNCTION ALREADY DECLARED"});
    EXPECT_TRUE(defined.common.records.empty());
    // 63 names are the most one directive takes; the 64th is fatal.
    std::string names;
    for (int i = 0; i < 63; ++i) names += (i ? ",n" : "n") + std::to_string(i);
    auto most = compile("#pragma inline(" + names + ")\nint x;\n");
    EXPECT_EQ(most.r.exit_code, 1) << most.r.out;
    EXPECT_EQ(most.r.out, "");
    auto o = compile("#pragma inline(" + names + ",n63)\nint x;\n");
    EXPECT_EQ(o.r.exit_code, 9) << o.r.out;
    EXPECT_EQ(o.r.out_lines(), std::vector<std::string>{"       t.c     1 3006 (F)  TOO MANY PARAMETERS"});
}

} // namespace

namespace {

// What keeps a function out of the inline list: an ellipsis, a parameter
// whose address is taken, a register-saving mark (automatic candidates),
// a switch; entries follow the order in which functions end.
TEST(Inline, Qualification) {
    auto ell = compile("#pragma inline(f)\nint f(int i, ...){return i;}\n");
    EXPECT_TRUE(ell.has(1400)) << ell.r.out;
    EXPECT_TRUE(ell.common.records.empty());
    auto reg = compile("#pragma regsave f\nvoid f(void){}\nvoid g(void){}\n", 0x10);
    EXPECT_EQ(reg.r.exit_code, 1) << reg.r.out;
    ASSERT_EQ(reg.common.records.size(), 1u);
    EXPECT_EQ(reg.common.records[0][5], 3);   // f 1, its block 2, g 3
    auto sw = compile("int f(int i){switch(i){}return 0;}\n", 0x10);
    EXPECT_TRUE(sw.common.records.empty());
    EXPECT_FALSE(sw.has(1400));
    auto two = compile("#pragma inline(f, g)\nint f(int i){return i;}\nint g(int j){return j;}\n");
    EXPECT_EQ(two.r.exit_code, 1) << two.r.out;
    ASSERT_EQ(two.common.records.size(), 2u);
    EXPECT_EQ(two.common.records[0][5], 1);
    EXPECT_EQ(two.common.records[1][5], 4);   // f 1, its parameter 2, its block 3, g 4
    EXPECT_EQ(two.common.records[1][6], 0);
}

} // namespace
