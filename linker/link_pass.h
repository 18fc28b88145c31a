// qzlink: the steps of one link after the inputs are read: symbol
// resolution, section merging and ROM copies, address assignment,
// relocation, the load module and the lists.
//
// The session calls lk_prepare_link() at END/EXIT and lk_link_phases() for
// the phases of the link (session.h); everything here is reset per link.
#pragma once

#include "linker/linker.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ------------------------------------------------------------------ sections

struct LkSection {              // table 14
    std::uint16_t state = 0;        // 0x4000 relocatable, 0 absolute
    std::uint32_t start = 0;
    std::uint32_t end = 0;          // last address occupied
    std::uint32_t size = 0;
    std::uint32_t alignment = 0;
    std::uint16_t attr[3] = {};     // the three attribute bytes (low byte of each)
    std::int32_t name = -1;         // counted
    std::int32_t first_piece = -1;
    std::int32_t link = -1;         // ROM: its RAM section; -2 a RAM section; -1 none
    std::int32_t input_index = -1;  // index before any reordering
    std::uint16_t start_flag = 1;   // 0: placed by START
    std::uint16_t moved = 0;        // work mark of START placement
};

constexpr std::uint16_t LK_RELOCATABLE = 0x4000;

// Further symbol flags of the link steps.
enum : std::uint16_t {
    LK_SYM_USED = 0x10,         // a live unit's relocation uses it (EXCLUDE)
    LK_SYM_BY_DEFINE = 0x20,    // defined by a DEFINE request
    LK_SYM_GIVEN_UP = 0x80,     // no library member defines it
    LK_SYM_SEEN = 0x100,        // seen by the duplicate check
    LK_SYM_LISTED = 0x200,      // put in the externally defined symbol list
    LK_SYM_WRITTEN = 0x400,     // export written to the load module
};

// DEFINE outcomes (kept in LkDefine::mark; LkDefine::result holds the symbol).
enum : std::int16_t {
    LK_DEF_PENDING = 0, LK_DEF_APPLIED = 1, LK_DEF_NOTHING = 2, LK_DEF_REDEFINED = 3,
    LK_DEF_NO_TARGET = 4, LK_DEF_UNUSED = 5,
};

// State of the link steps, reset by lk_link_phases() and lk_prepare_link().
struct LkLinkState {
    bool undefined_found = false;            // 105 was reported
    std::vector<std::int32_t> define_target; // per DEFINE request: form-3 target symbol
    std::vector<std::int32_t> index_map;     // section input index -> final position
    std::vector<std::int64_t> debug_offset;  // per input: first debug record, -1 none
    std::vector<std::int32_t> unit_base;     // per input: first global unit index
    std::int32_t output_units = 0;           // units of the load module
};

// ------------------------------------------------------------------ helpers

// Kind of a section (high nibble of its first attribute byte) and sharing.
inline int lk_section_kind(const LkSection& s) { return (s.attr[0] >> 4) & 0x0F; }
inline int lk_section_sharing(const LkSection& s) { return s.attr[0] & 0x0F; }
constexpr int LK_KIND_CODE = 0, LK_KIND_DUMMY = 3;

// The display form of a symbol name: decoded when `cpp` and it decodes.
std::string lk_shown_name(std::string_view name, bool cpp);
// Largest address of the link's address width (0 for 32 bits: no check).
std::uint32_t lk_width_limit(LkRun& lk);
// Address as "%04.4lX:%04.4lX" (page and offset).
std::string lk_format_page_address(LkRun& lk, std::uint32_t address);
// The piece at position k of a unit's piece chain, -1 if none.
std::int32_t lk_unit_piece(LkRun& lk, std::int32_t unit, std::uint32_t k);
// Position of a piece in its unit's chain, -1 if not there.
std::int32_t lk_piece_position(LkRun& lk, std::int32_t unit, std::int32_t piece);
// The symbol entry that holds unit u's definition for export entry symbol c.
std::int32_t lk_definition_entry(LkRun& lk, std::int32_t c, std::int32_t unit);
// The input entry of a unit (by the units each input holds), -1 when none.
std::int32_t lk_input_of_unit(LkRun& lk, std::int32_t unit);

// ------------------------------------------------------------------ steps

// Symbol resolution.
std::int32_t lk_find_symbol(LkRun& lk, std::string_view name);
void lk_resolve_symbols(LkRun& lk);
void lk_report_defines(LkRun& lk);
void lk_check_duplicates(LkRun& lk);
void lk_report_undefined(LkRun& lk);
void lk_withdraw_definitions(LkRun& lk, std::int32_t unit);
void lk_withdraw_references(LkRun& lk, std::int32_t unit);

// RENAME/DELETE while reading; section merging; ROM copies.
// For an export item of `unit` named `name`: 0 with `result` the name to use,
// or -1 when a DELETE drops the definition.
int lk_apply_to_definition(LkRun& lk, std::int32_t unit, std::string_view name, std::string& result);
// For an import item: the name to use.
std::string lk_apply_to_reference(LkRun& lk, std::int32_t unit, std::string_view name);
void lk_report_rename_delete(LkRun& lk);
void lk_merge_sections(LkRun& lk);
void lk_make_rom_copies(LkRun& lk);

// EXCHANGE.
void lk_exchange_units(LkRun& lk);
std::int32_t lk_find_unit_by_name(LkRun& lk, std::string_view name);

// Address assignment.
void lk_assign_addresses(LkRun& lk);

// Load module and data pass.
void lk_write_load_module(LkRun& lk);
void lk_write_split_debug_output(LkRun& lk);
std::string lk_output_name(LkRun& lk);

// Lists.
void lk_list_command_line(LkRun& lk, std::FILE* out);
void lk_write_list_bodies(LkRun& lk, std::FILE* out);
void lk_console_link_map(LkRun& lk);
void lk_list_defined_symbols(LkRun& lk, std::FILE* out, bool console);
void lk_list_unresolved(LkRun& lk, std::FILE* out, bool console);

// ------------------------------------------------------------------ output
// A load module (or debug file) being built: its bytes and presence bytes.
struct LkOutput {
    std::vector<std::uint8_t> bytes;
    std::uint8_t presence[29] = {};
    bool debug_sections_copied = false;
};
// Position of a record kind's presence byte, -1 when it has none.
int lk_presence_index(LkRun& lk, std::uint8_t kind);
// Appends one record (split into a run when the body exceeds 252 bytes) and
// sets the kind's presence byte.
void lk_put_record(LkRun& lk, LkOutput& out, std::uint8_t kind, const std::uint8_t* body, std::size_t size);
inline void lk_put_record(LkRun& lk, LkOutput& out, std::uint8_t kind, const std::vector<std::uint8_t>& body) {
    lk_put_record(lk, out, kind, body.data(), body.size());
}
// The data pass: section selects and data records of every live unit.
void lk_copy_section_data(LkRun& lk, LkOutput& out);
// The debug part (after the data pass).
void lk_copy_debug_info(LkRun& lk, LkOutput& out);
// True when the link's format version has "1" as its second character.
bool lk_version_x1(LkRun& lk);
// The load modules being written are removed unfinished (a run that
// aborts, or ends early).
void lk_abandon_load_module(LkRun& lk);
// Renames the link's completed load modules over their names: the last step
// of a link that ended well.
void lk_commit_load_modules(LkRun& lk);
