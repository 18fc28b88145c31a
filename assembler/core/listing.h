// The assembler listing: source lines with location and code, message lines,
// page headers, the totals, the cross-reference list and the section list.
#pragma once

#include <cstdint>
#include <string>

#include "assembler/core/asm.h"

// Lists the current statement of pass 2 (its physical lines, code and
// messages). `ls` is the statement's line state from pass 1.
void as_list_line(AsRun& as, const LineState& ls);
// Writes a line with page control (page kinds 1 source, 3 cross-reference,
// 4 section list).
void as_list_put(AsRun& as, const std::string& line, int page_kind);
void as_list_xref(AsRun& as);
void as_list_sections(AsRun& as);
// Writes the line to the listing when it is open or wanted (totals, the
// message-50 lines).
void as_list_total_line(AsRun& as, const std::string& line);
// Closes the listing file (commit); fatal 903 on failure.
void as_list_close(AsRun& as);
// Drops an unfinished listing (fatal path).
void as_list_abandon(AsRun& as);
// Start of pass 2: the listing's line and column settings from the options.
void as_list_reset(AsRun& as);

// Settings made by directives in pass 2.
void as_list_set_form(AsRun& as, std::uint16_t lines, std::uint16_t columns);
void as_list_set_heading(AsRun& as, const std::string& text);
void as_list_new_page(AsRun& as);
void as_list_space(AsRun& as, int n);
void as_list_control(AsRun& as, int code);
// The current statement's line is not listed.
void as_list_suppress_line(AsRun& as);
// The statement fixes the location it shows.
void as_list_set_location(AsRun& as, AsValue location);
// The location shown when the statement fixed none.
void as_list_default_location(AsRun& as, AsValue location);
