// The compiler common library: the code that every compiler pass links in.
//
// It holds pass start-up (command-line check, control file, derived names,
// common section), the numbered message catalogue and reporter, the
// sectioned intermediate-file container with its big-endian field helpers
// and scratch files, pass exit and interrupt handling, listing page headers
// and the error-information listing, the tree-node pool, and the target's
// 32-bit integer and IEEE floating-point arithmetic for constant folding.
//
// The one routine the library needs from each pass is C_STOP (below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// ====================================================================
// Pass ids and the pass exit routine
// ====================================================================

// The pass's number as cm_start takes it. The run order is 1, 5, 2, 3, 4.
enum cm_pass_id : int {
    cm_pass_check_only = 0,  // only the command line is checked
    cm_pass_front = 1,       // qzfront
    cm_pass_gen = 2,         // qzgen
    cm_pass_peep = 3,        // qzpeep
    cm_pass_emit = 4,        // qzemit
    cm_pass_opt = 5,         // qzopt
};

// Pass status s given to C_STOP; the process exit code is 2 * s + 1.
enum cm_exit_status : int {
    cm_status_normal = 0,
    cm_status_information = 1,
    cm_status_warning = 2,
    cm_status_error = 3,
    cm_status_fatal = 4,
    cm_status_internal = 5,
};

// Provided by every pass, called by the library on each of its fatal paths
// (status 4 after a fatal message, 5 after an internal error). It finishes
// or abandons the pass's outputs, appends the error-information listing
// where the pass makes one (cm_error_listing), removes the scratch files
// with cm_close_internal (status 4 when that fails), and ends the process
// with exit code 2 * status + 1. It never returns. It can be entered a
// second time from within itself (a failure while cm_error_listing writes
// the listing stops with status 4): it must then still remove the scratch
// files and exit at once.
[[noreturn]] void C_STOP(int status);

// ====================================================================
// Control file (".ilc"): EXTRA header, COMINF block, strings
// ====================================================================
// All integers of the control file are little-endian; every field is
// written and read one by one.

constexpr int cm_extra_size = 20;
constexpr int cm_cominf_size = 188;

// Five per-pass option words, in run order of the passes.
struct cm_extra {
    std::uint32_t F = 0;  // qzfront (offset 0, EXTRA letter f)
    std::uint32_t M = 0;  // qzopt   (offset 4, letter m)
    std::uint32_t C = 0;  // qzgen   (offset 8, letter b)
    std::uint32_t P = 0;  // qzpeep  (offset 12, letter p)
    std::uint32_t A = 0;  // qzemit  (offset 16, letter a)
};

// Index of each string-length field of COMINF (in file order).
enum cm_string_index : int {
    cm_str_source = 0,
    cm_str_listing = 1,
    cm_str_output = 2,
    cm_str_log = 3,
    cm_str_defines = 4,
    cm_str_includes = 5,
    cm_str_program_section = 6,
    cm_str_constant_section = 7,
    cm_str_data_section = 8,
    cm_str_bss_section = 9,
    cm_str_temp_base = 10,
    cm_string_count = 11,
};

// The 188-byte control block: 28 signed 16-bit option fields, eleven signed
// 32-bit string lengths (each counting its NUL; 0 = absent), 88 zero bytes.
struct cm_cominf {
    std::int16_t FRM = 0, SHO = 0, LIS = 0, COD = 0, OBJ = 0, DEB = 0, OPT = 0;
    std::int16_t SPD = 0, CPU = 0, STR = 0, WID = 0, LEN = 0, MOD = 0, CPUEX = 0;
    std::int16_t ENM = 0, MSG = 0, MAC = 0, SYM = 0, CMT = 0, VOL = 0, ENV = 0;
    std::int16_t IND = 0, AB8 = 0, AB16 = 0, EMV = 0, CAS = 0, RGEX = 0, LOG = 0;
    std::int32_t length[cm_string_count] = {};
};

// The strings of a control file. An empty string (or list) is absent.
struct cm_control_text {
    std::string source, listing, output, log;
    std::vector<std::string> defines;   // "NAME" or "NAME=value"
    std::vector<std::string> includes;  // include directories, in order
    std::string sections[4];            // program, constant, data, bss
    std::string temp_base;              // every intermediate name is base + ext
};

// Field-by-field conversion of the two records (little-endian).
void cm_extra_to_bytes(const cm_extra& extra, std::uint8_t out[cm_extra_size]);
void cm_extra_from_bytes(const std::uint8_t in[cm_extra_size], cm_extra& extra);
void cm_cominf_to_bytes(const cm_cominf& block, std::uint8_t out[cm_cominf_size]);
void cm_cominf_from_bytes(const std::uint8_t in[cm_cominf_size], cm_cominf& block);
// The 28 option fields in file order, for dumps and tests.
constexpr int cm_option_count = 28;
std::int16_t cm_cominf_option(const cm_cominf& block, int index);
const char* cm_cominf_option_name(int index);  // "FRM" ... "LOG"

// Writes a control file: EXTRA, the block with zero lengths, the strings
// (storing their lengths), then the block again with the lengths. The file
// is created exclusively (an existing name, or a link, is never written
// through). Result 0, or the number of the message that describes the
// failure: 3300 (cannot create; errno is EEXIST when the name was taken),
// 3303 (a write or the rewrite failed), 3301 (the close failed); a file that
// was not written whole is removed again. Messages are the caller's to
// print. The lengths
// in `block` are ignored; the ones written are returned in `written` when
// it is not null.
int cm_write_control_file(const std::string& path, const cm_extra& extra,
                          const cm_cominf& block, const cm_control_text& text,
                          cm_cominf* written = nullptr);

// Reads a control file back: each string by its stored length, checked
// against the file's size and for its closing NUL; lists split at their
// NULs. Result 0, 3300 (cannot open) or 3302 (short read, bad length).
int cm_read_control_file(const std::string& path, cm_extra& extra, cm_cominf& block,
                         cm_control_text& text);

// ====================================================================
// The in-memory control block of a pass (made by cm_start)
// ====================================================================

struct cm_file_entry {      // common section file table
    std::uint16_t number = 0;
    std::string name;
};
struct cm_name_entry {      // common section name list
    std::uint16_t number = 0;
    std::uint8_t length = 0;  // including the NUL
    std::string name;
};
struct cm_inline_record {   // common section 7-byte records
    std::uint32_t value = 0;  // section-0 position of a FUN record
    std::uint16_t symbol = 0;
    std::uint8_t flag = 0;
};
struct cm_key_entry {       // common section key/value list
    std::uint32_t value = 0;
    std::uint16_t key = 0;
};
struct cm_include_dir {
    std::string name;
    int flag = 1;             // 1 from the control file, 0 from QZCC
};

struct cm_control : cm_cominf {
    // Strings of the control file (empty = absent).
    std::string source;       // source file name
    std::string listing;      // listing file name
    std::string output;       // final output name (object or assembly)
    std::string log;          // log file name (LOG 1 only)
    std::vector<std::string> defines;       // qzfront only
    std::vector<cm_include_dir> includes;   // qzfront only, QZCC appended
    std::string sections[4];                // qzemit only
    std::string input;        // the pass's input name (qzfront: the base)
    std::string temp_base;    // the temporary base name

    // Names this pass makes (empty when it does not make that file).
    std::string out_name;     // base + the pass's output extension
    std::string dbf_name, dbg_name, prg_name, prf_name;

    // From the common section of the input file (every pass but qzfront);
    // the writing pass fills them before its merge.
    std::uint32_t label_counter = 0;
    std::uint32_t symbol_count = 0;
    std::vector<cm_file_entry> files;
    std::vector<cm_name_entry> names;
    std::uint32_t record_word = 0;
    std::vector<cm_inline_record> records;
    std::vector<cm_key_entry> keys;

    // Message counts (fatal and internal messages are not counted).
    std::int32_t info_count = 0;
    std::int32_t warning_count = 0;
    std::int32_t error_count = 0;
    std::FILE* message_file = nullptr;  // the message record scratch file
    // The listing being written, when the pass holds it open (it is then
    // committed by the pass once complete); cm_error_listing appends the
    // error-information listing to it instead of opening the listing by name.
    std::FILE* listing_stream = nullptr;

    std::string date_stamp;   // this run's 21-character date stamp
    int pass_id = 0;
};

// The control block of this pass, or null before cm_start has made it.
// The reporter, the scratch files and the listing code use it.
extern cm_control* cm_ctl;
// Installs a control block made by other means (tests, tools); null clears.
void cm_set_control(cm_control* ctl);

// ====================================================================
// Pass start-up
// ====================================================================

// Checks the pass command line (exactly 3 arguments, the first beginning
// "-v", the second "BS1.0E"; else 3307 with the upper-cased program base
// name and C_STOP(4)), reads the control file, derives the names of this
// compilation and, in every pass but qzfront, reads the common section of
// the pass's input. `pass_word` receives the pass's EXTRA word. Result the
// control block (also in cm_ctl), or null for pass id 0. Every failure ends
// the pass through C_STOP.
cm_control* cm_start(int pass_id, int argc, char** argv, std::uint32_t* pass_word);

// Derives out_name, dbf/dbg/prg/prf names and the input name of a pass
// from the block's temp_base and option fields.
void cm_file_names(cm_control* ctl, int pass_id);

// Reads the common section (section 2 of `ctl->input`) into the block.
// Result 0, 3300 (cannot open), 3302 (short or bad data).
int cm_read_common_section(cm_control* ctl);

// The part of a path behind its last '/', ':' or '\\' (a multi-byte
// character taken as a unit). Result 1 when the path had no directory part,
// 0 when it had one, -1 for an empty path.
int cm_base_name(std::string& out, std::string_view path);
// Cuts a name at a '.' that stands exactly 4 characters before its end.
void cm_cut_extension(std::string& name);
// Looks a key up in the common section's key/value list; 1 and the value
// when found, else 0.
int cm_find_key(const cm_control* ctl, std::uint16_t key, std::uint32_t* value);

// ====================================================================
// Messages
// ====================================================================

// Class of a message number: number / 1000.
enum cm_message_level : int {
    cm_level_information = 0,  // "I"
    cm_level_warning = 1,      // "W"
    cm_level_error = 2,        // "E"
    cm_level_fatal = 3,        // "F"
    cm_level_internal = 4,     // "?", no catalogue text
};

struct cm_message_row {
    std::int16_t number;
    const char* text;
};
// The catalogue, one table per class 0 to 3, ascending numbers.
struct cm_message_table_t {
    const cm_message_row* rows;
    int count;
};
extern const cm_message_table_t cm_message_table[4];

// Row index of `number` in its class's table, or -1.
int cm_find_message(int number);
// Catalogue text of a number, or null when it has none.
const char* cm_message_text(int number);
// True for the numbers whose printed line shows their argument.
bool cm_message_shows_argument(int number);
char cm_message_letter(int level);   // 'I', 'W', 'E', 'F', '?'

// The 48-byte message record (host order, written to the record file).
constexpr int cm_message_record_size = 48;
struct cm_message_record {
    char file[11] = {};        // file column, NUL-terminated
    char letter = 0;           // class letter
    std::int32_t number = 0;
    std::int32_t line = 0;
    std::int32_t row = 0;      // row index in its class's table (0 for "?")
    char argument[24] = {};    // at most 22 characters, NUL-padded
};
void cm_message_record_to_bytes(const cm_message_record& r, std::uint8_t out[cm_message_record_size]);
void cm_message_record_from_bytes(const std::uint8_t in[cm_message_record_size], cm_message_record& r);

// Reports one message: prints its line on standard output (and appends it
// to the log file when LOG is 1), counts it by class, and with LIS 1
// appends its record to the message record file. Information messages are
// dropped when MSG is 0. Returns normally for classes 0 to 3 (callers stop
// the pass after a fatal message); internal errors and the reporter's own
// checks (4880 line out of range, 4881 unknown number) end the pass with
// C_STOP(5). Works before any control block exists (no counting, no log,
// no record). `file` may be null; `line` 0 means no line.
void cm_error(const char* file, std::int64_t line, int number, const char* argument = nullptr);

// Prints a message that has no file and no line, for the library's own
// file errors: 17 blanks and the fixed text of 3300-3303, any other number
// as an internal error. Also to the log file when LOG is 1.
void cm_file_error(int number);

// Writes one line to standard output and, when the control block asks for
// a log, appends it to the log file (an unopenable log is passed over).
void cm_print_line(const std::string& line);

// ====================================================================
// Intermediate-file container, checked I/O and big-endian helpers
// ====================================================================

constexpr int cm_header_size = 64;
constexpr int cm_section_count = 8;
constexpr int cm_copy_block = 1024;

std::uint32_t cm_get_be32(const std::uint8_t* p);
std::uint16_t cm_get_be16(const std::uint8_t* p);
std::uint8_t* cm_put_be32(std::uint8_t* p, std::uint32_t v);  // result p + 4
std::uint8_t* cm_put_be16(std::uint8_t* p, std::uint32_t v);  // result p + 2
// Overlap-safe copy of n bytes.
void cm_move_bytes(void* destination, const void* source, std::size_t n);

// Bytes read (> 0), 0 at end of file, -1 on error or bad arguments.
long cm_fread(std::FILE* fp, void* buffer, long n);
// n, or -1.
long cm_fwrite(std::FILE* fp, const void* buffer, long n);
// Writes the bytes a pass has gathered for its output stream and empties
// the vector whatever the outcome; false when the write failed, for the
// pass to report in its own words. Nothing pending is a success.
bool cm_write_pending(std::FILE* fp, std::vector<std::uint8_t>& pending);

// Creates a section file ("wb+") with a zeroed 64-byte header; null on
// failure or for a null name. The file is created exclusively.
std::FILE* cm_create_section_file(const char* name);

// The pass's product (".ILF", ".ILM", ".ILG", ".ILP"): a section file as
// cm_create_section_file makes it, but written under a temporary name in
// the directory of `name`; null on failure. The merge completes it, and
// cm_end_product puts it under its name or drops it. One per pass.
std::FILE* cm_create_product(const char* name);
// The product at the pass's exit, after cm_close_internal: a complete
// product of a pass ending below status 3 is renamed over its name, unless
// an interrupt has been recorded by then (cm_interrupt_exit); otherwise it
// is dropped and an older file of its name stays as it was. Result the
// status, or 4 when the rename fails (3301) or the pass's messages could
// not be written to standard output.
int cm_end_product(int status);
// Drops the product: its temporary is closed and removed.
void cm_drop_product();

// Section openers and bounded readers. An opener reads the header of the
// named file and positions a reader at the start of its section; only one
// stream per section is open at a time. A reader returns 0 at the
// section's end, else min(n, bytes left) after reading them, or -1 on a
// short read, a position past the section, or bad arguments.
std::FILE* cm_open_section(int section, const char* name);
// Seeks to a byte position within the section (origin must be 0).
int cm_seek_section(int section, long position, std::FILE* fp, int origin);
// Closes a stream opened by cm_open_section and forgets its reader.
int cm_close_section(int section, std::FILE* fp);

std::FILE* cm_open_section_0(const char* name);
std::FILE* cm_open_section_1(const char* name);
std::FILE* cm_open_section_2(const char* name);
std::FILE* cm_open_section_3(const char* name);
std::FILE* cm_open_section_4(const char* name);
std::FILE* cm_open_section_5(const char* name);
std::FILE* cm_open_section_6(const char* name);
std::FILE* cm_open_section_7(const char* name);
int cm_seek_section_0(long position, std::FILE* fp, int origin);
int cm_seek_section_5(long position, std::FILE* fp, int origin);

// A section reader takes its section from the file in blocks; its window
// is the block's bytes not yet handed out, [next, limit), empty after an
// open or a seek and never filled for a damaged file. The readers above
// hand out a field lying wholly in the window in line, without a call
// (millions of fields of 1 to 4 bytes in a large unit), and leave the rest
// (the window's end, the section's end, errors) to cm_read_section_refill.
struct cm_section_window {
    std::FILE* fp = nullptr;   // the reader's stream, null when none is open
    const std::uint8_t* next = nullptr;
    const std::uint8_t* limit = nullptr;
};
extern cm_section_window cm_section_windows[cm_section_count];
long cm_read_section_refill(int section, std::FILE* fp, void* buffer, long n);

inline long cm_read_section(int section, std::FILE* fp, void* buffer, long n) {
    if (static_cast<unsigned>(section) < static_cast<unsigned>(cm_section_count)) {
        cm_section_window& w = cm_section_windows[section];
        if (w.fp == fp && buffer && n > 0 && n <= w.limit - w.next) {
            auto* to = static_cast<std::uint8_t*>(buffer);
            // A field's width is often known only at run time: up to four
            // bytes are copied here, a longer run of such a width by the
            // refill, which takes it from the window too.
            switch (n) {
            case 1: *to = *w.next; break;
            case 2: __builtin_memcpy(to, w.next, 2); break;
            case 3: __builtin_memcpy(to, w.next, 3); break;
            case 4: __builtin_memcpy(to, w.next, 4); break;
            default:
                if (!__builtin_constant_p(n)) return cm_read_section_refill(section, fp, buffer, n);
                __builtin_memcpy(to, w.next, static_cast<std::size_t>(n));
                break;
            }
            w.next += n;
            return n;
        }
    }
    return cm_read_section_refill(section, fp, buffer, n);
}
inline long cm_read_section_0(std::FILE* fp, void* buffer, long n) { return cm_read_section(0, fp, buffer, n); }
inline long cm_read_section_1(std::FILE* fp, void* buffer, long n) { return cm_read_section(1, fp, buffer, n); }
inline long cm_read_section_2(std::FILE* fp, void* buffer, long n) { return cm_read_section(2, fp, buffer, n); }
inline long cm_read_section_3(std::FILE* fp, void* buffer, long n) { return cm_read_section(3, fp, buffer, n); }
inline long cm_read_section_4(std::FILE* fp, void* buffer, long n) { return cm_read_section(4, fp, buffer, n); }
inline long cm_read_section_5(std::FILE* fp, void* buffer, long n) { return cm_read_section(5, fp, buffer, n); }
inline long cm_read_section_6(std::FILE* fp, void* buffer, long n) { return cm_read_section(6, fp, buffer, n); }
inline long cm_read_section_7(std::FILE* fp, void* buffer, long n) { return cm_read_section(7, fp, buffer, n); }

// The header as 16 words: offset and length of sections 0 to 7.
struct cm_section_header {
    std::uint32_t offset[cm_section_count] = {};
    std::uint32_t length[cm_section_count] = {};
};
// Reads or writes the 64-byte header at the start of a file; 0 or -1.
int cm_read_header(std::FILE* fp, cm_section_header& header);
int cm_write_header(std::FILE* fp, const cm_section_header& header);

// Writes the common section (section 2) from the control block at the
// current position; `length` receives its size. 0 or -1.
int cm_write_common_section(std::FILE* out, const cm_control* ctl, std::uint32_t* length);
// Copies a stream to `out` in 1024-byte blocks (rewound first when
// `rewind` is set); `length` receives the bytes copied. A null source
// copies nothing (length 0). 0 or -1.
int cm_copy_stream(std::FILE* out, std::FILE* source, bool rewind, std::uint32_t* length);

// Pseudo-code files (".ILG", ".ILP"): closes the main stream (written
// behind the zeroed header), reopens ctl->out_name, appends sections 2, 3,
// 7 and 6 (3 and 7 rewound, 6 copied from its current position) and fills
// in the header with section 1 = the main stream. 0 or -1.
int cm_merge_sections(std::FILE* main, const cm_control* ctl, std::FILE* s3, std::FILE* s7,
                      std::FILE* s6);
// Tree files (".ILF", ".ILM"): the main stream is section 0, then 2, 3,
// 4, 5, 6 (every stream rewound). 0 or -1.
int cm_merge_sections_fe(std::FILE* main, const cm_control* ctl, std::FILE* s3, std::FILE* s4,
                         std::FILE* s5, std::FILE* s6);
// Clears the header and sets section 0 to (64, file size - 64); -1 when
// the file is shorter than 64 bytes.
int cm_merge_begin_fe(std::FILE* fp, cm_section_header& header);
// Place a stream as section n behind section `previous` of the header.
int cm_copy_section_3(std::FILE* out, std::FILE* source, cm_section_header& h, int previous, bool rewind);
int cm_copy_section_4(std::FILE* out, std::FILE* source, cm_section_header& h, int previous, bool rewind);
int cm_copy_section_5(std::FILE* out, std::FILE* source, cm_section_header& h, int previous, bool rewind);
int cm_copy_section_6(std::FILE* out, std::FILE* source, cm_section_header& h, int previous, bool rewind);
int cm_copy_section_7(std::FILE* out, std::FILE* source, cm_section_header& h, int previous, bool rewind);
// The stream's current offset - 64 (the size so far of the tree file being
// written), the position of a section reader within its section, or -1
// without a file.
long cm_il_body_size(std::FILE* fp);

// ====================================================================
// Scratch files (temporary base + ".TM" + 1..5)
// ====================================================================

constexpr int cm_scratch_max = 5;
// Creates the next scratch file ("wb+", exclusively) and returns its
// stream; null when five exist already. A name that exists already, or a
// failed creation, is 3300 and C_STOP(4).
std::FILE* cm_temp_open();
// Name of scratch file n (1 to 5) of this pass's base.
std::string cm_temp_name(int n);
// Closes and deletes every scratch file, last first; 0, or -1 when a close
// (3301 line) or a delete (3304 line) failed.
int cm_close_internal();

// ====================================================================
// Pass exit and interrupts
// ====================================================================

// Mode 1 leaves signal handling untouched. Any other mode installs the
// record-only interrupt handlers (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and the
// fault handlers (SIGILL, SIGSEGV, SIGABRT, SIGBUS, SIGFPE), which remove
// the scratch files and end the process with 15.
void cm_set_signals(int mode);
// The number of the last interrupt signal caught, 0 while none was.
int cm_signal();
// Called by the pass once it finds cm_signal() set: removes the scratch
// files and exits with 13 (interrupt class) or 15. Does not call C_STOP.
[[noreturn]] void cm_interrupt_exit();
// Exit code for a pass status: 2 * status + 1.
constexpr int cm_exit_code(int status) { return 2 * status + 1; }

// ====================================================================
// Listing support
// ====================================================================

// The compiler banner (the first line of every listing page header).
extern const char* const cm_banner;
// Date stamp "%2s-%3s-%4s  %8s" (21 characters) of a time.
std::string cm_date_stamp(std::time_t t);
std::string cm_date_stamp(const std::tm& parts);
// The "FILE NAME: " lines of a listing's first page: the name wrapped at
// `width` characters per line, each continuation line beginning with 11
// blanks; no wrapping for a width below 30 (0 among them).
std::vector<std::string> cm_file_name_lines(const std::string& name, int width);
// Page header line for a page number, with "\n", into `out`; result its
// length without the newline. Internal errors stop the pass (status 5).
int cm_page_header(std::string& out, long page);
// Appends the error-information listing to the listing file; called from
// C_STOP. Does nothing unless a control block exists, LIS is set, the
// message record file exists and the id is 1 to 5.
void cm_error_listing(int pass_id, cm_control* ctl);
// Places `text` so that its last character stands at column `column`
// (1-based) of `line`, padding with blanks.
void cm_right_align(std::string& line, std::string_view text, std::size_t column);
// Decimal text of a value; result its length, -1 beyond 17 digits.
int cm_decimal(std::string& out, std::int64_t value);

// ====================================================================
// Node pool and tree utilities
// ====================================================================

// The library's node. A pass may use nodes of a larger size whose type
// begins with a cm_node; the library touches only these fields.
struct cm_node {
    cm_node* nfath = nullptr;    // father, null for a root
    cm_node* nchld = nullptr;    // first child
    cm_node* nnxt = nullptr;     // next brother (free-list link)
    std::int16_t nfiln = 0;      // signed 16-bit value
    std::uint16_t nline = 0;     // unsigned 16-bit value
    std::uint32_t nabsline = 0;  // unsigned 32-bit value
    std::uint8_t nname = 0;      // kind: node code, set by allocation
    std::uint8_t nflag = 0;      // 8-bit flags
    std::uint8_t nbyte1 = 0;     // two 8-bit values
    std::uint8_t nbyte2 = 0;
    std::uint16_t nword = 0;     // unsigned 16-bit value
    std::int16_t nsword = 0;     // signed 16-bit value
    void* nptr = nullptr;        // pointer
    std::uint8_t nval[8] = {};   // 8-byte value
};

using cm_node_handler = void (*)();

extern cm_node* cm_node_cursor;
extern int cm_node_depth;
constexpr int cm_node_table_size = 2048;
extern cm_node** cm_node_table;

// 0; -1 when size < sizeof(cm_node), count <= 0, or no memory.
int cm_node_pool_init(std::size_t size, int count);
// Releases the pool's memory (tests and pass ends).
void cm_node_pool_free();
int cm_node_set_overflow(cm_node_handler handler);
cm_node* cm_node_alloc(int kind);
void cm_node_release(cm_node* node);
void cm_node_free_tree(cm_node* node);
cm_node* cm_node_delete(cm_node* node);
int cm_node_position(const cm_node* node);
cm_node* cm_node_prev_brother(const cm_node* node);
cm_node* cm_node_child(const cm_node* node, int n);
int cm_node_child_count(const cm_node* node);
cm_node* cm_node_last_child(const cm_node* node);
// The name of a tree-node code ("ASSIGN", "B_QUALIF"); null for a code
// that is no node.
const char* cm_node_name(std::uint8_t code);

// ====================================================================
// Target arithmetic
// ====================================================================

// Status of every operation.
enum cm_arith_status : int {
    ca_ok = 0,
    ca_invalid = 1,        // NaN operand or result
    ca_overflow = 2,
    ca_underflow = 3,
    ca_divide_by_zero = 4, // floating division of a finite value by zero
    ca_inexact = 5,        // integer to single lost bits
    ca_int_divide_by_zero = 6,
};

// 32-bit integer operations: (a, b, result) or (a, result).
#define CI_BINARY(name)                                                              \
    int name##_signed(const std::int32_t* a, const std::int32_t* b, std::int32_t* r); \
    int name##_unsigned(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* r);
#define CI_UNARY(name)                                        \
    int name##_signed(const std::int32_t* a, std::int32_t* r); \
    int name##_unsigned(const std::uint32_t* a, std::uint32_t* r);
CI_BINARY(ci_add)
CI_BINARY(ci_sub)
CI_BINARY(ci_mul)
CI_BINARY(ci_div)
CI_BINARY(ci_mod)
CI_UNARY(ci_neg)
CI_UNARY(ci_lnot)
CI_UNARY(ci_not)
CI_BINARY(ci_eq)
CI_BINARY(ci_ne)
CI_BINARY(ci_lt)
CI_BINARY(ci_le)
CI_BINARY(ci_gt)
CI_BINARY(ci_ge)
CI_BINARY(ci_or)
CI_BINARY(ci_xor)
CI_BINARY(ci_and)
CI_BINARY(ci_shr)
CI_BINARY(ci_shl)
#undef CI_BINARY
#undef CI_UNARY

// IEEE single: one word. IEEE double: two words, [0] high (sign, exponent,
// upper 20 fraction bits), [1] low.
constexpr std::uint32_t sf_single_nan = 0x7F800001u;
constexpr std::uint32_t sf_single_inf = 0x7F800000u;

int sf_add_single(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* r);
int sf_sub_single(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* r);
int sf_mul_single(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* r);
int sf_div_single(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* r);
int sf_add_double(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t r[2]);
int sf_sub_double(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t r[2]);
int sf_mul_double(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t r[2]);
int sf_div_double(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t r[2]);

// 0 less, 1 equal, 2 greater, -1 when either is a NaN.
int sf_compare_single(const std::uint32_t* a, const std::uint32_t* b);
int sf_compare_double(const std::uint32_t a[2], const std::uint32_t b[2]);
// Comparisons: result flag 1 or 0 in *r.
#define SF_COMPARE(op)                                                                \
    int sf_##op##_single(const std::uint32_t* a, const std::uint32_t* b, std::int32_t* r); \
    int sf_##op##_double(const std::uint32_t a[2], const std::uint32_t b[2], std::int32_t* r);
SF_COMPARE(eq)
SF_COMPARE(ne)
SF_COMPARE(lt)
SF_COMPARE(le)
SF_COMPARE(gt)
SF_COMPARE(ge)
#undef SF_COMPARE

int sf_neg_single(const std::uint32_t* a, std::uint32_t* r);
int sf_neg_double(const std::uint32_t a[2], std::uint32_t r[2]);
int sf_lnot_single(const std::uint32_t* a, std::int32_t* r);
int sf_lnot_double(const std::uint32_t a[2], std::int32_t* r);
int sf_signed_to_single(const std::int32_t* a, std::uint32_t* r);
int sf_unsigned_to_single(const std::uint32_t* a, std::uint32_t* r);
int sf_signed_to_double(const std::int32_t* a, std::uint32_t r[2]);
int sf_unsigned_to_double(const std::uint32_t* a, std::uint32_t r[2]);
int sf_single_to_signed(const std::uint32_t* a, std::int32_t* r);
int sf_single_to_unsigned(const std::uint32_t* a, std::uint32_t* r);
int sf_double_to_signed(const std::uint32_t a[2], std::int32_t* r);
int sf_double_to_unsigned(const std::uint32_t a[2], std::uint32_t* r);
int sf_single_to_double(const std::uint32_t* a, std::uint32_t r[2]);
int sf_double_to_single(const std::uint32_t a[2], std::uint32_t* r);

// Multi-word mantissa helpers on n 32-bit words, most significant first:
// a += b (result the carry out), a -= b (result the borrow out), a
// comparison that reads the first word as signed and the rest as unsigned
// (-1, 0, 1), and two's-complement negation in place.
std::uint32_t sf_mw_add(std::uint32_t* a, const std::uint32_t* b, int n);
std::uint32_t sf_mw_sub(std::uint32_t* a, const std::uint32_t* b, int n);
int sf_mw_compare(const std::uint32_t* a, const std::uint32_t* b, int n);
void sf_mw_negate(std::uint32_t* a, int n);
