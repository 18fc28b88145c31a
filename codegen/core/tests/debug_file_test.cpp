// qzgen's debug location file ".DBG" on fixture G: when it is made, the
// records of parameters, locals and webs, and its buffered writer.
#include "codegen/core/tests/builder_g.h"

#include <gtest/gtest.h>

using fixg::Bytes;
using fixg::Fixture;
using fixg::Trees;
using fixg::u16;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

Bytes hex(const std::string& h) { return from_hex(h); }
Bytes cat(Bytes a, const Bytes& b) { return fixg::cat(std::move(a), b); }

// Functions `first`, `first` + 1 ... each with the body block numbered
// after all the functions: FUN, BLOCK, E_BLOCK.
Bytes function_trees(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& functions) {
    Trees t;
    t.add(N_FILE);
    for (const auto& [fun, block] : functions) t.add(N_FUN, u16(fun)).add(N_BLOCK, u16(block)).add(N_E_BLOCK);
    t.add(N_E_FILE);
    return t.bytes;
}

// void name(void), global, section 0.
Bytes void_function(std::uint16_t number, const std::string& name) {
    Bytes b = u16(number);
    b = cat(b, hex("0000 01"));
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return cat(b, hex("48 00 01 00 50 00 00"));
}

// A block with members {symbol, flag}.
Bytes block(std::uint16_t number, const std::vector<std::uint16_t>& members) {
    Bytes b = cat(u16(number), hex("0000 0A 00 00 00 00 00 0000"));
    b = cat(b, u16(static_cast<std::uint32_t>(members.size())));
    for (std::uint16_t m : members) b = cat(cat(b, u16(m)), hex("00"));
    return b;
}

Bytes variable(std::uint16_t number, std::uint8_t kind, char name, std::uint8_t type, std::uint32_t size = 0) {
    Bytes b = cat(u16(number), hex("0000"));
    b.push_back(kind);
    b.push_back(1);
    b.push_back(static_cast<std::uint8_t>(name));
    b.push_back(type);
    if (cg_aggregate_type(type)) host::put_be32(b, size);
    return cat(b, hex("00 00 00"));
}

TEST(DebugFile, MadeOnlyForMachineCodeWithDebugInformation) {
    Fixture f;
    f.c.DEB = 1;
    f.syms = cat(cat(cat(void_function(1, "f"), void_function(2, "g")), block(3, {})), block(4, {}));
    f.S = 4;
    f.trees = function_trees({{1, 3}, {2, 4}});
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    ASSERT_TRUE(f.dir.exists("w/q.DBG"));
    EXPECT_TRUE(same_bytes(Bytes(8, 0), f.dir.read("w/q.DBG")));

    // No function: an empty file.
    Trees t;
    t.add(N_FILE).add(N_E_FILE);
    f.trees = t.bytes;
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    ASSERT_TRUE(f.dir.exists("w/q.DBG"));
    EXPECT_TRUE(f.dir.read("w/q.DBG").empty());

    // Assembly output, or no debug information: no file.
    f.trees = function_trees({{1, 3}, {2, 4}});
    f.c.COD = 2;
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_FALSE(f.dir.exists("w/q.DBG"));
    f.c.COD = 1;
    f.c.DEB = 0;
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_FALSE(f.dir.exists("w/q.DBG"));
}

TEST(DebugFile, ParametersOnTheStack) {
    Fixture f;
    f.c.DEB = 1;
    f.c.CPU = 0;
    // int f(char a, int b)
    Bytes fn = hex("0002 0000 01 01 66 48 00 01 00 10 02 02 0003 00 0004 00");
    f.syms = cat(cat(cat(fn, variable(3, 7, 'a', 0x00)), variable(4, 7, 'b', 0x10)), block(5, {}));
    f.S = 5;
    f.trees = function_trees({{2, 5}});
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("0002 0A 0E 0003 06 00000005 00 00 0A 0E 0004 06 00000006 00 00 0000"),
                           f.dir.read("w/q.DBG")));

    // A third parameter beyond the prototype's count is marked.
    fn = hex("0002 0000 01 01 66 48 00 01 00 10 01 02 0003 00 0004 00");
    f.syms = cat(cat(cat(fn, variable(3, 7, 'a', 0x00)), variable(4, 7, 'b', 0x10)), block(5, {}));
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("0002 0A 0E 0003 06 00000005 00 00 0A 0E 0004 06 00000006 01 00 0000"),
                           f.dir.read("w/q.DBG")));
}

TEST(DebugFile, ParametersInArgumentRegisters) {
    Fixture f;
    f.c.DEB = 1;
    f.c.CPU = 1;
    // int f(int a, int b) with b's address taken: a is held in its
    // variable register R5 and arrived in R0, b is stored to its frame
    // home.
    Bytes fn = hex("0002 0000 01 01 66 48 00 01 00 10 02 02 0003 00 0004 01");
    f.syms = cat(cat(cat(fn, variable(3, 7, 'a', 0x10)), variable(4, 7, 'b', 0x10)), block(5, {}));
    f.S = 5;
    f.trees = function_trees({{2, 5}});
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("0002 08 0E 0003 01 25 00 C0 20 0B 0E 0004 06 FFFFFFFE 00 C0 21 0000"),
                           f.dir.read("w/q.DBG")));
}

TEST(DebugFile, LocalsBlockByBlock) {
    Fixture f;
    f.c.DEB = 1;
    f.c.CPU = 1;
    // void f(void) { char x; register int i; { long y; } }
    Bytes body = cat(u16(3), hex("0000 0A 00 00 00 00 00 0001 0004 0002 0005 00 0006 00"));
    f.syms = cat(cat(cat(cat(cat(void_function(2, "f"), body), block(4, {7})), variable(5, 5, 'x', 0x00)),
                     variable(6, 6, 'i', 0x10)),
                 variable(7, 5, 'y', 0x18));
    f.S = 7;
    Trees t;
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_BLOCK, u16(4)).add(N_E_BLOCK).add(N_E_BLOCK).add(N_E_FILE);
    f.trees = t.bytes;
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("0003 08 00 0005 06 FFFFFFFF 05 00 0006 01 25 08 00 0007 06 FFFFFFFA 0000"),
                           f.dir.read("w/q.DBG")));
}

TEST(DebugFile, WebsOfAnAllocation) {
    Fixture f;
    f.c.DEB = 1;
    f.c.CPU = 1;
    f.c.OPT = 1;
    // void f(void) { char x; char a[4]; } with a web in R4 and one spilled.
    f.syms = cat(cat(cat(void_function(2, "f"), block(3, {4, 5})), variable(4, 5, 'x', 0x00)),
                 variable(5, 5, 'a', 0x80, 4));
    f.S = 5;
    f.trees = function_trees({{2, 3}});
    f.ra = hex("0002 00  0001 0024 10 0000 00000000  0002 FFFF 10 0000 00000000  0000 0002");
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("0001 08 00 0005 06 FFFFFFFA  0002 04 0001 01 24 07 0002 06 FFFFFFFE"),
                           f.dir.read("w/q.DBG")));
}

TEST(DebugFile, StoppedPassLeavesNoFile) {
    Fixture f;
    f.c.DEB = 1;
    f.syms = cat(void_function(1, "f"), block(3, {}));
    f.S = 3;
    f.trees = function_trees({{1, 3}});
    // A bad initial value after the function stops the pass.
    f.inits = hex("0001 F0");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 11) << r.out;
    EXPECT_FALSE(f.dir.exists("w/q.DBG"));
    EXPECT_TRUE(f.scratch_left().empty());
}

TEST(DebugFile, BufferedWriterNeverSplitsARecord) {
    fixg::Builder b;
    b.ctl.DEB = 1;
    b.ctl.dbg_name = b.dir.file("q.DBG");
    Bytes big(1020, 0x11), small(8, 0x22);
    dbg_var_write(b.run, big.size(), big.data());
    ASSERT_TRUE(b.dir.exists("q.DBG"));
    EXPECT_EQ(b.dir.read("q.DBG").size(), 0u);
    dbg_var_write(b.run, small.size(), small.data());
    EXPECT_TRUE(same_bytes(big, b.dir.read("q.DBG")));
    dbg_var_write(b.run, 4, small.data());
    EXPECT_EQ(b.dir.read("q.DBG").size(), 1020u);
    dbg_finish(b.run, 0);
    EXPECT_EQ(b.run.dbg_out, nullptr);
    EXPECT_TRUE(same_bytes(cat(cat(big, small), Bytes(4, 0x22)), b.dir.read("q.DBG")));
}

} // namespace
