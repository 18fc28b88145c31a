// The executor: one table lookup (Decoder::decode) and the action of the
// operation found. Flag effects follow the target's instruction set; where
// the compiler's contract does not fix them, the choices are written beside
// each action:
//   MOV, AND, OR, XOR, NOT, EXTU, EXTS, TAS, STMAC: N and Z by the result,
//     V cleared, C and H kept.
//   ADD, SUB, CMP, NEG: H (carry or borrow out of bit 3, 11 or 27), N, Z, V,
//     C (carry, or borrow for the subtractions).
//   ADDX, SUBX: as ADD and SUB with the carry in; Z is cleared by a non-zero
//     result and otherwise kept, so that a chain tests the whole value.
//   INC, DEC: N, Z, V; C and H kept. ADDS, SUBS, MULXU, MOV to CCR aside:
//     no flags.
//   MULXS: N and Z by the whole product. DIVXU: N by the divisor's top bit,
//     Z when the divisor is zero. DIVXS: N when the quotient is negative, Z
//     when the divisor is zero. A zero divisor leaves the destination as it
//     was; a quotient too wide for its half keeps its low bits, the remainder
//     is exact.
//   Shifts and rotates: C the last bit out, N and Z by the result, V cleared
//     except SHAL, which sets V when the sign changes at any bit shifted.
//   DAA, DAS: the decimal correction by C, H and the nibbles; N and Z by the
//     result; V cleared; H kept; DAA sets C when it corrects the upper digit,
//     DAS keeps C.
//   BTST: Z is the complement of the bit. BLD, BILD, BAND ... BIXOR: C.
//     BSET, BCLR, BNOT, BST, BIST: no flags.
//   EEPMOV.B copies R4L bytes (EEPMOV.W R4 bytes) from @ER5 to @ER6; after it
//     ER5 and ER6 point past the copies and the count is 0; no flags.
//   MAC: signed 16 x 16 products summed in a 42-bit accumulator, MACH holding
//     bits 41-32 sign-extended; LDMAC to MACH takes the low 10 bits the
//     same way; STMAC sets N and Z from the accumulator and clears V.
//   LDC.W takes CCR (EXR) from the upper byte of the word; STC.W writes it
//     there and 0 in the lower byte. EXR bits 6-3 always read as 1.
//   RTE pops CCR (a word, its upper byte) and PC in normal mode; in advanced
//     mode one long with CCR in the top byte.
#include "tests/eval/eval.h"

#include "host/bytes.h"

namespace qzeval {

namespace {

std::uint32_t size_mask(int size) { return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
std::uint32_t size_msb(int size) { return 1u << (size * 8 - 1); }
std::uint32_t half_bit(int size) { return size == 1 ? 0x10u : size == 2 ? 0x1000u : 0x10000000u; }
std::uint32_t sext(std::uint32_t v, int size) {
    return size == 1 ? std::uint32_t(std::int32_t(std::int8_t(v)))
         : size == 2 ? std::uint32_t(std::int32_t(std::int16_t(v))) : v;
}

void put_flag(Machine& m, std::uint8_t flag, bool on) {
    if (on) m.ccr = std::uint8_t(m.ccr | flag);
    else m.ccr = std::uint8_t(m.ccr & ~flag);
}
bool flag(const Machine& m, std::uint8_t f) { return (m.ccr & f) != 0; }

void set_nz(Machine& m, std::uint32_t r, int size) {
    put_flag(m, f_n, (r & size_msb(size)) != 0);
    put_flag(m, f_z, (r & size_mask(size)) == 0);
}
void set_logic(Machine& m, std::uint32_t r, int size) {
    set_nz(m, r, size);
    put_flag(m, f_v, false);
}

// a + b + c with every flag.
std::uint32_t add_flags(Machine& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, int size, bool keep_z) {
    std::uint32_t mask = size_mask(size);
    a &= mask; b &= mask;
    std::uint64_t wide = std::uint64_t(a) + b + c;
    std::uint32_t r = std::uint32_t(wide) & mask;
    put_flag(m, f_h, ((a ^ b ^ r) & half_bit(size)) != 0);
    put_flag(m, f_n, (r & size_msb(size)) != 0);
    if (!keep_z || r != 0) put_flag(m, f_z, r == 0);
    put_flag(m, f_v, ((a ^ r) & (b ^ r) & size_msb(size)) != 0);
    put_flag(m, f_c, wide > mask);
    return r;
}

// a - b - c with every flag (C the borrow).
std::uint32_t sub_flags(Machine& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, int size, bool keep_z) {
    std::uint32_t mask = size_mask(size);
    a &= mask; b &= mask;
    std::uint32_t r = (a - b - c) & mask;
    put_flag(m, f_h, ((a ^ b ^ r) & half_bit(size)) != 0);
    put_flag(m, f_n, (r & size_msb(size)) != 0);
    if (!keep_z || r != 0) put_flag(m, f_z, r == 0);
    put_flag(m, f_v, ((a ^ b) & (a ^ r) & size_msb(size)) != 0);
    put_flag(m, f_c, std::uint64_t(b) + c > a);
    return r;
}

// Branch condition k (0-15).
bool condition(const Machine& m, int k) {
    bool c = flag(m, f_c), z = flag(m, f_z), n = flag(m, f_n), v = flag(m, f_v);
    bool r = false;
    switch (k >> 1) {
    case 0: r = true; break;              // BRA / BRN
    case 1: r = !(c || z); break;         // BHI / BLS
    case 2: r = !c; break;                // BCC / BCS
    case 3: r = !z; break;                // BNE / BEQ
    case 4: r = !v; break;                // BVC / BVS
    case 5: r = !n; break;                // BPL / BMI
    case 6: r = n == v; break;            // BGE / BLT
    case 7: r = !(z || (n != v)); break;  // BGT / BLE
    }
    return (k & 1) ? !r : r;
}

// ------------------------------------------------------------------ operands
enum class Where { none, r8, r16, r32, mem, imm, ccr, exr, mach, macl };
struct Loc {
    Where where = Where::none;
    int reg = 0;
    std::uint32_t addr = 0;   // memory address, or the immediate value
};

struct Insn {
    const Form& f;
    const std::uint8_t* b;
    std::uint32_t next;   // address of the next instruction
    int nibble(int n) const { return (b[n / 2] >> ((n % 2) ? 0 : 4)) & 0xF; }
    std::uint32_t u8(int at) const { return b[at]; }
    std::uint32_t u16(int at) const { return host::get_be16(b + at); }
    std::uint32_t u24(int at) const { return host::get_be24(b + at); }
    std::uint32_t u32(int at) const { return host::get_be32(b + at); }
};

Loc resolve(Machine& m, const Insn& in, const Operand& o, int size) {
    Loc l;
    int n = in.nibble(o.nib);
    switch (o.mode) {
    case m_r8: l.where = Where::r8; l.reg = n; break;
    case m_r16: l.where = Where::r16; l.reg = n; break;
    case m_r32: l.where = Where::r32; l.reg = n & 7; break;
    case m_ind: l.where = Where::mem; l.addr = m.er[n & 7] & m.amask; break;
    case m_inc:
        l.where = Where::mem; l.addr = m.er[n & 7] & m.amask;
        m.er[n & 7] += std::uint32_t(size);
        break;
    case m_dec:
        m.er[n & 7] -= std::uint32_t(size);
        l.where = Where::mem; l.addr = m.er[n & 7] & m.amask;
        break;
    case m_d16: l.where = Where::mem; l.addr = (m.er[n & 7] + sext(in.u16(o.at), 2)) & m.amask; break;
    case m_d32: l.where = Where::mem; l.addr = (m.er[n & 7] + in.u32(o.at)) & m.amask; break;
    case m_a8: l.where = Where::mem; l.addr = (0xFFFFFF00u | in.u8(o.at)) & m.amask; break;
    case m_a16: l.where = Where::mem; l.addr = sext(in.u16(o.at), 2) & m.amask; break;
    case m_a24: l.where = Where::mem; l.addr = in.u24(o.at) & m.amask; break;
    case m_a32: l.where = Where::mem; l.addr = in.u32(o.at) & m.amask; break;
    case m_imm8: l.where = Where::imm; l.addr = in.u8(o.at); break;
    case m_imm16: l.where = Where::imm; l.addr = in.u16(o.at); break;
    case m_imm32: l.where = Where::imm; l.addr = in.u32(o.at); break;
    case m_fixed: l.where = Where::imm; l.addr = o.at; break;
    case m_bitno: l.where = Where::imm; l.addr = std::uint32_t(n & 7); break;
    case m_trap: l.where = Where::imm; l.addr = std::uint32_t(n & 3); break;
    case m_ccr: l.where = Where::ccr; break;
    case m_exr: l.where = Where::exr; break;
    case m_mach: l.where = Where::mach; break;
    case m_macl: l.where = Where::macl; break;
    default: break;
    }
    return l;
}

std::uint32_t get(Machine& m, const Loc& l, int size) {
    switch (l.where) {
    case Where::r8: return m.r8(l.reg);
    case Where::r16: return m.r16(l.reg);
    case Where::r32: return m.r32(l.reg);
    case Where::mem: return m.load(l.addr, size);
    case Where::imm: return l.addr;
    case Where::ccr: return m.ccr;
    case Where::exr: return m.exr;
    case Where::mach: return m.mach;
    case Where::macl: return m.macl;
    default: return 0;
    }
}

void put(Machine& m, const Loc& l, int size, std::uint32_t v) {
    switch (l.where) {
    case Where::r8: m.set_r8(l.reg, v); break;
    case Where::r16: m.set_r16(l.reg, v); break;
    case Where::r32: m.set_r32(l.reg, v); break;
    case Where::mem: m.store(l.addr, size, v); break;
    case Where::ccr: m.ccr = std::uint8_t(v); break;
    case Where::exr: m.exr = std::uint8_t(v | 0x78); break;
    default: break;
    }
}

// The value of an 8-bit register, or of a bit number given by a register.
int bit_number(Machine& m, const Insn& in) {
    const Operand& o = in.f.src;
    if (o.mode == m_r8) return m.r8(in.nibble(o.nib)) & 7;
    return in.nibble(o.nib) & 7;
}

// 42-bit accumulator of MAC.
std::int64_t mac_value(const Machine& m) {
    std::uint64_t v = (std::uint64_t(m.mach & 0x3FF) << 32) | m.macl;
    if (v & (1ull << 41)) v |= ~((1ull << 42) - 1);
    return std::int64_t(v);
}
void mac_set(Machine& m, std::int64_t v) {
    std::uint64_t u = std::uint64_t(v) & ((1ull << 42) - 1);
    m.macl = std::uint32_t(u);
    std::uint32_t hi = std::uint32_t(u >> 32);
    if (hi & 0x200) hi |= 0xFFFFFC00u;
    m.mach = hi;
}

void shift(Machine& m, Op op, const Loc& dst, int size, int count) {
    std::uint32_t mask = size_mask(size), msb = size_msb(size);
    std::uint32_t v = get(m, dst, size) & mask;
    bool c = flag(m, f_c), v_flag = false;
    for (int i = 0; i < count; ++i) {
        std::uint32_t old = v;
        switch (op) {
        case op_shll: case op_shal: c = (v & msb) != 0; v = (v << 1) & mask; break;
        case op_shlr: c = v & 1; v >>= 1; break;
        case op_shar: c = v & 1; v = (v >> 1) | (v & msb); break;
        case op_rotl: c = (v & msb) != 0; v = ((v << 1) | (c ? 1 : 0)) & mask; break;
        case op_rotr: c = v & 1; v = (v >> 1) | (c ? msb : 0); break;
        case op_rotxl: { bool out = (v & msb) != 0; v = ((v << 1) | (c ? 1 : 0)) & mask; c = out; break; }
        case op_rotxr: { bool out = v & 1; v = (v >> 1) | (c ? msb : 0); c = out; break; }
        default: break;
        }
        if (op == op_shal && ((old ^ v) & msb)) v_flag = true;
    }
    put(m, dst, size, v);
    set_nz(m, v, size);
    put_flag(m, f_v, v_flag);
    put_flag(m, f_c, c);
}

void jump_to(Machine& m, std::uint32_t target) { m.pc = target & m.amask; }

// Executes the decoded instruction; PC is already at `in.next`.
void execute(Machine& m, const Insn& in) {
    const Form& f = in.f;
    int size = f.size;
    switch (f.op) {
    case op_nop: break;
    case op_sleep: m.halt = Halt::sleep; break;
    case op_trapa: m.halt = Halt::trapa; m.trap_no = in.nibble(f.src.nib) & 3; break;
    case op_mov: case op_movfpe: case op_movtpe: {
        Loc s = resolve(m, in, f.src, size);
        std::uint32_t v = get(m, s, size);
        Loc d = resolve(m, in, f.dst, size);
        put(m, d, size, v);
        set_logic(m, v, size);
        break;
    }
    case op_add: case op_sub: case op_cmp: case op_addx: case op_subx: {
        Loc s = resolve(m, in, f.src, size), d = resolve(m, in, f.dst, size);
        std::uint32_t a = get(m, d, size), b = get(m, s, size), r = 0;
        std::uint32_t carry = flag(m, f_c) ? 1 : 0;
        if (f.op == op_add) r = add_flags(m, a, b, 0, size, false);
        else if (f.op == op_addx) r = add_flags(m, a, b, carry, size, true);
        else if (f.op == op_subx) r = sub_flags(m, a, b, carry, size, true);
        else r = sub_flags(m, a, b, 0, size, false);
        if (f.op != op_cmp) put(m, d, size, r);
        break;
    }
    case op_and: case op_or: case op_xor: {
        Loc s = resolve(m, in, f.src, size), d = resolve(m, in, f.dst, size);
        std::uint32_t a = get(m, d, size), b = get(m, s, size);
        std::uint32_t r = f.op == op_and ? (a & b) : f.op == op_or ? (a | b) : (a ^ b);
        put(m, d, size, r);
        set_logic(m, r, size);
        break;
    }
    case op_not: {
        Loc d = resolve(m, in, f.dst, size);
        std::uint32_t r = ~get(m, d, size) & size_mask(size);
        put(m, d, size, r);
        set_logic(m, r, size);
        break;
    }
    case op_neg: {
        Loc d = resolve(m, in, f.dst, size);
        put(m, d, size, sub_flags(m, 0, get(m, d, size), 0, size, false));
        break;
    }
    case op_inc: case op_dec: {
        Loc s = resolve(m, in, f.src, size), d = resolve(m, in, f.dst, size);
        std::uint32_t a = get(m, d, size) & size_mask(size), k = get(m, s, size);
        std::uint32_t r = (f.op == op_inc ? a + k : a - k) & size_mask(size);
        put(m, d, size, r);
        set_nz(m, r, size);
        std::uint32_t msb = size_msb(size);
        put_flag(m, f_v, f.op == op_inc ? (~a & r & msb) != 0 : (a & ~r & msb) != 0);
        break;
    }
    case op_adds: case op_subs: {
        Loc s = resolve(m, in, f.src, 4), d = resolve(m, in, f.dst, 4);
        std::uint32_t k = get(m, s, 4);
        put(m, d, 4, f.op == op_adds ? m.r32(d.reg) + k : m.r32(d.reg) - k);
        break;
    }
    case op_daa: case op_das: {
        Loc d = resolve(m, in, f.dst, 1);
        std::uint32_t a = get(m, d, 1) & 0xFF, fix = 0;
        bool c = flag(m, f_c), h = flag(m, f_h);
        if (f.op == op_daa) {
            if (h || (a & 0x0F) > 9) fix |= 0x06;
            if (c || a > 0x99) { fix |= 0x60; c = true; }
            a = (a + fix) & 0xFF;
        } else {
            if (h) fix |= 0x06;
            if (c) fix |= 0x60;
            a = (a - fix) & 0xFF;
        }
        put(m, d, 1, a);
        set_logic(m, a, 1);
        put_flag(m, f_c, c);
        break;
    }
    case op_mulxu: case op_mulxs: {
        Loc s = resolve(m, in, f.src, size), d = resolve(m, in, f.dst, 2 * size);
        std::uint32_t a = get(m, d, 2 * size) & size_mask(size), b = get(m, s, size) & size_mask(size);
        std::uint32_t r = 0;
        if (f.op == op_mulxu) r = a * b;
        else {
            r = std::uint32_t(std::int32_t(sext(a, size)) * std::int32_t(sext(b, size)));
            set_nz(m, r, 2 * size);
        }
        put(m, d, 2 * size, r);
        break;
    }
    case op_divxu: case op_divxs: {
        Loc s = resolve(m, in, f.src, size), d = resolve(m, in, f.dst, 2 * size);
        std::uint32_t dividend = get(m, d, 2 * size), divisor = get(m, s, size) & size_mask(size);
        int bits = 8 * size;
        put_flag(m, f_z, divisor == 0);
        if (f.op == op_divxu) {
            put_flag(m, f_n, (divisor & size_msb(size)) != 0);
            if (divisor == 0) { zero_divisor(m); break; }
            std::uint32_t q = dividend / divisor, r = dividend % divisor;
            put(m, d, 2 * size, (r << bits) | (q & size_mask(size)));
        } else {
            std::int64_t x = std::int32_t(sext(dividend, 2 * size)), y = std::int32_t(sext(divisor, size));
            if (y == 0) { put_flag(m, f_n, false); zero_divisor(m); break; }
            std::int64_t q = x / y, r = x % y;
            put_flag(m, f_n, q < 0);
            put(m, d, 2 * size, ((std::uint32_t(r) & size_mask(size)) << bits) | (std::uint32_t(q) & size_mask(size)));
        }
        break;
    }
    case op_extu: case op_exts: {
        Loc d = resolve(m, in, f.dst, size);
        std::uint32_t a = get(m, d, size), half = size / 2;
        std::uint32_t r = f.op == op_extu ? (a & size_mask(int(half))) : (sext(a, int(half)) & size_mask(size));
        put(m, d, size, r);
        set_logic(m, r, size);
        break;
    }
    case op_shll: case op_shlr: case op_shal: case op_shar: case op_rotl: case op_rotr: case op_rotxl: case op_rotxr: {
        Loc d = resolve(m, in, f.dst, size);
        shift(m, f.op, d, size, int(f.src.at));
        break;
    }
    case op_bset: case op_bclr: case op_bnot: case op_btst: case op_band: case op_biand: case op_bor:
    case op_bior: case op_bxor: case op_bixor: case op_bld: case op_bild: case op_bst: case op_bist: {
        int bit = bit_number(m, in);
        Loc d = resolve(m, in, f.dst, 1);
        std::uint32_t v = get(m, d, 1);
        if (m.fault) break;
        bool b = (v >> bit) & 1, c = flag(m, f_c);
        std::uint32_t one = 1u << bit;
        switch (f.op) {
        case op_bset: put(m, d, 1, v | one); break;
        case op_bclr: put(m, d, 1, v & ~one); break;
        case op_bnot: put(m, d, 1, v ^ one); break;
        case op_btst: put_flag(m, f_z, !b); break;
        case op_band: put_flag(m, f_c, c && b); break;
        case op_biand: put_flag(m, f_c, c && !b); break;
        case op_bor: put_flag(m, f_c, c || b); break;
        case op_bior: put_flag(m, f_c, c || !b); break;
        case op_bxor: put_flag(m, f_c, c != b); break;
        case op_bixor: put_flag(m, f_c, c != !b); break;
        case op_bld: put_flag(m, f_c, b); break;
        case op_bild: put_flag(m, f_c, !b); break;
        case op_bst: put(m, d, 1, c ? (v | one) : (v & ~one)); break;
        case op_bist: put(m, d, 1, !c ? (v | one) : (v & ~one)); break;
        default: break;
        }
        break;
    }
    case op_bcc: {
        int k = in.nibble(f.src.nib);
        std::uint32_t disp = f.dst.mode == m_pc8 ? sext(in.u8(f.dst.at), 1) : sext(in.u16(f.dst.at), 2);
        if (condition(m, k)) jump_to(m, in.next + disp);
        break;
    }
    case op_bsr: {
        std::uint32_t disp = f.dst.mode == m_pc8 ? sext(in.u8(f.dst.at), 1) : sext(in.u16(f.dst.at), 2);
        if (m.check_sp) m.calls.push_back({in.next & m.amask, m.er[7]});
        m.push(in.next, m.pc_size());
        jump_to(m, in.next + disp);
        break;
    }
    case op_jmp: case op_jsr: {
        std::uint32_t target = 0;
        if (f.dst.mode == m_ind) target = m.er[in.nibble(f.dst.nib) & 7];
        else if (f.dst.mode == m_a24) target = in.u24(f.dst.at);
        else target = m.load(in.u8(f.dst.at), m.pc_size());   // @@aa:8: the vector in page 0
        if (f.op == op_jsr) {
            if (m.check_sp) m.calls.push_back({in.next & m.amask, m.er[7]});
            m.push(in.next, m.pc_size());
        }
        jump_to(m, target);
        break;
    }
    case op_rts: {
        // Returning from the innermost call: to its return address, with SP
        // where it was before the call.
        jump_to(m, m.pop(m.pc_size()));
        if (!m.calls.empty()) {
            if (m.calls.back().ret != m.pc || m.calls.back().sp != m.er[7]) {
                m.halt = Halt::stack_mismatch;
                m.mismatch_sp = m.er[7];
                m.expected_sp = m.calls.back().sp;
            }
            m.calls.pop_back();
        }
        break;
    }
    case op_rte: {
        if (m.cpu->advanced) {
            std::uint32_t v = m.pop(4);
            m.ccr = std::uint8_t(v >> 24);
            jump_to(m, v & 0x00FFFFFFu);
        } else {
            m.ccr = std::uint8_t(m.pop(2) >> 8);
            jump_to(m, m.pop(2));
        }
        break;
    }
    case op_ldc: case op_stc: {
        Loc s = resolve(m, in, f.src, size);
        std::uint32_t v = get(m, s, size);
        Loc d = resolve(m, in, f.dst, size);
        if (size == 2 && f.op == op_ldc) v >>= 8;                 // the word's upper byte
        if (size == 2 && f.op == op_stc) v = (v & 0xFF) << 8;
        put(m, d, size, v);
        break;
    }
    case op_andc: case op_orc: case op_xorc: {
        Loc s = resolve(m, in, f.src, 1), d = resolve(m, in, f.dst, 1);
        std::uint32_t a = get(m, d, 1), b = get(m, s, 1);
        put(m, d, 1, f.op == op_andc ? (a & b) : f.op == op_orc ? (a | b) : (a ^ b));
        break;
    }
    case op_eepmov: {
        std::uint32_t count = size == 1 ? (m.er[4] & 0xFF) : (m.er[4] & 0xFFFF);
        while (count != 0) {
            std::uint32_t v = m.load(m.er[5], 1);
            if (m.fault) break;
            m.store(m.er[6], 1, v);
            if (m.fault) break;
            ++m.er[5]; ++m.er[6]; --count;
            if (size == 1) m.set_r8(12, count); else m.set_r16(4, count);
        }
        break;
    }
    case op_stm: case op_ldm: {
        int count = in.nibble(2) + 1;
        int reg = in.nibble(7) & 7;
        int first = f.op == op_stm ? reg : reg - count + 1;
        if (first < 0 || first + count > 8) { m.halt = Halt::illegal; break; }
        if (f.op == op_stm)
            for (int r = first; r < first + count; ++r) m.push(m.er[r], 4);
        else
            for (int r = first + count - 1; r >= first; --r) m.er[r] = m.pop(4);
        break;
    }
    case op_mac: {
        Loc a = resolve(m, in, f.src, 2);
        std::uint32_t x = get(m, a, 2);
        Loc b = resolve(m, in, f.dst, 2);
        std::uint32_t y = get(m, b, 2);
        mac_set(m, mac_value(m) + std::int64_t(std::int16_t(x)) * std::int16_t(y));
        break;
    }
    case op_clrmac: m.mach = m.macl = 0; break;
    case op_ldmac: {
        std::uint32_t v = m.r32(in.nibble(f.src.nib));
        if (f.dst.mode == m_mach) m.mach = (v & 0x200) ? (v | 0xFFFFFC00u) : (v & 0x3FF);
        else m.macl = v;
        break;
    }
    case op_stmac: {
        std::int64_t acc = mac_value(m);
        m.set_r32(in.nibble(f.dst.nib), f.src.mode == m_mach ? m.mach : m.macl);
        put_flag(m, f_n, acc < 0);
        put_flag(m, f_z, acc == 0);
        put_flag(m, f_v, false);
        break;
    }
    case op_tas: {
        Loc d = resolve(m, in, f.dst, 1);
        std::uint32_t v = get(m, d, 1);
        if (m.fault) break;
        set_logic(m, v, 1);
        put(m, d, 1, v | 0x80);
        break;
    }
    case op_count: break;
    }
}

} // namespace

void step(Machine& m, const Decoder& d) {
    std::uint32_t at = m.pc;
    ++m.steps;
    // A run-time routine's entry: the routine runs natively, then returns
    // as RTS does.
    if (at >= m.rt_low && at <= m.rt_high) {
        auto it = m.rt_entries.find(at);
        if (it != m.rt_entries.end()) {
            std::array<std::uint32_t, 8> er = m.er;
            std::uint8_t ccr = m.ccr;
            m.fault = false;
            run_routine(m, it->second);
            if (m.halt != Halt::none) {
                m.halt_pc = at;
                return;
            }
            if (!m.fault) jump_to(m, m.pop(m.pc_size()));
            // The routines that save or load registers move SP on purpose.
            if (!m.fault && !m.calls.empty() && m.calls.back().ret == m.pc) m.calls.pop_back();
            if (m.fault) {
                m.er = er;
                m.ccr = ccr;
                m.halt = Halt::bus_error;
                m.halt_pc = at;
            }
            return;
        }
    }
    std::uint8_t bytes[max_insn] = {};
    int avail = 0;
    while (avail < max_insn && m.mem.read((at + std::uint32_t(avail)) & m.amask, bytes[avail])) ++avail;
    if (avail < 2) {
        m.halt = Halt::bus_error;
        m.halt_pc = at;
        return;
    }
    const Form* f = d.decode(bytes, avail);
    if (!f) {
        // A form that would match with more bytes means the code runs off
        // the loaded image.
        m.halt = d.needs_more(bytes, avail) ? Halt::bus_error : Halt::illegal;
        m.halt_pc = at;
        return;
    }
    std::array<std::uint32_t, 8> er = m.er;
    std::uint8_t ccr = m.ccr, exr = m.exr;
    std::uint32_t mach = m.mach, macl = m.macl;
    m.fault = false;
    Insn in{*f, bytes, (at + f->len) & m.amask};
    m.pc = in.next;
    execute(m, in);
    if (m.fault) {
        m.er = er; m.ccr = ccr; m.exr = exr; m.mach = mach; m.macl = macl;
        m.pc = at;
        m.halt = Halt::bus_error;
        if ((f->op == op_jsr || f->op == op_bsr) && !m.calls.empty()) m.calls.pop_back();
    }
    if (m.halt != Halt::none) {
        m.pc = at;
        m.halt_pc = at;
    }
}

void run(Machine& m, const Decoder& d, std::uint64_t limit) {
    while (m.halt == Halt::none) {
        if (m.steps >= limit) {
            m.halt = Halt::step_limit;
            m.halt_pc = m.pc;
            break;
        }
        const std::uint32_t at = m.pc;
        step(m, d);
        if (m.halt == Halt::none && m.stack_floor && (m.er[7] & m.amask) < m.stack_floor) {
            m.halt = Halt::stack_overflow;
            m.halt_pc = at;
        }
    }
}

} // namespace qzeval
