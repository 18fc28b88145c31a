// Compound assignments through the run-time routines: multiplication,
// division and remainder of ints on the base core (the object in R0 and
// the value in R1, or the object's address in R0 for the routines that
// write the object themselves), and longs, floats and doubles in both
// conventions: values in ER0 and ER1 on the extended cores, addresses in
// R1/ER1 and R2/ER2 with the result written into the object through
// R0/ER0 otherwise.
#include "codegen/expr/expr.h"

namespace {


bool is_div(std::uint8_t code) { return code == X_A_DIV; }
bool is_mod(std::uint8_t code) { return code == X_A_MOD; }

void call(cg_run& run, std::uint16_t label) { ex_emit(run, op_jsr, 0, rt_ea(run, label), nullptr); }

// Loads the object (its value, keeping its address registers for the
// store) and the value into their argument registers, in the order that
// keeps either from destroying the other.
void load_pair(cg_run& run, cg_node* obj, cg_node* val, std::uint8_t& oreg, std::uint8_t& vreg, bool obj_address,
               bool val_address, bool commutative) {
    std::uint16_t c1 = oreg, c2 = vreg;
    const int order = reg_conflict(run, ci_of(obj), ci_of(val), &c1, &c2, commutative ? 1 : 0);
    oreg = static_cast<std::uint8_t>(c1);
    vreg = static_cast<std::uint8_t>(c2);
    auto load_obj = [&]() {
        if (obj_address) node_addr_to_reg(run, obj, 0, oreg, 0);
        else load_to_reg(run, obj, oreg, 0);
    };
    auto load_val = [&]() {
        if (val_address) {
            const code_info* vc = ci_of(val);
            if (vc->kind != R_LV && vc->mode == ea_reg) cg_error(run, 4609);
            node_addr_to_reg(run, val, 0, vreg, 1);
        } else {
            load_to_reg(run, val, vreg, 1);
        }
    };
    if (order == 2) {
        load_val();
        load_obj();
    } else {
        load_obj();
        load_val();
    }
}

// Register n of the pointer width, and of a conversion class's size.
std::uint8_t pointer_reg(cg_run& run, int n) { return cg_pointer_code(run, n); }

// R0/ER0 pointed at the stack temporary at offset `t`.
void r0_at_temp(cg_run& run, std::int32_t t) {
    const std::uint8_t r0 = pointer_reg(run, 0);
    GET_KNRG(run, r0);
    ex_emit(run, op_mov, cg_pointer_size(run), mk_ea(run, ea_imm, UMISC | CMISC, 0, 0, t), ex_reg(run, r0));
    ex_emit(run, op_add, cg_pointer_size(run), ex_reg(run, cg_pointer_code(run, run.frame_base & 0x0F)), ex_reg(run, r0));
}

// The combination in the memory convention of a temporary that R0 points
// at (the converted object) with the value: register 1 the temporary,
// register 2 the value's address, register 0 the result, which is the
// temporary again.
void combine_in_temp(cg_run& run, cg_node* val, std::uint16_t label) {
    const std::uint8_t p0 = pointer_reg(run, 0), p1 = pointer_reg(run, 1), p2 = pointer_reg(run, 2);
    GET_KNRG(run, p1);
    ex_emit(run, op_mov, cg_pointer_size(run), ex_reg(run, p0), ex_reg(run, p1));
    node_addr_to_reg(run, val, 0, p2, 1);
    ex_emit(run, op_mov, cg_pointer_size(run), ex_reg(run, p1), ex_reg(run, p0));
    FRE_REG(run, p1);
    FRE_REG(run, p2);
    call(run, label);
}

// Mode 1 of a long or float object on the base core (a float or double
// value): the object converted from memory (its address in R1) into a
// temporary, combined there, and converted back by a routine that writes
// the object itself (the temporary's address in R1, the object's in R0).
// The node's result is the object through R0.
void converted_memory_object(cg_run& run, cg_node* node, std::uint16_t label, int oclass, int vclass) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const std::uint16_t to_routine = cast_routine(0, cast_code(vclass, oclass));
    const std::uint16_t back_routine = cast_routine(0, cast_code(oclass, vclass));
    if (!to_routine || !back_routine) cg_error(run, 4609);
    const std::uint8_t r0 = ex_reg_part(RP_R, 0), r1 = ex_reg_part(RP_R, 1);
    const std::int32_t t = GT_temp(run, vclass == 7 ? 8 : 4);
    node_addr_to_reg(run, obj, 0, r1, 0);
    r0_at_temp(run, t);
    FRE_REG(run, r1);
    call(run, to_routine);
    combine_in_temp(run, val, label);
    GET_KNRG(run, r1);
    ex_emit(run, op_mov, 1, ex_reg(run, r0), ex_reg(run, r1));
    FRE_REG(run, r0);
    node_addr_to_reg(run, obj, 0, r0, 1);
    FRE_REG(run, r1);
    call(run, back_routine);
    free_node_regs(run, obj, 0);
    ci_set_ea(ci_of(node), R_EA, 0, ea_ind, 0, r0, 0, 0);
}

// Mode 1: the object (a char or int; a long or float on the extended
// cores) converted to the value's type, combined with the value by the
// routine, converted back and stored. A double goes through a stack
// temporary in the memory convention, a float of the extended cores
// through ER0 and ER1; the base core's floats and longs through a
// temporary too (an unsigned object zero-extended into it inline, a long
// result narrowed by reading its low word).
void converted_call(cg_run& run, cg_node* node, std::uint16_t label) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const int cls = run.cpu_class;
    ex_eval_pair(run, node, obj, val);
    asg_div_check(run, node, val);
    const int oclass = cast_class(run, obj->ntype), vclass = cast_class(run, val->ntype);
    if (oclass < 0 || oclass > 6 || vclass < (cls == 0 ? 4 : 6) || vclass <= oclass) cg_error(run, 4609);
    const bool by_value = cls != 0 && vclass == 6;
    if (cls == 0 && oclass >= 4) {
        converted_memory_object(run, node, label, oclass, vclass);
        return;
    }

    // 1. The object's value as the conversion's argument: a char widened
    // to a word in register 1 (register 0 for a float by value), a long or
    // float in ER1/ER0, by value on the extended cores.
    int source = oclass;
    const int slot = by_value ? 0 : 1;
    std::uint8_t arg;
    if (oclass <= 3) {
        arg = ex_reg_part(RP_R, slot);
        GET_KNRG(run, arg);
        if (oclass <= 1) {
            ex_emit(run, op_mov, 0, eval_ea(run, obj, 0, 1), ex_reg(run, ex_reg_part(RP_L, slot)));
            const bool sign = oclass == 0;
            if (cls == 0) {
                if (sign) {
                    ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, ex_reg_part(RP_L, slot)));
                    ex_emit(run, op_subx, 0, ex_reg(run, ex_reg_part(RP_H, slot)), ex_reg(run, ex_reg_part(RP_H, slot)));
                } else {
                    ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, slot)), ex_reg(run, ex_reg_part(RP_H, slot)));
                }
            } else {
                ex_emit(run, sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu}, 1, ex_reg(run, arg), nullptr);
            }
            source = sign ? 2 : 3;
        } else {
            ex_emit(run, op_mov, 1, eval_ea(run, obj, 0, 1), ex_reg(run, arg));
        }
    } else {
        arg = ex_reg_part(RP_ER, slot);
        GET_KNRG(run, arg);
        ex_emit(run, op_mov, 2, eval_ea(run, obj, 0, 1), ex_reg(run, arg));
    }
    const int to_code = cast_code(vclass, source);
    const std::uint16_t to_routine = cast_routine(cls, to_code);
    // An unsigned word becomes a long without a routine.
    const bool zero_extend = !to_routine && cls == 0 && vclass <= 5 && source == 3;
    if (!to_routine && !zero_extend) cg_error(run, 4609);
    const std::uint8_t er0 = ex_reg_part(RP_ER, 0), er1 = ex_reg_part(RP_ER, 1);
    const std::uint8_t p0 = pointer_reg(run, 0);
    std::uint8_t result;
    if (by_value) {
        // 2. A float of the extended cores: ER0 and ER1, the result in ER0
        // (ER1 for a remainder).
        FRE_REG(run, arg);
        GET_KNRG(run, er0);
        call(run, to_routine);
        load_to_reg(run, val, er1, 1);
        call(run, label);
        FRE_REG(run, er1);
    } else {
        // 2. Through a temporary of the value's type: converted into it,
        // then combined in place.
        const std::int32_t t = GT_temp(run, vclass == 7 ? 8 : 4);
        if (zero_extend) {
            ex_emit(run, op_mov, 1, ex_reg(run, arg), temp_ea(run, UMISC | CMISC, t + 2));
            ex_emit(run, op_sub, 1, ex_reg(run, arg), ex_reg(run, arg));
            ex_emit(run, op_mov, 1, ex_reg(run, arg), temp_ea(run, UMISC | CMISC, t));
        }
        FRE_REG(run, arg);
        r0_at_temp(run, t);
        if (!zero_extend) call(run, to_routine);
        combine_in_temp(run, val, label);
    }
    // 3. Back to the object's type: the register result of the conversion
    // routine (or a long's low word), its low part at the object's size.
    const std::uint8_t whole = cls == 0 ? ex_reg_part(RP_R, 0) : er0;
    if (vclass <= 5) {
        ex_emit(run, op_mov, 1, mk_ea(run, ea_disp, CMISC, p0, 0, 2), ex_reg(run, whole));
    } else {
        const std::uint16_t back_routine = cast_routine(cls, cast_code(oclass, vclass));
        if (!back_routine) cg_error(run, 4609);
        call(run, back_routine);
    }
    if (!by_value) {
        FRE_REG(run, p0);
        GET_KNRG(run, whole);
    }
    result = oclass <= 1 ? ex_reg_part(RP_L, 0) : oclass <= 3 ? ex_reg_part(RP_R, 0) : er0;
    FRE_REG(run, whole);
    GET_KNRG_in_place(run, result);
    // A scratch-register object (a field's value, a variable kept in a
    // register) is written back by whoever read it, from the node's result.
    const bool scratch = ci_of(obj)->kind == R_RTEMP;
    if (!scratch) ex_emit(run, op_mov, reg_class(run, obj), ex_reg(run, result), eval_ea(run, obj, 0, 1));
    if (ci_of(obj)->kind != R_REG) free_node_regs(run, obj, 0);
    ci_set_ea(ci_of(node), R_RTEMP, oclass != 6 && !scratch ? 1 : 0, ea_reg, 0, result, 0, 0);
}

// The memory convention (base core; doubles everywhere): the object's
// address in register 1, the value's in register 2 (a shift count
// itself), register 0 made to point at the object; the routine writes the
// object. The node's result is the object through register 0.
void memory_call(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    if (s.mode == 1) cg_error(run, 4609);
    std::uint8_t r1 = cg_pointer_code(run, 1), r2 = cg_pointer_code(run, 2);
    const std::uint8_t r0 = cg_pointer_code(run, 0);
    node_pre_reg(run, 1, obj, r1);
    node_pre_reg(run, 1, val, r2);
    ex_eval_pair(run, node, obj, val);
    asg_div_check(run, node, val);
    // The shift routines take the count itself.
    const bool shift = label == rt_sll || label == rt_srl || label == rt_srul;
    if (shift) shift_count_word(run, val);
    load_pair(run, obj, val, r1, r2, true, !shift, rt_commutative_mem(label));
    free_node_regs(run, obj, 0);
    GET_KNRG(run, r0);
    ex_emit(run, op_mov, cg_pointer_size(run), ex_reg(run, r1), ex_reg(run, r0));
    FRE_REG(run, r1);
    FRE_REG(run, r2);
    call(run, label);
    ci_set_ea(ci_of(node), R_EA, 0, ea_ind, 0, r0, 0, 0);
}

// The value convention of the extended cores (longs and floats): the
// object's value in ER0, the value in ER1, the result in ER0 (ER1 for a
// remainder), stored back into the object.
void value_call(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    std::uint8_t r0 = ex_reg_part(RP_ER, 0), r1 = ex_reg_part(RP_ER, 1);
    if (s.mode != 1) node_pre_reg(run, 1, obj, r0);
    node_pre_reg(run, 1, val, r1);
    ex_eval_pair(run, node, obj, val);
    asg_div_check(run, node, val);
    if (s.mode == 1) {
        // A narrower object widened to the long value's width in ER0.
        const int ob = static_cast<int>(type_bytes(run, obj));
        if (ob > 2 || s.cls > 5) cg_error(run, 4609);
        const bool sign = !ex_unsigned(obj);
        const std::uint8_t ext = sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu};
        GET_KNRG(run, r0);
        if (ob == 1 && !sign) {
            ex_emit(run, op_sub, 2, ex_reg(run, r0), ex_reg(run, r0));
            ex_emit(run, op_mov, 0, eval_ea(run, obj, 0, 1), ex_reg(run, ex_reg_part(RP_L, 0)));
        } else {
            ex_emit(run, op_mov, ob == 1 ? 0 : 1, eval_ea(run, obj, 0, 1), ex_reg(run, ex_reg_part(ob == 1 ? RP_L : RP_R, 0)));
            if (ob == 1) ex_emit(run, ext, 1, ex_reg(run, ex_reg_part(RP_R, 0)), nullptr);
            ex_emit(run, ext, 2, ex_reg(run, r0), nullptr);
        }
        load_to_reg(run, val, r1, 1);
    } else {
        const bool exchange =
            label == rt_addf || label == rt_addd || label == rt_mull || label == rt_mulf || label == rt_muld;
        load_pair(run, obj, val, r0, r1, false, false, exchange);
    }
    // The routine leaves its result in ER0 (ER1 for a remainder) whichever
    // operand load_pair put where: an exchange swaps r0 and r1.
    const bool remainder = is_mod(cg_code(node));
    const std::uint8_t result = ex_reg_part(RP_ER, remainder ? 1 : 0);
    const std::uint8_t other = ex_reg_part(RP_ER, remainder ? 0 : 1);
    call(run, label);
    // A remainder routine leaves both registers set; the other one is
    // given up after the call. The object takes the result's part of its
    // own size.
    FRE_REG(run, other);
    const int ob = static_cast<int>(type_bytes(run, obj));
    std::uint8_t stored = result;
    if (ob < 4) {
        stored = ex_reg_part(ob == 1 ? RP_L : RP_R, ex_reg_number(result));
        FRE_REG(run, result);
        GET_KNRG_in_place(run, stored);
    }
    const bool scratch = ci_of(obj)->kind == R_RTEMP;
    if (!scratch) ex_emit(run, op_mov, reg_class(run, obj), ex_reg(run, stored), eval_ea(run, obj, 0, 1));
    if (ci_of(obj)->kind != R_REG) free_node_regs(run, obj, 0);
    ci_set_ea(ci_of(node), R_RTEMP, type_class(run, obj) != 6 && !scratch ? 1 : 0, ea_reg, 0, stored, 0, 0);
}

} // namespace

void asg_div_check(cg_run& run, cg_node* node, cg_node* val) {
    const std::uint8_t code = cg_code(node);
    if (!is_div(code) && !is_mod(code)) return;
    if (cg_code(val) != N_CONST) return;
    const int tc = type_class(run, val);
    if (tc == 7) {
        const std::uint32_t hi = val->ndoublv[1] & 0x7FFFFFFFu, lo = val->ndoublv[0];
        if (hi == 0 && lo == 0) ex_message(run, 1200);
    } else if (tc == 6) {
        if ((val->nfval & 0x7FFFFFFFu) == 0) ex_message(run, 1200);
    } else if (val->nlval == 0) {
        ex_message(run, 2501);
    }
}

void asg_rt_base(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    if (s.mode == 1) converted_call(run, node, label);
    else memory_call(run, node, label, s);
}

void asg_rt(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    if (s.mode == 1 && s.cls >= 6) converted_call(run, node, label);
    else if (s.cls == 7) memory_call(run, node, label, s);
    else value_call(run, node, label, s);
}

void asg_routine(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    if (run.cpu_class == 0) asg_rt_base(run, node, label, s);
    else asg_rt(run, node, label, s);
    cg_node* obj = cg_child(node);
    if (cg_code(obj) == N_B_QUALIF) asg_field_store(run, node, obj);
}

void asg_rt_reg(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    code_info* ci = ci_of(node);
    const int ob = static_cast<int>(type_bytes(run, obj));
    const bool chars = ob == 1 && s.mode != 1;
    std::uint8_t r0 = chars ? ex_reg_part(RP_L, 0) : ex_reg_part(RP_R, 0);
    std::uint8_t r1 = chars ? ex_reg_part(RP_L, 1) : ex_reg_part(RP_R, 1);
    if (s.mode == 1) {
        // A char object widened in R0 to the value's width.
        GET_KNRG(run, r0);
        ex_emit(run, op_mov, 0, eval_ea(run, obj, 0, 1), ex_reg(run, ex_reg_part(RP_L, 0)));
        if (ex_unsigned(obj)) {
            ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, 0)), ex_reg(run, ex_reg_part(RP_H, 0)));
        } else {
            ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, ex_reg_part(RP_L, 0)));
            ex_emit(run, op_subx, 0, ex_reg(run, ex_reg_part(RP_H, 0)), ex_reg(run, ex_reg_part(RP_H, 0)));
        }
        load_to_reg(run, val, r1, 1);
    } else if (s.mode == 2 && type_bytes(run, val) != type_bytes(run, obj)) {
        // The object goes into R0 first: the fitted value's register is
        // then never R0, which loading the object would overwrite.
        load_to_reg(run, obj, r0, 0);
        bool own = false;
        const std::uint8_t v = asg_fit(run, obj, val, 2, own);
        GET_KNRG(run, ex_reg_part(RP_R, 1));
        if (ex_reg_number(v) != 1 || (v & 0xF0) != RP_R)
            ex_emit(run, op_mov, 1, ex_reg(run, ex_reg_part(RP_R, ex_reg_number(v))), ex_reg(run, ex_reg_part(RP_R, 1)));
        asg_free_fit(run, val, v, own);
        if (chars) {
            FRE_REG(run, ex_reg_part(RP_R, 1));
            GET_KNRG_in_place(run, r1);
        }
    } else {
        load_pair(run, obj, val, r0, r1, false, false, cg_code(node) == X_A_MUL && s.mode == 0);
    }
    // The routine's registers: both words, whatever part carries the value.
    const std::uint8_t w0 = ex_reg_part(RP_R, 0), w1 = ex_reg_part(RP_R, 1);
    FRE_REG(run, r0);
    FRE_REG(run, r1);
    GET_KNRG(run, w0);
    GET_KNRG(run, w1);
    call(run, label);
    std::uint8_t result;
    if (label == rt_divc) result = is_mod(cg_code(node)) ? ex_reg_part(RP_H, 0) : ex_reg_part(RP_L, 0);
    else if (label == rt_muli) result = w0;
    else result = is_mod(cg_code(node)) ? w1 : w0;
    if (ob == 1 && label != rt_divc) result = ex_reg_part(RP_L, ex_reg_number(result));
    FRE_REG(run, w0);
    FRE_REG(run, w1);
    GET_KNRG_in_place(run, result);
    code_info* oc = ci_of(obj);
    const bool own_register = (oc->kind == R_REG || oc->kind == R_RTEMP) && oc->mode == ea_reg;
    if (!(own_register && oc->reg == result))
        ex_emit(run, op_mov, reg_class(run, obj), ex_reg(run, result), eval_ea(run, obj, 0, 1));
    free_node_regs(run, obj, 0);
    ci_set_ea(ci, R_RTEMP, 1, ea_reg, 0, result, 0, 0);
}

void asg_rt_mem(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const bool chars = label == rt_cdvc || label == rt_cmdc;
    std::uint8_t r0 = ex_reg_part(RP_R, 0);
    std::uint8_t r1 = chars ? ex_reg_part(RP_L, 1) : ex_reg_part(RP_R, 1);
    if (s.mode == 2 && type_bytes(run, val) != type_bytes(run, obj)) {
        bool own = false;
        const std::uint8_t v = asg_fit(run, obj, val, 2, own);
        const std::uint8_t vw = chars ? ex_reg_part(RP_L, ex_reg_number(v)) : ex_reg_part(RP_R, ex_reg_number(v));
        GET_KNRG(run, r1);
        if (vw != r1) ex_emit(run, op_mov, chars ? 0 : 1, ex_reg(run, vw), ex_reg(run, r1));
        asg_free_fit(run, val, v, own);
        node_addr_to_reg(run, obj, 0, r0, 1);
    } else {
        load_pair(run, obj, val, r0, r1, true, false, false);
        free_node_regs(run, obj, 0);
    }
    if (chars) GET_KNRG(run, ex_reg_part(RP_H, 1));
    FRE_REG(run, r1);
    if (chars) FRE_REG(run, ex_reg_part(RP_H, 1));
    call(run, label);
    ci_set_ea(ci_of(node), R_EA, 0, ea_ind, 0, r0, 0, 0);
}

namespace {

// The int routines of the base core for A_MUL, A_DIV and A_MOD.
void int_routine(cg_run& run, cg_node* node, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const std::uint8_t code = cg_code(node);
    const bool field = cg_code(obj) == N_B_QUALIF;
    const int c = s.cls;
    if (!field && s.mode != 1) node_pre_reg(run, 1, obj, c <= 1 ? ex_reg_part(RP_L, 0) : ex_reg_part(RP_R, 0));
    if (s.mode != 2) node_pre_reg(run, 1, val, c <= 1 ? ex_reg_part(RP_L, 1) : ex_reg_part(RP_R, 1));
    ex_eval_pair(run, node, obj, val);
    asg_div_check(run, node, val);
    code_info* oc = ci_of(obj);
    const bool in_reg = (oc->kind == R_REG || oc->kind == R_RTEMP) && oc->mode == ea_reg;
    if (code == X_A_MUL) {
        if (in_reg) asg_rt_reg(run, node, rt_muli, s);
        else asg_rt_mem(run, node, rt_cmli, s);
    } else {
        const std::uint16_t reg_label = c <= 1 ? rt_divc : c == 2 ? rt_divui : rt_divi;
        if (in_reg || s.mode == 1) {
            asg_rt_reg(run, node, reg_label, s);
        } else {
            std::uint16_t mem_label;
            if (is_div(code)) mem_label = c <= 1 ? rt_cdvc : c == 2 ? rt_cdvui : rt_cdvi;
            else mem_label = c <= 1 ? rt_cmdc : c == 2 ? rt_cmdui : rt_cmdi;
            asg_rt_mem(run, node, mem_label, s);
        }
    }
    if (field) asg_field_store(run, node, obj);
}

std::uint16_t long_float_routine(cg_run& run, std::uint8_t code, int c) {
    switch (code) {
    case X_A_MUL:
        return c <= 5 ? rt_mull : c == 6 ? rt_mulf : rt_muld;
    case X_A_DIV:
        return c == 4 ? rt_divul : c == 5 ? rt_divl : c == 6 ? rt_divf : rt_divd;
    default:
        if (c >= 6) cg_error(run, 4609);
        if (run.cpu_class == 0) return c == 4 ? rt_modul : rt_modl;
        return c == 4 ? rt_divul : rt_divl;
    }
}

void mul_div_mod(cg_run& run, cg_node* node) {
    const asg_shape s = asg_class(run, node);
    const std::uint8_t code = cg_code(node);
    const int c = s.cls;
    if (c > 7) cg_error(run, 4609);
    if (c >= 4) {
        asg_routine(run, node, long_float_routine(run, code, c), s);
        return;
    }
    const bool ext = run.cpu_class != 0;
    const bool register_form = code == X_A_MUL ? (c <= 1 || ext) : (c == 0 || ext);
    if (register_form) {
        asg_inline(run, node, s);
        return;
    }
    int_routine(run, node, s);
}

} // namespace

void gen_asg_mul(cg_run& run, cg_node* node) { mul_div_mod(run, node); }
void gen_asg_div(cg_run& run, cg_node* node) { mul_div_mod(run, node); }
void gen_asg_mod(cg_run& run, cg_node* node) { mul_div_mod(run, node); }
