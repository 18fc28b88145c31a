// The leaves of an expression: a variable (gen_id) and a constant
// (gen_const). They emit no code of their own except for a volatile read
// whose value nobody uses: they describe where the value is, and the
// father decides what to do with it.
#include "codegen/expr/expr.h"

namespace {

// Kind of a memory variable's result from its type and operand.
std::uint8_t memory_kind(std::uint8_t ntype, const ea_rec& e) {
    std::uint8_t t = ntype & 0xF8;
    if ((t >= 0x80 && t <= 0x98) || t == 0x48) return R_LV;
    if (ea_mode_of(e) == ea_reg) return R_REG;
    return R_EA;
}

// A register-variable candidate counted for the node's operand.
void note_candidate(cg_run& run, cg_node* node, code_info* ci, int mode) {
    rv_cand* c = rv_cand_find(run, node, 0, mode);
    if (!c) return;
    ci->misc |= REPMISC;
    ci->lgrg = static_cast<std::uint16_t>(c->lgrg);
}

// A free register that the work-register table knows to hold the
// variable's value; no_reg when none.
std::uint16_t held_copy(cg_run& run, cg_node* node) {
    std::uint16_t r = GET_WRGSTBL(run, node);
    if (r == no_reg || reg_state(run, static_cast<std::uint8_t>(r)) != 0) return no_reg;
    return r;
}

// The variable's value taken from a register that already holds it.
void use_copy(cg_run& run, code_info* ci, std::uint8_t r, bool forget) {
    GET_KNRG_in_place(run, r);
    reg_life_note(run, 0, 3, r, nullptr, run.expno);
    if (forget) wrgs_ctl(run, 1, nullptr, r);
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

// The target of a compound assignment or a pre-increment: worked on in the
// register that holds it; the dispatcher stores it back.
bool reuse_for_update(cg_run& run, cg_node* node, code_info* ci) {
    cg_node* f = cg_father(node);
    const std::uint8_t fc = f ? cg_code(f) : 0;
    const bool update = (ex_is_assign_op(fc) && fc != N_ASSIGN) || fc == N_PRI || fc == N_PRD;
    if (!update || type_class(run, node) >= 4 || (ci->misc & VMISC) || ci->kind != R_EA || (node->nrflg & 0x20))
        return false;
    const std::uint16_t r = held_copy(run, node);
    if (r == no_reg) return false;
    use_copy(run, ci, static_cast<std::uint8_t>(r), true);
    node->nrflg |= 0x20;
    return true;
}

void count_uses(cg_run& run, cg_node* node, code_info* ci) {
    cg_node* f = cg_father(node);
    const std::uint8_t fc = f ? cg_code(f) : 0;
    if (ci->context == LOCATION_CONTEXT) {
        if (reuse_for_update(run, node, ci)) return;
        wrgs_ctl(run, 2, node, 0);
        if (!ex_is_assign_op(fc) && !ex_is_incdec(fc)) {
            rv_cand_find(run, node, 0, 1);
            rv_cand_find(run, node, 0, 3);
        } else {
            note_candidate(run, node, ci, 2);
            // A compound assignment fetches the old value from the
            // variable's home too (unless it took a register's copy, and
            // this is the store back: nrflg 0x20). Without the read counted,
            // a home in the frame that nothing else reads (a variable
            // assigned inside a conditional, kept out of registers) was
            // dropped as unread and the fetch read below the stack.
            const bool fetched = fc != N_ASSIGN && !ex_is_incdec(fc) && !(node->nrflg & 0x20);
            if (ex_is_incdec(fc) || fetched) rv_cand_find(run, node, 0, 1);
        }
        return;
    }
    const std::uint16_t r = held_copy(run, node);
    if (r != no_reg) {
        free_node_regs(run, node, 0);
        use_copy(run, ci, static_cast<std::uint8_t>(r), node->nnlreg < 0);
        return;
    }
    note_candidate(run, node, ci, 1);
}

} // namespace

void gen_id(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    const std::uint16_t vol = (node->ntype & 0x02) ? VMISC : 0;
    if (node->nnlreg == 0) {
        const sym_entry& s = run.syms[node->nsytb];
        const ea_rec& e = s.operand;
        ci_set_ea(ci, memory_kind(node->ntype, e), 0, ea_mode_of(e), static_cast<std::uint16_t>(e.misc | vol), e.reg,
                  e.label, e.value);
        if (ea_mode_of(e) == ea_reg && ci->kind == R_REG) {
            // A register variable or parameter of its own register: held
            // locked for the expression, as a web's register is.
            std::size_t n = e.reg & 0x0F;
            if (n < run.regvar_use.size()) run.regvar_use[n] |= reg_slice_mask(e.reg);
            if (reg_state(run, e.reg) == 0) reg_take_locked(run, e.reg);
        }
        cg_node* f = cg_father(node);
        if (sym_function_typed(s) && (s.flags & SF_INTRINSIC) && !(f && cg_code(f) == N_CALL))
            ex_message(run, 2020, s.name ? s.name : "");
    } else {
        const int number = node->nnlreg < 0 ? -node->nnlreg : node->nnlreg;
        const rgal_entry& r = ex_rgal_entry(run, number);
        const ea_rec& e = r.operand;
        if (ea_mode_of(e) == ea_reg) {
            std::size_t n = e.reg & 0x0F;
            if (n < run.regvar_use.size()) run.regvar_use[n] |= reg_slice_mask(e.reg);
            if (node->nnlreg < 0) {
                // Last use: the register is the node's to consume.
                GET_KNRG_in_place(run, e.reg);
                reg_life_note(run, 0, 3, e.reg, nullptr, run.expno);
                ci_set_ea(ci, R_RTEMP, 0, ea_reg, vol, e.reg, 0, 0);
            } else {
                reg_take_locked(run, e.reg);
                ci_set_ea(ci, R_REG, 0, ea_reg, vol, e.reg, 0, 0);
            }
        } else {
            ci_set_ea(ci, memory_kind(node->ntype, e), 0, ea_mode_of(e), static_cast<std::uint16_t>(e.misc | vol),
                      e.reg, e.label, e.value);
        }
    }
    if (vol && ci->context == NO_CONTEXT) vol_touch(run, node);
    if (!not_allocated(run)) count_uses(run, node, ci);
}

void gen_const(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    const int tc = type_class(run, node);
    const bool pooled = tc == 7 || (run.cpu_class == 0 && tc >= 4 && tc <= 6);
    if (pooled) {
        std::uint32_t value[2] = {0, 0};
        int kind = 0;
        if (tc == 7) {
            kind = 1;
            value[0] = node->ndoublv[0];
            value[1] = node->ndoublv[1];
        } else {
            value[0] = tc == 6 ? node->nfval : static_cast<std::uint32_t>(node->nlval);
        }
        std::uint16_t label = lit_pool_find(run, kind, value);
        ci_set_ea(ci, R_EA, 0, ea_abs, LMISC, 0, label, 0);
        return;
    }
    std::int32_t v = tc == 6 ? static_cast<std::int32_t>(node->nfval) : node->nlval;
    switch (tc) {
    case 0: v &= 0xFF; break;
    case 1: v = static_cast<std::int8_t>(v & 0xFF); break;
    case 2: v &= 0xFFFF; break;
    case 3: v = static_cast<std::int16_t>(v & 0xFFFF); break;
    default: break;
    }
    ci_set_ea(ci, R_CONST, 0, ea_imm, CMISC, 0, 0, v);
}

void vol_touch(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    if (ci->misc & NORESMISC) return;
    const int tc = type_class(run, node);
    const int cls = run.cpu_class;
    run.volatile_state = true;
    if (tc < (cls == 0 ? 4 : 7)) {
        if (ci->kind == R_EA) {
            FRE_REG(run, new_value_reg(run, node, RG_NON));
        }
    } else if (tc <= 7) {
        const bool words = cls == 0;
        std::uint8_t r = GET_REG(run, words ? (RG_INT | RG_LOW) : RG_LNG, nullptr);
        if (tc == 7) {
            if (words) {
                for (int sel : {0x300, 0x302, 0x304, 0x306})
                    ex_emit(run, op_mov, 1, eval_ea(run, node, 0, static_cast<std::uint16_t>(sel)), ex_reg(run, r));
            } else {
                for (int sel : {0x300, 0x304})
                    ex_emit(run, op_mov, 2, eval_ea(run, node, 0, static_cast<std::uint16_t>(sel)), ex_reg(run, r));
            }
        } else {
            for (int sel : {0x201, 0x202})
                ex_emit(run, op_mov, 1, eval_ea(run, node, 0, static_cast<std::uint16_t>(sel)), ex_reg(run, r));
        }
        FRE_REG(run, r);
    }
    run.volatile_state = false;
}
