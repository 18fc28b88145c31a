// The register forms of the compound multiplication, division and
// remainder. The object's value goes into the low half of a product
// register (Rn for bytes, ERn for words): MULXU multiplies it there, and
// DIVXU/DIVXS divide it after it has been extended to the double width;
// the low half (product, quotient) or the high half (remainder) is stored
// back with the object's size.
#include "codegen/expr/expr.h"

namespace {


// A product register of `bytes` operation width (1: a word register, 2: a
// long register) with the object's value in its low half. A char object
// of a word operation is widened to a word first (by its signedness).
std::uint8_t product_with_object(cg_run& run, cg_node* obj, int bytes) {
    const std::uint8_t whole = GET_REG(run, bytes == 1 ? (RG_INT | RG_LOW) : RG_LNG, nullptr);
    const int n = ex_reg_number(whole);
    const int ob = static_cast<int>(type_bytes(run, obj));
    // Taking the product register may have spilled the object's pointer:
    // it comes back into the product register, for a register taken for
    // it would spill the value's, which the caller holds by its code.
    const std::uint8_t low = ex_reg_part(ob == 1 ? RP_L : RP_R, n);
    const bool read = read_spilled_in_place(run, obj, whole, low, ob == 1 ? 0 : 1, 1);
    if (ob == 1) {
        if (!read) ex_emit(run, op_mov, 0, eval_ea(run, obj, 0, 1), ex_reg(run, low));
        if (bytes == 2) {
            const bool sign = !ex_unsigned(obj);
            ex_emit(run, sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu}, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
        }
    } else if (!read) {
        ex_emit(run, op_mov, 1, eval_ea(run, obj, 0, 1), ex_reg(run, low));
    }
    return whole;
}

// The half of the product register that holds the result, as a register
// part the object's size can store.
std::uint8_t result_part(cg_run& run, std::uint8_t whole, int bytes, bool high, int ob) {
    const int n = ex_reg_number(whole);
    if (bytes == 1) return ex_reg_part(high ? RP_H : RP_L, n);
    if (!high) return ex_reg_part(ob == 1 ? RP_L : RP_R, n);
    // An upper word has no byte parts: the remainder moves down first.
    if (ob == 1) {
        ex_emit(run, op_mov, 1, ex_reg(run, ex_reg_part(RP_E, n)), ex_reg(run, ex_reg_part(RP_R, n)));
        return ex_reg_part(RP_L, n);
    }
    return ex_reg_part(RP_E, n);
}

// The object written from the result part; the node's result is that
// part, with the Z flag of the store.
void finish(cg_run& run, cg_node* node, cg_node* obj, std::uint8_t whole, std::uint8_t result) {
    code_info* oc = ci_of(obj);
    ex_emit(run, op_mov, reg_class(run, obj), ex_reg(run, result), eval_ea(run, obj, 0, 1));
    if (oc->kind == R_RTEMP && oc->mode == ea_reg) {
        // A scratch object (a field's value, a last use) is the node's now.
        free_node_regs(run, obj, 0);
    } else if (oc->kind != R_REG) {
        free_node_regs(run, obj, 0);
    }
    FRE_REG(run, whole);
    GET_KNRG_in_place(run, result);
    ci_set_ea(ci_of(node), R_RTEMP, 1, ea_reg, 0, result, 0, 0);
}

// The value in a register of the operation's width (`bytes`), or no_reg
// when it is a constant or in memory and may go into the product
// register's high half instead.
std::uint8_t value_register(cg_run& run, cg_node* obj, cg_node* val, int mode, bool& own, bool must) {
    own = false;
    if (!must && (is_const_ea(val) || (!ex_in_own_register(ci_of(val)) && !(mode == 2 && type_bytes(run, val) != type_bytes(run, obj)))))
        return 0xFF;
    return asg_fit(run, obj, val, mode, own);
}

void release_value(cg_run& run, cg_node* val, std::uint8_t v, bool own) {
    if (v == 0xFF) {
        free_node_regs(run, val, 0);
        return;
    }
    asg_free_fit(run, val, v, own);
}

} // namespace

namespace {

// The exponent k of a constant value 2^k (cut to the object's width) by
// which the object is shifted in place instead: a multiplier with k 1-7
// (char) or 1-15 (int), a divisor of an unsigned object with k 1-7 (char)
// or, on the extended cores, 1-15 (int); 0 when the value has no such
// shift.
int power_shift(cg_run& run, cg_node* node, cg_node* obj, cg_node* val, const asg_shape& s) {
    if (s.mode != 0 || !is_const_ea(val)) return 0;
    const int ob = static_cast<int>(type_bytes(run, obj));
    if (ob != 1 && ob != 2) return 0;
    const auto v = static_cast<std::uint32_t>(ci_of(val)->cnst) & (ob == 1 ? 0xFFu : 0xFFFFu);
    const int k = bit_index(v) - 1;
    if (k < 1 || k > (ob == 1 ? 7 : 15)) return 0;
    if (cg_code(node) == X_A_MUL) return k;
    // A right shift takes the object's signedness: a signed object divided
    // in an unsigned type (int by an unsigned int) is divided instead.
    if (cg_code(node) != X_A_DIV || s.cls % 2 != 0 || !ex_unsigned(obj)) return 0;
    if (s.cls == 0 || (s.cls == 2 && run.cpu_class != 0)) return k;
    return 0;
}

} // namespace

void asg_inline(cg_run& run, cg_node* node, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    ex_eval_pair(run, node, obj, val);
    asg_div_check(run, node, val);
    if (const int k = power_shift(run, node, obj, val, s)) {
        shift_const(run, cg_code(node) == X_A_MUL ? X_A_SL : X_A_SR, node, obj, val, k);
    } else if (cg_code(node) == X_A_MUL) {
        asg_mul_inline(run, node, s);
    } else {
        asg_div_inline(run, node, s);
    }
    if (cg_code(obj) == N_B_QUALIF) asg_field_store(run, node, obj);
}

void asg_mul_inline(cg_run& run, cg_node* node, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const int ob = static_cast<int>(type_bytes(run, obj));
    if (ob != 1 && ob != 2) cg_error(run, 4609);
    if (s.mode != 2 && !ex_in_own_register(ci_of(obj))) asg_address_once(run, obj);
    bool own = false;
    const std::uint8_t v = value_register(run, obj, val, s.mode, own, false);
    const std::uint8_t whole = product_with_object(run, obj, ob);
    const int n = ex_reg_number(whole);
    std::uint8_t multiplier = v;
    if (v == 0xFF) {
        // The multiplier into the product register's high half.
        multiplier = ex_reg_part(ob == 1 ? RP_H : RP_E, n);
        ea_rec* from = is_const_ea(val) ? ex_imm(run, ob == 1 ? static_cast<std::int8_t>(ci_of(val)->cnst & 0xFF)
                                                            : static_cast<std::int16_t>(ci_of(val)->cnst & 0xFFFF))
                                        : eval_ea(run, val, 0, 1);
        ex_emit(run, op_mov, ob == 1 ? 0 : 1, from, ex_reg(run, multiplier));
    } else if (ob == 1) {
        multiplier = (v & 0xF0) == RP_R ? ex_reg_part(RP_L, ex_reg_number(v)) : v;
    } else if ((v & 0xF0) == RP_ER) {
        multiplier = ex_reg_part(RP_R, ex_reg_number(v));
    }
    ex_emit(run, op_mulxu, ob == 1 ? 0 : 1, ex_reg(run, multiplier), ex_reg(run, whole));
    release_value(run, val, v, own);
    finish(run, node, obj, whole, result_part(run, whole, ob, false, ob));
}

void asg_div_inline(cg_run& run, cg_node* node, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const int c = s.cls;
    const int ob = static_cast<int>(type_bytes(run, obj));
    const int bytes = c <= 1 ? 1 : 2;
    if (ob > bytes || c > 3) cg_error(run, 4609);
    if (s.mode != 1 && !ex_in_own_register(ci_of(obj))) asg_address_once(run, obj);
    bool own = false;
    const std::uint8_t v = value_register(run, obj, val, s.mode, own, true);
    const std::uint8_t whole = product_with_object(run, obj, bytes);
    const int n = ex_reg_number(whole);
    const bool sign = c == 1 || c == 3;
    // The dividend extended to the double width.
    if (run.cpu_class == 0) {
        ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        const std::uint8_t ext = sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu};
        ex_emit(run, ext, bytes == 1 ? 1 : 2, ex_reg(run, bytes == 1 ? ex_reg_part(RP_R, n) : whole), nullptr);
    }
    std::uint8_t divisor = v;
    if (bytes == 1 && (v & 0xF0) == RP_R) divisor = ex_reg_part(RP_L, ex_reg_number(v));
    if (bytes == 2 && (v & 0xF0) == RP_ER) divisor = ex_reg_part(RP_R, ex_reg_number(v));
    ex_emit(run, sign ? std::uint8_t{op_divxs} : std::uint8_t{op_divxu}, bytes == 1 ? 0 : 1, ex_reg(run, divisor), ex_reg(run, whole));
    release_value(run, val, v, own);
    finish(run, node, obj, whole, result_part(run, whole, bytes, cg_code(node) == X_A_MOD, ob));
}
