// Stack temporaries, stack arguments of a call and the assignment move.
#include "codegen/core/gen.h"

#include <cstdio>

namespace {

constexpr std::uint16_t label_mvn = 0xC050;   // $MVN: block move, R0 source, R1 destination, R2 size
constexpr std::uint16_t label_mv8 = 0xC04F;   // $MV8: 8-byte move
constexpr std::uint8_t op_subs = 0x1B;

void emit(cg_run& run, std::uint8_t opcode, int size, ea_rec* a, ea_rec* b) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, a, b));
}
ea_rec* reg_ea(cg_run& run, std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }
ea_rec* imm(cg_run& run, std::int32_t v) { return mk_ea(run, ea_imm, CMISC, 0, 0, v); }

void push_reg(cg_run& run, std::uint8_t code) {
    emit(run, op_push, (code & 0xF0) == RP_ER ? 2 : 1, reg_ea(run, code), nullptr);
}

void call_routine(cg_run& run, std::uint16_t label) { emit(run, op_jsr, 0, rt_ea(run, label), nullptr); }

// A 16-bit (low half) scratch register for a move through memory.
std::uint8_t word_register(cg_run& run) { return GET_REG(run, RG_INT | RG_LOW, nullptr); }

// The byte size of an aggregate rounded up to even; 3202 when it cannot be.
std::uint32_t even_size(cg_run& run, std::uint32_t size) {
    if (size == 0xFFFFFFFFu) cg_error(run, 3202);
    return (size + 1) & ~1u;
}

// A destination address that the copy brought back itself (the return
// area's pointer, loaded from its stack temporary into R0 when R3-R6 hold
// variables) has no value on record: taking register 0 for the source's
// address cannot spill it, and overwrites it. Where the source allows, the
// destination goes to register 1 first (reg_conflict's order 2); when the
// source is based on register 1 neither order keeps both (return tab[i]
// with the entry's address in ER1 copied tab[i] onto itself and left the
// caller's structure as it was), so the destination's address moves first
// to a register of its own. Returns that register, or no_reg when the
// address stays where it is.
std::uint16_t destination_off_r0(cg_run& run, code_info* dest, std::uint8_t r0) {
    if (dest->mode != ea_ind && dest->mode != ea_disp) return no_reg;
    const std::uint8_t old = dest->reg;
    if (reg_slice_mask(old) == 0 || (old & 0x0F) != (r0 & 0x0F) || (old & 0x0F) >= reg_alloc_count) return no_reg;
    if (reg_state(run, old) != 1 || !reg_held_unrecorded(run, old)) return no_reg;
    const std::uint8_t holding = reg_holding_part(run, old);
    const std::uint8_t fresh = GET_REG(run, RG_POI, nullptr);
    emit(run, op_mov, cg_pointer_size(run), reg_ea(run, cg_pointer_code(run, old & 0x0F)), reg_ea(run, fresh));
    dest->reg = fresh;
    FRE_REG(run, holding);
    return fresh;
}

// Source and destination addresses into the fixed registers 0 and 1 of
// the pointer part, in the order that keeps each operand's base intact.
void addresses_to_fixed(cg_run& run, cg_node* source, code_info* dest) {
    std::uint16_t r0 = reg_code_for(run, source, 3);
    std::uint16_t r1 = reg_code_for(run, source, 4);
    int order = reg_conflict(run, ci_of(source), dest, &r0, &r1, 0);
    std::uint16_t moved = no_reg;
    if (order != 2) {
        moved = destination_off_r0(run, dest, static_cast<std::uint8_t>(r0));
        if (moved != no_reg) order = reg_conflict(run, ci_of(source), dest, &r0, &r1, 0);
    }
    if (order == 2) {
        GET_KNRG(run, static_cast<std::uint8_t>(r1));
        ea_to_reg(run, dest, static_cast<std::uint8_t>(r1));
        node_addr_to_reg(run, source, 0, static_cast<std::uint8_t>(r0), 1);
    } else {
        node_addr_to_reg(run, source, 0, static_cast<std::uint8_t>(r0), 1);
        GET_KNRG(run, static_cast<std::uint8_t>(r1));
        ea_to_reg(run, dest, static_cast<std::uint8_t>(r1));
    }
    if (moved != no_reg) FRE_REG(run, static_cast<std::uint8_t>(moved));
}

// The fixed-register copy through a run-time routine; the destination is
// then @R0.
std::uint16_t routine_copy(cg_run& run, cg_node* source, code_info* dest, std::uint16_t label, std::uint32_t size) {
    addresses_to_fixed(run, source, dest);
    std::uint8_t r0 = static_cast<std::uint8_t>(reg_code_for(run, source, 3));
    std::uint8_t r1 = static_cast<std::uint8_t>(reg_code_for(run, source, 4));
    std::uint8_t r2 = 0;
    if (label == label_mvn) {
        r2 = static_cast<std::uint8_t>(reg_code_for(run, source, 5));
        GET_KNRG(run, r2);
        emit(run, op_mov, cg_pointer_size(run), imm(run, static_cast<std::int32_t>(size)), reg_ea(run, r2));
        FRE_REG(run, r2);
    }
    FRE_REG(run, r0);
    FRE_REG(run, r1);
    call_routine(run, label);
    // A destination whose address register was spilled to give the
    // routine its fixed registers stays reached through the saved
    // address: its old register holds something else now.
    if (!ci_address_saved(dest)) ci_set_ea(dest, R_EA, 0, ea_ind, 0, r0, 0, 0);
    return r0;
}

} // namespace

std::int32_t GT_temp(cg_run& run, std::uint32_t bytes) {
    reg_manager& rm = run.rm;
    if (rm.temp_offset != 0 && bytes >= rm.temp_offset) cg_error(run, 3202);
    rm.temp_offset -= bytes;
    std::int32_t t = static_cast<std::int32_t>(rm.temp_offset);
    if (t < static_cast<std::int32_t>(rm.temp_lowest)) rm.temp_lowest = rm.temp_offset;
    // The frame's temporary area covers everything below the locals.
    std::int64_t below = std::int64_t{run.frame.codtmof} - t;
    if (below > std::int64_t{run.frame.temp_size}) run.frame.temp_size = static_cast<std::uint32_t>(below);
    if (run.pass_word & 0x00800000) std::printf("GT_temp(%d):%d\n", static_cast<int>(bytes), static_cast<int>(t));
    return t;
}

void make_temp(cg_run& run, cg_node* node) {
    std::uint8_t r0 = cg_pointer_code(run, 0);
    code_info* ci = ci_of(node);
    code_info* d = ci ? ci->coddest : nullptr;
    if (d && !(d->misc & NORESMISC) && (d->mode == ea_ind || d->mode == ea_abs || d->mode == ea_disp)) {
        node_addr_to_reg(run, node, 1, r0, 0);
        return;
    }
    std::uint32_t size = even_size(run, type_bytes(run, node));
    std::int32_t t = GT_temp(run, size);
    GET_KNRG(run, r0);
    emit(run, op_mov, cg_pointer_size(run), mk_ea(run, ea_imm, UMISC | CMISC, 0, 0, t), reg_ea(run, r0));
    emit(run, op_add, cg_pointer_size(run), reg_ea(run, cg_pointer_code(run, run.frame_base & 0x0F)), reg_ea(run, r0));
}

void push_args(cg_run& run, cg_node* arg) {
    const int tc = type_class(run, arg);
    const bool cls0 = run.cpu_class == 0;
    if (tc <= 3) {
        std::uint8_t r;
        if (is_const_ea(arg) && ci_of(arg)->cnst == 0) {
            free_node_regs(run, arg, 0);
            r = word_register(run);
            emit(run, op_sub, 1, reg_ea(run, r), reg_ea(run, r));
        } else if (tc <= 1) {
            r = word_register(run);
            emit(run, op_mov, 0, eval_ea(run, arg, 0, 1), reg_ea(run, static_cast<std::uint8_t>(RP_L | (r & 0x0F))));
            free_node_regs(run, arg, 0);
        } else {
            r = static_cast<std::uint8_t>(GET_KNRG2(run, arg, RG_LOW, 1));
        }
        push_reg(run, r);
        FRE_REG(run, r);
        return;
    }
    if (tc <= 6) {
        if (!cls0) {
            std::uint8_t r = static_cast<std::uint8_t>(GET_KNRG2(run, arg, RG_LNG, 1));
            push_reg(run, r);
            FRE_REG(run, r);
            return;
        }
        std::uint8_t r = word_register(run);
        for (std::uint16_t sel : {std::uint16_t{0x202}, std::uint16_t{0x201}}) {
            emit(run, op_mov, 1, eval_ea(run, arg, 0, sel), reg_ea(run, r));
            push_reg(run, r);
        }
        FRE_REG(run, r);
        free_node_regs(run, arg, 0);
        return;
    }
    if (tc == 7) {
        if (!cls0) {
            std::uint8_t r = GET_REG(run, RG_LNG, nullptr);
            for (std::uint16_t sel : {std::uint16_t{0x304}, std::uint16_t{0x300}}) {
                emit(run, op_mov, 2, eval_ea(run, arg, 0, sel), reg_ea(run, r));
                push_reg(run, r);
            }
            FRE_REG(run, r);
        } else {
            std::uint8_t r = word_register(run);
            for (std::uint16_t sel : {std::uint16_t{0x306}, std::uint16_t{0x304}, std::uint16_t{0x302}, std::uint16_t{0x300}}) {
                emit(run, op_mov, 1, eval_ea(run, arg, 0, sel), reg_ea(run, r));
                push_reg(run, r);
            }
            FRE_REG(run, r);
        }
        free_node_regs(run, arg, 0);
        return;
    }
    // Aggregates. A one-byte structure is its word's high byte: the byte at
    // the lower address.
    if (type_bytes(run, arg) == 1) {
        std::uint8_t r = word_register(run);
        emit(run, op_mov, 0, eval_ea(run, arg, 0, 1), reg_ea(run, static_cast<std::uint8_t>(RP_H | (r & 0x0F))));
        free_node_regs(run, arg, 0);
        push_reg(run, r);
        FRE_REG(run, r);
        return;
    }
    std::uint32_t size = even_size(run, type_bytes(run, arg));
    if (blk_copy(run, 1, arg, size, 1)) return;
    std::uint8_t sp = cg_pointer_code(run, 7);
    if (!cls0) {
        emit(run, op_sub, cg_pointer_size(run), imm(run, static_cast<std::int32_t>(size)), reg_ea(run, sp));
    } else if (size < 7) {
        for (std::uint32_t i = 0; i < size / 2; ++i) emit(run, op_subs, 1, imm(run, 2), reg_ea(run, sp));
    } else {
        std::uint8_t w = word_register(run);
        emit(run, op_mov, 1, imm(run, -static_cast<std::int32_t>(size)), reg_ea(run, w));
        std::uint32_t saved = run.pending_fpar;
        run.pending_fpar = static_cast<std::uint32_t>(-static_cast<std::int32_t>(size));
        emit(run, op_add, 1, reg_ea(run, w), reg_ea(run, sp));
        run.pending_fpar = saved;
        FRE_REG(run, w);
        if (run.stack_offset > 0xFFFFFFFFu - size) cg_error(run, 3202);
        run.stack_offset += size;
        if (run.stack_offset > run.stack_max) run.stack_max = run.stack_offset;
    }
    std::uint8_t r0 = cg_pointer_code(run, 0), r1 = cg_pointer_code(run, 1), r2 = cg_pointer_code(run, 2);
    node_addr_to_reg(run, arg, 0, r0, 1);
    GET_KNRG(run, r1);
    emit(run, op_mov, cg_pointer_size(run), reg_ea(run, sp), reg_ea(run, r1));
    GET_KNRG(run, r2);
    emit(run, op_mov, cg_pointer_size(run), imm(run, static_cast<std::int32_t>(size)), reg_ea(run, r2));
    call_routine(run, label_mvn);
    FRE_REG(run, r0);
    FRE_REG(run, r1);
    FRE_REG(run, r2);
}

std::uint16_t move_ea(cg_run& run, cg_node* source, code_info* dest, int mode, std::uint8_t opcode) {
    const int tc = type_class(run, source);
    // The copy routines write to the source's own destination record.
    const bool own_dest = ci_of(source) && ci_of(source)->coddest == dest;
    if (tc == 8) {
        // The structure's own size: a byte-aligned structure of odd size
        // has no padding byte behind it that a copy may overwrite.
        std::uint32_t size = type_bytes(run, source);
        const cm_control* ctl = run.ctl ? run.ctl : cm_ctl;
        if (own_dest && ctl && ctl->EMV == 1 && size >= 2 && blk_move(run, source, nullptr, size, nullptr, 0))
            return no_reg;
        if (own_dest && blk_copy(run, 0, source, size, 0)) return no_reg;
        return routine_copy(run, source, dest, label_mvn, size);
    }
    if (tc == 7) {
        if (own_dest && move_double(run, source, 0)) return no_reg;
        return routine_copy(run, source, dest, label_mv8, 8);
    }
    const int size = reg_class(run, source);
    std::uint8_t store = mode == 2 ? static_cast<std::uint8_t>(op_mov_rep) : opcode;
    // A register destination (the function's result register, a register
    // variable): the value is loaded into the register it wants, which is
    // normally that very register, and is then there already; no move onto
    // itself follows. The result register's record keeps naming it.
    const bool to_register = dest->mode == ea_reg && dest->kind == R_RTEMP;
    // Taking the value's register may have spilled the one that held the
    // destination's address (every other register busy, csmith seed
    // 3005912): the address comes back into a register before the store,
    // which is given back after it, as the destination record then names
    // the value's register.
    std::uint8_t address_back = 0xFF;
    auto dest_address_back = [&] {
        if (!own_dest || !ci_address_saved(dest)) return;
        BACK_DB(run, source, 1);
        address_back = dest->reg;
    };
    auto store_unless_there = [&](std::uint8_t r) {
        dest_address_back();
        if (dest->mode != ea_reg || dest->reg != r) emit(run, store, size, reg_ea(run, r), ci_eval_ea(run, source, dest, 1));
    };
    std::uint8_t r;
    if (run.cpu_class == 0 && tc >= 4 && tc <= 6) {
        // Through one 16-bit register, high word first.
        bool zero = is_const_ea(source) && ci_of(source)->cnst == 0;
        r = GET_REG(run, RG_RST | RG_INT | RG_LOW, source);
        if (zero) emit(run, op_sub, 1, reg_ea(run, r), reg_ea(run, r));
        for (std::uint16_t sel : {std::uint16_t{0x201}, std::uint16_t{0x202}}) {
            if (!zero) emit(run, op_mov, 1, eval_ea(run, source, 0, sel), reg_ea(run, r));
            dest_address_back();
            emit(run, store, 1, reg_ea(run, r), ci_eval_ea(run, source, dest, sel));
        }
        free_node_regs(run, source, 0);
    } else if (is_const_ea(source) && ci_of(source)->cnst == 0) {
        free_node_regs(run, source, 0);
        r = GET_REG(run, RG_RST, source);
        emit(run, op_sub, size, reg_ea(run, r), reg_ea(run, r));
        store_unless_there(r);
    } else {
        r = static_cast<std::uint8_t>(GET_KNRG2(run, source, RG_RST, 1));
        if (r == 0xFF) cg_error(run, 4634);
        store_unless_there(r);
    }
    if (address_back != 0xFF) FRE_REG(run, address_back);
    if (!to_register) ci_set_ea(dest, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    return r;
}
