// The end of a function: which registers the entry saves, the frame check
// against the address range, the function's row, and the exit code (return
// label, frame release, restores, frame pointer, return instruction), with
// the stack switch of interrupt functions.
#include "codegen/core/services.h"

#include <bit>
#include <cstdint>

namespace {

// Numbers of the run-time routines that save and restore registers, one pair for functions with a
// frame pointer and one for those without. The pairs must stay matched: intr_mac_save calls the
// restoring routine and marks its saving partner as used.
constexpr std::uint16_t fp_regsv = 0xC05F, fp_regld = 0xC060, sp_regsv = 0xC061, sp_regld = 0xC062;


void emit(cg_run& run, std::uint8_t opcode, int size, ea_rec* a, ea_rec* b) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, a, b));
}
ea_rec* reg(cg_run& run, std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }
ea_rec* imm(cg_run& run, std::int32_t v) { return mk_ea(run, ea_imm, CMISC, 0, 0, v); }
// Register number n as the 16-bit (class 0) or the 32-bit code.
std::uint8_t whole(const cg_run& run, int n) {
    return static_cast<std::uint8_t>((run.cpu_class == 0 ? 0x20 : 0x80) | n);
}
// A pointer register: 16 bits on classes 0, 1 and 3.
std::uint8_t pointer_reg(const cg_run& run, int n) {
    return static_cast<std::uint8_t>((cg_wide_class(run.cpu_class) ? 0x80 : 0x20) | n);
}

int bits(std::uint32_t v) { return std::popcount(v); }

func_row& row_of(cg_run& run) { return run.funcs[static_cast<std::size_t>(run.frame.row)]; }

// Address width of the stack-switch offset and of a jump address.
std::int32_t address_value(const cg_run& run, std::uint32_t v) {
    // The cut also turns a negative offset into its wrapped address: 0xFFFFFFFE becomes 0xFFFE on
    // the 16-bit classes and 0xFFFFFE on class 2.
    if (run.cpu_class == 2) return static_cast<std::int32_t>(v & 0xFFFFFF);
    if (run.cpu_class == 4) return static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(v & 0xFFFF);
}

// The limit is in bytes. On the wide classes it follows the MOD setting, and a value outside 1 to
// 4 gets the same 0x8000 as the other classes.
std::uint32_t frame_limit(const cg_run& run) {
    if (!cg_wide_class(run.cpu_class)) return 0x8000;
    switch (run.ctl->MOD) {
    case 1: return 0x80000;
    case 2: return 0x800000;
    case 3: return 0x8000000;
    case 4: return 0x80000000u;
    default: return 0x8000;
    }
}

// The part of the save mask that an interrupt function's scratch registers
// or the register-save routine leave to single restores.
std::uint16_t scratch_part(const cg_run& run) {
    if (run.cpu_class != 0) return 0x0303;
    return run.stack_args_only ? 0x0001 : 0x0003;
}

// Within this field 0x04 says that a stack symbol is given and 0x10 that an offset is given. Kinds
// 0x04 and 0x14 switch through register 1, so reg_save_set must leave that register out of the
// ordinary saves.
std::uint8_t switch_kind(const intr_record& r) { return r.flags & 0x1C; }

} // namespace

// In a save mask, bit i stands for the low half of register i and bit 8 + i for its high half.
// Both together become one pop of the whole register: 0x0404 gives a single pop of code 0x82. Bits
// 7 and 15 are ignored, so marks kept there cause no pop. The order has to be the reverse of the
// pushes, hence the direction flag.
void pop_regs(cg_run& run, bool descending, std::uint16_t mask) {
    for (int k = 0; k <= 6; ++k) {
        int i = descending ? 6 - k : k;
        bool low = mask & (1u << i), high = mask & (1u << (8 + i));
        if (low && high) emit(run, op_pop, 2, reg(run, static_cast<std::uint8_t>(0x80 | i)), nullptr);
        else if (low) emit(run, op_pop, 1, reg(run, static_cast<std::uint8_t>(0x20 | i)), nullptr);
        else if (high) emit(run, op_pop, 1, reg(run, static_cast<std::uint8_t>(0x40 | i)), nullptr);
    }
}

// Widens a mask so that its registers can be restored in runs. With a count pointer it only plans
// and reports the number of halves; with null it emits the restores. The result is stable when fed
// back in, so func_exit's restores, made from the stored mask, group exactly as reg_save_set
// planned and counted them.
std::uint16_t save_runs(cg_run& run, std::uint16_t mask, int* count) {
    std::uint16_t m = mask & 0x7F7F;
    std::uint16_t upper = m & 0x7070, lower = m & 0x0F0F;
    bool upper_run = false, lower_run = false;
    if (bits(upper) > 2) {
        // A run takes whole registers from 4 upwards, so unused halves are filled in: 0x5010
        // touches registers 4 and 6 and becomes 0x7070, while 0x3010 becomes 0x3030.
        upper = (upper & 0x4040) ? 0x7070 : 0x3030;
        upper_run = true;
    }
    if (bits(lower) > 2) {
        // Folds both halves together to see which registers take part, since the possible runs
        // depend on registers and not on halves.
        std::uint16_t regs = static_cast<std::uint16_t>((lower | (lower >> 8)) & 0x0F);
        bool r3 = regs & 0x08;
        bool single = run.speed & 0x01;
        switch (bits(regs)) {
        // Registers 0 and 1, or 2 and 3, form a run by themselves. Other pairs must be widened
        // over the gap: 0 and 2 take 0x0707. A pair of 3 with 0 or 1 needs all four registers,
        // which is done only when the speed bit is clear.
        case 2:
            if (regs == 0x03) lower = 0x0303, lower_run = true;
            else if (regs == 0x0C) lower = 0x0C0C, lower_run = true;
            else if (!r3) lower = 0x0707, lower_run = true;
            else if (!single) lower = 0x0F0F, lower_run = true;
            break;
        case 3:
            // With the speed bit set, three halves in three registers that include register 3 stay
            // single restores rather than growing to all four registers.
            if (!(single && bits(lower) == 3 && r3)) {
                lower = r3 ? 0x0F0F : 0x0707;
                lower_run = true;
            }
            break;
        default:
            lower = 0x0F0F;
            lower_run = true;
            break;
        }
    }
    if (!count) {
        // The restores, upper group first.
        for (auto [group, is_run] : {std::pair{upper, upper_run}, std::pair{lower, lower_run}}) {
            if (!group) continue;
            if (is_run)
                emit(run, 0x35, 2, mk_ea(run, ea_postinc, 0, 0x87, 0, 0), mk_ea(run, ea_reglist, 0, 0, 0, group));
            else
                pop_regs(run, true, group);
        }
    }
    std::uint16_t result = upper | lower;
    if (count) *count = bits(result);
    return result;
}

// Decides the saves once for the whole function. The mask, the count and the scratch register go
// into the frame state, where the exit code reads them, and the function's row receives the mask
// and sizes. It must therefore run before any release or restore is emitted.
void reg_save_set(cg_run& run) {
    frame_state& f = run.frame;
    std::uint16_t used = 0;
    for (int i = 0; i <= 6; ++i) {
        std::uint16_t w = f.usage_var[static_cast<std::size_t>(i)];
        if (w & 0x00FF) used |= static_cast<std::uint16_t>(1u << i);
        if (w & 0xFF00) used |= static_cast<std::uint16_t>(1u << (8 + i));
        // Registers the function's code destroyed, a called routine's among them.
        if (run.used_registers & (1u << i))
            used |= static_cast<std::uint16_t>((1u << i) | (run.cpu_class != 0 ? 1u << (8 + i) : 0));
    }
    std::uint16_t mask = used;
    if (f.attribute & 0x08) mask = 0x7F7F;
    // Tested after 0x08, so when both attributes are set the function saves nothing.
    if (f.attribute & 0x10) mask = 0;
    // Register 0 is dropped, and register 1 too unless class 0 passes its arguments on the stack
    // only. Interrupt functions get the used ones back further down.
    if (run.cpu_class != 0) mask &= 0xFCFC;
    else mask &= run.stack_args_only ? 0x00FE : 0x00FC;
    // Register 6 is then the frame pointer, which func_exit pops by itself after the other
    // registers.
    if (run.fp_used) mask &= 0x3F3F;
    int count = bits(mask & 0x7FFE);

    // The run-time routines handle a fixed set, so more than two saves grow to that whole set. On
    // class 1, 0x1C00 becomes 0x7C7C with 10 halves, or 0x3C3C with 8 when there is a frame
    // pointer.
    if (run.cpu_class <= 2 && !(run.speed & 0x01) && count > 2) {
        if (run.cpu_class != 0) mask = 0x7C7C, count = 10;
        else if (run.stack_args_only) mask = 0x007E, count = 6;
        else mask = 0x007C, count = 5;
        if (run.fp_used) {
            mask &= 0x3F3F;
            count -= run.cpu_class == 0 ? 1 : 2;
        }
    }

    std::uint32_t frame_size = static_cast<std::uint32_t>(-static_cast<std::int64_t>(f.codtmof)) + f.temp_size;
    f.scratch = -1;
    // The bound of 6 must agree with func_exit, which releases larger class 0 frames through
    // f.scratch and smaller ones by steps of 2. A register that is saved anyway is preferred, the
    // highest first.
    if (run.cpu_class == 0 && frame_size > 6) {
        for (int n = run.fp_used ? 5 : 6; n >= 2 && f.scratch < 0; --n)
            if (mask & (1u << n)) f.scratch = n;
        if (f.scratch < 0) {
            f.scratch = run.fp_used ? 5 : 6;
            if (!(f.attribute & 0x10)) {
                mask |= static_cast<std::uint16_t>(1u << f.scratch);
                ++count;
            }
        }
        // The mark tells the entry which register allocates the frame; a
        // function that saves nothing is marked too, else its entry would
        // take R0 and overwrite the first argument.
        mask |= static_cast<std::uint16_t>(1u << (8 + f.scratch));
    }

    int save_bytes_extra = 0;
    if (f.interrupt) {
        std::uint16_t scratch = used & scratch_part(run);
        // The stack switch pushes and pops register 1 itself for these kinds, so saving it here as
        // well would be double work.
        if (f.stack_switched && (switch_kind(*f.intr) == 0x04 || switch_kind(*f.intr) == 0x14))
            scratch &= static_cast<std::uint16_t>(~0x0202);
        mask |= scratch;
        count = bits(mask & 0x7F7F);
        // On class 0 the high byte may hold the frame register mark, which is not a saved register
        // and must not be counted.
        if (run.cpu_class == 0) count = bits(mask & 0x007F);
    }
    bool mac = (run.cpu_class == 3 || run.cpu_class == 4) && f.mac_used && f.interrupt;
    // MACH and MACL go to the stack through ER1: ER1 is saved before them
    // and restored after them, else the interrupted code loses it.
    if (mac) mask |= 0x0202;
    if (run.cpu_class == 3 || run.cpu_class == 4) {
        // With an allocation, saved registers may change places to form runs.
        if (run.ctl->OPT != 0) reg_save_group(run, mask);
        mask = save_runs(run, mask, &count);
    }
    if (mac) {
        // Set only after save_runs, which strips bit 7. It tells intr_mac_save to restore the two
        // control registers, whose 8 bytes are added to the saved size.
        mask |= 0x0080;
        save_bytes_extra = 8;
    }
    f.save_mask = mask;
    f.save_count = count;

    // The frame against the address range.
    std::uint64_t limit = frame_limit(run);
    std::uint64_t params = f.param_end ? f.param_end : std::uint64_t{f.linksz} + f.hidden_slot;
    std::uint64_t saved = std::uint64_t(count) * 2 + save_bytes_extra;
    std::uint64_t s = std::uint64_t{frame_size} + saved;
    // With a frame pointer the parameters and the frame are checked separately. Without one, the
    // parameters, frame, saves and deepest pushes must fit the limit together.
    if (run.fp_used) {
        if (params - 1 > limit - 1 || s > limit) cg_error(run, 3202);
    } else if (params - 1 + s + run.stack_max > limit - 1) {
        cg_error(run, 3202);
    }
    // On the normal-mode types the entry allocates the frame and the exit
    // releases it by a 16-bit immediate, signed: the automatic variables and
    // temporaries stay below the limit even where the saved registers beside
    // them would let the whole frame reach it.
    if (!cg_wide_class(run.cpu_class) && frame_size > limit - 1) cg_error(run, 3202);

    func_row& r = row_of(run);
    r.save_mask = mask;
    r.save_size = static_cast<std::uint8_t>(saved);
    r.frame_size = frame_size;
    r.expr_count = run.expno;
    r.flags = 0;
    r.link = 0;
    if (f.hidden_slot) {
        r.flags |= 0x80;
        r.link = f.linksz;
    }
    if (f.interrupt) r.flags |= f.stack_switched ? 0x60 : 0x40;
    if (!run.function_calls) r.flags |= 0x10;
    if (f.attribute & 0x10) r.flags |= 0x04;
    r.generated = true;
}

// Emits the restores for the stored save mask, which reg_save_set must have filled. Classes 3 and
// 4 use register runs; the others use single pops or the run-time routine.
void intr_mac_save(cg_run& run) {
    frame_state& f = run.frame;
    std::uint16_t mask = f.save_mask;
    if (mask & 0x0080) {
        // Each value comes off the stack into register 1 and moves on from there, so this has to
        // come before register 1 gets its own value back.
        for (std::uint8_t mac_reg : {std::uint8_t{2}, std::uint8_t{3}}) {
            emit(run, op_pop, 2, reg(run, 0x81), nullptr);
            emit(run, 0x39, 2, reg(run, 0x81), mk_ea(run, ea_ctrl, 0, mac_reg, 0, 0));
        }
    }
    if (run.cpu_class == 3 || run.cpu_class == 4) {
        save_runs(run, mask, nullptr);
        return;
    }
    std::uint16_t words = run.cpu_class == 0 ? (mask & 0x007F) : (mask & 0x7F7F);
    std::uint16_t e = words & scratch_part(run);
    bool single = run.speed & 0x01;
    // The routine does not restore the scratch registers, so they do not count towards the three
    // that make a call worthwhile. Class 0 with mask 0x007F has seven registers, two of them
    // scratch, and the remaining five go to the routine.
    int rest = bits(words) - (single ? 0 : bits(e));
    if (single || rest < 3) {
        if (words) pop_regs(run, false, words);
        return;
    }
    if (e) pop_regs(run, false, e);
    bool fp = run.fp_used;
    emit(run, op_jsr, 0, rt_ea(run, fp ? fp_regld : sp_regld), nullptr);
    // The entry calls the matching save routine.
    std::uint16_t save = fp ? fp_regsv : sp_regsv;
    rt_set_used(run.rt_used_unit, save);
    rt_set_used(run.rt_used_function, save);
    // reg_save_set set this flag for a function without calls; the save and restore routines are
    // calls, so it no longer holds.
    row_of(run).flags &= static_cast<std::uint8_t>(~0x10);
}

// Phase 0 emits the switch to the interrupt stack; any other phase switches back and emits the
// final transfer of control. The old stack pointer is kept in the top slot of the new stack, so
// both phases must agree on the kind.
void intr_frame(cg_run& run, int phase) {
    frame_state& f = run.frame;
    const intr_record& info = *f.intr;
    bool wide = cg_wide_class(run.cpu_class);
    std::uint8_t kind = switch_kind(info);
    bool switches = info.flags & 0x02;
    std::uint8_t sp = run.sp_reg;
    int psize = cg_pointer_size(run);
    run.stack_untracked = true;
    if (phase == 0) {
        if (!switches) {
            run.stack_untracked = false;
            return;
        }
        std::uint16_t symbol = (info.flags & 0x04) ? info.stack_symbol : 0;
        std::int32_t offset = (info.flags & 0x10) ? address_value(run, info.stack_offset) : 0;
        f.intr_pushed = wide ? 4 : 2;
        std::uint16_t sym_misc = symbol ? LMISC : 0;
        switch (kind) {
        case 0x04:
        case 0x14: {
            // Register 1 is pushed while the old stack is still in use, so the exit can pop it
            // only after switching back. The byte count in intr_pushed grows with it.
            if (!(f.attribute & 0x10)) {
                emit(run, op_push, run.cpu_class == 0 ? 1 : 2, reg(run, whole(run, 1)), nullptr);
                f.intr_pushed += run.cpu_class == 0 ? 2 : 4;
            }
            std::uint8_t r1 = pointer_reg(run, 1);
            emit(run, op_mov, psize, mk_ea(run, ea_abs, sym_misc, 0, symbol, 0), reg(run, r1));
            if (kind == 0x14) {
                if (run.cpu_class == 0) {
                    // Class 0 adds the offset in two byte steps, low byte first: 0x1234 adds 0x34
                    // and then 0x12.
                    emit(run, op_add, 0, imm(run, offset & 0xFF), reg(run, 0x01));
                    emit(run, 0x0E, 0, imm(run, (offset >> 8) & 0xFF), reg(run, 0x11));
                } else {
                    emit(run, op_add, psize, imm(run, offset), reg(run, r1));
                }
            }
            // The old stack pointer is stored through register 1 before the stack pointer is
            // overwritten, otherwise the way back would be lost.
            emit(run, op_mov, psize, reg(run, sp), mk_ea(run, ea_predec, 0, r1, 0, 0));
            emit(run, op_mov, psize, reg(run, r1), reg(run, sp));
            break;
        }
        case 0x0C:
        case 0x10:
        case 0x1C: {
            // The new stack address is a constant here, so no register is needed. The pointer's
            // slot is taken off beforehand: offset 0x100 with 2-byte pointers gives 0xFE, which is
            // both where the old pointer is stored and the new stack pointer.
            std::int32_t at = address_value(run, static_cast<std::uint32_t>(offset - (wide ? 4 : 2)));
            std::uint16_t misc = static_cast<std::uint16_t>(sym_misc | CMISC);
            emit(run, op_mov, psize, reg(run, sp), mk_ea(run, ea_abs, misc, 0, symbol, at));
            emit(run, op_mov, psize, mk_ea(run, ea_imm, misc, 0, symbol, at), reg(run, sp));
            break;
        }
        default:
            cg_error(run, 4607);
        }
        run.stack_untracked = false;
        return;
    }
    if (switches) {
        switch (kind) {
        case 0x04:
        case 0x14:
            // The top slot holds the old stack pointer. It has to be loaded first, because
            // register 1 lies on the old stack.
            emit(run, op_mov, psize, mk_ea(run, ea_ind, 0, sp, 0, 0), reg(run, sp));
            if (!(f.attribute & 0x10)) emit(run, op_pop, run.cpu_class == 0 ? 1 : 2, reg(run, whole(run, 1)), nullptr);
            break;
        case 0x0C:
        case 0x10:
        case 0x1C:
            emit(run, op_mov, psize, mk_ea(run, ea_ind, 0, sp, 0, 0), reg(run, sp));
            break;
        default:
            cg_error(run, 4607);
        }
    }
    run.stack_untracked = false;
    // The first matching flag wins: a trap, a jump to a symbol, a jump to an address, and
    // otherwise the plain interrupt return. Only the low four bits of the trap number are used.
    if (info.flags & 0x01) {
        emit(run, op_trapa, 0, imm(run, info.trap & 0x0F), nullptr);
    } else if (info.flags & 0x40) {
        emit(run, op_jmp, 0, mk_ea(run, ea_abs, LMISC, 0, info.jump_symbol, 0), nullptr);
    } else if (info.flags & 0x20) {
        emit(run, op_jmp, 0, mk_ea(run, ea_abs, CMISC, 0, 0, address_value(run, info.jump_address)), nullptr);
    } else {
        emit(run, 0x56, 0, nullptr, nullptr);
    }
}

// Undoes the entry in reverse: frame, saved registers, frame pointer, then the return. The stack
// must be level when it starts, else error 4610 is raised.
void func_exit(cg_run& run) {
    frame_state& f = run.frame;
    if (f.return_label) out_code(run, oc_append, &mk_code(run, op_label, lk_inner, f.return_label, nullptr, nullptr));
    reg_save_set(run);
    if (run.stack_offset != 0) cg_error(run, 4610);
    // The exit's own stack movements must not count towards the function's deepest stack, so the
    // value is kept here and put back at the end.
    std::uint32_t deepest = run.stack_max;
    run.noc_state = true;
    // The entry allocated the frame; the release takes it back.
    const std::uint32_t a = row_of(run).frame_size;
    run.stack_offset = a;
    const std::uint8_t sp = run.sp_reg;
    // Small frames are released by steps of 2 and 4: 6 bytes take one of each, 8 bytes take two
    // steps of 4, and an empty frame emits nothing.
    if (run.cpu_class != 0 && a < (cg_wide_class(run.cpu_class) ? 9u : 5u)) {
        if (a & 3) emit(run, 0x0B, 2, imm(run, 2), reg(run, 0x87));
        for (std::uint32_t i = 0; i < a / 4; ++i) emit(run, 0x0B, 2, imm(run, 4), reg(run, 0x87));
    } else if (run.cpu_class != 0) {
        emit(run, op_add, cg_pointer_size(run), imm(run, static_cast<std::int32_t>(a)), reg(run, sp));
    } else if (a >= 7) {
        // The scratch register may be overwritten here because its saved value is popped only
        // afterwards, by intr_mac_save.
        auto n = static_cast<std::uint8_t>(0x20 | f.scratch);
        emit(run, op_mov, 1, imm(run, static_cast<std::int32_t>(a)), reg(run, n));
        emit(run, op_add, 1, reg(run, n), reg(run, sp));
    } else {
        for (std::uint32_t i = 0; i < a / 2; ++i) emit(run, 0x0B, 1, imm(run, 2), reg(run, sp));
    }
    intr_mac_save(run);
    run.stack_offset = 0;
    if (run.fp_used) emit(run, op_pop, cg_pointer_size(run), reg(run, run.fp_reg), nullptr);
    if (f.interrupt) intr_frame(run, 1);
    else emit(run, 0x54, 0, nullptr, nullptr);
    run.noc_state = false;
    run.stack_offset = 0;
    run.stack_max = deepest;
}
