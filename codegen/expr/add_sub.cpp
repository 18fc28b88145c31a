// Addition and subtraction. Operations the CPU has no instruction for
// (longs on the base core, every float and double) go to run-time
// routines; otherwise a constant is folded into an address operand where
// one is at hand (a static array indexed by a register, a pointer plus a
// constant under an indirection), applied in place with the shortest
// immediate form, or the two operands meet in registers.
#include "codegen/expr/expr.h"

namespace {

std::uint8_t part_of(std::uint8_t code) { return code & 0xF0; }

bool is_sub(std::uint8_t code) { return code == X_SUB || code == X_A_SUB; }

// Whether the node's operation goes to a run-time routine, and which.
std::uint16_t routine_of(cg_run& run, cg_node* node, bool sub) {
    const int tc = type_class(run, node);
    if (tc == 7) return sub ? rt_subd : rt_addd;
    if (tc == 6) return sub ? rt_subf : rt_addf;
    if (run.cpu_class == 0 && (tc == 4 || tc == 5)) return sub ? rt_subl : rt_addl;
    return 0;
}

// Step 1 of the two handlers: a routine call before any operand is
// evaluated. A float on the CPUs with 32-bit registers passes its operands
// in ER0 and ER1; everything else goes through memory.
bool routine_call(cg_run& run, cg_node* node, cg_node* x, cg_node* y, bool sub) {
    const std::uint16_t label = routine_of(run, node, sub);
    if (!label) return false;
    if (type_class(run, node) == 6 && run.cpu_class != 0) {
        const auto a = static_cast<std::uint8_t>(reg_code_for(run, node, 0));
        const auto b = static_cast<std::uint8_t>(reg_code_for(run, node, 1));
        node_pre_reg(run, 1, x, a);
        node_pre_reg(run, 1, y, b);
        ex_eval_pair(run, node, x, y);
        rt_call_reg(run, label, node, x, y, a, b);
    } else {
        rt_call_mem(run, label, node, x, y);
    }
    return true;
}

// Steps 1 to 3 of both handlers: a routine call (the node done, 3), else
// both operands evaluated and the operand-constant step's answer.
int operands(cg_run& run, cg_node* node, cg_node* x, cg_node* y, bool sub) {
    if (routine_call(run, node, x, y, sub)) return 3;
    // Aggregates and other types have no sum.
    if (type_class(run, node) > 5) cg_error(run, 4609);
    ex_eval_pair(run, node, x, y);
    return const_operand_step(run, node, x, y);
}

// An unsigned integer of pointer width: an index that may serve as the
// register of an @(d,Rn) operand.
bool pointer_width_index(cg_run& run, const cg_node* n) {
    const std::uint8_t t = n->ntype & static_cast<std::uint8_t>(~0x02);
    return ex_wide(run) ? t == 0x1C : t == 0x14;
}

// The register that an @(d,Rn) operand built from `o` uses: o's own
// register when o holds its value in a register other than an En part,
// else a new pointer register that receives it.
std::uint8_t index_register(cg_run& run, cg_node* o) {
    code_info* oc = ci_of(o);
    if ((oc->kind == R_RTEMP || oc->kind == R_REG) && oc->mode == ea_reg && part_of(oc->reg) != RP_E) {
        // The register passes to the node's operand.
        oc->misc |= NORESMISC;
        return oc->reg;
    }
    const std::uint8_t r = GET_REG(run, RG_POI | RG_RST, o);
    ex_emit(run, op_mov, cg_pointer_size(run), eval_ea(run, o, 0, 1), ex_reg(run, r));
    free_node_regs(run, o, 0);
    return r;
}

// The index of a static object's address: @(label+c, Ri) with no
// instruction when the index is already in a register.
bool fold_static_index(cg_run& run, cg_node* node, cg_node* x, cg_node* y) {
    code_info* ci = ci_of(node);
    const code_info* xc = ci_of(x);
    const code_info* yc = ci_of(y);
    if (ci->context == NO_CONTEXT || xc->kind != R_LV || xc->mode != ea_abs || yc->kind == R_LV) return false;
    if (!pointer_width_index(run, y)) return false;
    const std::uint8_t r = index_register(run, y);
    ci_set_ea(ci, R_LV, 0, ea_disp, static_cast<std::uint16_t>(xc->misc | CMISC), r, xc->label, xc->cnst);
    return true;
}

// A pointer plus a constant under an indirection: the ASTER above reads
// @(c,Rp) directly.
bool fold_pointer_offset(cg_run& run, cg_node* node, cg_node* o, cg_node* c, bool sub) {
    code_info* ci = ci_of(node);
    const code_info* oc = ci_of(o);
    const code_info* cc = ci_of(c);
    cg_node* f = cg_father(node);
    if (ci->context == NO_CONTEXT || !f || cg_code(f) != N_ASTER) return false;
    if ((o->ntype & 0xFC) != 0x40) return false;
    const std::uint8_t nclass = node->ntype & 0xF8;
    const bool array = nclass == 0x80 || nclass == 0x88 || nclass == 0x98;
    if (nclass != 0x40) {
        const std::uint8_t oclass = o->ntype & 0xF8;
        const bool o_pointer_like = oclass == 0x40 || oclass == 0x80 || oclass == 0x88 || oclass == 0x98;
        if (!array || !o_pointer_like || (oc->kind != R_REG && oc->kind != R_RTEMP)) return false;
    }
    if ((cc->misc & static_cast<std::uint16_t>(~CMISC)) != 0 || !pointer_width_index(run, c)) return false;
    const std::int32_t d = sub ? -cc->cnst : cc->cnst;
    const bool own = (oc->kind == R_RTEMP || oc->kind == R_REG) && oc->mode == ea_reg && part_of(oc->reg) != RP_E;
    const std::uint16_t misc = own ? static_cast<std::uint16_t>((oc->misc & ~NORESMISC) | CMISC) : std::uint16_t{CMISC};
    const std::uint8_t r = index_register(run, o);
    ci_set_ea(ci, R_LV, 0, ea_disp, misc, r, 0, d);
    return true;
}

} // namespace

void add_const_addr(cg_run& run, cg_node* node, cg_node* address, cg_node* constant) {
    (void)run;
    code_info* ci = ci_of(node);
    code_info* ac = ci_of(address);
    const std::int32_t c = is_sub(cg_code(node)) ? -ci_of(constant)->cnst : ci_of(constant)->cnst;
    ci_copy_ea(ac, ci);
    ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
    if (ci->mode == ea_ind) {
        ci->mode = ea_disp;
        ci->cnst = c;
    } else if (ci->mode == ci_mode_spilled) {
        // The pointer kept in a temporary: the displacement applies to it.
        ci->coddisp += c;
    } else {
        ci->cnst += c;
    }
    if (ci->mode != ci_mode_spilled) ci->misc |= CMISC;
    // The address operand's register now belongs to the node.
    ac->misc |= NORESMISC;
}

void sub_regs(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* x, cg_node* y) {
    const std::uint16_t gx = GET_KNRG2(run, x, RG_RST, 1);
    if (gx == no_reg) cg_error(run, 4609);
    const auto rx = static_cast<std::uint8_t>(gx);
    const code_info* yc = ci_of(y);
    std::uint8_t ry;
    const bool own = (yc->kind == R_REG || yc->kind == R_RTEMP) && yc->mode == ea_reg;
    if (own) ry = yc->reg;
    else ry = static_cast<std::uint8_t>(GET_KNRG2(run, y, 0, 1));
    if (ry == 0xFF) cg_error(run, 4609);
    ex_emit(run, opcode, reg_class(run, node), ex_reg(run, ry), ex_reg(run, rx));
    if (!(own && yc->kind == R_REG)) FRE_REG(run, ry);
    if (own) ci_of(y)->misc |= NORESMISC;
    ci_set_ea(ci_of(node), R_RTEMP, 1, ea_reg, 0, rx, 0, 0);
}

void gen_add(cg_run& run, cg_node* node) {
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    const int k = operands(run, node, x, y, false);
    if (k == 3) return;
    cg_node* c = k == 1 ? x : k == 2 ? y : nullptr;
    cg_node* o = k == 1 ? y : x;
    if (c && ci_of(o)->kind == R_LV) {
        add_const_addr(run, node, o, c);
        return;
    }
    if (!c && fold_static_index(run, node, x, y)) return;
    if (c && fold_pointer_offset(run, node, o, c, false)) return;
    if (c) bin_op_const(run, op_add, op_addx, node, o, c);
    else bitop_reg(run, op_add, node, x, y);
}

void gen_sub(cg_run& run, cg_node* node) {
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    const int k = operands(run, node, x, y, true);
    if (k == 3) return;
    if (k == 2 && ci_of(x)->kind == R_LV) {
        add_const_addr(run, node, x, y);
        return;
    }
    if (k == 2 && fold_pointer_offset(run, node, x, y, true)) return;
    if (k == 2) bin_op_const(run, op_add, op_addx, node, x, y);
    else sub_regs(run, op_sub, node, x, y);
}
