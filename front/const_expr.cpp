// Integer constant expressions of declarations (array bounds, enumeration
// values, bit-field widths), folded with the target's 32-bit arithmetic and
// the 16-bit int rules: a result of int class keeps its low 16 bits.
#include "front/parser.h"
#include "front/state_reset.h"

#include "common/common.h"
#include "front/front.h"
#include "front/il.h"
#include "front/types.h"

namespace front {

namespace {

struct Val {
    std::int32_t v = 0;
    std::uint8_t t = T_INT;   // 0x10, 0x14, 0x18, 0x1C
    bool ok = true;
};

Val norm(Val x) {
    if (x.t == T_INT) x.v = static_cast<std::int16_t>(x.v & 0xFFFF);
    else if (x.t == (T_INT | T_UNSIGNED)) x.v = x.v & 0xFFFF;
    return x;
}

bool is_unsigned(std::uint8_t t) { return (t & T_UNSIGNED) != 0; }

std::uint8_t common_type(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = ty_promote(a, b);
    if (r != T_INT && r != (T_INT | T_UNSIGNED) && r != T_LONG && r != (T_LONG | T_UNSIGNED)) r = T_INT;
    return r;
}

Val bad() {
    Val x;
    x.ok = false;
    return x;
}

int depth = 0;

Val cond();

void advance() { next_token(); }

Val primary() {
    const Wd& w = wd_cur;
    if (w.conc == 2 || w.conc == 3) {
        Val x;
        x.v = w.value;
        x.t = w.conc == 3 ? static_cast<std::uint8_t>(T_INT) : w.codc;
        advance();
        return norm(x);
    }
    if (w.varc == 1 && w.sym && w.sym->vtnamec == 4) {
        Val x;
        x.v = w.sym->enum_value;
        x.t = T_INT;
        advance();
        return x;
    }
    if (w.delc == 3) {
        if (++depth > 256) {
            fe_msg_here(3026);
            fe_stop(4);
        }
        advance();
        Val x = cond();
        --depth;
        if (wd_cur.delc != 4) return bad();
        advance();
        return x;
    }
    return bad();
}

Val unary() {
    const Wd& w = wd_cur;
    if (w.othc == 13 || w.othc == 14 || w.othc == 6 || w.othc == 5) {
        int op = w.othc;
        if (++depth > 256) {
            fe_msg_here(3026);
            fe_stop(4);
        }
        advance();
        Val x = unary();
        --depth;
        if (!x.ok) return x;
        x.t = common_type(x.t, T_INT);
        Val r = x;
        if (op == 14) {
            if (is_unsigned(x.t)) {
                std::uint32_t a = static_cast<std::uint32_t>(x.v), o;
                ci_neg_unsigned(&a, &o);
                r.v = static_cast<std::int32_t>(o);
            } else {
                ci_neg_signed(&x.v, &r.v);
            }
        } else if (op == 6) {
            std::uint32_t a = static_cast<std::uint32_t>(x.v), o;
            ci_not_unsigned(&a, &o);
            r.v = static_cast<std::int32_t>(o);
        } else if (op == 5) {
            r.v = x.v == 0 ? 1 : 0;
            r.t = T_INT;
        }
        return norm(r);
    }
    return primary();
}

int prec(const Wd& w) {
    if (w.artc == 1 || w.artc == 2 || w.artc == 3) return 10;
    if (w.artc == 4 || w.artc == 5) return 9;
    if (w.sftc) return 8;
    if (w.cmpc >= 1 && w.cmpc <= 4) return 7;
    if (w.cmpc == 5 || w.cmpc == 6) return 6;
    if (w.logc == 1) return 5;
    if (w.logc == 2) return 4;
    if (w.logc == 3) return 3;
    if (w.logc == 4) return 2;
    if (w.logc == 5) return 1;
    return 0;
}

Val apply(const Wd& op, Val a, Val b) {
    if (op.logc == 4) return Val{(a.v != 0 && b.v != 0) ? 1 : 0, T_INT, true};
    if (op.logc == 5) return Val{(a.v != 0 || b.v != 0) ? 1 : 0, T_INT, true};
    if (op.sftc) {
        // The result has the promoted type of the left operand.
        std::uint8_t t = common_type(a.t, T_INT);
        Val r;
        r.t = t;
        if (is_unsigned(t) || op.sftc == 1) {
            std::uint32_t x = static_cast<std::uint32_t>(a.v), n = static_cast<std::uint32_t>(b.v), o;
            if (op.sftc == 1) ci_shl_unsigned(&x, &n, &o);
            else ci_shr_unsigned(&x, &n, &o);
            r.v = static_cast<std::int32_t>(o);
        } else {
            ci_shr_signed(&a.v, &b.v, &r.v);
        }
        return norm(r);
    }
    std::uint8_t t = common_type(a.t, b.t);
    bool u = is_unsigned(t);
    Val r;
    r.t = t;
    int st = 0;
    std::uint32_t ua = static_cast<std::uint32_t>(a.v), ub = static_cast<std::uint32_t>(b.v), uo = 0;
    if (u && t == (T_INT | T_UNSIGNED)) {
        ua &= 0xFFFF;
        ub &= 0xFFFF;
    }
    std::int32_t so = 0;
    auto bin = [&](auto fs, auto fu) {
        if (u) {
            st = fu(&ua, &ub, &uo);
            r.v = static_cast<std::int32_t>(uo);
        } else {
            st = fs(&a.v, &b.v, &so);
            r.v = so;
        }
    };
    if (op.artc == 1) bin(ci_mul_signed, ci_mul_unsigned);
    else if (op.artc == 2) bin(ci_div_signed, ci_div_unsigned);
    else if (op.artc == 3) bin(ci_mod_signed, ci_mod_unsigned);
    else if (op.artc == 4) bin(ci_add_signed, ci_add_unsigned);
    else if (op.artc == 5) bin(ci_sub_signed, ci_sub_unsigned);
    else if (op.logc == 1) bin(ci_and_signed, ci_and_unsigned);
    else if (op.logc == 2) bin(ci_xor_signed, ci_xor_unsigned);
    else if (op.logc == 3) bin(ci_or_signed, ci_or_unsigned);
    else if (op.cmpc) {
        if (op.cmpc == 1) bin(ci_lt_signed, ci_lt_unsigned);
        else if (op.cmpc == 2) bin(ci_gt_signed, ci_gt_unsigned);
        else if (op.cmpc == 3) bin(ci_le_signed, ci_le_unsigned);
        else if (op.cmpc == 4) bin(ci_ge_signed, ci_ge_unsigned);
        else if (op.cmpc == 5) bin(ci_eq_signed, ci_eq_unsigned);
        else bin(ci_ne_signed, ci_ne_unsigned);
        r.t = T_INT;
    }
    if (st == ca_int_divide_by_zero) return bad();
    return norm(r);
}

Val binary(int min_prec) {
    Val left = unary();
    for (;;) {
        int p = prec(wd_cur);
        if (p == 0 || p < min_prec || !left.ok) return left;
        Wd op = wd_cur;
        advance();
        Val right = binary(p + 1);
        if (!right.ok) return right;
        left = apply(op, left, right);
    }
}

Val cond() {
    Val c = binary(1);
    if (!c.ok || wd_cur.othc != 1) return c;
    advance();
    Val a = cond();
    if (!a.ok || wd_cur.othc != 10) return bad();
    advance();
    Val b = cond();
    if (!b.ok) return b;
    std::uint8_t t = common_type(a.t, b.t);
    Val r = c.v != 0 ? a : b;
    r.t = t;
    return norm(r);
}

// Skips the rest of a non-constant expression up to a delimiter at depth 0.
void skip_expression() {
    int d = 0;
    while (!wd_cur.endc) {
        const Wd& w = wd_cur;
        if (w.delc == 3 || w.delc == 1 || w.delc == 5) ++d;
        else if (w.delc == 4 || w.delc == 2 || w.delc == 6) {
            if (d == 0) return;
            --d;
        } else if (d == 0 && (w.delc == 7 || w.delc == 10 || w.assc == 1)) {
            return;
        }
        next_token();
    }
}

} // namespace

bool const_int_expr(std::int32_t* value) {
    depth = 0;
    Val v = cond();
    if (!v.ok) {
        skip_expression();
        *value = 0;
        return false;
    }
    // A comma or other operator left over makes it no constant expression.
    *value = v.v;
    return true;
}

// Program-start state (see state_reset.h).
void fe_reset_const_expr() { depth = 0; }

} // namespace front
