// Numeric literals: integer constants typed by the rules of a 16-bit-int
// target, and a decimal-to-binary floating conversion of our own (at most
// 17 significant digits, 64-bit mantissas, power-of-ten tables).
#include "front/front.h"
#include "front/target_float.h"
#include "front/run.h"

namespace front {

namespace {

// Turns the spelling of a number into a typed constant. lx_number scans the text to settle whether
// it is floating or integer and where it ends, then calls lx_strtod or lx_strtol and stores type
// code and value in the token. lx_strtod gathers up to 17 significant digits and a decimal
// exponent; decimal_to_double multiplies them by table powers of ten, held as a mantissa with its
// top bit set and a binary exponent. The readers write a status just when something goes wrong, so
// callers zero it first; lx_number turns it into messages.
struct Pow {
    std::uint64_t m;
    int e;
};

// 10^(27k), k = 0..12, as m / 2^63 * 2^e (rounded to nearest).
constexpr Pow kPosPow[13] = {
    {0x8000000000000000ULL, 0},     {0xCECB8F27F4200F3AULL, 89},   {0xA70C3C40A64E6C52ULL, 179},
    {0x86F0AC99B4E8DAFDULL, 269},   {0xDA01EE641A708DEAULL, 358},  {0xB01AE745B101E9E4ULL, 448},
    {0x8E41ADE9FBEBC27DULL, 538},   {0xE5D3EF282A242E82ULL, 627},  {0xB9A74A0637CE2EE1ULL, 717},
    {0x95F83D0A1FB69CD9ULL, 807},   {0xF24A01A73CF2DCD0ULL, 896},  {0xC3B8358109E84F07ULL, 986},
    {0x9E19DB92B4E31BA9ULL, 1076},
};
// 10^(-27(k+1)), k = 0..12.
constexpr Pow kNegPow[13] = {
    {0x9E74D1B791E07E48ULL, -90},   {0xC428D05AA4751E4DULL, -180}, {0xF2D56790AB41C2A3ULL, -270},
    {0x964E858C91BA2655ULL, -359},  {0xBA121A4650E4DDECULL, -449}, {0xE65829B3046B0AFAULL, -539},
    {0x8E938662882AF53EULL, -628},  {0xB080392CC4349DEDULL, -718}, {0xDA7F5BF590966849ULL, -808},
    {0x873E4F75E2224E68ULL, -897},  {0xA76C582338ED2622ULL, -987}, {0xCF42894A5DCE35EAULL, -1077},
    {0x8049A4AC0C5811AEULL, -1166},
};
// Powers of five up to 5^27, the largest that fits in 64 bits, so they are exact. With the tables
// in steps of 10^27 they reach the exponents in between, as 10^r is 5^r * 2^r.
constexpr std::uint64_t kPow5[28] = {
    1ULL, 5ULL, 25ULL, 125ULL, 625ULL, 3125ULL, 15625ULL, 78125ULL, 390625ULL, 1953125ULL,
    9765625ULL, 48828125ULL, 244140625ULL, 1220703125ULL, 6103515625ULL, 30517578125ULL,
    152587890625ULL, 762939453125ULL, 3814697265625ULL, 19073486328125ULL, 95367431640625ULL,
    476837158203125ULL, 2384185791015625ULL, 11920928955078125ULL, 59604644775390625ULL,
    298023223876953125ULL, 1490116119384765625ULL, 7450580596923828125ULL,
};

constexpr std::uint64_t kInf = 0x7FF0000000000000ULL;
constexpr std::uint64_t kSign = 0x8000000000000000ULL;

using u128 = unsigned __int128;

bool bit(u128 v, int n) { return ((v >> n) & 1) != 0; }

// Normalises m so that its top bit is set; returns the shift.
int normalise(std::uint64_t& m) {
    int shift = 0;
    // A zero would loop forever; decimal_to_double returns for zero digits before it calls this.
    while (!(m & kSign)) {
        m <<= 1;
        ++shift;
    }
    return shift;
}

// 64 x 64 multiplication rounded back to 64 bits (the rounding rule: the
// first dropped bit set and either of the next two or the last kept bit set).
Pow mul_round64(Pow a, Pow b) {
    u128 p = static_cast<u128>(a.m) * b.m;
    int e = a.e + b.e;
    // Two mantissas in [1, 2) give a product in [1, 4). From 2 up, bit 127 is set and the exponent
    // grows by one; below 2, the shift brings the top bit back into place.
    if (bit(p, 127)) ++e;
    else p <<= 1;
    std::uint64_t m = static_cast<std::uint64_t>(p >> 64);
    if (bit(p, 63) && (bit(p, 62) || bit(p, 61) || bit(p, 64))) {
        ++m;
        // Rounding up an all-ones mantissa wraps to 0, which stands for the next power of two.
        if (m == 0) {
            m = kSign;
            ++e;
        }
    }
    return {m, e};
}

// Converts 17 digit characters with total decimal exponent t (the exponent
// of the first digit) into double bits.
std::uint64_t decimal_to_double(const char* digits, int t, int* status) {
    if (t >= 309) {
        *status = 1230;
        return kInf;
    }
    if (t < -324) {
        *status = 1240;
        return 0;
    }
    int nd = 17;
    int dropped = 0;
    // Trailing zeros are dropped to keep the power of ten small and often exact. For 15 the digits
    // are "15" and fifteen zeros with t = 1: n becomes 15, dropped 15, and s = 1 - 16 + 15 = 0.
    while (nd > 1 && digits[nd - 1] == '0') {
        --nd;
        ++dropped;
    }
    std::uint64_t n = 0;
    for (int i = 0; i < nd; ++i) n = n * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    if (n == 0) return 0;
    int s = t - 16 + dropped;
    int shift = normalise(n);
    Pow num{n, 63 - shift};

    Pow p10;
    int q, r;
    bool unit = false;
    if (s >= 0) {
        q = s / 27;
        r = s % 27;
        p10 = kPosPow[q];
        unit = q == 0;
    } else {
        q = (-s) / 27;
        r = (-s) % 27;
        // A negative power goes down to the next multiple of 27 and back up by a positive
        // remainder. For s = -5, q is 0 and r becomes 22: 10^-27 * 10^22. If r is 0, q is at least
        // 1, so q - 1 is a valid index.
        if (r == 0) p10 = kNegPow[q - 1];
        else {
            p10 = kNegPow[q];
            r = 27 - r;
        }
    }
    if (r != 0) {
        std::uint64_t m5 = kPow5[r];
        int sh = normalise(m5);
        Pow pr{m5, r + 63 - sh};
        // Without a table factor the power of five is used directly, which saves a rounding.
        p10 = unit ? pr : mul_round64(pr, p10);
    }

    u128 p = static_cast<u128>(num.m) * p10.m;
    int e = num.e + p10.e;
    if (bit(p, 127)) ++e;
    else p <<= 1;
    // Keep 72 bits with a sticky bit.
    if (p & ((static_cast<u128>(1) << 66) - 1)) p |= static_cast<u128>(1) << 66;
    int biased = e + 1023;
    // Too small for a normal double: the significand is shifted right until the exponent is that
    // of the subnormals, and shifted-out ones are kept in bit 56 for the rounding. More than 52
    // shifts means a value below 2^-1074, which becomes 0 with status 1240.
    if (biased <= 0) {
        int need = 1 - biased;
        if (need > 52) {
            *status = 1240;
            return 0;
        }
        for (int i = 0; i < need; ++i) {
            bool low = bit(p, 56);
            p >>= 1;
            if (low) p |= static_cast<u128>(1) << 56;
        }
        biased = 0;
    }
    std::uint64_t m = static_cast<std::uint64_t>(p >> 75);
    if (bit(p, 74) && (bit(p, 73) || bit(p, 72) || bit(p, 75))) {
        ++m;
        // Rounding can carry into the next exponent. A subnormal that reaches 2^52 becomes the
        // smallest normal number; a normal one that reaches 2^53 is halved and its exponent
        // raised.
        if (biased == 0) {
            if (m >= (1ULL << 52)) biased = 1;
        } else if (m == (1ULL << 53)) {
            m >>= 1;
            ++biased;
        }
    }
    // The early test on t lets 10^308 through, so a value such as 1.8e308 is caught here.
    if (biased > 2046) {
        *status = 1230;
        return kInf;
    }
    return (static_cast<std::uint64_t>(biased) << 52) | (m & ((1ULL << 52) - 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An optional fraction and exponent behind digits; returns the end and
// whether they make the constant floating.
const char* fraction_exp(const char* p, bool* floating) {
    *floating = false;
    if (*p == '.') {
        *floating = true;
        ++p;
        while (is_digit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // An exponent mark without digits is not consumed: "1e+" stays the integer 1, and the e
        // begins the next token.
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            *floating = true;
            p = q;
        }
    }
    return p;
}

} // namespace

// Takes hexadecimal, octal or decimal from the prefix and stops at the first character that is no
// digit of that base. On overflow it sets status 1100, keeps the low 32 bits and reads on, so end
// still lies behind the whole number: 4294967296 gives 0.
std::uint32_t lx_strtol(const char* text, const char** end, int* status) {
    const char* p = text;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    while (*p == '0') ++p;
    std::uint32_t v = 0;
    for (;;) {
        unsigned d;
        char c = *p;
        if (is_digit(c)) d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else break;
        if (d >= base) break;
        std::uint64_t next = static_cast<std::uint64_t>(v) * base + d;
        if (next > 0xFFFFFFFFULL) *status = 1100;
        v = static_cast<std::uint32_t>(next);
        ++p;
    }
    if (end) *end = p;
    return v;
}

std::uint64_t lx_strtod(const char* text, const char** end, int* status, bool* is_float, bool* is_long) {
    const char* p = text;
    *is_float = false;
    *is_long = false;
    std::uint64_t sign = 0;
    if (*p == '+') ++p;
    else if (*p == '-') {
        sign = kSign;
        ++p;
    }
    while (*p == '0') ++p;
    char digits[18];
    int nd = 0;
    // Tracks the power of ten of the first significant digit. "123.45" ends with 2; "0.00123"
    // starts from -1 and loses one for each of two zeros, giving -3. Leading zeros do not use up
    // the 17 digits.
    int dexp = -1;
    bool too_many = false;
    auto take = [&](char c) {
        if (nd < 17) digits[nd++] = c;
        else too_many = true;
    };
    while (is_digit(*p)) {
        take(*p);
        ++dexp;
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) {
            if (nd == 0 && *p == '0') --dexp;
            else take(*p);
            ++p;
        }
    }
    int exp_status = 0;
    int ev = 0;
    if ((*p == 'e' || *p == 'E') && (is_digit(p[1]) || ((p[1] == '+' || p[1] == '-') && is_digit(p[2])))) {
        ++p;
        bool neg = false;
        if (*p == '+') ++p;
        else if (*p == '-') {
            neg = true;
            ++p;
        }
        while (*p == '0') ++p;
        int count = 0;
        while (is_digit(*p)) {
            // After leading zeros three exponent digits are kept, so ev cannot overflow. A fourth
            // settles the outcome by the exponent's sign, while the remaining digits are still
            // consumed.
            if (count < 3) ev = ev * 10 + (*p - '0');
            else exp_status = neg ? 1240 : 1100;
            ++count;
            ++p;
        }
        if (neg) ev = -ev;
    }
    if (*p == 'f' || *p == 'F') {
        *is_float = true;
        ++p;
    } else if (*p == 'l' || *p == 'L') {
        *is_long = true;
        ++p;
    }
    // Set before the error returns, so the caller can continue behind the literal even when its
    // value is unusable.
    if (end) *end = p;
    // No significant digit means zero, whatever the exponent: "0e9999" is 0 without an error.
    if (nd == 0) return sign;
    if (too_many) {
        *status = 1202;
        return sign | kInf;
    }
    if (exp_status == 1100) {
        *status = 1100;
        return sign | kInf;
    }
    if (exp_status == 1240) {
        *status = 1240;
        return sign;
    }
    int t = ev + dexp;
    if (t >= 1000) {
        *status = 1206;
        return sign | kInf;
    }
    if (t < -999) {
        *status = 1240;
        return sign;
    }
    while (nd < 17) digits[nd++] = '0';
    std::uint64_t v = decimal_to_double(digits, t, status);
    return sign | v;
}

// Expects p at a digit or a point and returns the position behind the constant, suffix included.
// With quiet set the token is filled in the same way, but no message is given.
char* lx_number(FeRun& fe, char* p, Wd& w, bool quiet) {
    const char* q = p;
    bool floating = false;
    bool decimal = false;
    const char* int_end = nullptr;
    if (*q == '.') {
        q = fraction_exp(q, &floating);
    } else if (*q == '0') {
        while (*q == '0') ++q;
        if (*q == 'x' || *q == 'X') {
            if (is_hex(q[1])) {
                ++q;
                while (is_hex(*q)) ++q;
            }
            // "0x" without digits is the constant 0; the x starts the next token.
            int_end = q;
        } else if (is_digit(*q)) {
            while (*q >= '0' && *q <= '7') ++q;
            // A leading 0 does not settle the base until the whole digit run is seen. "0189.5" is
            // the decimal 189.5, while "0189" alone is octal 01, and 89 is left for the next
            // token.
            const char* first89 = q;
            while (is_digit(*q)) ++q;
            const char* e = fraction_exp(q, &floating);
            if (floating) q = e;
            else int_end = first89;
        } else {
            const char* e = fraction_exp(q, &floating);
            if (floating) q = e;
            else int_end = q;
        }
    } else {
        decimal = true;
        while (is_digit(*q)) ++q;
        const char* e = fraction_exp(q, &floating);
        if (floating) q = e;
        else int_end = q;
    }
    w.stac = 0x01;
    if (floating) {
        int status = 0;
        bool is_float, is_long;
        const char* end;
        std::uint64_t d = lx_strtod(p, &end, &status, &is_float, &is_long);
        w.conc = 1;
        if (is_float) {
            w.codc = 40;
            int fs = 0;
            w.fvalue = tf_double_to_float(d, &fs);
            if (fs == 2) status = 1210;
            else if (fs == 3 && status == 0) status = 1220;
        } else {
            w.codc = is_long ? 56 : 48;
            w.dvalue = d;
        }
        if (!quiet) {
            if (status == 1100 || status == 1206 || status == 1210 || status == 1230) report_msg(fe, w.file, w.line, 1012, nullptr);
            else if (status == 1220 || status == 1240) report_msg(fe, w.file, w.line, 1015, nullptr);
            else if (status == 1202) report_msg(fe, w.file, w.line, 2406, nullptr);
        }
        // Takes the end from lx_strtod, not the scan above, because the scan stops before an f or
        // l suffix.
        return const_cast<char*>(end);
    }
    // Integer constant.
    std::string digits(p, static_cast<std::size_t>(int_end - p));
    int status = 0;
    // Works on a copy cut at int_end, so that for "0x" without digits it sees just "0" and not a
    // hexadecimal prefix.
    std::uint32_t v = lx_strtol(digits.c_str(), nullptr, &status);
    const char* s = int_end;
    bool has_u = false, has_l = false, u_then_l = false, l_then_u = false;
    for (int i = 0; i < 2; ++i) {
        if ((*s == 'u' || *s == 'U') && !has_u) {
            has_u = true;
            if (has_l) l_then_u = true;
            ++s;
        } else if ((*s == 'l' || *s == 'L') && !has_l) {
            has_l = true;
            if (has_u) u_then_l = true;
            ++s;
        }
    }
    // Without a suffix the type depends on size and base: 32767 gets 16, decimal 40000 gets 24,
    // the same value as 0x9C40 gets 20, and from 0x80000000 up it is 28 in any base.
    std::uint8_t type = 16;
    if (v & 0x80000000u) type = 28;
    else if (v > 0x7FFF) type = decimal ? 24 : (v < 0x10000 ? 20 : 24);
    // Suffixes replace that choice: 5u gets 20, 70000u gets 28, 5L gets 24, and u with l in either
    // order gets 28. A repeated letter, as in 5LL, is left for the next token.
    bool first_l = has_l && !u_then_l;
    if (first_l) {
        if (l_then_u) type = 28;
        else type = (v & 0x80000000u) ? 28 : 24;
    } else if (has_u) {
        if (u_then_l) type = 28;
        else type = (v > 0xFFFF || (v & 0x80000000u)) ? 28 : 20;
    }
    w.conc = 2;
    w.codc = type;
    // Keeps the bit pattern: 0xFFFFFFFF is stored as -1, and codc 28 tells it from a negative
    // number.
    w.value = static_cast<std::int32_t>(v);
    if (status == 1100 && !quiet) report_msg(fe, w.file, w.line, 1013, nullptr);
    return const_cast<char*>(s);
}

} // namespace front
