// The records that end a unit: the summary of the code sections, the static
// data (initialised data, case tables, constant pools, indirect-call tables,
// reservations), and the walk over the symbols that writes the extern and
// function records and the unit's counts.
#include "codegen/core/statements.h"

#include <bit>

namespace {

// Kinds 10, 11 and 12 for every defined symbol, then kind 15.
void symbol_walk(cg_run& run) {
    std::uint32_t globals = 0, externs = 0;
    std::uint32_t last = run.symbol_count < run.syms.size() ? run.symbol_count
                                                             : static_cast<std::uint32_t>(run.syms.size() - 1);
    for (std::uint32_t i = 1; i <= last; ++i) {
        const sym_entry& s = run.syms[i];
        if (!(s.flags & SF_DEFINED)) continue;
        bool function = sym_function_typed(s);
        bool alias = (s.attribute & 0x01) != 0;
        run.stage_label = static_cast<std::uint16_t>(i);
        run.stage_section = static_cast<std::uint16_t>(run.current_section < 0 ? 0 : run.current_section);
        switch (s.kind) {
        case 1:
        case 3:
            if (s.kind == 1) globals += alias ? 2 : 1;
            // A function record follows the function's code.
            if (function && s.func_row >= 0 && run.funcs[static_cast<std::size_t>(s.func_row)].generated)
                out_code(run, oc_table + 12);
            break;
        case 2:
            run.stage_location = 0;
            if (!function) {
                out_code(run, oc_table + 10);
                ++externs;
            } else if (!(s.flags & SF_INTRINSIC)) {
                out_code(run, oc_table + 11);
                externs += alias ? 2 : 1;
            }
            break;
        default:
            break;
        }
    }
    for (std::uint32_t word : run.rt_used_unit) externs += static_cast<std::uint32_t>(std::popcount(word));
    run.stage_count_a = static_cast<std::uint16_t>(globals);
    run.stage_count_b = static_cast<std::uint16_t>(externs);
    out_code(run, oc_table + 15);
}

} // namespace

void unit_end_records(cg_run& run) {
    out_code(run, oc_table + 6);
    data_gen(run);
    sw_tables_out(run);
    lit_pools_out(run);
    indirect_tables_out(run);
    bss_out(run);
    symbol_walk(run);
}
