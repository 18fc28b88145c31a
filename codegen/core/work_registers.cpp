// The work-register table: which variable each register part already
// holds, so that a later load of the same variable can reuse the register;
// and the record builder's hooks that make it forget.
#include "codegen/core/gen.h"

#include <cstdio>

namespace {

constexpr std::uint32_t trace_wrg = 0x00400000;

// The three tables share one part index. A register's usage word has four nibbles: L is nibble 0,
// H nibble 1, R both of these, E nibbles 2 and 3, ER all four.
constexpr std::uint16_t part_mask[5] = {0x000F, 0x00F0, 0x00FF, 0xFF00, 0xFFFF};
// The nibble value records the width of the holder: 1 for a byte part, 2 for R or E, 4 for ER.
// forget_part works back from it to the slot, so the values must stay distinct.
constexpr std::uint16_t take_plain[5] = {0x0001, 0x0010, 0x0022, 0x2200, 0x4444};
constexpr std::uint8_t part_code[5] = {RP_L, RP_H, RP_R, RP_E, RP_ER};

int px_of(std::uint8_t code) { return reg_part_index(code); }

// The sign of nnlreg is dropped, so both signs name the same variable. Zero means the variable is
// known only by its symbol.
std::uint16_t lreg_of(const cg_node* node) {
    int v = node->nnlreg;
    return static_cast<std::uint16_t>(v < 0 ? -v : v);
}

static_assert(reg_part_count <= 64, "the valid slots are one bit each in a 64-bit word");

// Takes the lowest slot left in the word (-1 when none) out of it.
int next_slot(std::uint64_t& bits) {
    // __builtin_ctzll is undefined for zero, so the empty word has to leave first.
    if (!bits) return -1;
    int i = __builtin_ctzll(bits);
    bits &= bits - 1;
    return i;
}

// Slots run five to a register: slot 13 is part 13 % 5 = 3, RP_E, of register 13 / 5 = 2.
std::uint8_t slot_code(int slot) { return static_cast<std::uint8_t>(part_code[slot % 5] | (slot / 5)); }

void trace_slot(cg_run& run, const char* format, int slot) {
    if (!(run.pass_word & trace_wrg)) return;
    const wrg_slot& s = run.rm.wrg[static_cast<std::size_t>(slot)];
    std::printf(format, pcode_reg_name(slot_code(slot)).c_str(), s.sym, s.lreg);
}

// The slot, its valid bit and its usage nibbles change together, because the searches trust the
// bits and forget_part trusts the nibbles. The trace comes first, as it prints fields that the
// reset wipes.
void forget_slot(cg_run& run, int slot) {
    wrg_slot& s = run.rm.wrg[static_cast<std::size_t>(slot)];
    if (!s.valid) return;
    trace_slot(run, "* FRE_WRGSTBL    *(%s)[%d,%d]*\n", slot);
    s = wrg_slot();
    run.rm.wrg_valid &= ~(std::uint64_t{1} << slot);
    int n = slot / 5;
    auto& u = run.rm.wrg_usage[static_cast<std::size_t>(n)];
    u = static_cast<std::uint16_t>(u & ~part_mask[slot % 5]);
}

// Forgets every slot that holds a slice of the part.
void forget_part(cg_run& run, std::uint8_t code) {
    int px = px_of(code);
    int n = code & 0x0F;
    if (px < 0) cg_error(run, 4633);
    if (n >= reg_alloc_count) return;
    // This is a copy, so it keeps its nibbles while slots are forgotten. With 0x2211 and ER to
    // forget, L, H and E go in turn; nibble 3 names E again, and forget_slot ignores a slot no
    // longer valid.
    std::uint16_t u = run.rm.wrg_usage[static_cast<std::size_t>(n)];
    if (!(u & part_mask[px])) return;   // no slot holds a slice of the part
    for (int i = 0; i < 4; ++i) {
        if (!((part_mask[px] >> (4 * i)) & 0xF)) continue;
        int v = (u >> (4 * i)) & 0xF;
        int hpx;
        if (v == 0) continue;
        // A holder may be wider than the part asked for: forgetting L when its nibble reads 4
        // drops the whole ER slot.
        if (v == 4) hpx = 4;
        else if (v == 2) hpx = i < 2 ? 2 : 3;
        else if (v == 1 && i < 2) hpx = i;
        else {
            cg_error(run, 4640);   // an internal error: the pass stops here
            continue;
        }
        forget_slot(run, n * 5 + hpx);
    }
}

// A nonzero lreg decides alone; symbols are compared only when both sides have none.
bool same_variable(const wrg_slot& s, const cg_node* node) {
    std::uint16_t lreg = lreg_of(node);
    if (lreg != 0) return s.lreg == lreg;
    return s.lreg == 0 && s.sym == node->nsytb;
}

} // namespace

bool wrg_cacheable(cg_run& run, const cg_node* node) {
    if (!node || cg_code(node) != N_ID) return false;
    std::uint8_t t = node->ntype;
    if (t & 0x02) return false;
    bool type_ok = t <= 0x17 || (t >= 0x40 && t <= 0x47) ||
                   (run.cpu_class != 0 && ((t >= 0x18 && t <= 0x1F) || (t >= 0x28 && t <= 0x2F)));
    if (!type_ok) return false;
    // Without an lreg there is no candidate to look up, so the type test settles it.
    if (node->nnlreg == 0) return true;
    const rv_cand* c = rv_cand_find(run, const_cast<cg_node*>(node), 0, 4);
    return !c || !rv_cand_del(c);
}

void wrgs_ctl(cg_run& run, int mode, cg_node* node, std::uint8_t reg_code) {
    switch (mode) {
    case 0:
        if (run.pass_word & trace_wrg) std::printf("* FRE_WRGSTBL    *-ALL-\n");
        run.rm.wrg.fill(wrg_slot());
        run.rm.wrg_usage.fill(0);
        run.rm.wrg_valid = 0;
        return;
    case 1:
        forget_part(run, reg_code);
        return;
    case 2:
        if (!node) return;
        // The loop walks a copy of the valid word, so forget_slot can clear bits in the table
        // meanwhile.
        for (std::uint64_t bits = run.rm.wrg_valid; bits;) {
            int i = next_slot(bits);
            if (same_variable(run.rm.wrg[static_cast<std::size_t>(i)], node)) forget_slot(run, i);
        }
        return;
    case 3:
        for (std::uint64_t bits = run.rm.wrg_valid; bits;) {
            int i = next_slot(bits);
            if (run.rm.wrg[static_cast<std::size_t>(i)].lreg == 0) forget_slot(run, i);
        }
        return;
    case 4:
        for (std::uint64_t bits = run.rm.wrg_valid; bits;) {
            int i = next_slot(bits);
            const wrg_slot& s = run.rm.wrg[static_cast<std::size_t>(i)];
            if (s.lreg == 0) continue;
            const rv_cand* c = rv_cand_find(run, nullptr, s.lreg, 4);
            if (c && rv_cand_del(c)) forget_slot(run, i);
        }
        return;
    default:
        return;
    }
}

void SET_WRGSTBL(cg_run& run, cg_node* node, std::uint8_t reg_code) {
    if (!wrg_cacheable(run, node)) return;
    int px = px_of(reg_code);
    int n = reg_code & 0x0F;
    if (px < 0) cg_error(run, 4633);
    if (n >= reg_alloc_count) return;
    // Overlapping slots must go before the new one is written, or the usage word would describe
    // two holders. The next call drops the variable's copies in other registers, leaving it one
    // slot.
    forget_part(run, reg_code);
    wrgs_ctl(run, 2, node, 0);
    // Unlike wrg_usage, this mark is not undone by forget_slot.
    auto& f = run.rm.func_usage[static_cast<std::size_t>(n)];
    f = static_cast<std::uint16_t>((f & ~part_mask[px]) | take_plain[px]);
    run.used_registers = static_cast<std::uint16_t>(run.used_registers | (1u << n));
    int slot = n * 5 + px;
    wrg_slot& s = run.rm.wrg[static_cast<std::size_t>(slot)];
    s.valid = 1;
    run.rm.wrg_valid |= std::uint64_t{1} << slot;
    s.type = node->ntype;
    s.lreg = lreg_of(node);
    s.sym = s.lreg ? 0 : node->nsytb;
    s.expno = run.expno;
    auto& u = run.rm.wrg_usage[static_cast<std::size_t>(n)];
    // For E of register 2, slot 13, the low byte stays and the high byte becomes 0x22.
    u = static_cast<std::uint16_t>((u & ~part_mask[px]) | take_plain[px]);
    trace_slot(run, "* SET_WRGSTBL    *(%s)->[%d,%d]*\n", slot);
}

std::uint16_t GET_WRGSTBL(cg_run& run, cg_node* node) {
    // With no slot valid the search finds nothing; wrg_cacheable only asks.
    if (run.tracking_off || !node || !run.rm.wrg_valid || !wrg_cacheable(run, node)) return no_reg;
    for (std::uint64_t bits = run.rm.wrg_valid; bits;) {
        int i = next_slot(bits);
        const wrg_slot& s = run.rm.wrg[static_cast<std::size_t>(i)];
        // The type must match exactly; a mismatch leaves the slot in place.
        if (s.type != node->ntype || !same_variable(s, node)) continue;
        std::uint8_t code = slot_code(i);
        if (reg_state(run, code) == 2) {
            forget_slot(run, i);
            continue;
        }
        trace_slot(run, "* GET_WRGSTBL    *(%s)[%d,%d]*\n", i);
        // The part has held the variable since it was loaded.
        life_range held{s.expno, run.expno, 0};
        reg_life_note(run, 0, 5, code, &held, run.expno);
        return code;
    }
    return no_reg;
}

// The record builder's hooks.
void wrg_forget_part(cg_run& run, std::uint8_t reg_code) { forget_part(run, reg_code); }
// Slots that survive have an lreg whose candidate is absent or not deleted.
void wrg_forget_variables(cg_run& run) {
    wrgs_ctl(run, 3, nullptr, 0);
    wrgs_ctl(run, 4, nullptr, 0);
}
void wrg_clear(cg_run& run) { wrgs_ctl(run, 0, nullptr, 0); }
