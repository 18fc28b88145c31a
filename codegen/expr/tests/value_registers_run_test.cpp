// Values the optimizer keeps in registers, compiled optimized by qzcc and
// run by the test evaluator: integer constants that no instruction of
// their uses takes as an immediate, pointer constants as well, and the
// addresses of static variables, arrays and structures and of local
// aggregates used often in loops, are loaded once at the function's entry
// and read from their register (across calls and round loops too); values
// read three times or more in one block are read once into a register of
// that block. Every result is checked, so a register that lost its value
// changes main's value.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

namespace {

const char* const kSource =
    "int mods(int a, int b, int c) { return a % 7 + b % 7 + c % 7; }\n"
    "int divs(int a, int b, int c) { return a / 10 + b / 10 - c / 10; }\n"
    "long adds(long a, long b, long c) { return (a + 70000L) * 3 + (b + 70000L) - (c + 70000L); }\n"
    "int loop(int n)\n"
    "{\n"
    "    int s, i;\n"
    "    s = 0;\n"
    "    for (i = 0; i < n; i++) s = s + i % 5 + (i / 3) % 5;\n"
    "    return s % 5;\n"
    "}\n"
    "int g(int v) { return v + 1; }\n"
    "int calls(int a)\n"
    "{\n"
    "    int r;\n"
    "    r = g(a % 9);\n"
    "    r = r + g(r % 9);\n"
    "    return r + a % 9;\n"
    "}\n"
    "int last(int a, int b)\n"
    "{\n"
    "    int x, y;\n"
    "    x = a * b;\n"
    "    y = x + a;\n"
    "    if (a > 2) y = y * 3;\n"
    "    return y - b;\n"
    "}\n"
    "int total;\n"
    "int table[8];\n"
    "struct acc { int lo; long hi; } acc;\n"
    "char flag;\n"
    "long big;\n"
    "int twice(int v) { return v * 2; }\n"
    "int (*hook)(int) = twice;\n"
    "int statics(int n)\n"
    "{\n"
    "    int i;\n"
    "    total = 0;\n"
    "    for (i = 0; i < n; i++) {\n"
    "        total += i;\n"
    "        if (total > 20) total -= 7;\n"
    "    }\n"
    "    return total;\n"
    "}\n"
    "int arrays(int n)\n"
    "{\n"
    "    int i, s;\n"
    "    for (i = 0; i < 8; i++) table[i] = i * 3;\n"
    "    s = 0;\n"
    "    for (i = 0; i < n; i++) s += table[i & 7] - table[(i + 1) & 7] + table[i & 3];\n"
    "    return s;\n"
    "}\n"
    "long structs(int n)\n"
    "{\n"
    "    int i;\n"
    "    acc.lo = 0;\n"
    "    acc.hi = 0;\n"
    "    for (i = 0; i < n; i++) {\n"
    "        acc.lo += i;\n"
    "        acc.hi += acc.lo;\n"
    "    }\n"
    "    return acc.hi + acc.lo;\n"
    "}\n"
    "long widths(int n)\n"
    "{\n"
    "    int i;\n"
    "    flag = 1;\n"
    "    big = 100000L;\n"
    "    for (i = 0; i < n; i++) {\n"
    "        flag = (char)(flag * 3);\n"
    "        big += flag;\n"
    "        if (flag < 0) big -= 1000L;\n"
    "    }\n"
    "    return big + flag;\n"
    "}\n"
    "int pointers(int n)\n"
    "{\n"
    "    int i, s;\n"
    "    s = 0;\n"
    "    for (i = 0; i < n; i++) s += (*hook)(i) + (*hook)(s & 3);\n"
    "    return s;\n"
    "}\n"
    "int callees(int n)\n"
    "{\n"
    "    int i, s;\n"
    "    s = 0;\n"
    "    for (i = 0; i < n; i++) s += twice(i) - twice(s & 3);\n"
    "    return s;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (mods(10, 20, 30) != 11) return 1;\n"
    "    if (divs(-25, 99, 31) != 4) return 2;\n"
    "    if (adds(1L, 2L, 3L) != 210002L) return 3;\n"
    "    if (loop(10) != 2) return 4;\n"
    "    if (calls(20) != 9) return 5;\n"
    "    if (last(3, 4) != 41) return 6;\n"
    "    if (last(2, 5) != 7) return 7;\n"
    "    if (statics(12) != 24) return 8;\n"
    "    if (arrays(11) != 36) return 9;\n"
    "    if (structs(9) != 156L) return 10;\n"
    "    if (widths(10) != 93653L) return 11;\n"
    "    if (pointers(9) != 88) return 12;\n"
    "    if (callees(9) != 56) return 13;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, ConstantsKeepTheirValues) {
    runk::expect_main_returns_zero(kSource, {"V10", "V20XN", "V20XA", "V480A", "V400N"}, true);
}

// Values read three times or more in one block. Static variables of each
// size (whose reads value numbering never shares, so that they stay reads
// of memory), with stores to them (directly, through a pointer, by
// increment) between the reads, in a loop body, and in blocks that call a
// function or a built-in. After a loop that keeps every register busy, a
// constant and variables (int, char, long) left in memory, each read three
// times in a block where registers are free again: that block gets a
// register for the value unless it calls a function (a built-in is no
// call).
const char* const kBlockValues =
    "int g; char c; long l; unsigned char buf[4]; unsigned char *p; int *q;\n"
    "int _builtin_rotlw(int, int);\n"
    "int h(int v) { return v + 1; }\n"
    "int fint(void) { int a, b, d; a = g + 1; b = g * 3; d = g - 5; return a + b + d; }\n"
    "int fchar(void) { int a, b, d; a = c + 1; b = c ^ 3; d = c | 4; return a + b + d; }\n"
    "long flong(void) { long a, b, d; a = l + 1; b = l * 3; d = l - 7; return a + b - d; }\n"
    "int fptr(void) { int a, b, d; a = p[0]; b = p[1]; d = p[2]; return a + b * 10 + d * 100; }\n"
    "int fcall(void) { int a, b, d; a = g + 1; b = g * 3; d = g - 5; h(0); return a + b + d; }\n"
    "int fbuiltin(void) { int a, b, d; a = g + 1; b = _builtin_rotlw(1, g); d = g - 5; return a + b + d; }\n"
    "int fstore(void) { int a, b, d, e; a = g + 1; g = 7; b = g * 3; d = g - 5; e = g; return a + b + d + e; }\n"
    "int falias(void) { int a, b, d, e; a = g + 1; *q = 20; b = g * 3; d = g - 5; e = g; return a + b + d + e; }\n"
    "int fincr(void) { int a, b, d, e; a = g; g++; b = g * 3; d = g - 5; e = g; return a + b + d + e; }\n"
    "int floop(int n) { int i, s, t, u; s = t = u = 0; for (i = 0; i < n; i++) { s = s + g + i; t = t + (g << 1); u = u + (g ^ i); } return s + t + u; }\n"
    "int vals[4] = {5, 9, 14, 20};\n"
    "int fconst(int *p, int n)\n"
    "{\n"
    "    int a, b, c, d, e, i;\n"
    "    a = b = c = d = e = 0;\n"
    "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; }\n"
    "    n = a + b + c + d + e;\n"
    "    if (n > 0) { a = n % 1000; b = n / 7 % 1000; n = a + b + n / 9 % 1000; }\n"
    "    return n;\n"
    "}\n"
    "int fslot(int *p, int n)\n"
    "{\n"
    "    int a, b, c, d, e, i, m;\n"
    "    a = b = c = d = e = 0;\n"
    "    m = n * 3;\n"
    "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; }\n"
    "    n = a + b + c + d + e;\n"
    "    if (n > 0) { a = n + m; b = n / 7 - m; n = a + b + n / 9 + (m ^ 5); }\n"
    "    return n;\n"
    "}\n"
    "long lvals[4] = {5, 9, 14, 20};\n"
    "char c1, c2, c3;\n"
    "long lslot(long *p, int n)\n"
    "{\n"
    "    long a, b, c, d, e, g, k, l, m;\n"
    "    int i;\n"
    "    a = b = c = d = e = g = k = l = 0;\n"
    "    m = n * 3;\n"
    "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; g = g + e; k = k ^ g; l = l + k; }\n"
    "    n = a + b + c + d + e + g + k + l;\n"
    "    if (n > 0) { a = n + m; b = n / 7 - m; n = a + b + n / 9 + (m ^ 5); }\n"
    "    return n;\n"
    "}\n"
    "long cslot(long *p, int n)\n"
    "{\n"
    "    long a, b, c, d, e, g, k, l;\n"
    "    int i;\n"
    "    char m;\n"
    "    a = b = c = d = e = g = k = l = 0;\n"
    "    m = n * 3;\n"
    "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; g = g + e; k = k ^ g; l = l + k; }\n"
    "    n = a + b + c + d + e + g + k + l;\n"
    "    if (n > 0) { c1 = m; c2 = m; c3 = m; }\n"
    "    return n;\n"
    "}\n"
    "int kcall(int *p, int n)\n"
    "{\n"
    "    int a, b, c, d, e, i;\n"
    "    a = b = c = d = e = 0;\n"
    "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; }\n"
    "    n = a + b + c + d + e;\n"
    "    if (n > 0) { a = n % 1000; b = n / 7 % 1000; n = a + b + n / 9 % 1000 + h(1); }\n"
    "    return n;\n"
    "}\n"
    "int kbuiltin(int *p, int n)\n"
    "{\n"
    "    int a, b, c, d, e, i;\n"
    "    a = b = c = d = e = 0;\n"
    "    for (i = 0; i < n; i++) { a = a + p[i]; b = b ^ p[i]; c = c + a * b; d = d + c; e = e - d; }\n"
    "    n = a + b + c + d + e;\n"
    "    if (n > 0) { a = n % 1000; b = n / 7 % 1000; n = a + b + n / 9 % 1000 + _builtin_rotlw(1, 1); }\n"
    "    return n;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (lslot(lvals, 4) != 5724L || lslot(lvals, 2) != 568L) return 13;\n"
    "    if (cslot(lvals, 4) != 4558L || c1 != 12 || c2 != 12 || c3 != 12) return 14;\n"
    "    if (kcall(vals, 4) != 835) return 15;\n"
    "    if (kbuiltin(vals, 4) != 835) return 16;\n"
    "    if (fconst(vals, 4) != 833 || fconst(vals, 0) != 0) return 11;\n"
    "    if (fslot(vals, 4) != 842 || fslot(vals, 0) != 0) return 12;\n"
    "    g = 10; c = 9; l = 100000L; buf[0] = 1; buf[1] = 2; buf[2] = 3; p = buf; q = &g;\n"
    "    if (fint() != 46) return 1;\n"
    "    if (fchar() != 33) return 2;\n"
    "    if (flong() != 300008L) return 3;\n"
    "    if (fptr() != 321) return 4;\n"
    "    if (fcall() != 46) return 5;\n"
    "    if (fbuiltin() != 36) return 6;\n"
    "    if (fstore() != 11 + 21 + 2 + 7 || g != 7) return 7;\n"
    "    g = 10;\n"
    "    if (falias() != 11 + 60 + 15 + 20 || g != 20) return 8;\n"
    "    g = 10;\n"
    "    if (fincr() != 10 + 33 + 6 + 11 || g != 11) return 9;\n"
    "    g = 10;\n"
    "    if (floop(4) != 46 + 80 + 38) return 10;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, BlockValuesKeepTheirValues) {
    runk::expect_main_returns_zero(kBlockValues, runk::kEveryCpu, true);
}

// Pointer constants used three times or more hold their own address in
// the register (short addresses, which the instructions reach directly,
// stay constants): stored, offset by a variable, and compared.
const char* const kPointerConstants =
    "char *p1, *p2, *p3, *p4;\n"
    "int setp(int k)\n"
    "{\n"
    "    p1 = (char *)0x1234; p2 = (char *)0x1234 + k; p3 = (char *)0x1234 + 2 * k; p4 = (char *)0x1234;\n"
    "    return k;\n"
    "}\n"
    "int far(int k)\n"
    "{\n"
    "    p1 = (char *)0x7FF0; p2 = (char *)0x7FF0 - k; p3 = (char *)0x7FF0;\n"
    "    return p1 == p3;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (setp(3) != 3) return 1;\n"
    "    if ((int)p1 != 0x1234 || (int)p4 != 0x1234) return 2;\n"
    "    if (p2 - p1 != 3 || p3 - p1 != 6) return 3;\n"
    "    if (far(5) != 1) return 4;\n"
    "    if ((int)p1 != 0x7FF0 || p1 - p2 != 5 || p3 != p1) return 5;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, PointerConstantsKeepTheirAddress) {
    runk::expect_main_returns_zero(kPointerConstants, runk::kEveryCpu, true);
}

// A static array's address kept in a register, with the index scaled once
// into a temporary that the store and the read after it both add to the
// address: the store's sum must leave the temporary as it was.
const char* const kStoreThenRead =
    "static int *marks[8];\n"
    "static int cell;\n"
    "int main(void)\n"
    "{\n"
    "    int i, n = 0;\n"
    "    int *p = &cell;\n"
    "    for (i = 0; i < 8; i++) {\n"
    "        marks[i] = p;\n"
    "        if (marks[i] == p) n++;\n"
    "    }\n"
    "    return n == 8 ? 0 : 1;\n"
    "}\n";

TEST(ExprValueRegistersRun, StaticArrayStoredAndReadAgainAtTheSameIndex) {
    runk::expect_main_returns_zero(kStoreThenRead, {"V10", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"}, true);
}

// Addresses of static variables kept in a register in every use: a
// volatile counter read and written through it, scalars whose address is
// taken, an array passed, copied and read in a conditional operand, the
// address of an array, structures copied and passed whole, and a pointer
// to a function set, called and compared in a loop.
const char* const kWideAddresses =
    "volatile int vcount;\n"
    "int g, h2;\n"
    "int arr[6];\n"
    "int *ap;\n"
    "struct S { int x; long y; char z; } s, t, u;\n"
    "int twice(int v) { return v * 2; }\n"
    "int (*fp)(int);\n"
    "int sum3(int *p) { return p[0] + p[1] + p[2]; }\n"
    "long sy(struct S v) { return v.y + v.x; }\n"
    "int fvol(int n) { int i; vcount = 0; for (i = 0; i < n; i++) { vcount += i; vcount++; } return vcount; }\n"
    "int faddr(int n) { int i, k = 0; int *p; for (i = 0; i < n; i++) { p = &g; *p += i; k += g; p = &h2; *p = k; } return g + h2; }\n"
    "int farr(int n) { int i, r = 0; for (i = 0; i < n; i++) { ap = arr; ap[i % 6] = i; r += sum3(arr) + (n > 3 ? arr[2] : arr[1]); } return r; }\n"
    "int famp(int n) { int i, r = 0; int (*q)[6]; for (i = 0; i < n; i++) { q = &arr; (*q)[i % 6] += 1; r += (&arr)[0][i % 6]; } return r; }\n"
    "long fstruct(int n) { int i; long r = 0; for (i = 0; i < n; i++) { s.x = i; s.y = i * 3L; s.z = 1; t = s; u = t; r += sy(t) + u.z + sy(s); } return r; }\n"
    "int ffun(int n) { int i, r = 0; for (i = 0; i < n; i++) { fp = twice; r += fp(i) + twice(r & 7); if (fp == twice) r++; fp = &twice; r += (*fp)(1); } return r; }\n"
    "int main(void)\n"
    "{\n"
    "    if (fvol(5) != 15 || vcount != 15) return 1;\n"
    "    if (faddr(4) != 16 || g != 6 || h2 != 10) return 2;\n"
    "    if (farr(7) != 32 || arr[0] + arr[5] * 3 != 21) return 3;\n"
    "    if (famp(9) != 42 || arr[1] + arr[4] * 3 != 18) return 4;\n"
    "    if (fstruct(6) != 126 || u.y + t.x != 20) return 5;\n"
    "    if (ffun(5) != 63) return 6;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, StaticAddressesInEveryUse) {
    runk::expect_main_returns_zero(kWideAddresses, runk::kEveryCpu, true);
}

// Addresses of local aggregates kept in a register: a local array indexed,
// passed, reached through a pointer kept elsewhere and read in a
// conditional operand; local structures copied whole and indexed inside;
// a structure parameter changed in place; a local array in each frame of
// a recursion; the address of a local array.
const char* const kLocalAggregates =
    "struct P { int a; long b; char c[3]; };\n"
    "int sum4(int *p) { int k, r = 0; for (k = 0; k < 4; k++) r += p[k]; return r; }\n"
    "int *keep;\n"
    "int larr(int n) { int a[4], i, r = 0; for (i = 0; i < 4; i++) a[i] = i + n; keep = a; for (i = 0; i < n; i++) { a[i & 3] += i; *keep += 1; r += a[(i + 1) & 3] + sum4(a) + (i > 2 ? a[1] : a[2]); } return r + a[0]; }\n"
    "long lstruct(int n) { struct P p, q; int i; long r = 0; p.a = 1; p.b = 2; p.c[0] = 3; p.c[1] = 4; p.c[2] = 5; for (i = 0; i < n; i++) { q = p; p.a += i; p.b += p.a; p.c[i % 3] += 1; r += q.a + q.b + q.c[1] + p.c[(i + 1) % 3]; } return r; }\n"
    "long byval(struct P v, int n) { int i; long r = 0; for (i = 0; i < n; i++) { v.a += i; v.c[i % 3] ^= 1; r += v.a + v.b + v.c[0] + v.c[2]; } return r; }\n"
    "int rec(int n) { char b[5]; int i, r = 0; for (i = 0; i < 5; i++) b[i] = (char)(n + i); if (n > 0) r = rec(n - 1); for (i = 0; i < 5; i++) r += b[i] * (i + 1); return r + b[0] + b[4]; }\n"
    "int amp(int n) { int a[3], i, r = 0; int (*q)[3]; a[0] = a[1] = a[2] = 1; for (i = 0; i < n; i++) { q = &a; (*q)[i % 3] += i; r += (&a)[0][(i + 2) % 3] + a[i % 3]; } return r; }\n"
    "int main(void)\n"
    "{\n"
    "    struct P v;\n"
    "    v.a = 3; v.b = 40000L; v.c[0] = 1; v.c[1] = 2; v.c[2] = 3;\n"
    "    if (larr(7) != 486) return 1;\n"
    "    if (lstruct(6) != 146) return 2;\n"
    "    if (byval(v, 5) != 200049 || v.a != 3) return 3;\n"
    "    if (rec(4) != 390) return 4;\n"
    "    if (amp(8) != 82) return 5;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprValueRegistersRun, LocalAggregatesInARegister) {
    runk::expect_main_returns_zero(kLocalAggregates, runk::kEveryCpu, true);
}

// Many byte variables in registers, a small function inlined into the
// loop, and static arrays stored at constant and variable indexes: main
// returns 0 when the checksum of every result is the unoptimised build's.
// With the arrays' addresses in registers as well, a byte variable lost an
// update on the extended CPU types (the improver passed a copy into RnH on
// to the variable in RnL).
const char* const kInlinedBytes =
    "typedef unsigned char uint8_t; typedef signed char int8_t; typedef int int16_t; typedef unsigned int uint16_t; typedef long int32_t; typedef unsigned long uint32_t;\n"
    "\n"
    "uint8_t sbox[16] = {7, 12, 1, 15, 9, 0, 4, 13, 3, 10, 6, 11, 14, 2, 8, 5};\n"
    "uint8_t ubytes[12];\n"
    "int8_t sbytes[8];\n"
    "int16_t widened[6];\n"
    "int32_t longs[3];\n"
    "\n"
    "uint8_t rotl(uint8_t v, uint8_t n) { return (uint8_t)((v << n) | (v >> (8 - n))); }\n"
    "\n"
    "void mixer(uint8_t seed)\n"
    "{\n"
    "    uint8_t a = seed, b = (uint8_t)(seed + 1), c = 0x5A, d = 0xC3, e = 1, f = 2, g = 3, h = 4;\n"
    "    int8_t s = -1, t = 100;\n"
    "    uint8_t i;\n"
    "    for (i = 0; i < 12; i++) {\n"
    "        a = (uint8_t)(a + b);\n"
    "        b = rotl(b, (uint8_t)(i & 7 ? i & 7 : 1));\n"
    "        c = (uint8_t)(c ^ a);\n"
    "        d = sbox[(uint8_t)(d + i) & 15];\n"
    "        e = (uint8_t)(e * 3 + f);\n"
    "        f = (uint8_t)(f << 1 | f >> 7);\n"
    "        g = (uint8_t)(g - h);\n"
    "        h = (uint8_t)(h + (a > b));\n"
    "        s = (int8_t)(s * 3 + 1);\n"
    "        t = (int8_t)(t - 17);\n"
    "        ubytes[i] = (uint8_t)(a ^ b ^ c ^ d ^ e ^ f ^ g ^ h);\n"
    "    }\n"
    "    sbytes[0] = s; sbytes[1] = t; sbytes[2] = (int8_t)(s < t); sbytes[3] = (int8_t)((uint8_t)s < (uint8_t)t);\n"
    "    sbytes[4] = (int8_t)(s >> 2); sbytes[5] = (int8_t)((uint8_t)t >> 2); sbytes[6] = (int8_t)(a > 200); sbytes[7] = (int8_t)(g == h);\n"
    "    widened[0] = (int16_t)(a + b + c + d);\n"
    "    widened[1] = (int16_t)(s * t);\n"
    "    widened[2] = (int16_t)((int16_t)s << 8 | (uint8_t)t);\n"
    "    widened[3] = (int16_t)(e * f - g * h);\n"
    "    widened[4] = (int16_t)((uint16_t)a << 8 | b);\n"
    "    widened[5] = (int16_t)(s / 3 + t % 7);\n"
    "    longs[0] = (int32_t)s * 100000L + t;\n"
    "    longs[1] = (int32_t)(((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | d);\n"
    "    longs[2] = (int32_t)(uint8_t)s * (uint8_t)t;\n"
    "}\n"
    "\n"
    "int main(void)\n"
    "{\n"
    "    unsigned ck = 0; int k;\n"
    "    mixer(17);\n"
    "    for (k = 0; k < 12; k++) ck = ck * 31 + ubytes[k];\n"
    "    for (k = 0; k < 8; k++) ck = ck * 31 + (uint8_t)sbytes[k];\n"
    "    for (k = 0; k < 6; k++) ck = ck * 31 + widened[k];\n"
    "    for (k = 0; k < 3; k++) ck = ck * 31 + (unsigned)longs[k] + (unsigned)(longs[k] >> 16);\n"
    "    return ck == 0xAD86u ? 0 : 1;\n"
    "}\n";

TEST(ExprValueRegistersRun, InlinedByteMixerKeepsItsValues) {
    runk::expect_main_returns_zero(kInlinedBytes, {"V20XA", "V480N"}, true, {"-SPEED=INLINE"});
}

} // namespace
