// Destinations in memory whose address is not in a register when the value
// is stored, compiled by qzcc and run by the test evaluator: an element of
// a local array whose address was set aside while a run-time routine
// computed the value, and a long result returned through the caller's
// return area on the base core, filled from a widened int, and on the base
// core a long stored through a pointer whose register a run-time routine
// took, whose stored value is then stored again. main returns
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
    // *p = (x & y) on the base core: $ANDL takes the register that holds
    // p, which comes back in another register; g7 is then stored from *p.
    "unsigned long g3 = 4294967286UL;\n"
    "volatile long g4 = 2;\n"
    "long g6 = 5, g7 = 0x038591B6L, g10 = 0x4FDA7EF5L;\n"
    "long chained(void)\n"
    "{\n"
    "    unsigned long *p2 = &g3;\n"
    "    long *p5 = &g6;\n"
    "    long *p9 = &g10;\n"
    "    (*p9) ^= (g7 = ((*p5) = (((*p2) = 4294967295UL) & g4)));\n"
    "    return g10;\n"
    "}\n"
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
    "    if (chained() != 0x4FDA7EF7L || g7 != 2L || g6 != 2L || g3 != 4294967295UL) return 7;\n"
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

// On the base core an int or char widened to long by a run-time routine
// that writes the destination itself, through the address it is given in
// a register; the assignment's value (the destination) is then read again,
// word by word, and must be read through that address, not through a
// register that the first word was loaded into.
const char* const kWidenedThroughPointer =
    "long g20, g21, g23, g24;\n"
    "long arr[4];\n"
    "struct S { int x; long m; } s, *sp = &s;\n"
    "int ia = -3;\n"
    "signed char ca = -5;\n"
    "unsigned int ua = 65535U;\n"
    "long via_pointer(int a) { long *p = &g20; g23 = (*p = a); return g23; }\n"
    "long via_char(signed char c) { long *p = &g21; g24 = (*p = c); return g24; }\n"
    "long via_unsigned(unsigned u) { long *p = &g20; g23 = (*p = u); return g23; }\n"
    "long via_element(int i, int a) { g23 = (arr[i] = a); return g23; }\n"
    "long via_member(int a) { g23 = (sp->m = a); return g23; }\n"
    "long chain(int a) { long *p = &g21; g23 = (g24 = (*p = a)); return g23 + g24; }\n"
    "int compared(int a) { long *p = &g20; return (*p = a) == -3L; }\n";

TEST(MemoryDestinationsRun, WidenedValueStoredThroughAPointerIsReadAgain) {
    runk::Checks checks(kWidenedThroughPointer);
    checks.equal("via_pointer(ia)", "-3L");
    checks.equal("g20", "-3L");
    checks.equal("via_char(ca)", "-5L");
    checks.equal("g21", "-5L");
    checks.equal("via_unsigned(ua)", "65535L");
    checks.equal("via_element(2, ia)", "-3L");
    checks.equal("arr[2]", "-3L");
    checks.equal("via_member(ia)", "-3L");
    checks.equal("s.m", "-3L");
    checks.equal("chain(ia)", "-6L");
    checks.equal("compared(ia)", "1");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V10E", false}, {"V10E", true},
                                      {"V20XN", false}, {"V480A", false}});
}

} // namespace
