// Shared records and run state of the assembler qzasm: options, message
// reporting, the line buffer and field scanner, the statement records that
// pass 1 leaves for pass 2, sections and the location counter, the include
// and LINE position tree, the object writer and the listing hooks.
//
// Every routine and record used by more than one source file of the
// assembler core is declared here; the symbol table, operand lexer,
// expression evaluator and instruction tables have headers of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct AsRun;          // the run record (run.h)
struct SymbolNode;     // symbol table (symbols.h)
struct AsFixup;        // operand fix-up (expr.h)
struct DirectiveRow;   // directive table (below)

// ---------------------------------------------------------------- values
// The assembler's value: a signed 64-bit number held as two 32-bit words,
// high word first.
struct AsValue {
    std::uint32_t hi = 0;
    std::uint32_t lo = 0;

    static AsValue of(std::int64_t v) {
        return {static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32),
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))};
    }
    std::int64_t s64() const {
        return static_cast<std::int64_t>((std::uint64_t{hi} << 32) | lo);
    }
    std::uint64_t u64() const { return (std::uint64_t{hi} << 32) | lo; }
    bool operator==(const AsValue& o) const { return hi == o.hi && lo == o.lo; }
    bool operator!=(const AsValue& o) const { return !(*this == o); }
};
// Unsigned two-word comparison: -1, 0, 1.
inline int as_value_compare(AsValue a, AsValue b) {
    return a.u64() < b.u64() ? -1 : (a.u64() > b.u64() ? 1 : 0);
}

// ---------------------------------------------------------------- options
// Option values of the command line. Two-valued options: 0 not given,
// 1 the positive form, 2 the NO form.
struct AsOptions {
    std::uint8_t object = 0;              // 1 OBJECT, 2 NOOBJECT
    std::string object_name;              // "" = default name
    std::uint8_t listing = 1;             // 1 on (start value), 2 off
    std::string listing_name;             // "" = default name
    std::uint8_t debug = 0;
    std::uint8_t source = 0;
    std::uint8_t cross_reference = 0;
    std::uint8_t section_list = 0;
    std::array<std::uint8_t, 7> show{};   // index 1..6: listing items
    bool lines_given = false;
    std::uint16_t lines = 60;
    bool columns_given = false;
    std::uint16_t columns = 132;
    bool br_relative_given = false;
    std::uint8_t br_relative = 1;         // bytes: 1 for 8 bits, 2 for 16 bits
    std::uint8_t double_byte = 1;         // 1 Shift JIS in comments, 2 EUC, 3 SJIS
    std::uint8_t abort = 0;               // 0 ERROR rule, 1 WARNING, 2 ERROR
    std::uint8_t import_mode = 1;         // 1 referenced imports, 2 all imports
    std::uint8_t optimize_option = 0;     // 1 OPTIMIZE, 2 NOOPTIMIZE
    std::uint16_t optimize = 0;           // size optimisation in force
    bool keep_object = false;             // SECRET_OPTION=OBJECT
    std::vector<std::string> include_dirs;   // each ends in "/"
    std::vector<std::string> sources;        // the source chain
    std::string first_base;               // first source without extension
    std::string first_name;               // first source's base name, no extension
    std::string time_stamp;               // 12 digits
    std::string log_name;                 // "" = no log
    // Preprocessor variables given on the command line: {name, value, is_char}.
    struct Define { std::string name; std::string value; bool is_char; };
    std::vector<Define> defines;
};

// Listing items of SHOW/NOSHOW.
enum : int { SHOW_CONDITIONALS = 1, SHOW_STRUCTURED = 2, SHOW_CALLS = 3,
             SHOW_DEFINITIONS = 4, SHOW_EXPANSIONS = 5, SHOW_CODE = 6 };

// ---------------------------------------------------------------- run state
constexpr int kMaxLineMessages = 30;

struct PendingMessage {
    std::uint16_t number = 0;
    std::uint32_t line = 0;
    std::uint16_t column = 0;
};

// Open-files flags.
enum : std::uint8_t { OPEN_STORE = 0x01, OPEN_LISTING = 0x02, OPEN_OBJECT = 0x04,
                      OPEN_SOURCE = 0x08, OPEN_LOG = 0x40 };

// Statement kinds.
enum : std::uint8_t { STMT_NONE = 0, STMT_INSN = 1, STMT_DIRECTIVE = 2, STMT_MACRO = 3 };

struct AsStatus {
    std::uint8_t pass = 1;
    std::uint8_t end_flags = 0;           // 0x01 END processed, 0x80 END supplied
    std::uint32_t stmt_lines = 0;         // statement line counter
    std::uint8_t stmt_kind = 0;
    const DirectiveRow* directive = nullptr;
    std::uint8_t directive_id = 0;
    std::uint8_t label_flag = 0;
    std::uint8_t listing_mark = 0;
    std::uint8_t message_flag = 0;
    std::vector<PendingMessage> messages; // at most 30
    std::uint8_t suppress = 0;            // messages are not recorded
    std::uint8_t assembling = 1;          // 1 while conditional assembly is active
    std::uint32_t import_count = 0;
    std::uint32_t export_count = 0;
    std::uint32_t error_count = 0;
    std::uint32_t warning_count = 0;
    std::uint8_t exit_status = 0;
    std::uint8_t open_files = 0;
    bool object_opened = false;           // an object file was opened in this run
    AsValue stmt_size;                    // size of the statement just placed
    AsValue stmt_start;                   // location at the statement's start
    // Source-level settings made by directives: 0 not set, 1 on, 2 off.
    std::uint8_t src_object = 0;          // OUTPUT OBJ/NOOBJ
    std::uint8_t src_debug = 0;           // OUTPUT DBG/NODBG
    std::uint8_t src_debug_lines = 0;     // DEBUG ON/OFF
    std::uint8_t src_source = 0;          // PRINT SRC/NOSRC
    std::uint8_t src_section = 0;         // PRINT SCT/NOSCT
    std::uint8_t src_cref = 0;            // PRINT CREF/NOCREF
    std::uint8_t src_list = 0;            // PRINT LIST/NOLIST
    // Entry point given by END.
    bool entry_given = false;
    std::uint32_t entry_section = 0;
    AsValue entry_value;
    std::uint32_t entry_section_id = 0xFFFFFFFFu;
    std::string program_name;             // PROGRAM
    std::string last_line_name;           // file named by the last LINE
    std::uint16_t last_line_file = 0xFFFF;
    std::uint8_t radix = 3;               // 1 B, 2 Q, 3 D, 4 H
};

// Derived switches.
bool as_object_wanted(AsRun& as);
bool as_debug_wanted(AsRun& as);
bool as_listing_wanted(AsRun& as);                 // the full listing
bool as_listing_errors_only(AsRun& as);            // listing off with a file name
bool as_xref_wanted(AsRun& as);
bool as_section_list_wanted(AsRun& as);

// ---------------------------------------------------------------- messages
struct MessageRow {
    std::uint32_t number;
    const char* text;
};
extern const MessageRow kMessageTable[];
extern const std::size_t kMessageTableRows;
// Records a message for the current statement. `pos` points into the line
// buffer (the column is taken from it) or is null. Numbers of 900 and above
// take the fatal path and do not return.
void as_msg_at_line(AsRun& as, int number, const char* pos = nullptr);
void as_msg_record(AsRun& as, int number, std::uint32_t line, std::uint16_t column);
// Message line text: "[file ]line number text[ file]".
std::string as_msg_text(int number, std::string_view file, std::uint32_t line);
// Prints the line on standard output and copies it to the log.
void as_msg_print(AsRun& as, int number, std::string_view file, std::uint32_t line);
// A message number's class: 0 error, 1 warning, 2 fatal.
int as_msg_class(int number);
// The fatal path: prints, removes an unfinished object, logs status 4, exits.
[[noreturn]] void as_fatal(AsRun& as, int number);
// Writes "status=N" to the log and closes it.
void as_log_status(AsRun& as, int status);
// Writes a line to the log when one is open (fatal 934 when it fails).
void as_log_line(AsRun& as, std::string_view line);
// Prints a plain line on standard output and copies it to the log.
void as_print_line(AsRun& as, std::string_view line);
// Ends the process with `status` after writing it to the log.
[[noreturn]] void as_exit(AsRun& as, int status);
// Ends the run (status 4, unfinished outputs removed) when an interrupt has
// been recorded; called between statements and in long internal loops.
void as_check_interrupt(AsRun& as);
// Opens the log file by name and writes the banner; false when it fails.
bool as_log_open(AsRun& as, const std::string& name);

extern const char* const kBanner;

// Object file of the run: on the fatal path an unfinished object is removed
// unless SECRET_OPTION=OBJECT keeps it.
void as_obj_abandon(AsRun& as);
// The unfinished listing is dropped on the fatal path.
void as_list_abandon(AsRun& as);

// ---------------------------------------------------------------- utilities
// Name check of a symbol: 0 valid, bit 0x1 illegal, bit 0x2 cut to 32.
struct NameRecord {
    char name[33] = {};
    std::uint8_t length = 0;
    std::uint32_t stmt_line = 0;
    std::uint16_t file = 0;
    std::uint32_t source_line = 0;
};
int as_check_symbol_name(AsRun& as, const char* text, int length, NameRecord& rec);
void as_format_decimal(std::uint32_t value, int width, char* buffer);
void as_format_hex_bytes(const std::uint8_t* bytes, std::size_t count, char* buffer);
void as_format_hex_value(AsValue value, int width, char* buffer);
int as_parse_decimal(const char* text, int length, std::uint32_t& value);
// Sub-allocator: pieces of at most 1024 bytes from 1024-byte blocks, never
// freed; null when the heap has none or the size is too big.
void* as_sub_alloc(std::size_t size);
bool as_upper_equal(std::string_view a, std::string_view b);

// ---------------------------------------------------------------- source input
constexpr int kLineMax = 255;

struct SourceState {
    std::size_t chain_index = 0;          // next file of the source chain
    std::FILE* file = nullptr;            // current source file
    std::string name;                     // its name
    std::vector<char> buffer;             // what `file` reads through
    std::uint16_t file_number = 0;        // of the current source file
    std::uint32_t line_number = 0;        // within the current source file
    std::uint16_t files_opened = 0;       // file numbers given so far
    // Position of the current statement.
    std::uint16_t stmt_file = 0;
    std::uint32_t stmt_source_line = 0;
    std::uint8_t line_kind = 0;           // 0 a file line, 1 a generated line
    std::uint8_t line_taken_back = 0;
    // Names of every file numbered so far (source, include, LINE files).
    std::vector<std::string> file_names;
};

struct IncludeLevel {
    std::FILE* file = nullptr;
    std::string name;
    long position = 0;
    std::uint16_t file_number = 0;
    std::uint32_t line_number = 0;
};
struct IncludeStack {
    std::uint16_t depth = 0;
    std::uint16_t limit = 30;
    std::vector<IncludeLevel> levels;     // index 1..depth used
    std::vector<std::string> pass1_names; // every include opened, in order
    std::size_t pass2_next = 0;
    bool pass2_pending = false;           // an INCLUDE was reached in pass 2
};

// 0 with a line in as.line, -1 when an include file ended.
int as_read_source_line(AsRun& as);
// Opens an include file one level deeper; null when it cannot be opened.
std::FILE* pp_include_push(AsRun& as, const std::string& name);
int pp_include_pop(AsRun& as, std::FILE* handle);

// Opens an include file one level deeper and makes it the line source
// (pass 1: with its input frame and position-tree node); false when it
// cannot be opened.
bool as_include_open(AsRun& as, const std::string& name);
// The end of an include file in pass 1: the preprocessor's checks for it.
void as_include_ended(AsRun& as);
// Closes the open include files, innermost first, and then `source` (the
// pass's source file; null after); a failed close ends the run with 901.
void as_close_inputs(AsRun& as, std::FILE*& source);

int as_scrub_line(char* line, int setting);

struct ScanField {
    std::uint8_t status = 0;
    char* start = nullptr;
    std::int16_t length = 0;
    std::uint8_t delim = 0;
};
struct ScannerState {
    int last_mode = 0;
    bool first_operand_read = false;
    std::uint32_t physical_lines = 1;     // lines of the current statement
    std::uint32_t first_line = 0;         // statement line counter at its first line
    // Fields of the current statement.
    ScanField label;
    ScanField operation;
    char label_name[33] = {};
    std::uint8_t label_length = 0;
    // Set by the preprocessor while a control line waits for its line state.
    bool control_pending = false;
};

// Modes of as_scan_field.
enum : int { SCAN_STATEMENT = 1, SCAN_FIELD = 2, SCAN_OPERAND = 3,
             SCAN_REST = 4, SCAN_SKIP = 5 };
int as_scan_field(AsRun& as, int mode, ScanField& f);
// 0 when an operation field follows, 1 when there is nothing to assemble.
int as_fetch_statement(AsRun& as);
// Label text of the current statement ("" when it has none).
std::string as_label_text(AsRun& as);
// Preprocessor seams of pass 1: offers the line just taken to the
// preprocessor (true when it consumed the line), and finishes the line
// state of a consumed control line before the next line is taken.
bool as_pp_take_line(AsRun& as);
void as_pp_finish_control_line();
// Pass 2: brings the statement's next source line into the listing buffer.
// `from_file` tells whether the line was read from a file (with its line
// number) rather than made by an expansion or supplied at the end; `file`,
// when not null, receives the name of the file the line came from (only
// messages need it). With `out` null the
// line is passed over: the reading position moves on as when it is taken,
// but its text is not made (a line that is not listed). The text stays valid
// until the next line is taken.
struct LineState;
void as_list_source_line(AsRun& as, std::string_view* out, const LineState& ls, bool& from_file,
                         std::uint32_t& line_no, std::string* file);
// Starts the pass-2 re-read of the source chain; closes what is left.
void as_list_source_reset(AsRun& as);
void as_list_source_close(AsRun& as);
std::uint16_t as_new_file_number(AsRun& as, const std::string& name);

// ---------------------------------------------------------------- statement store
// Records that pass 1 keeps for pass 2.
enum : std::uint8_t { REC_INSN = 0x10, REC_FIELD = 0x11, REC_TERMS = 0x12,
                      REC_TERM = 0x13, REC_BLOCK = 0x14, REC_DIRECTIVE = 0x20,
                      REC_DIR_END = 0x2F, REC_LINE = 0x30, REC_MESSAGES = 0x40 };

// An expression term carried between the passes: three attribute bytes and
// two 32-bit words (symbol references are symbol indices, never addresses).
struct AsTerm {
    std::uint8_t b[3] = {};
    std::uint32_t w[2] = {};
};

// An operand field of an instruction, filled by the encoder.
enum : std::uint8_t { FIELD_RESOLVED = 0x01, FIELD_FORM_MASK = 0x03,
                      FIELD_FORM_BLOCK = 0x02, FIELD_LAST = 0x80 };
struct AsField {
    std::uint8_t kind = 0;
    std::uint16_t bit_offset = 0;
    std::uint16_t width = 0;
    std::uint8_t flags = 0;
    std::uint32_t value[2] = {};
    std::vector<AsTerm> terms;            // form 0
    std::array<std::uint8_t, 12> block{}; // form 2
};
struct AsInsn {
    std::uint32_t size = 0;
    std::uint8_t span = 0;                // has a size-optimisation item
    std::vector<std::uint8_t> code;
    std::vector<AsField> fields;
    // Term lists of fields dropped from `fields`, kept for the next fields
    // read so that their storage is reused.
    std::vector<std::vector<AsTerm>> spare_terms;
};

// Line-state record (0x30).
struct LineState {
    std::uint32_t physical_lines = 1;
    std::uint8_t line_kind = 0;
    std::uint8_t stmt_kind = 0;
    std::uint16_t include_depth = 0;
    std::uint8_t listing_mark = 0;
    std::uint8_t macro_mark = 0;          // flag byte of the preprocessor
    std::uint8_t iter_mark = 0;           // mark character
    std::uint8_t struct_mark = 0;         // unused byte of the marks
    std::uint16_t include_mark = 0;       // two depth digits
    std::uint16_t indent = 0;             // indentation column
    std::vector<std::uint16_t> messages;
};

void as_stmt_store_open(AsRun& as);
void as_stmt_put(AsRun& as, std::uint8_t kind, const std::uint8_t* data, std::size_t length);
inline void as_stmt_put(AsRun& as, std::uint8_t kind, const std::vector<std::uint8_t>& data) {
    as_stmt_put(as, kind, data.data(), data.size());
}
// Writes as.dir_buf as a record of `kind`.
void as_stmt_put_directive(AsRun& as, std::uint8_t kind);
// Packs resolved fields into the code and writes the instruction's records;
// sets the statement size and listing mark 0x70.
void as_stmt_record_put(AsRun& as, AsInsn& insn);
void as_stmt_end_line(AsRun& as);
void as_stmt_put_messages(AsRun& as);
void as_stmt_put_line_state(AsRun& as);
void as_line_state_add_messages(AsRun& as);
// Pass 2: kind of the next record (-1 at the end); its payload is then read
// by one of the readers below. A payload is seen in place in the store,
// where a record never moves once written, so it stays readable after the
// next record has been read.
using StmtBytes = std::span<const std::uint8_t>;
int as_stmt_next_kind(AsRun& as);
StmtBytes as_stmt_payload(AsRun& as);
void as_stmt_read_code(AsRun& as, AsInsn& insn);
void as_stmt_read_line_state(AsRun& as, LineState& ls);
void as_stmt_read_messages(AsRun& as, LineState& ls);
// Reads one sub-record of a directive; fatal 902 unless it is `kind`
// (0 accepts any of 0x21..0x2F) and, when `code` is not negative, its first
// payload byte equals `code`.
StmtBytes as_stmt_read_sub(AsRun& as, int kind, int code = -1);
void as_save_source_line(AsRun& as, int mode);
// Puts a line read ahead for a "+" continuation back into its frame and
// restores the statement's line `current` of kind `current_kind`; messages
// raised since index `before` travel with the line.
void as_take_next_line(AsRun& as);
void as_take_back_line(AsRun& as, std::size_t before, const std::string& current, std::uint8_t current_kind);
void as_next_saved_line(AsRun& as, std::string_view* out);   // null: passed over
void as_stmt_store_close(AsRun& as);
void as_stmt_store_reset(AsRun& as);
// Kind of the record after the current one without reading it (-1 at the end).
int as_stmt_peek_kind(AsRun& as);
// Listing marks of the current line (preprocessor flag byte, mark, depth
// digits, indentation), taken once per line into as.marks.
void as_line_marks(AsRun& as);
// Adds the listing class the preprocessor gave the line to its flag byte.
void as_line_marks_class(AsRun& as);
// Packing helpers, exposed for the tests.
void as_pack_fields(AsRun& as, AsInsn& insn);

// ---------------------------------------------------------------- sections
enum : std::uint32_t { SECT_CODE = 0, SECT_DATA = 1, SECT_STACK = 2,
                       SECT_DUMMY = 3, SECT_COMMON = 4 };
constexpr std::uint32_t kSectAbsolute = 0x80000000u;

struct SectionRec {
    std::uint32_t id = 0;                 // stable identity (creation order)
    SymbolNode* name = nullptr;
    std::string name_text;
    std::uint32_t number = 0;
    std::uint32_t attributes = 0x00FFC0;
    AsValue start;
    AsValue location;
    AsValue alignment{0, 2};
    AsValue end;
    // Size optimisation.
    std::uint32_t sdi_count = 0;
    std::uint32_t sdi_first = 0, sdi_last = 0, sdi_current = 0;
    std::uint8_t org_flag = 0;
    std::uint8_t reentered = 0;

    std::uint32_t kind() const { return (attributes >> 20) & 0xF; }
    bool absolute() const { return (attributes & kSectAbsolute) != 0; }
};

struct SectionState {
    std::vector<std::unique_ptr<SectionRec>> store;   // by id
    std::vector<SectionRec*> list;        // list order
    SectionRec* current = nullptr;
    std::uint32_t current_number = 0;
    AsValue loc;                          // the location counter
    std::uint32_t count = 0;              // non-DUMMY sections in use
    std::uint8_t opened = 0;              // default section opened
    bool default_used = false;            // something used the default section
};

void as_sections_reset(AsRun& as);
SectionRec* as_section_by_id(AsRun& as, std::uint32_t id);
void as_open_default_section(AsRun& as);
SectionRec* as_new_section(AsRun& as, const SectionRec& templ);
void as_set_section(AsRun& as, SectionRec* s);
void as_save_location(AsRun& as);
void as_advance_location(AsRun& as);
int as_add_location(AsRun& as, AsValue& location, AsValue size);
// Normalises a boundary; true when it had to be corrected (510 given).
bool as_check_alignment(AsRun& as, AsValue& value);
bool as_val_in_space(AsRun& as, AsValue v);
// Address-space width of the CPU type in force.
unsigned as_address_width(AsRun& as);
// Address size A of the object module (2 or 4).
unsigned as_address_size(AsRun& as);
// End of a section as the object module and lists give it (after size
// optimisation when OPTIMIZE is in force).
AsValue as_section_final_end(AsRun& as, const SectionRec* s);
// The location pass 2 writes for a pass-1 location (with OPTIMIZE, after
// the size changes).
AsValue as_final_location(AsRun& as, const SectionRec* s, AsValue location);

// ---------------------------------------------------------------- position tree
void as_list_include_mark(AsRun& as, int op);
void as_list_include_walk(AsRun& as, int op);
void as_list_line_resume(AsRun& as);
void as_position_tree_reset(AsRun& as);
void as_position_walk_reset(AsRun& as);
// LINE records: added by the LINE directive to the current node.
void as_position_add_line(AsRun& as, std::uint32_t line, std::uint16_t file);
// Pass 1: the LINE position of the current node, if any.
bool as_position_line(AsRun& as, std::uint16_t& file, std::uint32_t& line);

// ---------------------------------------------------------------- directives
using DirHandler = void (*)(AsRun& as);
struct SuffixPair { char suffix; std::uint8_t size; };
struct DirectiveRow {
    char name[13];
    const SuffixPair* suffixes_wide;      // 4-byte address CPU types
    const SuffixPair* suffixes_narrow;    // V10, V10E, unknown
    DirHandler pass1;
    DirHandler pass2;
    std::uint8_t id;
    std::uint8_t data;
    std::uint8_t cpu_settling;
};
const DirectiveRow* as_find_directive(std::string_view name);
const DirectiveRow* as_directive_by_id(std::uint8_t id);
std::size_t as_directive_count();
const DirectiveRow* as_directive_row(std::size_t i);
void as_directive_pass1(AsRun& as);
void as_directive_pass2(AsRun& as);
// Size selected by the statement's suffix (or the default); 0 when none.

// ---------------------------------------------------------------- object module
// Opens the object file and writes the leading records (end of pass 1).
void as_obj_begin(AsRun& as);
// Pass 2: hands the writer a piece of code or data at `location` in the
// current section, with at most one fix-up: a field of `width` bits at bit
// offset `bit_pos` from the first byte's most significant bit. A repeat
// count (when given and not 0) stands for that many copies of the bytes.
void as_obj_code(AsRun& as, const AsFixup* fixup, std::int16_t bit_pos, std::uint8_t width,
                 const std::uint8_t* bytes, std::uint32_t count, const AsValue* repeat,
                 AsValue location);
// The statement's code bytes for the listing (as_obj_code lists every piece
// it is given; storage directives and END list through this directly).
void as_list_bytes(AsRun& as, const std::uint8_t* bytes, std::size_t count);
// Closes the code part, writes the debug part when wanted and the end record.
void as_obj_debug_part(AsRun& as);
// The object file's bytes are complete: kept (written whole under a
// temporary name, all write errors seen), or dropped.
void as_obj_finish(AsRun& as, bool keep);
// Renames a kept object over its name: the last step of a run, after every
// other output is complete. False when that fails.
bool as_obj_commit(AsRun& as);

// Closes a pending source-line debug entry (SECTION, END, INCLUDE).
void as_debug_close_entry(AsRun& as);
// True while a macro expansion or an iteration is open (LINE refuses).
bool as_pp_in_expansion(AsRun& as);

// Defines the statement's label at the current location (201, 801; listing
// mark 0x60 and a source-line debug entry on success).
void as_define_label_here(AsRun& as);
// Preprocessor start of pass 1 (its services and frame readers).
void as_pp_pass1_init(AsRun& as);

// ---------------------------------------------------------------- passes
void as_command_line(AsRun& as, int argc, char** argv);
void as_pass1_init(AsRun& as);
void as_pass1(AsRun& as);
void as_optimize_sizes(AsRun& as);
void as_pass1_end(AsRun& as);
void as_pass2(AsRun& as);
void as_finish(AsRun& as);
int as_exit_status(AsRun& as);
[[noreturn]] void as_main(int argc, char** argv);
std::string as_output_name(AsRun& as, int kind);     // 1 object, 2 listing, 4 scratch
