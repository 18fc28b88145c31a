// Function calls and their arguments: the stack arguments pushed last
// source argument first, the register arguments placed in the parts of R0
// and R1, the hidden address of a result returned in memory, the JSR, the
// release of the stack arguments and the result in R0L, R0 or ER0, or in
// memory.
#include "codegen/expr/expr.h"

#include <vector>

namespace {

// How a call hands back its value.
enum call_return : int {
    ret_none = 0,        // void
    ret_register = 1,    // R0L, R0 or ER0
    ret_destination = 2, // written by the callee into the destination
    ret_temporary = 3,   // written by the callee into a stack temporary
};

bool void_type(std::uint8_t t) { return (t & 0xF8) == 0x50; }

// Types whose value comes back in a register: char, short, int and
// pointers everywhere, long and float where there are 32-bit registers.
bool register_return(const cg_run& run, std::uint8_t t) {
    const std::uint8_t c = t & 0xF8;
    if (c <= 0x10 || c == 0x40) return true;
    return (c == 0x18 || c == 0x28) && run.cpu_class != 0;
}

// The register part of a register result.
std::uint8_t result_part(const cg_run& run, std::uint8_t t) {
    const std::uint8_t c = t & 0xF8;
    if (c == 0x00) return ex_reg_part(RP_L, 0);
    if (c == 0x08 || c == 0x10) return ex_reg_part(RP_R, 0);
    if (c == 0x40) return cg_pointer_code(run, 0);
    return ex_reg_part(RP_ER, 0);
}

// A destination the callee can write: a memory operand.
bool memory_destination(const code_info* d) {
    return d && d->mode != ea_reg && d->mode != ea_imm;
}

// Whether the callee cannot reach the destination `d` of a result returned
// in memory other than through the hidden address: a stack temporary of the
// expression, or a whole automatic variable or parameter whose address is
// not taken. C gives a call's result as a value of its own, so any other
// destination - a static or external object, one reached through a pointer,
// the function's own hidden result area - takes a stack temporary and is
// copied from it after the call: the callee's copy of its result may read
// the destination's own bytes (a member of a union that overlaps the
// source, or a caller's object it returns) while it writes them. So does a
// member of an automatic variable: the address of a member (&u.m) does not
// mark the variable's address taken, so a union member's sibling may be
// reached through a pointer.
bool callee_cannot_reach(cg_run& run, const code_info* d) {
    const cg_node* n = find_node(run.rm.tree, d);
    // A record of no node: a conditional's arm area in the frame, or the
    // function's own result area (reached through its hidden address).
    if (!n) return d->kind == R_TEMP;
    if (cg_code(n) != N_ID) return false;
    // A register web of the optimizer: its frame slot is the function's own.
    if (n->nnlreg != 0) return true;
    if (n->nsytb >= run.syms.size()) return false;
    const sym_entry& s = run.syms[n->nsytb];
    // Automatic, register, parameter and register parameter; the member
    // flag marks one whose address is taken.
    return s.kind >= 5 && s.kind <= 8 && !(s.flags & SF_MEMBER);
}

// The argument children of an ARG node in child order (last source
// argument first), without the closing E_ARG.
std::vector<cg_node*> argument_children(cg_node* args) {
    std::vector<cg_node*> v;
    for (cg_node* c = args ? cg_child(args) : nullptr; c; c = cg_next(c))
        if (cg_code(c) != N_E_ARG) v.push_back(c);
    return v;
}

// The number of leading source arguments that may go in registers.
int register_candidates(const cg_node* call, int n) {
    if (n == 0) return 0;
    if (call->nprot == 0) return n;
    int k = call->nprot - ((call->nargc & 0x02) ? 1 : 0);
    if (k < 0) k = 0;
    return k < n ? k : n;
}

// The argument register of each child (no_reg: on the stack), by the
// calling convention; `masks` ends with the parts R0 and R1 carry.
std::vector<std::uint16_t> argument_parts(cg_run& run, cg_node* call, const std::vector<cg_node*>& kids,
                                          std::uint16_t masks[2]) {
    const int n = static_cast<int>(kids.size());
    const int k = register_candidates(call, n);
    std::vector<std::uint16_t> parts(kids.size(), no_reg);
    parm_reg(run, 1, masks, 0);
    if (run.stack_args_only) return parts;
    // Source order: the last child is the first source argument.
    for (int i = n - 1; i >= 0; --i) {
        const int source = n - i;
        if (source > k) continue;
        parts[static_cast<std::size_t>(i)] = parm_reg(run, 0, masks, kids[static_cast<std::size_t>(i)]->ntype);
    }
    return parts;
}

std::uint8_t whole_register(const cg_run& run, int n) {
    return ex_reg_part(run.cpu_class == 0 ? RP_R : RP_ER, n);
}

void emit_with_fpar(cg_run& run, std::uint8_t opcode, int size, ea_rec* a, ea_rec* b, std::uint32_t fpar) {
    const std::uint32_t saved = run.pending_fpar;
    run.pending_fpar = fpar;
    ex_emit(run, opcode, size, a, b);
    run.pending_fpar = saved;
}

// The hidden argument: the address of the place the callee writes its
// result to, pushed after the arguments.
void push_result_address(cg_run& run, cg_node* node, call_return kind, std::int32_t temp) {
    code_info* ci = ci_of(node);
    const int psz = cg_pointer_size(run);
    const std::uint16_t avoid = run.cur_avoid_reg, hint = run.rm.dest_hint, bound = run.rm.arg_bound;
    if (ci->context != NO_CONTEXT) run.cur_avoid_reg = run.rm.dest_hint = ex_reg_part(RP_ER, 1);
    // R0 and R1 are the callee's: the address register is taken above them
    // when one is free, so that an address left in it survives the call.
    run.rm.arg_bound = ex_reg_part(RP_ER, 1);
    if (kind == ret_destination) {
        code_info* d = ci->coddest;
        const bool through_register =
            (d->mode == ea_ind || d->mode == ea_disp || d->mode == ci_mode_spilled) &&
            (d->mode == ci_mode_spilled || (ex_reg_number(d->reg) < reg_alloc_count && reg_state(run, d->reg) == 1));
        if (through_register) {
            free_node_regs(run, node, 1);
            const std::uint8_t rw = GET_REG(run, RG_POI, nullptr);
            ea_to_reg(run, d, rw);
            ex_emit(run, op_push, psz, ex_reg(run, cg_pointer_code(run, ex_reg_number(rw))), nullptr);
            ci_set_ea(d, R_EA, 0, ea_ind, 0, rw, 0, 0);
            if (cg_node* owner = find_node(run.rm.tree, d)) US_LSTND(run, owner);
        } else {
            // An absolute or frame destination keeps its operand.
            const std::uint8_t rw = GET_REG(run, RG_POI, nullptr);
            ea_to_reg(run, d, rw);
            ex_emit(run, op_push, psz, ex_reg(run, cg_pointer_code(run, ex_reg_number(rw))), nullptr);
            FRE_REG(run, rw);
        }
    } else {
        const std::uint8_t rw = GET_REG(run, RG_POI, nullptr);
        const std::uint8_t p = cg_pointer_code(run, ex_reg_number(rw));
        ex_emit(run, op_mov_uad, psz, mk_ea(run, ea_imm, UMISC | CMISC, 0, 0, temp), ex_reg(run, p));
        ex_emit(run, op_add_uad, psz, ex_reg(run, cg_pointer_code(run, ex_reg_number(run.frame_base))),
                ex_reg(run, p));
        ex_emit(run, op_push, psz, ex_reg(run, p), nullptr);
        FRE_REG(run, rw);
        // The result is the temporary itself.
        ci_set_ea(ci, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, temp);
    }
    run.cur_avoid_reg = avoid;
    run.rm.dest_hint = hint;
    run.rm.arg_bound = bound;
}

// An argument already computed into its own part.
bool in_place(const cg_node* kid, std::uint16_t part) {
    const code_info* cc = ci_of(kid);
    return cc->kind == R_RTEMP && cc->mode == ea_reg && cc->reg == part && !(cc->misc & NORESMISC);
}

// The register arguments moved into their parts; R0 and R1 are then held
// whole where they carry arguments.
void place_register_arguments(cg_run& run, const std::vector<cg_node*>& kids, const std::vector<std::uint16_t>& parts,
                              const std::uint16_t masks[2]) {
    if (run.stack_args_only) return;
    const std::uint16_t bound = run.rm.arg_bound;
    run.rm.arg_bound = ex_reg_part(RP_ER, 1);
    // First every other value held in a part an argument goes to is saved
    // (an argument computed in place there may be saved with it and is
    // then loaded back), so that no part placed below is saved again.
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (parts[i] == no_reg || in_place(kids[i], parts[i])) continue;
        const std::uint8_t p = static_cast<std::uint8_t>(parts[i]);
        if (reg_state(run, p) == 0) continue;
        GET_KNRG(run, p);
        FRE_REG(run, p);
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (parts[i] == no_reg) continue;
        const std::uint8_t p = static_cast<std::uint8_t>(parts[i]);
        if (in_place(kids[i], p)) {
            free_node_regs(run, kids[i], 0);
            GET_KNRG(run, p);
        } else {
            load_to_reg(run, kids[i], p, 1);
        }
    }
    run.rm.arg_bound = bound;
    for (std::uint16_t p : parts)
        if (p != no_reg) FRE_REG(run, static_cast<std::uint8_t>(p));
    if (masks[1]) GET_KNRG(run, whole_register(run, 1));
    if (masks[0]) GET_KNRG(run, whole_register(run, 0));
}

// The operand of the JSR from the function expression's result.
ea_rec* jsr_operand(cg_run& run, cg_node* fn, std::uint16_t st0) {
    code_info* fc = ci_of(fn);
    auto indirect = [&](std::uint8_t r) {
        return mk_ea(run, ea_ind, st0, cg_pointer_code(run, ex_reg_number(r)), 0, 0);
    };
    auto through_register = [&]() {
        const std::uint8_t r = static_cast<std::uint8_t>(GET_KNRG2(run, fn, RG_POI, 1));
        FRE_REG(run, r);
        return indirect(r);
    };
    switch (fc->kind) {
    case R_RTEMP:
    case R_REG:
        if (fc->mode != ea_reg) return through_register();
        if ((run.cpu_class == 1 || run.cpu_class == 3) && (fc->reg & 0xF0) == RP_E) return through_register();
        free_node_regs(run, fn, 0);
        return indirect(fc->reg);
    case R_TEMP:
    case R_EA:
        return through_register();
    case R_CONST:
        return mk_ea(run, ea_abs, static_cast<std::uint16_t>((fc->misc & (CMISC | LMISC)) | st0), 0, fc->label,
                     fc->cnst);
    case R_LV:
        if (fc->mode == ea_ind) {
            const std::uint8_t r = fc->reg;
            free_node_regs(run, fn, 0);
            return indirect(r);
        }
        if (fc->mode == ea_disp || fc->mode == ci_mode_spilled) {
            const std::uint8_t r = reg_for_node(run, fn, 0, RG_POI, 1);
            FRE_REG(run, r);
            return indirect(r);
        }
        if (cg_code(fn) == N_ID && fn->nnlreg == 0) {
            const sym_entry& s = run.syms[fn->nsytb];
            // A function called through its vector.
            if (sym_function_typed(s) && (s.attribute & 0x01))
                return mk_ea(run, ea_memind, st0, 0, s.second[0], 0);
        }
        return mk_ea(run, ea_abs, static_cast<std::uint16_t>((fc->misc & (CMISC | LMISC)) | st0), 0, fc->label,
                     fc->cnst);
    default:
        cg_error(run, 4609);
        return nullptr;
    }
}

// The stack arguments and the hidden address given back.
void release_stack(cg_run& run, std::uint32_t bytes) {
    if (bytes == 0) return;
    const int cls = run.cpu_class;
    if (cls == 0) {
        const std::uint8_t sp = ex_reg_part(RP_R, 7);
        if (bytes < 7) {
            for (std::uint32_t i = 0; i < bytes / 2; ++i) ex_emit(run, op_adds, 1, ex_imm(run, 2), ex_reg(run, sp));
            return;
        }
        std::uint8_t rt;
        if (!run.stack_args_only) {
            rt = ex_reg_part(RP_R, 1);
            GET_KNRG(run, rt);
        } else {
            rt = GET_REG(run, RG_POI, nullptr);
        }
        ex_emit(run, op_mov, 1, ex_imm(run, static_cast<std::int32_t>(bytes)), ex_reg(run, rt));
        emit_with_fpar(run, op_add, 1, ex_reg(run, rt), ex_reg(run, sp), bytes);
        FRE_REG(run, rt);
        // A register added to SP is not seen by the stack tracking.
        cg_stack_depth(run) -= bytes;
        return;
    }
    const std::uint8_t sp = ex_reg_part(RP_ER, 7);
    const std::uint32_t short_limit = ex_wide(run) ? 8 : 4;
    if (bytes <= short_limit) {
        for (std::uint32_t i = 0; i < bytes / 4; ++i) ex_emit(run, op_adds, 2, ex_imm(run, 4), ex_reg(run, sp));
        if (bytes % 4) ex_emit(run, op_adds, 2, ex_imm(run, 2), ex_reg(run, sp));
        return;
    }
    emit_with_fpar(run, op_add, cg_pointer_size(run), ex_imm(run, static_cast<std::int32_t>(bytes)),
                   ex_reg(run, cg_pointer_code(run, 7)), bytes);
}

} // namespace

void gen_call(cg_run& run, cg_node* node) {
    if (gen_builtin(run, node)) return;
    code_info* ci = ci_of(node);
    cg_node* fn = cg_child(node);
    cg_node* args = fn ? cg_next(fn) : nullptr;
    if (!fn || !args || cg_code(args) != N_ARG) cg_error(run, 4609);

    // 1. How the value comes back.
    call_return kind = ret_none;
    std::int32_t temp = 0;
    if (!void_type(node->ntype)) {
        if (register_return(run, node->ntype)) {
            kind = ret_register;
        } else if (memory_destination(ci->coddest) && callee_cannot_reach(run, ci->coddest)) {
            kind = ret_destination;
        } else {
            kind = ret_temporary;
            std::uint32_t size = type_bytes(run, node);
            if (size == 0xFFFFFFFFu) cg_error(run, 3202);
            size = (size + 1) & ~1u;
            temp = GT_temp(run, size);
        }
    }

    // 2-3. Which of R0 and R1 carry arguments decides the register the
    // function's address is computed into.
    const std::vector<cg_node*> kids = argument_children(args);
    std::uint16_t masks[2];
    const std::vector<std::uint16_t> parts = argument_parts(run, node, kids, masks);
    const int fn_reg = masks[1] ? 2 : masks[0] ? 1 : 0;
    node_pre_reg(run, 1, fn, whole_register(run, fn_reg));
    gen_exp(run, fn);

    // 5. The arguments: the stack ones pushed, the register ones computed.
    gen_exp(run, args);
    const std::uint32_t arg_bytes = static_cast<std::uint32_t>(ci_of(args)->cnst);

    // 6. The hidden result address.
    if (kind == ret_destination || kind == ret_temporary) push_result_address(run, node, kind, temp);

    // 7. The register arguments into their parts.
    place_register_arguments(run, kids, parts, masks);

    // 8-9. The JSR.
    if (ci_address_saved(ci_of(fn))) BACK_DB(run, fn, 0);
    const std::uint16_t st0 = (kind == ret_none && arg_bytes == 0) ? ST0MISC : 0;
    ea_rec* target = jsr_operand(run, fn, st0);
    if (!masks[1] || run.stack_args_only) GET_KNRG(run, whole_register(run, 1));
    if (!masks[0] || run.stack_args_only) GET_KNRG(run, whole_register(run, 0));
    ex_emit(run, op_jsr, 0, target, nullptr);

    // 10. The callee has changed R0 and R1 and maybe any memory.
    wrgs_ctl(run, 3, nullptr, 0);
    wrgs_ctl(run, 4, nullptr, 0);
    wrgs_ctl(run, 1, nullptr, whole_register(run, 0));
    wrgs_ctl(run, 1, nullptr, whole_register(run, 1));
    FRE_REG(run, whole_register(run, 1));
    FRE_REG(run, whole_register(run, 0));
    std::uint32_t bytes = arg_bytes;
    if (kind == ret_destination || kind == ret_temporary) bytes += ex_wide(run) ? 4 : 2;
    if (kind == ret_register) {
        const std::uint8_t r = result_part(run, node->ntype);
        GET_KNRG(run, r);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    } else if (kind == ret_none) {
        ci->misc |= NORESMISC;
    } else if (kind == ret_destination) {
        // The callee wrote the destination, so the call's value is the
        // destination as its record names it now, after the call: an
        // address left in R0 or R1 (no register above them was free) was
        // saved into the frame when an argument or the call took that
        // register, which the callee has changed.
        ci_copy_ea(ci->coddest, ci);
    }

    // 11. The stack released.
    release_stack(run, bytes);

    // 12. A volatile result.
    if (kind != ret_none && !(ci->misc & NORESMISC) && (ci->codflg & VOLA)) {
        ci->misc |= VMISC;
        if (ci->context == NO_CONTEXT) vol_touch(run, node);
    }
}

void gen_arg(cg_run& run, cg_node* node) {
    cg_node* call = cg_father(node);
    if (!call || cg_code(call) != N_CALL) cg_error(run, 4609);
    const std::vector<cg_node*> kids = argument_children(node);
    std::uint16_t masks[2];
    const std::vector<std::uint16_t> parts = argument_parts(run, call, kids, masks);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (parts[i] == no_reg) ci_of(kids[i])->codcast = 0;
        else node_pre_reg(run, 1, kids[i], parts[i]);
    }
    // Last source argument first: the stack arguments are pushed as they
    // come, so that the first source argument ends at the lowest address.
    // R0 and R1 are the argument registers: other values are computed
    // above them while a free register is left.
    const std::uint16_t bound = run.rm.arg_bound;
    run.rm.arg_bound = ex_reg_part(RP_ER, 1);
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        cg_node* c = kids[i];
        gen_exp(run, c);
        if (parts[i] != no_reg) continue;
        std::uint32_t size = type_bytes(run, c);
        if (size == 0xFFFFFFFFu) cg_error(run, 3202);
        size = (size + 1) & ~1u;
        if (bytes > 0xFFFFFFFFu - size) cg_error(run, 3202);
        bytes += size;
        push_args(run, c);
        free_node_regs(run, c, 0);
    }
    run.rm.arg_bound = bound;
    ci_of(node)->cnst = static_cast<std::int32_t>(bytes);
}
