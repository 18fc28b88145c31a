// Routines shared by the handlers of the binary operators: which operands
// are plain numbers (and folding when both are), an operation with an
// immediate constant including the short forms of addition and
// subtraction, and the two conventions of run-time routine calls:
//
// - register form: operands by value in the argument registers of slots
//   0 and 1, the result in R0 (base core) or ER0, quotient and remainder
//   of the divide routines in the registers of their table;
// - memory form: the left operand's address in R1/ER1, the right one's
//   address (or its value when narrower than a long) in R2/ER2, and in
//   R0/ER0 the address of the place for the result, which the routine
//   writes; the node's result is then @R0/@ER0.
#include "codegen/expr/expr.h"

#include <cstdlib>

namespace {


bool adds_node(std::uint8_t code) { return code == N_ADD || code == X_A_ADD; }
bool subs_node(std::uint8_t code) { return code == X_SUB || code == X_A_SUB; }
bool div_node(std::uint8_t code) { return code == X_DIV || code == X_A_DIV; }
bool mod_node(std::uint8_t code) { return code == X_MOD || code == X_A_MOD; }

// The constant sign-extended from the node's width.
std::int32_t node_width_value(int tc, std::int32_t v) {
    if (tc <= 1) return static_cast<std::int8_t>(v & 0xFF);
    if (tc <= 3) return static_cast<std::int16_t>(v & 0xFFFF);
    return v;
}

// A widening multiplication or narrowing division whose constant operands
// the handler keeps (its routine or instruction works on the narrow
// values).
bool kept_shape(cg_run& run, cg_node* node, cg_node* left, cg_node* right) {
    const std::uint32_t r = type_bytes(run, node), a = type_bytes(run, left), b = type_bytes(run, right);
    const std::uint8_t code = cg_code(node);
    if (code == X_MUL) return (r == 2 && a == 1 && b == 1) || (r == 4 && a == 2 && b == 2);
    if (code == X_DIV) return (r == 1 && a == 2 && b == 1) || (r == 2 && a == 4 && b == 2);
    return false;
}

// An integer constant reduced to the width of node `typed`'s type, sign- or
// zero-extended as that type is signed or not.
std::int32_t value_in_type(cg_run& run, const cg_node* typed, std::int32_t v) {
    const std::uint32_t bytes = type_bytes(run, typed);
    if (bytes == 1) return ex_unsigned(typed) ? (v & 0xFF) : static_cast<std::int8_t>(v & 0xFF);
    if (bytes == 2) return ex_unsigned(typed) ? (v & 0xFFFF) : static_cast<std::int16_t>(v & 0xFFFF);
    return v;
}

// Copies an evaluated constant back into its node's value field, in the
// node's own type: a comma typed unsigned int whose value is the int -2
// holds H'FFFE, as a folded constant of that type does.
void value_from_record(cg_run& run, cg_node* n) {
    const code_info* ci = ci_of(n);
    if (type_class(run, n) == 6) n->nfval = static_cast<std::uint32_t>(ci->cnst);
    else n->nlval = value_in_type(run, n, ci->cnst);
}

// Loads one argument of a routine: its address into a pointer register or
// its value into a data register.
void load_argument(cg_run& run, cg_node* n, std::uint8_t reg, bool by_address) {
    if (by_address) {
        const code_info* ci = ci_of(n);
        // A value held in a register has no address to hand over.
        if (ci->kind != R_LV && ci->mode == ea_reg) cg_error(run, 4609);
        node_addr_to_reg(run, n, 0, reg, 1);
    } else {
        load_to_reg(run, n, reg, 1);
    }
}

} // namespace

void ex_load_arguments(cg_run& run, cg_node* left, cg_node* right, std::uint8_t& lreg, std::uint8_t& rreg,
                       bool left_address, bool right_address, bool commutative) {
    std::uint16_t c1 = lreg, c2 = rreg;
    int order = reg_conflict(run, ci_of(left), ci_of(right), &c1, &c2, commutative ? 1 : 0);
    lreg = static_cast<std::uint8_t>(c1);
    rreg = static_cast<std::uint8_t>(c2);
    if (order == 2) {
        load_argument(run, right, rreg, right_address);
        load_argument(run, left, lreg, left_address);
    } else {
        load_argument(run, left, lreg, left_address);
        load_argument(run, right, rreg, right_address);
    }
}

namespace {

// The short pair of instructions for |v| 3, 5, 6 and 8 on a long: the
// first an ADDS/SUBS, the second an INC/DEC or, for 8, another ADDS/SUBS.
void long_pair(cg_run& run, bool adding, int magnitude, std::uint8_t reg) {
    const std::uint8_t s = adding ? op_adds : op_subs;
    const std::uint8_t i = adding ? op_inc : op_dec;
    const int first = magnitude == 3 ? 2 : 4;
    ex_emit(run, s, 2, ex_imm(run, first), ex_reg(run, reg));
    if (magnitude == 8) ex_emit(run, s, 2, ex_imm(run, 4), ex_reg(run, reg));
    else ex_emit(run, i, 2, ex_imm(run, magnitude - first), ex_reg(run, reg));
}

} // namespace

void ex_eval_pair(cg_run& run, cg_node* node, cg_node* left, cg_node* right) {
    if (ci_of(node)->codflg & INVRS) {
        gen_exp(run, right);
        gen_exp(run, left);
    } else {
        gen_exp(run, left);
        gen_exp(run, right);
    }
}

bool rt_commutative_reg(std::uint16_t label) {
    return label == rt_addf || label == rt_muli || label == rt_mull || label == rt_mulf || label == rt_mulxsb;
}

bool rt_commutative_mem(std::uint16_t label) {
    switch (label) {
    case rt_addl: case rt_addf: case rt_mull: case rt_mulf: case rt_muld: case rt_orl: case rt_andl:
    case rt_xorl: case rt_mulxuw: case rt_mulxsw:
        return true;
    default:
        return false;
    }
}

int const_operand_step(cg_run& run, cg_node* node, cg_node* left, cg_node* right) {
    const bool lc = is_const_ea(left), rc = is_const_ea(right);
    if (!lc && !rc) return 0;
    if (!rc) return 1;
    if (!lc) return 2;
    const bool kept = kept_shape(run, node, left, right);
    const bool u = ex_unsigned(node);
    if (kept && ex_unsigned(left) == u && ex_unsigned(right) == u) return 4;
    value_from_record(run, left);
    value_from_record(run, right);
    if (kept) {
        // Signedness that differs between the result and its operands, as
        // in (int)(g--, (unsigned char)2) * 6 made a product of two unsigned
        // chars with an int result: folded with C's conversions, each
        // operand's value in its own type and a divisor's then in the
        // dividend's. The 32-bit product is then exact whatever the
        // signedness, and the quotient that of the dividend's type.
        left->nlval = value_in_type(run, left, left->nlval);
        right->nlval = value_in_type(run, right, right->nlval);
        if (cg_code(node) == X_DIV) right->nlval = value_in_type(run, left, right->nlval);
    }
    fold_const(run, cg_code(node), left, right, node);
    gen_const(run, node);
    return 3;
}

void bin_op_const(cg_run& run, std::uint8_t low_op, std::uint8_t high_op, cg_node* node, cg_node* operand,
                  cg_node* constant) {
    const std::uint8_t r = static_cast<std::uint8_t>(GET_KNRG2(run, operand, RG_RST, 1));
    if (r == 0xFF || reg_slice_mask(r) == 0) cg_error(run, 4609);
    const bool zbit = op_const_in_reg(run, low_op, high_op, node, r, ci_of(constant)->cnst);
    ci_set_ea(ci_of(node), R_RTEMP, zbit ? 1 : 0, ea_reg, 0, r, 0, 0);
}

bool op_const_in_reg(cg_run& run, std::uint8_t low_op, std::uint8_t high_op, cg_node* node, std::uint8_t r,
                     std::int32_t constant) {
    const int tc = type_class(run, node);
    const int cls = run.cpu_class;
    const int size = reg_class(run, node);
    const std::uint8_t code = cg_code(node);
    const bool add = adds_node(code), sub = subs_node(code), arith = add || sub;
    const bool longs = tc == 4 || tc == 5, words = tc == 2 || tc == 3;
    std::int32_t v = node_width_value(tc, constant);
    const int n = ex_reg_number(r);
    const std::int64_t magnitude = std::llabs(static_cast<long long>(v));
    // Addition of |v| (ADD of a positive or SUB of a negative constant).
    const bool adding = (add && v > 0) || (sub && v < 0);
    bool zbit = true;

    if (arith && cls >= 1 && longs && (magnitude == 3 || magnitude == 5 || magnitude == 6 || magnitude == 8)) {
        long_pair(run, adding, static_cast<int>(magnitude), r);
        zbit = magnitude != 8;
    } else if (arith && v != 0 &&
               ((words && magnitude <= 2) || (cls >= 1 && longs && (magnitude <= 2 || magnitude == 4)))) {
        const auto m = static_cast<std::int32_t>(magnitude);
        if (cls != 0 && (words || magnitude <= 2)) {
            ex_emit(run, adding ? op_inc : op_dec, size, ex_imm(run, m), ex_reg(run, r));
        } else {
            ex_emit(run, adding ? op_adds : op_subs, size, ex_imm(run, m), ex_reg(run, r));
            zbit = false;
        }
    } else if (cls == 0 && words) {
        // No 16-bit immediate form on the base core: the two halves.
        if (sub) v = -v;
        ex_emit(run, low_op, 0, ex_imm(run, v & 0xFF), ex_reg(run, ex_reg_part(RP_L, n)));
        ex_emit(run, high_op, 0, ex_imm(run, (v >> 8) & 0xFF), ex_reg(run, ex_reg_part(RP_H, n)));
        zbit = false;
    } else {
        std::uint8_t op = low_op;
        if (sub && tc <= 1) v = node_width_value(tc, -v);
        else if (sub) op = op_sub;
        ex_emit(run, op, size, ex_imm(run, v), ex_reg(run, r));
    }
    return zbit;
}

void rt_call_reg(cg_run& run, std::uint16_t label, cg_node* node, cg_node* left, cg_node* right,
                 std::uint8_t left_reg, std::uint8_t right_reg) {
    code_info* ci = ci_of(node);
    const std::uint8_t code = cg_code(node);
    const bool address = label == rt_divxuw || label == rt_divxsw;
    std::uint16_t c1 = left_reg, c2 = right_reg;
    int order = reg_conflict(run, ci_of(left), ci_of(right), &c1, &c2, rt_commutative_reg(label) ? 1 : 0);
    left_reg = static_cast<std::uint8_t>(c1);
    right_reg = static_cast<std::uint8_t>(c2);
    if (order == 2) {
        load_to_reg(run, right, right_reg, 1);
        if (address) node_addr_to_reg(run, left, 0, left_reg, 1);
        else load_to_reg(run, left, left_reg, 1);
    } else {
        if (address) node_addr_to_reg(run, left, 0, left_reg, 1);
        else load_to_reg(run, left, left_reg, 1);
        load_to_reg(run, right, right_reg, 1);
    }
    FRE_REG(run, left_reg);
    FRE_REG(run, right_reg);

    const std::uint8_t whole = run.cpu_class != 0 ? RP_ER : RP_R;
    std::uint8_t result;
    if ((div_node(code) || mod_node(code)) && label != rt_divf) {
        const bool quotient = div_node(code);
        const int ln = ex_reg_number(left_reg), rn = ex_reg_number(right_reg);
        std::uint8_t q, rem;
        if (label == rt_divc || label == rt_divxsb) {
            for (std::uint8_t p : {ex_reg_part(RP_L, ln), ex_reg_part(RP_H, ln), ex_reg_part(RP_L, rn), ex_reg_part(RP_H, rn)}) GET_KNRG(run, p);
            q = ex_reg_part(RP_L, 0);
            rem = ex_reg_part(RP_H, 0);
            FRE_REG(run, ex_reg_part(RP_L, rn));
            FRE_REG(run, ex_reg_part(RP_H, rn));
        } else if (label == rt_divl || label == rt_divul) {
            q = ex_reg_part(RP_ER, 0);
            rem = ex_reg_part(RP_ER, 1);
            GET_KNRG(run, q);
            GET_KNRG(run, rem);
        } else {
            q = ex_reg_part(RP_R, 0);
            rem = ex_reg_part(RP_R, 1);
            GET_KNRG(run, q);
            GET_KNRG(run, rem);
        }
        ex_emit(run, op_jsr, 0, rt_ea(run, label), nullptr);
        result = quotient ? q : rem;
        FRE_REG(run, quotient ? rem : q);
    } else {
        // The routine leaves its result in register 0; the node keeps the
        // part of its own size.
        GET_KNRG(run, ex_reg_part(whole, 0));
        ex_emit(run, op_jsr, 0, rt_ea(run, label), nullptr);
        result = static_cast<std::uint8_t>(reg_code_for(run, node, 0));
        if (result != ex_reg_part(whole, 0)) {
            FRE_REG(run, ex_reg_part(whole, 0));
            GET_KNRG_in_place(run, result);
        }
    }
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, result, 0, 0);
}

void rt_call_mem(cg_run& run, std::uint16_t label, cg_node* node, cg_node* left, cg_node* right) {
    code_info* ci = ci_of(node);
    const bool word_product = label == rt_mulxuw || label == rt_mulxsw;
    std::uint8_t lreg = static_cast<std::uint8_t>(reg_code_for(run, left, word_product ? 1 : 4));
    const bool right_value = word_product || type_class(run, right) < 4;
    std::uint8_t rreg = static_cast<std::uint8_t>(reg_code_for(run, right, right_value ? 2 : 5));
    node_pre_reg(run, 1, left, lreg);
    node_pre_reg(run, 1, right, rreg);
    ex_eval_pair(run, node, left, right);
    ex_load_arguments(run, left, right, lreg, rreg, !word_product, !right_value, rt_commutative_mem(label));

    // R0/ER0 points at the place of the result: the destination, else a
    // stack temporary of the node's size.
    const code_info* d = ci->coddest;
    const bool into_dest =
        d && !(d->misc & NORESMISC) && (d->mode == ea_ind || d->mode == ea_abs || d->mode == ea_disp);
    make_temp(run, node);
    FRE_REG(run, lreg);
    FRE_REG(run, rreg);
    ex_emit(run, op_jsr, 0, rt_ea(run, label), nullptr);

    const std::uint8_t r0 = cg_pointer_code(run, 0);
    if (ci->context == NO_CONTEXT) {
        FRE_REG(run, r0);
        return;
    }
    // When R0 pointed at the destination the routine has written the value
    // there: the destination's record becomes @R0 and the node places
    // nothing. Otherwise the value is in the temporary.
    ci_set_ea(into_dest ? ci->coddest : ci, R_EA, 0, ea_ind, 0, r0, 0, 0);
}
