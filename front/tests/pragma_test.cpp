// Pragmas through the program: embedded assembly into .PRG, interrupt
// functions, sections and the abs16 list.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Out {
    qztest::RunResult r;
    qztest::Bytes sec3;
    bool prg = false;
    qztest::Bytes prg_bytes;
    bool has(int n) const {
        char a[16];
        std::snprintf(a, sizeof a, " %4d (", n);
        return r.out.find(a) != std::string::npos;
    }
};

Out compile(const std::string& src, int cpu = 1, int cod = 1) {
    fixf::Fixture f;
    f.c.CPU = static_cast<std::int16_t>(cpu);
    f.c.COD = static_cast<std::int16_t>(cod);
    f.source(src);
    Out o;
    o.r = f.run();
    o.sec3 = f.section(3);
    o.prg = f.dir.exists("w/qz.PRG");
    if (o.prg) o.prg_bytes = f.dir.read("w/qz.PRG");
    EXPECT_TRUE(f.scratch_left().empty());
    return o;
}

const char* kAsm = "#pragma asm\n NOP\n#pragma endasm\nint x;\n";

TEST(Pragma, AsmBlock) {
    auto o = compile(kAsm, 1, 2);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    ASSERT_TRUE(o.prg);
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("00 00 00 00 00 01 00 01 00 01 00 00 00 01 00 00 20 4E 4F 50 0A FF"), o.prg_bytes));
    auto ignored = compile(kAsm, 1, 1);
    EXPECT_EQ(ignored.r.exit_code, 5) << ignored.r.out;
    EXPECT_EQ(fixf::count_lines_ending(ignored.r, "1403 (W)  #PRAGMA ASM IGNORED"), 1) << ignored.r.out;
    EXPECT_FALSE(ignored.prg);
}

TEST(Pragma, Interrupt) {
    EXPECT_TRUE(compile("void f(void);\n#pragma interrupt f\n").has(2332));
    EXPECT_TRUE(compile("#pragma interrupt g(tn=4)\nvoid g(void) { }\n", 3).has(2336));
    EXPECT_TRUE(compile("#pragma interrupt h\n#pragma interrupt h\n").has(2333));
    auto ok = compile("#pragma interrupt h\nvoid h(void) { }\n", 3);
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
    // h's record: type 0xA0 and the empty interrupt clause at the end.
    qztest::Bytes want = qztest::from_hex("01 68 A0");
    auto it = std::search(ok.sec3.begin(), ok.sec3.end(), want.begin(), want.end());
    EXPECT_NE(it, ok.sec3.end()) << qztest::hex_dump(ok.sec3);
    EXPECT_EQ(ok.sec3.back(), 0) << qztest::hex_dump(ok.sec3);
}

TEST(Pragma, Sections) {
    std::string many;
    for (int i = 0; i < 65; ++i) many += "#pragma section S" + std::to_string(i) + "\n";
    auto o = compile(many + "int x;\n");
    EXPECT_EQ(fixf::count_lines_ending(o.r, "2352 (E)  SECTION NAME TABLE OVERFLOW"), 1) << o.r.out;
    auto v = compile("#pragma section XYZ\nint v;\n");
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 01 01 01 76 10 00 00 00"), v.sec3));
    auto a = compile("#pragma abs16 x\nint x;\n", 3);
    EXPECT_EQ(a.r.exit_code, 1) << a.r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 C3 01 01 78 10 00 00 04"), a.sec3));
    auto n = compile("#pragma abs16 x\nint x;\n", 1);
    EXPECT_TRUE(n.has(1401));
    EXPECT_TRUE(compile("#pragma once\nint x;\n").has(2001));
}

} // namespace
