// Conditional assembly: the state table, its stack, and the conditions
// shared with the conditional iteration.
#include <algorithm>
#include <cstring>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

namespace {

// Runs conditional assembly as a table-driven state machine. The statement handlers turn an IF,
// ELSE or END into an event from 0 to 3 (true, false, else, end), and pp_cond_event looks up the
// cell for the current state and pushes, replaces or pops an entry of cond_stack. The members
// cond_state and assemble only mirror the top of that stack, so set_current must run after every
// change to it, while cond_depth is counted alongside. Conditions are evaluated separately, giving
// 0 for true, 1 for false and -1 for an error. When an include file ends, the levels it left open
// are unwound here too.
enum Action : std::uint8_t { kInvalid, kPush, kReplace, kPop };

// One transition. Example: state 2 (condition false, skipping) on event 2 is replaced by state 4,
// which assembles; a second else in state 4 is invalid. In kPop cells the state and assemble
// values go unused, because the entry uncovered by the pop decides both.
struct Cell {
    std::int8_t state;
    Action action;
    std::uint8_t assemble;  // 1 assembling, 255 skipping
};

// Rows: current state 0..7. Columns: T, F, A, E.
constexpr Cell cond_transition[8][4] = {
    {{1, kPush, 1}, {2, kPush, 255}, {0, kInvalid, 0}, {0, kInvalid, 0}},
    {{5, kPush, 1}, {2, kPush, 255}, {3, kReplace, 255}, {0, kPop, 0}},
    {{6, kPush, 255}, {6, kPush, 255}, {4, kReplace, 1}, {0, kPop, 0}},
    {{6, kPush, 255}, {6, kPush, 255}, {0, kInvalid, 0}, {0, kPop, 0}},
    {{5, kPush, 1}, {2, kPush, 255}, {0, kInvalid, 0}, {0, kPop, 0}},
    {{5, kPush, 1}, {2, kPush, 255}, {3, kReplace, 255}, {0, kPop, 0}},
    {{6, kPush, 255}, {6, kPush, 255}, {7, kReplace, 255}, {0, kPop, 0}},
    {{6, kPush, 255}, {6, kPush, 255}, {0, kInvalid, 0}, {0, kPop, 0}},
};

// Reads one operand of a condition: up to a blank, tab or the end, quoted
// strings taken whole. False on a "," or a badly closed string.
bool read_operand(const char*& p, std::string& out) {
    out.clear();
    while (*p && !is_blank(*p)) {
        if (*p == ',') return false;
        if (*p == '"') {
            out += *p++;
            while (true) {
                if (*p == 0) return false;
                if (*p == '"') {
                    // A doubled quote stays doubled in the operand, since long_string later counts
                    // the pair as one character.
                    if (p[1] == '"') {
                        out += "\"\"";
                        p += 2;
                        continue;
                    }
                    out += *p++;
                    break;
                }
                out += *p++;
            }
            // After a closing quote only the end, a blank or one of these operator characters may
            // follow: "AB"+1 reads on as one operand, "AB"C is refused.
            if (!(*p == 0 || is_blank(*p) || std::strchr(")*+-/&|~", *p))) return false;
            continue;
        }
        out += *p++;
    }
    return true;
}

// A well-formed quoted string of 5 or more characters (a doubled quote
// counted once): its contents, doubled quotes left doubled.
bool long_string(const std::string& t, std::string& contents) {
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    std::size_t count = 0;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (t[i] == '"') {
            // The bound keeps the final quote from being taken as the second half of a pair, so
            // "abc"" is refused as badly closed.
            if (i + 2 < t.size() && t[i + 1] == '"') {
                ++i;
            } else {
                return false;
            }
        }
        ++count;
    }
    // Shorter strings are left to number_operand. "ABCD" has 4 characters and fails here; "AB""CD"
    // counts as 5 and passes with the contents AB""CD.
    if (count < 5) return false;
    contents = t.substr(1, t.size() - 2);
    return true;
}

// Compares byte by byte with the shorter string padded with zeros, so ABCDE ranks below ABCDEF.
// Bytes are signed: those from 128 up are negative and rank below ASCII and even below the
// padding.
int compare_strings(const std::string& a, const std::string& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::int8_t>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<std::int8_t>(i < b.size() ? b[i] : 0);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Reports only results 1 and 4; any other non-zero result fails without a message from here. The
// caller may use v only when this returns true.
bool number_operand(PpState& pp, const std::string& text, std::int32_t& v) {
    const int r = pp_eval_number(pp, text, v);
    if (r == 1) pp_report(pp, code(860));
    if (r == 4) pp_report(pp, code(900));
    return r == 0;
}

void set_current(PpState& pp) {
    if (pp.cond_stack.empty()) {
        pp.cond_state = 0;
        pp.assemble = 1;
    } else {
        pp.cond_state = pp.cond_stack.back().state;
        pp.assemble = pp.cond_stack.back().assemble;
    }
}

}  // namespace

void pp_cond_event(PpState& pp, int event) {
    // An else or end may not touch a condition opened outside the current include file. Equal
    // depths mean that the file has no condition of its own open.
    if ((event == 2 || event == 3) && !pp.includes.empty() &&
        pp.includes.back().cond_depth == pp.cond_depth) {
        pp_report(pp, code(821));
        pp.stage = 0;
        return;
    }
    // The event indexes the table unchecked and must be 0 to 3. State 0 goes with an empty stack,
    // and its row has no replace or pop, so back() and pop_back() below always find an entry.
    const Cell& cell = cond_transition[pp.cond_state][event];
    if (cell.action == kInvalid) {
        pp_report(pp, code(821));
        if (pp.assemble == 1) pp.stage = 0;
        return;
    }
    // Must be saved before the stack changes, because set_current overwrites assemble.
    const bool was_assembling = pp.assemble == 1;
    switch (cell.action) {
    case kPush:
        pp.cond_stack.push_back(CondEntry{cell.state, cell.assemble});
        break;
    case kReplace:
        pp.cond_stack.back() = CondEntry{cell.state, cell.assemble};
        break;
    case kPop:
        pp.cond_stack.pop_back();
        break;
    default:
        break;
    }
    if (event <= 1) ++pp.cond_depth;
    set_current(pp);
    if (event == 3) {
        --pp.cond_depth;
        // Stage 15 is the provisional mark from pp_cond_end. It becomes 2 only if lines were
        // assembled both before and after the end, which gives the line listing class 3.
        if (was_assembling && pp.assemble == 1 && pp.stage == 15) pp.stage = 2;
    }
    if (was_assembling && pp.assemble != 1) pp.stage = 4;
}

int pp_eval_condition(PpState& pp, const std::string& text) {
    const char* p = skip_blanks(text.c_str());
    std::string a, b;
    if (*p == 0 || *p == ';') {
        pp_report(pp, code(816));
        return -1;
    }
    if (!read_operand(p, a) || a.empty()) {
        pp_report(pp, code(816));
        return -1;
    }
    p = skip_blanks(p);
    if (*p == 0) {
        pp_report(pp, code(816));
        return -1;
    }
    std::string op;
    while (*p && !is_blank(*p)) op += *p++;
    op = pp_upper(op);
    static const char* const ops[] = {"EQ", "NE", "GE", "GT", "LE", "LT"};
    int which = -1;
    for (int i = 0; i < 6; ++i)
        if (op == ops[i]) which = i;
    if (which < 0) {
        pp_report(pp, code(819));
        return -1;
    }
    p = skip_blanks(p);
    if (*p == 0 || !read_operand(p, b) || b.empty()) {
        pp_report(pp, code(816));
        return -1;
    }
    if (!rest_is_empty(p)) pp_report(pp, code(822));

    std::string ca, cb;
    // Substitution comes after the split into operands, so blanks in the substituted text cannot
    // shift the operator or the second operand.
    const Conv ra = pp_subst_line(pp, a, ca, 0);
    const Conv rb = pp_subst_line(pp, b, cb, 0);
    if ((ra != Conv::end && ra != Conv::terminator) || (rb != Conv::end && rb != Conv::terminator))
        return -1;
    std::string sa, sb;
    const bool la = long_string(ca, sa), lb = long_string(cb, sb);
    int cmp;
    if (la && lb) {
        cmp = compare_strings(sa, sb);
    } else if (!la && !lb) {
        std::int32_t x = 0, y = 0;
        // Both operands are evaluated before either failure counts, so one line can report errors
        // for both.
        const bool okx = number_operand(pp, ca, x);
        const bool oky = number_operand(pp, cb, y);
        if (!okx || !oky) return -1;
        cmp = x < y ? -1 : (x > y ? 1 : 0);
    } else {
        // A long string and a number are never equal and have no order: NE (index 1) is true, the
        // other five operators are false.
        return which == 1 ? 0 : 1;
    }
    bool result = false;
    switch (which) {
    case 0: result = cmp == 0; break;
    case 1: result = cmp != 0; break;
    case 2: result = cmp >= 0; break;
    case 3: result = cmp > 0; break;
    case 4: result = cmp <= 0; break;
    default: result = cmp < 0; break;
    }
    return result ? 0 : 1;
}

void pp_cond_if(PpState& pp, const PpStatement& st) {
    // While skipping, the condition is not evaluated. The false event only pushes state 6, so that
    // the matching end closes this level and not an outer one.
    if (pp.assemble != 1) {
        pp_cond_event(pp, 1);
        return;
    }
    pp.stage = 2;
    const int r = pp_eval_condition(pp, operand_text(st));
    if (r < 0) {
        pp.stage = 0;
        return;
    }
    // Text after the condition up to the comment was checked by the
    // condition reader.
    pp_cond_event(pp, r == 0 ? 0 : 1);
}

void pp_cond_else(PpState& pp, const PpStatement& st) {
    // Set before the event, which may overwrite it with 4 when skipping starts or with 0 on an
    // error.
    if (pp.assemble == 1) pp.stage = 2;
    if (!rest_is_empty(st.line.c_str() + st.operand_pos)) pp_report(pp, code(822));
    pp_cond_event(pp, 2);
}

void pp_cond_end(PpState& pp, const PpStatement& st) {
    if (pp.stage == 4) pp.listing_class = 0;
    if (pp.stage != 20) pp.stage = 15;
    if (!rest_is_empty(st.line.c_str() + st.operand_pos)) pp_report(pp, code(822));
    pp_cond_event(pp, 3);
}

void pp_include_ended(PpState& pp) {
    if (pp.includes.empty()) return;
    const int depth = pp.includes.back().cond_depth;
    if (pp.cond_depth > depth) {
        pp.listing_class = 0;
        pp_report(pp, code(pp.assemble == 1 ? 873 : 875));
        // Drops just the levels opened inside the file; those open at the INCLUDE stay. The
        // current state is refreshed once, after the last pop.
        while (pp.cond_depth > depth && !pp.cond_stack.empty()) {
            pp.cond_stack.pop_back();
            --pp.cond_depth;
        }
        set_current(pp);
    }
    pp.includes.pop_back();
    // Drop this layer's entry for the include frame (and anything an
    // unfinished construct left above it).
    while (!pp.frames.empty() && pp.frames.back().kind != 0) pp.frames.pop_back();
    if (!pp.frames.empty()) pp.frames.pop_back();
    if (!pp.frames.empty()) {
        Frame& t = pp.frames.back();
        // Pushing the include frame cleared both pointers, so the one that fits the uncovered
        // frame is set again here.
        pp.cur_macro = t.kind == 1 ? t.macro.get() : pp.cur_macro;
        pp.cur_iter = t.kind == 3 ? t.iter.get() : pp.cur_iter;
    }
}

}  // namespace qzpp
