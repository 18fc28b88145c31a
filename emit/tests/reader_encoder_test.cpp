// The instruction reader and the operand-form encoders called in the
// test's own process: records read from a pseudo-code file, the frame-move
// rule, frame offsets, the register checks, the fix-up items and texts of
// the encoders, and qzasm's reading of the same text.
#include "emit/tests/insn_run.h"
#include "emit/tests/pcode_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace emit;
using emtest::catch_stop;
using emtest::Module;
using emtest::Sections;
using emtest::Stopped;
using qztest::Bytes;
using qztest::from_hex;
using namespace pcrec;

// Reader puts this number in the label record, in the function record and in the run's
// function_label. The three have to agree, because frame offsets and the saved-register check
// depend on the values stored for this function.
constexpr std::uint16_t fn_label = 10;

// A pseudo-code file with one function (label 10, REGLIST 0x3030, CTMPSZ
// 6) and the records; the run's reader positioned at its start.
struct Reader {
    // Owns the files and the run. r() and the references the tests take into its output are good
    // only while this Reader lives.
    Sections s;
    // Copied into the function record when first() runs, so a test that needs a flag sets it after
    // construction and before calling first(). A later change has no effect on the record already
    // written.
    std::uint16_t f_flg = 0;
    // Fills in the control values, the label record and the pseudo-code only. Nothing is written
    // out until first(), which leaves room to change f_flg.
    Reader(int cpu, int frm, const Bytes& pcode) {
        s.h.ctl.CPU = static_cast<std::int16_t>(cpu);
        s.h.ctl.FRM = static_cast<std::int16_t>(frm);
        s.f.unit_sections = {{0, 64, 0, 0, 0}};
        ltab_write_label(s.f.table, 1, fn_label, 0, 0);
        s.f.pcode = pcode;
    }
    em_run& r() { return s.h.r(); }
    // Reads the first record and applies the rule and the check.
    Stopped first() {
        ltab_rec f;
        f.kind = 12;
        f.label = fn_label;
        f.name = "f";
        f.frame_size = 6;
        // Bits 4, 5, 12 and 13 stand for R4, R5, E4 and E5. On CPU 5 these are four words, so 8
        // bytes lie in the save area, and R3 (bit 3) is not among the saved registers.
        f.save_mask = 0x3030;
        f.flags = static_cast<std::uint8_t>(f_flg);
        EXPECT_EQ(ltab_write_function(s.f.table_tail, f), 0);
        // The function record must be in the tail before this write, and the write must come
        // before em_setup and em_open, which work on the finished files.
        s.write();
        return catch_stop([&] {
            em_setup(r());
            em_open(r(), em_row_pcode);
            // The pseudo-code here starts directly with an instruction record, so the current
            // function is set by hand before anything needs its frame.
            r().out.function_label = fn_label;
            // em_read_insn takes an opcode that has already been read, so the first byte is
            // consumed separately.
            std::uint8_t op = em_read_u8(r(), em_row_pcode);
            em_read_insn(r(), r().out.insn, op);
            // The frame rule runs before the register check, so the check sees the instruction
            // that remains after a pair has been joined or a move changed.
            em_frame_move(r());
            em_check_saved_regs(r());
        });
    }
};

// A move of a frame offset into a register may be followed by an add of the frame register into
// the same register. When the offset resolves to 0 the two become one register move, and a lone
// move becomes opcode 0x18 with the register as both operands.
TEST(EmitReader, FrameMoveOfOffsetZero) {
    const std::uint8_t r0 = 0x20, r7 = 0x27, er0 = 0x80, er7 = 0x87;
    struct Case {
        const char* what;
        Bytes pcode;
        std::uint8_t opcode;
        std::uint8_t src, dst;   // mode bytes of the result
        // Expected redispatch: 1 when the rule read the following record but did not use it, so
        // that it still has to be handled. It is 0 when there was no further record or when the
        // record was joined into the result.
        int waiting;
    } cases[] = {
        // Offset 8 on CPU 5 with FRM 1 and ER4, ER5 saved resolves to 0.
        {"clear", insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(r0)}), 0x18, 0x00, 0x00, 0},
        {"clear, next waits", [&] {
             Bytes b = insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(r0)});
             add(b, insn(0x54, 0, 0, {}));
             return b;
         }(), 0x18, 0x00, 0x00, 1},
        {"word pair", [&] {
             // Offset 8 less the 8 saved bytes is 0, so adding R7 to it is the same as copying R7.
             // The result is opcode 0x0C from field 7 to field 0, with the add used up.
             Bytes b = insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(r0)});
             add(b, insn(0x08, 1, PF_UAD, {reg(r7), reg(r0)}));
             return b;
         }(), 0x0C, 0x07, 0x00, 0},
        {"long pair", [&] {
             // PF_VOL on both records marks a pair just as PF_UAD does, here with long registers.
             // The mode bytes come out as in the word pair, because they hold the field number and
             // not the size.
             Bytes b = insn(0x0C, 2, PF_VOL, {frame_imm(8), reg(er0)});
             add(b, insn(0x08, 2, PF_VOL, {reg(er7), reg(er0)}));
             return b;
         }(), 0x0C, 0x07, 0x00, 0},
        {"add without the flag", [&] {
             // The registers match, but the add carries no pair flag, so it is not joined. The
             // move is treated as a lone one and the add is left waiting.
             Bytes b = insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(r0)});
             add(b, insn(0x08, 1, 0, {reg(r7), reg(r0)}));
             return b;
         }(), 0x18, 0x00, 0x00, 1},
        {"offset not 0", [&] {
             // 10 - 8 leaves 2, so the move keeps its immediate source (mode 0x40) and both
             // instructions are needed. The add was read ahead and therefore waits.
             Bytes b = insn(0x0C, 1, PF_UAD, {frame_imm(10), reg(r0)});
             add(b, insn(0x08, 1, PF_UAD, {reg(r7), reg(r0)}));
             return b;
         }(), 0x0C, 0x40, 0x00, 1},
    };
    for (const Case& c : cases) {
        Reader rd(5, 1, c.pcode);
        Stopped st = rd.first();
        ASSERT_EQ(st.code, -1) << c.what << st.out;
        const em_insn& i = rd.r().out.insn;
        EXPECT_EQ(i.opcode, c.opcode) << c.what;
        EXPECT_EQ(i.op[0].mode, c.src) << c.what;
        EXPECT_EQ(i.op[1].mode, c.dst) << c.what;
        EXPECT_EQ(rd.r().out.redispatch, c.waiting) << c.what;
    }
}

TEST(EmitReader, FrameOffsets) {
    struct Case {
        int cpu, frm;
        std::int32_t offset;
        // When true, the size of the save area is added to the result.
        bool flag;
        std::int32_t result;
    } cases[] = {
        {5, 1, 10, false, 2}, {5, 1, 10, true, 10}, {5, 0, 10, false, 16}, {5, 0, 10, true, 24},
        // CPU 2: two word registers R4, R5 and E4, E5: ER4 and ER5, 20.
        {2, 1, 30, false, 10}, {2, 0, 30, true, 56},
    };
    for (const Case& c : cases) {
        // The record has no operands, so first() only sets up the run and its tables.
        // em_frame_offset can be called directly after that.
        Reader rd(c.cpu, c.frm, insn(0x54, 0, 0, {}));
        ASSERT_EQ(rd.first().code, -1);
        std::int32_t got = 0;
        Stopped st = catch_stop([&] { got = em_frame_offset(rd.r(), c.offset, fn_label, c.flag); });
        ASSERT_EQ(st.code, -1) << st.out;
        EXPECT_EQ(got, c.result) << c.cpu << " " << c.frm << " " << c.offset << " " << c.flag;
    }
}

// A displacement that resolves to 0 turns into the plain indirect form, so the mode byte changes
// from 0x75 to 0x15. The low digit, the base register, stays 5.
TEST(EmitReader, DisplacementMarksAndIndirectForm) {
    struct Case {
        int cpu;
        std::int32_t offset;
        std::uint8_t mode;
        // The opf_abs16 bit expected in the flags. Offset 108 resolves to 100 and is marked on CPU
        // 3, 5 and 7 but not on 4. Offset 100000 resolves to 99992, beyond a signed 16-bit
        // displacement, and is not marked on CPU 5 either.
        std::uint8_t mark;
    } cases[] = {
        {5, 108, 0x75, 0x20}, {3, 108, 0x75, 0x20}, {7, 108, 0x75, 0x20}, {4, 108, 0x75, 0x00},
        {5, 8, 0x15, 0x00},   {5, 100000, 0x75, 0x00},
    };
    for (const Case& c : cases) {
        Reader rd(c.cpu, 1, insn(0x0C, 1, 0, {frame_disp(c.offset, 5), reg(0x20)}));
        Stopped st = rd.first();
        ASSERT_EQ(st.code, -1) << st.out;
        const em_operand& o = rd.r().out.insn.op[0];
        EXPECT_EQ(o.mode, c.mode) << c.cpu << " " << c.offset;
        EXPECT_EQ(o.flags & opf_abs16, c.mark) << c.cpu << " " << c.offset;
    }
}

// A volatile MOV that reads or writes a frame slot (a volatile local, or
// a local read inside a short-branch span) is no frame-address pair: its
// displacement is resolved as any other, and it goes on unchanged.
TEST(EmitReader, VolatileFrameSlotMovesAreNoPairs) {
    // What counts is the operand form: PF_VOL with a frame displacement is an ordinary access,
    // while PF_VOL with a frame immediate starts a pair. The same displacement under PF_UAD stops
    // the pass with 4791.
    struct Case {
        const char* what;
        Bytes pcode;
        int operand;         // the operand with the frame displacement
        std::uint8_t mode;   // its mode byte afterwards
    } cases[] = {
        {"read, offset 108", insn(0x0C, 1, PF_VOL, {frame_disp(108, 5), reg(0x20)}), 0, 0x75},
        {"read, offset 8 (displacement 0)", insn(0x0C, 1, PF_VOL, {frame_disp(8, 5), reg(0x20)}), 0, 0x15},
        {"write, offset 108", insn(0x0C, 1, PF_VOL, {reg(0x20), frame_disp(108, 5)}), 1, 0x75},
        {"long read, offset 108", insn(0x0C, 2, PF_VOL, {frame_disp(108, 5), reg(0x80)}), 0, 0x75},
    };
    for (const Case& c : cases) {
        Reader rd(5, 1, c.pcode);
        Stopped st = rd.first();
        ASSERT_EQ(st.code, -1) << c.what << st.out;
        const em_insn& i = rd.r().out.insn;
        EXPECT_EQ(i.opcode, 0x0C) << c.what;
        EXPECT_EQ(i.op[c.operand].mode, c.mode) << c.what;
        EXPECT_EQ(rd.r().out.redispatch, 0) << c.what;
    }
}

// Each shape must end the pass with exit code 11 and its own message number, so the number tells
// which check caught it. Except for the malformed records and R3, the cases break the pair rule or
// the register sizes of an operand.
TEST(EmitReader, ShapesThatStopThePass) {
    auto raw = [](const char* hex) { return from_hex(hex); };
    struct Case {
        const char* what;
        Bytes pcode;
        std::uint16_t f_flg;
        const char* line;
    } cases[] = {
        {"EA type 9", raw("0C 00 11 00 00 00 00 90 00"), 0, "4774"},
        {"operand count 3", raw("0C 00 13 00 00 00 00"), 0, "4773"},
        {"byte register in a word operand", insn(0x0C, 1, 0, {reg(0x08), reg(0x20)}), 0, "4774"},
        {"word address register on CPU 5", insn(0x0C, 1, 0, {indirect(0x21), reg(0x20)}), 0, "4774"},
        {"pair to memory", insn(0x0C, 1, PF_UAD, {frame_imm(8), indirect(0x81)}), 0, "4791"},
        {"volatile pair to memory", insn(0x0C, 1, PF_VOL, {frame_imm(8), indirect(0x81)}), 0, "4791"},
        {"pair from a frame slot", insn(0x0C, 1, PF_UAD, {frame_disp(108, 5), reg(0x20)}), 0, "4791"},
        {"pair with an immediate add", [&] {
             // The first half is valid, so the pass gets as far as the second, whose source is an
             // immediate instead of a register. That is 4793, not the 4791 of a bad first half.
             Bytes b = insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(0x20)});
             ea_rec one;
             one.mode = ea_imm << 4;
             one.misc = CMISC;
             one.value = 1;
             add(b, insn(0x08, 1, PF_UAD, {one, reg(0x20)}));
             return b;
         }(), 0, "4793"},
        {"pair into another register", [&] {
             // The address is built in R0 but the add goes to R1, so the two records cannot
             // describe one value.
             Bytes b = insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(0x20)});
             add(b, insn(0x08, 1, PF_UAD, {reg(0x27), reg(0x21)}));
             return b;
         }(), 0, "4795"},
        {"R3 not saved", insn(0x0C, 1, 0, {reg(0x23), reg(0x20)}), 0, "4954"},
    };
    for (const Case& c : cases) {
        Reader rd(5, 1, c.pcode);
        rd.f_flg = c.f_flg;
        Stopped st = rd.first();
        EXPECT_EQ(st.code, 11) << c.what << st.out;
        EXPECT_NE(st.out.find(std::string(c.line) + " (?)  INTERNAL ERROR"), std::string::npos) << c.what << st.out;
    }
    // A function that saves its registers itself is not checked.
    Reader rd(5, 1, insn(0x0C, 1, 0, {reg(0x23), reg(0x20)}));
    // The same R3 move gave 4954 in the table above. With this bit in the function's flags it
    // passes, although the save mask still lacks R3.
    rd.f_flg = 0x04;
    EXPECT_EQ(rd.first().code, -1);
}

// A byte multiply or divide names its destination by a byte register: the
// instruction writes the word register Rn that holds it, never En. Read
// from the file and put: MULXU.B R1L,R0L is 50 90 and its text names R0.
TEST(EmitReader, ByteMultiplyDestinationIsTheWordRegister) {
    struct Case {
        std::uint8_t opcode;
        std::uint8_t destination;   // reg_code
        const char* bytes;
        const char* text;
    } cases[] = {
        {0x50, 0x00, "50 90", "MULXU.B R1L,R0"},
        {0x50, 0x10, "50 90", "MULXU.B R1L,R0"},
        {0x50, 0x20, "50 90", "MULXU.B R1L,R0"},
        {0x51, 0x01, "51 91", "DIVXU.B R1L,R1"},
        {0x52, 0x00, "01 C0 50 90", "MULXS.B R1L,R0"},
        {0x53, 0x01, "01 D0 51 91", "DIVXS.B R1L,R1"},
    };
    for (const Case& c : cases) {
        std::string what = c.text + std::string(" from register code ") + std::to_string(c.destination);
        // Size 0 is a byte operation, so both operands are read by their byte rules before the
        // destination is changed to a word register.
        Reader rd(5, 1, insn(c.opcode, 0, 0, {reg(0x01), reg(c.destination)}));
        ASSERT_EQ(rd.first().code, -1) << what;
        em_insn read = rd.r().out.insn;
        // Byte fields 8 to 15 are the low halves, so R1L is 8 + 1 = 9.
        EXPECT_EQ(read.op[0].mode, ea_reg << 4 | 9) << what;
        // Only the low three bits of the code survive: 0x00, 0x10 and 0x20 all give field 0.
        // Leaving bit 3 set would name E0 in a word operand.
        EXPECT_EQ(read.op[1].mode, ea_reg << 4 | (c.destination & 7)) << what;
        // The operands go on exactly as the reader left them, so the object bytes and the text
        // below test the reader and the encoder together.
        emtest::Insn put{c.opcode, 0, {read.op[0], read.op[1]}};
        emtest::Object o(5, 4, {put});
        ASSERT_EQ(o.st.code, -1) << what << o.st.out;
        EXPECT_EQ(o.code, from_hex(c.bytes)) << what;
        emtest::Assembly a(5, 4, {put});
        ASSERT_EQ(a.lines.size(), 1u) << what << a.st.out;
        EXPECT_EQ(emtest::squeezed(a.lines[0]), c.text);
    }
    // The source stays a byte register: R1L is field 9 of the source.
    Reader rd(0, 1, insn(0x50, 0, 0, {reg(0x01), reg(0x00)}));
    ASSERT_EQ(rd.first().code, -1);
    EXPECT_EQ(rd.r().out.insn.op[1].mode, ea_reg << 4 | 0);
}

// ---------------------------------------------------------------------
// Operand-form encoders
// ---------------------------------------------------------------------

em_operand label_operand(int mode, std::uint16_t label, std::int32_t value, std::uint8_t flags = 0) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(mode << 4);
    o.flags = static_cast<std::uint8_t>(opf_label | (value != 0 ? opf_value : 0) | flags);
    o.label = label;
    o.value = value;
    return o;
}
// opf_value is always set, even for 0, since an operand with neither a value nor a label is an
// error (4754).
em_operand value_operand(int mode, std::int32_t value, std::uint8_t flags = 0) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(mode << 4);
    o.flags = static_cast<std::uint8_t>(opf_value | flags);
    o.value = value;
    return o;
}

// A module of CPU code `cpu` and MOD `mod` whose section 0 has a program
// label x (label 1) at `offset`; `code` runs with the program area current.
struct Encoded : emtest::Object {
    Encoded(int cpu, int mod, std::uint32_t offset, const std::function<void(em_run&)>& code)
        : Object(cpu, mod, code, 1, offset) {}
};

// The label's offset in its section is part of the expression only when it is not 0, which is why
// the @aa:8 expression at offset 4 is seven bytes longer than the one at 0.
TEST(EmitEncoders, LabelOperandFixups) {
    struct Case {
        const char* what;
        int mod;
        std::uint32_t offset;
        std::function<void(em_run&)> code;
        std::uint8_t kind, width;
        const char* expr;
    } cases[] = {
        {"#LOW", 4, 0, [](em_run& r) { em_opnd_imm8(r, label_operand(ea_imm, 1, 3)); }, 5, 8,
         "00 00 00 27 01 08 03 04 00 00 00 03 20 FF"},
        {"#HIGH", 4, 0, [](em_run& r) { em_opnd_imm8(r, label_operand(ea_imm, 1, 0, opf_high)); }, 5, 8,
         "00 00 00 25 01 08 27 01 08 FF"},
        {"#LWORD", 4, 0, [](em_run& r) { em_opnd_imm16(r, label_operand(ea_imm, 1, 0)); }, 5, 16,
         "00 00 00 27 01 10 FF"},
        {"@aa:8 at 0", 0, 0, [](em_run& r) { em_opnd_abs8(r, label_operand(ea_abs, 1, 0)); }, 7, 8,
         "00 00 00 03 04 00 00 FF 00 21 FF"},
        {"@aa:8 at 4", 0, 4, [](em_run& r) { em_opnd_abs8(r, label_operand(ea_abs, 1, 0)); }, 7, 8,
         "00 00 00 03 04 00 00 00 04 20 03 04 00 00 FF 00 21 FF"},
        {"@aa:16 MOD 2", 2, 0, [](em_run& r) { em_opnd_abs16(r, label_operand(ea_abs, 1, 0)); }, 4, 16,
         "00 00 00 26 01 08 25 01 08 FF"},
    };
    for (const Case& c : cases) {
        Encoded e(5, c.mod, c.offset, c.code);
        ASSERT_EQ(e.st.code, -1) << c.what << e.st.out;
        std::vector<objfmt::RelocItem> items = e.items();
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].kind, c.kind) << c.what;
        EXPECT_EQ(items[0].width, c.width) << c.what;
        // The encoder runs alone, with no opcode put before it, so its field is at address 0
        // wherever the label lies.
        EXPECT_EQ(items[0].address, 0u) << c.what;
        EXPECT_EQ(items[0].expr, from_hex(c.expr)) << c.what << "\n" << qztest::hex_dump(items[0].expr);
    }
}

// A frame offset that does not fit is reported as ILLEGAL STACK ACCESS with exit code 9, while the
// same value without opf_frame is an internal error with code 11. For @aa:16 in MOD 2 the address
// must be a sign-extended 16-bit value: 0x7FFF and 0xFF9000 pass, 0x9000 does not.
TEST(EmitEncoders, RangeChecks) {
    struct Case {
        const char* what;
        int mod;
        std::function<void(em_run&)> code;
        int exit;
        const char* line;   // nullptr: accepted
    } cases[] = {
        {"@aa:16 0x9000 MOD 2", 2, [](em_run& r) { em_opnd_abs16(r, value_operand(ea_abs, 0x9000)); }, 11,
         "4786 (?)  INTERNAL ERROR"},
        {"@aa:16 0xFF9000 MOD 2", 2, [](em_run& r) { em_opnd_abs16(r, value_operand(ea_abs, 0xFF9000)); }, -1,
         nullptr},
        {"@aa:16 0x7FFF MOD 2", 2, [](em_run& r) { em_opnd_abs16(r, value_operand(ea_abs, 0x7FFF)); }, -1, nullptr},
        {"@aa:8 outside", 0, [](em_run& r) { em_opnd_abs8(r, value_operand(ea_abs, 0xFE00)); }, 11,
         "4785 (?)  INTERNAL ERROR"},
        {"#xx:8 frame offset outside", 4,
         [](em_run& r) { em_opnd_imm8(r, value_operand(ea_imm, 200, opf_frame)); }, 9,
         "3202 (F)  ILLEGAL STACK ACCESS"},
        {"#xx:8 plain outside", 4, [](em_run& r) { em_opnd_imm8(r, value_operand(ea_imm, 200)); }, 11,
         "4695 (?)  INTERNAL ERROR"},
        {"#xx:16 frame offset outside", 4,
         [](em_run& r) { em_opnd_imm16(r, value_operand(ea_imm, 40000, opf_frame)); }, 9,
         "3202 (F)  ILLEGAL STACK ACCESS"},
        {"@(d:16) frame offset outside", 4,
         [](em_run& r) { em_opnd_disp_reg16(r, value_operand(ea_disp, -40000, opf_frame)); }, 9,
         "3202 (F)  ILLEGAL STACK ACCESS"},
        {"#xx:8 label with frame offset", 4,
         [](em_run& r) { em_opnd_imm8(r, label_operand(ea_imm, 1, 0, opf_frame)); }, 11, "4796 (?)  INTERNAL ERROR"},
        {"no value, no label", 4, [](em_run& r) { em_opnd_imm16(r, em_operand{0x40, 0, 0, 0}); }, 11,
         "4754 (?)  INTERNAL ERROR"},
        {"LABEL of type 6", 4,
         [](em_run& r) {
             // Changes the label's entry in the run's own table, so that the handler called next
             // meets a type it does not accept.
             em_find_label(r, 1).type = 6;
             r.out.insn.rec.label = 1;
             em_h_label(r, op_label);
         },
         11, "4692 (?)  INTERNAL ERROR"},
        {"bit 8", 4, [](em_run& r) { em_opnd_bitno(r, value_operand(ea_imm, 8)); }, 11, "4750 (?)  INTERNAL ERROR"},
        {"BRA 129 behind", 4,
         [](em_run& r) {
             // The label is at 0. After 127 bytes, the opcode byte and the displacement byte, the
             // next instruction is at 129, so the displacement would be -129, one below the signed
             // byte's limit.
             em_size_advance(r, 0, 0, 127);
             em_put_code(r, 0x40, 1);
             em_opnd_disp8(r, label_operand(ea_pcrel, 1, 0));
         },
         11, "4767 (?)  INTERNAL ERROR"},
        {"BRA 128 behind", 4,
         [](em_run& r) {
             // One byte less gives 126 + 1 + 1 = 128, and -128 is the lowest displacement that
             // fits.
             em_size_advance(r, 0, 0, 126);
             em_put_code(r, 0x40, 1);
             em_opnd_disp8(r, label_operand(ea_pcrel, 1, 0));
         },
         -1, nullptr},
    };
    for (const Case& c : cases) {
        Encoded e(5, c.mod, 0, c.code);
        EXPECT_EQ(e.st.code, c.exit) << c.what << e.st.out;
        if (c.line) {
            EXPECT_NE(e.st.out.find(c.line), std::string::npos) << c.what << e.st.out;
        }
    }
}

// The text an encoder writes (COD 2) on CPU code `cpu`.
struct Text {
    // Must stay declared before st and line, which are initialised from it; members are
    // initialised in order of declaration.
    emtest::Assembly a;
    Stopped st;
    std::string line;
    Text(int cpu, int mod, const std::function<void(em_run&)>& code) : a(cpu, mod, code), st(a.st), line(a.text) {}
};

// A displacement counts from the end of the two-byte branch but "$" is its start, so 4 is written
// "$+6" and -2 is plain "$". In register names, word field 15 is E7 and byte field 11 is R3L, and
// field 7 is SP for words on CPU 0 and 1 but only for longs on CPU 2.
TEST(EmitEncoders, OperandTexts) {
    struct Case {
        int cpu, mod;
        std::function<void(em_run&)> code;
        const char* text;
    } cases[] = {
        {5, 4, [](em_run& r) { em_opnd_imm8(r, label_operand(ea_imm, 1, 3)); }, "#LOW(_x)+3:8"},
        {5, 4, [](em_run& r) { em_opnd_imm8(r, label_operand(ea_imm, 1, 0, opf_high)); }, "#HIGH(_x):8"},
        {5, 4, [](em_run& r) { em_opnd_imm16(r, label_operand(ea_imm, 1, -2)); }, "#LWORD(_x)-2:16"},
        {0, 0, [](em_run& r) { em_opnd_imm16(r, label_operand(ea_imm, 1, 0)); }, "#_x:16"},
        {5, 4, [](em_run& r) { em_opnd_imm8(r, value_operand(ea_imm, -5)); }, "#-5:8"},
        {5, 4, [](em_run& r) { em_opnd_disp8(r, value_operand(ea_pcrel, 4)); }, "$+6:8"},
        {0, 0, [](em_run& r) { em_opnd_disp8(r, value_operand(ea_pcrel, -2)); }, "$"},
        // Out of reach, but with a label: not checked in assembly output.
        {5, 4, [](em_run& r) { em_opnd_disp8(r, label_operand(ea_pcrel, 1, 300)); }, "_x+300:8"},
        {5, 4, [](em_run& r) { em_opnd_abs24_32(r, label_operand(ea_abs, 1, 0), 32); }, "@_x:32"},
        {3, 2, [](em_run& r) { em_opnd_abs24_32(r, label_operand(ea_abs, 1, 0), 32); }, "@_x:24"},
        {5, 4, [](em_run& r) { em_opnd_disp_reg16(r, em_operand{0x76, opf_value, 0, -4}); }, "@(-4:16,ER6)"},
        {0, 0, [](em_run& r) { em_opnd_disp_reg16(r, em_operand{0x77, opf_value, 0, 2}); }, "@(2:16,SP)"},
        {0, 0, [](em_run& r) { em_text_reg(r, em_row_assembly, 7, 1); }, "SP"},
        {1, 0, [](em_run& r) { em_text_reg(r, em_row_assembly, 7, 1); }, "SP"},
        {2, 0, [](em_run& r) { em_text_reg(r, em_row_assembly, 7, 1); }, "R7"},
        {2, 0, [](em_run& r) { em_text_reg(r, em_row_assembly, 15, 1); }, "E7"},
        {2, 0, [](em_run& r) { em_text_reg(r, em_row_assembly, 7, 2); }, "SP"},
        {2, 0, [](em_run& r) { em_text_reg(r, em_row_assembly, 11, 0); }, "R3L"},
    };
    for (const Case& c : cases) {
        Text t(c.cpu, c.mod, c.code);
        ASSERT_EQ(t.st.code, -1) << c.text << t.st.out;
        // The operand column starts after 22 blanks; with no mnemonic written first, the line
        // holds only the blanks and the operand.
        EXPECT_EQ(t.line, std::string(22, ' ') + c.text + "\n");
    }
}

// qzasm reads "#LOW(_x)+3:8" into the expression qzemit writes for it
// (the assembler's section term always carries its offset, here 0).
TEST(EmitEncoders, OperatorWordsAssembleToTheSameExpression) {
    // The label is at offset 0, so this expression has no offset term, unlike the assembler's.
    Encoded e(5, 4, 0, [](em_run& r) { em_opnd_imm8(r, label_operand(ea_imm, 1, 3)); });
    ASSERT_EQ(e.st.code, -1) << e.st.out;
    std::vector<objfmt::RelocItem> mine = e.items();
    ASSERT_EQ(mine.size(), 1u);
    qztest::TempDir d;
    asmtest::Run a = asmtest::assemble(d,
                                       "          .CPU        V480A\n"
                                       "          .SECTION    P,CODE,ALIGN=2\n"
                                       "_x:\n"
                                       "          MOV.B       #LOW(_x)+3:8,R0L\n"
                                       "          .END\n");
    ASSERT_EQ(a.exit, 0) << a.out;
    Bytes obj = d.read("t.OBJ");
    std::vector<objfmt::RelocItem> theirs;
    // Items may be spread over several relocation records, so they are gathered from all of them
    // before the count is checked.
    for (const Bytes& b : asmtest::bodies(obj, objfmt::KIND_RELOCATION)) {
        std::size_t pos = 0;
        objfmt::RelocItem item;
        while (pos < b.size() && objfmt::get_reloc_item(b.data(), b.size(), pos, 4, item)) theirs.push_back(item);
    }
    ASSERT_EQ(theirs.size(), 1u) << qztest::hex_dump(obj);
    // The addresses are not compared: the assembler's field follows an opcode byte, while the
    // encoder's is at the very start.
    EXPECT_EQ(theirs[0].kind, mine[0].kind);
    EXPECT_EQ(theirs[0].width, mine[0].width);
    Bytes expr = theirs[0].expr;
    const Bytes zero_offset = from_hex("03 04 00 00 00 00 20");
    // The term is cut only if these seven bytes are exactly the zero offset, so any other
    // difference still fails the comparison. The size test keeps both iterators inside the
    // expression.
    if (expr.size() > 10 && Bytes(expr.begin() + 3, expr.begin() + 10) == zero_offset)
        expr.erase(expr.begin() + 3, expr.begin() + 10);
    EXPECT_EQ(expr, mine[0].expr) << qztest::hex_dump(theirs[0].expr);
}

}  // namespace
