// Putting an instruction in one of its forms, and which rows and sizes each
// CPU type has.
//
// A form is data: the instruction's fixed bytes, where the register fields
// of its operands go, and the operand whose address, displacement or
// immediate follows (put by the shared operand-form encoders, which also
// write its text and its fix-up). The families choose a form from their
// tables; this file merges the fields, puts the bytes in order and writes
// the operands' text.
#include "emit/emit.h"

#include <bit>

namespace emit {

namespace {

// Sizes a row takes: bit 0 byte, bit 1 word, bit 2 long.
constexpr std::uint8_t B = 1, W = 2, L = 4, BW = B | W, WL = W | L, BWL = B | W | L, A = em_any_size;

// One row per CPU code 0-7 (V10, V10E, V20XN, V20XA, V480N, V480A, V400N,
// V400A). Rows not listed take every size on every CPU type.
struct availability {
    std::uint8_t opcode;
    std::array<std::uint8_t, 8> sizes;
};

constexpr availability rows_by_cpu[] = {
    {0x01, {A, A, A, A, A, A, A, A}},                 // SLEEP
    {0x02, {B, B, B, B, B, B, B, B}},                 // STC
    {0x03, {B, B, B, B, B, B, B, B}},                 // LDC
    {0x04, {B, B, B, B, B, B, B, B}},                 // ORC
    {0x05, {B, B, B, B, B, B, B, B}},                 // XORC
    {0x06, {B, B, B, B, B, B, B, B}},                 // ANDC
    {0x08, {BW, BW, BWL, BWL, BWL, BWL, BWL, BWL}},   // ADD
    {0x09, {0, 0, WL, WL, WL, WL, WL, WL}},           // EXTS
    {0x0A, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // INC
    {0x0B, {W, W, L, L, L, L, L, L}},                 // ADDS
    {0x0C, {BW, BW, BWL, BWL, BWL, BWL, BWL, BWL}},   // MOV
    {0x0E, {B, B, B, B, B, B, B, B}},                 // ADDX
    {0x0F, {B, B, B, B, B, B, B, B}},                 // DAA
    {0x10, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // SHLL
    {0x11, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // SHLR
    {0x12, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // ROTXL
    {0x13, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // ROTXR
    {0x14, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // OR
    {0x15, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // XOR
    {0x16, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // AND
    {0x17, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // NOT
    {0x18, {BW, BW, BWL, BWL, BWL, BWL, BWL, BWL}},   // SUB
    {0x19, {0, 0, WL, WL, WL, WL, WL, WL}},           // EXTU
    {0x1A, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // DEC
    {0x1B, {W, W, L, L, L, L, L, L}},                 // SUBS
    {0x1C, {BW, BW, BWL, BWL, BWL, BWL, BWL, BWL}},   // CMP
    {0x1E, {B, B, B, B, B, B, B, B}},                 // SUBX
    {0x1F, {B, B, B, B, B, B, B, B}},                 // DAS
    {0x20, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // SHAL
    {0x21, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // SHAR
    {0x22, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // ROTL
    {0x23, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // ROTR
    {0x27, {B, B, BWL, BWL, BWL, BWL, BWL, BWL}},     // NEG
    {0x2C, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // SHLL by two
    {0x2D, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // SHLR by two
    {0x2E, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // ROTXL by two
    {0x2F, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // ROTXR by two
    {0x34, {0, 0, 0, 0, L, L, L, L}},                 // STM
    {0x35, {0, 0, 0, 0, L, L, L, L}},                 // LDM
    {0x36, {0, 0, 0, 0, A, A, 0, 0}},                 // MAC
    {0x37, {0, 0, 0, 0, A, A, 0, 0}},                 // CLRMAC
    {0x38, {0, 0, 0, 0, L, L, 0, 0}},                 // STMAC
    {0x39, {0, 0, 0, 0, L, L, 0, 0}},                 // LDMAC
    {0x3C, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // SHAL by two
    {0x3D, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // SHAR by two
    {0x3E, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // ROTL by two
    {0x3F, {0, 0, 0, 0, BWL, BWL, BWL, BWL}},         // ROTR by two
    {0x50, {B, B, BW, BW, BW, BW, BW, BW}},           // MULXU
    {0x51, {B, B, BW, BW, BW, BW, BW, BW}},           // DIVXU
    {0x52, {0, 0, BW, BW, BW, BW, BW, BW}},           // MULXS
    {0x53, {0, 0, BW, BW, BW, BW, BW, BW}},           // DIVXS
    {0x57, {B, B, B, B, B, B, B, B}},                 // BIST
    {0x60, {B, B, B, B, B, B, B, B}},                 // BSET
    {0x61, {B, B, B, B, B, B, B, B}},                 // BNOT
    {0x62, {B, B, B, B, B, B, B, B}},                 // BCLR
    {0x63, {B, B, B, B, B, B, B, B}},                 // BTST
    {0x64, {B, B, B, B, B, B, B, B}},                 // BIOR
    {0x65, {B, B, B, B, B, B, B, B}},                 // BIXOR
    {0x66, {B, B, B, B, B, B, B, B}},                 // BIAND
    {0x67, {B, B, B, B, B, B, B, B}},                 // BST
    {0x6A, {B, B, B, B, B, B, B, B}},                 // MOVFPE
    {0x6B, {B, B, B, B, B, B, B, B}},                 // MOVTPE
    {0x6D, {W, W, WL, WL, WL, WL, WL, WL}},           // POP
    {0x6E, {W, W, WL, WL, WL, WL, WL, WL}},           // PUSH
    {0x74, {B, B, B, B, B, B, B, B}},                 // BOR
    {0x75, {B, B, B, B, B, B, B, B}},                 // BXOR
    {0x76, {B, B, B, B, B, B, B, B}},                 // BAND
    {0x77, {B, B, B, B, B, B, B, B}},                 // BLD
    {0x78, {B, B, B, B, B, B, B, B}},                 // BILD
    {0x7A, {0, 0, A, A, A, A, A, A}},                 // TRAPA
    {0x7B, {B, B, BW, BW, BW, BW, BW, BW}},           // EEPMOV
    {0x7C, {0, 0, 0, 0, B, B, B, B}},                 // TAS
};

// The table by opcode, made when compiled; rows not listed take anything.
struct availability_index {
    std::array<std::array<std::uint8_t, 8>, 256> sizes{};
    constexpr availability_index() {
        for (auto& row : sizes) row.fill(A);
        for (const availability& a : rows_by_cpu) sizes[a.opcode] = a.sizes;
    }
};
constexpr availability_index availability_table;

static_assert(availability_table.sizes[0x36][5] == A && availability_table.sizes[0x36][6] == 0,
              "MAC exists on V480 only");
static_assert(availability_table.sizes[0x40][0] == A, "branches exist everywhere");

int cpu_code(const em_run& r) { return r.ctl && r.ctl->CPU >= 0 && r.ctl->CPU <= 7 ? r.ctl->CPU : 0; }

bool object(const em_run& r) { return r.ctl && r.ctl->COD == 1; }

// Puts bytes [from, to) of a form as code, in values of up to 4 bytes.
void put_bytes(em_run& r, const std::array<std::uint8_t, 6>& b, std::size_t from, std::size_t to) {
    if (!object(r)) return;
    while (from < to) {
        std::size_t n = to - from >= 4 ? 4 : to - from >= 2 ? 2 : 1;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < n; ++k) v = v << 8 | b[from + k];
        em_put_code(r, v, static_cast<int>(n));
        from += n;
    }
}

void put_field(em_run& r, em_field field, const em_operand& o) {
    switch (field) {
    case fd_imm8: em_opnd_imm8(r, o); break;
    case fd_imm16: em_opnd_imm16(r, o); break;
    case fd_imm32: em_opnd_imm32(r, o); break;
    case fd_abs8: em_opnd_abs8(r, o); break;
    case fd_abs16: em_opnd_abs16(r, o); break;
    case fd_abs32: em_opnd_abs24_32(r, o, 32); break;
    case fd_disp16: em_opnd_disp_reg16(r, o); break;
    case fd_disp32: em_opnd_disp_reg32(r, o); break;
    case fd_none: break;
    }
}

void merge(std::array<std::uint8_t, 6>& b, std::uint8_t place, int value) {
    if (place == em_nowhere) return;
    std::size_t at = place >> 1;
    if (at >= b.size()) return;
    b[at] = static_cast<std::uint8_t>(b[at] | ((place & 1) ? (value & 0x0F) << 4 : (value & 0x0F)));
}

}  // namespace

std::uint8_t em_row_sizes(int cpu, int opcode) {
    if (cpu < 0 || cpu > 7 || opcode < 0 || opcode > 255) return 0;
    return availability_table.sizes[static_cast<std::size_t>(opcode)][static_cast<std::size_t>(cpu)];
}

bool em_row_available(const em_run& r, int opcode) { return em_row_sizes(cpu_code(r), opcode) != 0; }

bool em_size_available(const em_run& r, int opcode, int size) {
    std::uint8_t s = em_row_sizes(cpu_code(r), opcode);
    if (s & em_any_size) return true;
    return size >= 0 && size <= 2 && (s & (1u << size));
}

bool em_has_exr(const em_run& r) { return cpu_code(r) >= 4; }
bool em_has_long_bit_address(const em_run& r) { return cpu_code(r) >= 4; }
bool em_has_adds4(const em_run& r) { return cpu_code(r) >= 2; }

void em_text_operand(em_run& r, int row, const em_operand& o, int kind) {
    int field = em_field_of(o);
    int mode = em_mode_of(o);
    // What has no text is refused whether or not text is written.
    if (mode == ea_reglist && o.flags == 0) em_fatal(r, 4949);
    if ((mode == ea_ctrl && field > 3) || (mode > ea_postinc && mode != ea_reglist && mode != ea_ctrl))
        em_fatal(r, 4774);
    if (row < 0) return;
    int address = em_base_group(r) ? 1 : 2;
    switch (mode) {
    case ea_reg: em_text_reg(r, row, field, kind); break;
    case ea_ind:
        em_text_put(r, row, "@", 2);
        em_text_reg(r, row, field, address);
        break;
    case ea_predec:
        em_text_put(r, row, "@-", 2);
        em_text_reg(r, row, field, address);
        break;
    case ea_postinc:
        em_text_put(r, row, "@", 2);
        em_text_reg(r, row, field, address);
        em_text_put(r, row, "+", 2);
        break;
    case ea_reglist: {
        unsigned mask = o.flags;
        int first = std::countr_zero(mask);
        int last = first + std::popcount(mask) - 1;
        em_text_put(r, row, "(", 2);
        em_text_reg(r, row, first, 2);
        em_text_put(r, row, "-", 2);
        em_text_reg(r, row, last, 2);
        em_text_put(r, row, ")", 2);
        break;
    }
    case ea_ctrl: {
        static const char* const names[4] = {"CCR", "EXR", "MACH", "MACL"};
        em_text_put(r, row, names[field], 2);
        break;
    }
    default: break;
    }
}

void em_put_form(em_run& r, const em_form& f, int kind1, int kind2) {
    const em_insn& insn = r.out.insn;
    int count = em_count_of(insn);
    if (count > 2) count = 2;
    const int kinds[2] = {kind1, kind2};
    std::array<std::uint8_t, 6> b = f.bytes;
    // Register fields are known before any text; bit numbers come with
    // their operand's text, and no form holds them before its field.
    for (int k = 0; k < count; ++k) {
        const em_operand& o = insn.op[k];
        int mode = em_mode_of(o);
        if (mode == ea_reg || mode == ea_ind || mode == ea_predec || mode == ea_postinc || mode == ea_disp)
            merge(b, f.place[static_cast<std::size_t>(k)], em_field_of(o));
    }
    int row = em_text_row(r);
    std::size_t put = 0;
    for (int k = 0; k < count; ++k) {
        const em_operand& o = insn.op[k];
        if (k > 0) em_text_put(r, row, ",", 2);
        if (f.field != fd_none && f.field_operand == k + 1) {
            put_bytes(r, b, 0, f.field_at);
            put = f.field_at;
            put_field(r, f.field, o);
        } else if (em_mode_of(o) == ea_imm) {
            if (f.place[static_cast<std::size_t>(k)] != em_nowhere)
                merge(b, f.place[static_cast<std::size_t>(k)], em_opnd_bitno(r, o));
            else
                em_text_imm(r, row, o.value);
        } else {
            em_text_operand(r, row, o, kinds[k]);
        }
    }
    put_bytes(r, b, put, f.length);
}

void em_run_insn(em_run& r, std::uint8_t opcode, int size, int count, const em_operand* op1, const em_operand* op2,
                 std::uint32_t param) {
    em_insn& i = r.out.insn;
    i = em_insn();
    i.opcode = opcode;
    i.mode = static_cast<std::uint8_t>((count & 3) | (size & 3) << 2 | (param != 0 ? 0x20 : 0));
    i.param = param;
    if (op1) i.op[0] = *op1;
    if (op2) i.op[1] = *op2;
    r.noted_location = em_location(r);
    em_dispatch(r, opcode, opcode >= 0x50 && opcode <= 0x53 ? 0 : opcode);
}

}  // namespace emit
