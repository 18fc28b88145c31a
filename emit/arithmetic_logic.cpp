// Arithmetic, logic and shift instructions: the two-operand ALU rows (ADD,
// SUB, ADDX, SUBX, OR, XOR, AND, CMP), the one-operand and shift rows
// (INC, DEC, ADDS, SUBS, EXTS, EXTU, NOT, NEG, DAA, DAS and the shifts and
// rotations, by one bit or two), and the multiply, divide and
// multiply-accumulate rows.
#include "emit/emit.h"

namespace emit {

namespace {

constexpr em_form none{};

// The forms of one ALU operation. s is the source's register field, d the
// destination's.
struct alu_row {
    std::uint8_t opcode;
    em_form imm[3];        // #xx,Rd for byte, word and long
    em_form pair[3];       // Rs,Rd for byte, word and long (CPU codes 2-7)
    em_form base_word;     // Rs,Rd for word on CPU codes 0 and 1
};

constexpr em_form imm8(std::uint8_t op) { return em_make_form({op}, em_nowhere, em_lo(0), fd_imm8, 1); }
constexpr em_form imm16(std::uint8_t op) { return em_make_form({0x79, op}, em_nowhere, em_lo(1), fd_imm16, 1); }
constexpr em_form imm32(std::uint8_t op) { return em_make_form({0x7A, op}, em_nowhere, em_lo(1), fd_imm32, 1); }
// op sd
constexpr em_form pair(std::uint8_t op) { return em_make_form({op, 0x00}, em_hi(1), em_lo(1)); }
// op (s+8)d
constexpr em_form pair_long(std::uint8_t op) { return em_make_form({op, 0x80}, em_hi(1), em_lo(1)); }
// 01 F0 op sd
constexpr em_form pair_long3(std::uint8_t op) { return em_make_form({0x01, 0xF0, op, 0x00}, em_hi(3), em_lo(3)); }

// ADDX.W, SUBX.W and their long forms, SUB.B #xx and the word logic pairs of
// CPU codes 0 and 1 have no encoding: the empty cells.
constexpr alu_row em_alu_table[] = {
    {0x08, {imm8(0x80), imm16(0x10), imm32(0x10)}, {pair(0x08), pair(0x09), pair_long(0x0A)}, pair(0x09)},   // ADD
    {0x18, {none, imm16(0x30), imm32(0x30)}, {pair(0x18), pair(0x19), pair_long(0x1A)}, pair(0x19)},         // SUB
    {0x0E, {imm8(0x90), none, none}, {pair(0x0E), none, none}, none},                                        // ADDX
    {0x1E, {imm8(0xB0), none, none}, {pair(0x1E), none, none}, none},                                        // SUBX
    {0x14, {imm8(0xC0), imm16(0x40), imm32(0x40)}, {pair(0x14), pair(0x64), pair_long3(0x64)}, none},        // OR
    {0x15, {imm8(0xD0), imm16(0x50), imm32(0x50)}, {pair(0x15), pair(0x65), pair_long3(0x65)}, none},        // XOR
    {0x16, {imm8(0xE0), imm16(0x60), imm32(0x60)}, {pair(0x16), pair(0x66), pair_long3(0x66)}, none},        // AND
    {0x1C, {imm8(0xA0), imm16(0x20), imm32(0x20)}, {pair(0x1C), pair(0x1D), pair_long(0x1F)}, pair(0x1D)},   // CMP
};

const alu_row* alu_row_of(int opcode) {
    for (const alu_row& row : em_alu_table)
        if (row.opcode == opcode) return &row;
    return nullptr;
}

// Rows of the one-operand family with an immediate: INC and DEC by 1 or 2
// (word and long), ADDS and SUBS by 1, 2 or 4.
bool inc_dec(int opcode) { return opcode == 0x0A || opcode == 0x1A; }
bool adds_subs(int opcode) { return opcode == 0x0B || opcode == 0x1B; }
bool two_bit(int opcode) { return (opcode >= 0x2C && opcode <= 0x2F) || (opcode >= 0x3C && opcode <= 0x3F); }

}  // namespace

void em_h_alu(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    if (em_count_of(i) != 2) em_fatal(r, 4721);
    const em_operand& src = i.op[0];
    const em_operand& dst = i.op[1];
    int size = em_size_of(i);
    const alu_row* row = alu_row_of(i.opcode);
    bool immediate = em_mode_of(src) == ea_imm;
    if (!row || em_mode_of(dst) != ea_reg || (!immediate && em_mode_of(src) != ea_reg) || size > 2) em_fatal(r, 4722);
    // An empty cell, or a size the CPU type lacks, is refused: never another
    // instruction's bytes.
    const em_form* f = nullptr;
    if (immediate)
        f = em_base_group(r) && size != 0 ? &none : &row->imm[size];
    else
        f = !em_base_group(r) ? &row->pair[size] : size == 0 ? &row->pair[0] : size == 1 ? &row->base_word : &none;
    if (f->length == 0 || !em_size_available(r, i.opcode, size)) em_fatal(r, immediate ? 4722 : 4723);
    em_h_mnemonic(r, size);
    em_put_form(r, *f, size, size);
    em_h_end(r);
}

void em_h_unary(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    int opcode = i.opcode;
    int size = em_size_of(i);
    bool with_value = adds_subs(opcode) || (inc_dec(opcode) && size != 0);
    const em_operand& target = i.op[with_value ? 1 : 0];
    if (em_count_of(i) != (with_value ? 2 : 1) || em_mode_of(target) != ea_reg ||
        (with_value && em_mode_of(i.op[0]) != ea_imm) || !em_size_available(r, opcode, size))
        em_fatal(r, 4732);
    std::int32_t value = 0;
    if (with_value) {
        const em_operand& n = i.op[0];
        if (!(n.flags & opf_value) || (n.flags & (opf_label | opf_frame))) em_fatal(r, 4790);
        value = n.value;
        bool fits = inc_dec(opcode) ? value == 1 || value == 2
                                    : value == 1 || value == 2 || (value == 4 && em_has_adds4(r));
        if (!fits) em_fatal(r, 4790);
    }
    // The instruction word: the row's template with the register field in
    // the low nibble, adjusted by size and count.
    const std::array<std::uint8_t, 8>& t = r.out.table[static_cast<std::size_t>(opcode)].tmpl;
    unsigned word = static_cast<unsigned>(t[0]) << 8 | (t[1] & 0xF0u);
    if (adds_subs(opcode)) {
        word |= value == 2 ? 0x80u : value == 4 ? 0x90u : 0u;
    } else {
        word = size == 1 ? word | 0x10u : size == 2 ? word | 0x30u : word & ~0x10u;
        if (with_value) word |= value == 1 ? 0x140u : 0x1C0u;
    }
    if (two_bit(opcode)) word |= 0x40u;
    em_form f = em_make_form({static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
    f.place[with_value ? 1 : 0] = em_lo(1);
    em_h_mnemonic(r, size);
    if (two_bit(opcode)) em_text_put(r, em_text_row(r), "#2,", 2);
    em_put_form(r, f, size, size);
    em_h_end(r);
}

void em_h_muldiv(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    int size = em_size_of(i);
    if (em_count_of(i) != 2 || em_mode_of(i.op[0]) != ea_reg || em_mode_of(i.op[1]) != ea_reg ||
        !em_size_available(r, i.opcode, size) || size > 1)
        em_fatal(r, 4723);
    // The word forms' destination is a 32-bit register: an En there has no
    // field (its 8 would name no ERd); the byte forms' is a 16-bit register,
    // and the base CPU types have no En.
    if (em_field_of(i.op[1]) > 7 && (size == 1 || em_base_group(r))) em_fatal(r, 4723);
    // MULXU.B Rs,Rd 50 sd; MULXU.W Rs,ERd 52 sd; DIVXU 51 / 53.
    static constexpr em_form muldiv_forms[2][2] = {
        {em_make_form({0x50, 0x00}, em_hi(1), em_lo(1)), em_make_form({0x52, 0x00}, em_hi(1), em_lo(1))},
        {em_make_form({0x51, 0x00}, em_hi(1), em_lo(1)), em_make_form({0x53, 0x00}, em_hi(1), em_lo(1))},
    };
    em_h_mnemonic(r, size);
    // The product or the dividend is twice the size of the operands.
    em_put_form(r, muldiv_forms[i.opcode == 0x51 ? 1 : 0][size], size, size + 1);
    em_h_end(r);
}

void em_h_long_pair(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    int size = em_size_of(i);
    if (i.opcode == 0x36) {
        // MAC @ERn+,@ERm+: 01 60 6D nm, no size suffix.
        if (em_count_of(i) != 2 || em_mode_of(i.op[0]) != ea_postinc || em_mode_of(i.op[1]) != ea_postinc)
            em_fatal(r, 4944);
        static constexpr em_form mac = em_make_form({0x01, 0x60, 0x6D, 0x00}, em_hi(3), em_lo(3));
        em_h_mnemonic(r, -1);
        em_put_form(r, mac, 2, 2);
        em_h_end(r);
        return;
    }
    if (em_count_of(i) != 2 || em_mode_of(i.op[0]) != ea_reg || em_mode_of(i.op[1]) != ea_reg ||
        !em_size_available(r, i.opcode, size) || size > 1 || (size == 1 && em_field_of(i.op[1]) > 7))
        em_fatal(r, 4944);
    // MULXS.B 01 C0 50 sd; MULXS.W 01 C0 52 sd; DIVXS 01 D0 51 / 53.
    static constexpr em_form signed_forms[2][2] = {
        {em_make_form({0x01, 0xC0, 0x50, 0x00}, em_hi(3), em_lo(3)),
         em_make_form({0x01, 0xC0, 0x52, 0x00}, em_hi(3), em_lo(3))},
        {em_make_form({0x01, 0xD0, 0x51, 0x00}, em_hi(3), em_lo(3)),
         em_make_form({0x01, 0xD0, 0x53, 0x00}, em_hi(3), em_lo(3))},
    };
    em_h_mnemonic(r, size);
    em_put_form(r, signed_forms[i.opcode == 0x53 ? 1 : 0][size], size, size + 1);
    em_h_end(r);
}

}  // namespace emit
