// Optimised functions whose variables live in registers, compiled by qzcc
// and run by the test evaluator: a value the code computes in one
// variable's register and then widens (for a divide, a remainder or a
// cast) must not spill into the other half of that register when another
// variable lives there. main returns the number of the first wrong check,
// 0 when all held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `mid` and `depth` share a register (one half each): the quotient of
// `(lo + hi) / 2` is formed in mid's half and widened to the whole
// register, which must not take depth's half.
const char* const kSource =
    "int filled[8];\n"
    "long sums[8];\n"
    "void fill(int *p, int lo, int hi, int depth)\n"
    "{\n"
    "    int mid;\n"
    "    if (lo > hi)\n"
    "        return;\n"
    "    mid = (lo + hi) / 2;\n"
    "    p[mid] = depth * 10 + mid;\n"
    "    fill(p, lo, mid - 1, depth + 1);\n"
    "    fill(p, mid + 1, hi, depth + 1);\n"
    "}\n"
    "void fill_long(long *p, int lo, int hi, int depth)\n"
    "{\n"
    "    int mid;\n"
    "    if (lo > hi)\n"
    "        return;\n"
    "    mid = lo + (hi - lo) / 2;\n"
    "    p[mid] = (long)(depth * 1000) + mid % 3;\n"
    "    fill_long(p, lo, mid - 1, depth + 1);\n"
    "    fill_long(p, mid + 1, hi, depth + 1);\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    static const int want[8] = {30, 21, 32, 13, 34, 25, 36, 47};\n"
    "    static const long want_long[8] = {3000, 2001, 3002, 1000, 3001, 2002, 3000, 4001};\n"
    "    int i;\n"
    "    fill(filled, 0, 7, 1);\n"
    "    for (i = 0; i < 8; ++i)\n"
    "        if (filled[i] != want[i]) return i + 1;\n"
    "    fill_long(sums, 0, 7, 1);\n"
    "    for (i = 0; i < 8; ++i)\n"
    "        if (sums[i] != want_long[i]) return i + 11;\n"
    "    return 0;\n"
    "}\n";

TEST(VariableHomesRun, WidenedValueLeavesTheNeighbouringVariableAlone) {
    runk::expect_main_returns_zero(kSource, {"V20XA", "V480A", "V400A"}, true);
}

// Without the optimizer's allocation, register parameters live in their
// own variable registers: a scratch value of an expression that needs many
// registers must not take one before the parameter is read (h's p7 after
// the comparison of p1 and p2). An || value kept in a register that a call
// then spills gets its outcome stored into the stack temporary (v).
const char* const kBusyExpressions =
    "int f(int x) { return x + 1; }\n"
    "int g(int a, int b) { return a - b; }\n"
    "long gq = 8;\n"
    "int h(unsigned p7, long p8, long *q, signed char c, int ***p1, int ***p2)\n"
    "{\n"
    "    return g((((*q) |= 3) == p8) ^ ((c && f((p1 != p2) <= p7)) && p8), 7) + (int)p7;\n"
    "}\n"
    "int k(int a) { return a * 2; }\n"
    "int both(int a, int b) { return a + b; }\n"
    "int v(int a, int b, int c)\n"
    "{\n"
    "    return both(c, k(a) + (k(b) || f(c)));\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    int *x = 0, **y = &x;\n"
    "    if (h(100, 11L, &gq, 1, &y, 0) != 93) return 1;\n"
    "    if (v(1, 2, 3) != 6) return 2;\n"
    "    return 0;\n"
    "}\n";

TEST(VariableHomesRun, ParametersKeepTheirRegistersThroughBusyExpressions) {
    runk::expect_main_returns_zero(kBusyExpressions, {"V10", "V20XN", "V480N", "V480A"}, false);
}

// A char variable in a byte of a register that the code also uses whole
// (the return widens it in place): when the variable moves to another
// register, the whole register moves with it, so that the function uses
// no register it neither saves nor was given (the compilation stopped).
// The same for a char loop counter that indexes an array: the code widens
// it in place and addresses through the whole register, and when only its
// byte moved, the switch read its selector through the old register.
const char* const kWidenedInPlace =
    "long g = -1;\n"
    "unsigned long ug = 5;\n"
    "int widened(void)\n"
    "{\n"
    "    signed char l = -123;\n"
    "    for (g = 0; g < -9; g--) {\n"
    "    }\n"
    "    return l;\n"
    "}\n"
    "long widened_long(void)\n"
    "{\n"
    "    unsigned char u = 200;\n"
    "    for (ug = 0; ug < 3; ug++) {\n"
    "    }\n"
    "    return u;\n"
    "}\n"
    "unsigned char picks[6] = {0, 3, 5, 7, 200, 4};\n"
    "unsigned char dense[6];\n"
    "int fall[6];\n"
    "void indexed(void)\n"
    "{\n"
    "    unsigned char k;\n"
    "    int s;\n"
    "    int *f;\n"
    "    for (k = 0; k < 6; k = (unsigned char)(k + 1)) {\n"
    "        unsigned char d;\n"
    "        switch (picks[k]) {\n"
    "        case 0: d = 10; break;\n"
    "        case 1: d = 11; break;\n"
    "        case 2: d = 12; break;\n"
    "        case 3: d = 13; break;\n"
    "        case 4: d = 14; break;\n"
    "        case 5: d = 15; break;\n"
    "        case 6: d = 16; break;\n"
    "        case 7: d = 17; break;\n"
    "        default: d = 99; break;\n"
    "        }\n"
    "        dense[k] = d;\n"
    "    }\n"
    "    f = fall;\n"
    "    for (k = 0; k < 6; k = (unsigned char)(k + 1)) {\n"
    "        s = 0;\n"
    "        switch (picks[k]) {\n"
    "        case 0: s = s + 1;\n"
    "        case 1: s = s + 2;\n"
    "        case 3: s = s + 4;\n"
    "        case 4: s = s + 8; break;\n"
    "        case 5: s = s + 16;\n"
    "        case 6:\n"
    "        case 7: s = s + 32;\n"
    "        }\n"
    "        *f = s;\n"
    "        f = f + 1;\n"
    "    }\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (widened() != -123) return 1;\n"
    "    if (widened_long() != 200L) return 2;\n"
    "    if (g != 0 || ug != 3) return 3;\n"
    "    indexed();\n"
    "    if (dense[0] != 10 || dense[1] != 13 || dense[2] != 15 || dense[3] != 17) return 4;\n"
    "    if (dense[4] != 99 || dense[5] != 14) return 5;\n"
    "    if (fall[0] != 15 || fall[1] != 12 || fall[2] != 48 || fall[3] != 32) return 6;\n"
    "    if (fall[4] != 0 || fall[5] != 8) return 7;\n"
    "    return 0;\n"
    "}\n";

TEST(VariableHomesRun, ByteVariableMovesWithTheRegisterItIsWidenedIn) {
    runk::expect_main_returns_zero(kWidenedInPlace, {"V20XN", "V480A", "V400N"}, true);
}

// A word variable whose register the code uses as a long: the product
// n * 10 is MULXU.W En,ERn into n's own register. When n moves to R1 at the
// function's end, the whole register moves, so the product is formed where
// the result is read (it stayed in ER5 while R1 was returned: the count of
// a little state machine came back unmultiplied on the normal-mode types).
const char* const kWordUsedAsLong =
    "int machine(const char *in)\n"
    "{\n"
    "    int st = 0, n = 0;\n"
    "    for (; *in; in++) {\n"
    "        if (st == 0) { if (*in == '<') st = 1; }\n"
    "        else if (*in == '>') { st = 0; n++; }\n"
    "    }\n"
    "    return n * 10 + st;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (machine(\"a<b>c<d>\") != 20) return 1;\n"
    "    if (machine(\"<<>x<\") != 11) return 2;\n"
    "    return 0;\n"
    "}\n";

TEST(VariableHomesRun, WordVariableMovesWithTheRegisterUsedAsALong) {
    runk::expect_main_returns_zero(kWordUsedAsLong, {"V20XN", "V480N", "V400N", "V20XA"}, true);
}

// On the base core a switch on a long selector loads it into two scratch
// registers of its own (R3 and R2 here, with R4 to R6 taken by variables).
// A variable left in memory that is moved into a free register at the
// function's end must not get one of them: q went to R2 and the selector
// overwrote it (BUS ERROR at the store through q).
const char* const kLongSwitchScratch =
    "long longs[5] = {-100000L, 7L, 100000L, 65536L, 65539L};\n"
    "int scattered[5];\n"
    "int main(void)\n"
    "{\n"
    "    unsigned char k;\n"
    "    int s;\n"
    "    long *p = longs;\n"
    "    int *q = scattered;\n"
    "    for (k = 0; k < 5; k = (unsigned char)(k + 1)) {\n"
    "        switch (*p) {\n"
    "        case -100000L: s = 1; break;\n"
    "        case 7L: s = 2; break;\n"
    "        case 100000L: s = 3; break;\n"
    "        default: s = 4; break;\n"
    "        }\n"
    "        *q = s;\n"
    "        p = p + 1;\n"
    "        q = q + 1;\n"
    "    }\n"
    "    return scattered[0] * 1000 + scattered[1] * 100 + scattered[2] * 10 + scattered[4];\n"
    "}\n";

TEST(VariableHomesRun, MemoryVariableStaysOutOfTheSwitchScratchRegisters) {
    for (const char* cpu : {"V10", "V10E"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(kLongSwitchScratch, cpu, true, {"-NOREGEXPANSION"});
        EXPECT_EQ(r.value, 1234) << r.out;
    }
}

// On the base core, with every word register taken, a member's address
// (the element's address plus the member's offset into a static array) is
// added byte by byte. The label's halves and the constant's must be added
// apart: as "label + 2" on both halves the high byte took the 2 as well,
// and t6[i].y was stored 0x200 bytes too high.
const char* const kLabelPlusOffsetBytewise =
    "struct six { int x; long y; };\n"
    "struct six t6[5];\n"
    "int words[10] = {5, 1, 4, 2, 3, 9, 0, 8, 7, 6};\n"
    "int *table[4];\n"
    "int diffs[12];\n"
    "long sums[6];\n"
    "int main(void)\n"
    "{\n"
    "    struct six *p6 = &t6[1];\n"
    "    volatile int *pv = words;\n"
    "    int i;\n"
    "    for (i = 0; i < 5; i++) { t6[i].x = i - 2; t6[i].y = i * 1000L; }\n"
    "    diffs[6] = p6[2].x + p6[-1].x;\n"
    "    diffs[9] = (p6 + 4) - (p6 + 1);\n"
    "    table[0] = &words[3]; table[1] = 0; table[2] = words; table[3] = &words[9];\n"
    "    sums[3] = pv[0] + pv[9];\n"
    "    sums[4] = *pv;\n"
    "    sums[5] = p6->y;\n"
    "    sums[5] += (++p6)->y;\n"
    "    return (int)sums[5];\n"
    "}\n";

TEST(VariableHomesRun, LabelPlusOffsetAddedByteByByte) {
    for (const char* cpu : {"V10", "V10E"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(kLabelPlusOffsetBytewise, cpu, true);
        EXPECT_EQ(r.value, 3000) << r.out;
    }
}

// On the base core the optimizer's webs fill R0-R6 in this function, so
// the function's register usage leaves no scratch register for the
// switches (a long selector needs two or three, a sparse int selector
// one): registers whose webs are dead at the switch serve. qzgen stopped
// with 4631 on every switch shape here.
const char* const kSwitchScratchAmongWebs =
    "long vals[6] = {0L, 1L, 2L, 3L, 70000L, -5L};\n"
    "long out[6];\n"
    "int churn(const long *v, int n)\n"
    "{\n"
    "    long c = -1, d = 100000L, e = 7;\n"
    "    unsigned long a = 0, b = 1, f = 0;\n"
    "    const long *p = v, *end = v + n;\n"
    "    while (p < end) {\n"
    "        a += *p; b ^= *p; c -= *p; d += e; e++;\n"
    "        switch (*p & 3) {\n"
    "        case 0: f += a; break;\n"
    "        case 1: f -= b; break;\n"
    "        case 2: f ^= (unsigned long)c; break;\n"
    "        default: f += (unsigned long)(d >> 1); break;\n"
    "        }\n"
    "        switch (*p) {\n"
    "        case -5L: f += 3; break;\n"
    "        case 70000L: f -= 9; break;\n"
    "        case 2L: f ^= 0x10000L; break;\n"
    "        }\n"
    "        switch ((int)e * 3) {\n"
    "        case 24: f += 100; break;\n"
    "        case 300: f -= 7; break;\n"
    "        case 27: f ^= 0x20000L; break;\n"
    "        }\n"
    "        p++;\n"
    "    }\n"
    "    out[0] = a; out[1] = b; out[2] = c; out[3] = d; out[4] = e; out[5] = f;\n"
    "    return (int)(f & 0x7FFF);\n"
    "}\n"
    "int main(void) { return churn(vals, 6); }\n";

TEST(VariableHomesRun, SwitchScratchFromRegistersDeadAtTheSwitch) {
    struct Case {
        const char* cpu;
        const char* option;
    };
    const Case cases[] = {{"V10", "-CASE=IFTHEN"}, {"V10E", "-CASE=IFTHEN"}, {"V10", "-SPEED"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " " + c.option);
        runk::Outcome r = runk::run_main(kSwitchScratchAmongWebs, c.cpu, true, {c.option});
        EXPECT_EQ(r.value, 0x17D5) << r.out;
    }
}

// Parameters that arrive in an argument register and are stored in a
// conditional operand (&&, ||, ?:) get no register of their own: they are
// read from a memory slot that their entry copy fills, since calls, their
// arguments and results, and run-time routines use the argument registers
// again after the entry.
const char* const kConditionalStores =
    "int g(int x) { return x * 20; }\n"
    "int and_store(int p, int q) { int a; a = q && (p = 3); a = g(5); return a + p; }\n"
    "int or_store(int p, int q) { int a; a = q || (p = 3); a = g(5); return a + p; }\n"
    "int pick_store(int p, int q) { int a; a = q ? (p = 3) : 0; a = g(5); return a + p; }\n"
    "int second(int q, int p) { int a; a = q && (p = 3); a = g(5); return a + p; }\n"
    "int byte(char p, int q) { int a; a = q && (p = 3); a = g(5); return a + p; }\n"
    "long wide(long p, int q) { long a; a = q && (p = 3); a = g(5); return a + p; }\n"
    "long widened(int p) { long r; int q = 0x6061; r = q && (p = -3) && p; return r + p; }\n"
    "int looped(int p, int q)\n"
    "{\n"
    "    int i, s = 0;\n"
    "    for (i = 0; i < 3; ++i) {\n"
    "        s += q && (p = p + 1);\n"
    "        s += g(1);\n"
    "    }\n"
    "    return s + p;\n"
    "}\n";

TEST(VariableHomesRun, ParameterStoredInAConditionalOperandKeepsItsValue) {
    runk::Checks checks(kConditionalStores);
    checks.equal("and_store(1, 0)", "101");
    checks.equal("and_store(1, 1)", "103");
    checks.equal("or_store(1, 1)", "101");
    checks.equal("or_store(1, 0)", "103");
    checks.equal("pick_store(1, 0)", "101");
    checks.equal("pick_store(1, 2)", "103");
    checks.equal("second(0, 1)", "101");
    checks.equal("byte(-1, 0)", "99");
    checks.equal("wide(70000L, 0)", "70100L");
    checks.equal("widened(7)", "-2L");
    checks.equal("looped(1, 0)", "61");
    checks.equal("looped(1, 1)", "67");
    runk::expect_checks_hold(checks, {{"V10", true}, {"V10E", true}, {"V20XN", true}, {"V20XA", true},
                                      {"V480N", true}, {"V480A", true}, {"V10", false}});
}

// With the optimizer's register allocation switched off (its pass word
// 0x4000000), a parameter that arrives in an argument register keeps its
// entry copy into a memory home of its own and is read there: read from the
// argument register, it was lost to the first call or run-time routine
// that used the register (wrong values, or qzgen stopped with 4609 or
// 4635).
const char* const kAllocationOff =
    "int g(int v) { return v + 1; }\n"
    "int twice(int a, int b) { int r; r = g(a); return r + b * a; }\n"
    "char bytes(char x, char y) { return (char)(g(x) + y); }\n"
    "long wide(long x, int y) { long r; r = g(y); return r + x * 3; }\n"
    "int arr[4];\n"
    "int *moved(int *q, int k) { g(k); return q + k; }\n"
    "int stored(int a, int b) { a = a * b; b = g(a) + b; return a - b; }\n"
    "int looped(int n, int step)\n"
    "{\n"
    "    int i, s = 0;\n"
    "    for (i = 0; i < n; i++) s += g(i) * step + n % 7;\n"
    "    return s + step;\n"
    "}\n"
    "unsigned char narrow(unsigned char c, unsigned u) { return (unsigned char)(u / 10 + c % 9 + g(c)); }\n";

TEST(VariableHomesRun, ParametersKeepTheirValuesWithTheAllocationSwitchedOff) {
    runk::Checks checks(kAllocationOff);
    checks.equal("twice(3, 5)", "19");
    checks.equal("bytes(2, 3)", "6");
    checks.equal("wide(100000L, 4)", "300005L");
    checks.equal("moved(arr, 2)", "&arr[2]");
    checks.equal("stored(3, 4)", "-5");
    checks.equal("looped(4, 3)", "49");
    checks.equal("narrow(20, 1234)", "146");
    for (const char* cpu : runk::kEveryCpu) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(checks.source(), cpu, true, {}, {}, "3000", "0,m=4000000");
        EXPECT_EQ(r.value, 0) << checks.name(r.value) << "\n" << r.out;
    }
}

// A generated program, reduced: on the advanced CPU types the optimised
// loop keeps long variables in ER3, ER4 and ER6 and a byte variable in
// R5H, so a word asked for in the assignment to p_19 spills ER5, whose low
// byte and upper half hold work values beside that locked byte. The byte
// stays in its register (qzgen stopped with 4635 there).
const char* const kLockedByteBesideASpill =
    "typedef signed char int8_t;\n"
    "typedef unsigned char uint8_t;\n"
    "typedef int int16_t;\n"
    "typedef unsigned int uint16_t;\n"
    "typedef long int32_t;\n"
    "typedef unsigned long uint32_t;\n"
    "static int8_t safe_add_func_int8_t_s_s(int8_t a, int8_t b) {\n"
    "return (int8_t)0;\n"
    "}\n"
    "static int8_t safe_sub_func_int8_t_s_s(int8_t a, int8_t b) {\n"
    "return (int8_t)(a - b);\n"
    "}\n"
    "static int8_t safe_mul_func_int8_t_s_s(int8_t a, int8_t b) {\n"
    "return (int8_t)0;\n"
    "}\n"
    "static int8_t safe_div_func_int8_t_s_s(int8_t a, int8_t b) {\n"
    "if (0 < 0 && 0) return a;\n"
    "return a;\n"
    "}\n"
    "static uint8_t safe_mul_func_uint8_t_u_u(uint8_t a, uint8_t b) {\n"
    "return 0 ? a : (uint8_t)0;\n"
    "}\n"
    "static uint8_t safe_rshift_func_uint8_t_u_s(uint8_t a, int b) {\n"
    "return (int16_t)0;\n"
    "}\n"
    "static int16_t safe_unary_minus_func_int16_t_s(int16_t a) {\n"
    "return 0-a;\n"
    "}\n"
    "static int16_t safe_rshift_func_int16_t_s_u(int16_t a, unsigned int b) {\n"
    "return 0 ? a : (int16_t)0;\n"
    "}\n"
    "static uint16_t safe_add_func_uint16_t_u_u(uint16_t a, uint16_t b) {\n"
    "return (uint16_t)0;\n"
    "}\n"
    "static uint16_t safe_rshift_func_uint16_t_u_s(uint16_t a, int b) {\n"
    "return 0 ? a : (uint16_t)0;\n"
    "}\n"
    "static uint16_t safe_rshift_func_uint16_t_u_u(uint16_t a, unsigned int b) {\n"
    "return (int32_t)0;\n"
    "}\n"
    "static uint32_t safe_sub_func_uint32_t_u_u(uint32_t a, uint32_t b) {\n"
    "return (uint32_t)0;\n"
    "}\n"
    "struct S0 {\n"
    "const int16_t f0;\n"
    "int16_t f1;\n"
    "const volatile uint16_t f2;\n"
    "uint32_t f3;\n"
    "int32_t f4;\n"
    "int32_t f5;\n"
    "volatile uint32_t f6;\n"
    "uint32_t f7;\n"
    "int16_t f8;\n"
    "};\n"
    "union U1 {\n"
    "int8_t * const f1;\n"
    "};\n"
    "static int8_t g_10 = 0;\n"
    "static uint32_t g_28 = 4294967295U;\n"
    "static volatile struct S0 g_41 ;\n"
    "static const volatile struct S0 g_43 ;\n"
    "static uint32_t g_58 = 0x35D6DF81;\n"
    "static union U1 g_64 ;\n"
    "static union U1 *g_66 = &g_64;\n"
    "static union U1 ** volatile g_65 = &g_66;\n"
    "static int16_t g_72[8][7][3] = {{{0}, {0}, {0}, {0}, {0, 0, 3}}, {{0}}, {{0}}, {{0}}, {{0}},"
    " {{0}}, {{0}, {0}, {0}, {0}, {0}, {0}, {0, 1}}};\n"
    "static int32_t g_80 = 0x11282808;\n"
    "static union U1 ** const * const g_86[4][6][3] ;\n"
    "static uint16_t g_104 = 0xBC89;\n"
    "static uint16_t g_121 = 0x3B60;\n"
    "static struct S0 g_137 ;\n"
    "static int32_t func_16(uint16_t p_17, int8_t * const p_18, int32_t p_19, int8_t * p_20, int8_t"
    " * p_21) {\n"
    "uint8_t l_34 = 0xFF;\n"
    "int32_t l_36[7][3] = {0};\n"
    "uint32_t *l_101 = &g_28;\n"
    "int32_t l_120 = 0;\n"
    "uint32_t l_176 = 6U;\n"
    "int i, j;\n"
    "if (0) {\n"
    "int32_t *l_71[3];\n"
    "union U1 **l_77 = &g_66;\n"
    "for (i = 0; i < 3; i++) {\n"
    "union U1 ***l_76[6][4][1];\n"
    "uint32_t *l_102 = &g_28;\n"
    "uint16_t *l_103 = &g_104;\n"
    "int i, j, k;\n"
    "for (i = 0; i < 6; i++);\n"
    "if (0);\n"
    "g_80 |= ((safe_rshift_func_uint16_t_u_s((((*l_103) &= ((0x1C =="
    " (safe_rshift_func_uint16_t_u_u((p_17 & (safe_mul_func_int8_t_s_s(((((**l_77) , l_101) !="
    " l_102) <= g_58), l_36[5][2]))), 11))) , g_41.f8)) & g_28), p_19)) ^ 0x1F6B);\n"
    "}\n"
    "}\n"
    "for (l_120 = 0; l_120 <= 2; l_120 += 1) {\n"
    "uint16_t l_150 = 65535U;\n"
    "uint8_t l_188 = 0x7A;\n"
    "uint16_t *l_195 = &g_121;\n"
    "uint16_t **l_194 = &l_195;\n"
    "{\n"
    "uint8_t l_162 = 1U;\n"
    "uint16_t *l_174[8];\n"
    "uint16_t **l_173 = &l_174[3];\n"
    "int32_t *l_175[5] = {0};\n"
    "union U1 **l_189[5][6] = {0};\n"
    "for (i = 0; i < 8; i++);\n"
    "if ((safe_sub_func_int8_t_s_s(((safe_add_func_uint16_t_u_u(0x814C, ((((**g_65) ,"
    " ((safe_add_func_int8_t_s_s(((*p_18) = l_162), (((*l_173) = &l_150) == &p_17))) , (void*)0)) !="
    " l_175[2]) && l_176))) >= ( -1)), g_72[0][4][2]))) {\n"
    "int32_t l_192 = (-1);\n"
    "uint8_t l_193 = 0x1D;\n"
    "int32_t *l_196 = &g_137.f4;\n"
    "int8_t l_197 = 0x56;\n"
    "p_19 = (((safe_add_func_uint16_t_u_u(g_43.f4, ((((**l_194) |= (g_72[6][6][1] && (((*l_196) ^="
    " (safe_unary_minus_func_int16_t_s(((safe_div_func_int8_t_s_s(((safe_sub_func_uint32_t_u_u(("
    " ((safe_mul_func_uint8_t_u_u((((safe_add_func_int8_t_s_s(l_188, (l_192 = ((void*)0 !="
    " l_189[2][5])))) < g_72[6][6][1]) , g_137.f0), l_193)) , l_194) == &l_195), p_17)) >= p_19),"
    " 4)) , (-7))))) , (*p_21)))) >= l_197) < 0xA85F17F0))) == g_10) == p_19);\n"
    "}\n"
    "}\n"
    "}\n"
    "return p_19;\n"
    "}\n"
    "static int8_t b18, b20, b21 = 5;\n";

TEST(VariableHomesRun, LockedByteStaysBesideASpilledRegister) {
    runk::Checks checks(kLockedByteBesideASpill);
    checks.equal("func_16(0x1234, &b18, 1L, &b20, &b21)", "1L");
    checks.equal("b18", "1");
    checks.equal("g_137.f4", "7L");
    checks.equal("g_121", "0x3B61");
    checks.equal("func_16(0x1234, &b18, 70000L, &b20, &b21)", "0L");
    checks.equal("g_137.f4", "0L");
    checks.equal("g_121", "0x3B61");
    runk::expect_checks_hold(checks, {{"V20XA", true}, {"V480A", true}, {"V400A", true}, {"V10", true},
                                      {"V20XA", false}});
}

} // namespace

// Parameters loaded by their entry copies straight into their registers,
// and register variables given a constant, zero or a value in their own
// register: the kernels of the code-size benchmark and parameters of every
// width that are swapped, reassigned and counted down.
const char* const kValuesInPlace =
    "unsigned char buf[6] = {1, 2, 3, 4, 0x80, 0xFF};\n"
    "char dst[6];\n"
    "int bits(unsigned int x) { int c = 0; while (x) { c += x & 1; x >>= 1; } return c; }\n"
    "unsigned int crc(const unsigned char *p, unsigned int n)\n"
    "{\n"
    "    unsigned int c = 0xFFFF;\n"
    "    unsigned char i;\n"
    "    while (n--) {\n"
    "        c ^= (unsigned int)*p++ << 8;\n"
    "        for (i = 0; i < 8; i++)\n"
    "            if (c & 0x8000) c = (c << 1) ^ 0x1021; else c <<= 1;\n"
    "    }\n"
    "    return c;\n"
    "}\n"
    "void copy(char *d, const char *s, unsigned int n) { while (n--) *d++ = *s++; }\n"
    "long lsum(long a, long b, int k) { long t = 0; while (k--) t += a - b; return t; }\n"
    "unsigned long udiv(unsigned long a, unsigned long b) { return a / b; }\n"
    "char cmix(char a, char b) { char s = 0; while (a > 0) { s += b; a--; } return s; }\n"
    "int swapped(int a, int b) { int t = a; a = b; b = t; return a * 10 + b; }\n"
    "int reassigned(int x, int y) { x = x + y; y = x - y; return x * y; }\n"
    "int main(void)\n"
    "{\n"
    "    if (bits(0xB5A3) != 9) return 1;\n"
    "    if (crc(buf, 6) != 0x4D47) return 2;\n"
    "    copy(dst, (const char *)buf, 6);\n"
    "    if (dst[3] != 4 || (unsigned char)dst[5] != 0xFF) return 3;\n"
    "    if (lsum(70000L, 5L, 3) != 209985L) return 4;\n"
    "    if (udiv(0xFFFFFFF0UL, 7UL) != 613566754UL) return 5;\n"
    "    if (cmix(5, -3) != -15) return 6;\n"
    "    if (swapped(3, 4) != 43) return 7;\n"
    "    if (reassigned(6, 2) != 48) return 8;\n"
    "    return 0;\n"
    "}\n";

TEST(VariableHomesRun, ValuesLoadedStraightIntoTheirRegisters) {
    runk::expect_main_returns_zero_on_every_cpu(kValuesInPlace, {});
    runk::expect_main_returns_zero(kValuesInPlace, runk::kEveryCpu, true, {"-SPEED"});
}
