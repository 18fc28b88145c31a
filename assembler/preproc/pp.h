// The assembler's source-level layer: preprocessor statements (macros,
// variables, string functions, conditional assembly, iteration, structured
// statements, INCLUDE) and the line sources of their expansions.
//
// The layer talks to the rest of the assembler only through `PpHost`: the
// assembler fills in the services (report a message, evaluate an expression,
// define a label, push and pop input frames, read a raw line, open an include
// file) and calls the entry points below. Lines that the layer does not
// consume are assembled by the caller as ordinary statements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PpLineMarkInput;

namespace qzpp {

// The preprocessor's run state (pp_state.h): one record per run, owned by
// the caller and passed to every routine that reads or changes it.
struct PpState;

// ------------------------------------------------------------------ messages
// Internal codes (800..900) and public message numbers are distinct types, so
// that one cannot be passed where the other is meant.
enum class PpCode : std::uint16_t {};
enum class PubMsg : std::uint16_t {};

constexpr PpCode code(unsigned n) { return static_cast<PpCode>(n); }
constexpr PubMsg pub(unsigned n) { return static_cast<PubMsg>(n); }

// The public number of an internal code; codes without a row give 603.
PubMsg pp_public_number(PpCode c);
// The text of a public number the preprocessor reports ("(E) ..."); "" if
// the number has no text. Defined by the assembler, whose message table
// holds the texts.
const char* pp_message_text(PubMsg m);

// Reports an internal code (mapped) or a public number at the current line.
void pp_report(PpState& pp, PpCode c);
void pp_report_public(PpState& pp, PubMsg m);

// ------------------------------------------------------------------ services
// Result of an expression evaluation as the assembler's evaluator gives it.
enum class EvalKind {
    ok,          // absolute value
    attribute,   // the value carries an attribute flag
    section,     // the value belongs to a section
    error,       // the expression has an error (already reported)
    bad_symbol,  // error on a symbol of the kind that gives 665
};

struct PpHost {
    // Record a public message number for the current line.
    std::function<void(PubMsg)> report;
    // Evaluate an operand expression; the evaluator saves and restores its
    // whole state around the call.
    std::function<EvalKind(const std::string& text, std::int64_t& value)> evaluate;
    // Define a label at the current location (the assembler reports 201/801).
    std::function<void(const std::string& name)> define_label;
    // True when the upper-case name is a mnemonic or a directive keyword.
    std::function<bool(std::string_view name)> is_reserved;
    // Input frames: push an expansion frame of kind 1 (macro), 2
    // (structured) or 3 (iteration); pop the top frame.
    std::function<void(int kind)> push_frame;
    std::function<void()> pop_frame;
    // The next raw line from the top input frame for a body capture; false
    // at the end of the input.
    std::function<bool(std::string& line)> read_line;
    // Open an include file found at `path` and make it the top frame.
    // False when it cannot be opened.
    std::function<bool(const std::string& path)> open_include;
    // The current source line has been consumed by the preprocessor (its
    // line state may be finished).
    std::function<void()> line_consumed;
    // Debug line entry of a structured statement: begun when its generated
    // lines are about to be delivered, complete once the last one is.
    std::function<void()> struct_lines_begin;
    std::function<void()> struct_lines_complete;
    // CPU type code (1..8, 0 unknown) and the double-byte code setting.
    int cpu = 0;
    bool sjis = false;
    // Include directories in search order (each ends with "/" or is "").
    std::vector<std::string> include_dirs;
};

// Installs the services in a run's record (start of pass 1). Every run
// starts with a record of its own, made empty.
void pp_init(PpState& pp, const PpHost& host);

// ------------------------------------------------------------------ keywords
// Statement ids 50..88 and their keywords, in name order.
struct PpKeyword {
    const char* name;  // without the leading period, upper case
    int id;
};
const std::vector<PpKeyword>& pp_keywords();
// The id of a preprocessor keyword (upper or lower case, without the
// period), or 0.
int pp_keyword_id(std::string_view name);

// ------------------------------------------------------------------ statements
// A statement line cut into its fields (the scanner's rules): label in
// column 1 or ending in ":", the operation word, the rest.
struct PpStatement {
    std::string line;
    std::string label;         // without ":"; "" when none
    bool has_label = false;
    std::string operation;     // as written, e.g. ".IF.W:8" or "put"
    std::string name;          // operation name upper-cased, no period/suffix
    char size = 0;             // 'B', 'W', 'L' or 0
    bool bad_size = false;     // a suffix that is none of those
    std::string disp;          // ":8" etc. after the operation, "" when none
    std::size_t operand_pos = 0;  // start of the operand field in `line`
};
PpStatement pp_split_statement(const std::string& line);
// The same into an existing record (its strings keep their storage).
void pp_split_statement_into(const std::string& line, PpStatement& st);
void pp_split_statement_into(const char* line, PpStatement& st);

// Handles one line delivered to pass 1. Returns true when the preprocessor
// consumed it (a preprocessor statement, a macro call, or a line skipped by
// conditional assembly); false when the caller assembles it. The line is
// NUL-terminated; it is read only until the statement has been split, so it
// may be the line buffer that a handler reads further lines into.
bool pp_process_line(PpState& pp, const char* line);
// Whether pp_process_line would consume the line (no side effects).
bool pp_wants_line(PpState& pp, const std::string& line);

// Handler of the directive rows with ids 50..88.
void pp_dispatch_control(PpState& pp, int id, const PpStatement& st);
// 0 when a macro of that name exists, 1 when not; with `start` and
// assembling, starts the call for statement `st`.
int pp_macro_find(PpState& pp, const std::string& name, bool start, const PpStatement* st);

// Line readers of the expansion frames: 0 with a line in `out`, -1 when the
// expansion ended and its frame was popped.
int pp_macro_next_line(PpState& pp, std::string& out);
int pp_iteration_next_line(PpState& pp, std::string& out);
// The structured statement's reader hands out its queued line in place:
// `out` stays valid until the next call.
int pp_struct_next_line(PpState& pp, std::string_view& out);
// True for a line of a structured statement that only defines one of its
// labels ("_$I00001: .EQU  $", as the statement lays it out) while
// assembling: no preprocessor statement, so it is left as the statement
// split would leave it and the assembler takes it as it is.
bool pp_struct_label_definition(PpState& pp, const char* line);

// The assembler calls this when an include file has ended (before popping
// its frame) and when the main source has ended.
void pp_include_ended(PpState& pp);
void pp_end_checks(PpState& pp);

// Conditional assembly state.
bool pp_assembling(const PpState& pp);
int pp_cond_depth(const PpState& pp);
void pp_cond_event(PpState& pp, int event);  // 0 T, 1 F, 2 A, 3 E

// Listing mark of the line just delivered by an expansion reader: 'M', 'C',
// 'S' or ' '.
char pp_line_mark(const PpState& pp);
// The conditional, include and expansion state that the listing marks of
// the frame layer are computed from.
PpLineMarkInput pp_line_mark_input(const PpState& pp);
// The listing class of the line just seen (0..3), which is all of that
// state that a line's class needs.
int pp_listing_class(const PpState& pp);

// ------------------------------------------------------------------ INCLUDE
void pp_include(PpState& pp, const PpStatement& st);
// 0 found (path in `found`), 1 none opens, 2 a path too long.
int pp_find_include(PpState& pp, const std::string& name, std::string& found);
std::string pp_include_dir_of(const std::string& path);
// Joins and normalises; returns 1 when the result reaches 256 characters.
int pp_join_path(const std::string& name, const std::string& dir, std::string& out);
int pp_include_depth(const PpState& pp);
void pp_include_pass2();

// ------------------------------------------------------------------ variables
// Defines a variable from the command line (protected).
void pp_set_command_variable(PpState& pp, const std::string& name, const std::string& value);
// Option codes 27 (integer values) and 28 (character values): text after
// "=", pairs name=value separated by ",". Returns 0 or an option error code.
int pp_option_variables(PpState& pp, int code, const std::string& text);
// The value of a variable, or nullptr.
const std::string* pp_variable_value(PpState& pp, const std::string& name);

// Evaluates a numeric operand: 0 value, 1 attribute, 2 section or error,
// 3 empty, 4 error of the kind that gives 665.
int pp_eval_number(PpState& pp, const std::string& text, std::int32_t& value);

// ------------------------------------------------------------------ conversion
enum class Conv { terminator, end, overflow, unclosed, error, drop };
struct ConvContext {
    bool full = true;        // macro-line conversion (false: variables only)
    bool excluded = false;   // no variables or string functions
    bool functions = true;   // string functions recognised
};
Conv pp_convert(PpState& pp, const char*& src, std::string& dst, int mode, const ConvContext& cx);
// Converts a macro body line; false when the line is dropped.
bool pp_convert_macro_line(PpState& pp, const std::string& body_line, std::string& out);
// Variables (and, inside macro expansions, string functions) only.
Conv pp_subst_line(PpState& pp, const std::string& src, std::string& dst, int mode);
// Reads a quoted string at `p`; returns false (810 reported) on a bad one.
bool pp_get_string(PpState& pp, const char*& p, std::string& contents);

// ------------------------------------------------------------------ lexer
int pp_char_class(unsigned char c);
int pp_escape_class(unsigned char c);
// Reads a name (first char of class 0): at most 32 kept, rest skipped.
// Returns false when the first character cannot start a name.
bool pp_read_name(const char*& p, std::string& name);
// Blank-padded 32-character name comparison.
bool pp_same_name(const std::string& a, const std::string& b);
std::string pp_upper(std::string s);

// ------------------------------------------------------------------ structured
// The generated label of a construct kind (0 I, 1 F, 2 W, 3 R, 4 S).
std::string pp_struct_label(int kind, std::uint32_t n);
// Sets a kind's label counter (start values and tests).
void pp_struct_set_counter(PpState& pp, int kind, std::uint32_t n);

}  // namespace qzpp
