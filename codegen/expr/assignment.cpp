// The assignment operator: which side is evaluated first, which registers
// are pre-assigned so that the value lands in its destination without an
// extra move, the short forms the optimizer's register allocation allows,
// and what the assignment yields as a value.
//
// Values that fit a register go through a register (the register road);
// doubles, structures, and longs and floats on CPU class 0 are moved
// memory to memory (the memory road), by the source's own handler or by
// the core's move routine with its block copies.
#include "codegen/expr/expr.h"

namespace {

bool has_result(const code_info* ci) { return !(ci->misc & NORESMISC); }

// The record a run-time routine left for the destination it wrote through
// the address in its argument register: the value at that register.
bool routine_wrote_through(const code_info& written) {
    return written.kind == R_EA && written.mode == ea_ind && has_result(&written) && reg_slice_mask(written.reg) &&
           ex_reg_number(written.reg) < reg_alloc_count;
}

bool narrow_pointer_class(const cg_run& run) { return run.cpu_class == 1 || run.cpu_class == 3; }

// A register part of a scratch register the node does not own any more:
// freed when it is still held.
void release(cg_run& run, std::uint16_t reg) {
    if (reg == no_reg) return;
    std::uint8_t r = static_cast<std::uint8_t>(reg);
    if (reg_slice_mask(r) && ex_reg_number(r) < reg_alloc_count && reg_state(run, r) == 1) FRE_REG(run, r);
}

// The base or value register that a record's operand holds as a scratch
// (state 1), or no_reg.
std::uint16_t held_register(cg_run& run, const code_info* ci) {
    if (!ci || (ci->misc & NORESMISC)) return no_reg;
    if (ci->kind == R_CONST || ci->kind == R_REG || ci->kind >= R_STACK) return no_reg;
    if (ci->mode != ea_reg && ci->mode != ea_ind && ci->mode != ea_disp) return no_reg;
    if (!reg_slice_mask(ci->reg) || ex_reg_number(ci->reg) >= reg_alloc_count || reg_state(run, ci->reg) != 1) return no_reg;
    return ci->reg;
}

bool is_assignment_source(std::uint8_t code) { return ex_is_assign_op(code); }

// A parameter's entry copy: the register variable takes the parameter from
// its own home (the argument register or the stack slot it arrived in).
// The optimizer marks the copy as reading its target, since both sides name
// the parameter, but the source never reads the variable's register, so
// the value may be loaded straight into it.
bool reads_own_home(const cg_node* dst, const cg_node* src) {
    return cg_code(dst) == N_ID && cg_code(src) == N_ID && src->nnlreg == 0 && dst->nnlreg != 0 &&
           src->nsytb == dst->nsytb;
}

// The node that wrote the source's value into the destination through the
// register `reg` and holds that register as its result: the source itself,
// or, below commas and unary pluses (which hand their destination on to
// their value operand and keep no result of their own), that operand.
// nullptr when no such node holds it.
cg_node* destination_writer(cg_run& run, cg_node* src, std::uint16_t reg) {
    for (cg_node* n = src; n; ) {
        if (held_register(run, ci_of(n)) == reg && reg_held_by(run, n) == reg) return n;
        const std::uint8_t code = cg_code(n);
        if (code == N_COMMA) {
            cg_node* x = cg_child(n);
            n = x ? cg_next(x) : nullptr;
        } else if (code == N_PLUS) {
            n = cg_child(n);
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

// The move of the source into the destination record, which the core's
// move routine rewrites to the register that holds the value; the
// destination's own operand is given back to its record afterwards.
struct moved {
    code_info dest;          // the destination's operand before the move
    std::uint16_t value;     // the register the move left the value in (state 1), or no_reg
};

moved move_into(cg_run& run, cg_node* src, cg_node* dst, int mode) {
    code_info* dci = ci_of(dst);
    // A destination address spilled while the source was computed (a
    // run-time routine's fixed registers took its register) comes back
    // into a register before the store.
    if (ci_address_saved(dci)) BACK_DB(run, dst, 0);
    moved m{*dci, no_reg};
    std::uint16_t r = move_ea(run, src, dci, mode, op_mov);
    if (dci->mode == ea_reg && dci->kind == R_RTEMP && r != no_reg) m.value = r;
    else if (r != no_reg) release(run, r);
    // A copy that needed the destination's address register spilled it
    // (a block copy that found every other register busy took it for its
    // data; the run-time routine's fixed registers took it): the
    // destination is reached through the saved address now, and its old
    // register holds the copied data or the routine's operand.
    if (ci_address_saved(dci) && m.dest.mode != ci_mode_spilled) m.dest = *dci;
    *dci = m.dest;
    return m;
}

} // namespace

int asg_direct(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* dst = cg_child(node);
    cg_node* src = cg_next(dst);
    code_info* dci = ci_of(dst);
    code_info* sci = ci_of(src);
    if ((node->nrflg & 0x18) == 0x18) cg_error(run, 4608);
    const int tc = type_class(run, node);
    const int cls = run.cpu_class;

    if (node->nrflg & 0x08) {
        if (cg_code(dst) == N_ID) gen_exp(run, dst);
        // A leaf never computes into a destination: its mark would only
        // stay because nobody looked at it.
        const bool leaf = cg_code(src) == N_ID || cg_code(src) == N_CONST;
        if (!leaf) src->nrflg |= 0x08;
        gen_exp(run, src);
        if (!leaf && (src->nrflg & 0x08)) {
            if (cg_code(dst) == N_B_QUALIF) {
                free_node_regs(run, src, 0);
            } else if (!has_result(sci)) {
                if (ci->context != NO_CONTEXT) cg_error(run, 4608);
            } else {
                ci_copy_ea(sci, ci);
            }
            return 1;
        }
        if (cg_code(dst) != N_ID) gen_exp(run, dst);
        return 0;
    }

    gen_exp(run, src);
    dst->nrflg |= 0x10;
    gen_exp(run, dst);
    if (!(dst->nrflg & 0x10) || !(tc < 4 || (tc < 7 && cls != 0))) return 0;
    if (dci->mode != ea_predec) cg_error(run, 4608);
    std::uint8_t upper = 0;
    const bool claim_upper = narrow_pointer_class(run);
    if (claim_upper) {
        upper = static_cast<std::uint8_t>(RP_E | ex_reg_number(dci->reg));
        GET_KNRG(run, upper);
        cg_used_regs(run) |= static_cast<std::uint16_t>(1u << ex_reg_number(dci->reg));
    }
    std::uint8_t r;
    if ((sci->kind == R_RTEMP || sci->kind == R_REG) && sci->mode == ea_reg) {
        r = sci->reg;
    } else {
        std::uint16_t k = GET_KNRG2(run, src, RG_RST, 1);
        if (k == no_reg) cg_error(run, 4608);
        r = static_cast<std::uint8_t>(k);
    }
    ea_rec* to = eval_ea(run, dst, 0, 1);
    to->misc = static_cast<std::uint16_t>(to->misc | (dci->misc & VMISC));
    ex_emit(run, op_mov, reg_class(run, node), ex_reg(run, r), to);
    ci_set_ea(ci, R_RTEMP, tc < 6, ea_reg, 0, r, 0, 0);
    free_node_regs(run, dst, 0);
    if (claim_upper) FRE_REG(run, upper);
    return 1;
}

void gen_assign(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* dst = cg_child(node);
    cg_node* src = cg_next(dst);
    code_info* dci = ci_of(dst);
    code_info* sci = ci_of(src);
    const bool ra = !not_allocated(run);
    const int cls = run.cpu_class;
    const std::uint8_t ctx = ci->context;

    // 1. The direct form into a bit field.
    bool direct_tried = false;
    if (ra && cg_code(dst) == N_B_QUALIF && (node->nrflg & 0x08) && ctx == NO_CONTEXT) {
        node->nbitv &= static_cast<std::uint16_t>(~1u);
        src->nbitv &= static_cast<std::uint16_t>(~1u);
        direct_tried = true;
    }

    // 2. A one-bit assignment goes through the carry.
    if (node->nbitv & 1) {
        gen_exp(run, dst);
        gen_exp(run, src);
        bf_assign_bit(run, node);
        return;
    }

    // 3. A bit-field destination: the store inserts the value.
    if (cg_code(dst) == N_B_QUALIF) {
        const int direct = direct_tried ? asg_direct(run, node) : -1;
        if (direct == 1) return;
        if (direct < 0) {
            if (dci->codflg & SRAC) {
                gen_exp(run, dst);
                gen_exp(run, src);
            } else {
                gen_exp(run, src);
                gen_exp(run, dst);
            }
        }
        if (ctx != NO_CONTEXT) {
            gen_store(run, dst, src, 1);
            ci_copy_ea(sci, ci);
        } else {
            gen_store(run, dst, src, 0);
            free_node_regs(run, src, 0);
        }
        return;
    }

    // 4. x = x of one register variable.
    if (ra && ctx == NO_CONTEXT && (node->nrflg & 0x02) && cg_code(dst) == N_ID && cg_code(src) == N_ID &&
        dst->nnlreg != 0 && dst->nnlreg == src->nnlreg && !(dci->codflg & VOLA) && !(sci->codflg & VOLA))
        return;

    // 5. The road by type class.
    const int tc = type_class(run, node);
    const bool register_road = tc < 4 || (tc < 7 && cls != 0);

    if (register_road) {
        // 6. The register road.
        bool evaluated = false;
        if (ra && (((node->nrflg & 0x08) && !(dci->codflg & SRAC)) ||
                   ((node->nrflg & 0x10) && !(ci->codflg & FCAL) && cg_code(dst) == N_ASTER &&
                    cg_child(dst) && cg_code(cg_child(dst)) == N_PRD))) {
            if (asg_direct(run, node)) return;
            evaluated = true;
        }
        std::uint8_t dest_reg = 0;
        bool dest_register_variable = false;
        if (!evaluated) {
            const bool dest_first = (dci->codflg & SRAC) || cg_code(dst) == N_ID;
            if (dest_first) {
                const std::uint8_t sc = cg_code(src);
                if (cg_code(dst) != N_ID && sc != N_ASSIGN &&
                    (tc == 6 || (sc == X_MUL && tc >= 4) || sc == X_DIV))
                    node_pre_reg(run, -1, dst, RP_ER | 1);
                gen_exp(run, dst);
                if (ra && cg_code(dst) == N_ID && dci->kind == R_REG && dci->mode == ea_reg) {
                    node_pre_reg(run, 1, src, dci->reg);
                    if (!(node->nrflg & 0x02) || reads_own_home(dst, src)) {
                        // The source may be computed straight into the
                        // variable's register.
                        std::size_t n = static_cast<std::size_t>(ex_reg_number(dci->reg));
                        if (n < reg_alloc_count)
                            run.rm.t.usage[n] = static_cast<std::uint16_t>(run.rm.t.usage[n] & ~reg_slice_mask(dci->reg));
                    }
                }
                gen_exp(run, src);
            } else {
                gen_exp(run, src);
                gen_exp(run, dst);
            }
        }
        if (ra && cg_code(dst) == N_ID && dci->kind == R_REG && dci->mode == ea_reg) {
            dest_register_variable = true;
            dest_reg = dci->reg;
        }
        sci->coddest = dci;

        int mode = 0;
        if (ra) {
            if ((node->nrflg & 0x01) && ctx != FLOW_CONTEXT) mode = 1;
            else if (ctx == NO_CONTEXT && !(node->nrflg & 0x01) &&
                     (rv_cand_find(run, dst, 0, 4) || rv_cand_find(run, src, 0, 4)))
                mode = 2;
        }
        const std::uint16_t dest_base = held_register(run, dci);
        moved m = move_into(run, src, dst, mode);

        if (dest_register_variable) {
            if (has_result(sci) && (sci->mode == ea_reg || sci->mode == ea_ind || sci->mode == ea_disp) &&
                ex_reg_number(sci->reg) == ex_reg_number(dest_reg))
                free_node_regs(run, src, 0);
            if (reg_state(run, dest_reg) == 0) reg_take_locked(run, dest_reg);
            wrgs_ctl(run, 1, nullptr, dest_reg);
        }
        if (mode == 1 && m.value != no_reg && reg_state(run, static_cast<std::uint8_t>(m.value)) == 1)
            SET_WRGSTBL(run, dst, static_cast<std::uint8_t>(m.value));

        // 8. The register note.
        if (ra && (node->nrflg & 0x04) && m.value != no_reg) {
            std::uint8_t r = static_cast<std::uint8_t>(m.value);
            if ((node->nrflg & 0x01) && !dest_register_variable) SET_WRGSTBL(run, dst, r);
            reg_life_note(run, 0, 6, r, nullptr, run.expno);
        }

        // 9. The result.
        free_node_regs(run, src, 0);
        const bool in_variable = m.value != no_reg && dest_register_variable &&
                                 ex_reg_number(static_cast<std::uint8_t>(m.value)) == ex_reg_number(dest_reg);
        if (in_variable && reg_state(run, static_cast<std::uint8_t>(m.value)) == 1) {
            // The value was computed into the variable's own register: the
            // variable holds it on, so no later operation of the expression
            // may take its register as a scratch, also where the assignment
            // yields nothing (the left operand of a comma).
            FRE_REG(run, static_cast<std::uint8_t>(m.value));
            reg_take_locked(run, dest_reg);
        }
        if (ctx == NO_CONTEXT) {
            if (!in_variable) release(run, m.value);
            release(run, dest_base);
            free_node_regs(run, dst, 0);
            return;
        }
        if (in_variable) {
            // The assignment yields the variable.
            ci_copy_ea(dci, ci);
        } else if (m.value != no_reg) {
            // The value is in a scratch register; the move's last
            // instruction set the flags from it.
            ci_set_ea(ci, R_RTEMP, tc <= 5, ea_reg, 0, static_cast<std::uint8_t>(m.value), 0, 0);
            release(run, dest_base);
            free_node_regs(run, dst, 0);
        } else {
            ci_copy_ea(dci, ci);
        }
        return;
    }

    // 7. The memory road.
    const std::uint8_t p0 = static_cast<std::uint8_t>(reg_code_for(run, node, 3));
    const std::uint8_t p1 = static_cast<std::uint8_t>(reg_code_for(run, node, 4));
    const std::uint8_t sc = cg_code(src);
    const cm_control* ctl = run.ctl ? run.ctl : cm_ctl;
    const bool eepmov = tc == 8 && ctl && ctl->EMV == 1 && ctx == NO_CONTEXT && type_bytes(run, node) >= 2;
    if (tc == 7) {
        if (sc == N_PRI || sc == N_PRD) node_pre_reg(run, 1, dst, p1);
        else if (is_assignment_source(sc)) {
            if (dci->codflg & SRAC) node_pre_reg(run, -1, dst, p1);
            else node_pre_reg(run, 1, dst, p1);
        } else if (sc == N_ASTER || sc == N_ID) node_pre_reg(run, 1, dst, p1);
        else if (sc != N_CALL) node_pre_reg(run, 1, dst, p0);
    } else if (eepmov) {
        // The addresses are wished into the block move's registers. A
        // variable that holds a part of R4-R6 keeps it while the operands
        // are evaluated (an address put there would destroy it); the block
        // move saves it around the instruction.
        node_pre_reg(run, 1, dst, cg_pointer_code(run, 6));
        node_pre_reg(run, 1, src, cg_pointer_code(run, 5));
    } else if (tc == 8) {
        node_pre_reg(run, 1, dst, p1);
        node_pre_reg(run, 1, src, p0);
    }

    moved m{code_info(), no_reg};
    if (!(is_assignment_source(sc) || sc == N_ASTER || sc == N_ID) || (dci->codflg & SRAC)) {
        gen_exp(run, dst);
        m.dest = *dci;
        sci->coddest = dci;
        gen_exp(run, src);
        // Where a routine that wrote the destination itself left it.
        const code_info written = *dci;
        // The source's placement moved it; the destination keeps its
        // operand. An address spilled while the source was computed (a
        // run-time routine's fixed registers took its register) and
        // brought back into another register is there now: its old
        // register may hold something else.
        if (dci->mode == ea_reg && dci->kind == R_RTEMP && !(m.dest.mode == ea_reg && m.dest.reg == dci->reg))
            release(run, dci->reg);
        bool through_routine_register = false;
        if (ci_address_saved(&written) && m.dest.mode != ci_mode_spilled) {
            // A call wrote its result through the destination's address,
            // whose register (R0 or R1) was saved into the frame when an
            // argument or the call took it: the destination is reached
            // through the saved address now, its old register holds
            // something else.
            through_routine_register = true;
        } else if (m.dest.mode == ea_ind || m.dest.mode == ea_disp) {
            const std::uint16_t base = reg_held_by(run, dst);
            cg_node* writer = nullptr;
            if (base == no_reg && written.kind == R_EA && (written.mode == ea_ind || written.mode == ea_disp) &&
                has_result(&written))
                writer = destination_writer(run, src, written.reg);
            if (writer) {
                // A call wrote its result through the destination's address
                // computed into a register of its own (the old base, moved
                // on by a member's displacement, or another one), and
                // holds that register as its result; so does a call that is
                // the value of a comma. The destination is that operand now
                // and keeps the register: freeing the source below would
                // give it up while the assignment's value is still read
                // through it (a long argument on CPU class 0 was loaded word
                // by word into its own base), and left under the comma the
                // register stayed taken while the destination went back to
                // its address register of before the call, which the call
                // had overwritten.
                ci_of(writer)->misc |= NORESMISC;
                sci->misc |= NORESMISC;
                US_LSTND(run, dst);
                through_routine_register = true;
            } else if (base != no_reg) {
                m.dest.reg = static_cast<std::uint8_t>(base);
            } else if (ctx != NO_CONTEXT && routine_wrote_through(written) &&
                       (reg_state(run, written.reg) == 0 || reg_held_unrecorded(run, written.reg))) {
                // The routine wrote the destination through the address
                // it was given in its argument register, with the
                // destination's displacement and label added, and gave
                // that register up or left it held for the destination.
                // The assignment's value is read through it (a long on CPU
                // class 0 word by word): it is held, so that the reader's
                // work register is another one. Read through the
                // destination's old operand instead, the displacement was
                // added a second time, or the base had been set aside
                // (s->c = a + b and a[i] = a - b of longs on CPU class 0).
                if (reg_state(run, written.reg) == 0) GET_KNRG_in_place(run, written.reg);
                through_routine_register = true;
            }
        } else if (m.dest.mode == ea_abs && routine_wrote_through(written) && reg_state(run, written.reg) != 0) {
            // A routine that wrote an absolute destination through the
            // address in its argument register leaves that register taken,
            // and the destination keeps its absolute operand, which nothing
            // reads through the register: it is given back. Kept, it stayed
            // taken to the statement's end (under a comma nothing else frees
            // it), and an expression that needs every other register of the
            // base core beside the webs found none to spill (4648).
            FRE_REG(run, written.reg);
        }
        *dci = through_routine_register ? written : m.dest;
    } else {
        gen_exp(run, src);
        gen_exp(run, dst);
        sci->coddest = dci;
        m = move_into(run, src, dst, 0);
        release(run, m.value);
    }
    // 8. The register note does not apply: no register holds the value.
    // 9. The result is the destination.
    free_node_regs(run, src, 0);
    if (ctx == NO_CONTEXT) {
        free_node_regs(run, dst, 0);
        return;
    }
    ci_copy_ea(dci, ci);
    ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
}
