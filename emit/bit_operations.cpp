// Bit operations (BSET, BCLR, BNOT, BTST, BAND, BIAND, BOR, BIOR, BXOR,
// BIXOR, BLD, BILD, BST, BIST) and the logic operations on CCR and EXR
// (ORC, XORC, ANDC). TAS shares the STC and LDC row handler.
#include "emit/emit.h"

namespace emit {

namespace {

// The operand shapes of a bit operation: bit number (#b) or a register
// holding it (Rn), and the operand whose bit it is.
enum bit_shape : int {
    bs_imm_reg,      // #b,Rd
    bs_imm_ind,      // #b,@ERd
    bs_imm_abs8,     // #b,@aa:8
    bs_reg_reg,      // Rn,Rd
    bs_reg_ind,      // Rn,@ERd
    bs_imm_abs16,    // #b,@aa:16
    bs_imm_abs32,    // #b,@aa:32
    bit_shapes,
};

// One operation: its opcode byte pair for a bit number, its opcode for a
// register operand (0: none), and whether it writes the byte, which picks
// the memory prefixes (7D, 7F, 6A 18, 6A 38 against 7C, 7E, 6A 10, 6A 30).
struct bit_op {
    std::uint8_t opcode;       // the pseudo-operation row
    std::uint8_t op, op2;
    std::uint8_t reg_op;
    bool writes;
};

constexpr bit_op bit_ops[] = {
    {0x60, 0x70, 0x00, 0x60, true},    // BSET
    {0x62, 0x72, 0x00, 0x62, true},    // BCLR
    {0x61, 0x71, 0x00, 0x61, true},    // BNOT
    {0x63, 0x73, 0x00, 0x63, false},   // BTST
    {0x76, 0x76, 0x00, 0x00, false},   // BAND
    {0x66, 0x76, 0x80, 0x00, false},   // BIAND
    {0x74, 0x74, 0x00, 0x00, false},   // BOR
    {0x64, 0x74, 0x80, 0x00, false},   // BIOR
    {0x75, 0x75, 0x00, 0x00, false},   // BXOR
    {0x65, 0x75, 0x80, 0x00, false},   // BIXOR
    {0x77, 0x77, 0x00, 0x00, false},   // BLD
    {0x78, 0x77, 0x80, 0x00, false},   // BILD
    {0x67, 0x67, 0x00, 0x00, true},    // BST
    {0x57, 0x67, 0x80, 0x00, true},    // BIST
};
constexpr int bit_rows = sizeof bit_ops / sizeof bit_ops[0];

// The forms of one operation by shape; b is the bit number, n the register
// holding it, d the register or address register of the byte.
constexpr std::array<em_form, bit_shapes> bit_forms(const bit_op& o) {
    std::uint8_t ind = o.writes ? 0x7D : 0x7C;
    std::uint8_t abs8 = o.writes ? 0x7F : 0x7E;
    std::uint8_t abs16 = o.writes ? 0x18 : 0x10;
    std::uint8_t abs32 = o.writes ? 0x38 : 0x30;
    std::array<em_form, bit_shapes> f{};
    // op (b << 4 | op2 | d)
    f[bs_imm_reg] = em_make_form({o.op, o.op2}, em_hi(1), em_lo(1));
    // 7x d0 op (b << 4 | op2)
    f[bs_imm_ind] = em_make_form({ind, 0x00, o.op, o.op2}, em_hi(3), em_hi(1));
    // 7x aa op (b << 4 | op2)
    f[bs_imm_abs8] = em_make_form({abs8, o.op, o.op2}, em_hi(2), em_nowhere, fd_abs8, 2, 1);
    // 6A 1x aa aa op (b << 4 | op2); 6A 3x aa aa aa aa op (b << 4 | op2)
    f[bs_imm_abs16] = em_make_form({0x6A, abs16, o.op, o.op2}, em_hi(3), em_nowhere, fd_abs16, 2, 2);
    f[bs_imm_abs32] = em_make_form({0x6A, abs32, o.op, o.op2}, em_hi(3), em_nowhere, fd_abs32, 2, 2);
    if (o.reg_op != 0) {
        // op nd; 7x d0 op n0
        f[bs_reg_reg] = em_make_form({o.reg_op, 0x00}, em_hi(1), em_lo(1));
        f[bs_reg_ind] = em_make_form({ind, 0x00, o.reg_op, 0x00}, em_hi(3), em_hi(1));
    }
    return f;
}

struct bit_table_type {
    std::array<std::array<em_form, bit_shapes>, bit_rows> forms{};
    constexpr bit_table_type() {
        for (int i = 0; i < bit_rows; ++i) forms[static_cast<std::size_t>(i)] = bit_forms(bit_ops[i]);
    }
};
constexpr bit_table_type em_bit_table;

static_assert(em_bit_table.forms[5][bs_imm_reg].bytes[1] == 0x80, "BIAND inverts");
static_assert(em_bit_table.forms[4][bs_reg_reg].length == 0, "BAND takes no register bit number");

int bit_row_of(int opcode) {
    for (int i = 0; i < bit_rows; ++i)
        if (bit_ops[i].opcode == opcode) return i;
    return -1;
}

}  // namespace

void em_h_bit(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    if (em_count_of(i) != 2) em_fatal(r, 4719);
    int row = bit_row_of(i.opcode);
    if (em_size_of(i) != 0 || row < 0) em_fatal(r, 4720);
    const em_operand& bit = i.op[0];
    const em_operand& target = i.op[1];
    int shape = -1;
    int tm = em_mode_of(target);
    if (em_mode_of(bit) == ea_reg) {
        shape = tm == ea_reg ? bs_reg_reg : tm == ea_ind ? bs_reg_ind : -1;
    } else if (em_mode_of(bit) == ea_imm) {
        if (tm == ea_reg) shape = bs_imm_reg;
        else if (tm == ea_ind) shape = bs_imm_ind;
        else if (tm == ea_abs && (target.flags & opf_abs8)) shape = bs_imm_abs8;
        else if (tm == ea_abs && em_has_long_bit_address(r))
            shape = (target.flags & opf_abs16) || !em_advanced(r) ? bs_imm_abs16 : bs_imm_abs32;
    }
    if (shape < 0) em_fatal(r, 4720);
    const em_form& f = em_bit_table.forms[static_cast<std::size_t>(row)][static_cast<std::size_t>(shape)];
    if (f.length == 0) em_fatal(r, 4720);
    em_h_mnemonic(r, 0);
    em_put_form(r, f, 0, 0);
    em_h_end(r);
}

void em_h_ccr_logic(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    const em_operand& value = i.op[0];
    const em_operand& ctl = i.op[1];
    int which = em_field_of(ctl);
    if (em_count_of(i) != 2 || em_mode_of(value) != ea_imm || em_mode_of(ctl) != ea_ctrl || which > 1 ||
        (which == 1 && !em_has_exr(r)))
        em_fatal(r, 4729);
    if (em_size_of(i) != 0) em_fatal(r, 4728);
    // CCR: op ii; EXR: 01 41 op ii, op being the third byte of the row's
    // template (04 ORC, 05 XORC, 06 ANDC).
    const std::array<std::uint8_t, 8>& t = r.out.table[i.opcode].tmpl;
    em_form f = which == 0 ? em_make_form({t[2]}, em_nowhere, em_nowhere, fd_imm8, 1)
                           : em_make_form({t[0], t[1], t[2]}, em_nowhere, em_nowhere, fd_imm8, 1);
    em_h_mnemonic(r, 0);
    em_put_form(r, f, 0, 0);
    em_h_end(r);
}

}  // namespace emit
