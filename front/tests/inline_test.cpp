// In-line function capture: the common section's inline list.
#include "front/tests/fixture_f.h"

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
    if (o.r.exit_code != 9) EXPECT_TRUE(parse_common(f.section(2), o.common));
    return o;
}

TEST(Inline, PragmaInline) {
    auto sw = compile("#pragma inline(f)\nint f(int i){switch(i){}return 0;}\n");
    EXPECT_EQ(sw.r.exit_code, 5) << sw.r.out;
    EXPECT_TRUE(sw.has(1400));
    EXPECT_TRUE(sw.common.records.empty());
    auto ok = compile("#pragma inline(f)\nint f(int i){return i;}\n");
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
    ASSERT_EQ(ok.common.records.size(), 1u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 09 00 01 00"), ok.common.records[0]));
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
    ASSERT_EQ(small.common.records.size(), 1u);
    EXPECT_EQ(small.common.records[0][6], 1);
    auto big = compile(body_with(18), 0x10);
    EXPECT_TRUE(big.common.records.empty());
    auto off = compile(body_with(3), 0);
    EXPECT_TRUE(off.common.records.empty());
}

TEST(Inline, Messages) {
    EXPECT_TRUE(compile("int f(void){return 0;}\n#pragma inline(f)\n").has(2381));
    std::string many = "#pragma inline(";
    for (int i = 0; i < 64; ++i) many += (i ? ",n" : "n") + std::to_string(i);
    auto o = compile(many + ")\nint x;\n");
    EXPECT_EQ(o.r.exit_code, 9);
    EXPECT_TRUE(o.has(3006));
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
