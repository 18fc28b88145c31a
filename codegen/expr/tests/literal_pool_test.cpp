// Constants that cannot be immediates (fixture K, intermediate files
// kept): each value gets one labelled location in its section's pool,
// written after the unit as .DATA words or longs, a double's high word
// first; a float and a long of one bit pattern share their location.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

TEST(ExprLiteralPool, LongOnTheBaseCoreComesFromThePool) {
    fixk::Fixture k;
    k.keep("V10", "long f(void) { return 100000L; }\n");
    qztest::Bytes ilg = k.kept("t.ilg");
    ASSERT_FALSE(ilg.empty()) << k.text();
    EXPECT_EQ(fixk::Fixture::occurrences(ilg, "f2 01 00 00 00 02 00 00 00 01 00 00 00 00 86 a0 00 00"), 1);

    k.keep("V20XN", "long f(void) { return 100000L; }\n");
    ilg = k.kept("t.ilg");
    ASSERT_FALSE(ilg.empty()) << k.text();
    EXPECT_EQ(fixk::Fixture::occurrences(ilg, "f2 01 00 00 00 02 00 00 00 01 00 00 00 00 86 a0 00 00"), 0);
    EXPECT_TRUE(k.has("MOV\\.L +#100000,ER0")) << k.text();
}

TEST(ExprLiteralPool, FloatAndLongOfOnePatternShareALocation) {
    fixk::Fixture k;
    k.keep("V10", "float f(void) { return 1.0f; } long g(void) { return 0x3F800000L; }\n");
    qztest::Bytes ilg = k.kept("t.ilg");
    ASSERT_FALSE(ilg.empty()) << k.text();
    EXPECT_EQ(fixk::Fixture::occurrences(ilg, "f2 01 00 00 00 02 00 00 3f 80 00 00 00 00 00 00 00 00"), 1);
}

TEST(ExprLiteralPool, DoublesAreWrittenHighWordFirst) {
    fixk::Fixture k;
    k.keep("V20XN", "double a(void) { return 2.5; } double b(void) { return 2.5; }\n");
    qztest::Bytes ilg = k.kept("t.ilg");
    ASSERT_FALSE(ilg.empty()) << k.text();
    EXPECT_EQ(fixk::Fixture::occurrences(ilg, "f2 02 00 00 00 02 40 04 00 00 00 00 00 00 00 00 00 00"), 1);

    k.keep("V10", "double f(void) { return 0.75; }\n");
    ilg = k.kept("t.ilg");
    ASSERT_FALSE(ilg.empty()) << k.text();
    EXPECT_EQ(fixk::Fixture::occurrences(ilg, "f2 01 00 00 00 04 00 00 3f e8 00 00 00 00 00 00 00 00 00 00 "
                                              "00 00 00 00 00 00 00 00 00 00"),
              1);
}

} // namespace
