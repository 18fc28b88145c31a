// Regrouping of the saved registers on classes 3 and 4: registers the
// function saves are reassigned so that they form runs that one STM and
// one LDM save and restore (R2-R3, R4-R5, R4-R6). The reassignments go into
// the function row's list of register changes, by which the later passes
// rewrite the function's code, whole 32-bit registers at a time.
#include "codegen/core/services.h"

#include <array>
#include <bit>

namespace {

struct regroup {
    cg_run& run;
    std::uint16_t mask;
    std::array<bool, 7> used{};
    std::uint16_t fixed = 0;
    std::uint16_t renamed = 0;   // registers the code's other moves rename away
    bool changed = false;

    bool is_fixed(int n) const { return (fixed >> n) & 1u; }
    bool both_halves(int n) const { return ((mask >> n) & 1u) && ((mask >> (8 + n)) & 1u); }
    int first_used(int from, int to) const {
        for (int n = from; n <= to; ++n)
            if (used[static_cast<std::size_t>(n)]) return n;
        return -1;
    }
    // A free register may take another's place unless the code still holds
    // a name that the register moves send elsewhere.
    int first_free(int from, int to) const {
        for (int n = from; n <= to; ++n)
            if (!used[static_cast<std::size_t>(n)] && !((renamed >> n) & 1u)) return n;
        return -1;
    }
    // Moves register `from` with both halves to `to`.
    void move(int from, int to) {
        if (from < 0 || to < 0 || is_fixed(from) || is_fixed(to)) return;
        const std::uint16_t halves = static_cast<std::uint16_t>((1u << from) | (1u << (8 + from)));
        const std::uint16_t bits = mask & halves;
        mask = static_cast<std::uint16_t>(mask & ~halves);
        if (bits & 0x00FF) mask = static_cast<std::uint16_t>(mask | (1u << to));
        if (bits & 0xFF00) mask = static_cast<std::uint16_t>(mask | (1u << (8 + to)));
        used[static_cast<std::size_t>(from)] = false;
        used[static_cast<std::size_t>(to)] = true;
        func_row& row = run.funcs[static_cast<std::size_t>(run.frame.row)];
        if (row.rchg.size() < 255)
            row.rchg.push_back({static_cast<std::uint8_t>(0x80 | from), static_cast<std::uint8_t>(0x80 | to)});
        changed = true;
    }
};

} // namespace

bool reg_save_group(cg_run& run, std::uint16_t& mask) {
    const std::uint16_t considered = mask & 0x7C7C;
    if (std::popcount(considered) <= 2) return false;
    regroup g{run, mask};
    g.fixed = run.frame.fixed_mask;
    if (run.frame.row >= 0 && static_cast<std::size_t>(run.frame.row) < run.funcs.size())
        for (const ltab_regmove& mv : run.funcs[static_cast<std::size_t>(run.frame.row)].rtor)
            g.renamed = static_cast<std::uint16_t>(g.renamed | (1u << (mv.from & 0x0F)));
    else
        return false;
    int count = 0;
    for (int n = 2; n <= 6; ++n) {
        g.used[static_cast<std::size_t>(n)] = ((considered >> n) & 1u) || ((considered >> (8 + n)) & 1u);
        if (g.used[static_cast<std::size_t>(n)]) ++count;
    }
    const bool r2 = g.used[2], r3 = g.used[3], r4 = g.used[4], r5 = g.used[5], r6 = g.used[6];
    switch (count) {
    case 2:
        if ((r2 && r3) || (r4 && r5) || (r6 && g.is_fixed(6))) break;
        if (r2 || r3) g.move(g.first_used(4, 6), g.first_free(2, 3));
        break;
    case 3:
        if (r4 && r5 && r6) break;
        if (r2 && r3 && !g.is_fixed(2) && !g.is_fixed(3)) {
            int a = r4 ? 5 : 4, b = r6 ? 5 : 6;
            if (g.first_free(a, a) == a && g.first_free(b, b) == b) {
                g.move(2, a);
                g.move(3, b);
            }
            break;
        }
        if (int low = g.first_used(2, 3); low >= 0 && !g.is_fixed(low)) {
            g.move(low, g.first_free(4, 6));
        } else if (r6) {
            g.move(6, g.first_free(4, 5));
        }
        break;
    case 4: {
        if (!(r2 && r3)) break;
        int free = g.first_free(4, 6);
        if (free < 0 || (free == 6 && g.both_halves(2) && g.both_halves(3))) break;
        for (int from : {g.both_halves(3) ? 3 : -1, g.both_halves(2) ? 2 : -1, 3, 2}) {
            if (from < 0 || g.is_fixed(from)) continue;
            g.move(from, free);
            break;
        }
        break;
    }
    default:
        break;
    }
    mask = g.mask;
    return g.changed;
}
