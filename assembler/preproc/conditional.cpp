// Conditional assembly: the state table, its stack, and the conditions
// shared with the conditional iteration.
#include <algorithm>
#include <cstring>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

namespace {

enum Action : std::uint8_t { kInvalid, kPush, kReplace, kPop };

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
            if (i + 2 < t.size() && t[i + 1] == '"') {
                ++i;
            } else {
                return false;
            }
        }
        ++count;
    }
    if (count < 5) return false;
    contents = t.substr(1, t.size() - 2);
    return true;
}

int compare_strings(const std::string& a, const std::string& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::int8_t>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<std::int8_t>(i < b.size() ? b[i] : 0);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool number_operand(const std::string& text, std::int32_t& v) {
    const int r = pp_eval_number(text, v);
    if (r == 1) pp_report(code(860));
    if (r == 4) pp_report(code(900));
    return r == 0;
}

void set_current() {
    PpState& s = pp_state();
    if (s.cond_stack.empty()) {
        s.cond_state = 0;
        s.assemble = 1;
    } else {
        s.cond_state = s.cond_stack.back().state;
        s.assemble = s.cond_stack.back().assemble;
    }
}

}  // namespace

void pp_cond_event(int event) {
    PpState& s = pp_state();
    if ((event == 2 || event == 3) && !s.includes.empty() &&
        s.includes.back().cond_depth == s.cond_depth) {
        pp_report(code(821));
        s.stage = 0;
        return;
    }
    const Cell& cell = cond_transition[s.cond_state][event];
    if (cell.action == kInvalid) {
        pp_report(code(821));
        if (s.assemble == 1) s.stage = 0;
        return;
    }
    const bool was_assembling = s.assemble == 1;
    switch (cell.action) {
    case kPush:
        s.cond_stack.push_back(CondEntry{cell.state, cell.assemble});
        break;
    case kReplace:
        s.cond_stack.back() = CondEntry{cell.state, cell.assemble};
        break;
    case kPop:
        s.cond_stack.pop_back();
        break;
    default:
        break;
    }
    if (event <= 1) ++s.cond_depth;
    set_current();
    if (event == 3) {
        --s.cond_depth;
        if (was_assembling && s.assemble == 1 && s.stage == 15) s.stage = 2;
    }
    if (was_assembling && s.assemble != 1) s.stage = 4;
}

int pp_eval_condition(const std::string& text) {
    const char* p = skip_blanks(text.c_str());
    std::string a, b;
    if (*p == 0 || *p == ';') {
        pp_report(code(816));
        return -1;
    }
    if (!read_operand(p, a) || a.empty()) {
        pp_report(code(816));
        return -1;
    }
    p = skip_blanks(p);
    if (*p == 0) {
        pp_report(code(816));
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
        pp_report(code(819));
        return -1;
    }
    p = skip_blanks(p);
    if (*p == 0 || !read_operand(p, b) || b.empty()) {
        pp_report(code(816));
        return -1;
    }
    if (!rest_is_empty(p)) pp_report(code(822));

    std::string ca, cb;
    const Conv ra = pp_subst_line(a, ca, 0);
    const Conv rb = pp_subst_line(b, cb, 0);
    if ((ra != Conv::end && ra != Conv::terminator) || (rb != Conv::end && rb != Conv::terminator))
        return -1;
    std::string sa, sb;
    const bool la = long_string(ca, sa), lb = long_string(cb, sb);
    int cmp;
    if (la && lb) {
        cmp = compare_strings(sa, sb);
    } else if (!la && !lb) {
        std::int32_t x = 0, y = 0;
        const bool okx = number_operand(ca, x);
        const bool oky = number_operand(cb, y);
        if (!okx || !oky) return -1;
        cmp = x < y ? -1 : (x > y ? 1 : 0);
    } else {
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

void pp_cond_if(const PpStatement& st) {
    PpState& s = pp_state();
    if (s.assemble != 1) {
        pp_cond_event(1);
        return;
    }
    s.stage = 2;
    const int r = pp_eval_condition(operand_text(st));
    if (r < 0) {
        s.stage = 0;
        return;
    }
    // Text after the condition up to the comment was checked by the
    // condition reader.
    pp_cond_event(r == 0 ? 0 : 1);
}

void pp_cond_else(const PpStatement& st) {
    PpState& s = pp_state();
    if (s.assemble == 1) s.stage = 2;
    if (!rest_is_empty(st.line.c_str() + st.operand_pos)) pp_report(code(822));
    pp_cond_event(2);
}

void pp_cond_end(const PpStatement& st) {
    PpState& s = pp_state();
    if (s.stage == 4) s.listing_class = 0;
    if (s.stage != 20) s.stage = 15;
    if (!rest_is_empty(st.line.c_str() + st.operand_pos)) pp_report(code(822));
    pp_cond_event(3);
}

void pp_include_ended() {
    PpState& s = pp_state();
    if (s.includes.empty()) return;
    const int depth = s.includes.back().cond_depth;
    if (s.cond_depth > depth) {
        s.listing_class = 0;
        pp_report(code(s.assemble == 1 ? 873 : 875));
        while (s.cond_depth > depth && !s.cond_stack.empty()) {
            s.cond_stack.pop_back();
            --s.cond_depth;
        }
        set_current();
    }
    s.includes.pop_back();
    // Drop this layer's entry for the include frame (and anything an
    // unfinished construct left above it).
    while (!s.frames.empty() && s.frames.back().kind != 0) s.frames.pop_back();
    if (!s.frames.empty()) s.frames.pop_back();
    if (!s.frames.empty()) {
        Frame& t = s.frames.back();
        s.cur_macro = t.kind == 1 ? t.macro.get() : s.cur_macro;
        s.cur_iter = t.kind == 3 ? t.iter.get() : s.cur_iter;
    }
}

}  // namespace qzpp
