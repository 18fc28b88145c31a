// Small helpers shared by the link steps.
#include "linker/run.h"
#include "linker/cxx_names.h"
#include "linker/link_pass.h"

#include <cstdio>


// Answers small questions about names, addresses, pieces and units for the other steps, reading
// the run's tables without changing them. The chains it follows end at a negative index.
std::string lk_shown_name(std::string_view name, bool cpp) {
    return cpp ? lk_cpp_display_name(name) : std::string(name);
}

std::uint32_t lk_width_limit(LkRun& lk) {
    switch (lk.link_info.address_width) {
    case 8: return 0xFFu;
    case 16: return 0xFFFFu;
    case 24: return 0xFFFFFFu;
    default: return 0;
    }
}

std::string lk_format_page_address(LkRun& lk, std::uint32_t address) {
    unsigned pw = lk.link_info.page_width;
    unsigned aw = lk.link_info.address_width;
    // A shift by 32 is undefined, so full widths skip the mask. With page shift 16, page width 8
    // and address width 16, 0x123456 prints as 0012:3456.
    std::uint32_t page = (pw >= 32) ? (address >> lk.link_info.page_shift)
                                    : ((address >> lk.link_info.page_shift) & ((1u << pw) - 1u));
    std::uint32_t offset = (aw >= 32 || aw == 0) ? address : (address & ((1u << aw) - 1u));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(page), static_cast<unsigned>(offset));
    return buf;
}

std::int32_t lk_unit_piece(LkRun& lk, std::int32_t unit, std::uint32_t k) {
    std::int32_t p = lk.units[unit].first_piece;
    // Position 0 is the first piece; a chain that is too short leaves p negative.
    for (std::uint32_t i = 0; p >= 0 && i < k; ++i) p = lk.pieces[p].next_in_unit;
    return p;
}

std::int32_t lk_piece_position(LkRun& lk, std::int32_t unit, std::int32_t piece) {
    std::int32_t k = 0;
    for (std::int32_t p = lk.units[unit].first_piece; p >= 0; p = lk.pieces[p].next_in_unit, ++k)
        if (p == piece) return k;
    return -1;
}

std::int32_t lk_definition_entry(LkRun& lk, std::int32_t c, std::int32_t unit) {
    for (std::int32_t e = c; e >= 0; e = lk.symbols[e].next_definition)
        if (lk.symbols[e].unit == unit) return e;
    // Without a definition from that unit, the entry passed in stands.
    return c;
}

std::int32_t lk_input_of_unit(LkRun& lk, std::int32_t unit) {
    if (unit >= 0 && unit < lk.units.count() && lk.units[unit].input >= 0) return lk.units[unit].input;
    // Without a recorded input, the unit counts decide: with inputs of 2 and 3 units, unit 3 is
    // past the first range and belongs to input 1.
    std::int32_t base = 0;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        if (unit < base + lk.inputs[i].unit_count) return i;
        base += lk.inputs[i].unit_count;
    }
    return -1;
}
