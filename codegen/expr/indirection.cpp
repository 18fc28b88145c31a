// Indirection (*p) and address-of (&x). Both mostly rewrite the operand
// that describes the value: a pointer becomes the memory operand it points
// to, a memory operand becomes its address.
#include "codegen/expr/expr.h"

namespace {

bool array_or_function(std::uint8_t ntype) {
    const std::uint8_t t = ntype & 0xF8;
    return (t >= 0x80 && t <= 0x98) || t == 0x48;
}

// A pre-increment or pre-decrement of a pointer variable.
bool pointer_step(cg_node* x) {
    const std::uint8_t c = cg_code(x);
    if (c != N_POI && c != N_PRD) return false;
    cg_node* id = cg_child(x);
    return id && cg_code(id) == N_ID && pointer_type(id->ntype);
}

// A volatile indirection is marked so, and read when nobody uses it.
void volatile_read(cg_run& run, cg_node* node, code_info* ci) {
    if (!(ci->codflg & VOLA)) return;
    ci->misc |= VMISC;
    if (ci->context == NO_CONTEXT) vol_touch(run, node);
}

} // namespace

void gen_aster(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);

    run.indirection_flag = 0;
    gen_exp(run, x);
    ci_copy_ea(xc, ci);

    // An array or a function is its address: the pointer's value stands.
    if (array_or_function(node->ntype)) {
        if (ci->misc & VMISC) volatile_read(run, node, ci);
        return;
    }

    // The increment handler may have folded the step into @Rn+ or @-Rn.
    if (pointer_step(x)) {
        if (ci->context == LOCATION_CONTEXT && (node->nrflg & 0x10)) {
            ci->kind = R_EA;
            return;
        }
        if (ci->context == VALUE_CONTEXT && run.indirection_flag == 1) return;
        node->nrflg &= static_cast<std::uint8_t>(~0x10);
    }

    const std::uint16_t vol = (ci->codflg & VOLA) ? VMISC : 0;
    if (xc->kind == R_LV) {
        // The operand already describes the memory the pointer reaches.
        ci->kind = R_EA;
        ci->misc = static_cast<std::uint16_t>(ci->misc | vol);
    } else if (xc->mode == ea_reg) {
        std::uint8_t r = xc->reg;
        if (run.cpu_class != 0 && (r & 0xF0) == RP_E) {
            // An upper half cannot address memory: the pointer moves to a
            // register of its own.
            std::uint8_t to = GET_REG(run, RG_POI | RG_RST, node);
            ex_emit(run, op_mov, cg_pointer_size(run), ex_reg(run, r), ex_reg(run, to));
            free_node_regs(run, x, 0);
            r = to;
        }
        ci_set_ea(ci, R_EA, 0, ea_ind, vol, r, 0, 0);
    } else if (xc->mode == ea_imm) {
        // A constant pointer: the absolute address.
        ci_set_ea(ci, R_EA, 0, ea_abs, static_cast<std::uint16_t>((xc->misc & LMISC) | CMISC | vol),
                  0, xc->label, xc->cnst);
    } else {
        std::uint16_t r = GET_KNRG2(run, x, RG_RST | RG_POI, 1);
        if (r == no_reg) cg_error(run, 4609);
        ci_set_ea(ci, R_EA, 0, ea_ind, vol, static_cast<std::uint8_t>(r), 0, 0);
    }
    ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
    volatile_read(run, node, ci);
}

void gen_amper(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);

    gen_exp(run, x);
    ci_copy_ea(xc, ci);
    const std::uint8_t t = x->ntype & 0xF8;
    if (!(t >= 0x80 && t <= 0x98)) {
        switch (xc->mode) {
        case ea_ind: {
            const std::uint8_t r = xc->reg;
            ci_set_ea(ci, reg_state(run, r) == 2 ? R_REG : R_RTEMP, 0, ea_reg, 0, r, 0, 0);
            break;
        }
        case ea_abs:
            ci_set_ea(ci, R_CONST, 0, ea_imm, static_cast<std::uint16_t>(xc->misc & (LMISC | CMISC)), 0, xc->label,
                      xc->cnst);
            break;
        case ea_disp: {
            std::uint8_t r = reg_for_node(run, x, 0, RG_RST, 1);
            ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
            break;
        }
        default:
            break;
        }
    }
    ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
}
