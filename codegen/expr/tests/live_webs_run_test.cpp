// Register variables that live across an expression, compiled optimized by
// qzcc and run by the test evaluator: the work registers of the expression
// must leave their registers alone, whether the expression does not name a
// variable or reads it only after its work values are made. Each
// program keeps more variables in registers than the expression leaves
// free, so that a work register taken from a variable would change a
// result.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kSource =
    // Four long variables live across a loop whose body holds an
    // expression of globals needing four long work registers.
    "long g1 = 3, g2 = 5, g3 = 7, g4 = 11;\n"
    "long four(long n)\n"
    "{\n"
    "    long a = 1, b = 2, c = 3, d = 4, k;\n"
    "    for (k = 0; k < n; k++) {\n"
    "        a += k; b ^= k; c += a; d -= b;\n"
    "        g4 = (g1 + g2) ^ ((g3 - g4) | ((g1 ^ g3) & (g2 + g4)));\n"
    "    }\n"
    "    return a + b + c + d;\n"
    "}\n"
    // The same, with c read by the expression after its work values.
    "long h4 = 11;\n"
    "long late(long n)\n"
    "{\n"
    "    long a = 1, b = 2, c = 3, d = 4, k;\n"
    "    for (k = 0; k < n; k++) {\n"
    "        a += k; b ^= k; c += a; d -= b;\n"
    "        h4 = ((g1 + g2) ^ ((g3 - h4) | ((g1 ^ g3) & (g2 + h4)))) + c;\n"
    "    }\n"
    "    return a + b + c + d;\n"
    "}\n"
    // The address of u[1] is used in both loops and goes into a register
    // of its own, live across the inner loop, whose call argument needs
    // long work registers beside the argument registers.
    "unsigned char u[2] = {1, 1};\n"
    "long w = 0x4BCA925FL;\n"
    "unsigned add(unsigned x, unsigned y) { return x + y; }\n"
    "void nested(signed char p)\n"
    "{\n"
    "    long q;\n"
    "    for (p = 0; p <= 1; p += 1) {\n"
    "        u[1] |= 0x66;\n"
    "        for (q = 0; q <= 1; q += 1) {\n"
    "            add(6U, w <= u[1]);\n"
    "            w ^= p;\n"
    "        }\n"
    "    }\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (four(5) != 35L) return 1;\n"
    "    if (g4 != -44L) return 2;\n"
    "    if (late(5) != 35L) return 5;\n"
    "    if (h4 != 23L) return 6;\n"
    "    nested(5);\n"
    "    if (u[1] != 0x67) return 3;\n"
    "    if (w != 0x4BCA925FL) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, WorkRegistersLeaveLiveVariablesAlone) {
    runk::expect_main_returns_zero(kSource, {"V20XN", "V480A"}, true);
}

// A value assigned to a register variable inside an operation's operand
// (t = i << 1 under +, |, &, ^ ...) is computed straight into the
// variable's register; the operation must not take that register for its
// result, since t is read again afterwards. Each loop is one function of
// the table, with the value C gives it.
struct AssignedOperand {
    const char* name;
    const char* type;
    const char* update;   // u = ... (t = ...) ...
    const char* value;    // the function's value for n = 4
};

const AssignedOperand kAssignedOperands[] = {
    {"add", "int", "u = n + (t = i << 1);", "40"},
    {"sub", "int", "u = n - (t = i << 1);", "16"},
    {"bor", "int", "u = n | (t = i << 1);", "32"},
    {"band", "int", "u = n & (t = i + 3);", "30"},
    {"bxor", "int", "u = n ^ (t = i);", "28"},
    {"mul", "int", "u = n * (t = i << 1);", "60"},
    {"compound", "int", "u = 0; s += (t = i << 1);", "24"},
    {"ladd", "long", "u = n + (t = i << 1);", "40"},
    {"cadd", "char", "u = n + (t = i << 1);", "40"},
};

TEST(ExprLiveWebsRun, VariableAssignedInAnOperandKeepsItsValue) {
    std::string functions;
    for (const AssignedOperand& c : kAssignedOperands) {
        const std::string t = c.type;
        functions += t + " " + c.name + "(" + t + " n) { " + t + " i, s = 0, t, u; for (i = 0; i < n; i++) { " +
                     c.update + " s += u + t; } return s; }\n";
    }
    runk::Checks checks(functions);
    for (const AssignedOperand& c : kAssignedOperands) checks.equal(std::string(c.name) + "(4)", c.value);
    for (const char* cpu : {"V10", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(checks.source(), cpu, true);
        EXPECT_EQ(r.value, 0) << checks.name(r.value) << "\n" << r.out;
    }
}

// The same with the assigned value used as an index: a[(t = i << 1)] read
// and stored back, the temporary then read by the next element, while the
// rest of the expression needs more registers than are free (the 32-bit
// CPU types). The variable's register, once the variable holds the value,
// must not stay a spill victim: the next register request spilled it and
// the code generator stopped with 4634.
const char* const kAssignedIndex =
    "struct pair { int f1; long f2; };\n"
    "long g11[9] = {1, 2, 1, 1, 5, 1, 1, -1, 1};\n"
    "unsigned long g26 = 4294967295UL;\n"
    "int g40[5] = {1, 1, 1, 1, 1};\n"
    "const struct pair g63[2];\n"
    "signed char g136 = -1;\n"
    "void f(void)\n"
    "{\n"
    "    long *p4 = &g11[4];\n"
    "    unsigned long i;\n"
    "    long *q = 0;\n"
    "    long **pq = &q;\n"
    "    for (i = 1; i <= 4; i += 1) {\n"
    "        signed char *pc = &g136;\n"
    "        *p4 = (g40[i] = g40[i]) ^ (((pq != &q) | g11[7]) >= g63[1].f2);\n"
    "        if (((*pc ^= !g26), *p4)) {\n"
    "            unsigned long m = 4294967295UL;\n"
    "            unsigned long j;\n"
    "            for (j = 0; j <= 8; j += 1)\n"
    "                g11[1] ^= m;\n"
    "        }\n"
    "    }\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    f();\n"
    "    if (g11[4] != 1) return 1;\n"
    "    if (g11[1] != 2) return 2;\n"
    "    if (g136 != -1) return 3;\n"
    "    if (g40[1] != 1 || g40[4] != 1) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, VariableAssignedAsAnIndexUnderRegisterPressure) {
    runk::expect_main_returns_zero(kAssignedIndex, {"V10", "V20XA", "V480A"}, true);
}

// Five locals and the loop counter live across the loop body, so the webs
// hold R3-R6 (and E3-E6) and each expression has R0-R2 alone: calls whose
// arguments need several work registers, value shifts made by DIVXU and
// MULXU (an unsigned char by 4 and 5, an unsigned int by 5 to 13), bit
// fields combined with a long value (the base core's routines, the
// object converted) and shifted by a long count, and a store through
// pointers read from a table. The work values spill to stack temporaries;
// a web's register is never taken.
const char* const kMoreThanTheFreeRegisters =
    "int ga = 3, gb = 5, gc = 7, gd = 11;\n"
    "long gl = 3, gm = 70000L;\n"
    "unsigned gu = 40000U;\n"
    "unsigned char gc1 = 200, gc2 = 99;\n"
    "int arr[8] = {1, 2, 3, 4, 5, 6, 7, 8};\n"
    "int *gpp[4] = {&ga, &gb, &gc, &gd};\n"
    "struct S { unsigned h : 5; int g : 6; unsigned w : 9; } gs = {20, -3, 300}, *ps = &gs;\n"
    "int h(int x, int y) { return x - y + 1; }\n"
    "long hl(long x, long y) { return x - y; }\n"
    "unsigned hu(unsigned x, unsigned y, unsigned z) { return x + 3 * y + 5 * z; }\n"
    "unsigned pressure(int n)\n"
    "{\n"
    "    int a = 1, b = 2, c = 3, d = 4, e = 5, i, r;\n"
    "    unsigned s = 0;\n"
    "    for (i = 0; i < n; i++) {\n"
    "        a += i; b ^= a; c += b; d -= c; e += d;\n"
    "        r = h(a * gb + c, (d & 15) * gc) + arr[(a + b) & 7] * arr[(c ^ e) & 7];\n"
    "        s = s * 31 + (r & 0xFF);\n"
    "        r = ((unsigned)(b & 0x7FF) >> 5) + ((unsigned)(e & 0x7FF) << 4 >> 12) + ((unsigned)(c & 0x3FFF) >> 13);\n"
    "        s = s * 31 + (r & 0xFF);\n"
    "        r = (int)hu((unsigned char)(gc1 + a) >> 4, (unsigned)(c & 0x3FFF) >> 6,\n"
    "                    ((unsigned)gu >> 11) * ((unsigned char)gc2 >> 5) + ((unsigned)(d & 0x7FFF) >> 7));\n"
    "        s = s * 31 + (r & 0xFF);\n"
    "        r = h((unsigned char)((unsigned char)(gc1 + b) >> 4), (unsigned char)((unsigned char)(gc2 ^ c) >> 5)) +\n"
    "            (unsigned char)((unsigned char)(e & 0x1F) << 3);\n"
    "        s = s * 31 + (r & 0xFF);\n"
    "        gs.h /= gl + a;\n"
    "        gs.h += a + 20;\n"
    "        gs.g %= gm - a;\n"
    "        gs.w <<= (long)(a & 3);\n"
    "        gs.w >>= gl - 2 + (b & 1);\n"
    "        gs.w += (unsigned)(e & 0x7F);\n"
    "        ps->h *= gl - 1;\n"
    "        ps->w /= gm - 69990L + (c & 3);\n"
    "        ps->w += 150;\n"
    "        *gpp[a & 3] = (*gpp[b & 3] + *gpp[c & 3] * *gpp[d & 3]) & 0xFF;\n"
    "        r = (int)(hl(gl * (a & 7), gm % ((c & 15) | 1)) & 0x7FFF);\n"
    "        s = s * 31 + (r & 0xFF) + gs.h + gs.w + (gs.g & 0x3F);\n"
    "    }\n"
    "    return s + a + b + c + d + e;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (pressure(4) != 19132U) return 1;\n"
    "    if (ga != 93 || gb != 60 || gc != 181 || gd != 33) return 2;\n"
    "    if (gs.h != 26 || gs.g != -3 || gs.w != 167) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, ExpressionsNeedingMoreRegistersThanTheWebsLeave) {
    runk::expect_main_returns_zero(kMoreThanTheFreeRegisters, runk::kEveryCpu, true);
    runk::expect_main_returns_zero(kMoreThanTheFreeRegisters, {"V10", "V20XN"}, false);
}

// Webs hold R3-R6; in the condition of ?:, R0 and R2 hold the values of
// the enclosing product and conditional and R1 the pointer ps, when the
// long ps->y is tested: taking a register for its value spills R1, the
// pointer the value is read through. The value is then read through the
// pointer brought back from the temporary (the pass stopped with 4648,
// finding no register for the pointer on the 32-bit CPU types).
const char* const kOwnBaseSpilled =
    "struct S { int x; long y; } gs = {1, 2L}, *ps = &gs;\n"
    "int h(int x, int y) { return x - y + 1; }\n"
    "long f(long a, long b, int c, int d)\n"
    "{\n"
    "    long e, k;\n"
    "    int i;\n"
    "    e = a + 1;\n"
    "    k = b - 2;\n"
    "    for (i = 0; i < 3; i++) {\n"
    "        a += i; b ^= a; c += (int)b; d -= c; e += d;\n"
    "        k = (1 >= 1 + a) * ((a + 1 ? 1 : (ps->x ? a : ps->y)) ? h(4, 1) : 9);\n"
    "    }\n"
    "    return a + b + c + d + e + k;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (f(1, 2, 3, 4) != -30L) return 1;\n"
    "    if (f(-4, 5, 3, 4) != 32L) return 2;\n"
    "    gs.x = 0;\n"
    "    gs.y = 7L;\n"
    "    if (f(-4, 5, 3, 4) != 32L) return 3;\n"
    "    gs.y = 0L;\n"
    "    if (f(-4, 5, 3, 4) != 37L) return 4;\n"
    "    if (f(-2, 7, -3, 9) != 92L) return 5;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, OperandWhoseBasePointerIsSpilledForItsValue) {
    runk::expect_main_returns_zero_on_every_cpu(kOwnBaseSpilled, {});
}

// Webs hold R3-R6; the comparison (1 >= b) is made in E2 while R2 holds
// the byte *gp widened for a later argument, and R0 and ER1 are busy too.
// The comparison is narrowed to a char for the OR: taking a word register
// for its low byte spills ER2 whole, the comparison with it, and the byte
// is then read from the temporary (the pass copied from the frame
// register, MOV.W ER7,R2, and qzemit stopped with 4774 on the 32-bit CPU
// types at OPTIMIZE=1).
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
    "        (*glp) ^= (((((rsh8u(((0, b) < (rsh16((mul8((bytes[1] | ((np == 0) >= b)), (*gp))), 15))),\n"
    "                       (*gp))), 0) || k) | garr[5]) | bytes[1]);\n"
    "        (*lp) = 1;\n"
    "    }\n"
    "    return arr[0][1] + arr[0][0] + **ppi + p3 + p4 + p5 + p6 + p7;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (f(1, 2, 3, 4, 5) != 0x463F22FAL) return 1;\n"
    "    if (seen != 0x41) return 2;\n"
    "    if (gl != (long)0xDA23479BL) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, UpperHalfSpilledForItsLowByte) {
    runk::expect_main_returns_zero_on_every_cpu(kUpperHalfSpilledForItsByte, {});
}

// A web that the expression only assigns (v = g3 + 2) is not held from the
// expression's start, so the || or && around the assignment could take the
// web's register for its outcome while R0-R2 held the addresses of the
// outer operands; the assignment then claimed the register for v over the
// outcome (v's value overwrote it, and the code generator stopped with
// 4609 on the normal-mode types). The outcome moves to a stack temporary
// first. The division routine is too big to be expanded in line, so that
// -SPEED keeps the call.
const char* const kOutcomeInAssignedWebRegister =
    "long g3 = 1, g4;\n"
    "long *gp = &g3, *gq = &g4;\n"
    "long sink;\n"
    "int gn = 3;\n"
    "long div32(long a, long b)\n"
    "{\n"
    "    if (b == 0 || (a == -2147483647L - 1 && b == -1)) return a;\n"
    "    return a / b;\n"
    "}\n"
    "long f_or(void)\n"
    "{\n"
    "    signed char c = -10;\n"
    "    unsigned long v;\n"
    "    int i;\n"
    "    g4 = 7;\n"
    "    *gq &= div32((v = g3 + 2) || c, *gp);\n"
    "    sink = 0;\n"
    "    for (i = 0; i < gn; i++) { sink += v + i; sink ^= v; }\n"
    "    return g4 * 100 + sink + c;\n"
    "}\n"
    "long f_and(void)\n"
    "{\n"
    "    signed char c = -10;\n"
    "    unsigned long v;\n"
    "    int i;\n"
    "    g4 = 7;\n"
    "    *gq &= div32((v = g3 + 2) && c, *gp);\n"
    "    sink = 0;\n"
    "    for (i = 0; i < gn; i++) { sink += v + i; sink ^= v; }\n"
    "    return g4 * 100 + sink + c;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (f_or() != 105L) return 1;\n"
    "    if (f_and() != 105L) return 2;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, LogicalOutcomeInTheRegisterOfAWebAssignedInItsOperand) {
    runk::expect_main_returns_zero_then_with(kOutcomeInAssignedWebRegister, "-SPEED");
}

// A web that begins with an assignment in the left operand of a comma
// (p = (keep[0] = &x), 8U) is not held from the expression's start; the
// value is computed straight into the web's register, and the assignment,
// yielding nothing, released that register with its value. The rest of the
// expression took it as a scratch for a global (g131 here) while R0-R3
// held other values, and the store through p after the expression wrote
// through that value (a bus error on every type but V10 and V10E at
// OPTIMIZE=1 and -SPEED). The register stays locked for the variable.
const char* const kCommaAssignedWebRegister =
    "unsigned long g131 = 0x4F;\n"
    "unsigned char gc = 3;\n"
    "long gx = 0x11, gy = 0x22, gz = 0x44;\n"
    "long gsum;\n"
    "long *gp = &gsum;\n"
    "long f(unsigned char *q)\n"
    "{\n"
    "    long x = 7;\n"
    "    long y = 9;\n"
    "    long z = 0x100;\n"
    "    long *keep[1];\n"
    "    long *p = &z;\n"
    "    *p += *q;\n"
    "    *gp ^= (gx != g131) - ((gy != gz) - ((gz != gx) - ((gy < gx) -\n"
    "           (g131 != (((&y == (p = (keep[0] = &x))), 8U) | 1U)))));\n"
    "    *p &= 3;\n"
    "    return x + y * 16 + z * 256 + (keep[0] == &x);\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (f(&gc) != 0x10394L) return 1;\n"
    "    if (gsum != 2) return 2;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, WebAssignedInTheLeftOperandOfACommaKeepsItsRegister) {
    runk::expect_main_returns_zero_then_with(kCommaAssignedWebRegister, "-SPEED");
}

// Webs hold R3-R6 on the base core. A long XOR assigned to a global goes
// through a run-time routine that writes the result through the address
// it is given in R0; the assignment's value is then the global itself, so
// R0 must be given back. Kept taken to the statement's end, it left the
// chain of comparisons two registers where it needs three (the outcome
// and both operands), and the pass stopped with 4648 on V10 and V10E at
// OPTIMIZE=1 (csmith seed 3005653).
const char* const kRoutineResultPointerGivenBack =
    "struct S0 { const long f0; signed char f1; long f2; volatile unsigned short f3; volatile signed char f4; unsigned long f5; unsigned long f6; unsigned char f7; };\n"
    "static unsigned char g_6[9][9][3];\n"
    "static unsigned long g_66[6];\n"
    "static struct S0 g_144 = {0x13056C78L, -1, 0x4A808FE0L, 0x7558, 0x3E, 0x14EA1F16UL, 0xAC31A6FDUL, 0xDB};\n"
    "static short g_158 = 1;\n"
    "static long g_161 = 0x496A5D4AL;\n"
    "static unsigned long g_205 = 1UL;\n"
    "static unsigned short g_251 = 0xFB2B;\n"
    "static unsigned short g_278[9][10][2];\n"
    "static short l_281;\n"
    "static void f(void)\n"
    "{\n"
    "    unsigned long l_300 = 0x03EBF280UL;\n"
    "    unsigned char *l_301 = &g_6[7][4][1];\n"
    "    short *l_306 = &l_281;\n"
    "    unsigned long l_308[6] = {4294967289UL, 0x01DD9562UL, 0x01DD9562UL, 4294967289UL, 0x01DD9562UL, 0x01DD9562UL};\n"
    "    g_161 = ((3 < ((((((g_278[4][3][1] = (((((g_205 = (((((0 <= g_144.f0)), 0U) > g_158) ^ l_300)), l_301) == (void*)0) || 0x54) && g_144.f7)) > 0x9CF4)) <= g_6[0][7][2]) >= 7) > 5)));\n"
    "    g_158 |= (((*l_306) = 0) == (((g_144.f1 = g_251) && (g_6[0][7][2] = g_66[2])) || l_308[0]));\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    l_281 = 5;\n"
    "    g_6[0][7][2] = 9;\n"
    "    g_66[2] = 0x100UL;\n"
    "    f();\n"
    "    if (g_161 != 0L) return 1;\n"
    "    if (g_205 != 0x03EBF280UL) return 2;\n"
    "    if (g_278[4][3][1] != 1) return 3;\n"
    "    if (l_281 != 0) return 4;\n"
    "    if (g_144.f1 != 43) return 5;\n"
    "    if (g_6[0][7][2] != 0) return 6;\n"
    "    if (g_158 != 1) return 7;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, RoutineResultPointerOfAGlobalDestinationGivenBack) {
    runk::expect_main_returns_zero_on_every_cpu(kRoutineResultPointerGivenBack, {});
}

// Locals read before anything is stored in them, beside values that are
// set. Two such reads in one expression (a + b) each made a register web
// that lived only at the read, so both were given one register and the
// code generator stopped with 4609. The undefined reads' results are not
// checked; the stores through the pointers, the values that are set, the
// path that sets every local it reads (gravity 4), and the caller's own
// variables kept in registers across the calls must all be right.
const char* const kReadsBeforeAnyStore =
    "struct R { int x; int y; };\n"
    "int sink[2];\n"
    "long lsink[2];\n"
    "int both(int *r, int *s, int v)\n"
    "{\n"
    "    int a, b, c = v * 3;\n"
    "    *r = a + b;\n"
    "    *s = a - b;\n"
    "    return c + v;\n"
    "}\n"
    "long lboth(long *r, long *s, long v)\n"
    "{\n"
    "    long a, b, c = v << 4;\n"
    "    *r = a + b;\n"
    "    *s = a - b;\n"
    "    return c - v;\n"
    "}\n"
    "void place(int gravity, struct R *rect, int w)\n"
    "{\n"
    "    int ref_x, ref_y, child_x, child_y, frame_width;\n"
    "    int half = w / 2;\n"
    "    switch (gravity) {\n"
    "    case 1:\n"
    "        rect->y = ref_y + child_y;\n"
    "    case 2:\n"
    "        rect->x = ref_x - frame_width / 2 + child_x;\n"
    "        break;\n"
    "    case 3:\n"
    "        rect->x = ref_x - frame_width + child_x;\n"
    "        break;\n"
    "    case 4:\n"
    "        ref_x = w; ref_y = w + 7; child_x = 3; child_y = 5; frame_width = 8;\n"
    "        rect->y = ref_y + child_y;\n"
    "        rect->x = ref_x - frame_width / 2 + child_x;\n"
    "        break;\n"
    "    default:\n"
    "        rect->x = half;\n"
    "        rect->y = half + w;\n"
    "    }\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    struct R r;\n"
    "    int i, k = 0;\n"
    "    long m = 0;\n"
    "    for (i = 1; i <= 3; i++) {\n"
    "        k += both(&sink[0], &sink[1], i);\n"
    "        m += lboth(&lsink[0], &lsink[1], (long)i << 12);\n"
    "    }\n"
    "    if (k != 24) return 1;\n"
    "    if (m != 0x5A000L) return 2;\n"
    "    r.x = 1; r.y = 2;\n"
    "    place(4, &r, 100);\n"
    "    if (r.x != 99 || r.y != 112) return 3;\n"
    "    place(9, &r, 10);\n"
    "    if (r.x != 5 || r.y != 15) return 4;\n"
    "    place(3, &r, 10);\n"
    "    if (r.y != 15) return 5;\n"
    "    place(2, &r, 10);\n"
    "    if (r.y != 15) return 6;\n"
    "    if (k != 24 || m != 0x5A000L || i != 4) return 7;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprLiveWebsRun, LocalsReadBeforeAnyStoreBesideSetValues) {
    runk::expect_main_returns_zero_then_with(kReadsBeforeAnyStore, "-SPEED");
}

} // namespace
