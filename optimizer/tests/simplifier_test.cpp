// qzopt's tree simplifier on real files (fixture O): the trees of one
// function as qzopt writes them, mostly on the copy road (-OPTIMIZE=0),
// where the simplifier alone changes them; the folding routines, the
// widening grade and the simplifier's entry on trees made here.
#include "optimizer/optimizer.h"
#include "tests/harness/fixture_o.h"
#include "tests/harness/ilf_reader.h"
#include "tests/harness/sym_reader.h"
#include "optimizer/tests/tree_shape.h"

#include <cstdio>
#include <map>

namespace {

using qztest::Bytes;
using opttest::shape;

// One source text, the function to look at and the shape its trees must have. In want a node is
// written before its operands as operator/type in hex, a constant with its value, so x * 8 on int
// reads SL/10 ID:x CONST/10=0003. The struct holds bare pointers, so whatever text they point to
// has to outlive the check_cases call.
struct Case {
    const char* source;
    const char* fun;
    const char* want;
};

// Runs every case through qzcc, qzfront and qzopt with the options and
// control fields given and compares the function's records. A batch puts
// every case into one unit (their functions have names of their own).
void check_cases(const std::vector<Case>& cases, const std::vector<std::string>& options,
                 const std::vector<std::pair<int, int>>& patches = {}, bool batch = false) {
    // A failed ASSERT_EQ returns from this lambda only, not from the test. Without a batch the
    // loop below therefore goes on with the next case.
    auto run_unit = [&](const std::string& source, const std::vector<Case>& group) {
        fixo::Fixture f;
        f.compile(source, "", options);
        // The fields are changed after compile and before front, so both f.front() and f.opt() run
        // with them.
        for (const auto& p : patches) f.patch(p.first, static_cast<std::int16_t>(p.second));
        // The exit codes expected in these tests follow the messages: 1 when nothing is printed, 3
        // when the only message is an (I), 7 when there is an (E). The cases here must therefore
        // fold without any message.
        ASSERT_EQ(f.front().exit_code, 1);
        qztest::RunResult r = f.opt();
        EXPECT_EQ(r.exit_code, 1) << r.out;
        // Both sections are read after f.opt() has run, so the shapes compared are those it
        // leaves. Section 3 supplies the symbols that shape needs beside the trees to find the
        // function by name.
        Bytes trees = f.ilm_section(0), syms = f.ilm_section(3);
        for (const Case& c : group) EXPECT_EQ(shape(trees, syms, c.fun), c.want) << c.source;
    };
    // A batch costs one run for all its cases, and declarations made in an early case are visible
    // to later ones. It cannot be used where cases define the same function or declare one name
    // with different types.
    if (batch) {
        std::string source;
        for (const Case& c : cases) source += std::string(c.source) + "\n";
        run_unit(source, cases);
        return;
    }
    // Here a case is a unit of its own, so many of them may define f, or declare v as int in one
    // and volatile int in another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        run_unit(c.source, {c});
    }
}

// With -OPTIMIZE=0 the parameters get no entry copies, so want starts directly with the body. On
// default_road a parameter p that is used shows up first as ASSIGN ID:p ID:p.
const std::vector<std::string> copy_road = {"-OPTIMIZE=0"};
const std::vector<std::string> default_road = {};

// ------------------------------------------------------------ multiplication and remainder

TEST(QzoptSimplify, PowersOfTwoBecomeShiftsAndMasks) {
    // A factor 32 = 2^5 becomes a shift by 5, and 0x8000L = 2^15 a shift by 000f. Division and
    // remainder change for unsigned operands only: for s = -1, s / 4 is 0 but s >> 2 is -1, and s
    // % 16 is -1 but s & 15 is 15. The long factor 0x80000000 is negative, so it is written as the
    // negation of a product. Multiplying by 0 still has to make a call in the other operand, which
    // is why f10 keeps g() under a COMMA while f11 is just the constant.
    check_cases(
        {
            {"unsigned f1(unsigned x) { return x * 32; }", "f1", "RETURN/14 SL/14 ID:x CONST/10=0005"},
            {"long f2(long x) { return x * 0x8000L; }", "f2", "RETURN/18 SL/18 ID:x CONST/10=000f"},
            {"long f3(long x) { return x * (long)0x80000000L; }", "f3",
             "RETURN/18 MINUS/18 MUL/18 ID:x CONST/18=80000000"},
            {"int f4(int x) { return x * 8; }", "f4", "RETURN/10 SL/10 ID:x CONST/10=0003"},
            {"float f5(float x) { return x * 2.0f; }", "f5", "RETURN/28 MUL/28 ID:x CONST/28=40000000"},
            {"unsigned f6(unsigned u) { return u % 16; }", "f6", "RETURN/14 B_AND/14 ID:u CONST/14=000f"},
            {"int f7(int s) { return s % 16; }", "f7", "RETURN/10 MOD/10 ID:s CONST/10=0010"},
            {"unsigned f8(unsigned u) { return u / 4; }", "f8", "RETURN/14 SR/14 ID:u CONST/10=0002"},
            {"int f9(int s) { return s / 4; }", "f9", "RETURN/10 DIV/10 ID:s CONST/10=0004"},
            {"int g(void); int f10(void) { return g() * 0; }", "f10",
             "RETURN/10 COMMA/10 CALL/10 ID:g ARG E_ARG CONST/10=0000"},
            {"int f11(int x) { return x * 0; }", "f11", "RETURN/10 CONST/10=0000"},
        },
        copy_road, {}, true);
}

// ------------------------------------------------------------ values nobody uses

TEST(QzoptSimplify, NeedlessExpressionIsDroppedWithOneMessage) {
    // a + b has no effect and its value is thrown away by the comma, so only the assignment to b
    // is left under the RETURN.
    const char* src = "int f(int a, int b) { return (a + b, b = 1); }\n";
    const char* want = "RETURN/10 ASSIGN/10 ID:b CONST/10=0001";
    // The message field may change the output and the exit code, but not the tree; both rounds
    // compare with the same want.
    for (int msg : {1, 0}) {
        SCOPED_TRACE(msg);
        fixo::Fixture f;
        f.compile(src, "", copy_road);
        f.patch(fixo::cominf_msg, static_cast<std::int16_t>(msg));
        ASSERT_EQ(f.front().exit_code, 1);
        qztest::RunResult r = f.opt();
        EXPECT_EQ(r.exit_code, msg ? 3 : 1);
        EXPECT_EQ(r.out, msg ? "       t.c     1 0010 (I)  ELIMINATION OF NEEDLESS EXPRESSION\n" : "");
        EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"), want);
    }
    // The optimised road: reported in the first run only, once for the line.
    fixo::Fixture f;
    f.compile("int a, b; void f(void) { a + b; a - b;\nb = 2; }\n");
    f.patch(fixo::cominf_msg, 1);
    ASSERT_EQ(f.front().exit_code, 1);
    qztest::RunResult r = f.opt();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "       t.c     1 0010 (I)  ELIMINATION OF NEEDLESS EXPRESSION\n");
    // A dropped statement leaves a NULL in its place, so the two eliminations still show as two
    // nodes ahead of the assignment.
    EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"), "NULL NULL ASSIGN/10 ID:b CONST/10=0002");
}

TEST(QzoptSimplify, UnusedValuesKeepTheirSideEffects) {
    // The cases run one by one because they all define f and give g, v and u different
    // declarations. When the top operator has no effect, only the operands with an effect are
    // kept: g() + h() becomes a COMMA of two calls in their order, a + g() only the call. In p ? u
    // : g nothing has an effect, so the statement turns into NULL, yet the entry copy of p before
    // it remains. The g-- inside a conditional stays a POD, unlike the lone x++ that becomes PRI.
    check_cases(
        {
            // A post-increment whose value is not used becomes a pre-increment.
            {"int x; void f(void) { x++; }", "f", "PRI/10 ID:x"},
            // x * 0 keeps the call in x.
            {"int g(void); int v; void f(void) { v = g() * 0; }", "f",
             "ASSIGN/10 ID:v COMMA/10 CALL/10 ID:g ARG E_ARG CONST/10=0000"},
            // The sum is not used; the calls in it are still made.
            {"int g(void); int h(void); void f(void) { g() + h(); }", "f",
             "COMMA/10 CALL/10 ID:g ARG E_ARG CALL/10 ID:h ARG E_ARG"},
            {"int g(void); int a; void f(void) { a + g(); }", "f", "CALL/10 ID:g ARG E_ARG"},
            // A volatile read stays.
            {"volatile int v; void f(void) { v; }", "f", "ID:v"},
            // A conditional stays for an effect in any of its operands, the
            // third too; without one it goes.
            {"int g, u; void f(int p) { p ? u : g--; }", "f", "ASSIGN/10 ID:p ID:p COND/10 ID:p ID:u POD/10 ID:g"},
            {"int g, u; void f(int p) { p ? g-- : u; }", "f", "ASSIGN/10 ID:p ID:p COND/10 ID:p POD/10 ID:g ID:u"},
            {"int g(void); int u; void f(int p) { p ? u : g(); }", "f",
             "ASSIGN/10 ID:p ID:p COND/10 ID:p ID:u CALL/10 ID:g ARG E_ARG"},
            {"volatile int v; int u; void f(int p) { p ? u : v; }", "f", "ASSIGN/10 ID:p ID:p COND/10 ID:p ID:u ID:v"},
            {"int g, u; void f(int p) { p ? u : g; }", "f", "ASSIGN/10 ID:p ID:p NULL"},
            {"int g, u; void f(int p) { (p ? u : g--), u; }", "f", "ASSIGN/10 ID:p ID:p COND/10 ID:p ID:u POD/10 ID:g"},
        },
        default_road);
}

// ------------------------------------------------------------ reassociation

TEST(QzoptSimplify, ChainsAreReassociated) {
    // Constants of a chain are gathered into one operand at its end: 1 + a + b + 2 - 4 gives a + b
    // and -1, printed as ffff in 16 bits, and 12 & 10 gives 8. Terms that cancel disappear, so a ^
    // b ^ a is b and a - b - a is -b. A negative factor is split, 3 * -2 = -6 becoming a negation
    // over a product with 6. Two shifts add their counts, even when one is a variable: (x >> n) >>
    // 2 shifts by 2 + n.
    check_cases(
        {
            {"int f12(int a, int b) { return b + a + 1 + 2; }", "f12", "RETURN/10 ADD/10 ADD/10 ID:a ID:b CONST/10=0003"},
            {"int f13(int x) { return (x << 2) << 3; }", "f13", "RETURN/10 SL/10 ID:x CONST/10=0005"},
            {"int f14(int a, int b) { return a ^ b ^ a; }", "f14", "RETURN/10 ID:b"},
            {"int f15(int a, int b) { return a - b + b; }", "f15", "RETURN/10 ID:a"},
            {"int f16(int a, int b) { return 1 + a + b + 2 - 4; }", "f16",
             "RETURN/10 ADD/10 ADD/10 ID:a ID:b CONST/10=ffff"},
            {"int f17(int a, int b) { return a - b - a; }", "f17", "RETURN/10 MINUS/10 ID:b"},
            {"int f18(int a, int b) { return a & b & a & 12 & 10; }", "f18",
             "RETURN/10 B_AND/10 B_AND/10 ID:a ID:b CONST/10=0008"},
            {"int f19(int a) { return a * 3 * -2; }", "f19", "RETURN/10 MINUS/10 MUL/10 ID:a CONST/10=0006"},
            {"unsigned f20(unsigned x, int n) { return (x >> n) >> 2; }", "f20",
             "RETURN/14 SR/14 ID:x ADD/10 CONST/10=0002 ID:n"},
        },
        copy_road, {}, true);
}

// ------------------------------------------------------------ the rule table

TEST(QzoptSimplify, RuleTable) {
    // Several rules depend on the type of the operand. -1 >> y folds because a signed shift copies
    // the sign bit, while 0xFFFF >> y brings in zeros and must stay. Comparisons with a limit of
    // the type fold: no 16-bit int is below -32768 and no unsigned is above 0xFFFF. 100000L is not
    // a limit of long, so f58 keeps its comparison. (long)(unsigned)c keeps both casts: for c = -1
    // it is 65535, whereas a direct cast would give -1.
    check_cases(
        {
            // Compound assignments.
            {"int f21(int x) { return x += 0; }", "f21", "RETURN/10 ID:x"},
            {"int f22(int x, int y) { return x -= -y; }", "f22", "RETURN/10 A_ADD/10 ID:x ID:y"},
            {"int f23(int x) { return x -= x; }", "f23", "RETURN/10 ASSIGN/10 ID:x CONST/10=0000"},
            {"int f24(int x) { return x *= 2; }", "f24", "RETURN/10 A_ADD/10 ID:x ID:x"},
            {"int f25(int x) { return x *= 8; }", "f25", "RETURN/10 A_SL/10 ID:x CONST/10=0003"},
            {"int f26(int x) { return x *= 0; }", "f26", "RETURN/10 ASSIGN/10 ID:x CONST/10=0000"},
            {"unsigned f27(unsigned x) { return x /= 4; }", "f27", "RETURN/14 A_SR/14 ID:x CONST/10=0002"},
            {"int f28(int x) { return x /= x; }", "f28", "RETURN/10 ASSIGN/10 ID:x CONST/10=0001"},
            {"int f29(int x) { return x %= -1; }", "f29", "RETURN/10 ASSIGN/10 ID:x CONST/10=0000"},
            {"int f30(int x) { return x &= 0; }", "f30", "RETURN/10 ASSIGN/10 ID:x CONST/10=0000"},
            {"int f31(int x) { return x |= -1; }", "f31", "RETURN/10 ASSIGN/10 ID:x CONST/10=ffff"},
            {"int f32(int x) { return x ^= x; }", "f32", "RETURN/10 ASSIGN/10 ID:x CONST/10=0000"},
            {"int f33(int x) { return x <<= 0; }", "f33", "RETURN/10 ID:x"},
            // Arithmetic and bitwise operators.
            {"int f34(int y) { return 0 - y; }", "f34", "RETURN/10 MINUS/10 ID:y"},
            {"int f35(int x) { return x * -1; }", "f35", "RETURN/10 MINUS/10 ID:x"},
            {"int f36(int x) { return x / -1; }", "f36", "RETURN/10 MINUS/10 ID:x"},
            {"int f37(int x) { return x / x; }", "f37", "RETURN/10 CONST/10=0001"},
            {"int f38(int x) { return x % x; }", "f38", "RETURN/10 CONST/10=0000"},
            {"int f39(int y) { return 0 << y; }", "f39", "RETURN/10 CONST/10=0000"},
            {"int f40(int y) { return -1 >> y; }", "f40", "RETURN/10 CONST/10=ffff"},
            {"unsigned f41(unsigned y) { return 0xFFFF >> y; }", "f41", "RETURN/14 SR/14 CONST/14=ffff CAST/10 ID:y"},
            {"int f42(int x) { return x | ~x; }", "f42", "RETURN/10 CONST/10=ffff"},
            {"int f43(int x) { return x ^ -1; }", "f43", "RETURN/10 CMPL/10 ID:x"},
            {"int f44(int x) { return ~x ^ x; }", "f44", "RETURN/10 CONST/10=ffff"},
            {"int f45(int x) { return 3 & x; }", "f45", "RETURN/10 B_AND/10 ID:x CONST/10=0003"},
            // Unary operators and indirection.
            {"int f46(int x) { return -(-x); }", "f46", "RETURN/10 ID:x"},
            {"int f47(int x) { return ~~x; }", "f47", "RETURN/10 ID:x"},
            {"int f48(int a, int b) { return -(a - b); }", "f48", "RETURN/10 SUB/10 ID:b ID:a"},
            {"int f49(int x) { return *&x; }", "f49", "RETURN/10 ID:x"},
            {"int f50(int a, int b) { return !(a < b); }", "f50", "RETURN/10 GE/10 ID:a ID:b"},
            // Comparisons.
            {"int f51(int x) { return x == x; }", "f51", "RETURN/10 CONST/10=0001"},
            {"int f52(int x) { return x == 0; }", "f52", "RETURN/10 NOT/10 ID:x"},
            {"int f53(int x) { return x != 0; }", "f53", "RETURN/10 NOT/10 NOT/10 ID:x"},
            {"int f54(int x) { return 5 < x; }", "f54", "RETURN/10 GT/10 ID:x CONST/10=0005"},
            {"int f55(int x) { return x < -32767 - 1; }", "f55", "RETURN/10 CONST/10=0000"},
            {"int f56(unsigned x) { return x <= 0xFFFF; }", "f56", "RETURN/10 CONST/10=0001"},
            {"int f57(long x) { return x > 0x7FFFFFFFL; }", "f57", "RETURN/10 CONST/10=0000"},
            {"int f58(int x) { return x < 100000L; }", "f58", "RETURN/10 LT/10 CAST/18 ID:x CONST/18=000186a0"},
            // Logical operators and the conditional.
            {"int f59(int y) { return 0 && y; }", "f59", "RETURN/10 CONST/10=0000"},
            {"int f60(int y) { return 2 || y; }", "f60", "RETURN/10 CONST/10=0001"},
            {"int f61(int y) { return 1 && y; }", "f61", "RETURN/10 NOT/10 NOT/10 ID:y"},
            {"int f62(int a, int b) { return 1 ? a : b; }", "f62", "RETURN/10 ID:a"},
            // Casts: a cast to the operand's own type, a cast under a cast.
            {"int f63(int x) { return (int)x; }", "f63", "RETURN/10 ID:x"},
            {"char f64(char c) { return (char)(int)c; }", "f64", "RETURN/00 ID:c"},
            {"long f65(char c) { return (long)(unsigned)c; }", "f65", "RETURN/18 CAST/18 CAST/14 ID:c"},
        },
        copy_road, {}, true);
}

TEST(QzoptSimplify, FloatingTreesAreFoldedButGetNoRule) {
    // The identities used for integers do not hold here. -0.0 + 0.0 is +0.0, so x + 0.0 is not x,
    // and x == x is false for a NaN. Only operations on two constants are folded, as 1.5f + 2.0f =
    // 3.5f, whose bits are 40600000.
    check_cases(
        {
            {"double f66(double x) { return x + 0.0; }", "f66", "RETURN/30 ADD/30 ID:x CONST/30=0000000000000000"},
            {"float f67(void) { return 1.5f + 2.0f; }", "f67", "RETURN/28 CONST/28=40600000"},
            {"int f68(float x) { return x == x; }", "f68", "RETURN/10 EQ/10 ID:x ID:x"},
        },
        copy_road, {}, true);
}

// The constant part of an index becomes a displacement of the address; a
// row's constant moves out past the index of the element within the row.
TEST(QzoptSimplify, IndexConstantMovesOut) {
    // The constant is scaled by the element size before it moves out. An int has 2 bytes, so a[i +
    // 1] shifts i by 1 and adds 2; p[i - 2] subtracts 4. A row of four ints has 8 bytes, so m[i +
    // 1][j] shifts i by 3 and adds 8. In n[i - 2][j + 3] only the row's constant moves, as a
    // subtraction of 16 = 0x10, and j + 3 stays inside its index. b[i + k] has no constant to
    // move.
    check_cases(
        {
            {"int a[10]; int f1(int i) { return a[i + 1]; }", "f1",
             "RETURN/10 ASTER/10 ADD/40 ADD/88 ID:a SL/1c CAST/1c ID:i CONST/10=0001 CONST/1c=00000002"},
            {"int *p; int f2(int i) { return p[i - 2]; }", "f2",
             "RETURN/10 ASTER/10 SUB/40 ADD/40 ID:p SL/1c CAST/1c ID:i CONST/10=0001 CONST/1c=00000004"},
            {"long L[4]; long f3(long j) { return L[j + 1]; }", "f3",
             "RETURN/18 ASTER/18 ADD/40 ADD/98 ID:L SL/1c CAST/1c ID:j CONST/10=0002 CONST/1c=00000004"},
            {"int b[10]; int f4(int i, int k) { return b[i + k]; }", "f4",
             "RETURN/10 ASTER/10 ADD/88 ID:b SL/1c CAST/1c ADD/10 ID:i ID:k CONST/10=0001"},
            {"int m[3][4]; int f5(int i, int j) { return m[i + 1][j]; }", "f5",
             "RETURN/10 ASTER/10 ADD/40 ADD/88 ASTER/88 ADD/88 ID:m SL/1c CAST/1c ID:i CONST/10=0003 SL/1c CAST/1c "
             "ID:j CONST/10=0001 CONST/1c=00000008"},
            {"int n[3][4]; int f6(int i, int j) { return n[i - 2][j + 3]; }", "f6",
             "RETURN/10 ASTER/10 SUB/40 ADD/88 ASTER/88 ADD/88 ID:n SL/1c CAST/1c ID:i CONST/10=0003 SL/1c CAST/1c "
             "ADD/10 ID:j CONST/10=0003 CONST/10=0001 CONST/1c=00000010"},
        },
        copy_road, {}, true);
}

// ------------------------------------------------------------ conversion narrowing

TEST(QzoptSimplify, WideningIsUndone) {
    // A comparison may be done in the narrow type only if the constant fits it: 200 fits unsigned
    // char but not signed char, so f70 keeps the CAST, while -5 fits and f71 loses it. Sums,
    // differences and products may be done in char when the result is cut to char, because their
    // low 8 bits depend only on the low 8 bits of the operands. That is also why the int operand
    // of f75 can be cast down first.
    const std::vector<Case> both = {
        {"int f69(unsigned char c) { return c == 200; }", "f69", "RETURN/10 EQ/10 ID:c CONST/04=00c8"},
        {"int f70(signed char c) { return c == 200; }", "f70", "RETURN/10 EQ/10 CAST/10 ID:c CONST/10=00c8"},
        {"int f71(signed char c) { return c == -5; }", "f71", "RETURN/10 EQ/10 ID:c CONST/00=fffb"},
        {"char f72(char a, char b) { return a + b; }", "f72", "RETURN/00 ADD/00 ID:a ID:b"},
        {"unsigned char f73(unsigned char a, unsigned char b) { return a * b; }", "f73", "RETURN/04 MUL/04 ID:a ID:b"},
        {"int f74(unsigned char a, unsigned char b) { return a < b; }", "f74", "RETURN/10 LT/10 ID:a ID:b"},
        {"char f75(char a, int i) { return a - i; }", "f75", "RETURN/00 SUB/00 ID:a CAST/00 ID:i"},
    };
    check_cases(both, copy_road, {}, true);
    // Optimised, each parameter keeps a register and its entry copy.
    std::vector<Case> optimised = both;
    // One prefix for each case in both, matched by index, so a case added there needs an entry at
    // the same place here. The copies come with the last parameter first: b before a, and i before
    // a.
    const char* copies[] = {"ASSIGN/04 ID:c ID:c ", "ASSIGN/00 ID:c ID:c ", "ASSIGN/00 ID:c ID:c ",
                            "ASSIGN/00 ID:b ID:b ASSIGN/00 ID:a ID:a ", "ASSIGN/04 ID:b ID:b ASSIGN/04 ID:a ID:a ",
                            "ASSIGN/04 ID:b ID:b ASSIGN/04 ID:a ID:a ", "ASSIGN/10 ID:i ID:i ASSIGN/00 ID:a ID:a "};
    // Owns the joined texts, because a Case keeps only a pointer. It has to live until the
    // check_cases call that uses optimised is over.
    std::vector<std::string> wanted;
    for (std::size_t i = 0; i < optimised.size(); ++i) wanted.push_back(copies[i] + std::string(optimised[i].want));
    // The pointers are taken in a second loop, after the vector has its full size. A push_back can
    // move the strings, and a pointer taken before that would dangle.
    for (std::size_t i = 0; i < optimised.size(); ++i) optimised[i].want = wanted[i].c_str();
    check_cases(optimised, default_road, {}, true);
    // Rules that run only with the optimizer on.
    check_cases(
        {
            {"int f76(unsigned char c) { return c & 0x0F; }", "f76",
             "ASSIGN/04 ID:c ID:c RETURN/10 CAST/10 B_AND/04 ID:c CONST/04=000f"},
            {"int f77(unsigned char a, unsigned char b) { if (a | b) return 1; return 0; }", "f77",
             "ASSIGN/04 ID:b ID:b ASSIGN/04 ID:a ID:a IF B_OR/04 ID:a ID:b RETURN/10 CONST/10=0001 EMPTY "
             "RETURN/10 CONST/10=0000"},
        },
        default_road, {}, true);
    // The same body as f76, now on the copy road: the mask stays an int operation on the widened
    // c. Together the two cases show that this narrowing depends on the optimizer being on.
    check_cases({{"int f78(unsigned char c) { return c & 0x0F; }", "f78",
                  "RETURN/10 B_AND/10 CAST/10 ID:c CONST/10=000f"}},
                copy_road, {}, true);
}

TEST(QzoptSimplify, DivisionIsNarrowedWithCpuex) {
    // The dividend has 16 bits and the divisor and result 8. The two checks that follow use this
    // one source, so the control field alone accounts for the different trees.
    const char* src = "unsigned char f(unsigned u, unsigned char uc) { return (unsigned char)(u / (unsigned int)uc); }";
    // With the field set, both casts and the wide division merge into one DIV whose type is that
    // of the result, while u keeps its own wider type as an operand.
    check_cases({{src, "f", "RETURN/04 DIV/04 ID:u ID:uc"}}, copy_road, {{fixo::cominf_cpuex, 1}});
    check_cases({{src, "f", "RETURN/04 CAST/04 DIV/14 ID:u CAST/14 ID:uc"}}, copy_road);
    // The same rule one size up: a long dividend with an int divisor and an int result needs no
    // long division.
    check_cases({{"int f(long l, int i) { return (int)(l / (long)i); }", "f",
                  "RETURN/10 DIV/10 ID:l ID:i"}},
                copy_road, {{fixo::cominf_cpuex, 1}});
}

// A negation of a widened operand is done in the wide type wherever its
// value is used (-(int)c of c = -128 is 128, which signed char does not
// hold), whichever rule made it (0 - x, x / -1, x * -1); where only its
// truth is used it is done in the narrow type. A complement stays narrowed.
TEST(QzoptSimplify, NegationIsNarrowedOnlyForItsTruth) {
    // The first case declares the variables for all the others, so it must stay first and the list
    // must stay a batch. The narrow negation of -128 wraps to -128, which is still nonzero, so an
    // IF, a condition or an && sees the same truth. For n8 it would matter: in int, 128 == -128 is
    // false, while in signed char both sides would be equal. A complement agrees in both widths,
    // because ~ of a sign-extended value is the sign extension of the narrow ~.
    check_cases(
        {
            {"signed char sc, sd; unsigned char uc; int si;\n"
             "int n1(void) { return -sc; }",
             "n1", "RETURN/10 MINUS/10 CAST/10 ID:sc"},
            {"int n2(void) { return 0 - sc; }", "n2", "RETURN/10 MINUS/10 CAST/10 ID:sc"},
            {"int n3(void) { return sc / -1; }", "n3", "RETURN/10 MINUS/10 CAST/10 ID:sc"},
            {"int n4(void) { return sc * -1; }", "n4", "RETURN/10 MINUS/10 CAST/10 ID:sc"},
            {"long n5(void) { return -(long)si; }", "n5", "RETURN/18 MINUS/18 CAST/18 ID:si"},
            {"long n6(void) { return 0L - si; }", "n6", "RETURN/18 MINUS/18 CAST/18 ID:si"},
            {"unsigned n7(void) { return -(unsigned)uc; }", "n7", "RETURN/14 MINUS/14 CAST/14 ID:uc"},
            {"int n8(void) { return -sc == sc; }", "n8", "RETURN/10 EQ/10 MINUS/10 CAST/10 ID:sc CAST/10 ID:sc"},
            {"int n9(void) { if (-sc) return 1; return 2; }", "n9",
             "IF MINUS/00 ID:sc RETURN/10 CONST/10=0001 EMPTY RETURN/10 CONST/10=0002"},
            {"int n10(void) { return -sc ? 5 : 6; }", "n10",
             "RETURN/10 COND/10 MINUS/00 ID:sc CONST/10=0005 CONST/10=0006"},
            {"int n11(void) { return -sc && sd; }", "n11", "RETURN/10 AND/10 MINUS/00 ID:sc ID:sd"},
            {"int n12(void) { if (-(long)si) return 1; return 2; }", "n12",
             "IF MINUS/10 ID:si RETURN/10 CONST/10=0001 EMPTY RETURN/10 CONST/10=0002"},
            {"int n13(void) { return ~sc; }", "n13", "RETURN/10 CAST/10 CMPL/00 ID:sc"},
        },
        default_road, {}, true);
}

// ------------------------------------------------------------ final rules

TEST(QzoptSimplify, FinalRulesMergeStores) {
    // The first field takes the top bit of the byte, so the four stores of 1 set 0x80, 0x40, 0x20
    // and 0x10, together the 00f0 expected below.
    const char* bits = "struct { unsigned char a:1, b:1, c:1, d:1; } s;\n"
                       "void f(void) { s.a = 1; s.b = 1; s.c = 1; s.d = 1; }\n";
    // The value stored in s.m is the one the next statement reads, so the store can move into that
    // statement as v = (s.m = e). This leaves a NULL where the first statement was.
    const char* forward = "struct { int m; } s; int v; void f(int e) { s.m = e; v = s.m; }\n";
    const char* array = "int *p; void f(void) { int a[3] = {1, 2, 3}; p = a; }\n";
    // The merged operator depends on the values and on the bits covered. All ones give an OR with
    // the mask of the fields; all zeros give an AND with the mask of the remaining bits, 000f for
    // two 2-bit fields at the top. Where the fields fill the byte, a:4 = 15 and b:4 = 0, it is a
    // plain store of 00f0. Merged bit stores stand in the first statement and leave NULLs behind
    // them, but the forwarded store stands in the second.
    check_cases(
        {
            {bits, "f", "A_OR/04 QUALIFY/04 ID:s CONST/04=00f0 NULL NULL NULL"},
            {"struct { unsigned char a:4, b:4; } s; void f(void) { s.a = 15; s.b = 0; }", "f",
             "ASSIGN/04 QUALIFY/04 ID:s CONST/04=00f0 NULL"},
            // Three stores stay; the register allocation then keeps s's
            // address in a register for them.
            {"struct { unsigned char a:1, b:1, c:1; } s; void f(void) { s.a = 0; s.b = 0; s.c = 0; }", "f",
             "ASSIGN/40 ID:#ffff AMPER/40 ID:s "
             "ASSIGN/04 B_QUALIF/04+0.0.1 ASTER/60 ID:#ffff CONST/04=0000 "
             "ASSIGN/04 B_QUALIF/04+0.1.1 ASTER/60 ID:#ffff CONST/04=0000 "
             "ASSIGN/04 B_QUALIF/04+0.2.1 ASTER/60 ID:#ffff CONST/04=0000"},
            {"struct { unsigned char a:2, b:2; } s; void f(void) { s.a = 0; s.b = 0; }", "f",
             "A_AND/04 QUALIFY/04 ID:s CONST/04=000f NULL"},
            {forward, "f", "ASSIGN/10 ID:e ID:e NULL ASSIGN/10 ID:v ASSIGN/10 QUALIFY/10 ID:s ID:e"},
            // An array read as a value is its address: its initialisation
            // is not the value the next statement stores.
            {array, "f", "ASSIGN/88 ID:a ID: ASSIGN/40 ID:p ID:a"},
        },
        default_road);
    // The same two sources on the copy road keep a store for each assignment, which shows that the
    // merging belongs to the optimised road. In the suffix of B_QUALIF the middle number rises
    // from 0 to 3 from a to d.
    check_cases(
        {
            {bits, "f",
             "ASSIGN/04 B_QUALIF/04+0.0.1 ID:s CONST/04=0001 ASSIGN/04 B_QUALIF/04+0.1.1 ID:s CONST/04=0001 "
             "ASSIGN/04 B_QUALIF/04+0.2.1 ID:s CONST/04=0001 ASSIGN/04 B_QUALIF/04+0.3.1 ID:s CONST/04=0001"},
            {forward, "f", "ASSIGN/10 QUALIFY/10 ID:s ID:e ASSIGN/10 ID:v QUALIFY/10 ID:s"},
        },
        copy_road);
}

// ------------------------------------------------------------ warnings

TEST(QzoptSimplify, FoldingWarningsInTheirOrder) {
    fixo::Fixture f;
    f.compile("double d; int i; void f(void) {\n d = 0.0 / 0.0 + 1.0 / 0.0; i = 1 / 0;\n"
              " i = 2 % 0 + (1.0f / 0.0f > 1.0f); }\n",
              "", copy_road);
    ASSERT_EQ(f.front().exit_code, 1);
    qztest::RunResult r = f.opt();
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out,
              "       t.c     2 1201 (W)  INEFFECTIVE FLOATING POINT OPERATION\n"
              "       t.c     2 1200 (W)  DIVISION BY FLOATING POINT ZERO\n"
              "       t.c     2 2501 (E)  DIVISION BY ZERO\n"
              "       t.c     3 1200 (W)  DIVISION BY FLOATING POINT ZERO\n"
              "       t.c     3 2501 (E)  DIVISION BY ZERO\n");
    // The folds are made with the routines' results.
    EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"),
              "ASSIGN/30 ID:d CONST/30=7ff0000000000001 ASSIGN/10 ID:i CONST/10=0000 ASSIGN/10 ID:i CONST/10=0001");
}

// ------------------------------------------------------------ unit tables

opt::op_value word(std::uint32_t v) {
    opt::op_value x;
    // Fills the first word only, which is enough for the classes of up to 32 bits. A double also
    // needs w[1], so the conversion test below sets its two words by hand.
    x.w[0] = v;
    return x;
}

TEST(QzoptFold, TargetRoutinesByOperandClass) {
    // The one type serves as both result and operand type of the call. bits is the exact value of
    // warning_bits expected after a single fold.
    struct FoldCase {
        std::uint8_t code, type;
        int cpu;
        std::uint32_t a, b;
        std::uint32_t want;
        int bits;
    };
    // The bits of 1.0f; floating operands are passed as their bit patterns, not as numbers.
    const std::uint32_t one_f = 0x3F800000u;
    // Results are cut to the width of the type and then extended by its sign. 0x7FFF + 1 in int is
    // 0x8000, held as FFFF8000; 200 + 100 = 300 in unsigned char is 44; 100 + 100 = 200 in signed
    // char is -56, held as FFFFFFC8. Type 0x40 has 16 bits for cpu 1 and 32 for cpu 3, as 0 - 1
    // shows. An integer division by zero yields 0 and sets bit 8, a floating one yields infinity
    // and sets bit 4, but an overflow such as 0x10000 * 0x10000 sets nothing.
    const FoldCase cases[] = {
        {opt::OP_ADD, 0x10, 1, 0x7FFF, 1, 0xFFFF8000u, 0},
        {opt::OP_ADD, 0x04, 1, 200, 100, 44, 0},
        {opt::OP_ADD, 0x00, 1, 100, 100, 0xFFFFFFC8u, 0},
        {opt::OP_SUB, 0x40, 1, 0, 1, 0xFFFF, 0},
        {opt::OP_SUB, 0x40, 3, 0, 1, 0xFFFFFFFFu, 0},
        {opt::OP_DIV, 0x10, 1, 1, 0, 0, 8},
        {opt::OP_MOD, 0x14, 1, 7, 0, 0, 8},
        {opt::OP_DIV, 0x28, 1, one_f, 0, 0x7F800000u, 4},
        {opt::OP_MUL, 0x18, 1, 0x10000, 0x10000, 0, 0},
        {opt::OP_SR, 0x10, 1, 0xFFFF8000u, 4, 0xFFFFF800u, 0},
        {opt::OP_SR, 0x14, 1, 0x8000, 4, 0x0800, 0},
        {opt::OP_LT, 0x10, 1, 0xFFFFFFFFu, 1, 1, 0},
        {opt::OP_CMPL, 0x04, 1, 0x0F, 0, 0xF0, 0},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.code) << " " << std::hex << int(c.type));
        // A fresh run for each case, since warning_bits stays in the run and a bit from one
        // division would show up in the next comparison.
        opt::op_run run;
        run.cpu = c.cpu;
        opt::op_value r;
        ASSERT_TRUE(opt::op_fold_values(run, c.code, c.type, c.type, word(c.a), word(c.b), r));
        EXPECT_EQ(r.w[0], c.want);
        EXPECT_EQ(run.warning_bits, c.bits);
    }
    // Comparisons take the class of their operands; integer-only operators
    // have no floating routine.
    opt::op_run run;
    opt::op_value r;
    // Result type int, operand type unsigned: 0xFFFF counts as 65535, which is not below 1. In the
    // table above, an LT on int operands reads its all-ones value as -1 and yields 1.
    ASSERT_TRUE(opt::op_fold_values(run, opt::OP_LT, 0x10, 0x14, word(0xFFFF), word(1), r));
    EXPECT_EQ(r.w[0], 0u);
    // A false return means that there is no routine for this operator and class. The value in r is
    // not to be used then, so it is not looked at.
    EXPECT_FALSE(opt::op_fold_values(run, opt::OP_MOD, 0x28, 0x28, word(one_f), word(one_f), r));
    EXPECT_FALSE(opt::op_fold_values(run, opt::OP_ASSIGN, 0x10, 0x10, word(1), word(1), r));
    // Conversions: int to float, double to int, int to unsigned char.
    ASSERT_TRUE(opt::op_convert_value(run, 0x10, 0x28, word(0xFFFFFFFFu), r));
    EXPECT_EQ(r.w[0], 0xBF800000u);
    opt::op_value d;
    // The high half of the double goes into w[0] and the low half into w[1]. Conversion to int
    // cuts the fraction off, so 3.14 gives 3.
    d.w[0] = 0x40091EB8u;   // 3.14
    d.w[1] = 0x51EB851Fu;
    ASSERT_TRUE(opt::op_convert_value(run, 0x30, 0x10, d, r));
    EXPECT_EQ(r.w[0], 3u);
    // Only the low 8 bits of 0x1FF remain, which is 0xFF.
    ASSERT_TRUE(opt::op_convert_value(run, 0x10, 0x04, word(0x1FF), r));
    EXPECT_EQ(r.w[0], 0xFFu);
    // The run is shared by all the calls since the table loop, so this also shows that the lossy
    // conversions set no warning bit.
    EXPECT_EQ(run.warning_bits, 0);
}

TEST(QzoptFold, WarningsAreReportedInOrderAndCleared) {
    testing::internal::CaptureStdout();
    opt::op_run run;
    // All three bits are set at once, so that the order of the messages is put to the test. Bits 4
    // and 8 are the ones the division folds above set for a floating and an integer zero divisor.
    run.warning_bits = 2 | 4 | 8;
    opt::op_report_simplifier_warnings(run, nullptr);
    // The capture has to be ended before the checks, because it hands over the text only here and
    // anything printed earlier would be swallowed.
    std::string out = testing::internal::GetCapturedStdout();
    std::size_t w1201 = out.find("1201"), w1200 = out.find("1200"), e2501 = out.find("2501");
    ASSERT_NE(w1201, std::string::npos) << out;
    ASSERT_NE(w1200, std::string::npos) << out;
    ASSERT_NE(e2501, std::string::npos) << out;
    // Comparing positions ties the test to the order of the messages and not to their wording.
    EXPECT_LT(w1201, w1200);
    EXPECT_LT(w1200, e2501);
    // The report empties the bits, so that a later call does not print the same messages again.
    EXPECT_EQ(run.warning_bits, 0);
    EXPECT_EQ(run.highest, 3);
}

TEST(QzoptNarrowing, WideningGrade) {
    // n is the type before widening and w the type after it. An o of -1 lies outside the type
    // codes, which is needed because 0x00 is itself a type, that of char.
    struct GradeCase {
        std::uint8_t n, w;
        int o;
        int want;
    };
    // Equal types and a step to a narrower type, such as 0x18 to 0x10, have grade 0. Without a
    // third type, a widening that keeps the signedness has grade 2, and unsigned char to int only
    // 1. Giving 0x08 as the third type raises those two char cases by 2, to 4 and 3.
    const GradeCase cases[] = {
        {0x00, 0x10, -1, 2}, {0x04, 0x10, -1, 1}, {0x04, 0x14, -1, 2}, {0x10, 0x18, -1, 2},
        {0x00, 0x00, -1, 0}, {0x00, 0x10, 0x08, 4}, {0x04, 0x10, 0x08, 3}, {0x10, 0x18, 0x00, 6},
        {0x00, 0x08, 0x00, 2}, {0x18, 0x10, -1, 0}, {0x04, 0x14, 0x0C, 4}, {0x08, 0x08, 0x00, 0},
    };
    for (const GradeCase& c : cases)
        EXPECT_EQ(opt::op_widen_grade(c.n, c.w, c.o), c.want) << std::hex << int(c.n) << " " << int(c.w) << " " << c.o;
}

TEST(QzoptNarrowing, CastRankAndSignedness) {
    opt::op_run run;
    // The rank of type 0x40 depends on the cpu, so it has to be set before the first question and
    // is changed on purpose further down.
    run.cpu = 1;
    // (char)(int)c: the inner CAST goes; (char)(float)i keeps it.
    EXPECT_TRUE(opt::op_cast_rank_test(run, 0x10, 0x00, 0x00));
    EXPECT_TRUE(opt::op_cast_sign_test(run, 0x10, 0x00, 0x00));
    // An int that goes through char and back to int loses its high byte, so the middle cast has to
    // stay.
    EXPECT_FALSE(opt::op_cast_rank_test(run, 0x00, 0x10, 0x10));
    // A long going to double through float is rounded on the way: 16777217 does not fit the 24-bit
    // significand of a float. This step has to stay as well.
    EXPECT_FALSE(opt::op_cast_rank_test(run, 0x28, 0x18, 0x30));
    // (long)(unsigned)c: the signedness test keeps the unsigned step.
    EXPECT_TRUE(opt::op_cast_rank_test(run, 0x14, 0x00, 0x18));
    // For c = -1 the unsigned step gives 65535 and a direct conversion to long gives -1. The rank
    // test alone lets this one pass, so a cast may be dropped only if both tests agree.
    EXPECT_FALSE(opt::op_cast_sign_test(run, 0x14, 0x00, 0x18));
    EXPECT_EQ(opt::op_cast_rank(run, 0x40, false), 3);
    run.cpu = 3;
    // The rank follows the width that type 0x40 has on the cpu, the same difference as in the two
    // OP_SUB rows of the fold table.
    EXPECT_EQ(opt::op_cast_rank(run, 0x40, false), 4);
    EXPECT_EQ(opt::op_cast_rank(run, 0x28, true), 5);
}

// ------------------------------------------------------------ parameter entry copies

TEST(QzoptSimplify, ParameterEntryCopiesStay) {
    // The mark has to protect the copy in all four combinations of quiet and final_run, and
    // without the mark the copy has to go in all four.
    for (bool marked : {true, false}) {
        for (int quiet = 0; quiet < 2; ++quiet) {
            for (int final_run = 0; final_run < 2; ++final_run) {
                SCOPED_TRACE(testing::Message() << marked << quiet << final_run);
                opt::op_run run;
                ASSERT_EQ(opt::op_nodes_init(run), 0);
                opt::op_simplify_modes(run, quiet, false, final_run);
                run.opt_level = 1;
                // Makes a new node at each call. The two sides must be the same variable, hence
                // the fixed number, but separate nodes, because each has one parent link and is
                // given back once when the tree is freed.
                auto id = [&run]() {
                    opt::op_node* n = opt::op_node_leafless(run, opt::OP_ID, 0x10);
                    n->number = 3;
                    return n;
                };
                opt::op_node* assign = opt::op_node_make(run, opt::OP_ASSIGN, 0x10, id(), id());
                if (marked) assign->flags |= opt::NF_PARAM_ENTRY;
                // An IF uses the value of its operand, so an unmarked x = x can shrink to x but
                // may not vanish. The block used further down shows the other outcome.
                opt::op_node* holder = opt::op_node_make(run, opt::OP_IF, 0, assign);
                // The returned node is the one that now stands in the tree. After this call assign
                // may no longer be part of it, so the checks go through now.
                opt::op_node* now = opt::op_simplify_tree(run, assign);
                if (marked) {
                    EXPECT_EQ(now, assign);
                    EXPECT_EQ(now->code, opt::OP_ASSIGN);
                    EXPECT_EQ(now->child->number, 3);
                } else {
                    EXPECT_EQ(now->code, opt::OP_ID);
                    EXPECT_EQ(now->number, 3);
                    EXPECT_EQ(now->child, nullptr);
                }
                // A replacement has to be linked in both directions. With only one link set, a
                // later walk up or down would reach the old node.
                EXPECT_EQ(holder->child, now);
                EXPECT_EQ(now->parent, holder);
                opt::op_node_free_tree(run, holder);
                int free_nodes = 0;
                // Once the tree is freed the free list must hold the whole pool again. A smaller
                // count would mean that the simplifier took a node out of the tree without giving
                // it back.
                for (opt::op_node* n = run.free_nodes; n; n = n->next) ++free_nodes;
                EXPECT_EQ(free_nodes, opt::op_node_pool_size);
                // Each round sets up its own pool with op_nodes_init, so it is released here
                // before run goes out of scope.
                opt::op_pool_release(run.pool);
            }
        }
    }
    // Under a block an unmarked copy is not needed at all; a marked one
    // stays.
    for (bool marked : {true, false}) {
        opt::op_run run;
        ASSERT_EQ(opt::op_nodes_init(run), 0);
        opt::op_node* a = opt::op_node_leafless(run, opt::OP_ID, 0x10);
        opt::op_node* b = opt::op_node_leafless(run, opt::OP_ID, 0x10);
        // Equal numbers make this an assignment of a variable to itself, as in the rounds above.
        a->number = b->number = 4;
        opt::op_node* assign = opt::op_node_make(run, opt::OP_ASSIGN, 0x10, a, b);
        if (marked) assign->flags |= opt::NF_PARAM_ENTRY;
        // A block does not use the value of a statement. The unmarked copy can therefore go
        // completely and leave OP_NULL, where the IF still needed the ID.
        opt::op_node* block = opt::op_node_make(run, opt::OP_BLOCK, 0, assign);
        opt::op_node* now = opt::op_simplify_tree(run, assign);
        EXPECT_EQ(now->code, marked ? opt::OP_ASSIGN : opt::OP_NULL);
        // Freeing starts at the block, which also covers the node that took the place of assign.
        opt::op_node_free_tree(run, block);
        opt::op_pool_release(run.pool);
    }
}

// ------------------------------------------------------------ inline-only road

// A unit with in-line functions takes the inline-only road at OPTIMIZE=0:
// the whole body is read and simplified as statements, so an expression
// statement whose value nobody uses goes (the copy road keeps it); under
// option bit 0x80000 nothing is simplified.
TEST(QzoptSimplify, InlineOnlyRoadSimplifiesTheBody) {
    // a + 1 is a statement without effect, and a * 1 lies inside a statement that is kept. The two
    // tell apart dropping whole statements and simplifying within them.
    const char* body = "int f(int a) { a + 1; return a * 1; }\n";
    const std::string with_list = std::string("#pragma inline(g)\nint g(int i) { return i; }\n") + body;
    // word is passed as the second argument of compile and carries the option bits as hex text; it
    // is empty where none are set.
    struct Road {
        std::string source, word;
        int msg;
        const char* want;
        const char* out;
    };
    // The first two rows differ only in the message field and must give the same trees. With 80000
    // even a * 1 stays. The last row has no in-line function: a * 1 is still simplified, but a + 1
    // stays and nothing is reported, although messages are on.
    const Road roads[] = {
        {with_list, "", 0, "NULL RETURN/10 ID:a", ""},
        {with_list, "", 1, "NULL RETURN/10 ID:a", "       t.c     3 0010 (I)  ELIMINATION OF NEEDLESS EXPRESSION\n"},
        {with_list, "80000", 0, "ADD/10 ID:a CONST/10=0001 RETURN/10 MUL/10 ID:a CONST/10=0001", ""},
        {body, "", 1, "ADD/10 ID:a CONST/10=0001 RETURN/10 ID:a", ""},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.source + r.word);
        fixo::Fixture f;
        f.compile(r.source, r.word, copy_road);
        f.patch(fixo::cominf_msg, static_cast<std::int16_t>(r.msg));
        ASSERT_EQ(f.front().exit_code, 1);
        qztest::RunResult o = f.opt();
        EXPECT_EQ(o.out, r.out);
        // The exit code is derived from the expected text: 3 when a message is due, 1 when out is
        // empty.
        EXPECT_EQ(o.exit_code, *r.out ? 3 : 1);
        EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"), r.want);
    }
}

} // namespace
