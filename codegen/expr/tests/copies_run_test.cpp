// Assignments, casts and block copies compiled by qzcc, linked with the
// test evaluator's start-up and run-time entry modules, and run: scalar
// checks return the number of the first one that went wrong, and the
// copied structures and doubles are read back from memory.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kProgram =
    "int a, b = 7; int i2, i3;\n"
    "char c; signed char sc = -5; unsigned char uc = 200;\n"
    "long l, lb = -70000L; short s; unsigned u = 0xFFF0;\n"
    "struct W { int x[5]; } wa, wb = {{0x1111, 0x2222, 0x3333, 0x4444, 0x5555}};\n"
    "struct B { char c[3]; } ba, bb = {{9, 8, 7}};\n"
    "struct E { char c[200]; } ea, eb = {{1, 2, 3}};\n"
    "double da, db = 3.0;\n"
    "int main(void)\n"
    "{\n"
    "    a = b;\n"
    "    if (a != 7) return 1;\n"
    "    i3 = i2 = a;\n"
    "    if (i2 != 7) return 2;\n"
    "    if (i3 != 7) return 3;\n"
    "    l = lb;\n"
    "    if (l != -70000L) return 4;\n"
    "    s = (short)lb;\n"
    "    if (s != -4464) return 5;\n"
    "    a = sc;\n"
    "    if (a != -5) return 6;\n"
    "    a = uc;\n"
    "    if (a != 200) return 7;\n"
    "    l = sc;\n"
    "    if (l != -5L) return 8;\n"
    "    l = uc;\n"
    "    if (l != 200L) return 9;\n"
    "    l = (long)u;\n"
    "    if (l != 65520L) return 10;\n"
    "    c = (char)lb;\n"
    "    if (c != (char)0x90) return 11;\n"
    "    a = (int)lb;\n"
    "    if (a != -4464) return 12;\n"
    "    wa = wb;\n"
    "    ba = bb;\n"
    "    ea = eb;\n"
    "    da = db;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, AssignmentsCastsAndCopiesComputeTheirValues) {
    const runk::Target targets[] = {{"V10", false}, {"V20XN", false}, {"V20XA", true}, {"V480A", false}};
    // In line (EEPMOV, loops, double moves) and through the run-time
    // routines $MVN and $MV8.
    const std::vector<std::vector<std::string>> option_sets = {{"-SPEED=STRUCT", "-EEPMOV"}, {}};
    for (const runk::Target& t : targets)
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(runk::target_name(t) + (options.empty() ? " through the routines" : " in line"));
        runk::Outcome r = runk::run_main(kProgram, t.cpu, t.optimize, options, {"_wa,10", "_ba,3", "_ea,4", "_da,8"});
        EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
        EXPECT_EQ(r.dumped("_wa"), "11 11 22 22 33 33 44 44 55 55") << r.out;
        EXPECT_EQ(r.dumped("_ba"), "09 08 07") << r.out;
        EXPECT_EQ(r.dumped("_ea"), "01 02 03 00") << r.out;
        EXPECT_EQ(r.dumped("_da"), "40 08 00 00 00 00 00 00") << r.out;
    }
}

// Automatic arrays with initialisers are filled from the static images of
// their initial values on every call: bytes of odd count, words, longs,
// structures, two dimensions and a string longer than a few moves. Each
// call changes its arrays, so a copy that is not made again shows.
const char* const kArrayInitialisers =
    "struct P { int x; char c; };\n"
    "int sum(int k)\n"
    "{\n"
    "    char odd[3] = {1, 2, 3};\n"
    "    int w[4] = {11, 22, 33, 44};\n"
    "    long l[3] = {100000L, -2L, 70000L};\n"
    "    struct P p[2] = {{5, 6}, {7, 8}};\n"
    "    int m[2][3] = {{1, 2, 3}, {4, 5, 6}};\n"
    "    char big[40] = \"a string longer than a few moves\";\n"
    "    int s;\n"
    "    if (l[0] != 100000L || l[1] != -2L || l[2] != 70000L) return -1;\n"
    "    if (big[0] != 'a' || big[31] != 's' || big[32] != 0 || big[39] != 0) return -2;\n"
    "    odd[k] += 10;\n"
    "    w[k] += 100;\n"
    "    m[1][k] = 0;\n"
    "    l[k] = 0;\n"
    "    big[k] = 0;\n"
    "    s = odd[0] + odd[1] + odd[2] + w[0] + w[1] + w[2] + w[3] + p[0].x + p[1].c;\n"
    "    return s + m[0][2] + m[1][0] + m[1][2];\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (sum(0) != 248) return 1;\n"
    "    if (sum(2) != 246) return 2;\n"
    "    if (sum(1) != 252) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, AutomaticArraysStartWithTheirInitialValues) {
    struct Run {
        runk::Target target;
        std::vector<std::string> options;
    };
    const Run runs[] = {
        {{"V10", false}, {}},    {{"V10", true}, {}},    {{"V10E", true}, {}},
        {{"V20XN", true}, {}},   {{"V20XA", true}, {}},  {{"V480N", true}, {}},
        {{"V480A", false}, {}},  {{"V480A", true}, {}},  {{"V400N", true}, {}},
        {{"V400A", true}, {}},   {{"V10", true}, {"-SPEED=STRUCT"}}, {{"V20XN", false}, {"-SPEED=STRUCT"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(runk::target_name(run.target) + (run.options.empty() ? "" : " in line"));
        runk::Outcome r = runk::run_main(kArrayInitialisers, run.target.cpu, run.target.optimize, run.options);
        EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
    }
}

// A structure copy through the block move instruction, whose fixed
// registers R4-R6 may hold the function's register parameters (at
// OPTIMIZE=0 p in R5 and r in R4): they keep their values across the copy.
const char* const kBlockMoveOverParameters =
    "struct S { int a, b, c, d, e, f; };\n"
    "int out;\n"
    "int f(int p, int q, int r)\n"
    "{\n"
    "    struct S s = {1, 2, 3, 4, 5, 6};\n"
    "    out = s.c + s.f;\n"
    "    return p + q + r;\n"
    "}\n"
    "long g(long p, struct S *d, int r)\n"
    "{\n"
    "    *d = *(d + 1);\n"
    "    return p + r;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    struct S two[2] = {{0, 0, 0, 0, 0, 0}, {7, 8, 9, 10, 11, 12}};\n"
    "    if (f(10, 20, 30) != 60) return 1;\n"
    "    if (out != 9) return 2;\n"
    "    if (g(100000L, two, -5) != 99995L) return 3;\n"
    "    if (two[0].a != 7 || two[0].f != 12) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, BlockMoveKeepsParametersInItsRegisters) {
    for (const char* cpu : {"V10", "V20XN", "V480A"})
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(cpu) + (optimize ? " OPTIMIZE=1" : " OPTIMIZE=0"));
            runk::Outcome r = runk::run_main(kBlockMoveOverParameters, cpu, optimize, {"-EEPMOV"});
            EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
        }
}

// Structures of 1 to 12 bytes passed by value while the addresses of t12,
// w and a local structure (in registers) and a computed element address
// hold most registers: on the base core the copy loop of the 8-byte
// argument finds no free register for the moved words and saves one
// around the loop; that must not be the loop's destination (nor its source
// or count) register.
const char* const kArgumentsWithRegistersBusy =
    "typedef signed char int8_t;\n"
    "typedef unsigned char uint8_t;\n"
    "typedef int int16_t;\n"
    "typedef unsigned int uint16_t;\n"
    "typedef long int32_t;\n"
    "struct s1 { uint8_t a; };\n"
    "struct s2 { int8_t a, b; };\n"
    "struct s3 { uint8_t a, b, c; };\n"
    "struct s5 { int8_t a; int16_t b; uint16_t c; };\n"
    "struct s6 { int16_t v[3]; };\n"
    "struct s8 { int32_t l; int16_t s; int8_t c, d; };\n"
    "struct s12 { struct s6 six; struct s3 three; int8_t pad; int16_t last; };\n"
    "\n"
    "struct s3 t3[5];\n"
    "struct s8 t8[4];\n"
    "struct s12 t12[2];\n"
    "int32_t out[20];\n"
    "int16_t outs[20];\n"
    "\n"
    "struct s1 mk1(uint8_t a) { struct s1 r; r.a = a; return r; }\n"
    "struct s2 mk2(int8_t a, int8_t b) { struct s2 r; r.a = a; r.b = b; return r; }\n"
    "struct s3 mk3(uint8_t k) { struct s3 r; r.a = k; r.b = (uint8_t)(k + 1); r.c = (uint8_t)(k * 3); return r; }\n"
    "struct s5 mk5(int16_t k) { struct s5 r; r.a = (int8_t)-k; r.b = (int16_t)(k * 100); r.c = (uint16_t)(60000U + (uint16_t)k); return r; }\n"
    "struct s6 mk6(int16_t k) { struct s6 r; r.v[0] = k; r.v[1] = (int16_t)(k * 2); r.v[2] = (int16_t)(k * -3); return r; }\n"
    "struct s8 mk8(int32_t l, int8_t c) { struct s8 r; r.l = l; r.s = (int16_t)(l & 0x7FFF); r.c = c; r.d = (int8_t)(c ^ 0x0F); return r; }\n"
    "\n"
    "int32_t mix(int8_t c0, struct s1 a, int32_t l0, struct s3 b, uint8_t c1, struct s5 c, int32_t l1,\n"
    "            struct s2 d, struct s6 e, int8_t c2, struct s8 f)\n"
    "{\n"
    "    return c0 + a.a + l0 + (int32_t)b.a * b.b - b.c + c1 + c.a + c.b + (int32_t)c.c + l1 + d.a * d.b +\n"
    "           e.v[0] - e.v[1] + e.v[2] + c2 + f.l + f.s + f.c + f.d;\n"
    "}\n"
    "\n"
    "struct s12 mk12(int16_t k)\n"
    "{\n"
    "    struct s12 r;\n"
    "    r.six = mk6(k);\n"
    "    r.three = mk3((uint8_t)k);\n"
    "    r.pad = 0;\n"
    "    r.last = (int16_t)(k + r.six.v[2]);\n"
    "    return r;\n"
    "}\n"
    "\n"
    "int main(void)\n"
    "{\n"
    "    int16_t i, n = 0, m = 0;\n"
    "    struct s12 w;\n"
    "    for (i = 0; i < 5; i++)\n"
    "        t3[i] = mk3((uint8_t)(i * 50));\n"
    "    out[n++] = mix(-1, mk1(200), 70000L, t3[4], 255, mk5(9), -123456L, mk2(-7, 9), mk6(-11), -128, t8[3]);\n"
    "    t12[0] = mk12(21);\n"
    "    t12[1] = t12[0];\n"
    "    w = t12[1];\n"
    "    w.last = (int16_t)(w.last + t12[0].last);\n"
    "    outs[m++] = (int16_t)(w.three.a + w.three.b + w.three.c + w.six.v[0] + w.six.v[1] + w.six.v[2] + w.last);\n"
    "    out[n++] = mix(t12[1].pad, mk1(w.three.c), w.last, w.three, (uint8_t)w.six.v[0], mk5(w.six.v[1]),\n"
    "                   (int32_t)t12[0].last * 1000L, mk2((int8_t)w.six.v[2], 2), w.six, 3, t8[0]);\n"
    "    if (out[0] != 47863L) return 1;\n"
    "    if (out[1] != 22392L) return 2;\n"
    "    if (outs[0] != 22) return 3;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, ArgumentCopyLoopsKeepTheirAddressRegisters) {
    for (const char* cpu : {"V10", "V10E", "V20XA"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(kArgumentsWithRegistersBusy, cpu, true, {"-SPEED"});
        EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
    }
}

// A structure returned by value through the block move instruction: the
// destination address is loaded back from the caller's pointer into a
// register of its own before the move takes R4-R6, and must survive the
// count loaded into R4L (the structures land at their own table entries).
const char* const kReturnedStructure =
    "struct in { char tag; int v[3]; };\n"
    "struct out { int id; struct in m[2]; unsigned long sum; struct in last; };\n"
    "struct out table[3];\n"
    "struct out make(int id)\n"
    "{\n"
    "    struct out o;\n"
    "    int i, j;\n"
    "    o.id = id;\n"
    "    o.sum = 0;\n"
    "    for (i = 0; i < 2; i++) {\n"
    "        o.m[i].tag = (char)(id * 10 + i);\n"
    "        for (j = 0; j < 3; j++) {\n"
    "            o.m[i].v[j] = id * 100 + i * 10 + j;\n"
    "            o.sum += (unsigned long)o.m[i].v[j];\n"
    "        }\n"
    "    }\n"
    "    o.last = o.m[1];\n"
    "    o.last.v[2] = -id;\n"
    "    return o;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    int i;\n"
    "    for (i = 0; i < 3; i++) table[i] = make(i + 1);\n"
    "    for (i = 0; i < 3; i++) {\n"
    "        if (table[i].id != i + 1) return 1;\n"
    "        if (table[i].m[1].tag != (char)((i + 1) * 10 + 1)) return 2;\n"
    "        if (table[i].m[0].v[2] != (i + 1) * 100 + 2) return 3;\n"
    "        if (table[i].sum != (unsigned long)((i + 1) * 600 + 36)) return 4;\n"
    "        if (table[i].last.v[1] != (i + 1) * 100 + 11) return 5;\n"
    "        if (table[i].last.v[2] != -(i + 1)) return 6;\n"
    "    }\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, ReturnedStructureKeepsItsDestinationAcrossTheBlockMove) {
    for (const char* cpu : {"V20XA", "V480A", "V20XN"}) {
        SCOPED_TRACE(cpu);
        runk::Outcome r = runk::run_main(kReturnedStructure, cpu, true, {"-EEPMOV"});
        EXPECT_EQ(r.value, 0) << "check " << r.value << " went wrong\n" << r.out;
    }
}

// A table entry (a structure, a double) returned by value and copied by
// the run-time routine while variables and constants hold R3-R6 (under
// -SPEED it is copied in line): the return area's address is
// brought back from the caller's pointer into R0, and the entry's address
// is in ER1 (R1), left there by the subscript (the bit field read by $BFUI
// gives its value in R0). The routine wants them the other way round: the
// area's address moves out of R0 before the entry's address goes there (it
// copied the entry onto itself and left the caller's variable as it was,
// at OPTIMIZE=1 on every CPU type; the flow generator's seed 171). Each
// function is called for both entries.
struct ReturnedEntry {
    const char* name;
    const char* program;
};

const ReturnedEntry kReturnedEntries[] = {
    {"structure through $MVN",
     "struct F { unsigned f0 : 9; unsigned f1 : 2; unsigned f2 : 11; unsigned f3 : 6; int x3; };\n"
     "struct F tab[2] = {{1, 1, 1, 1, 11}, {511, 3, 2047, 0, 22}};\n"
     "char str[14] = \"ru40nKCRCV6vu\";\n"
     "char name[6] = \"value\";\n"
     "unsigned long sink;\n"
     "void bump(int *q) { *q += 2; }\n"
     "void use(unsigned long v, char *n, int f) { sink += v + *n + f; }\n"
     "struct F pick(signed char *p0, int p1, int p2, unsigned p3)\n"
     "{\n"
     "    unsigned u = 65535U;\n"
     "    struct F loc = {511, 2, 1, 63, 1023};\n"
     "    use(*p0, name, 0);\n"
     "    *p0 = (signed char)(u && loc.f2);\n"
     "    use(p3, name, 0);\n"
     "    use(p1, name, str[3]);\n"
     "    bump(&p2);\n"
     "    use(p3, name, str[5]);\n"
     "    use(u, name, str[6]);\n"
     "    return tab[(p2 | loc.f1) & 1];\n"
     "}\n"
     "int main(void)\n"
     "{\n"
     "    signed char c = 3;\n"
     "    struct F r = {0, 0, 0, 0, 0};\n"
     "    r = pick(&c, -1, 127, 1);\n"
     "    if (r.x3 != 22 || r.f2 != 2047 || r.f1 != 3 || c != 1) return 1;\n"
     "    r = pick(&c, 5, 0, 2);\n"
     "    if (r.x3 != 11 || r.f0 != 1 || r.f2 != 1) return 2;\n"
     "    if (sink != 132644UL) return 3;\n"
     "    return 0;\n"
     "}\n"},
    // Under -SPEED the double is moved in line, and with R0-R2 and R3-R6
    // all held no register was left for the moved words (4648).
    {"double through $MV8",
     "struct F { unsigned f0 : 9; unsigned f1 : 2; unsigned f2 : 11; unsigned f3 : 6; int x3; };\n"
     "double tab[2] = {-1.5, 2.25};\n"
     "char str[14] = \"ru40nKCRCV6vu\";\n"
     "char name[6] = \"value\";\n"
     "unsigned long sink;\n"
     "void bump(int *q) { *q += 2; }\n"
     "void use(unsigned long v, char *n, int f) { sink += v + *n + f; }\n"
     "double pick(signed char *p0, int p1, int p2, unsigned p3)\n"
     "{\n"
     "    unsigned u = 65535U;\n"
     "    struct F loc = {511, 2, 1, 63, 1023};\n"
     "    use(*p0, name, 0);\n"
     "    *p0 = (signed char)(u && loc.f2);\n"
     "    use(p3, name, 0);\n"
     "    use(p1, name, str[3]);\n"
     "    bump(&p2);\n"
     "    use(p3, name, str[5]);\n"
     "    use(u, name, str[6]);\n"
     "    return tab[(p2 | loc.f1) & 1];\n"
     "}\n"
     "int main(void)\n"
     "{\n"
     "    signed char c = 3;\n"
     "    double r = 0;\n"
     "    r = pick(&c, -1, 127, 1);\n"
     "    if (r != 2.25 || c != 1) return 1;\n"
     "    r = pick(&c, 5, 0, 2);\n"
     "    if (r != -1.5) return 2;\n"
     "    if (sink != 132644UL) return 3;\n"
     "    return 0;\n"
     "}\n"},
};

TEST(ExprCopiesRun, ReturnedEntryCopiedByTheRoutineReachesTheReturnArea) {
    struct Level {
        const char* name;
        bool optimize;
        std::vector<std::string> options;
    };
    const Level levels[] = {{"OPTIMIZE=0", false, {}}, {"OPTIMIZE=1", true, {}}, {"-SPEED", true, {"-SPEED"}}};
    for (const ReturnedEntry& e : kReturnedEntries)
    for (const Level& l : levels) {
        SCOPED_TRACE(std::string(e.name) + ", " + l.name);
        runk::expect_main_returns_zero(e.program, runk::kEveryCpu, l.optimize, l.options);
    }
}


// Structures returned by value while the optimizer keeps the constants of
// the array subscripts in R3-R6 through the function and the copy holds
// R0-R2 (the destination address, its copy and the source address): the
// copy loop (of words on the base core, of longs on the others, of bytes
// for the structure of chars) finds no register for its counter and none
// to spill, and counts in one it saves around the loop (it stopped with
// 4648 under -SPEED).
const char* const kReturnedWithEveryRegisterHeld =
    "struct S { unsigned char a; signed char b; int c; long d; unsigned long e; long f; unsigned char g; };\n"
    "struct C { char c[5]; };\n"
    "struct S s = {253, 0x7E, -3, 0x1234L, 70000UL, -5L, 0xD8};\n"
    "struct C k = {{1, 2, 3, 4, 5}};\n"
    "long a[5][10] = {{1, 2}, {3, 4}, {5, 6}, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};\n"
    "long b[4][4][6];\n"
    "struct S words(void)\n"
    "{\n"
    "    b[3][2][1] += a[3][8] + a[2][8] * a[1][9];\n"
    "    b[2][2][1] ^= a[3][8] - a[2][8] + a[1][9];\n"
    "    b[1][3][2] |= a[3][8] + a[2][8] - a[1][9];\n"
    "    return s;\n"
    "}\n"
    "struct C bytes(void)\n"
    "{\n"
    "    b[3][2][1] += a[3][8] + a[2][8] * a[1][9];\n"
    "    b[2][2][1] ^= a[3][8] - a[2][8] + a[1][9];\n"
    "    b[1][3][2] |= a[3][8] + a[2][8] - a[1][9];\n"
    "    return k;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    struct S t;\n"
    "    struct C u;\n"
    "    t = words();\n"
    "    if (t.a != 253 || t.b != 0x7E || t.c != -3 || t.d != 0x1234L) return 1;\n"
    "    if (t.e != 70000UL || t.f != -5L || t.g != 0xD8) return 2;\n"
    "    u = bytes();\n"
    "    if (u.c[0] != 1 || u.c[4] != 5) return 3;\n"
    "    if (b[3][2][1] != 30L || b[2][2][1] != 0L || b[1][3][2] != 15L) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, ReturnedStructureCopiesWithEveryRegisterHeld) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-SPEED"}}) {
        SCOPED_TRACE(options.empty() ? "no options" : "-SPEED");
        runk::expect_main_returns_zero_on_every_cpu(kReturnedWithEveryRegisterHeld, options);
    }
}

// A 4-byte union returned by value, copied in line under -SPEED=STRUCT on
// the base core, with R3-R6 in webs: the return area's address, the
// source's and the destination's fill R0-R2 and no register is left for
// the moved words, so one the copy does not use is saved with PUSH (it
// stopped with 4648 on V10 and V10E; csmith seed 3006488).
const char* const kReturnedUnionBesideFourWebs =
    "union U0 { unsigned long f0; unsigned char f1; };\n"
    "union U0 g_21 = {0x11223344UL};\n"
    "signed char g_9 = 5;\n"
    "short g_75 = 0x0155;\n"
    "long g_59 = 7;\n"
    "long *g_58 = &g_59;\n"
    "static union U0 func_31(long p_32, signed char p_33, long p_34, long **p_35, long **p_36)\n"
    "{\n"
    "    unsigned long l_48 = 4294967292UL;\n"
    "    signed char *l_54 = &g_9;\n"
    "    short *l_74 = &g_75;\n"
    "    (**p_36) = (p_34 ^ 0xB146) && l_48;\n"
    "    (*g_58) |= (0 < (((*l_54) = 0x23) | p_32));\n"
    "    (*g_58) += (l_48 && ((*l_74) |= (p_33 + (*g_58))));\n"
    "    (**p_36) += (*l_54) + (*l_74) + p_33 + p_32 + p_34;\n"
    "    (*l_74) ^= (**p_36) + (*l_54) + p_33 + p_32 + p_34 + l_48;\n"
    "    (**p_35) += (**p_36) + (*l_54);\n"
    "    (*l_54) -= (**p_35) + (*l_74) + p_33 + p_32 + p_34 + l_48;\n"
    "    return g_21;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    long x = 3;\n"
    "    long *px = &x;\n"
    "    union U0 u;\n"
    "    u = func_31(1, 2, 3, &px, &px);\n"
    "    if (u.f0 != 0x11223344UL) return 1;\n"
    "    if (x != 817L || g_9 != -1 || g_75 != 241 || g_59 != 8L) return 2;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, ReturnedUnionCopiedInLineBesideFourWebs) {
    runk::expect_main_returns_zero_on_every_cpu(kReturnedUnionBesideFourWebs, {"-SPEED=STRUCT"});
}

// An element of a parameter's array returned by value through $MVN or
// $MV8, its address computed into R1 before the return area's pointer
// comes back from the frame, with R3-R6 in webs (a parameter, a pointer
// parameter, the name and the 0 passed to every call): the pointer came
// back into R0, the source's register, and the source's address then
// overwrote it, so the element was copied onto itself and the caller kept
// what its return area held (V10 and V10E at OPTIMIZE=1; flow generator
// seed 241). Under -SPEED the double is moved in line, and with R0-R2
// holding the pointer, its copy and the source's address, its words go
// through a register saved with PUSH (it stopped with 4648 on V10 and V10E).
const char* const kReturnedElementBesideFourWebs =
    "struct A { unsigned char a0; signed char a1; };\n"
    "struct W { int w[3]; };\n"
    "struct N { struct A n0; long l; unsigned n2; struct A na[2]; struct W nw[2]; double nd[2]; };\n"
    "char name[] = \"v\";\n"
    "unsigned long sum;\n"
    "struct N gn = {{1, 2}, 3L, 4U, {{5, 6}, {7, 8}}, {{{9, 10, 11}}, {{12, 13, 14}}}, {1.5, 2.5}};\n"
    "unsigned long total = 1UL;\n"
    "void hash(unsigned long v, char *n, int f) { sum = sum * 31UL + v + (unsigned char)n[0] + f; }\n"
    "#define PICK(T, member) \\\n"
    "    T pick_##member(struct N p, unsigned k, unsigned long *q) \\\n"
    "    { \\\n"
    "        signed char sc = -1; \\\n"
    "        unsigned long ul = 1UL; \\\n"
    "        char c = -48; \\\n"
    "        *q += p.n2; \\\n"
    "        *q ^= 3UL; \\\n"
    "        hash(k, name, 0); \\\n"
    "        hash(sc, name, 0); \\\n"
    "        hash(ul, name, 0); \\\n"
    "        hash(c, name, 0); \\\n"
    "        return p.member[ul & 1]; \\\n"
    "    }\n"
    "PICK(struct A, na)\n"
    "PICK(struct W, nw)\n"
    "PICK(double, nd)\n"
    "int main(void)\n"
    "{\n"
    "    struct A a;\n"
    "    struct W w;\n"
    "    double d;\n"
    "    a = pick_na(gn, 9U, &total);\n"
    "    if (a.a0 != 7 || a.a1 != 8) return 1;\n"
    "    w = pick_nw(gn, 9U, &total);\n"
    "    if (w.w[0] != 12 || w.w[1] != 13 || w.w[2] != 14) return 2;\n"
    "    d = pick_nd(gn, 9U, &total);\n"
    "    if (d != 2.5) return 3;\n"
    "    if (total != 14UL) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, ReturnedElementKeepsTheReturnAreaBesideFourWebs) {
    runk::expect_main_returns_zero_then_with(kReturnedElementBesideFourWebs, "-SPEED");
}

// A structure and a double returned from an element of a global array
// indexed by a parameter, at OPTIMIZE=1 while the optimizer keeps i, k, w,
// z, the constant 0 and the addresses of lp and tag in R3-R6, so that no
// pointer part is free there. The pointer to the caller's return area was
// brought back into R0-R2 with no value on record: with the element's
// offset in ER1, it landed in ER0, the $MVN routine's source register, and
// the source's address overwrote it unsaved; the element was copied onto
// itself and the caller's structure kept what it held (seed 206 of the
// flow generator, on V20XA, V480A and V400A). The double is returned the
// same way through $MV8. main returns the number of the first wrong check.
const char* const kReturnedElementWithR3ToR6Held =
    "struct F { unsigned int f0 : 6; int x0; unsigned int f1 : 11; unsigned long x2; short x3; };\n"
    "struct B { short b0; signed char b1; long b2; };\n"
    "struct F fs[2] = {{1, -6, 2047, 2937345292UL, 33}, {12, -7, 2, 3072226853UL, -13433}};\n"
    "double ds[2] = {1.5, -2.25};\n"
    "long la[4];\n"
    "long *lp = &la[1];\n"
    "struct B b;\n"
    "struct B *bp = &b;\n"
    "unsigned int u;\n"
    "unsigned long seen;\n"
    "char tag[] = \"t\";\n"
    "void note(unsigned long v, char *n, int f) { seen = seen * 31 + v + f + n[0]; }\n"
    "#define PICK(T, name, table) \\\n"
    "static T name(char i, short pad, char k) \\\n"
    "{ \\\n"
    "    unsigned short w = 65535U; \\\n"
    "    unsigned short z = 5U; \\\n"
    "    signed char a[4] = {-9, 4, 0, 1}; \\\n"
    "    struct F r = {63, -32767 - 1, 3, 4294967295UL, 0}; \\\n"
    "    ++(*lp); \\\n"
    "    r.f1 -= (unsigned int)((bp->b0 || u) & (int)(&la[2] - lp)); \\\n"
    "    a[(k * 0L) & 3L] &= (lp > &la[3]); \\\n"
    "    note(k, tag, 0); \\\n"
    "    note(w, tag, 0); \\\n"
    "    note(z, tag, 0); \\\n"
    "    return table[i & 1]; \\\n"
    "}\n"
    "PICK(struct F, pick, fs)\n"
    "PICK(double, pick_double, ds)\n"
    "int main(void)\n"
    "{\n"
    "    struct F r;\n"
    "    r = pick(1, 7, 9);\n"
    "    if (r.x2 != 3072226853UL || r.x0 != -7 || r.x3 != -13433 || r.f0 != 12 || r.f1 != 2) return 1;\n"
    "    r = pick(0, 7, 9);\n"
    "    if (r.x2 != 2937345292UL || r.x0 != -6 || r.x3 != 33 || r.f0 != 1 || r.f1 != 2047) return 2;\n"
    "    if (pick_double(1, 7, 9) != -2.25 || pick_double(0, 7, 9) != 1.5) return 3;\n"
    "    if (la[1] != 4) return 4;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, ReturnedElementReachesTheReturnAreaWithR3ToR6Held) {
    runk::expect_main_returns_zero_then_with(kReturnedElementWithR3ToR6Held, "-SPEED");
}

// The block move at OPTIMIZE=0 on every CPU type, where the entry copies
// keep the register parameters in R5 and R4 (on the types with upper
// halves also E5 and E4): the copy's operands are the parameters
// themselves, the copy is an argument's or another assignment's value, or
// a parameter is read in the same expression after the copy; each keeps
// its value.
const char* const kBlockMoveBesideParameters =
    "struct T { int x[5]; } t1 = {{1, 2, 3, 4, 5}}, t2, t3;\n"
    "int take(struct T t, int b) { return t.x[2] * 10 + b; }\n"
    "int dest_first(struct T *s, struct T *d, int a) { *d = *s; return a + d->x[4]; }\n"
    "int chained(int a, struct T *s) { t3 = t2 = *s; return a + t3.x[4]; }\n"
    "int comma(int a, struct T *s) { return (t2 = *s, a); }\n"
    "int argument(int a, struct T *s) { return take(t2 = *s, a); }\n"
    "int halves(char a, char b, struct T *s) { return (t2 = *s, a * 10 + b); }\n"
    "long wide(long a, struct T *s) { t2 = *s; return a; }\n"
    "int four(int a, int b, int c, struct T *s) { t2 = *s; return a * 100 + b * 10 + c; }\n";

TEST(ExprCopiesRun, BlockMoveAtOptimizeZeroKeepsEveryParameter) {
    runk::Checks checks(kBlockMoveBesideParameters);
    checks.equal("dest_first(&t1, &t2, 7)", "12");
    checks.equal("chained(7, &t1)", "12");
    checks.equal("comma(7, &t1)", "7");
    checks.equal("argument(7, &t1)", "37");
    checks.equal("halves(3, 4, &t1)", "34");
    checks.equal("wide(70000L, &t1)", "70000L");
    checks.equal("four(1, 2, 3, &t1)", "123");
    checks.equal("t2.x[3] + t3.x[0]", "5");
    runk::expect_main_returns_zero_on_every_cpu(checks.source(), {"-EEPMOV"});
}

// A structure, a byte array structure or a double assigned through a
// pointer and passed on as an argument's value, beside other arguments and
// four pointers that the optimizer keeps in registers: the in-line copy
// takes the last free register for its data, or the run-time routine takes
// the destination's address register for its own operands, and the
// destination's address goes to a stack temporary. The assignment's value
// is read through that temporary. It was read through the old register,
// which by then held the copied data (BUS ERROR with -SPEED on every CPU
// type) or, after the routine, the address with the member's offset
// already added, to which the offset was added again (a wrong structure
// passed on at OPTIMIZE=0 and 1).
const char* const kCopiedDestinationSpilled =
    "struct S { char a; unsigned long b; };\n"
    "struct L { unsigned long v[5]; };\n"
    "struct H { int k; struct S s; };\n"
    "struct B { char c[9]; };\n"
    "struct S g_s = {0x6F, 0x44DCD6A9UL};\n"
    "struct L g_l = {{1, 2, 3, 4, 5}};\n"
    "struct B g_b = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};\n"
    "double g_d = 2.5;\n"
    "unsigned long g_v, g_w;\n"
    "unsigned long *g_p;\n"
    "unsigned long sum_s(struct S a, unsigned long *p, struct S b) { return a.a + a.b + b.a * 3UL + b.b * 5UL + (p == 0); }\n"
    "unsigned long sum_l(struct L a, unsigned long *p, struct L b) { return a.v[0] + a.v[4] * 3UL + b.v[2] * 5UL + (p == 0); }\n"
    "unsigned long sum_b(struct B a, unsigned long *p, struct B b) { return a.c[0] + a.c[8] * 3UL + b.c[4] * 5UL + (p == 0); }\n"
    "unsigned long sum_d(double a, unsigned long *p, double b) { return (unsigned long)(a * 4.0) + (unsigned long)(b * 16.0) + (p == 0); }\n"
    "unsigned long to_s(unsigned long *p, unsigned long *q, unsigned long *r, unsigned long *t)\n"
    "{\n"
    "    struct S l = {1, 0x1C658163UL};\n"
    "    struct S *d = &l;\n"
    "    unsigned long x = sum_s((*d = l), (g_p = 0), g_s);\n"
    "    *p += *q + *r + *t;\n"
    "    *q += *p + *r + *t;\n"
    "    return x + *r + *t;\n"
    "}\n"
    "unsigned long to_member(unsigned long *p, unsigned long *q, unsigned long *r, unsigned long *t)\n"
    "{\n"
    "    struct H h = {3, {2, 9UL}};\n"
    "    struct H *d = &h;\n"
    "    struct S l = {4, 0x10000UL};\n"
    "    unsigned long x = sum_s((d->s = l), (g_p = 0), g_s);\n"
    "    *p += *q + *r + *t;\n"
    "    *q += *p + *r + *t;\n"
    "    return x + *r + *t + d->s.b + d->k;\n"
    "}\n"
    "unsigned long to_l(unsigned long *p, unsigned long *q, unsigned long *r, unsigned long *t)\n"
    "{\n"
    "    struct L l = {{10, 20, 30, 40, 50}};\n"
    "    struct L *d = &l;\n"
    "    unsigned long x = sum_l((*d = g_l), (g_p = 0), g_l);\n"
    "    *p += *q + *r + *t;\n"
    "    *q += *p + *r + *t;\n"
    "    return x + *r + *t + d->v[1];\n"
    "}\n"
    "unsigned long to_b(unsigned long *p, unsigned long *q, unsigned long *r, unsigned long *t)\n"
    "{\n"
    "    struct B l = {{10, 20, 30, 40, 50, 60, 70, 80, 90}};\n"
    "    struct B *d = &l;\n"
    "    unsigned long x = sum_b((*d = g_b), (g_p = 0), g_b);\n"
    "    *p += *q + *r + *t;\n"
    "    *q += *p + *r + *t;\n"
    "    return x + *r + *t + d->c[1];\n"
    "}\n"
    "unsigned long to_d(unsigned long *p, unsigned long *q, unsigned long *r, unsigned long *t)\n"
    "{\n"
    "    double l = 1.25;\n"
    "    double *d = &l;\n"
    "    unsigned long x = sum_d((*d = g_d), (g_p = 0), g_d);\n"
    "    *p += *q + *r + *t;\n"
    "    *q += *p + *r + *t;\n"
    "    return x + *r + *t + (unsigned long)*d;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    g_v = 5; g_w = 7;\n"
    "    if (to_s(&g_v, &g_w, &g_v, &g_w) != 1958065237UL) return 1;\n"
    "    g_v = 5; g_w = 7;\n"
    "    if (to_member(&g_v, &g_w, &g_v, &g_w) != 1481782008UL) return 2;\n"
    "    g_v = 5; g_w = 7;\n"
    "    if (to_l(&g_v, &g_w, &g_v, &g_w) != 120) return 3;\n"
    "    g_v = 5; g_w = 7;\n"
    "    if (to_b(&g_v, &g_w, &g_v, &g_w) != 142) return 4;\n"
    "    g_v = 5; g_w = 7;\n"
    "    if (to_d(&g_v, &g_w, &g_v, &g_w) != 139) return 5;\n"
    "    if (g_v != 24 || g_w != 62) return 6;\n"
    "    return 0;\n"
    "}\n";

TEST(ExprCopiesRun, AssignedAggregateArgumentIsReadThroughItsSpilledDestination) {
    // Through the run-time routines, and in line (-SPEED has the copy loops).
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-SPEED"}}) {
        SCOPED_TRACE(options.empty() ? "no options" : options[0]);
        runk::expect_main_returns_zero_on_every_cpu(kCopiedDestinationSpilled, options);
    }
}

// An automatic array initialised and, in the next statement, read as a
// value: that value is the array's address. The optimizer took the array
// for the value its initialisation stored (p = (a = {...}) instead of
// a = {...}; p = a): the code copied the array a second time, through
// the pointer's register, which held no address yet, and the pointer was
// never set (BUS ERROR; in a larger function the second copy overwrote
// the frame slots of other variables, a pointer read later among them). A
// structure assigned and then copied whole still forwards its value.
const char* const kArrayReadAfterItsInitialisation =
    "union U3 { int f0; long f1; };\n"
    "struct S { int x, y, z; };\n"
    "long g382 = 7;\n"
    "int element(int k)\n"
    "{\n"
    "    int a[3] = {1, 2, 3};\n"
    "    int *p = a;\n"
    "    return p[k];\n"
    "}\n"
    "char letter(int k)\n"
    "{\n"
    "    char buf[4] = \"abc\";\n"
    "    char *q;\n"
    "    q = buf;\n"
    "    return q[k];\n"
    "}\n"
    "int pointers(int k)\n"
    "{\n"
    "    long *keep = &g382;\n"
    "    union U3 *arr[6] = {0, 0, 0, 0, 0, 0};\n"
    "    union U3 **p = &arr[0];\n"
    "    *keep += k;\n"
    "    return (p == arr) + (p[5] == 0) * 2 + (int)*keep * 4;\n"
    "}\n"
    "int copied(int k)\n"
    "{\n"
    "    struct S s = {4, 5, 6};\n"
    "    struct S t;\n"
    "    t = s;\n"
    "    return t.y + k;\n"
    "}\n"
    "int main(void)\n"
    "{\n"
    "    if (element(2) != 3 || element(0) != 1) return 1;\n"
    "    if (letter(1) != 'b') return 2;\n"
    "    if (pointers(3) != 43) return 3;\n"
    "    if (g382 != 10) return 4;\n"
    "    if (copied(1) != 6) return 5;\n"
    "    return 0;\n"
    "}\n";

class ExprCopiesRunOptions : public testing::TestWithParam<std::vector<std::string>> {};

// Optimized only: the unoptimized road does not forward stores.
TEST_P(ExprCopiesRunOptions, ArrayReadAfterItsInitialisationIsItsAddress) {
    runk::expect_main_returns_zero(kArrayReadAfterItsInitialisation, runk::kEveryCpu, true, GetParam());
}

INSTANTIATE_TEST_SUITE_P(OptionSets, ExprCopiesRunOptions, testing::ValuesIn(runk::kOptionSets), runk::option_set_name);

} // namespace
