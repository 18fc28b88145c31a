// Statement keywords, statement splitting and the
// dispatcher that hands each preprocessor statement to its handler.
#include <algorithm>
#include <array>
#include <cstring>

#include "assembler/core/name_index.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

namespace qzpp {

namespace {

// Keywords in name order.
const std::vector<PpKeyword> keyword_rows = {
    {"AELSE", 52},   {"AENDI", 53},  {"AENDR", 85},  {"AENDW", 86},
    {"AIF", 51},     {"ALIMIT", 88}, {"AREPEAT", 83}, {"ASSIGNA", 64},
    {"ASSIGNC", 65}, {"AWHILE", 84}, {"BREAK", 80},  {"CASE", 74},
    {"CONTINUE", 79}, {"ELSE", 67},  {"ENDF", 72},   {"ENDI", 68},
    {"ENDM", 82},    {"ENDS", 76},   {"ENDW", 78},   {"EXITM", 81},
    {"FOR", 71},     {"FORU", 87},   {"IF", 66},     {"INCLUDE", 54},
    {"MACRO", 50},   {"OTHERS", 75}, {"REPEAT", 69}, {"SWITCH", 73},
    {"UNTIL", 70},   {"WHILE", 77},
};

// Control characters and 127 separate fields just as blanks do. The terminating zero is excluded
// so that loops skipping separators stop at the end of the line, and the unsigned cast keeps bytes
// from 128 up inside a field.
constexpr bool is_separator(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 1 && u <= 32) || u == 127;
}

// Characters inside a field: neither the end of the line, a separator nor
// the start of a comment.
constexpr auto kFieldChar = [] {
    // Entry 0 stays false because the loop starts at 1, so one lookup per character also stops the
    // scan at the end of the line.
    std::array<bool, 256> t{};
    for (int c = 1; c < 256; ++c) t[static_cast<std::size_t>(c)] = !is_separator(static_cast<char>(c)) && c != ';';
    return t;
}();

}  // namespace

void pp_init(PpState& pp, const PpHost& host) { pp.host = host; }

const std::vector<PpKeyword>& pp_keywords() { return keyword_rows; }

// The index is built from keyword_rows on the first call and kept. Callers take 0 to mean that the
// name is no keyword, so no row may use 0 as its id.
int pp_keyword_id(std::string_view name) {
    static const NameIndex<int> index = [] {
        NameIndex<int> t;
        for (const PpKeyword& k : keyword_rows) t.add(k.name, k.id);
        return t;
    }();
    return index.find(name, 0, true);
}

PpStatement pp_split_statement(const std::string& line) {
    PpStatement st;
    pp_split_statement_into(line, st);
    return st;
}

void pp_split_statement_into(const std::string& line, PpStatement& st) { pp_split_statement_into(line.c_str(), st); }

// Resets each field because records are reused from line to line. The line is copied first, and
// operand_pos is an offset into that copy. Example: "lab:  .for.w:8 (x)" gives label lab,
// operation .for.w:8, name FOR, size W, disp ":8" and operand_pos 15.
void pp_split_statement_into(const char* line, PpStatement& st) {
    st.line = line;
    st.label.clear();
    st.has_label = false;
    st.operation.clear();
    st.name.clear();
    st.size = 0;
    st.bad_size = false;
    st.disp.clear();
    st.operand_pos = 0;
    const char* base = st.line.c_str();
    const char* p = base;
    auto field_end = [](const char* q) {
        while (*q && !is_separator(*q) && *q != ';') ++q;
        return q;
    };
    bool first = true;
    while (true) {
        while (*p && is_separator(*p)) ++p;
        // A line with nothing but a label or a comment ends here, with an empty operation and
        // operand_pos 0.
        if (*p == 0 || *p == ';') return;
        const char* e = field_end(p);
        // The first field is a label if it starts in the first column or ends in a colon. The flag
        // first makes the next field the operation in any case, even if it ends in a colon too.
        if (first && !st.has_label && (p == base || e[-1] == ':')) {
            st.label.assign(p, e[-1] == ':' ? e - 1 : e);
            st.has_label = true;
            p = e;
            first = false;
            continue;
        }
        st.operation.assign(p, e);
        p = e;
        break;
    }
    while (*p && is_separator(*p)) ++p;
    st.operand_pos = static_cast<std::size_t>(p - base);

    // Name, size suffix and displacement suffix of the operation.
    const std::string& op = st.operation;
    std::size_t i = op[0] == '.' ? 1 : 0;
    // A colon ends the name only in operations that start with a dot; in others it stays part of
    // the name unless a dot came before it.
    const bool directive = i == 1;
    std::size_t j = i;
    while (j < op.size() && op[j] != '.' && !(directive && op[j] == ':')) ++j;
    st.name.assign(op, i, j - i);
    for (char& c : st.name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (j < op.size() && op[j] == '.') {
        std::size_t k = j + 1;
        while (k < op.size() && op[k] != ':' && op[k] != '.') ++k;
        // A size is exactly one letter. With an empty or longer suffix c becomes 0, which falls
        // through to bad_size. In .for.w:8, j is 4 and k is 6, so c is w and is stored as W.
        const char c = k == j + 2 ? op[j + 1] : 0;
        if (c == 'B' || c == 'W' || c == 'L' || c == 'b' || c == 'w' || c == 'l')
            st.size = static_cast<char>(c & ~0x20);
        else
            st.bad_size = true;
        j = k;
        if (j < op.size() && op[j] == '.') st.bad_size = true;
    }
    if (j < op.size() && op[j] == ':') st.disp.assign(op, j);
}

// Returns the operand field without its comment. Each quote flips the flag, so a doubled quote
// leaves the string and enters it again at once, and a semicolon inside a string is kept.
std::string operand_text(const PpStatement& st) {
    const char* p = st.line.c_str() + st.operand_pos;
    bool in_str = false;
    std::string out;
    for (; *p; ++p) {
        if (*p == '"') in_str = !in_str;
        if (*p == ';' && !in_str) break;
        out += *p;
    }
    return trim(out);
}

// ------------------------------------------------------------------ frames

int top_kind(const PpState& pp) {
    return pp.frames.empty() ? 0 : pp.frames.back().kind;
}

// Tells whether the top frame lies within a macro, looking outward past iterations to the first
// frame of another kind. The top itself is not examined: kinds 0, 1, 3, 3 give true, and 0, 1
// gives false. The size check also keeps size() - 1 from wrapping on an empty stack.
bool in_macro(const PpState& pp) {
    if (pp.frames.size() < 2) return false;
    for (std::size_t i = pp.frames.size() - 1; i-- > 0;) {
        if (pp.frames[i].kind == 3) continue;
        return pp.frames[i].kind == 1;
    }
    return false;
}

// Kind 0, used for includes, gets neither a host frame nor an indentation record. For the others
// the host comes first and the indentation second, and frame_pop undoes them in reverse.
void frame_push(PpState& pp, int kind, std::unique_ptr<MacroCall> m, std::unique_ptr<Iteration> it) {
    if (kind != 0 && pp.host.push_frame) pp.host.push_frame(kind);
    if (kind != 0) pp_indent_push(pp.input, true);
    Frame f;
    f.kind = kind;
    f.macro = std::move(m);
    f.iter = std::move(it);
    // cur_macro and cur_iter do not own anything. They are taken before the frame is moved into
    // the stack and stay valid, since the move hands over the unique_ptr but leaves the object
    // where it is.
    pp.cur_macro = kind == 1 ? f.macro.get() : nullptr;
    pp.cur_iter = kind == 3 ? f.iter.get() : nullptr;
    pp.frames.push_back(std::move(f));
}

void frame_pop(PpState& pp) {
    if (pp.frames.empty()) return;
    Frame& f = pp.frames.back();
    // Copied because f refers into the stack and dangles after pop_back.
    const int kind = f.kind;
    if (kind == 1) {
        // The release and the read of outer must come before pop_back, which destroys the call
        // object.
        macro_release(*f.macro);
        pp.cur_macro = f.macro->outer;
    }
    if (kind == 3) pp.cur_iter = nullptr;
    pp.frames.pop_back();
    if (kind != 0) pp_indent_pop(pp.input);
    if (kind != 0 && pp.host.pop_frame) pp.host.pop_frame();
    // If the uncovered frame is a macro or an iteration, its pointer takes precedence over the
    // value set above.
    if (!pp.frames.empty()) {
        Frame& t = pp.frames.back();
        if (t.kind == 1) pp.cur_macro = t.macro.get();
        if (t.kind == 3) pp.cur_iter = t.iter.get();
    }
}

// Gathers the values that pp_line_marks needs, so that it can work without the preprocessor state.
// Depths of a macro or include that is not there are given as 0.
PpLineMarkInput pp_line_mark_input(const PpState& pp) {
    PpLineMarkInput in;
    in.assembling = pp.assemble == 1;
    in.cond_depth = pp.cond_depth;
    in.macro_cond_depth = pp.cur_macro ? pp.cur_macro->cond_depth : 0;
    in.include_depth = static_cast<int>(pp.includes.size());
    in.include_cond_depth = pp.includes.empty() ? 0 : pp.includes.back().cond_depth;
    in.expansion = pp.macro_depth > 0 || pp.repeat_depth > 0 || pp.while_depth > 0;
    in.listing_class = pp.listing_class;
    return in;
}

int pp_listing_class(const PpState& pp) { return pp.listing_class; }

char pp_line_mark(const PpState& pp) {
    const bool assembling = pp.assemble == 1;
    switch (top_kind(pp)) {
    case 3:
        return assembling ? 'C' : ' ';
    case 1:
        if (!assembling) return ' ';
        // A conditional opened since the macro call marks the line C: with depth 1 at the call and
        // 2 now it is C, with 1 and 1 it is M. The include case below compares depths in the same
        // way.
        return pp.cur_macro && pp.cur_macro->cond_depth < pp.cond_depth ? 'C' : 'M';
    case 2:
        return 'S';
    default:
        if (pp.includes.empty()) return pp.cond_depth > 0 && assembling ? 'C' : ' ';
        if (!assembling) return ' ';
        return pp.includes.back().cond_depth >= pp.cond_depth ? 'I' : 'C';
    }
}

// ------------------------------------------------------------------ body text

void BodyText::add_line(const std::string& line) {
    // Lines lie back to back, each closed by a zero byte, which read_line takes as the end of a
    // line.
    bytes += line;
    bytes += '\0';
}

// Reads the line at pos, which serves as the cursor between calls. False means the end of the
// body.
bool BodyText::read_line(std::size_t& pos, std::string& line, bool sjis) const {
    line.clear();
    if (pos >= bytes.size()) return false;
    // Characters taken as they are: a tab and every other one from a blank
    // on, except those that end the body.
    auto plain = [sjis](unsigned char c) {
        return (c >= 32 || c == 9) && (sjis ? c != 253 && c != 254 : c != 127);
    };
    while (pos < bytes.size()) {
        // A run of them goes over at once.
        std::size_t run = pos;
        while (run < bytes.size() && plain(static_cast<unsigned char>(bytes[run]))) ++run;
        if (run > pos) {
            line.append(bytes, pos, run - pos);
            pos = run;
            if (pos >= bytes.size()) break;
        }
        const auto c = static_cast<unsigned char>(bytes[pos++]);
        if (c == 0) return true;
        // An end mark closes the whole body. Moving pos to the end makes further calls fail as
        // well, and what was gathered of the current line is not delivered as a line.
        if ((!sjis && c == 127) || (sjis && (c == 253 || c == 254))) {
            pos = bytes.size();
            return false;
        }
        // A control byte is a repeat count for the character before it: A followed by byte 3
        // yields AAAA. At the start of a line it repeats a blank. Since 9 is a tab, a run of nine
        // cannot be written as a single count.
        if (c >= 1 && c <= 31 && c != 9) {
            const char prev = line.empty() ? ' ' : line.back();
            line.append(c, prev);
            continue;
        }
        line += static_cast<char>(c);
    }
    // A last line without its zero byte still counts as a line.
    return true;
}

// ------------------------------------------------------------------ dispatch

void pp_dispatch_control(PpState& pp, int id, const PpStatement& st) {
    // Statements that may start an expansion keep their line for the
    // indentation of the expanded lines.
    if ((id >= 66 && id <= 80 && id != 73) || id == 83 || id == 84 || id == 87)
        pp_save_calling_line(pp.input, st.line.c_str(), st.has_label);
    // Where a stage is set here, it is set before the handler runs, so the handler can change it;
    // pp_include, for one, puts it back to 0 after opening a file. The conditional handlers choose
    // their own stage.
    switch (id) {
    case 50:
        pp.stage = 5;
        pp_macro_define(pp, st);
        break;
    case 51:
        pp_cond_if(pp, st);
        break;
    case 52:
        pp_cond_else(pp, st);
        break;
    case 53:
        pp_cond_end(pp, st);
        break;
    case 54:
        pp.stage = 5;
        pp_include(pp, st);
        break;
    case 64:
        pp.stage = 5;
        pp_assign_number(pp, st);
        break;
    case 65:
        pp.stage = 5;
        pp_assign_string(pp, st);
        break;
    case 81:
    case 82:
        pp_macro_exit(pp, id, st);
        break;
    case 83:
        pp.stage = 5;
        pp_repeat(pp, st);
        break;
    case 84:
        pp.stage = 5;
        pp_while(pp, st);
        break;
    case 85:
        pp_iteration_end(pp, 1, st);
        break;
    case 86:
        pp_iteration_end(pp, 0, st);
        break;
    case 88:
        pp.stage = 5;
        pp_limit(pp, st);
        break;
    default:
        // Ids that match no case and lie outside the structured range do nothing.
        if ((id >= 66 && id <= 80) || id == 87) {
            pp.stage = 9;
            pp_structured(pp, id, st);
        }
        break;
    }
}

namespace {

// The listing class of a line the preprocessor consumed, from the stage its
// handler left: structured statements and macro calls 3, preprocessor
// directives 2, conditional statements 3, a line at which assembly turned to
// skipping 0.
void finish_consumed_line(PpState& pp) {
    switch (pp.stage) {
    case 9: case 6: case 2: pp.listing_class = 3; break;
    case 5: pp.listing_class = 2; break;
    case 4: pp.listing_class = 0; break;
    default: break;
    }
    // Stage 15 is still there when an end closed a level and lines were skipped before it or still
    // are. The listing class then stays as it was.
    if (pp.stage == 15) pp.stage = 0;
    // Called last, when the listing class of the line is final.
    if (pp.host.line_consumed) pp.host.line_consumed();
}

}  // namespace

namespace {

// Where the statement split finds the operation field of a line; begin is
// null when the line has none.
struct OperationField {
    const char* begin = nullptr;
    const char* end = nullptr;
};

// Must split a line exactly as pp_split_statement_into does. If the two differed, the quick check
// in pp_process_line would judge another field than the one dispatched later.
OperationField find_operation(const char* base) {
    const char* p = base;
    bool first = true;
    while (true) {
        while (*p && is_separator(*p)) ++p;
        if (*p == 0 || *p == ';') return {};
        const char* e = p;
        while (kFieldChar[static_cast<unsigned char>(*e)]) ++e;
        if (first && (p == base || e[-1] == ':')) {
            p = e;
            first = false;
            continue;
        }
        return {p, e};
    }
}

}  // namespace

// True means the preprocessor used up the line or skipped it, false that the line is to be
// assembled.
bool pp_process_line(PpState& pp, const char* line) {
    const bool assembling = pp.assemble == 1;
    // Most lines are instructions and the assembler's own directives: they
    // are recognised from the operation name alone, without the whole
    // statement record.
    bool reserved_checked = false;
    if (assembling) {
        const OperationField op = find_operation(line);
        if (op.begin) {
            const bool directive = *op.begin == '.';
            const char* j = op.begin + (directive ? 1 : 0);
            const char* name_begin = j;
            while (j < op.end && *j != '.' && !(directive && *j == ':')) ++j;
            // The name in upper case, made in place (a line holds at most
            // 256 characters).
            char upper[kPpLineSize];
            std::size_t n = 0;
            for (const char* c = name_begin; c < j && n < sizeof upper; ++c)
                upper[n++] = (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
            const std::string_view name(upper, n);
            // A directive missing from the keyword table, or a reserved operation name, goes
            // straight to the assembler. Stage and listing class are set just as the full path
            // below would set them.
            if (directive ? pp_keyword_id(name) == 0 : (pp.host.is_reserved && pp.host.is_reserved(name))) {
                pp.stage = 0;
                pp.listing_class = top_kind(pp) == 2 ? 1 : 0;
                return false;
            }
            // A plain name that gets this far has already been put to the host, so the full path
            // need not ask again.
            reserved_checked = !directive;
        }
    }
    // The statement record of this nesting level (see PpState).
    struct Level {
        // Counts the nesting for as long as the call lasts; the destructor lowers the count on
        // every return below. A line processed from within a handler thus gets its own record and
        // leaves the outer statement intact.
        std::size_t& depth;
        explicit Level(std::size_t& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(pp.line_depth);
    if (pp.line_records.size() < pp.line_depth) pp.line_records.resize(pp.line_depth);
    PpStatement& st = pp.line_records[pp.line_depth - 1];
    pp_split_statement_into(line, st);
    // Each line starts plain; generated lines of a structured statement are
    // class 1.
    pp.stage = 0;
    pp.listing_class = top_kind(pp) == 2 ? 1 : 0;
    if (st.operation.empty()) return !assembling;
    if (st.operation[0] == '.') {
        const int id = pp_keyword_id(st.name);
        const bool structured = (id >= 66 && id <= 80) || id == 87;
        // A displacement suffix is accepted only on structured statements. Any other keyword that
        // carries one is treated like an unknown directive.
        if (id == 0 || (!st.disp.empty() && !structured)) {
            // END is assembled even while skipping; so are the
            // assembler's own directives while assembling.
            if (st.name == "END") return false;
            return !assembling;
        }
        // While skipping, only the three conditional statements (51 to 53) are acted on, as they
        // keep track of the nesting. Other keywords are swallowed.
        if (!assembling && (id < 51 || id > 53)) return true;
        // Only the two assignments (64, 65) may have a label. This error and the size error below
        // are reported, but the statement is still carried out.
        if (st.has_label && id != 64 && id != 65) pp_report(pp, code(834));
        // Only the structured statements take a size (.B, .W, .L).
        if (st.bad_size || (st.size && !structured)) pp_report_public(pp, pub(807));
        pp_dispatch_control(pp, id, st);
        finish_consumed_line(pp);
        return true;
    }
    if (!assembling) return true;
    if (!reserved_checked && pp.host.is_reserved && pp.host.is_reserved(st.name)) return false;
    if (pp_macro_find(pp, st.name, true, &st) == 0) {
        finish_consumed_line(pp);
        return true;
    }
    return false;
}

// Gives the answer of pp_process_line without dispatching the statement. Both follow the same
// order of tests, so a change to one has to be made in the other.
bool pp_wants_line(PpState& pp, const std::string& line) {
    const PpStatement st = pp_split_statement(line);
    const bool assembling = pp.assemble == 1;
    if (st.operation.empty()) return !assembling;
    if (st.operation[0] == '.') {
        const int id = pp_keyword_id(st.name);
        const bool structured = (id >= 66 && id <= 80) || id == 87;
        if (id == 0 || (!st.disp.empty() && !structured)) return st.name != "END" && !assembling;
        return true;
    }
    if (!assembling) return true;
    if (pp.host.is_reserved && pp.host.is_reserved(st.name)) return false;
    return pp_macro_find(pp, st.name, false, nullptr) == 0;
}

bool pp_assembling(const PpState& pp) { return pp.assemble == 1; }
int pp_cond_depth(const PpState& pp) { return pp.cond_depth; }

void pp_end_checks(PpState& pp) {
    // Runs once however often it is called. The checks are independent, so one call can report
    // several open constructs.
    if (pp.end_checked) return;
    pp.end_checked = true;
    if (pp.macro_depth > 0) pp_report(pp, code(870));
    if (!pp.constructs.empty()) pp_report(pp, code(871));
    if (!pp.includes.empty()) pp_report(pp, code(872));
    if (pp.cond_depth > 0) pp_report(pp, code(pp.assemble == 1 ? 873 : 875));
}

}  // namespace qzpp
