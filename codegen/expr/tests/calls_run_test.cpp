// Calls compiled by qzcc and run by the test evaluator: the callee sees
// every argument the caller passed, in registers and on the stack, of
// every type and count, and the caller gets every kind of result back -
// in a register, into a destination, into a temporary - also through
// function pointers, in recursion and with calls nested in arguments.
#include "codegen/expr/tests/run_k.h"
#include "tests/eval/tests/compiled_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kFunctions =
    "struct P { int x, y; };\n"
    "struct B { char c; };\n"
    "struct T { char c[3]; };\n"
    "char c1 = 3, c2 = -4; int i1 = 1000, i2 = -2000; long l1 = 100000L, l2 = -7L;\n"
    "struct P gp = {11, 22}; struct B gb = {77}; struct T gt = {{5, 6, 7}};\n"
    "float fa = 1.5f; double da = 2.25;\n"
    "int sum_chars(char a, char b, char c, char d, char e) { return a + 2 * b + 3 * c + 4 * d + 5 * e; }\n"
    "int sum_ints(int a, int b, int c, int d) { return a - b + 3 * c - d; }\n"
    "long sum_mixed(int a, long b, char c, long d, int e) { return a + b + c + d + e; }\n"
    "int order(int a, int b) { return a * 10 + b; }\n"
    "char *ptr(char *p, int n) { return p + n; }\n"
    "int take_struct(int a, struct P p, int b) { return a + p.x * 3 + p.y + b * 5; }\n"
    "int take_byte(struct B b, char c) { return b.c + c; }\n"
    "int take_three(struct T t) { return t.c[0] + 10 * t.c[1] + 100 * t.c[2]; }\n"
    "float twice_f(float f) { return f + f; }\n"
    "double twice_d(double d) { return d + d; }\n"
    "long neg_l(long l) { return -l; }\n"
    "struct P make(int x, int y) { struct P p; p.x = x; p.y = y; return p; }\n"
    "struct P swap(struct P p) { struct P q; q.x = p.y; q.y = p.x; return q; }\n"
    "int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\n"
    "long fib(int n) { return n < 2 ? (long)n : fib(n - 1) + fib(n - 2); }\n"
    "int add1(int a) { return a + 1; }\n"
    "int dbl(int a) { return a * 2; }\n"
    "int (*pick(int w))(int) { return w ? dbl : add1; }\n"
    "int apply(int (*f)(int), int v) { return f(v); }\n"
    "int (*fps[2])(int) = {add1, dbl};\n"
    "char buf[8] = \"abcdefg\";\n"
    "int nothing_count;\n"
    "void nothing(void) { ++nothing_count; }\n"
    "int last_of(int n, ...) { int *p = &n; return p[n]; }\n"
    "volatile int vr = 9;\n"
    "int read_v(void) { return vr; }\n"
    "struct P gq; double dd; long ll;\n"
    "unsigned char uc(unsigned char a, unsigned char b) { return a * b; }\n"
    "int neighbours(char a, char b) { int w = a; return w * 100 + b; }\n"
    "long widen_int(int a, int b) { long l = a; return l * 1000 + b; }\n"
    "int after_call(int a, char b, long c) { int t = add1(a); return t + a * 10 + b * 100 + (int)c; }\n"
    "int perm3(int a, int b, int c) { return a * 100 + b * 10 + c; }\n"
    "long perm4(char a, int b, long c, int d) { return a * 1000L + b * 100 + c * 10 + d; }\n"
    "int k7 = 7;\n"
    "int (*hp)(int);\n";

TEST(ExprCallsRun, ArgumentsAndResultsOfEveryShape) {
    runk::Checks checks(kFunctions);
    checks.equal("sum_chars(1, 2, 3, 4, 5)", "55");
    checks.equal("sum_chars(c1, c2, c1, c2, c1)", "3 - 8 + 9 - 16 + 15");
    checks.equal("sum_ints(1, 2, 3, 4)", "4");
    checks.equal("sum_ints(i1, i2, i1, i2)", "1000 + 2000 + 3000 + 2000");
    checks.equal("sum_mixed(1, 100000L, -3, l2, 40)", "100031L");
    checks.equal("sum_mixed(i2, l1, c1, l1, i1)", "199003L");
    checks.equal("order(1, 2)", "12");
    checks.equal("order(order(1, 2), order(3, 4))", "154");
    checks.equal("*ptr(buf, 3)", "'d'");
    checks.equal("take_struct(1, gp, 2)", "1 + 33 + 22 + 10");
    checks.equal("take_byte(gb, 3)", "80");
    checks.equal("take_three(gt)", "765");
    checks.equal("twice_f(fa) == 3.0f", "1");
    checks.equal("twice_d(da) == 4.5", "1");
    checks.equal("neg_l(l1)", "-100000L");
    checks.add("gq = make(5, 6); if (gq.x != 5 || gq.y != 6)", "gq = make(5, 6)");
    checks.add("gq = swap(gp); if (gq.x != 22 || gq.y != 11)", "gq = swap(gp)");
    checks.equal("make(7, 8).y", "8");
    checks.equal("swap(make(1, 2)).x", "2");
    checks.add("dd = twice_d(1.0); if (dd != 2.0)", "dd = twice_d(1.0)");
    checks.add("ll = neg_l(5L); if (ll != -5L)", "ll = neg_l(5L)");
    checks.equal("fact(7)", "5040");
    checks.equal("fib(15)", "610L");
    checks.equal("pick(1)(21)", "42");
    checks.equal("pick(0)(21)", "22");
    checks.equal("apply(fps[1], 8) + apply(fps[0], 8)", "25");
    checks.equal("fps[1](fps[0](4))", "10");
    checks.equal("(*fps[0])(9)", "10");
    checks.add("nothing(); nothing(); if (nothing_count != 2)", "nothing() twice");
    checks.equal("last_of(3, 10, 20, 30)", "30");
    checks.equal("last_of(1, 77)", "77");
    checks.equal("read_v()", "9");
    checks.equal("order(fact(3), order(2, fact(1)))", "81");
    checks.equal("fact(3) + fact(4) * 2", "54");
    checks.equal("uc(200, 3)", "88");
    checks.equal("neighbours(-2, 7)", "-193");
    // Faults an earlier build had: a char widened into its neighbour's
    // half, an int widened to long into its neighbour's, parameters lost
    // to a call the function makes, an optimised callee's entry copies,
    // a call result kept across a second call.
    checks.equal("widen_int(-3, 4)", "-2996L");
    checks.equal("after_call(5, 2, 3L)", "259");
    checks.equal("perm3(1, 2, 3) + perm3(3, 1, 2) * 2", "747");
    checks.equal("perm4(1, 2, 3L, 4)", "1234L");
    checks.equal("perm4(4, 3, 2L, 1)", "4321L");
    checks.equal("order(k7, 1) + order(1, k7)", "88");
    // A function pointer met with a function designator: assigned,
    // compared and chosen by a conditional.
    checks.equal("(hp = add1, hp == add1) + (hp != &dbl) + (hp == dbl)", "2");
    checks.equal("(k7 > 3 ? hp : dbl)(5) + (k7 < 3 ? hp : dbl)(5)", "16");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V20XN", true},
                                      {"V20XA", false}, {"V20XA", true}, {"V480A", false}, {"V480A", true}});
}

// Old-style definitions: their callers have no prototype and promote each
// argument (char to int, float to double), so the callee receives char and
// float parameters in the promoted form - in registers and on the stack -
// and narrows them into the declared types on entry. A prototype that gives
// the promoted types calls them the same way; prototyped definitions keep
// passing char in byte registers.
const char* const kOldStyle =
    "float half();\n"
    "int viaproto(int, int);\n"
    "int before(void) { return old2(-3, 250) + viaproto(-1, 255) + (half(1.0f, 2.0f) == 1.5f); }\n"
    "int old2(a, b) signed char a; unsigned char b; { return a * 1000 + b; }\n"
    "int viaproto(a, b) signed char a; unsigned char b; { return a * 1000 + b; }\n"
    "int old5(a, b, c, d, e) char a, b, c, d, e; { return a + 2 * b + 3 * c + 4 * d + 5 * e; }\n"
    "int old6(a, b, c, d, e, f) signed char a; unsigned char b; signed char c; unsigned char d;\n"
    "    signed char e; unsigned char f; { return a - b + c - d + e - f; }\n"
    "float half(f, g) float f; float g; { return (f + g) / 2; }\n"
    "int pick(c, f, d) char c; float f; char d; { return f > 1.5f ? c : d; }\n"
    "double fsum(a, f, b, g, c) char a; float f; char b; float g; char c; { return a + f + b + g + c; }\n"
    "long mix(a, l, b) signed char a; long l; unsigned char b; { return a * 100000L + l + b; }\n"
    "long mix2(l, a, m, b) long l; signed char a; long m; unsigned char b; { return l - m + a * 10 + b; }\n"
    "int shorts(a, b) short a; unsigned short b; { return a + b; }\n"
    "int bump(c) char c; { char *p = &c; *p += 1; return c; }\n"
    "int regs(a, b) register signed char a; register unsigned char b; { a += b; return a; }\n"
    "double scale(a, d, b) char a; double d; char b; { return d * a + b; }\n"
    "int inner(a, b) unsigned char a, b; { { unsigned char a = 9; b += a; } return a * 1000 + b; }\n"
    "int count(n, c) int n; char c; { return n == 0 ? c : count(n - 1, c + 1); }\n"
    "int proto2(signed char a, unsigned char b) { return a * 1000 + b; }\n"
    "int proto5(char a, char b, char c, char d, char e) { return a + 2 * b + 3 * c + 4 * d + 5 * e; }\n"
    "float fx = 3.0f, fy = 0.5f;\n"
    "int (*fp)() = old2;\n";

TEST(ExprCallsRun, OldStyleDefinitionsReceivePromotedArguments) {
    runk::Checks checks(kOldStyle);
    checks.equal("old2(-3, 250)", "-2750");
    // Narrowed on entry: 253 is -3 as signed char, 300 is 44 as unsigned char.
    checks.equal("old2(253, 300)", "-2956");
    checks.equal("old5(1, 2, 3, 4, 5)", "55");
    checks.equal("old5(-1, -2, -3, -4, -5)", "-55");
    checks.equal("old6(-1, 255, -3, 254, -5, 253)", "-771");
    checks.equal("half(fx, fy) == 1.75f", "1");
    checks.equal("pick(7, fx, 9) * 100 + pick(7, fy, -9)", "691");
    checks.equal("fsum(1, fy, -2, fx, 3) == 5.5", "1");
    checks.equal("mix(-2, 70000L, 200)", "-130000L + 200");
    checks.equal("mix2(100000L, -3, 1L, 255)", "100224L");
    checks.equal("shorts(-5, 65535U)", "-6");
    checks.equal("bump(127)", "-128");
    checks.equal("regs(-100, 250)", "-106");
    checks.equal("scale(3, 1.5, -2) == 2.5", "1");
    checks.equal("inner(3, 4)", "3013");
    checks.equal("count(5, 120)", "125");
    checks.equal("fp(-5, 200)", "-4800");
    checks.equal("viaproto(-3, 250)", "-2750");
    checks.equal("before()", "-2750 - 745 + 1");
    checks.equal("proto2(-3, 250)", "-2750");
    checks.equal("proto5(1, 2, 3, 4, -5)", "5");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V20XN", true},
                                      {"V20XA", false}, {"V20XA", true}, {"V480N", false}, {"V480N", true},
                                      {"V480A", false}, {"V480A", true}});
}

// Calls through the $INDIRECT table (-INDIRECT): the table entry changes
// how a function is reached, not where its parameters arrive. Old-style
// definitions have no prototype count of parameters; their parameters
// were taken for variable arguments arriving on the stack, were given no
// register of their own and were read from their argument registers after
// a call or run-time routine had used those again (old2(-3, 250) gave
// 0xFF38 on the base core at OPTIMIZE=1).
TEST(ExprCallsRun, ParametersOfFunctionsInTheIndirectTable) {
    runk::Checks checks(
        "int early(void) { return later(-3, 250, 70000L); }\n"
        "int olds(a, b) char a; int b; { return a * 100 + b; }\n"
        "int oldi(a, b, c) int a; int b; long c; { return a * 100 + b + (int)(c / 1000); }\n"
        "int oldw(a, b) int a, b; { return a * 100 + b; }\n"
        "long oldl(l, a) long l; unsigned char a; { return l * 3 + a * 1000L; }\n"
        "int loop(a, n) int a, n; { int s = 0; while (n > 0) { s += a * n; n -= 2; } return s + a; }\n"
        "int news(char a, int b) { return a * 100 + b; }\n"
        "int newi(int a, int b, long c) { return a * 100 + b + (int)(c / 1000); }\n"
        "int va(int a, int b, ...) { int s = 0; while (b > 0) { s += a; b -= 100; } return s * 10 + b; }\n"
        "int va1(int b, ...) { int *p = &b; return p[0] * 100 + p[1]; }\n"
        "int later(a, b, c) int a, b; long c; { return a * 100 + b + (int)(c / 1000); }\n"
        "int (*fp)() = oldw;\n");
    checks.equal("olds(-3, 250)", "-50");
    checks.equal("olds(253, -7)", "-307");
    checks.equal("oldi(-3, 250, 70000L)", "20");
    checks.equal("oldw(-3, 250)", "-50");
    checks.equal("oldw(oldw(1, 2), oldw(3, 4))", "10504");
    checks.equal("oldl(-70000L, 255)", "45000L");
    checks.equal("loop(-7, 5)", "-70");
    checks.equal("news(-3, 250)", "-50");
    checks.equal("newi(-3, 250, 70000L)", "20");
    checks.equal("early()", "20");
    checks.equal("va(-3, 250, 7)", "-140");
    checks.equal("va1(-3, 9)", "-291");
    checks.equal("fp(-3, 250)", "-50");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XA", false}, {"V20XA", true},
                                      {"V480N", false}, {"V480N", true}},
                             {"-INDIRECT"});
}

// A unit whose code labels pass SYM x 1024 (1024 with the default SYM),
// with every function in the $INDIRECT table: the label of a function's
// table entry came from the front end's second number range, which starts
// there, so the code generator gave the same number to a code label of f.
// Optimized, qzpeep dropped the label with the code label and qzemit
// stopped with 4677 at the entry's export; without the optimizer the
// table entry's label stood twice in the label table. One statement fewer
// (1017) gave no clash.
TEST(ExprCallsRun, IndirectTableEntriesOfAUnitWithManyCodeLabels) {
    std::string source = "int g, x;\nvoid f(void)\n{\n";
    for (int k = 0; k < 1018; ++k)
        source += "    if (x == " + std::to_string(k) + ") g += " + std::to_string(k + 1) + ";\n";
    source += "}\n"
              "int main(void)\n{\n"
              "    x = 0; g = 0; f(); if (g != 1) return 1;\n"
              "    x = 1017; f(); if (g != 1019) return 2;\n"
              "    x = 600; f(); if (g != 1620) return 3;\n"
              "    x = 2000; f(); if (g != 1620) return 4;\n"
              "    return 0;\n}\n";
    // The code passes 0x3000; the initialised data goes above it.
    for (const char* cpu : runk::kEveryCpu) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(source, cpu, true, {"-INDIRECT"}, {}, "0C000");
        EXPECT_EQ(r.value, 0) << r.out;
    }
    for (const char* cpu : {"V10", "V20XA", "V480N"}) {
        SCOPED_TRACE(std::string(cpu) + " OPTIMIZE=0");
        runk::Outcome r = runk::run_main(source, cpu, false, {"-INDIRECT"}, {}, "0C000");
        EXPECT_EQ(r.value, 0) << r.out;
    }
}

// Functions expanded inline in a compilation with debug information: the
// copies of the callee's parameters and locals are variables the source
// never declared, with no debug entry of their own, and their registers
// are left out of the register-variable records; qzemit stopped with 4731
// on the first of them.
TEST(ExprCallsRun, InlineExpansionWithDebugInformation) {
    const char* const source =
        "#pragma inline(twice)\n"
        "#pragma inline(clamp)\n"
        "int twice(int v) { int r = v * 2; return r; }\n"
        "int clamp(int v, int lo) { if (v < lo) return lo; return v; }\n"
        "int g;\n"
        "int main(void) { int i = 3, k; g = twice(i) + 1; k = clamp(twice(g), 20); return k * 100 + g; }\n";
    struct Case {
        const char* cpu;
        const char* option;
    };
    const Case cases[] = {{"V10", "-DEBUG"}, {"V20XN", "-DEBUG"}, {"V480A", "-DEBUG"}, {"V20XA", "-SPEED=INLINE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " " + c.option);
        std::vector<std::string> options = {"-DEBUG"};
        if (std::string(c.option) != "-DEBUG") options.push_back(c.option);
        runk::Outcome r = runk::run_main(source, c.cpu, true, options);
        EXPECT_EQ(r.value, 2007) << r.out;
    }
}


// On the normal-mode types a function pointer parameter and an int
// parameter arrive in R0 and E0 and are kept in R5 and E5 (at OPTIMIZE=0
// by the entry copies): the call is JSR @ER5 while E5 holds the int. An
// address register's upper half takes no part in a normal-mode address,
// so the call reaches the function; arguments, nested calls and a loop of
// calls keep both halves.
const char* const kPointerBesideParameter =
    "int add1(int a) { return a + 1; }\n"
    "int sub3(int a, int b) { return a - b * 3; }\n"
    "long lsum(long a, long b) { return a + b * 2; }\n"
    "char inc(char c) { return c + 1; }\n"
    "int one(int (*fp)(int), int a) { return fp(a) * 10 + a; }\n"
    "int two(int (*fp)(int, int), int a) { return fp(a, a + 1) * 10 + a; }\n"
    "int nested(int (*fp)(int, int), int a, int b) { return fp(fp(a, b), add1(a)) + a; }\n"
    "long wide(long (*fp)(long, long), int a, long b) { return fp(a, b) + a; }\n"
    "int loop(int (*fp)(int), int a) { int i, s = 0; for (i = 0; i < 3; i++) s += fp(a + i); return s + a; }\n"
    "char bytes(char (*fp)(char), char a) { return fp(a) + a; }\n";

TEST(ExprCallsRun, PointerCallBesideAParameterInTheUpperHalf) {
    runk::Checks checks(kPointerBesideParameter);
    checks.equal("one(add1, 4)", "54");
    checks.equal("two(sub3, 4)", "-106");
    checks.equal("nested(sub3, 10, 2)", "-19");
    checks.equal("wide(lsum, 3, 100000L)", "200006L");
    checks.equal("loop(add1, 5)", "26");
    checks.equal("bytes(inc, 20)", "41");
    runk::expect_main_returns_zero_on_every_cpu(checks.source(), {});
    // The call itself, at OPTIMIZE=0 on V20XN.
    fixk::Fixture k;
    k.gen("V20XN", kPointerBesideParameter);
    EXPECT_TRUE(k.in_order({"MOV\\.W +R0,R5", "MOV\\.W +E0,E5", "MOV\\.W +E5,R0", "JSR +@ER5"})) << k.text();
}

// A structure returned into a destination reached through a pointer: the
// caller pushes the destination's address as the hidden argument from a
// register of its own. With R3-R6 held by register variables and the
// arguments in ER0 and ER2 that register is R1, which the second argument
// then takes: the address is spilled. The call's result still named R1,
// so the assignment copied the structure once more from wherever R1
// pointed after the call (with -EEPMOV on the normal-mode types a bus
// error, csmith seed 3000120: the callee's own block move left R1 as it
// was). The result is the destination as it stands after the call, also
// where the assignment's value is copied on or passed as an argument.
const char* const kResultThroughSpilledAddress =
    "struct S0 { unsigned f0, f1, f2; };\n"
    "struct S0 g297 = {1, 2, 3}, gt, gu;\n"
    "struct S0 *g298 = &gt;\n"
    "struct S0 f2(unsigned long a, unsigned long b) { g297.f2 = (unsigned)(a * 10 + b); return g297; }\n"
    "int sh(int x, unsigned y) { return x >> y; }\n"
    "unsigned take(struct S0 t) { return t.f2; }\n"
    "int stored(int *p, int *q, int *r, int *s)\n"
    "{\n"
    "    (*g298) = f2(*p, sh(*q, 1) != -3);\n"
    "    return *p + *q + *r + *s;\n"
    "}\n"
    "int chained(int *p, int *q, int *r, int *s)\n"
    "{\n"
    "    gu = (*g298) = f2(*p + 1, sh(*q, 1) != -3);\n"
    "    return *p + *q + *r + *s;\n"
    "}\n"
    "int passed(int *p, int *q, int *r, int *s)\n"
    "{\n"
    "    unsigned v = take((*g298) = f2(*p + 2, sh(*q, 1) != -3));\n"
    "    return v + *p + *q + *r + *s;\n"
    "}\n"
    "int a = 1, b = 2, c = 3, d = 4;\n";

TEST(ExprCallsRun, StructureResultThroughASpilledAddress) {
    runk::Checks checks(kResultThroughSpilledAddress);
    checks.equal("stored(&a, &b, &c, &d)", "10");
    checks.equal("gt.f2 * 100 + gt.f1 * 10 + gt.f0", "1121");
    checks.equal("chained(&a, &b, &c, &d)", "10");
    checks.equal("gt.f2 * 100 + gu.f2", "2121");
    checks.equal("gu.f1 * 10 + gu.f0", "21");
    checks.equal("passed(&a, &b, &c, &d)", "41");
    checks.equal("gt.f2", "31");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-EEPMOV"}}) {
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(optimize ? "OPTIMIZE=1" : "OPTIMIZE=0") + (options.empty() ? "" : " -EEPMOV"));
            runk::expect_checks_hold_on(checks, runk::kEveryCpu, optimize, options);
        }
    }
}

// On the base core a char widened to a long in a stack temporary is widened
// by a routine that works on the whole of R1, the register whose high byte
// already carries the last argument (arguments are worked out from the
// right). A long conditional argument with such an arm, beside a char
// argument that needed computing, passed the char as the routine left R1H
// (idioms seed 2654, every level on V10 and V10E). The arms: a signed char
// element made long and combined, made long alone, and an unsigned char
// element made long.
const char* const kWideningBesideAnArgument =
    "unsigned long g8[2] = {4294967295UL, 0UL};\n"
    "struct B { int a; unsigned char b; } gb = {-1, 255};\n"
    "struct B *pb = &gb;\n"
    "unsigned long take4(unsigned p0, unsigned long p1, unsigned char p2, signed char p3)\n"
    "{\n"
    "    return p1 ^ ((unsigned long)p0 << 4) ^ ((unsigned long)p2 << 16) ^ ((unsigned long)(unsigned char)p3 << 24);\n"
    "}\n"
    "unsigned long xor_arm(void)\n"
    "{\n"
    "    signed char l0[2] = {127, -3};\n"
    "    unsigned long *l1 = g8;\n"
    "    int l2 = -32763;\n"
    "    return take4(248, pb->b ? (l0[0] ^ 2147483647L) : 5L, l2, (l2 * *l1) | l1[1]);\n"
    "}\n"
    "unsigned long cast_arm(int m)\n"
    "{\n"
    "    signed char l0[2] = {127, -3};\n"
    "    unsigned char u0[2] = {200, 7};\n"
    "    unsigned long *l1 = g8;\n"
    "    int l2 = -32763;\n"
    "    return take4(248, m ? (long)l0[1] : (unsigned long)u0[0], l2, (l2 * *l1) | l1[1]);\n"
    "}\n";

TEST(ExprCallsRun, CharWidenedByARoutineBesideAnArgumentInR1H) {
    runk::Checks checks(kWideningBesideAnArgument);
    checks.equal("xor_arm()", "0x84FAF000UL");
    checks.equal("cast_arm(1)", "0x04FAF07DUL");
    checks.equal("cast_arm(0)", "0xFB050F48UL");
    for (bool optimize : {false, true}) runk::expect_checks_hold_on(checks, runk::kEveryCpu, optimize, {});
    runk::expect_checks_hold_on(checks, runk::kEveryCpu, true, {"-SPEED"});
}

// A result returned in memory is written by the callee's own copy from its
// source. Where the callee can reach the destination, the source may lie
// over it (a union member beside the destination), so the call returns
// into a stack temporary and the destination is copied from it; only a
// whole automatic variable or parameter whose address is not taken gets
// the result straight. Each row fills the source with 1 to 6 and reads the
// destination back. The callees take a variable argument list, so -SPEED
// expands none of them in line.
const char* const kOverlappingDestinations =
    "struct S { char a[6]; };\n"
    "union U { struct { struct S b; int c; } d; struct { int c; struct S b; } e; };\n"
    "union D { double d; struct { int c; double e; } s; };\n"
    "struct S g;\n"
    "union U v, w, *gu;\n"
    "static union U su;\n"
    "union D ud;\n"
    "struct S *p = &w.d.b, *q = &w.e.b;\n"
    "void fill(char *a) { int i; for (i = 0; i < 6; i++) a[i] = i + 1; }\n"
    "int ok(char *a) { int i; for (i = 0; i < 6; i++) if (a[i] != i + 1) return 0; return 1; }\n"
    "struct S from_g(int n, ...) { return g; }\n"
    "struct S from_gu(int n, ...) { return gu->d.b; }\n"
    "struct S from_su(int n, ...) { return su.d.b; }\n"
    "struct S from_v(int n, ...) { return v.d.b; }\n"
    "struct S from_p(int n, ...) { return *p; }\n"
    "double from_ud(int n, ...) { return ud.d; }\n"
    "struct S pass(int n, ...) { return from_v(0); }\n"
    "int automatic(void) { struct S x; x = from_g(0); return ok(x.a); }\n"
    "int parameter(struct S x) { x = from_g(0); return ok(x.a); }\n"
    "int address_taken(void) { union U lu; gu = &lu; fill(lu.d.b.a); lu.e.b = from_gu(0); return ok(lu.e.b.a); }\n"
    "int in_static(void) { fill(su.d.b.a); su.e.b = from_su(0); return ok(su.e.b.a); }\n"
    "int in_external(void) { fill(v.d.b.a); v.e.b = from_v(0); return ok(v.e.b.a); }\n"
    "int through_pointer(void) { fill(p->a); *q = from_p(0); return ok(q->a); }\n"
    "int union_member(void) { ud.d = 1.5; ud.s.e = from_ud(0); return ud.s.e == 1.5; }\n"
    "int own_result(void) { fill(v.d.b.a); v.e.b = pass(0); return ok(v.e.b.a); }\n";

TEST(ExprCallsRun, ResultsInMemoryIntoDestinationsTheCalleeCanReach) {
    runk::Checks checks(kOverlappingDestinations);
    checks.equal("(fill(g.a), ok(g.a))", "1");
    for (const char* row : {"automatic()", "parameter(g)", "address_taken()", "in_static()", "in_external()",
                            "through_pointer()", "union_member()", "own_result()"})
        checks.equal(row, "1");
    for (const evalrun::Build& b : evalrun::kLevelBuilds) {
        SCOPED_TRACE(b.label);
        runk::expect_checks_hold_on(checks, runk::kEveryCpu, b.optimize, b.options);
    }
}

} // namespace
