// The target's IEEE arithmetic: special cases, rounding, conversions and
// comparisons, and a large comparison with the host's IEEE results.
#include "cm_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace {

using u32 = std::uint32_t;

// One call of a two-operand routine: operands and result are passed by address as bit patterns,
// and the return value is a status. In the table 0 is a normal result, 1 an invalid operation or
// NaN, 2 overflow, 3 underflow to zero and 4 division of a finite non-zero value by zero.
struct Case {
    int (*op)(const u32*, const u32*, u32*);
    u32 a, b, expected;
    int status;
    const char* what;
};

TEST(FloatSingle, SpecialCasesAndRounding) {
    // The tie cases add 2^-24, half the last place of 1.0: 0x3F800000 is even and stays,
    // 0x3F800001 goes up to 0x3F800002. The smallest normal number over 2^30 is 2^-156, below the
    // smallest denormal 2^-149, so it becomes 0. Invalid operations give the one pattern
    // 0x7F800001, whatever NaN came in.
    const Case cases[] = {
        {sf_add_single, 0x3F800000, 0xBF800000, 0x00000000, 0, "1 + -1"},
        {sf_add_single, 0x80000000, 0x80000000, 0x80000000, 0, "-0 + -0"},
        {sf_add_single, 0x80000000, 0x00000000, 0x00000000, 0, "-0 + +0"},
        {sf_div_single, 0x3F800000, 0x00000000, 0x7F800000, 4, "1 / 0"},
        {sf_div_single, 0xBF800000, 0x00000000, 0xFF800000, 4, "-1 / 0"},
        {sf_div_single, 0x00000000, 0x00000000, 0x7F800001, 1, "0 / 0"},
        {sf_sub_single, 0x7F800000, 0x7F800000, 0x7F800001, 1, "inf - inf"},
        {sf_add_single, 0x7F800000, 0x7F800000, 0x7F800000, 0, "inf + inf"},
        {sf_mul_single, 0x00000000, 0x7F800000, 0x7F800001, 1, "0 * inf"},
        {sf_mul_single, 0x7F7FFFFF, 0x40000000, 0x7F800000, 2, "max * 2"},
        {sf_div_single, 0x00800000, 0x4E800000, 0x00000000, 3, "min normal / 2^30"},
        {sf_add_single, 0x00000001, 0x00000001, 0x00000002, 0, "denormal + denormal"},
        {sf_add_single, 0x3F800000, 0x33800000, 0x3F800000, 0, "tie to even, down"},
        {sf_add_single, 0x3F800001, 0x33800000, 0x3F800002, 0, "tie to even, up"},
        {sf_div_single, 0x3F800000, 0x40400000, 0x3EAAAAAB, 0, "1 / 3"},
        {sf_div_single, 0x7F800000, 0x00000000, 0x7F800000, 0, "inf / 0"},
        {sf_div_single, 0x3F800000, 0x7F800000, 0x00000000, 0, "1 / inf"},
        {sf_add_single, 0x7FC00000, 0x3F800000, 0x7F800001, 1, "NaN + 1"},
        {sf_add_single, 0x3F800000, 0x00000000, 0x3F800000, 0, "1 + 0"},
        {sf_mul_single, 0xBF800000, 0x00000000, 0x80000000, 0, "-1 * 0"},
    };
    for (const Case& c : cases) {
        // The odd start value makes a routine that leaves its result unwritten fail the
        // comparison.
        u32 r = 0x12345678;
        EXPECT_EQ(c.op(&c.a, &c.b, &r), c.status) << c.what;
        EXPECT_EQ(r, c.expected) << std::hex << c.what << " got " << r;
    }
}

TEST(FloatDouble, Basics) {
    // A double is two words with the high one first: 0.5 + 0.25 is 0.75, or 0x3FE80000 and 0.
    const u32 half[2] = {0x3FE00000, 0}, quarter[2] = {0x3FD00000, 0};
    u32 r[2];
    EXPECT_EQ(sf_add_double(half, quarter, r), 0);
    EXPECT_EQ(r[0], 0x3FE80000u);
    EXPECT_EQ(r[1], 0u);
    const u32 one[2] = {0x3FF00000, 0}, three[2] = {0x40080000, 0};
    EXPECT_EQ(sf_div_double(one, three, r), 0);
    EXPECT_EQ(r[0], 0x3FD55555u);
    EXPECT_EQ(r[1], 0x55555555u);
    EXPECT_EQ(sf_sub_double(one, one, r), 0);
    EXPECT_EQ(r[0], 0u);
    const u32 zero[2] = {0, 0};
    // The double NaN follows the single one: all exponent bits and the lowest fraction bit, here
    // in the second word.
    EXPECT_EQ(sf_div_double(zero, zero, r), 1);
    EXPECT_EQ(r[0], 0x7FF00000u);
    EXPECT_EQ(r[1], 1u);
}

TEST(FloatConvert, IntegersAndFormats) {
    // 16777217 is 2^24 + 1 and needs 25 bits, one more than a single holds. The tie goes to the
    // even 2^24, and status 5 reports the lost bit.
    std::int32_t s = 16777217;
    u32 f = 0;
    EXPECT_EQ(sf_signed_to_single(&s, &f), 5);
    EXPECT_EQ(f, 0x4B800000u);
    s = -3;
    EXPECT_EQ(sf_signed_to_single(&s, &f), 0);
    EXPECT_EQ(f, 0xC0400000u);
    u32 u = 0xFFFFFFFFu, d[2];
    // A double has 53 bits of precision, so 2^32 - 1 converts exactly and the status is 0.
    EXPECT_EQ(sf_unsigned_to_double(&u, d), 0);
    EXPECT_EQ(d[0], 0x41EFFFFFu);
    EXPECT_EQ(d[1], 0xFFE00000u);
    s = 0;
    EXPECT_EQ(sf_signed_to_double(&s, d), 0);
    EXPECT_EQ(d[0], 0u);

    // Conversion to an integer cuts the fraction off, so 7.5 gives 7. Values beyond the range keep
    // their low 32 bits and are not clamped: 2^31 gives 0x80000000, and 2^55 gives 0, both with
    // status 0. Infinity and NaN give 0 with status 1.
    struct ToInt {
        u32 in, out;
        int status;
    } const to_int[] = {
        {0x4F000000, 0x80000000, 0}, {0x4F7FFFFF, 0xFFFFFF00, 0}, {0x5B000000, 0, 0},
        {0x3F000000, 0, 0},          {0x7F800000, 0, 1},          {0x7FC00000, 0, 1},
        {0xC0400000, 0xFFFFFFFD, 0}, {0x40F00000, 7, 0},
    };
    for (const ToInt& c : to_int) {
        std::int32_t r = 99;
        EXPECT_EQ(sf_single_to_signed(&c.in, &r), c.status) << std::hex << c.in;
        EXPECT_EQ(static_cast<u32>(r), c.out) << std::hex << c.in;
    }
    const u32 dd[2] = {0xC0200000, 0};  // -8.0
    std::int32_t r = 0;
    EXPECT_EQ(sf_double_to_signed(dd, &r), 0);
    EXPECT_EQ(r, -8);

    u32 nan = 0x7FC00000;
    // Widening replaces the NaN by the standard pattern. Negation, tested at the end, hands a NaN
    // back bit for bit, without turning its sign.
    EXPECT_EQ(sf_single_to_double(&nan, d), 1);
    EXPECT_EQ(d[0], 0x7FF00000u);
    EXPECT_EQ(d[1], 1u);
    const u32 big[2] = {0x7E37E43C, 0x8800759C};    // 1e300
    const u32 tiny[2] = {0x01A56E1F, 0xC2F8F359};   // 1e-300
    // 1e300 is beyond the range of a single and becomes infinity with status 2; 1e-300 becomes 0
    // with status 3.
    EXPECT_EQ(sf_double_to_single(big, &f), 2);
    EXPECT_EQ(f, 0x7F800000u);
    EXPECT_EQ(sf_double_to_single(tiny, &f), 3);
    EXPECT_EQ(f, 0u);
    u32 n2 = 0x7FC00001, rn = 0;
    EXPECT_EQ(sf_neg_single(&n2, &rn), 1);
    EXPECT_EQ(rn, 0x7FC00001u);
}

TEST(FloatCompare, NaNRules) {
    u32 nan = 0x7FC00000, one = 0x3F800000, pz = 0, nz = 0x80000000;
    std::int32_t r = 7;
    // An ordering test with a NaN reports status 1 and answers 0. Equality and inequality take a
    // NaN as a normal operand: status 0, with NaN unequal even to itself.
    EXPECT_EQ(sf_lt_single(&nan, &one, &r), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sf_eq_single(&nan, &nan, &r), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sf_ne_single(&nan, &one, &r), 0);
    EXPECT_EQ(r, 1);
    // The two zeros differ in their bits but compare equal, so a plain comparison of words would
    // be wrong here. For the same reason the logical not of -0 is 1.
    EXPECT_EQ(sf_eq_single(&pz, &nz, &r), 0);
    EXPECT_EQ(r, 1);
    u32 m1 = 0xBF800000;
    EXPECT_EQ(sf_lt_single(&m1, &one, &r), 0);
    EXPECT_EQ(r, 1);
    // This routine returns its answer directly and not through a pointer: 2 when the first operand
    // is the greater, as with 1 and -1.
    EXPECT_EQ(sf_compare_single(&one, &m1), 2);
    const u32 da[2] = {0xBFF00000, 0}, db[2] = {0x3FF00000, 0};
    EXPECT_EQ(sf_ge_double(da, db, &r), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sf_lnot_single(&nz, &r), 0);
    EXPECT_EQ(r, 1);
}

// Operands of every class: normal, denormal, near overflow, small integers.
u32 random_single(std::mt19937& g) {
    std::uniform_int_distribution<u32> any;
    u32 bits = any(g);
    // A second draw picks the class, so denormals and huge values turn up in about a quarter of
    // the operands each. The last class leaves the bits as drawn.
    switch (any(g) % 4) {
    case 0: bits &= 0x807FFFFFu; break;                            // denormal
    case 1: bits = (bits & 0x807FFFFFu) | (0xFDu << 23); break;    // near overflow
    // The mask keeps the lowest exponent bit, so the exponent is 0x7E or 0x7F and the size lies
    // from 0.5 to just under 2. Sums and differences of such values often cancel.
    case 2: bits = (bits & 0x80FFFFFFu) | (0x7Eu << 23); break;   // around 1
    default: break;
    }
    // Clearing bit 30 turns exponent 0xFF into 0x7F, so an infinity or NaN becomes a number from 1
    // to just under 2.
    if (((bits >> 23) & 0xFF) == 0xFF) bits &= 0xBFFFFFFFu;  // keep finite
    return bits;
}

std::uint64_t random_double(std::mt19937_64& g) {
    std::uniform_int_distribution<std::uint64_t> any;
    std::uint64_t bits = any(g);
    // The same classes in the double's layout: exponent 0x7FD is near overflow, and 0x3FE or 0x3FF
    // gives sizes from 0.5 to just under 2.
    switch (any(g) % 4) {
    case 0: bits &= 0x800FFFFFFFFFFFFFull; break;
    case 1: bits = (bits & 0x800FFFFFFFFFFFFFull) | (0x7FDull << 52); break;
    case 2: bits = (bits & 0x801FFFFFFFFFFFFFull) | (0x3FEull << 52); break;
    default: break;
    }
    if (((bits >> 52) & 0x7FF) == 0x7FF) bits &= 0xBFFFFFFFFFFFFFFFull;
    return bits;
}

// The fraction must be non-zero as well, since infinity has the same exponent bits.
bool is_nan32(u32 b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu); }
bool is_nan64(std::uint64_t b) {
    return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (b & 0xFFFFFFFFFFFFFull);
}

TEST(FloatSample, SingleMatchesHostIeee) {
    // The fixed seed gives the same operands on each run, so a reported failure can be repeated.
    std::mt19937 g(12345);
    int (*ops[])(const u32*, const u32*, u32*) = {sf_add_single, sf_sub_single, sf_mul_single, sf_div_single};
    for (int i = 0; i < 200000; ++i) {
        u32 a = random_single(g), b = random_single(g);
        int k = i % 4;
        float fa = std::bit_cast<float>(a), fb = std::bit_cast<float>(b);
        // Storing through a volatile float drops any extra precision the host kept while
        // computing, so the expected value is rounded to single.
        volatile float fr = k == 0 ? fa + fb : k == 1 ? fa - fb : k == 2 ? fa * fb : fa / fb;
        u32 expected = std::bit_cast<u32>(static_cast<float>(fr));
        u32 got = 0;
        int status = ops[k](&a, &b, &got);
        // Host and target use different NaN patterns, so being a NaN is all that is compared.
        if (is_nan32(expected)) {
            EXPECT_TRUE(is_nan32(got));
            continue;
        }
        ASSERT_EQ(got, expected) << std::hex << "op " << k << " a " << a << " b " << b;
        // A finite, non-zero result is no special case: status 0.
        if ((expected & 0x7FFFFFFFu) != 0 && (expected & 0x7F800000u) != 0x7F800000u)
            ASSERT_EQ(status, 0) << std::hex << "op " << k << " a " << a << " b " << b;
    }
}

TEST(FloatSample, DoubleMatchesHostIeee) {
    std::mt19937_64 g(54321);
    int (*ops[])(const u32*, const u32*, u32*) = {sf_add_double, sf_sub_double, sf_mul_double, sf_div_double};
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t a = random_double(g), b = random_double(g);
        int k = i % 4;
        double fa = std::bit_cast<double>(a), fb = std::bit_cast<double>(b);
        volatile double fr = k == 0 ? fa + fb : k == 1 ? fa - fb : k == 2 ? fa * fb : fa / fb;
        std::uint64_t expected = std::bit_cast<std::uint64_t>(static_cast<double>(fr));
        // The routines want the high word first, whatever the byte order of the host, so the words
        // are made by shifting and not by copying memory.
        const u32 wa[2] = {static_cast<u32>(a >> 32), static_cast<u32>(a)};
        const u32 wb[2] = {static_cast<u32>(b >> 32), static_cast<u32>(b)};
        u32 r[2];
        int status = ops[k](wa, wb, r);
        // The high word is widened before the shift; a shift by 32 in a 32-bit type would be
        // undefined.
        std::uint64_t got = (std::uint64_t{r[0]} << 32) | r[1];
        if (is_nan64(expected)) {
            EXPECT_TRUE(is_nan64(got));
            continue;
        }
        ASSERT_EQ(got, expected) << std::hex << "op " << k << " a " << a << " b " << b;
        // Zero and infinite results are left out, since overflow, underflow and division by zero
        // give them statuses other than 0.
        if ((expected & 0x7FFFFFFFFFFFFFFFull) != 0 && (expected & 0x7FF0000000000000ull) != 0x7FF0000000000000ull)
            ASSERT_EQ(status, 0) << std::hex << "op " << k << " a " << a << " b " << b;
    }
}

TEST(FloatSample, ConversionsMatchHost) {
    std::mt19937 g(777);
    for (int i = 0; i < 100000; ++i) {
        std::int32_t s = static_cast<std::int32_t>(g());
        u32 f;
        // The status is not looked at, because many of these integers do not fit a single exactly
        // and give 5. The rounded bits are what counts.
        sf_signed_to_single(&s, &f);
        ASSERT_EQ(f, std::bit_cast<u32>(static_cast<float>(s))) << s;
        u32 d[2];
        sf_signed_to_double(&s, d);
        std::uint64_t db = std::bit_cast<std::uint64_t>(static_cast<double>(s));
        ASSERT_EQ(d[0], static_cast<u32>(db >> 32));
        ASSERT_EQ(d[1], static_cast<u32>(db));
        u32 back;
        // Each 32-bit integer fits a double exactly, so going through the double rounds once and
        // must give the same single as the direct way.
        sf_double_to_single(d, &back);
        ASSERT_EQ(back, f);
    }
}

} // namespace

namespace {

TEST(MultiWord, AddSubCompareNegate) {
    // The words run from the most significant to the least. Adding 1 carries through two full
    // words and gives {1, 0, 0}; subtracting 1 borrows back through them. The return value is the
    // carry or borrow out of the first word, 0 in both cases.
    std::uint32_t a[3] = {0, 0xFFFFFFFF, 0xFFFFFFFF};
    const std::uint32_t one[3] = {0, 0, 1};
    EXPECT_EQ(sf_mw_add(a, one, 3), 0u);
    EXPECT_EQ(a[0], 1u);
    EXPECT_EQ(a[1], 0u);
    EXPECT_EQ(sf_mw_sub(a, one, 3), 0u);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[2], 0xFFFFFFFFu);
    std::uint32_t neg[2] = {0, 5};
    // Two's complement over both words: {0, 5} inverts to 0xFFFFFFFF and 0xFFFFFFFA, and adding 1
    // makes the last word 0xFFFFFFFB.
    sf_mw_negate(neg, 2);
    EXPECT_EQ(neg[0], 0xFFFFFFFFu);
    EXPECT_EQ(neg[1], 0xFFFFFFFBu);
    const std::uint32_t pos[2] = {0, 5};
    EXPECT_EQ(sf_mw_compare(neg, pos, 2), -1);  // first word signed
    EXPECT_EQ(sf_mw_compare(pos, pos, 2), 0);
    const std::uint32_t big[2] = {0, 0xFFFFFFFF};
    EXPECT_EQ(sf_mw_compare(big, pos, 2), 1);  // the rest unsigned
    std::uint32_t z[2] = {0, 0};
    // 0 - 5 needs a borrow from beyond the first word, which comes back as 1.
    std::uint32_t borrow = sf_mw_sub(z, pos, 2);
    EXPECT_EQ(borrow, 1u);
}

} // namespace
