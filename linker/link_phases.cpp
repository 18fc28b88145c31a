// The phases of one link after the inputs have been read.
#include "linker/link_pass.h"
#include "linker/session.h"

#include <string>

namespace {

void check_unplaced_sections() {
    for (std::int32_t s = 0; s < lk_sections.count(); ++s) {
        const LkSection& S = lk_sections[s];
        if (S.state != LK_RELOCATABLE || lk_section_kind(S) == LK_KIND_DUMMY) continue;
        if (S.start_flag == 0) continue;
        std::string n(lk_name(S.name));
        lk_report(120, n.c_str());
    }
}

} // namespace

void lk_link_phases() {
    lk_state = LkLinkState{};
    lk_report_rename_delete();
    if (lk_exchanges.count() > 0) lk_exchange_units();
    lk_resolve_symbols();
    lk_merge_sections();
    if (lk_state.output_units == 0) {
        lk_report(301);
        lk_abort();
    }
    if (lk_roms.count() > 0) lk_make_rom_copies();
    if (lk_defines.count() > 0) lk_report_defines();
    lk_check_duplicates();
    lk_report_undefined();
    lk_assign_addresses();
    if (lk_opt.output != 2) {
        if (lk_state.undefined_found && lk_opt.udfcheck) {
            std::string n = lk_output_name();
            lk_report(221, n.c_str());
        } else if (lk_opt.sdebug) {
            lk_write_split_debug_output();
        } else {
            lk_write_load_module();
        }
    }
    if (lk_starts.count() > 0 && lk_opt.check_section) check_unplaced_sections();
}

void lk_write_list_contents(std::FILE* out, bool from_abort) {
    lk_list_command_line(out);
    if (!from_abort) lk_write_list_bodies(out);
}

void lk_list_now(char letter) {
    lk_reset_list_pages();
    switch (letter) {
    case 'M': case 'm': lk_console_link_map(); break;
    case 'U': case 'u': lk_list_unresolved(stdout, true); break;
    default: lk_list_defined_symbols(stdout, true); break;
    }
}
