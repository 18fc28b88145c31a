// qzlink: the subcommand session, the scanner's item list and the calls the
// session makes into the link steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct LkRun;

// Session results.
constexpr int LK_END = 33;
constexpr int LK_EXIT = 34;
constexpr int LK_ABORT = 36;
constexpr int LK_REFUSED = 129;
constexpr int LK_COMMENT = 146;

// Subcommand codes (rows of the subcommand table).
enum LkCode : int {
    LK_C_OUTPUT = 0, LK_C_NOOUTPUT, LK_C_LIBRARY, LK_C_NOLIBRARY, LK_C_PRINT, LK_C_NOPRINT,
    LK_C_START, LK_C_ENTRY, LK_C_AUTOPAGE, LK_C_NOAUTOPAGE, LK_C_CPU, LK_C_SUBCOMMAND,
    LK_C_DEBUG, LK_C_NODEBUG, LK_C_DEFINE, LK_C_UDF, LK_C_NOUDF, LK_C_ECHO, LK_C_NOECHO,
    LK_C_ROM, LK_C_EXCLUDE, LK_C_NOEXCLUDE, LK_C_ALIGN_SECTION, LK_C_CHECK_SECTION,
    LK_C_CPUCHECK, LK_C_UDFCHECK, LK_C_LOG, LK_C_SDEBUG, LK_C_LIST, LK_C_RENAME,
    LK_C_DELETE, LK_C_INPUT, LK_C_EXCHANGE, LK_C_END, LK_C_EXIT, LK_C_DIRECTORY,
    LK_C_ABORT, LK_C_COUNT
};

// Token codes of the scanner's items.
enum LkToken : int {
    LK_TK_END_ITEM = 33,
    LK_TK_FILE = 132, LK_TK_MODULE = 133, LK_TK_ADDRESS = 134, LK_TK_PAGE = 135,
    LK_TK_END = 136, LK_TK_PATH = 137, LK_TK_SYMBOL = 138, LK_TK_MEMBER = 139,
    LK_TK_SECTION = 140, LK_TK_UN = 141, LK_TK_ER = 142, LK_TK_ED = 143,
    LK_TK_HASH = 144, LK_TK_NAME = 145, LK_TK_QUOTED = 147,
};

struct LkItem {
    std::int32_t code = LK_TK_END_ITEM;
    std::int32_t value = 0;     // pool offset of a name or file, or a number
};

// The item list of the line just scanned, ended by an LK_TK_END_ITEM item.

// Keyword and text of a row.
const char* lk_keyword(int code);
// The shortest form of a row's keyword.
const char* lk_keyword_abbreviation(int code);
// The rows that the command line takes as options (the first ones).
int lk_command_line_rows();

// The two line buffers and the scan position.

enum class LkMode { command_line, subcommand };

// Scanner (scanner.cpp).
int lk_match_keyword(LkRun& lk, int last_row, LkMode mode);
int lk_scan_option(LkRun& lk, LkMode mode, int code);
int lk_check_sequence(LkRun& lk, int code);
// True when the command line has an option starting at `pos`.
bool lk_option_starts_at(const std::string& upper, std::size_t pos);
// Subcommand session (session.cpp).
int lk_read_subcommand_line(LkRun& lk);
// Reads a continuation line into the line buffers: 0, or -1 (end the run).
int lk_read_continuation_line(LkRun& lk);
void lk_insert_commas(std::string& line, std::size_t from);
void lk_expand_directories(LkRun& lk, std::string& line, std::size_t start, bool quiet);
void lk_set_line(LkRun& lk, const std::string& typed, std::size_t pos);
void lk_session_note_overflow(LkRun& lk, const std::string& line);
// Keeps a message of the command line for the log.
void lk_note_command_line_message(LkRun& lk, const std::string& line);
// The whole run, in a run record of its own: one process may run it more
// than once (tests, fuzzing), each run as the first of a fresh process.
int lk_main(int argc, char** argv);
// Begins a new link of the session: empties the tables and clears the
// options of the link before (LOG and the error flag are kept).
void lk_reset_state(LkRun& lk);
void lk_prompt(const char* prompt);
bool lk_in_subcommand_file(LkRun& lk);
// Handlers (handlers.cpp): returns 0, 129, -1 or a session code.
int lk_call_handler(LkRun& lk, int code);
// Registers and reads the input files of the item list (the command line's
// INPUT operand defers the reading: read_now false).
int lk_handle_input(LkRun& lk, bool read_now);
// Reads the input entries registered but not yet read.
void lk_read_pending_inputs(LkRun& lk);
int lk_open_subcommand_file(LkRun& lk);
std::string lk_add_extension(const std::string& name, const char* ext);

// Session state visible to the link steps.
// Writes the list file (or the lists on standard output).
void lk_write_lists(LkRun& lk, bool from_abort);

// ------------------------------------------------------------------ link steps
// Provided by the link steps:
//   int  lk_prepare_link();                 END/EXIT preparation: 0, or -1
//   void lk_link_phases();                  phases of one link after the reading
//   void lk_write_list_contents(std::FILE*, bool from_abort)
//                                           command-line part and the lists
//   void lk_list_now(char letter);          LIST M / U / X on standard output
//   void lk_remove_unit_symbols(std::int32_t unit);
//                                           EXCHANGE: a unit's symbols leave
//                                           the symbol table
int lk_prepare_link(LkRun& lk);
void lk_link_phases(LkRun& lk);
void lk_write_list_contents(LkRun& lk, std::FILE* out, bool from_abort);
void lk_list_now(LkRun& lk, char letter);
void lk_remove_unit_symbols(LkRun& lk, std::int32_t unit);
