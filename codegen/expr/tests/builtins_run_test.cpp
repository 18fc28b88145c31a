// Intrinsic functions compiled and run by the test evaluator: rotates of
// every width and count class (inline, swapped, looped, variable counts),
// the multiply-accumulate sums, the overflow tests with their stored
// results, decimal string arithmetic, the block move and the interrupt
// mask bit, on the base core, an extended core and the largest core, with
// and without the optimizer. One program per CPU type holds all checks.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The cast to unsigned long matches %lX whatever type uint32_t is on the host. The longest text,
// "0x" with eight digits and the terminator, takes 11 of the 16 bytes.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%lX", static_cast<unsigned long>(v));
    return b;
}

// The host's model of a rotate, from which the wanted values are made. A right rotate is turned
// into a left one by width - count. For example 0x5A, width 8, count 11, left: the count becomes
// 3, 0x5A << 3 is 0x2D0, 0x5A >> 5 is 2, and the mask leaves 0xD2. The count must not be negative,
// since % would keep the sign and the shifts would be undefined.
std::uint32_t rotate(std::uint32_t v, int width, int count, bool left) {
    // Width 32 needs its own mask because shifting a 32-bit 1 by 32 is undefined.
    const std::uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    v &= mask;
    count %= width;
    // A count that reduces to 0 has to leave here: for width 32 the right shift below would
    // otherwise be by 32.
    if (count == 0) return v;
    if (!left) count = width - count;
    return ((v << count) | (v >> (width - count))) & mask;
}

// The rotates of one width: constant counts of every class and a variable
// count, both directions.
void add_rotates(runk::Checks& checks, const char* suffix, const char* var, int width, std::uint32_t value,
                 std::initializer_list<int> counts) {
    // The wanted value is converted to the type of the rotate's result. Without it a byte such as
    // 0xD2 would be compared as the int 210, which a signed char never equals.
    const char* cast = width == 8 ? "(char)" : width == 16 ? "(int)" : "(long)";
    for (const bool left : {true, false}) {
        const std::string name = std::string("_builtin_rot") + (left ? "l" : "r") + suffix;
        for (const int c : counts) {
            const std::uint32_t want = rotate(value, width, c, left);
            checks.equal(name + "(" + std::to_string(c) + ", " + var + ")", std::string(cast) + hex(want));
        }
        // The count is read from the global n, so the call has no constant argument. 9 is above
        // the width of a byte and there stands for 1. The check text ends in an if whose condition
        // is true when the value is wrong, the opposite sense to equal(), which is given the
        // wanted value.
        for (const int c : {0, 3, 9}) {
            const std::uint32_t want = rotate(value, width, c, left);
            checks.add("n = " + std::to_string(c) + "; if (" + name + "(n, " + var + ") != " + cast + hex(want) + ")",
                       name + " by variable " + std::to_string(c));
        }
    }
    // A negative constant count leaves the value.
    checks.equal(std::string("_builtin_rotl") + suffix + "(-3, " + var + ")", std::string(cast) + hex(value));
}

// Declarations common to every program. The prototype of _builtin_eepmov is left to each test, as
// its count is an unsigned char on the base core and an unsigned int on the others. vc, vw and vl
// must hold the same values that add_common hands to add_rotates, because the wanted results are
// computed from those.
const char* const prototypes =
    "char _builtin_rotlc(int, char); char _builtin_rotrc(int, char);\n"
    "int _builtin_rotlw(int, int); int _builtin_rotrw(int, int);\n"
    "long _builtin_rotll(int, long); long _builtin_rotrl(int, long);\n"
    "int _builtin_ovfaddc(char, char, char *); int _builtin_ovfsubw(int, int, int *);\n"
    "int _builtin_ovfaddw(int, int, int *);\n"
    "void _builtin_dadd(unsigned char, char *, char *, char *);\n"
    "void _builtin_dsub(unsigned char, char *, char *, char *);\n"
    "void _builtin_set_imask_ccr(unsigned char); unsigned char _builtin_get_imask_ccr(void);\n"
    "void _builtin_or_ccr(unsigned char); void _builtin_and_ccr(unsigned char);\n"
    "char vc = 0x5A; int vw = 0x1234; long vl = 0x12345678; int n;\n"
    "char c1, c2, cr; int w1, w2, wr;\n"
    "char p[4] = {0x12, 0x34, 0x56, 0x78}, q[4] = {0x00, 0x09, 0x99, 0x22}, s[4];\n"
    "char d1[1] = {0x45}, d2[1] = {0x38}, d3[1];\n"
    "char e1[2] = {0x10, 0x00}, e2[2] = {0x00, 0x01}, e3[2];\n";

// Checks every CPU type runs.
void add_common(runk::Checks& checks) {
    // The counts go past the width to test the reduction: 8 becomes 0 and 11 becomes 3.
    add_rotates(checks, "c", "vc", 8, 0x5A, {0, 1, 2, 3, 4, 5, 6, 7, 8, 11});
    // 16, 23 and 40 reduce to 0, 7 and 8.
    add_rotates(checks, "w", "vw", 16, 0x1234, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 23, 40});
    add_rotates(checks, "l", "vl", 32, 0x12345678,
                {0, 1, 2, 5, 8, 9, 10, 12, 15, 16, 17, 20, 21, 22, 23, 24, 25, 27, 28, 30, 31, 36});

    // Overflow: the branch and the stored result.
    checks.branch("(c1 = 0x7F, c2 = 1, _builtin_ovfaddc(c1, c2, &cr))", true);
    // Reads what the branch check before it stored, so the two must stay in this order. 0x7F + 1
    // does not fit a signed byte, and the wrapped sum 0x80 is still stored.
    checks.equal("cr", "(char)0x80");
    checks.branch("(c1 = 0x10, c2 = 1, _builtin_ovfaddc(c1, c2, &cr))", false);
    checks.equal("cr", "0x11");
    // -32768 - 1 is -32769, which wraps to 0x7FFF.
    checks.branch("(w1 = -32768, w2 = 1, _builtin_ovfsubw(w1, w2, &wr))", true);
    checks.equal("wr", "0x7FFF");
    checks.branch("(w1 = 100, w2 = 1, _builtin_ovfsubw(w1, w2, &wr))", false);
    checks.equal("wr", "99");
    // With a null result pointer only the branch is checked, so no equal() follows. 0x7FFF + 1
    // overflows, while 0x7FFE + 1 just reaches the largest int.
    checks.branch("(w1 = 0x7FFF, w2 = 1, _builtin_ovfaddw(w1, w2, (int *)0))", true);
    checks.branch("(w1 = 0x7FFE, w2 = 1, _builtin_ovfaddw(w1, w2, (int *)0))", false);

    // Decimal strings of 4, 1 and 2 bytes.
    checks.add("_builtin_dadd(4, p, q, s); if (s[0] != 0x12 || s[1] != 0x44 || s[2] != 0x56 || s[3] != 0x00)",
               "dadd 4 bytes");
    // Uses the sum left in s by the addition above, and gives s as both operand and result:
    // 12445600 - 00099922 is 12345678, the digits of p again.
    checks.add("_builtin_dsub(4, s, q, s); if (s[0] != 0x12 || s[1] != 0x34 || s[2] != 0x56 || s[3] != 0x78)",
               "dsub 4 bytes");
    checks.add("_builtin_dadd(1, d1, d2, d3); if (d3[0] != (char)0x83)", "dadd 1 byte");
    // 1000 - 0001 is 0999, so a borrow has to pass from the last byte into the first.
    checks.add("_builtin_dsub(2, e1, e2, e3); if (e3[0] != 0x09 || e3[1] != (char)0x99)", "dsub 2 bytes");

    // The interrupt mask bit.
    checks.add("_builtin_set_imask_ccr(1); if (_builtin_get_imask_ccr() != 1)", "mask set");
    // The mask checks build on one another: each starts from the state the previous one left and
    // changes it, so a call that did nothing would be noticed. Reordering them would lose that.
    checks.add("_builtin_set_imask_ccr(0); if (_builtin_get_imask_ccr() != 0)", "mask clear");
    checks.add("_builtin_or_ccr(0x80); if (_builtin_get_imask_ccr() != 1)", "mask or");
    checks.add("_builtin_and_ccr(0x7F); if (_builtin_get_imask_ccr() != 0)", "mask and");
    // c1 is cleared before the mask is read back, so the 1 must come from the control register and
    // not from the variable. The next check relies on c1 still being 0.
    checks.add("c1 = 1; _builtin_set_imask_ccr(c1); c1 = 0; if (_builtin_get_imask_ccr() != 1)", "mask set var");
    checks.add("_builtin_set_imask_ccr(c1); if (_builtin_get_imask_ccr() != 0)", "mask clear var");
}

// Runs the checks on every target, with room for a long program.
void expect_hold(const runk::Checks& checks, std::initializer_list<runk::Target> targets,
                 const std::vector<std::string>& options = {}) {
    const std::string source = checks.source();
    for (const runk::Target& t : targets) {
        SCOPED_TRACE(runk::target_name(t));
        runk::Outcome r = runk::run_main(source, t.cpu, t.optimize, options, {}, "8000");
        // main gives 0 when all checks held; another value is turned into the name of a check by
        // the same Checks object that made the source.
        EXPECT_EQ(r.value, 0) << "wrong: " << checks.name(r.value) << "\n" << r.out;
    }
}

const char* const block_move = "char from[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, to[10];\n";
void add_block_move(runk::Checks& checks) {
    // Looks at the first, a middle and the last of the ten bytes, so a move that stops one byte
    // short is seen.
    checks.add("_builtin_eepmov(to, from, 10); if (to[0] != 1 || to[9] != 10 || to[4] != 5)", "eepmov");
}

TEST(ExprBuiltinsRun, BaseCore) {
    runk::Checks checks(std::string(prototypes) + "void _builtin_eepmov(char *, char *, unsigned char);\n" + block_move);
    add_common(checks);
    add_block_move(checks);
    expect_hold(checks, {{"V10", false}, {"V10", true}});
}

TEST(ExprBuiltinsRun, ExtendedCore) {
    runk::Checks checks(std::string(prototypes) + "void _builtin_eepmov(char *, char *, unsigned int);\n" + block_move +
                        "int _builtin_ovfnegw(int, int *); long _builtin_ovfaddl(long, long, long *); long l1, lr;\n");
    add_common(checks);
    add_block_move(checks);
    // The negative of -32768 is 32768, one more than an int holds.
    checks.branch("(w1 = -32768, _builtin_ovfnegw(w1, &wr))", true);
    checks.branch("(w1 = 5, _builtin_ovfnegw(w1, &wr))", false);
    checks.equal("wr", "-5");
    checks.branch("(l1 = 0x7FFFFFFF, _builtin_ovfaddl(l1, 2L, &lr))", true);
    checks.equal("lr", "(long)0x80000001");
    expect_hold(checks, {{"V20XN", false}, {"V20XN", true}});
}

TEST(ExprBuiltinsRun, MultiplyAccumulateCore) {
    runk::Checks checks(std::string(prototypes) + "void _builtin_eepmov(char *, char *, unsigned int);\n" + block_move +
                        "long _builtin_mac(long, int *, int *, unsigned long);\n"
                        "long _builtin_macl(long, int *, int *, unsigned long, unsigned long);\n"
                        "int ma[6] = {1, 2, 3, 4, -5, 6}, mb[6] = {5, 6, 7, 8, 9, -10}; long ms = 10; unsigned long mn;\n");
    add_common(checks);
    add_block_move(checks);
    // 1*5 + 2*6 + 3*7 + 4*8 is 70. With the start value 10 and two products the next check gives
    // 27, and all six products add -45 and -60 to 70, giving -35.
    checks.equal("_builtin_mac(0, ma, mb, 4)", "70");
    checks.equal("_builtin_mac(ms, ma, mb, 2)", "27");
    checks.equal("_builtin_mac(0, ma, mb, 6)", "-35");
    checks.add("mn = 3; if (_builtin_mac(ms, ma, mb, mn) != 48)", "mac variable count");
    // A count of 0 that is known only at run time has to give back the start value.
    checks.add("mn = 0; if (_builtin_mac(ms, ma, mb, mn) != 10)", "mac variable count 0");
    // A mask of all ones leaves the second pointer unchanged, so this is the plain sum of five
    // products, 70 - 45.
    checks.equal("_builtin_macl(0, ma, mb, 5, 0xFFFFFFFF)", "25");
    // The same program runs with the shift speed option and, on the second CPU type, without it,
    // since the option changes which rotates are expanded in line.
    expect_hold(checks, {{"V480A", false}, {"V480A", true}}, {"-SPEED=SHIFT"});
    expect_hold(checks, {{"V480N", false}});
}

} // namespace
