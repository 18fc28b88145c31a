// Numeric literals: integer typing, suffixes, overflow, and the floating
// conversion's own results.
#include "front/tests/lex_fixture.h"

#include <gtest/gtest.h>

using lexfix::lex;

namespace {

// The tests lex one short line at a time and compare the resulting tokens and messages with fixed
// values. The two case tables pair a literal's text with its type code and its value, and the
// loops name the text in each failure. Integers are compared through the token's value, floating
// literals by bit pattern, so a result that is off by one unit in the last place fails.
struct IntCase {
    const char* text;
    std::uint8_t type;
    std::uint32_t value;
};

TEST(Numbers, IntegerTypes) {
    const IntCase cases[] = {
        {"32767", 16, 32767},       {"32768", 24, 32768},        {"0x8000", 20, 0x8000},
        {"0xFFFF", 20, 0xFFFF},     {"0x10000", 24, 0x10000},    {"4294967295", 28, 0xFFFFFFFF},
        {"65535u", 20, 65535},      {"65536u", 28, 65536},       {"1L", 24, 1},
        {"0xFFFFFFFFL", 28, 0xFFFFFFFF}, {"0", 16, 0},           {"017", 16, 15},
        {"1lu", 28, 1},             {"1UL", 28, 1},              {"0100000", 20, 0x8000},
    };
    // The type code depends on base and suffix as well as size: decimal 32768 gives 24, while the
    // same value written 0x8000 or 0100000 gives 20.
    for (const IntCase& c : cases) {
        auto r = lex(std::string(c.text) + "\n");
        ASSERT_EQ(r.tokens.size(), 1u) << c.text;
        EXPECT_EQ(r.tokens[0].conc, 2) << c.text;
        EXPECT_EQ(r.tokens[0].codc, c.type) << c.text;
        EXPECT_EQ(static_cast<std::uint32_t>(r.tokens[0].value), c.value) << c.text;
        EXPECT_TRUE(r.msgs.empty()) << c.text;
    }
}

TEST(Numbers, Overflow) {
    auto r = lex("4294967296\n");
    ASSERT_EQ(r.tokens.size(), 1u);
    // The literal is 2 to the 32nd, one above the largest accepted value. It still yields one
    // token, with value 0, so the parser has something to go on with.
    EXPECT_EQ(r.tokens[0].value, 0);
    ASSERT_EQ(r.msgs.size(), 1u);
    EXPECT_EQ(r.msgs[0].number, 1013);
    // Quiet in #if: no message.
    auto q = lex("#if 4294967296\n#endif\nint x;\n");
    EXPECT_TRUE(q.msgs.empty());
}

TEST(Numbers, SplitForms) {
    // A prefix or exponent without digits ends the number early and the rest is lexed anew. In 08
    // the 8 is no octal digit, so it becomes a second number, but the point in 08.5 makes the
    // whole text decimal 8.5.
    EXPECT_EQ(lex("0x\n").texts(), "0 x");
    EXPECT_EQ(lex("08\n").texts(), "0 8");
    EXPECT_EQ(lex("1e\n").texts(), "1 e");
    auto r = lex("08.5\n");
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.tokens[0].codc, 48);
    EXPECT_EQ(r.tokens[0].dvalue, 0x4021000000000000ULL);
}

// For type 40 bits holds a 32-bit pattern, for the other types a 64-bit one. A message of 0 means
// that none may appear.
struct FloatCase {
    const char* text;
    std::uint8_t type;
    std::uint64_t bits;
    int message;
};

TEST(Numbers, Floating) {
    const FloatCase cases[] = {
        {"1.5f", 40, 0x3FC00000, 0},
        {"0.1", 48, 0x3FB999999999999AULL, 0},
        {"1e23", 48, 0x44B52D02C7E14AF6ULL, 0},
        {"1.5", 48, 0x3FF8000000000000ULL, 0},
        {"3.14159", 48, 0x400921F9F01B866EULL, 0},
        {"1e22", 48, 0x4480F0CF064DD592ULL, 0},
        {"1e-100", 48, 0x2B2BFF2EE48E0530ULL, 0},
        {"1e309", 48, 0x7FF0000000000000ULL, 1012},
        {"1e-400", 48, 0, 1015},
        {"123456789012345678.0", 48, 0x7FF0000000000000ULL, 2406},
        {"1.0L", 56, 0x3FF0000000000000ULL, 0},
        {"3.4e39f", 40, 0x7F800000, 1012},
        {".5", 48, 0x3FE0000000000000ULL, 0},
        {"1.", 48, 0x3FF0000000000000ULL, 0},
        {"2.2250738585072014e-308", 48, 0x0010000000000000ULL, 0},
        {"5e-324", 48, 0x0000000000000001ULL, 0},
        // The conversion needs more than 52 subnormal shifts here: zero.
        {"4.9e-324", 48, 0, 1015},
        {"1.7976931348623157e308", 48, 0x7FEFFFFFFFFFFFFFULL, 0},
    };
    for (const FloatCase& c : cases) {
        auto r = lex(std::string(c.text) + "\n");
        ASSERT_EQ(r.tokens.size(), 1u) << c.text;
        EXPECT_EQ(r.tokens[0].conc, 1) << c.text;
        EXPECT_EQ(r.tokens[0].codc, c.type) << c.text;
        // Type 40 is read from fvalue; 48 and 56 both use dvalue, so 1.0L has the same bits as a
        // double 1.0.
        if (c.type == 40) EXPECT_EQ(r.tokens[0].fvalue, c.bits) << c.text;
        else EXPECT_EQ(r.tokens[0].dvalue, c.bits) << std::hex << c.text << " " << r.tokens[0].dvalue;
        if (c.message) {
            ASSERT_EQ(r.msgs.size(), 1u) << c.text;
            EXPECT_EQ(r.msgs[0].number, c.message) << c.text;
        } else {
            EXPECT_TRUE(r.msgs.empty()) << c.text;
        }
    }
}

} // namespace
