// The simplifier's rule table: one rewrite routine per node code, run on a
// node whose children are already simplified; the node now in its place
// is returned. Trees that hold a floating node get no rule. Also the
// CAST rank and signedness tests and division narrowing.
#include "optimizer/optimizer.h"

#include <array>

namespace opt {

// Rules of the final run, defined below the table.
op_node* bitfield_run(op_run& run, op_node* n);
op_node* store_forward(op_run& run, op_node* n);
// Reached from rule_div instead of the table, and there only in the final run with cpuex equal to
// 1.
op_node* division_narrowing(op_run& run, op_node* n);

namespace {

using rule_fn = op_node* (*)(op_run&, op_node*);

// Option bit that turns the multiplication rewrites off: rule_a_mul then returns its node as it
// is, while rule_mul skips the rewrites but still does its typing steps in the final run.
constexpr std::uint32_t opt_no_mul_rule = 0x00000008;

// Operands form a sibling list under the node: the first is the child, the second is the child's
// next. The accessor for the second gives null on a leaf and on a unary node.
op_node* first(op_node* n) { return n->child; }
op_node* second(op_node* n) { return n->child ? n->child->next : nullptr; }

// Compares symbol numbers and refuses if either ID carries the volatile bit 0x02, because folding
// x - x or x ^ x drops two reads that a volatile object must still see.
bool same_id(const op_node* a, const op_node* b) {
    return a && b && a->code == OP_ID && b->code == OP_ID && a->number == b->number && !(a->type & 0x02) &&
           !(b->type & 0x02);
}

bool pointer_or_array(std::uint8_t t) { return op_pointer_type(t) || op_array_type(t); }

// The value of an integer or pointer CONST in `type`, as a signed number.
bool const_in(const op_run& run, const op_node* n, std::uint8_t type, std::int64_t& v) {
    // Floating constants are refused. The first value word is cut to the width of `type` and then
    // read with that type's sign, so 257 seen in a char type is 1.
    op_value x;
    if (!op_const_value(n, x) || !(op_integer_type(n->type) || op_pointer_type(n->type))) return false;
    std::uint32_t r = op_reduce_width(run, type, x.w[0]);
    // Going through int32 keeps the sign: a reduced word of 0xFFFFFFFF becomes -1 in a signed type
    // and 4294967295 in the others.
    v = op_signed_type(type) ? std::int64_t(static_cast<std::int32_t>(r)) : std::int64_t(r);
    return true;
}

// The value of an integer CONST read in its own type.
bool const_own(const op_run& run, const op_node* n, std::int64_t& v) { return const_in(run, n, n->type, v); }

// k when the CONST is 2^k in the type (the sign bit of a signed type is
// not a power of two); -1 otherwise.
int power_of_two(const op_run& run, const op_node* n, std::uint8_t type) {
    std::int64_t v;
    if (!op_integer_type(type) || !const_in(run, n, type, v)) return -1;
    // op_single_bit counts positions from 1, hence the subtraction: 8 has its bit at position 4
    // and gives k = 3. The constant 1 gives k = 0, which the callers exclude by testing k > 0.
    int pos = op_single_bit(static_cast<std::uint32_t>(v), op_signed_type(type));
    return pos - 1;
}

bool is_const(const op_run& run, const op_node* n, std::int32_t v, std::uint8_t type) {
    return op_is_const(run, n, v, type);
}

// The result stands where n stood, so a rule must return this pointer and not go on with n.
op_node* to_child(op_run& run, op_node* n, op_node* child) { return op_put_in_place(run, n, child); }

// Both operands are dropped unevaluated. Use this only where they are constants, plain
// non-volatile IDs, or an operand that C would not evaluate anyway; otherwise to_comma is needed
// to keep side effects.
op_node* to_const(op_run& run, op_node* n, std::int32_t v) {
    op_node* c = op_const_like(run, n, n->type, v);
    return op_put_in_place(run, n, c);
}

// (x, v) as a COMMA of the node's type: x is still evaluated.
op_node* to_comma(op_run& run, op_node* n, op_node* x, std::int32_t v) {
    // x is still linked to its old sibling, the second operand of n, so it has to be unlinked
    // before it can become the first operand of the COMMA.
    op_node_detach(x);
    op_node* c = op_make_like(run, n, OP_COMMA, n->type, x, op_const_like(run, n, n->type, v));
    return op_put_in_place(run, n, c);
}

// The node becomes `code` over its first operand and a new second operand.
op_node* retarget(op_run& run, op_node* n, std::uint8_t code, op_node* new_second) {
    // n itself survives with a new code, so pointers to it stay valid, unlike with to_child or
    // to_const. The old operand is unlinked before it is retired, and the refresh comes after both
    // the code and the operand have changed.
    op_node* old = second(n);
    op_node_replace(run, old, new_second);
    op_retire(run, old);
    n->code = code;
    op_node_refresh(n);
    op_value_used(new_second);
    return n;
}

op_node* unary_over(op_run& run, op_node* n, std::uint8_t code, op_node* x) {
    op_node_detach(x);
    op_node* u = op_make_like(run, n, code, n->type, x);
    return op_put_in_place(run, n, u);
}

// The count is a T_INT constant whatever the shifted type is: a long multiplied by 8 becomes a
// shift by the int 3.
op_node* shift_count(op_run& run, const op_node* like, int k) { return op_const_like(run, like, T_INT, k); }

// Brings a lone constant to second place, so that the rules need to look for it only there. Two
// constants are left in order. The result matters to rule_relational, which must mirror its
// operator after a swap; the commutative rules ignore it.
bool swap_constant_first(op_node* n) {
    if (first(n)->code == OP_CONST && second(n)->code != OP_CONST) {
        op_node_swap(n);
        return true;
    }
    return false;
}

// True for ~x against x, where both are the same non-volatile ID; any larger operand under the
// complement does not match.
bool is_cmpl_of(const op_node* c, const op_node* x) { return c->code == OP_CMPL && same_id(c->child, x); }

// ------------------------------------------------------------ assignments

op_node* rule_assign(op_run& run, op_node* n) {
    // x = x is dropped, but a parameter's entry copy may name one symbol on both sides and must
    // stay, hence the flag test.
    if (!(n->flags & NF_PARAM_ENTRY) && same_id(first(n), second(n))) return to_child(run, n, first(n));
    // Both rewrites look beyond this statement at the ones that follow it in the block, so they
    // are held back until the final run and need a nonzero optimization level.
    if (run.final_run && run.opt_level != 0) {
        op_node* r = bitfield_run(run, n);
        if (r != n) return r;
        return store_forward(run, n);
    }
    return n;
}

// Turns a compound assignment into a plain store of v. The target is kept, so its address is still
// evaluated and the object still written; only the old second operand goes.
op_node* assign_const(op_run& run, op_node* n, std::int32_t v) {
    return retarget(run, n, OP_ASSIGN, op_const_like(run, second(n), n->type, v));
}

op_node* rule_a_add_sub(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    if (is_const(run, y, 0, n->type)) return to_child(run, n, x);
    // x += -y becomes x -= y, and x -= -y becomes x += y. The MINUS is replaced by its own operand
    // and n stays in place with the opposite code.
    if (y->code == OP_MINUS) {
        n->code = n->code == OP_A_ADD ? OP_A_SUB : OP_A_ADD;
        op_put_in_place(run, y, y->child);
        op_node_refresh(n);
        return n;
    }
    // Only the subtraction folds on equal operands: x -= x stores 0, whereas x += x doubles x.
    if (n->code == OP_A_SUB && same_id(x, y)) return assign_const(run, n, 0);
    return n;
}

op_node* rule_a_mul(op_run& run, op_node* n) {
    if (run.option & opt_no_mul_rule) return n;
    op_node* x = first(n);
    op_node* y = second(n);
    // The constant is judged in the object's type, which is sound for a product because only its
    // low bits are stored: multiplying a char by 256 stores 0 and by 257 leaves it unchanged.
    if (op_integer_type(n->type) && is_const(run, y, 0, n->type)) return assign_const(run, n, 0);
    if (is_const(run, y, 1, n->type)) return to_child(run, n, x);
    // The rewrite to x += x names x twice, so x must be a non-volatile ID; an operand such as *p++
    // would step twice. Other targets multiplied by 2 fall through to the shift below.
    if (is_const(run, y, 2, n->type) && x->code == OP_ID && !(x->type & 0x02))
        return retarget(run, n, OP_A_ADD, op_node_copy(run, 0, x));
    int k = power_of_two(run, y, n->type);
    // With k at least 1, x *= 8 becomes x <<= 3. Signed types may take this route too, since the
    // low bits of product and shift agree.
    if (k > 0) return retarget(run, n, OP_A_SL, shift_count(run, y, k));
    return n;
}

// A compound division or remainder computes in the wider of the object's
// type and the divisor's, so a constant divisor is judged in the object's
// type only where it keeps its value there: c /= 257 on a char divides by
// 257, not by 1.
bool divisor_kept(const op_run& run, const op_node* y, std::uint8_t type) {
    // Also false for a divisor that is not a constant. For 257 and a char object `own` is 257 and
    // `in` is 1, so the divisor is not kept; for 10 both are 10 and the rules may use it.
    std::int64_t own, in;
    return const_own(run, y, own) && const_in(run, y, type, in) && own == in;
}

op_node* rule_a_div(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    // No case is needed for x equal to 0, as the division has no defined result there.
    if (same_id(x, y)) return assign_const(run, n, 1);
    if (!divisor_kept(run, y, n->type)) return n;
    if (is_const(run, y, 1, n->type)) return to_child(run, n, x);
    // Unsigned types only: a right shift of a negative value rounds down while division rounds
    // toward zero, so -1 / 2 is 0 but -1 >> 1 is -1.
    int k = op_unsigned_type(n->type) ? power_of_two(run, y, n->type) : -1;
    if (k > 0) return retarget(run, n, OP_A_SR, shift_count(run, y, k));
    return n;
}

op_node* rule_a_mod(op_run& run, op_node* n) {
    op_node* y = second(n);
    // A remainder by 1 or -1 is 0 for any x. The -1 case is limited to signed types, because in an
    // unsigned type the same bits are the largest value and x % that value is mostly x.
    if (same_id(first(n), y) ||
        (divisor_kept(run, y, n->type) &&
         (is_const(run, y, 1, n->type) || (op_signed_type(n->type) && is_const(run, y, -1, n->type)))))
        return assign_const(run, n, 0);
    return n;
}

op_node* rule_a_shift(op_run& run, op_node* n) {
    // The count is judged in its own type, not the object's: a count of 256 cut to a char object's
    // width would look like 0.
    if (is_const(run, second(n), 0, second(n)->type)) return to_child(run, n, first(n));
    return n;
}

op_node* rule_a_and(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    // -1 stands for all ones in the type, the value that leaves x unchanged under AND. The
    // opposite constant, 0, clears x and so becomes a plain store.
    if (same_id(x, y) || is_const(run, y, -1, n->type)) return to_child(run, n, x);
    if (is_const(run, y, 0, n->type)) return assign_const(run, n, 0);
    return n;
}

op_node* rule_a_or(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    if (same_id(x, y) || is_const(run, y, 0, n->type)) return to_child(run, n, x);
    // OR with all ones gives all ones whatever x held, so reading the old value is no longer
    // needed.
    if (is_const(run, y, -1, n->type)) return assign_const(run, n, -1);
    return n;
}

op_node* rule_a_xor(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    if (same_id(x, y)) return assign_const(run, n, 0);
    if (is_const(run, y, 0, n->type)) return to_child(run, n, x);
    return n;
}

// ------------------------------------------------------------ arithmetic

// Zero test of an ADD or SUB operand: never a pointer or array operand;
// the second operand of an array-typed node in its own type.
bool additive_zero(const op_run& run, const op_node* n, const op_node* operand, bool is_second) {
    // Dropping a pointer operand would change what the expression is: a null pointer constant plus
    // an integer i must not shrink to i, which lacks the pointer's type.
    if (pointer_or_array(operand->type)) return false;
    std::uint8_t type = is_second && op_array_type(n->type) ? operand->type : n->type;
    return is_const(run, operand, 0, type);
}

// A zero on either side leaves the other operand. The first is tested in the node's type, while
// the second falls back to its own type when the node is an array.
op_node* rule_add(op_run& run, op_node* n) {
    if (additive_zero(run, n, first(n), false)) return to_child(run, n, second(n));
    if (additive_zero(run, n, second(n), true)) return to_child(run, n, first(n));
    return n;
}

op_node* rule_sub(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    // Equal operands come first, since the constant can then replace the whole node. 0 - y turns
    // into a negation typed like the node, and x - 0 into x.
    if (same_id(x, y)) return to_const(run, n, 0);
    if (additive_zero(run, n, x, false)) return unary_over(run, n, OP_MINUS, y);
    if (additive_zero(run, n, y, true)) return to_child(run, n, x);
    return n;
}

// The narrow type a MUL operand has before its widening, or -1.
int narrow_operand(const op_run& run, const op_node* operand, std::uint8_t narrow) {
    // Returns 1 for a CAST from exactly the narrow type and 2 for a constant that fits it; the
    // caller tests only for a negative result. Bit 0x04 marks unsigned, so 200 fits an unsigned
    // char but not a signed one.
    if (operand->code == OP_CAST && op_unqualified(operand->child->type) == narrow) return 1;
    std::int64_t v;
    if (operand->code == OP_CONST && const_own(run, operand, v)) {
        bool fits;
        if (op_char_type(narrow)) fits = (narrow & 0x04) ? (v >= 0 && v <= 255) : (v >= -128 && v <= 127);
        else fits = (narrow & 0x04) ? (v >= 0 && v <= 0xFFFF) : (v >= -0x8000 && v <= 0x7FFF);
        return fits ? 2 : -1;
    }
    return -1;
}

// Equal class and equal unsigned bit 0x04; other bits of the two types are not compared.
bool same_class_sign(std::uint8_t a, std::uint8_t b) {
    return op_type_class(a) == op_type_class(b) && ((a ^ b) & 0x04) == 0;
}

// A product of two widened operands done on the narrow operands with the
// wide result type.
op_node* widened_product(op_run& run, op_node* n) {
    op_node* a = first(n);
    op_node* b = second(n);
    // The first operand must be the CAST and must widen something other than a constant. A
    // constant factor is expected second, where rule_mul puts it when its rewrites run.
    if (a->code != OP_CAST || a->child->code == OP_CONST) return n;
    if (!same_class_sign(a->type, n->type) || !same_class_sign(b->type, n->type)) return n;
    std::uint8_t narrow = op_unqualified(a->child->type);
    std::uint8_t wide = op_type_class(n->type);
    if (!op_integer_type(narrow)) return n;
    const op_node* p = n->parent;
    if (p && p->code == OP_CAST && op_unqualified(p->type) == narrow) return n;
    int retype = -1;   // the operands' new type; narrow: the CASTs go
    // Three widenings are covered: char to 16 bits and 16 bits to long, where both CASTs go, and
    // char to long, where the operands meet at int. For a signed char c, (long)c * 100 becomes
    // (int)c * (int)100 while the product itself stays long.
    if ((wide == T_SHORT || wide == T_INT) && op_char_type(narrow)) retype = narrow;
    else if (wide == T_LONG && op_short_int_type(narrow)) retype = narrow;
    else if (wide == T_LONG && op_char_type(narrow)) retype = T_INT | (narrow & 0x04);
    else return n;
    // The second operand has to come from the same narrow type, or be a constant in its range;
    // otherwise retyping it would change its value.
    int kind = narrow_operand(run, b, narrow);
    if (kind < 0) return n;
    // The pointers a and b were saved before the loop, so taking off the first CAST does not
    // disturb the visit to the second operand.
    for (op_node* operand : {a, b}) {
        if (operand->code == OP_CONST) {
            operand->type = static_cast<std::uint8_t>(retype);
            // The constant is cut to its new type so that the value word and the type agree.
            operand->value[0] = op_reduce_width(run, operand->type, operand->value[0]);
        } else if (retype == narrow) {
            op_remove_cast(run, operand);
        } else {
            // The CAST stays but widens less far: char to int instead of char to long.
            operand->type = static_cast<std::uint8_t>(retype);
        }
    }
    op_node_refresh(n);
    return n;
}

// CPUEX: the final typing of a product whose operands share its type.
op_node* cpuex_product_type(op_run& run, op_node* n) {
    (void)run;
    // Marked products keep the type they have.
    if (n->flags & NF_CPUEX_MARK) return n;
    std::uint8_t t = op_unqualified(n->type);
    // Both operands must have the product's own type. A product that widened_product has just
    // changed has narrower operands than its result and is therefore left alone here.
    if (op_unqualified(first(n)->type) != t || op_unqualified(second(n)->type) != t) return n;
    const op_node* p = n->parent;
    if (!p) return n;
    std::uint8_t sign = n->type & 0x04;
    // Under a widening CAST the product takes the CAST's class but keeps its own sign: an int
    // product below a CAST to long is typed long, a char product below a CAST to int is typed int.
    if (p->code == OP_CAST) {
        std::uint8_t pc = op_type_class(p->type);
        if ((op_char_type(t) && (pc == T_SHORT || pc == T_INT)) || (op_short_int_type(t) && pc == T_LONG))
            n->type = static_cast<std::uint8_t>(pc | sign);
    } else if (p->code == OP_DIV && p->child == n && op_unqualified(p->type) == t) {
        // As the dividend of a division in the same type, the product is typed one step wider: for
        // int a, b and c in a * b / c, the product becomes long.
        if (op_char_type(t)) n->type = static_cast<std::uint8_t>(T_INT | sign);
        else if (op_short_int_type(t)) n->type = static_cast<std::uint8_t>(T_LONG | sign);
    }
    return n;
}

op_node* rule_mul(op_run& run, op_node* n) {
    const op_node* p = n->parent;
    // A product directly below another MUL, or below an SL with a constant count, skips the
    // rewrites and keeps its MUL form: in a * 8 * b the inner a * 8 does not become a shift.
    bool chained = p && (p->code == OP_MUL || (p->code == OP_SL && second(const_cast<op_node*>(p)) &&
                                               second(const_cast<op_node*>(p))->code == OP_CONST));
    if (!(run.option & opt_no_mul_rule) && !chained) {
        swap_constant_first(n);
        op_node* x = first(n);
        op_node* y = second(n);
        // Earlier tests win over the shift below: -1 gives a negation, 0 a COMMA that still
        // evaluates x, and 1 just x. What reaches power_of_two is a factor outside these three.
        if (is_const(run, y, -1, n->type)) return unary_over(run, n, OP_MINUS, x);
        if (op_integer_type(n->type) && is_const(run, y, 0, n->type)) return to_comma(run, n, x, 0);
        if (is_const(run, y, 1, n->type)) return to_child(run, n, x);
        int k = power_of_two(run, y, n->type);
        if (k > 0) return retarget(run, n, OP_SL, shift_count(run, y, k));
    }
    // The typing steps also apply to chained products and to those whose rewrites are switched
    // off. They come last, since they look at the operands the rewrites have left in place.
    if (run.final_run) n = widened_product(run, n);
    if (run.cpuex == 1 && run.final_run && n->code == OP_MUL) n = cpuex_product_type(run, n);
    return n;
}

op_node* rule_div(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    if (same_id(x, y)) return to_const(run, n, 1);
    if (is_const(run, y, 1, n->type)) return to_child(run, n, x);
    // Signed types only; in an unsigned type these bits are the largest value, not -1.
    if (op_signed_type(n->type) && is_const(run, y, -1, n->type)) return unary_over(run, n, OP_MINUS, x);
    int k = op_unsigned_type(n->type) ? power_of_two(run, y, n->type) : -1;
    // An unsigned x / 8 becomes x >> 3. Signed operands keep the division because of the different
    // rounding of negative values.
    if (k > 0) return retarget(run, n, OP_SR, shift_count(run, y, k));
    // Tried when no simpler form was found, as it needs the node to be still a DIV.
    if (run.final_run && run.cpuex == 1) return division_narrowing(run, n);
    return n;
}

op_node* rule_mod(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    if (same_id(x, y)) return to_const(run, n, 0);
    // x is kept in a COMMA because, unlike in the case of two equal IDs, it may be a tree with
    // side effects.
    if (is_const(run, y, 1, n->type) || (op_signed_type(n->type) && is_const(run, y, -1, n->type)))
        return to_comma(run, n, x, 0);
    int k = op_unsigned_type(n->type) ? power_of_two(run, y, n->type) : -1;
    // For an unsigned x the remainder by 2^k is its low k bits: x % 8 has k = 3 and becomes x & 7.
    // A negative signed x would give a different result, as -1 % 8 is -1 but -1 & 7 is 7.
    if (k > 0)
        return retarget(run, n, OP_B_AND, op_const_like(run, y, n->type, static_cast<std::int32_t>(op_bit(k) - 1)));
    return n;
}

op_node* rule_shift(op_run& run, op_node* n) {
    op_node* x = first(n);
    op_node* y = second(n);
    if (is_const(run, y, 0, y->type)) return to_child(run, n, x);
    // These folds throw the count away, so it must be a plain non-volatile ID. A zero stays zero
    // for any count; all ones stay all ones only in a signed right shift, where copies of the sign
    // bit move in.
    if (y->code == OP_ID && !(y->type & 0x02)) {
        if (is_const(run, x, 0, n->type)) return to_const(run, n, 0);
        if (n->code == OP_SR && op_signed_type(n->type) && is_const(run, x, -1, n->type)) return to_const(run, n, -1);
    }
    return n;
}

op_node* rule_and_or(op_run& run, op_node* n) {
    swap_constant_first(n);
    op_node* x = first(n);
    op_node* y = second(n);
    bool is_and = n->code == OP_B_AND;
    if (same_id(x, y)) return to_child(run, n, x);
    // The constant that decides the result is 0 for AND and all ones for OR; x is still evaluated.
    // The next test takes the neutral constant, the other way round, and leaves x alone.
    if (is_and && is_const(run, y, 0, n->type)) return to_comma(run, n, x, 0);
    if (!is_and && is_const(run, y, -1, n->type)) return to_comma(run, n, x, -1);
    if (is_const(run, y, is_and ? -1 : 0, n->type)) return to_child(run, n, x);
    // x | ~x has all bits set. Both orders are tried, as swap_constant_first moves only constants.
    if (!is_and && (is_cmpl_of(x, y) || is_cmpl_of(y, x))) return to_const(run, n, -1);
    return n;
}

op_node* rule_xor(op_run& run, op_node* n) {
    swap_constant_first(n);
    op_node* x = first(n);
    op_node* y = second(n);
    if (same_id(x, y)) return to_const(run, n, 0);
    if (is_const(run, y, 0, n->type)) return to_child(run, n, x);
    // XOR with all ones flips each bit, which is the complement. x ^ ~x in the next test sets all
    // bits.
    if (is_const(run, y, -1, n->type)) return unary_over(run, n, OP_CMPL, x);
    if (is_cmpl_of(x, y) || is_cmpl_of(y, x)) return to_const(run, n, -1);
    return n;
}

// ------------------------------------------------------------ unary

op_node* rule_aster(op_run& run, op_node* n) {
    op_node* a = first(n);
    if (a->code != OP_AMPER) return n;
    op_node* x = a->child;
    // With type and size both equal, *&x is x itself. If they differ, an ID keeps the indirection,
    // while another operand node is retyped to the type and size of the access before it moves up.
    if (x->type == n->type && x->size == n->size) return to_child(run, n, x);
    if (x->code == OP_ID) return n;
    x->type = n->type;
    x->size = n->size;
    return to_child(run, n, x);
}

op_node* rule_amper(op_run& run, op_node* n) {
    op_node* a = first(n);
    if (a->code == OP_ASTER) return to_child(run, n, a->child);
    return n;
}

op_node* rule_minus_cmpl(op_run& run, op_node* n) {
    op_node* a = first(n);
    if (a->code == n->code) return to_child(run, n, a->child);
    // -(a - b) becomes b - a, typed like the negation. This is exact for integers; for floating
    // operands a == b would give -0.0 on one side and +0.0 on the other, and the dispatcher keeps
    // such trees away.
    if (n->code == OP_MINUS && a->code == OP_SUB) {
        op_node_swap(a);
        a->type = n->type;
        return to_child(run, n, a);
    }
    return n;
}

// The comparisons with their negation (!(a < b) is a >= b) and their
// mirror (c < x is x > c).
struct ComparisonRow {
    std::uint8_t code, negated, mirrored;
};
constexpr ComparisonRow comparison_rows[] = {
    {OP_EQ, OP_NE, OP_EQ}, {OP_NE, OP_EQ, OP_NE}, {OP_LT, OP_GE, OP_GT},
    {OP_LE, OP_GT, OP_GE}, {OP_GT, OP_LE, OP_LT}, {OP_GE, OP_LT, OP_LE},
};

// An unknown code falls back to the EQ row, so a caller must pass a comparison: rule_not checks
// this first, and rule_relational is entered in the table for the four orderings only.
const ComparisonRow& comparison_row(std::uint8_t c) {
    for (const ComparisonRow& r : comparison_rows)
        if (r.code == c) return r;
    return comparison_rows[0];
}

// Relies on the four ordering codes lying together between OP_LT and OP_GE.
bool is_comparison(std::uint8_t c) { return c == OP_EQ || c == OP_NE || (c >= OP_LT && c <= OP_GE); }

op_node* rule_not(op_run& run, op_node* n) {
    op_node* a = first(n);
    if (!is_comparison(a->code)) return n;
    // The compared operands' type is what counts, since the comparison itself has an integer
    // result. Negating the operator is exact for integers and pointers, but not for floating
    // values, where a NaN makes both a < b and a >= b false.
    std::uint8_t t = a->child->type;
    if (!op_integer_type(t) && !op_pointer_type(t)) return n;
    a->code = comparison_row(a->code).negated;
    return to_child(run, n, a);
}

// Limits of a type for the comparison rules; false for the types they do
// not cover.
bool type_limits(const op_run& run, std::uint8_t t, std::int64_t& lo, std::int64_t& hi, bool& narrow) {
    // `narrow` tells the callers that the type has at most 16 bits. For 32-bit types it is false,
    // and the tests for a constant outside the range are then skipped.
    std::uint8_t cls = op_type_class(t);
    bool u = (t & 0x04) != 0;
    narrow = true;
    if (cls == T_CHAR) {
        lo = u ? 0 : -128;
        hi = u ? 255 : 127;
    } else if (cls == T_SHORT || cls == T_INT) {
        lo = u ? 0 : -0x8000;
        hi = u ? 0xFFFF : 0x7FFF;
    } else if (cls == T_LONG) {
        narrow = false;
        lo = u ? 0 : -0x80000000LL;
        hi = u ? 0xFFFFFFFFLL : 0x7FFFFFFF;
    } else if (cls == T_POINTER) {
        // Pointers have 32 bits on cpu 3 and 5 and 16 bits otherwise, with unsigned limits either
        // way.
        bool wide = run.cpu == 3 || run.cpu == 5;
        narrow = !wide;
        lo = 0;
        hi = wide ? 0xFFFFFFFFLL : 0xFFFF;
    } else {
        return false;
    }
    return true;
}

op_node* rule_eq_ne(op_run& run, op_node* n) {
    swap_constant_first(n);
    op_node* x = first(n);
    op_node* y = second(n);
    bool eq = n->code == OP_EQ;
    if (same_id(x, y)) return to_const(run, n, eq ? 1 : 0);
    std::int64_t c, lo, hi;
    bool narrow;
    // A constant the type of x cannot hold is never equal to it: an unsigned char compared with
    // 300 gives (x, 0) for EQ and (x, 1) for NE.
    if (const_own(run, y, c) && type_limits(run, x->type, lo, hi, narrow) && narrow && (c < lo || c > hi))
        return to_comma(run, n, x, eq ? 0 : 1);
    // x == 0 becomes !x and x != 0 becomes !!x, which keeps the result at 0 or 1. Null pointer
    // constants are included.
    if (y->code == OP_CONST && (op_integer_type(y->type) || op_pointer_type(y->type)) && is_const(run, y, 0, y->type)) {
        op_node_detach(x);
        op_node* r = op_make_like(run, n, OP_NOT, n->type, x);
        if (!eq) r = op_make_like(run, n, OP_NOT, n->type, r);
        return op_put_in_place(run, n, r);
    }
    return n;
}

op_node* rule_relational(op_run& run, op_node* n) {
    // Swapping the operands calls for the mirrored operator, not the negated one: 5 < x turns into
    // x > 5.
    if (swap_constant_first(n)) n->code = comparison_row(n->code).mirrored;
    op_node* x = first(n);
    op_node* y = second(n);
    std::int64_t c, lo, hi;
    bool narrow;
    if (!const_own(run, y, c) || !type_limits(run, x->type, lo, hi, narrow)) return n;
    std::uint8_t code = n->code;
    bool less = code == OP_LT || code == OP_LE;
    // With the constant above the range, x < c and x <= c hold for each possible x and the other
    // two fail; below the range it is the reverse. For an unsigned char, x < 300 gives (x, 1).
    if (narrow && c > hi) return to_comma(run, n, x, less ? 1 : 0);
    if (narrow && c < lo) return to_comma(run, n, x, less ? 0 : 1);
    // A constant exactly on a limit decides half of the operators, and this holds for 32-bit types
    // as well: an unsigned x is never below 0 and always at least 0. Here x > 0 stays a real test.
    if ((code == OP_LT && c == lo) || (code == OP_GT && c == hi)) return to_comma(run, n, x, 0);
    if ((code == OP_GE && c == lo) || (code == OP_LE && c == hi)) return to_comma(run, n, x, 1);
    return n;
}

op_node* truth_of(op_run& run, op_node* n, op_node* y) {
    if (y->code == OP_CONST) {
        std::int64_t v;
        bool nonzero = const_own(run, y, v) ? v != 0 : true;
        return to_const(run, n, nonzero ? 1 : 0);
    }
    // && and || yield 0 or 1, so an operand y that remains alone is wrapped in two NOTs; returning
    // y itself would let a value such as 5 through.
    op_node_detach(y);
    op_node* r = op_make_like(run, n, OP_NOT, n->type, op_make_like(run, n, OP_NOT, n->type, y));
    return op_put_in_place(run, n, r);
}

op_node* rule_logical(op_run& run, op_node* n) {
    op_node* x = first(n);
    std::int64_t v;
    if (x->code != OP_CONST || !const_own(run, x, v)) return n;
    // When the first operand decides the result, C does not evaluate the second, so it can be
    // dropped even with side effects. Otherwise the result is the truth value of the second
    // operand.
    if (n->code == OP_AND && v == 0) return to_const(run, n, 0);
    if (n->code == OP_OR && v != 0) return to_const(run, n, 1);
    return truth_of(run, n, second(n));
}

op_node* rule_cond(op_run& run, op_node* n) {
    op_node* c = first(n);
    std::int64_t v;
    if (c->code != OP_CONST || !const_own(run, c, v)) return n;
    // Condition, true branch and false branch are three siblings; the branch not chosen would not
    // have been evaluated and goes away with the node.
    return to_child(run, n, v != 0 ? c->next : c->next->next);
}

op_node* rule_post_step(op_run& run, op_node* n) {
    (void)run;
    // With the result unused, nobody needs the old value, so the step can be done in its prefix
    // form.
    if (!(n->flags & NF_USED)) n->code = n->code == OP_POI ? OP_PRI : OP_PRD;
    return n;
}

op_node* rule_cast(op_run& run, op_node* n) {
    // The result of a CAST is a value and not an object, so the volatile bit is meaningless on it
    // and would only spoil the type comparisons below.
    n->type = static_cast<std::uint8_t>(n->type & ~0x02);
    op_node* a = first(n);
    if (op_unqualified(n->type) == op_unqualified(a->type) && n->size == a->size) return op_remove_cast(run, n);
    const op_node* p = n->parent;
    // Here n is the middle of two nested CASTs: a is converted to n's type and then to p's. It
    // goes only if both tests agree that the direct conversion gives the same value. (long)(int)c
    // with a char c becomes (long)c, while (long)(char)i must stay, as it cuts i to a char.
    if (p && p->code == OP_CAST && op_cast_rank_test(run, n->type, a->type, p->type) &&
        op_cast_sign_test(run, n->type, a->type, p->type))
        return op_remove_cast(run, n);
    return n;
}

// ------------------------------------------------------------ the table

constexpr std::array<rule_fn, 128> make_rules() {
    // Codes without an entry below stay null, which op_has_rule reports as having no rule. A code
    // maps to one routine, but a routine may serve several codes and then tells them apart by
    // n->code.
    std::array<rule_fn, 128> t{};
    t[OP_CAST] = rule_cast;
    t[OP_MINUS] = rule_minus_cmpl;
    t[OP_CMPL] = rule_minus_cmpl;
    t[OP_ASTER] = rule_aster;
    t[OP_AMPER] = rule_amper;
    t[OP_NOT] = rule_not;
    t[OP_POI] = rule_post_step;
    t[OP_POD] = rule_post_step;
    t[OP_ADD] = rule_add;
    t[OP_SUB] = rule_sub;
    t[OP_MUL] = rule_mul;
    t[OP_DIV] = rule_div;
    t[OP_MOD] = rule_mod;
    t[OP_SL] = rule_shift;
    t[OP_SR] = rule_shift;
    t[OP_B_AND] = rule_and_or;
    t[OP_B_OR] = rule_and_or;
    t[OP_B_XOR] = rule_xor;
    t[OP_A_ADD] = rule_a_add_sub;
    t[OP_A_SUB] = rule_a_add_sub;
    t[OP_A_MUL] = rule_a_mul;
    t[OP_A_DIV] = rule_a_div;
    t[OP_A_MOD] = rule_a_mod;
    t[OP_A_SL] = rule_a_shift;
    t[OP_A_SR] = rule_a_shift;
    t[OP_A_AND] = rule_a_and;
    t[OP_A_OR] = rule_a_or;
    t[OP_A_XOR] = rule_a_xor;
    t[OP_ASSIGN] = rule_assign;
    t[OP_EQ] = rule_eq_ne;
    t[OP_NE] = rule_eq_ne;
    t[OP_LT] = rule_relational;
    t[OP_LE] = rule_relational;
    t[OP_GT] = rule_relational;
    t[OP_GE] = rule_relational;
    t[OP_AND] = rule_logical;
    t[OP_OR] = rule_logical;
    t[OP_COND] = rule_cond;
    return t;
}

constexpr std::array<rule_fn, 128> rules = make_rules();
// Checked at compile time: a renumbering of the node codes that gave CALL or ID a rule, or took
// the one of ASSIGN away, would not build.
static_assert(rules[OP_ASSIGN] != nullptr && rules[OP_CALL] == nullptr && rules[OP_ID] == nullptr);
static_assert(rules[OP_PLUS] == nullptr && rules[OP_QUALIFY] == nullptr && rules[OP_COMMA] == nullptr);

bool holds_floating(const op_node* n) {
    // Follows siblings as well as children, so a call on a node's first child covers the whole
    // tree below that node.
    for (; n; n = n->next)
        if (op_floating_type(n->type) || holds_floating(n->child)) return true;
    return false;
}

} // namespace

// The bound must be tested first: a code is a byte and may reach 255, while the table has 128
// entries.
bool op_has_rule(std::uint8_t code) { return code < 128 && rules[code] != nullptr; }

op_node* op_rule_dispatch(op_run& run, op_node* node) {
    if (!op_has_rule(node->code)) return node;
    // The node's own type is not enough: a comparison of two floats, or a CAST of a float to int,
    // has an integer type above floating operands.
    if (op_floating_type(node->type) || holds_floating(node->child)) return node;
    return rules[node->code](run, node);
}

// ------------------------------------------------------------ CAST tests

int op_cast_rank(const op_run& run, std::uint8_t t, bool second_rank) {
    // Ranks grow with the width of the type. The two scales differ in one place: FLOAT shares rank
    // 4 with LONG on the first and stands above it with 5 on the second, so comparing both tells
    // equal width from equal kind.
    switch (op_type_class(t)) {
    case T_CHAR: return 2;
    case T_SHORT: case T_INT: return 3;
    case T_LONG: return 4;
    case T_POINTER: return run.cpu == 3 || run.cpu == 5 ? 4 : 3;
    case T_FLOAT: return second_rank ? 5 : 4;
    case T_DOUBLE: case 0x38: return 6;
    case T_VOID: return 1;
    default: return 0;
    }
}

bool op_cast_rank_test(const op_run& run, std::uint8_t m, std::uint8_t i, std::uint8_t o) {
    int rm = op_cast_rank(run, m, false), ri = op_cast_rank(run, i, false), ro = op_cast_rank(run, o, false);
    int sm = op_cast_rank(run, m, true), si = op_cast_rank(run, i, true), so = op_cast_rank(run, o, true);
    // m is the middle type, i the innermost and o the outermost. A middle type narrower than both
    // cuts bits off that the direct conversion would keep.
    if (rm < ri && rm < ro) return false;
    // Equal on the first scale but not on the second means a long meets a float. In (float)(long)f
    // the middle CAST removes the fraction, so it must stay. The next two tests cover the other
    // pairs.
    if (ro == rm && so != sm) return false;
    if (rm == ri && sm != si) return false;
    if (ro == ri && so != si) return false;
    return true;
}

bool op_cast_sign_test(const op_run& run, std::uint8_t m, std::uint8_t i, std::uint8_t o) {
    int sm = op_cast_rank(run, m, true), so = op_cast_rank(run, o, true);
    // Going from unsigned to a signed type of the same rank and then wider brings in sign bits: an
    // unsigned int 0xFFFF is -1 after a CAST to int and stays -1 as a long, but is 65535 if
    // converted directly. A middle type of another rank, or no widening afterwards, avoids this.
    if (op_unsigned_type(i) || op_pointer_type(i))
        return !op_signed_type(m) || sm >= so || op_cast_rank(run, m, false) != op_cast_rank(run, i, false);
    // The opposite case: a signed char of -1 cast to unsigned int and then to long gives 65535,
    // directly -1. An unsigned middle type is therefore harmless only if the outer type is no
    // wider.
    if (op_signed_type(i)) return !(op_unsigned_type(m) || op_pointer_type(m)) || sm >= so;
    if (op_floating_type(i) || op_type_class(i) == T_VOID) return true;
    return false;
}

// ------------------------------------------------------------ division narrowing

namespace {

// Both bounds are inclusive, and the constant is read in its own type, not in that of the
// division.
bool const_between(const op_run& run, const op_node* n, std::int64_t lo, std::int64_t hi) {
    std::int64_t v;
    return n->code == OP_CONST && const_own(run, n, v) && v >= lo && v <= hi;
}

// A CAST to a type of one of the classes in `to` from an operand whose
// type satisfies `from`.
template <typename To, typename From>
bool cast_between(const op_node* n, To to, From from) {
    return n->code == OP_CAST && to(n->type) && from(n->child->type);
}

// A new unsigned CAST above a CONST dividend when the divisor is unsigned.
void unsigned_dividend(op_run& run, op_node* div) {
    // The operands are read from the node afresh, because the caller may just have removed or
    // added a CAST at the divisor, whose present type decides here.
    op_node* a = first(div);
    op_node* b = second(div);
    if (a->code == OP_CONST && op_unsigned_type(b->type))
        op_cast_above(run, a, static_cast<std::uint8_t>(op_unqualified(a->type) | 0x04));
}

} // namespace

op_node* division_narrowing(op_run& run, op_node* n) {
    const op_node* p = n->parent;
    // The quotient must be cut down by a CAST directly above it; that CAST's type selects the form
    // further down.
    if (!p || p->code != OP_CAST) return n;
    op_node* a = first(n);
    op_node* b = second(n);
    std::uint8_t t = op_unqualified(n->type);
    // Operands and result have to agree in type, so that the division is known to be done in t
    // before anything is retyped.
    if (op_unqualified(a->type) != t || op_unqualified(b->type) != t) return n;
    if (a->code == OP_CONST && b->code == OP_CONST) return n;
    // A divisor whose CAST changes its signedness is not taken back to its original type, except
    // below a signed constant dividend.
    if (b->code == OP_CAST && op_unsigned_type(b->type) != op_unsigned_type(b->child->type) &&
        !(a->code == OP_CONST && !op_unsigned_type(a->type)))
        return n;
    std::uint8_t to = p->type;
    auto is = [](std::uint8_t want) { return [want](std::uint8_t x) { return op_unqualified(x) == want; }; };
    auto short_int = [](std::uint8_t x) { return op_short_int_type(x); };
    auto u_short_int = [](std::uint8_t x) { return op_short_int_type(x) && (x & 0x04); };
    auto s_short_int = [](std::uint8_t x) { return op_short_int_type(x) && !(x & 0x04); };
    auto long_type = [](std::uint8_t x) { return op_long_type(x); };
    auto u_narrow = [](std::uint8_t x) { return (op_char_type(x) || op_short_int_type(x)) && (x & 0x04); };
    auto s_narrow = [](std::uint8_t x) { return (op_char_type(x) || op_short_int_type(x)) && !(x & 0x04); };
    // Forms 1 and 2 divide a 16-bit dividend by a char, unsigned and signed; forms 3 and 4 divide
    // a long by a 16-bit value, again unsigned and signed. In each the divisor is either a CAST
    // from such a narrow type or a constant in its range. 0 means no form fits.
    int form = 0;
    if (op_char_type(to) && (u_short_int(a->type) || (a->code == OP_CONST && short_int(a->type) && const_between(run, a, 0, 0x7FFF))) &&
        (cast_between(b, short_int, is(T_UCHAR)) || (b->code == OP_CONST && short_int(b->type) && const_between(run, b, 0, 0xFF))))
        form = 1;
    else if (op_unqualified(to) == T_CHAR &&
             (s_short_int(a->type) || (a->code == OP_CONST && short_int(a->type) && const_between(run, a, -0x8000, 0x7FFF))) &&
             (cast_between(b, short_int, is(T_CHAR)) || (b->code == OP_CONST && short_int(b->type) && const_between(run, b, -128, 127))))
        form = 2;
    else if ((op_char_type(to) || op_short_int_type(to)) && op_unsigned_type(a->type) && op_long_type(a->type) &&
             (cast_between(b, long_type, u_narrow) || (b->code == OP_CONST && op_long_type(b->type) && const_between(run, b, 0, 0xFFFF))))
        form = 3;
    else if ((op_char_type(to) || op_short_int_type(to)) && !(to & 0x04) && op_signed_type(a->type) && op_long_type(a->type) &&
             (cast_between(b, long_type, s_narrow) || (b->code == OP_CONST && op_long_type(b->type) && const_between(run, b, -0x8000, 0x7FFF))))
        form = 4;
    if (form == 0) return n;
    // Read before a CAST may be put over the dividend, so that a new divisor type gets the sign
    // the dividend had at first.
    std::uint8_t a_sign = a->type & 0x04;
    if (form <= 2) {
        // A divisor that was widened loses its CAST and is a char again; a constant gets a CAST to
        // char instead. For an unsigned int u, the 10 in (unsigned char)(u / 10) becomes an
        // unsigned char and so does the quotient.
        if (b->code == OP_CAST) op_remove_cast(run, b);
        else op_cast_above(run, b, static_cast<std::uint8_t>(T_CHAR | a_sign));
        // Must follow the change of the divisor, whose new type it tests. The line after it reads
        // first(n) again, because a CAST may now stand there in place of a.
        unsigned_dividend(run, n);
        n->type = static_cast<std::uint8_t>(T_CHAR | (first(n)->type & 0x04));
    } else {
        if (b->code == OP_CAST) {
            // The divisor should end up with 16 bits: one that came from short or int just loses
            // its CAST, while one that came from char keeps a CAST that now widens to int instead
            // of long.
            if (op_short_int_type(b->child->type)) op_remove_cast(run, b);
            else b->type = static_cast<std::uint8_t>(T_INT | a_sign);
        } else {
            op_cast_above(run, b, static_cast<std::uint8_t>(T_INT | a_sign));
        }
        unsigned_dividend(run, n);
        // A long divided for a char target still gives an int quotient, and the parent CAST does
        // the last cut. For a short or int target the quotient takes that class directly, with the
        // dividend's sign.
        if (op_char_type(to)) n->type = static_cast<std::uint8_t>(T_INT | (n->type & 0x04));
        else n->type = static_cast<std::uint8_t>(op_type_class(to) | (first(n)->type & 0x04));
    }
    op_node_refresh(n);
    return n;
}

// ------------------------------------------------------------ merged stores

namespace {

bool plain_statement_tree(const op_node* n) {
    // Siblings of n are checked too, so callers pass a statement's first child. Given the ASSIGN
    // itself it would fail at once. An empty list counts as plain.
    for (; n; n = n->next) {
        std::uint8_t c = n->code;
        if (c == OP_CALL || (c >= OP_PRI && c <= OP_POD) || (c >= OP_A_ADD && c <= OP_ASSIGN) || (n->type & 0x02))
            return false;
        if (!plain_statement_tree(n->child)) return false;
    }
    return true;
}

bool holds_aster(const op_node* n) {
    // Since siblings are followed, a call on a first operand looks through the second operand as
    // well.
    for (; n; n = n->next)
        if (n->code == OP_ASTER || holds_aster(n->child)) return true;
    return false;
}

// The bit-field store `s` of a run: B_QUALIF(ID) = CONST storing 0 or all
// ones; its mask in the unit and whether it sets.
struct FieldStore {
    // The B_QUALIF node of the store, through which bitfield_run compares symbol and unit and
    // which it later turns into a QUALIFY.
    const op_node* target = nullptr;
    std::uint32_t mask = 0;
    bool sets = false;
    // 8 or 16 once field_store has succeeded.
    int unit_bits = 0;
};

bool field_store(const op_run& run, const op_node* s, FieldStore& f) {
    if (!s || s->code != OP_ASSIGN || (s->flags & NF_PARAM_ENTRY)) return false;
    const op_node* q = s->child;
    const op_node* v = q->next;
    if (q->code != OP_B_QUALIF || !q->child || q->child->code != OP_ID || (q->child->type & 0x02) || (q->type & 0x02))
        return false;
    const op_node* c = v;
    while (c && c->code == OP_CAST) c = c->child;
    std::int64_t value;
    if (!c || c->code != OP_CONST || !const_own(run, c, value)) return false;
    // The type of the assignment gives the unit; a store of any other type is refused through unit
    // 0, as is a field reaching past the end of the unit.
    int unit = op_char_type(s->type) ? 8 : op_short_int_type(s->type) ? 16 : 0;
    int width = q->bit_width, offset = q->bit_offset;
    if (unit == 0 || width == 0 || offset + width > unit) return false;
    std::uint32_t field = op_bit(width) - 1;
    // Only the bits that fit the field count, so storing -1 in a 3-bit field gives 7, all ones. A
    // mixed pattern such as 5 is refused, because a field here must be either wholly set or wholly
    // cleared.
    std::uint32_t v32 = static_cast<std::uint32_t>(value) & field;
    if (v32 != 0 && v32 != field) return false;
    f.target = q;
    // Offsets count from the most significant bit: in an 8-bit unit, offset 2 and width 3 give 7
    // << 3, which is 0x38.
    f.mask = field << (unit - offset - width);
    f.sets = v32 != 0;
    f.unit_bits = unit;
    return true;
}

} // namespace

op_node* bitfield_run(op_run& run, op_node* n) {
    // The store must be a statement of its own in a block; then its value is not used and n->next
    // is the following statement.
    if (!n->parent || n->parent->code != OP_BLOCK) return n;
    FieldStore head;
    if (!field_store(run, n, head)) return n;
    std::vector<op_node*> stores = {n};
    std::uint32_t mask = head.mask, set_bits = head.sets ? head.mask : 0;
    bool any_set = head.sets, any_clear = !head.sets, wide_field = head.target->bit_width > 1;
    for (op_node* s = n->next; s; s = s->next) {
        FieldStore f;
        if (!field_store(run, s, f)) break;
        const op_node* q = f.target;
        // The run ends at a store to another symbol or unit, of another type, or to bits already
        // covered. With an overlap the later store would have to win, which one merged mask cannot
        // express.
        if (q->child->number != head.target->child->number || q->value[0] != head.target->value[0] ||
            s->type != n->type || (f.mask & mask))
            break;
        stores.push_back(s);
        mask |= f.mask;
        if (f.sets) set_bits |= f.mask;
        any_set = any_set || f.sets;
        any_clear = any_clear || !f.sets;
        wide_field = wide_field || q->bit_width > 1;
    }
    // Two stores are enough if one field is wider than a bit. Runs of single bits need four in an
    // 8-bit unit and five in a 16-bit one.
    std::size_t minimum = wide_field ? 2 : (head.unit_bits == 8 ? 4 : 5);
    if (stores.size() < minimum) return n;
    std::uint32_t unit_mask = op_bit(head.unit_bits) - 1;
    op_node* target = first(n);
    op_node* store = nullptr;
    if (mask == unit_mask) {
        // The whole unit is stored: the bit-field becomes a QUALIFY of the
        // unit.
        target->code = OP_QUALIFY;
        // Offset and width are cleared along with the change to QUALIFY, so that the target now
        // means the whole unit.
        target->bit_offset = 0;
        target->bit_width = 0;
        target->type = op_unqualified(n->type);
        store = n;
        // Sets and clears may be mixed here, since no old bit survives: with the upper four bits
        // set and the lower four cleared, the unit is assigned 0xF0.
        retarget(run, n, OP_ASSIGN, op_const_like(run, second(n), n->type, static_cast<std::int32_t>(set_bits)));
    } else if (any_set && any_clear) {
        // Part of the unit must keep its old bits, and that would take both an OR and an AND. The
        // stores are left as they are, and nothing has been changed up to this point.
        return n;
    } else {
        target->code = OP_QUALIFY;
        target->bit_offset = 0;
        target->bit_width = 0;
        target->type = op_unqualified(n->type);
        // Setting ORs the mask in; clearing ANDs with its complement inside the unit. For mask
        // 0x38 in 8 bits the constants are 0x38 and 0xC7, and bits outside the run stay as they
        // were.
        std::uint32_t bits = any_set ? mask : (~mask & unit_mask);
        store = retarget(run, n, any_set ? OP_A_OR : OP_A_AND,
                         op_const_like(run, second(n), n->type, static_cast<std::int32_t>(bits)));
    }
    // Starts at 1 because the first store now does the work of the whole run. The others are
    // replaced by NULL statements, so their places in the block remain filled.
    for (std::size_t i = 1; i < stores.size(); ++i) {
        op_node* null_node = op_make_like(run, stores[i], OP_NULL, op_unqualified(stores[i]->type));
        op_node_replace(run, stores[i], null_node);
        op_retire(run, stores[i]);
    }
    return store;
}

// Turns a = e; b = a; into a NULL statement and b = (a = e), so that the value just stored need
// not be read back.
op_node* store_forward(op_run& run, op_node* n) {
    if (!n->parent || n->parent->code != OP_BLOCK || (n->flags & NF_PARAM_ENTRY)) return n;
    op_node* next = n->next;
    if (!next || next->code != OP_ASSIGN || (next->flags & NF_PARAM_ENTRY)) return n;
    op_node* target = first(n);
    op_node* source = second(next);
    // The next statement has to read exactly the tree that this one stores to; op_tree_equal gives
    // 0 for equal trees.
    if (op_tree_equal(source, target, true) != 0 || source->next != nullptr) return n;
    // An array read as a value is its address, not the contents the
    // first statement stored (p = a after a's initialisation). The two
    // are equal trees, of one type.
    if (op_array_type(source->type)) return n;
    // Neither statement may hold a call, a step, another assignment or a
    // volatile node; the next target no indirection.
    if (!plain_statement_tree(n->child) || !plain_statement_tree(next->child) || holds_aster(first(next))) return n;
    // The order matters: n leaves its place in the block first, with the NULL node as its
    // substitute, and only then can it be hung into the next statement where the source was. The
    // old source is retired once it is unlinked.
    op_node* null_node = op_make_like(run, n, OP_NULL, op_unqualified(n->type));
    op_node_replace(run, n, null_node);
    op_node_replace(run, source, n);
    op_retire(run, source);
    op_node_refresh(next);
    // n now lives inside the next statement, so the node standing in its old place is what the
    // caller must continue from.
    return null_node;
}

} // namespace opt
