// Casts and conversions: the CAST handler classifies its operand's type
// and its own through a class table, picks a conversion code from a 9 x 8
// matrix and runs the code's sequence: sign or zero extension in
// registers, the low-order bytes of a wider value, or a call of a run-time
// conversion routine. One routine per source family carries the codes out.
#include "codegen/expr/expr.h"

#include <array>
#include <initializer_list>

namespace {

constexpr std::uint8_t op_exts = 0x09;
constexpr std::uint8_t op_subx = 0x1E;
constexpr std::uint8_t op_bld = 0x77;
constexpr std::uint8_t no_class = 0xFF;

bool has_result(const code_info* ci) { return !(ci->misc & NORESMISC); }
bool free_part(cg_run& run, std::uint8_t code) { return reg_state(run, code) == 0; }
// A part that a register variable's value may be widened into: free in
// the expression and home of no variable of the function (a neighbouring
// char or int variable may live there without being used here).
bool spare_part(cg_run& run, std::uint8_t code) {
    const std::size_t n = ex_reg_number(code);
    if (n < run.frame.usage_var.size() && (run.frame.usage_var[n] & reg_slice_mask(code))) return false;
    return free_part(run, code);
}

// ---------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------

// Conversion class by type class (ntype >> 3), signed and unsigned.
constexpr std::uint8_t N = no_class;
constexpr std::array<std::array<std::uint8_t, 2>, 32> class_table = {{
    {0, 1}, {2, 3}, {2, 3}, {4, 5}, {0, 0}, {6, 6}, {7, 7}, {7, 7},   // char .. long double
    {3, 3}, {3, 3}, {8, 8}, {N, N}, {3, 3}, {3, 3}, {N, N}, {N, N},   // pointer .. 15
    {3, 3}, {3, 3}, {N, N}, {3, 3}, {N, N}, {N, N}, {N, N}, {N, N},   // arrays .. 23
    {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N}, {N, N},
}};

// Conversion code = matrix[target][source].
constexpr std::uint8_t conversion_matrix[9][8] = {
    {0, 0, 5, 7, 9, 11, 17, 21},        // signed char
    {0, 0, 6, 8, 10, 12, 18, 22},       // unsigned char
    {1, 3, 0, 0, 13, 15, 19, 23},       // short/int
    {2, 4, 0, 0, 14, 16, 20, 24},       // unsigned short/int
    {25, 27, 29, 31, 0, 0, 33, 35},     // long
    {26, 28, 30, 32, 0, 0, 34, 36},     // unsigned long
    {37, 38, 39, 40, 41, 42, 0, 43},    // float
    {44, 45, 46, 47, 48, 49, 50, 0},    // double
    {51, 51, 51, 51, 51, 51, 51, 51},   // void
};

// Run-time conversion routines (labels 0xC001 + position).
enum rt_conversion : std::uint16_t {
    rt_none = 0,
    rt_ctol = 0xC001, rt_itol = 0xC002, rt_itof = 0xC003, rt_itod = 0xC004, rt_utof = 0xC005,
    rt_utod = 0xC006, rt_ltof = 0xC007, rt_ltod = 0xC008, rt_ultof = 0xC009, rt_ultod = 0xC00A,
    rt_ftoi = 0xC00B, rt_ftol = 0xC00D, rt_ftod = 0xC00F, rt_dtoi = 0xC010, rt_dtol = 0xC012,
    rt_dtof = 0xC014,
};

// The routine table by code - 17, as the class-0 column gives it; the
// float and double sources take the long routines on classes 1-4.
constexpr std::array<std::uint16_t, 34> routine_table = {
    rt_ftoi, rt_ftoi, rt_ftoi, rt_ftoi,    // 17-20
    rt_dtoi, rt_dtoi, rt_dtoi, rt_dtoi,    // 21-24
    rt_ctol, rt_ctol,                      // 25, 26
    rt_none, rt_none,                      // 27, 28
    rt_itol, rt_itol,                      // 29, 30
    rt_none, rt_none,                      // 31, 32
    rt_ftol, rt_ftol, rt_dtol, rt_dtol,    // 33-36
    rt_itof, rt_utof, rt_itof, rt_utof,    // 37-40
    rt_ltof, rt_ultof, rt_dtof,            // 41-43
    rt_itod, rt_utod, rt_itod, rt_utod,    // 44-47
    rt_ltod, rt_ultod, rt_ftod,            // 48-50
};
static_assert(routine_table[50 - 17] == rt_ftod && routine_table[37 - 17] == rt_itof,
              "the routine table is indexed by code - 17");

// Pointer, function and array types (32-bit on classes 2 and 4).
bool pointer_like(std::uint8_t t) { return (t >= 64 && t <= 79) || (t >= 128 && t <= 143) || (t >= 152 && t <= 159); }

// Register n of the operand's size (by its conversion class), and of the
// pointer width.
std::uint16_t by_size(int source_class, int n) {
    std::uint8_t kind = source_class <= 1 ? RP_L : source_class <= 3 ? RP_R : RP_ER;
    return static_cast<std::uint16_t>(kind | n);
}
std::uint16_t pointer_size(int cpu_class, int n) {
    return static_cast<std::uint16_t>((cg_wide_class(cpu_class) ? RP_ER : RP_R) | n);
}

bool one_of(int code, std::initializer_list<int> codes) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

// ---------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------

void call(cg_run& run, std::uint16_t label) { ex_emit(run, op_jsr, 0, rt_ea(run, label), nullptr); }

// The extension opcode of a source: EXTS for a signed one.
std::uint8_t extension(const cg_node* op) {
    std::uint8_t t = op->ntype & 0xFC;
    bool is_signed = (op->ntype & 0xF8) == 0 ? t == 0 : (t == 0x08 || t == 0x10);
    return is_signed ? op_exts : static_cast<std::uint8_t>(op_extu);
}

// A fresh register for a char or word operand: the value loaded into the
// low part of a register whose whole is free, then the whole claimed.
std::uint8_t fresh_whole(cg_run& run, cg_node* op, std::uint16_t kind, int whole_kind) {
    std::uint16_t r = GET_KNRG2(run, op, static_cast<std::uint16_t>(RG_RST | RG_SP | RG_LOW | kind), 1);
    if (r == no_reg) cg_error(run, 4634);
    std::uint8_t low = static_cast<std::uint8_t>(r);
    FRE_REG(run, low);
    std::uint8_t whole = ex_reg_part(whole_kind, ex_reg_number(low));
    GET_KNRG_in_place(run, whole);
    return whole;
}

// Where the result of a memory-result routine goes: make_temp uses the
// CAST's destination when it is a memory operand.
bool temp_is_dest(const code_info* ci) {
    const code_info* d = ci->coddest;
    return d && !(d->misc & NORESMISC) && (d->mode == ea_ind || d->mode == ea_abs || d->mode == ea_disp);
}

// The result lies in memory behind R0/ER0.
void memory_result(cg_run& run, cg_node* node, bool into_dest) {
    code_info* ci = ci_of(node);
    std::uint8_t r0 = cg_pointer_code(run, 0);
    if (into_dest) {
        // The routine wrote the destination itself.
        ci_set_ea(ci->coddest, R_EA, 0, ea_ind, 0, r0, 0, 0);
        FRE_REG(run, r0);
        return;
    }
    if (ci->context == NO_CONTEXT) {
        FRE_REG(run, r0);
        return;
    }
    ci_set_ea(ci, R_EA, 0, ea_ind, 0, r0, 0, 0);
}

// A register result: R_RTEMP, or R_REG for a register variable's part.
void register_result(code_info* ci, std::uint8_t reg, bool variable, bool z) {
    ci_set_ea(ci, variable ? R_REG : R_RTEMP, z, ea_reg, 0, reg, 0, 0);
}

// The low-order bytes of a wider operand at offset k (the target is
// big-endian), in the CAST's copy of its operand.
void low_order(code_info* ci, std::int32_t k) {
    switch (ci->mode) {
    case ea_ind:
        ci->mode = ea_disp;
        ci->misc |= CMISC;
        ci->cnst = k;
        break;
    case ea_abs:
    case ea_disp:
        ci->cnst += k;
        ci->misc |= CMISC;
        break;
    case ci_mode_spilled:
        ci->coddisp += k;
        break;
    default:
        break;
    }
}

// The CAST copies its operand's result: a constant keeps its low 8 or 16
// bits sign-extended, a memory operand addresses its low-order bytes.
void copy_narrowed(cg_run& run, cg_node* node, cg_node* op, int bytes_to, std::int32_t offset) {
    code_info* ci = ci_of(node);
    code_info* oci = ci_of(op);
    ci_copy_ea(oci, ci);
    if (is_const_ea(op)) {
        ci->cnst = bytes_to == 1 ? static_cast<std::int8_t>(ci->cnst & 0xFF) : static_cast<std::int16_t>(ci->cnst & 0xFFFF);
        return;
    }
    if (ci->kind == R_EA || ci->kind == R_TEMP) {
        low_order(ci, offset);
        // The low-order bytes of a variable's home in memory: the variable
        // stays in its home, since a register taken for it later could not
        // stand for a part of it.
        if (ci->misc & REPMISC) rv_cand_find(run, nullptr, ci->lgrg, 3);
    }
    if (ci->misc & LMISC) rv_cand_find(run, op, 0, 3);
}

// 32-bit pointers on classes 2 and 4 take class 5.
std::uint8_t conversion_class(const cg_run& run, std::uint8_t ntype) {
    if ((run.cpu_class == 2 || run.cpu_class == 4) && pointer_like(ntype)) return 5;
    return class_table[static_cast<std::size_t>(ntype >> 3)][(ntype >> 2) & 1];
}

// The call of an integer-to-float or -double routine whose argument is in
// its pre-assigned register: a float result comes back in ER0
// (`by_value`), any other in memory behind R0/ER0.
void routine_call(cg_run& run, cg_node* node, int code, std::uint16_t pre, bool by_value) {
    code_info* ci = ci_of(node);
    const bool into_dest = !by_value && temp_is_dest(ci);
    if (!by_value) make_temp(run, node);
    FRE_REG(run, static_cast<std::uint8_t>(pre));
    if (by_value) GET_KNRG(run, ex_reg_part(RP_ER, 0));
    call(run, routine_table[static_cast<std::size_t>(code - 17)]);
    if (by_value) register_result(ci, ex_reg_part(RP_ER, 0), false, false);
    else memory_result(run, node, into_dest);
}

// ---------------------------------------------------------------------
// From char
// ---------------------------------------------------------------------

void cast_char_wide(cg_run& run, cg_node* node, cg_node* op, int code) {
    code_info* ci = ci_of(node);
    code_info* oci = ci_of(op);
    const std::uint8_t ext = extension(op);
    const bool to_long = code >= 25;
    if (oci->kind == R_REG && oci->mode == ea_reg && (oci->reg & 0xF0) == RP_L) {
        int n = ex_reg_number(oci->reg);
        bool room = spare_part(run, ex_reg_part(RP_H, n)) && (!to_long || spare_part(run, ex_reg_part(RP_E, n)));
        if (room) {
            std::uint8_t whole = ex_reg_part(to_long ? RP_ER : RP_R, n);
            reg_take_locked(run, whole);
            reg_life_note(run, 0, 3, whole, nullptr, run.expno);
            ex_emit(run, ext, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
            if (to_long) ex_emit(run, ext, 2, ex_reg(run, whole), nullptr);
            register_result(ci, whole, true, true);
            return;
        }
    }
    std::uint16_t w = cast_widen_reg(run, oci, to_long ? 4 : 2);
    std::uint8_t whole = w != no_reg ? static_cast<std::uint8_t>(w) : fresh_whole(run, op, RG_CHA, to_long ? RP_ER : RP_R);
    int n = ex_reg_number(whole);
    ex_emit(run, ext, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
    if (to_long) ex_emit(run, ext, 2, ex_reg(run, whole), nullptr);
    register_result(ci, whole, false, true);
}

// Class 0: a char operand into RnL and its high byte filled.
void fill_high(cg_run& run, std::uint8_t word, bool sign) {
    int n = ex_reg_number(word);
    if (sign) {
        ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, ex_reg_part(RP_L, n)));
        ex_emit(run, op_subx, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    }
}

// MOV.B operand,RnL unless the operand is there already; the operand is
// then freed.
void char_into(cg_run& run, cg_node* op, std::uint8_t word) {
    code_info* oci = ci_of(op);
    std::uint8_t low = ex_reg_part(RP_L, ex_reg_number(word));
    bool there = has_result(oci) && oci->mode == ea_reg && oci->reg == low;
    if (!there) ex_emit(run, op_mov, 0, eval_ea(run, op, 0, 1), ex_reg(run, low));
    if (!(there && oci->kind == R_RTEMP)) free_node_regs(run, op, 0);
}

// Takes the whole of a word whose low byte holds the operand, for a routine
// that widens in the word: a value another node still holds in the high
// byte goes to a stack temporary first (its record follows it there).
void word_in_place(cg_run& run, std::uint8_t word) {
    const std::uint8_t high = ex_reg_part(RP_H, ex_reg_number(word));
    if (reg_state(run, high) == 1) {
        GET_KNRG(run, high);
        FRE_REG(run, high);
    }
    GET_KNRG_in_place(run, word);
}

void gen_cast_char_class0(cg_run& run, cg_node* node, cg_node* op, int code, std::uint16_t pre) {
    code_info* ci = ci_of(node);
    code_info* oci = ci_of(op);
    const bool sign = extension(op) == op_exts;
    if (code <= 4 && oci->kind == R_REG && oci->mode == ea_reg && (oci->reg & 0xF0) == RP_L &&
        spare_part(run, ex_reg_part(RP_H, ex_reg_number(oci->reg)))) {
        std::uint8_t whole = ex_reg_part(RP_R, ex_reg_number(oci->reg));
        reg_take_locked(run, whole);
        fill_high(run, whole, sign);
        register_result(ci, whole, true, false);
        return;
    }
    const bool routine = code == 25 || code == 26 || code == 37 || code == 38 || code == 44 || code == 45;
    bool cleared = false;
    // The operand's byte is in RnL already: a scratch register widened in
    // place, or a fresh register it was loaded into. Its operand record is
    // released then, and reading it again would go through registers the
    // load may have overwritten.
    bool in_low = false;
    std::uint8_t word;
    if (code == 37 || code == 38 || code == 44 || code == 45) {
        word = ex_reg_part(RP_R, 1);
        bool there = oci->kind == R_RTEMP && oci->mode == ea_reg && oci->reg == ex_reg_part(RP_L, 1) && has_result(oci);
        if (there) {
            FRE_REG(run, oci->reg);
            oci->misc |= NORESMISC;
            word_in_place(run, word);
        } else {
            GET_KNRG(run, word);
        }
    } else if (code == 25 || code == 26) {
        load_to_reg(run, op, static_cast<std::uint8_t>(pre), 1);
        word = ex_reg_part(RP_R, ex_reg_number(static_cast<std::uint8_t>(pre)));
    } else if (code == 27 || code == 28) {
        std::uint16_t w = cast_widen_reg(run, oci, 2);
        if (w != no_reg) {
            word = static_cast<std::uint8_t>(w);
            in_low = true;
        } else {
            word = GET_REG(run, RG_INT, nullptr);
            cleared = true;
        }
    } else {
        std::uint16_t w = cast_widen_reg(run, oci, 2);
        word = w != no_reg ? static_cast<std::uint8_t>(w) : fresh_whole(run, op, RG_CHA, RP_R);
        in_low = true;
    }

    if (code == 27 || code == 28) {
        // The long is built in memory as two words, high word first.
        const bool into_dest = ci->coddest && !(ci->coddest->misc & NORESMISC);
        ea_rec* high;
        ea_rec* low;
        std::int32_t t = 0;
        auto high_ea = [&]() {
            return into_dest ? eval_ea(run, node, 1, 0x201) : temp_ea(run, UMISC | CMISC, t);
        };
        auto low_ea = [&]() {
            return into_dest ? eval_ea(run, node, 1, 0x202) : temp_ea(run, UMISC | CMISC, t + 2);
        };
        if (!into_dest) t = GT_temp(run, 4);
        if (cleared) {
            ex_emit(run, op_sub, 1, ex_reg(run, word), ex_reg(run, word));
            high = high_ea();
            ex_emit(run, op_mov, 1, ex_reg(run, word), high);
            char_into(run, op, word);
            low = low_ea();
            ex_emit(run, op_mov, 1, ex_reg(run, word), low);
        } else {
            if (!in_low) char_into(run, op, word);
            fill_high(run, word, false);
            low = low_ea();
            ex_emit(run, op_mov, 1, ex_reg(run, word), low);
            ex_emit(run, op_sub, 1, ex_reg(run, word), ex_reg(run, word));
            high = high_ea();
            ex_emit(run, op_mov, 1, ex_reg(run, word), high);
        }
        FRE_REG(run, word);
        if (!into_dest) ci_set_ea(ci, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, t);
        return;
    }

    if (code != 25 && code != 26 && !in_low) char_into(run, op, word);
    if (code == 3 || code == 4 || code == 38 || code == 45) fill_high(run, word, false);
    else if (code == 1 || code == 2 || code == 37 || code == 44) fill_high(run, word, true);

    if (!routine) {
        register_result(ci, word, false, false);
        return;
    }
    if (code == 25 || code == 26) {
        FRE_REG(run, static_cast<std::uint8_t>(pre));
        word_in_place(run, word);
    }
    const bool into_dest = temp_is_dest(ci);
    make_temp(run, node);
    FRE_REG(run, word);
    call(run, routine_table[static_cast<std::size_t>(code - 17)]);
    memory_result(run, node, into_dest);
}

void gen_cast_char(cg_run& run, cg_node* node, int code, int index, std::uint16_t pre) {
    (void)index;
    cg_node* op = cg_child(node);
    code_info* ci = ci_of(node);
    code_info* oci = ci_of(op);
    if (run.cpu_class == 0) {
        gen_cast_char_class0(run, node, op, code, pre);
        return;
    }
    if (code <= 4 || (code >= 25 && code <= 28)) {
        cast_char_wide(run, node, op, code);
        return;
    }
    const std::uint8_t ext = extension(op);
    const int n = (code == 37 || code == 38) ? 0 : 1;
    std::uint8_t word = ex_reg_part(RP_R, n);
    bool there = oci->kind == R_RTEMP && oci->mode == ea_reg && oci->reg == ex_reg_part(RP_L, n) && has_result(oci);
    if (there) {
        FRE_REG(run, oci->reg);
        oci->misc |= NORESMISC;
        GET_KNRG_in_place(run, word);
    } else {
        GET_KNRG(run, word);
        ex_emit(run, op_mov, 0, eval_ea(run, op, 0, 1), ex_reg(run, ex_reg_part(RP_L, n)));
        free_node_regs(run, op, 0);
    }
    ex_emit(run, ext, 1, ex_reg(run, word), nullptr);
    if (code == 37 || code == 38) {
        FRE_REG(run, word);
        GET_KNRG(run, ex_reg_part(RP_ER, 0));
        call(run, code == 37 ? rt_itof : rt_utof);
        register_result(ci, ex_reg_part(RP_ER, 0), false, false);
        return;
    }
    const bool into_dest = temp_is_dest(ci);
    make_temp(run, node);
    FRE_REG(run, word);
    call(run, code == 44 ? rt_itod : rt_utod);
    memory_result(run, node, into_dest);
}

// ---------------------------------------------------------------------
// From short and int
// ---------------------------------------------------------------------

void gen_cast_short(cg_run& run, cg_node* node, int code, int index, std::uint16_t pre) {
    (void)index;
    cg_node* op = cg_child(node);
    code_info* ci = ci_of(node);
    code_info* oci = ci_of(op);
    const int cls = run.cpu_class;

    if (code >= 5 && code <= 8) {
        if (oci->kind == R_LV) {
            std::uint8_t r = reg_for_node(run, op, 0, RG_RST, 1);
            FRE_REG(run, r);
            std::uint8_t low = ex_reg_part(RP_L, ex_reg_number(r));
            GET_KNRG_in_place(run, low);
            register_result(ci, low, false, false);
            return;
        }
        if (has_result(oci) && oci->mode == ea_reg) {
            const bool variable = oci->kind == R_REG;
            if (cls != 0 && (oci->reg & 0xF0) == RP_E) {
                // The take may spill the operand's register (a register
                // whose Rn and En are both held is saved whole): the value
                // is then read from its stack temporary.
                std::uint8_t m = GET_REG(run, RG_RST | RG_LOW | RG_INT, node);
                ex_emit(run, op_mov, 1, eval_ea(run, op, 0, 0), ex_reg(run, m));
                free_node_regs(run, op, 0);
                FRE_REG(run, m);
                std::uint8_t low = ex_reg_part(RP_L, ex_reg_number(m));
                GET_KNRG_in_place(run, low);
                register_result(ci, low, false, false);
                return;
            }
            std::uint8_t low = ex_reg_part(RP_L, ex_reg_number(oci->reg));
            if (!variable) {
                FRE_REG(run, oci->reg);
                oci->misc |= NORESMISC;
                GET_KNRG_in_place(run, low);
            }
            register_result(ci, low, variable, false);
            return;
        }
        copy_narrowed(run, node, op, 1, 1);
        return;
    }

    if (code >= 29 && code <= 32) {
        if (cls == 0 && (code == 29 || code == 30)) {
            load_to_reg(run, op, static_cast<std::uint8_t>(pre), 1);
            const bool into_dest = temp_is_dest(ci);
            make_temp(run, node);
            FRE_REG(run, static_cast<std::uint8_t>(pre));
            call(run, rt_itol);
            memory_result(run, node, into_dest);
            return;
        }
        if (cls == 0) {
            std::uint16_t k = GET_KNRG2(run, op, RG_INT, 1);
            if (k == no_reg) cg_error(run, 4634);
            std::uint8_t w = static_cast<std::uint8_t>(k);
            const bool into_dest = ci->coddest && !(ci->coddest->misc & NORESMISC);
            std::int32_t t = into_dest ? 0 : GT_temp(run, 4);
            ea_rec* low = into_dest ? eval_ea(run, node, 1, 0x202) : temp_ea(run, UMISC | CMISC, t + 2);
            ex_emit(run, op_mov, 1, ex_reg(run, w), low);
            ex_emit(run, op_sub, 1, ex_reg(run, w), ex_reg(run, w));
            ea_rec* high = into_dest ? eval_ea(run, node, 1, 0x201) : temp_ea(run, UMISC | CMISC, t);
            ex_emit(run, op_mov, 1, ex_reg(run, w), high);
            FRE_REG(run, w);
            if (!into_dest) ci_set_ea(ci, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, t);
            return;
        }
        if (oci->kind == R_LV) {
            std::uint8_t r = reg_for_node(run, op, 0, RG_RST | RG_LOW | RG_INT, 1);
            ci_set_ea(oci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
        }
        if (oci->kind == R_REG && oci->mode == ea_reg && (oci->reg & 0xF0) == RP_R &&
            spare_part(run, ex_reg_part(RP_E, ex_reg_number(oci->reg)))) {
            std::uint8_t whole = ex_reg_part(RP_ER, ex_reg_number(oci->reg));
            reg_take_locked(run, whole);
            reg_life_note(run, 0, 3, whole, nullptr, run.expno);
            ex_emit(run, extension(op), 2, ex_reg(run, whole), nullptr);
            register_result(ci, whole, true, true);
            return;
        }
        std::uint16_t wreg = cast_widen_reg(run, oci, 4);
        std::uint8_t whole = wreg != no_reg ? static_cast<std::uint8_t>(wreg) : fresh_whole(run, op, RG_INT, RP_ER);
        ex_emit(run, extension(op), 2, ex_reg(run, whole), nullptr);
        register_result(ci, whole, false, true);
        return;
    }

    // 39, 40, 46, 47: through a routine.
    load_to_reg(run, op, static_cast<std::uint8_t>(pre), 1);
    routine_call(run, node, code, pre, cls != 0 && (code == 39 || code == 40));
}

// ---------------------------------------------------------------------
// From long
// ---------------------------------------------------------------------

void gen_cast_long(cg_run& run, cg_node* node, int code, int index, std::uint16_t pre) {
    (void)index;
    cg_node* op = cg_child(node);
    code_info* ci = ci_of(node);
    code_info* oci = ci_of(op);
    const int cls = run.cpu_class;

    if (code >= 9 && code <= 16) {
        const bool to_char = code <= 12;
        if (cls != 0 && oci->kind == R_LV) {
            std::uint8_t r = reg_for_node(run, op, 0, RG_RST, 1);
            ci_set_ea(oci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
        }
        if (cls != 0 && has_result(oci) && oci->mode == ea_reg && (oci->kind == R_RTEMP || oci->kind == R_REG)) {
            const bool variable = oci->kind == R_REG;
            std::uint8_t narrow = ex_reg_part(to_char ? RP_L : RP_R, ex_reg_number(oci->reg));
            if (!variable) {
                FRE_REG(run, oci->reg);
                oci->misc |= NORESMISC;
                GET_KNRG_in_place(run, narrow);
            }
            register_result(ci, narrow, variable, false);
            return;
        }
        copy_narrowed(run, node, op, to_char ? 1 : 2, to_char ? 3 : 2);
        return;
    }

    // 41, 42, 48, 49: through a routine.
    if (cls == 0) node_addr_to_reg(run, op, 0, static_cast<std::uint8_t>(pre), 1);
    else load_to_reg(run, op, static_cast<std::uint8_t>(pre), 1);
    routine_call(run, node, code, pre, cls != 0 && (code == 41 || code == 42));
}

// ---------------------------------------------------------------------
// From float and double
// ---------------------------------------------------------------------

void gen_cast_float(cg_run& run, cg_node* node, int code, int index, std::uint16_t pre) {
    cg_node* op = cg_child(node);
    code_info* ci = ci_of(node);
    const int cls = run.cpu_class;
    const std::uint8_t argument = static_cast<std::uint8_t>(pre);

    if (cls == 0 || type_class(run, op) != 6) {
        node_addr_to_reg(run, op, 0, argument, 1);
        free_node_regs(run, op, 0);
    } else {
        load_to_reg(run, op, argument, 1);
    }
    const bool memory = code == 50 || (cls == 0 && ((code >= 33 && code <= 36) || code == 43));
    const bool into_dest = memory && temp_is_dest(ci);
    if (memory) make_temp(run, node);
    FRE_REG(run, argument);

    std::uint8_t result = 0;
    std::uint8_t held = 0;
    const bool to_small = code >= 17 && code <= 24;
    if (to_small || (cls != 0 && ((code >= 33 && code <= 36) || code == 43))) {
        held = cls == 0 ? ex_reg_part(RP_R, 0) : ex_reg_part(RP_ER, 0);
        GET_KNRG(run, held);
        if (to_small) result = (node->ntype & 0xF8) == 0 ? ex_reg_part(RP_L, 0) : ex_reg_part(RP_R, 0);
        else result = ex_reg_part(RP_ER, 0);
    }

    std::uint16_t routine = routine_table[static_cast<std::size_t>(index)];
    if (cls != 0 && code >= 17 && code <= 20) routine = rt_ftol;
    if (cls != 0 && code >= 21 && code <= 24) routine = rt_dtol;
    call(run, routine);

    if (held) {
        FRE_REG(run, held);
        GET_KNRG_in_place(run, result);
        register_result(ci, result, false, false);
    } else {
        memory_result(run, node, into_dest);
    }
}

} // namespace

// ---------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------

std::uint16_t cast_widen_reg(cg_run& run, code_info* operand, int size) {
    if (!operand || operand->kind != R_RTEMP || operand->mode != ea_reg || !has_result(operand)) return no_reg;
    const std::uint8_t r = operand->reg;
    const int n = ex_reg_number(r);
    if (n >= reg_alloc_count) return no_reg;
    const std::uint8_t kind = r & 0xF0;
    // The parts the value widens into must be spare: a scratch value may
    // sit in a variable's register (the destination's), whose other half
    // can be home to another variable of the function.
    auto widen = [&](std::uint8_t whole) {
        FRE_REG(run, r);
        operand->misc |= NORESMISC;
        GET_KNRG_in_place(run, whole);
        return static_cast<std::uint16_t>(whole);
    };
    auto byte_down = [&]() {
        ex_emit(run, op_mov, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_L, n)));
    };
    if (size == 2) {
        if (kind == RP_L && spare_part(run, ex_reg_part(RP_H, n))) return widen(ex_reg_part(RP_R, n));
        if (kind == RP_H && spare_part(run, ex_reg_part(RP_L, n))) {
            std::uint16_t w = widen(ex_reg_part(RP_R, n));
            byte_down();
            return w;
        }
        return no_reg;
    }
    if (size != 4 || run.cpu_class == 0) return no_reg;
    const bool e_free = spare_part(run, ex_reg_part(RP_E, n));
    if (kind == RP_R && e_free) return widen(ex_reg_part(RP_ER, n));
    if (kind == RP_E && spare_part(run, ex_reg_part(RP_R, n))) {
        std::uint16_t w = widen(ex_reg_part(RP_ER, n));
        ex_emit(run, op_mov, 1, ex_reg(run, ex_reg_part(RP_E, n)), ex_reg(run, ex_reg_part(RP_R, n)));
        return w;
    }
    if (kind == RP_L && e_free && spare_part(run, ex_reg_part(RP_H, n))) return widen(ex_reg_part(RP_ER, n));
    if (kind == RP_H && e_free && spare_part(run, ex_reg_part(RP_L, n))) {
        std::uint16_t w = widen(ex_reg_part(RP_ER, n));
        byte_down();
        return w;
    }
    return no_reg;
}

int cast_class(const cg_run& run, std::uint8_t ntype) {
    std::uint8_t c = conversion_class(run, ntype);
    return c == no_class ? -1 : c;
}

int cast_code(int target_class, int source_class) {
    if (target_class < 0 || target_class > 8 || source_class < 0 || source_class > 7) return -1;
    return conversion_matrix[target_class][source_class];
}

std::uint16_t cast_routine(int cpu_class, int code) {
    if (code < 17 || code > 50) return 0;
    if (cpu_class != 0) {
        if (code >= 17 && code <= 20) return rt_ftol;
        if (code >= 21 && code <= 24) return rt_dtol;
        if (code >= 25 && code <= 32) return 0;
    }
    return routine_table[static_cast<std::size_t>(code - 17)];
}

std::uint16_t cast_pre_register(int cpu_class, int source_class, int code) {
    if (cpu_class != 0) {
        if ((code >= 17 && code <= 20) || one_of(code, {33, 34}) || (code >= 39 && code <= 42)) return by_size(source_class, 0);
        if ((code >= 21 && code <= 24) || one_of(code, {35, 36, 43})) return pointer_size(cpu_class, 0);
        if (code >= 46 && code <= 50) return by_size(source_class, 1);
        return no_reg;
    }
    if (code >= 17 && code <= 24) return pointer_size(cpu_class, 0);
    if (one_of(code, {25, 26, 29, 30, 39, 40, 46, 47})) return by_size(source_class, 1);
    if ((code >= 33 && code <= 36) || (code >= 41 && code <= 43) || (code >= 48 && code <= 50)) return pointer_size(cpu_class, 1);
    return no_reg;
}

void gen_cast(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* op = cg_child(node);
    if (!op || !ci_of(op)) cg_error(run, 4609);
    code_info* oci = ci_of(op);
    const int cls = run.cpu_class;

    const int target = cast_class(run, node->ntype);
    const int source = cast_class(run, op->ntype);
    if (target < 0 || source < 0) cg_error(run, 4630);

    // 1. A constant operand is folded.
    if (cg_code(op) == N_CONST && target != 8) {
        fold_const(run, N_CAST, node, op, node);
        gen_const(run, node);
        return;
    }

    // 2, 3. The code and the routine's argument register.
    const int code = cast_code(target, source);
    const std::uint16_t pre = cast_pre_register(cls, source, code);
    if (pre != no_reg) node_pre_reg(run, 1, op, pre);

    // 4. The operand.
    gen_exp(run, op);

    // 5. An address becomes a value in a register.
    if ((oci->kind == R_LV || oci->kind == R_CONST) && has_result(oci) && pointer_like(op->ntype) &&
        !pointer_like(node->ntype) && !is_const_ea(op)) {
        std::uint16_t r = GET_KNRG2(run, op, RG_POI | RG_RST, 1);
        if (r == no_reg) cg_error(run, 4634);
        ci_set_ea(oci, R_RTEMP, 0, ea_reg, 0, static_cast<std::uint8_t>(r), 0, 0);
    }

    // 6. The code's sequence.
    const int index = code - 17;
    if (code == 0) {
        if ((cls == 2 || cls == 4) && pointer_like(op->ntype) && has_result(oci) && oci->mode != ea_reg) {
            std::uint16_t r = GET_KNRG2(run, op, RG_POI | RG_RST, 1);
            if (r == no_reg) cg_error(run, 4634);
            ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, static_cast<std::uint8_t>(r), 0, 0);
        } else if (has_result(oci)) {
            ci_copy_ea(oci, ci);
        }
    } else if (code == 51) {
        if (ci->context == NO_CONTEXT && (oci->misc & VMISC)) vol_touch(run, op);
        if (has_result(oci)) ci_copy_ea(oci, ci);
        return;
    } else if ((code >= 1 && code <= 4) || (code >= 25 && code <= 28) || code == 37 || code == 38 || code == 44 ||
               code == 45) {
        gen_cast_char(run, node, code, index, pre);
    } else if ((code >= 5 && code <= 8) || (code >= 29 && code <= 32) || code == 39 || code == 40 || code == 46 ||
               code == 47) {
        gen_cast_short(run, node, code, index, pre);
    } else if ((code >= 9 && code <= 16) || code == 41 || code == 42 || code == 48 || code == 49) {
        gen_cast_long(run, node, code, index, pre);
    } else {
        gen_cast_float(run, node, code, index, pre);
    }

    // 7. A volatile value read by nobody is still read.
    if (has_result(ci) && (ci->codflg & VOLA)) {
        ci->misc |= VMISC;
        if (ci->context == NO_CONTEXT) vol_touch(run, node);
    }
}
