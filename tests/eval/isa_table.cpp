// The evaluator's own table of the target's instruction forms. Each row is
// the instruction's bit pattern, one character per nibble:
//   0-9 A-F  fixed nibble
//   x        any value (a register field or a byte of an appended value)
//   l        0-7 (top bit clear: a long or address register, a load form)
//   h        8-F (top bit set: the store form's register nibble)
//   q        0-3
// then the operation, its size, the CPU groups that have it and its two
// operands (source first). The rows are written from the target's
// instruction encodings, not from the assembler's or the output pass's
// tables, so that tests can hold those against this one.
//
// Flag effects of each operation are in execute.cpp, beside its action.
#include "tests/eval/eval.h"

#include <stdexcept>

namespace qzeval {

// The array size comes from op_count, so a surplus name fails to compile, while a name left out
// would leave a null pointer at the end without a diagnostic. A name is tied to its operation by
// position alone, so an insertion here shifts every later one. One entry covers all sizes and
// conditions of an operation; the size suffix, as in MOV.B, stands in the row's own text.
const char* const op_names[op_count] = {
    "MOV", "MOVFPE", "MOVTPE", "ADD", "SUB", "CMP", "ADDX", "SUBX", "AND", "OR", "XOR",
    "INC", "DEC", "ADDS", "SUBS", "DAA", "DAS", "MULXU", "DIVXU", "MULXS", "DIVXS",
    "NEG", "NOT", "EXTU", "EXTS", "SHLL", "SHLR", "SHAL", "SHAR", "ROTL", "ROTR",
    "ROTXL", "ROTXR", "BSET", "BCLR", "BNOT", "BTST", "BAND", "BIAND", "BOR", "BIOR",
    "BXOR", "BIXOR", "BLD", "BILD", "BST", "BIST", "Bcc", "BSR", "JMP", "JSR", "RTS",
    "RTE", "TRAPA", "SLEEP", "NOP", "LDC", "STC", "ANDC", "ORC", "XORC", "EEPMOV",
    "LDM", "STM", "MAC", "CLRMAC", "LDMAC", "STMAC", "TAS",
};

namespace {

// Only digits and capital A-F count as fixed nibbles: '7' gives 7 and 'B' gives 11. Lower case has
// to give -1, because F takes lower-case letters for the nibble classes x, l, h and q. A fixed
// nibble written as 'b' by mistake therefore ends in the "pattern character" throw instead of
// being read as 11.
constexpr int nib_value(char c) {
    // Zero is a valid fixed nibble, so callers must test the result with >= 0; -1 is the only
    // value that means "not a digit".
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Builds a row; a malformed pattern stops the compilation (the table is
// constant-evaluated).
constexpr Form F(const char* text, Op op, int size, std::uint8_t groups, const char* pattern,
                 Operand src = {}, Operand dst = {}) {
    // The initialisers go by the order of Form's members. The length is filled in below, and the
    // two empty braces zero the arrays of mask and match bytes. The loop only ORs bits into them,
    // so they must start at zero; bytes past the pattern's end stay zero and so test nothing.
    Form f{text, op, std::uint8_t(size), groups, 0, {}, {}, src, dst};
    // Counted by hand so that the whole function stays usable in a constant expression; n is in
    // nibbles from here on, whereas f.len is in bytes.
    int n = 0;
    while (pattern[n] != '\0') ++n;
    // A pattern is made of whole bytes, is at least two bytes long and must fit max_insn bytes,
    // which bounds the index i / 2 used below. The longest rows, such as 010078l06B2lxxxxxxxx,
    // have 20 nibbles, or 10 bytes. A throw reached during constant evaluation is not a constant
    // expression, which is what turns it into a compile error.
    if (n % 2 != 0 || n < 4 || n > 2 * max_insn) throw std::logic_error("pattern length");
    // Appended values count towards the length: 6A2xxxxxxxxx has 12 nibbles and gives 6 bytes,
    // four of them the address.
    f.len = std::uint8_t(n / 2);
    // Turns each nibble into the bits to test and the value they must have. For 69hx the result is
    // mask FF 80 and match 69 80: the bytes 69 9A fit, since 9A & 80 is 80, while 69 1A does not
    // and belongs to the load form 69lx.
    for (int i = 0; i < n; ++i) {
        char c = pattern[i];
        // The left character of each pair is the high half of its byte, as in a hex dump.
        int shift = (i % 2 == 0) ? 4 : 0;
        // v stays -1 for a class letter, which sends the character on to the comparisons after the
        // digit case.
        int v = nib_value(c), msk = 0, val = 0;
        // A digit tests all four bits. The classes test fewer: l and h only the top bit, q the top
        // two, x none. So q lets through 0 to 3 and l 0 to 7. In every case val has no bit outside
        // msk; a match bit outside the mask could never be met, and the row would fit no
        // instruction.
        if (v >= 0) { msk = 0xF; val = v; }
        else if (c == 'x') { msk = 0; val = 0; }
        else if (c == 'l') { msk = 8; val = 0; }
        else if (c == 'h') { msk = 8; val = 8; }
        else if (c == 'q') { msk = 0xC; val = 0; }
        else throw std::logic_error("pattern character");
        // The OR joins the two halves of a byte, so the second nibble does not wipe out the first.
        // The arithmetic is done in int, hence the cast back; msk << 4 is at most F0, so nothing
        // is lost.
        f.mask[i / 2] = std::uint8_t(f.mask[i / 2] | (msk << shift));
        f.match[i / 2] = std::uint8_t(f.match[i / 2] | (val << shift));
    }
    // Every appended value and register field lies inside the instruction.
    for (const Operand* o : {&f.src, &f.dst}) {
        // nib counts nibbles from the left of the pattern, starting at 0, and so is held against n
        // and not against f.len. Operands without a register field, and the empty operand of rows
        // such as NOP, have nib 0 and pass. A negative argument to one of the helpers below wraps
        // to a large unsigned byte and is stopped here.
        if (o->nib >= n) throw std::logic_error("operand nibble");
        // Stays 0 for operands that append nothing, which switches off the length test below.
        int bytes = 0;
        // Number of bytes the operand's value takes up in the instruction, starting at byte o->at.
        // A new mode with an appended value needs its case here, or its position goes unchecked.
        switch (o->mode) {
        // An 8-bit absolute address, a branch displacement and the operand of a memory-indirect
        // jump each take a single byte, just like a byte immediate.
        case m_a8: case m_imm8: case m_pc8: case m_mind8: bytes = 1; break;
        case m_d16: case m_a16: case m_imm16: case m_pc16: bytes = 2; break;
        // Only the JMP and JSR rows with an A24 operand use this: 5Axxxxxx has its address in
        // bytes 1 to 3, behind a one-byte opcode.
        case m_a24: bytes = 3; break;
        case m_d32: case m_a32: case m_imm32: bytes = 4; break;
        // For these modes at is no byte offset. FIX keeps its constant there and LIST a nibble
        // number, so a bounds test on it would be meaningless: LIST(7) would be taken for byte 7
        // of a 4-byte instruction.
        default: break;
        }
        // The value may end exactly at the last byte. In 6Elxxxxx with D16(2, 2) the length is 4
        // and 2 + 2 is 4, which passes; an at of 3 would give 5 and stop the build. This checks
        // the bounds only; that the pattern has x in those places is up to the row.
        if (bytes != 0 && o->at + bytes > f.len) throw std::logic_error("operand bytes");
    }
    return f;
}

// The register helpers take the position of the field, not a register number: in 0Cxx, R8(2) is
// the source in the high half of the second byte and R8(3) the destination in the low half.
constexpr Operand R8(int n) { return {m_r8, std::uint8_t(n), 0}; }
constexpr Operand R16(int n) { return {m_r16, std::uint8_t(n), 0}; }
// A long register needs only three bits, so its nibble is l, or h where the top bit is part of the
// opcode. In 0Fhl the source nibble runs from 8 to F, and its low three bits give the register.
constexpr Operand R32(int n) { return {m_r32, std::uint8_t(n), 0}; }
// The nibble holds an address register. In store forms such as 69hx its top bit is the store mark,
// so only the low three bits belong to the register number.
constexpr Operand IND(int n) { return {m_ind, std::uint8_t(n), 0}; }
// Post-increment, the source of the 6Cl and 6Dl loads. MAC has it for both of its operands, at
// nibbles 6 and 7.
constexpr Operand INC(int n) { return {m_inc, std::uint8_t(n), 0}; }
// Pre-decrement, the destination of the stores that mirror the INC loads: 6Clx reads through
// INC(2), and 6Chx writes through DEC(2).
constexpr Operand DEC(int n) { return {m_dec, std::uint8_t(n), 0}; }
// Takes a nibble position and a byte position, in that order. With D16(6, 4) in 01006Fllxxxx, the
// base register is nibble 6 and the displacement fills bytes 4 and 5.
constexpr Operand D16(int n, int at) { return {m_d16, std::uint8_t(n), std::uint8_t(at)}; }
// The base register sits in the 78 word, ahead of the word that holds the data register. In
// 010078l06B2lxxxxxxxx, D32(6, 6) finds the base in nibble 6 and the displacement in bytes 6 to 9,
// while the data register is nibble 11.
constexpr Operand D32(int n, int at) { return {m_d32, std::uint8_t(n), std::uint8_t(at)}; }
// Absolute addresses have no register, so nib is 0 and at is the byte where the address starts: 1
// in 2xxx, whose opcode byte also holds the data register.
constexpr Operand A8(int at) { return {m_a8, 0, std::uint8_t(at)}; }
constexpr Operand A16(int at) { return {m_a16, 0, std::uint8_t(at)}; }
constexpr Operand A24(int at) { return {m_a24, 0, std::uint8_t(at)}; }
constexpr Operand A32(int at) { return {m_a32, 0, std::uint8_t(at)}; }
// The immediate can share its instruction with a register in the first byte: in Fxxx, I8(1) is
// byte 1 while R8(1) is nibble 1, the low half of byte 0.
constexpr Operand I8(int at) { return {m_imm8, 0, std::uint8_t(at)}; }
constexpr Operand I16(int at) { return {m_imm16, 0, std::uint8_t(at)}; }
// The value follows the two opcode bytes: in 7A1lxxxxxxxx it fills bytes 2 to 5, which is exactly
// up to the row's length of 6.
constexpr Operand I32(int at) { return {m_imm32, 0, std::uint8_t(at)}; }
// A constant implied by the opcode, with no bits of its own in the instruction; the at member
// carries the value itself. ADDS has three rows, 0B0l, 0B8l and 0B9l, for FIX(1), FIX(2) and
// FIX(4).
constexpr Operand FIX(int v) { return {m_fixed, 0, std::uint8_t(v)}; }
// A bit number from 0 to 7 in the low three bits of the nibble. The top bit picks the operation:
// in 74lx it is clear for BOR and in 74hx set for BIOR, so a nibble of B means BIOR on bit 3. In
// the memory forms the field moves with the prefix: 6A10xxxx is 8 nibbles long and the next opcode
// byte 2 more, which gives nibble 10.
constexpr Operand BIT(int n) { return {m_bitno, std::uint8_t(n), 0}; }
// The trap number shares its byte with fixed bits: 57q0 allows 0 to 3 in the high half and
// requires a zero in the low half.
constexpr Operand TRAP(int n) { return {m_trap, std::uint8_t(n), 0}; }
// Marks where the displacement is stored, not the address it leads to: byte 1 in both 4xxx and
// 55xx.
constexpr Operand PC8(int at) { return {m_pc8, 0, std::uint8_t(at)}; }
// The long branch forms keep a full opcode word in front, so the displacement starts at byte 2 in
// 58x0xxxx and 5C00xxxx.
constexpr Operand PC16(int at) { return {m_pc16, 0, std::uint8_t(at)}; }
// Keeps the condition as an operand, so two Bcc rows cover all 16 conditions: nibble 1 in the
// short form 4xxx and nibble 2 in the long form 58x0xxxx.
constexpr Operand COND(int n) { return {m_cond, std::uint8_t(n), 0}; }
// The byte gives the place in memory where the jump target is held, not the target itself; only
// JMP 5Bxx and JSR 5Fxx have it.
constexpr Operand MIND(int at) { return {m_mind8, 0, std::uint8_t(at)}; }
// nib is fixed at 2, where the register count less one stands, and at is the nibble, not the byte,
// of the register named. For 01206DFl the count nibble is 2, so three registers are stored,
// starting with the one in nibble 7.
constexpr Operand LIST(int regnib) { return {m_list, 2, std::uint8_t(regnib)}; }
// This and the next three name registers that the opcode alone selects, so both positions are 0
// and unused. 020x and 021x differ in one fixed nibble, and the row says which of CCR and EXR that
// means.
constexpr Operand CCR{m_ccr, 0, 0};
constexpr Operand EXR{m_exr, 0, 0};
constexpr Operand MACH{m_mach, 0, 0};
constexpr Operand MACL{m_macl, 0, 0};
// The same operand is the destination of the STM rows and the source of the LDM rows. Code that
// handles m_dec has to look at nib before it reads a register from the pattern, since nibble 0
// here is part of the opcode prefix.
constexpr Operand SP_DEC{m_dec, 0, 0};   // nibble 0 is never a register field: fixed ER7, see below

// Operand sizes in bytes. Rows without a data size, such as RTS, Bcc and JMP, pass a plain 0
// instead.
constexpr int B = 1, W = 2, L = 4;
// Short names that keep the rows readable. The group belongs to the row and not to the operation:
// ADD.W between registers is ALL, while ADD.W with an immediate is WIDE.
constexpr std::uint8_t ALL = g_all, WIDE = g_wide, EXRG = g_exr, MACG = g_mac;

// Shift and rotate rows: opcode byte, the two operations of the byte, by
// the size nibble (0 B, 1 W, 3 L, 4/5/7 by two bits; 8 and above the second
// operation).
#define SHIFT_ROWS(byte, first, fname, second, sname)                                                         \
    F(fname ".B", first, B, ALL, byte "0x", FIX(1), R8(3)),                                    \
    F(fname ".W", first, W, WIDE, byte "1x", FIX(1), R16(3)),                                  \
    F(fname ".L", first, L, WIDE, byte "3l", FIX(1), R32(3)),                                  \
    F(fname ".B #2", first, B, EXRG, byte "4x", FIX(2), R8(3)),                                \
    F(fname ".W #2", first, W, EXRG, byte "5x", FIX(2), R16(3)),                               \
    F(fname ".L #2", first, L, EXRG, byte "7l", FIX(2), R32(3)),                               \
    F(sname ".B", second, B, ALL, byte "8x", FIX(1), R8(3)),                                  \
    F(sname ".W", second, W, WIDE, byte "9x", FIX(1), R16(3)),                                \
    F(sname ".L", second, L, WIDE, byte "Bl", FIX(1), R32(3)),                                \
    F(sname ".B #2", second, B, EXRG, byte "Cx", FIX(2), R8(3)),                              \
    F(sname ".W #2", second, W, EXRG, byte "Dx", FIX(2), R16(3)),                             \
    F(sname ".L #2", second, L, EXRG, byte "Fl", FIX(2), R32(3))

// Bit operations on memory: the prefix (with its operand) then the
// operation pair; `r` the reading prefix, `w` the writing one.
#define BIT_MEM_ROWS(r, w, mem, groups, n_rn)                                                         \
    F("BSET", op_bset, B, groups, w "60x0", R8(n_rn), mem),                                     \
    F("BNOT", op_bnot, B, groups, w "61x0", R8(n_rn), mem),                                     \
    F("BCLR", op_bclr, B, groups, w "62x0", R8(n_rn), mem),                                     \
    F("BTST", op_btst, B, groups, r "63x0", R8(n_rn), mem),                                     \
    F("BSET", op_bset, B, groups, w "70l0", BIT(n_rn), mem),                                    \
    F("BNOT", op_bnot, B, groups, w "71l0", BIT(n_rn), mem),                                    \
    F("BCLR", op_bclr, B, groups, w "72l0", BIT(n_rn), mem),                                    \
    F("BTST", op_btst, B, groups, r "73l0", BIT(n_rn), mem),                                    \
    F("BOR", op_bor, B, groups, r "74l0", BIT(n_rn), mem),                                      \
    F("BIOR", op_bior, B, groups, r "74h0", BIT(n_rn), mem),                                    \
    F("BXOR", op_bxor, B, groups, r "75l0", BIT(n_rn), mem),                                    \
    F("BIXOR", op_bixor, B, groups, r "75h0", BIT(n_rn), mem),                                  \
    F("BAND", op_band, B, groups, r "76l0", BIT(n_rn), mem),                                    \
    F("BIAND", op_biand, B, groups, r "76h0", BIT(n_rn), mem),                                  \
    F("BLD", op_bld, B, groups, r "77l0", BIT(n_rn), mem),                                      \
    F("BILD", op_bild, B, groups, r "77h0", BIT(n_rn), mem),                                    \
    F("BST", op_bst, B, groups, w "67l0", BIT(n_rn), mem),                                      \
    F("BIST", op_bist, B, groups, w "67h0", BIT(n_rn), mem)

// Control-register memory forms (LDC.W / STC.W), `p` the prefix 0140 (CCR)
// or 0141 (EXR).
#define CR_MEM_ROWS(p, cr, groups)                                                              \
    F("LDC.W", op_ldc, W, groups, p "69l0", IND(6), cr),                                        \
    F("STC.W", op_stc, W, groups, p "69h0", cr, IND(6)),                                        \
    F("LDC.W", op_ldc, W, groups, p "6B00xxxx", A16(4), cr),                                    \
    F("LDC.W", op_ldc, W, groups, p "6B20xxxxxxxx", A32(4), cr),                                \
    F("STC.W", op_stc, W, groups, p "6B80xxxx", cr, A16(4)),                                    \
    F("STC.W", op_stc, W, groups, p "6BA0xxxxxxxx", cr, A32(4)),                                \
    F("LDC.W", op_ldc, W, groups, p "6Dl0", INC(6), cr),                                        \
    F("STC.W", op_stc, W, groups, p "6Dh0", cr, DEC(6)),                                        \
    F("LDC.W", op_ldc, W, groups, p "6Fl0xxxx", D16(6, 4), cr),                                 \
    F("STC.W", op_stc, W, groups, p "6Fh0xxxx", cr, D16(6, 4)),                                 \
    F("LDC.W", op_ldc, W, groups, p "78l06B20xxxxxxxx", D32(6, 6), cr),                         \
    F("STC.W", op_stc, W, groups, p "78x06BA0xxxxxxxx", cr, D32(6, 6))


// Being constexpr, the array makes the compiler run F for every row, so a bad pattern or operand
// position is found at build time. The patterns do not overlap: where two rows share an opcode
// byte, a fixed nibble or a top bit further on tells them apart, as with 0A0x for INC.B and 0Ahl
// for ADD.L. Which row an instruction fits therefore does not depend on row order, and a new row
// should keep it that way.
constexpr Form kForms[] = {
    // ---- no operands
    F("NOP", op_nop, 0, ALL, "0000"),
    F("SLEEP", op_sleep, 0, ALL, "0180"),
    F("CLRMAC", op_clrmac, 0, MACG, "01A0"),
    F("RTS", op_rts, 0, ALL, "5470"),
    F("RTE", op_rte, 0, ALL, "5670"),
    F("TRAPA", op_trapa, 0, WIDE, "57q0", TRAP(2)),
    F("EEPMOV.B", op_eepmov, B, ALL, "7B5C598F"),
    F("EEPMOV.W", op_eepmov, W, WIDE, "7BD4598F"),

    // ---- MOV
    F("MOV.B", op_mov, B, ALL, "0Cxx", R8(2), R8(3)),
    F("MOV.W", op_mov, W, ALL, "0Dxx", R16(2), R16(3)),
    F("MOV.L", op_mov, L, WIDE, "0Fhl", R32(2), R32(3)),
    F("MOV.B", op_mov, B, ALL, "Fxxx", I8(1), R8(1)),
    F("MOV.W", op_mov, W, ALL, "790xxxxx", I16(2), R16(3)),
    F("MOV.L", op_mov, L, WIDE, "7A0lxxxxxxxx", I32(2), R32(3)),
    F("MOV.B", op_mov, B, ALL, "2xxx", A8(1), R8(1)),
    F("MOV.B", op_mov, B, ALL, "3xxx", R8(1), A8(1)),
    F("MOV.B", op_mov, B, ALL, "68lx", IND(2), R8(3)),
    F("MOV.B", op_mov, B, ALL, "68hx", R8(3), IND(2)),
    F("MOV.W", op_mov, W, ALL, "69lx", IND(2), R16(3)),
    F("MOV.W", op_mov, W, ALL, "69hx", R16(3), IND(2)),
    F("MOV.L", op_mov, L, WIDE, "010069ll", IND(6), R32(7)),
    F("MOV.L", op_mov, L, WIDE, "010069hl", R32(7), IND(6)),
    F("MOV.B", op_mov, B, ALL, "6Clx", INC(2), R8(3)),
    F("MOV.B", op_mov, B, ALL, "6Chx", R8(3), DEC(2)),
    F("MOV.W", op_mov, W, ALL, "6Dlx", INC(2), R16(3)),
    F("MOV.W", op_mov, W, ALL, "6Dhx", R16(3), DEC(2)),
    F("MOV.L", op_mov, L, WIDE, "01006Dll", INC(6), R32(7)),
    F("MOV.L", op_mov, L, WIDE, "01006Dhl", R32(7), DEC(6)),
    F("MOV.B", op_mov, B, ALL, "6Elxxxxx", D16(2, 2), R8(3)),
    F("MOV.B", op_mov, B, ALL, "6Ehxxxxx", R8(3), D16(2, 2)),
    F("MOV.W", op_mov, W, ALL, "6Flxxxxx", D16(2, 2), R16(3)),
    F("MOV.W", op_mov, W, ALL, "6Fhxxxxx", R16(3), D16(2, 2)),
    F("MOV.L", op_mov, L, WIDE, "01006Fllxxxx", D16(6, 4), R32(7)),
    F("MOV.L", op_mov, L, WIDE, "01006Fhlxxxx", R32(7), D16(6, 4)),
    // The register byte after 78 carries the base register; V20XA's store
    // forms also set its top bit.
    F("MOV.B", op_mov, B, WIDE, "78l06A2xxxxxxxxx", D32(2, 4), R8(7)),
    F("MOV.B", op_mov, B, WIDE, "78x06AAxxxxxxxxx", R8(7), D32(2, 4)),
    F("MOV.W", op_mov, W, WIDE, "78l06B2xxxxxxxxx", D32(2, 4), R16(7)),
    F("MOV.W", op_mov, W, WIDE, "78x06BAxxxxxxxxx", R16(7), D32(2, 4)),
    F("MOV.L", op_mov, L, WIDE, "010078l06B2lxxxxxxxx", D32(6, 6), R32(11)),
    F("MOV.L", op_mov, L, WIDE, "010078x06BAlxxxxxxxx", R32(11), D32(6, 6)),
    F("MOV.B", op_mov, B, ALL, "6A0xxxxx", A16(2), R8(3)),
    F("MOV.B", op_mov, B, ALL, "6A8xxxxx", R8(3), A16(2)),
    F("MOV.B", op_mov, B, WIDE, "6A2xxxxxxxxx", A32(2), R8(3)),
    F("MOV.B", op_mov, B, WIDE, "6AAxxxxxxxxx", R8(3), A32(2)),
    F("MOV.W", op_mov, W, ALL, "6B0xxxxx", A16(2), R16(3)),
    F("MOV.W", op_mov, W, ALL, "6B8xxxxx", R16(3), A16(2)),
    F("MOV.W", op_mov, W, WIDE, "6B2xxxxxxxxx", A32(2), R16(3)),
    F("MOV.W", op_mov, W, WIDE, "6BAxxxxxxxxx", R16(3), A32(2)),
    F("MOV.L", op_mov, L, WIDE, "01006B0lxxxx", A16(4), R32(7)),
    F("MOV.L", op_mov, L, WIDE, "01006B8lxxxx", R32(7), A16(4)),
    F("MOV.L", op_mov, L, WIDE, "01006B2lxxxxxxxx", A32(4), R32(7)),
    F("MOV.L", op_mov, L, WIDE, "01006BAlxxxxxxxx", R32(7), A32(4)),
    F("MOVFPE", op_movfpe, B, ALL, "6A4xxxxx", A16(2), R8(3)),
    F("MOVTPE", op_movtpe, B, ALL, "6ACxxxxx", R8(3), A16(2)),

    // ---- control registers
    F("STC.B", op_stc, B, ALL, "020x", CCR, R8(3)),
    F("STC.B", op_stc, B, EXRG, "021x", EXR, R8(3)),
    F("LDC.B", op_ldc, B, ALL, "030x", R8(3), CCR),
    F("LDC.B", op_ldc, B, EXRG, "031x", R8(3), EXR),
    F("LDC.B", op_ldc, B, ALL, "07xx", I8(1), CCR),
    F("LDC.B", op_ldc, B, EXRG, "014107xx", I8(3), EXR),
    F("ORC", op_orc, B, ALL, "04xx", I8(1), CCR),
    F("XORC", op_xorc, B, ALL, "05xx", I8(1), CCR),
    F("ANDC", op_andc, B, ALL, "06xx", I8(1), CCR),
    F("ORC", op_orc, B, EXRG, "014104xx", I8(3), EXR),
    F("XORC", op_xorc, B, EXRG, "014105xx", I8(3), EXR),
    F("ANDC", op_andc, B, EXRG, "014106xx", I8(3), EXR),
    CR_MEM_ROWS("0140", CCR, WIDE),
    CR_MEM_ROWS("0141", EXR, EXRG),

    // ---- register lists, multiply-accumulate, TAS
    // STM names its first register, LDM its last; nibble 2 is the count
    // less one (2 to 4 registers).
    F("STM.L", op_stm, L, EXRG, "01106DFl", LIST(7), SP_DEC),
    F("STM.L", op_stm, L, EXRG, "01206DFl", LIST(7), SP_DEC),
    F("STM.L", op_stm, L, EXRG, "01306DFl", LIST(7), SP_DEC),
    F("LDM.L", op_ldm, L, EXRG, "01106D7l", SP_DEC, LIST(7)),
    F("LDM.L", op_ldm, L, EXRG, "01206D7l", SP_DEC, LIST(7)),
    F("LDM.L", op_ldm, L, EXRG, "01306D7l", SP_DEC, LIST(7)),
    F("MAC", op_mac, W, MACG, "01606Dll", INC(6), INC(7)),
    F("STMAC", op_stmac, L, MACG, "022l", MACH, R32(3)),
    F("STMAC", op_stmac, L, MACG, "023l", MACL, R32(3)),
    F("LDMAC", op_ldmac, L, MACG, "032l", R32(3), MACH),
    F("LDMAC", op_ldmac, L, MACG, "033l", R32(3), MACL),
    F("TAS", op_tas, B, EXRG, "01E07BlC", {}, IND(6)),

    // ---- two-operand arithmetic and logic
    F("ADD.B", op_add, B, ALL, "8xxx", I8(1), R8(1)),
    F("ADD.B", op_add, B, ALL, "08xx", R8(2), R8(3)),
    F("ADD.W", op_add, W, ALL, "09xx", R16(2), R16(3)),
    F("ADD.W", op_add, W, WIDE, "791xxxxx", I16(2), R16(3)),
    F("ADD.L", op_add, L, WIDE, "0Ahl", R32(2), R32(3)),
    F("ADD.L", op_add, L, WIDE, "7A1lxxxxxxxx", I32(2), R32(3)),
    F("ADDX", op_addx, B, ALL, "9xxx", I8(1), R8(1)),
    F("ADDX", op_addx, B, ALL, "0Exx", R8(2), R8(3)),
    F("SUB.B", op_sub, B, ALL, "18xx", R8(2), R8(3)),
    F("SUB.W", op_sub, W, ALL, "19xx", R16(2), R16(3)),
    F("SUB.W", op_sub, W, WIDE, "793xxxxx", I16(2), R16(3)),
    F("SUB.L", op_sub, L, WIDE, "1Ahl", R32(2), R32(3)),
    F("SUB.L", op_sub, L, WIDE, "7A3lxxxxxxxx", I32(2), R32(3)),
    F("SUBX", op_subx, B, ALL, "Bxxx", I8(1), R8(1)),
    F("SUBX", op_subx, B, ALL, "1Exx", R8(2), R8(3)),
    F("CMP.B", op_cmp, B, ALL, "Axxx", I8(1), R8(1)),
    F("CMP.B", op_cmp, B, ALL, "1Cxx", R8(2), R8(3)),
    F("CMP.W", op_cmp, W, ALL, "1Dxx", R16(2), R16(3)),
    F("CMP.W", op_cmp, W, WIDE, "792xxxxx", I16(2), R16(3)),
    F("CMP.L", op_cmp, L, WIDE, "1Fhl", R32(2), R32(3)),
    F("CMP.L", op_cmp, L, WIDE, "7A2lxxxxxxxx", I32(2), R32(3)),
    F("OR.B", op_or, B, ALL, "Cxxx", I8(1), R8(1)),
    F("OR.B", op_or, B, ALL, "14xx", R8(2), R8(3)),
    F("OR.W", op_or, W, WIDE, "64xx", R16(2), R16(3)),
    F("OR.W", op_or, W, WIDE, "794xxxxx", I16(2), R16(3)),
    F("OR.L", op_or, L, WIDE, "01F064ll", R32(6), R32(7)),
    F("OR.L", op_or, L, WIDE, "7A4lxxxxxxxx", I32(2), R32(3)),
    F("XOR.B", op_xor, B, ALL, "Dxxx", I8(1), R8(1)),
    F("XOR.B", op_xor, B, ALL, "15xx", R8(2), R8(3)),
    F("XOR.W", op_xor, W, WIDE, "65xx", R16(2), R16(3)),
    F("XOR.W", op_xor, W, WIDE, "795xxxxx", I16(2), R16(3)),
    F("XOR.L", op_xor, L, WIDE, "01F065ll", R32(6), R32(7)),
    F("XOR.L", op_xor, L, WIDE, "7A5lxxxxxxxx", I32(2), R32(3)),
    F("AND.B", op_and, B, ALL, "Exxx", I8(1), R8(1)),
    F("AND.B", op_and, B, ALL, "16xx", R8(2), R8(3)),
    F("AND.W", op_and, W, WIDE, "66xx", R16(2), R16(3)),
    F("AND.W", op_and, W, WIDE, "796xxxxx", I16(2), R16(3)),
    F("AND.L", op_and, L, WIDE, "01F066ll", R32(6), R32(7)),
    F("AND.L", op_and, L, WIDE, "7A6lxxxxxxxx", I32(2), R32(3)),

    // ---- one-operand arithmetic
    F("INC.B", op_inc, B, ALL, "0A0x", FIX(1), R8(3)),
    F("INC.W", op_inc, W, WIDE, "0B5x", FIX(1), R16(3)),
    F("INC.W", op_inc, W, WIDE, "0BDx", FIX(2), R16(3)),
    F("INC.L", op_inc, L, WIDE, "0B7l", FIX(1), R32(3)),
    F("INC.L", op_inc, L, WIDE, "0BFl", FIX(2), R32(3)),
    F("DEC.B", op_dec, B, ALL, "1A0x", FIX(1), R8(3)),
    F("DEC.W", op_dec, W, WIDE, "1B5x", FIX(1), R16(3)),
    F("DEC.W", op_dec, W, WIDE, "1BDx", FIX(2), R16(3)),
    F("DEC.L", op_dec, L, WIDE, "1B7l", FIX(1), R32(3)),
    F("DEC.L", op_dec, L, WIDE, "1BFl", FIX(2), R32(3)),
    // ADDS and SUBS work on the address register: the word register on V10
    // and V10E (whose registers are 16 bits), the long one elsewhere.
    F("ADDS", op_adds, L, ALL, "0B0l", FIX(1), R32(3)),
    F("ADDS", op_adds, L, ALL, "0B8l", FIX(2), R32(3)),
    F("ADDS", op_adds, L, ALL, "0B9l", FIX(4), R32(3)),
    F("SUBS", op_subs, L, ALL, "1B0l", FIX(1), R32(3)),
    F("SUBS", op_subs, L, ALL, "1B8l", FIX(2), R32(3)),
    F("SUBS", op_subs, L, ALL, "1B9l", FIX(4), R32(3)),
    F("DAA", op_daa, B, ALL, "0F0x", {}, R8(3)),
    F("DAS", op_das, B, ALL, "1F0x", {}, R8(3)),
    F("MULXU.B", op_mulxu, B, ALL, "50xx", R8(2), R16(3)),
    F("MULXU.W", op_mulxu, W, WIDE, "52xl", R16(2), R32(3)),
    F("DIVXU.B", op_divxu, B, ALL, "51xx", R8(2), R16(3)),
    F("DIVXU.W", op_divxu, W, WIDE, "53xl", R16(2), R32(3)),
    F("MULXS.B", op_mulxs, B, WIDE, "01C050xx", R8(6), R16(7)),
    F("MULXS.W", op_mulxs, W, WIDE, "01C052xl", R16(6), R32(7)),
    F("DIVXS.B", op_divxs, B, WIDE, "01D051xx", R8(6), R16(7)),
    F("DIVXS.W", op_divxs, W, WIDE, "01D053xl", R16(6), R32(7)),
    F("NOT.B", op_not, B, ALL, "170x", {}, R8(3)),
    F("NOT.W", op_not, W, WIDE, "171x", {}, R16(3)),
    F("NOT.L", op_not, L, WIDE, "173l", {}, R32(3)),
    F("NEG.B", op_neg, B, ALL, "178x", {}, R8(3)),
    F("NEG.W", op_neg, W, WIDE, "179x", {}, R16(3)),
    F("NEG.L", op_neg, L, WIDE, "17Bl", {}, R32(3)),
    F("EXTU.W", op_extu, W, WIDE, "175x", {}, R16(3)),
    F("EXTU.L", op_extu, L, WIDE, "177l", {}, R32(3)),
    F("EXTS.W", op_exts, W, WIDE, "17Dx", {}, R16(3)),
    F("EXTS.L", op_exts, L, WIDE, "17Fl", {}, R32(3)),
    SHIFT_ROWS("10", op_shll, "SHLL", op_shal, "SHAL"),
    SHIFT_ROWS("11", op_shlr, "SHLR", op_shar, "SHAR"),
    SHIFT_ROWS("12", op_rotxl, "ROTXL", op_rotl, "ROTL"),
    SHIFT_ROWS("13", op_rotxr, "ROTXR", op_rotr, "ROTR"),

    // ---- bit operations on registers
    F("BSET", op_bset, B, ALL, "60xx", R8(2), R8(3)),
    F("BNOT", op_bnot, B, ALL, "61xx", R8(2), R8(3)),
    F("BCLR", op_bclr, B, ALL, "62xx", R8(2), R8(3)),
    F("BTST", op_btst, B, ALL, "63xx", R8(2), R8(3)),
    F("BSET", op_bset, B, ALL, "70lx", BIT(2), R8(3)),
    F("BNOT", op_bnot, B, ALL, "71lx", BIT(2), R8(3)),
    F("BCLR", op_bclr, B, ALL, "72lx", BIT(2), R8(3)),
    F("BTST", op_btst, B, ALL, "73lx", BIT(2), R8(3)),
    F("BOR", op_bor, B, ALL, "74lx", BIT(2), R8(3)),
    F("BIOR", op_bior, B, ALL, "74hx", BIT(2), R8(3)),
    F("BXOR", op_bxor, B, ALL, "75lx", BIT(2), R8(3)),
    F("BIXOR", op_bixor, B, ALL, "75hx", BIT(2), R8(3)),
    F("BAND", op_band, B, ALL, "76lx", BIT(2), R8(3)),
    F("BIAND", op_biand, B, ALL, "76hx", BIT(2), R8(3)),
    F("BLD", op_bld, B, ALL, "77lx", BIT(2), R8(3)),
    F("BILD", op_bild, B, ALL, "77hx", BIT(2), R8(3)),
    F("BST", op_bst, B, ALL, "67lx", BIT(2), R8(3)),
    F("BIST", op_bist, B, ALL, "67hx", BIT(2), R8(3)),
    // ---- bit operations on memory
    // (the last argument: the nibble of the bit number or its register)
    BIT_MEM_ROWS("7Cl0", "7Dl0", IND(2), ALL, 6),
    BIT_MEM_ROWS("7Exx", "7Fxx", A8(1), ALL, 6),
    BIT_MEM_ROWS("6A10xxxx", "6A18xxxx", A16(2), EXRG, 10),
    BIT_MEM_ROWS("6A30xxxxxxxx", "6A38xxxxxxxx", A32(2), EXRG, 14),

    // ---- branches, jumps, calls
    F("Bcc", op_bcc, 0, ALL, "4xxx", COND(1), PC8(1)),
    F("Bcc", op_bcc, 0, WIDE, "58x0xxxx", COND(2), PC16(2)),
    F("BSR", op_bsr, 0, ALL, "55xx", {}, PC8(1)),
    F("BSR", op_bsr, 0, WIDE, "5C00xxxx", {}, PC16(2)),
    F("JMP", op_jmp, 0, ALL, "59l0", {}, IND(2)),
    F("JMP", op_jmp, 0, ALL, "5Axxxxxx", {}, A24(1)),
    F("JMP", op_jmp, 0, ALL, "5Bxx", {}, MIND(1)),
    F("JSR", op_jsr, 0, ALL, "5Dl0", {}, IND(2)),
    F("JSR", op_jsr, 0, ALL, "5Exxxxxx", {}, A24(1)),
    F("JSR", op_jsr, 0, ALL, "5Fxx", {}, MIND(1)),
};

#undef SHIFT_ROWS
#undef BIT_MEM_ROWS
#undef CR_MEM_ROWS

} // namespace

// The returned reference stays good for the rest of the program, and since the vector is const and
// never grows, pointers to its rows do too. The order is that of kForms.
const std::vector<Form>& forms() {
    // Copied from the constant array on the first call, so it is also ready for callers that run
    // during static initialisation; the language guarantees a single initialisation even with
    // several threads.
    static const std::vector<Form> table(std::begin(kForms), std::end(kForms));
    return table;
}

} // namespace qzeval
