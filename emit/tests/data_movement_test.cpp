// MOV, PUSH, POP, STM, LDM, STMAC, LDMAC, STC, LDC, MOVFPE, MOVTPE and
// EEPMOV through their rows: bytes worked out by hand from the instruction
// encodings, the assembly text, the refusals, and qzasm's bytes for the
// same text.
#include "emit/tests/insn_run.h"
#include "emit/tests/pcode_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace emtest;
using qztest::from_hex;

// Checks the encoding of data-movement instructions by building small instruction lists and
// comparing both results the emitter gives: Object yields object-file bytes, Assembly yields text
// lines. One shared table of rows feeds both the hand-worked check and the check against qzasm,
// while the other tests build their own lists for address widths, label fix-ups, refused forms and
// the function entry mark. The constants name operations, not the final first byte: MOV stays 0x0C
// although its rows begin with 0C, 0D, 0F, 68, 6B, 78, 01 and others, as size and operands decide.
constexpr std::uint8_t MOV = 0x0C, PUSH = 0x6E, POP = 0x6D, STM = 0x34, LDM = 0x35, STMAC = 0x38, LDMAC = 0x39,
                       STC = 0x02, LDC = 0x03, MOVFPE = 0x6A, MOVTPE = 0x6B, EEPMOV = 0x7B;

// A row gives CPU code, mode, instruction, expected bytes and expected text; the instruction holds
// operation, size code (0 is .B, 1 is .W, 2 is .L) and operands in source, destination order. An
// address or displacement without a mark takes the width of the mode: 16 bits for 0, 24 for 2, 32
// for 4. So disp(-4, 1) ends in FF FC, 00 FF FF FC or FF FF FF FC, and the text names the width as
// :16, :24 or :32. The mark opf_abs16 shortens the field to 16 bits on mode 4.
const std::vector<InsnCase>& cases() {
    // Built on the first call and kept for the whole run, so both tests that use it see the same
    // rows, and a new row is checked by both. In the STM and LDM rows bit n of the list stands for
    // ERn, and the second byte grows with the count: two registers give 10, three give 20, four
    // give 30. The last byte names the lowest register for STM but the highest for LDM, so
    // list(0x70), ER4 to ER6, ends in F4 when stored and in 76 when loaded.
    static const std::vector<InsnCase> all = {
        // Destination a register.
        {5, 4, {MOV, 0, {reg(RL(1)), reg(RH(2))}}, "0C 92", "MOV.B R1L,R2H"},
        {5, 4, {MOV, 1, {reg(E(1)), reg(2)}}, "0D 92", "MOV.W E1,R2"},
        {5, 4, {MOV, 2, {reg(1), reg(2)}}, "0F 92", "MOV.L ER1,ER2"},
        {5, 4, {MOV, 0, {ind(1), reg(RL(0))}}, "68 18", "MOV.B @ER1,R0L"},
        {5, 4, {MOV, 1, {ind(1), reg(0)}}, "69 10", "MOV.W @ER1,R0"},
        {5, 4, {MOV, 2, {ind(1), reg(0)}}, "01 00 69 10", "MOV.L @ER1,ER0"},
        {5, 4, {MOV, 0, {postinc(3), reg(RL(0))}}, "6C 38", "MOV.B @ER3+,R0L"},
        {5, 4, {MOV, 1, {postinc(2), reg(3)}}, "6D 23", "MOV.W @ER2+,R3"},
        {5, 4, {MOV, 2, {postinc(7), reg(1)}}, "01 00 6D 71", "MOV.L @SP+,ER1"},
        {5, 4, {MOV, 0, {imm(5), reg(RL(0))}}, "F8 05", "MOV.B #5:8,R0L"},
        {5, 4, {MOV, 1, {imm(0x1234), reg(1)}}, "79 01 12 34", "MOV.W #4660:16,R1"},
        {5, 4, {MOV, 2, {imm(0x12345678), reg(1)}}, "7A 01 12 34 56 78", "MOV.L #305419896:32,ER1"},
        {5, 4, {MOV, 1, {absolute(0x1234), reg(0)}}, "6B 20 00 00 12 34", "MOV.W @4660:32,R0"},
        {5, 4, {MOV, 1, {absolute(0x1234, opf_abs16), reg(0)}}, "6B 00 12 34", "MOV.W @4660:16,R0"},
        // An 8-bit mark on a word operand counts as none.
        {5, 4, {MOV, 1, {absolute(-32, opf_abs8), reg(0)}}, "6B 20 FF FF FF E0", "MOV.W @-32:32,R0"},
        {5, 4, {MOV, 2, {absolute(0x1234, opf_abs16), reg(2)}}, "01 00 6B 02 12 34", "MOV.L @4660:16,ER2"},
        {5, 4, {MOV, 2, {absolute(0x12345678), reg(2)}}, "01 00 6B 22 12 34 56 78", "MOV.L @305419896:32,ER2"},
        {5, 4, {MOV, 0, {disp(4, 1, opf_abs16), reg(RL(0))}}, "6E 18 00 04", "MOV.B @(4:16,ER1),R0L"},
        {5, 4, {MOV, 1, {disp(0x12345678, 1), reg(0)}}, "78 10 6B 20 12 34 56 78", "MOV.W @(305419896:32,ER1),R0"},
        {5, 4, {MOV, 2, {disp(0x12345678, 1), reg(2)}}, "01 00 78 10 6B 22 12 34 56 78",
         "MOV.L @(305419896:32,ER1),ER2"},
        {5, 4, {MOV, 2, {disp(4, 1, opf_abs16), reg(2)}}, "01 00 6F 12 00 04", "MOV.L @(4:16,ER1),ER2"},
        {4, 0, {MOV, 0, {disp(-4, 3), reg(RH(5))}}, "6E 35 FF FC", "MOV.B @(-4:16,ER3),R5H"},
        // Source a register, destination in memory.
        {5, 4, {MOV, 0, {reg(RL(0)), ind(1)}}, "68 98", "MOV.B R0L,@ER1"},
        {5, 4, {MOV, 2, {reg(2), ind(1)}}, "01 00 69 92", "MOV.L ER2,@ER1"},
        {5, 4, {MOV, 1, {reg(6), predec(7)}}, "6D F6", "MOV.W R6,@-SP"},
        {5, 4, {MOV, 2, {reg(1), predec(7)}}, "01 00 6D F1", "MOV.L ER1,@-SP"},
        {5, 4, {MOV, 0, {reg(RL(0)), absolute(-32, opf_abs8)}}, "38 E0", "MOV.B R0L,@-32:8"},
        {5, 4, {MOV, 0, {reg(RL(0)), absolute(0x1234)}}, "6A A8 00 00 12 34", "MOV.B R0L,@4660:32"},
        {5, 4, {MOV, 1, {reg(0), absolute(0x1234, opf_abs16)}}, "6B 80 12 34", "MOV.W R0,@4660:16"},
        {5, 4, {MOV, 2, {reg(2), absolute(0x1234)}}, "01 00 6B A2 00 00 12 34", "MOV.L ER2,@4660:32"},
        {5, 4, {MOV, 1, {reg(0), disp(-4, 1, opf_abs16)}}, "6F 90 FF FC", "MOV.W R0,@(-4:16,ER1)"},
        {5, 4, {MOV, 0, {reg(RL(2)), disp(-4, 1)}}, "78 10 6A AA FF FF FF FC", "MOV.B R2L,@(-4:32,ER1)"},
        {5, 4, {MOV, 2, {reg(2), disp(-4, 1)}}, "01 00 78 10 6B A2 FF FF FF FC", "MOV.L ER2,@(-4:32,ER1)"},
        {2, 0, {MOV, 2, {reg(2), disp(-4, 1)}}, "01 00 6F 92 FF FC", "MOV.L ER2,@(-4:16,ER1)"},
        // CPU code 3: a 24-bit value behind a zero byte, and the long store's
        // bit 7 after 78.
        {3, 2, {MOV, 2, {reg(2), disp(-4, 1)}}, "01 00 78 90 6B A2 00 FF FF FC", "MOV.L ER2,@(-4:24,ER1)"},
        {3, 2, {MOV, 1, {reg(2), disp(-4, 1)}}, "78 10 6B A2 00 FF FF FC", "MOV.W R2,@(-4:24,ER1)"},
        {3, 2, {MOV, 1, {disp(-4, 1), reg(0)}}, "78 10 6B 20 00 FF FF FC", "MOV.W @(-4:24,ER1),R0"},
        {3, 2, {MOV, 1, {absolute(0xFFFFE0), reg(0)}}, "6B 20 00 FF FF E0", "MOV.W @16777184:24,R0"},
        // A negative address is written as the 24-bit address its field holds.
        {3, 2, {MOV, 1, {absolute(-32), reg(0)}}, "6B 20 00 FF FF E0", "MOV.W @16777184:24,R0"},
        {3, 2, {MOV, 0, {reg(RL(1)), absolute(-2)}}, "6A A9 00 FF FF FE", "MOV.B R1L,@16777214:24"},
        // The base group: word address registers, 16-bit addresses.
        {0, 0, {MOV, 1, {reg(1), predec(7)}}, "6D F1", "MOV.W R1,@-SP"},
        {1, 0, {MOV, 1, {disp(2, 6), reg(0)}}, "6F 60 00 02", "MOV.W @(2:16,R6),R0"},
        {0, 0, {MOV, 1, {absolute(0xFF80), reg(1)}}, "6B 01 FF 80", "MOV.W @65408:16,R1"},
        {0, 0, {MOV, 0, {ind(2), reg(RL(3))}}, "68 2B", "MOV.B @R2,R3L"},
        // PUSH and POP.
        {5, 4, {PUSH, 2, {reg(4)}}, "01 00 6D F4", "PUSH.L ER4"},
        {5, 4, {POP, 2, {reg(4)}}, "01 00 6D 74", "POP.L ER4"},
        {5, 4, {PUSH, 1, {reg(3)}}, "6D F3", "PUSH.W R3"},
        {5, 4, {POP, 1, {reg(E(3))}}, "6D 7B", "POP.W E3"},
        {0, 0, {PUSH, 1, {reg(6)}}, "6D F6", "PUSH.W R6"},
        // STM and LDM.
        {5, 4, {STM, 2, {list(0x70), predec(7)}}, "01 20 6D F4", "STM.L (ER4-ER6),@-SP"},
        {5, 4, {LDM, 2, {postinc(7), list(0x70)}}, "01 20 6D 76", "LDM.L @SP+,(ER4-ER6)"},
        {7, 4, {STM, 2, {list(0x0F), predec(7)}}, "01 30 6D F0", "STM.L (ER0-ER3),@-SP"},
        {4, 0, {LDM, 2, {postinc(7), list(0x03)}}, "01 10 6D 71", "LDM.L @SP+,(ER0-ER1)"},
        // STMAC and LDMAC.
        {5, 4, {STMAC, 2, {control(2), reg(0)}}, "02 20", "STMAC.L MACH,ER0"},
        {5, 4, {LDMAC, 2, {reg(1), control(3)}}, "03 31", "LDMAC.L ER1,MACL"},
        {4, 0, {STMAC, 2, {control(3), reg(5)}}, "02 35", "STMAC.L MACL,ER5"},
        // STC and LDC.
        {5, 4, {LDC, 0, {reg(RL(0)), control(0)}}, "03 08", "LDC.B R0L,CCR"},
        {5, 4, {STC, 0, {control(1), reg(RH(1))}}, "02 11", "STC.B EXR,R1H"},
        {6, 0, {LDC, 0, {reg(RH(2)), control(1)}}, "03 12", "LDC.B R2H,EXR"},
        {0, 0, {STC, 0, {control(0), reg(RH(1))}}, "02 01", "STC.B CCR,R1H"},
        // MOVFPE and MOVTPE.
        {1, 0, {MOVFPE, 0, {absolute(0xFF80), reg(RL(0))}}, "6A 48 FF 80", "MOVFPE.B @65408:16,R0L"},
        {1, 0, {MOVTPE, 0, {reg(RL(0)), absolute(0xFF80)}}, "6A C8 FF 80", "MOVTPE.B R0L,@65408:16"},
        {5, 4, {MOVFPE, 0, {absolute(0x7F00), reg(RH(3))}}, "6A 43 7F 00", "MOVFPE.B @32512:16,R3H"},
        // EEPMOV.
        {5, 4, {EEPMOV, 1, {}}, "7B D4 59 8F", "EEPMOV.W"},
        {5, 4, {EEPMOV, 0, {}}, "7B 5C 59 8F", "EEPMOV.B"},
        {1, 0, {EEPMOV, 0, {}}, "7B 5C 59 8F", "EEPMOV.B"},
    };
    // The reference stays valid because the vector is static; a plain local would be gone once the
    // function returned.
    return all;
}

// The expected bytes are independent of qzasm, so a mistake that emitter and assembler had in
// common would still show here.
TEST(EmitDataMovement, FormsByHand) { expect_forms(cases()); }

// MOV.B with an 8-bit address is two bytes on every CPU code; the word
// form of the same operand unmarked takes the 16-bit field, or the long one
// on the advanced codes (a 24-bit value behind a zero byte on code 3).
TEST(EmitDataMovement, AbsoluteFormsOnEveryCpuCode) {
    // Each address lies 32 bytes below the top of the address range its row uses: 0xFFE0 for 16
    // bits, 0xFFFFE0 for 24 and -32 for 32. The low byte is therefore E0 in every row, which lets
    // the loop expect the same short-form bytes throughout; a new row must keep that low byte.
    struct Per {
        int cpu, mod;
        std::int32_t address;
        const char* word;
        const char* text;
    } per[] = {
        {0, 0, 0xFFE0, "6B 00 FF E0", "MOV.W @65504:16,R0"},
        {1, 0, 0xFFE0, "6B 00 FF E0", "MOV.W @65504:16,R0"},
        {2, 0, 0xFFE0, "6B 00 FF E0", "MOV.W @65504:16,R0"},
        {3, 2, 0xFFFFE0, "6B 20 00 FF FF E0", "MOV.W @16777184:24,R0"},
        {4, 0, 0xFFE0, "6B 00 FF E0", "MOV.W @65504:16,R0"},
        {5, 4, -32, "6B 20 FF FF FF E0", "MOV.W @-32:32,R0"},
        {6, 0, 0xFFE0, "6B 00 FF E0", "MOV.W @65504:16,R0"},
        {7, 4, -32, "6B 20 FF FF FF E0", "MOV.W @-32:32,R0"},
    };
    // The rows run through CPU codes 0 to 7. An ASSERT that fails ends the whole test, so later
    // codes are then not tried.
    for (const Per& p : per) {
        // The marked byte load and byte store stand on either side of the unmarked word load. A
        // word form of the wrong length would shift the last two bytes, so the comparison of the
        // whole code catches it.
        std::vector<Insn> insns = {{MOV, 0, {absolute(p.address, opf_abs8), reg(RL(0))}},
                                   {MOV, 1, {absolute(p.address), reg(0)}},
                                   {MOV, 0, {reg(RL(0)), absolute(p.address, opf_abs8)}}};
        Object o(p.cpu, p.mod, insns);
        // The tests here expect -1 when the instructions are accepted. It is checked before the
        // bytes, so that a refusal is reported as such and not as a byte mismatch.
        ASSERT_EQ(o.st.code, -1) << p.cpu << o.st.out;
        // The expected code is put together in instruction order. For CPU code 3 it becomes 28 E0,
        // then 6B 20 00 FF FF E0, then 38 E0, ten bytes in all; for code 0 the middle part is only
        // 6B 00 FF E0, which makes eight.
        Bytes want = from_hex("28 E0");
        Bytes word = from_hex(p.word);
        want.insert(want.end(), word.begin(), word.end());
        want.push_back(0x38);
        want.push_back(0xE0);
        EXPECT_EQ(o.code, want) << p.cpu << "\n" << qztest::hex_dump(o.code);
        Assembly a(p.cpu, p.mod, insns);
        // One line per instruction is required before lines[1] is read; with fewer lines the index
        // would run past the end. Only the middle line is compared, since it is the one whose text
        // differs between CPU codes.
        ASSERT_EQ(a.lines.size(), 3u) << p.cpu << a.st.out;
        EXPECT_EQ(squeezed(a.lines[1]), p.text);
    }
}

// The record of an instruction alone at offset 0 of the program area.
TEST(EmitDataMovement, LongDisplacementRecord) {
    Object o(5, 4, {{MOV, 2, {disp(0x12345678, 1), reg(2)}}});
    ASSERT_EQ(o.st.code, -1) << o.st.out;
    // The ten bytes from 01 00 to 56 78 are those that cases() expects for this instruction; the
    // rest is the record around them. The next test expects the same string, so a change to the
    // record's layout has to be made in both.
    Bytes want = from_hex("9C 13 80 00 00 00 00 0A 01 00 78 10 6B 22 12 34 56 78 9C");
    // The object file holds more than this record, so the bytes are searched for anywhere in it;
    // std::search gives the end iterator when they are not found.
    EXPECT_NE(std::search(o.obj.begin(), o.obj.end(), want.begin(), want.end()), o.obj.end())
        << qztest::hex_dump(o.obj);
}

// The same instruction as a record of the pseudo-code file, through
// qzemit's reader and instruction loop.
TEST(EmitDataMovement, InstructionRecordThroughThePass) {
    fixe::Fixture f;
    f.unit_sections = {{0, 10, 0, 0, 0}};
    f.pcode = {0xF7, 0, 0, 0};
    // Appended after the four opening bytes, so the order of these two statements matters. The
    // record's register bytes 0x81 and 0x82 stand for the same ER1 and ER2 that the previous test
    // passes as plain 1 and 2.
    pcrec::add(f.pcode, pcrec::insn(MOV, 2, 0, {pcrec::disp(0x12345678, 0x81), pcrec::reg(0x82)}));
    qztest::RunResult r = f.run();
    // The pass is expected to end with exit code 1 here, not 0, and still to leave h.obj behind
    // for the search below.
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    Bytes want = from_hex("9C 13 80 00 00 00 00 0A 01 00 78 10 6B 22 12 34 56 78 9C");
    EXPECT_NE(std::search(obj.begin(), obj.end(), want.begin(), want.end()), obj.end()) << qztest::hex_dump(obj);
}

// Label operands: the fix-up item lies on the field, which follows the
// instruction's fixed bytes; on CPU code 3 it covers the low 24 bits.
TEST(EmitDataMovement, LabelFieldsCarryTheirItems) {
    // The address is the byte offset of the field within the instruction and the width is in bits.
    // In 01 00 6B 22 00 00 00 00 the field follows four fixed bytes, hence 4 and 32. In the row
    // for CPU code 3 the bytes 6B 20 are followed by a zero byte outside the 24-bit field, hence 3
    // and not 2. The label's addend shows in the text as _x+4, while the field bytes themselves
    // stay zero.
    struct Item {
        int cpu, mod;
        Insn insn;
        const char* bytes;
        const char* text;
        std::uint32_t address;
        std::uint8_t width;
    } items[] = {
        {5, 4, {MOV, 1, {labelled(ea_abs, 0, 0, opf_abs16), reg(0)}}, "6B 00 00 00", "MOV.W @_x:16,R0", 2, 16},
        {5, 4, {MOV, 2, {labelled(ea_abs, 0, 4), reg(2)}}, "01 00 6B 22 00 00 00 00", "MOV.L @_x+4:32,ER2", 4, 32},
        {5, 4, {MOV, 2, {reg(2), labelled(ea_disp, 1)}}, "01 00 78 10 6B A2 00 00 00 00", "MOV.L ER2,@(_x:32,ER1)", 6,
         32},
        {5, 4, {MOV, 1, {labelled(ea_imm, 0), reg(3)}}, "79 03 00 00", "MOV.W #LWORD(_x):16,R3", 2, 16},
        {3, 2, {MOV, 1, {labelled(ea_abs, 0), reg(0)}}, "6B 20 00 00 00 00", "MOV.W @_x:24,R0", 3, 24},
    };
    for (const Item& c : items) {
        Object o(c.cpu, c.mod, {c.insn});
        ASSERT_EQ(o.st.code, -1) << c.text << o.st.out;
        EXPECT_EQ(o.code, from_hex(c.bytes)) << c.text << "\n" << qztest::hex_dump(o.code);
        std::vector<objfmt::RelocItem> found = o.items();
        // Exactly one item is required: none would leave the label unresolved and make found[0]
        // invalid, and a second would be a fix-up the instruction does not call for.
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].address, c.address) << c.text;
        EXPECT_EQ(found[0].width, c.width) << c.text;
        Assembly a(c.cpu, c.mod, {c.insn});
        ASSERT_EQ(a.lines.size(), 1u) << c.text << a.st.out;
        EXPECT_EQ(squeezed(a.lines[0]), c.text);
    }
}

// Each row names the case, the CPU code, the instruction and the error number expected. The number
// depends on what is wrong as well as on the operation: a MOV with one operand gives 4715, but a
// MOV with two operands in a form it lacks gives 4716.
TEST(EmitDataMovement, Refusals) {
    // Some rows are refused only because of the CPU code. MOVFPE from 0xFF80 is accepted on code 1
    // in cases() but gives 4786 on code 5, where cases() uses 0x7F00 instead. The STM rows lie
    // just outside the accepted counts: 0x10 is one register and 0x1F is five, while two to four
    // are encoded in cases().
    expect_refusals({
        {"MOV with one operand", 5, {MOV, 1, {reg(0)}}, 4715},
        {"memory to memory", 5, {MOV, 1, {ind(1), ind(2)}}, 4716},
        {"pre-decrement source", 5, {MOV, 1, {predec(1), reg(0)}}, 4716},
        {"post-increment destination", 5, {MOV, 1, {reg(0), postinc(1)}}, 4716},
        {"immediate destination", 5, {MOV, 1, {reg(0), imm(1)}}, 4716},
        {"immediate to memory", 5, {MOV, 1, {imm(1), ind(1)}}, 4716},
        {"long MOV on the base group", 0, {MOV, 2, {reg(1), reg(2)}}, 4716},
        {"size code 3", 5, {MOV, 3, {reg(1), reg(2)}}, 4716},
        {"PUSH.B", 5, {PUSH, 0, {reg(RL(1))}}, 4951},
        {"PUSH of memory", 5, {PUSH, 1, {ind(1)}}, 4951},
        {"PUSH with two operands", 5, {PUSH, 1, {reg(1), reg(2)}}, 4950},
        {"PUSH.L on the base group", 0, {PUSH, 2, {reg(1)}}, 4951},
        {"STM of one register", 5, {STM, 2, {list(0x10), predec(7)}}, 4949},
        {"STM of five registers", 5, {STM, 2, {list(0x1F), predec(7)}}, 4949},
        {"STM onto another register", 5, {STM, 2, {list(0x30), predec(1)}}, 4949},
        {"LDM with the list first", 5, {LDM, 2, {list(0x30), postinc(7)}}, 4949},
        {"STM on V20XA", 3, {STM, 2, {list(0x30), predec(7)}}, 4678},
        {"STMAC of CCR", 5, {STMAC, 2, {control(0), reg(0)}}, 4732},
        {"STMAC.W", 5, {STMAC, 1, {control(2), reg(0)}}, 4732},
        {"STMAC on V400N", 6, {STMAC, 2, {control(2), reg(0)}}, 4678},
        {"LDMAC on V20XN", 2, {LDMAC, 2, {reg(0), control(2)}}, 4678},
        {"STC with the register first", 5, {STC, 0, {reg(RL(0)), control(0)}}, 4670},
        {"LDC with one operand", 5, {LDC, 0, {reg(RL(0))}}, 4670},
        {"STC.W", 5, {STC, 1, {control(0), reg(1)}}, 4732},
        {"STC of MACH", 5, {STC, 0, {control(2), reg(RL(0))}}, 4732},
        {"STC of EXR on V20XN", 2, {STC, 0, {control(1), reg(RH(1))}}, 4732},
        {"LDC to EXR on V10", 0, {LDC, 0, {reg(RH(1)), control(1)}}, 4732},
        {"MOVFPE.W", 1, {MOVFPE, 1, {absolute(0xFF80), reg(0)}}, 4727},
        {"MOVFPE of a register", 1, {MOVFPE, 0, {reg(RL(1)), reg(RL(0))}}, 4727},
        {"MOVTPE the wrong way", 1, {MOVTPE, 0, {absolute(0xFF80), reg(RL(0))}}, 4727},
        {"MOVFPE outside both windows", 5, {MOVFPE, 0, {absolute(0xFF80), reg(RL(0))}}, 4786},
        {"EEPMOV.W on V10E", 1, {EEPMOV, 1, {}}, 4678},
        {"EEPMOV.L", 5, {EEPMOV, 2, {}}, 4678},
    });
}

// Without optimisation a PUSH of register 6 marks where the function's
// entry begins; other registers, and optimised code, leave the mark alone.
TEST(EmitDataMovement, PushOfTheFrameRegisterMarksTheEntry) {
    // The expected entry is the offset where the PUSH starts, not where it ends, so it is 2 for
    // the long and the word form alike although their lengths differ. An entry of 0 means the mark
    // was not moved. E6 has its own row because it is the upper half of ER6 and must not count as
    // register 6.
    struct Mark {
        int opt;
        Insn push;
        std::uint32_t entry;
    } marks[] = {
        {0, {PUSH, 2, {reg(6)}}, 2},
        {0, {PUSH, 1, {reg(6)}}, 2},
        {0, {PUSH, 1, {reg(E(6))}}, 0},
        {0, {PUSH, 2, {reg(5)}}, 0},
        {1, {PUSH, 2, {reg(6)}}, 0},
    };
    for (const Mark& m : marks) {
        // The MOV.W in front takes two bytes and puts the PUSH at offset 2; without it a marked
        // entry and an untouched one would both read 0. The last argument is the optimisation
        // setting, which the other tests leave at its default.
        Object o(5, 4, {{MOV, 1, {reg(1), reg(2)}}, m.push}, m.opt);
        ASSERT_EQ(o.st.code, -1) << o.st.out;
        // Guards the index below and fixes that the two instructions belong to a single function.
        ASSERT_EQ(o.m.r().functions.size(), 1u);
        EXPECT_EQ(o.m.r().functions[0].entry_location, m.entry) << m.opt << " " << int(m.push.ops[0].mode);
    }
}

// qzasm assembles the text of every case to the bytes qzemit put.
TEST(EmitDataMovement, QzasmAssemblesTheTextToTheSameBytes) { expect_qzasm_agrees(cases()); }

}  // namespace
