// The subcommand table, its syntax descriptors and the table-driven scanner
// that turns the operands of an option or subcommand line into items.
#include "linker/run.h"
#include "linker/cxx_names.h"
#include "linker/linker.h"
#include "linker/session.h"

#include <array>
#include <cstring>
#include <string>


namespace {

// ------------------------------------------------------------------ classes
constexpr std::uint8_t kTerminator = 0x80;
[[maybe_unused]] constexpr std::uint8_t kHexLetter = 0x40;   // in the table, not tested alone
constexpr std::uint8_t kKeyword = 0x20;
constexpr std::uint8_t kDigit = 0x10;
constexpr std::uint8_t kNameChar = 0x02;
constexpr std::uint8_t kNameStart = 0x01;

// Builds the class table from the bits above. Digits carry the name bit but not the start bit, so
// "A1" is a name and "1A" is not; '$' may start a name but cannot be part of a keyword.
constexpr std::array<std::uint8_t, 128> make_classes() {
    std::array<std::uint8_t, 128> c{};
    c[0] = 0x84; c['\t'] = 0x84; c[' '] = 0x84; c['/'] = 0x84;
    for (char x : {'(', ')', ',', '-', '@'}) c[static_cast<unsigned char>(x)] = 0x80;
    c[0x08] = 0x80; c[0x0C] = 0x80; c[0x0F] = 0x80;
    c['='] = 0x04;
    c['$'] = 0x03; c[0x04] = 0x03;
    for (int d = '0'; d <= '9'; ++d) c[d] = 0x12;
    for (int l = 'A'; l <= 'Z'; ++l) {
        c[l] = (l <= 'F') ? 0x63 : 0x23;
        // Lower case gets the same class as upper case, 32 codes further on.
        c[l + 32] = c[l];
    }
    // '_' needs the keyword bit because of ALIGN_SECTION and CHECK_SECTION.
    c['_'] = 0x23;
    return c;
}
constexpr std::array<std::uint8_t, 128> kClasses = make_classes();

// Bytes from 128 up have no class: they neither end a word nor count as name characters, so a file
// or module name may hold them while a symbol name may not.
std::uint8_t cls(char ch) {
    unsigned char u = static_cast<unsigned char>(ch);
    return u < 128 ? kClasses[u] : 0;
}

// ------------------------------------------------------------------ table
constexpr int kReject = 129, kAccept = 130, kEndList = 131;

// One step of an operand descriptor. `match` and `mismatch` are either the index of the next step
// in the same array or one of kReject, kAccept and kEndList, which therefore have to stay above
// the highest index in use. Inserting a step shifts the indexes behind it, and all jumps to them
// must follow.
struct State {
    int token;      // a literal character, or a token code
    int match;
    int mismatch;
    int store;      // 0 keep the item, -1 do not
};

constexpr State kOneFile[] = {{LK_TK_FILE, kAccept, kReject, 0}};
constexpr State kSubcommandFile[] = {{LK_TK_FILE, kAccept, kReject, 0}};
constexpr State kNone[] = {{LK_TK_END, kEndList, kEndList, -1}};
constexpr State kLibrary[] = {{LK_TK_FILE, 1, kReject, 0}, {',', 0, kEndList, -1}};
constexpr State kPrint[] = {{LK_TK_HASH, kAccept, 1, 0}, {LK_TK_FILE, kAccept, kReject, 0}};
// Sections separated by commas, then an optional address written "@100" or "(100)". The signs are
// not stored, so "A,B@100" and "A,B(100)" give the same items: section A, section B, address 100.
// Step 7 loops back for the next group.
constexpr State kStart[] = {
    {LK_TK_SECTION, 1, kReject, 0}, {',', 0, 2, -1}, {'@', 3, 4, -1},
    {LK_TK_ADDRESS, 7, kReject, 0}, {'(', 5, kEndList, -1}, {LK_TK_ADDRESS, 6, kReject, 0},
    {')', 7, kReject, -1}, {',', 0, kEndList, -1}};
constexpr State kEntry[] = {
    {'"', 1, 3, -1}, {LK_TK_QUOTED, 2, kReject, 0}, {'"', kAccept, kReject, -1},
    {LK_TK_SYMBOL, kAccept, kReject, 0}};
// A plain or quoted name, then "@" or parentheses around an address, a quoted name or a plain
// name. The address is tried first; it must start with a digit, which a plain name cannot, so the
// order leaves no doubt between the two.
constexpr State kDefine[] = {
    {'"', 1, 3, -1}, {LK_TK_QUOTED, 2, kReject, 0}, {'"', 4, kReject, -1},
    {LK_TK_NAME, 4, kReject, 0}, {'@', 5, 10, -1}, {LK_TK_ADDRESS, 17, 6, 0},
    {'"', 7, 9, -1}, {LK_TK_QUOTED, 8, kReject, 0}, {'"', 17, kReject, -1},
    {LK_TK_NAME, 17, kReject, 0}, {'(', 11, kReject, -1}, {LK_TK_ADDRESS, 16, 12, 0},
    {'"', 13, 15, -1}, {LK_TK_QUOTED, 14, kReject, 0}, {'"', 16, kReject, -1},
    {LK_TK_NAME, 16, kReject, 0}, {')', 17, kReject, -1}, {',', 0, kEndList, -1}};
// Two spellings of a pair, "D@R" and "(D,R)", that both store two section items. The "(" ends a
// word, so step 0 fails on it without moving and step 3 takes over.
constexpr State kRom[] = {
    {LK_TK_SECTION, 1, 3, 0}, {'@', 2, kReject, -1}, {LK_TK_SECTION, 8, kReject, 0},
    {'(', 4, kReject, -1}, {LK_TK_SECTION, 5, kReject, 0}, {',', 6, kReject, -1},
    {LK_TK_SECTION, 7, kReject, 0}, {')', 8, kReject, -1}, {',', 0, kEndList, -1}};
constexpr State kInput[] = {
    {LK_TK_FILE, 1, kReject, 0}, {'(', 2, 5, -1}, {LK_TK_MEMBER, 3, kReject, 0},
    {',', 2, 4, -1}, {')', 5, kReject, -1}, {',', 0, kEndList, -1}};
constexpr State kExchange[] = {
    {LK_TK_FILE, 1, kReject, 0}, {'(', 2, kEndList, -1}, {LK_TK_MODULE, 3, kReject, 0},
    {',', 2, 4, -1}, {')', kAccept, kReject, -1}};
// The letters are stored although they are literals: the item's code and value are both the
// character itself.
constexpr State kList[] = {
    {'M', kAccept, 1, 0}, {'U', kAccept, 2, 0}, {'X', kAccept, kReject, 0}};
// "UN=" takes module(module); "ER=" and "ED=" take module.symbol(symbol), each symbol plain or
// quoted. The prefix is stored as the first item of its group and tells the reader how many names
// follow. After a comma a new group needs its own prefix.
constexpr State kRename[] = {
    {LK_TK_UN, 1, 5, 0}, {LK_TK_MODULE, 2, kReject, 0}, {'(', 3, kReject, -1},
    {LK_TK_MODULE, 4, kReject, 0}, {')', 19, kReject, -1}, {LK_TK_ER, 7, 6, 0},
    {LK_TK_ED, 7, kReject, 0}, {LK_TK_MODULE, 8, kReject, 0}, {'.', 9, kReject, -1},
    {'"', 10, 12, -1}, {LK_TK_QUOTED, 11, kReject, 0}, {'"', 13, kReject, -1},
    {LK_TK_SYMBOL, 13, kReject, 0}, {'(', 14, kReject, -1}, {'"', 15, 17, -1},
    {LK_TK_QUOTED, 16, kReject, 0}, {'"', 18, kReject, -1}, {LK_TK_SYMBOL, 18, kReject, 0},
    {')', 19, kReject, -1}, {',', 0, kEndList, -1}};
constexpr State kDelete[] = {
    {LK_TK_UN, 1, 2, 0}, {LK_TK_MODULE, 9, kReject, 0}, {LK_TK_ED, 3, kReject, 0},
    {LK_TK_MODULE, 4, kReject, 0}, {'.', 5, kReject, -1}, {'"', 6, 8, -1},
    {LK_TK_QUOTED, 7, kReject, 0}, {'"', 9, kReject, -1}, {LK_TK_SYMBOL, 9, kReject, 0},
    {',', 0, kEndList, -1}};
constexpr State kDirectory[] = {
    {LK_TK_SYMBOL, 1, kReject, 0}, {'(', 2, kReject, -1}, {LK_TK_FILE, 3, kReject, 0},
    {')', kEndList, kReject, -1}};

// The abbreviation only sets the shortest accepted length; the letters are compared with
// `keyword`, so it must be a prefix of it.
struct Row {
    const char* abbreviation;
    const char* keyword;
    const State* descriptor;
};

// The row index is the LK_C_ code, so the rows must keep the order of those codes. The options
// valid on the command line come first, up to SDEBUG, and kCommandLineRows has to move with them.
constexpr Row kRows[LK_C_COUNT] = {
    {"O", "OUTPUT", kOneFile},
    {"NOO", "NOOUTPUT", kNone},
    {"LIB", "LIBRARY", kLibrary},
    {"NOL", "NOLIBRARY", kNone},
    {"P", "PRINT", kPrint},
    {"NOP", "NOPRINT", kNone},
    {"ST", "START", kStart},
    {"ENT", "ENTRY", kEntry},
    {"AU", "AUTOPAGE", kNone},
    {"NOA", "NOAUTOPAGE", kNone},
    {"C", "CPU", kOneFile},
    {"SU", "SUBCOMMAND", kSubcommandFile},
    {"DEB", "DEBUG", kNone},
    {"NOD", "NODEBUG", kNone},
    {"DEF", "DEFINE", kDefine},
    {"U", "UDF", kNone},
    {"NOU", "NOUDF", kNone},
    {"EC", "ECHO", kNone},
    {"NOEC", "NOECHO", kNone},
    {"RO", "ROM", kRom},
    {"EXCL", "EXCLUDE", kNone},
    {"NOEX", "NOEXCLUDE", kNone},
    {"AL", "ALIGN_SECTION", kNone},
    {"CH", "CHECK_SECTION", kNone},
    {"CPUC", "CPUCHECK", kNone},
    {"UDFC", "UDFCHECK", kNone},
    {"LOG", "LOG", kOneFile},
    {"SD", "SDEBUG", kNone},
    {"LIS", "LIST", kList},
    {"RE", "RENAME", kRename},
    {"DEL", "DELETE", kDelete},
    {"I", "INPUT", kInput},
    {"EXCH", "EXCHANGE", kExchange},
    {"END", "END", kNone},
    {"EXI", "EXIT", kNone},
    {"DI", "DIRECTORY", kDirectory},
    {"AB", "ABORT", kNone},
};

constexpr int kCommandLineRows = 28;

bool at_end(LkRun& lk, std::size_t p) { return p >= lk.line_upper.size(); }
// Reading past the end gives '\0', which is classed as a terminator, so callers may look ahead
// without a length check.
char up(LkRun& lk, std::size_t p) { return at_end(lk, p) ? '\0' : lk.line_upper[p]; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(LkRun& lk) {
    while (!at_end(lk, lk.scan_pos) && is_blank(lk.line_upper[lk.scan_pos])) ++lk.scan_pos;
}

bool terminator_at(LkRun& lk, std::size_t p) { return at_end(lk, p) || (cls(up(lk, p)) & kTerminator); }

// Matches one keyword row at `p`; returns the position after the word or npos.
std::size_t match_row(LkRun& lk, const Row& row, std::size_t p) {
    std::size_t i = 0;
    std::size_t min = std::strlen(row.abbreviation);
    while (i < min && up(lk, p + i) == row.keyword[i]) ++i;
    // The whole abbreviation is required, then as many further keyword letters as are typed. For
    // LIBRARY, "LI" fails here, while "LIB" and "LIBR" pass.
    if (i < min) return std::string::npos;
    while (row.keyword[i] != '\0' && up(lk, p + i) == row.keyword[i]) ++i;
    // A keyword character left over means another word: "LIBX" is not LIBRARY, and "CPUC" passes
    // over CPU to reach CPUCHECK.
    if (cls(up(lk, p + i)) & kKeyword) return std::string::npos;
    return p + i;
}

// Scan state of one line.

void add_item(LkRun& lk, int code, std::int32_t value) { lk.items.push_back({code, value}); }

// Cuts a counted name to 251 characters with message 102.
std::int32_t store_counted(LkRun& lk, const std::string& text) {
    if (text.size() > 251) lk_report(lk, 102, text.c_str());
    return lk_pool_counted(lk, text);
}

// Positions are found in line_upper but the text is cut from line_typed, so names keep their case.
// The two buffers must stay equal in length, character for character.
std::string typed_text(LkRun& lk, std::size_t from, std::size_t to) {
    return lk.line_typed.substr(from, to - from);
}

// ------------------------------------------------------------------ tokens
// Each returns 0 with *value set, or an error code with lk.scan_argument
// set; a failing token leaves the scan position anywhere (the caller
// restores it).

int scan_file(LkRun& lk, std::int32_t* value) {
    std::size_t p = lk.scan_pos;
    auto ends = [&](std::size_t q) {
        if (at_end(lk, q)) return true;
        char c = up(lk, q);
        if (c == '/') return false;     // a path character
        if (c == '-') {
            // On the command line a "-" ends the name only where an option
            // follows; elsewhere it is part of the name.
            return lk.scan_mode == LkMode::command_line && lk_option_starts_at(lk.line_upper, q);
        }
        return (cls(c) & kTerminator) != 0;
    };
    // An empty name, as before a comma or at the line's end, is a syntax error.
    if (ends(p)) return 202;
    std::size_t q = p;
    while (!ends(q)) ++q;
    *value = lk_pool_text(lk, typed_text(lk, p, q));
    lk.scan_pos = q;
    return 0;
}

// Any characters up to a terminator are taken, without a test for name characters. A '.' ends a
// module name, so that "M.SYM" can be split in RENAME and DELETE, but belongs to a library
// member's name.
int scan_module(LkRun& lk, std::int32_t* value, bool allow_dot) {
    std::size_t p = lk.scan_pos;
    if (terminator_at(lk, p)) return 202;
    std::size_t q = p;
    while (!terminator_at(lk, q) && (allow_dot || up(lk, q) != '.')) ++q;
    *value = store_counted(lk, typed_text(lk, p, q));
    lk.scan_pos = q;
    return 0;
}

// Names: symbol (208), section (207) and plain names (202 / 208).
int scan_name(LkRun& lk, std::int32_t* value, int token) {
    std::size_t p = lk.scan_pos;
    if (terminator_at(lk, p)) return 202;
    int fail = token == LK_TK_SECTION ? 207 : 208;
    std::size_t q = p;
    if (cls(up(lk, p)) & kNameStart) {
        while (!at_end(lk, q) && (cls(up(lk, q)) & kNameChar)) ++q;
        // The name counts only if a terminator follows directly. In "A.B" the run stops at '.', so
        // the whole word is skipped and reported instead of being cut to "A".
        if (terminator_at(lk, q)) {
            std::string text = typed_text(lk, p, q);
            lk.scan_pos = q;
            if (text == "$") {
                lk.scan_argument = text;
                return fail;
            }
            *value = store_counted(lk, text);
            return 0;
        }
        while (!terminator_at(lk, q)) ++q;
        lk.scan_argument = typed_text(lk, p, q);
        lk.scan_pos = q;
        return fail;
    }
    while (!terminator_at(lk, q)) ++q;
    lk.scan_argument = typed_text(lk, p, q);
    lk.scan_pos = q;
    // A plain name with a wrong first character is a syntax error, 202, while a wrong character
    // further on gives 208, as for symbols.
    return token == LK_TK_NAME ? 202 : fail;
}

// Upper case only, which is enough because the digits are read from line_upper.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads hex digits up to a terminator (or ':' when stop_at_colon).
bool read_hex(LkRun& lk, std::size_t& q, bool stop_at_colon, std::uint32_t& out) {
    std::uint32_t v = 0;
    bool ok = true;
    std::size_t start = q;
    while (!terminator_at(lk, q) && !(stop_at_colon && up(lk, q) == ':')) {
        int d = hex_value(up(lk, q));
        // A value up to 0x0FFFFFFF can take one more digit without overflowing 32 bits, so
        // FFFFFFFF passes and 100000000 fails. The loop still runs to the end of the word after an
        // error.
        if (d < 0 || v > 0x0FFFFFFFu) ok = false;
        else v = v * 16 + static_cast<std::uint32_t>(d);
        ++q;
    }
    if (q == start) ok = false;
    out = v;
    return ok;
}

// Reads "address" or "page:address" in hex. The first character must be a decimal digit, so FF00
// is written 0FF00; otherwise 202 lets the descriptor try a name. "12:3400" adds a page item of
// 0x12 and returns 0x3400.
int scan_address(LkRun& lk, std::int32_t* value) {
    std::size_t p = lk.scan_pos;
    if (!(cls(up(lk, p)) & kDigit)) return 202;
    std::size_t end = p;
    while (!terminator_at(lk, end)) ++end;
    std::size_t q = p;
    std::uint32_t v = 0;
    bool ok = read_hex(lk, q, true, v);
    if (up(lk, q) == ':') {
        if (!ok) {
            lk.scan_argument = typed_text(lk, p, end);
            return 219;
        }
        // A page has to fit one byte; this message carries no argument.
        if (v >= 256) return 216;
        std::uint32_t page = v;
        ++q;
        ok = read_hex(lk, q, false, v);
        // Behind a page the address is limited to 16 bits; without one it may use all 32.
        if (!ok || v > 0xFFFF) {
            lk.scan_argument = typed_text(lk, p, end);
            return 219;
        }
        // The page item goes in before the address item, which lk_scan_option adds after the
        // return, so a reader meets the page first.
        add_item(lk, LK_TK_PAGE, static_cast<std::int32_t>(page));
    } else if (!ok) {
        lk.scan_argument = typed_text(lk, p, end);
        return 219;
    }
    *value = static_cast<std::int32_t>(v);
    lk.scan_pos = q;
    return 0;
}

// Matches the letters, optional blanks and "=". It leaves *value alone, so the stored item has
// value 0. The 202 on a mismatch lets the descriptor try its next prefix.
int scan_letters_equal(LkRun& lk, const char* letters) {
    std::size_t q = lk.scan_pos;
    for (const char* l = letters; *l; ++l, ++q) {
        if (up(lk, q) != *l) return 202;
    }
    while (!at_end(lk, q) && is_blank(up(lk, q))) ++q;
    if (up(lk, q) != '=') return 202;
    lk.scan_pos = q + 1;
    return 0;
}

// Accepts a "#" that stands alone: at the end of the line or, on the command line, before the next
// option. Otherwise, as in "#1", the 202 makes PRINT read the word as a file name.
int scan_hash_form(LkRun& lk) {
    std::size_t q = lk.scan_pos;
    if (up(lk, q) != '#') return 202;
    ++q;
    while (!at_end(lk, q) && is_blank(up(lk, q))) ++q;
    if (!at_end(lk, q)) {
        if (lk.scan_mode == LkMode::subcommand) return 202;
        if (up(lk, q) != '-' && up(lk, q) != '/') return 202;
    }
    lk.scan_pos = q;
    return 0;
}

// The descriptor has already consumed the opening quote. The position is left on the closing one,
// because the next step matches it. Blanks, commas and parentheses inside are part of the
// declaration, and what is stored is its encoded name.
int scan_quoted(LkRun& lk, std::int32_t* value) {
    std::size_t p = lk.scan_pos;
    std::size_t q = lk.line_typed.find('"', p);
    if (q == std::string::npos) return 202;
    std::string text = typed_text(lk, p, q);
    lk.scan_pos = q;
    lk.scan_argument = text;
    if (text.size() > kCppMaxDeclaration) return 208;
    std::string encoded;
    int r = lk_encode_cpp_name(text, encoded);
    if (r == kCppPoolOverflow) lk_fatal(lk, 311, "800");
    if (r != kCppOk) return 208;
    *value = store_counted(lk, encoded);
    return 0;
}

int scan_token(LkRun& lk, int token, std::int32_t* value) {
    switch (token) {
    case LK_TK_FILE:
    case LK_TK_PATH: return scan_file(lk, value);
    case LK_TK_MODULE: return scan_module(lk, value, false);
    case LK_TK_MEMBER: return scan_module(lk, value, true);
    case LK_TK_ADDRESS: return scan_address(lk, value);
    // Succeeds without consuming anything; rest_is_empty then decides whether an option without
    // operands has something behind it.
    case LK_TK_END: return 0;
    case LK_TK_SYMBOL:
    case LK_TK_SECTION:
    case LK_TK_NAME: return scan_name(lk, value, token);
    case LK_TK_UN: return scan_letters_equal(lk, "UN");
    case LK_TK_ER: return scan_letters_equal(lk, "ER");
    case LK_TK_ED: return scan_letters_equal(lk, "ED");
    case LK_TK_HASH: return scan_hash_form(lk);
    case LK_TK_QUOTED: return scan_quoted(lk, value);
    default:
        if (up(lk, lk.scan_pos) == static_cast<char>(token) && !at_end(lk, lk.scan_pos)) {
            *value = token;
            ++lk.scan_pos;
            return 0;
        }
        return 202;
    }
}

// "&" at the end of a subcommand line continues it on the next line.
bool continuation_here(LkRun& lk) {
    // This is asked only where a token is about to start. A '&' is no terminator, so one that
    // directly follows a file name belongs to that name.
    if (up(lk, lk.scan_pos) != '&') return false;
    std::size_t q = lk.scan_pos + 1;
    while (!at_end(lk, q) && is_blank(up(lk, q))) ++q;
    return at_end(lk, q) || up(lk, q) == ';';
}

// The rest of the line after an accepted operand list.
bool rest_is_empty(LkRun& lk) {
    skip_blanks(lk);
    if (at_end(lk, lk.scan_pos)) return true;
    char c = up(lk, lk.scan_pos);
    if (lk.scan_mode == LkMode::subcommand) {
        // A ';' starts a comment only after a blank.
        return c == ';' && lk.scan_pos > 0 && is_blank(lk.line_upper[lk.scan_pos - 1]);
    }
    return c == '-' || c == '/';
}

} // namespace

const char* lk_keyword(int code) {
    return (code >= 0 && code < LK_C_COUNT) ? kRows[code].keyword : "";
}

const char* lk_keyword_abbreviation(int code) {
    return (code >= 0 && code < LK_C_COUNT) ? kRows[code].abbreviation : "";
}

int lk_command_line_rows() { return kCommandLineRows; }

// Tells an option from a '-' or '/' inside a file name; `upper` must be in upper case. In
// "A-B.OBJ" the word B is followed by '.', so the '-' belongs to the name, while "A.OBJ-NOPRINT"
// ends before the '-'.
bool lk_option_starts_at(const std::string& upper, std::size_t pos) {
    if (pos >= upper.size() || (upper[pos] != '-' && upper[pos] != '/')) return false;
    std::size_t q = pos + 1;
    std::size_t word = q;
    while (q < upper.size() && (cls(upper[q]) & kKeyword)) ++q;
    if (q == word) return false;
    if (q < upper.size()) {
        char c = upper[q];
        if (!(c == '=' || c == '(' || c == ',' || c == '-' || c == '/' || is_blank(c))) return false;
        // A keyword that a "/" follows is a directory ("run-log/a.obj")
        // unless another option follows it.
        if (c == '/' && !lk_option_starts_at(upper, q)) return false;
    }
    // Match the word against the command-line rows (and INPUT).
    std::string w = upper.substr(word, q - word);
    for (int r = 0; r < LK_C_COUNT; ++r) {
        // INPUT lies outside the command-line rows but is accepted there too; lk_match_keyword
        // makes the same exception, and the two must agree.
        if (r >= kCommandLineRows && r != LK_C_INPUT) continue;
        const Row& row = kRows[r];
        std::size_t min = std::strlen(row.abbreviation);
        std::size_t klen = std::strlen(row.keyword);
        if (w.size() >= min && w.size() <= klen && std::memcmp(w.data(), row.keyword, w.size()) == 0) {
            return true;
        }
    }
    return false;
}

// Tries the rows up to and including last_row. A match leaves the position behind the word and
// moves the current code to previous_code, which lk_scan_option and lk_check_sequence rely on.
// Without a match it reports 201 and leaves both codes as they were.
int lk_match_keyword(LkRun& lk, int last_row, LkMode mode) {
    skip_blanks(lk);
    for (int r = 0; r < LK_C_COUNT; ++r) {
        if (r > last_row && !(mode == LkMode::command_line && r == LK_C_INPUT)) continue;
        std::size_t after = match_row(lk, kRows[r], lk.scan_pos);
        if (after == std::string::npos) continue;
        char next = up(lk, after);
        if (mode == LkMode::subcommand && (next == '=' || next == '/' || next == '-')) continue;
        lk.previous_code = lk.current_code;
        lk.current_code = r;
        lk.scan_pos = after;
        return r;
    }
    lk_report(lk, 201);
    return -1;
}

// Runs the descriptor of `code` over the operands and fills lk.items, closed by an LK_TK_END_ITEM
// item. Returns 0, LK_REFUSED after a reported error, or -1 when a continuation line cannot be
// read. lk_match_keyword must have run first.
int lk_scan_option(LkRun& lk, LkMode mode, int code) {
    lk.scan_mode = mode;
    lk.items.clear();
    auto refuse = [&](int message, const char* arg) {
        lk_report(lk, message, arg);
        // A refused line does not count as the last subcommand, so the next sequence check sees
        // the one before it.
        lk.current_code = lk.previous_code;
        return LK_REFUSED;
    };
    if (mode == LkMode::command_line) {
        skip_blanks(lk);
        if (up(lk, lk.scan_pos) == '=') {
            ++lk.scan_pos;
            skip_blanks(lk);
            // After "=" an operand is required; the start of another option does not count as one.
            if (at_end(lk, lk.scan_pos) || lk_option_starts_at(lk.line_upper, lk.scan_pos)) {
                return refuse(202, nullptr);
            }
        } else if (code != LK_C_INPUT && !at_end(lk, lk.scan_pos) && up(lk, lk.scan_pos) != '-' &&
                   up(lk, lk.scan_pos) != '/') {
            // Without "=" only the end of the line or another option may follow, except for INPUT,
            // whose operands may come directly.
            return refuse(202, nullptr);
        }
    } else {
        if (!at_end(lk, lk.scan_pos) && !is_blank(up(lk, lk.scan_pos))) return refuse(202, nullptr);
    }
    const State* d = kRows[code].descriptor;
    int state = 0;
    for (;;) {
        std::size_t saved = lk.scan_pos;
        skip_blanks(lk);
        // A loop, since the continuation line may itself hold only a "&". The saved position is
        // taken again because the old one belongs to the previous line; the items gathered so far
        // stay.
        while (mode == LkMode::subcommand && continuation_here(lk)) {
            int r = lk_read_continuation_line(lk);
            if (r < 0) return -1;
            saved = lk.scan_pos;
            skip_blanks(lk);
        }
        const State& s = d[state];
        std::int32_t value = 0;
        lk.scan_argument.clear();
        std::size_t items_before = lk.items.size();
        std::size_t token_start = lk.scan_pos;
        int err = scan_token(lk, s.token, &value);
        int next;
        if (err == 0) {
            if (s.store == 0 && s.token != LK_TK_END) add_item(lk, s.token, value);
            next = s.match;
        } else {
            // Drops whatever the failed token had added, so that a later alternative starts from a
            // clean list.
            lk.items.resize(items_before);
            next = s.mismatch;
        }
        if (next == kReject) {
            bool with_arg = err == 207 || err == 208 || err == 219;
            return refuse(err == 0 ? 202 : err, with_arg ? lk.scan_argument.c_str() : nullptr);
        }
        if (next == kAccept || next == kEndList) {
            // The optional token that failed is given back before the rest is checked. In "START
            // A" the steps for ',', '@' and '(' all fail and the list ends well; in "START A B"
            // the B is still there and is refused with 202.
            if (err != 0) lk.scan_pos = token_start;
            if (!rest_is_empty(lk)) return refuse(202, nullptr);
            lk.items.push_back({LK_TK_END_ITEM, 0});
            return 0;
        }
        if (err != 0) {
            // A bad address is final even where the descriptor has an alternative. In "DEFINE
            // X@1G" this reports 219 with "1G" instead of going on to try a name. Other errors are
            // dropped here, and the next step decides.
            if (err == 219) return refuse(219, lk.scan_argument.c_str());
            if (err == 216) return refuse(216, nullptr);
            lk.scan_pos = saved;
        }
        state = next;
    }
}

// Checks a subcommand against previous_code, so it must follow lk_match_keyword. LK_REFUSED means
// the line is ignored; -1 is kept for an END or EXIT without any input.
int lk_check_sequence(LkRun& lk, int code) {
    int prev = lk.previous_code;
    if ((prev == LK_C_RENAME || prev == LK_C_DELETE) &&
        !(code == LK_C_INPUT || code == LK_C_EXCHANGE || code == LK_C_RENAME ||
          code == LK_C_DELETE || code == LK_C_ABORT)) {
        lk_report(lk, 204);
        // Putting the old code back keeps the restriction in force: after RENAME, a refused START
        // does not open the way for a second one.
        lk.current_code = prev;
        return LK_REFUSED;
    }
    // The choice has to be made before the first unit is read into the table.
    if ((code == LK_C_EXCLUDE || code == LK_C_NOEXCLUDE) && lk.units.count() > 0) {
        lk_report(lk, 204);
        lk.current_code = prev;
        return LK_REFUSED;
    }
    if ((code == LK_C_END || code == LK_C_EXIT) && !lk.input_present) {
        lk_report(lk, 301);
        return -1;
    }
    return 0;
}
