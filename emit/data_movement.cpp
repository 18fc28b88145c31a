// Data movement and stack instructions: MOV in all its forms, PUSH and POP,
// STM and LDM, STMAC and LDMAC, STC and LDC (with TAS, which shares their
// row handler), MOVFPE and MOVTPE, EEPMOV.
//
// Each handler checks the operands its row accepts, picks the form from its
// table and puts it through em_put_form. In the tables s is operand 1's
// register field and d operand 2's; for a memory operand it is the address
// register.
#include "emit/emit.h"

#include <bit>

namespace emit {

namespace {

constexpr em_form none{};

// MOV forms by operand shape, each for byte, word and long.
enum mov_shape : int {
    // Destination a register.
    mv_reg, mv_ind, mv_postinc, mv_imm, mv_abs8, mv_abs16, mv_abs32, mv_disp16, mv_disp32,
    // Source a register, destination in memory.
    mv_st_ind, mv_st_predec, mv_st_abs8, mv_st_abs16, mv_st_abs32, mv_st_disp16, mv_st_disp32,
    // The long store through a 32-bit displacement on CPU code 3, whose
    // byte after 78 carries bit 7.
    mv_st_disp32_v20xa,
    mv_shapes,
};

constexpr std::array<em_form, 3> mov_table[mv_shapes] = {
    // Rs,Rd: 0C sd / 0D sd / 0F (s+8)d
    {em_make_form({0x0C, 0x00}, em_hi(1), em_lo(1)), em_make_form({0x0D, 0x00}, em_hi(1), em_lo(1)),
     em_make_form({0x0F, 0x80}, em_hi(1), em_lo(1))},
    // @ERs,Rd: 68 sd / 69 sd / 01 00 69 sd
    {em_make_form({0x68, 0x00}, em_hi(1), em_lo(1)), em_make_form({0x69, 0x00}, em_hi(1), em_lo(1)),
     em_make_form({0x01, 0x00, 0x69, 0x00}, em_hi(3), em_lo(3))},
    // @ERs+,Rd: 6C sd / 6D sd / 01 00 6D sd
    {em_make_form({0x6C, 0x00}, em_hi(1), em_lo(1)), em_make_form({0x6D, 0x00}, em_hi(1), em_lo(1)),
     em_make_form({0x01, 0x00, 0x6D, 0x00}, em_hi(3), em_lo(3))},
    // #xx,Rd: Fd ii / 79 0d ii ii / 7A 0d ii ii ii ii
    {em_make_form({0xF0}, em_nowhere, em_lo(0), fd_imm8, 1), em_make_form({0x79, 0x00}, em_nowhere, em_lo(1), fd_imm16, 1),
     em_make_form({0x7A, 0x00}, em_nowhere, em_lo(1), fd_imm32, 1)},
    // @aa:8,Rd: 2d aa
    {em_make_form({0x20}, em_nowhere, em_lo(0), fd_abs8, 1), none, none},
    // @aa:16,Rd: 6A 0d / 6B 0d / 01 00 6B 0d, then aa aa
    {em_make_form({0x6A, 0x00}, em_nowhere, em_lo(1), fd_abs16, 1), em_make_form({0x6B, 0x00}, em_nowhere, em_lo(1), fd_abs16, 1),
     em_make_form({0x01, 0x00, 0x6B, 0x00}, em_nowhere, em_lo(3), fd_abs16, 1)},
    // @aa:32,Rd: 6A 2d / 6B 2d / 01 00 6B 2d, then aa x4
    {em_make_form({0x6A, 0x20}, em_nowhere, em_lo(1), fd_abs32, 1), em_make_form({0x6B, 0x20}, em_nowhere, em_lo(1), fd_abs32, 1),
     em_make_form({0x01, 0x00, 0x6B, 0x20}, em_nowhere, em_lo(3), fd_abs32, 1)},
    // @(d:16,ERs),Rd: 6E sd / 6F sd / 01 00 6F sd, then dd dd
    {em_make_form({0x6E, 0x00}, em_hi(1), em_lo(1), fd_disp16, 1), em_make_form({0x6F, 0x00}, em_hi(1), em_lo(1), fd_disp16, 1),
     em_make_form({0x01, 0x00, 0x6F, 0x00}, em_hi(3), em_lo(3), fd_disp16, 1)},
    // @(d:32,ERs),Rd: 78 s0 6A 2d / 78 s0 6B 2d / 01 00 78 s0 6B 2d, then dd x4
    {em_make_form({0x78, 0x00, 0x6A, 0x20}, em_hi(1), em_lo(3), fd_disp32, 1),
     em_make_form({0x78, 0x00, 0x6B, 0x20}, em_hi(1), em_lo(3), fd_disp32, 1),
     em_make_form({0x01, 0x00, 0x78, 0x00, 0x6B, 0x20}, em_hi(3), em_lo(5), fd_disp32, 1)},
    // Rs,@ERd: 68 (d+8)s / 69 (d+8)s / 01 00 69 (d+8)s
    {em_make_form({0x68, 0x80}, em_lo(1), em_hi(1)), em_make_form({0x69, 0x80}, em_lo(1), em_hi(1)),
     em_make_form({0x01, 0x00, 0x69, 0x80}, em_lo(3), em_hi(3))},
    // Rs,@-ERd: 6C (d+8)s / 6D (d+8)s / 01 00 6D (d+8)s
    {em_make_form({0x6C, 0x80}, em_lo(1), em_hi(1)), em_make_form({0x6D, 0x80}, em_lo(1), em_hi(1)),
     em_make_form({0x01, 0x00, 0x6D, 0x80}, em_lo(3), em_hi(3))},
    // Rs,@aa:8: 3s aa
    {em_make_form({0x30}, em_lo(0), em_nowhere, fd_abs8, 2), none, none},
    // Rs,@aa:16: 6A 8s / 6B 8s / 01 00 6B 8s, then aa aa
    {em_make_form({0x6A, 0x80}, em_lo(1), em_nowhere, fd_abs16, 2), em_make_form({0x6B, 0x80}, em_lo(1), em_nowhere, fd_abs16, 2),
     em_make_form({0x01, 0x00, 0x6B, 0x80}, em_lo(3), em_nowhere, fd_abs16, 2)},
    // Rs,@aa:32: 6A As / 6B As / 01 00 6B As, then aa x4
    {em_make_form({0x6A, 0xA0}, em_lo(1), em_nowhere, fd_abs32, 2), em_make_form({0x6B, 0xA0}, em_lo(1), em_nowhere, fd_abs32, 2),
     em_make_form({0x01, 0x00, 0x6B, 0xA0}, em_lo(3), em_nowhere, fd_abs32, 2)},
    // Rs,@(d:16,ERd): 6E (d+8)s / 6F (d+8)s / 01 00 6F (d+8)s, then dd dd
    {em_make_form({0x6E, 0x80}, em_lo(1), em_hi(1), fd_disp16, 2), em_make_form({0x6F, 0x80}, em_lo(1), em_hi(1), fd_disp16, 2),
     em_make_form({0x01, 0x00, 0x6F, 0x80}, em_lo(3), em_hi(3), fd_disp16, 2)},
    // Rs,@(d:32,ERd): 78 d0 6A As / 78 d0 6B As / 01 00 78 d0 6B As, then dd x4
    {em_make_form({0x78, 0x00, 0x6A, 0xA0}, em_lo(3), em_hi(1), fd_disp32, 2),
     em_make_form({0x78, 0x00, 0x6B, 0xA0}, em_lo(3), em_hi(1), fd_disp32, 2),
     em_make_form({0x01, 0x00, 0x78, 0x00, 0x6B, 0xA0}, em_lo(5), em_hi(3), fd_disp32, 2)},
    // The same on CPU code 3: the long form has 01 00 78 (d+8)0 6B As.
    {em_make_form({0x78, 0x00, 0x6A, 0xA0}, em_lo(3), em_hi(1), fd_disp32, 2),
     em_make_form({0x78, 0x00, 0x6B, 0xA0}, em_lo(3), em_hi(1), fd_disp32, 2),
     em_make_form({0x01, 0x00, 0x78, 0x80, 0x6B, 0xA0}, em_lo(5), em_hi(3), fd_disp32, 2)},
};

static_assert(mov_table[mv_disp32][2].length == 6 && mov_table[mv_disp32][2].field_at == 6);
static_assert(mov_table[mv_abs8][1].length == 0, "no word MOV with an 8-bit address");

bool mark8(const em_operand& o) { return o.flags & opf_abs8; }
bool mark16(const em_operand& o) { return o.flags & opf_abs16; }

// The absolute or displacement shape for the marks and the CPU group: a
// 32-bit field only on the advanced types without the 16-bit mark.
bool long_field(const em_run& r, const em_operand& o) { return em_advanced(r) && !mark16(o); }

// The MOV shape of the operands, or -1 for a combination no form serves.
int mov_shape_of(em_run& r, const em_operand& src, const em_operand& dst, int size) {
    int sm = em_mode_of(src), dm = em_mode_of(dst);
    if (dm == ea_reg) {
        switch (sm) {
        case ea_reg: return mv_reg;
        case ea_ind: return mv_ind;
        case ea_postinc: return mv_postinc;
        case ea_imm: return mv_imm;
        case ea_abs:
            // An 8-bit mark on a word or long operand counts as none.
            if (mark8(src) && size == 0) return mv_abs8;
            return long_field(r, src) ? mv_abs32 : mv_abs16;
        case ea_disp: return long_field(r, src) ? mv_disp32 : mv_disp16;
        default: return -1;
        }
    }
    if (sm != ea_reg) return -1;
    switch (dm) {
    case ea_ind: return mv_st_ind;
    case ea_predec: return mv_st_predec;
    case ea_abs:
        if (mark8(dst) && size == 0) return mv_st_abs8;
        return long_field(r, dst) ? mv_st_abs32 : mv_st_abs16;
    case ea_disp:
        if (!long_field(r, dst)) return mv_st_disp16;
        return r.ctl && r.ctl->CPU == 3 ? mv_st_disp32_v20xa : mv_st_disp32;
    default: return -1;
    }
}

}  // namespace

void em_h_mov(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    if (em_count_of(i) != 2) em_fatal(r, 4715);
    int size = em_size_of(i);
    if (!em_size_available(r, i.opcode, size)) em_fatal(r, 4716);
    int shape = mov_shape_of(r, i.op[0], i.op[1], size);
    if (shape < 0) em_fatal(r, 4716);
    const em_form& f = mov_table[shape][static_cast<std::size_t>(size)];
    if (f.length == 0) em_fatal(r, 4716);
    em_h_mnemonic(r, size);
    em_put_form(r, f, size, size);
    em_h_end(r);
}

void em_h_stack(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    if (em_count_of(i) != 1) em_fatal(r, 4950);
    int size = em_size_of(i);
    const em_operand& o = i.op[0];
    if (em_mode_of(o) != ea_reg || size == 0 || !em_size_available(r, i.opcode, size)) em_fatal(r, 4951);
    bool push = i.opcode == 0x6E;
    // PUSH: 6D Fr / 01 00 6D Fr; POP: 6D 7r / 01 00 6D 7r.
    static constexpr em_form stack_forms[2][2] = {
        {em_make_form({0x6D, 0x70}, em_lo(1)), em_make_form({0x01, 0x00, 0x6D, 0x70}, em_lo(3))},
        {em_make_form({0x6D, 0xF0}, em_lo(1)), em_make_form({0x01, 0x00, 0x6D, 0xF0}, em_lo(3))},
    };
    std::uint32_t begins = em_location(r);
    em_h_mnemonic(r, size);
    em_put_form(r, stack_forms[push ? 1 : 0][size == 2 ? 1 : 0], size, size);
    em_h_end(r);
    // Without optimisation the save of the frame register marks where the
    // function's entry begins.
    if (push && em_field_of(o) == 6 && r.ctl->OPT == 0 && r.out.function_label != 0)
        em_function_of(r, r.out.function_label).entry_location = begins;
}

void em_h_reglist(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    bool store = i.opcode == 0x34;
    const em_operand& list = store ? i.op[0] : i.op[1];
    const em_operand& stack = store ? i.op[1] : i.op[0];
    int size = em_size_of(i);
    if (em_count_of(i) != 2 || em_mode_of(list) != ea_reglist ||
        em_mode_of(stack) != (store ? ea_predec : ea_postinc) || em_field_of(stack) != 7 ||
        !em_size_available(r, i.opcode, size))
        em_fatal(r, 4949);
    unsigned mask = list.flags;
    int n = std::popcount(mask);
    if (n < 2 || n > 4) em_fatal(r, 4949);
    int first = std::countr_zero(mask);
    // STM: 01 (n-1)0 6D Ff; LDM: 01 (n-1)0 6D 7l, l the last register.
    em_form f = store ? em_make_form({0x01, 0x00, 0x6D, 0xF0}) : em_make_form({0x01, 0x00, 0x6D, 0x70});
    f.bytes[1] = static_cast<std::uint8_t>((n - 1) << 4);
    f.bytes[3] = static_cast<std::uint8_t>(f.bytes[3] | (store ? first : first + n - 1));
    em_h_mnemonic(r, size);
    em_put_form(r, f, 2, 2);
    em_h_end(r);
}

void em_h_mac_transfer(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    bool store = i.opcode == 0x38;
    const em_operand& ctl = store ? i.op[0] : i.op[1];
    const em_operand& reg = store ? i.op[1] : i.op[0];
    int size = em_size_of(i);
    int which = em_field_of(ctl);
    if (em_count_of(i) != 2 || em_mode_of(ctl) != ea_ctrl || (which != 2 && which != 3) || em_mode_of(reg) != ea_reg ||
        !em_size_available(r, i.opcode, size))
        em_fatal(r, 4732);
    // STMAC MACH,ERd 02 2d; MACL 02 3d; LDMAC ERs,MACH 03 2s; MACL 03 3s.
    static constexpr em_form mac_forms[2][2] = {
        {em_make_form({0x03, 0x20}, em_lo(1)), em_make_form({0x03, 0x30}, em_lo(1))},
        {em_make_form({0x02, 0x20}, em_nowhere, em_lo(1)), em_make_form({0x02, 0x30}, em_nowhere, em_lo(1))},
    };
    em_h_mnemonic(r, size);
    em_put_form(r, mac_forms[store ? 1 : 0][which - 2], 2, 2);
    em_h_end(r);
}

namespace {

// TAS @ERd: 01 E0 7B (d << 4 | 0C).
void encode_tas(em_run& r) {
    em_insn& i = r.out.insn;
    if (em_count_of(i) != 1 || em_mode_of(i.op[0]) != ea_ind) em_fatal(r, 4740);
    if (em_size_of(i) != 0) em_fatal(r, 4739);
    static constexpr em_form tas = em_make_form({0x01, 0xE0, 0x7B, 0x0C}, em_hi(3));
    em_h_mnemonic(r, -1);
    em_put_form(r, tas, 2, 2);
    em_h_end(r);
}

}  // namespace

void em_h_control(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    if (i.opcode == 0x7C) {
        encode_tas(r);
        return;
    }
    bool store = i.opcode == 0x02;
    const em_operand& ctl = store ? i.op[0] : i.op[1];
    const em_operand& reg = store ? i.op[1] : i.op[0];
    if (em_count_of(i) != 2 || em_mode_of(ctl) != ea_ctrl || em_mode_of(reg) != ea_reg) em_fatal(r, 4670);
    int which = em_field_of(ctl);
    int size = em_size_of(i);
    // CCR everywhere, EXR only where the CPU type has it.
    if (which > 1 || (which == 1 && !em_has_exr(r)) || size != 0) em_fatal(r, 4732);
    // STC CCR,Rd 02 0d; EXR 02 1d; LDC Rs,CCR 03 0s; EXR 03 1s.
    static constexpr em_form control_forms[2][2] = {
        {em_make_form({0x03, 0x00}, em_lo(1)), em_make_form({0x03, 0x10}, em_lo(1))},
        {em_make_form({0x02, 0x00}, em_nowhere, em_lo(1)), em_make_form({0x02, 0x10}, em_nowhere, em_lo(1))},
    };
    em_h_mnemonic(r, size);
    em_put_form(r, control_forms[store ? 1 : 0][which], 0, 0);
    em_h_end(r);
}

void em_h_peripheral(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    bool from = i.opcode == 0x6A;
    const em_operand& mem = from ? i.op[0] : i.op[1];
    const em_operand& reg = from ? i.op[1] : i.op[0];
    int size = em_size_of(i);
    if (em_count_of(i) != 2 || em_mode_of(mem) != ea_abs || em_mode_of(reg) != ea_reg || size != 0)
        em_fatal(r, 4727);
    // MOVFPE @aa:16,Rd 6A 4d aa aa; MOVTPE Rs,@aa:16 6A Cs aa aa.
    static constexpr em_form peripheral_forms[2] = {
        em_make_form({0x6A, 0xC0}, em_lo(1), em_nowhere, fd_abs16, 2),
        em_make_form({0x6A, 0x40}, em_nowhere, em_lo(1), fd_abs16, 1),
    };
    em_h_mnemonic(r, size);
    em_put_form(r, peripheral_forms[from ? 1 : 0], 0, 0);
    em_h_end(r);
}

void em_h_eepmov(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    int size = em_size_of(i);
    // The word form is not on every CPU type: refused, never made a byte move.
    if (size > 1 || !em_size_available(r, i.opcode, size)) em_fatal(r, 4678);
    static constexpr em_form eepmov_forms[2] = {em_make_form({0x7B, 0x5C, 0x59, 0x8F}), em_make_form({0x7B, 0xD4, 0x59, 0x8F})};
    em_h_mnemonic(r, size);
    r.out.insn.mode &= static_cast<std::uint8_t>(~3);   // no operands are read
    em_put_form(r, eepmov_forms[size], 0, 0);
    em_h_end(r);
}

}  // namespace emit
