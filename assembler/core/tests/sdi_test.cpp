// Span-dependent size optimisation through the library: the location maps,
// and small programs run through pass 1, the sweeps and pass 2.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/isa.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

// Brings the shared run record back to the state before pass 1, with the default section open.
// State left in `as` by one test would otherwise reach the next, so each test here starts with
// this, directly or through run(). The placement hooks are set only for an optimising run; without
// it they stay empty.
void fresh(const char* cpu, bool optimize)
{
    as.status = AsStatus{};
    as.opt = AsOptions{};
    as.opt.optimize = optimize ? 1 : 0;
    as.placement = optimize ? as_sdi_placement() : AsPlacement{};
    as_cpu_reset(as);
    as_cpu_option(as, cpu);
    as_symbols_reset(as);
    as_sections_reset(as);
    as_sdi_reset(as);
    as_sym_first_use(as);
    as_open_default_section(as);
}

struct Line {
    std::string label, op, operands;
};

// Runs the lines through pass 1, the optimiser and pass 2, and returns the
// final code of the default section.
qztest::Bytes run(const char* cpu, bool optimize, const std::vector<Line>& lines,
                  std::vector<int>* msgs = nullptr)
{
    // This wipes all symbols, so a test that must declare one beforehand cannot use run().
    fresh(cpu, optimize);
    std::vector<AsInsn> insns;
    for (const Line& l : lines) {
        // The label is defined before the instruction is sized, so it gets the address where the
        // instruction starts. A line with a label alone takes no space.
        if (!l.label.empty()) as_sym_lookup_name(as, SYM_DEFINE, l.label);
        if (l.op.empty()) continue;
        // The operation is handed on through `as`, not through an argument, so the operands of
        // this line must be assembled before the next operation is classified.
        as_classify_operation(as, l.op, nullptr);
        AsInsn insn;
        as_assemble_insn_text(as, l.operands, insn);
        // Pass 1 sizes are provisional for instructions with a span: a store that ends up as two
        // bytes can count as six here.
        as.sect.loc.lo += insn.size;
        insns.push_back(insn);
    }
    as_save_location(as);
    if (optimize) as_sdi_optimize(as);
    as.status.pass = 2;
    // Pass 2 counts from 0 again, now with final sizes. The rewrite comes before the encoding and
    // the advance, since both must see the size it settles on.
    as.sect.loc = AsValue{};
    qztest::Bytes out;
    for (AsInsn& insn : insns) {
        if (optimize && insn.span) as_sdi_rewrite(as, insn);
        EncodedInsn e = as_finish_insn(as, insn);
        out.insert(out.end(), e.code.begin(), e.code.end());
        as.sect.loc.lo += insn.size;
    }
    if (msgs)
        for (const auto& m : as.status.messages) msgs->push_back(m.number);
    return out;
}

std::vector<Line> nops(int n)
{
    return std::vector<Line>(static_cast<std::size_t>(n), Line{"", "NOP", ""});
}

qztest::Bytes nop_bytes(int n) { return qztest::Bytes(static_cast<std::size_t>(2 * n), 0); }

TEST(Sdi, DeltaMap)
{
    fresh("V20XA", true);
    std::int32_t item = as_sdi_current_item(as);
    as.sect.loc = AsValue{0, 100};
    as_sdi_close_item(as);
    // From here on a location after 10 moves by -2, while 10 itself, where the change is recorded,
    // stays: 20 gives 18 and the end 100 gives 98.
    as_sdi_add_delta(as, item, AsValue{0, 10}, -2);
    EXPECT_EQ(as_sdi_map(as, item, AsValue{0, 5}).lo, 5u);
    EXPECT_EQ(as_sdi_map(as, item, AsValue{0, 10}).lo, 10u);
    EXPECT_EQ(as_sdi_map(as, item, AsValue{0, 20}).lo, 18u);
    EXPECT_EQ(as_sdi_map(as, item, AsValue{0, 100}).lo, 98u);

    // An ALIGN 4 item after it: the fill grows back, the label after the
    // ALIGN moves by the net change only.
    as_sdi_new_item(as, SDI_ALIGN, AsValue{0, 4}, AsValue{0, 100});
    std::int32_t align = as_sdi_current_item(as);
    as.sect.loc = AsValue{0, 150};
    as_sdi_close_item(as);
    // An ORG item absorbs every change.
    as.sect.loc = AsValue{0, 400};
    as_sdi_new_item(as, SDI_ORG);
    std::int32_t org = as_sdi_current_item(as);
    as.sect.loc = AsValue{0, 420};
    as_sdi_close_item(as);
    as_sdi_add_delta(as, item, AsValue{0, 12}, 0);   // recompute the carries
    // The item before now ends at 98, and aligning that to 4 gives 100 again: the fill takes up
    // the 2 bytes and the label does not move.
    EXPECT_EQ(as_sdi_map(as, align, AsValue{0, 100}).lo, 100u);
    EXPECT_EQ(as_sdi_map(as, org, AsValue{0, 410}).lo, 410u);
    // Another shrink of 2: the ALIGN's location becomes 96, already aligned,
    // so the stretch after it moves by -4.
    as_sdi_add_delta(as, item, AsValue{0, 30}, -2);
    EXPECT_EQ(as_sdi_map(as, item, AsValue{0, 100}).lo, 96u);
    EXPECT_EQ(as_sdi_map(as, align, AsValue{0, 120}).lo, 116u);
    EXPECT_EQ(as_sdi_map(as, org, AsValue{0, 410}).lo, 410u);
}

TEST(Sdi, TooManyItemsIsFatal)
{
    // The exit happens in a child process, so the test program lives on and its `as` keeps its
    // state. 70000 is well past the 65535 items a section may have.
    EXPECT_EXIT(
        {
            fresh("V20XA", true);
            for (int i = 0; i < 70000; ++i) as_sdi_new_item(as, SDI_ORG);
        },
        ::testing::ExitedWithCode(4), "");
}

TEST(Sdi, BranchToItself)
{
    // The branch ends at 4 and goes back to 0, so the byte is -4 (FC), with or without the
    // optimiser.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 40 FC"),
                                   run("V20XA", true, {{"L1", "NOP", ""}, {"", "BRA", "L1"}})));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 40 FC"),
                                   run("V20XA", false, {{"L1", "NOP", ""}, {"", "BRA", "L1"}})));
}

TEST(Sdi, BackwardBranches)
{
    // 50 NOPs leave the target within the -128 of a signed byte. The 100 NOPs of the second
    // program do not, so that branch keeps its 16-bit displacement.
    std::vector<Line> near = {{"L", "", ""}};
    std::vector<Line> body = nops(50);
    near.insert(near.end(), body.begin(), body.end());
    near.push_back({"", "BRA", "L"});
    qztest::Bytes want = nop_bytes(50);
    want.push_back(0x40);
    want.push_back(0x9A);   // 0 - 102
    EXPECT_TRUE(qztest::same_bytes(want, run("V20XA", true, near)));

    std::vector<Line> far = {{"L", "", ""}};
    body = nops(100);
    far.insert(far.end(), body.begin(), body.end());
    far.push_back({"", "BRA", "L"});
    want = nop_bytes(100);
    for (std::uint8_t b : qztest::from_hex("58 00 FF 34")) want.push_back(b);   // 0 - 204
    EXPECT_TRUE(qztest::same_bytes(want, run("V20XA", true, far)));
}

TEST(Sdi, ForwardBranchShrinksInSecondSweep)
{
    // With both branches at four bytes T is at 132. Shrinking BRA T alone would leave a
    // displacement of 130 - 2 = 128, one too many. Once BRA U is short, T ends up at 128 and the
    // displacement is 126 (7E).
    std::vector<Line> p = {{"", "BRA", "T"}, {"", "BRA", "U"}, {"U", "", ""}};
    std::vector<Line> body = nops(62);
    p.insert(p.end(), body.begin(), body.end());
    p.push_back({"T", "NOP", ""});
    qztest::Bytes want = qztest::from_hex("40 7E 40 00");
    qztest::Bytes tail = nop_bytes(63);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_TRUE(qztest::same_bytes(want, run("V20XA", true, p)));
}

TEST(Sdi, ImportedTargetKeepsItsSize)
{
    std::vector<Line> p = {{"", "BRA", "X"}, {"", "NOP", ""}};
    // X is declared imported before the lines.
    qztest::Bytes b;
    {
        // The steps of run() are repeated here because its own call of fresh() would drop the
        // imported X again.
        fresh("V20XA", true);
        SymLookup x = as_sym_lookup_name(as, SYM_MENTION, "X");
        // The flag must be set before the BRA is assembled, or X would be a plain undefined name
        // at that point.
        x.node->flags |= SYM_IMPORTED;
        std::vector<AsInsn> insns;
        for (const Line& l : p) {
            as_classify_operation(as, l.op, nullptr);
            AsInsn insn;
            as_assemble_insn_text(as, l.operands, insn);
            as.sect.loc.lo += insn.size;
            insns.push_back(insn);
        }
        as_save_location(as);
        as_sdi_optimize(as);
        as.status.pass = 2;
        as.sect.loc = AsValue{};
        for (AsInsn& insn : insns) {
            if (insn.span) as_sdi_rewrite(as, insn);
            EncodedInsn e = as_finish_insn(as, insn);
            b.insert(b.end(), e.code.begin(), e.code.end());
            as.sect.loc.lo += insn.size;
        }
    }
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("58 00 00 00 00 00"), b));
}

TEST(Sdi, AbsoluteStoreShrinks)
{
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("38 10"),
                                   run("V20XA", true, {{"", "MOV.B", "R0L,@H'FFFF10"}})));
    // H'1234 is outside the 8-bit range at the top of the address space, so the store stops at the
    // 16-bit form.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6A 88 12 34"),
                                   run("V20XA", true, {{"", "MOV.B", "R0L,@H'1234"}})));
    // On V10 the short range is at the top of a 16-bit space: H'FF10 fits it and H'1000 does not.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("38 10 6A 88 10 00"),
                                   run("V10", true, {{"", "MOV.B", "R0L,@H'FF10"}, {"", "MOV.B", "R0L,@H'1000"}})));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("28 10"), run("V480A", true, {{"", "MOV.B", "@H'FFFFFF10,R0L"}})));
    // H'FFFF8000 is the lowest address that a sign-extended 16-bit field reaches at the top of the
    // 32-bit space: 8000 extends to FFFF8000.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("01 00 6B 01 80 00"),
                                   run("V480A", true, {{"", "MOV.L", "@H'FFFF8000,ER1"}})));
    // An explicit size fixes the form.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6A 88 FF 10"),
                                   run("V20XA", true, {{"", "MOV.B", "R0L,@H'FFFF10:16"}})));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6F 10 00 04"),
                                   run("V20XA", true, {{"", "MOV.W", "@(4,ER1),R0"}})));
    // Only the address part, 12 34, varies in size; the operation word 70 30 with the bit number 3
    // follows it.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6A 18 12 34 70 30"),
                                   run("V480A", true, {{"", "BSET", "#3,@H'1234"}})));
}

TEST(Sdi, SectionEndFollowsTheSizes)
{
    run("V20XA", true, {{"", "MOV.B", "R0L,@H'FFFF10"}, {"", "MOV.B", "R0L,@H'FFFF20"}});
    // run() leaves its state in `as`, so the section can still be asked for its end: two stores of
    // 2 bytes each, not the 6 + 6 of pass 1.
    EXPECT_EQ(as_section_end(as, as.sect.current).lo, 4u);
}

}  // namespace

namespace {

TEST(Sdi, DefinitionsFollowTheSizes)
{
    // D .EQU L2-L1 around a shrinking store is 2 after optimisation.
    fresh("V20XA", true);
    as_sym_lookup_name(as, SYM_DEFINE, "L1");
    as_classify_operation(as, "MOV.B", nullptr);
    AsInsn insn;
    as_assemble_insn_text(as, "R0L,@H'FFFF10", insn);
    as.sect.loc.lo += insn.size;
    as_sym_lookup_name(as, SYM_DEFINE, "L2");
    OperandDesc d;
    as_expr_parse(as, PM_DIRECTIVE, "L2-L1", d);
    // The store still has its pass 1 size of 6 bytes here, and that is the value first given to D.
    EXPECT_EQ(d.value.s64(), 6);
    SymLookup eq = as_sym_lookup_name(as, SYM_DECLARE, "D");
    eq.node->flags |= SYM_EQU | SYM_DEFINED;
    eq.node->value = d.value;
    // The value alone would stay 6. The elements of L2-L1 are saved with the symbol so that D can
    // follow its labels when they move.
    as_sdi_save_definition(as, eq.node, d.elems);
    as_save_location(as);
    as_sdi_optimize(as);
    as.status.pass = 2;
    OperandDesc again;
    as_expr_parse(as, PM_DIRECTIVE, "D", again);
    EXPECT_EQ(again.value.s64(), 2);
}

}  // namespace
