// Compound assignments, increments and decrements compiled by qzcc and run
// by the test evaluator: each check sets its variables, applies the
// operators and compares what they left (and what they yielded) with the
// values C gives, on the base core and the extended ones, with and without
// the optimizer. Check n returns n when it is wrong, so the value main
// returns names the first wrong one; 0 means all held.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every variable has an initial value: the program's data lie in the
// initialised section, which the test's link places in memory.
const char* const kGlobals =
    "int i = 1, j = 7, r = 1;\n"
    "unsigned u = 1;\n"
    "unsigned char c = 1;\n"
    "signed char sc = 1;\n"
    "long l = 1, m = 0x00F000F0L;\n"
    "unsigned long ul = 1;\n"
    "float fa = 1.0f;\n"
    "double da = 1.0;\n"
    "int arr[4] = {10, 20, 30, 40};\n"
    "int *p = arr;\n"
    "long larr[3] = {1L, 2L, 3L};\n"
    "long *lp = larr;\n"
    "struct { unsigned f:3; int g:3; unsigned h:5; } s = {1, 1, 1};\n"
    // A long value narrowed to the object's width, with a further argument
    // then wanted in the upper half of the register the long was in.
    "int add2(int a, int b) { return a + b; }\n"
    "unsigned char md(unsigned char a, unsigned char b) { return b == 0 ? a : a % b; }\n"
    "int narrowed(void) { const long k = 0xB00657D7L; return add2((i &= (k ^ (u = md(3, 0)))), (int)k); }\n";

struct Check {
    const char* code;   // statements
    const char* cond;   // true when they did what C says
};

const Check kChecks[] = {
    {"i = 1000; r = (i += 1);", "i == 1001 && r == 1001"},
    {"i = 1000; i -= 2;", "i == 998"},
    {"i = 1000; i += 0x1234;", "i == 5660"},
    {"i = 1000; i -= 300;", "i == 700"},
    {"i = 5; i -= j;", "i == -2"},
    {"i = 5; r = (i += j);", "i == 12 && r == 12"},
    {"c = 200; c += 100;", "c == 44"},
    {"c = 10; c -= 20;", "c == 246"},
    {"sc = 100; sc += 100;", "sc == -56"},
    {"c = 200; i = 1000; c += i;", "c == 176"},
    {"i = 1000; sc = -3; i += sc;", "i == 997"},
    {"i = 1000; c = 250; i -= c;", "i == 750"},
    {"u = 0x0F0F; u |= 0x1000;", "u == 0x1F0F"},
    {"u = 0x0F0F; u |= 0x0010;", "u == 0x0F1F"},
    {"u = 0x0F0F; u &= ~0x0100;", "u == 0x0E0F"},
    {"u = 0x0F0F; u &= ~0x0001;", "u == 0x0F0E"},
    {"u = 0x0F0F; u ^= 0x00FF;", "u == 0x0FF0"},
    {"u = 0x0F0F; u ^= 1;", "u == 0x0F0E"},
    {"u = 0x0F0F; i = 0x0330; u &= i;", "u == 0x0300"},
    {"u = 0x0F0F; i = 0x0330; u |= i;", "u == 0x0F3F"},
    {"u = 0x0F0F; i = 0x0330; u ^= i;", "u == 0x0C3F"},
    {"c = 0x81; c |= 0x40;", "c == 0xC1"},
    {"c = 0x81; c &= 0x7F;", "c == 0x01"},
    {"l = 100000L; l += 5;", "l == 100005L"},
    {"l = 100000L; r = (l -= 8) == 99992L;", "l == 99992L && r"},
    {"l = 100000L; l += 70000L;", "l == 170000L"},
    {"l = 100000L; l -= m;", "l == 100000L - 0x00F000F0L"},
    {"l = 100000L; l |= 0x10000L;", "l == (100000L | 0x10000L)"},
    {"l = 0x12345678L; l &= ~0x02000000L;", "l == 0x10345678L"},
    {"l = 0x12345678L; l |= 0x00000080L;", "l == 0x123456F8L"},
    {"l = 100000L; l ^= m;", "l == (100000L ^ 0x00F000F0L)"},
    {"l = 100000L; l &= m;", "l == (100000L & 0x00F000F0L)"},
    {"ul = 0xFFFFFFFFUL; ul += 1;", "ul == 0"},
    {"fa = 1.5f; fa += 2.25f;", "fa == 3.75f"},
    {"fa = 1.5f; fa -= 2.0f;", "fa == -0.5f"},
    {"da = 1.5; da += 0.25;", "da == 1.75"},
    {"da = 1.5; da -= 4.0;", "da == -2.5"},
    // Multiplication, division and remainder in registers and by routines.
    {"c = 200; c *= 3;", "c == 88"},
    {"i = 1000; i *= 3;", "i == 3000"},
    {"i = 1000; r = (i *= j);", "i == 7000 && r == 7000"},
    {"i = 1000; i /= 7;", "i == 142"},
    {"i = -1000; i /= 7;", "i == -142"},
    {"i = 1000; i %= 7;", "i == 6"},
    {"i = -1000; i %= j;", "i == -6"},
    {"u = 60000; u %= 7;", "u == 60000 % 7"},
    {"c = 200; c /= 3;", "c == 66"},
    {"c = 200; c %= 7;", "c == 4"},
    {"sc = -100; sc /= 7;", "sc == -14"},
    {"sc = -100; sc *= 2;", "sc == 56"},
    {"l = 100000L; l *= 3;", "l == 300000L"},
    {"l = 100000L; i = 3; l /= i;", "l == 33333L"},
    {"l = 100000L; i = 3; l %= i;", "l == 1L"},
    {"fa = 1.5f; fa *= 2.0f;", "fa == 3.0f"},
    {"da = 1.5; da /= 0.5;", "da == 3.0"},
    {"s.h = 20; s.h *= 3;", "s.h == 28"},
    // A signed object divided by an unsigned power of two: the division is
    // unsigned (-7 is 65529), not an arithmetic shift of the object.
    {"i = -7; i /= 0x200U;", "i == 127"},
    {"i = -1000; r = (i /= 16u);", "i == 4033 && r == 4033"},
    {"i = -1000; i /= 2u;", "i == 32268"},
    {"sc = -7; sc /= 2u;", "sc == -4"},
    {"l = -7; l /= 0x200UL;", "l == 0x7FFFFFL"},
    {"u = 60000; u /= 8u;", "u == 7500"},
    // An integer object combined with a floating value.
    {"i = 10; i += 2.5;", "i == 12"},
    {"i = 10; r = (i *= 2.5);", "i == 25 && r == 25"},
    {"i = 10; i -= 0.5f;", "i == 9"},
    {"c = 10; c += 2.5;", "c == 12"},
    {"sc = -10; sc /= 4.0;", "sc == -2"},
    // A narrower object divided by a long (the base core converts it into a
    // stack temporary), a long or float object combined with a floating
    // value, and bit fields combined by the routines.
    {"i = 1000; l = 7; i /= l;", "i == 142"},
    {"i = -1000; l = 7; r = (i %= l);", "i == -6 && r == -6"},
    {"u = 60000; l = 7; u %= l;", "u == 3"},
    {"u = 60000; l = 7; u /= l;", "u == 8571"},
    {"c = 200; l = 7; c /= l;", "c == 28"},
    {"sc = -100; l = 7; sc %= l;", "sc == -2"},
    {"l = 100000L; l += 2.5;", "l == 100002L"},
    {"l = 100000L; l *= 1.5f;", "l == 150000L"},
    {"ul = 100000UL; ul /= 2.0;", "ul == 50000UL"},
    {"fa = 1.5f; fa += 0.25;", "fa == 1.75f"},
    {"s.h = 20; l = 3; s.h /= l;", "s.h == 6"},
    {"s.h = 20; s.h += 2.5;", "s.h == 22"},
    {"s.h = 20; l = 6; s.h %= l;", "s.h == 2"},
    // Increment and decrement.
    {"i = 41; r = i++;", "i == 42 && r == 41"},
    {"i = 41; r = ++i;", "i == 42 && r == 42"},
    {"i = 41; r = i--;", "i == 40 && r == 41"},
    {"i = 41; r = --i;", "i == 40 && r == 40"},
    {"i = 41; i++; ++i; i--;", "i == 42"},
    {"c = 255; c++;", "c == 0"},
    {"c = 0; r = c--;", "c == 255 && r == 0"},
    {"l = 65535L; l++;", "l == 65536L"},
    {"l = 65536L; r = (l-- == 65536L);", "l == 65535L && r"},
    {"l = 0; r = (--l == -1L);", "l == -1L && r"},
    {"fa = 1.5f; r = (fa++ == 1.5f);", "fa == 2.5f && r"},
    {"fa = 1.5f; r = (--fa == 0.5f);", "fa == 0.5f && r"},
    {"da = 1.5; r = (da-- == 1.5);", "da == 0.5 && r"},
    {"da = 1.5; r = (++da == 2.5);", "da == 2.5 && r"},
    {"p = arr; r = *p++; r += *p++;", "r == 30 && p == arr + 2"},
    {"p = arr + 3; r = *--p;", "r == 30 && p == arr + 2"},
    {"p = arr; p += 2;", "*p == 30"},
    {"p = arr + 3; p -= 1; --p;", "*p == 20"},
    {"lp = larr; r = (*lp++ == 1L); r += (*lp == 2L);", "r == 2"},
    {"lp = larr; r = (*++lp == 2L);", "r && lp == larr + 1"},
    {"lp = larr + 2; r = (lp-- == larr + 2);", "r && lp == larr + 1"},
    {"i = 0; for (j = 0; j < 10; j++) i += j; j = 7;", "i == 45"},
    // Bit fields: written back through the field's store.
    {"s.f = 7; s.f++;", "s.f == 0"},
    {"s.f = 6; ++s.f;", "s.f == 7"},
    {"s.g = 3; s.g++;", "s.g == -4"},
    {"s.g = -4; s.g--;", "s.g == 3"},
    {"s.f = 7; r = s.f++;", "r == 7 && s.f == 0"},
    {"s.g = 3; r = s.g++;", "r == 3 && s.g == -4"},
    {"s.h = 20; s.h += 15;", "s.h == 3"},
    {"s.h = 20; i = 15; s.h |= i;", "s.h == 31"},
    {"s.h = 20; s.h -= j;", "s.h == 13"},
    {"s.f = 5; s.f -= 6;", "s.f == 7"},
    {"s.g = 2; s.g += 2;", "s.g == -4"},
    // A compound assignment whose value is an argument.
    {"i = 0x0F0F; r = narrowed();", "i == 0x0704 && r == 0x5EDB && u == 3"},
};

std::string program() {
    std::string s = kGlobals;
    s += "int main(void)\n{\n";
    int n = 0;
    for (const Check& c : kChecks)
        s += "    " + std::string(c.code) + "\n    if (!(" + c.cond + ")) return " + std::to_string(++n) + ";\n";
    s += "    return 0;\n}\n";
    return s;
}

std::string check_name(long value) {
    if (value <= 0 || value > static_cast<long>(std::size(kChecks))) return "(none)";
    return kChecks[value - 1].code;
}

TEST(ExprCompoundRun, ValuesAreWhatCSays) {
    struct Target {
        const char* cpu;
        bool optimize;
    } targets[] = {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V20XA", true}, {"V480A", false}};
    const std::string source = program();
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.cpu) + (t.optimize ? " optimized" : " OPTIMIZE=0"));
        runk::Outcome r = runk::run_main(source, t.cpu, t.optimize);
        EXPECT_EQ(r.value, 0) << "wrong: " << check_name(r.value) << "\n" << r.out;
    }
}

} // namespace

namespace {

// Bit fields wrapping at their width and an unsigned char wrapping at 8
// bits, on every CPU type at both optimisation levels; the value of an
// increment or a compound assignment of a field is the value stored.
TEST(ExprCompoundRun, WrapsAtTheObjectsWidthOnEveryCpu) {
    const std::string source =
        "struct { unsigned f:3; int g:3; unsigned h:5; } s = {1, 1, 1};\n"
        "unsigned char c = 1;\n"
        "unsigned a = 1;\n"
        "int b = 1;\n"
        "int main(void)\n{\n"
        "    s.f = 7; ++s.f; if (s.f != 0) return 1;\n"
        "    s.g = 3; ++s.g; if (s.g != -4) return 2;\n"
        "    s.f = 7; a = s.f++; if (a != 7 || s.f != 0) return 3;\n"
        "    s.g = 3; b = s.g++; if (b != 3 || s.g != -4) return 4;\n"
        "    c = 200; c += 100; if (c != 44) return 5;\n"
        "    c = 200; c *= 3; if (c != 88) return 6;\n"
        "    s.f = 7; a = ++s.f; s.g = 3; b = ++s.g; if (a != 0 || b != -4 || s.f != 0) return 7;\n"
        "    s.f = 7; a = (s.f += 1); if (a != 0 || s.f != 0) return 8;\n"
        "    s.g = 3; b = (s.g -= 5); if (b != -2 || s.g != -2) return 9;\n"
        "    s.h = 20; b = (s.h *= 1.5f); if (b != 30 || s.h != 30) return 10;\n"
        "    s.h = 20; b = (s.h <<= 1); if (b != 8 || s.h != 8) return 11;\n"
        "    s.h = 20; b = (s.h >>= 2); if (b != 5 || s.h != 5) return 12;\n"
        "    return 0;\n}\n";
    for (const char* cpu : {"V10", "V10E", "V20XN", "V20XA", "V400N", "V400A", "V480N", "V480A"}) {
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(cpu) + (optimize ? " optimized" : " OPTIMIZE=0"));
            runk::Outcome r = runk::run_main(source, cpu, optimize);
            EXPECT_EQ(r.value, 0) << r.out;
        }
    }
}

} // namespace

namespace {

// Long locals combined by a run-time routine and then compared (on the
// base core the test of a long reads its halves inside a short branch),
// and volatile locals, whose every access is a volatile move of a frame
// slot.
TEST(ExprCompoundRun, LongAndVolatileLocals) {
    const std::string source =
        "long l = 5;\n"
        "int i = 3;\n"
        "int main(void)\n{\n"
        "    long x;\n"
        "    volatile int v;\n"
        "    volatile long w;\n"
        "    x = l; x += l; if (x != 10) return 1;\n"
        "    x = l; x <<= 17; if (x != 0xA0000L) return 2;\n"
        "    x = l; x -= l; if (x != 0) return 3;\n"
        "    v = i; v += i; if (v != 6) return 4;\n"
        "    w = l; w *= l; if (w != 25) return 5;\n"
        "    w = v; if (w != 6 || v != 6) return 6;\n"
        "    return 0;\n}\n";
    struct Target {
        const char* cpu;
        bool optimize;
    } targets[] = {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V480A", true}};
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.cpu) + (t.optimize ? " optimized" : " OPTIMIZE=0"));
        runk::Outcome r = runk::run_main(source, t.cpu, t.optimize);
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

} // namespace

namespace {

// A word value combined into a byte object while the low halves of the
// registers are taken (pointer variables in R3-R6 in normal mode, call
// arguments in the others): the value lands in an upper half, which has no
// byte part, and must be moved to a register that has one.
TEST(ExprCompoundRun, ByteObjectCombinedWithAWordInAnUpperHalf) {
    const std::string source =
        "long g7 = -3, g35 = -4, g284 = 8;\n"
        "unsigned long g9 = 7;\n"
        "int g26 = (int)0xD210, g28 = 0x0853;\n"
        "unsigned char g29 = 4;\n"
        "long *g34 = &g35;\n"
        "long **g294 = &g34;\n"
        "long *f2(unsigned long a, unsigned long b, unsigned char c, long *d) { return &g284; }\n"
        "int f12(long a, long b, unsigned long *c, long *d, unsigned e) { return 1; }\n"
        "int shl8(signed char a, unsigned b) { return a < 0 ? a : a << b; }\n"
        "int shr16(int a, unsigned b) { return a >> b; }\n"
        "int shl16(int a, unsigned b) { return a < 0 ? a : a << b; }\n"
        "unsigned mod16(unsigned a, unsigned b) { return b == 0 ? a : a % b; }\n"
        "unsigned long div32(unsigned long a, unsigned long b) { return b == 0 ? a : a / b; }\n"
        "long f1(void)\n{\n"
        "    unsigned long *l8 = &g9;\n"
        "    long l20 = 0x44A75432L;\n"
        "    int *l25 = &g26;\n"
        "    int *l27 = &g28;\n"
        "    long l36 = 0x653B1DABL;\n"
        "    long *l37 = &l20;\n"
        "    *g294 = (l37 = f2(g7, (*l8)--, (f12(mod16((g7 != l20), shr16((g29 |= (*l27 = (*l25 ^= shl8(g7, 3)))), 11)),\n"
        "                                        (shl16((l36 = div32((g34 != &g35) | 6U, g35)), 5) >= g7), l8, l37, *l37),\n"
        "                                    *l37), &g284));\n"
        "    return *l37;\n"
        "}\n"
        "int main(void)\n{\n"
        "    long r = f1();\n"
        "    if (g29 != 0xED) return 1;\n"
        "    if (g26 != 0x2DED || g28 != 0x2DED) return 2;\n"
        "    if (r != 8 || g9 != 6) return 3;\n"
        "    return 0;\n}\n";
    for (const char* cpu : {"V20XN", "V400N"}) {
        SCOPED_TRACE(std::string(cpu) + " optimized");
        runk::Outcome r = runk::run_main(source, cpu, true);
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

} // namespace

namespace {

// Webs hold R3-R6; the comparison (1 >= b) is made in E2 while R2 holds
// the byte *gp widened for a later argument, and R0 and ER1 are busy too.
// The comparison is combined into the char bytes[1]: taking a word register
// for its low byte spills ER2 whole, the comparison with it, and the word
// is then read from the temporary (the pass copied from the frame
// register, MOV.W ER7,R2, and qzemit stopped with 4774 on the 32-bit CPU
// types at OPTIMIZE=1 and -SPEED=LOOP).
const char* const kUpperHalfSpilledForItsByte =
    "signed char seen;\n"
    "signed char mul8(signed char a, signed char b) { seen = a; return (signed char)(a * b); }\n"
    "int rsh16(int a, int b) { return (a < 0 || b < 0 || b >= 16) ? a : (a >> b); }\n"
    "signed char rsh8u(signed char a, unsigned b) { return (a < 0 || b >= 8) ? a : (signed char)(a >> b); }\n"
    "unsigned char gc = 254U;\n"
    "int gi = (int)0xA7E7;\n"
    "long gl = (long)0xDA2347DCL;\n"
    "unsigned char *gp = &gc;\n"
    "unsigned long garr[6] = {1, 2, 3, 4, 5, 6};\n"
    "long *glp = &gl;\n"
    "long f(signed char p3, unsigned char p4, signed char p5, signed char p6, unsigned char p7)\n"
    "{\n"
    "    const int *pi = &gi;\n"
    "    const int **ppi = &pi;\n"
    "    long arr[5][4] = {{0x463F7B03L, 0x463F7B03L, 0, 0x463F7B03L}};\n"
    "    unsigned k = 0x6F61;\n"
    "    {\n"
    "        unsigned char b = 1;\n"
    "        unsigned char bytes[5] = {3, 0x40, 5, 6, 7};\n"
    "        unsigned long *const np = 0;\n"
    "        long *lp = &arr[0][1];\n"
    "        (*glp) ^= (((((rsh8u(((0, b) < (rsh16((mul8((bytes[1] |= ((np == 0) >= b)), (*gp))), 15))),\n"
    "                       (*gp))), 0) || k) | garr[5]) | gc);\n"
    "        (*lp) = 1;\n"
    "    }\n"
    "    return arr[0][1] + arr[0][0] + **ppi + p3 + p4 + p5 + p6 + p7;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (f(1, 2, 3, 4, 5) != 0x463F22FAL) return 1;\n"
    "    if (seen != 0x41) return 2;\n"
    "    if (gl != (long)0xDA234723L) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCompoundRun, WordInAnUpperHalfSpilledForTheByteObject) {
    runk::expect_main_returns_zero_then_with(kUpperHalfSpilledForItsByte, "-SPEED=LOOP");
}

} // namespace
