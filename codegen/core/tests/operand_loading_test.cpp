// Operand loading and stack temporaries on a control block of fixture G's
// values: the short-address test of absolute operands, part selectors,
// values and addresses loaded into registers, spilled pointers brought
// back, temporaries, stack arguments and the assignment move.
// Instructions are read back from the pseudo-code buffer.
#include "codegen/core/tests/registers_g.h"

#include <gtest/gtest.h>

using fixg::Bytes;
using fixg::Nodes;
using qztest::from_hex;
using qztest::same_bytes;
using Pass = fixg::ExprPass;
using namespace fixg::types;

namespace {

// Writes an operand straight into the node's code_info, as if its expression had already been
// selected, so each routine can be tried on a chosen operand without running the handlers before
// it.
void set(cg_node* n, std::uint8_t kind, int mode, std::uint16_t misc, std::uint8_t reg, std::uint16_t label,
         std::int32_t cnst) {
    ci_set_ea(ci_of(n), kind, 0, mode, misc, reg, label, cnst);
}

// --------------------------------------------------------------------
// Absolute operands
// --------------------------------------------------------------------

TEST(AbsAreaTest, ShortFormsByClassAndAddressSpace) {
    // bits is the exact result expected, not a mask, so a bit too many fails as well.
    struct Case {
        int cpu, mod;
        std::int32_t address;
        std::uint16_t bits;
    };
    // The addresses sit on the borders. SMISC goes with the last 256 bytes: 0xFEFF lacks it, while
    // 0x1FF00 counts as 0xFF00 and has it. ESZMISC goes with the lowest and highest 32 KB: in the
    // 24-bit space 0x7FFF has it, 0x8000 does not and 0xFF8000 has it again. In 16 bits the two
    // halves meet, so no address is without it.
    const Case cases[] = {
        {1, 0, 0xFF80, SMISC | ESZMISC},   // the record builder drops ESZMISC on class 0
        {1, 0, 0xFEFF, ESZMISC},
        {2, 0, 0x1FF00, SMISC | ESZMISC},  // low 16 bits count on class 1
        {5, 2, 0xFFFF00, SMISC | ESZMISC},
        {5, 2, 0x008000, 0},
        {5, 2, 0x007FFF, ESZMISC},
        {5, 2, 0xFF8000, ESZMISC},
        {5, 2, static_cast<std::int32_t>(0xFFFFFF00u), SMISC | ESZMISC},   // masked to 24 bits
        {3, 0, 0xFFFF, SMISC | ESZMISC},
        {3, 0, 0x8000, ESZMISC},   // 16-bit space: the top 32 KB begins here
        {3, 0, 0x7FFF, ESZMISC},
    };
    for (const Case& c : cases) {
        // The address is printed in decimal: 0xFF80 shows as 65408.
        SCOPED_TRACE(c.address);
        Pass p(c.cpu, 0);
        p.ctl.MOD = static_cast<std::int16_t>(c.mod);
        EXPECT_EQ(abs_area_test(p.run, CMISC, 0, c.address), c.bits);
    }
    // A symbol's attribute byte.
    Pass p(5, 0);
    // Attributes 0x02 and 0x04 answer for symbols what the address answers for constants, since a
    // label has no value yet. 0x02 gives both bits and 0x04 only ESZMISC.
    p.run.syms[2].attribute = 0x02;
    p.run.syms[3].attribute = 0x04;
    EXPECT_EQ(abs_area_test(p.run, LMISC, 2, 0), SMISC | ESZMISC);
    EXPECT_EQ(abs_area_test(p.run, LMISC, 3, 0), ESZMISC);
    EXPECT_EQ(abs_area_test(p.run, LMISC, 9, 0), 0);   // an internal label
    // Through the record builder: @0xFF80 on class 0 is written ":8".
    Pass q(1, 0);
    ea_rec* e = mk_ea(q.run, ea_abs, CMISC, 0, 0, 0xFF80);
    EXPECT_EQ(e->misc & (SMISC | ESZMISC), SMISC | ESZMISC);
    out_code(q.run, oc_append, &mk_code(q.run, op_mov, 0, 0, e, mk_ea(q.run, ea_reg, 0, 0x00, 0, 0)));
    // The operand byte is 55, where an absolute operand without SMISC has 51, as in the MoveEa
    // tests. The address is still written in full.
    EXPECT_TRUE(same_bytes(from_hex("0C 0002 00000001 55 00 0000FF80 00 00"), q.buffered_code()));
}

// --------------------------------------------------------------------
// Part selectors
// --------------------------------------------------------------------

TEST(EvalEa, PartSelectors) {
    struct Case {
        const char* what;
        std::uint8_t ntype, kind;
        int mode;
        std::uint16_t misc;
        std::uint8_t reg;
        std::uint16_t label;
        std::int32_t cnst;
        // On a long, part 1 is the high word, 2 the low word, and 3 and 4 the two bytes of the low
        // word: ER3 gives 0x43, 0x23, 0x13 and 0x03. On an int, parts 1 and 2 are its bytes. In
        // 0x306 on a double the last digit is the byte offset, so @(4,ER2) becomes @(10,ER2).
        std::uint16_t selector;
        int want_mode;
        std::uint8_t want_reg;
        std::int32_t want_value;
        std::uint16_t want_misc;   // bits of interest
    };
    // A constant is split at once, 0x1234 giving 0x12 for its high byte, but a label's value is
    // not known yet, so HIGHMISC asks for its high byte later. In memory, part 1 starts where the
    // operand does and keeps its mode, while part 2 of @ER2 needs a displacement of 1. Part 4 of
    // @0x1000 is its last byte, @0x1003.
    const Case cases[] = {
        {"ER3 0x201", t_long, R_RTEMP, ea_reg, 0, 0x83, 0, 0, 0x201, ea_reg, 0x43, 0, 0},
        {"ER3 0x202", t_long, R_RTEMP, ea_reg, 0, 0x83, 0, 0, 0x202, ea_reg, 0x23, 0, 0},
        {"ER3 0x203", t_long, R_RTEMP, ea_reg, 0, 0x83, 0, 0, 0x203, ea_reg, 0x13, 0, 0},
        {"ER3 0x204", t_long, R_RTEMP, ea_reg, 0, 0x83, 0, 0, 0x204, ea_reg, 0x03, 0, 0},
        {"R2 0x101", t_int, R_RTEMP, ea_reg, 0, 0x22, 0, 0, 0x101, ea_reg, 0x12, 0, 0},
        {"R2 0x102", t_int, R_RTEMP, ea_reg, 0, 0x22, 0, 0, 0x102, ea_reg, 0x02, 0, 0},
        {"@0x1000 0x204", t_long, R_EA, ea_abs, CMISC, 0, 0, 0x1000, 0x204, ea_abs, 0, 0x1003, CMISC},
        {"@0x1000 0x201", t_long, R_EA, ea_abs, CMISC, 0, 0, 0x1000, 0x201, ea_abs, 0, 0x1000, CMISC},
        {"@ER2 0x102", t_int, R_EA, ea_ind, 0, 0x82, 0, 0, 0x102, ea_disp, 0x82, 1, CMISC},
        {"@ER2 0x101", t_int, R_EA, ea_ind, 0, 0x82, 0, 0, 0x101, ea_ind, 0x82, 0, 0},
        {"@(4,ER2) 0x306", t_double, R_EA, ea_disp, CMISC, 0x82, 0, 4, 0x306, ea_disp, 0x82, 10, CMISC},
        {"#0x12345678 0x201", t_long, R_CONST, ea_imm, CMISC, 0, 0, 0x12345678, 0x201, ea_imm, 0, 0x1234, CMISC},
        {"#0x12345678 0x203", t_long, R_CONST, ea_imm, CMISC, 0, 0, 0x12345678, 0x203, ea_imm, 0, 0x56, CMISC},
        {"#0x1234 0x101", t_int, R_CONST, ea_imm, CMISC, 0, 0, 0x1234, 0x101, ea_imm, 0, 0x12, CMISC},
        {"#L5 0x101", t_int, R_CONST, ea_imm, LMISC, 0, 5, 0, 0x101, ea_imm, 0, 0, LMISC | HIGHMISC},
        {"#L5 0x102", t_int, R_CONST, ea_imm, LMISC, 0, 5, 0, 0x102, ea_imm, 0, 0, LMISC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass p(3, 0);
        Nodes ns(p);
        cg_node* n = ns.make(c.ntype, N_PLUS);
        set(n, c.kind, c.mode, c.misc, c.reg, c.label, c.cnst);
        ea_rec* e = eval_ea(p.run, n, 0, c.selector);
        EXPECT_EQ(ea_mode_of(*e), c.want_mode);
        // Immediate and absolute operands have no register, so the field is left unchecked for
        // them.
        if (c.want_mode != ea_imm && c.want_mode != ea_abs) {
            EXPECT_EQ(e->reg, c.want_reg);
        }
        EXPECT_EQ(e->value, c.want_value);
        // The mask leaves out bits the cases do not describe, such as the short-address bits.
        EXPECT_EQ(e->misc & (CMISC | LMISC | HIGHMISC), c.want_misc);
    }
}

TEST(EvalEa, AutoModifiedBase) {
    struct Case {
        std::uint16_t selector;
        int mode;
    };
    // With 0x10 added, the words are taken upwards: 0x211 steps the base and 0x212, the last word,
    // leaves it alone. On eight bytes 0x310 and 0x314 step it and 0x316 does not, since nothing
    // follows.
    const Case cases[] = {
        {0x211, ea_postinc}, {0x201, ea_predec}, {0x212, ea_ind}, {0x202, ea_ind},
        {0x310, ea_postinc}, {0x314, ea_postinc}, {0x316, ea_ind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Pass p(1, 0);
        Nodes ns(p);
        cg_node* n = ns.make(t_long, N_ASTER);
        // The base must be held as a scratch register, because postincrement and predecrement
        // change it. The same operand without this call takes the other path below.
        GET_KNRG(p.run, 0x22);
        set(n, R_EA, ea_ind, 0, 0x22, 0, 0);
        // The table's 0x201 and 0x202 stand for 0x221 and 0x222, the downward order. The trace of
        // a failure shows the value from the table, not the one passed.
        std::uint16_t sel = c.selector == 0x201 ? 0x221 : c.selector;
        if (c.selector == 0x202) sel = 0x222;
        EXPECT_EQ(ea_mode_of(*eval_ea(p.run, n, 0, sel)), c.mode);
    }
    // A base that is not a held scratch register takes a displacement.
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* n = ns.make(t_long, N_ASTER);
    set(n, R_EA, ea_ind, 0, 0x22, 0, 0);
    ea_rec* e = eval_ea(p.run, n, 0, 0x212);
    EXPECT_EQ(ea_mode_of(*e), ea_disp);
    // The low word of a long lies 2 bytes above its start, so @R2 becomes @(2,R2) and the register
    // keeps its value.
    EXPECT_EQ(e->value, 2);
}

TEST(EvalEaDeath, BadSelectors) {
    Pass p(3, 0);
    Nodes ns(p);
    cg_node* n = ns.make(t_long, N_PLUS);
    set(n, R_CONST, ea_imm, LMISC, 0, 5, 0);
    // Part 1 of a long is its high word, which is refused for a label. The int cases above can
    // mark a high byte with HIGHMISC instead.
    EXPECT_INTERNAL(eval_ea(p.run, n, 0, 0x201), "4643");
    cg_node* m = ns.make(t_long, N_ASTER);
    // The base is held, so the stop is not due to a missing scratch register: 0x213 asks for a
    // stepped base on part 3, which is a single byte.
    GET_KNRG(p.run, 0x82);
    set(m, R_EA, ea_ind, 0, 0x82, 0, 0);
    EXPECT_INTERNAL(eval_ea(p.run, m, 0, 0x213), "4643");
}

// --------------------------------------------------------------------
// Loading
// --------------------------------------------------------------------

TEST(LoadToReg, ConstantsAndMemory) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        int mode;
        std::uint16_t misc;
        std::uint16_t label;
        std::int32_t cnst;
        const char* bytes;
    };
    // A zero is made by subtracting the register from itself (18) and needs no immediate; the
    // other cases are one MOV (0C). Operand byte 41 is a constant, 42 a label as a value and 52
    // the memory at a label.
    const Case cases[] = {
        {"0", R_CONST, ea_imm, CMISC, 0, 0, "18 0012 00000001 00 21 00 21"},
        {"#L12", R_CONST, ea_imm, LMISC, 12, 0, "0C 0012 00000001 42 00 000C 00 21"},
        {"#5", R_CONST, ea_imm, CMISC, 0, 5, "0C 0012 00000001 41 00 0005 00 21"},
        {"@L12", R_EA, ea_abs, LMISC, 12, 0, "0C 0012 00000001 52 00 000C 00 21"},
        {"R3", R_RTEMP, ea_reg, 0, 0, 0, "0C 0012 00000001 00 23 00 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass p(1, 0);
        Nodes ns(p);
        cg_node* n = ns.make(t_int, N_PLUS);
        // Only the register case needs its source held before the load.
        if (c.mode == ea_reg) GET_KNRG(p.run, 0x23);
        set(n, c.kind, c.mode, c.misc, c.mode == ea_reg ? 0x23 : 0, c.label, c.cnst);
        load_to_reg(p.run, n, 0x21, 1);
        EXPECT_TRUE(same_bytes(from_hex(c.bytes), p.buffered_code()));
        // The target is held once after the load, although the test did not take it beforehand.
        EXPECT_EQ(reg_state(p.run, 0x21), 1);
    }
    // Already in the register: nothing to do.
    Pass p(1, 0);
    Nodes ns(p);
    GET_KNRG(p.run, 0x21);
    cg_node* n = ns.in_reg(0x21);
    load_to_reg(p.run, n, 0x21, 1);
    // No move onto itself is written, and the state stays 1, so the hold taken above is not
    // counted twice.
    EXPECT_EQ(p.run.buffered, 0);
    EXPECT_EQ(reg_state(p.run, 0x21), 1);
}

TEST(LoadToReg, ALoadedVariableIsRemembered) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* x = ns.make(t_int, N_ID, 1);
    x->nrflg = 0x01;
    set(x, R_EA, ea_abs, LMISC, 0, 1, 0);
    load_to_reg(p.run, x, 0x22, 0);
    EXPECT_EQ(GET_WRGSTBL(p.run, x), 0x22);
    // The reuse of a loaded variable is for the expression handlers; a
    // store into its register forgets it.
    ea_rec* one = mk_ea(p.run, ea_imm, CMISC, 0, 0, 1);
    // The ADD is given straight to out_code, so it is the writing of an instruction that changes
    // R2 which drops the memory of x, and no caller has to do it.
    out_code(p.run, oc_append, &mk_code(p.run, op_add, 1, 0, one, mk_ea(p.run, ea_reg, 0, 0x22, 0, 0)));
    EXPECT_EQ(GET_WRGSTBL(p.run, x), no_reg);
}

TEST(GetKnrg2, ValueIntoARegisterPart) {
    Pass p(3, 0);
    Nodes ns(p);
    // A held base register is reused for the value.
    cg_node* n = ns.make(t_int, N_ASTER);
    GET_KNRG(p.run, 0x83);
    set(n, R_EA, ea_disp, CMISC, 0x83, 0, 6);
    US_LSTND(p.run, n);
    // 0x83 is ER3 and 0x23 its low word R3. The load reads @(6,ER3) before it overwrites R3, so
    // the base can take the value and no second register is needed.
    EXPECT_EQ(GET_KNRG2(p.run, n, RG_NON, 1), 0x23);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 71 23 00000006 00 23"), p.buffered_code()));
    // A value already in a scratch register stays there.
    cg_node* v = ns.in_reg(GET_REG(p.run, RG_INT, nullptr));
    // The register is remembered and not written as a number, because what matters is that
    // GET_KNRG2 gives the same one back.
    std::uint8_t held = ci_of(v)->reg;
    EXPECT_EQ(GET_KNRG2(p.run, v, RG_NON, 1), held);
    // The buffer still holds only the load from the first part, so no move was written. The last
    // call must raise the count to 2.
    EXPECT_EQ(p.run.buffered, 1);
    // Without reuse a new register is taken and the value moved.
    EXPECT_EQ(GET_KNRG2(p.run, v, RG_NON, 0), 0x21);
    EXPECT_EQ(p.run.buffered, 2);
}

TEST(BackDb, ASpilledPointerComesBack) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* n = ns.make(t_int, N_ASTER);
    set(n, R_EA, ci_mode_spilled, UMISC | CMISC, 0x26, 0, -2);
    ci_of(n)->codflg |= REGSAVE;
    // The pointer was saved at -2 from R6 (FFFFFFFE in the record). After the load into R0 the
    // node reads @R0 and REGSAVE is gone, so a later use does not load it again.
    BACK_DB(p.run, n, 0);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 79 06 FFFFFFFE 00 20"), p.buffered_code()));
    const code_info* ci = ci_of(n);
    EXPECT_EQ(ci->mode, ea_ind);
    EXPECT_EQ(ci->reg, 0x20);
    EXPECT_EQ(ci->coddisp, 0);
    EXPECT_EQ(ci->backlab, 0);
    EXPECT_EQ(ci->kind, R_EA);
    EXPECT_FALSE(ci->codflg & REGSAVE);
    EXPECT_EQ(p.run.rm.t.parts[2].holder, n);
    // With a displacement and a label the record becomes @(L9+4,R0).
    Pass q(1, 0);
    Nodes qs(q);
    cg_node* m = qs.make(t_int, N_ASTER);
    set(m, R_LV, ci_mode_spilled, UMISC | CMISC, 0x26, 0, -4);
    ci_of(m)->codflg |= REGSAVE;
    // coddisp and backlab keep the part of the address that was not in the register, here L9+4. It
    // has to be joined to the pointer again once that is back.
    ci_of(m)->coddisp = 4;
    ci_of(m)->backlab = 9;
    // BACK_DB is not called by hand here: eval_ea brings the pointer back itself before it builds
    // the operand. The node's kind stays R_LV, just as R_EA stayed above.
    ea_rec* e = eval_ea(q.run, m, 0, 1);
    EXPECT_EQ(ea_mode_of(*e), ea_disp);
    EXPECT_EQ(e->label, 9);
    EXPECT_EQ(e->value, 4);
    EXPECT_EQ(ci_of(m)->kind, R_LV);
}

TEST(EaToReg, AddressesIntoARegister) {
    struct Case {
        const char* what;
        int cpu;
        int mode;
        std::uint16_t misc;
        std::uint8_t reg;
        std::uint16_t label;
        std::int32_t cnst;
        std::uint8_t target;
        const char* bytes;
    };
    // The address itself is wanted, not what it points to. For @(-2,R6) the constant goes into R1
    // first and R6 is added, so the frame pointer is not changed. On class 0 a constant is added
    // to R1 in bytes, low half first, because the second instruction takes the carry: #4 to R1L,
    // then #0 to R1H. With a label as well, the sum L7+2 is built in R0 and added as a word.
    const Case cases[] = {
        {"@R2", 1, ea_ind, 0, 0x22, 0, 0, 0x21, "0C 0012 00000001 00 22 00 21"},
        {"@R1 onto R1", 1, ea_ind, 0, 0x21, 0, 0, 0x21, ""},
        {"@L7", 1, ea_abs, LMISC, 0, 7, 0, 0x21, "0C 0012 00000001 42 00 0007 00 21"},
        {"@(-2,R6)", 1, ea_disp, UMISC | CMISC, 0x26, 0, -2, 0x21,
         "0C 0016 00000001 49 00 FFFE 00 21 08 0016 00000001 00 26 00 21"},
        {"@(4,ER1) class 2", 3, ea_disp, CMISC, 0x81, 0, 4, 0x81, "08 0022 00000001 41 00 00000004 00 81"},
        {"@(4,R1) class 0", 1, ea_disp, CMISC, 0x21, 0, 4, 0x21,
         "08 0002 00000001 41 00 04 00 01 0E 0002 00000001 41 00 00 00 11"},
        {"@(L7+2,R1) class 0", 1, ea_disp, LMISC | CMISC, 0x21, 7, 2, 0x21,
         "0C 0012 00000001 43 00 0007 00000002 00 20 08 0012 00000001 00 20 00 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass p(c.cpu, 0);
        code_info ci;
        // The record stands alone, without a node, so ea_to_reg must work from the operand alone.
        ci_set_ea(&ci, R_EA, 0, c.mode, c.misc, c.reg, c.label, c.cnst);
        ea_to_reg(p.run, &ci, c.target);
        EXPECT_TRUE(same_bytes(from_hex(c.bytes), p.buffered_code()));
    }
    // On class 0 a label with a constant goes byte-wise when no word is
    // free: the label's halves first, then the constant's (the high half of
    // a label operand takes the operand's value unshifted, so "label + 2"
    // on both halves would add 2 to the high byte too).
    Pass p(1, 0);
    Nodes ns(p);
    // R0 to R5 are all taken, so the word register that the last case of the table used for L7+2
    // is not to be had.
    for (int n : {0, 1, 2, 3, 4, 5}) GET_KNRG(p.run, static_cast<std::uint8_t>(0x20 | n));
    code_info ci;
    ci_set_ea(&ci, R_EA, 0, ea_disp, LMISC | CMISC, 0x21, 7, 2);
    ea_to_reg(p.run, &ci, 0x21);
    std::vector<std::string> lines = p.lines();
    // The count is asserted because the loop below indexes four lines.
    ASSERT_EQ(lines.size(), 4u);
    const char* const want[4][3] = {
        {"ADD.B", "R1L", "L7"}, {"ADDX.B", "R1H", "L7"}, {"ADD.B", "R1L", "#2"}, {"ADDX.B", "R1H", "#0"}};
    // Each line is searched for its parts only, so the spacing of the trace does not matter, but
    // the order of the four instructions does.
    for (int i = 0; i < 4; ++i)
        for (const char* part : want[i]) EXPECT_NE(lines[static_cast<std::size_t>(i)].find(part), std::string::npos) << lines[static_cast<std::size_t>(i)];
}

TEST(EaToRegDeath, StackRelativeOntoItsOwnBaseOnClass0) {
    Pass p(1, 0);
    code_info ci;
    ci_set_ea(&ci, R_EA, 0, ea_disp, UMISC | CMISC, 0x21, 0, 4);
    // Base and target are both R1. The stack-relative case above has R6 as its base and R1 as its
    // target, so it can load the constant first without losing the base.
    EXPECT_INTERNAL(ea_to_reg(p.run, &ci, 0x21), "4606");
}

TEST(RegForNode, AddressOfAnOperand) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* a = ns.make(t_struct, N_ID, 2);
    set(a, R_LV, ea_abs, LMISC, 0, 2, 0);
    // The node is an address (R_LV), so the label goes into R0 as an immediate and the structure
    // is not read.
    std::uint8_t r = reg_for_node(p.run, a, 0, RG_NON, 1);
    EXPECT_EQ(r, 0x20);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 42 00 0002 00 20"), p.buffered_code()));
    // A held base is reused in place.
    cg_node* b = ns.make(t_int, N_ASTER);
    GET_KNRG(p.run, 0x23);
    set(b, R_EA, ea_ind, 0, 0x23, 0, 0);
    US_LSTND(p.run, b);
    EXPECT_EQ(reg_for_node(p.run, b, 0, RG_NON, 1), 0x23);
    // The address of @R3 is already in R3, so the count stays at the one instruction written for
    // the first operand.
    EXPECT_EQ(p.run.buffered, 1);
    EXPECT_EQ(reg_state(p.run, 0x23), 1);
}

// --------------------------------------------------------------------
// Temporaries
// --------------------------------------------------------------------

TEST(GtTemp, DownwardWithTrace) {
    Pass p(1, 0);
    // This bit of the pass word makes GT_temp print a line for each call.
    p.run.pass_word = 0x00800000;
    // The capture has to be ended by GetCapturedStdout before the other checks, or their output
    // would be caught too.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GT_temp(p.run, 2), -2);
    // Each new temporary lies below the one before: -2 - 4 = -6. The 6 bytes used so far then show
    // up in temp_size.
    EXPECT_EQ(GT_temp(p.run, 4), -6);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "GT_temp(2):-2\nGT_temp(4):-6\n");
    EXPECT_EQ(static_cast<std::int32_t>(p.run.rm.temp_lowest), -6);
    EXPECT_EQ(p.run.frame.temp_size, 6u);
    // Each expression's temporaries start again below the locals.
    Pass q(1, 0);
    // The locals reach down to -4, so the first temporary of 2 bytes is at -6.
    q.run.frame.codtmof = -4;
    sel_code(q.run, nullptr, 0, 0);
    EXPECT_EQ(GT_temp(q.run, 2), -6);
    EXPECT_EQ(q.run.frame.temp_size, 2u);
    // A null node selects nothing but still starts a new expression, so the next temporary begins
    // below the locals again: -4 - 4 = -8.
    sel_code(q.run, nullptr, 0, 0);
    EXPECT_EQ(GT_temp(q.run, 4), -8);
    // 4, not 2 + 4 = 6: the temporaries of two expressions share the same room in the frame.
    EXPECT_EQ(q.run.frame.temp_size, 4u);
}

TEST(MakeTemp, AddressOfANewTemporaryInR0) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* s = ns.make(t_struct, N_CALL);
    // 5 bytes are rounded up to 6 to keep the stack even, so the constant loaded is FFFA, which is
    // -6. R6 is then added to it in R0.
    s->ncsize = 5;
    make_temp(p.run, s);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 49 00 FFFA 00 20 08 0012 00000001 00 26 00 20"),
                           p.buffered_code()));
    // A destination with an address is used instead.
    Pass q(3, 0);
    Nodes qs(q);
    cg_node* t = qs.make(t_struct, N_CALL);
    code_info dest;
    ci_set_ea(&dest, R_EA, 0, ea_abs, LMISC, 0, 2, 0);
    // With a destination set, its address #L2 goes into ER0 in one instruction and no temporary is
    // taken.
    ci_of(t)->coddest = &dest;
    make_temp(q.run, t);
    EXPECT_TRUE(same_bytes(from_hex("0C 0022 00000001 42 00 0002 00 80"), q.buffered_code()));
}

// --------------------------------------------------------------------
// Stack arguments and moves
// --------------------------------------------------------------------

TEST(PushArgs, StructureArgumentTakesEvenRoom) {
    for (int cpu : {1, 3}) {
        SCOPED_TRACE(cpu);
        Pass p(cpu, 0);
        Nodes ns(p);
        cg_node* s = ns.make(t_struct, N_ID, 2);
        // 3 bytes take 4 on the stack, which is what stack_offset must show afterwards on both
        // classes.
        s->nsize = 3;
        set(s, R_LV, ea_abs, LMISC, 0, 2, 0);
        push_args(p.run, s);
        EXPECT_EQ(p.run.stack_offset, 4u);
        ASSERT_GT(p.run.buffered, 0);
        // The index is valid because buffered was asserted to be above 0. The copy is done by a
        // routine, so the call has to be the last instruction.
        const pcode_rec& last = p.run.buffer[static_cast<std::size_t>(p.run.buffered - 1)];
        EXPECT_EQ(last.opcode, op_jsr);
        ASSERT_NE(last.op1, nullptr);
        // Labels from H'C000 up name run-time routines, and the call goes to one of them.
        EXPECT_EQ(last.op1->label, 0xC050);
        // The three routine registers are free again.
        for (int n = 0; n < 3; ++n) EXPECT_EQ(reg_state(p.run, static_cast<std::uint8_t>(0x20 | n)), 0);
    }
}

TEST(PushArgs, ScalarsByClass) {
    struct Case {
        const char* what;
        int cpu;
        std::uint8_t ntype, kind;
        int mode;
        std::uint16_t misc;
        std::int32_t cnst;
        std::uint32_t stack;
        // One entry for each instruction, so the length of the list also fixes how many there are.
        std::vector<std::string> starts;   // the start of each record's trace mnemonic
    };
    // A char is loaded as a byte but pushed as a word and takes 2 bytes. Class 0 moves a long in
    // two words and a double in four; class 2 needs one and two long moves for them.
    const Case cases[] = {
        {"int 0", 1, t_int, R_CONST, ea_imm, CMISC, 0, 2, {"SUB.W", "PUSH.W"}},
        {"char", 1, t_char, R_EA, ea_abs, CMISC, 0x100, 2, {"MOV.B", "PUSH.W"}},
        {"long class 0", 1, t_long, R_EA, ea_abs, CMISC, 0x100, 4, {"MOV.W", "PUSH.W", "MOV.W", "PUSH.W"}},
        {"long class 2", 3, t_long, R_EA, ea_abs, CMISC, 0x100, 4, {"MOV.L", "PUSH.L"}},
        {"double class 0", 1, t_double, R_EA, ea_abs, CMISC, 0x100, 8,
         {"MOV.W", "PUSH.W", "MOV.W", "PUSH.W", "MOV.W", "PUSH.W", "MOV.W", "PUSH.W"}},
        {"double class 2", 3, t_double, R_EA, ea_abs, CMISC, 0x100, 8, {"MOV.L", "PUSH.L", "MOV.L", "PUSH.L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pass p(c.cpu, 0);
        Nodes ns(p);
        cg_node* a = ns.make(c.ntype, N_PLUS);
        set(a, c.kind, c.mode, c.misc, 0, 0, c.cnst);
        push_args(p.run, a);
        EXPECT_EQ(p.run.stack_offset, c.stack);
        std::vector<std::string> lines = p.lines();
        ASSERT_EQ(lines.size(), c.starts.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.starts[i]), std::string::npos) << lines[i];
    }
    // On class 0 the low word goes first, so the high word ends lower.
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* a = ns.make(t_long, N_PLUS);
    set(a, R_EA, ea_abs, CMISC, 0, 0, 0x100);
    push_args(p.run, a);
    // Records 0 and 2 are the loads, 1 and 3 the pushes. The word at 0x102 is the low half of the
    // long at 0x100.
    EXPECT_EQ(p.run.buffer[0].op1->value, 0x102);
    EXPECT_EQ(p.run.buffer[2].op1->value, 0x100);
}

TEST(MoveEa, LongOnClass0ThroughOneWordRegister) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* s = ns.make(t_long, N_ID, 2);
    set(s, R_EA, ea_abs, CMISC, 0, 0, 0x1000);
    code_info dest;
    ci_set_ea(&dest, R_EA, 0, ea_abs, CMISC, 0, 0, 0x2000);
    // One word register serves both halves in turn: each word is stored before the next is loaded,
    // so R0 ends up with the low word only.
    std::uint16_t r = move_ea(p.run, s, &dest, 0, op_mov);
    EXPECT_EQ(r, 0x20);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 51 00 00001000 00 20"
                                    "0C 0012 00000001 00 20 51 00 00002000"
                                    "0C 0012 00000001 51 00 00001002 00 20"
                                    "0C 0012 00000001 00 20 51 00 00002002"),
                           p.buffered_code()));
    // The caller's dest is rewritten to name the register and no longer the memory at 0x2000.
    // Whoever needs the address afterwards must have kept a copy.
    EXPECT_EQ(dest.kind, R_RTEMP);
    EXPECT_EQ(dest.mode, ea_reg);
    EXPECT_EQ(dest.reg, 0x20);
}

TEST(MoveEa, ScalarsAndRoutineCopies) {
    // A constant 0 is made with SUB and stored.
    Pass p(3, 0);
    Nodes ns(p);
    cg_node* z = ns.make(t_int, N_CONST);
    set(z, R_CONST, ea_imm, CMISC, 0, 0, 0);
    code_info dest;
    ci_set_ea(&dest, R_EA, 0, ea_abs, LMISC, 0, 2, 0);
    // The result is the register that held the value, R0, so the zero can be used again without a
    // new load.
    EXPECT_EQ(move_ea(p.run, z, &dest, 0, op_mov), 0x20);
    EXPECT_TRUE(same_bytes(from_hex("18 0012 00000001 00 20 00 20 0C 0012 00000001 00 20 52 00 0002"),
                           p.buffered_code()));
    // Mode 2 stores with <rep>.
    cg_node* v = ns.make(t_int, N_ID, 3);
    set(v, R_EA, ea_abs, LMISC, 0, 3, 0);
    code_info d2;
    ci_set_ea(&d2, R_EA, 0, ea_abs, LMISC, 0, 2, 0);
    // The buffer already holds the two instructions for z. The load of v therefore has index
    // before and its store, which must carry PF_REP, index before + 1.
    int before = p.run.buffered;
    move_ea(p.run, v, &d2, 2, op_mov);
    EXPECT_TRUE(p.run.buffer[static_cast<std::size_t>(before + 1)].flags & PF_REP);
    // A structure with no block move: the addresses into R0 and R1, the
    // size into R2, JSR $MVN; the destination becomes @R0.
    Pass q(1, 0);
    Nodes qs(q);
    cg_node* s = qs.make(t_struct, N_ID, 2);
    s->nsize = 6;
    set(s, R_LV, ea_abs, LMISC, 0, 2, 0);
    code_info d3;
    ci_set_ea(&d3, R_EA, 0, ea_abs, LMISC, 0, 3, 0);
    EXPECT_EQ(move_ea(q.run, s, &d3, 0, op_mov), 0x20);
    std::vector<std::string> lines = q.lines();
    ASSERT_EQ(lines.size(), 4u);
    // The source L2 goes into R0 and the destination L3 into R1. The order matters, since the
    // routine knows its operands only by register.
    EXPECT_NE(lines[0].find("#L2,R0"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("#L3,R1"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("#6,R2"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("$MVN"), std::string::npos) << lines[3];
    // From here the copied structure is reached through R0, not through L3.
    EXPECT_EQ(d3.mode, ea_ind);
    EXPECT_EQ(d3.reg, 0x20);
    EXPECT_EQ(d3.kind, R_EA);
}

TEST(FreeTreeCi, ChildrenFirstBackToThePool) {
    Pass p(1, 0);
    cg_node root{}, child{};
    // The two nodes are linked in both directions by hand, since no tree builder is involved.
    root.head.nchld = cmn(&child);
    child.head.nfath = cmn(&root);
    // The records must come from the pool, because free_tree_ci gives them back to it. The
    // code_info on the stack in other tests would not do.
    root.code_info = p.run.ci_pool.get();
    child.code_info = p.run.ci_pool.get();
    // Finds the way back from a code_info to the node that owns it, by searching the tree from its
    // root.
    EXPECT_EQ(find_node(&root, static_cast<code_info*>(child.code_info)), &child);
    EXPECT_EQ(p.run.ci_pool.live(), 2u);
    free_tree_ci(p.run, &root);
    EXPECT_EQ(p.run.ci_pool.live(), 0u);
    // The pointers are cleared as well, so no node is left pointing at a record that the pool may
    // hand out again.
    EXPECT_EQ(root.code_info, nullptr);
    EXPECT_EQ(child.code_info, nullptr);
}

TEST(TypeQueries, ClassesAndSizes) {
    struct Case {
        std::uint8_t ntype;
        int cls1, bytes1, tc1;   // CPU code 1 (class 0)
        int cls3, bytes3, tc3;   // CPU code 3 (class 2)
    };
    // Only types 0x40 and 0x88 differ between the two CPU codes: 2 bytes in a word register on
    // class 0, 4 bytes in a long register on class 2. The other types give the same three answers
    // on both.
    const Case cases[] = {
        {0x00, 0, 1, 1, 0, 1, 1}, {0x04, 0, 1, 0, 0, 1, 0}, {0x10, 1, 2, 3, 1, 2, 3},
        {0x1C, 2, 4, 4, 2, 4, 4}, {0x28, 2, 4, 6, 2, 4, 6}, {0x30, 2, 8, 7, 2, 8, 7},
        {0x40, 1, 2, 2, 2, 4, 4}, {0x88, 1, 2, 2, 2, 4, 4}, {0x20, 2, 0, 10, 2, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ntype);
        Pass p(1, 0), q(3, 0);
        cg_node n{};
        n.ntype = c.ntype;
        EXPECT_EQ(reg_class(p.run, &n), c.cls1);
        EXPECT_EQ(type_bytes(p.run, &n), static_cast<std::uint32_t>(c.bytes1));
        EXPECT_EQ(type_class(p.run, &n), c.tc1);
        EXPECT_EQ(reg_class(q.run, &n), c.cls3);
        EXPECT_EQ(type_bytes(q.run, &n), static_cast<std::uint32_t>(c.bytes3));
        EXPECT_EQ(type_class(q.run, &n), c.tc3);
    }
    // Bits are counted from 1, so 0x80 gives 8. That leaves 0 free to mean that the value has no
    // bit or more than one, as 0x81 has.
    EXPECT_EQ(bit_index(0x80), 8);
    EXPECT_EQ(bit_index(0x81), 0);
    EXPECT_EQ(bit_index(0), 0);
    Pass p(3, 0);
    cg_node l{};
    l.ntype = t_long;
    EXPECT_EQ(reg_code_for(p.run, &l, 1), 0x81);
    // The second argument is not the register number: 5 gives ER2, and 6 gives no_reg for a long,
    // so a caller has to test the result before using it as a register.
    EXPECT_EQ(reg_code_for(p.run, &l, 5), 0x82);
    EXPECT_EQ(reg_code_for(p.run, &l, 6), no_reg);
}

} // namespace
