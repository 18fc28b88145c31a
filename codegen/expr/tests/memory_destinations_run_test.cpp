// Destinations in memory whose address is not in a register when the value
// is stored, compiled by qzcc and run by the test evaluator: an element of
// a local array whose address was set aside while a run-time routine
// computed the value, and a long result returned through the caller's
// return area on the base core, filled from a widened int. main returns
// the number of the first wrong check, 0 when all held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kSource =
    "static char digits[] = \"0123456789ABCDEF\";\n"
    "char text[16];\n"
    "int used;\n"
    // buf[n++] = digits[v % base]: the element's address is formed first,
    // then $DIVUL (or the long division) needs the registers that hold it.
    "int put_num(unsigned long v, unsigned base)\n"
    "{\n"
    "    char buf[12];\n"
    "    int n = 0;\n"
    "    do {\n"
    "        buf[n++] = digits[v % base];\n"
    "        v /= base;\n"
    "    } while (v != 0 && n < 12);\n"
    "    while (n > 0)\n"
    "        text[used++] = buf[--n];\n"
    "    return used;\n"
    "}\n"
    "long widen_u(unsigned u) { return u; }\n"
    "long widen_i(int i) { return i; }\n"
    "long widen_c(unsigned char c) { return c; }\n"
    "int main(void)\n"
    "{\n"
    "    static const char want[] = \"123456789BEEF\";\n"
    "    int i;\n"
    "    if (put_num(123456789UL, 10) != 9) return 1;\n"
    "    if (put_num(0xBEEFUL, 16) != 13) return 2;\n"
    "    for (i = 0; i < 13; ++i)\n"
    "        if (text[i] != want[i]) return 3;\n"
    "    if (widen_u(65526U) != 65526L) return 4;\n"
    "    if (widen_i(-3) != -3L) return 5;\n"
    "    if (widen_c(200) != 200L) return 6;\n"
    "    return 0;\n"
    "}\n";

TEST(MemoryDestinationsRun, StoresReachTheirDestination) {
    const runk::Target targets[] = {{"V10", false},   {"V10", true},    {"V20XN", false},
                                    {"V20XN", true},  {"V480A", false}, {"V480A", true}};
    for (const runk::Target& t : targets) {
        SCOPED_TRACE(runk::target_name(t));
        runk::Outcome r = runk::run_main(kSource, t.cpu, t.optimize);
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

} // namespace
