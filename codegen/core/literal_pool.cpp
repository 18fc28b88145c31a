// The memory-constant pools: 4-byte and 8-byte constants that cannot be
// immediate operands get one labelled location per value and section,
// written with the static data after the last function.
#include "codegen/core/gen.h"

#include <algorithm>

namespace {

// Kind 0 uses only the first word. Other kinds put value[0] in the upper half, so {1, 2} gives
// 0x100000002. Equal keys of the two kinds cannot meet, as each kind has its own index.
std::uint64_t key_of(int kind, const std::uint32_t* value) {
    return kind == 0 ? value[0] : (std::uint64_t{value[0]} << 32 | value[1]);
}

} // namespace

// A value already in the section's index returns its old label; a new one gets a label, a pool
// entry, an index entry and a chain slot. Before the first function, when last_function_section is
// negative, section 0 is used.
std::uint16_t lit_pool_find(cg_run& run, int kind, const std::uint32_t* value) {
    int section = run.last_function_section < 0 ? 0 : run.last_function_section;
    constant_pool& pool = run.data.pools[section];
    auto& index = kind == 0 ? pool.four_index : pool.eight_index;
    std::uint64_t key = key_of(kind, value);
    if (auto it = index.find(key); it != index.end()) return it->second;
    std::uint16_t label = label_new(run);
    // The reference is taken after label_new, since run.syms is a vector and growing it would
    // leave an earlier reference dangling.
    ea_rec& e = run.syms[label].operand;
    e = ea_rec();
    e.mode = ea_abs << 4;
    e.misc = LMISC;
    e.label = label;
    pool_constant c;
    c.label = label;
    c.value[0] = value[0];
    c.value[1] = kind == 0 ? 0 : value[1];
    (kind == 0 ? pool.four : pool.eight).push_back(c);
    index.emplace(key, label);
    std::vector<pool_block>& chain = kind == 0 ? pool.four_chain : pool.eight_chain;
    // Slots fill from the front, so a used last slot means a full block. The new block guarantees
    // that the search below finds an empty slot.
    if (chain.empty() || chain.back()[pool_block_slots - 1] != pool_slot_empty) {
        pool_block b;
        b.fill(pool_slot_empty);
        chain.push_back(b);
    }
    pool_block& last = chain.back();
    *std::find(last.begin(), last.end(), pool_slot_empty) = label;
    return label;
}

void lit_pools_out(cg_run& run) {
    for (int section = 0; section < cg_section_rows; ++section) {
        auto it = run.data.pools.find(section);
        // find, unlike operator[], adds no empty pool for a section without constants.
        if (it == run.data.pools.end() || (it->second.four.empty() && it->second.eight.empty())) continue;
        const constant_pool& pool = it->second;
        data_section_direct(run, section, sk_const);
        data_align_direct(run, section, sk_const);
        std::uint32_t& counter = data_counter(run, section, sk_const);
        std::vector<std::uint8_t> r;
        for (const pool_constant& c : pool.four) {
            data_rec_label(r, c.label);
            data_label_table(run, c.label, section, sk_const);
            // The high half goes first: 0x12345678 is written as 0x1234, 0x5678.
            data_rec_data(r, 1, {{c.value[0] >> 16, 0}, {c.value[0] & 0xFFFFu, 0}});
            data_advance(run, counter, 4);
        }
        for (const pool_constant& c : pool.eight) {
            // Kept low word first; the high word comes first in memory.
            std::uint32_t high = c.value[1], low = c.value[0];
            data_rec_label(r, c.label);
            data_label_table(run, c.label, section, sk_const);
            if (run.cpu_class == 0)
                data_rec_data(r, 1, {{high >> 16, 0}, {high & 0xFFFFu, 0}, {low >> 16, 0}, {low & 0xFFFFu, 0}});
            else
                data_rec_data(r, 2, {{high, 0}, {low, 0}});
            data_advance(run, counter, 8);
        }
        data_write(run, r);
    }
}
