// Constant folding with the target's arithmetic: 32-bit integers and IEEE
// single and double precision, computed by the common library's software
// arithmetic (never the host's), so that the folded value is the one the
// target would compute. The operator node becomes a CONST node of its own
// type; a division by zero or an invalid floating operation is reported
// and the folded value kept.
#include "codegen/expr/expr.h"

namespace {

// A constant value of one of the three kinds.
enum value_kind { vk_int, vk_single, vk_double };
// The kind selects which one of i, f and d holds the number; the others stay zero. Integers of
// both signs share i as a 32-bit pattern, and unsigned ones are recast where they are used.
// Because the kind starts as vk_int, a routine with an integer result need only write i.
struct value {
    value_kind kind = vk_int;
    std::int32_t i = 0;
    std::uint32_t f = 0;
    std::uint32_t d[2] = {0, 0};   // high word, low word (the library's order)
};

// These predicates read bits of the type code: 0x20 to 0x3F is floating, 0x28 to 0x2F within it is
// single, and the rest of the floating range is handled as double.
bool floating(std::uint8_t t) { return (t & 0xE0) == 0x20; }
bool single_type(std::uint8_t t) { return (t & 0xF8) == 0x28; }
bool unsigned_type(std::uint8_t t) { return (t & 0x04) != 0; }

// A node keeps a double low word first while the library wants the high word first, so the words
// are swapped here; fold_const swaps them back when it stores the result.
value value_of(const cg_node* n) {
    value v;
    if (!floating(n->ntype)) {
        v.i = n->nlval;
    } else if (single_type(n->ntype)) {
        v.kind = vk_single;
        v.f = n->nfval;
    } else {
        v.kind = vk_double;
        v.d[0] = n->ndoublv[1];
        v.d[1] = n->ndoublv[0];
    }
    return v;
}

using int_signed = int (*)(const std::int32_t*, const std::int32_t*, std::int32_t*);
using int_unsigned = int (*)(const std::uint32_t*, const std::uint32_t*, std::uint32_t*);
using single_fn = int (*)(const std::uint32_t*, const std::uint32_t*, std::uint32_t*);
using double_fn = int (*)(const std::uint32_t*, const std::uint32_t*, std::uint32_t*);
using single_cmp = int (*)(const std::uint32_t*, const std::uint32_t*, std::int32_t*);
using double_cmp = int (*)(const std::uint32_t*, const std::uint32_t*, std::int32_t*);

// The binary operators: integer operations, and the floating ones where
// the operator has them (arithmetic or comparison).
struct binary_row {
    std::uint8_t code;
    int_signed s;
    int_unsigned u;
    single_fn fs;
    double_fn fd;
    single_cmp cs;
    double_cmp cd;
};
// The null entries steer binary(): a row with cs and cd is a comparison with an integer result,
// and a row with neither fs nor cs accepts integers only, so floating operands there end in error
// 4609.
constexpr binary_row binary_rows[] = {
    {N_ADD, ci_add_signed, ci_add_unsigned, sf_add_single, sf_add_double, nullptr, nullptr},
    {X_SUB, ci_sub_signed, ci_sub_unsigned, sf_sub_single, sf_sub_double, nullptr, nullptr},
    {X_MUL, ci_mul_signed, ci_mul_unsigned, sf_mul_single, sf_mul_double, nullptr, nullptr},
    {X_DIV, ci_div_signed, ci_div_unsigned, sf_div_single, sf_div_double, nullptr, nullptr},
    {X_MOD, ci_mod_signed, ci_mod_unsigned, nullptr, nullptr, nullptr, nullptr},
    {X_SL, ci_shl_signed, ci_shl_unsigned, nullptr, nullptr, nullptr, nullptr},
    {X_SR, ci_shr_signed, ci_shr_unsigned, nullptr, nullptr, nullptr, nullptr},
    {X_B_AND, ci_and_signed, ci_and_unsigned, nullptr, nullptr, nullptr, nullptr},
    {X_B_XOR, ci_xor_signed, ci_xor_unsigned, nullptr, nullptr, nullptr, nullptr},
    {X_B_OR, ci_or_signed, ci_or_unsigned, nullptr, nullptr, nullptr, nullptr},
    {X_EQ, ci_eq_signed, ci_eq_unsigned, nullptr, nullptr, sf_eq_single, sf_eq_double},
    {X_NE, ci_ne_signed, ci_ne_unsigned, nullptr, nullptr, sf_ne_single, sf_ne_double},
    {X_LT, ci_lt_signed, ci_lt_unsigned, nullptr, nullptr, sf_lt_single, sf_lt_double},
    {X_LE, ci_le_signed, ci_le_unsigned, nullptr, nullptr, sf_le_single, sf_le_double},
    {X_GT, ci_gt_signed, ci_gt_unsigned, nullptr, nullptr, sf_gt_single, sf_gt_double},
    {X_GE, ci_ge_signed, ci_ge_unsigned, nullptr, nullptr, sf_ge_single, sf_ge_double},
};

// A null result is what sends fold_const on to unary(), so the unary operators must stay out of
// the table.
const binary_row* binary_row_of(std::uint8_t code) {
    for (const binary_row& r : binary_rows)
        if (r.code == code) return &r;
    return nullptr;
}

// Both values must already have the same kind, which fold_const checks. The type of x alone
// decides signedness for the pair.
int binary(cg_run& run, const binary_row& row, const cg_node* x, const value& a, const value& b, value& r) {
    if (a.kind == vk_int) {
        bool sign = !unsigned_type(x->ntype);
        // Order comparisons of addresses are unsigned.
        if (ex_is_relational(row.code) && row.code != X_EQ && row.code != X_NE && pointer_type(x->ntype)) sign = false;
        // The choice matters for equal bit patterns: with 0xFFFFFFFF and 1, X_LT is true when
        // signed (-1 < 1) and false when unsigned.
        if (sign) return row.s(&a.i, &b.i, &r.i);
        std::uint32_t ua = static_cast<std::uint32_t>(a.i), ub = static_cast<std::uint32_t>(b.i), ur = 0;
        int st = row.u(&ua, &ub, &ur);
        r.i = static_cast<std::int32_t>(ur);
        return st;
    }
    const bool one = a.kind == vk_single;
    // Comparisons must be picked out before the fs test, since their fs is null too. They leave
    // r.kind as vk_int, so comparing two doubles folds to an integer.
    if (row.cs) return one ? row.cs(&a.f, &b.f, &r.i) : row.cd(a.d, b.d, &r.i);
    if (!row.fs) cg_error(run, 4609);
    r.kind = a.kind;
    return one ? row.fs(&a.f, &b.f, &r.f) : row.fd(a.d, b.d, r.d);
}

// Signed and floating cases return directly; only the unsigned integer cases break out of the
// switch, to have ur copied into r after it.
int unary(cg_run& run, std::uint8_t op, const cg_node* x, const value& a, value& r) {
    const bool sign = !unsigned_type(x->ntype);
    std::uint32_t ua = static_cast<std::uint32_t>(a.i), ur = 0;
    int st = 0;
    switch (op) {
    case N_PLUS:
        r = a;
        return 0;
    case N_MINUS:
        if (a.kind == vk_single) {
            r.kind = vk_single;
            return sf_neg_single(&a.f, &r.f);
        }
        if (a.kind == vk_double) {
            r.kind = vk_double;
            return sf_neg_double(a.d, r.d);
        }
        if (sign) return ci_neg_signed(&a.i, &r.i);
        st = ci_neg_unsigned(&ua, &ur);
        break;
    case N_NOT:
        // Logical not of a floating value gives an integer, so r.kind is left alone here, unlike
        // in the negation above.
        if (a.kind == vk_single) return sf_lnot_single(&a.f, &r.i);
        if (a.kind == vk_double) return sf_lnot_double(a.d, &r.i);
        if (sign) return ci_lnot_signed(&a.i, &r.i);
        st = ci_lnot_unsigned(&ua, &ur);
        break;
    case N_CMPL:
        if (a.kind != vk_int) cg_error(run, 4609);
        if (sign) return ci_not_signed(&a.i, &r.i);
        st = ci_not_unsigned(&ua, &ur);
        break;
    default:
        cg_error(run, 4609);
    }
    r.i = static_cast<std::int32_t>(ur);
    return st;
}

// A cast of the operand's value b (type s) to the type t.
int cast(std::uint8_t t, std::uint8_t s, const value& b, value& r) {
    if (!floating(s)) {
        if (!floating(t)) {
            // The full 32 bits are passed on; fold_const cuts them to the width of the node's
            // type.
            r.i = b.i;
            return 0;
        }
        const std::uint32_t u = static_cast<std::uint32_t>(b.i);
        if (single_type(t)) {
            r.kind = vk_single;
            return unsigned_type(s) ? sf_unsigned_to_single(&u, &r.f) : sf_signed_to_single(&b.i, &r.f);
        }
        r.kind = vk_double;
        return unsigned_type(s) ? sf_unsigned_to_double(&u, r.d) : sf_signed_to_double(&b.i, r.d);
    }
    if (floating(t)) {
        // True when source and target have the same precision, both single or both double, so no
        // conversion or rounding takes place.
        if (single_type(t) == (b.kind == vk_single)) {
            r = b;
            return 0;
        }
        if (single_type(t)) {
            r.kind = vk_single;
            return sf_double_to_single(b.d, &r.f);
        }
        r.kind = vk_double;
        return sf_single_to_double(&b.f, r.d);
    }
    // The target's sign picks the routine, as the ranges differ: 3000000000.0 fits an unsigned
    // result and is then kept in i as the pattern of -1294967296.
    if (unsigned_type(t)) {
        std::uint32_t u = 0;
        int st = b.kind == vk_single ? sf_single_to_unsigned(&b.f, &u) : sf_double_to_unsigned(b.d, &u);
        r.i = static_cast<std::int32_t>(u);
        return st;
    }
    return b.kind == vk_single ? sf_single_to_signed(&b.f, &r.i) : sf_double_to_signed(b.d, &r.i);
}

// Cuts to 16 bits, then extends by the type's sign: 0x18000 becomes 32768 for an unsigned type and
// -32768 for a signed one.
std::int32_t narrow_16(std::uint8_t t, std::int32_t v) {
    return unsigned_type(t) ? (v & 0xFFFF) : static_cast<std::int16_t>(v & 0xFFFF);
}

} // namespace

// y may be null only for the four unary operators. For N_CAST, x supplies just the target type and
// y is the operand.
void fold_const(cg_run& run, std::uint8_t op, cg_node* x, cg_node* y, cg_node* node) {
    if (!x || !node || (op != N_PLUS && op != N_MINUS && op != N_NOT && op != N_CMPL && !y)) cg_error(run, 4609);
    value r;
    int status = 0;
    if (op == N_CAST) {
        status = cast(x->ntype, y->ntype, value_of(y), r);
    } else if (const binary_row* row = binary_row_of(op)) {
        value a = value_of(x), b = value_of(y);
        if (a.kind != b.kind) cg_error(run, 4609);
        status = binary(run, *row, x, a, b, r);
    } else {
        status = unary(run, op, x, value_of(x), r);
    }

    // The operands were copied into local values before this point, so overwriting the node cannot
    // disturb the calculation.
    node->head.nname = N_CONST;
    const std::uint8_t t = node->ntype;
    switch (r.kind) {
    case vk_single:
        node->nfval = r.f;
        break;
    case vk_double:
        node->ndoublv[0] = r.d[1];
        node->ndoublv[1] = r.d[0];
        break;
    default: {
        std::int32_t v = r.i;
        // The mask drops the low three bits, including the unsigned bit. Classes 0x08 and 0x10 are
        // cut after every operator, so a signed 32767 + 1 folds to -32768. Class 0x00 is cut to 8
        // bits only by a cast: 0x1FF gives 255 unsigned or -1 signed.
        const std::uint8_t c = t & 0xF8;
        if (c == 0x00 && op == N_CAST) v = unsigned_type(t) ? (v & 0xFF) : static_cast<std::int8_t>(v & 0xFF);
        else if (c == 0x08 || c == 0x10) v = narrow_16(t, v);
        else if (op == N_CAST && c == 0x40 && !ex_wide(run)) v &= 0xFFFF;
        node->nlval = v;
        break;
    }
    }

    // Reporting comes after the store, so the node is already a complete constant when a message
    // is issued. Statuses not listed here pass silently.
    switch (status) {
    case ca_invalid: ex_message(run, 1201); break;
    case ca_divide_by_zero: ex_message(run, 1200); break;
    case ca_int_divide_by_zero: ex_message(run, 2501); break;
    default: break;
    }
}
