// The target's IEEE 754 single and double arithmetic for constant folding,
// done entirely in integers so that the bits do not depend on the host's
// floating-point unit. Special operands are settled by class-pair tables;
// normal operands (denormals included) are computed exactly in a wide
// integer with a sticky bit and rounded to nearest, ties to even.
#include "common/common.h"

#include <cstdint>

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Turns operands given as raw 32-bit words into a result and a status code. The public sf_
// functions join the words into one 64-bit pattern, and a Format selects the precision, so one set
// of core routines serves both widths. Arithmetic and conversion first call unpack to classify and
// normalise operands, settle NaN, infinity and zero, then hand an integer mantissa to round_pack,
// the one place that rounds and detects overflow and underflow. Comparisons order the bit patterns
// themselves and go through relation. No state is kept between calls.
enum Class { kNormal = 0, kZero = 1, kInf = 2, kNaN = 3 };

struct Format {
    int precision;   // mantissa bits with the hidden bit
    // exp_max is all ones, so it also serves as the mask of the exponent field: 255 covers 8 bits,
    // 2047 covers 11.
    int bias;
    int exp_max;     // biased exponent of infinity and NaN
    int width;       // total bits
};
constexpr Format kSingle{24, 127, 255, 32};
constexpr Format kDouble{53, 1023, 2047, 64};

// A finite value is mant * 2^exp; normal and denormal operands are
// normalised so that bit precision-1 of mant is set.
struct Value {
    int sign = 0;
    Class cls = kZero;
    // Weight of the lowest bit of mant, not of the leading one: single 1.0 is mant 0x800000 with
    // exp -23. For zero, infinity and NaN both fields stay 0 and carry no meaning.
    int exp = 0;
    u64 mant = 0;
};

u64 single_bits(const u32* a) { return *a; }
// The high word comes first whatever the host's byte order: 1.0 is {0x3FF00000, 0}.
u64 double_bits(const u32 a[2]) { return (u64{a[0]} << 32) | a[1]; }
void put_single(u64 bits, u32* r) { *r = static_cast<u32>(bits); }
void put_double(u64 bits, u32 r[2]) {
    r[0] = static_cast<u32>(bits >> 32);
    r[1] = static_cast<u32>(bits);
}

// Splits a pattern into class, sign, mantissa and exponent. Callers must test cls before using
// mant or exp.
Value unpack(u64 bits, const Format& f) {
    Value v;
    int frac_bits = f.precision - 1;
    v.sign = static_cast<int>((bits >> (f.width - 1)) & 1);
    int e = static_cast<int>((bits >> frac_bits) & static_cast<u64>(f.exp_max));
    u64 frac = bits & ((u64{1} << frac_bits) - 1);
    if (e == f.exp_max) {
        v.cls = frac == 0 ? kInf : kNaN;
        return v;
    }
    if (e == 0) {
        if (frac == 0) {
            v.cls = kZero;
            return v;
        }
        v.cls = kNormal;
        v.mant = frac;
        // Denormals have the same scale as biased exponent 1 but no hidden bit. Normalising them
        // lets add treat a larger exp as a larger magnitude, and div rely on a full-length
        // divisor. The smallest single, mant 1 at exp -149, becomes mant 0x800000 at exp -172.
        v.exp = 1 - f.bias - frac_bits;
        while (!(v.mant & (u64{1} << frac_bits))) {
            v.mant <<= 1;
            --v.exp;
        }
        return v;
    }
    v.cls = kNormal;
    v.mant = frac | (u64{1} << frac_bits);
    v.exp = e - f.bias - frac_bits;
    return v;
}

u64 sign_bit(int sign, const Format& f) { return static_cast<u64>(sign) << (f.width - 1); }
u64 zero_of(int sign, const Format& f) { return sign_bit(sign, f); }
u64 inf_of(int sign, const Format& f) {
    return sign_bit(sign, f) | (static_cast<u64>(f.exp_max) << (f.precision - 1));
}
// Every computed NaN is this one positive pattern, 0x7F800001 in single. An operand's payload is
// dropped; the low bit keeps the fraction non-zero, without which the pattern would be infinity.
u64 nan_of(const Format& f) { return inf_of(0, f) | 1; }

// Index of the highest set bit, or -1 for zero.
int top_bit(u128 m) {
    int n = -1;
    while (m) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Rounds sign * (m + sticky) * 2^exp to the format: nearest, ties to even.
// `inexact` tells whether any bit was lost. Overflow gives infinity and
// status 2; a non-zero value that rounds to zero gives status 3.
u64 round_pack(int sign, u128 m, int exp, bool sticky, const Format& f, int* status, bool* inexact = nullptr) {
    *status = ca_ok;
    if (inexact) *inexact = false;
    if (m == 0) {
        if (sticky) *status = ca_underflow;
        if (inexact) *inexact = sticky;
        return zero_of(sign, f);
    }
    int frac_bits = f.precision - 1;
    int top = top_bit(m);
    int ue = top + exp;                       // unbiased exponent of the leading bit
    int min_normal = 1 - f.bias;
    // Below the normal range q stops falling, at -149 for single, so small values lose leading
    // bits and become denormals instead of getting a lower exponent.
    int q = (ue > min_normal ? ue : min_normal) - frac_bits;  // exponent of the last kept bit
    int shift = q - exp;
    u128 mant;
    bool lost = sticky;
    if (shift <= 0) {
        // m has no more bits than the format holds, so it is only scaled up: integer 1 in single
        // gives shift -23 and mant 2^23.
        mant = m << (-shift);
    } else if (shift > 128) {
        // Half a unit of the last place is then at least 2^128, more than m can hold, so the value
        // rounds to zero.
        mant = 0;
        lost = true;
    } else {
        bool half = ((m >> (shift - 1)) & 1) != 0;
        u128 below = shift - 1 == 0 ? 0 : (m & ((u128{1} << (shift - 1)) - 1));
        bool rest = below != 0 || sticky;
        // Shifting a 128-bit integer by 128 is undefined in C++, hence the separate case.
        mant = shift == 128 ? 0 : (m >> shift);
        lost = half || rest;
        // Above half goes up; exactly half goes up only when the kept mantissa is odd.
        if (half && (rest || (mant & 1))) mant += 1;
    }
    if (inexact) *inexact = lost;
    // Rounding up an all-ones mantissa carries into one bit too many: 0xFFFFFF becomes 0x1000000
    // in single, which is stored as 0x800000 with q one higher.
    if (mant == (u128{1} << f.precision)) {
        mant >>= 1;
        ++q;
    }
    if (mant == 0) {
        *status = ca_underflow;
        return zero_of(sign, f);
    }
    u64 bits;
    // The hidden bit tells normal from denormal. It is tested after rounding, so a denormal that
    // rounds up to 2^frac_bits correctly gets biased exponent 1.
    if (mant & (u128{1} << frac_bits)) {
        int e = q + frac_bits + f.bias;
        // Tested after the carry above, since rounding alone can push the largest finite value
        // over the limit.
        if (e >= f.exp_max) {
            *status = ca_overflow;
            return inf_of(sign, f);
        }
        bits = (static_cast<u64>(e) << frac_bits) | (static_cast<u64>(mant) & ((u64{1} << frac_bits) - 1));
    } else {
        // q is at its minimum here, so the mantissa is the fraction field itself and the exponent
        // field stays 0.
        bits = static_cast<u64>(mant);  // denormal
    }
    return sign_bit(sign, f) | bits;
}

// Adds by aligning both mantissas to the larger exponent. Subtraction arrives here as an addition
// with b's sign flipped.
u64 add(u64 abits, u64 bbits, const Format& f, int* status) {
    *status = ca_ok;
    Value a = unpack(abits, f), b = unpack(bbits, f);
    if (a.cls == kNaN || b.cls == kNaN) {
        *status = ca_invalid;
        return nan_of(f);
    }
    if (a.cls == kInf && b.cls == kInf) {
        if (a.sign == b.sign) return inf_of(a.sign, f);
        *status = ca_invalid;
        return nan_of(f);
    }
    if (a.cls == kInf) return inf_of(a.sign, f);
    if (b.cls == kInf) return inf_of(b.sign, f);
    // Only two negative zeros give -0; mixed signs give +0.
    if (a.cls == kZero && b.cls == kZero) return zero_of(a.sign && b.sign, f);
    if (b.cls == kZero) return abits;
    if (a.cls == kZero) return bbits;

    // Both mantissas are normalised, so after the swap a has the larger magnitude unless the
    // exponents are equal.
    if (a.exp < b.exp) std::swap(a, b);
    // The 64 spare low bits keep the shifted-out part of b. A double mantissa then reaches bit
    // 116, leaving room for the carry of the sum.
    u128 ma = u128{a.mant} << 64;
    u128 mb = u128{b.mant} << 64;
    int d = a.exp - b.exp;
    bool sticky = false;
    if (d >= 128) {
        sticky = mb != 0;
        mb = 0;
    } else if (d > 0) {
        sticky = (mb & ((u128{1} << d) - 1)) != 0;
        mb >>= d;
    }
    // Bits are lost only when d exceeds 64, and then cancellation removes at most one leading bit.
    // Bit 0 therefore stays far below the rounding position and merely keeps the result from
    // looking exact or tied.
    if (sticky) mb |= 1;  // below every bit that rounding looks at
    int exp = a.exp - 64;
    if (a.sign == b.sign) return round_pack(a.sign, ma + mb, exp, false, f, status);
    // Exact cancellation gives +0 whichever operand was negative.
    if (ma == mb) return zero_of(0, f);
    if (ma > mb) return round_pack(a.sign, ma - mb, exp, false, f, status);
    // Reached only with equal exponents, where b may have the larger mantissa.
    return round_pack(b.sign, mb - ma, exp, false, f, status);
}

u64 mul(u64 abits, u64 bbits, const Format& f, int* status) {
    *status = ca_ok;
    Value a = unpack(abits, f), b = unpack(bbits, f);
    int sign = a.sign ^ b.sign;
    if (a.cls == kNaN || b.cls == kNaN || (a.cls == kZero && b.cls == kInf) ||
        (a.cls == kInf && b.cls == kZero)) {
        *status = ca_invalid;
        return nan_of(f);
    }
    if (a.cls == kInf || b.cls == kInf) return inf_of(sign, f);
    if (a.cls == kZero || b.cls == kZero) return zero_of(sign, f);
    // Two 53-bit mantissas give at most 106 bits, so the product is exact before rounding.
    return round_pack(sign, u128{a.mant} * b.mant, a.exp + b.exp, false, f, status);
}

u64 div(u64 abits, u64 bbits, const Format& f, int* status) {
    *status = ca_ok;
    Value a = unpack(abits, f), b = unpack(bbits, f);
    int sign = a.sign ^ b.sign;
    if (a.cls == kNaN || b.cls == kNaN || (a.cls == kZero && b.cls == kZero) ||
        (a.cls == kInf && b.cls == kInf)) {
        *status = ca_invalid;
        return nan_of(f);
    }
    // Tested before the zero divisor, so infinity / 0 is infinity with an ok status, not a
    // division by zero.
    if (a.cls == kInf) return inf_of(sign, f);
    if (a.cls == kZero || b.cls == kInf) return zero_of(sign, f);
    if (b.cls == kZero) {
        *status = ca_divide_by_zero;
        return inf_of(sign, f);
    }
    // A 53-bit mantissa shifted by 74 fills at most 127 bits. The quotient is at least 2^73, well
    // over the 53 bits kept plus a rounding bit, so the remainder matters only as sticky.
    u128 n = u128{a.mant} << 74;
    u128 q = n / b.mant;
    bool sticky = (n % b.mant) != 0;
    return round_pack(sign, q, a.exp - 74 - b.exp, sticky, f, status);
}

// -1 when either is a NaN, else 0 less, 1 equal, 2 greater.
int compare(u64 abits, u64 bbits, const Format& f) {
    Value a = unpack(abits, f), b = unpack(bbits, f);
    if (a.cls == kNaN || b.cls == kNaN) return -1;
    u64 mag_mask = (f.width == 64) ? ~(u64{1} << 63) : ((u64{1} << 31) - 1);
    std::int64_t ka = static_cast<std::int64_t>(abits & mag_mask);
    std::int64_t kb = static_cast<std::int64_t>(bbits & mag_mask);
    // Negating the key reverses the order for negative values and makes -0 and +0 the same key, 0.
    if (a.sign) ka = -ka;
    if (b.sign) kb = -kb;
    return ka < kb ? 0 : ka == kb ? 1 : 2;
}

enum class Rel { eq, ne, lt, le, gt, ge };

// Maps compare's code to a truth value. With a NaN, eq and ne still answer with an ok status,
// while the ordered relations give 0 and ca_invalid.
int relation(int c, Rel rel, std::int32_t* r) {
    if (c < 0) {
        if (rel == Rel::eq) { *r = 0; return ca_ok; }
        if (rel == Rel::ne) { *r = 1; return ca_ok; }
        *r = 0;
        return ca_invalid;
    }
    switch (rel) {
    case Rel::eq: *r = c == 1; break;
    case Rel::ne: *r = c != 1; break;
    case Rel::lt: *r = c == 0; break;
    case Rel::le: *r = c != 2; break;
    case Rel::gt: *r = c == 2; break;
    case Rel::ge: *r = c != 0; break;
    }
    return ca_ok;
}

// Truncation toward zero of a finite value; outside the format's exponent
// window the result is 0.
int to_integer(u64 bits, const Format& f, u32* r) {
    Value v = unpack(bits, f);
    *r = 0;
    if (v.cls == kNaN || v.cls == kInf) return ca_invalid;
    if (v.cls == kZero) return ca_ok;
    int e = static_cast<int>((bits >> (f.precision - 1)) & static_cast<u64>(f.exp_max));
    // Biased exponent window: 1.0 up to below 2^55 (single) or 2^84 (double).
    int hi = f.width == 32 ? 181 : 1106;
    // From shift 32 on, the low word of the integer would be 0 anyway, so the upper limit changes
    // no result but keeps the shift below 64.
    if (e < f.bias || e > hi) return ca_ok;
    int shift = e - f.bias - (f.precision - 1);
    u64 mag = shift >= 0 ? (v.mant << shift) : (v.mant >> -shift);
    // Only the low 32 bits survive, without an error status: 4294967297.0 gives 1. A negative
    // value wraps, so -1.5 truncates to 1 and is stored as 0xFFFFFFFF.
    u32 low = static_cast<u32>(mag);
    *r = v.sign ? 0u - low : low;
    return ca_ok;
}

u64 from_integer(u32 magnitude, int sign, const Format& f, int* status, bool* inexact) {
    if (magnitude == 0) {
        *status = ca_ok;
        *inexact = false;
        return 0;
    }
    return round_pack(sign, magnitude, 0, false, f, status, inexact);
}

// Single to double is exact, as even single denormals are normal there. Double to single can
// overflow, underflow or round, and plain rounding is not reported.
u64 convert(u64 bits, const Format& from, const Format& to, int* status) {
    *status = ca_ok;
    Value v = unpack(bits, from);
    switch (v.cls) {
    case kNaN: *status = ca_invalid; return nan_of(to);
    case kInf: return inf_of(v.sign, to);
    case kZero: return zero_of(v.sign, to);
    default: return round_pack(v.sign, v.mant, v.exp, false, to, status);
    }
}

} // namespace

int sf_add_single(const u32* a, const u32* b, u32* r) {
    int st;
    put_single(add(single_bits(a), single_bits(b), kSingle, &st), r);
    return st;
}
int sf_sub_single(const u32* a, const u32* b, u32* r) {
    // Flipping the sign bit leaves a NaN a NaN, so a - b needs no cases of its own.
    u32 nb = *b ^ 0x80000000u;
    return sf_add_single(a, &nb, r);
}
int sf_mul_single(const u32* a, const u32* b, u32* r) {
    int st;
    put_single(mul(single_bits(a), single_bits(b), kSingle, &st), r);
    return st;
}
int sf_div_single(const u32* a, const u32* b, u32* r) {
    int st;
    put_single(div(single_bits(a), single_bits(b), kSingle, &st), r);
    return st;
}
int sf_add_double(const u32 a[2], const u32 b[2], u32 r[2]) {
    int st;
    put_double(add(double_bits(a), double_bits(b), kDouble, &st), r);
    return st;
}
int sf_sub_double(const u32 a[2], const u32 b[2], u32 r[2]) {
    const u32 nb[2] = {b[0] ^ 0x80000000u, b[1]};
    return sf_add_double(a, nb, r);
}
int sf_mul_double(const u32 a[2], const u32 b[2], u32 r[2]) {
    int st;
    put_double(mul(double_bits(a), double_bits(b), kDouble, &st), r);
    return st;
}
int sf_div_double(const u32 a[2], const u32 b[2], u32 r[2]) {
    int st;
    put_double(div(double_bits(a), double_bits(b), kDouble, &st), r);
    return st;
}

int sf_compare_single(const u32* a, const u32* b) { return compare(single_bits(a), single_bits(b), kSingle); }
int sf_compare_double(const u32 a[2], const u32 b[2]) { return compare(double_bits(a), double_bits(b), kDouble); }

// op serves twice, as part of the function name and as the Rel enumerator, so the two spellings
// must agree.
#define SF_RELATION(op)                                                       \
    int sf_##op##_single(const u32* a, const u32* b, std::int32_t* r) {         \
        return relation(sf_compare_single(a, b), Rel::op, r);                  \
    }                                                                          \
    int sf_##op##_double(const u32 a[2], const u32 b[2], std::int32_t* r) {     \
        return relation(sf_compare_double(a, b), Rel::op, r);                  \
    }
SF_RELATION(eq)
SF_RELATION(ne)
SF_RELATION(lt)
SF_RELATION(le)
SF_RELATION(gt)
SF_RELATION(ge)
#undef SF_RELATION

int sf_neg_single(const u32* a, u32* r) {
    // A NaN is copied with its sign and payload intact, unlike in arithmetic, where nan_of
    // replaces it.
    if (unpack(*a, kSingle).cls == kNaN) {
        *r = *a;
        return ca_invalid;
    }
    *r = *a ^ 0x80000000u;
    return ca_ok;
}
int sf_neg_double(const u32 a[2], u32 r[2]) {
    r[1] = a[1];
    if (unpack(double_bits(a), kDouble).cls == kNaN) {
        r[0] = a[0];
        return ca_invalid;
    }
    r[0] = a[0] ^ 0x80000000u;
    return ca_ok;
}
// The mask drops the sign, so -0 counts as zero too; a NaN gives 0 with an ok status.
int sf_lnot_single(const u32* a, std::int32_t* r) {
    *r = (*a & 0x7FFFFFFFu) == 0;
    return ca_ok;
}
int sf_lnot_double(const u32 a[2], std::int32_t* r) {
    *r = (a[0] & 0x7FFFFFFFu) == 0 && a[1] == 0;
    return ca_ok;
}

int sf_signed_to_single(const std::int32_t* a, u32* r) {
    int st;
    bool inexact;
    // Negating in unsigned arithmetic also handles INT32_MIN, whose magnitude 0x80000000 has no
    // signed form.
    u32 mag = *a < 0 ? 0u - static_cast<u32>(*a) : static_cast<u32>(*a);
    put_single(from_integer(mag, *a < 0, kSingle, &st, &inexact), r);
    // Integers above 2^24 may not fit 24 bits; the rounded value is still stored.
    return inexact ? ca_inexact : st;
}
int sf_unsigned_to_single(const u32* a, u32* r) {
    int st;
    bool inexact;
    put_single(from_integer(*a, 0, kSingle, &st, &inexact), r);
    return inexact ? ca_inexact : st;
}
int sf_signed_to_double(const std::int32_t* a, u32 r[2]) {
    int st;
    bool inexact;
    u32 mag = *a < 0 ? 0u - static_cast<u32>(*a) : static_cast<u32>(*a);
    put_double(from_integer(mag, *a < 0, kDouble, &st, &inexact), r);
    // inexact is not consulted: any 32-bit magnitude fits a 53-bit mantissa.
    return st;
}
int sf_unsigned_to_double(const u32* a, u32 r[2]) {
    int st;
    bool inexact;
    put_double(from_integer(*a, 0, kDouble, &st, &inexact), r);
    return st;
}
// Shares to_integer with the unsigned form, so values past INT32_MAX wrap: 2147483648.0 gives
// INT32_MIN with an ok status.
int sf_single_to_signed(const u32* a, std::int32_t* r) {
    u32 v;
    int st = to_integer(*a, kSingle, &v);
    *r = static_cast<std::int32_t>(v);
    return st;
}
int sf_single_to_unsigned(const u32* a, u32* r) { return to_integer(*a, kSingle, r); }
int sf_double_to_signed(const u32 a[2], std::int32_t* r) {
    u32 v;
    int st = to_integer(double_bits(a), kDouble, &v);
    *r = static_cast<std::int32_t>(v);
    return st;
}
int sf_double_to_unsigned(const u32 a[2], u32* r) { return to_integer(double_bits(a), kDouble, r); }
int sf_single_to_double(const u32* a, u32 r[2]) {
    int st;
    put_double(convert(*a, kSingle, kDouble, &st), r);
    return st;
}
int sf_double_to_single(const u32 a[2], u32* r) {
    int st;
    put_single(convert(double_bits(a), kDouble, kSingle, &st), r);
    return st;
}

// Multi-word mantissa helpers: n 32-bit words, most significant first.
std::uint32_t sf_mw_add(std::uint32_t* a, const std::uint32_t* b, int n) {
    u64 carry = 0;
    for (int i = n - 1; i >= 0; --i) {
        u64 sum = u64{a[i]} + b[i] + carry;
        a[i] = static_cast<u32>(sum);
        carry = sum >> 32;
    }
    return static_cast<u32>(carry);
}

std::uint32_t sf_mw_sub(std::uint32_t* a, const std::uint32_t* b, int n) {
    u64 borrow = 0;
    for (int i = n - 1; i >= 0; --i) {
        // Needs 64 bits, because b[i] = 0xFFFFFFFF plus a borrow is 2^32.
        u64 sub = u64{b[i]} + borrow;
        borrow = u64{a[i]} < sub ? 1 : 0;
        a[i] = static_cast<u32>(u64{a[i]} - sub);
    }
    return static_cast<u32>(borrow);
}

int sf_mw_compare(const std::uint32_t* a, const std::uint32_t* b, int n) {
    if (n <= 0) return 0;
    // Word 0 holds the sign and compares as signed; the words after it compare as unsigned, which
    // orders two's complement numbers.
    auto sa = static_cast<std::int32_t>(a[0]), sb = static_cast<std::int32_t>(b[0]);
    if (sa != sb) return sa < sb ? -1 : 1;
    for (int i = 1; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Two's complement negation: invert, then add 1 from the last word while a carry remains. {1, 0}
// becomes {0xFFFFFFFE, 0xFFFFFFFF}, then {0xFFFFFFFF, 0}.
void sf_mw_negate(std::uint32_t* a, int n) {
    for (int i = 0; i < n; ++i) a[i] = ~a[i];
    const std::uint32_t one[1] = {1};
    u64 carry = one[0];
    for (int i = n - 1; i >= 0 && carry; --i) {
        u64 sum = u64{a[i]} + carry;
        a[i] = static_cast<u32>(sum);
        carry = sum >> 32;
    }
}
