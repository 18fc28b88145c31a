// Block copies between memory operands: structure assignment, structure
// arguments pushed onto the stack, doubles, and the block-move intrinsic.
//
//  - The block move uses EEPMOV, which copies from @ER5 to @ER6 with the
//    count in R4L (EEPMOV.B) or R4 (EEPMOV.W); the fixed registers are
//    cleared and their busy parts saved around it.
//  - The block copy uses one register move, unrolled moves, or a counted
//    loop (the loops only under the speed option's structure bit).
//  - The double move copies 8 bytes with a few register moves (only under
//    the same bit).
// Each declines (result 0) where it does not apply, so that the caller
// falls back to the run-time routines $MVN and $MV8.
#include "codegen/core/statements.h"
#include "codegen/expr/expr.h"

namespace {

constexpr std::uint8_t op_adds = 0x0B;
constexpr std::uint8_t op_subs = 0x1B;
constexpr std::uint8_t op_eepmov = 0x7B;
constexpr int speed_struct = 0x20;

bool narrow_pointer_class(const cg_run& run) { return run.cpu_class == 1 || run.cpu_class == 3; }

ea_rec* at(cg_run& run, int mode, std::uint8_t reg) { return mk_ea(run, mode, 0, reg, 0, 0); }
ea_rec* disp(cg_run& run, std::uint8_t reg, std::int32_t d) { return mk_ea(run, ea_disp, CMISC, reg, 0, d); }

// The register that holds an address (its pointer part).
std::uint8_t pointer_of(cg_run& run, std::uint8_t code) { return cg_pointer_code(run, ex_reg_number(code)); }

// Byte-aligned aggregates: the byte-aligned structure and the byte array.
bool byte_aligned(std::uint8_t ntype) {
    std::uint8_t c = ntype & 0xF8;
    return c == 0x60 || c == 0x80;
}

// The source's address in a register; on classes 1 and 3 the
// post-increment moves the whole ERn, so its upper half is claimed too.
struct source_address {
    std::uint8_t reg = 0;
    bool upper = false;
};

source_address source_address_of(cg_run& run, cg_node* source) {
    source_address a;
    a.reg = reg_for_node(run, source, 0, RG_POI, 1);
    std::uint8_t upper = ex_reg_part(RP_E, ex_reg_number(a.reg));
    if (narrow_pointer_class(run) && reg_state(run, upper) == 0) {
        GET_KNRG(run, upper);
        a.upper = true;
    }
    return a;
}

void release_source(cg_run& run, const source_address& a) {
    FRE_REG(run, a.reg);
    if (a.upper) FRE_REG(run, ex_reg_part(RP_E, ex_reg_number(a.reg)));
}

// ---------------------------------------------------------------------
// Block move
// ---------------------------------------------------------------------

// Moves an operand whose base or value register is one of R4-R6 into
// one of R0-R3; with a frame pointer, an operand based on it too. Besides
// a locked register, this is an address the copy's own operand loaded
// (a destination pointer brought back from its stack temporary): it has no
// value on record, so taking R4, R5 or R6 would not save it but overwrite
// it (the count in R4L over the low byte of a destination address in ER4).
// Its register is given up once the address has moved.
void clear_fixed(cg_run& run, cg_node* node, int indirect) {
    if (!node) return;
    code_info* ci = ci_of(node);
    if (ci && indirect) ci = ci->coddest;
    if (!ci || (ci->misc & NORESMISC)) return;
    std::uint16_t b = ea_base_reg(run, node, indirect, 1);
    bool fixed = b != no_reg && ex_reg_number(static_cast<std::uint8_t>(b)) >= 4 && ex_reg_number(static_cast<std::uint8_t>(b)) <= 6;
    const bool based = ci->kind != R_CONST && (ci->mode == ea_ind || ci->mode == ea_disp || ci->mode == ea_postinc || ci->mode == ea_predec);
    bool on_frame = run.fp_used && based && ex_reg_number(ci->reg) == ex_reg_number(run.fp_reg);
    const std::uint8_t old = ci->reg;
    const bool own = based && reg_slice_mask(old) != 0 && ex_reg_number(old) >= 4 && ex_reg_number(old) <= 6 &&
                     reg_state(run, old) == 1 && reg_held_unrecorded(run, old);
    if (!fixed && !on_frame && !own) return;
    const std::uint8_t holding = own ? reg_holding_part(run, old) : old;
    // The new register stays clear of the fixed ones.
    const int last = run.rm.last;
    if (run.rm.last > 3) run.rm.last = 3;
    ea_move_base(run, node, indirect);
    run.rm.last = last;
    if (own) FRE_REG(run, holding);
}

int block_move(cg_run& run, cg_node* source, cg_node* dest, std::uint32_t count, cg_node* count_node, int flag) {
    const int cls = run.cpu_class;
    if (!source) return 0;
    if (count == 0 && !count_node) return 0;
    if (count > 65535) return 0;
    if (cls == 0 && count > 255) return 0;

    // The fixed registers: R5 source, R6 destination, R4 count.
    const std::uint8_t rs = cg_pointer_code(run, 5);
    const std::uint8_t rd = cg_pointer_code(run, 6);
    const std::uint8_t rs_saved = cls == 0 ? ex_reg_part(RP_R, 5) : ex_reg_part(RP_ER, 5);
    const std::uint8_t rd_saved = cls == 0 ? ex_reg_part(RP_R, 6) : ex_reg_part(RP_ER, 6);
    const std::uint8_t r4 = ex_reg_part(RP_R, 4);

    if (dest) clear_fixed(run, dest, 0);
    else clear_fixed(run, source, 1);
    clear_fixed(run, source, 0);
    clear_fixed(run, count_node, 0);

    reg_busy_save save_s, save_c, save_d;
    reg_save_busy(run, rs_saved, save_s, 1);
    node_addr_to_reg(run, source, 0, rs, flag);

    reg_save_busy(run, r4, save_c, 1);
    int size;
    if (count_node) {
        size = cls == 0 ? 0 : 1;
        load_to_reg(run, count_node, size == 0 ? ex_reg_part(RP_L, 4) : r4, 1);
    } else {
        GET_KNRG(run, r4);
        size = count > 255 ? 1 : 0;
        ex_emit(run, op_mov, size, ex_imm(run, static_cast<std::int32_t>(count)), ex_reg(run, size ? r4 : ex_reg_part(RP_L, 4)));
    }

    reg_save_busy(run, rd_saved, save_d, 1);
    // EEPMOV leaves the destination register past the copy: a frame
    // pointer in it is saved around the move.
    const bool frame = run.fp_used && ex_reg_number(run.fp_reg) == 6;
    if (frame) ex_emit(run, op_push, cls == 0 ? 1 : 2, ex_reg(run, rd_saved), nullptr);
    if (dest) node_addr_to_reg(run, dest, 0, rd, flag);
    else node_addr_to_reg(run, source, 1, rd, flag);

    ex_emit(run, op_eepmov, size, nullptr, nullptr);
    cg_used_regs(run) |= 0x0070;
    run.frame.fixed_mask |= 0x0070;

    FRE_REG(run, rd);
    if (frame) ex_emit(run, op_pop, cls == 0 ? 1 : 2, ex_reg(run, rd_saved), nullptr);
    reg_restore_busy(run, rd_saved, save_d);
    if (count_node) FRE_REG(run, size == 0 ? ex_reg_part(RP_L, 4) : r4);
    else FRE_REG(run, r4);
    reg_restore_busy(run, r4, save_c);
    FRE_REG(run, rs);
    reg_restore_busy(run, rs_saved, save_s);
    return 1;
}

// ---------------------------------------------------------------------
// Block copy
// ---------------------------------------------------------------------

// A scratch register of a part kind; when none is free, one that the
// loop does not use (R5/ER5 first, its R5L for bytes) is saved with PUSH
// and used. The loop's source, destination and count registers (by
// register number) are never taken: the loop reads and steps them while
// the scratch holds the moved data.
struct scratch {
    std::uint8_t reg = 0;
    int pushed = -1;   // the number of the pushed register, -1 for none
};

constexpr int scratch_fallbacks[] = {5, 4, 6, 3, 2, 1, 0};

scratch pushed_scratch(cg_run& run, std::uint8_t kind, std::uint8_t rs, std::uint8_t rd, std::uint8_t rc) {
    scratch s;
    int n = -1;
    for (int candidate : scratch_fallbacks) {
        if (candidate != ex_reg_number(rs) && candidate != ex_reg_number(rd) && candidate != ex_reg_number(rc)) {
            n = candidate;
            break;
        }
    }
    const bool long_kind = kind == RP_ER;
    std::uint8_t whole = long_kind ? ex_reg_part(RP_ER, n) : ex_reg_part(RP_R, n);
    ex_emit(run, op_push, long_kind ? 2 : 1, ex_reg(run, whole), nullptr);
    s.pushed = n;
    s.reg = kind == RP_L ? ex_reg_part(RP_L, n) : whole;
    return s;
}

scratch take_scratch(cg_run& run, std::uint8_t kind, std::uint8_t rs, std::uint8_t rd, std::uint8_t rc) {
    scratch s;
    std::uint16_t r = get_reg_part(run, kind);
    if (r != no_reg) {
        s.reg = static_cast<std::uint8_t>(r);
        return s;
    }
    return pushed_scratch(run, kind, rs, rd, rc);
}

// The loop's counter: a new pointer register. When every register is
// held and none may be spilled (R0-R2 hold the destination's address,
// its copy and the source's, the others variables), one the loop does
// not use is saved with PUSH and used, as for the scratch.
scratch take_counter(cg_run& run, std::uint8_t rs, std::uint8_t rd) {
    scratch s;
    if (pointer_reg_obtainable(run)) {
        s.reg = GET_REG(run, RG_POI, nullptr);
        return s;
    }
    return pushed_scratch(run, static_cast<std::uint8_t>(cg_pointer_code(run, 0) & 0xF0), rs, rd, rs);
}

// The data register of an unrolled copy: a new one where a take finds or
// may spill one, else one the copy does not use, saved with PUSH (R0-R2
// hold the source's and destination's addresses and a value the copy must
// not disturb, the others variables).
scratch take_data(cg_run& run, std::uint16_t request, std::uint8_t kind, std::uint8_t rs, std::uint8_t rd) {
    scratch s;
    if (reg_obtainable(run, request)) {
        s.reg = GET_REG(run, request, nullptr);
        return s;
    }
    return pushed_scratch(run, kind, rs, rd, rs);
}

void drop_scratch(cg_run& run, const scratch& s) {
    if (s.pushed >= 0) {
        bool long_kind = (s.reg & 0xF0) == RP_ER;
        ex_emit(run, op_pop, long_kind ? 2 : 1,
                ex_reg(run, long_kind ? ex_reg_part(RP_ER, s.pushed) : ex_reg_part(RP_R, s.pushed)), nullptr);
    } else {
        FRE_REG(run, s.reg);
    }
}

// The single move of a 1-, 2- or 4-byte aggregate.
void single_move(cg_run& run, int mode, cg_node* source, std::uint32_t s, int flag) {
    const int size = s == 1 ? 0 : s == 2 ? 1 : 2;
    ea_rec* from = eval_ea(run, source, 0, 1);
    if (mode == 0) {
        std::uint8_t rt = GET_REG(run, ex_size_request(size), nullptr);
        ex_emit(run, op_mov, size, from, ex_reg(run, rt));
        ex_emit(run, op_mov, size, ex_reg(run, rt), ci_eval_ea(run, source, ci_of(source)->coddest, 1));
        FRE_REG(run, rt);
    } else if (s == 1) {
        // The byte goes to the lower address of the pushed word.
        std::uint8_t rt = GET_REG(run, RG_INT | RG_LOW, nullptr);
        ex_emit(run, op_mov, 0, from, ex_reg(run, ex_reg_part(RP_H, ex_reg_number(rt))));
        ex_emit(run, op_push, 1, ex_reg(run, rt), nullptr);
        FRE_REG(run, rt);
    } else {
        std::uint8_t rt = GET_REG(run, ex_size_request(size), nullptr);
        ex_emit(run, op_mov, size, from, ex_reg(run, rt));
        ex_emit(run, op_push, size, ex_reg(run, rt), nullptr);
        FRE_REG(run, rt);
    }
    if (flag) free_node_regs(run, source, 0);
}

// Stack room for a pushed copy of s (even) bytes.
void reserve_stack(cg_run& run, std::uint32_t s) {
    const std::uint8_t sp = cg_pointer_code(run, 7);
    if (run.cpu_class != 0) {
        ex_emit(run, op_sub, cg_pointer_size(run), ex_imm(run, static_cast<std::int32_t>(s)), ex_reg(run, sp));
        return;
    }
    if (s >= 2 && s <= 6) {
        for (std::uint32_t i = 0; i < s / 2; ++i) ex_emit(run, op_subs, 1, ex_imm(run, 2), ex_reg(run, sp));
        return;
    }
    std::uint8_t rt = GET_REG(run, RG_INT | RG_LOW, nullptr);
    ex_emit(run, op_mov, 1, ex_imm(run, -static_cast<std::int32_t>(s)), ex_reg(run, rt));
    std::uint32_t saved = run.pending_fpar;
    run.pending_fpar = static_cast<std::uint32_t>(-static_cast<std::int32_t>(s));
    ex_emit(run, op_add, 1, ex_reg(run, rt), ex_reg(run, sp));
    run.pending_fpar = saved;
    FRE_REG(run, rt);
    std::uint32_t& depth = cg_stack_depth(run);
    if (depth > 0xFFFFFFFFu - s) cg_error(run, 3202);
    depth += s;
    if (depth > run.stack_max) run.stack_max = depth;
}

// Unrolled moves of `step` bytes: MOV @Rs+,Rt (the last one @Rs unless
// more follows); MOV Rt,@(i,Rd).
void unrolled(cg_run& run, std::uint8_t rs, std::uint8_t rd, std::uint8_t rt, int size, std::uint32_t step,
              std::uint32_t bytes, bool more = false) {
    for (std::uint32_t i = 0; i < bytes; i += step) {
        bool last = i + step >= bytes && !more;
        ex_emit(run, op_mov, size, at(run, last ? ea_ind : ea_postinc, rs), ex_reg(run, rt));
        ex_emit(run, op_mov, size, ex_reg(run, rt), i == 0 ? at(run, ea_ind, rd) : disp(run, rd, static_cast<std::int32_t>(i)));
    }
}

void loop_label(cg_run& run, std::uint16_t label) { stm_label_out(run, lk_inner, label); }

void byte_loop(cg_run& run, std::uint8_t rs, std::uint8_t rd, std::uint32_t s) {
    const int psz = cg_pointer_size(run);
    scratch c = take_counter(run, rs, rd);
    const std::uint8_t rc = c.reg;
    scratch t = take_scratch(run, RP_L, rs, rd, rc);
    std::uint16_t label = label_new(run);
    ex_emit(run, op_mov, psz, ex_imm(run, static_cast<std::int32_t>(s)), ex_reg(run, rc));
    loop_label(run, label);
    ex_emit(run, op_mov, 0, at(run, ea_postinc, rs), ex_reg(run, t.reg));
    ex_emit(run, op_mov, 0, ex_reg(run, t.reg), at(run, ea_ind, rd));
    if (run.cpu_class == 0) {
        ex_emit(run, op_adds, 1, ex_imm(run, 1), ex_reg(run, rd));
        ex_emit(run, op_subs, 1, ex_imm(run, 1), ex_reg(run, rc));
        ex_emit(run, op_mov, 1, ex_reg(run, rc), ex_reg(run, rc));
    } else {
        ex_emit(run, op_inc, psz, ex_imm(run, 1), ex_reg(run, rd));
        ex_emit(run, op_dec, psz, ex_imm(run, 1), ex_reg(run, rc));
    }
    stm_branch_out(run, cc_bne, label);
    drop_scratch(run, t);
    drop_scratch(run, c);
}

void word_loop(cg_run& run, std::uint8_t rs, std::uint8_t rd, std::uint32_t s) {
    scratch c = take_counter(run, rs, rd);
    const std::uint8_t rc = c.reg;
    scratch t = take_scratch(run, RP_R, rs, rd, rc);
    std::uint16_t label = label_new(run);
    ex_emit(run, op_mov, 1, ex_imm(run, static_cast<std::int32_t>(s / 2)), ex_reg(run, rc));
    loop_label(run, label);
    ex_emit(run, op_mov, 1, at(run, ea_postinc, rs), ex_reg(run, t.reg));
    ex_emit(run, op_mov, 1, ex_reg(run, t.reg), at(run, ea_ind, rd));
    ex_emit(run, op_adds, 1, ex_imm(run, 2), ex_reg(run, rd));
    ex_emit(run, op_subs, 1, ex_imm(run, 1), ex_reg(run, rc));
    ex_emit(run, op_mov, 1, ex_reg(run, rc), ex_reg(run, rc));
    stm_branch_out(run, cc_bne, label);
    drop_scratch(run, t);
    drop_scratch(run, c);
}

void long_loop(cg_run& run, std::uint8_t rs, std::uint8_t rd, std::uint32_t s) {
    const int psz = cg_pointer_size(run);
    scratch c = take_counter(run, rs, rd);
    const std::uint8_t rc = c.reg;
    scratch t = take_scratch(run, RP_ER, rs, rd, rc);
    std::uint16_t label = label_new(run);
    ex_emit(run, op_mov, psz, ex_imm(run, static_cast<std::int32_t>(s / 4)), ex_reg(run, rc));
    loop_label(run, label);
    ex_emit(run, op_mov, 2, at(run, ea_postinc, rs), ex_reg(run, t.reg));
    ex_emit(run, op_mov, 2, ex_reg(run, t.reg), at(run, ea_ind, rd));
    if (narrow_pointer_class(run)) {
        ex_emit(run, op_inc, 1, ex_imm(run, 2), ex_reg(run, rd));
        ex_emit(run, op_inc, 1, ex_imm(run, 2), ex_reg(run, rd));
    } else {
        ex_emit(run, op_adds, 2, ex_imm(run, 4), ex_reg(run, pointer_of(run, rd)));
    }
    ex_emit(run, op_dec, psz, ex_imm(run, 1), ex_reg(run, rc));
    stm_branch_out(run, cc_bne, label);
    if (s % 4 != 0) {
        std::uint8_t w = ex_reg_part(RP_R, ex_reg_number(t.reg));
        ex_emit(run, op_mov, 1, at(run, ea_ind, rs), ex_reg(run, w));
        ex_emit(run, op_mov, 1, ex_reg(run, w), at(run, ea_ind, rd));
    }
    drop_scratch(run, t);
    drop_scratch(run, c);
}

int block_copy(cg_run& run, int mode, cg_node* source, std::uint32_t s, int flag) {
    const int cls = run.cpu_class;
    if (!source || !ci_of(source)) return 0;
    if (mode == 0 && !ci_of(source)->coddest) return 0;
    const bool bytes = byte_aligned(source->ntype);
    if ((bytes && s == 1) || (!bytes && s == 2) || (!bytes && s == 4 && cls != 0)) {
        single_move(run, mode, source, s, flag);
        return 1;
    }
    if (!(run.speed & speed_struct) || s == 0) return 0;

    const source_address src = source_address_of(run, source);
    const std::uint8_t rs = src.reg;

    std::uint8_t rd;
    if (mode == 0) {
        rd = reg_for_node(run, source, 1, RG_POI, 0);
    } else {
        s = (s + 1) & ~1u;
        reserve_stack(run, s);
        rd = GET_REG(run, RG_POI, nullptr);
        ex_emit(run, op_mov, cg_pointer_size(run), ex_reg(run, cg_pointer_code(run, 7)), ex_reg(run, rd));
    }

    if (bytes && s <= 3) {
        const scratch t = take_data(run, RG_CHA | RG_LOW, RP_L, rs, rd);
        unrolled(run, rs, rd, t.reg, 0, 1, s);
        drop_scratch(run, t);
    } else if (bytes) {
        byte_loop(run, rs, rd, s);
    } else if (cls == 0 && (s == 4 || s == 6)) {
        const scratch t = take_data(run, RG_INT | RG_LOW, RP_R, rs, rd);
        unrolled(run, rs, rd, t.reg, 1, 2, s);
        drop_scratch(run, t);
    } else if (cls == 0) {
        word_loop(run, rs, rd, s);
    } else if (s >= 6 && s <= 10) {
        const scratch t = take_data(run, RG_LNG, RP_ER, rs, rd);
        const std::uint8_t rt = t.reg;
        std::uint32_t longs = s / 4 * 4;
        unrolled(run, rs, rd, rt, 2, 4, longs, s % 4 != 0);
        if (s % 4 != 0) {
            ex_emit(run, op_mov, 1, at(run, ea_ind, rs), ex_reg(run, ex_reg_part(RP_R, ex_reg_number(rt))));
            ex_emit(run, op_mov, 1, ex_reg(run, ex_reg_part(RP_R, ex_reg_number(rt))), disp(run, rd, static_cast<std::int32_t>(longs)));
        }
        drop_scratch(run, t);
    } else {
        long_loop(run, rs, rd, s);
    }

    release_source(run, src);
    FRE_REG(run, rd);
    return 1;
}

// ---------------------------------------------------------------------
// Double move
// ---------------------------------------------------------------------

int double_move(cg_run& run, cg_node* source, int flag) {
    if (!(run.speed & speed_struct)) return 0;
    if (!source || !ci_of(source) || !ci_of(source)->coddest) return 0;
    const source_address src = source_address_of(run, source);
    const std::uint8_t rs = src.reg;
    std::uint8_t rd = reg_for_node(run, source, 1, RG_POI, flag);
    const bool words = run.cpu_class == 0;
    const int size = words ? 1 : 2;
    const std::int32_t step = words ? 2 : 4;
    // With every other register held (a returned double's area address in
    // R0 and its copy, the source's address, R3-R6 in webs) the moved data
    // go through one the copy does not use, saved with PUSH.
    const scratch t = take_data(run, ex_size_request(size), words ? RP_R : RP_ER, rs, rd);
    const std::uint8_t rt = t.reg;
    for (std::int32_t o = 0; o < 8; o += step) {
        bool last = o + step >= 8;
        ex_emit(run, op_mov, size, at(run, last ? ea_ind : ea_postinc, rs), ex_reg(run, rt));
        ex_emit(run, op_mov, size, ex_reg(run, rt), o == 0 ? at(run, ea_ind, rd) : disp(run, rd, o));
    }
    drop_scratch(run, t);
    release_source(run, src);
    FRE_REG(run, rd);
    return 1;
}

} // namespace

cg_copy_routines ex_copy_routines() {
    cg_copy_routines r;
    r.copy = &block_copy;
    r.move = &block_move;
    r.move_double = &double_move;
    return r;
}
