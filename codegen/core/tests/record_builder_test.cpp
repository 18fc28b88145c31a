// The record builder and the buffer flush, in this process on a control
// block of fixture G's values: records, operands, short branches, the
// location and table streams, labels and run-time routine operands.
#include "codegen/core/expression_seam.h"
#include "codegen/core/tests/builder_g.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

using fixg::Builder;
using fixg::Bytes;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// In a death test's child: the pass prints its messages on standard
// output, which the parent reads only through standard error.
void messages_to_stderr() {
    // Text buffered before the redirect belongs to the old standard output, so it is flushed
    // first; otherwise it would come out on standard error and mix with the message the test
    // matches.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The buffer holds 256 records, and only a further one forces a write. Each word move between
// registers takes 11 bytes: one for the operation, two of flags, four for the expression number
// and two for each operand. The 257th record stays buffered, which leaves one record and its two
// operands live.
TEST(OutCode, The257thRecordFlushesTheBufferFirst) {
    Builder b(3, 1);
    for (int i = 0; i < 256; ++i) b.mov_w(0x20, 0x21);
    EXPECT_TRUE(b.code().empty());
    b.mov_w(0x20, 0x21);
    EXPECT_EQ(b.code().size(), 256u * 11);
    EXPECT_EQ(b.run.buffered, 1);
    EXPECT_EQ(b.run.ea_pool.live(), 2u);   // the written records gave their operands back
}

// Without optimisation the flush deletes a register load overwritten at
// once; with it the improver's pass does that, and the flush keeps both.
TEST(OutCode, RedundancyRulesRunOnlyWithoutOptimisation) {
    for (int opt : {0, 1}) {
        Builder b(3, opt);
        // The source comes first, so both moves load 0x20 and nothing reads the first value before
        // the second replaces it.
        b.mov_w(0x21, 0x20);
        b.mov_w(0x22, 0x20);
        b.flush();
        Bytes expect = opt == 0 ? from_hex("0C 0012 00000000 00 22 00 20")
                                : from_hex("0C 0012 00000000 00 21 00 20  0C 0012 00000000 00 22 00 20");
        EXPECT_TRUE(same_bytes(expect, b.code())) << opt;
        EXPECT_EQ(b.run.ea_pool.live(), 0u) << opt;   // the deleted record's operands went back
    }
}

// The branch is built before its label exists, so its distance can only be filled in at the flush.
// Each register move counts as two bytes of machine code: 63 moves give 126, the 7E at the end of
// the branch record.
TEST(OutCode, ShortBranchWithinOneFlush) {
    Builder b(3, 1);
    b.run.expno = 5;
    std::uint16_t s = slabel_new(b.run);
    EXPECT_EQ(s, 0xC101);
    b.out(mk_code(b.run, op_branch, 7, s, nullptr, nullptr));
    for (int i = 0; i < 63; ++i) b.mov_w(0x20, 0x21);
    b.out(mk_code(b.run, op_label, 0, s, nullptr, nullptr));
    b.flush();
    Bytes code = b.code();
    // Nine bytes for the branch record, 63 moves of 11 bytes and four for the label record.
    ASSERT_EQ(code.size(), 9u + 63 * 11 + 4);
    EXPECT_TRUE(same_bytes(from_hex("47 0009 00000005 80 7E"), Bytes(code.begin(), code.begin() + 9)));
    EXPECT_TRUE(same_bytes(from_hex("FC 04 C101"), Bytes(code.end() - 4, code.end())));
    // The moves inside the span are marked vol.
    EXPECT_EQ(code[9 + 2], 0x1A);
    // A short label is resolved inside the flush, so it leaves nothing in the location or table
    // stream.
    EXPECT_TRUE(b.locations().empty());
    EXPECT_TRUE(b.table().empty());
    // Nothing pending after the flush: S_labels start again.
    EXPECT_EQ(slabel_new(b.run), 0xC101);
    EXPECT_EQ(slabel_new(b.run), 0xC102);
}

TEST(OutCodeDeath, ShortBranchLimits) {
    // One move more than in ShortBranchWithinOneFlush makes the distance 64 * 2 = 128, one past
    // the 127 that a signed byte can hold.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(3, 1);
            std::uint16_t s = slabel_new(b.run);
            b.out(mk_code(b.run, op_branch, 7, s, nullptr, nullptr));
            for (int i = 0; i < 64; ++i) b.mov_w(0x20, 0x21);
            b.out(mk_code(b.run, op_label, 0, s, nullptr, nullptr));
            b.flush();
        },
        ::testing::ExitedWithCode(11), "       t.c       4618 \\(\\?\\)  INTERNAL ERROR\n");
    // Four branches go to four different short labels, and none of the labels is placed before the
    // flush.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(3, 1);
            for (int i = 0; i < 4; ++i) b.out(mk_code(b.run, op_branch, 6, slabel_new(b.run), nullptr, nullptr));
            b.flush();
        },
        ::testing::ExitedWithCode(11), "       t.c       4617 \\(\\?\\)  INTERNAL ERROR\n");
}

TEST(MkCodeDeath, SizesAndStack) {
    // Size 2 is the long form, which a register move cannot have on class 0.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(1, 0);
            mk_code(b.run, op_mov, 2, 0, b.reg(0x20), b.reg(0x21));
        },
        ::testing::ExitedWithCode(11), "       t.c       4627 \\(\\?\\)  INTERNAL ERROR\n");
    // The constant is 4, and nothing has raised the stack offset beforehand.
    // StackAdjustmentsEveryClassAccepts passes the same operation with 2 and an offset of 6.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(1, 0);
            mk_code(b.run, 0x0B, 1, 0, mk_ea(b.run, ea_imm, CMISC, 0, 0, 4), b.reg(0x27));
        },
        ::testing::ExitedWithCode(11), "       t.c       4629 \\(\\?\\)  INTERNAL ERROR\n");
    // SectionsAndRoutines uses section 259 without error; 260 is the first number refused here.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(1, 0);
            b.out(mk_code(b.run, op_section, 0, 260, nullptr, nullptr));
            b.flush();
        },
        ::testing::ExitedWithCode(11), "       t.c       4602 \\(\\?\\)  INTERNAL ERROR\n");
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(1, 0);
            rt_ea(b.run, 0xC072);
        },
        ::testing::ExitedWithCode(11), "       t.c       4626 \\(\\?\\)  INTERNAL ERROR\n");
    // Running out of labels ends with exit code 9 and an (F) message, unlike the internal errors
    // above, which exit with 11.
    EXPECT_EXIT(
        {
            messages_to_stderr();
            Builder b(1, 0);
            b.run.label_counter = 2048;
            label_new(b.run);
        },
        ::testing::ExitedWithCode(9), "       t.c       3016 \\(F\\)  INTERNAL LABEL OVERFLOW\n");
}

// Without a frame pointer, stack operands are addressed from a register that moves, so the run
// keeps a count of the bytes pushed. An operand given as displacement 4 after a two-byte push is
// written as 4 + 2 = 6. The order of the mk_code calls therefore decides the displacements.
TEST(MkCode, StackTrackingWithoutAFramePointer) {
    Builder b(3, 1);
    b.out(mk_code(b.run, op_push, 1, 0, b.reg(0x20), nullptr));
    EXPECT_EQ(b.run.stack_offset, 2u);
    ea_rec* frame = mk_ea(b.run, ea_disp, UMISC | CMISC, 0x87, 0, 4);
    b.out(mk_code(b.run, op_mov, 1, 0, frame, b.reg(0x20)));
    b.out(mk_code(b.run, 0x0B, 2, 0, mk_ea(b.run, ea_imm, CMISC, 0, 0, 2), b.reg(0x87)));
    // The adjustment by 2 undoes the push, but the maximum keeps the deepest point reached.
    EXPECT_EQ(b.run.stack_offset, 0u);
    EXPECT_EQ(b.run.stack_max, 2u);
    b.flush();
    Bytes code = b.code();
    // PUSH.W R0, then MOV.W @(6,SP),R0 with the stack-relative mark and
    // without the 16-bit mark: the output pass chooses the displacement's
    // form once it knows its value.
    ASSERT_EQ(code.size(), 9u + 15 + 15);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000000 79 07 00000006 00 20"), Bytes(code.begin() + 9, code.begin() + 24)));
    // The location stream carries the corrected displacement, 6, and not the 4 passed to mk_ea.
    EXPECT_TRUE(same_bytes(from_hex("04 00 00000006"), b.locations()));
}

TEST(SetEa, DisplacementForms) {
    Builder b(1, 0);
    ea_rec e;
    // A zero displacement is dropped in favour of plain register indirect, unless UMISC marks the
    // operand, as in the next call; then the displacement form stays and CMISC is added.
    set_ea(b.run, e, ea_disp, 0, 0x26, 0, 0);
    EXPECT_EQ(ea_mode_of(e), ea_ind);
    set_ea(b.run, e, ea_disp, UMISC, 0x26, 0, 0);
    EXPECT_EQ(ea_mode_of(e), ea_disp);
    EXPECT_EQ(e.misc, UMISC | CMISC);
    Builder c(3, 0);
    // ESZMISC marks a displacement that fits in 16 signed bits: -0x8000 is the lowest that does,
    // and 0x8000 in the next call is one too high.
    set_ea(c.run, e, ea_disp, 0, 0x86, 0, -0x8000);
    EXPECT_EQ(e.misc, CMISC | ESZMISC);
    set_ea(c.run, e, ea_disp, 0, 0x86, 0, 0x8000);
    EXPECT_EQ(e.misc, CMISC);
    // A stack-relative displacement is counted in its long form.
    set_ea(c.run, e, ea_disp, UMISC, 0x87, 0, 4);
    EXPECT_EQ(e.misc, UMISC | CMISC);
    // For an immediate, SMISC and REPMISC are stripped, while the label and constant marks stay.
    set_ea(b.run, e, ea_imm, LMISC | CMISC | SMISC | REPMISC, 0, 12, 4);
    EXPECT_EQ(e.misc, LMISC | CMISC);
    EXPECT_EQ(e.label, 12);
}

TEST(MkCode, SectionsAndRoutines) {
    Builder b(1, 0);
    b.out(mk_code(b.run, op_section, 0, 259, nullptr, nullptr));
    // Building the operand is enough to record the routine as used, for the unit and for the
    // function, and to add the registers it touches to the function's set. No record has been
    // output yet.
    ea_rec* muli = rt_ea(b.run, 0xC024);
    EXPECT_EQ(muli->misc, LMISC);
    EXPECT_TRUE(rt_is_used(b.run.rt_used_unit, 0xC024));
    EXPECT_TRUE(rt_is_used(b.run.rt_used_function, 0xC024));
    EXPECT_EQ(b.run.used_registers, 0x0003);   // R0 and R1 on class 0
    b.out(mk_code(b.run, op_jsr, 0, 0, muli, nullptr));
    b.flush();
    EXPECT_TRUE(same_bytes(from_hex("F7 00 0103  5D 0001 00000000 52 00 C024"), b.code()));
    EXPECT_TRUE(b.run.sections[259].used);
    // The section's size counts machine code, not record bytes: the call adds 4 and the section
    // record adds nothing.
    EXPECT_EQ(b.run.sections[259].code, 4u);
    EXPECT_TRUE(b.locations().empty());
}

// Only the call to symbol 1, a function in the current section, changes to the EE form. That
// record holds no symbol; the location stream names it instead. Symbols 2 and 3 keep the 5D form
// with their number in the operand. All three calls count four bytes, hence 12.
TEST(OutCode, JsrToAFunctionOfTheSameSection) {
    Builder b(1, 0);
    b.run.syms[1].kind = 1;              // a function in section 0
    b.run.syms[2].kind = 2;              // an extern
    b.run.syms[3].kind = 1;
    b.run.syms[3].section = 5;           // another section
    b.run.expno = 7;
    b.out(mk_code(b.run, op_section, 0, 0, nullptr, nullptr));
    for (std::uint16_t l : {1, 2, 3}) b.out(mk_code(b.run, op_jsr, 0, 0, mk_ea(b.run, ea_abs, LMISC, 0, l, 0), nullptr));
    b.flush();
    EXPECT_TRUE(same_bytes(from_hex("F7 00 0000  EE 0001 00000007 00"
                                    "5D 0001 00000007 52 00 0002  5D 0001 00000007 52 00 0003"),
                           b.code()));
    EXPECT_TRUE(same_bytes(from_hex("03 04 00000000 0001"), b.locations()));
    EXPECT_EQ(b.run.sections[0].code, 12u);
}

// Labels 40, 41 and 42 get table offset 0x22, which is 34 bytes past the function label, and the
// entry is the only record between them that is not a label. The short label 0xC105 appears in
// neither stream. The frame operands add location records with their displacements, where FFFFFFFE
// is -2 and the OFFMISC operand has 10 in its second byte.
TEST(OutCode, LabelTableAndLocationRecords) {
    Builder b(1, 0);
    b.run.syms[2].name = "go";
    b.out(mk_code(b.run, op_section, 0, 0, nullptr, nullptr));
    b.out(mk_code(b.run, op_label, lk_function, 2, nullptr, nullptr));
    b.out(mk_code(b.run, op_entry, 0, 0, nullptr, nullptr));
    b.out(mk_code(b.run, op_label, lk_inner, 2, nullptr, nullptr));
    b.out(mk_code(b.run, op_label, lk_inner, 40, nullptr, nullptr));
    b.out(mk_code(b.run, op_label, lk_case, 41, nullptr, nullptr));
    b.out(mk_code(b.run, op_label, lk_default, 42, nullptr, nullptr));
    b.out(mk_code(b.run, op_label, 0, 0xC105, nullptr, nullptr));
    ea_rec* frame = mk_ea(b.run, ea_disp, UMISC | CMISC, 0x26, 0, -2);
    b.out(mk_code(b.run, op_mov, 1, 0, frame, b.reg(0x20)));
    ea_rec* param = mk_ea(b.run, ea_disp, UMISC | CMISC | OFFMISC, 0x26, 0, 4);
    b.out(mk_code(b.run, op_mov, 1, 0, param, b.reg(0x22)));   // R2: not a dead load of R0
    // Set only now, so that the records built earlier do not get the vol mark.
    b.run.volatile_state = true;
    ea_rec* temp = mk_ea(b.run, ea_imm, UMISC | CMISC, 0, 0, 8);
    pcode_rec& uad = mk_code(b.run, op_add_uad, 1, 0, temp, b.reg(0x21));
    // The flag is still present when mk_code returns; it goes later, on the way to the code
    // stream.
    EXPECT_TRUE(uad.flags & PF_UAD);
    b.out(uad);
    b.flush();
    EXPECT_TRUE(same_bytes(from_hex("01 0002  02 22 0000  01 0002  01 0028  01 0029  01 002A"
                                    "04 00 FFFFFFFE  04 10 00000004"),
                           b.locations()));
    EXPECT_TRUE(same_bytes(from_hex("01 0002 0000 00000000"
                                    "05 0002 0000 00000022 02 676F"
                                    "02 0028 0000 00000022"
                                    "03 0029 0000 00000022"
                                    "04 002A 0000 00000022"),
                           b.table()));
    // The vol ADD lost its <uad> before it was written.
    Bytes code = b.code();
    EXPECT_TRUE(same_bytes(from_hex("08 001A 00000000 49 00 0008 00 21"), Bytes(code.end() - 13, code.end())));
}

} // namespace

namespace {

TEST(SelCode, DummyAndExpressionNumbers) {
    Builder b(1, 0);
    b.run.pass_word = 0x0008;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) sel_code(b.run, nullptr, 0, 0);
    const std::string line = "sel_code call : dummy for debugging\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line + line);
    EXPECT_EQ(b.run.expno, 3u);
    // The expression count restarts with each function, so the next sel_code call is number 1
    // again.
    begin_function(b.run);
    sel_code(b.run, nullptr, 0, 0);
    EXPECT_EQ(b.run.expno, 1u);

    // A selector installed through the seam runs with the labels.
    static std::uint16_t seen = 0;
    b.run.pass_word = 0;
    // The lambda captures nothing and so reports through the static variable.
    cg_selector previous = sel_code_install([](cg_run&, cg_node*, std::uint16_t t, std::uint16_t f) {
        seen = static_cast<std::uint16_t>(t + f);
    });
    sel_code(b.run, nullptr, 10, 20);
    // The selector is not tied to a control block, so the previous one must go back or later
    // tests, such as TreeDumpHeaderPerExpression, would not get the dummy line.
    sel_code_install(previous);
    EXPECT_EQ(seen, 30);
    EXPECT_EQ(b.run.expno, 2u);
}

} // namespace

namespace {

// mk_code itself moves the stack offset, since neither record is ever output: 6 - 2 = 4, then 4 +
// 10 = 14, which is also the new maximum.
TEST(MkCode, StackAdjustmentsEveryClassAccepts) {
    Builder b(1, 0);
    b.run.stack_offset = 6;
    pcode_rec r = mk_code(b.run, 0x0B, 1, 0, mk_ea(b.run, ea_imm, CMISC, 0, 0, 2), b.reg(0x27));
    EXPECT_EQ(r.flags, 0x0012);
    EXPECT_EQ(b.run.stack_offset, 4u);
    pcode_rec s = mk_code(b.run, op_sub, 1, 0, mk_ea(b.run, ea_imm, CMISC, 0, 0, 10), b.reg(0x27));
    EXPECT_EQ(s.flags, 0x0012);
    EXPECT_EQ(b.run.stack_offset, 14u);
    EXPECT_EQ(b.run.stack_max, 14u);
    // Records that never reach the buffer are not released by a flush, so their operands have to
    // be given back by hand.
    pcode_release(b.run, r);
    pcode_release(b.run, s);
    EXPECT_EQ(b.run.ea_pool.live(), 0u);
}

} // namespace

namespace {

// Bit 0x0800 adds a rule and a header ahead of each dummy line. The header already shows the new
// count, so the number is raised before anything is printed.
TEST(SelCode, TreeDumpHeaderPerExpression) {
    Builder b(1, 0);
    b.run.pass_word = 0x0800 | 0x0008;
    testing::internal::CaptureStdout();
    sel_code(b.run, nullptr, 0, 0);
    sel_code(b.run, nullptr, 0, 0);
    const std::string rule = std::string(29, '=') + "\n";
    const std::string dummy = "sel_code call : dummy for debugging\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              rule + " expno [ 1 ]\n" + dummy + rule + " expno [ 2 ]\n" + dummy);
}

} // namespace
