// The record builder: instruction and pseudo-operation records with their
// checks (sizes per CPU class, stack tracking, address masking, register
// forms), operands from the operand pool, run-time routine operands and
// label numbers.
#include "codegen/core/gen.h"

namespace {

// mk_code picks one of these by run.ctl->MOD on CPU classes other than 0, 1 and 3, for 16, 20, 24,
// 28 and 32 address bits. A MOD outside 0 to 4 falls back to the first entry.
constexpr std::uint32_t address_masks[5] = {0xFFFF, 0xFFFFF, 0xFFFFFF, 0xFFFFFFF, 0xFFFFFFFF};

int reg_number(std::uint8_t reg_code) { return reg_code & 0x0F; }

// True for an immediate that is a plain number, so its value can be used now. With a label the
// final value is not known here. A null operand gives false, so callers need no test of their own.
bool imm_constant_only(const ea_rec* e) {
    return e && ea_mode_of(*e) == ea_imm && (e->misc & CMISC) && !(e->misc & LMISC);
}

// Sign-extends v from `bits` (16, 24 or 32).
std::int32_t sign_extend(std::int32_t v, int bits) {
    // Returning early also avoids a shift by 32, which is undefined for a 32-bit operand.
    if (bits >= 32) return v;
    std::uint32_t mask = (1u << bits) - 1;
    // With 24 bits, 0x00FFFFFE has bit 23 set, so the upper byte is filled and the result is -2.
    std::uint32_t u = static_cast<std::uint32_t>(v) & mask;
    if (u & (1u << (bits - 1))) u |= ~mask;
    return static_cast<std::int32_t>(u);
}

void stack_add(cg_run& run, std::uint32_t c) {
    // The room left is compared before adding, because the unsigned sum would wrap and look small.
    if (run.stack_offset > 0xFFFFFFFFu - c) cg_error(run, 3202);
    run.stack_offset += c;
}

// Follows how far SP has moved down: stack_offset rises on a push or a subtraction from SP and
// falls on a pop or an addition. mk_code calls this after fixing the operands, so a stack-relative
// operand is adjusted with the depth before its own instruction.
void track_stack(cg_run& run, const pcode_rec& r) {
    // An interrupt function's stack switch moves SP to another stack.
    if (run.stack_untracked) return;
    int size = pcode_size(r);
    // Size codes 0, 1 and 2 stand for byte, word and long, so a long push at depth 8 gives depth
    // 12.
    std::uint32_t c = size == 0 ? 0 : (size == 1 ? 2 : 4);
    const ea_rec* a = r.op1;
    const ea_rec* b = r.op2;
    auto is_sp = [](const ea_rec* e, int mode) { return e && ea_mode_of(*e) == mode && reg_number(e->reg) == 7; };
    if (r.opcode == op_push) {
        stack_add(run, c);
    } else if (r.opcode == op_pop) {
        run.stack_offset -= c;
    } else if (r.opcode == op_mov && (is_sp(b, ea_predec) || is_sp(a, ea_postinc))) {
        if (size == 0) cg_error(run, 4629);
        if (is_sp(b, ea_predec)) stack_add(run, c);
        if (is_sp(a, ea_postinc)) run.stack_offset -= c;
    } else if (is_sp(b, ea_reg)) {
        bool sized = size == 1 || size == 2;
        if (imm_constant_only(a)) {
            std::uint32_t e = static_cast<std::uint32_t>(a->value);
            switch (r.opcode) {
            case op_add:
                if (!sized) cg_error(run, 4629);
                // Unsigned arithmetic also handles a negative constant: ADD.W #-4 at depth 8
                // subtracts 0xFFFFFFFC, which wraps to 12. This relies on mk_code having
                // sign-extended the immediate to the operation's size.
                run.stack_offset -= e;
                break;
            case op_sub:
                if (!sized) cg_error(run, 4629);
                stack_add(run, e);
                break;
            case op_inc:
            case op_dec:
                if (size == 0) break;   // INC.B and DEC.B never touch the tracking
                if (run.cpu_class == 0 || e != 2) cg_error(run, 4629);
                if (r.opcode == op_inc) run.stack_offset -= e;
                else stack_add(run, e);
                break;
            case 0x0B:   // ADDS
            case 0x1B:   // SUBS
                // A step of 2 is accepted on every class and a step of 4 on all but class 0; other
                // amounts give 4629.
                if (!(e == 2 || (e == 4 && run.cpu_class != 0))) cg_error(run, 4629);
                if (r.opcode == 0x0B) run.stack_offset -= e;
                else stack_add(run, e);
                break;
            default:
                cg_error(run, 4629);
            }
        } else if (r.opcode == op_inc || r.opcode == op_dec) {
            if (size != 0) cg_error(run, 4629);
        } else if (!(a && ea_mode_of(*a) == ea_reg && r.opcode == op_add && sized)) {
            cg_error(run, 4629);
        }
    }
    // The high-water mark is taken once per instruction, after its whole effect on SP.
    if (run.stack_offset > run.stack_max) run.stack_max = run.stack_offset;
}

// Bit of a register part in a register-use word.
std::uint16_t use_bit(std::uint8_t reg_code) {
    switch (reg_code >> 4) {
    case 0x0: return 0x01;
    case 0x1: return 0x02;
    case 0x2: return 0x04;
    case 0x4: return 0x08;
    default: return 0x10;
    }
}

// Adds the record's registers to the function's usage words, then makes the register table forget
// what the record may have changed. Operands are visited in order, so `last` describes op2 when
// that is a register or a counted base, and otherwise op1.
void note_registers(cg_run& run, const pcode_rec& r) {
    const int base_number = reg_number(run.frame_base);
    bool byte_record = pcode_size(r) == 0;
    int last = 0;   // 1 register operand, 2 base register
    std::uint8_t last_reg = 0;
    bool auto_modify = false;
    for (const ea_rec* e : {r.op1, r.op2}) {
        if (!e) continue;
        int mode = ea_mode_of(*e);
        int n = reg_number(e->reg);
        if (mode == ea_predec || mode == ea_postinc) auto_modify = true;
        if (mode == ea_reg) {
            if (n < 8) {
                run.reg_use[static_cast<std::size_t>(n)] |= use_bit(e->reg);
                if (byte_record) run.reg_mask |= static_cast<std::uint8_t>(1u << n);
            }
            last = 1;
            last_reg = e->reg;
        } else if ((mode == ea_ind || mode == ea_predec || mode == ea_postinc || mode == ea_disp) && n < base_number) {
            std::uint16_t bit = (e->reg >> 4) <= 1 ? 0x01 : use_bit(e->reg);
            if ((run.cpu_class == 1 || run.cpu_class == 3) && (mode == ea_ind || mode == ea_disp)) bit |= 0x40;
            run.reg_use[static_cast<std::size_t>(n)] |= bit;
            run.reg_mask |= static_cast<std::uint8_t>(1u << n);
            last = 2;
        }
    }
    // The use of the operands is already noted above; these opcodes skip only the forgetting.
    switch (r.opcode) {
    case op_cmp: case op_jmp: case op_jsr: case 0x63: case op_pop: case op_push: case 0x77:
        return;
    default:
        break;
    }
    if (last == 2 || auto_modify) wrg_forget_variables(run);
    else if (last == 1) wrg_forget_part(run, last_reg);
}

} // namespace

// The variable allocator takes this over.
void rv_note_store(cg_run&, std::uint16_t) {}

// Fills the single record run.building and returns a reference to it, so the next call overwrites
// the result and the caller must pass it on first. Operands are changed in place: stack offsets
// are added and constants narrowed. An operand needed in two records must therefore be copied with
// ea_dup, or its stack offset would be added twice.
pcode_rec& mk_code(cg_run& run, std::uint8_t opcode, int size, std::uint32_t param, ea_rec* op1,
                   ea_rec* op2) {
    pcode_rec& r = run.building;
    r = pcode_rec();
    r.opcode = opcode;
    switch (opcode) {
    case op_section:
        r.kind = static_cast<std::uint16_t>(size);
        // The whole number: sections run up to 259.
        r.label = static_cast<std::uint16_t>(param);
        return r;
    case op_bbgn:
    case op_bend:
    case op_entry:
        return r;
    case op_label:
        if (size == 0 && param > 0xC100) {
            r.kind = lk_short;
        } else {
            r.kind = static_cast<std::uint16_t>(size);
            // Control may reach this label from elsewhere, so the register contents known so far
            // no longer hold. The short labels above leave the table as it is.
            if (!run.tracking_off) wrg_clear(run);
        }
        r.label = static_cast<std::uint16_t>(param);
        return r;
    case op_branch:
        r.expno = run.expno;
        r.kind = static_cast<std::uint16_t>(size);
        r.label = static_cast<std::uint16_t>(param);
        return r;
    default:
        break;
    }
    if (opcode > 0x7F) cg_error(run, 4627);
    r.expno = run.expno;
    // The variants become the plain opcode plus a flag before sizes and tracking are worked out,
    // so the later steps test for op_mov and op_add alone.
    switch (opcode) {
    case op_mov_rep: r.opcode = op_mov; r.flags |= PF_REP; break;
    case op_mov_del: r.opcode = op_mov; r.flags |= PF_DEL; break;
    case op_mov_uad: r.opcode = op_mov; r.flags |= PF_UAD; break;
    case op_add_uad: r.opcode = op_add; r.flags |= PF_UAD; break;
    default: break;
    }
    if (r.opcode == op_jsr) {
        run.function_calls = true;
        if (op1 && (op1->misc & ST0MISC)) r.flags |= PF_ST0;
    }
    if (run.pending_fpar) {
        pcode_set_fpar(r, run.pending_fpar);
        r.flags |= PF_FPA;
    }
    if (run.noc_state) r.flags |= PF_NOC;

    int size_bits = op_size_flags(r.opcode, run.cpu_class, size);
    if (size_bits < 0) cg_error(run, 4627);
    r.flags = static_cast<std::uint16_t>(r.flags | size_bits);
    int rsize = size_bits >> 4;

    // Without a frame pointer, stack operands are addressed from SP, which moves during the
    // function. A temporary at offset -6 with 10 bytes on the stack becomes @(4,R7).
    if (!run.fp_used) {
        if (op1 && ea_mode_of(*op1) == ea_imm && (op1->misc & UMISC))
            op1->value = static_cast<std::int32_t>(static_cast<std::uint32_t>(op1->value) + run.stack_offset);
        for (ea_rec* e : {op1, op2}) {
            if (e && ea_mode_of(*e) == ea_disp && (e->misc & UMISC)) {
                if (reg_number(e->reg) != 7) cg_error(run, 4627);
                e->value = static_cast<std::int32_t>(static_cast<std::uint32_t>(e->value) + run.stack_offset);
            }
        }
    }
    if (imm_constant_only(op1)) {
        // Keeps the constant as the signed value of its size: 0xFF in a byte operation becomes -1.
        if (rsize == 0) op1->value = static_cast<std::int8_t>(op1->value);
        else if (rsize == 1) op1->value = static_cast<std::int16_t>(op1->value);
    }
    if ((r.opcode == op_jmp || r.opcode == op_jsr) && op1 && ea_mode_of(*op1) == ea_abs)
        op1->misc &= static_cast<std::uint16_t>(~(SMISC | ESZMISC));

    bool narrow = run.cpu_class == 0 || run.cpu_class == 1 || run.cpu_class == 3;
    for (ea_rec* e : {op1, op2}) {
        if (!e) continue;
        int mode = ea_mode_of(*e);
        if (mode == ea_abs) {
            std::uint32_t mask = narrow ? 0xFFFF : address_masks[run.ctl->MOD >= 0 && run.ctl->MOD <= 4 ? run.ctl->MOD : 0];
            std::uint32_t v = static_cast<std::uint32_t>(e->value);
            // Beside a label the constant is a signed distance, so with mask 0xFFFF the value
            // 0xFFFE becomes -2. Without one it is an address and is only cut: 0x12345 becomes
            // 0x2345.
            if (e->misc & LMISC) {
                std::uint32_t top = (mask >> 1) + 1;
                v = (v & top) ? (v | ~mask) : (v & mask);
            } else {
                v &= mask;
            }
            e->value = static_cast<std::int32_t>(v);
            // The SMISC mark survives only in byte operations, and where it does, ESZMISC is
            // dropped, so an absolute operand leaves here with at most one of the two.
            if (rsize != 0) e->misc &= static_cast<std::uint16_t>(~SMISC);
            if (narrow || (e->misc & SMISC)) e->misc &= static_cast<std::uint16_t>(~ESZMISC);
        } else if (mode == ea_disp && (e->misc & CMISC)) {
            e->value = sign_extend(e->value, narrow ? 16 : (run.cpu_class == 2 ? 24 : 32));
        }
        if (mode == ea_ind || mode == ea_predec || mode == ea_postinc || mode == ea_disp) {
            int part = e->reg >> 4;
            if (run.cpu_class == 0) {
                if (part != 0x2) cg_error(run, 4627);
            } else if (run.cpu_class == 1 || run.cpu_class == 3) {
                if (part != 0x2 && part != 0x8) cg_error(run, 4627);
                // Classes 1 and 3 accept a word or a long base but record the long form, so 0x23
                // becomes 0x83. note_registers runs later and sees the rewritten code.
                e->reg = static_cast<std::uint8_t>(0x80 | reg_number(e->reg));
            } else if (part != 0x8) {
                cg_error(run, 4627);
            }
        }
    }
    if (run.volatile_state || (op1 && (op1->misc & VMISC)) || (op2 && (op2->misc & VMISC))) r.flags |= PF_VOL;
    // The low flag bits hold the operand count, which pcode_release relies on to return the
    // operands to the pool.
    if (op2) r.flags |= 2;
    else if (op1) r.flags |= 1;
    r.op1 = op1;
    r.op2 = op2;
    track_stack(run, r);
    if (!run.tracking_off) note_registers(run, r);
    // A move marked PF_DEL reports its store only when it is volatile, so this test must come
    // after PF_VOL is set.
    if (r.opcode == op_mov && op2 && (op2->misc & REPMISC) && (!(r.flags & PF_DEL) || (r.flags & PF_VOL)))
        rv_note_store(run, op2->regvar);
    return r;
}

// Clears the operand, then copies only the misc bits, label and value that the mode can use, so
// callers may pass more than applies.
void set_ea(cg_run& run, ea_rec& e, int mode, std::uint16_t misc, std::uint8_t reg, std::uint16_t label,
            std::int32_t value) {
    e = ea_rec();
    e.mode = static_cast<std::uint8_t>(mode << 4);
    std::uint16_t keep = misc & ST0MISC;
    switch (mode) {
    case ea_reg: case ea_ind: case ea_predec: case ea_postinc: case ea_ctrl:
        e.misc = static_cast<std::uint16_t>(keep | (misc & VMISC));
        e.reg = reg;
        return;
    case ea_imm:
        e.misc = misc & 0x429E;
        if (misc & LMISC) e.label = label;
        if (misc & CMISC) e.value = value;
        return;
    case ea_abs: {
        e.misc = static_cast<std::uint16_t>(keep | (misc & (VMISC | LMISC | CMISC)));
        if (misc & LMISC) e.label = label;
        if (misc & CMISC) e.value = value;
        std::uint16_t l = (misc & LMISC) ? label : 0;
        // Labels above label_limit and stack-relative operands get no area test; an operand
        // without a label is tested as label 0.
        if (l <= run.label_limit && !(misc & UMISC)) e.misc |= abs_area_test(run, e.misc, l, e.value);
        return;
    }
    case ea_memind:
        e.misc = static_cast<std::uint16_t>(keep | (misc & VMISC) | LMISC);
        e.label = label;
        return;
    case ea_disp: {
        e.reg = reg;
        e.misc = static_cast<std::uint16_t>(misc & (ST0MISC | REPMISC | OFFMISC | VMISC | LMISC | UMISC));
        if (misc & LMISC) {
            e.label = label;
            if ((misc & CMISC) || value != 0 || (misc & UMISC)) {
                e.value = value;
                e.misc |= CMISC;
            }
        } else if (value != 0 || (misc & UMISC)) {
            e.value = value;
            e.misc |= CMISC;
        } else {
            e.mode = ea_ind << 4;   // @(0,Rn) is @Rn
            e.misc &= static_cast<std::uint16_t>(~(LMISC | CMISC));
        }
        // A stack-relative displacement keeps its long form: its final value
        // is known only to the output pass, which chooses the form and
        // takes the bytes back from the count through the location stream.
        if (cg_wide_class(run.cpu_class) && !(e.misc & (LMISC | UMISC)) && (e.misc & CMISC) &&
            e.value >= -0x8000 && e.value <= 0x7FFF && ea_mode_of(e) == ea_disp)
            e.misc |= ESZMISC;
        return;
    }
    case ea_pcrel:
        if (value < -128 || value > 127) cg_error(run, 4628);
        e.misc = CMISC;
        e.value = value;
        return;
    case ea_reglist:
        e.misc = static_cast<std::uint16_t>(CMISC | (misc & VMISC));
        e.value = value;
        return;
    default:
        return;
    }
}

// Takes the operand from the pool, which gets it back through pcode_release; an empty pool gives
// 3021.
ea_rec* mk_ea(cg_run& run, int mode, std::uint16_t misc, std::uint8_t reg, std::uint16_t label,
              std::int32_t value) {
    ea_rec* e = run.ea_pool.get();
    if (!e) cg_error(run, 3021);
    set_ea(run, *e, mode, misc, reg, label, value);
    // A stack temporary's offset (UMISC) is below the frame base by design:
    // the output pass adds the frame to it.
    if (ea_mode_of(*e) == ea_disp && reg_number(e->reg) == 7 && (e->misc & CMISC) && !(e->misc & (LMISC | UMISC)) &&
        e->value < 0)
        cg_error(run, 4645);
    return e;
}

ea_rec* ea_dup(cg_run& run, const ea_rec& e) {
    ea_rec* d = run.ea_pool.get();
    if (!d) cg_error(run, 3021);
    *d = e;
    return d;
}

// Builds the operand for a run-time routine and records the effects of calling it, so it should be
// used only where the call is really emitted. With a top register of 1, R0 and R1 are marked used
// and fixed and their known contents forgotten; 15 means no register is affected.
ea_rec* rt_ea(cg_run& run, std::uint16_t label) {
    if (!rt_label_valid(label)) cg_error(run, 4626);
    rt_set_used(run.rt_used_unit, label);
    rt_set_used(run.rt_used_function, label);
    ea_rec* e = mk_ea(run, ea_abs, LMISC, 0, label, 0);
    run.function_calls_routine = true;
    int top = rt_clobber(label, run.cpu_class);
    if (top != 15) {
        for (int n = top; n >= 0; --n) {
            run.used_registers |= static_cast<std::uint16_t>(1u << n);
            // The routine's registers are tied to their numbers: the save
            // regrouping and the variable register moves leave them.
            run.frame.fixed_mask |= static_cast<std::uint16_t>(1u << n);
            wrg_forget_part(run, static_cast<std::uint8_t>((run.cpu_class == 0 ? 0x20 : 0x80) | n));
        }
    }
    return e;
}

std::uint16_t label_new(cg_run& run) {
    ++run.label_counter;
    if (run.label_counter > run.label_limit) cg_error(run, 3016);
    return static_cast<std::uint16_t>(run.label_counter);
}

// Short labels are numbered apart from those of label_new; zero in slabel_last means none has been
// given out. The limit is tested before the increment, since 0x10000 would be cut to 0 in the
// 16-bit result.
std::uint16_t slabel_new(cg_run& run) {
    if (run.slabel_last == 0) {
        run.slabel_last = slabel_first;
    } else {
        if (run.slabel_last >= 0xFFFF) cg_error(run, 4644);
        ++run.slabel_last;
    }
    return static_cast<std::uint16_t>(run.slabel_last);
}

void pcode_release(cg_run& run, pcode_rec& r) {
    int count = pcode_count(r);
    if (count == 3) cg_error(run, 4614);
    ea_rec* ops[2] = {count >= 1 ? r.op1 : nullptr, count == 2 ? r.op2 : nullptr};
    // For this opcode op1 is returned whatever the count says.
    if (r.opcode == op_bbsr) ops[0] = r.op1;
    for (ea_rec* e : ops)
        if (e && run.ea_pool.put(e) != 0) cg_error(run, 4615);
    // Clearing the pointers keeps a second release of the same record from returning its operands
    // twice.
    r.op1 = r.op2 = nullptr;
}
