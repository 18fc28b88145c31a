// Increment and decrement, ++x, --x, x++ and x--: the cheapest instruction
// for the operand's type and place (INC/DEC, ADDS/SUBS, ADD/SUB, byte pairs
// on the base core), a register variable changed in place, a memory
// operand loaded, changed and stored back, the step folded into the
// @Rn+ and @-Rn addressing of an indirection above, bit fields written
// back through the bit-field store, and run-time routines for longs on the
// base core and for floating types. A post form yields the old value: a
// copy taken before the step, or the stored register stepped back.
#include "codegen/expr/expr.h"

namespace {


// Run-time routines of the routine types.
constexpr std::uint16_t poil = 0xC018, poif = 0xC019, poid = 0xC01A, podl = 0xC01B, podf = 0xC01C, podd = 0xC01D;
constexpr std::uint16_t pril = 0xC066, prif = 0xC067, prid = 0xC068, prdl = 0xC069, prdf = 0xC06A, prdd = 0xC06B;

bool increments(const cg_node* node) { return cg_code(node) == N_PRI || cg_code(node) == N_POI; }

// What the operand is: its type class, its step, and whether a routine
// does the work.
struct operand_shape {
    int tc = 0;
    int bytes = 0;
    int step = 1;
    bool pointer = false;
    bool routine = false;
};

operand_shape shape_of(cg_run& run, cg_node* node, cg_node* x) {
    operand_shape s;
    s.tc = type_class(run, x);
    if (s.tc > 7) cg_error(run, 4609);
    s.bytes = static_cast<int>(type_bytes(run, x));
    s.pointer = pointer_type(x->ntype);
    if (s.pointer) {
        s.step = static_cast<int>(node->nofst);
        if (s.step <= 0) cg_error(run, 4609);
    }
    s.routine = s.tc >= 6 || (run.cpu_class == 0 && !s.pointer && (s.tc == 4 || s.tc == 5));
    return s;
}

// Applies the step (`up`: add) to register r; true when the instruction
// sets the Z flag from the whole result.
bool step_reg(cg_run& run, const operand_shape& s, std::uint8_t r, bool up) {
    const int cls = run.cpu_class;
    const int size = s.bytes == 1 ? 0 : s.bytes == 2 ? 1 : 2;
    if (s.bytes == 1) {
        // INC.B and DEC.B take the register alone.
        ex_emit(run, up ? op_inc : op_dec, 0, ex_reg(run, r), nullptr);
        return true;
    }
    if (s.step <= 2) {
        if (cls == 0 && s.bytes == 2) {
            ex_emit(run, up ? op_adds : op_subs, 1, ex_imm(run, s.step), ex_reg(run, r));
            return false;
        }
        ex_emit(run, up ? op_inc : op_dec, size, ex_imm(run, s.step), ex_reg(run, r));
        return true;
    }
    if (cls == 0) {
        const std::int32_t v = up ? s.step : -s.step;
        ex_emit(run, op_add, 0, ex_imm(run, static_cast<std::int8_t>(v & 0xFF)), ex_reg(run, ex_reg_part(RP_L, ex_reg_number(r))));
        ex_emit(run, op_addx, 0, ex_imm(run, static_cast<std::int8_t>((v >> 8) & 0xFF)),
                ex_reg(run, ex_reg_part(RP_H, ex_reg_number(r))));
        return false;
    }
    if (ex_wide(run) && s.step == 4) {
        ex_emit(run, up ? op_adds : op_subs, 2, ex_imm(run, 4), ex_reg(run, r));
        return false;
    }
    ex_emit(run, up ? op_add : op_sub, size, ex_imm(run, s.step), ex_reg(run, r));
    return true;
}

// The access size of an indirection for the fold of a step into its
// operand (0 when it cannot be folded).
int fold_size(cg_run& run, cg_node* aster) {
    const int tc = type_class(run, aster);
    const int cls = run.cpu_class;
    if (pointer_type(aster->ntype)) {
        if (cls == 0) return 2;
        return ex_wide(run) ? 4 : 0;
    }
    if (tc <= 1) return 1;
    if (tc <= 3) return 2;
    if (tc <= 5) return cls == 0 ? 0 : 4;
    if (tc == 6) return cls == 0 ? 0 : 4;
    return 0;
}

// Whether the step may become the operand's @Rn+ or @-Rn: a pointer
// register variable (not volatile) stepped by the indirection's size; on
// CPU classes 1 and 3 the upper half of its register must be free.
bool foldable(cg_run& run, cg_node* node, cg_node* x, const operand_shape& s) {
    cg_node* f = cg_father(node);
    if (!f || cg_code(f) != N_ASTER || !s.pointer || cg_code(x) != N_ID) return false;
    const code_info* xc = ci_of(x);
    if (xc->kind != R_REG || xc->mode != ea_reg || (xc->misc & VMISC)) return false;
    const int size = fold_size(run, f);
    if (size == 0 || size != s.step) return false;
    if ((run.cpu_class == 1 || run.cpu_class == 3) && reg_state(run, ex_reg_part(RP_E, ex_reg_number(xc->reg))) != 0) return false;
    return true;
}

void clear_father_fold(cg_node* node) {
    cg_node* f = cg_father(node);
    if (f && cg_code(f) == N_ASTER) f->nrflg &= static_cast<std::uint8_t>(~0x10);
}

// The operand's value in a register to be stepped: its own register, or a
// fresh one loaded from memory (whose address stays for the store).
std::uint8_t value_register(cg_run& run, cg_node* x, bool& own) {
    code_info* xc = ci_of(x);
    own = ex_in_own_register(xc);
    if (own) return xc->reg;
    asg_address_once(run, x);
    const std::uint16_t r = GET_KNRG2(run, x, RG_RST, 0);
    if (r == no_reg) cg_error(run, 4609);
    return static_cast<std::uint8_t>(r);
}

// A memory operand written back from r; its address registers go.
void store_back(cg_run& run, cg_node* x, std::uint8_t r) {
    ex_emit(run, op_mov, reg_class(run, x), ex_reg(run, r), eval_ea(run, x, 0, 1));
    free_node_regs(run, x, 0);
}

// A copy of register r in a fresh register of the same size.
std::uint8_t copy_of(cg_run& run, cg_node* x, std::uint8_t r) {
    const int bytes = static_cast<int>(type_bytes(run, x));
    const std::uint8_t c = GET_REG(run, ex_size_request(bytes / 2), nullptr);
    ex_emit(run, op_mov, reg_class(run, x), ex_reg(run, r), ex_reg(run, c));
    return c;
}

void set_result(code_info* ci, std::uint8_t r, bool zbit) { ci_set_ea(ci, R_RTEMP, zbit ? 1 : 0, ea_reg, 0, r, 0, 0); }

// A register variable's own register is the node's result (a last-use
// copy passes to the node).
void own_result(code_info* ci, code_info* xc, bool zbit) {
    ci_copy_ea(xc, ci);
    if (zbit) ci->codflg |= ZBIT;
    else ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
    if (xc->kind == R_RTEMP) xc->misc |= NORESMISC;
}

// A bit-field operand: its value is in a register; the stepped value is
// stored into the field. The pre forms yield the stored value (cut to
// the field and extended), the post forms the value read before.
void bit_field(cg_run& run, cg_node* node, cg_node* field, const operand_shape& s, bool post) {
    code_info* ci = ci_of(node);
    code_info* fc = ci_of(field);
    if (!ex_in_own_register(fc)) cg_error(run, 4609);
    const bool wanted = ci->context != NO_CONTEXT;
    const std::uint8_t r = fc->reg;
    const int size = reg_class(run, field);
    // The old value waits in a stack temporary: the store may call a
    // routine that takes any of the low registers.
    std::int32_t old = 0;
    if (post && wanted) {
        old = GT_temp(run, 2);
        ex_emit(run, op_mov, size, ex_reg(run, r), temp_ea(run, UMISC | CMISC, old));
    }
    step_reg(run, s, r, increments(node));
    set_result(ci, r, false);
    fc->misc |= NORESMISC;
    US_LSTND(run, node);
    bf_field_operand(field);
    if (post) {
        gen_store(run, field, node, 0);
        if (!wanted) {
            ci->misc |= NORESMISC;
            return;
        }
        const std::uint8_t c = GET_REG(run, ex_size_request(size), nullptr);
        ex_emit(run, op_mov, size, temp_ea(run, UMISC | CMISC, old), ex_reg(run, c));
        set_result(ci, c, false);
        return;
    }
    gen_store(run, field, node, wanted ? 1 : 0);
    if (!wanted) {
        free_node_regs(run, node, 0);
        return;
    }
    // A value wanted from a register that is not a scratch one of its own
    // is copied into one.
    code_info* result = ci;
    if (!(result->kind == R_RTEMP && result->mode == ea_reg)) {
        const std::uint16_t c = GET_KNRG2(run, node, RG_RST, 1);
        if (c == no_reg) cg_error(run, 4609);
        set_result(ci, static_cast<std::uint8_t>(c), false);
    }
}

std::uint16_t pre_routine(const operand_shape& s, bool up) {
    if (s.tc == 7) return up ? prid : prdd;
    if (s.tc == 6) return up ? prif : prdf;
    return up ? pril : prdl;
}

std::uint16_t post_routine(const operand_shape& s, bool up) {
    if (s.tc == 7) return up ? poid : podd;
    if (s.tc == 6) return up ? poif : podf;
    return up ? poil : podl;
}

// The floats of the extended cores go by value: ER0 in, ER0 out. Pre
// forms yield ER0, post forms a copy taken before the call.
void float_by_value(cg_run& run, cg_node* node, cg_node* x, bool post) {
    code_info* ci = ci_of(node);
    const std::uint8_t er0 = ex_reg_part(RP_ER, 0);
    const bool up = increments(node);
    const bool wanted = ci->context != NO_CONTEXT;
    load_to_reg(run, x, er0, 0);
    std::uint8_t old = 0;
    if (post && wanted) old = copy_of(run, x, er0);
    FRE_REG(run, er0);
    GET_KNRG(run, er0);
    ex_emit(run, op_jsr, 0, rt_ea(run, up ? prif : prdf), nullptr);
    store_back(run, x, er0);
    if (post) {
        FRE_REG(run, er0);
        if (wanted) set_result(ci, old, false);
        else ci->misc |= NORESMISC;
        return;
    }
    set_result(ci, er0, false);
}

// Evaluates the operand of ++ or --. A routine's operand is first given
// the register its routine takes: slot 0 for a float's value on classes
// 1-4, else the address's slot (3 for the pre forms, 4 for the post). A bit
// field is finished here; false tells the caller there is nothing left.
bool operand_evaluated(cg_run& run, cg_node* node, cg_node* x, const operand_shape& s, bool post) {
    if (s.routine) {
        const bool by_value = run.cpu_class != 0 && s.tc == 6;
        node_pre_reg(run, 1, x, reg_code_for(run, x, by_value ? 0 : post ? 4 : 3));
    }
    gen_exp(run, x);
    if (cg_code(x) != N_B_QUALIF) return true;
    bit_field(run, node, x, s, post);
    return false;
}

} // namespace

void gen_preinc(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    if (!x || !ci_of(x)) cg_error(run, 4643);
    const operand_shape s = shape_of(run, node, x);
    const int cls = run.cpu_class;
    const bool up = increments(node);

    if (!operand_evaluated(run, node, x, s, false)) return;
    code_info* xc = ci_of(x);

    cg_node* f = cg_father(node);
    if (!up && ci->context == LOCATION_CONTEXT && f && cg_code(f) == N_ASTER && (f->nrflg & 0x10) &&
        foldable(run, node, x, s)) {
        // The indirection's store uses @-Rn: nothing is emitted here.
        ci_set_ea(ci, R_REG, 0, ea_predec, 0, xc->reg, 0, 0);
        return;
    }
    clear_father_fold(node);

    if (s.routine) {
        if (cls != 0 && s.tc == 6) {
            float_by_value(run, node, x, false);
            return;
        }
        const std::uint8_t r0 = cg_pointer_code(run, 0);
        node_addr_to_reg(run, x, 0, r0, 1);
        FRE_REG(run, r0);
        GET_KNRG(run, r0);
        ex_emit(run, op_jsr, 0, rt_ea(run, pre_routine(s, up)), nullptr);
        ci_set_ea(ci, R_EA, 0, ea_ind, 0, r0, 0, 0);
        return;
    }

    bool own = false;
    const std::uint8_t r = value_register(run, x, own);
    const bool zbit = step_reg(run, s, r, up);
    if (own) {
        own_result(ci, xc, zbit);
        return;
    }
    store_back(run, x, r);
    set_result(ci, r, zbit);
}

void gen_postinc(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    if (!x || !ci_of(x)) cg_error(run, 4643);
    const operand_shape s = shape_of(run, node, x);
    const int cls = run.cpu_class;
    const bool up = increments(node);
    const bool wanted = ci->context != NO_CONTEXT;

    if (!operand_evaluated(run, node, x, s, true)) return;
    code_info* xc = ci_of(x);

    cg_node* f = cg_father(node);
    if (up && f && ci_of(f) && ci_of(f)->context == VALUE_CONTEXT && foldable(run, node, x, s)) {
        // *p++: one MOV @Rn+,Rt, whose value the indirection takes.
        const std::uint8_t p = xc->reg;
        std::uint8_t upper = 0;
        const bool claim_upper = cls == 1 || cls == 3;
        if (claim_upper) {
            upper = ex_reg_part(RP_E, ex_reg_number(p));
            GET_KNRG(run, upper);
            cg_used_regs(run) |= static_cast<std::uint16_t>(1u << ex_reg_number(p));
        }
        const int size = fold_size(run, f);
        const int opsize = size == 1 ? 0 : size == 2 ? 1 : 2;
        const std::uint8_t t = GET_REG(run, static_cast<std::uint16_t>(ex_size_request(opsize) | RG_RST), node);
        ex_emit(run, op_mov, opsize, mk_ea(run, ea_postinc, 0, p, 0, 0), ex_reg(run, t));
        free_node_regs(run, x, 0);
        if (claim_upper) FRE_REG(run, upper);
        set_result(ci, t, false);
        run.indirection_flag = 1;
        return;
    }
    clear_father_fold(node);

    if (s.routine) {
        if (cls != 0 && s.tc == 6) {
            float_by_value(run, node, x, true);
            return;
        }
        const std::uint8_t r1 = cg_pointer_code(run, 1), r0 = cg_pointer_code(run, 0);
        node_addr_to_reg(run, x, 0, r1, 1);
        // R0/ER0 points at the place of the old value: the destination, or
        // a stack temporary.
        const code_info* d = ci->coddest;
        const bool into_dest =
            d && !(d->misc & NORESMISC) && (d->mode == ea_ind || d->mode == ea_abs || d->mode == ea_disp);
        make_temp(run, node);
        FRE_REG(run, r1);
        ex_emit(run, op_jsr, 0, rt_ea(run, post_routine(s, up)), nullptr);
        if (!wanted) {
            FRE_REG(run, r0);
            ci->misc |= NORESMISC;
            return;
        }
        ci_set_ea(into_dest ? ci->coddest : ci, R_EA, 0, ea_ind, 0, r0, 0, 0);
        return;
    }

    bool own = false;
    const std::uint8_t r = value_register(run, x, own);
    if (own) {
        // A register variable: the old value copied first.
        std::uint8_t old = 0;
        if (wanted) old = copy_of(run, x, r);
        step_reg(run, s, r, up);
        if (xc->kind == R_RTEMP) {
            FRE_REG(run, r);
            xc->misc |= NORESMISC;
        }
        if (wanted) set_result(ci, old, false);
        else ci->misc |= NORESMISC;
        return;
    }
    const bool undo = s.step <= 2 || (ex_wide(run) && s.step == 4);
    if (undo) {
        step_reg(run, s, r, up);
        store_back(run, x, r);
        if (!wanted) {
            FRE_REG(run, r);
            ci->misc |= NORESMISC;
            return;
        }
        // The stored register stepped back holds the old value.
        const bool zbit = step_reg(run, s, r, !up);
        set_result(ci, r, zbit);
        return;
    }
    std::uint8_t old = 0;
    if (wanted) old = copy_of(run, x, r);
    step_reg(run, s, r, up);
    store_back(run, x, r);
    FRE_REG(run, r);
    if (wanted) set_result(ci, old, false);
    else ci->misc |= NORESMISC;
}
