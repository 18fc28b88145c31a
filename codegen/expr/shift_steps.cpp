// The instruction sequences of the constant shifts that values and
// objects shifted in place share, and the counted loop of both.
#include "codegen/expr/shift_steps.h"

#include "codegen/core/statements.h"

namespace shift_steps {

namespace {

// Emits the register instructions of constant shifts, building each result from carries, byte and
// word moves, rotations or a multiply or divide. A caller describes the shift with form_of, holds
// the operand in a register and runs one sequence; halves_of and fill_half work around the
// caller's own move of the surviving half. Carry passes bits from one emitted instruction to the
// next, so the order of the emitting calls matters. The bool results say whether Z can stand for
// the whole value.
std::uint8_t part(int kind, std::uint8_t reg) { return ex_reg_part(kind, ex_reg_number(reg)); }

} // namespace

shift_form form_of(int cpu_class, int type_index, bool left, int count) {
    const bool sign = !left && type_index % 2 == 1;
    return {count,
            8 << (type_index / 2),
            type_index / 2,
            left,
            sign,
            left ? std::uint8_t{op_shll} : sign ? std::uint8_t{op_shar} : std::uint8_t{op_shlr},
            left ? std::uint8_t{op_shll2} : sign ? std::uint8_t{op_shar2} : std::uint8_t{op_shlr2},
            cpu_class};
}

void op_steps(cg_run& run, std::uint8_t op, std::uint8_t op2, bool pairs, int size, std::uint8_t rk, int n) {
    if (pairs) {
        for (int i = 0; i < n / 2; ++i) one(run, op2, size, rk);
        if (n % 2) one(run, op, size, rk);
    } else {
        for (int i = 0; i < n; ++i) one(run, op, size, rk);
    }
}

bool steps(cg_run& run, const shift_form& f, std::uint8_t rk, int n, bool pairs) {
    if (!pairs && f.cls == 0 && f.size == 1) {
        for (int i = 0; i < n; ++i) {
            if (f.left) {
                two(run, op_add, 1, rk, rk);
            } else {
                // The upper byte goes first: its lowest bit drops into carry, and ROTXR brings
                // that bit into the top of the lower byte.
                one(run, f.op, 0, part(RP_H, rk));
                one(run, op_rotxr, 0, part(RP_L, rk));
            }
        }
        // After a right shift Z describes only the lower byte, and with no steps nothing has set
        // it.
        return f.left && n > 0;
    }
    op_steps(run, f.op, f.op2, pairs, f.size, rk, n);
    return n > 0;
}

halves halves_of(const shift_form& f, std::uint8_t rk) {
    const bool word = f.size == 1;
    halves h{};
    h.lo = part(word ? RP_L : RP_R, rk);
    h.hi = part(word ? RP_H : RP_E, rk);
    h.dest = f.left ? h.hi : h.lo;
    h.source = f.left ? h.lo : h.hi;
    h.hsize = word ? 0 : 1;
    h.from_memory = word ? (f.left ? 0x102 : 0x101) : (f.left ? 0x202 : 0x201);
    return h;
}

bool fill_half(cg_run& run, const shift_form& f, std::uint8_t rk, const halves& h, bool pairs) {
    bool zbit = false;
    if (f.sign && f.cls >= 1) {
        one(run, op_exts, f.size, rk);
        zbit = true;
    } else if (f.sign) {
        // Carry takes the sign from the surviving byte before that byte is shifted; SUBX of a
        // register with itself then leaves 0 or 0xFF.
        with_imm(run, op_bld, 0, 7, h.dest);
        two(run, op_subx, 0, h.source, h.source);
    } else {
        two(run, op_sub, h.hsize, h.source, h.source);
    }
    // A word by 10 has 10 - 8 = 2 steps left; exactly half the width leaves none, and Z then
    // depends on the fill.
    const int rest = f.n - f.w / 2;
    if (rest > 0) {
        if (pairs) op_steps(run, f.op, f.op2, true, f.size, rk, rest);
        else if (f.cls == 0) op_steps(run, f.op, f.op2, false, 0, h.dest, rest);
        else op_steps(run, f.op, f.op2, false, f.size, rk, rest);
        zbit = !(f.sign && f.cls == 0);
    }
    return zbit;
}

void long_far(cg_run& run, const shift_form& f, std::uint8_t rk, bool pairs) {
    const std::uint8_t r = part(RP_R, rk), e = part(RP_E, rk), l = part(RP_L, rk), h = part(RP_H, rk);
    if (f.left) {
        two(run, op_mov, 0, l, h);
        two(run, op_sub, 0, l, l);
        two(run, op_mov, 1, r, e);
        two(run, op_sub, 1, r, r);
    } else {
        two(run, op_mov, 0, h, l);
        if (f.sign) {
            one(run, op_exts, 1, r);
            one(run, op_exts, 2, rk);
        } else {
            two(run, op_sub, 0, h, h);
            two(run, op_sub, 1, e, e);
        }
    }
    // At exactly 24 this emits nothing, so Z comes from the last instruction above, and only the
    // signed extension covers the whole long.
    op_steps(run, f.op, f.op2, pairs, 2, rk, f.n - 24);
}

void rotate_mask(cg_run& run, const shift_form& f, std::uint8_t rk) {
    // Turning by w - n the other way equals a rotation by n: a word left by 13 turns right by 3
    // and keeps 0xE000.
    const int r = f.w - f.n;
    op_steps(run, f.left ? op_rotr : op_rotl, f.left ? op_rotr2 : op_rotl2, f.cls >= 3, f.size, rk, r);
    const std::uint32_t mask = f.left ? top_bits(f.w, r) : (1u << r) - 1;
    with_imm(run, op_and, f.size, as_imm(mask), rk);
}

std::uint8_t mul_div(cg_run& run, const shift_form& f, std::uint8_t rk) {
    const bool word = f.size != 0;
    const int sz = word ? 1 : 0;
    const std::uint8_t low = part(word ? RP_R : RP_L, rk), high = part(word ? RP_E : RP_H, rk);
    const std::int32_t power = static_cast<std::int32_t>(1u << f.n);
    if (f.left) {
        with_imm(run, op_mov, sz, power, high);
        two(run, op_mulxu, sz, high, rk);
    } else {
        // DIVXU needs all of rk for the dividend, so the power takes its own register. The
        // quotient lands in the low half, the remainder in the upper: 200 by 3 gives 200 / 8 = 25.
        const std::uint8_t rd = GET_REG(run, size_request(sz), nullptr);
        with_imm(run, op_mov, sz, power, rd);
        if (word) one(run, op_extu, 2, rk);
        else two(run, op_sub, 0, high, high);
        two(run, op_divxu, sz, rd, rk);
        FRE_REG(run, rd);
    }
    return low;
}

void sign_fill(cg_run& run, int size, std::uint8_t rk, std::uint8_t sign_part) {
    // The sign is read first, so sign_part may be the lowest byte itself. All bytes end up equal,
    // so Z of the last move holds for the whole value.
    with_imm(run, op_bld, 0, 7, sign_part);
    two(run, op_subx, 0, part(RP_L, rk), part(RP_L, rk));
    two(run, op_mov, 0, part(RP_L, rk), part(RP_H, rk));
    if (size == 2) two(run, op_mov, 1, part(RP_R, rk), part(RP_E, rk));
}

void word_right7(cg_run& run, std::uint8_t rk) {
    if (run.cpu_class != 0) {
        one(run, op_shll, 1, rk);
    } else {
        one(run, op_shll, 0, part(RP_L, rk));
        one(run, op_rotxl, 0, part(RP_H, rk));
    }
    // The upper byte now holds bits 14 to 7 and carry the sign, which MOV leaves alone for SUBX.
    // 0x8080 becomes 0x0100, then 0xFF01.
    two(run, op_mov, 0, part(RP_H, rk), part(RP_L, rk));
    two(run, op_subx, 0, part(RP_H, rk), part(RP_H, rk));
}

std::uint8_t far_byte(std::uint8_t rk, bool left) { return part(left ? RP_H : RP_L, rk); }

void word_far_byte(cg_run& run, const shift_form& f, std::uint8_t rk) {
    const std::uint8_t into = far_byte(rk, f.left), other = far_byte(rk, !f.left);
    const int r = 16 - f.n;
    // By 13, three bits survive: left turns bits 2-0 up to 7-5 and keeps 0xE0, right does the
    // reverse and keeps 7. The zero fill suits only unsigned right shifts.
    for (int i = 0; i < r; ++i) one(run, f.left ? op_rotr : op_rotl, 0, into);
    const std::int32_t mask = f.left ? as_imm(top_bits(8, r)) : (1 << r) - 1;
    with_imm(run, op_and, 0, static_cast<std::int8_t>(mask), into);
    two(run, op_sub, 0, other, other);
}

void char_right6(cg_run& run, std::uint8_t rk, std::uint8_t rt) {
    one(run, op_shll, 0, rk);
    // The sign must leave carry before the next SHLL puts bit 6 there. For 0x80, rt goes from 0xFF
    // to 0xFE.
    two(run, op_subx, 0, rt, rt);
    one(run, op_shll, 0, rk);
    one(run, op_rotxl, 0, rt);
}

void word_left_swap(cg_run& run, const shift_form& f, std::uint8_t ra, std::uint8_t rb) {
    // By 6, two turns right and the swap's eight equal six left: 0x0003 becomes 0xC000, then
    // 0x00C0. ra and rb must differ, since the second move still reads ra's upper byte.
    for (int i = 0; i < 8 - f.n; ++i) one(run, op_rotr, 1, ra);
    two(run, op_mov, 0, part(RP_L, ra), part(RP_H, rb));
    two(run, op_mov, 0, part(RP_H, ra), part(RP_L, rb));
    with_imm(run, op_and, 0, f.n == 6 ? -64 : -128, part(RP_L, rb));
}

void long_left_swap(cg_run& run, const shift_form& f, std::uint8_t ra, std::uint8_t rb) {
    const int r = 16 - f.n;
    // By 12, four turns right plus the swap's 16 equal 12 left, and the lower word keeps 0xF000.
    op_steps(run, op_rotr, op_rotr2, f.cls >= 3, 2, ra, r);
    two(run, op_mov, 1, part(RP_R, ra), part(RP_E, rb));
    two(run, op_mov, 1, part(RP_E, ra), part(RP_R, rb));
    with_imm(run, op_and, 1, static_cast<std::int16_t>(top_bits(16, r)), part(RP_R, rb));
}

void right_carry(cg_run& run, const shift_form& f, std::uint8_t ra, std::uint8_t rb) {
    const bool word = f.size == 1;
    const int hsize = word ? 0 : 1;
    const std::uint8_t upper_b = part(word ? RP_H : RP_E, rb);
    if (f.sign) {
        // The sign and the bits after it through a byte, extended over
        // the upper half of a long.
        const std::uint8_t into = word ? upper_b : part(RP_L, rb);
        // The first bit out is the sign, so the loop runs once less than the unsigned one. 0x8040
        // by 6 gives 0xFF, then 0xFE above, and 0x01 below.
        one(run, op_shll, f.size, ra);
        two(run, op_subx, 0, into, into);
        for (int i = 0; i < f.w / 2 - 1 - f.n; ++i) {
            one(run, op_shll, f.size, ra);
            one(run, op_rotxl, 0, into);
        }
        if (!word) {
            // The extended word is copied up before the final move overwrites the lower half of
            // rb.
            one(run, op_exts, 1, part(RP_R, rb));
            two(run, op_mov, 1, part(RP_R, rb), upper_b);
        }
    } else {
        two(run, op_sub, hsize, upper_b, upper_b);
        for (int i = 0; i < f.w / 2 - f.n; ++i) {
            one(run, op_shll, f.size, ra);
            one(run, op_rotxl, hsize, upper_b);
        }
    }
    two(run, op_mov, hsize, part(word ? RP_H : RP_E, ra), part(word ? RP_L : RP_R, rb));
}

void sign_bits_far(cg_run& run, const shift_form& f, std::uint8_t rk) {
    const bool word = f.size == 1;
    const std::uint8_t upper = part(word ? RP_H : RP_E, rk), l = part(RP_L, rk);
    // The surviving bits all lie in the upper half, so only that is shifted. 0x4000 by 14 leaves l
    // at 0, then 1.
    one(run, op_shll, f.size - 1, upper);
    two(run, op_subx, 0, l, l);
    for (int i = 0; i < f.w - 1 - f.n; ++i) {
        one(run, op_shll, f.size - 1, upper);
        one(run, op_rotxl, 0, l);
    }
    if (word) {
        one(run, op_exts, 1, rk);
    } else {
        one(run, op_exts, 1, part(RP_R, rk));
        one(run, op_exts, 2, rk);
    }
}

} // namespace shift_steps

// A counted loop of single steps (or, for even long counts on classes 3-4,
// two-bit steps with a word counter) on the register `rk`; the base
// core's words shift by ADD or by byte pairs.
void shift_counted_loop(cg_run& run, std::uint8_t rk, int count, int size, bool left, bool sign,
                        cg_node* count_node) {
    using namespace shift_steps;
    const shift_form f = form_of(run.cpu_class, size * 2 + (sign ? 1 : 0), left, count);
    int n = count;
    // A count the byte counter cannot hold shifts as far as the width does.
    if (n > 127) n = f.w;
    // An even count brings the counter to exactly 0: 20 takes ten passes.
    const bool pairs = run.cpu_class >= 3 && size == 2 && n % 2 == 0;
    const std::uint8_t rc = GET_REG(run, pairs ? RG_INT | RG_LOW : RG_CHA, nullptr);
    with_imm(run, op_mov, pairs ? 1 : 0, n, rc);
    if (count_node) free_node_regs(run, count_node, 0);
    out_code(run, oc_flush);
    const std::uint16_t l = label_new(run);
    stm_label_out(run, lk_inner, l);
    steps(run, f, rk, pairs ? 2 : 1, pairs);
    if (pairs) with_imm(run, op_dec, 1, 2, rc);
    else one(run, op_dec, 0, rc);
    // The test is signed, hence the byte counter's limit of 127. It follows the shift, so the body
    // runs at least once, and DEC has replaced the shift's flags.
    stm_branch_out(run, cc_bgt, l);
    FRE_REG(run, rc);
}
