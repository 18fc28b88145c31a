// The debug-information file through the program.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Out {
    qztest::RunResult r;
    bool exists = false;
    qztest::Bytes dbf;
};

Out compile(const std::string& src, int deb = 1, int cod = 1) {
    fixf::Fixture f;
    f.c.DEB = static_cast<std::int16_t>(deb);
    f.c.COD = static_cast<std::int16_t>(cod);
    f.source(src);
    Out o;
    o.r = f.run();
    o.exists = f.dir.exists("w/qz.DBF");
    if (o.exists) o.dbf = f.dir.read("w/qz.DBF");
    return o;
}

bool contains(const qztest::Bytes& b, const std::string& hex) {
    qztest::Bytes w = qztest::from_hex(hex);
    return std::search(b.begin(), b.end(), w.begin(), w.end()) != b.end();
}

TEST(DebugInfo, IntAtFileLevel) {
    auto o = compile("int x;\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    ASSERT_TRUE(o.exists);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("32 06 00 00 00 00 34 14 01 00 01 01 78 02 00 00 00 02 00 01 00 01 "
                                                    "00 00 00 01 36 03 00 44 08 03 00 00 00 02 3F 36 03 80 32 05 80 00 00"),
                                   o.dbf));
}

TEST(DebugInfo, PointerAndArray) {
    auto p = compile("char *p;\n");
    EXPECT_TRUE(contains(p.dbf, "36 03 00 44 08 02 00 00 00 01 3F 50 02 36 03 80")) << qztest::hex_dump(p.dbf);
    auto a = compile("int a[3][4];\n");
    // 29 bytes as the length byte says: two 11-byte dimension entries.
    EXPECT_TRUE(contains(a.dbf, "4E 1D 00 00 00 02 02 00 00 00 00 00 03 00 00 00 00 01 00 00 00 00 00 04 00 00 00 00 01"))
        << qztest::hex_dump(a.dbf);
}

TEST(DebugInfo, FunctionScopesAndErrors) {
    auto f = compile("int f(void) { return 0; }\n");
    EXPECT_TRUE(contains(f.dbf, "32 06 03 00 01 01")) << qztest::hex_dump(f.dbf);
    EXPECT_TRUE(contains(f.dbf, "32 05 83 00 01")) << qztest::hex_dump(f.dbf);
    auto e = compile("int x;\nint y = ;\nint z;\n");
    EXPECT_EQ(e.r.exit_code, 7);
    EXPECT_TRUE(contains(e.dbf, "01 78"));
    EXPECT_FALSE(contains(e.dbf, "01 7A")) << qztest::hex_dump(e.dbf);
    EXPECT_FALSE(contains(e.dbf, "32 05 80 00 00"));
    EXPECT_FALSE(compile("int x;\n", 0, 1).exists);
    EXPECT_FALSE(compile("int x;\n", 1, 2).exists);
}

} // namespace
