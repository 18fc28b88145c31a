// The source listing and the .PRF records through the program.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Out {
    qztest::RunResult r;
    std::string lst;
    bool prf_exists = false;
    qztest::Bytes prf;
};

Out compile(const std::string& src, int sho, int wid = 132, int len = 60) {
    fixf::Fixture f;
    f.c.LIS = 1;
    f.c.SHO = static_cast<std::int16_t>(sho);
    f.c.WID = static_cast<std::int16_t>(wid);
    f.c.LEN = static_cast<std::int16_t>(len);
    f.source(src);
    Out o;
    o.r = f.run();
    if (f.dir.exists("t.lst")) o.lst = f.dir.read_text("t.lst");
    o.prf_exists = f.dir.exists("w/qz.PRF");
    if (o.prf_exists) o.prf = f.dir.read("w/qz.PRF");
    return o;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::stringstream in(s);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

TEST(Listing, PrfMode) {
    auto o = compile("int x;\n", 3);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    ASSERT_TRUE(o.prf_exists);
    qztest::Bytes want = qztest::from_hex("00 01 00 00 00 01 00 22");
    qztest::Bytes row = qztest::to_bytes("    1 t.c            1     int x;\n");
    want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(want.size(), 42u);
    EXPECT_TRUE(qztest::same_bytes(want, o.prf));
    EXPECT_EQ(o.lst, "");
}

TEST(Listing, FirstPage) {
    auto o = compile("\n\nint x;\n", 1);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = lines(o.lst);
    ASSERT_EQ(v.size(), 60u) << o.lst;
    EXPECT_NE(v[0].find("QZ"), std::string::npos) << v[0];
    EXPECT_EQ(v[1], "");
    EXPECT_EQ(v[2], "************ SOURCE LISTING ************");
    EXPECT_EQ(v[3], "");
    EXPECT_EQ(v[4], "FILE NAME: t.c");
    EXPECT_EQ(v[5], "");
    EXPECT_EQ(v[6].size(), 132u);
    EXPECT_EQ(v[6].substr(0, 26), "  Seq File        Line Pi ");
    EXPECT_EQ(v[9], "    3 t.c            3     int x;");
    for (std::size_t i = 10; i < v.size(); ++i) EXPECT_EQ(v[i], "") << i;
}

TEST(Listing, TabsAndWidth) {
    auto t = compile("\tx;\nabcde\tx;\n", 1);
    auto v = lines(t.lst);
    ASSERT_GE(v.size(), 9u);
    EXPECT_EQ(v[7].substr(27), std::string(8, ' ') + "x;");
    EXPECT_EQ(v[8].substr(27), "abcde   x;");
    std::string sixty = "int " + std::string(52, 'a') + "   ;";
    ASSERT_EQ(sixty.size(), 60u);
    auto w = compile(sixty + "\n", 1, 80);
    auto wl = lines(w.lst);
    ASSERT_GE(wl.size(), 9u) << w.lst;
    EXPECT_EQ(wl[7].size(), 80u) << wl[7];
    EXPECT_EQ(wl[8], std::string(26, ' ') + "+" + sixty.substr(53));
}

TEST(Listing, ExpansionMarks) {
    auto o = compile("#if 0\nint no;\n#endif\n#define N 1\nint x = N;\n", 0x10);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = lines(o.lst);
    bool skipped = false, expanded = false;
    for (const std::string& l : v) {
        if (l.size() > 27 && l.substr(27) == "int no;") skipped = l[23] == 'X';
        if (l.size() > 27 && l.substr(27) == "int x = N;") expanded = l[24] == 'E';
    }
    EXPECT_TRUE(skipped) << o.lst;
    EXPECT_TRUE(expanded) << o.lst;
}

} // namespace
