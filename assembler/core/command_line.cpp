// The command line: source names, options, the SUBCOMMAND file and the LOG
// file. Every error ends the run at once with message 10, 20, 30 or 40 and
// status 4.
//
// On this host "/" is also a directory separator, so "/" starts an option
// only where an option may begin and a keyword of the option table follows;
// inside a file name "-" likewise ends the name only before a keyword.
#include "assembler/core/command_line.h"
#include "assembler/core/run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assembler/core/asm.h"
#include "assembler/core/cpu.h"
#include "host/host.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

[[noreturn]] void fail(AsRun& as, int message, std::string_view name = "")
{
    as_msg_print(as, message, name, 0);
    as_exit(as, 4);
}

bool is_option_char(char c) { return c == '-' || c == '/'; }

// The word after an introducer, up to the characters that end a keyword.
std::string keyword_after(std::string_view text, std::size_t pos)
{
    std::string word;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=' || c == '(' || c == ',' || c == '-' || c == '/' ||
            static_cast<unsigned char>(c) <= 32 || c == 127)
            break;
        word += upper(c);
    }
    return word;
}

// Token modes: 0 file names, 1 keywords and values, 2 string values.
bool is_delimiter(int mode, std::string_view text, std::size_t i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    // String values may hold blanks and tabs (32 and 9), but a comma ends them.
    if (mode == 2) {
        if (c <= 8 || (c >= 10 && c <= 31) || c == 127 || c == ',') return true;
    } else {
        if (c <= 32 || c == 127) return true;
        // A comma separates file names in mode 0, while in mode 1 it stays in the token, so
        // show_items gets a list such as (A,B) in one piece.
        if (mode == 0 && c == ',') return true;
        if (mode == 1 && c == '=') return true;
    }
    if (c == '-' || c == '/') {
        // Keywords never hold "-"; in names and values it is part of the
        // text unless an option follows.
        if (mode == 1 && c == '-') return true;
        return as_option_follows(text, i);
    }
    return false;
}

// Copies one token from text[pos]; returns its length, or -1 when more than
// max + 1 characters come before a delimiter.
int read_token(int mode, std::string_view text, std::size_t& pos, std::size_t max,
               std::string& out, bool to_upper)
{
    out.clear();
    // pos is left on the delimiter, which callers test for = or a comma. A token of exactly max +
    // 1 characters is returned with its real length, so callers must also refuse a length above
    // max.
    while (pos < text.size() && !is_delimiter(mode, text, pos)) {
        char c = text[pos++];
        out += to_upper ? upper(c) : c;
    }
    if (out.size() > max + 1) return -1;
    return static_cast<int>(out.size());
}

// A relative name needs a current directory of valid text; the name itself
// must be valid text.
bool name_check(std::string_view name)
{
    if (!host::valid_utf8(name)) return false;
    if (!host::is_absolute(name) && !host::valid_utf8(host::current_directory())) return false;
    return true;
}

// Splits a name into the part before the extension and the extension
// (with its dot); false when the base part holds a second dot.
bool analyse(const std::string& name, std::string& stem, std::string& ext)
{
    // Only the part after the last separator is searched for dots, so ../a.src splits into ../a
    // and .src, while a.b.src is refused.
    std::size_t base = 0;
    for (std::size_t i = name.size(); i > 0; --i) {
        char c = name[i - 1];
        if (c == ':' || c == '\\' || c == '/') {
            base = i;
            break;
        }
    }
    std::size_t dot = std::string::npos;
    for (std::size_t i = base; i < name.size(); ++i) {
        if (name[i] == '.') {
            if (dot != std::string::npos) return false;
            dot = i;
        }
    }
    if (dot == std::string::npos) {
        stem = name;
        ext.clear();
    } else {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    return true;
}

// The name can be written: an existing file must accept writing; a new one
// must be creatable (it is made and removed again). Nothing existing is
// truncated or deleted.
bool can_write(const std::string& name)
{
    if (host::file_exists(name)) return !host::is_directory(name) && host::writable(name);
    std::FILE* f = host::create_exclusive(name);
    if (!f) return false;
    std::fclose(f);
    host::remove_file(name);
    return true;
}

// The walk over the arguments, shared by the option and source parsers. args is held by reference
// and text() is the argument being read, with pos as the offset in it; arg starts at 1 to pass
// over the program name.
struct Scan {
    std::vector<std::string>& args;
    std::size_t arg = 1;
    std::size_t pos = 0;
    bool source_taken = false;
    bool option_seen = false;
    bool shift_jis = false;
    bool euc = false;
    std::string& text() { return args[arg]; }
};

// OBJECT / listing file name after "=".
int output_name(Scan& s, const char* ext, int fail_code, std::string& out)
{
    std::string& t = s.text();
    std::string name;
    if (!name_check(std::string_view(t).substr(s.pos))) return 30;
    int n = read_token(0, t, s.pos, 128, name, false);
    if (n <= 0 || n > 128) return fail_code;
    std::string stem, e;
    if (!analyse(name, stem, e)) return fail_code;
    if (e.empty()) {
        // The final name may have 128 characters at most: 124 plus a dot and three letters here,
        // 125 plus three letters when the name already ends in a dot.
        if (name.size() > 124) return fail_code;
        name += '.';
        name += ext;
    } else if (e == ".") {
        if (name.size() > 125) return fail_code;
        name += ext;
    }
    // Stored before the write test, because as_command_line prints this field when the test fails.
    out = name;
    if (!can_write(name)) return fail_code;
    return 0;
}

// value is 1 for SHOW and 2 for NOSHOW. Without a list it goes to all six items, otherwise only to
// those named, so a later option changes just its own items.
int show_items(AsRun& as, Scan& s, std::uint8_t value)
{
    std::string& t = s.text();
    if (s.pos >= t.size() || t[s.pos] != '=') {
        for (int i = 1; i <= 6; ++i) as.opt.show[i] = value;
        return 0;
    }
    ++s.pos;
    std::string v;
    int n = read_token(1, t, s.pos, 256, v, true);
    if (n <= 0 || n > 256) return 7;
    std::string_view list = v;
    if (list.front() == '(') {
        // A list in brackets needs both of them and at least one character between; () and an
        // unclosed list are refused.
        if (list.back() != ')' || list.size() < 3) return 7;
        list = list.substr(1, list.size() - 2);
    }
    std::size_t start = 0;
    while (true) {
        std::size_t comma = list.find(',', start);
        std::string_view item = list.substr(start, comma == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : comma - start);
        int code = as_find_keyword(kShowTable, item);
        if (code == 0) return 7;
        as.opt.show[code] = value;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return 0;
}

// Reads a decimal number from lo to hi, both included, with at most max_digits digits. out is
// written only on success; any other case returns 1, and the caller gives its own code.
int number_value(Scan& s, int max_digits, unsigned lo, unsigned hi, std::uint16_t& out)
{
    std::string& t = s.text();
    if (s.pos >= t.size() || t[s.pos] != '=') return 1;
    ++s.pos;
    std::string v;
    int n = read_token(1, t, s.pos, 8, v, false);
    if (n < 1 || n > max_digits) return 1;
    unsigned value = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 1;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < lo || value > hi) return 1;
    out = static_cast<std::uint16_t>(value);
    return 0;
}

// Appends to the list, so a repeated option adds directories after the earlier ones. A directory
// without a closing separator gets one before it is normalised.
int include_dirs(AsRun& as, Scan& s)
{
    std::string& t = s.text();
    if (s.pos >= t.size() || t[s.pos] != '=') return 8;
    ++s.pos;
    while (true) {
        std::string dir;
        int n = read_token(0, t, s.pos, 255, dir, false);
        if (n < 1 || n > 255) return 8;
        if (!host::valid_utf8(dir)) return 1;
        char last = dir.back();
        if (last != '/' && last != '\\' && last != ':') {
            if (dir.size() >= 255) return 8;
            dir += '/';
        }
        as.opt.include_dirs.push_back(host::normalise(dir));
        if (s.pos < t.size() && t[s.pos] == ',') {
            ++s.pos;
            continue;
        }
        break;
    }
    return 0;
}

// Parses the option after its introducer and applies it; 0 on success.
int as_option(AsRun& as, Scan& s)
{
    std::string& t = s.text();
    std::string key;
    int n = read_token(1, t, s.pos, 20, key, true);
    if (n <= 0 || n > 20) return 30;
    int code = as_find_keyword(kOptionTable, key);
    // read_token stopped on the delimiter, so a value is present exactly when = stands here.
    bool has_eq = s.pos < t.size() && t[s.pos] == '=';
    switch (code) {
    case 1:
        as.opt.object = 1;
        if (has_eq) {
            ++s.pos;
            int r = output_name(s, "OBJ", 21, as.opt.object_name);
            if (r) return r;
        }
        return 0;
    case 2:
        if (has_eq) return 30;
        as.opt.object = 2;
        return 0;
    case 3:
    case 4:
        // Both forms accept a file name. Listing off with a name selects the errors-only listing,
        // see as_listing_errors_only.
        as.opt.listing = code == 3 ? 1 : 2;
        if (has_eq) {
            ++s.pos;
            int r = output_name(s, "LIS", 22, as.opt.listing_name);
            if (r) return r;
        }
        return 0;
    case 5: case 6: if (has_eq) return 30; as.opt.debug = code == 5 ? 1 : 2; return 0;
    case 7: case 8: if (has_eq) return 30; as.opt.cross_reference = code == 7 ? 1 : 2; return 0;
    case 11: case 12: if (has_eq) return 30; as.opt.source = code == 11 ? 1 : 2; return 0;
    case 13: case 14: if (has_eq) return 30; as.opt.section_list = code == 13 ? 1 : 2; return 0;
    case 15: case 16: return show_items(as, s, code == 15 ? 1 : 2);
    case 17:
        if (number_value(s, 3, 20, 255, as.opt.lines)) return 4;
        as.opt.lines_given = true;
        return 0;
    case 18:
        if (number_value(s, 4, 79, 255, as.opt.columns)) return 5;
        as.opt.columns_given = true;
        return 0;
    case 20: {
        std::uint16_t bits = 0;
        // The range test lets 9 to 15 through, so the two valid widths are checked again; 8 is
        // stored as 1 and 16 as 2, in bytes.
        if (number_value(s, 2, 8, 16, bits) || (bits != 8 && bits != 16)) return 6;
        as.opt.br_relative_given = true;
        as.opt.br_relative = bits == 8 ? 1 : 2;
        return 0;
    }
    case 23: {
        if (!has_eq) return 7;
        ++s.pos;
        std::string v;
        int m = read_token(1, t, s.pos, 256, v, true);
        if (m <= 0 || m > 256) return 7;
        if (as_cpu_option(as, v) != CPU_PARSE_OK) return 7;
        return 0;
    }
    case 24: {
        if (!has_eq) return 8;
        ++s.pos;
        std::string v;
        int m = read_token(1, t, s.pos, 8, v, true);
        if (m <= 0 || m > 8) return 8;
        int a = as_find_keyword(kAbortTable, v);
        if (a == 0) return 8;
        as.opt.abort = static_cast<std::uint8_t>(a);
        return 0;
    }
    case 25: {
        if (!has_eq) return 32;
        ++s.pos;
        std::string v;
        int m = read_token(1, t, s.pos, 8, v, true);
        if (m != 6 || v != "OBJECT") return 32;
        as.opt.keep_object = true;
        return 0;
    }
    case 26: return include_dirs(as, s);
    case 29:
        if (has_eq) return 30;
        // The two code options exclude each other: whichever comes second is refused, and
        // s.shift_jis and s.euc carry that over from one option to the next.
        if (s.shift_jis) return 29;
        s.euc = true;
        as.opt.double_byte = 2;
        return 0;
    case 30:
        if (has_eq) return 30;
        if (s.euc) return 30;
        s.shift_jis = true;
        as.opt.double_byte = 3;
        return 0;
    case 35: case 36: as.opt.import_mode = code == 35 ? 1 : 2; return 0;
    case 37: if (has_eq) return 30; as.opt.optimize_option = 1; as.opt.optimize = 1; return 0;
    case 38: if (has_eq) return 30; as.opt.optimize_option = 2; as.opt.optimize = 0; return 0;
    // Besides unknown keywords, code 34 ends here when it stands in an argument other than the
    // last or in an expanded file, so option files do not nest.
    default: return 3;
    }
}

// Takes one source name at the scan position; 0 on success.
int as_source_names(AsRun& as, Scan& s, std::string& name)
{
    // Codes 1 and 2 make the caller report the name as typed, 5 makes it report both names that
    // were tried, and 4 gives message 30.
    std::string& t = s.text();
    if (!name_check(std::string_view(t).substr(s.pos))) return 4;
    int n = read_token(0, t, s.pos, 128, name, false);
    if (n <= 0 || n > 128) return 2;
    std::string stem, ext;
    if (!analyse(name, stem, ext)) return 2;
    std::string found;
    // A written extension is taken as it stands, even a lone dot. Without one, .MAR is tried
    // before .SRC, so a.MAR wins when both exist.
    if (!ext.empty()) {
        if (stem.size() > 124) return 1;
        found = host::find_file(name);
        if (found.empty() || host::is_directory(found)) return 2;
    } else {
        if (name.size() > 124) return 1;
        found = host::find_file(name + ".MAR");
        if (found.empty() || host::is_directory(found)) found = host::find_file(name + ".SRC");
        if (found.empty() || host::is_directory(found)) return 5;
        stem = name;
    }
    std::FILE* f = host::open_read(found);
    if (!f) return ext.empty() ? 5 : 2;
    std::fclose(f);
    // Only the first source names the default outputs, through as_output_name; first_base keeps
    // the directory as typed.
    if (as.opt.sources.empty()) {
        as.opt.first_base = stem;
        as.opt.first_name = host::base_part(stem);
    }
    as.opt.sources.push_back(found);
    return 0;
}

// Finds the SUBCOMMAND option in the last argument and expands its file.
int as_subcommand_file(AsRun& as, std::vector<std::string>& args)
{
    if (args.size() < 2) return 0;
    std::string& last = args.back();
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i < last.size(); ++i) {
        if (!is_option_char(last[i]) || !as_option_follows(last, i)) continue;
        std::size_t p = i + 1;
        std::string key;
        read_token(1, last, p, 20, key, true);
        if (as_find_keyword(kOptionTable, key) == 34) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos) return 0;
    std::size_t p = at + 1;
    std::string key;
    read_token(1, last, p, 20, key, true);
    if (p >= last.size() || last[p] != '=') return 30;
    ++p;
    if (!name_check(std::string_view(last).substr(p))) return 30;
    std::string name;
    int n = read_token(0, last, p, 128, name, false);
    if (n < 1 || n > 128) return 20;
    std::string stem, ext;
    if (!analyse(name, stem, ext) || name == ".") return 20;
    // Nothing may follow the file name, because the expanded lines are added at the end of the
    // argument.
    if (p != last.size()) return 30;
    std::FILE* f = host::open_read(name, true);
    if (!f) return 20;
    bool whole = at == 0;
    last.erase(at);
    // With only the program name, one argument and this option, the emptied argument is dropped so
    // that the lines join the argument before it. That matters because as_command_line takes
    // source names from argument 1 only. last is not valid after this, hence the new reference
    // target.
    if (whole && args.size() == 3) args.pop_back();
    std::string& target = args.back();

    // Count first, so the expanded argument's size is known in advance.
    std::size_t chars = 0, lines = 0;
    {
        host::LineReader r(f);
        std::string line;
        while (r.next(line)) {
            chars += line.size();
            ++lines;
        }
        if (r.error()) {
            std::fclose(f);
            as_fatal(as, 935);
        }
    }
    if (std::fclose(f) != 0) as_fatal(as, 935);
    // One extra character per line allows for the comma that may be added.
    if (target.size() + chars + lines + 1 > 32767) return 40;
    f = host::open_read(name, true);
    if (!f) return 20;
    host::LineReader r(f);
    std::string line;
    while (r.next(line)) {
        if (line.size() >= 301) {
            std::fclose(f);
            return 30;
        }
        std::size_t b = 0, e = line.size();
        while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
        while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
        std::string out;
        bool quoted = false;
        for (std::size_t i = b; i < e; ++i) {
            char c = line[i];
            // Quotes keep blanks and are themselves removed; inside them a doubled quote stands
            // for one, so "a ""b""" becomes a "b".
            if (c == '"') {
                if (quoted && i + 1 < e && line[i + 1] == '"') {
                    out += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            if ((c == ' ' || c == '\t') && !quoted) {
                std::fclose(f);
                return 30;
            }
            out += c;
        }
        if (quoted) {
            std::fclose(f);
            return 30;
        }
        if (out.empty()) continue;
        // Lines join without blanks: a.src followed by the lines b.src and -DEBUG gives
        // a.src,b.src-DEBUG. A line that begins with an option character gets no comma.
        if (!is_option_char(out[0]) && !target.empty()) target += ',';
        target += out;
    }
    if (std::fclose(f) != 0) as_fatal(as, 935);
    return 0;
}

// Finds every LOG option, checks its name and removes it from its argument;
// the last one names the log. Returns 0, 20 or 30 (with the name in `bad`).
int as_log_file(AsRun& as, std::vector<std::string>& args, std::string& bad)
{
    std::string log_name;
    for (std::size_t a = 1; a < args.size(); ++a) {
        std::string& t = args[a];
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!is_option_char(t[i]) || !as_option_follows(t, i)) continue;
            std::size_t p = i + 1;
            std::string key;
            read_token(1, t, p, 20, key, true);
            if (as_find_keyword(kOptionTable, key) != 33) continue;
            if (p >= t.size() || t[p] != '=') return 30;
            ++p;
            if (!name_check(std::string_view(t).substr(p))) return 30;
            std::string name;
            int n = read_token(0, t, p, 128, name, false);
            // Set before the length and syntax tests so that message 20 can show the name.
            bad = name;
            if (n < 1 || n > 128) return 20;
            std::string stem, ext;
            if (!analyse(name, stem, ext) || name == ".") return 20;
            if (!can_write(name)) return 20;
            log_name = name;
            t.erase(i, p - i);
            // Steps back because the next character has moved to i; at i = 0 the unsigned index
            // wraps and the loop's increment brings it back to 0.
            --i;
        }
    }
    if (log_name.empty()) return 0;
    // The log never overwrites an input of the run: a name that is one of
    // the source files is refused.
    if (args.size() >= 2) {
        std::string abs_log = host::normalise(host::is_absolute(log_name)
                                                  ? log_name
                                                  : host::join(host::current_directory(), log_name));
        // Source names are accepted in the first argument only, so just that one is searched, up
        // to its first option.
        std::string first = args[1];
        std::size_t start = 0;
        while (start <= first.size()) {
            std::size_t end = start;
            while (end < first.size() && first[end] != ',' && !(is_option_char(first[end]) &&
                                                               as_option_follows(first, end)))
                ++end;
            std::string src = first.substr(start, end - start);
            for (const std::string& cand : {src, src + ".MAR", src + ".SRC"}) {
                std::string found = host::find_file(cand);
                if (found.empty()) continue;
                std::string abs_src = host::normalise(
                    host::is_absolute(found) ? found : host::join(host::current_directory(), found));
                if (abs_src == abs_log ||
                    abs_src == host::normalise(host::join(host::current_directory(),
                                                          host::find_file(log_name)))) {
                    bad = log_name;
                    return 20;
                }
            }
            if (end >= first.size() || first[end] != ',') break;
            start = end + 1;
        }
    }
    // The log opens before the options are parsed, so their error messages reach it too.
    as.opt.log_name = log_name;
    if (!as_log_open(as, log_name)) {
        bad = log_name;
        return 20;
    }
    return 0;
}

// Builds YYMMDDhhmmss by picking characters from the fixed columns of the time text: the sample
// below gives 700101000000.
void make_time_stamp(AsRun& as)
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string t = host::time_text(host::stamp_parts());   // "Thu Jan  1 00:00:00 1970"
    int month = 1;
    for (int i = 0; i < 12; ++i)
        if (t.compare(4, 3, months[i]) == 0) month = i + 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%c%02d%c%c%c%c%c%c%c%c", t[22], t[23], month, t[8], t[9],
                  t[11], t[12], t[14], t[15], t[17], t[18]);
    std::string stamp = buf;
    // A one-digit day is padded with a blank in the time text, so the first of January becomes
    // 0101 only after this step.
    for (char& c : stamp)
        if (c == ' ') c = '0';
    as.opt.time_stamp = stamp;
}

} // namespace

// Keywords may be shortened to any prefix of at least min characters. The first matching row wins,
// so table order decides between keywords with a common prefix. A row with min 0 ends the table,
// and 0 means not found. token must already be in the table's letter case.
int as_find_keyword(const OptionRow* table, std::string_view token)
{
    for (const OptionRow* r = table; r->min != 0; ++r) {
        std::size_t full = std::strlen(r->keyword);
        if (token.size() < r->min || token.size() > full) continue;
        if (std::string_view(r->keyword).substr(0, token.size()) == token) return r->code;
    }
    return 0;
}

// Tells an option from a / or - inside a name by looking the following word up in kOptionTable. In
// run-log/a.src the word LOG matches, but a / follows it and A.SRC is no keyword, so the - belongs
// to the name.
bool as_option_follows(std::string_view text, std::size_t pos)
{
    if (pos >= text.size() || !is_option_char(text[pos])) return false;
    std::string word = keyword_after(text, pos);
    if (as_find_keyword(kOptionTable, word) == 0) return false;
    // A keyword that a "/" follows is a directory ("run-log/a.src",
    // "/list/a.src") unless another option follows it ("/DEBUG/LIST").
    std::size_t end = pos + 1 + word.size();
    return end >= text.size() || text[end] != '/' || as_option_follows(text, end);
}

// Works in a fixed order: the option file is expanded first, so a LOG option inside it is found;
// then LOG options are removed and the log is opened; last, the remaining text is parsed from left
// to right. Errors end the run, so a return means that at least one source and the time stamp are
// set.
void as_command_line(AsRun& as, int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    std::puts(kBanner);
    std::fflush(stdout);

    int r = as_subcommand_file(as, args);
    if (r) {
        std::string name;
        if (r == 20 && !args.empty()) {
            std::string& last = args.back();
            std::size_t eq = last.rfind('=');
            name = eq == std::string::npos ? "" : last.substr(eq + 1);
        }
        fail(as, r, name);
    }
    std::string bad;
    r = as_log_file(as, args, bad);
    if (r) fail(as, r, bad);
    if (args.size() < 2) fail(as, 10);

    Scan s{args};
    for (s.arg = 1; s.arg < args.size(); ++s.arg) {
        std::string& t = s.text();
        s.pos = 0;
        // True at the start of an argument and after an option. There a - starts an option even
        // when no keyword matches, so a mistyped keyword is refused by as_option instead of being
        // read as a name.
        bool at_option_position = true;
        while (s.pos < t.size()) {
            unsigned char c = static_cast<unsigned char>(t[s.pos]);
            // Bytes of 128 or more belong to a name when they are valid UTF-8
            // ("ü.src"); any other such byte is refused.
            bool multibyte = c >= 128 && host::valid_utf8(std::string_view(t).substr(s.pos));
            // A blank, a control character or byte 127 ends the reading of this argument; the next
            // argument is still parsed.
            if (c < 33 || (c > 126 && !multibyte)) {
                if (c >= 128) fail(as, 30);
                break;
            }
            bool option = false;
            if (c == '-') option = at_option_position || as_option_follows(t, s.pos);
            else if (c == '/') option = as_option_follows(t, s.pos);
            if (option) {
                if (!s.source_taken) fail(as, 10);
                ++s.pos;
                s.option_seen = true;
                int code = as_option(as, s);
                // Codes 21 and 22 tell which output name to print with message 20. The other
                // non-zero codes that as_option returns all end in message 30, whatever their
                // value.
                if (code == 21) fail(as, 20, as.opt.object_name);
                if (code == 22) fail(as, 20, as.opt.listing_name);
                if (code == 26) fail(as, 40);
                if (code) fail(as, 30);
                at_option_position = true;
                continue;
            }
            at_option_position = false;
            // Source names stand only in the first argument and before any option; a name after an
            // option, or in a later argument, gives message 30.
            if (s.arg != 1 || s.option_seen) fail(as, 30);
            if (s.source_taken) {
                if (c != ',') fail(as, 30);
                ++s.pos;
            }
            std::string name;
            int code = as_source_names(as, s, name);
            if (code == 1 || code == 2) fail(as, 20, name);
            if (code == 3) fail(as, 40);
            if (code == 4) fail(as, 30);
            if (code == 5) fail(as, 20, name + ".mar OR " + name + ".src");
            s.source_taken = true;
        }
    }
    if (as.opt.sources.empty()) fail(as, 10);
    make_time_stamp(as);
}

// Default names keep the directory and stem of the first source: src/a.mar gives src/a.OBJ.
// Scratch names hold the last five digits of the process id, so 123456 gives B23456.TMP. Any other
// kind gives an empty name.
std::string as_output_name(AsRun& as, int kind)
{
    switch (kind) {
    case 1: return as.opt.first_base + ".OBJ";
    case 2: return as.opt.first_base + ".LIS";
    case 4: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "B%05d.TMP", host::process_id() % 100000);
        return buf;
    }
    default: return "";
    }
}

// Derived switches: an option given on the command line, else the setting
// the source made by a directive.
bool as_object_wanted(AsRun& as)
{
    // Object output is on by default: only NOOBJECT or, with neither option given, a source
    // setting of 2 turns it off.
    if (as.opt.object == 1) return true;
    if (as.opt.object == 2) return false;
    return as.status.src_object != 2;
}

// Debug output depends on the object file and is off unless asked for: an option decides first,
// then a source setting of 1.
bool as_debug_wanted(AsRun& as)
{
    if (!as_object_wanted(as)) return false;
    if (as.opt.debug == 1) return true;
    if (as.opt.debug == 2) return false;
    return as.status.src_debug == 1;
}

bool as_listing_wanted(AsRun& as)
{
    if (as.opt.listing == 1) return true;
    if (as.opt.listing == 2) return false;
    return as.status.src_list == 1;
}

// Needs listing off and a file name; as_listing_wanted is false in that state, so the two kinds
// never apply together.
bool as_listing_errors_only(AsRun& as)
{
    return as.opt.listing == 2 && !as.opt.listing_name.empty();
}

// Part of the listing, so without one it is off even when the option asks for it. With a listing,
// the option decides; if none was given it is on unless the source setting is 2.
bool as_xref_wanted(AsRun& as)
{
    if (!as_listing_wanted(as)) return false;
    if (as.opt.cross_reference == 1) return true;
    if (as.opt.cross_reference == 2) return false;
    return as.status.src_cref != 2;
}

// Follows the same rule as as_xref_wanted: it needs the listing, obeys the option first and is
// otherwise on unless the source setting is 2.
bool as_section_list_wanted(AsRun& as)
{
    if (!as_listing_wanted(as)) return false;
    if (as.opt.section_list == 1) return true;
    if (as.opt.section_list == 2) return false;
    return as.status.src_section != 2;
}
