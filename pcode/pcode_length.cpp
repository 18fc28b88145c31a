// pcode_len: the bytes a pseudo record occupies in its section, by the
// length class of its opcode on the control block's CPU code.
#include "pcode/pcode.h"

namespace {

// An absent operand gives -1, which equals no addressing mode, so the length functions can compare
// modes without a null test of their own.
int mode_of(const ea_rec* e) { return e ? ea_mode_of(*e) : -1; }
std::uint16_t misc_of(const ea_rec* e) { return e ? e->misc : 0; }

// Immediate source of an ADD/SUB/CMP/OR/XOR/AND/MOV: 2, 4 or 6 by size.
std::uint16_t imm_length(int size) { return size == 0 ? 2 : (size == 1 ? 4 : 6); }

bool short_displacement_cpu(int cpu) { return cpu == 2 || cpu == 4 || cpu == 6; }

// The tests run from shortest to longest: SMISC gives 4 on every CPU code, before the code is
// looked at. Without it, codes 0 to 3 have no length for the remaining modes.
std::uint16_t bit_length(const pcode_rec& r, int cpu) {
    int m = mode_of(r.op2);
    if (m == ea_reg) return 2;
    if (m == ea_ind) return 4;
    if (misc_of(r.op2) & SMISC) return 4;
    if (cpu == 4 || cpu == 6) return 6;
    if (cpu == 5 || cpu == 7) return (misc_of(r.op2) & ESZMISC) ? 6 : 8;
    return pcode_no_length;
}

// MOV on CPU codes 0-1.
std::uint16_t mov_length_small(const pcode_rec& r) {
    int m1 = mode_of(r.op1), m2 = mode_of(r.op2);
    if (pcode_size(r) == 0) {
        // For byte size an absolute operand stays at 2 when SMISC is set, and an immediate source
        // does not lengthen the instruction.
        bool long_form = m1 == ea_disp || m2 == ea_disp ||
                         (m1 == ea_abs && !(misc_of(r.op1) & SMISC)) ||
                         (m2 == ea_abs && !(misc_of(r.op2) & SMISC));
        return long_form ? 4 : 2;
    }
    // For the other sizes SMISC is not consulted: any absolute operand makes 4, as does an
    // immediate source.
    bool long_form = m1 == ea_imm || m1 == ea_abs || m1 == ea_disp || m2 == ea_abs || m2 == ea_disp;
    return long_form ? 4 : 2;
}

// MOV on CPU codes 2-7.
std::uint16_t mov_length(const pcode_rec& r, int cpu) {
    int m1 = mode_of(r.op1), m2 = mode_of(r.op2);
    int size = pcode_size(r);
    std::uint16_t extra = size == 2 ? 2 : 0;
    if (m1 == ea_imm) return imm_length(size);
    if (m1 == ea_ind || m2 == ea_ind || m1 == ea_postinc || m2 == ea_predec)
        return size == 2 ? 4 : 2;
    // Size 2 on CPU code 5 gives 8 + 2 = 10 bytes, or 4 + 2 = 6 with ESZMISC. If both operands are
    // displacements, op1's misc bits decide.
    if (m1 == ea_disp || m2 == ea_disp) {
        std::uint16_t misc = m1 == ea_disp ? misc_of(r.op1) : misc_of(r.op2);
        return static_cast<std::uint16_t>(
            ((short_displacement_cpu(cpu) || (misc & ESZMISC)) ? 4 : 8) + extra);
    }
    if (m1 == ea_abs || m2 == ea_abs) {
        std::uint16_t misc = m1 == ea_abs ? misc_of(r.op1) : misc_of(r.op2);
        // Only byte size has this 2-byte form; a size 1 operand with SMISC still takes 4 or 6.
        if (size == 0 && (misc & SMISC)) return 2;
        return static_cast<std::uint16_t>(
            ((short_displacement_cpu(cpu) || (misc & ESZMISC)) ? 4 : 6) + extra);
    }
    return 2;
}

} // namespace

std::uint16_t pcode_len(const pcode_rec& r, int cpu) {
    std::uint8_t cls = op_length_class(r.opcode, cpu);
    int size = pcode_size(r);
    switch (cls) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 4;
    case 3:
    case 4: return bit_length(r, cpu);
    case 5: return mode_of(r.op1) == ea_abs ? 4 : 2;
    case 6: return mov_length_small(r);
    case 7: return 34;
    case 8: return r.kind <= 1 ? 4 : 6;
    case 9: return mode_of(r.op1) == ea_imm ? imm_length(size) : 2;
    case 10: return mov_length(r, cpu);
    // Unlike class 9, a non-immediate source here still costs 4 bytes at size 2.
    case 11:
        if (mode_of(r.op1) == ea_imm) return imm_length(size);
        return size == 2 ? 4 : 2;
    case 12: return size == 2 ? 4 : 2;
    // A missing op2 counts as the 4-byte form, the same as a nonzero register.
    case 13: return (r.op2 && r.op2->reg == 0) ? 2 : 4;
    default: return pcode_no_length;
    }
}
