// The qzcc command line: the option table with its abbreviation rule, the
// option handlers and their sub-keyword tables, the file operands, and the
// fix-up that settles option interplay and output names.
#include "driver/driver.h"

#include "host/host.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

const cc_keyword cc_option_table[] = {
    {2, 4, "optimize"}, {2, 4, "frame"},    {4, 6, "noframe"},  {1, 4, "list"},
    {3, 6, "nolist"},   {3, 4, "debug"},    {5, 6, "nodebug"},  {5, 5, "extra"},
    {2, 3, "cpu"},      {1, 4, "include"},  {2, 4, "speed"},    {3, 4, "indirect"},
    {4, 4, "abs8"},     {5, 5, "abs16"},    {1, 4, "byteenum"}, {2, 4, "case"},
    {2, 4, "eepmov"},   {1, 4, "regexpansion"}, {3, 6, "noregexpansion"}, {2, 3, "log"},
    {0, 0, nullptr},
};

namespace {

// The values are row numbers of cc_option_table, so a new option must go into both at the same
// place, and into kTwiceSlot as well.
enum Row {
    kOptimize, kFrame, kNoframe, kList, kNolist, kDebug, kNodebug, kExtra, kCpu, kInclude,
    kSpeed, kIndirect, kAbs8, kAbs16, kByteenum, kCase, kEepmov, kRegexp, kNoregexp, kLog,
    kRows
};

// Rows that are each other's opposites share a slot.
constexpr int kTwiceSlot[kRows] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 13, 14};
// One more than the highest slot number above; it sizes the used array in cc_parse_options.
constexpr int kSlots = 15;

// The row number is used directly as index into rec.extra, so the order must stay that of
// cc_extra_letter.
const cc_keyword kExtraLetters[] = {{1, 1, "c"}, {1, 1, "f"}, {1, 1, "b"}, {1, 1, "p"},
                                    {1, 1, "a"}, {1, 1, "m"}, {0, 0, nullptr}};
// Row n is described by entry n of kCpuModeValues. "v10" passes over the first two rows, which
// need four characters, and matches the third; "v10e" is too long for that one and goes on to its
// own row.
const cc_keyword kCpuModes[] = {
    {4, 4, "v10stk"}, {4, 4, "v10reg"}, {3, 3, "v10"},   {5, 5, "v20xn"}, {5, 5, "v20xa"},
    {5, 5, "v480n"},  {5, 5, "v480a"},  {4, 4, "v10e"},  {5, 5, "v400n"}, {5, 5, "v400a"},
    {0, 0, nullptr},
};
// CPU code and default width code per mode row; code 0 refuses the mode.
struct CpuMode {
    std::uint8_t code, width;
    bool takes_width;
    int max_width_row;  // highest row of the width table it accepts
};
// For example v20xa has code 3, starts with width code 2 (":24") and accepts rows 0 and 1 of
// kWidths, ":20" and ":24". v480a starts with 4 (":32") and accepts all four rows.
constexpr CpuMode kCpuModeValues[] = {
    {0, 0, false, -1}, {1, 0, false, -1}, {1, 0, false, -1}, {2, 0, false, -1}, {3, 2, true, 1},
    {4, 0, false, -1}, {5, 4, true, 3},   {1, 0, false, -1}, {6, 0, false, -1}, {7, 4, true, 3},
};
// The width code stored in the record is the row plus one: "24" is row 1 and gives 2.
const cc_keyword kWidths[] = {{2, 2, "20"}, {2, 2, "24"}, {2, 2, "28"}, {2, 2, "32"}, {0, 0, nullptr}};
// The rows run parallel to kSpeedBits. Shift, switch and struct need two characters, because "s"
// alone would not tell them apart.
const cc_keyword kSpeedItems[] = {{1, 4, "register"}, {2, 4, "shift"}, {1, 4, "loop"},
                                  {2, 4, "switch"},   {1, 4, "inline"}, {2, 4, "struct"},
                                  {0, 0, nullptr}};
constexpr std::uint16_t kSpeedBits[] = {cc_speed_register, cc_speed_shift, cc_speed_loop,
                                        cc_speed_switch, cc_speed_inline, cc_speed_struct};
const cc_keyword kCaseForms[] = {{1, 4, "ifthen"}, {1, 4, "table"}, {0, 0, nullptr}};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Length of the text from `p` up to the next blank, "=" or end.
std::size_t param_length(const std::string& s, std::size_t p) {
    std::size_t e = p;
    while (e < s.size() && !is_blank(s[e]) && s[e] != '=') ++e;
    return e - p;
}
// Unlike param_length this also runs over "=", so a file name may contain one.
std::size_t to_blank(const std::string& s, std::size_t p) {
    std::size_t e = p;
    while (e < s.size() && !is_blank(s[e])) ++e;
    return e - p;
}

// A fatal 3305 naming the text at `p`.
int invalid(cc_state& st, std::size_t p, std::size_t n = 0) {
    // A caller that has no length passes 0, and the text up to the next blank or "=" is named. For
    // "-cpu" with nothing behind it the cursor stands on a blank, so the text is taken from
    // option_pos and the message shows "cpu".
    if (n == 0) n = param_length(st.line, p);
    if (n == 0 && (p >= st.line.size() || is_blank(st.line[p]))) {
        // Nothing at the cursor: name the option itself.
        p = st.option_pos;
        n = param_length(st.line, p);
    }
    // Reached with 0 when the cursor stands on a "=": "-cpu==" names the second "=".
    if (n == 0) n = 1;
    // The cursor may lie behind the end of the line, where substr would throw; min turns that into
    // an empty text.
    cc_message(st, 3305, n, std::string_view(st.line).substr(std::min(p, st.line.size())));
    return 4;
}

// A sub-keyword at `p`: row, or -1. `len` receives the typed length.
int sub_keyword(const cc_state& st, std::size_t p, const cc_keyword* table, std::size_t* len) {
    // The word ends at the first character that is neither letter nor digit, so ",", ")", ":" and
    // "=" need no special care. The length is set even when no row matches, so that the caller can
    // name the rejected word.
    std::size_t e = p;
    while (e < st.line.size() && is_word_char(st.line[e])) ++e;
    *len = e - p;
    if (*len == 0) return -1;
    return cc_match_keyword(std::string_view(st.line).substr(p, *len), table, nullptr);
}

// Walks a value list "item" or "(item,item,...)"; `item` parses one item at
// the cursor and returns 0, or 4 after a message. `p` ends behind the list.
template <class F>
int parse_list(cc_state& st, std::size_t& p, F item) {
    // The parentheses are optional: "a,b" and "(a,b)" read the same.
    bool paren = p < st.line.size() && st.line[p] == '(';
    if (paren) ++p;
    for (;;) {
        // The item must leave the cursor right behind what it took, as the next character decides
        // whether the list goes on. After a comma another item is required: "-speed=loop," fails
        // because the item handler finds no word there.
        if (item(p) != 0) return 4;
        if (p < st.line.size() && st.line[p] == ',') {
            ++p;
            continue;
        }
        break;
    }
    if (paren) {
        // An opened list must be closed, and a ")" without its "(" is refused too, so "(loop" and
        // "loop)" are both errors.
        if (p >= st.line.size() || st.line[p] != ')') return invalid(st, p);
        ++p;
    } else if (p < st.line.size() && st.line[p] == ')') {
        return invalid(st, p);
    }
    return 0;
}

// The cursor moves only on success, so after a failure it still marks the place where "=" was
// expected.
bool require_equals(cc_state& st, std::size_t& p) {
    if (p < st.line.size() && st.line[p] == '=') {
        ++p;
        return true;
    }
    return false;
}

// The handlers: each parses the text behind the keyword from `p` and
// moves `p` behind what it consumed.
int handle(cc_state& st, int row, std::size_t& p, cc_options& rec) {
    std::string& s = st.line;
    switch (row) {
    case kOptimize: {
        if (!require_equals(st, p)) return invalid(st, p);
        // The value is a single 0 or 1 with a blank or the end behind it, so "2" and "10" are both
        // refused.
        if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p])) ||
            (p + 1 < s.size() && !is_blank(s[p + 1])) || (s[p] != '0' && s[p] != '1'))
            return invalid(st, p);
        rec.optimize = static_cast<std::uint8_t>(s[p] - '0');
        ++p;
        return 0;
    }
    case kFrame: rec.frame = 1; return 0;
    case kNoframe: rec.frame = 0; return 0;
    case kList:
        // LIST takes no value: the listing name always follows the source.
        if (p < s.size() && s[p] == '=') return invalid(st, p + 1, to_blank(s, p + 1));
        rec.output |= cc_out_listing;
        return 0;
    case kNolist:
        rec.output &= static_cast<std::uint8_t>(~cc_out_listing);
        // The name goes with the flag, because cc_fix_options checks the length and clashes of a
        // listing name whenever one is set.
        rec.listing_name.clear();
        return 0;
    case kDebug: rec.debug = 1; return 0;
    case kNodebug: rec.debug = 0; return 0;
    case kExtra: {
        if (!require_equals(st, p)) return invalid(st, p);
        // A new EXTRA replaces the earlier one whole, including letters inherited from the global
        // record: "-extra=f=1" followed by "-extra=m=2" leaves only m.
        for (int i = 0; i < cc_extra_letters; ++i) {
            rec.extra[i].clear();
            rec.extra_given[i] = false;
        }
        return parse_list(st, p, [&](std::size_t& q) {
            std::size_t len = 0;
            int letter = sub_keyword(st, q, kExtraLetters, &len);
            if (letter < 0 || len != 1) return invalid(st, q);
            q += len;
            rec.extra_given[letter] = true;
            if (q < s.size() && s[q] == '=') {
                ++q;
                std::string value;
                while (q < s.size() && is_word_char(s[q])) {
                    // Characters past the eighth are read but not kept, so the value fits a 32-bit
                    // word: "123456789" is stored as "12345678".
                    if (value.size() < 8) value += s[q];
                    ++q;
                }
                rec.extra[letter] = value;
            }
            return 0;
        });
    }
    case kCpu: {
        if (!require_equals(st, p)) return invalid(st, p);
        std::size_t len = 0;
        int mode = sub_keyword(st, p, kCpuModes, &len);
        // Code 0 marks a name that the table knows but the driver refuses, here v10stk.
        if (mode < 0 || kCpuModeValues[mode].code == 0) return invalid(st, p, len);
        const CpuMode& m = kCpuModeValues[mode];
        // Kept for the width check below, so that the message names the whole mode: "v10:24" is
        // reported as such and not as "24".
        std::size_t at = p;
        p += len;
        rec.cpu = m.code;
        rec.width = m.width;
        if (p < s.size() && s[p] == ':') {
            ++p;
            int w = sub_keyword(st, p, kWidths, &len);
            if (!m.takes_width || w < 0 || w > m.max_width_row) return invalid(st, at);
            rec.width = static_cast<std::uint8_t>(w + 1);
            p += len;
        }
        return 0;
    }
    case kInclude: {
        if (!require_equals(st, p)) return invalid(st, p);
        return parse_list(st, p, [&](std::size_t& q) {
            // A directory ends at a comma, ")" or blank and so cannot contain one of them, with or
            // without parentheses around the list.
            std::size_t e = q;
            while (e < s.size() && s[e] != ',' && s[e] != ')' && !is_blank(s[e])) ++e;
            std::string dir = s.substr(q, e - q);
            // Bytes of 128 or more are taken only as parts of valid UTF-8.
            if (dir.empty() || !host::valid_utf8(dir)) return invalid(st, q, e > q ? e - q : 1);
            // Directories add up: a file's own come behind those copied from the global record,
            // and repeating the option extends the list.
            rec.includes.push_back(dir);
            q = e;
            return 0;
        });
    }
    case kSpeed: {
        // Without a list all six bits are set, and speed_nolist remembers that the items were not
        // asked for by name. cc_fix_options then drops loop and inline silently at level 0, where
        // items named in a list would bring a warning.
        if (p >= s.size() || s[p] != '=') {
            rec.speed = 0x3F;
            rec.speed_nolist = 1;
            return 0;
        }
        ++p;
        rec.speed_nolist = 0;
        // Catches repeats inside this list only; a repeated item warns and has no further effect.
        bool seen[6] = {};
        return parse_list(st, p, [&](std::size_t& q) {
            std::size_t len = 0;
            int item = sub_keyword(st, q, kSpeedItems, &len);
            if (item < 0) return invalid(st, q, len);
            if (seen[item]) cc_message(st, 1300);
            seen[item] = true;
            // Added to the bits already there, so a file's list extends the global one. Global
            // "loop" and a file's "shift" give 0x04 | 0x02 = 0x06.
            rec.speed |= kSpeedBits[item];
            q += len;
            return 0;
        });
    }
    case kIndirect: rec.indirect = 1; return 0;
    case kAbs8:
        rec.abs8 = 1;
        // The two options exclude each other, so each clears the other's field and the later one
        // wins.
        rec.abs16 = 0;
        return 0;
    case kAbs16:
        rec.abs16 = 1;
        rec.abs8 = 0;
        return 0;
    case kByteenum: rec.byte_enum = 1; return 0;
    case kCase: {
        if (!require_equals(st, p)) return invalid(st, p);
        // A list is accepted, but the record holds one form, so the last item counts:
        // "(ifthen,table)" leaves 2.
        return parse_list(st, p, [&](std::size_t& q) {
            std::size_t len = 0;
            int form = sub_keyword(st, q, kCaseForms, &len);
            if (form < 0) return invalid(st, q, len);
            rec.case_form = static_cast<std::uint8_t>(form + 1);
            q += len;
            return 0;
        });
    }
    case kEepmov: rec.eepmov = 1; return 0;
    case kRegexp: rec.regexp = 1; return 0;
    case kNoregexp: rec.regexp = 0; return 0;
    case kLog: {
        if (!require_equals(st, p)) return invalid(st, p);
        // The name runs to the next blank, so commas, parentheses and "=" belong to it. At most
        // 128 characters are accepted.
        std::size_t n = to_blank(s, p);
        std::string name = s.substr(p, n);
        std::string file_part = host::base_part(name);
        // The same rules as for a source operand, but no ".C" is added.
        if (n == 0 || file_part.empty() || file_part[0] == '.' || n > 128) return invalid(st, p, n);
        rec.log_name = name;
        rec.log_on = 1;
        p += n;
        return 0;
    }
    default:
        return invalid(st, p);
    }
}

// True when an option introduced by "/" stands at `p` (the character after
// the "/"): the text up to "=", "(", ",", "-", "/", a blank or the end is a
// keyword of the option table.
bool slash_option(const cc_state& st, std::size_t p) {
    // A "/" may also begin a path, so the word behind it has to match an option: "/debug" is one,
    // while "/tmp/a.c" gives "tmp", which matches no row, and stays an operand.
    std::size_t e = p;
    while (e < st.line.size() && !is_blank(st.line[e]) && st.line[e] != '=' && st.line[e] != '(' &&
           st.line[e] != ',' && st.line[e] != '-' && st.line[e] != '/')
        ++e;
    if (e == p) return false;
    // cc_match_keyword would stop at the first other character and match the part before it. This
    // check keeps "/list.c" an operand, where "list" alone would match.
    for (std::size_t i = p; i < e; ++i)
        if (!is_word_char(st.line[i])) return false;
    return cc_match_keyword(std::string_view(st.line).substr(p, e - p), cc_option_table, nullptr) >= 0;
}

// Creates the log file of a part and writes the banner into it. The new
// log replaces an older one whole, under a temporary name first, so that a
// link at the name is replaced rather than written through; the driver and
// the passes then add their lines to its end.
int open_log(cc_state& st, const cc_options& rec, std::size_t name_pos) {
    host::OutputFile log;
    if (!log.open(rec.log_name, false)) {
        cc_message(st, 3305, rec.log_name.size(), rec.log_name);
        (void)name_pos;
        return 4;
    }
    std::string banner = std::string(cc_banner) + "\n\n";
    if (!log.write(banner) || !log.commit()) {
        cc_message(st, 3301);
        return 4;
    }
    return 0;
}

// The old extension is replaced, or the new one added if there is none: "prog.C" with "obj" gives
// "prog.obj", and so does "prog".
std::string replace_extension(const std::string& name, const char* ext) {
    std::size_t dot = host::extension_pos(name);
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    return stem + "." + ext;
}

// Upper and lower case count as equal, so names that differ only in case are treated as one file.
bool same_file_part(const std::string& a, const std::string& b) {
    std::string x = host::base_part(a), y = host::base_part(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

} // namespace

// Returns the first row that fits, so the order of a table decides between keywords with a common
// beginning. typed_length is set even without a match, and a text that does not start with a
// letter or digit gives length 0 and -1.
int cc_match_keyword(std::string_view text, const cc_keyword* table, std::size_t* typed_length) {
    std::string typed;
    for (char c : text) {
        if (!is_word_char(c)) break;
        typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (typed_length) *typed_length = typed.size();
    std::size_t n = typed.size();
    if (n == 0) return -1;
    for (int row = 0; table[row].keyword; ++row) {
        const cc_keyword& k = table[row];
        std::size_t sig = k.significant;
        // The number of characters to compare. With more than three significant characters,
        // whatever is typed beyond them is ignored: "optimise" is cut to "opti" and matches
        // optimize. With three or fewer the whole word counts, so "cpux" has length 4 against a
        // limit of 3 and fails. The minimum settles short forms: "in" means include, since
        // indirect needs three characters.
        std::size_t l = (sig > 3 && sig < n) ? sig : n;
        if (l < k.minimum || l > sig) continue;
        std::string_view kw(k.keyword);
        if (kw.size() < l) continue;
        if (kw.substr(0, l) == std::string_view(typed).substr(0, l)) return row;
    }
    return -1;
}

// The message flags and the trace word are not touched here; they keep their values from before
// the call.
void cc_begin(cc_state& st, const std::vector<std::string>& args) {
    st.line.clear();
    for (const std::string& a : args) {
        st.line += a;
        // The blank separates the arguments again for the parser, so an argument that contains a
        // blank itself is read as several words.
        st.line += ' ';
    }
    st.pos = 0;
    st.first_option = true;
    st.global = cc_options();
    st.operands = 0;
}

int cc_parse_options(cc_state& st, int mode, cc_options& rec) {
    std::string& s = st.line;
    // Covers this call only: an option given globally and again behind a file brings no warning,
    // but LIST and NOLIST in the same part share a slot and do.
    bool used[kSlots] = {};
    bool log_set = false;
    std::size_t log_pos = 0;
    for (;;) {
        std::size_t before = st.pos;
        while (st.pos < s.size() && is_blank(s[st.pos])) ++st.pos;
        if (st.pos >= s.size()) break;
        char c = s[st.pos];
        bool option = c == '-' || (c == '/' && slash_option(st, st.pos + 1));
        if (!option) break;  // the next operand
        if (!st.first_option && st.pos == before && before > 0 && !is_blank(s[before - 1]))
            return invalid(st, st.pos);
        st.first_option = false;
        // Blanks may stand between "-" and the keyword, as in "- debug". Behind "/" they may not,
        // because slash_option needs the word right there.
        std::size_t p = st.pos + 1;
        while (p < s.size() && is_blank(s[p])) ++p;
        std::size_t typed = 0;
        int row = cc_match_keyword(std::string_view(s).substr(p), cc_option_table, &typed);
        if (row < 0) return invalid(st, p, typed ? typed : 0);
        // Only a warning: the option is still handled, so of LIST and NOLIST the later one takes
        // effect.
        if (used[kTwiceSlot[row]]) cc_message(st, 1300);
        used[kTwiceSlot[row]] = true;
        std::size_t keyword_pos = p;
        // Set before the handler runs, since invalid falls back to this position when nothing
        // follows the keyword.
        st.option_pos = p;
        p += typed;
        if (handle(st, row, p, rec) != 0) return 4;
        if (row == kLog) {
            log_set = true;
            log_pos = keyword_pos;
        }
        // Behind the option: a blank or the end.
        if (p < s.size() && !is_blank(s[p])) return invalid(st, p, to_blank(s, p));
        st.pos = p;
    }
    (void)mode;
    // A LOG option creates its file once the part is read, so that a LOG
    // replaced by a later one creates nothing.
    if (log_set && open_log(st, rec, log_pos) != 0) return 4;
    return 0;
}

int cc_parse_file_operand(cc_state& st, cc_options& rec) {
    std::string& s = st.line;
    while (st.pos < s.size() && is_blank(s[st.pos])) ++st.pos;
    if (st.pos >= s.size()) {
        // Reached when an operand is wanted but only blanks are left, for example after options
        // without a file name.
        cc_message(st, 3025);
        return 4;
    }
    std::size_t n = to_blank(s, st.pos);
    std::string name = s.substr(st.pos, n);
    std::string file_part = host::base_part(name);
    // The limit applies to the name as typed; cc_fix_options checks it again after ".C" has been
    // added.
    if (file_part.empty() || file_part[0] == '.' || name.size() > 128) return invalid(st, st.pos, n);
    // Kept for cc_fix_options, whose name checks report this operand.
    st.source_pos = st.pos;
    st.pos += n;
    // A name ending in ".c" or ".C" stays as typed. Another extension does not count: "prog.txt"
    // becomes "prog.txt.C".
    bool has_c = name.size() >= 2 && name[name.size() - 2] == '.' &&
                 (name.back() == 'c' || name.back() == 'C');
    if (!has_c) name += ".C";
    rec.source = name;
    ++st.operands;
    if (cc_parse_options(st, 1, rec) != 0) return 4;
    while (st.pos < s.size() && is_blank(s[st.pos])) ++st.pos;
    return st.pos >= s.size() ? 1 : 0;
}

// The order of the steps matters. The frame check sees the optimize level as it was given, before
// a run without object output sets it to 1; the SPEED step depends on the settled level, and the
// name checks need the derived names.
int cc_fix_options(cc_state& st, cc_options& rec) {
    // 1. A frame request against the optimize level.
    if ((rec.frame == 1 && rec.optimize == 1) || (rec.frame == 0 && rec.optimize == 0)) cc_message(st, 1302);
    // 2, 3. Output names and sections.
    if (rec.output & cc_out_object) {
        const char* ext = rec.assembly ? "src" : "obj";
        // A missing name is derived from the source, and one without an extension gets it added,
        // so "prog.C" leads to "prog.obj", or to "prog.src" with assembly output.
        if (rec.output_name.empty())
            rec.output_name = replace_extension(rec.source, ext);
        else if (host::extension_pos(rec.output_name) == std::string::npos)
            rec.output_name += std::string(".") + ext;
        if (rec.assembly && (rec.list_items & 0x04)) {
            rec.list_items &= static_cast<std::uint8_t>(~0x04);
            cc_message(st, 1305);
        }
        static const char* const kDefaults[4] = {"P", "C", "D", "B"};
        for (int i = 0; i < 4; ++i)
            if (rec.sections[i].empty()) rec.sections[i] = kDefaults[i];
    } else {
        // Without object output the settings that concern it go back to neutral values. Level 1
        // also makes the SPEED step below do nothing, and the listing items 0x04 and 0x10 go
        // without a warning.
        rec.optimize = 1;
        rec.assembly = 0;
        rec.debug = 0;
        rec.list_items &= static_cast<std::uint8_t>(~0x14);
        for (std::string& sec : rec.sections) sec.clear();
    }
    // 4. The listing name.
    if (rec.output & cc_out_listing) {
        // Item 0x02 counts only together with 0x01. show_bits lets 0x02 win over 0x01, so a lone
        // 0x02 has to be removed here.
        if (!(rec.list_items & 0x01)) rec.list_items &= static_cast<std::uint8_t>(~0x02);
        if (rec.listing_name.empty())
            rec.listing_name = replace_extension(rec.source, "lst");
        else if (host::extension_pos(rec.listing_name) == std::string::npos)
            rec.listing_name += ".lst";
    }
    // 5. SPEED items that need the optimizer.
    if (rec.optimize == 0) {
        if (rec.speed_nolist) {
            rec.speed &= static_cast<std::uint16_t>(~(cc_speed_loop | cc_speed_inline));
        } else {
            if (rec.speed & cc_speed_loop) {
                rec.speed &= static_cast<std::uint16_t>(~cc_speed_loop);
                cc_message(st, 1308);
            }
            if (rec.speed & cc_speed_inline) {
                rec.speed &= static_cast<std::uint16_t>(~cc_speed_inline);
                cc_message(st, 1306);
            }
        }
    }
    // The driver's own trace word.
    st.trace = 0;
    // The word starts from 0 for each record, so a file without the letter c does not inherit the
    // bits of the one before. The text is hex: "A" sets 0x02 and 0x08, the dump and the message
    // prefix.
    if (!rec.extra[cc_x_c].empty()) st.trace = static_cast<std::uint32_t>(std::strtoul(rec.extra[cc_x_c].c_str(), nullptr, 16));
    // Names too long, or clashing.
    for (const std::string* n : {&rec.source, &rec.output_name, &rec.listing_name})
        if (n->size() > 128) return invalid(st, st.source_pos, to_blank(st.line, st.source_pos));
    // An output under the source's name could overwrite it, and two outputs of one name could
    // overwrite each other. Directories are left out of the comparison, so a different directory
    // does not avoid the clash.
    if ((!rec.output_name.empty() && same_file_part(rec.source, rec.output_name)) ||
        (!rec.listing_name.empty() && same_file_part(rec.source, rec.listing_name)) ||
        (!rec.listing_name.empty() && !rec.output_name.empty() && same_file_part(rec.listing_name, rec.output_name)))
        return invalid(st, st.source_pos, to_blank(st.line, st.source_pos));
    return 0;
}

// The null pointer marks the end and must stay last; each string brings its own line break.
const char* const cc_usage[] = {
    "Usage:      qzcc [<option> ...] <operand>[ <operand>]...\n",
    "<operand>:  <file-name>[ <option> ...]\n",
    "\n",
    "<option>                       <explanation>                     <default>\n",
    "-ABS8                          8bit absolute data access          None\n",
    "-ABS16                         16bit absolute data access         None\n",
    "-BYTEENUM                      1byte enum data support            None\n",
    "-CASE=<suboption>              specify switch statement code      None\n",
    "   <suboption>:\n",
    "      IFTHEN|                  ifthen format \n",
    "      TABLE                    table format \n",
    "-CPU=<mode>                    specify the cpu mode               None\n",
    "   <mode>:\n",
    "      V10|                     Q5/V10  \n",
    "      V10E|                    Q5/V10E \n",
    "      V20XN|                   Q5/V20X (normal)\n",
    "      V20XA|                   Q5/V20X (advanced)\n",
    "      V20XA:20|                Q5/V20X (advanced):max memory=1M \n",
    "      V20XA:24|                Q5/V20X (advanced):max memory=16M \n",
    "      V400N|                   Q5P/V400 (normal)\n",
    "      V400A|                   Q5P/V400 (advanced)\n",
    "      V400A:20|                Q5P/V400 (advanced):max memory=1M \n",
    "      V400A:24|                Q5P/V400 (advanced):max memory=16M \n",
    "      V400A:28|                Q5P/V400 (advanced):max memory=256M \n",
    "      V400A:32|                Q5P/V400 (advanced):max memory=4G \n",
    "      V480N|                   Q5P/V480 (normal)\n",
    "      V480A|                   Q5P/V480 (advanced)\n",
    "      V480A:20|                Q5P/V480 (advanced):max memory=1M \n",
    "      V480A:24|                Q5P/V480 (advanced):max memory=16M \n",
    "      V480A:28|                Q5P/V480 (advanced):max memory=256M \n",
    "      V480A:32                 Q5P/V480 (advanced):max memory=4G \n",
    "-DEBUG                         debug information output          -NODEBUG\n",
    "-NODEBUG                       debug information not output\n",
    "-EEPMOV                        EEPMOV instruction support         None\n",
    "-INCLUDE=<directory>,...       specify directory names           -INCLUDE=QZCC\n",
    "-INDIRECT                      function call @@8                  None\n",
    "-LIST[=<list-file-name>]       specify a listing file            -NOLIST\n",
    "-NOLIST                        not create a listing file\n",
    "-OPTIMIZE=<level>              optimization level                -OPTIMIZE=1\n",
    "   <level>:\n",
    "      0|                       not perform optimization\n",
    "      1                        perform optimization\n",
    "-REGEXPANSION                  register variables expansion      -REGEXPANSION\n",
    "-NOREGEXPANSION                register variables not expansion\n",
    "-SPEED[=<suboption>,...]       optimization for speed             None\n",
    "   <suboption>:\n",
    "      REGISTER|                register save/load code\n",
    "      SHIFT|                   shift instruction code\n",
    "      LOOP|                    loop statement code\n",
    "      SWITCH|                  switch statement code\n",
    "      INLINE|                  function inline code\n",
    "      STRUCT                   struct/double assign code\n",
    nullptr,
};
