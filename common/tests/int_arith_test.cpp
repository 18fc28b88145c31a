// The target's 32-bit integer arithmetic.
#include "cm_test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks helpers that take 32-bit operands by pointer, store the result through a third pointer
// and return a status. The signed two-operand helpers share one signature, so a table of function
// pointers and one loop cover them, while the unsigned and unary ones are called directly.
// Overflow wraps with status 0, and a zero divisor gives status 6 with a result of 0.
struct SCase {
    int (*op)(const std::int32_t*, const std::int32_t*, std::int32_t*);
    std::int32_t a, b;
    std::uint32_t expected;
    int status;
    const char* what;
};

TEST(IntArith, SignedTable) {
    // Results are written as unsigned bit patterns: 7 / -2 truncates to -3, which is 0xFFFFFFFD.
    // Shift counts outside 0 to 31 have a fixed outcome here: a right shift leaves only sign bits,
    // a left shift leaves 0.
    const SCase cases[] = {
        {ci_div_signed, 7, -2, 0xFFFFFFFDu, 0, "7 / -2"},
        {ci_mod_signed, 7, -2, 1, 0, "7 % -2"},
        {ci_mod_signed, -7, 2, 0xFFFFFFFFu, 0, "-7 % 2"},
        {ci_div_signed, 5, 0, 0, 6, "/ 0"},
        {ci_mod_signed, 5, 0, 0, 6, "% 0"},
        {ci_div_signed, INT32_MIN, -1, 0x80000000u, 0, "MIN / -1"},
        {ci_mod_signed, INT32_MIN, -1, 0, 0, "MIN % -1"},
        {ci_add_signed, INT32_MAX, 1, 0x80000000u, 0, "MAX + 1"},
        {ci_sub_signed, INT32_MIN, 1, 0x7FFFFFFFu, 0, "MIN - 1"},
        {ci_mul_signed, 0x10000, 0x10000, 0, 0, "2^16 * 2^16"},
        {ci_mul_signed, -3, 7, 0xFFFFFFEBu, 0, "-3 * 7"},
        {ci_lt_signed, -1, 0, 1, 0, "-1 < 0"},
        {ci_ge_signed, -1, 0, 0, 0, "-1 >= 0"},
        {ci_shr_signed, -8, 32, 0xFFFFFFFFu, 0, "-8 >> 32"},
        {ci_shr_signed, -8, -1, 0xFFFFFFFFu, 0, "-8 >> -1"},
        {ci_shr_signed, 8, 32, 0, 0, "8 >> 32"},
        {ci_shr_signed, -8, 1, 0xFFFFFFFCu, 0, "-8 >> 1"},
        {ci_shl_signed, 1, 32, 0, 0, "1 << 32"},
        {ci_shl_signed, 1, -1, 0, 0, "1 << -1"},
        {ci_shl_signed, 1, 31, 0x80000000u, 0, "1 << 31"},
        {ci_xor_signed, 0x0F, 0xFF, 0xF0, 0, "xor"},
    };
    for (const SCase& c : cases) {
        // Starts non-zero so that a row expecting 0 fails if the helper leaves the result
        // unwritten, also with status 6.
        std::int32_t r = 12345;
        EXPECT_EQ(c.op(&c.a, &c.b, &r), c.status) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(r), c.expected) << c.what;
    }
}

TEST(IntArith, UnsignedAndUnary) {
    std::uint32_t a = 0xFFFFFFFFu, b = 2, r = 0;
    EXPECT_EQ(ci_div_unsigned(&a, &b, &r), 0);
    EXPECT_EQ(r, 0x7FFFFFFFu);
    std::uint32_t zero = 0;
    EXPECT_EQ(ci_mod_unsigned(&a, &zero, &r), 6);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(ci_div_unsigned(&a, &zero, &r), 6);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(ci_lt_unsigned(&a, &zero, &r), 0);
    EXPECT_EQ(r, 0u);
    std::uint32_t big = 32, neg1 = 0xFFFFFFFFu, v = 0x80000000u;
    ci_shr_unsigned(&v, &big, &r);
    EXPECT_EQ(r, 0u);
    ci_shl_unsigned(&v, &neg1, &r);
    EXPECT_EQ(r, 0u);
    // +2^31 does not fit, so negating the minimum wraps to itself.
    std::int32_t s = INT32_MIN, sr = 0;
    ci_neg_signed(&s, &sr);
    EXPECT_EQ(sr, INT32_MIN);
    ci_lnot_signed(&s, &sr);
    EXPECT_EQ(sr, 0);
    ci_not_unsigned(&zero, &r);
    EXPECT_EQ(r, 0xFFFFFFFFu);
}

} // namespace
