// The pseudo-code codec: opcode table, lengths, record and side-stream
// writers and readers.
#include "pcode/pcode.h"

#include "common/common.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <cstring>

using qztest::Bytes;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// mode is given as the plain number and stored in the high nibble. misc says which of the other
// fields take part: CMISC a constant in value, LMISC a label, REPMISC a regvar.
ea_rec ea(int mode, std::uint16_t misc, std::uint8_t reg = 0, std::uint16_t label = 0,
          std::int32_t value = 0, std::uint16_t regvar = 0) {
    ea_rec e;
    e.mode = static_cast<std::uint8_t>(mode << 4);
    e.misc = misc;
    e.reg = reg;
    e.label = label;
    e.value = value;
    e.regvar = regvar;
    return e;
}

// An instruction record with its operands kept beside it.
struct insn {
    pcode_rec r;
    ea_rec o1, o2;
    // size is 0 for byte, 1 for word and 2 for long, and lands in bits 4 and 5 of flags. The low
    // two bits hold the operand count, which must agree with the operand pointers: pcode_encode
    // refuses a record whose count says 2 while op2 is null.
    insn(std::uint8_t opcode, int size, const ea_rec* a, const ea_rec* b = nullptr) {
        r.opcode = opcode;
        r.flags = static_cast<std::uint16_t>(size << 4);
        if (a) {
            o1 = *a;
            r.op1 = &o1;
            r.flags |= 1;
        }
        if (b) {
            o2 = *b;
            r.op2 = &o2;
            // The count has to be replaced, not added to: with the 1 from the first operand still
            // set, or-ing in 2 would give 3, which is no valid count.
            r.flags = static_cast<std::uint16_t>((r.flags & ~3) | 2);
        }
    }
    // Plain copying would leave the new record pointing at the operands of the old one, which
    // dangle once a vector grows or a temporary ends. The copied pointers serve as a sign of which
    // operands exist and are then aimed at this object's own o1 and o2. Assignment does not do
    // this, so the tests store records by copy construction.
    insn(const insn& other) : r(other.r), o1(other.o1), o2(other.o2) {
        if (r.op1) r.op1 = &o1;
        if (r.op2) r.op2 = &o2;
    }
};

pcode_rec pseudo(std::uint8_t opcode, std::uint16_t kind = 0, std::uint16_t label = 0,
                 std::uint32_t expno = 0) {
    pcode_rec r;
    r.opcode = opcode;
    r.kind = kind;
    r.label = label;
    r.expno = expno;
    return r;
}

Bytes encode(const pcode_rec& r) {
    Bytes out;
    EXPECT_EQ(pcode_encode(r, out), 0);
    return out;
}

// The register codes: 0x00 is R0L, 0x20 R0 and 0x80 ER0. The low digit is the register number, so
// 0x21 is R1 and 0x87 ER7.
const ea_rec R0L = ea(ea_reg, 0, 0x00);
const ea_rec R0 = ea(ea_reg, 0, 0x20);
const ea_rec ER0 = ea(ea_reg, 0, 0x80);
const ea_rec IMM5 = ea(ea_imm, CMISC, 0, 0, 5);

// ---------------------------------------------------------------------
// Opcode table
// ---------------------------------------------------------------------

struct op_row_case {
    std::uint8_t code;
    const char* mnemonic;
    int form;
    // The value is a code for a set of sizes, not a bit mask: 0 takes no size, 2 is W, 3 is L, 4
    // is B W and 6 is B W L, while 15 stands for no entry. SizeFlagsPerClass below reads the same
    // sets one size at a time.
    int size_nibbles[5];   // CPU classes 0-4
    // A number that selects a length rule, not a byte count: ENTRY has class 7 but is 34 bytes
    // long, and BRANCH has class 8 but takes 4 or 6.
    int length_classes[8]; // CPU codes 0-7 (15 = none)
};

TEST(OpcodeTable, TellingRows) {
    // The rows pick out places where the table changes: unused codes (0x00, 0x07, 0x30, 0x7D),
    // instructions that begin at a later CPU (EXTS at class 1 and code 2, SHLL2 at class 3 and
    // code 4), BRN and BSR, which have names but no size or length, and the pseudo-operations from
    // 0xE9 up.
    const op_row_case rows[] = {
        {0x00, "????????", 0, {15, 15, 15, 15, 15}, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0x01, "SLEEP", 5, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0x04, "ORC", 5, {1, 1, 1, 1, 1}, {13, 13, 13, 13, 13, 13, 13, 13}},
        {0x07, "????????", 0, {15, 15, 15, 15, 15}, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0x08, "ADD", 5, {4, 6, 6, 6, 6}, {1, 1, 9, 9, 9, 9, 9, 9}},
        {0x09, "EXTS", 5, {15, 5, 5, 5, 5}, {15, 15, 1, 1, 1, 1, 1, 1}},
        {0x0B, "ADDS", 5, {2, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0x0C, "MOV", 5, {4, 6, 6, 6, 6}, {6, 6, 10, 10, 10, 10, 10, 10}},
        {0x16, "AND", 5, {1, 6, 6, 6, 6}, {1, 1, 11, 11, 11, 11, 11, 11}},
        {0x19, "EXTU", 5, {15, 5, 5, 5, 5}, {15, 15, 1, 1, 1, 1, 1, 1}},
        {0x2C, "SHLL2", 5, {15, 15, 15, 6, 6}, {15, 15, 15, 15, 1, 1, 1, 1}},
        {0x30, "????????", 0, {15, 15, 15, 15, 15}, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0x34, "STM", 5, {15, 15, 15, 3, 3}, {15, 15, 15, 15, 2, 2, 2, 2}},
        {0x37, "CLRMAC", 5, {15, 15, 15, 0, 0}, {15, 15, 15, 15, 1, 1, 1, 1}},
        {0x40, "BRA", 5, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0x41, "BRN", 0, {15, 15, 15, 15, 15}, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0x4F, "BLE", 5, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0x52, "MULXS", 5, {15, 4, 4, 4, 4}, {15, 15, 2, 2, 2, 2, 2, 2}},
        {0x55, "BSR", 0, {15, 15, 15, 15, 15}, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0x57, "BIST", 5, {1, 1, 1, 1, 1}, {3, 3, 3, 3, 3, 3, 3, 3}},
        {0x5D, "JSR", 5, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5, 5, 5}},
        {0x60, "BSET", 5, {1, 1, 1, 1, 1}, {4, 4, 4, 4, 4, 4, 4, 4}},
        {0x6E, "PUSH", 5, {2, 5, 5, 5, 5}, {1, 1, 12, 12, 12, 12, 12, 12}},
        {0x7A, "TRAPA", 5, {0, 0, 0, 0, 0}, {15, 15, 1, 1, 1, 1, 1, 1}},
        {0x7B, "EEPMOV", 5, {1, 4, 4, 4, 4}, {2, 2, 2, 2, 2, 2, 2, 2}},
        {0x7C, "TAS", 5, {15, 15, 15, 0, 0}, {15, 15, 15, 15, 2, 2, 2, 2}},
        {0x7D, "????????", 0, {15, 15, 15, 15, 15}, {15, 15, 15, 15, 15, 15, 15, 15}},
        {0xE9, "LCTBL", 0, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xEE, "BBSR", 7, {15, 15, 15, 15, 15}, {2, 2, 2, 2, 2, 2, 2, 2}},
        {0xF0, ".IMPORT", 0, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xF2, ".DATA", 0, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xF5, ".DATA", 0, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xF7, ".SECTION", 6, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xF9, "LINE", 4, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFA, "BBGN", 1, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFC, "LABEL", 3, {15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFD, "ENTRY", 1, {15, 15, 15, 15, 15}, {7, 7, 7, 7, 7, 7, 7, 7}},
        {0xFE, "BRANCH", 2, {15, 15, 15, 15, 15}, {8, 8, 8, 8, 8, 8, 8, 8}},
        {0xFF, "NOP", 5, {15, 15, 15, 15, 15}, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const op_row_case& c : rows) {
        SCOPED_TRACE(c.code);
        const op_info& row = op_row(c.code);
        EXPECT_STREQ(row.mnemonic, c.mnemonic);
        // The name length is stored beside the name and must be kept in step with it when a row
        // changes.
        EXPECT_EQ(row.name_length, std::strlen(c.mnemonic));
        EXPECT_EQ(row.form, c.form);
        for (int cls = 0; cls < 5; ++cls) EXPECT_EQ(op_size_nibble_for(c.code, cls), c.size_nibbles[cls]) << cls;
        for (int cpu = 0; cpu < 8; ++cpu) EXPECT_EQ(op_length_class(c.code, cpu), c.length_classes[cpu]) << cpu;
    }
    // Codes with no length anywhere hold 0xFFFF in the length table.
    EXPECT_EQ(op_row(0x41).lengths, 0xFFFF);
    // 0xFFFF is 15 in each of its four nibbles, the same value op_length_class gives for a CPU
    // without the instruction.
    EXPECT_EQ(op_row(0x07).lengths, 0xFFFF);
}

TEST(OpcodeTable, SizeFlagsPerClass) {
    // MOV: B W on class 0, B W L elsewhere; ADDS W on class 0, L elsewhere.
    EXPECT_EQ(op_size_flags(op_mov, 0, 0), 0x00);
    // The result is the size placed where flags holds it, so 1 gives 0x10 and 2 gives 0x20; -1
    // means the class does not offer that size. Byte gives 0x00, so a caller must test for -1 and
    // not for zero.
    EXPECT_EQ(op_size_flags(op_mov, 0, 1), 0x10);
    EXPECT_EQ(op_size_flags(op_mov, 0, 2), -1);
    EXPECT_EQ(op_size_flags(op_mov, 1, 2), 0x20);
    EXPECT_EQ(op_size_flags(0x0B, 0, 1), 0x10);
    EXPECT_EQ(op_size_flags(0x0B, 0, 2), -1);
    EXPECT_EQ(op_size_flags(0x0B, 3, 2), 0x20);
    EXPECT_EQ(op_size_flags(0x0B, 3, 1), -1);
    EXPECT_EQ(op_size_flags(op_jsr, 4, 2), 0);       // takes no size
    EXPECT_EQ(op_size_flags(0x2C, 2, 0), -1);        // SHLL2 not on class 2
    EXPECT_EQ(op_size_flags(0x2C, 3, 0), 0x00);
    EXPECT_EQ(op_size_flags(op_branch, 0, 0), -1);   // pseudo-operation
    const int classes[8] = {0, 0, 1, 2, 3, 4, 3, 4};
    for (int cpu = 0; cpu < 8; ++cpu) EXPECT_EQ(pcode_cpu_class(cpu), classes[cpu]) << cpu;
}

// ---------------------------------------------------------------------
// pcode_len
// ---------------------------------------------------------------------

TEST(PcodeLen, TellingRows) {
    // The misc marks choose the address width: SMISC is the :8 form, ESZMISC the :16 form, and no
    // mark leaves the width to the CPU code. BSET on code 5 shows the last two, 6 bytes with
    // ESZMISC and 8 without.
    const ea_rec abs_plain = ea(ea_abs, CMISC, 0, 0, 0x1000);
    const ea_rec abs_short = ea(ea_abs, CMISC | SMISC, 0, 0, 0xFF10);
    const ea_rec abs_esz = ea(ea_abs, CMISC | ESZMISC, 0, 0, 0x1000);
    const ea_rec abs_label = ea(ea_abs, LMISC, 0, 5);
    const ea_rec er1_ind = ea(ea_ind, 0, 0x81);
    const ea_rec er7 = ea(ea_reg, 0, 0x87);
    const ea_rec er6 = ea(ea_reg, 0, 0x86);
    const ea_rec bit3 = ea(ea_imm, CMISC, 0, 0, 3);
    const ea_rec disp = ea(ea_disp, CMISC, 0x86, 0, -2);
    const ea_rec disp_esz = ea(ea_disp, CMISC | ESZMISC, 0x86, 0, -2);
    const ea_rec ccr = ea(ea_ctrl, 0, 0);
    const ea_rec exr = ea(ea_ctrl, 0, 1);
    const ea_rec r1 = ea(ea_reg, 0, 0x21);
    const ea_rec pop_src = ea(ea_postinc, 0, 0x87);

    pcode_rec entry = pseudo(op_entry);
    pcode_rec bra = pseudo(op_branch, 0);
    pcode_rec brn = pseudo(op_branch, 1);
    pcode_rec beq = pseudo(op_branch, 7);
    pcode_rec label = pseudo(op_label, 0, 1);
    pcode_rec bbsr = pseudo(op_bbsr);

    struct row { const char* what; insn i; int cpu; std::uint16_t len; };
    // Lengths are in bytes and include the operands: MOV.W #imm is a 2-byte opcode and a 2-byte
    // constant, 4 together, while MOV.L #imm has a 4-byte constant and comes to 6. 0xFFFF is the
    // answer where the CPU code has no such form, as on code 1 for EXTU.W and for BSET with an
    // absolute address that is not :8.
    const row rows[] = {
        {"MOV.W #imm,R0", insn(op_mov, 1, &IMM5, &R0), 3, 4},
        {"MOV.L #imm,ER0", insn(op_mov, 2, &IMM5, &ER0), 3, 6},
        {"MOV.B #imm,R0L", insn(op_mov, 0, &IMM5, &R0L), 3, 2},
        {"MOV.L ER7,ER6", insn(op_mov, 2, &er7, &er6), 3, 2},
        {"MOV.L @ER7+,ER6", insn(op_mov, 2, &pop_src, &er6), 3, 4},
        {"MOV.W @(d,ER6),R0 code 3", insn(op_mov, 1, &disp, &R0), 3, 8},
        {"MOV.W @(d,ER6),R0 code 2", insn(op_mov, 1, &disp, &R0), 2, 4},
        {"MOV.L @(d:16,ER6),ER0", insn(op_mov, 2, &disp_esz, &ER0), 5, 6},
        {"MOV.W R0,@abs code 3", insn(op_mov, 1, &R0, &abs_plain), 3, 6},
        {"MOV.L R0,@abs:16 code 5", insn(op_mov, 2, &ER0, &abs_esz), 5, 6},
        {"MOV.B @abs:8,R0L", insn(op_mov, 0, &abs_short, &R0L), 5, 2},
        {"MOV.B @abs,R0L code 1", insn(op_mov, 0, &abs_plain, &R0L), 1, 4},
        {"MOV.B @abs:8,R0L code 1", insn(op_mov, 0, &abs_short, &R0L), 1, 2},
        {"MOV.W #imm,R0 code 1", insn(op_mov, 1, &IMM5, &R0), 1, 4},
        {"MOV.W R1,R0 code 1", insn(op_mov, 1, &r1, &R0), 1, 2},
        {"JSR @abs", insn(op_jsr, 0, &abs_label), 3, 4},
        {"JSR @ER1", insn(op_jsr, 0, &er1_ind), 3, 2},
        {"BSET @abs code 4", insn(op_bset, 0, &bit3, &abs_plain), 4, 6},
        {"BSET @abs code 5", insn(op_bset, 0, &bit3, &abs_plain), 5, 8},
        {"BSET @abs:16 code 5", insn(op_bset, 0, &bit3, &abs_esz), 5, 6},
        {"BSET @abs code 1", insn(op_bset, 0, &bit3, &abs_plain), 1, 0xFFFF},
        {"BSET @abs:8 code 1", insn(op_bset, 0, &bit3, &abs_short), 1, 4},
        {"BSET R0L", insn(op_bset, 0, &bit3, &R0L), 1, 2},
        {"BLD @ER1", insn(0x77, 0, &bit3, &er1_ind), 0, 4},
        {"EXTU.W R0 code 1", insn(op_extu, 1, &R0), 1, 0xFFFF},
        {"EXTU.W R0 code 2", insn(op_extu, 1, &R0), 2, 2},
        {"TRAPA #1 code 1", insn(op_trapa, 0, &IMM5), 1, 0xFFFF},
        {"ADD.W #imm,R0 code 2", insn(op_add, 1, &IMM5, &R0), 2, 4},
        {"ADD.L #imm,ER0", insn(op_add, 2, &IMM5, &ER0), 6, 6},
        {"ADD.W #imm,R0 code 1", insn(op_add, 1, &IMM5, &R0), 1, 2},
        {"AND.L ER1,ER0", insn(0x16, 2, &er6, &ER0), 4, 4},
        {"AND.W #imm,R0", insn(0x16, 1, &IMM5, &R0), 4, 4},
        {"PUSH.L ER0", insn(op_push, 2, &ER0), 5, 4},
        {"PUSH.W R0", insn(op_push, 1, &R0), 5, 2},
        {"ORC #imm,CCR", insn(0x04, 0, &IMM5, &ccr), 3, 2},
        {"ORC #imm,EXR", insn(0x04, 0, &IMM5, &exr), 5, 4},
        {"MULXS.B", insn(0x52, 0, &R0L, &R0), 3, 4},
    };
    for (const row& c : rows) EXPECT_EQ(pcode_len(c.i.r, c.cpu), c.len) << c.what;

    EXPECT_EQ(pcode_len(entry, 0), 34);
    EXPECT_EQ(pcode_len(bra, 5), 4);
    EXPECT_EQ(pcode_len(brn, 5), 4);
    EXPECT_EQ(pcode_len(beq, 5), 6);
    EXPECT_EQ(pcode_len(label, 5), 0);
    EXPECT_EQ(pcode_len(bbsr, 1), 4);
    pcode_rec unknown = pseudo(0x07);
    EXPECT_EQ(pcode_len(unknown, 3), 0xFFFF);
    insn mov(op_mov, 1, &IMM5, &R0);
    EXPECT_EQ(pcode_len(mov.r, 8), 0xFFFF);   // no such CPU code
}

// ---------------------------------------------------------------------
// Run-time routines and intrinsics
// ---------------------------------------------------------------------

TEST(RuntimeLabels, NamesAndClobbers) {
    // The names begin at 0xC001 and end at 0xC071; the labels just outside give null, so a caller
    // has to check before printing.
    const struct { std::uint16_t label; const char* name; } names[] = {
        {0xC001, "$CTOL"}, {0xC024, "$MULI"}, {0xC050, "$MVN"},
        {0xC05E, "$SWI"}, {0xC05F, "$fp_regsv"}, {0xC071, "$DIVXSW"},
    };
    for (const auto& n : names) EXPECT_STREQ(rt_label_name(n.label), n.name) << n.label;
    EXPECT_EQ(rt_label_name(0xC000), nullptr);
    EXPECT_EQ(rt_label_name(0xC072), nullptr);
    // Padding brings the names to nine characters, the length of $fp_regsv: $MULI gets four
    // blanks.
    EXPECT_EQ(rt_label_padded(0xC024), "$MULI    ");
    EXPECT_EQ(rt_label_padded(0xC05F), "$fp_regsv");
    // $MULI 1FF: R0-R1 on class 0, nothing on the others.
    EXPECT_EQ(rt_clobber(0xC024, 0), 1);
    for (int cls = 1; cls <= 4; ++cls) EXPECT_EQ(rt_clobber(0xC024, cls), 15) << cls;
    // $DSLL F11: class 0 none; classes 1 and 3 take the middle nibble.
    EXPECT_EQ(rt_clobber(0xC063, 0), 15);
    EXPECT_STREQ(rt_label_name(0xC063), "$DSLL");
    EXPECT_EQ(rt_clobber(0xC063, 1), 1);
    // $PRIL 0FF: class 0 nibble 0 (R0 only).
    EXPECT_STREQ(rt_label_name(0xC066), "$PRIL");
    EXPECT_EQ(rt_clobber(0xC066, 0), 0);

    // 256 bits in eight words, filled from the top bit down by label minus 0xC001. 0xC001 is
    // routine 0 and sets bit 31 of word 0; 0xC021 is routine 32 and opens word 1.
    std::uint32_t set[8] = {};
    rt_set_used(set, 0xC001);
    rt_set_used(set, 0xC021);
    rt_set_used(set, 0xC071);
    EXPECT_EQ(set[0], 0x80000000u);
    EXPECT_EQ(set[1], 0x80000000u);
    EXPECT_EQ(set[3], 0x00008000u);   // routine 112 = bit 31 - 16 of word 3
    EXPECT_TRUE(rt_is_used(set, 0xC071));
    EXPECT_FALSE(rt_is_used(set, 0xC002));
}

TEST(Intrinsics, LookupByName) {
    // The result is the intrinsic's number, with 0 for no match. The whole name has to match in
    // case and length, so neither the bare prefix nor a name with a letter too many is found.
    EXPECT_EQ(builtin_lookup("_builtin_set_imask_ccr"), 1);
    EXPECT_EQ(builtin_lookup("_builtin_trapa"), 15);
    EXPECT_EQ(builtin_lookup("_builtin_sleep"), 16);
    EXPECT_EQ(builtin_lookup("_builtin_dsub"), 42);
    EXPECT_EQ(builtin_lookup("_builtin_"), 0);
    EXPECT_EQ(builtin_lookup("_builtin_sleepy"), 0);
    EXPECT_EQ(builtin_lookup("builtin_sleep"), 0);
    EXPECT_EQ(builtin_lookup("_BUILTIN_sleep"), 0);
    EXPECT_EQ(intrinsic_tab[20].cpu_need, 2);   // mac
}

// ---------------------------------------------------------------------
// Record writer
// ---------------------------------------------------------------------

TEST(RecordWriter, InstructionForms) {
    const ea_rec abs = ea(ea_abs, CMISC, 0, 0, 0x1000);
    // LMISC with CMISC writes the label and then the constant: 43, the label 000C, then 00000004.
    // With LMISC alone there is just the label.
    const ea_rec lab_const = ea(ea_imm, LMISC | CMISC, 0, 12, 4);
    const ea_rec lab_only = ea(ea_imm, LMISC, 0, 12);
    // REPMISC puts the regvar number 0003 into the record ahead of the displacement. The second
    // header byte, 46, has the base register's number in its low digit; the 8 of 0x86 is not
    // written, which is why the reader needs the CPU class to restore it.
    const ea_rec frame = ea(ea_disp, CMISC | REPMISC, 0x86, 0, -2, 3);
    // With no label the constant slot is still written, but as 0 because CMISC is off: the 99 is
    // ignored.
    const ea_rec bare = ea(ea_imm, 0, 0, 0, 99);
    struct row { const char* what; insn i; const char* hex; };
    // The high byte comes first: opcode, flags in two bytes, expno in four, then for each operand
    // a header byte with the mode in its high digit, a second byte, and the label and constant
    // where the mode has them. An immediate constant takes the record's size (05, 0005, 00000005);
    // the absolute address takes four bytes at both sizes shown.
    const row rows[] = {
        {"MOV.W #5,R0", insn(op_mov, 1, &IMM5, &R0), "0C 0012 00000000 41 00 0005 00 20"},
        {"MOV.B #5,R0L", insn(op_mov, 0, &IMM5, &R0L), "0C 0002 00000000 41 00 05 00 00"},
        {"MOV.L #5,ER0", insn(op_mov, 2, &IMM5, &ER0), "0C 0022 00000000 41 00 00000005 00 80"},
        {"MOV.B @abs,R0L", insn(op_mov, 0, &abs, &R0L), "0C 0002 00000000 51 00 00001000 00 00"},
        {"MOV.W @abs,R0", insn(op_mov, 1, &abs, &R0), "0C 0012 00000000 51 00 00001000 00 20"},
        {"MOV.L #L12+4,ER0", insn(op_mov, 2, &lab_const, &ER0), "0C 0022 00000000 43 00 000C 00000004 00 80"},
        {"MOV.W #L12,R0", insn(op_mov, 1, &lab_only, &R0), "0C 0012 00000000 42 00 000C 00 20"},
        {"MOV.L @(-2,ER6),ER0", insn(op_mov, 2, &frame, &ER0), "0C 0022 00000000 71 46 0003 FFFFFFFE 00 80"},
        {"no label, no constant", insn(op_mov, 1, &bare, &R0), "0C 0012 00000000 41 00 0000 00 20"},
    };
    for (const row& c : rows)
        EXPECT_TRUE(same_bytes(from_hex(c.hex), encode(c.i.r))) << c.what;

    // FPAR, expno, every misc bit of the second header byte.
    const ea_rec all = ea(ea_disp, CMISC | UMISC | HIGHMISC | ESZMISC | OFFMISC, 0x87, 0, 6);
    insn j(op_mov, 1, &all, &R0);
    j.r.flags |= PF_FPA | PF_NOC | PF_VOL;
    pcode_set_fpar(j.r, 0x12345678);
    j.r.expno = 0x01020304;
    EXPECT_TRUE(same_bytes(from_hex("0C 0C1A 12345678 01020304 79 B7 00000006 00 20"), encode(j.r)));
}

TEST(RecordWriter, PseudoOperations) {
    pcode_rec line = pseudo(op_line, 1, 7);
    // A LINE record reuses the common fields: kind, label and value go out as two, two and four
    // bytes, and flags, which holds no operand count here, as a single byte at the end.
    line.value = 0x10203;
    line.flags = 10;
    // The call target of a BBSR is the label of its operand, not the record's label field. The
    // BBSR record carries no operand header; just the label 0001 is written for it.
    ea_rec callee = ea(ea_abs, LMISC, 0, 1);
    pcode_rec bbsr = pseudo(op_bbsr, 0, 0, 2);
    bbsr.op1 = &callee;
    bbsr.flags = PF_ST0 | 1;
    struct row { const char* what; pcode_rec r; const char* hex; };
    const row rows[] = {
        {"LABEL", pseudo(op_label, 4, 0xC101), "FC 04 C101"},
        {"BRANCH", pseudo(op_branch, 7, 5, 9), "FE 07 0005 00000009"},
        {"BBSR", bbsr, "EE 0001 00000002 01"},
        {".SECTION", pseudo(op_section, 2, 3), "F7 02 0003"},
        {".SECTION 259", pseudo(op_section, 0, 259), "F7 00 0103"},
        {"BBGN", pseudo(op_bbgn), "FA"},
        {"BEND", pseudo(op_bend), "FB"},
        {"ENTRY", pseudo(op_entry), "FD"},
        {"LINE", line, "F9 0001 0007 00010203 0A"},
    };
    for (const row& c : rows) EXPECT_TRUE(same_bytes(from_hex(c.hex), encode(c.r))) << c.what;
    Bytes raw;
    pcode_encode_raw(op_import, 1, raw);
    pcode_encode_raw(op_export, 0x1234, raw);
    EXPECT_TRUE(same_bytes(from_hex("F0 0001 F1 1234"), raw));
}

TEST(RecordWriter, RefusesWhatNoReaderCouldTake) {
    // The byte already present shows that a refused record leaves the stream as it was. In some
    // cases the first operand is good and the second fails, so a partly written record must not
    // remain either.
    Bytes out = {0xAA};
    EXPECT_EQ(pcode_encode(pseudo(op_data), out), 4622);
    EXPECT_EQ(pcode_encode(pseudo(op_import, 0, 1), out), 4622);
    EXPECT_EQ(pcode_encode(pseudo(0x41), out), 4622);   // BRN
    EXPECT_EQ(pcode_encode(pseudo(0x07), out), 4622);
    const ea_rec none = ea(ea_nomode, 0);
    const ea_rec twelve = ea(12, 0);
    EXPECT_EQ(pcode_encode(insn(op_mov, 1, &none, &R0).r, out), 4622);
    EXPECT_EQ(pcode_encode(insn(op_mov, 1, &R0, &twelve).r, out), 4622);
    insn three(op_mov, 1, &IMM5, &R0);
    three.r.flags |= 3;
    EXPECT_EQ(pcode_encode(three.r, out), 4614);
    insn missing(op_mov, 1, &IMM5, &R0);
    missing.r.op2 = nullptr;
    EXPECT_EQ(pcode_encode(missing.r, out), 4622);
    pcode_rec bbsr = pseudo(op_bbsr);
    EXPECT_EQ(pcode_encode(bbsr, out), 4622);
    EXPECT_TRUE(same_bytes(Bytes{0xAA}, out));   // nothing appended on failure
}

// ---------------------------------------------------------------------
// Record reader
// ---------------------------------------------------------------------

// Every record the writer makes, as the flush leaves it (size bits in the
// operands' misc, VMISC on the operands of a vol record).
std::vector<insn> sample_records() {
    std::vector<insn> v;
    // Takes records whose operand pointers are null. One with an operand would end up pointing at
    // an empty o1 after the copy into v, so the BBSR is built by hand further down.
    auto add_pseudo = [&](pcode_rec r) {
        insn i(0, 0, nullptr);
        i.r = r;
        v.push_back(i);
    };
    auto sized = [](ea_rec e, int size) {
        e.misc = static_cast<std::uint16_t>(e.misc | (size == 1 ? WSIZEMISC : size == 2 ? LSIZEMISC : 0));
        return e;
    };
    const ea_rec regs[] = {ea(ea_reg, 0, 0x21), ea(ea_ind, 0, 0x81), ea(ea_predec, 0, 0x87),
                           ea(ea_postinc, 0, 0x87), ea(ea_ctrl, 0, 1)};
    // These carry a constant, a label or both, with values that a short field would lose: the
    // negative constants, 70000 and 100000 beyond 16 bits, and regvar 0xFFFF.
    const ea_rec others[] = {
        ea(ea_imm, CMISC, 0, 0, -3),
        ea(ea_imm, LMISC, 0, 12),
        ea(ea_imm, LMISC | CMISC | HIGHMISC, 0, 12, 70000),
        ea(ea_imm, CMISC | UMISC | OFFMISC, 0, 0, 8),
        ea(ea_abs, CMISC | SMISC, 0, 0, 0xFF20),
        ea(ea_abs, LMISC | CMISC | ESZMISC, 0, 300, -4),
        ea(ea_disp, CMISC | REPMISC | UMISC, 0x86, 0, -2, 3),
        ea(ea_disp, LMISC | CMISC | REPMISC, 0x83, 40, 100000, 0xFFFF),
        ea(ea_memind, LMISC, 0, 0x50),
        ea(ea_pcrel, CMISC, 0, 0, -128),
        ea(ea_reglist, CMISC, 0, 0, 0xF0),
    };
    for (int size = 0; size <= 2; ++size) {
        for (const ea_rec& a : others)
            for (const ea_rec& b : regs) {
                ea_rec x = sized(a, size), y = sized(b, size);
                // Constants beside a label are left alone: they come back whole at each size, even
                // 70000 from a byte record. A bare constant of 300 in a byte record would come
                // back as 44.
                if (ea_mode_of(x) == ea_imm && !(x.misc & LMISC)) {
                    // The file keeps an immediate constant at the record's size.
                    x.value = size == 0 ? static_cast<std::int8_t>(x.value)
                                        : size == 1 ? static_cast<std::int16_t>(x.value) : x.value;
                }
                v.push_back(insn(op_mov, size, &x, &y));
            }
        ea_rec one = sized(regs[0], size);
        v.push_back(insn(op_push, size, &one));
    }
    insn vol(op_mov, 1, &IMM5, &R0);
    // The reader marks both operands of a PF_VOL record with VMISC, so the sample must have the
    // marks for the comparison to hold.
    vol.o1.misc |= WSIZEMISC | VMISC;
    vol.o2.misc |= WSIZEMISC | VMISC;
    vol.r.flags |= PF_VOL | PF_FPA | PF_NOC | PF_UAD;
    vol.r.expno = 77;
    pcode_set_fpar(vol.r, 0xFFFF0001);
    v.push_back(vol);
    insn rts(0x54, 0, nullptr);
    v.push_back(rts);

    add_pseudo(pseudo(op_label, 3, 1));
    add_pseudo(pseudo(op_branch, 15, 0xC101, 0xFFFFFFFF));
    add_pseudo(pseudo(op_section, 3, 259));
    add_pseudo(pseudo(op_bbgn));
    add_pseudo(pseudo(op_bend));
    add_pseudo(pseudo(op_entry));
    pcode_rec line = pseudo(op_line, 2, 65535);
    line.value = 123456;
    line.flags = 11;
    add_pseudo(line);
    insn bbsr(0, 0, nullptr);
    // The record is replaced first and op1 set afterwards, because this assignment overwrites the
    // pointer. flags gets no operand count: the reader gives a BBSR back without one although op1
    // is set.
    bbsr.r = pseudo(op_bbsr, 0, 0, 5);
    bbsr.o1 = ea(ea_abs, LMISC, 0, 9);
    bbsr.r.op1 = &bbsr.o1;
    bbsr.r.flags = PF_ST0;
    v.push_back(bbsr);
    return v;
}

// Operands are compared by content, as the pointers differ. The two ASSERT lines keep the
// dereferences below from meeting a null; a failing ASSERT leaves this helper only, and the test
// that called it goes on.
void expect_same_record(const pcode_rec& a, const pcode_rec& b) {
    EXPECT_EQ(a.opcode, b.opcode);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.expno, b.expno);
    ASSERT_EQ(a.op1 != nullptr, b.op1 != nullptr);
    ASSERT_EQ(a.op2 != nullptr, b.op2 != nullptr);
    if (a.op1) {
        EXPECT_TRUE(*a.op1 == *b.op1) << "op1 misc " << a.op1->misc << " / " << b.op1->misc;
    }
    if (a.op2) {
        EXPECT_TRUE(*a.op2 == *b.op2) << "op2 misc " << a.op2->misc << " / " << b.op2->misc;
    }
}

TEST(RecordReader, ReadsEveryRecordBackEqual) {
    std::vector<insn> records = sample_records();
    Bytes stream;
    pcode_encode_raw(op_import, 7, stream);
    for (const insn& i : records) ASSERT_EQ(pcode_encode(i.r, stream), 0);

    pcode_in in = pcode_in_bytes(stream);
    pcode_rec r;
    // The caller lends the operand storage. The reader fills o1 and o2 and refers to them from r,
    // so a record is good until the next read with the same pair.
    ea_rec o1, o2;
    ASSERT_EQ(pcode_read(in, r, o1, o2, 3), prs_ok);
    EXPECT_EQ(r.opcode, op_import);
    EXPECT_EQ(r.label, 7);
    Bytes again;
    for (const insn& i : records) {
        SCOPED_TRACE(static_cast<int>(i.r.opcode));
        ASSERT_EQ(pcode_read(in, r, o1, o2, 3), prs_ok);
        expect_same_record(i.r, r);
        ASSERT_EQ(pcode_encode(r, again), 0);
    }
    EXPECT_EQ(pcode_read(in, r, o1, o2, 3), prs_end);
    // The first three bytes are the IMPORT record, which was not written again. Equal bytes also
    // catch a field that expect_same_record leaves out.
    EXPECT_TRUE(same_bytes(Bytes(stream.begin() + 3, stream.end()), again));
    EXPECT_EQ(in.consumed, stream.size());
}

TEST(RecordReader, DisplacementBaseByClass) {
    // 0x26 goes out as the digit 6 alone. The class supplies the rest when reading: R6 (0x26) on
    // class 0, ER6 (0x86) on classes 1 and 4, and with -1 the bare number 6.
    const ea_rec d = ea(ea_disp, CMISC, 0x26, 0, 4);
    Bytes b = encode(insn(op_mov, 1, &d, &R0).r);
    const struct { int cls; std::uint8_t reg; } rows[] = {{-1, 0x06}, {0, 0x26}, {1, 0x86}, {4, 0x86}};
    for (const auto& c : rows) {
        pcode_in in = pcode_in_bytes(b);
        pcode_rec r;
        ea_rec o1, o2;
        ASSERT_EQ(pcode_read(in, r, o1, o2, c.cls), prs_ok);
        EXPECT_EQ(o1.reg, c.reg) << c.cls;
    }
}

TEST(RecordReader, CutRecordsAndBadCodes) {
    // Every proper prefix of a record is a cut record, never a record.
    std::vector<insn> records = sample_records();
    for (const insn& i : records) {
        Bytes b = encode(i.r);
        // The empty prefix is left out because it is no cut record: with nothing read yet the
        // answer is prs_end.
        for (std::size_t n = 1; n < b.size(); ++n) {
            pcode_in in = pcode_in_bytes(b.data(), n);
            pcode_rec r;
            ea_rec o1, o2;
            ASSERT_EQ(pcode_read(in, r, o1, o2), prs_short) << static_cast<int>(i.r.opcode) << " cut at " << n;
        }
    }
    // Having a name in the opcode table does not make a code a record: NOP (FF) and BRN (41) have
    // rows there but are refused here. .DATA (F2) and LCTBL (E9) get the status prs_data, so a
    // caller can tell them from unknown codes.
    const struct { const char* hex; pcode_read_status s; } rows[] = {
        {"", prs_end},
        {"FF", prs_bad_opcode},
        {"07", prs_bad_opcode},
        {"41 0000 00000000", prs_bad_opcode},
        {"00", prs_bad_opcode},
        {"F2 01 02", prs_data},
        {"E9", prs_data},
        {"F8", prs_data},
        {"0C 0003 00000000", prs_bad_count},
        {"0C 0011 00000000 90", prs_bad_mode},
        {"0C 0011 00000000 C0", prs_bad_mode},
        {"F0 00", prs_short},
    };
    for (const auto& c : rows) {
        Bytes b = from_hex(c.hex);
        pcode_in in = pcode_in_bytes(b);
        pcode_rec r;
        ea_rec o1, o2;
        EXPECT_EQ(pcode_read(in, r, o1, o2), c.s) << c.hex;
    }
}

TEST(RecordReader, ReadsFromAContainerSection) {
    qztest::TempDir dir;
    std::string name = dir.file("t.ILG");
    std::FILE* fp = cm_create_section_file(name.c_str());
    ASSERT_NE(fp, nullptr);
    Bytes body;
    pcode_encode_raw(op_export, 2, body);
    ASSERT_EQ(pcode_encode(insn(op_mov, 1, &IMM5, &R0).r, body), 0);
    ASSERT_EQ(pcode_encode(pseudo(op_label, 3, 2), body), 0);
    ASSERT_EQ(cm_fwrite(fp, body.data(), static_cast<long>(body.size())), static_cast<long>(body.size()));
    // A byte behind the section (the next section's) must not be read as
    // part of it.
    cm_section_header h;
    // The body starts at byte 64, where the file stood after cm_create_section_file. The header
    // goes in last, once the lengths are known.
    h.offset[1] = 64;
    h.length[1] = static_cast<std::uint32_t>(body.size());
    h.offset[7] = h.offset[1] + h.length[1];
    h.length[7] = 1;
    // 0xFD alone is a complete ENTRY record, so a reader running past the section's length would
    // return prs_ok and the final prs_end check would fail.
    std::uint8_t extra = 0xFD;
    ASSERT_EQ(cm_fwrite(fp, &extra, 1), 1);
    ASSERT_EQ(cm_write_header(fp, h), 0);
    std::fclose(fp);

    std::FILE* in_fp = cm_open_section_1(name.c_str());
    ASSERT_NE(in_fp, nullptr);
    pcode_in in = pcode_in_section(1, in_fp);
    pcode_rec r;
    ea_rec o1, o2;
    ASSERT_EQ(pcode_read(in, r, o1, o2), prs_ok);
    EXPECT_EQ(r.opcode, op_export);
    ASSERT_EQ(pcode_read(in, r, o1, o2), prs_ok);
    EXPECT_EQ(r.opcode, op_mov);
    EXPECT_EQ(o1.value, 5);
    ASSERT_EQ(pcode_read(in, r, o1, o2), prs_ok);
    EXPECT_EQ(r.opcode, op_label);
    EXPECT_EQ(pcode_read(in, r, o1, o2), prs_end);
    cm_close_section(1, in_fp);
}

// A section file whose section 1 holds the first `length` bytes of body
// (the rest of body lies behind it, in section 7).
std::FILE* section_file(const qztest::TempDir& dir, const std::string& stem, const Bytes& body, std::size_t length) {
    std::string name = dir.file(stem + ".ILG");
    std::FILE* fp = cm_create_section_file(name.c_str());
    if (!fp) return nullptr;
    cm_section_header h;
    h.offset[1] = 64;
    h.length[1] = static_cast<std::uint32_t>(length);
    h.offset[7] = h.offset[1] + h.length[1];
    // The bytes cut off stay in the file as section 7, so reading beyond the cut would find the
    // rest of the record instead of the end of the file and give the wrong status.
    h.length[7] = static_cast<std::uint32_t>(body.size() - length);
    cm_fwrite(fp, body.data(), static_cast<long>(body.size()));
    cm_write_header(fp, h);
    std::fclose(fp);
    return cm_open_section_1(name.c_str());
}

TEST(RecordReader, SectionRecordsAcrossBlocksAndCutSections) {
    // Every record form at many offsets of the section reader's 16 KiB
    // blocks, read the way qzpeep reads (pcode_read) and the way qzemit
    // does (its own opcode, then pcode_read_body), must come back as from
    // memory; a section cut anywhere near a block's end or in its last
    // record reads the same records and then the same end or fault as
    // memory cut there.
    qztest::TempDir dir;
    std::vector<insn> records = sample_records();
    Bytes body;
    while (body.size() < 2 * 16384 + 100)
        for (const insn& i : records) ASSERT_EQ(pcode_encode(i.r, body), 0);

    // Reads until the first status other than prs_ok and keeps that as the last entry, with no
    // bytes. For a good record it keeps the encoded form, so two readers can be compared without
    // holding on to r, o1 and o2.
    auto read_all = [](pcode_in& in, bool own_opcode, int section, std::FILE* fp) {
        std::vector<std::pair<pcode_read_status, Bytes>> got;
        for (int k = 0;; ++k) {
            pcode_rec r;
            ea_rec o1, o2;
            pcode_read_status s;
            // With own_opcode every second record takes its opcode straight from the source and
            // the rest through pcode_read_body. Switching back and forth shows that both ways
            // share one read position.
            if (own_opcode && (k & 1)) {
                std::uint8_t op = 0;
                long n = in.fp ? cm_read_section(section, fp, &op, 1) : pcode_in_read(in, &op, 1);
                s = n == 0 ? prs_end : n < 0 ? prs_short : pcode_read_body(in, op, r, o1, o2, 2);
            } else {
                s = pcode_read(in, r, o1, o2, 2);
            }
            Bytes again;
            if (s == prs_ok) pcode_encode(r, again);
            got.emplace_back(s, again);
            if (s != prs_ok) return got;
        }
    };
    std::vector<std::size_t> cuts = {body.size()};
    // 65 lengths around the first block end, from 16352 to 16416. With the last 32 lengths below
    // the full body and the full body itself that makes 98 cuts, each run in both ways.
    for (std::size_t n = 16384 - 32; n <= 16384 + 32; ++n) cuts.push_back(n);
    for (std::size_t n = body.size() - 32; n < body.size(); ++n) cuts.push_back(n);
    for (std::size_t cut : cuts) {
        for (bool own_opcode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cut " << cut << (own_opcode ? " own opcode" : ""));
            pcode_in mem = pcode_in_bytes(body.data(), cut);
            auto expected = read_all(mem, own_opcode, 1, nullptr);
            std::FILE* fp = section_file(dir, std::to_string(cut) + (own_opcode ? "b" : "a"), body, cut);
            ASSERT_NE(fp, nullptr);
            pcode_in in = pcode_in_section(1, fp);
            auto got = read_all(in, own_opcode, 1, fp);
            cm_close_section(1, fp);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].first, expected[k].first) << "record " << k;
                ASSERT_TRUE(same_bytes(got[k].second, expected[k].second)) << "record " << k;
            }
            if (cut == body.size()) {
                EXPECT_EQ(got.back().first, prs_end);
                if (!own_opcode) EXPECT_EQ(mem.consumed, body.size());
            }
        }
    }
}

// ---------------------------------------------------------------------
// Label/function table stream
// ---------------------------------------------------------------------

std::vector<ltab_rec> sample_table() {
    std::vector<ltab_rec> v;
    for (std::uint8_t k = 1; k <= 4; ++k) {
        ltab_rec r;
        r.kind = k;
        r.label = static_cast<std::uint16_t>(k * 100);
        r.section = 259;
        // Locations from 0xFFFFFFF1 to 0xFFFFFFF4 show that the top bit of the field survives.
        r.location = 0xFFFFFFF0u + k;
        v.push_back(r);
    }
    ltab_rec k5;
    k5.kind = 5;
    k5.label = 3;
    k5.name = "x";
    v.push_back(k5);
    ltab_rec k5n = k5;
    k5n.name.clear();   // a symbol without a name
    v.push_back(k5n);
    ltab_rec k6;
    k6.kind = 6;
    // Kind 6 stores the first two fields of a section entry, so the other three must be 0 for the
    // record read back to be equal.
    k6.sections = {{0, 0x1234, 0, 0, 0}, {130, 7, 0, 0, 0}};
    v.push_back(k6);
    for (std::uint8_t k = 7; k <= 11; ++k) {
        ltab_rec r;
        r.kind = k;
        r.label = 9;
        r.section = 2;
        r.location = 16;
        r.flags = 0x03;
        // 255 is the longest name that the one-byte length can describe.
        r.name = std::string(255, static_cast<char>('a' + k));
        v.push_back(r);
    }
    ltab_rec k12;
    k12.kind = 12;
    k12.label = 2;
    k12.frame_size = 0x10002;
    k12.save_mask = 0x0F80;
    k12.flags = 0x96;
    k12.link = 4;
    k12.expr_count = 33;
    k12.name = "go";
    k12.mtor = {{1, 0x84}, {0xFFFE, 0x23}};
    k12.rtor = {{0x84, 0x85}};
    k12.dele = {7, 8, 9};
    k12.rchg = {{0x83, 0x86}, {0x84, 0x85}};
    v.push_back(k12);
    ltab_rec k12e;
    k12e.kind = 12;
    k12e.label = 5;
    v.push_back(k12e);
    ltab_rec k14;
    k14.kind = 14;
    k14.last_label = 4096;
    // Kind 14 leaves out the second field of an entry and keeps the number and the last three, so
    // the second is 0 here; kind 6 stores the second and drops the last three.
    k14.sections = {{0, 0, 1, 2, 3}, {3, 0, 0xFFFFFFFF, 0, 8}};
    v.push_back(k14);
    ltab_rec k15;
    k15.kind = 15;
    k15.count_a = 1;
    k15.count_b = 2;
    rt_set_used(k15.rt_used, 0xC024);
    rt_set_used(k15.rt_used, 0xC071);
    v.push_back(k15);
    return v;
}

TEST(TableStream, EveryKindRoundTrips) {
    Bytes stream;
    std::vector<ltab_rec> records = sample_table();
    for (const ltab_rec& r : records) ASSERT_EQ(ltab_encode(r, stream), 0);
    pcode_in in = pcode_in_bytes(stream);
    // One object takes all the reads, so the reader has to clear what the kind before left: the
    // full kind 12 with its lists is followed by an empty one.
    ltab_rec got;
    for (const ltab_rec& r : records) {
        ASSERT_EQ(ltab_read(in, got), lrs_ok) << static_cast<int>(r.kind);
        EXPECT_TRUE(got == r) << static_cast<int>(r.kind);
    }
    EXPECT_EQ(ltab_read(in, got), lrs_end);
    // Each record, cut anywhere, is a short record.
    for (const ltab_rec& r : records) {
        Bytes one;
        ltab_encode(r, one);
        for (std::size_t n = 1; n < one.size(); ++n) {
            pcode_in cut = pcode_in_bytes(one.data(), n);
            ASSERT_EQ(ltab_read(cut, got), lrs_short) << static_cast<int>(r.kind) << " at " << n;
        }
    }
}

TEST(TableStream, ExactBytes) {
    Bytes out;
    // The kind 6 record is the kind, a count, then a number and a four-byte value per section.
    // Symbols add a flags byte and a name behind its one-byte length; an empty name, as for kind 5
    // here, is the length 00 alone. The routine set is 32 bytes, the 64 zeros.
    ltab_write_sections(out, {{1, 0}});
    ltab_write_symbol(out, 10, 1, 0, 0, 0, "x");
    ltab_write_symbol(out, 11, 2, 0, 0, 0, "g");
    ltab_write_label(out, 2, 0x0102, 3, 0x10);
    ltab_write_named_label(out, 1, 0, 4, "");
    std::uint32_t used[8] = {};
    ltab_write_routines(out, 0, 2, used);
    ltab_write_end(out, 2, {{1, 0, 0, 0, 0}});
    EXPECT_TRUE(same_bytes(from_hex("06 0001 0001 00000000"
                                    "0A 0001 0000 00000000 00 01 78"
                                    "0B 0002 0000 00000000 00 01 67"
                                    "02 0102 0003 00000010"
                                    "05 0001 0000 00000004 00"
                                    "0F 0000 0002" + std::string(64, '0') +
                                    "0E 0002 0001 0001 00000000 00000000 00000000"),
                           out));
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 2;
    fn.frame_size = 6;
    fn.save_mask = 0x0003;
    fn.flags = 0x10;
    fn.expr_count = 1;
    fn.name = "go";
    fn.mtor = {{5, 0x84}};
    fn.dele = {5};
    Bytes f;
    ASSERT_EQ(ltab_encode(fn, f), 0);
    EXPECT_TRUE(same_bytes(from_hex("0C 0002 00000006 0003 10 00000000 00000001 02 676F"
                                    "01 0005 84 00 01 0005 00"),
                           f));
}

TEST(TableStream, KindsNeverWrittenAndRefused) {
    Bytes out;
    ltab_rec r;
    // Encoding a kind without a stream form is no error: it returns 0 and writes nothing, so a
    // caller may pass such records through. Reading one is an error, as the last loop shows for
    // 13, 0 and 16.
    for (int k : {0, 13, 16, 255}) {
        r.kind = static_cast<std::uint8_t>(k);
        EXPECT_EQ(ltab_encode(r, out), 0);
    }
    EXPECT_TRUE(out.empty());
    r = ltab_rec();
    r.kind = 12;
    // A list's count is one byte, so 255 entries fit and 256 do not. After the refusal the stream
    // is still empty.
    r.dele.assign(256, 1);
    EXPECT_EQ(ltab_encode(r, out), 4641);
    EXPECT_TRUE(out.empty());
    r.dele.assign(255, 1);
    EXPECT_EQ(ltab_encode(r, out), 0);
    for (const char* hex : {"0D", "00", "10"}) {
        Bytes b = from_hex(hex);
        pcode_in in = pcode_in_bytes(b);
        ltab_rec got;
        EXPECT_EQ(ltab_read(in, got), lrs_bad_kind) << hex;
    }
}

// ---------------------------------------------------------------------
// Location stream
// ---------------------------------------------------------------------

TEST(LocationStream, BytesAndRoundTrip) {
    Bytes out;
    loc_write_label(out, 0x0102);
    // The 22 behind the kind byte is put in by loc_write_entry itself; the caller gives just the
    // label.
    loc_write_entry(out, 3);
    // A branch goes out as condition, value, label, while loc_rec holds the label before the
    // value; hence the swapped 5 and 0x20 in the expected record.
    loc_write_branch(out, 6, 0x20, 5);
    loc_write_branch(out, 4, 0x22, 1);
    loc_write_value(out, loc_frame, 0, 0xFFFFFFFE);
    loc_write_value(out, loc_uad, loc_offmisc_flag, 4);
    loc_write_value(out, loc_uad_alone, 0, 8);
    EXPECT_TRUE(same_bytes(from_hex("01 0102  02 22 0003  03 06 00000020 0005  03 04 00000022 0001"
                                    "04 00 FFFFFFFE  05 10 00000004  06 00 00000008"),
                           out));
    const loc_rec expect[] = {
        {loc_label, 0, 0x0102, 0}, {loc_entry, 0x22, 3, 0}, {loc_branch, 6, 5, 0x20},
        {loc_branch, 4, 1, 0x22}, {loc_frame, 0, 0, 0xFFFFFFFE}, {loc_uad, 0x10, 0, 4},
        {loc_uad_alone, 0, 0, 8},
    };
    pcode_in in = pcode_in_bytes(out);
    Bytes again;
    for (const loc_rec& e : expect) {
        loc_rec got;
        ASSERT_EQ(loc_read(in, got), lcs_ok);
        EXPECT_TRUE(got == e) << static_cast<int>(e.kind);
        ASSERT_EQ(loc_encode(got, again), 0);
    }
    loc_rec got;
    EXPECT_EQ(loc_read(in, got), lcs_end);
    EXPECT_TRUE(same_bytes(out, again));
    for (const char* hex : {"01 01", "02 22 00", "03 04 00000000 00", "04 00 000000", "05", "06 00 0000"}) {
        Bytes b = from_hex(hex);
        pcode_in cut = pcode_in_bytes(b);
        EXPECT_EQ(loc_read(cut, got), lcs_short) << hex;
    }
    for (const char* hex : {"00", "07", "FF"}) {
        Bytes b = from_hex(hex);
        pcode_in bad = pcode_in_bytes(b);
        EXPECT_EQ(loc_read(bad, got), lcs_bad_kind) << hex;
    }
    loc_rec none;
    // The encoder answers -1 for a kind it does not know, unlike ltab_encode, which skips such a
    // record and returns 0.
    none.kind = 9;
    EXPECT_EQ(loc_encode(none, again), -1);
}

} // namespace

namespace {

// ---------------------------------------------------------------------
// Trace lines
// ---------------------------------------------------------------------

TEST(TraceLines, RecordsAsThePassesPrintThem) {
    const std::uint8_t import[3] = {0xF0, 0x00, 0x01};
    EXPECT_EQ(pcode_trace_raw(import), "        .IMPORT     L1 \n");
    const std::uint8_t odd[3] = {0xF2, 0x00, 0x05};
    EXPECT_EQ(pcode_trace_raw(odd), " *** illigal code (0xF2 L5) *** \n");
    EXPECT_EQ(pcode_trace_line(pseudo(op_label, 3, 2), 1, 0), "L2:     ;LABEL      (*function label*)\n");
    // The label is printed in decimal (0xC101 is 49409), and OBJ is the length in bytes, 6 for
    // this conditional BRANCH as in pcode_len. The last two arguments are the CPU code and its
    // class.
    EXPECT_EQ(pcode_trace_line(pseudo(op_branch, 7, 0xC101), 1, 0),
              "        BRANCH(BEQ) L49409" + std::string(19, ' ') + "; OBJ=6 *S_label*\n");
    EXPECT_EQ(pcode_trace_line(pseudo(op_branch, 0, 12), 1, 0),
              "        BRANCH(BRA) L12" + std::string(19, ' ') + "; OBJ=4 \n");
    EXPECT_EQ(pcode_trace_line(pseudo(op_section, 1, 3), 1, 0), "        .SECTION  CONST(NO=3)\n");
    EXPECT_EQ(pcode_trace_line(pseudo(op_entry), 1, 0), "        ENTRY                            ; OBJ=34 \n");
    EXPECT_EQ(pcode_trace_line(pseudo(0x07), 1, 0), "        ???????? ????????? illigal pseudo code ?????????\n");
    pcode_rec line = pseudo(op_line, 1, 7);
    line.value = 9;
    line.flags = 10;
    EXPECT_EQ(pcode_trace_line(line, 1, 0), "        LINE        (file_no=1,src_no=7,lst_no=9 *<exp>*) \n");

    // A run-time routine label shows its padded name with the number behind it, 0xC024 being
    // 49188.
    const ea_rec muli = ea(ea_abs, LMISC, 0, 0xC024);
    insn jsr(op_jsr, 0, &muli);
    EXPECT_EQ(pcode_trace_line(jsr.r, 1, 0), "        JSR         @$MULI     (=L49188) ; OBJ=4 \n");
    // A label holds more than a byte, so a byte instruction uses one half of it: HIGHMISC selects
    // the upper, and the trace marks the half as LOW or HIG. At word size there is no mark.
    const ea_rec lab = ea(ea_imm, LMISC, 0, 12);
    const ea_rec high = ea(ea_imm, LMISC | HIGHMISC, 0, 12);
    EXPECT_NE(pcode_trace_line(insn(op_mov, 0, &lab, &R0L).r, 1, 0).find("#L12[LOW],R0L"), std::string::npos);
    EXPECT_NE(pcode_trace_line(insn(op_mov, 0, &high, &R0L).r, 1, 0).find("#L12[HIG],R0L"), std::string::npos);
    EXPECT_NE(pcode_trace_line(insn(op_mov, 1, &lab, &R0).r, 1, 0).find("#L12,R0 "), std::string::npos);
    const ea_rec big = ea(ea_imm, CMISC, 0, 0, 300);
    EXPECT_EQ(pcode_trace_line(insn(op_mov, 1, &big, &R0).r, 3, 2),
              "        MOV.W       #300,R0              ; OBJ=4 (300=0x12C)\n");
    const ea_rec frame = ea(ea_disp, CMISC | UMISC | REPMISC, 0x86, 0, -2, 3);
    insn vol(op_mov, 2, &frame, &ER0);
    // Two kinds of mark meet here: the record's flags give <uad> and *vol*, the operand's UMISC
    // and REPMISC give UR with the regvar number 3. The :32 appears because ESZMISC is off.
    vol.r.flags |= PF_VOL | PF_UAD;
    EXPECT_EQ(pcode_trace_line(vol.r, 5, 4),
              "        MOV<uad>.L  @(-2:32,ER6),ER0     ; OBJ=10 *vol* *ea1:UR[3]* \n");
}

} // namespace
