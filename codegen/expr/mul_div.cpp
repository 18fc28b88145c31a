// Multiplication, division and remainder: the multiply and divide
// instructions inline where the core has them for the operand size, a
// shift for a constant power of two, or a run-time routine; widening
// products (8 x 8 -> 16, 16 x 16 -> 32) and narrowing quotients (16 / 8,
// 32 / 16) use the instructions' natural forms. A constant divisor of zero
// is reported and the division still generated.
#include "codegen/expr/expr.h"

namespace {


bool is_mod(std::uint8_t code) { return code == X_MOD || code == X_A_MOD; }

// The parts of a product or dividend register for an operation size.
struct parts {
    std::uint8_t low_kind, high_kind, whole_kind;
    std::uint16_t request;
    int size;   // instruction size: 0 byte, 1 word
};
parts parts_for(int operand_bytes) {
    if (operand_bytes == 1) return {RP_L, RP_H, RP_R, static_cast<std::uint16_t>(RG_INT | RG_LOW), 0};
    return {RP_R, RP_E, RP_ER, RG_LNG, 1};
}

void pre_assign(cg_run& run, cg_node* left, cg_node* right, int left_slot = 0) {
    node_pre_reg(run, 1, left, reg_code_for(run, left, left_slot));
    node_pre_reg(run, 1, right, reg_code_for(run, right, 1));
}

std::uint8_t slot_reg(cg_run& run, cg_node* n, int slot) { return static_cast<std::uint8_t>(reg_code_for(run, n, slot)); }

// A routine in the register convention on operands already evaluated.
void call_reg(cg_run& run, std::uint16_t label, cg_node* node, cg_node* left, cg_node* right, int left_slot = 0) {
    rt_call_reg(run, label, node, left, right, slot_reg(run, left, left_slot), slot_reg(run, right, 1));
}

// A routine with no inline alternative: the float ones in the register
// convention on CPU classes 1-4, every other in the memory convention.
void routine_only(cg_run& run, std::uint16_t label, cg_node* node, cg_node* left, cg_node* right) {
    if ((label == rt_mulf || label == rt_divf) && run.cpu_class != 0) {
        pre_assign(run, left, right);
        ex_eval_pair(run, node, left, right);
        call_reg(run, label, node, left, right);
    } else {
        rt_call_mem(run, label, node, left, right);
    }
}

bool in_scratch(const code_info* ci) { return ci->kind == R_RTEMP && ci->mode == ea_reg; }
bool in_reg_var(const code_info* ci) { return ci->kind == R_REG && ci->mode == ea_reg; }

// The value of a constant operand cut to the node's width; the exponent
// when it is a power of two (0 for 1: bit_index counts positions from 1),
// else -1.
int power_exponent(cg_run& run, cg_node* node, cg_node* constant) {
    const int c = type_class(run, node);
    std::uint32_t v = static_cast<std::uint32_t>(ci_of(constant)->cnst);
    if (c <= 1) v &= 0xFF;
    else if (c <= 3) v &= 0xFFFF;
    if (v == 0 || (v & (v - 1)) != 0) return -1;
    return bit_index(v) - 1;
}

// The integer zero divisor: a CONST node of value 0 before evaluation, or
// a constant operand of value 0 after it.
void zero_check_node(cg_run& run, cg_node* right) {
    if (cg_code(right) == N_CONST && right->nlval == 0) ex_message(run, 2501);
}
void zero_check_value(cg_run& run, cg_node* right) {
    if (is_const_ea(right) && ci_of(right)->cnst == 0) ex_message(run, 2501);
}
void float_zero_check(cg_run& run, cg_node* right, int c) {
    if (cg_code(right) != N_CONST) return;
    const bool zero = c == 6 ? (right->nfval & 0x7FFFFFFFu) == 0
                             : (right->ndoublv[0] | (right->ndoublv[1] & 0x7FFFFFFFu)) == 0;
    if (zero) ex_message(run, 1200);
}

// The register that takes a value in its low part for a multiply or
// divide: a scratch register widened in place, else a new one with the
// value moved in (the operand's registers are freed).
std::uint8_t product_register(cg_run& run, cg_node* node, cg_node* operand, const parts& p) {
    std::uint16_t w = cast_widen_reg(run, ci_of(operand), p.size == 0 ? 2 : 4);
    if (w != no_reg) return static_cast<std::uint8_t>(w);
    const std::uint8_t r = GET_REG(run, static_cast<std::uint16_t>(RG_RST | p.request), node);
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(run, 4609);
    ex_emit(run, op_mov, p.size, eval_ea(run, operand, 0, 1), ex_reg(run, ex_reg_part(p.low_kind, ex_reg_number(r))));
    free_node_regs(run, operand, 0);
    return ex_reg_part(p.whole_kind, ex_reg_number(r));
}

// A divisor in a register: its own when it is a register variable or in a
// scratch register, else loaded. `owned` tells whether it is freed after.
ea_rec* divisor_register(cg_run& run, cg_node* right, std::uint8_t& reg, bool& owned) {
    code_info* rc = ci_of(right);
    if (in_reg_var(rc) || in_scratch(rc)) {
        reg = rc->reg;
        owned = in_scratch(rc);
        return eval_ea(run, right, 0, 1);
    }
    reg = static_cast<std::uint8_t>(GET_KNRG2(run, right, 0, 1));
    if (reg == 0xFF || reg_slice_mask(reg) == 0) cg_error(run, 4609);
    owned = true;
    return ex_reg(run, reg);
}

void finish_divide(cg_run& run, std::uint8_t opcode, int size, cg_node* node, cg_node* right, std::uint8_t whole,
                   const parts& p) {
    std::uint8_t dreg = 0;
    bool owned = false;
    ea_rec* divisor = divisor_register(run, right, dreg, owned);
    const int n = ex_reg_number(whole);
    const std::uint8_t keep = is_mod(cg_code(node)) ? ex_reg_part(p.high_kind, n) : ex_reg_part(p.low_kind, n);
    FRE_REG(run, whole);
    GET_KNRG(run, keep);
    ex_emit(run, opcode, size, divisor, ex_reg(run, whole));
    if (owned) FRE_REG(run, dreg);
    ci_set_ea(ci_of(node), R_RTEMP, 0, ea_reg, 0, keep, 0, 0);
}

bool narrowing(cg_run& run, cg_node* node, cg_node* left, cg_node* right) {
    const std::uint32_t r = type_bytes(run, node), a = type_bytes(run, left), b = type_bytes(run, right);
    return (r == 1 && a == 2 && b == 1) || (r == 2 && a == 4 && b == 2);
}

} // namespace

void mulx_gen(cg_run& run, cg_node* node, cg_node* left, cg_node* right, bool widening) {
    const parts p = parts_for(static_cast<int>(type_bytes(run, left)));
    code_info* lc = ci_of(left);
    code_info* rc = ci_of(right);
    cg_node* multiplier = nullptr;    // an operand whose register is the multiplier
    cg_node* multiplicand = left;     // the operand that gives the product register
    std::uint8_t whole = 0, mult = 0;
    bool mult_owned = false;
    ea_rec* mult_ea = nullptr;

    auto high_of_free_low = [&](const code_info* ci) {
        if (!in_scratch(ci) || (ci->reg & 0xF0) != p.high_kind) return false;
        return reg_state(run, ex_reg_part(p.low_kind, ex_reg_number(ci->reg))) == 0;
    };

    if (in_reg_var(rc) || in_reg_var(lc)) {
        multiplier = in_reg_var(rc) ? right : left;
        multiplicand = multiplier == right ? left : right;
    } else if (in_scratch(lc) && GET_WRGSTBL(run, left) == lc->reg) {
        multiplier = left;
        multiplicand = right;
    } else if (high_of_free_low(lc) || high_of_free_low(rc)) {
        // One operand in a high part whose low part is free: the whole
        // register is the product, the other operand moves into its low part.
        cg_node* high = high_of_free_low(lc) ? left : right;
        cg_node* other = high == left ? right : left;
        const int n = ex_reg_number(ci_of(high)->reg);
        whole = ex_reg_part(p.whole_kind, n);
        mult = ci_of(high)->reg;
        GET_KNRG(run, ex_reg_part(p.low_kind, n));
        ex_emit(run, op_mov, p.size, eval_ea(run, other, 0, 1), ex_reg(run, ex_reg_part(p.low_kind, n)));
        free_node_regs(run, other, 0);
        FRE_REG(run, mult);
        FRE_REG(run, ex_reg_part(p.low_kind, n));
        GET_KNRG_in_place(run, whole);
        ci_of(high)->misc |= NORESMISC;
        mult_ea = ex_reg(run, mult);
    }
    if (!mult_ea) {
        cg_node* m = multiplier ? multiplier : right;
        if (m == multiplicand) m = left;
        whole = product_register(run, node, multiplicand, p);
        code_info* mc = ci_of(m);
        if (in_reg_var(mc) || in_scratch(mc)) {
            mult = mc->reg;
            mult_owned = in_scratch(mc);
            mult_ea = eval_ea(run, m, 0, 1);
        } else {
            mult = ex_reg_part(p.high_kind, ex_reg_number(whole));
            ex_emit(run, op_mov, p.size, eval_ea(run, m, 0, 1), ex_reg(run, mult));
            free_node_regs(run, m, 0);
            mult_ea = ex_reg(run, mult);
        }
    }
    // A widening product is signed exactly when both factors are: a signed
    // multiply would take an unsigned factor with its top bit set as
    // negative, and an unsigned one a negative factor as a large number.
    // The result's own signedness does not decide: the optimizer leaves
    // (unsigned long)i * (unsigned long)j as an unsigned long product of
    // two signed ints, whose bits are those of the signed product.
    const bool sign = widening && run.cpu_class != 0 && !ex_unsigned(left) && !ex_unsigned(right);
    ex_emit(run, sign ? op_mulxs : op_mulxu, p.size, mult_ea, ex_reg(run, whole));
    if (mult_owned && ex_reg_number(mult) != ex_reg_number(whole)) FRE_REG(run, mult);
    std::uint8_t result = whole;
    if (!widening) {
        result = ex_reg_part(p.low_kind, ex_reg_number(whole));
        FRE_REG(run, whole);
        GET_KNRG(run, result);
    }
    ci_set_ea(ci_of(node), R_RTEMP, 0, ea_reg, 0, result, 0, 0);
}

void divx_gen(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* left, cg_node* right) {
    const parts p = parts_for(static_cast<int>(type_bytes(run, left)));
    const std::uint8_t whole = product_register(run, node, left, p);
    const int n = ex_reg_number(whole);
    if (run.cpu_class == 0) {
        ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        const bool sign = type_class(run, node) % 2 == 1;
        ex_emit(run, sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu}, p.size + 1, ex_reg(run, p.size == 0 ? ex_reg_part(RP_R, n) : whole), nullptr);
    }
    finish_divide(run, opcode, p.size, node, right, whole, p);
}

void divx_narrow_gen(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* left, cg_node* right) {
    const bool wide = type_bytes(run, left) == 4;
    const parts p = parts_for(wide ? 2 : 1);
    const std::uint16_t request = static_cast<std::uint16_t>(RG_RST | (wide ? RG_LNG : RG_INT | RG_LOW));
    const auto r = static_cast<std::uint8_t>(GET_KNRG2(run, left, request, 1));
    if (r == 0xFF || reg_slice_mask(r) == 0 || (r & 0xF0) != p.whole_kind) cg_error(run, 4609);
    finish_divide(run, opcode, p.size, node, right, r, p);
}

void gen_mul(cg_run& run, cg_node* node) {
    cg_node* left = cg_child(node);
    cg_node* right = cg_next(left);
    const int c = type_class(run, node);
    const int cls = run.cpu_class;
    const int lc = type_class(run, left), rc = type_class(run, right);
    if (c < 0 || c > 7) cg_error(run, 4609);
    if (c >= 4 && (cls == 0 || c >= 6)) {
        std::uint16_t label = c <= 5 ? rt_mull : c == 6 ? rt_mulf : rt_muld;
        // A 16 x 16 -> 32 product takes its routine from the factors'
        // signedness: the optimizer leaves a signed long product of two
        // unsigned words ((long)(unsigned)d * 10), whose bits are those of
        // the unsigned product; as a long product its 2-byte factors had no
        // 4-byte places to hand over.
        if (lc == 2 && rc == 2 && (c == 4 || c == 5)) label = rt_mulxuw;
        if (lc == 3 && rc == 3 && (c == 4 || c == 5)) label = rt_mulxsw;
        routine_only(run, label, node, left, right);
        return;
    }
    const std::uint32_t rb = type_bytes(run, node), lb = type_bytes(run, left), rbytes = type_bytes(run, right);
    const bool pre = cls == 0 ? ((c == 2 || c == 3) && lb == 2) || (c == 3 && lc == 1 && rc == 1)
                              : (c == 4 || c == 5) && lb == 4;
    if (pre) pre_assign(run, left, right);
    ex_eval_pair(run, node, left, right);
    int k = const_operand_step(run, node, left, right);
    if (k == 3) return;
    if (k == 4) k = 1;

    const bool widen2 = rb == 2 && lb == 1 && rbytes == 1;
    const bool widen4 = rb == 4 && lb == 2 && rbytes == 2;
    if (cls == 0 && widen2) {
        const auto bare = [](const cg_node* n) { return n->ntype & 0xFC; };
        if (bare(left) == 0x04 && bare(right) == 0x04) {
            mulx_gen(run, node, left, right, true);
            return;
        }
        if (lc == 1 && rc == 1) {
            // The low 16 bits of the product do not depend on the result's
            // signedness: both signed-char products take the routine.
            call_reg(run, rt_mulxsb, node, left, right);
            return;
        }
    }
    if (cls != 0 && (widen2 || widen4)) {
        mulx_gen(run, node, left, right, true);
        return;
    }
    if (k == 1 || k == 2) {
        cg_node* constant = k == 1 ? left : right;
        cg_node* other = k == 1 ? right : left;
        static constexpr int top[6] = {7, 6, 15, 14, 31, 30};
        const int n = c <= 5 ? power_exponent(run, node, constant) : -1;
        if (n >= 1 && n <= top[c]) {
            shift_seq(run, X_SL, node, other, constant, n);
            return;
        }
    }
    if (cls == 0) {
        if (rb == 2) call_reg(run, rt_muli, node, left, right);
        else mulx_gen(run, node, left, right, false);
        return;
    }
    if (rb == 4) call_reg(run, rt_mull, node, left, right);
    else mulx_gen(run, node, left, right, false);
}

void gen_div(cg_run& run, cg_node* node) {
    cg_node* left = cg_child(node);
    cg_node* right = cg_next(left);
    const int c = type_class(run, node);
    const int cls = run.cpu_class;
    const int lc = type_class(run, left), rc = type_class(run, right);
    if (c < 0 || c > 7) cg_error(run, 4609);
    if (c >= 4 && (cls == 0 || c >= 6)) {
        std::uint16_t label;
        if (c <= 5) {
            label = c == 4 ? rt_divul : rt_divl;
            zero_check_node(run, right);
        } else {
            label = c == 6 ? rt_divf : rt_divd;
            float_zero_check(run, right, c);
        }
        routine_only(run, label, node, left, right);
        return;
    }
    const bool address_left = cls == 0 && ((c == 2 && lc == 4 && rc == 2) || (c == 3 && lc == 5 && rc == 3));
    if ((cls == 0 && c != 0) || (cls != 0 && (c == 4 || c == 5))) pre_assign(run, left, right, address_left ? 3 : 0);
    ex_eval_pair(run, node, left, right);
    const int k = const_operand_step(run, node, left, right);
    if (k == 3) return;
    zero_check_value(run, right);

    if (cls == 0) {
        if (c == 0 && lc == 2 && rc == 0) {
            divx_narrow_gen(run, op_divxu, node, left, right);
            return;
        }
        if (c == 1 && lc == 3 && rc == 1) {
            call_reg(run, rt_divxsb, node, left, right);
            return;
        }
        if (address_left) {
            call_reg(run, c == 2 ? rt_divxuw : rt_divxsw, node, left, right, 3);
            return;
        }
    } else if (narrowing(run, node, left, right) &&
               ((c <= 1 && ((lc == 2 && rc == 0) || (lc == 3 && rc == 1))) ||
                ((c == 2 || c == 3) && ((lc == 4 && rc == 2) || (lc == 5 && rc == 3))))) {
        divx_narrow_gen(run, c % 2 ? op_divxs : op_divxu, node, left, right);
        return;
    }
    if (k == 2 && (c == 0 || c == 2 || (c == 4 && cls != 0))) {
        const int n = power_exponent(run, node, right);
        const int top = c == 0 ? 7 : c == 2 ? 15 : 31;
        if (n >= 1 && n <= top) {
            shift_seq(run, X_SR, node, left, right, n);
            return;
        }
    }
    if (c == 0) {
        divx_gen(run, op_divxu, node, left, right);
        return;
    }
    if (cls == 0) {
        call_reg(run, c == 1 ? rt_divc : c == 2 ? rt_divui : rt_divi, node, left, right);
        return;
    }
    if (c <= 3) divx_gen(run, c == 2 ? op_divxu : op_divxs, node, left, right);
    else call_reg(run, c == 4 ? rt_divul : rt_divl, node, left, right);
}

void gen_mod(cg_run& run, cg_node* node) {
    cg_node* left = cg_child(node);
    cg_node* right = cg_next(left);
    const int c = type_class(run, node);
    const int cls = run.cpu_class;
    const int lc = type_class(run, left), rc = type_class(run, right);
    if (c < 0 || c > 5) cg_error(run, 4609);
    if (cls == 0 && c >= 4) {
        zero_check_node(run, right);
        rt_call_mem(run, c == 4 ? rt_modul : rt_modl, node, left, right);
        return;
    }
    if ((cls == 0 && c >= 1) || (cls != 0 && c >= 4)) {
        // The narrowing shapes on the base core take the narrowing divide
        // routine, whose remainder register is the result.
        const bool word_narrow = cls == 0 && ((c == 2 && lc == 4 && rc == 2) || (c == 3 && lc == 5 && rc == 3));
        const bool byte_narrow = cls == 0 && c == 1 && lc == 3 && rc == 1;
        pre_assign(run, left, right, word_narrow ? 3 : 0);
        ex_eval_pair(run, node, left, right);
        if (const_operand_step(run, node, left, right) == 3) return;
        zero_check_value(run, right);
        std::uint16_t label;
        if (word_narrow) label = c == 2 ? rt_divxuw : rt_divxsw;
        else if (byte_narrow) label = rt_divxsb;
        else label = c == 1 ? rt_divc : c == 2 ? rt_divui : c == 3 ? rt_divi : c == 4 ? rt_divul : rt_divl;
        call_reg(run, label, node, left, right, word_narrow ? 3 : 0);
        return;
    }
    ex_eval_pair(run, node, left, right);
    if (const_operand_step(run, node, left, right) == 3) return;
    zero_check_value(run, right);
    const bool narrow_shape = (c <= 1 && ((lc == 2 && rc == 0) || (lc == 3 && rc == 1))) ||
                              ((c == 2 || c == 3) && ((lc == 4 && rc == 2) || (lc == 5 && rc == 3)));
    if (cls == 0) {
        if (c == 0 && lc == 2 && rc == 0) divx_narrow_gen(run, op_divxu, node, left, right);
        else divx_gen(run, op_divxu, node, left, right);
        return;
    }
    const std::uint8_t op = c % 2 ? op_divxs : op_divxu;
    if (narrow_shape && narrowing(run, node, left, right)) divx_narrow_gen(run, op, node, left, right);
    else divx_gen(run, op, node, left, right);
}
