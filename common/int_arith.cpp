// The target's 32-bit integer arithmetic for constant folding. Every
// operation computes in unsigned 32-bit words with explicit wrap, so no
// host overflow, trap or undefined shift is ever reached; division and
// remainder by zero give 0 and status 6.
#include "common/common.h"

#include <cstdint>

namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;

// Evaluates one target operation per function, reading operands through pointers, storing the
// result through r and returning a status. Signed operations that could overflow are routed
// through to_unsigned and back through to_signed, so they wrap modulo 2^32. Division and remainder
// go through sdiv and smod, which catch the operand pairs that C++ leaves undefined; shifts check
// their count first. Apart from a zero divisor, the status is ca_ok, so a wrapped result is not
// reported.
i32 to_signed(u32 v) { return static_cast<i32>(v); }  // two's complement (C++20)
u32 to_unsigned(i32 v) { return static_cast<u32>(v); }

// Truncates toward zero, so -7 / 2 is -3.
int sdiv(i32 a, i32 b, i32* r) {
    if (b == 0) {
        *r = 0;
        return ca_int_divide_by_zero;
    }
    // The true quotient 2^31 does not fit, and the host division would be undefined; the wrapped
    // value is INT32_MIN again.
    if (a == INT32_MIN && b == -1) {
        *r = INT32_MIN;
        return ca_ok;
    }
    *r = a / b;
    return ca_ok;
}

// The remainder takes the sign of the dividend, so -7 % 2 is -1 and matches sdiv: -3 * 2 + -1 =
// -7.
int smod(i32 a, i32 b, i32* r) {
    if (b == 0) {
        *r = 0;
        return ca_int_divide_by_zero;
    }
    // Any number leaves remainder 0 here, and the shortcut avoids INT32_MIN % -1, which is
    // undefined on the host.
    if (b == -1) {
        *r = 0;
        return ca_ok;
    }
    *r = a % b;
    return ca_ok;
}

} // namespace

// INT32_MAX + 1 wraps to INT32_MIN.
int ci_add_signed(const i32* a, const i32* b, i32* r) { *r = to_signed(to_unsigned(*a) + to_unsigned(*b)); return ca_ok; }
int ci_add_unsigned(const u32* a, const u32* b, u32* r) { *r = *a + *b; return ca_ok; }
int ci_sub_signed(const i32* a, const i32* b, i32* r) { *r = to_signed(to_unsigned(*a) - to_unsigned(*b)); return ca_ok; }
int ci_sub_unsigned(const u32* a, const u32* b, u32* r) { *r = *a - *b; return ca_ok; }
// The low 32 bits of a product are the same for signed and unsigned operands: 0xFFFFFFFF squared
// ends in 1, which is -1 * -1.
int ci_mul_signed(const i32* a, const i32* b, i32* r) { *r = to_signed(to_unsigned(*a) * to_unsigned(*b)); return ca_ok; }
int ci_mul_unsigned(const u32* a, const u32* b, u32* r) { *r = *a * *b; return ca_ok; }
int ci_div_signed(const i32* a, const i32* b, i32* r) { return sdiv(*a, *b, r); }
int ci_div_unsigned(const u32* a, const u32* b, u32* r) {
    if (*b == 0) { *r = 0; return ca_int_divide_by_zero; }
    *r = *a / *b;
    return ca_ok;
}
int ci_mod_signed(const i32* a, const i32* b, i32* r) { return smod(*a, *b, r); }
int ci_mod_unsigned(const u32* a, const u32* b, u32* r) {
    if (*b == 0) { *r = 0; return ca_int_divide_by_zero; }
    *r = *a % *b;
    return ca_ok;
}
// INT32_MIN negates to itself.
int ci_neg_signed(const i32* a, i32* r) { *r = to_signed(0u - to_unsigned(*a)); return ca_ok; }
int ci_neg_unsigned(const u32* a, u32* r) { *r = 0u - *a; return ca_ok; }
int ci_lnot_signed(const i32* a, i32* r) { *r = *a == 0; return ca_ok; }
int ci_lnot_unsigned(const u32* a, u32* r) { *r = *a == 0; return ca_ok; }
int ci_not_signed(const i32* a, i32* r) { *r = to_signed(~to_unsigned(*a)); return ca_ok; }
int ci_not_unsigned(const u32* a, u32* r) { *r = ~*a; return ca_ok; }
int ci_eq_signed(const i32* a, const i32* b, i32* r) { *r = *a == *b; return ca_ok; }
int ci_eq_unsigned(const u32* a, const u32* b, u32* r) { *r = *a == *b; return ca_ok; }
int ci_ne_signed(const i32* a, const i32* b, i32* r) { *r = *a != *b; return ca_ok; }
int ci_ne_unsigned(const u32* a, const u32* b, u32* r) { *r = *a != *b; return ca_ok; }
// Signedness matters for the ordered relations: the bits 0xFFFFFFFF are below 0 here, but the
// largest value in ci_lt_unsigned.
int ci_lt_signed(const i32* a, const i32* b, i32* r) { *r = *a < *b; return ca_ok; }
int ci_lt_unsigned(const u32* a, const u32* b, u32* r) { *r = *a < *b; return ca_ok; }
int ci_le_signed(const i32* a, const i32* b, i32* r) { *r = *a <= *b; return ca_ok; }
int ci_le_unsigned(const u32* a, const u32* b, u32* r) { *r = *a <= *b; return ca_ok; }
int ci_gt_signed(const i32* a, const i32* b, i32* r) { *r = *a > *b; return ca_ok; }
int ci_gt_unsigned(const u32* a, const u32* b, u32* r) { *r = *a > *b; return ca_ok; }
int ci_ge_signed(const i32* a, const i32* b, i32* r) { *r = *a >= *b; return ca_ok; }
int ci_ge_unsigned(const u32* a, const u32* b, u32* r) { *r = *a >= *b; return ca_ok; }
int ci_or_signed(const i32* a, const i32* b, i32* r) { *r = *a | *b; return ca_ok; }
int ci_or_unsigned(const u32* a, const u32* b, u32* r) { *r = *a | *b; return ca_ok; }
int ci_xor_signed(const i32* a, const i32* b, i32* r) { *r = *a ^ *b; return ca_ok; }
int ci_xor_unsigned(const u32* a, const u32* b, u32* r) { *r = *a ^ *b; return ca_ok; }
int ci_and_signed(const i32* a, const i32* b, i32* r) { *r = *a & *b; return ca_ok; }
int ci_and_unsigned(const u32* a, const u32* b, u32* r) { *r = *a & *b; return ca_ok; }

// A count outside 0 to 31 gives the sign fill (signed right shift) or 0.
int ci_shr_signed(const i32* a, const i32* b, i32* r) {
    if (*b < 0 || *b > 31) {
        *r = *a < 0 ? -1 : 0;
        return ca_ok;
    }
    u32 v = to_unsigned(*a) >> *b;
    // Fills the vacated high bits with the sign. For -8 >> 1, 0xFFFFFFF8 becomes 0x7FFFFFFC, and
    // OR with 0x80000000 gives 0xFFFFFFFC, which is -4.
    if (*a < 0 && *b > 0) v |= ~(0xFFFFFFFFu >> *b);
    *r = to_signed(v);
    return ca_ok;
}
// C++ leaves shifts by 32 or more undefined, so such counts are answered with 0 before the shift.
int ci_shr_unsigned(const u32* a, const u32* b, u32* r) {
    *r = *b > 31 ? 0 : *a >> *b;
    return ca_ok;
}
// Shifts the bit pattern, so a one may move into the sign: 0x40000000 << 1 is INT32_MIN. Negative
// counts also give 0.
int ci_shl_signed(const i32* a, const i32* b, i32* r) {
    *r = (*b < 0 || *b > 31) ? 0 : to_signed(to_unsigned(*a) << *b);
    return ca_ok;
}
int ci_shl_unsigned(const u32* a, const u32* b, u32* r) {
    *r = *b > 31 ? 0 : *a << *b;
    return ca_ok;
}
