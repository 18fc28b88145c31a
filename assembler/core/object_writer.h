// The object module writer and the debug information that ends a module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/core/asm.h"
#include "objfmt/objfmt.h"

// The module built so far (tests).
objfmt::Bytes& as_obj_bytes(AsRun& as);
void as_obj_reset(AsRun& as);
std::uint32_t as_obj_section_count(AsRun& as);
// Closes the open data record and relocation run.
void as_obj_close_code(AsRun& as);

// Symbols that the import and export lists carry (numbered at the end of
// pass 1).
bool as_symbol_is_numbered_import(const SymbolNode* s);
bool as_symbol_is_export(const SymbolNode* s);

// ---------------------------------------------------------------- debug information
// Line entries of pass 1 (kinds: 1 statement, 2 expansion, 3 structured
// statement; kind 4 is made after a LINE directive).
void as_obj_line_entry(AsRun& as, int kind);
void as_obj_line_end_statement(AsRun& as);
void as_obj_line_expansion_end(AsRun& as, bool forced);
void as_obj_line_end(AsRun& as, bool forced);
// A structured statement's entry: marked complete when the last of its
// generated lines has been delivered, and closed after that statement.
void as_obj_line_structured_complete(AsRun& as);
void as_obj_line_structured_end(AsRun& as);
// Records the position set by a LINE directive.
void as_debug_line_position(AsRun& as, std::uint32_t line, std::uint16_t file);
std::uint32_t as_debug_line_entries(AsRun& as);
// Kind of the line entry open now (0 none).
int as_debug_pending_kind(AsRun& as);
// True when some symbol qualifies for the debug symbol records.
bool as_debug_symbols_present(AsRun& as);
// Appends the debug records (sections, files, scope, symbols, closing scope,
// lines) to the module; `sections` is the number of sections it holds.
void as_debug_write(AsRun& as, objfmt::Bytes& out, std::uint32_t sections);
// Removes the scratch file of line entries.
void as_debug_remove_scratch(AsRun& as);
// Names of the debug file list whose absolute form is too long (message 50).
std::vector<std::string> as_debug_long_names(AsRun& as);
// The debug file list: absolute names, or the name as written when the
// absolute one is longer than 251 characters.
void as_debug_reset(AsRun& as);
