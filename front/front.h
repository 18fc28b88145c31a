// qzfront: shared records of the C front end (source input, lexer, name hash,
// preprocessor). One header for the subsystem's records; each concept lives
// in its own source file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace front {

struct FeRun;

// ------------------------------------------------------------ options
// The control-block fields the front end's reader, lexer and preprocessor
// use. Filled from the control block at start-up (or directly by tests).
struct Options {
    int sho = 0;       // listing show bits
    int deb = 0;       // debug information
    int cpu = 1;       // CPU code 0..7
    int mac = 1;       // macro pool size in units of 1024
    int sym = 1;       // symbol pools in units of 512 / 1024
    int cmt = 0;       // nested comments
    int env = 0;       // double-byte source text: 0 none, 1 EUC, else Shift-JIS
    std::string date_stamp;              // " 5-MAR-1999  14:07:09"
    std::vector<std::string> defines;    // "NAME" or "NAME=value"
    std::vector<std::string> include_dirs;
};

// ------------------------------------------------------------ messages
// Reports message `number` against a source position (file number, line).
// `arg` may be null. Fatal messages do not stop here: callers stop through
// fe_stop().
void report_msg(FeRun& fe, int file, std::uint32_t line, int number, const char* arg);
// Message sink: production code prints through the common reporter; tests
// may install their own to collect messages.
using MessageSink = void (*)(const char* file_name, std::uint32_t line, int number,
                             const char* arg);
void set_message_sink(MessageSink sink);
// Ends the pass through C_STOP(status) (or the test hook).
[[noreturn]] void fe_stop(int status);
using StopHook = void (*)(int status);
void set_stop_hook(StopHook hook);   // tests: must not return (throw/longjmp)

// ------------------------------------------------------------ source input
constexpr int kLineBufSize = 4098;

struct FileEntry {
    int number = 0;
    std::string name;
};

// Current source state, shared by the reader, the lexer and the directives.
struct SourceState {
    char line[kLineBufSize + 4] = {};   // the logical line (newline, NUL)
    int length = 0;                     // logical-line length
    char* scan = nullptr;               // scan pointer
    bool eof = false;                   // end of input reached
    int depth = 0;                      // include depth
    int lexer_mode = 0;                 // scanner mode byte
    bool in_directive = false;          // scanning a directive line
};

// Reader interface.
int src_open_main(FeRun& fe, const std::string& name);   // 1: cannot open; else like src_open
int src_open(FeRun& fe, const std::string& name);        // 1: cannot open; 0, -1, or 2 (directive line)
int src_next_line(FeRun& fe);                          // 1 directive, 0 ordinary, -1 end
int src_read_line(FeRun& fe);                          // 0, or -1 at end
std::uint16_t src_line_of(FeRun& fe, const char* pos);
std::uint32_t src_list_of(FeRun& fe, const char* pos);
void src_pos_of(FeRun& fe, const char* pos, std::uint16_t& line, std::uint32_t& list);   // both at once
int src_current_file(FeRun& fe);                       // file number of the current file
std::uint16_t src_current_line(FeRun& fe);             // line of the current logical line start
int src_char_length(FeRun& fe, const char* pos);
void src_reset(FeRun& fe);                             // forget every open file (tests)
const std::vector<FileEntry>& src_file_list(FeRun& fe);
const std::vector<FileEntry>& src_debug_name_list(FeRun& fe);
const char* src_file_name(FeRun& fe, int number);        // null when unknown
int src_enter_file_name(FeRun& fe, const std::string& name);   // #line: number of a name
void src_set_line(FeRun& fe, std::uint32_t next_line);   // #line: next line gets this number
void src_set_file(FeRun& fe, int number);                // #line: current entry's file
int src_skip_comment(FeRun& fe, char*& p, bool multi_line);    // 0 ok, -1 end of input
// Reads a text line (CR LF and a final Ctrl-Z handled) into buf: length with
// the newline, 0 at the end, -1 on error, -2 when it does not fit.
int cm_read_line(char* buf, int size, std::FILE* fp);

// ------------------------------------------------------------ name hash
struct SymEntry;
struct TypeBlock;
struct NameRec {
    NameRec* next = nullptr;
    std::string text;
    SymEntry* chain = nullptr;
    int bucket = 0;
};

enum EntryKind : std::uint8_t { kMacro = 1, kReserved = 2, kLocal = 3, kGlobal = 4, kLabel = 5 };

struct ReservedWord;

struct SymEntry {
    SymEntry* next = nullptr;
    SymEntry* prev = nullptr;
    std::uint8_t vtidcode = 0;   // entry kind
    std::uint8_t vtidflg = 0;    // first of its name's chain
    std::uint8_t vtblokl = 0;    // block level
    std::uint8_t vtnamec = 0;    // class code
    std::uint8_t vrmode = 0;
    std::uint8_t vrflag = 0;
    std::uint8_t vrflag2 = 0;
    std::uint16_t vrsymtno = 0;  // symbol or secondary number
    std::uint16_t vrintrno = 0;
    std::uint16_t section = 0;
    std::uint8_t vtdoutf = 0;
    NameRec* name = nullptr;
    // reserved words and floating specials
    const ReservedWord* rw = nullptr;
    // declarations (catalogue entries)
    TypeBlock* type = nullptr;
    std::uint8_t pflags = 0;          // pragma flag byte
    std::uint16_t sec1 = 0, sec2 = 0; // section words
    std::uint16_t vtfileno = 0, vtlineno = 0;
    std::uint32_t vtlistno = 0;
    bool referenced = false;
    std::int32_t enum_value = 0;      // enumeration constants
    SymEntry* pair = nullptr;         // provisional file-level entry of a block-level extern
    // macros
    std::uint8_t mkind = 0;          // 1 no body, 2 object-like, 3 function-like, 4 predefined
    bool from_define = false;
    std::string body;                // without its newline
    std::vector<std::string> params;
    bool in_use = false;
};

struct ReservedWord {
    const char* text;
    std::uint8_t use;       // 1 C keyword, 2 preprocessor word, 3 both, 4..6 floating special
    std::uint8_t number;    // directive or pragma number
    std::uint8_t cls[12];   // varc clsc typc ctrc assc othc delc dclf stac expc conc codc
    std::uint64_t value;    // floating specials: bits (float in the high word's place)
};

void sy_init(FeRun& fe);                                        // pools from fe_opt
int sy_hash(const char* name, int length);
SymEntry* sy_enter(FeRun& fe, int hash, int kind, const char* name, int length, int class_code);
SymEntry* sy_lookup(FeRun& fe, int hash, int mask, const char* name, int length, int mode);
NameRec* sy_find_name(FeRun& fe, const std::string& name);
void sy_release_macro(FeRun& fe, SymEntry* e);
int sy_new_number(FeRun& fe);
int sy_new_secondary_number(FeRun& fe);
[[noreturn]] void sy_fatal(FeRun& fe, int number);
int sy_symbol_count(FeRun& fe);
std::vector<SymEntry*> sy_globals(FeRun& fe);                  // in pool order
std::size_t sy_local_top(FeRun& fe);
SymEntry* sy_local_at(FeRun& fe, std::size_t i);
void sy_local_reset(FeRun& fe, std::size_t mark);
std::size_t sy_label_top(FeRun& fe);
SymEntry* sy_label_at(FeRun& fe, std::size_t i);
void sy_label_reset(FeRun& fe, std::size_t mark);
void sy_unlink(FeRun& fe, SymEntry* e);

// ------------------------------------------------------------ lexer
// A token: its fixed fields, then its text. The fixed fields are one
// record so that a token can be cleared or exchanged field block by field
// block (wd_clear, wd_swap).
struct WdFields {
    const char* ptr = nullptr;
    std::int32_t len = 0;
    std::uint32_t hash = 0;
    SymEntry* sym = nullptr;
    std::uint8_t varc = 0, clsc = 0, typc = 0, ctrc = 0;
    std::uint8_t artc = 0, cmpc = 0, sftc = 0, logc = 0, assc = 0, othc = 0, delc = 0, dclf = 0,
                 stac = 0, expc = 0, conc = 0, codc = 0;
    std::int16_t file = 0;
    std::uint16_t line = 0;
    std::uint32_t list = 0;
    std::uint8_t tokf = 0, endc = 0, sidc = 0, pcdc = 0, keyc = 0, mrec = 0;
    std::int32_t value = 0;
    std::uint64_t dvalue = 0;    // double bits (codc 48, 56)
    std::uint32_t fvalue = 0;    // float bits (codc 40)
};
struct Wd : WdFields {
    std::string text;            // the token's text (strings: the bytes, NUL included)
};

// A token as Wd{} gives it.
inline void wd_clear(Wd& w) {
    static_cast<WdFields&>(w) = WdFields{};
    w.text.clear();
}
inline void wd_swap(Wd& a, Wd& b) {
    WdFields t = a;
    static_cast<WdFields&>(a) = b;
    static_cast<WdFields&>(b) = t;
    a.text.swap(b.text);
}

void lx_init(FeRun& fe);                 // tables into the name hash
void next_token(FeRun& fe);
void push_back_token(FeRun& fe);
void pp_get_token(FeRun& fe, Wd& w);
// Directive-level scanner over any newline-terminated text.
char* pp_scan_token(FeRun& fe, char* pos, Wd& w, bool no_macros, bool quiet, bool directive = true);
int lx_char_kind(FeRun& fe, unsigned char c);

// Numeric literals: scans the number at p into w; returns the end.
char* lx_number(FeRun& fe, char* p, Wd& w, bool quiet);
std::uint32_t lx_strtol(const char* text, const char** end, int* status);
std::uint64_t lx_strtod(const char* text, const char** end, int* status, bool* is_float,
                        bool* is_long);

// ------------------------------------------------------------ preprocessor
int pp_directive(FeRun& fe);              // status 0 or -1
int pp_open_conditionals(FeRun& fe);
void pp_predefine(FeRun& fe);
void pp_reset(FeRun& fe);
bool mx_active(FeRun& fe);
int mx_expand(FeRun& fe, bool include_mode, Wd& w);   // 0 token delivered into w, -1 exhausted
int pp_if_eval(FeRun& fe, char* pos);        // 1 or 0

// Current directive position for messages.

// Expansion-mode listing (SHO 0x10) of the current line from its listing
// start, the first byte not yet handed to the listing.
// The rest of the line through its newline; line 0: the listing start's.
void src_list_rest(FeRun& fe, int mark, std::uint16_t line);
void src_list_before(FeRun& fe, const char* call);   // the text before a macro call
void src_list_from(FeRun& fe, const char* pos);      // listing goes on at pos (behind a call)
void ls_expansion_flush(FeRun& fe);                // a stop during the parse: the rest, mark 0
void src_list_drop(FeRun& fe);                     // nothing more of the line is listed
bool pp_skipping(FeRun& fe);

} // namespace front
