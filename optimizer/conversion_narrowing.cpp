// Conversion narrowing: the front end widens narrow operands to the type
// in which C computes; these rules undo the widening where the result is
// the same in the narrow type. The index and conversion pre-rules run on a
// node before its children are simplified, the operator rewrites after
// reassociation.
#include "optimizer/optimizer.h"

namespace opt {

namespace {

bool widens(std::uint8_t n, std::uint8_t w) {
    return (op_char_type(n) && (op_short_int_type(w) || op_long_type(w))) || (op_short_int_type(n) && op_long_type(w));
}

bool same_type(std::uint8_t a, std::uint8_t b) { return op_unqualified(a) == op_unqualified(b); }

bool is_int_class(std::uint8_t t) { return op_type_class(t) == T_INT; }

// A CONST's integer value in its own type.
bool const_value(const op_run& run, const op_node* n, std::int64_t& v) {
    op_value x;
    if (!n || n->code != OP_CONST || !op_integer_type(n->type) || !op_const_value(n, x)) return false;
    std::uint32_t r = op_reduce_width(run, n->type, x.w[0]);
    v = op_signed_type(n->type) ? std::int64_t(static_cast<std::int32_t>(r)) : std::int64_t(r);
    return true;
}

bool const_between(const op_run& run, const op_node* n, std::int64_t lo, std::int64_t hi) {
    std::int64_t v;
    return const_value(run, n, v) && v >= lo && v <= hi;
}

// A CONST retyped to `type` (its value reduced to it).
void retype_const(const op_run& run, op_node* c, std::uint8_t type) {
    c->type = op_unqualified(type);
    c->value[0] = op_reduce_width(run, c->type, c->value[0]);
}

bool is_cast_from(const op_node* n, std::uint8_t to, std::uint8_t from) {
    return n && n->code == OP_CAST && same_type(n->type, to) && same_type(n->child->type, from);
}

// ------------------------------------------------------------ rule 3

op_node* narrow_bitwise_int(op_run& run, op_node* n, bool& done) {
    done = false;
    if (!is_int_class(n->type)) return n;
    op_node* a = n->child;
    op_node* b = a->next;
    if (a->code == OP_CONST && b->code != OP_CONST) {
        op_node_swap(n);
        a = n->child;
        b = a->next;
    }
    if (a->code != OP_CAST || !is_int_class(a->type)) return n;
    std::uint8_t narrow = op_unqualified(a->child->type);
    if (narrow != T_CHAR && narrow != T_UCHAR) return n;
    bool fits = narrow == T_CHAR ? (const_between(run, b, -128, 127) || is_cast_from(b, T_INT, T_CHAR))
                                 : (const_between(run, b, 0, 255) || is_cast_from(b, T_INT, T_UCHAR));
    if (!fits) return n;
    done = true;
    std::uint8_t former = n->type;
    op_remove_cast(run, a);
    if (b->code == OP_CAST) op_remove_cast(run, b);
    else retype_const(run, b, narrow);
    n->type = narrow;
    op_node_refresh(n);
    op_node* p = n->parent;
    // A cast above converts the narrow value as it stands, which is what it
    // did with the wide one except where it widens a signed char's value that
    // stood in an unsigned int: (unsigned long)(7U | c) of c = -1 is H'FFFF.
    bool cast_takes = p && p->code == OP_CAST &&
                      !(narrow == T_CHAR && op_unsigned_type(former) && op_type_class(p->type) > T_INT);
    if (!op_truth_context(n) && !cast_takes) return op_cast_above(run, n, former);
    if (p && p->code == OP_CAST && same_type(p->type, T_INT) && p->parent && p->parent->code == OP_SWITCH) {
        b = n->child->next;
        if (narrow == T_UCHAR || (n->code == OP_B_AND && const_between(run, b, 0, 0x7F))) p->type = narrow;
    }
    return n;
}

// ------------------------------------------------------------ rule 5

op_node* narrow_compound(op_run& run, op_node* n) {
    op_node* src = n->child->next;
    if (!src || src->code != OP_CAST) return n;
    int g = op_widen_grade(n->type, src->type, src->child->type);
    if (g == 0) return n;
    bool division = n->code == OP_A_DIV || n->code == OP_A_MOD;
    if (division && (g & 1) && !(g == 1 && same_type(n->type, T_UCHAR) && is_cast_from(src, T_INT, T_UCHAR))) return n;
    if (g <= 4) op_remove_cast(run, src);
    else src->type = op_unqualified(n->type);
    op_node_refresh(n);
    return n;
}

// ------------------------------------------------------------ rule 6

op_node* narrow_comparison(op_run& run, op_node* n) {
    op_node* c1 = n->child;
    op_node* c2 = c1->next;
    if (c1->code != OP_CAST || c2->code != OP_CAST) return n;
    std::uint8_t a = op_unqualified(c1->child->type), b = op_unqualified(c2->child->type);
    int g = op_widen_grade(a, c1->type, b);
    if (g == 0 || op_unsigned_type(a) != op_unsigned_type(b)) return n;
    if (!((g & 1) == 0 || (g == 1 && a == T_UCHAR && b == T_UCHAR))) return n;
    if (b > a) c1->type = b;
    else op_remove_cast(run, c1);
    if (b >= a) op_remove_cast(run, c2);
    else c2->type = a;
    op_node_refresh(n);
    return n;
}

// ------------------------------------------------------------ rule 7

bool unary_or_shift(std::uint8_t c) { return c == OP_MINUS || c == OP_CMPL || c == OP_SL || c == OP_SR; }

int integer_bits(std::uint8_t t) { return op_char_type(t) ? 8 : op_long_type(t) ? 32 : 16; }

// A right shift done in a wide unsigned type fills from above with zeros,
// where a signed value's own shift fills with its sign: the two agree in
// the narrow type's bits only while those bits stay below the wide type's
// top. (char)((unsigned)c >> 9) of c = -1 is H'7F, c >> 9 is -1. Such a
// shift of a signed value is narrowed only by a constant count that keeps
// them there.
bool right_shift_narrows(const op_run& run, const op_node* n, std::uint8_t t, std::uint8_t w) {
    if (n->code != OP_SR || !op_signed_type(t) || !op_unsigned_type(w)) return true;
    return const_between(run, n->child->next, 0, integer_bits(w) - integer_bits(t));
}

op_node* narrow_under_cast(op_run& run, op_node* n) {
    op_node* p = n->parent;
    std::uint8_t code = n->code;
    std::uint8_t t = op_unqualified(p->type);
    std::uint8_t w = op_unqualified(n->type);
    bool division = code == OP_DIV || code == OP_MOD;
    bool shift = code == OP_SL || code == OP_SR;
    int o = -1;
    int k = 0;
    for (op_node* c = n->child; c; c = c->next) {
        ++k;
        if (shift && k == 2) break;
        if (c->code == OP_CAST) {
            std::uint8_t nt = op_unqualified(c->child->type);
            if (unary_or_shift(code)) {
                if (nt != t) return n;
            } else if (op_type_class(nt) != op_type_class(t)) {
                if (o >= 0) return n;
                o = nt;
            } else if (division && op_unsigned_type(nt) != op_unsigned_type(t)) {
                return n;
            }
        } else if (division || (shift && k == 1)) {
            return n;
        }
    }
    int g = op_widen_grade(t, w, o);
    if (g == 0 || !right_shift_narrows(run, n, t, w)) return n;
    if (division && (g & 1) && !(g == 1 && t == T_UCHAR && w == T_INT)) return n;
    std::uint8_t target = t;
    if (division && o >= 0 && o > t) target = static_cast<std::uint8_t>(o);
    k = 0;
    for (op_node* c = n->child; c;) {
        op_node* next = c->next;
        ++k;
        if (shift && k == 2) break;
        if (c->code == OP_CAST) {
            if (same_type(c->child->type, target)) op_remove_cast(run, c);
            else c->type = target;
        } else {
            op_cast_above(run, c, t);
        }
        c = next;
    }
    if (division && g == 4) {
        n->type = static_cast<std::uint8_t>(o);
        op_node_refresh(n);
        return n;
    }
    n->type = t;
    op_node_refresh(n);
    op_remove_cast(run, p);
    return n;
}

// ------------------------------------------------------------ rule 8

op_node* narrow_free(op_run& run, op_node* n) {
    std::uint8_t code = n->code;
    std::uint8_t former = n->type;
    if (code == OP_B_AND || code == OP_B_XOR || code == OP_B_OR) {
        op_node* a = n->child;
        op_node* b = a->next;
        if (a->code != OP_CAST || b->code != OP_CAST || !same_type(a->type, former) || !same_type(b->type, former))
            return n;
        std::uint8_t narrow = op_unqualified(a->child->type);
        if (!same_type(b->child->type, narrow) || a->child->code == OP_CONST || b->child->code == OP_CONST) return n;
        if (op_widen_grade(narrow, former) == 0) return n;
        op_remove_cast(run, a);
        op_remove_cast(run, b);
        n->type = narrow;
        op_node_refresh(n);
        if (!op_truth_context(n)) return op_cast_above(run, n, op_unqualified(former));
        return n;
    }
    if (code == OP_MINUS || code == OP_CMPL) {
        op_node* a = n->child;
        if (a->code != OP_CAST || !same_type(a->type, former)) return n;
        std::uint8_t narrow = op_unqualified(a->child->type);
        int g = op_widen_grade(narrow, former);
        if (g == 0 || (code == OP_CMPL && op_unsigned_type(narrow))) return n;
        bool truth = op_truth_context(n);
        // The negation of a signed narrow type's minimum does not fit that
        // type (-(int)c of c = -128 is 128), nor does that of any unsigned
        // narrow value but 0 fit the wide type's range once widened again
        // (-(unsigned)uc of uc = 1 is H'FFFF, not H'00FF). Only whether the
        // result is zero survives, so a negation is done in the narrow type
        // only where that is all its value is used for.
        if (!truth && code == OP_MINUS) return n;
        op_remove_cast(run, a);
        n->type = narrow;
        op_node_refresh(n);
        if (!truth) return op_cast_above(run, n, op_unqualified(former));
        return n;
    }
    return n;
}

bool narrowed_under_cast(std::uint8_t c) {
    switch (c) {
    case OP_MINUS: case OP_CMPL: case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: case OP_SL:
    case OP_SR: case OP_B_AND: case OP_B_XOR: case OP_B_OR:
        return true;
    default:
        return false;
    }
}

// Rules 7 and 8 for a node no earlier rule rewrote.
op_node* narrow_operator(op_run& run, op_node* n) {
    if (!narrowed_under_cast(n->code)) return n;
    if (n->parent && n->parent->code == OP_CAST) return narrow_under_cast(run, n);
    if (run.opt_level != 0) return narrow_free(run, n);
    return n;
}

} // namespace

int op_widen_grade(std::uint8_t n, std::uint8_t w, int o) {
    int g;
    if (o < 0 || op_type_class(static_cast<std::uint8_t>(o)) == op_type_class(n)) {
        g = widens(n, w) ? 1 : 0;
    } else {
        std::uint8_t ot = static_cast<std::uint8_t>(o);
        bool int_or_long = op_type_class(w) == T_INT || op_long_type(w);
        if (op_char_type(n) && int_or_long && op_short_int_type(ot)) g = 3;
        else if (op_short_int_type(n) && int_or_long && op_char_type(ot)) g = 5;
        else g = 0;
    }
    if (g != 0 && op_unsigned_type(n) == op_unsigned_type(w) &&
        (o < 0 || op_unsigned_type(static_cast<std::uint8_t>(o)) == op_unsigned_type(n)))
        ++g;
    return g;
}

bool op_truth_context(const op_node* node) {
    const op_node* p = node ? node->parent : nullptr;
    if (!p) return false;
    int k = 1;
    for (const op_node* c = p->child; c && c != node; c = c->next) ++k;
    switch (p->code) {
    case OP_IF: return k == 1;
    case OP_FOR: return k == 4;
    case OP_WHILE: case OP_DO: return k == 2;
    case OP_COND: return k == 1;
    case OP_AND: case OP_OR: return true;
    default: return false;
    }
}

op_node* op_cast_simplify(op_run& run, op_node* n) {
    std::uint8_t code = n->code;
    if (code < 32 || !n->child) return n;
    bool opt = run.opt_level != 0;
    switch (code) {
    case OP_CAST: {
        op_node* a = n->child;
        if (opt && a->code != OP_CAST && op_truth_context(n) && op_widen_grade(a->type, n->type) != 0)
            return op_remove_cast(run, n);
        return n;
    }
    case OP_NOT: {
        op_node* a = n->child;
        if (a->code == OP_CAST && op_widen_grade(a->child->type, n->type) != 0) {
            op_remove_cast(run, a);
            op_node_refresh(n);
        }
        return n;
    }
    case OP_B_AND: case OP_B_XOR: case OP_B_OR:
        if (opt) {
            bool done;
            op_node* r = narrow_bitwise_int(run, n, done);
            if (done) return r;
        }
        return narrow_operator(run, n);
    case OP_DIV: case OP_MOD:
        if (run.cpuex != 1) {
            const op_node* p = n->parent;
            const op_node* a = n->child;
            bool fits = same_type(n->type, T_INT) && p && p->code == OP_CAST && same_type(p->type, T_UCHAR) &&
                        is_cast_from(a, T_INT, T_UCHAR) && is_cast_from(a->next, T_INT, T_UCHAR);
            if (!fits) return n;
        }
        return narrow_operator(run, n);
    case OP_A_DIV: case OP_A_MOD:
        if (run.cpuex != 1 && !(same_type(n->type, T_UCHAR) && is_cast_from(n->child->next, T_INT, T_UCHAR)))
            return n;
        return narrow_compound(run, n);
    case OP_A_ADD: case OP_A_SUB: case OP_A_MUL: case OP_A_AND: case OP_A_XOR: case OP_A_OR:
        return narrow_compound(run, n);
    case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT: case OP_GE:
        return narrow_comparison(run, n);
    default:
        return narrow_operator(run, n);
    }
}

op_node* op_tree_rewrite(op_run& run, op_node* n) {
    std::uint8_t code = n->code;
    if (!op_rewrite_code(code)) return n;
    bool comparison = code == OP_EQ || code == OP_NE || (code >= OP_LT && code <= OP_GE);
    bool bitwise = (code == OP_B_AND || code == OP_B_XOR || code == OP_B_OR) && run.opt_level != 0 &&
                   op_truth_context(n);
    if (!comparison && !bitwise) return n;
    op_node* a = n->child;
    op_node* b = a ? a->next : nullptr;
    if (!b) return n;
    op_node* k = a->code == OP_CONST ? a : b->code == OP_CONST ? b : nullptr;
    op_node* cast = k == a ? b : a;
    if (!k || cast->code != OP_CAST) return n;
    std::uint8_t narrow = op_unqualified(cast->child->type);
    if (op_widen_grade(narrow, cast->type) == 0) return n;
    std::int64_t v;
    if (!const_value(run, k, v)) return n;
    bool c_unsigned = op_unsigned_type(k->type);
    int which = 0;
    if (narrow == T_CHAR && !c_unsigned && v >= -128 && v <= 127) which = 1;
    else if (narrow == T_CHAR && c_unsigned && v >= 0 && v <= 127) which = 2;
    else if (narrow == T_UCHAR && v >= 0 && v <= 255) which = 3;
    else if (op_short_int_type(narrow) && op_unsigned_type(narrow) && op_long_type(k->type) && !c_unsigned &&
             v >= 0 && v <= 0xFFFF && comparison)
        which = 4;
    if (which == 0) return n;
    if (which == 2) {
        cast->type = T_UCHAR;
        retype_const(run, k, T_UCHAR);
    } else {
        op_remove_cast(run, cast);
        retype_const(run, k, narrow);
    }
    if (bitwise) n->type = which == 2 ? T_UCHAR : narrow;
    op_node_refresh(n);
    return n;
}

namespace {

const op_node* uncast(const op_node* n) { return n && n->code == OP_CAST ? n->child : n; }

// A CAST over a CONST folded into the constant, which keeps its own
// qualifier bits; the node now in place.
op_node* fold_cast_const(op_run& run, op_node* n) {
    if (n->code != OP_CAST || n->child->code != OP_CONST) return n;
    op_node* c = n->child;
    op_value v, r;
    if (!op_const_value(c, v) || !op_convert_value(run, c->type, n->type, v, r)) return n;
    std::uint8_t qualifiers = c->type & 0x03;
    op_node_detach(c);
    c->type = static_cast<std::uint8_t>(op_unqualified(n->type) | qualifiers);
    c->size = n->size;
    op_set_const_value(c, r);
    return op_put_in_place(run, n, c);
}

// *(base + (cast)((i +- c) * s)) becomes *((base + (cast)(i * s)) +- c*s):
// the constant part of the index becomes a displacement.
op_node* index_constant_out(op_run& run, op_node* aster) {
    op_node* add = aster->child;
    if (!add || add->code != OP_ADD || !(op_pointer_type(add->type) || op_array_type(add->type))) return aster;
    op_node* base = add->child;
    op_node* cast = base->next;
    if (base->code != OP_ID || cast->code != OP_CAST || !op_integer_type(cast->type)) return aster;
    op_node* scale = cast->child;
    if (scale->code != OP_MUL && scale->code != OP_SL) return aster;
    op_node* term = scale->child;
    op_node* s = term->next;
    if (s->code != OP_CONST) return aster;
    if (term->code == OP_CAST) term = term->child;
    if (term->code != OP_ADD && term->code != OP_SUB) return aster;
    // An unsigned sum narrower than the index's type wraps in its own type
    // before it is widened: g[c + 0xFFFFU] of c = 1 is g[0], not g[65536].
    if (op_unsigned_type(term->type) && integer_bits(term->type) < integer_bits(cast->type)) return aster;
    op_node* i = term->child;
    if (uncast(i)->code != OP_ID) return aster;
    op_node* c = fold_cast_const(run, i->next);
    op_value cv, wide, sv, scaled;
    if (c->code != OP_CONST || !op_integer_type(c->type) || !op_const_value(c, cv) || !op_const_value(s, sv)) return aster;
    if (!op_convert_value(run, c->type, cast->type, cv, wide)) return aster;
    if (!op_fold_values(run, scale->code, op_unqualified(cast->type), cast->type, wide, sv, scaled)) return aster;
    // An unsigned displacement past the signed range stands for a step back
    // only modulo the address width; beside a label the linker takes it for
    // an address past the top (g[i + 0xFFFFU] of 16-bit elements as
    // g+H'FFFE on the normal modes): it stays in the index.
    const int bits = integer_bits(cast->type);
    if (op_unsigned_type(cast->type) && (op_reduce_width(run, cast->type, scaled.w[0]) >> (bits - 1)) != 0) return aster;
    std::uint8_t sign = term->code;
    op_node* displacement = op_const_like(run, c, cast->type, 0);
    op_set_const_value(displacement, scaled);
    // The index loses its constant: i takes the place of (i +- c).
    op_put_in_place(run, term, i);
    for (op_node* n = i->parent; n && n != aster; n = n->parent) op_node_refresh(n);
    op_node_detach(add);
    op_node* outer = op_make_like(run, add, sign, T_POINTER, add, displacement);
    op_node_insert_at(run, aster, outer, 1);
    op_node_refresh(aster);
    return aster;
}

// A row of an array of arrays indexed again: (*(x +- c)) + y becomes
// ((*x) + y) +- c, so that the row's constant part reaches the address of
// the element as a displacement as well. The row's own index is given its
// displacement first; the node now in the ADD's place.
op_node* row_constant_out(op_run& run, op_node* add) {
    op_node* row = add->child;
    if (!row || row->code != OP_ASTER || !op_array_type(row->type)) return add;
    index_constant_out(run, row);
    op_node* term = row->child;
    if (!term || (term->code != OP_ADD && term->code != OP_SUB)) return add;
    op_node* x = term->child;
    op_node* c = x->next;
    if (!c || c->code != OP_CONST || !op_integer_type(c->type)) return add;
    std::uint8_t sign = term->code;
    op_node_detach(c);
    op_put_in_place(run, term, x);
    op_node_refresh(row);
    op_node_refresh(add);
    op_node* outer = op_make_like(run, add, sign, T_POINTER);
    op_node_substitute(run, add, outer);
    op_node_insert_at(run, outer, c, 2);
    op_node_refresh(outer);
    return outer;
}

} // namespace

op_node* op_index_simplify(op_run& run, op_node* n) {
    if (n->code == OP_ASTER) return index_constant_out(run, n);
    if (n->code == OP_ADD && op_array_type(n->type)) return row_constant_out(run, n);
    return n;
}

} // namespace opt
