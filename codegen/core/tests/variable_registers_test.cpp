// Variable registers beyond the optimizer's: the candidates of a
// function's webs, the register life notes, the moves (homes dropped,
// memory into free registers, parameters into their argument registers,
// registers into R0 and R1), the function row's lists in the table record,
// the replacement map and the switch-off by the pass word.
#include "codegen/core/tests/registers_g.h"
#include "codegen/core/tests/units_g.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace fixg;
using qztest::from_hex;

namespace {

// ---------------------------------------------------------------------
// Whole runs: OPT 1 with a hand-made allocation table
// ---------------------------------------------------------------------

// An allocation entry: lregno, pregno, type, symbols, areas.
Bytes ra_entry(std::uint16_t lgrg, std::uint16_t pyrg, std::uint8_t type, const std::vector<std::uint16_t>& symbols = {},
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& areas = {}) {
    Bytes b;
    host::put_be16(b, lgrg);
    host::put_be16(b, pyrg);
    host::put_u8(b, type);
    host::put_be16(b, static_cast<std::uint32_t>(symbols.size()));
    for (std::uint16_t s : symbols) host::put_be16(b, s);
    host::put_be32(b, static_cast<std::uint32_t>(areas.size()));
    for (auto [from, to] : areas) {
        host::put_be32(b, from);
        host::put_be32(b, to);
    }
    return b;
}

Bytes ra_function(std::uint16_t symbol, const Bytes& entries) {
    Bytes b;
    host::put_be16(b, symbol);
    host::put_u8(b, 0);
    append(b, entries);
    host::put_be16(b, 0);
    host::put_be16(b, symbol);
    return b;
}

// void f(void) {} with the webs of `entries`.
void web_unit(UnitRun& f, const Bytes& entries) {
    f.c.OPT = 1;
    f.c.CPU = 2;
    f.syms = cat(unit_function(1, "f", {}, 0x50), unit_block(2));
    f.S = 2;
    f.trees = UnitTrees().fun(1, 1, 2).end_fun(1).done();
    f.ra = ra_function(1, entries);
}

ltab_rec function_row(const UnitRun& f) {
    for (const ltab_rec& r : table_records(f.section(3)))
        if (r.kind == 12) return r;
    ADD_FAILURE() << "no function record";
    return {};
}

bool holds(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(VariableRegisters, HomeNothingReadsIsDropped) {
    UnitRun f;
    web_unit(f, ra_entry(1, 0xFFFF, 0x10));
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Name "f", then MEM_MTOR none, MEM_RTOR none, MEM_DELE {1}, MEM_RCHG none.
    EXPECT_TRUE(holds(f.section(3), from_hex("01 66  00  00  01 0001  00"))) << qztest::hex_dump(f.section(3));
    ltab_rec row = function_row(f);
    EXPECT_EQ(row.dele, std::vector<std::uint16_t>{1});
    // Nothing else was in the frame: it is empty.
    EXPECT_EQ(row.frame_size, 0u);

    // Pass-word bit 0x40 leaves the allocation as it is.
    UnitRun g;
    web_unit(g, ra_entry(1, 0xFFFF, 0x10));
    g.extra.C = 0x40;
    r = g.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(holds(g.section(3), from_hex("01 66  00 00 00 00"))) << qztest::hex_dump(g.section(3));
    EXPECT_EQ(function_row(g).frame_size, 2u);
}

TEST(VariableRegisters, AtMost255HomesDroppedAndTheFunctionCompiles) {
    UnitRun f;
    Bytes entries;
    for (std::uint16_t i = 1; i <= 300; ++i) append(entries, ra_entry(i, static_cast<std::uint16_t>(-i), 0x10));
    web_unit(f, entries);
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out.find("4641"), std::string::npos) << r.out;
    ltab_rec row = function_row(f);
    ASSERT_EQ(row.dele.size(), 255u);
    EXPECT_EQ(row.dele.front(), 1);
    EXPECT_EQ(row.dele.back(), 255);
    // The other homes stay, so the frame keeps every slot.
    EXPECT_EQ(row.frame_size, 600u);
}

// void f(int a) { <expression statement: ID 3 of web 1> } with the webs of
// `entries`, generated in this process with `selector` as the expression
// code.
qztest::RunResult run_with(UnitRun& f, const Bytes& entries, cg_selector selector) {
    f.c.OPT = 1;
    f.c.CPU = 2;
    f.syms = cat(cat(unit_function(1, "f", {{2, 0}}, 0x50), unit_var(2, 7, 0x10, "a")),
                 cat(unit_block(4, {{3, 0}}), unit_var(3, 5, 0x10, "v")));
    f.S = 4;
    f.trees = UnitTrees().fun(1, 1, 4).rec(N_ID, 2, from_hex("0003 FFFF 00")).end_fun(3).done();
    f.ra = ra_function(1, entries);
    return f.here(selector);
}

// The code uses R0-R3 and reads the two webs that share a slot: both
// move into R4.
TEST(VariableRegisters, WholeRunMovesWebsInMemoryIntoAFreeRegister) {
    UnitRun f;
    qztest::RunResult r = run_with(
        f, cat(ra_entry(1, 0xFFFF, 0x10, {3}, {{1, 1}}), ra_entry(2, 0xFFFF, 0x10, {3}, {{1, 1}})),
        [](cg_run& run, cg_node* root, std::uint16_t, std::uint16_t) {
            for (std::uint8_t reg : {0x80, 0x81, 0x82, 0x83}) {
                GET_KNRG(run, reg);
                FRE_REG(run, reg);
            }
            rv_cand_find(run, root, 0, 1);
            rv_cand_find(run, nullptr, 2, 1);
        });
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Name "f"; MEM_MTOR {1, R4} {2, R4}; the other lists empty.
    EXPECT_TRUE(holds(f.section(3), from_hex("01 66  02 0001 24 0002 24  00 00 00"))) << qztest::hex_dump(f.section(3));
    EXPECT_EQ(function_row(f).frame_size, 0u);
}

// The web in R4 holds the parameter that arrives in R0: it moves there.
TEST(VariableRegisters, WholeRunMovesAParameterIntoItsArgumentRegister) {
    UnitRun f;
    qztest::RunResult r = run_with(f, ra_entry(1, 0x0024, 0x10, {2}, {{1, 1}}),
                                   [](cg_run&, cg_node*, std::uint16_t, std::uint16_t) {});
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(holds(f.section(3), from_hex("01 66  00  01 24 20  00 00"))) << qztest::hex_dump(f.section(3));
}

// ---------------------------------------------------------------------
// In this process: the expression code's notes as a handler makes them
// ---------------------------------------------------------------------

// A function of the pass in its first expression, with the webs of the
// allocation table and its parameters (symbol, argument register).
struct WebPass : ExprPass {
    sym_entry fn;
    WebPass(int cpu, const std::vector<rgal_entry>& webs,
            const std::vector<std::pair<std::uint16_t, std::uint8_t>>& params = {})
        : ExprPass(cpu, 1) {
        run.rgalfg = 0;
        run.rgal = webs;
        run.funcs.assign(1, func_row());
        run.frame.row = 0;
        fn.list_first = static_cast<std::uint32_t>(run.lists.size());
        fn.list_count = static_cast<std::uint16_t>(params.size());
        for (auto [symbol, reg] : params) {
            sym_list_item item;
            item.number = symbol;
            item.argreg = reg;
            run.lists.push_back(item);
        }
        for (const rgal_entry& e : webs)
            if (e.pyrg > 0) run.frame.usage_var[static_cast<std::size_t>(e.pyrg & 0x0F)] |= usage_slices(static_cast<std::uint8_t>(e.pyrg));
        rv_begin(run, fn);
    }
    const func_row& row() const { return run.funcs[0]; }
};

rgal_entry web(std::int16_t lgrg, std::int16_t pyrg, std::uint8_t type, std::vector<life_range> life = {},
               std::vector<std::uint16_t> symbols = {}) {
    rgal_entry e;
    e.lgrg = lgrg;
    e.pyrg = pyrg;
    e.type = type;
    e.life = std::move(life);
    e.symbols = std::move(symbols);
    return e;
}

using moves = std::vector<std::pair<int, int>>;
moves pairs(const std::vector<ltab_mtor>& v) {
    moves m;
    for (const ltab_mtor& x : v) m.emplace_back(x.lgrg, x.reg);
    return m;
}
moves pairs(const std::vector<ltab_regmove>& v) {
    moves m;
    for (const ltab_regmove& x : v) m.emplace_back(x.from, x.to);
    return m;
}

// An int web in memory, read, on CPU code 2, whose function's code uses
// R0-R3 whole but never R4: it takes R4, and so does the web that shares
// its slot; the register is saved.
TEST(VariableRegisters, MemoryIntoTheFirstFreeRegister) {
    WebPass p(2, {web(1, -1, 0x10, {{1, 1, 0}}), web(2, -1, 0x10, {{2, 2, 0}}), web(3, -2, 0x10)});
    for (std::uint8_t r : {0x80, 0x81, 0x82, 0x83}) GET_KNRG(p.run, r);
    ASSERT_NE(rv_cand_find(p.run, nullptr, 1, 1), nullptr);
    ASSERT_NE(rv_cand_find(p.run, nullptr, 2, 1), nullptr);
    rv_alloc(p.run);
    EXPECT_EQ(pairs(p.row().mtor), (moves{{1, 0x24}, {2, 0x24}}));
    EXPECT_TRUE(p.row().rtor.empty());
    // Web 3 is never read: its home goes.
    EXPECT_EQ(p.row().dele, std::vector<std::uint16_t>{3});
    EXPECT_EQ(p.run.frame.usage_var[4], 0x00FF);
    EXPECT_TRUE(p.run.used_registers & 0x10);
}

// A web in R4 whose parameter arrives in R0 moves there; R4 is then free.
TEST(VariableRegisters, ParameterIntoItsArgumentRegister) {
    WebPass p(2, {web(1, 0x24, 0x10, {{1, 2, 0}}, {5})}, {{5, 0x20}});
    ASSERT_EQ(p.run.rv.cands.size(), 1u);
    EXPECT_EQ(p.run.rv.cands[0].pararg, 0x20);
    rv_alloc(p.run);
    EXPECT_EQ(pairs(p.row().rtor), (moves{{0x24, 0x20}}));
    EXPECT_EQ(p.run.frame.usage_var[4], 0);
    EXPECT_EQ(p.run.frame.usage_var[0] & 0x00FF, 0x00FF);
    EXPECT_EQ(p.run.rv.map[4 * 5 + 2], 0x20);   // R4 -> R0
    EXPECT_EQ(p.run.rv.map[4 * 5 + 0], 0x00);   // R4L -> R0L
    EXPECT_EQ(p.run.rv.map[4 * 5 + 3], 0x44);   // E4 stays

    // The allocation table follows at the function's end.
    rv_apply(p.run);
    EXPECT_EQ(p.run.rgal[0].pyrg, 0x20);
    EXPECT_EQ(p.run.rgal[0].operand.reg, 0x20);
}

// Where the code uses R0 during the web's life, the web goes to R1.
TEST(VariableRegisters, LivesDecideTheTarget) {
    WebPass p(2, {web(1, 0x24, 0x10, {{2, 4, 0}}, {5}), web(2, 0x25, 0x10, {{1, 6, 0}})}, {{5, 0x20}});
    p.run.expno = 3;
    GET_KNRG(p.run, 0x20);
    p.run.expno = 5;
    GET_KNRG(p.run, 0x21);
    rv_alloc(p.run);
    // The parameter's web cannot go to R0 while the code uses R0 (3); as any
    // web it then tries R0 and R1: R1 is free over 2-4. Web 2 overlaps R0's
    // use and, after the move, R1's.
    EXPECT_EQ(pairs(p.row().rtor), (moves{{0x24, 0x21}}));
}

// A parameter that arrives in R0 while its web is in E4. Where the code
// uses no other part of R4, the web moves to R0 (part and register change).
// Where the code also uses the register whole as ER4, renaming the web's
// part alone would leave those uses behind in a register that is then
// neither saved nor free: the web stays, whatever pass-word bit 0x02000000
// says about fixed uses.
TEST(VariableRegisters, FixedUseKeepsThePart) {
    for (std::uint32_t word : {0u, 0x02000000u}) {
        SCOPED_TRACE(word);
        WebPass free_register(3, {web(1, 0x44, 0x10, {{1, 1, 0}}, {5})}, {{5, 0x20}});
        free_register.run.pass_word = word;
        rv_alloc(free_register.run);
        EXPECT_EQ(pairs(free_register.row().rtor), (moves{{0x44, 0x20}}));

        WebPass used_whole(3, {web(1, 0x44, 0x10, {{1, 1, 0}}, {5})}, {{5, 0x20}});
        used_whole.run.pass_word = word;
        used_whole.run.reg_use[4] = 0x10;
        rv_alloc(used_whole.run);
        EXPECT_EQ(pairs(used_whole.row().rtor), moves{});
    }
}

TEST(VariableRegisters, CandidatesAndTheirCounts) {
    WebPass p(2, {web(1, -1, 0x10), web(2, -2, 0x12), web(3, -3, 0x30), web(4, -4, 0x18), web(5, 0x24, 0x40)});
    // Volatile and double webs are no candidates.
    ASSERT_EQ(p.run.rv.cands.size(), 3u);
    Nodes t(p);
    cg_node* id = t.make(0x10, N_ID);
    id->nnlreg = -1;
    rv_cand* c = rv_cand_find(p.run, id, 0, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ref, 1);
    c->set = 0xFFFE;
    rv_cand_find(p.run, id, 0, 2);
    rv_cand_find(p.run, id, 0, 2);
    EXPECT_EQ(c->set, 0xFFFF);
    EXPECT_EQ(rv_cand_find(p.run, nullptr, 4, 4)->lgrg, 4);
    EXPECT_FALSE(rv_cand_del(c));
    rv_cand_find(p.run, nullptr, 1, 3);
    EXPECT_TRUE(rv_cand_del(c));
    // A volatile ID and a node that is no ID find nothing.
    id->ntype = 0x12;
    EXPECT_EQ(rv_cand_find(p.run, id, 0, 4), nullptr);
    cg_node* plus = t.make(0x10, N_ADD);
    EXPECT_EQ(rv_cand_find(p.run, plus, 0, 4), nullptr);
    EXPECT_EQ(rv_cand_find(p.run, nullptr, 9, 4), nullptr);
    // Long webs are candidates only above class 0.
    WebPass q(1, {web(1, -1, 0x18), web(2, -2, 0x00)});
    EXPECT_EQ(q.run.rv.cands.size(), 1u);
}

struct note_case {
    const char* what;
    std::vector<std::array<std::uint32_t, 3>> notes;   // mode, register code, expression
    std::vector<life_range> r4;
};

TEST(VariableRegisters, LifeNotes) {
    const note_case cases[] = {
        {"extend", {{3, 0x24, 2}, {3, 0x24, 3}, {3, 0x24, 5}}, {{2, 3, 3}, {5, 5, 3}}},
        {"mark inside, then after", {{3, 0x24, 2}, {3, 0x24, 3}, {4, 0x44, 3}, {4, 0x04, 6}}, {{2, 6, 0xC | 3}}},
        {"mark with nothing before", {{4, 0x84, 4}}, {{0, 4, 0xF}}},
        {"second list joins at its close", {{6, 0x24, 7}, {3, 0x24, 1}, {7, 0x24, 9}}, {{0, 7, 3}, {1, 1, 3}}},
        {"free one register", {{3, 0x24, 2}, {2, 0x24, 0}, {3, 0x24, 8}}, {{8, 8, 3}}},
    };
    for (const note_case& c : cases) {
        SCOPED_TRACE(c.what);
        WebPass p(2, {});
        for (const auto& n : c.notes)
            reg_life_note(p.run, 0, static_cast<int>(n[0]), static_cast<std::uint8_t>(n[1]), nullptr, n[2]);
        const std::vector<life_range>& got = p.run.rv.life[4];
        ASSERT_EQ(got.size(), c.r4.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.r4[i].start) << i;
            EXPECT_EQ(got[i].end, c.r4[i].end) << i;
            EXPECT_EQ(got[i].parts, c.r4[i].parts) << i;
        }
    }
    // A given range, and no notes at all without an allocation.
    WebPass p(2, {});
    life_range held{3, 9, 0};
    reg_life_note(p.run, 0, 5, 0x15, &held, 9);
    ASSERT_EQ(p.run.rv.life[5].size(), 1u);
    EXPECT_EQ(p.run.rv.life[5][0].parts, 0x2);
    reg_life_note(p.run, 0, 0, 0, nullptr, 0);
    EXPECT_TRUE(p.run.rv.life[5].empty());
    p.run.rgalfg = 1;
    reg_life_note(p.run, 0, 3, 0x25, nullptr, 4);
    EXPECT_TRUE(p.run.rv.life[5].empty());
}

TEST(VariableRegisters, ReplacementMapRefusesTwoTargets) {
    WebPass p(2, {});
    rv_map_build(p.run, {{0x84, 0x80}, {0x25, 0x21}});
    EXPECT_EQ(p.run.rv.map[4 * 5 + 0], 0x00);   // ER4's parts all go along
    EXPECT_EQ(p.run.rv.map[4 * 5 + 3], 0x40);
    EXPECT_EQ(p.run.rv.map[5 * 5 + 1], 0x11);
    EXPECT_INTERNAL(rv_map_build(p.run, {{0x84, 0x80}, {0x24, 0x21}}), "4963");
    EXPECT_INTERNAL(rv_map_build(p.run, {{0x24, 0x80}}), "4963");
}

} // namespace

namespace {

struct group_case {
    const char* what;
    std::uint16_t mask;
    std::uint16_t fixed;
    std::vector<std::pair<int, int>> rtor;
    std::uint16_t result;
    std::vector<std::pair<int, int>> rchg;
};

TEST(SaveRegrouping, RunsOfSavedRegistersOnClass3) {
    const group_case cases[] = {
        {"R2 R3 R5: R4-R6", 0x2C2C, 0, {}, 0x7070, {{0x82, 0x84}, {0x83, 0x86}}},
        {"R2 R5: R2-R3", 0x2424, 0, {}, 0x0C0C, {{0x85, 0x83}}},
        {"R2 R3 R4 R6: R3 to R5", 0x5C5C, 0, {}, 0x7474, {{0x83, 0x85}}},
        {"R4 R5 R6 stay", 0x7070, 0, {}, 0x7070, {}},
        {"two bits: nothing", 0x0404, 0, {}, 0x0404, {}},
        {"R2 fixed: nothing moves", 0x2C2C, 0x0004, {}, 0x2C2C, {}},
        {"R4 renamed by a register move: not taken", 0x2C2C, 0, {{0x24, 0x20}}, 0x2C2C, {}},
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b(4, 1);
        b.run.funcs.assign(1, func_row());
        b.run.frame.row = 0;
        b.run.frame.fixed_mask = c.fixed;
        for (auto [from, to] : c.rtor)
            b.run.funcs[0].rtor.push_back({static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to)});
        std::uint16_t mask = c.mask;
        EXPECT_EQ(reg_save_group(b.run, mask), !c.rchg.empty());
        EXPECT_EQ(mask, c.result);
        EXPECT_EQ(pairs(b.run.funcs[0].rchg), c.rchg);
    }
}

// A called run-time routine takes its arguments in R0 up to the last
// register it destroys: calling it ties those registers to their numbers,
// so that the regrouping never renames the register the code loads for it.
TEST(SaveRegrouping, RegistersOfACalledRoutineStay) {
    for (int cpu : {4, 6}) {
        SCOPED_TRACE(cpu);
        Builder b(cpu, 1);
        b.run.funcs.assign(1, func_row());
        b.run.frame.row = 0;
        rt_ea(b.run, 0xC050);   // $MVN: size in ER2
        EXPECT_EQ(b.run.frame.fixed_mask & 0x0007, 0x0007);
        std::uint16_t mask = 0x2C2C;   // R2 R3 R5: R2 would go to R4
        EXPECT_FALSE(reg_save_group(b.run, mask));
        EXPECT_EQ(mask, 0x2C2C);
        EXPECT_TRUE(b.run.funcs[0].rchg.empty());
    }
    // Without the call the same registers are regrouped.
    Builder b(4, 1);
    b.run.funcs.assign(1, func_row());
    b.run.frame.row = 0;
    EXPECT_EQ(b.run.frame.fixed_mask, 0);
    std::uint16_t mask = 0x2C2C;
    EXPECT_TRUE(reg_save_group(b.run, mask));
    EXPECT_EQ(mask, 0x7070);
}

} // namespace
