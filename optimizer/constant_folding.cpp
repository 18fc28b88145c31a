// Constant folding for the tree simplifier: a table of the target's
// arithmetic routines per operator and operand class (signed integer,
// unsigned integer or pointer, single, double), the conversions between
// the classes, and the reduction of a folded value to its type's width.
// Every value is computed by the common library's target routines, never
// by the host's arithmetic.
#include "optimizer/optimizer.h"

#include <array>

namespace opt {

namespace {

using fold_fn = int (*)(const op_value& a, const op_value& b, op_value& r);

// Adapters from the library's signatures to one signature.
template <int (*F)(const std::int32_t*, const std::int32_t*, std::int32_t*)>
int s_binary(const op_value& a, const op_value& b, op_value& r) {
    // The words are stored unsigned, while these routines take signed pointers, so the operands
    // pass through signed locals and the result is cast back bit for bit. The second word of r is
    // not written here and stays as op_fold_values cleared it.
    std::int32_t x = static_cast<std::int32_t>(a.w[0]), y = static_cast<std::int32_t>(b.w[0]), z = 0;
    int st = F(&x, &y, &z);
    r.w[0] = static_cast<std::uint32_t>(z);
    return st;
}
template <int (*F)(const std::int32_t*, std::int32_t*)>
int s_unary(const op_value& a, const op_value&, op_value& r) {
    std::int32_t x = static_cast<std::int32_t>(a.w[0]), z = 0;
    int st = F(&x, &z);
    r.w[0] = static_cast<std::uint32_t>(z);
    return st;
}
template <int (*F)(const std::uint32_t*, const std::uint32_t*, std::uint32_t*)>
int u_binary(const op_value& a, const op_value& b, op_value& r) {
    return F(&a.w[0], &b.w[0], &r.w[0]);
}
template <int (*F)(const std::uint32_t*, std::uint32_t*)>
int u_unary(const op_value& a, const op_value&, op_value& r) {
    return F(&a.w[0], &r.w[0]);
}
// A floating comparison yields an integer flag rather than a floating value, so r is cleared as a
// whole and the flag goes into its first word.
template <int (*F)(const std::uint32_t*, const std::uint32_t*, std::int32_t*)>
int f_flag(const op_value& a, const op_value& b, op_value& r) {
    std::int32_t z = 0;
    int st = F(&a.w[0], &b.w[0], &z);
    r = op_value{};
    r.w[0] = static_cast<std::uint32_t>(z);
    return st;
}
template <int (*F)(const std::uint32_t*, std::int32_t*)>
int f_flag_unary(const op_value& a, const op_value&, op_value& r) {
    std::int32_t z = 0;
    int st = F(&a.w[0], &z);
    r = op_value{};
    r.w[0] = static_cast<std::uint32_t>(z);
    return st;
}
// The whole word array is handed over, so the same adapter serves the single routines and the
// double ones, which need both words.
template <int (*F)(const std::uint32_t*, std::uint32_t*)>
int f_unary(const op_value& a, const op_value&, op_value& r) {
    return F(a.w, r.w);
}
template <int (*F)(const std::uint32_t*, const std::uint32_t*, std::uint32_t*)>
int f_binary(const op_value& a, const op_value& b, op_value& r) {
    return F(a.w, b.w, r.w);
}

// A null entry means the operator is not folded for that class; op_fold_values then reports
// failure and the tree keeps the operation.
struct FoldRow {
    std::uint8_t code;
    fold_fn by_class[4];   // signed, unsigned or pointer, single, double
};

// One row per folded operator; the floating columns are empty for the
// operators that exist only on integers.
constexpr FoldRow fold_rows[] = {
    {OP_MINUS, {s_unary<ci_neg_signed>, u_unary<ci_neg_unsigned>, f_unary<sf_neg_single>, f_unary<sf_neg_double>}},
    {OP_NOT, {s_unary<ci_lnot_signed>, u_unary<ci_lnot_unsigned>, f_flag_unary<sf_lnot_single>,
              f_flag_unary<sf_lnot_double>}},
    {OP_CMPL, {s_unary<ci_not_signed>, u_unary<ci_not_unsigned>, nullptr, nullptr}},
    {OP_ADD, {s_binary<ci_add_signed>, u_binary<ci_add_unsigned>, f_binary<sf_add_single>, f_binary<sf_add_double>}},
    {OP_SUB, {s_binary<ci_sub_signed>, u_binary<ci_sub_unsigned>, f_binary<sf_sub_single>, f_binary<sf_sub_double>}},
    {OP_MUL, {s_binary<ci_mul_signed>, u_binary<ci_mul_unsigned>, f_binary<sf_mul_single>, f_binary<sf_mul_double>}},
    {OP_DIV, {s_binary<ci_div_signed>, u_binary<ci_div_unsigned>, f_binary<sf_div_single>, f_binary<sf_div_double>}},
    {OP_MOD, {s_binary<ci_mod_signed>, u_binary<ci_mod_unsigned>, nullptr, nullptr}},
    {OP_SL, {s_binary<ci_shl_signed>, u_binary<ci_shl_unsigned>, nullptr, nullptr}},
    {OP_SR, {s_binary<ci_shr_signed>, u_binary<ci_shr_unsigned>, nullptr, nullptr}},
    {OP_B_AND, {s_binary<ci_and_signed>, u_binary<ci_and_unsigned>, nullptr, nullptr}},
    {OP_B_XOR, {s_binary<ci_xor_signed>, u_binary<ci_xor_unsigned>, nullptr, nullptr}},
    {OP_B_OR, {s_binary<ci_or_signed>, u_binary<ci_or_unsigned>, nullptr, nullptr}},
    {OP_EQ, {s_binary<ci_eq_signed>, u_binary<ci_eq_unsigned>, f_flag<sf_eq_single>, f_flag<sf_eq_double>}},
    {OP_NE, {s_binary<ci_ne_signed>, u_binary<ci_ne_unsigned>, f_flag<sf_ne_single>, f_flag<sf_ne_double>}},
    {OP_LT, {s_binary<ci_lt_signed>, u_binary<ci_lt_unsigned>, f_flag<sf_lt_single>, f_flag<sf_lt_double>}},
    {OP_LE, {s_binary<ci_le_signed>, u_binary<ci_le_unsigned>, f_flag<sf_le_single>, f_flag<sf_le_double>}},
    {OP_GT, {s_binary<ci_gt_signed>, u_binary<ci_gt_unsigned>, f_flag<sf_gt_single>, f_flag<sf_gt_double>}},
    {OP_GE, {s_binary<ci_ge_signed>, u_binary<ci_ge_unsigned>, f_flag<sf_ge_single>, f_flag<sf_ge_double>}},
};

// Operators without a row keep -1, which callers must test before using the entry as a subscript.
// A row's code has to be below 128: a larger one would index past the table during constant
// evaluation and stop the build.
constexpr std::array<std::int8_t, 128> make_row_index() {
    std::array<std::int8_t, 128> t{};
    for (std::int8_t& v : t) v = -1;
    for (std::size_t i = 0; i < std::size(fold_rows); ++i) t[fold_rows[i].code] = static_cast<std::int8_t>(i);
    return t;
}
constexpr std::array<std::int8_t, 128> row_index = make_row_index();
// These pin the ends of the table, so a row added before OP_MINUS or after OP_GE has to be
// reflected here. Casts have no row because op_fold_constants sends them through op_convert_value.
static_assert(row_index[OP_MINUS] == 0 && row_index[OP_GE] == std::size(fold_rows) - 1);
static_assert(row_index[OP_ASSIGN] == -1 && row_index[OP_CAST] == -1);

constexpr bool unary_fold(std::uint8_t code) { return code == OP_MINUS || code == OP_NOT || code == OP_CMPL; }
// These are the operators whose result type says nothing about the routine needed, so the
// operand's type selects it. OP_NOT belongs here because it yields a flag from any class. The
// range test relies on the other comparison codes lying between OP_EQ and OP_GE.
constexpr bool comparison(std::uint8_t code) { return code == OP_NOT || (code >= OP_EQ && code <= OP_GE); }

// Operand class of a type: 0 signed integer, 1 unsigned integer or
// pointer, 2 single, 3 double; -1 for the others.
int operand_class(std::uint8_t t) {
    if (op_integer_type(t)) return (t & 0x04) ? 1 : 0;
    if (op_pointer_type(t)) return 1;
    if (op_type_class(t) == T_FLOAT) return 2;
    if (op_type_class(t) == T_DOUBLE || op_type_class(t) == 0x38) return 3;
    return -1;
}

// Bits are only added, so a run gathers the conditions met by all its folds. A status not listed
// here leaves no mark, and none of them stops the fold.
void note_status(op_run& run, int status) {
    if (status == ca_invalid) run.warning_bits |= 2;
    else if (status == ca_divide_by_zero) run.warning_bits |= 4;
    else if (status == ca_int_divide_by_zero) run.warning_bits |= 8;
}

// Conversion routines between classes: [from][to].
int convert(int from, int to, const op_value& a, op_value& r) {
    // r is cleared before a is read, so the two must be different objects.
    r = op_value{};
    const std::uint32_t* w = a.w;
    // The pair of classes is packed into one number: single to signed is 2 * 4 + 0 = 8. Both
    // classes must be in 0 to 3, which op_convert_value checks first.
    switch (from * 4 + to) {
    // Between integer classes the bits are just copied; cutting them to the target type's width is
    // left to op_convert_value.
    case 0 * 4 + 0: case 0 * 4 + 1: case 1 * 4 + 0: case 1 * 4 + 1:
        r.w[0] = a.w[0];
        return ca_ok;
    case 0 * 4 + 2: {
        std::int32_t v = static_cast<std::int32_t>(a.w[0]);
        return sf_signed_to_single(&v, &r.w[0]);
    }
    case 0 * 4 + 3: {
        std::int32_t v = static_cast<std::int32_t>(a.w[0]);
        return sf_signed_to_double(&v, r.w);
    }
    case 1 * 4 + 2: return sf_unsigned_to_single(&w[0], &r.w[0]);
    case 1 * 4 + 3: return sf_unsigned_to_double(&w[0], r.w);
    case 2 * 4 + 0: {
        std::int32_t v = 0;
        int st = sf_single_to_signed(&w[0], &v);
        r.w[0] = static_cast<std::uint32_t>(v);
        return st;
    }
    case 2 * 4 + 1: return sf_single_to_unsigned(&w[0], &r.w[0]);
    case 2 * 4 + 2: r = a; return ca_ok;
    case 2 * 4 + 3: return sf_single_to_double(&w[0], r.w);
    case 3 * 4 + 0: {
        std::int32_t v = 0;
        int st = sf_double_to_signed(w, &v);
        r.w[0] = static_cast<std::uint32_t>(v);
        return st;
    }
    case 3 * 4 + 1: return sf_double_to_unsigned(w, &r.w[0]);
    case 3 * 4 + 2: return sf_double_to_single(w, &r.w[0]);
    // With valid classes only double to double, 15, arrives here.
    default: r = a; return ca_ok;
    }
}

// A new CONST of the node's type (qualifiers cleared) in its place.
op_node* replace_by_value(op_run& run, op_node* node, std::uint8_t type, const op_value& v) {
    // The type has to be on the new node before its value is stored, because op_set_const_value
    // picks the value slots by type.
    op_node* c = op_make_like(run, node, OP_CONST, op_unqualified(type));
    c->size = node->size;
    op_set_const_value(c, v);
    return op_put_in_place(run, node, c);
}

} // namespace

// The result is a full 32-bit word, extended according to the type's sign: 0x80 becomes 0xFFFFFF80
// as a signed char and stays 0x80 as an unsigned one. Types not cut here, such as the long ones,
// come back unchanged.
std::uint32_t op_reduce_width(const op_run& run, std::uint8_t type, std::uint32_t v) {
    std::uint8_t cls = op_type_class(type);
    bool is_signed = !(type & 0x04);
    if (cls == T_CHAR) return is_signed ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v & 0xFF))) : (v & 0xFF);
    if (cls == T_SHORT || cls == T_INT)
        return is_signed ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF))) : (v & 0xFFFF);
    // Pointers keep 32 bits when cpu is 3 or 5 and are cut to 16 bits otherwise.
    if (cls == T_POINTER && run.cpu != 3 && run.cpu != 5) return v & 0xFFFF;
    return v;
}

bool op_fold_values(op_run& run, std::uint8_t code, std::uint8_t type, std::uint8_t operand_type, const op_value& a,
                    const op_value& b, op_value& r) {
    if (code >= 128 || row_index[code] < 0) return false;
    // A comparison of two doubles with an int result must run the double routine, so its class
    // comes from the operand type; other operators take theirs from the result type.
    int cls = operand_class(comparison(code) ? operand_type : type);
    if (cls < 0) return false;
    fold_fn fn = fold_rows[row_index[code]].by_class[cls];
    if (!fn) return false;
    // Clearing r first leaves the second word zero for one-word results. It also means that r must
    // not be the same object as a or b. On the failure returns above, r is untouched.
    r = op_value{};
    // An invalid operation or a division by zero is recorded in the warning bits, yet the fold
    // still succeeds with whatever value the routine stored.
    note_status(run, fn(a, b, r));
    // The integer routines work on 32 bits, so narrower types wrap here: 127 + 1 as a signed char
    // gives 0x80, which becomes 0xFFFFFF80, that is -128.
    if (op_integer_type(type) || op_pointer_type(type)) r.w[0] = op_reduce_width(run, type, r.w[0]);
    return true;
}

bool op_convert_value(op_run& run, std::uint8_t from, std::uint8_t to, const op_value& a, op_value& r) {
    int f = operand_class(from), t = operand_class(to);
    if (f < 0 || t < 0) return false;
    note_status(run, convert(f, t, a, r));
    // Integer and pointer targets are cut after the conversion: a signed -1 converted to unsigned
    // char is copied as 0xFFFFFFFF and reduced to 0xFF.
    if (t < 2) r.w[0] = op_reduce_width(run, to, r.w[0]);
    return true;
}

// v is cleared even when the answer is false. An integer is returned as stored, without reduction
// to its type's width, so callers that compare values reduce it themselves.
bool op_const_value(const op_node* n, op_value& v) {
    v = op_value{};
    if (!n || n->code != OP_CONST) return false;
    std::uint8_t t = n->type;
    if (op_integer_type(t) || op_type_class(t) == T_FLOAT) {
        v.w[0] = n->value[0];
        return true;
    }
    if (op_pointer_type(t)) {
        // An address has no number known at this point, so it counts as not constant and no fold
        // takes place on it.
        if (n->value[2] != 0) return false;   // the address of a symbol
        v.w[0] = n->value[1];
        return true;
    }
    if (operand_class(t) == 3) {
        // A node holds the two words of a double in the opposite order to op_value;
        // op_set_const_value swaps them back the same way, and the two must change together.
        v.w[0] = n->value[1];
        v.w[1] = n->value[0];
        return true;
    }
    return false;
}

// This is the inverse of op_const_value and needs the node's final type already set. Clearing all
// three slots also marks a pointer constant as a plain number, since a nonzero third slot would
// make it a symbol's address.
void op_set_const_value(op_node* n, const op_value& v) {
    std::uint8_t t = n->type;
    n->value[0] = n->value[1] = n->value[2] = 0;
    if (op_pointer_type(t)) n->value[1] = v.w[0];
    else if (operand_class(t) == 3) {
        n->value[0] = v.w[1];
        n->value[1] = v.w[0];
    } else n->value[0] = v.w[0];
}

bool op_is_const(const op_run& run, const op_node* node, std::int32_t value, std::uint8_t type) {
    op_value v;
    if (!op_const_value(node, v)) return false;
    int cls = operand_class(type);
    if (cls == 2 || cls == 3) {
        // Floating constants must be of the asked class: a single 1 does not match when the type
        // is double. The wanted integer is converted to the target's format before comparing.
        if (operand_class(node->type) != cls) return false;
        op_value want;
        std::int32_t x = value;
        if (cls == 2) {
            sf_signed_to_single(&x, &want.w[0]);
            return sf_compare_single(&v.w[0], &want.w[0]) == 1;
        }
        sf_signed_to_double(&x, want.w);
        return sf_compare_double(v.w, want.w) == 1;
    }
    if (cls < 0 || operand_class(node->type) > 1) return false;
    // Both sides are cut to the type first, so only the bits that fit it count: a stored 0xFF
    // matches -1 as a signed char, and 0x100 matches 0 as an unsigned char.
    return op_reduce_width(run, type, v.w[0]) == op_reduce_width(run, type, static_cast<std::uint32_t>(value));
}

// Returns the node now standing in the tree, which callers must use in place of the one passed in.
// Only direct CONST children are looked at, so a nested expression folds fully only if its
// operands were folded before it.
op_node* op_fold_constants(op_run& run, op_node* node) {
    std::uint8_t code = node->code;
    op_node* a = node->child;
    if (!a) return node;
    if (code == OP_PLUS && a->code == OP_CONST) return op_put_in_place(run, node, a);
    op_value x, y, r;
    // Handled ahead of the table lookup below, which would turn a cast away for having no row.
    if (code == OP_CAST) {
        if (!op_const_value(a, x)) return node;
        if (!op_convert_value(run, a->type, node->type, x, r)) return node;
        return replace_by_value(run, node, node->type, r);
    }
    if (code >= 128 || row_index[code] < 0 || op_type_class(node->type) == T_VOID) return node;
    op_node* b = a->next;
    // A unary operator must have exactly one child and the others exactly two; anything else is
    // left alone.
    if (unary_fold(code) ? b != nullptr : (!b || b->next)) return node;
    if (!op_const_value(a, x) || (b && !op_const_value(b, y))) return node;
    // Operands are not converted here: their words are read in the class chosen from the node's
    // type, or from the first operand's type for a comparison, so both must already be of that
    // class. For a unary operator y is never filled in, and the unary adapters ignore it.
    if (!op_fold_values(run, code, node->type, a->type, x, y, r)) return node;
    return replace_by_value(run, node, node->type, r);
}

} // namespace opt
