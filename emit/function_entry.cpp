// The function entry (ENTRY row): the register saves that the current
// function's save mask asks for, the multiply-accumulator save, and the
// frame allocation. The sequence is made of ordinary instructions (PUSH,
// STM, JSR to a save routine, STMAC, SUBS, SUB, MOV) run through their own
// rows, so that bytes, listing and text come out as for instructions read
// from the stream. Every save is the mirror of the function's exit code:
// what is pushed at one size is popped at the same size.
#include "emit/emit.h"

namespace emit {

namespace {

constexpr std::uint16_t routine_fp_save = 0xC05F;   // $fp_regsv: the routine set without the frame pointer
constexpr std::uint16_t routine_sp_save = 0xC061;   // $sp_regsv: the full set

constexpr std::uint8_t row_subs = 0x1B, row_stm = 0x34, row_stmac = 0x38;

em_operand reg_operand(int field) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(ea_reg << 4 | (field & 0x0F));
    return o;
}

em_operand imm_operand(std::int32_t value) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(ea_imm << 4);
    o.flags = opf_value;
    o.value = value;
    return o;
}

// Runs a row on an instruction made here.
void run(em_run& r, std::uint8_t opcode, int size, int count, const em_operand& op1, const em_operand& op2,
         std::uint32_t param = 0) {
    em_run_insn(r, opcode, size, count, &op1, &op2, param);
}

// PUSH of a saved-register entry (n, n | 0x10 En, n | 0x20 ERn) at its own
// size; `wide` false keeps a word push (the base group has no ER).
void push(em_run& r, std::uint8_t entry, bool wide = true) {
    int n = entry & 7;
    if ((entry & 0x20) && wide) run(r, op_push, 2, 1, reg_operand(n), em_operand());
    else run(r, op_push, 1, 1, reg_operand((entry & 0x10) ? n + 8 : n), em_operand());
}

// STM.L of a run of long registers, to @-SP.
void store_multiple(em_run& r, std::uint8_t mask) {
    em_operand list;
    list.mode = static_cast<std::uint8_t>(ea_reglist << 4);
    list.flags = mask;
    em_operand sp;
    sp.mode = static_cast<std::uint8_t>(ea_predec << 4 | 7);
    run(r, row_stm, 2, 2, list, sp);
}

void save_routine(em_run& r) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(ea_abs << 4);
    o.flags = opf_label;
    o.label = r.ctl->FRM != 0 ? routine_fp_save : routine_sp_save;
    run(r, op_jsr, 0, 1, o, em_operand());
}

bool all_long(const std::vector<std::uint8_t>& list) {
    for (std::uint8_t e : list)
        if (!(e & 0x20)) return false;
    return true;
}

// Registers 0 or 1 saved beside the list of CPU codes 2 and 3: the low half
// alone, the upper half alone, or both as one long register.
void save_beside(em_run& r, std::uint16_t w, int n) {
    bool low = w & (1u << n), high = w & (0x100u << n);
    if (low && high) push(r, static_cast<std::uint8_t>(n | 0x20));
    else if (low) push(r, static_cast<std::uint8_t>(n));
    else if (high) push(r, static_cast<std::uint8_t>(n | 0x10));
}

void saves_low(em_run& r, std::uint16_t w) {
    int cpu = r.ctl->CPU;
    bool inline_saves = r.ctl->SPD & 1;
    bool wide = cpu >= 2;
    std::vector<std::uint8_t> list;
    int n = em_reglist(cpu, w, list) & 0x0F;
    bool any_long = false;
    for (std::uint8_t e : list) any_long = any_long || (e & 0x20);
    if (n == 1) {
        push(r, list[0], wide);
    } else if (n >= 2 && n <= 7) {
        bool routine = n == 2 ? (wide && any_long && !inline_saves) : !inline_saves;
        if (routine) {
            save_routine(r);
        } else {
            for (std::size_t k = list.size(); k-- > 0;) push(r, list[k], wide);
        }
    }
    if (cpu == 1 && (w & 0x0002)) push(r, 1, false);
    if (cpu <= 1) {
        if (w & 0x0001) push(r, 0, false);
        return;
    }
    save_beside(r, w, 1);
    save_beside(r, w, 0);
}

// Each entry at its own size, first entry first.
void push_each(em_run& r, const std::vector<std::uint8_t>& list) {
    for (std::uint8_t e : list) push(r, e);
}

void saves_high(em_run& r, std::uint16_t w) {
    int cpu = r.ctl->CPU;
    bool inline_saves = r.ctl->SPD & 1;
    std::vector<std::uint8_t> list;
    int c = em_reglist(cpu, static_cast<std::uint16_t>(w & 0x0F0F), list) & 0x0F;
    if (c == 1) {
        push(r, list[0]);
    } else if (c == 2) {
        int a = list[0] & 7, b = list[1] & 7;
        if (!all_long(list)) push_each(r, list);
        else if (a == 0 && b == 1) store_multiple(r, 0x03);
        else if (a == 2 && b == 3) store_multiple(r, 0x0C);
        else if (b == 3) inline_saves ? push_each(r, list) : store_multiple(r, 0x0F);
        else store_multiple(r, 0x07);
    } else if (c == 3) {
        bool first_three = (list[0] & 7) == 0 && (list[1] & 7) == 1 && (list[2] & 7) == 2;
        if (first_three) store_multiple(r, 0x07);
        else if (!all_long(list) && inline_saves) push_each(r, list);
        else store_multiple(r, 0x0F);
    } else if (c >= 4) {
        store_multiple(r, 0x0F);
    }
    int d = em_reglist(cpu, static_cast<std::uint16_t>(w & 0x7070), list) & 0x0F;
    if (d == 1) {
        push(r, list[0]);
    } else if (d == 2) {
        if (!all_long(list)) push_each(r, list);
        else store_multiple(r, (list[0] & 7) == 4 && (list[1] & 7) == 5 ? 0x30 : 0x70);
    } else if (d >= 3) {
        store_multiple(r, 0x70);
    }
    if (!(w & 0x0080)) return;
    // MACL, then MACH, through ER1.
    if (cpu != 4 && cpu != 5) em_fatal(r, 4678);
    for (int control : {3, 2}) {
        em_operand mac;
        mac.mode = static_cast<std::uint8_t>(ea_ctrl << 4 | control);
        run(r, row_stmac, 2, 2, mac, reg_operand(1));
        push(r, 0x21);
    }
}

void frame_allocation(em_run& r, std::uint32_t frame, std::uint16_t w) {
    if (frame == 0) return;
    int cpu = r.ctl->CPU;
    em_operand sp = reg_operand(7);
    std::int32_t size = static_cast<std::int32_t>(frame);
    if (cpu <= 1) {
        if (frame <= 6) {
            for (std::uint32_t k = 0; k < frame / 2; ++k) run(r, row_subs, 1, 2, imm_operand(2), sp);
            if (frame & 1) run(r, row_subs, 1, 2, imm_operand(1), sp);
            return;
        }
        int v = 0;
        while (v < 8 && !(w & (0x100u << v))) ++v;
        if (v == 8) v = 0;
        run(r, op_mov, 1, 2, imm_operand(size), reg_operand(v));
        run(r, op_sub, 1, 2, reg_operand(v), sp, frame);
        return;
    }
    if (frame <= 4) {
        run(r, row_subs, 2, 2, imm_operand(size), sp);
        return;
    }
    bool advanced = cpu == 3 || cpu == 5 || cpu == 7;
    if (!advanced) {
        run(r, op_sub, 1, 2, imm_operand(size), sp);
    } else if (frame <= 8) {
        std::int32_t rest = static_cast<std::int32_t>(frame % 4);
        run(r, row_subs, 2, 2, imm_operand(4), sp);
        run(r, row_subs, 2, 2, imm_operand(rest == 0 ? 4 : rest), sp);
    } else {
        run(r, op_sub, 2, 2, imm_operand(size), sp);
    }
}

}  // namespace

void em_h_entry(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    if (r.out.function_label == 0) em_fatal(r, 4684);
    em_function& fn = em_function_of(r, r.out.function_label);
    if (r.ctl->OPT == 1) fn.entry_location = em_location(r);
    const em_function f = fn;
    int cpu = r.ctl->CPU;
    bool wide_frame = cpu == 3 || cpu == 5 || cpu == 7;
    std::uint32_t frame = wide_frame ? static_cast<std::uint32_t>(f.ctmpsz) : (static_cast<std::uint32_t>(f.ctmpsz) & 0xFFFFu);
    if (cpu <= 3) saves_low(r, f.reglist);
    else saves_high(r, f.reglist);
    frame_allocation(r, frame, f.reglist);
}

}  // namespace emit
