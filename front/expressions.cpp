// The expression parser: one routine per precedence level, every node typed
// on the spot, operands converted by explicit CAST nodes, pointer
// arithmetic spelled out with scale factors.
#include "front/expr.h"
#include "front/state_reset.h"

#include "front/catalogue.h"
#include "front/front.h"
#include "front/run.h"

#include <unordered_map>

namespace front {

namespace {

// Above 0 while the operand of a sizeof is parsed: that operand is never
// evaluated, so a string literal in it makes no string symbol, no label and
// no initial value.

struct UnevaluatedGuard {
    FeRun& fe;
    // A count and not a flag, since one sizeof can stand inside the operand of another: leaving
    // the inner one must not switch string symbols on again for the rest of the outer operand.
    explicit UnevaluatedGuard(FeRun& run) : fe(run) { ++fe.ex.unevaluated; }
    ~UnevaluatedGuard() { --fe.ex.unevaluated; }
    UnevaluatedGuard(const UnevaluatedGuard&) = delete;
    UnevaluatedGuard& operator=(const UnevaluatedGuard&) = delete;
};

// Bounds the recursion of the parser by counting guarded routines, not source nesting. A name
// alone passes five of them (assign, conditional, cast, unary, primary) and each pair of
// parentheses around it adds five more. From ex_expression, 50 pairs reach depth 255, and the 51st
// goes past 256, reports 3026 and calls fe_stop.
struct DepthGuard {
    FeRun& fe;
    explicit DepthGuard(FeRun& run) : fe(run) {
        if (++fe.ex.depth > 256) {
            fe_msg_here(fe, 3026);
            fe_stop(4);
        }
    }
    ~DepthGuard() { --fe.ex.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Drops the low three bits: const, volatile and unsigned. Signed and unsigned int therefore share
// one class; code_of keeps the unsigned bit, so it is the one to use where signedness counts.
std::uint8_t cls(std::uint8_t t) { return t & 0xF8; }
std::uint8_t code_of(FeNode* n) { return node_type(n) & 0xFC; }
bool is_array_cls(std::uint8_t c) { return c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L; }
bool is_struct_cls(std::uint8_t c) { return c == T_STRUCT_B || c == T_STRUCT_W; }
bool is_func_cls(std::uint8_t c) { return c == T_FUNCTION || c == T_INTERRUPT; }

// Sets the type byte and the type block from the same t, so the two agree. The checks here mostly
// read the byte, and node_tb goes to the block for targets, sizes and members.
FeNode* mk(FeRun& fe, std::uint8_t code, TypeBlock* t) {
    FeNode* n = il_new_node(fe, code);
    node_type(n) = t->tbtype;
    node_tblock(n) = t;
    return n;
}

FeNode* mk_basic(FeRun& fe, std::uint8_t code, std::uint8_t ntype) { return mk(fe, code, ty_basic(fe, ntype)); }

FeNode* mk_const(FeRun& fe, std::uint8_t ntype, std::uint32_t v) {
    FeNode* n = mk_basic(fe, N_CONST, ntype);
    node_set_u32(n, 0, v);
    return n;
}

// The unsigned integer type as wide as a pointer. Scale factors and the results of sizeof are made
// in it, so it follows the pointer size in force.
std::uint8_t ptr_uint(FeRun& fe) { return fe.ty.pointer_size == 4 ? (T_LONG | T_UNSIGNED) : (T_INT | T_UNSIGNED); }

// Makes the node without looking at its operands: the caller has to check and convert a and b
// first, because they become children of n here.
FeNode* binary(FeRun& fe, std::uint8_t code, FeNode* a, FeNode* b, TypeBlock* t) {
    FeNode* n = mk(fe, code, t);
    il_link(2, n, a, b);
    return n;
}

FeNode* unary(FeRun& fe, std::uint8_t code, FeNode* a, TypeBlock* t) {
    FeNode* n = mk(fe, code, t);
    il_link(1, n, a);
    return n;
}

// Parsing goes on after a message. The builders then mostly make an int node in place of the
// proper result, so that the rest of the expression can still be read; entry throws the tree away
// when the error flag was raised.
void err(FeRun& fe, int number, const char* arg = nullptr) { fe_msg_here(fe, number, arg); }

// Null for a type block marked basic, which has no target. The plain pointer type made by
// to_pointer is looked up that way, so callers have to cope with null.
TypeBlock* target_of(FeRun& fe, FeNode* n) {
    TypeBlock* t = node_tb(fe, n);
    return t && !t->basic ? t->link : nullptr;
}

// True when pointer arithmetic has an element size to work with. Pointers to functions, to void
// and to incomplete structures are refused, as is a pointer without a known target; an array
// passes by its class alone.
bool ptr_to_object(FeRun& fe, FeNode* n) {
    std::uint8_t c = cls(node_type(n));
    if (is_array_cls(c)) return true;
    if (c != T_POINTER) return false;
    TypeBlock* t = target_of(fe, n);
    if (!t) return false;
    std::uint8_t tc = cls(t->tbtype);
    if (is_func_cls(tc) || tc == T_VOID) return false;
    if (is_struct_cls(tc) && !ty_descriptor(t)->complete) return false;
    return true;
}

bool ptr_to_void(FeRun& fe, FeNode* n) {
    if (cls(node_type(n)) != T_POINTER) return false;
    TypeBlock* t = target_of(fe, n);
    return t && cls(t->tbtype) == T_VOID;
}

// Gives 1 where the target has no size of its own (unknown, void or function), so a scale factor
// made from it leaves the count unchanged.
std::int64_t target_size(FeRun& fe, FeNode* n) {
    TypeBlock* t = target_of(fe, n);
    if (!t) return 1;
    std::uint8_t c = cls(t->tbtype);
    if (c == T_VOID || is_func_cls(c)) return 1;
    return ty_sizeof(fe, t);
}

FeNode* scale_const(FeRun& fe, FeNode* p) { return mk_const(fe, ptr_uint(fe), static_cast<std::uint32_t>(target_size(fe, p))); }

// The codes rise with rank, so in general the larger wins. 0x0C with 0x10 needs its own case, as
// the larger would give 0x10 where 0x14 is wanted. Results below int are then raised: 0x04 with
// 0x08 gives 0x08 and then 0x10, 0x0C with 0x08 gives 0x0C and then 0x14, and 0x14 with 0x18 stays
// 0x18.
std::uint8_t arith_result(std::uint8_t a, std::uint8_t b) {
    a &= 0xFC;
    b &= 0xFC;
    std::uint8_t r;
    if ((a == 0x0C && b == 0x10) || (a == 0x10 && b == 0x0C)) r = 0x14;
    else r = a > b ? a : b;
    if (r < 0x0C) r = 0x10;
    else if (r == 0x0C) r = 0x14;
    return r;
}

// Usual arithmetic conversions: casts both operands up to the result.
std::uint8_t arith_convert(FeRun& fe, FeNode*& a, FeNode*& b) {
    std::uint8_t r = arith_result(node_type(a), node_type(b));
    // The result is at least as high as either code, so a cast here only goes upwards, and an
    // operand that has the type already gets none. The references replace the caller's pointers,
    // which is why the conversion has to come before the operands are linked.
    if (code_of(a) < r) a = ex_cast_to(fe, a, ty_basic(fe, r));
    if (code_of(b) < r) b = ex_cast_to(fe, b, ty_basic(fe, r));
    return r;
}

// Codes up to 0x08 become int and 0x0C becomes unsigned int. Higher codes, the floating ones too,
// come back as the same node without a cast.
FeNode* promote_unary(FeRun& fe, FeNode* a) {
    std::uint8_t c = code_of(a);
    if (c <= 0x08) return ex_cast_to(fe, a, ty_basic(fe, T_INT));
    if (c == 0x0C) return ex_cast_to(fe, a, ty_basic(fe, T_INT | T_UNSIGNED));
    return a;
}

void mark_lvalue(FeNode* n) {
    std::uint8_t c = cls(node_type(n));
    n->nflag |= VC_LVALUE;
    // Arrays, const objects and functions are left without the modifiable flag. ex_assign and
    // incdec test that flag while address tests only VC_LVALUE, so &array is accepted and array =
    // x is refused.
    if (!is_array_cls(c) && !(node_type(n) & T_CONST) && !is_func_cls(c)) n->nflag |= VC_MODIFIABLE;
}

FeNode* ex_comma(FeRun& fe);
FeNode* ex_assign(FeRun& fe);
FeNode* ex_conditional(FeRun& fe);
FeNode* ex_cast(FeRun& fe);

FeNode* bin_level(FeRun& fe, int level);

FeNode* ex_multiplicative_build(FeRun& fe, const Wd& op, FeNode* a, FeNode* b) {
    std::string t = op.text;
    // artc 1 is *, 2 is / and 3 is %. Only % insists on integral operands; the other two accept
    // floating ones as well.
    if (op.artc == 3) {
        if (!ex_is_integral(a) || !ex_is_integral(b)) {
            err(fe, 2214, "%");
            return binary(fe, N_MOD, a, b, ty_basic(fe, T_INT));
        }
    } else if (!ex_is_arith(a) || !ex_is_arith(b)) {
        err(fe, 2213, t.c_str());
        return binary(fe, op.artc == 1 ? N_MUL : N_DIV, a, b, ty_basic(fe, T_INT));
    }
    std::uint8_t r = arith_convert(fe, a, b);
    return binary(fe, op.artc == 1 ? N_MUL : op.artc == 2 ? N_DIV : N_MOD, a, b, ty_basic(fe, r));
}

// Turns an index into a byte distance: index 3 on a pointer to 4-byte objects becomes 3 * 4 = 12.
// The product is made in the common type of index and factor and then cast to the unsigned type of
// pointer width. Only the type of p is read, so p itself can still be linked by the caller.
FeNode* scaled(FeRun& fe, FeNode* i, FeNode* p) {
    FeNode* s = scale_const(fe, p);
    std::uint8_t r = arith_convert(fe, i, s);
    FeNode* m = binary(fe, N_MUL, i, s, ty_basic(fe, r));
    return ex_cast_to(fe, m, ty_basic(fe, ptr_uint(fe)));
}

FeNode* ex_additive_build(FeRun& fe, const Wd& op, FeNode* a, FeNode* b) {
    if (ex_is_arith(a) && ex_is_arith(b)) {
        std::uint8_t r = arith_convert(fe, a, b);
        return binary(fe, op.artc == 4 ? N_ADD : N_SUB, a, b, ty_basic(fe, r));
    }
    if (op.artc == 4) {
        // The pointer may stand on either side of +, and the operands keep their written order.
        // The sum takes the pointer operand's type block as it is, so array + 1 still carries the
        // array type; sizeof_expr allows for that.
        if (ptr_to_object(fe, a) && ex_is_integral(b)) {
            TypeBlock* t = node_tb(fe, a);
            return binary(fe, N_ADD, a, scaled(fe, b, a), t);
        }
        if (ex_is_integral(a) && ptr_to_object(fe, b)) {
            TypeBlock* t = node_tb(fe, b);
            return binary(fe, N_ADD, scaled(fe, a, b), b, t);
        }
        err(fe, 2215);
        return binary(fe, N_ADD, a, b, ty_basic(fe, T_INT));
    }
    if (ptr_to_object(fe, a) && ex_is_integral(b)) {
        TypeBlock* t = node_tb(fe, a);
        return binary(fe, N_SUB, a, scaled(fe, b, a), t);
    }
    // The difference of two pointers is the byte distance divided by the size of the left one's
    // target: 12 bytes apart with 4-byte objects gives 3. The result is signed, long for 4-byte
    // pointers and int otherwise. Incompatible targets draw message 1002, and the nodes are built
    // all the same.
    if (ptr_to_object(fe, a) && ptr_to_object(fe, b)) {
        if (!ty_pointer_compatible(fe, node_tb(fe, a), node_tb(fe, b))) err(fe, 1002, "-");
        std::uint8_t rt = fe.ty.pointer_size == 4 ? T_LONG : T_INT;
        FeNode* s = mk_const(fe, ptr_uint(fe), static_cast<std::uint32_t>(target_size(fe, a)));
        FeNode* sub = binary(fe, N_SUB, a, b, ty_basic(fe, rt));
        return binary(fe, N_DIV, sub, s, ty_basic(fe, rt));
    }
    err(fe, 2217);
    return binary(fe, N_SUB, a, b, ty_basic(fe, T_INT));
}

FeNode* ex_shift_build(FeRun& fe, const Wd& op, FeNode* a, FeNode* b) {
    if (!ex_is_integral(a) || !ex_is_integral(b)) {
        err(fe, 2214, op.text.c_str());
        return binary(fe, op.sftc == 1 ? N_SL : N_SR, a, b, ty_basic(fe, T_INT));
    }
    // A shift does not bring its operands to a common type: the promoted left operand alone gives
    // the type of the result, and the count is cast to int whatever its own type is.
    a = promote_unary(fe, a);
    if (code_of(b) != T_INT) b = ex_cast_to(fe, b, ty_basic(fe, T_INT));
    return binary(fe, op.sftc == 1 ? N_SL : N_SR, a, b, node_tb(fe, a));
}

FeNode* to_pointer(FeRun& fe, FeNode* n) { return ex_cast_to(fe, n, ty_basic(fe, T_POINTER)); }

FeNode* ex_relational_build(FeRun& fe, const Wd& op, FeNode* a, FeNode* b) {
    // Indexed by cmpc: 1 to 4 are the ordering operators, 5 and 6 are == and !=. Entry 0 only
    // fills the place of "no comparison".
    static const std::uint8_t kCodes[] = {0, N_LT, N_GT, N_LE, N_GE, N_EQ, N_NE};
    std::uint8_t code = kCodes[op.cmpc];
    if (op.cmpc <= 4) {
        if (ex_is_arith(a) && ex_is_arith(b)) {
            arith_convert(fe, a, b);
            return binary(fe, code, a, b, ty_basic(fe, T_INT));
        }
        // Ordering needs an address on both sides, so p > 0 is refused with 2228, although p == 0
        // is accepted further down.
        bool ok = (ptr_to_object(fe, a) || ptr_to_void(fe, a)) && (ptr_to_object(fe, b) || ptr_to_void(fe, b));
        if (!ok) err(fe, 2228);
        else if (!ty_pointer_compatible(fe, node_tb(fe, a), node_tb(fe, b)) && !ptr_to_void(fe, a) && !ptr_to_void(fe, b))
            err(fe, 1002, op.text.c_str());
        return binary(fe, code, a, b, ty_basic(fe, T_INT));
    }
    if (ex_is_arith(a) && ex_is_arith(b)) {
        arith_convert(fe, a, b);
        return binary(fe, code, a, b, ty_basic(fe, T_INT));
    }
    bool aa = ex_is_address(a), ba = ex_is_address(b);
    // One address and one integer: a null pointer constant is cast to a pointer without a message,
    // while any other integer draws 1001 and is cast to the unsigned type of pointer width. The
    // branch for ba below does the same with the sides exchanged.
    if (aa && !ba) {
        if (ex_null_pointer_constant(fe, b)) b = to_pointer(fe, b);
        else if (!ex_is_integral(b)) err(fe, 2227);
        else {
            err(fe, 1001, op.text.c_str());
            b = ex_cast_to(fe, b, ty_basic(fe, ptr_uint(fe)));
        }
    } else if (aa && ba) {
        if (!ty_pointer_compatible(fe, node_tb(fe, a), node_tb(fe, b)) && !(ptr_to_void(fe, a) || ptr_to_void(fe, b)))
            err(fe, 1002, op.text.c_str());
    } else if (ba) {
        if (ex_null_pointer_constant(fe, a)) a = to_pointer(fe, a);
        else if (ex_is_integral(a)) {
            err(fe, 1001, op.text.c_str());
            a = ex_cast_to(fe, a, ty_basic(fe, ptr_uint(fe)));
        } else err(fe, 2227);
    } else {
        err(fe, 2227);
    }
    return binary(fe, code, a, b, ty_basic(fe, T_INT));
}

FeNode* ex_bitwise_build(FeRun& fe, const Wd& op, FeNode* a, FeNode* b) {
    std::uint8_t code = op.logc == 1 ? N_B_AND : op.logc == 2 ? N_B_XOR : N_B_OR;
    if (!ex_is_integral(a) || !ex_is_integral(b)) {
        err(fe, 2214, op.text.c_str());
        return binary(fe, code, a, b, ty_basic(fe, T_INT));
    }
    std::uint8_t r = arith_convert(fe, a, b);
    return binary(fe, code, a, b, ty_basic(fe, r));
}

FeNode* ex_logical_build(FeRun& fe, const Wd& op, FeNode* a, FeNode* b) {
    // Both operands only have to be scalar and are not brought to a common type, as each is tested
    // against zero by itself.
    if (!ex_is_scalar(a) || !ex_is_scalar(b)) err(fe, 2226, op.text.c_str());
    return binary(fe, op.logc == 4 ? N_AND : N_OR, a, b, ty_basic(fe, T_INT));
}

// Binary levels, lowest first: 0 ||, 1 &&, 2 |, 3 ^, 4 &, 5 equality,
// 6 relational, 7 shift, 8 additive, 9 multiplicative; -1 for a token that
// is no binary operator.
// The highest level that matches wins, as the tightest binding operator
// would take the token first.
int binary_level(const Wd& w) {
    if (w.artc >= 1 && w.artc <= 3) return 9;
    if (w.artc == 4 || w.artc == 5) return 8;
    if (w.sftc != 0) return 7;
    if (w.cmpc >= 1 && w.cmpc <= 4) return 6;
    if (w.cmpc == 5 || w.cmpc == 6) return 5;
    // The codes count down while precedence goes up: & has logc 1 and level 4, ^ level 3, | level
    // 2, && level 1, and || with logc 5 has level 0.
    if (w.logc >= 1 && w.logc <= 5) return 5 - w.logc;
    return -1;
}

// The binary operators of `level` and above, by precedence climbing: a
// cast expression, then each operator at or above `level` with its right
// operand of the levels above the operator's own, joined left to right.
FeNode* bin_level(FeRun& fe, int level) {
    FeNode* left = ex_cast(fe);
    if (!left) return nullptr;
    for (;;) {
        int op_level = binary_level(fe.lx.cur);
        // A token that is no binary operator has level -1, below every level asked for, so it ends
        // the loop here and stays current for the caller.
        if (op_level < level) return left;
        // Copied because next_token overwrites the current token, while the builders still need
        // the operator's codes and its text.
        Wd op = fe.lx.cur;
        next_token(fe);
        // Asking for one level more makes operators of equal level group to the left. In a - b - c
        // the call with level 9 reads b and stops at the second minus, so a - b is joined first.
        // In a + b * c the same call goes on through the *, and the product becomes the right
        // operand.
        FeNode* right = bin_level(fe, op_level + 1);
        // A null result means that the message is out already. The caller then frees the tree it
        // holds itself and passes null up; the other routines here follow the same pattern.
        if (!right) {
            il_free(0, left);
            return nullptr;
        }
        switch (op_level) {
        case 0:
        case 1: left = ex_logical_build(fe, op, left, right); break;
        case 2:
        case 3:
        case 4: left = ex_bitwise_build(fe, op, left, right); break;
        case 5:
        case 6: left = ex_relational_build(fe, op, left, right); break;
        case 7: left = ex_shift_build(fe, op, left, right); break;
        case 8: left = ex_additive_build(fe, op, left, right); break;
        default: left = ex_multiplicative_build(fe, op, left, right); break;
        }
    }
}

// Leaves the token it stops at as the current one, so that the statement parser can resume there.
// Parentheses are not counted on the way.
void skip_to_sync(FeRun& fe) {
    while (!fe.lx.cur.endc && fe.lx.cur.delc != 10 && fe.lx.cur.delc != 5 && fe.lx.cur.delc != 6 && !fe.lx.cur.ctrc) next_token(fe);
}

FeNode* ex_conditional(FeRun& fe) {
    DepthGuard g(fe);
    FeNode* c = bin_level(fe, 0);
    if (!c || fe.lx.cur.othc != 1) return c;
    next_token(fe);
    // The middle operand is enclosed by "?" and ":", so a comma may stand in it. The last one is
    // read by ex_conditional itself, which makes a ? b : c ? d : e group to the right.
    FeNode* a = ex_comma(fe);
    if (!a) {
        il_free(0, c);
        return nullptr;
    }
    if (fe.lx.cur.othc != 10) {
        fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
        skip_to_sync(fe);
        il_free(0, c);
        il_free(0, a);
        return nullptr;
    }
    next_token(fe);
    FeNode* b = ex_conditional(fe);
    if (!b) {
        il_free(0, c);
        il_free(0, a);
        return nullptr;
    }
    if (!ex_is_scalar(c)) err(fe, 2218);
    TypeBlock* t = ty_basic(fe, T_INT);
    // The cases are tried in order and the first that fits gives the type. Arithmetic operands are
    // converted to each other; for two addresses of which one is void * the other's type is taken;
    // a null pointer constant is cast to the type of the address beside it.
    if (ex_is_arith(a) && ex_is_arith(b)) {
        t = ty_basic(fe, arith_convert(fe, a, b));
    } else if (ex_is_address(a) && ex_is_address(b)) {
        if (ty_pointer_compatible(fe, node_tb(fe, a), node_tb(fe, b)) || ptr_to_void(fe, b)) t = node_tb(fe, a);
        else if (ptr_to_void(fe, a)) t = node_tb(fe, b);
        else err(fe, 2219);
    } else if (cls(node_type(a)) == T_VOID && cls(node_type(b)) == T_VOID) {
        t = ty_basic(fe, T_VOID);
    } else if (ex_is_address(a) && ex_null_pointer_constant(fe, b)) {
        t = node_tb(fe, a);
        b = ex_cast_to(fe, b, t);
    } else if (ex_is_address(b) && ex_null_pointer_constant(fe, a)) {
        t = node_tb(fe, b);
        a = ex_cast_to(fe, a, t);
    } else if (is_struct_cls(cls(node_type(a))) && ty_descriptor(node_tb(fe, a)) == ty_descriptor(node_tb(fe, b))) {
        t = node_tb(fe, a);
    } else {
        err(fe, 2219);
    }
    // When the chosen type is a function type, the value of ?: is made a pointer to that function.
    // The node is no function designator itself, and ex_call follows such a pointer.
    if (is_func_cls(cls(t->tbtype))) t = mk_point(fe, t, 0);
    FeNode* n = mk(fe, N_COND, t);
    il_link(3, n, c, a, b);
    return n;
}

std::uint8_t compound_type(std::uint8_t l, std::uint8_t r) { return arith_result(l, r); }

FeNode* ex_assign(FeRun& fe) {
    DepthGuard g(fe);
    // The left side is read as a whole conditional expression, wider than what can be assigned to.
    // Something like a + b = c is therefore parsed and then refused below by the missing
    // modifiable flag.
    FeNode* left = ex_conditional(fe);
    if (!left || !fe.lx.cur.assc) return left;
    Wd op = fe.lx.cur;
    next_token(fe);
    // Recursion on the same level makes a = b = c assign b = c first, and its node becomes the
    // right operand.
    FeNode* right = ex_assign(fe);
    if (!right) {
        il_free(0, left);
        return nullptr;
    }
    // Indexed by assc: 1 is =, 2 to 4 are *=, /= and %=, 5 and 6 are += and -=, 7 and 8 the
    // shifts, 9 to 11 are &=, ^= and |=. The case labels below use the same numbers.
    static const std::uint8_t kCodes[] = {0, N_ASSIGN, N_A_MUL, N_A_DIV, N_A_MOD, N_A_ADD, N_A_SUB,
                                          N_A_SL, N_A_SR, N_A_AND, N_A_XOR, N_A_OR};
    std::uint8_t code = kCodes[op.assc];
    if (!(left->nflag & VC_MODIFIABLE)) err(fe, 2220, op.text.c_str());
    TypeBlock* lt = node_tb(fe, left);
    switch (op.assc) {
    case 1: {
        bool la = ex_is_address(left) || is_struct_cls(cls(node_type(left)));
        bool ra = ex_is_address(right) || is_struct_cls(cls(node_type(right)));
        if (la || ra) {
            if (ex_is_address(left) && !ex_is_address(right)) {
                // Of the integers only a null pointer constant may go into an address; it is cast
                // to a pointer first. Any other value that is no address draws 2222.
                if (ex_null_pointer_constant(fe, right)) right = to_pointer(fe, right);
                else {
                    err(fe, 2222);
                    lt = ty_basic(fe, T_INT);
                }
            } else if (ex_is_address(left) && ex_is_address(right)) {
                if (!ty_pointer_compatible(fe, node_tb(fe, left), node_tb(fe, right)) && !ptr_to_void(fe, left) && !ptr_to_void(fe, right))
                    err(fe, 1000);
            } else if (is_struct_cls(cls(node_type(left))) && is_struct_cls(cls(node_type(right))) &&
                       ty_descriptor(node_tb(fe, left)) == ty_descriptor(node_tb(fe, right))) {
            } else {
                err(fe, 2222);
                lt = ty_basic(fe, T_INT);
            }
        } else if (ex_is_arith(left) && ex_is_arith(right) && code_of(left) != code_of(right)) {
            // The cast takes the left type without its const and volatile bits, and is left out
            // when the two codes are equal already.
            right = ex_cast_to(fe, right, ty_basic(fe, static_cast<std::uint8_t>(node_type(left) & 0xFC)));
        }
        break;
    }
    case 5:
    case 6:
        if (ex_is_arith(left) && ex_is_arith(right)) {
            // In a compound assignment only the right operand is cast to the common type. The left
            // one must stay a bare lvalue as it is also the place stored to, and the node keeps
            // the left type.
            std::uint8_t c = compound_type(node_type(left), node_type(right));
            if (code_of(right) != c) right = ex_cast_to(fe, right, ty_basic(fe, c));
        } else if (ptr_to_object(fe, left) && ex_is_integral(right)) {
            // p += n scales n by the size of the target, as p + n does: 3 on 4-byte objects adds
            // 12. Here the product stays in the common type and gets no further cast.
            FeNode* s = scale_const(fe, left);
            std::uint8_t r = arith_convert(fe, right, s);
            right = binary(fe, N_MUL, right, s, ty_basic(fe, r));
        } else {
            err(fe, 2224);
            lt = ty_basic(fe, T_INT);
        }
        break;
    case 2:
    case 3:
        if (ex_is_arith(left) && ex_is_arith(right)) {
            std::uint8_t c = compound_type(node_type(left), node_type(right));
            if (code_of(right) != c) right = ex_cast_to(fe, right, ty_basic(fe, c));
        } else {
            err(fe, 2213, op.text.c_str());
            lt = ty_basic(fe, T_INT);
        }
        break;
    default:
        if (ex_is_integral(left) && ex_is_integral(right)) {
            // For the shifts the count is cast to int, as in ex_shift_build; the other integral
            // operators use the common type.
            if (op.assc == 7 || op.assc == 8) {
                if (code_of(right) != T_INT) right = ex_cast_to(fe, right, ty_basic(fe, T_INT));
            } else {
                std::uint8_t c = compound_type(node_type(left), node_type(right));
                if (code_of(right) != c) right = ex_cast_to(fe, right, ty_basic(fe, c));
            }
        } else {
            err(fe, 2214, op.text.c_str());
            lt = ty_basic(fe, T_INT);
        }
        break;
    }
    return binary(fe, code, left, right, lt);
}

FeNode* ex_comma(FeRun& fe) {
    FeNode* left = ex_assign(fe);
    while (left && fe.lx.cur.othc == 7) {
        next_token(fe);
        FeNode* right = ex_assign(fe);
        if (!right) {
            il_free(0, left);
            return nullptr;
        }
        // The comma node takes the type of its right operand but none of its flags, so (a, b) is
        // no lvalue even where b is one.
        left = binary(fe, N_COMMA, left, right, node_tb(fe, right));
    }
    return left;
}

// ---------------------------------------------------------------- unary and postfix

FeNode* ex_unary(FeRun& fe);
FeNode* ex_postfix(FeRun& fe, FeNode* n);

std::uint32_t sizeof_expr(FeRun& fe, FeNode* n) {
    std::uint8_t c = cls(node_type(n));
    if (c == T_POINTER) return static_cast<std::uint32_t>(fe.ty.pointer_size);
    if (is_func_cls(c)) {
        SymEntry* e = ex_entry_of(fe, n);
        // A function-typed name whose entry has vrmode 7 or 8 is measured as a pointer; other
        // functions have no size and draw 2211.
        if (e && (e->vrmode == 7 || e->vrmode == 8)) return static_cast<std::uint32_t>(fe.ty.pointer_size);
        err(fe, 2211);
        return 2;
    }
    if (c == T_VOID || n->nname == N_B_QUALIF) {
        err(fe, 2211);
        return 2;
    }
    if (is_array_cls(c)) {
        // Only a name, an indirection or a member is a real array. Other nodes can carry an array
        // type too, array + 1 for one, but stand for an address, so they get the pointer size. An
        // element count of 0 means that the size is not known.
        if (n->nname == N_ID || n->nname == N_ASTER || n->nname == N_QUALIFY) {
            TypeBlock* t = node_tb(fe, n);
            if (t->tbeleno == 0) {
                err(fe, 2211);
                return 2;
            }
            return static_cast<std::uint32_t>(ty_sizeof(fe, t));
        }
        return static_cast<std::uint32_t>(fe.ty.pointer_size);
    }
    return static_cast<std::uint32_t>(ty_sizeof(fe, node_tb(fe, n)));
}

FeNode* incdec(FeRun& fe, std::uint8_t code, FeNode* a, const char* text, int type_msg, int lvalue_msg) {
    // The step stored in the node: the size of the target for a pointer, 0 for an arithmetic
    // operand. ++ on a pointer to 4-byte objects stores 4. An array is no pointer here and draws
    // the type message.
    std::uint32_t inc = 0;
    if (ptr_to_object(fe, a) && cls(node_type(a)) == T_POINTER) inc = static_cast<std::uint32_t>(target_size(fe, a));
    else if (!ex_is_arith(a)) {
        err(fe, type_msg, text);
        FeNode* n = unary(fe, code, a, ty_basic(fe, T_INT));
        return n;
    }
    if (!(a->nflag & VC_MODIFIABLE)) err(fe, lvalue_msg, text);
    FeNode* n = unary(fe, code, a, node_tb(fe, a));
    node_set_u32(n, 0, inc);
    return n;
}

FeNode* indirect(FeRun& fe, FeNode* a) {
    std::uint8_t c = cls(node_type(a));
    // Indirection on a function gives the function itself, so *f and **f both end up at the node
    // of f.
    if (is_func_cls(c)) {
        a->nflag |= VC_FUNCTION;
        return a;
    }
    if (is_array_cls(c)) {
        TypeBlock* el = node_tb(fe, a)->link;
        FeNode* n = unary(fe, N_ASTER, a, el);
        mark_lvalue(n);
        return n;
    }
    if (c != T_POINTER || ptr_to_void(fe, a)) {
        err(fe, 2208);
        return a;
    }
    TypeBlock* t = target_of(fe, a);
    if (!t) t = ty_basic(fe, T_INT);
    std::uint8_t tc = cls(t->tbtype);
    if (is_struct_cls(tc) && !ty_descriptor(t)->complete) {
        err(fe, 2223);
        t = ty_basic(fe, T_INT);
    }
    FeNode* n = unary(fe, N_ASTER, a, t);
    // Behind a function pointer stands a designator and not an object, so it is flagged as a
    // function and can be called, but not assigned to.
    if (is_func_cls(tc)) n->nflag |= VC_FUNCTION;
    else mark_lvalue(n);
    return n;
}

FeNode* address(FeRun& fe, FeNode* a) {
    // &f gives the node of f back with the function flag taken off. pointed_at reads a function
    // type as a pointer to that function, so f and &f compare as the same type. A second & then
    // finds neither flag and draws 2238.
    if (a->nflag & VC_FUNCTION) {
        a->nflag &= static_cast<std::uint8_t>(~VC_FUNCTION);
        return a;
    }
    if (!(a->nflag & VC_LVALUE)) {
        err(fe, 2238, "&");
        return a;
    }
    if (a->nname == N_B_QUALIF) err(fe, 2231);
    if (a->nname == N_ID) {
        SymEntry* e = ex_entry_of(fe, a);
        // Names with vrmode 6 or 8 may not have their address taken. For any other known name the
        // flag in its entry records that it was.
        if (e && (e->vrmode == 6 || e->vrmode == 8)) err(fe, 2101);
        else if (e) e->vrflag |= 0x01;
    }
    TypeBlock* t = mk_point(fe, node_tb(fe, a), 0);
    ty_share(node_tb(fe, a));
    return unary(fe, N_AMPER, a, t);
}

FeNode* ex_unary(FeRun& fe) {
    DepthGuard g(fe);
    const std::uint8_t othc = fe.lx.cur.othc;   // the operator, read before the token moves on
    if (othc == 2 || othc == 3) {
        next_token(fe);
        FeNode* a = ex_unary(fe);
        if (!a) return nullptr;
        return incdec(fe, othc == 2 ? N_PRI : N_PRD, a, othc == 2 ? "++" : "--", 2232, 2206);
    }
    if (othc == 4) {
        next_token(fe);
        std::uint32_t size;
        // A parenthesis behind sizeof may open a type name or an expression, which only the token
        // after it shows. When it is no type name the token is pushed back, and ex_unary reads the
        // parenthesised expression from its start.
        if (fe.lx.cur.delc == 3) {
            next_token(fe);
            if (starts_type_name(fe)) {
                TypeBlock* t = parse_type_name(fe);
                if (fe.lx.cur.delc != 4) {
                    fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
                    return nullptr;
                }
                next_token(fe);
                std::uint8_t c = cls(t->tbtype);
                if (is_func_cls(c) || c == T_VOID) {
                    err(fe, 2211);
                    size = 2;
                } else if (is_struct_cls(c) && !ty_descriptor(t)->complete) {
                    err(fe, 2223);
                    size = 2;
                } else {
                    size = static_cast<std::uint32_t>(ty_sizeof(fe, t));
                }
                return mk_const(fe, ptr_uint(fe), size);
            }
            push_back_token(fe);
        }
        FeNode* a = nullptr;
        {
            // The guard covers the parse of the operand alone. Within it ex_primary gives a string
            // literal its array type, which is all sizeof needs, but makes no symbol for it.
            UnevaluatedGuard unevaluated(fe);
            a = ex_unary(fe);
        }
        if (!a) return nullptr;
        size = sizeof_expr(fe, a);
        // The operand is needed for its type only. The tree can go once the size is taken, and a
        // constant takes its place.
        il_free(0, a);
        return mk_const(fe, ptr_uint(fe), size);
    }
    if (othc == 5 || othc == 6 || othc == 11 || othc == 12 || othc == 13 || othc == 14) {
        next_token(fe);
        FeNode* a = ex_cast(fe);
        if (!a) return nullptr;
        switch (othc) {
        case 5:
            if (!ex_is_scalar(a)) err(fe, 2207, "!");
            return unary(fe, N_NOT, a, ty_basic(fe, T_INT));
        case 6:
            if (!ex_is_integral(a)) {
                err(fe, 2210, "~");
                return unary(fe, N_CMPL, a, ty_basic(fe, T_INT));
            }
            // The promotion has to come first, since the type of the result is read from the
            // promoted operand.
            a = promote_unary(fe, a);
            return unary(fe, N_CMPL, a, node_tb(fe, a));
        case 11: return indirect(fe, a);
        case 12: return address(fe, a);
        default:
            if (!ex_is_arith(a)) {
                err(fe, 2209, othc == 13 ? "+" : "-");
                return unary(fe, othc == 13 ? N_PLUS : N_MINUS, a, ty_basic(fe, T_INT));
            }
            // Only integral operands are promoted; a floating one keeps its type through + and -.
            if (ex_is_integral(a)) a = promote_unary(fe, a);
            return unary(fe, othc == 13 ? N_PLUS : N_MINUS, a, node_tb(fe, a));
        }
    }
    return ex_postfix(fe, nullptr);
}

// Enters int name() without a prototype as an extern function, at the position of the token w.
// ex_call then finds no parameter list and gives the arguments their default promotions.
SymEntry* implicit_function(FeRun& fe, const Wd& w) {
    ProtoArg* none = nullptr;
    TypeBlock* t = mk_prtty(fe, ty_basic(fe, T_INT), none, 0, false, false);
    NamePos n;
    n.name = w.text;
    n.file = w.file;
    n.line = w.line;
    n.list = w.list;
    return cat_prot(fe, t, SC_EXTERN, n);
}

FeNode* id_node(FeRun& fe, SymEntry* e) {
    // An entry can have a partner in pair; both are marked as referenced, so that the use counts
    // whichever of the two is looked at later.
    SymEntry* target = e->pair ? e->pair : e;
    e->referenced = true;
    target->referenced = true;
    FeNode* n = mk(fe, N_ID, e->type ? e->type : ty_basic(fe, T_INT));
    node_set_u32(n, 0, e->vrsymtno);
    // The node itself holds only the symbol number. This map leads back to the entry, which
    // address and sizeof_expr ask for through ex_entry_of.
    fe.ex.id_entries[n] = e;
    if (is_func_cls(cls(node_type(n)))) {
        n->nflag |= VC_FUNCTION;
        if (!(e->type->tbfunflg & 1)) err(fe, 200);
    } else {
        mark_lvalue(n);
    }
    return n;
}

} // namespace

FeNode* ex_narrowed_param(FeRun& fe, SymEntry* local, SymEntry* received) {
    FeNode* to = id_node(fe, local);
    FeNode* from = ex_cast_to(fe, id_node(fe, received), ty_basic(fe, static_cast<std::uint8_t>(node_type(to) & 0xFC)));
    // Linked directly and not through ex_assign, which would refuse a local declared const for its
    // missing modifiable flag.
    return binary(fe, N_ASSIGN, to, from, node_tb(fe, to));
}

namespace {

FeNode* ex_primary(FeRun& fe) {
    DepthGuard g(fe);
    // Integer constants and declared names need only a few fields of the
    // token; the others keep a copy of the whole token for their messages.
    const Wd& cur = fe.lx.cur;
    if (cur.conc == 2 || cur.conc == 3) {
        // cur refers to the live token, so code and value are taken out before next_token replaces
        // them. A constant with conc 3 is typed int whatever codc says.
        std::uint8_t code = cur.conc == 3 ? static_cast<std::uint8_t>(T_INT) : cur.codc;
        std::uint32_t value = static_cast<std::uint32_t>(cur.value);
        next_token(fe);
        return mk_const(fe, code, value);
    }
    // A name, unless the token is taken as a constant, string or
    // parenthesis first.
    bool name = (cur.varc == 1 || cur.typc == 12) && cur.conc != 1 && cur.conc != 4 && cur.delc != 3;
    if (name) {
        SymEntry* e = find_ordinary(fe, cur.text);
        if (e) {
            next_token(fe);
            if (e->vtnamec == 1 || e->vtnamec == 2) return id_node(fe, e);
            // An enumeration constant leaves no name in the tree: it becomes a CONST node with its
            // value. It has type int unless the ENM option is set and the entry has a type.
            if (e->vtnamec == 4) {
                std::uint8_t t = (fe.ctl && fe.ctl->ENM && e->type) ? e->type->tbtype : static_cast<std::uint8_t>(T_INT);
                return mk_const(fe, t, static_cast<std::uint32_t>(e->enum_value));
            }
            err(fe, 2234);
            return nullptr;
        }
    }
    const Wd w = fe.lx.cur;
    if (w.conc == 1) {
        next_token(fe);
        FeNode* n = mk_basic(fe, N_CONST, w.codc);
        // Code 40 has its value in 32 bits, taken from fvalue; the other codes reaching this point
        // store the 64 bits of dvalue.
        if (w.codc == 40) node_set_u32(n, 0, w.fvalue);
        else node_set_u64(n, w.dvalue);
        return n;
    }
    if (w.conc == 4) {
        next_token(fe);
        TypeBlock* t = nullptr;
        int sym = 0;
        if (fe.ex.unevaluated > 0) t = mk_aryty(fe, ty_basic(fe, T_CHAR), static_cast<std::int32_t>(w.text.size()));
        else sym = str_make_symbol(fe, w.text, &t);
        FeNode* n = mk(fe, N_ID, t);
        node_set_u32(n, 0, static_cast<std::uint32_t>(sym));
        // A string literal is an lvalue but not modifiable, so its address can be taken and an
        // assignment to it is refused.
        n->nflag |= VC_LVALUE | VC_STRING;
        return n;
    }
    if (w.delc == 3) {
        next_token(fe);
        FeNode* n = ex_comma(fe);
        if (!n) return nullptr;
        if (fe.lx.cur.delc != 4) {
            fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
            il_free(0, n);
            return nullptr;
        }
        next_token(fe);
        // The inner node is returned itself, without one for the parentheses, so its flags stay
        // and (x) = 1 is treated like x = 1.
        return n;
    }
    if (name) {
        // An undeclared name.
        next_token(fe);
        if (fe.lx.cur.delc == 3) {
            // An undeclared name called: an implicit extern int function.
            Wd save = fe.lx.cur;
            fe.lx.cur = w;
            SymEntry* f = implicit_function(fe, w);
            fe.lx.cur = save;
            return id_node(fe, f);
        }
        // The scanner has moved on to see whether a "(" follows. The name is put back as the
        // current token for the message, so that it is reported at the name, and the real token is
        // restored afterwards.
        Wd save = fe.lx.cur;
        fe.lx.cur = w;
        err(fe, 2225, w.text.c_str());
        fe.lx.cur = save;
        FeNode* v = mk_basic(fe, N_ID, T_INT);
        // Marked as a modifiable int, so that an assignment to the undeclared name does not draw
        // 2220 on top of 2225.
        mark_lvalue(v);
        return v;
    }
    // The token is passed unless the statement or the enclosing parentheses
    // resume at it: passing a ";", ")", "{", "}" or statement keyword would
    // swallow the end of the statement, block or condition around it.
    fe_msg_here(fe, 2500, w.text.c_str());
    bool resume_here = w.endc || w.delc == 10 || w.delc == 4 || w.delc == 5 || w.delc == 6 ||
                       (w.ctrc != 0 && w.ctrc != 12);
    if (!resume_here) next_token(fe);
    return nullptr;
}

// Checks one argument against its parameter. The outcome lies in the messages and in a, which may
// come back wrapped in a cast; the return value is true on every path.
bool argument_ok(FeRun& fe, FeNode*& a, const ProtoArg* p, int position) {
    char pos[12];
    std::snprintf(pos, sizeof pos, "%d", position);
    TypeBlock* pt = p->type;
    if (!pt) return true;
    std::uint8_t pc = cls(pt->tbtype);
    // Parameters of array and function type count as addresses, just as the arguments passed to
    // them do.
    bool paddr = pc == T_POINTER || is_array_cls(pc) || is_func_cls(pc);
    if (paddr && !ex_is_address(a)) {
        if (ex_null_pointer_constant(fe, a)) err(fe, 6);
        else err(fe, 2201, pos);
        a = ex_cast_to(fe, a, ty_basic(fe, static_cast<std::uint8_t>(pt->tbtype & 0xFC)));
    } else if (paddr && ex_is_address(a)) {
        if (!ty_pointer_compatible(fe, pt, node_tb(fe, a))) {
            if (ptr_to_void(fe, a) || (pc == T_POINTER && pt->link && cls(pt->link->tbtype) == T_VOID)) err(fe, 6);
            else err(fe, 1016, pos);
        }
    } else if (is_struct_cls(pc) || is_struct_cls(cls(node_type(a)))) {
        if (ty_descriptor(pt) != ty_descriptor(node_tb(fe, a))) err(fe, 2201, pos);
    } else if (cls(node_type(a)) == T_VOID) {
        err(fe, 2216);
    } else if (ex_is_arith(a) && (pt->tbtype & 0xFC) != code_of(a)) {
        err(fe, 6);
        // The argument is cast to the parameter's type without const and volatile, which have no
        // meaning for a value passed.
        a = ex_cast_to(fe, a, ty_basic(fe, static_cast<std::uint8_t>(pt->tbtype & 0xFC)));
    }
    return true;
}

// For arguments that no parameter describes: calls without a prototype, and those behind the last
// parameter of a list that allows more.
FeNode* default_promote(FeRun& fe, FeNode* a) {
    std::uint8_t c = code_of(a);
    if (cls(c) == T_VOID) err(fe, 2216);
    std::uint8_t p = ty_default_promotion(c);
    return p != c ? ex_cast_to(fe, a, ty_basic(fe, p)) : a;
}

FeNode* ex_call(FeRun& fe, FeNode* f) {
    // "(" is current.
    TypeBlock* ft = node_tb(fe, f);
    // A function pointer can be called without a written *: pf(x) goes through indirect and from
    // there on is the same as (*pf)(x).
    if (cls(ft->tbtype) == T_POINTER && ft->link && is_func_cls(cls(ft->link->tbtype))) {
        f = indirect(fe, f);
        ft = node_tb(fe, f);
    }
    if (!is_func_cls(cls(ft->tbtype))) {
        err(fe, 2230);
        int depth = 0;
        // Passes the argument list unparsed by counting parentheses. For x(a, (b)) the depth runs
        // 1, 2, 1, 0, and the ")" that brings it to 0 is passed after the loop. The end of the
        // statement stops the search too.
        while (!fe.lx.cur.endc) {
            if (fe.lx.cur.delc == 3) ++depth;
            else if (fe.lx.cur.delc == 4 && --depth == 0) break;
            next_token(fe);
        }
        if (fe.lx.cur.delc == 4) next_token(fe);
        return f;
    }
    next_token(fe);
    TypeBlock* rt = ft->link ? ft->link : ty_basic(fe, T_INT);
    if (is_struct_cls(cls(rt->tbtype)) && !ty_descriptor(rt)->complete) {
        err(fe, 2223);
        rt = ty_basic(fe, T_INT);
    }
    FeNode* call = mk(fe, N_CALL, rt);
    call->nval[1] = ft->tbpargno;
    call->nval[2] = (ft->tbfunflg & 2) ? 2 : 0;
    FeNode* arg = il_new_node(fe, N_ARG);
    // The list head is linked before any argument is read, so freeing the call after a failure
    // also frees the function and the arguments attached so far. The finished list ends in an
    // N_E_ARG node.
    il_link(2, call, f, arg);
    bool proto = (ft->tbfunflg & 1) != 0;
    const ProtoArg* p = proto ? ft->params : nullptr;
    // A single parameter of type void means an empty list. It is dropped, so that any argument
    // given counts as one too many.
    bool void_list = proto && p && !p->next && p->type && cls(p->type->tbtype) == T_VOID;
    if (void_list) p = nullptr;
    int count = 0;
    bool dropped = false;
    if (fe.lx.cur.delc != 4) {
        for (;;) {
            // Read on the assignment level, since a comma separates arguments here; the comma
            // level would take the whole list as one expression.
            FeNode* a = ex_assign(fe);
            if (!a) {
                il_free(0, call);
                return nullptr;
            }
            // The 64th argument is refused.
            if (++count > 63) {
                fe_msg_here(fe, 3006);
                fe_stop(4);
            }
            if (p) {
                argument_ok(fe, a, p, count);
                p = p->next;
            } else if (proto && !(ft->tbfunflg & 2) && !dropped) {
                // Too many arguments are reported once in a call. The later ones are still parsed
                // and attached, so that the closing parenthesis is found.
                err(fe, 2202);
                dropped = true;
            } else {
                a = default_promote(fe, a);
            }
            il_attach(fe, 1, arg, a);
            if (fe.lx.cur.othc != 7) break;
            next_token(fe);
        }
    }
    if (fe.lx.cur.delc != 4) {
        fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
        il_free(0, call);
        return nullptr;
    }
    next_token(fe);
    if (p && !dropped) err(fe, 2202);
    FeNode* earg = il_new_node(fe, N_E_ARG);
    il_attach(fe, 2, arg, earg);
    return call;
}

FeNode* member(FeRun& fe, FeNode* s, bool arrow) {
    next_token(fe);
    // typc 12 lets a type name serve as a member name, as members have names of their own apart
    // from the ordinary ones.
    if (fe.lx.cur.varc != 1 && fe.lx.cur.typc != 12) {
        fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
        il_free(0, s);
        return nullptr;
    }
    std::string name = fe.lx.cur.text;
    next_token(fe);
    bool call_result = false;
    if (arrow) {
        if (cls(node_type(s)) != T_POINTER || !target_of(fe, s) || !is_struct_cls(cls(target_of(fe, s)->tbtype))) {
            err(fe, 2204);
            return s;
        }
        // s->m is made into (*s).m, so the rest of the routine handles both operators alike.
        s = indirect(fe, s);
    } else {
        if (!is_struct_cls(cls(node_type(s))) || !((s->nflag & VC_LVALUE) || s->nname == N_CALL)) {
            err(fe, 2203);
            return s;
        }
        // The member of a structure returned by a call is no lvalue, so f().x can be read but not
        // assigned to.
        call_result = s->nname == N_CALL;
    }
    const TypeBlock* d = ty_descriptor(node_tb(fe, s));
    const Member* m = d ? d->members : nullptr;
    for (; m; m = m->next)
        if (m->name == name) break;
    if (!m) {
        err(fe, 2205);
        return s;
    }
    // The const and volatile bits of the structure go over to the member, so mark_lvalue leaves a
    // member of a const structure unmodifiable. They are added only where the member's type block
    // is basic.
    std::uint8_t q = node_type(s) & 0x03;
    TypeBlock* mt = m->type;
    if (q && mt->basic) mt = ty_basic(fe, static_cast<std::uint8_t>(mt->tbtype | q));
    FeNode* n;
    // A bit field gets a node code of its own with bit offset and width next to the byte offset.
    // By that code address refuses it with 2231 and sizeof with 2211.
    if (m->stbitflg) {
        n = unary(fe, N_B_QUALIF, s, mt);
        node_set_u32(n, 4, m->ststroff);
        n->nval[2] = m->stbitoff;
        n->nval[3] = m->stbitsz;
    } else {
        n = unary(fe, N_QUALIFY, s, mt);
        node_set_u32(n, 4, m->ststroff);
    }
    if (!call_result) mark_lvalue(n);
    return n;
}

FeNode* ex_postfix(FeRun& fe, FeNode* n) {
    if (!n) n = ex_primary(fe);
    while (n) {
        // w refers to the live token and changes with next_token, so every test on it has to come
        // before the scanner moves. That is why inc is worked out first further down.
        const Wd& w = fe.lx.cur;
        if (w.delc == 1) {
            next_token(fe);
            FeNode* i = ex_comma(fe);
            if (!i) {
                il_free(0, n);
                return nullptr;
            }
            if (fe.lx.cur.delc != 2) {
                fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
                il_free(0, n);
                il_free(0, i);
                return nullptr;
            }
            next_token(fe);
            if (!ex_is_integral(i)) {
                err(fe, 2200);
                i = ex_cast_to(fe, i, ty_basic(fe, T_INT));
            }
            bool array_or_ptr = is_array_cls(cls(node_type(n))) ||
                                (cls(node_type(n)) == T_POINTER && target_of(fe, n) &&
                                 !is_func_cls(cls(target_of(fe, n)->tbtype)) && cls(target_of(fe, n)->tbtype) != T_VOID);
            if (!array_or_ptr) {
                err(fe, 2233);
                il_free(0, i);
                continue;
            }
            TypeBlock* t = node_tb(fe, n);
            TypeBlock* el = is_array_cls(cls(t->tbtype)) ? t->link : t->link;
            // a[i] is spelled out as *(a + i * size): a[2] on 4-byte elements adds 8 bytes. The
            // sum keeps the type of a and the indirection takes the element type, so in a[i][j]
            // the second index starts from the inner array.
            FeNode* add = binary(fe, N_ADD, n, scaled(fe, i, n), t);
            FeNode* ast = unary(fe, N_ASTER, add, el);
            mark_lvalue(ast);
            n = ast;
        } else if (w.delc == 3) {
            n = ex_call(fe, n);
        } else if (w.othc == 8 || w.othc == 9) {
            n = member(fe, n, w.othc == 9);
        } else if (w.othc == 2 || w.othc == 3) {
            bool inc = w.othc == 2;
            next_token(fe);
            n = incdec(fe, inc ? N_POI : N_POD, n, inc ? "++" : "--", 2221, 2206);
        } else {
            break;
        }
    }
    return n;
}

FeNode* ex_cast(FeRun& fe) {
    DepthGuard g(fe);
    if (fe.lx.cur.delc == 3) {
        next_token(fe);
        // The token behind the "(" tells a cast from a parenthesised expression. In the second
        // case it is pushed back and ex_unary starts again at the "(".
        if (starts_type_name(fe)) {
            TypeBlock* t = parse_type_name(fe);
            if (fe.lx.cur.delc != 4) {
                fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
                return nullptr;
            }
            next_token(fe);
            FeNode* a = ex_cast(fe);
            if (!a) return nullptr;
            std::uint8_t c = cls(t->tbtype);
            bool tscalar = c < T_VOID && !is_func_cls(c);
            if (tscalar && ex_is_scalar(a)) {
                if ((c == T_FLOAT || c == T_DOUBLE || c == T_LDOUBLE) && ex_is_address(a)) {
                    err(fe, 2235);
                    return a;
                }
                // A written cast gets its node even when the type stays the same. The node carries
                // no lvalue flag, so the result of a cast cannot be assigned to.
                FeNode* n = mk(fe, N_CAST, t);
                il_link(1, n, a);
                return n;
            }
            if (c == T_VOID && cls(node_type(a)) != T_VOID) return ex_cast_to(fe, a, ty_basic(fe, T_VOID));
            err(fe, 2212);
            return ex_cast_to(fe, a, ty_basic(fe, T_INT));
        }
        push_back_token(fe);
    }
    return ex_unary(fe);
}

// An entry may be nested in another one's parse (an array bound inside the
// type name of a cast or sizeof): the outer expression's error flag is put
// back afterwards, raised when the inner one reported an error, and the
// nesting depth keeps counting from the outer level.
FeNode* entry(FeRun& fe, FeNode* (*level)(FeRun&)) {
    const int outer_error = fe.error_flag;
    // The flag is cleared so that only errors from this expression decide about its tree; merging
    // the old value back keeps an earlier error of the outer one. A tree built in spite of an
    // error is freed here, so callers get either a tree without reported errors or null.
    fe.error_flag = 0;
    FeNode* n = level(fe);
    const int inner_error = fe.error_flag;
    fe.error_flag = outer_error | inner_error;
    if (n && inner_error) {
        il_free(0, n);
        return nullptr;
    }
    return n;
}

} // namespace

TypeBlock* node_tb(FeRun& fe, FeNode* n) {
    TypeBlock* t = node_tblock(n);
    return t ? t : ty_basic(fe, node_type(n));
}

// Null for an identifier node that id_node did not make, such as that of a string literal, so
// callers test the result.
SymEntry* ex_entry_of(FeRun& fe, FeNode* id) {
    auto it = fe.ex.id_entries.find(id);
    return it == fe.ex.id_entries.end() ? nullptr : it->second;
}

FeNode* ex_cast_to(FeRun& fe, FeNode* operand, TypeBlock* t) {
    FeNode* n = mk(fe, N_CAST, t);
    // The position is taken from the operand: the scanner is often past it by now, and the cast
    // belongs to the operand's line.
    n->nfiln = operand->nfiln;
    n->nline = operand->nline;
    n->nabsline = operand->nabsline;
    il_link(1, n, operand);
    return n;
}

// These tests rely on the order of the type codes: integral ones lie below 0x20, floating ones
// from there up to 0x3F. The const, volatile and unsigned bits are the lowest, so they do not
// carry a code across a limit.
bool ex_is_integral(FeNode* n) { return node_type(n) < 0x20; }
bool ex_is_arith(FeNode* n) { return node_type(n) < 0x40; }
bool ex_is_scalar(FeNode* n) {
    std::uint8_t c = cls(node_type(n));
    // An array counts as a scalar because its value in an expression is the address of its first
    // element.
    return c < T_VOID || is_array_cls(c);
}
bool ex_is_address(FeNode* n) {
    std::uint8_t t = node_type(n);
    return (t >= 0x40 && t <= 0x4F) || (t >= 0x80 && t <= 0xA7);
}

namespace {
// Compatibility for assignment, comparison, return and the conditional
// operator, walking both chains in step: the classes are compared without
// their const and volatile bits at every level (so `int **` meets
// `int * const *`); structures, unions and enumerations must be the same
// one; arrays need equal element sizes and counts, an unknown count
// matching any; function levels are compared as for a redeclaration.
bool assign_compatible(FeRun& fe, const TypeBlock* a, const TypeBlock* b) {
    while (a && b) {
        if ((a->tbtype & 0xFC) != (b->tbtype & 0xFC)) return false;
        int ka = a->basic ? 0 : (a->tbflag & 0x0C), kb = b->basic ? 0 : (b->tbflag & 0x0C);
        if (ka != kb) return false;
        std::uint8_t c = cls(a->tbtype);
        // For structures, unions and enumerations the descriptor settles the matter, and the chain
        // is not followed further.
        if (ka != 0 || is_struct_cls(c)) return ty_descriptor(a) == ty_descriptor(b);
        if (c == T_FUNCTION || c == T_INTERRUPT) return ty_compat_redecl(fe, a, b);
        if (is_array_cls(c) && (a->tbelesz != b->tbelesz ||
                                (a->tbeleno != b->tbeleno && a->tbeleno != 0 && b->tbeleno != 0)))
            return false;
        bool fa = !a->basic && (a->tbflag & 1), fb = !b->basic && (b->tbflag & 1);
        if (fa != fb) return false;
        // Bit 1 of tbflag says that another level follows. When neither side has one, all levels
        // have matched.
        if (!fa) return true;
        a = a->link;
        b = b->link;
    }
    return a == b;
}
} // namespace

namespace {
// What an address-like operand points at: a pointer's or an array's target;
// a function designator stands for a pointer to the function itself.
const TypeBlock* pointed_at(const TypeBlock* t) {
    if (t->basic) return nullptr;
    return is_func_cls(cls(t->tbtype)) ? t : t->link;
}
} // namespace

bool ty_pointer_compatible(FeRun& fe, TypeBlock* a, TypeBlock* b) {
    if (!a || !b) return false;
    const TypeBlock* ta = pointed_at(a);
    const TypeBlock* tb = pointed_at(b);
    // Without a target on one side, as for the plain pointer made by to_pointer, only the type
    // codes themselves are compared. Otherwise the targets are, so that an int array and an int *
    // fit together.
    if (!ta || !tb) return (a->tbtype & 0xFC) == (b->tbtype & 0xFC);
    return assign_compatible(fe, ta, tb);
}

// Looks at n, at the siblings behind it and at everything below them. The assignments are tested
// as one range of codes, so those from N_A_ADD to N_ASSIGN have to stay together in the code list.
bool ex_no_side_effects(FeNode* n) {
    for (; n; n = n->nnxt) {
        if (n->nchld) {
            std::uint8_t c = n->nname;
            if (c == N_CALL || c == N_PRI || c == N_PRD || c == N_POI || c == N_POD || c == N_COMMA ||
                (c >= N_A_ADD && c <= N_ASSIGN))
                return false;
        } else if (n->nname == N_CALL) {
            return false;
        }
        if (!ex_no_side_effects(n->nchld)) return false;
    }
    return true;
}

namespace {
// Every leaf has to be an integral CONST node. sizeof and enumeration constants pass, since the
// parser has turned them into such nodes already. A cast to a type that is not integral fails even
// over an integral operand.
bool integral_walk(FeNode* n) {
    for (; n; n = n->nnxt) {
        if (n->nchld) {
            std::uint8_t c = n->nname;
            if (c == N_ASTER || c == N_AMPER || c == N_QUALIFY || c == N_B_QUALIF) return false;
            if (c == N_CAST && node_type(n) >= 0x20) return false;
            if (!integral_walk(n->nchld)) return false;
        } else if (n->nname != N_CONST || node_type(n) >= 0x20) {
            return false;
        }
    }
    return true;
}
// Wider than integral_walk: floating constants and casts to any type pass, and only an indirection
// or a leaf that is no constant fails.
bool all_const_walk(FeNode* n) {
    for (; n; n = n->nnxt) {
        if (n->nname == N_ASTER) return false;
        if (n->nchld) {
            if (!all_const_walk(n->nchld)) return false;
        } else if (n->nname != N_CONST) {
            return false;
        }
    }
    return true;
}
} // namespace

bool ex_integral_constant(FeNode* n) {
    if (!ex_no_side_effects(n)) return false;
    FeNode* save = n->nnxt;
    // The walk follows nnxt, so an operand already linked into a larger tree would have its right
    // neighbours judged as well. The link is cut for the walk and put back before returning.
    n->nnxt = nullptr;
    bool r = integral_walk(n);
    n->nnxt = save;
    return r;
}

bool ex_all_constant(FeNode* n) {
    FeNode* save = n->nnxt;
    n->nnxt = nullptr;
    bool r = all_const_walk(n);
    n->nnxt = save;
    return r;
}

bool ex_null_pointer_constant(FeRun& fe, FeNode* n) {
    if (!ex_is_integral(n) || !ex_integral_constant(n)) return false;
    if (n->nname == N_CONST) return node_u32(n, 0) == 0;
    // Any other integral constant expression (1 - 1, (char)0) is one when
    // it folds to 0. It is folded in a copy: the tree compiled stays as
    // written.
    std::uint32_t v = 0;
    return cf_fold_value(fe, n, &v) && v == 0;
}

// The three entries differ only in the level they start at. Where a comma separates items the
// other two must be used, as this one takes it for an operator.
FeNode* ex_expression(FeRun& fe) { return entry(fe, ex_comma); }
FeNode* ex_assign_entry(FeRun& fe) { return entry(fe, ex_assign); }
FeNode* ex_conditional_entry(FeRun& fe) { return entry(fe, ex_conditional); }

} // namespace front
