// Destinations in memory whose address is not in a register when the value
// is stored, compiled by qzcc and run by the test evaluator: an element of
// a local array whose address was set aside while a run-time routine
// computed the value, and a long result returned through the caller's
// return area on the base core, filled from a widened int, and on the base
// core a long stored through a pointer whose register a run-time routine
// took, whose stored value is then stored again, also when a call behind a
// comma wrote it. main returns the number of the first wrong check, 0 when
// all held.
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

// A call that returns its value in memory writes it through the
// destination's address, which it computes into a register of its own (the
// member's offset added to the pointer it was given); the assignment's
// value is then read through that register - on the base core a long word
// by word as a stack argument. The register was given up with the call's
// own result: the argument's first word was loaded into it and the second
// read through that word (a bus error), and a member's offset was added to
// the moved-on address a second time.
const char* const kCallResultThroughPointer =
    "long g27 = -1;\n"
    "unsigned char r;\n"
    "struct S { int a; long b; double d; float f; struct S *next; } s1 = {5, -1L, 0.5, 0.25f, 0},\n"
    "    s2 = {6, 7L, 1.5, 0.75f, &s1};\n"
    "struct P { long u, v; } pa[2], *pp = pa;\n"
    "long ga[3] = {1L, 2L, 3L};\n"
    "long f16(unsigned char p) { return 3; }\n"
    "unsigned char f11(long a, unsigned long b, unsigned long c, long d) { return (unsigned char)(a + b + c + d); }\n"
    "long f4(long a, long b, long c, long d) { return a * 1000 - b * 100 + c * 10 - d; }\n"
    "double fd(double x) { return x * 2; }\n"
    "float ff(float x) { return x * 4; }\n"
    "int fdi(double x, int k) { return (int)(x * 8) + k; }\n"
    "int ffi(float x, int k) { return (int)(x * 8) + k; }\n"
    "struct P mk(long u) { struct P t; t.u = u; t.v = u * 3; return t; }\n"
    "long take(struct P t) { return t.u * 10 + t.v; }\n"
    "int fault(void) { long *p = &g27; r = f11(*p = f16(255), 1, 2, 3); return r; }\n"
    "long member(void) { struct S *q = &s2; return f4(q->b = f16(1), 1, 2, 3); }\n"
    "long element(int i) { long *p = ga; return f4(0, p[i] = f16(2), 0, 0); }\n"
    "int chained(void) { struct S *q = &s2; return (q->next->b = f16(4)) == 3; }\n"
    "int doubled(void) { struct S *q = &s2; return fdi(q->d = fd(1.25), 1); }\n"
    "int floated(void) { struct S *q = &s2; return ffi(q->next->f = ff(0.5f), 2); }\n"
    "long structured(int i) { struct P *t = &pp[i]; return take(*t = mk(7L)); }\n";

TEST(MemoryDestinationsRun, CallResultStoredThroughAPointerIsReadAgain) {
    runk::Checks checks(kCallResultThroughPointer);
    checks.equal("fault()", "9");
    checks.equal("g27", "3L");
    checks.equal("member()", "2917L");
    checks.equal("s2.b", "3L");
    checks.equal("element(2)", "-300L");
    checks.equal("ga[2]", "3L");
    checks.equal("chained()", "1");
    checks.equal("s1.b", "3L");
    checks.equal("doubled()", "21");
    checks.equal("s2.d == 2.5", "1");
    checks.equal("floated()", "18");
    checks.equal("s1.f == 2.0f", "1");
    checks.equal("structured(1)", "91L");
    checks.equal("pa[1].u * 100 + pa[1].v", "721L");
    runk::expect_main_returns_zero_on_every_cpu(checks.source(), {});
    // The base core, where the long is read word by word, with each option
    // that changes how the calls, copies and addresses are made.
    const char* const options[] = {"-SPEED",    "-SPEED=INLINE", "-SPEED=REGISTER", "-SPEED=LOOP",
                                   "-CASE=TABLE", "-INDIRECT",   "-EEPMOV",         "-ABS16"};
    for (const char* option : options)
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(option) + (optimize ? " OPTIMIZE=1" : " OPTIMIZE=0"));
            runk::expect_main_returns_zero(checks.source(), {"V10", "V10E"}, optimize, {option});
        }
}

// A call that returns its value in memory is given the destination's
// address, computed into a register first. Where no register above R0 and
// R1 is free (the loop's variables hold them), that register is R0 or R1,
// which an argument or the call itself then takes: the address is saved
// into the frame, and the callee writes the destination. The call's value
// still named the register, which the callee had changed, so the value was
// copied from wherever it pointed over the destination (R1 left pointing
// at g9: the union took g9's 5), and an assignment's own value was read
// from there too. A union, a structure and a double (every type returned
// in memory), stored through pointers and, as values, stored again.
const char* const kCallResultThroughSavedAddress =
    "union U { unsigned long f0; } g1 = {1}, g2;\n"
    "struct P { long u, v; } gp1, gp2, *pp = &gp1;\n"
    "double gd = 1.0, gd2, *dp = &gd;\n"
    "long g9 = 5;\n"
    "long *gq;\n"
    "union U mk(unsigned a, long b, long *c, signed char d)\n"
    "{\n"
    "    long *l = &g9;\n"
    "    union U t = {0x05353217UL};\n"
    "    b = a + *c + d + *l;\n"
    "    gq = &b;\n"
    "    return t;\n"
    "}\n"
    "struct P mkp(unsigned a, long b, long *c, signed char d)\n"
    "{\n"
    "    struct P t;\n"
    "    t.u = a + b;\n"
    "    t.v = *c + d + g9;\n"
    "    gq = &g9;\n"
    "    return t;\n"
    "}\n"
    "double mkd(unsigned a, long b, long *c, signed char d) { gq = &g9; return a + b + *c + d + 0.5; }\n"
    "long sum;\n"
    "int loop(int value)\n"
    "{\n"
    "    union U *p;\n"
    "    long a = 1, b = 2, c = 3, d = 4, i;\n"
    "    long arr[7];\n"
    "    for (i = 0; i < 7; i++) arr[i] = i;\n"
    "    for (i = 0; i < 3; i++) {\n"
    "        p = &g1;\n"
    "        if (value) g2 = *p = mk((unsigned)a, !!arr[i], &b, (signed char)c);\n"
    "        else *p = mk((unsigned)a, !!arr[i], &b, (signed char)c);\n"
    "        if (value) gp2 = *pp = mkp((unsigned)a, !!arr[i], &b, (signed char)c);\n"
    "        else *pp = mkp((unsigned)a, !!arr[i], &b, (signed char)c);\n"
    "        if (value) gd2 = *dp = mkd((unsigned)a, !!arr[i], &b, (signed char)c);\n"
    "        else *dp = mkd((unsigned)a, !!arr[i], &b, (signed char)c);\n"
    "        sum += a + b + c + d;\n"
    "        a += d; b += c; c += a; d += b;\n"
    "    }\n"
    "    return 1;\n"
    "}\n";

TEST(MemoryDestinationsRun, CallResultWrittenThroughASavedAddressIsNotCopiedAgain) {
    runk::Checks checks(kCallResultThroughSavedAddress);
    checks.equal("loop(0)", "1");
    checks.equal("g1.f0", "0x05353217UL");
    checks.equal("gp1.u * 100 + gp1.v", "1540L");
    checks.equal("gd == 50.5", "1");
    checks.equal("(g1.f0 = 0, gp1.u = gp1.v = 0, gd = 0, loop(1))", "1");
    checks.equal("g1.f0", "0x05353217UL");
    checks.equal("g2.f0", "0x05353217UL");
    checks.equal("gp1.u * 100 + gp1.v", "1540L");
    checks.equal("gp2.u * 100 + gp2.v", "1540L");
    checks.equal("gd == 50.5 && gd2 == 50.5", "1");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-SPEED"}}) {
        SCOPED_TRACE(options.empty() ? "no options" : options[0]);
        runk::expect_main_returns_zero_on_every_cpu(checks.source(), options);
    }
}

// A call that is the value of a comma or of a unary plus, which hand the
// destination on to it, writes through the destination's address as above:
// the call's register that holds the address stayed taken under the comma,
// and the destination went back to the register that held its address
// before the call, which the call had overwritten (on the base core the
// long was read word by word through it: a bus error, or a wrong value when
// its address had been set aside in a stack temporary while an argument was
// computed).
const char* const kCallResultBehindAComma =
    "long g30 = 5L, g31;\n"
    "long *gp = &g30;\n"
    "int n;\n"
    "signed char c = 3;\n"
    "double gd = 1.0, *gdp = &gd;\n"
    "struct P { long u, v; } gs = {1L, 2L}, *gsp = &gs;\n"
    "struct S { int a; long b; } s = {1, 2L}, *sp = &s;\n"
    "long neg(long a) { return -a; }\n"
    "double dneg(double a) { return -a; }\n"
    "struct P swap(struct P t) { struct P r; r.u = t.v; r.v = t.u; return r; }\n"
    "signed char twice(signed char a) { return a * 2; }\n"
    "long comma(long p) { p = (*gp) = (n++, neg(c)); return p; }\n"
    "long spilled(long p) { p = (*gp) = (n++, neg(twice(c))); return p; }\n"
    "long nested(void) { long *q = &g31; g30 = (*q = (n++, (n++, neg(c)))); return g30; }\n"
    "long plus(long p) { p = (*gp) = +neg(c); return p; }\n"
    "long member(void) { struct S *q = sp; return (q->b = (n++, neg(7L))) + q->a; }\n"
    "double doubled(void) { double d; d = (*gdp) = (n++, dneg(2.5)); return d; }\n"
    "long structured(void) { struct P t; t = (*gsp) = (n++, swap(gs)); return t.u * 10 + t.v; }\n";

TEST(MemoryDestinationsRun, CallResultBehindACommaStoredThroughAPointerIsReadAgain) {
    runk::Checks checks(kCallResultBehindAComma);
    checks.equal("comma(7L)", "-3L");
    checks.equal("g30", "-3L");
    checks.equal("spilled(7L)", "-6L");
    checks.equal("g30", "-6L");
    checks.equal("nested()", "-3L");
    checks.equal("g31", "-3L");
    checks.equal("plus(1L)", "-3L");
    checks.equal("member()", "-6L");
    checks.equal("s.b", "-7L");
    checks.equal("doubled() == -2.5", "1");
    checks.equal("gd == -2.5", "1");
    checks.equal("structured()", "21L");
    checks.equal("gs.u * 10 + gs.v", "21L");
    checks.equal("n", "7");
    runk::expect_main_returns_zero_on_every_cpu(checks.source(), {});
}

// On the base core a run-time routine ($ADDL, $SUBL, $MULL ...) writes a
// long result through the destination's whole address, which it is given
// in R0 with a member's offset or an array's label added, and R0 stays
// taken for the destination. The assignment's value was read again through
// the destination's old operand on that register, so the offset was added
// a second time (a wrong value, or a bus error for an element).
const char* const kRoutineResultThroughAnAddress =
    "struct S { int a; long b; long c; } s = {1, 2L, 3L}, *sp = &s;\n"
    "long arr[4] = {1L, 2L, 3L, 4L};\n"
    "long lv = 100000L, lw = 3L;\n"
    "int n;\n"
    "long member(void) { long r; r = (sp->c = lv + lw); return r; }\n"
    "long element(int i) { long r; r = (arr[i] = lv - lw); return r; }\n"
    "long product(int i) { long r; r = (arr[i] = (n++, lv * lw)); return r; }\n"
    "long chained(void) { long r; r = (s.b = (sp->c = lv & lw)); return r + s.b; }\n";

TEST(MemoryDestinationsRun, RoutineResultWrittenThroughTheWholeAddressIsReadAgain) {
    runk::Checks checks(kRoutineResultThroughAnAddress);
    checks.equal("member()", "100003L");
    checks.equal("s.c", "100003L");
    checks.equal("element(2)", "99997L");
    checks.equal("arr[2]", "99997L");
    checks.equal("product(1)", "300000L");
    checks.equal("arr[1]", "300000L");
    checks.equal("chained()", "0L");
    checks.equal("s.c", "0L");
    checks.equal("n", "1");
    runk::expect_main_returns_zero_on_every_cpu(checks.source(), {});
}

// A long placed through a pointer on the base core, R3-R6 in webs: the
// pointer's register is saved before the comma's value is loaded, brought
// back for the store, and taken again (spilled) while the value's words
// are read through their own saved address; the address comes back once
// more before each store (it stopped with 4622 on V10 and V10E; csmith
// seeds 3005912 and 3004395).
const char* const kLongPlacedThroughASpilledAddress =
    "long g_125 = 0x12345678L;\n"
    "long g_126 = 0x0F0F0F0FL;\n"
    "signed char g_9 = 5;\n"
    "short g_75 = 0x0155;\n"
    "long g_59 = 7;\n"
    "long *g_58 = &g_59;\n"
    "long g_145;\n"
    "static void func_31(long p_32, signed char p_33, long p_34, long **p_35, long **p_36)\n"
    "{\n"
    "    unsigned long l_48 = 4294967292UL;\n"
    "    signed char *l_54 = &g_9;\n"
    "    short *l_74 = &g_75;\n"
    "    long l_145[1];\n"
    "    long *l_124 = &g_125;\n"
    "    long *l_126 = &g_126;\n"
    "    (**p_36) = (p_34 ^ 0xB146) && l_48;\n"
    "    (*g_58) |= (0 < (((*l_54) = 0x23) | p_32));\n"
    "    (*g_58) += (l_48 && ((*l_74) |= (p_33 + (*g_58))));\n"
    "    (**p_36) += (*l_54) + (*l_74) + p_33 + p_32 + p_34;\n"
    "    (*l_126) = ((l_145[0] = ((0, 0x5E7C) & (*l_124))), (*l_124));\n"
    "    (*l_74) ^= (**p_36) + (*l_54) + p_33 + p_32 + p_34 + l_48;\n"
    "    (**p_35) += (**p_36) + (*l_54);\n"
    "    (*l_54) -= (**p_35) + (*l_74) + p_33 + p_32 + p_34 + l_48;\n"
    "    g_145 = l_145[0];\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    long x = 3;\n"
    "    long *px = &x;\n"
    "    func_31(1, 2, 3, &px, &px);\n"
    "    if (g_126 != 0x12345678L || g_145 != 0x5678L) return 1;\n"
    "    if (x != 817L || g_9 != -1 || g_75 != 241 || g_59 != 8L) return 2;\n"
    "    return 0;\n"
    "}\n";

TEST(MemoryDestinationsRun, LongPlacedThroughAnAddressSpilledAgainWhileItsWordsAreRead) {
    runk::expect_main_returns_zero_on_every_cpu(kLongPlacedThroughASpilledAddress, {});
}

} // namespace
