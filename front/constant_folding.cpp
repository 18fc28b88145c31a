// Constant folding: a tree accepted as constant becomes one CONST node,
// computed with the library's target arithmetic (32-bit integers, IEEE
// single and double), never the host's.
#include "front/expr.h"
#include "front/state_reset.h"

#include "common/common.h"
#include "front/front.h"
#include "front/run.h"

namespace front {

namespace {

// Evaluates constant expression trees bottom up and leaves one CONST node in place of each tree.
// The recursive fold first replaces the children of a node by their values, then reads them back
// as Val through child and computes the node's own value, with the arithmetic done by the ci_ and
// sf_ routines. cf_fold is the entry that rewrites a tree. cf_fold_value runs it on a copy with
// fe.ex.fold_quiet set, so that fold_msg notes a problem in fe.ex.fold_noted instead of reporting
// it. ex_address_constant folds nothing: it only judges whether a tree is an address constant.
struct Val {
    std::uint8_t type = T_INT;   // ntype
    std::uint32_t i = 0;         // integral value, float bits, pointer offset
    std::uint64_t d = 0;         // double bits
    std::uint16_t sym = 0;       // pointer symbol (0: plain address)
};

// Drops the low three bits, among them the unsigned flag, so that variants of one type class
// compare equal. The integral classes all lie below 0x20, which is_int relies on.
std::uint8_t cls(std::uint8_t t) { return t & 0xF8; }
bool is_int(std::uint8_t t) { return t < 0x20; }
bool is_float(std::uint8_t t) { return cls(t) == T_FLOAT; }
bool is_double(std::uint8_t t) { return cls(t) == T_DOUBLE || cls(t) == T_LDOUBLE; }
bool is_ptr(std::uint8_t t) { return cls(t) == T_POINTER; }
bool is_unsigned(std::uint8_t t) { return (t & T_UNSIGNED) != 0; }
// The unsigned integral type as wide as a pointer. Addresses without a symbol are computed and
// stored in it.
std::uint8_t ptr_uint(FeRun& fe) { return fe.ty.pointer_size == 4 ? (T_LONG | T_UNSIGNED) : (T_INT | T_UNSIGNED); }

// The double routines of the library take the high word first: 0x3FF0000000000000 becomes w[0] =
// 0x3FF00000 and w[1] = 0. d_join is the exact inverse.
void d_split(std::uint64_t d, std::uint32_t w[2]) {
    w[0] = static_cast<std::uint32_t>(d >> 32);
    w[1] = static_cast<std::uint32_t>(d);
}
std::uint64_t d_join(const std::uint32_t w[2]) { return (static_cast<std::uint64_t>(w[0]) << 32) | w[1]; }

// Keeps 16-bit values in their 32-bit form, sign-extended or zero-extended by type. The mask 0xFC
// retains the unsigned bit, which tells the two cases apart. Other types pass unchanged, so
// narrowing to char is done in cast_value.
void truncate(Val& v) {
    std::uint8_t c = v.type & 0xFC;
    // With i = 0x18000 a signed type gives 0xFFFF8000, an unsigned one 0x8000.
    if (c == 0x08 || c == 0x10) v.i = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v.i & 0xFFFF)));
    else if (c == 0x0C || c == 0x14) v.i &= 0xFFFF;
}

// A message of the fold: reported, or noted while a copy is folded only for
// its value (the value is then none).
void fold_msg(FeRun& fe, int number) {
    // The fold continues after either branch, so each caller must still produce some value.
    if (fe.ex.fold_quiet) fe.ex.fold_noted = true;
    else fe_msg_here(fe, number);
}

// Reports a status of the floating library: an invalid operation or a NaN
// (operand or result) everywhere, a division by zero except for addition
// and subtraction.
void float_status(FeRun& fe, int st, bool add_sub = false) {
    if (st == ca_invalid) fold_msg(fe, 1201);
    else if (!add_sub && st == ca_divide_by_zero) fold_msg(fe, 1200);
}

// A double fills both words of the node's value. A pointer has its offset in word 0 and its symbol
// number in word 1; other values use word 0 alone.
Val read(FeNode* n) {
    Val v;
    v.type = node_type(n);
    if (is_double(v.type)) v.d = node_u64(n);
    else v.i = node_u32(n, 0);
    if (is_ptr(v.type)) v.sym = static_cast<std::uint16_t>(node_u32(n, 4));
    return v;
}

// Turns the node into a constant in place. Its links are not touched, so a folded child stays in
// its parent's list, where child finds it.
void write(FeNode* n, const Val& v) {
    n->nname = N_CONST;
    node_type(n) = v.type;
    node_tblock(n) = nullptr;
    // Both words are cleared before the value goes in, so that a word the type does not use reads
    // as zero.
    node_set_u64(n, 0);
    if (is_double(v.type)) node_set_u64(n, v.d);
    else node_set_u32(n, 0, v.i);
    if (is_ptr(v.type)) node_set_u32(n, 4, v.sym);
}

// A pointer is true whatever its offset. A null pointer made from an integer does not get here as
// a pointer, since cast_value gives it the type ptr_uint. For floating values the mask removes the
// sign, so that -0.0 (0x80000000 in single) is false.
bool truth(const Val& v) {
    if (is_ptr(v.type)) return true;
    if (is_float(v.type)) return (v.i & 0x7FFFFFFF) != 0;
    if (is_double(v.type)) return (v.d & 0x7FFFFFFFFFFFFFFFULL) != 0;
    return v.i != 0;
}

// Converts a value to the target type. The result does not always carry that type: an address cast
// to an integer stays a pointer so as to keep its symbol, and an integer cast to a pointer becomes
// a ptr_uint. `root` says that the cast is the top of the whole tree.
Val cast_value(FeRun& fe, const Val& a, std::uint8_t target, bool root) {
    Val r;
    r.type = target;
    std::uint8_t tc = cls(target);
    if (target < 0x20) {
        if (is_int(a.type)) r.i = a.i;
        else if (is_float(a.type)) {
            if (is_unsigned(target)) float_status(fe, sf_single_to_unsigned(&a.i, &r.i));
            else {
                std::int32_t s;
                float_status(fe, sf_single_to_signed(&a.i, &s));
                r.i = static_cast<std::uint32_t>(s);
            }
        } else if (is_double(a.type)) {
            std::uint32_t w[2];
            d_split(a.d, w);
            if (is_unsigned(target)) float_status(fe, sf_double_to_unsigned(w, &r.i));
            else {
                std::int32_t s;
                float_status(fe, sf_double_to_signed(w, &s));
                r.i = static_cast<std::uint32_t>(s);
            }
        } else if (is_ptr(a.type)) {
            // An address fits only an integer of the pointer's size, else 2236 is reported. A cast
            // below the top gets 2237 as well, so one cast can give both messages.
            bool ok = fe.ty.pointer_size == 4 ? tc == T_LONG : (tc == T_SHORT || tc == T_INT);
            if (!ok) fold_msg(fe, 2236);
            if (!root) fold_msg(fe, 2237);
            return a;
        }
        std::uint8_t c = target & 0xF8;
        // 200 is 0xC8: as signed char it becomes 0xFFFFFFC8, which is -56, and as unsigned char it
        // stays 200.
        if (c == T_CHAR) r.i = is_unsigned(target) ? (r.i & 0xFF) : static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(r.i & 0xFF)));
        else truncate(r);
        return r;
    }
    if (tc == T_FLOAT) {
        if (is_int(a.type)) {
            if (is_unsigned(a.type)) sf_unsigned_to_single(&a.i, &r.i);
            else {
                std::int32_t s = static_cast<std::int32_t>(a.i);
                sf_signed_to_single(&s, &r.i);
            }
        } else if (is_float(a.type)) r.i = a.i;
        else if (is_double(a.type)) {
            std::uint32_t w[2];
            d_split(a.d, w);
            float_status(fe, sf_double_to_single(w, &r.i));
        } else {
            fold_msg(fe, 2235);
            return a;
        }
        return r;
    }
    if (tc == T_DOUBLE || tc == T_LDOUBLE) {
        std::uint32_t w[2] = {0, 0};
        if (is_int(a.type)) {
            if (is_unsigned(a.type)) sf_unsigned_to_double(&a.i, w);
            else {
                std::int32_t s = static_cast<std::int32_t>(a.i);
                sf_signed_to_double(&s, w);
            }
        } else if (is_float(a.type)) float_status(fe, sf_single_to_double(&a.i, w));
        else if (is_double(a.type)) d_split(a.d, w);
        else {
            fold_msg(fe, 2235);
            return a;
        }
        r.d = d_join(w);
        return r;
    }
    if (tc == T_POINTER) {
        if (is_ptr(a.type)) {
            r = a;
            r.type = target;
            return r;
        }
        // A value without a symbol is held as a plain unsigned integer, so later operations on it
        // take the integer paths. A floating operand is first converted by a second pass through
        // cast_value.
        Val u = a;
        if (!is_int(a.type)) u = cast_value(fe, a, ptr_uint(fe), root);
        r.type = ptr_uint(fe);
        r.i = u.i;
        return r;
    }
    // A target of any other class leaves the operand as it is, with its own type.
    return a;
}


Val fold(FeRun& fe, FeNode* n, bool root);

// Gives operand k, counted from 0. It is valid only after fold has written the children back as
// constants; a missing operand reads as an int 0.
Val child(FeNode* n, int k) {
    FeNode* c = n->nchld;
    for (int i = 0; i < k && c; ++i) c = c->nnxt;
    return c ? read(c) : Val{};
}

std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// The result type, not the operands' types, selects signed or unsigned arithmetic. Of the statuses
// only a zero divisor is reported; others pass silently. The result is then cut to its type: in a
// signed 16-bit type 30000 + 30000 gives 60000, 0xEA60, which becomes -5536.
Val int_binary(FeRun& fe, std::uint8_t code, std::uint8_t type, const Val& a, const Val& b) {
    Val r;
    r.type = type;
    bool u = is_unsigned(type);
    std::uint32_t ua = a.i, ub = b.i, uo = 0;
    std::int32_t sa = s32(a.i), sb = s32(b.i), so = 0;
    int st = 0;
// Pastes the suffix onto the routine's name and calls the signed or unsigned one of the pair,
// leaving its status in st and its result in r.i.
#define OP(fn)                                   \
    if (u) {                                     \
        st = fn##_unsigned(&ua, &ub, &uo);       \
        r.i = uo;                                \
    } else {                                     \
        st = fn##_signed(&sa, &sb, &so);         \
        r.i = static_cast<std::uint32_t>(so);    \
    }
    switch (code) {
    case N_ADD: OP(ci_add) break;
    case N_SUB: OP(ci_sub) break;
    case N_MUL: OP(ci_mul) break;
    case N_DIV: OP(ci_div) break;
    case N_MOD: OP(ci_mod) break;
    case N_SL: OP(ci_shl) break;
    case N_SR: OP(ci_shr) break;
    case N_B_AND: OP(ci_and) break;
    case N_B_XOR: OP(ci_xor) break;
    case N_B_OR: OP(ci_or) break;
    default: break;
    }
#undef OP
    if (st == ca_int_divide_by_zero) fold_msg(fe, 2501);
    truncate(r);
    return r;
}

// Handles pointers first, then floating, then integral operands. Past the pointer part the type of
// `a` decides for both operands.
bool compare(FeRun& fe, std::uint8_t code, const Val& a, const Val& b) {
    std::int32_t res = 0;
    // One pointer operand is enough to come here. An integer has symbol 0, so the address of
    // symbol 5 and the integer 0 are unequal.
    if (is_ptr(a.type) || is_ptr(b.type)) {
        if (code == N_EQ) return a.sym == b.sym && a.i == b.i;
        if (code == N_NE) return !(a.sym == b.sym && a.i == b.i);
        // Offsets have an order only within one symbol. Different symbols give 1019 and false for
        // all four ordering operators.
        if (a.sym != b.sym) {
            fold_msg(fe, 1019);
            return false;
        }
        std::uint32_t x = a.i, y = b.i;
        switch (code) {
        case N_LT: return x < y;
        case N_GT: return x > y;
        case N_LE: return x <= y;
        default: return x >= y;
        }
    }
    if ((code == N_EQ || code == N_NE) && (a.type & 0xFC) != (b.type & 0xFC)) return code == N_NE;
    if (is_float(a.type)) {
        int st;
        switch (code) {
        case N_LT: st = sf_lt_single(&a.i, &b.i, &res); break;
        case N_GT: st = sf_gt_single(&a.i, &b.i, &res); break;
        case N_LE: st = sf_le_single(&a.i, &b.i, &res); break;
        case N_GE: st = sf_ge_single(&a.i, &b.i, &res); break;
        case N_EQ: st = sf_eq_single(&a.i, &b.i, &res); break;
        default: st = sf_ne_single(&a.i, &b.i, &res); break;
        }
        float_status(fe, st);
        return res != 0;
    }
    if (is_double(a.type)) {
        std::uint32_t x[2], y[2];
        d_split(a.d, x);
        d_split(b.d, y);
        int st;
        switch (code) {
        case N_LT: st = sf_lt_double(x, y, &res); break;
        case N_GT: st = sf_gt_double(x, y, &res); break;
        case N_LE: st = sf_le_double(x, y, &res); break;
        case N_GE: st = sf_ge_double(x, y, &res); break;
        case N_EQ: st = sf_eq_double(x, y, &res); break;
        default: st = sf_ne_double(x, y, &res); break;
        }
        float_status(fe, st);
        return res != 0;
    }
    bool u = is_unsigned(a.type);
    std::uint32_t ua = a.i, ub = b.i;
    std::int32_t sa = s32(a.i), sb = s32(b.i);
    switch (code) {
    case N_LT: return u ? ua < ub : sa < sb;
    case N_GT: return u ? ua > ub : sa > sb;
    case N_LE: return u ? ua <= ub : sa <= sb;
    case N_GE: return u ? ua >= ub : sa >= sb;
    case N_EQ: return ua == ub;
    default: return ua != ub;
    }
}

// Reads both operands in the format of the result type: `i` for single, `d` for double. They must
// therefore have that type already, since nothing is converted here.
Val float_binary(FeRun& fe, std::uint8_t code, std::uint8_t type, const Val& a, const Val& b) {
    Val r;
    r.type = type;
    int st = 0;
    if (is_float(type)) {
        switch (code) {
        case N_ADD: st = sf_add_single(&a.i, &b.i, &r.i); break;
        case N_SUB: st = sf_sub_single(&a.i, &b.i, &r.i); break;
        case N_MUL: st = sf_mul_single(&a.i, &b.i, &r.i); break;
        case N_DIV: st = sf_div_single(&a.i, &b.i, &r.i); break;
        default: break;
        }
    } else {
        std::uint32_t x[2], y[2], o[2] = {0, 0};
        d_split(a.d, x);
        d_split(b.d, y);
        switch (code) {
        case N_ADD: st = sf_add_double(x, y, o); break;
        case N_SUB: st = sf_sub_double(x, y, o); break;
        case N_MUL: st = sf_mul_double(x, y, o); break;
        case N_DIV: st = sf_div_double(x, y, o); break;
        default: break;
        }
        r.d = d_join(o);
    }
    float_status(fe, st, code == N_ADD || code == N_SUB);
    return r;
}

// Computes the value of one node after its children. The counter runs over the whole tree and is
// reset only in cf_fold: 512 nodes pass, the 513th exceeds the limit.
Val fold(FeRun& fe, FeNode* n, bool root) {
    if (++fe.ex.fold_count > 512) {
        // Too large a tree for the fold. A copy folded only for its value
        // has none, and the compilation goes on as it did without the look.
        if (fe.ex.fold_quiet) {
            // The walk still runs to its end here; the note makes cf_fold_value return false.
            fe.ex.fold_noted = true;
        } else {
            fe_msg_here(fe, 4424);
            fe_stop(5);
        }
    }
    // Every child is folded, including operands that && , || or ?: will not choose. Children are
    // never the root, which matters to casts of addresses.
    for (FeNode* c = n->nchld; c; c = c->nnxt) {
        Val v = fold(fe, c, false);
        write(c, v);
    }
    std::uint8_t t = node_type(n);
    std::uint8_t c = cls(t);
    // Functions, structures and arrays are represented by their address, so their nodes yield a
    // pointer.
    if (c == T_FUNCTION || c == T_INTERRUPT || c == T_STRUCT_B || c == T_STRUCT_W || (c >= 0x80 && c <= 0x9F))
        t = T_POINTER;
    Val r;
    r.type = t;
    switch (n->nname) {
    case N_CONST: return read(n);
    case N_ID:
        // An identifier stands for its address, symbol plus offset 0, and not for its contents.
        r.type = T_POINTER;
        r.sym = static_cast<std::uint16_t>(node_u32(n, 0));
        r.i = 0;
        return r;
    case N_PLUS: {
        Val a = child(n, 0);
        a.type = t;
        return a;
    }
    case N_MINUS: {
        Val a = child(n, 0);
        r = a;
        r.type = t;
        if (is_float(t)) float_status(fe, sf_neg_single(&a.i, &r.i));
        else if (is_double(t)) {
            std::uint32_t x[2], o[2];
            d_split(a.d, x);
            float_status(fe, sf_neg_double(x, o));
            r.d = d_join(o);
        } else {
            // Unsigned subtraction wraps without overflow. For a signed 16-bit -32768, 0 -
            // 0xFFFF8000 is 0x8000, which truncate turns back into -32768.
            r.i = 0u - a.i;
            truncate(r);
        }
        return r;
    }
    case N_NOT: {
        Val a = child(n, 0);
        r.type = T_INT;
        r.i = truth(a) ? 0 : 1;
        return r;
    }
    case N_CMPL: {
        Val a = child(n, 0);
        // The complement sets the upper bits too, so it must be cut: 0x00FF in an unsigned 16-bit
        // type gives 0xFFFFFF00 and then 0xFF00.
        r.i = ~a.i;
        truncate(r);
        return r;
    }
    case N_ASTER:
    case N_AMPER: {
        // Nothing is fetched from memory. The operand is already an address, and both operators
        // pass it on with a pointer type.
        Val a = child(n, 0);
        a.type = is_ptr(t) ? t : static_cast<std::uint8_t>(T_POINTER);
        return a;
    }
    case N_QUALIFY: {
        Val a = child(n, 0);
        a.type = T_POINTER;
        // Adds the offset kept in the node's second word: an address at offset 4 with 6 in the
        // node gives offset 10. The symbol stays the same.
        a.i += node_u32(n, 4);
        return a;
    }
    // Takes the node's own type, because `t` may have been replaced by T_POINTER above.
    case N_CAST: return cast_value(fe, child(n, 0), node_type(n), root);
    case N_ADD:
    case N_SUB: {
        Val a = child(n, 0), b = child(n, 1);
        if (is_ptr(a.type) || is_ptr(b.type)) {
            if (n->nname == N_SUB && is_ptr(a.type) && is_ptr(b.type)) {
                // After the message the offsets are still subtracted, so that the fold has a
                // value. The difference is the plain one of the offsets, with no division by an
                // element size here.
                if (a.sym != b.sym) fold_msg(fe, 1020);
                r.type = node_type(n);
                r.i = a.i - b.i;
                truncate(r);
                return r;
            }
            // The pointer may be on either side of an addition. The result keeps its symbol, and
            // the integer is added to the offset unscaled.
            const Val& p = is_ptr(a.type) ? a : b;
            const Val& q = is_ptr(a.type) ? b : a;
            r = p;
            r.type = is_ptr(t) ? t : static_cast<std::uint8_t>(T_POINTER);
            r.i = n->nname == N_ADD ? p.i + q.i : p.i - q.i;
            return r;
        }
        // The node has a pointer type but neither operand has a symbol, as when 4 is added to a
        // cast 0. The result stays a plain ptr_uint.
        if (is_ptr(t)) {
            Val x = int_binary(fe, n->nname, ptr_uint(fe), a, b);
            return x;
        }
        if (is_float(t) || is_double(t)) return float_binary(fe, n->nname, t, a, b);
        return int_binary(fe, n->nname, t, a, b);
    }
    case N_MUL:
    case N_DIV:
    case N_MOD:
    case N_SL:
    case N_SR:
    case N_B_AND:
    case N_B_XOR:
    case N_B_OR: {
        Val a = child(n, 0), b = child(n, 1);
        // Relies on the numbering of the node codes: of the operators in this group only those up
        // to N_DIV have a floating form.
        if ((is_float(t) || is_double(t)) && n->nname <= N_DIV) return float_binary(fe, n->nname, t, a, b);
        return int_binary(fe, n->nname, t, a, b);
    }
    case N_LT:
    case N_GT:
    case N_LE:
    case N_GE:
    case N_EQ:
    case N_NE: {
        Val a = child(n, 0), b = child(n, 1);
        r.type = T_INT;
        r.i = compare(fe, n->nname, a, b) ? 1 : 0;
        return r;
    }
    case N_AND:
    case N_OR: {
        Val a = child(n, 0), b = child(n, 1);
        r.type = T_INT;
        if (n->nname == N_AND) r.i = truth(a) ? (truth(b) ? 1 : 0) : 0;
        else r.i = truth(a) ? 1 : (truth(b) ? 1 : 0);
        return r;
    }
    case N_COND: {
        // Both arms were folded above, so 1 ? 2 : 3 / 0 yields 2 but still reports 2501.
        Val a = child(n, 0), b = child(n, 1), e = child(n, 2);
        Val s = truth(a) ? b : e;
        // An integer arm of a pointer-typed conditional, such as a plain 0, gets the same type
        // that cast_value gives an integer cast to a pointer.
        if (is_ptr(t) && is_int(s.type)) s.type = ptr_uint(fe);
        return s;
    }
    default:
        // Reported directly and not through fold_msg, so an unknown node stops the compilation
        // even in a quiet fold.
        fe_msg_here(fe, 4423);
        fe_stop(5);
    }
}

} // namespace

// Folds in place and returns the same node, so links to it from outside stay valid. The former
// children are gone afterwards.
FeNode* cf_fold(FeRun& fe, FeNode* tree) {
    fe.ex.fold_count = 0;
    Val v = fold(fe, tree, true);
    // A pointer without a symbol is only a number and is stored as an unsigned integer.
    if (is_ptr(v.type) && v.sym == 0) v.type = ptr_uint(fe);
    // Called with 1, il_free has to leave the root itself in place, as the result is written into
    // it next.
    il_free(1, tree);
    write(tree, v);
    return tree;
}

// Looks at the value without changing `tree` and without the messages that go through fold_msg.
// When false is returned, `value` has been written too but must not be used.
bool cf_fold_value(FeRun& fe, FeNode* tree, std::uint32_t* value) {
    FeNode* copy = il_copy_tree(fe, tree);
    fe.ex.fold_quiet = true;
    fe.ex.fold_noted = false;
    copy = cf_fold(fe, copy);
    fe.ex.fold_quiet = false;
    *value = node_u32(copy, 0);
    il_free(0, copy);
    return !fe.ex.fold_noted;
}

bool ex_address_constant(FeRun& fe, FeNode*& n) {
    if (!ex_no_side_effects(n)) return false;
    // Every ID must name a function or a static object; no bit fields.
    bool ok = true;
    // Visits a sibling list and everything below it. `ok` is only ever set to false, so one
    // offending node decides the result.
    struct Walk {
        static void run(FeRun& fe, FeNode* x, bool& ok) {
            for (; x; x = x->nnxt) {
                if (x->nname == N_B_QUALIF) ok = false;
                if (x->nname == N_ID && !(x->nflag & VC_STRING)) {
                    SymEntry* e = ex_entry_of(fe, x);
                    // Modes 1 to 4 are accepted; an identifier without an entry fails. String
                    // identifiers are excluded by the condition above.
                    if (!e || !(e->vrmode >= 1 && e->vrmode <= 4)) ok = false;
                    std::uint8_t c = node_type(x) & 0xF8;
                    bool array_or_func = (c >= 0x80 && c <= 0x9F) || c == T_FUNCTION || c == T_INTERRUPT;
                    // The name of an array or function is itself an address. Any other identifier
                    // must stand directly below & or a member selection, or its contents would be
                    // needed: &x passes, a bare x fails.
                    if (!array_or_func) {
                        FeNode* f = x->nfath;
                        if (!f || (f->nname != N_AMPER && f->nname != N_QUALIFY)) ok = false;
                    }
                }
                if (x->nname == N_CALL) ok = false;
                run(fe, x->nchld, ok);
            }
        }
    };
    // The walk follows nnxt from the node it is given, so the tree is cut from its siblings
    // meanwhile; otherwise they would be judged with it.
    FeNode* save = n->nnxt;
    n->nnxt = nullptr;
    Walk::run(fe, n, ok);
    n->nnxt = save;
    return ok;
}

} // namespace front
