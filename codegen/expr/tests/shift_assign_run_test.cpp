// Compound shifts compiled by qzcc and run by the test evaluator: every
// count from 0 to the width + 1 of every integer width and signedness,
// left and right, on objects in memory and on locals the optimizer may
// keep in registers, with constant and variable counts, on the base core
// and the extended ones, at both optimisation levels and with the speed
// option's shift sequences; and the plain shifts of ints and longs by
// every count. Each program batches all its checks; the value main
// returns names the first wrong one.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Kind {
    const char* type;
    int width;
    bool is_signed;
    std::uint32_t pattern;   // a value with its top bit set
    std::uint32_t positive;  // one with it clear (signed right shifts)
};

constexpr Kind kinds[] = {
    {"unsigned char", 8, false, 0xB5u, 0x5Bu},
    {"signed char", 8, true, 0xB5u, 0x5Bu},
    {"unsigned", 16, false, 0xB5A3u, 0x5A3Bu},
    {"int", 16, true, 0xB5A3u, 0x5A3Bu},
    {"unsigned long", 32, false, 0xB5A3C6E1u, 0x5A3BC6E1u},
    {"long", 32, true, 0xB5A3C6E1u, 0x5A3BC6E1u},
};

std::uint32_t mask_of(int w) { return w == 32 ? 0xFFFFFFFFu : (1u << w) - 1; }

// What the shift leaves, as the shift handlers define counts at or above
// the width: nothing for a left or unsigned right shift, the sign in every
// bit for a signed right shift.
std::uint32_t shifted(const Kind& k, std::uint32_t v, bool left, int n) {
    const std::uint32_t m = mask_of(k.width);
    v &= m;
    if (left) return n >= k.width ? 0 : (v << n) & m;
    const bool negative = k.is_signed && (v >> (k.width - 1)) != 0;
    if (n >= k.width) return negative ? m : 0;
    std::uint32_t r = v >> n;
    if (negative && n > 0) r |= m & ~(m >> n);
    return r & m;
}

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%XUL", v);
    return b;
}

// Globals g0..g5 (one per kind, initialised to the pattern), locals x0..x5
// copied from them, and the variable count `cnt`.
runk::Checks shift_checks() {
    std::string globals;
    for (int i = 0; i < 6; ++i) globals += std::string(kinds[i].type) + " g" + std::to_string(i) + " = 1;\n";
    globals += "int cnt = 1;\nlong r;\nlong m = 1;\nunsigned char cc = 1;\n";
    globals += "int arr[4] = {1, 2, 3, 4};\nlong larr[3] = {1, 2, 3};\nint *p = arr;\nlong *lp = larr;\n";
    runk::Checks c(globals);
    // Counts of other widths than int, and objects reached through
    // pointers, shifted where they are.
    const char* const more[][2] = {
        {"g5 = 100000L; m = 3; g5 <<= m;", "g5 != 800000L"},
        {"g5 = -100000L; cc = 2; g5 >>= cc;", "g5 != -25000L"},
        {"g4 = 0x80000000UL; m = 31; g4 >>= m;", "g4 != 1"},
        {"g3 = 1000; m = 2; g3 <<= m;", "g3 != 4000"},
        {"g2 = 60000; cc = 3; g2 >>= cc;", "g2 != 7500"},
        {"g0 = 3; m = 5; g0 <<= m;", "g0 != 96"},
        {"p = arr + 3; *p = 5; *p <<= 3;", "arr[3] != 40"},
        {"p = arr; p[3] = -64; r = (p[3] >>= 3);", "arr[3] != -8 || r != -8"},
        {"p = arr; p[3] = 3; cnt = 4; p[3] <<= cnt;", "arr[3] != 48"},
        {"lp = larr; lp[2] = 1; lp[2] <<= 20;", "larr[2] != 0x100000L"},
        {"lp = larr; lp[2] = 0x12345678L; lp[2] >>= 24;", "larr[2] != 0x12L"},
        {"lp = larr + 2; *lp = -0x12345678L; cnt = 9; *lp >>= cnt;", "larr[2] != -0x12345678L / 512 - 1"},
        {"p = arr + 3; *p = 1000; *p *= 8; *p /= 4;", "arr[3] != 2000"},
    };
    for (const auto& m : more) c.add(std::string(m[0]) + " if (" + m[1] + ")", m[0]);
    for (int i = 0; i < 6; ++i) {
        const Kind& k = kinds[i];
        const std::string g = "g" + std::to_string(i);
        const std::string cast = "(" + std::string(k.type) + ")";
        for (int dir = 0; dir < 2; ++dir) {
            const bool left = dir == 0;
            const char* op = left ? " <<= " : " >>= ";
            for (std::uint32_t v : {k.pattern, k.positive}) {
                if (v == k.positive && (left || !k.is_signed)) continue;
                for (int n = 0; n <= k.width + 1; ++n) {
                    const std::string want = cast + hex(shifted(k, v, left, n));
                    const std::string set = g + " = " + cast + hex(v) + "; ";
                    // The object in memory, the count a constant.
                    c.add(set + g + op + std::to_string(n) + "; if (" + g + " != " + want + ")",
                          std::string(k.type) + " global" + op + std::to_string(n) + " of " + hex(v));
                }
                // Variable counts on a few counts per width, with the value
                // of the expression.
                for (int n : {0, 1, k.width / 2 - 1, k.width - 1}) {
                    const std::string want = cast + hex(shifted(k, v, left, n));
                    c.add(g + " = " + cast + hex(v) + "; cnt = " + std::to_string(n) + "; r = (" + g + op +
                              "cnt); if (" + g + " != " + want + " || r != (long)(" + want + "))",
                          std::string(k.type) + " global" + op + "cnt " + std::to_string(n) + " of " + hex(v));
                }
            }
        }
    }
    // Plain shifts of ints and longs in memory, every count below the
    // width, into a variable of their type.
    for (int i = 2; i < 6; ++i) {
        const Kind& k = kinds[i];
        const std::string g = "g" + std::to_string(i);
        const std::string cast = "(" + std::string(k.type) + ")";
        const std::string into = k.width == 32 ? "r" : "cnt";
        for (int dir = 0; dir < 2; ++dir) {
            const bool left = dir == 0;
            for (int n = 1; n < k.width; ++n) {
                const std::string want = cast + hex(shifted(k, k.pattern, left, n));
                // Clearing the result first leaves no copy of the operand in
                // a register that a wrong sequence might read by chance.
                c.add(g + " = " + cast + hex(k.pattern) + "; " + into + " = 0; " + into + " = " + g +
                          (left ? " << " : " >> ") +
                          std::to_string(n) + "; if (" + into + " != " + want + ")",
                      std::string(k.type) + (left ? " << " : " >> ") + std::to_string(n));
            }
        }
    }
    return c;
}

// The same counts on locals, which the optimizer may keep in registers.
std::string local_program() {
    std::string s = "int cnt = 1;\n";
    for (int i = 0; i < 6; ++i) s += std::string(kinds[i].type) + " g" + std::to_string(i) + " = 1;\n";
    s += "int main(void)\n{\n";
    for (int i = 0; i < 6; ++i) s += "    " + std::string(kinds[i].type) + " x" + std::to_string(i) + ";\n";
    int check = 0;
    for (int i = 0; i < 6; ++i) {
        const Kind& k = kinds[i];
        const std::string x = "x" + std::to_string(i), g = "g" + std::to_string(i);
        const std::string cast = "(" + std::string(k.type) + ")";
        for (int dir = 0; dir < 2; ++dir) {
            const bool left = dir == 0;
            const char* op = left ? " <<= " : " >>= ";
            for (int n = 1; n <= k.width + 1; ++n) {
                s += "    " + g + " = " + cast + hex(k.pattern) + "; " + x + " = " + g + "; " + x + op +
                     std::to_string(n) + "; if (" + x + " != " + cast + hex(shifted(k, k.pattern, left, n)) +
                     ") return " + std::to_string(++check) + ";\n";
            }
            s += "    " + g + " = " + cast + hex(k.pattern) + "; " + x + " = " + g + "; cnt = 3; " + x + op +
                 "cnt; if (" + x + " != " + cast + hex(shifted(k, k.pattern, left, 3)) + ") return " +
                 std::to_string(++check) + ";\n";
        }
    }
    s += "    return 0;\n}\n";
    return s;
}

const runk::Target kTargets[] = {{"V10", false},  {"V10", true},   {"V20XN", false},
                                 {"V20XN", true}, {"V480A", false}, {"V480A", true}};

void run_all(const std::vector<std::string>& options) {
    const runk::Checks checks = shift_checks();
    const std::string globals_source = checks.source();
    for (const runk::Target& t : kTargets) {
        SCOPED_TRACE(runk::target_name(t));
        runk::Outcome r = runk::run_main(globals_source, t.cpu, t.optimize, options, {}, "0C000");
        EXPECT_EQ(r.value, 0) << "wrong: " << checks.name(r.value) << "\n" << r.out;
        const std::string locals_source = local_program();
        runk::Outcome l = runk::run_main(locals_source, t.cpu, t.optimize, options, {}, "08000");
        EXPECT_EQ(l.value, 0) << "wrong local check " << l.value << "\n" << l.out;
    }
}

TEST(ExprShiftAssignRun, EveryCountOfEveryWidth) { run_all({}); }

TEST(ExprShiftAssignRun, EveryCountOfEveryWidthWithTheSpeedSequences) { run_all({"-SPEED=SHIFT"}); }

} // namespace
