// The phases of one link after the inputs have been read.
#include "linker/run.h"
#include "linker/link_pass.h"
#include "linker/session.h"

#include <string>

namespace {

// Runs the steps of one link in a fixed order over the shared run state, and picks which lists to
// print. lk_link_phases resets the link state, settles names and sections, then reports, assigns
// addresses and writes the output.
void check_unplaced_sections(LkRun& lk) {
    for (std::int32_t s = 0; s < lk.sections.count(); ++s) {
        const LkSection& S = lk.sections[s];
        if (S.state != LK_RELOCATABLE || lk_section_kind(S) == LK_KIND_DUMMY) continue;
        // START has already placed this section, so it needs no report.
        if (S.start_flag == 0) continue;
        std::string n(lk_name(lk, S.name));
        lk_report(lk, 120, n.c_str());
    }
}

} // namespace

void lk_link_phases(LkRun& lk) {
    lk.state = LkLinkState{};
    lk_report_rename_delete(lk);
    if (lk.exchanges.count() > 0) lk_exchange_units(lk);
    lk_resolve_symbols(lk);
    lk_merge_sections(lk);
    // The reset above set this count to 0, so the steps in between must raise it or the link
    // aborts.
    if (lk.state.output_units == 0) {
        lk_report(lk, 301);
        lk_abort(lk);
    }
    if (lk.roms.count() > 0) lk_make_rom_copies(lk);
    if (lk.defines.count() > 0) lk_report_defines(lk);
    lk_check_duplicates(lk);
    lk_report_undefined(lk);
    lk_assign_addresses(lk);
    if (lk.opt.output != 2) {
        // With udfcheck on, an undefined symbol means 221 is reported and neither kind of output
        // is written.
        if (lk.state.undefined_found && lk.opt.udfcheck) {
            std::string n = lk_output_name(lk);
            lk_report(lk, 221, n.c_str());
        } else if (lk.opt.sdebug) {
            lk_write_split_debug_output(lk);
        } else {
            lk_write_load_module(lk);
        }
    }
    if (lk.starts.count() > 0 && lk.opt.check_section) check_unplaced_sections(lk);
}

void lk_write_list_contents(LkRun& lk, std::FILE* out, bool from_abort) {
    lk_list_command_line(lk, out);
    // After an abort just the command line is listed.
    if (!from_abort) lk_write_list_bodies(lk, out);
}

void lk_list_now(LkRun& lk, char letter) {
    lk.list_page = 0;
    switch (letter) {
    case 'M': case 'm': lk_console_link_map(lk); break;
    case 'U': case 'u': lk_list_unresolved(lk, stdout, true); break;
    // Letters other than M and U end up here.
    default: lk_list_defined_symbols(lk, stdout, true); break;
    }
}
