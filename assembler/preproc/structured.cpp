// Structured statements: selections, loops and multi-way selections turned
// into compare, branch and label lines, delivered through a kind-2 frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

namespace {

// Operation templates, indexed by row.
const char* const kTemplate[49] = {
    "XXX",   "XXX",   "BEQ",    "BNE", "BLT",    "BLE",   "BGT",   "BGE",   "BVC",   "BVS",
    "BLO",   "BHS",   "BHI",    "BLS", "BCC",    "BCS",   "BMI",   "BPL",   "BF",    "BT",
    "BRA",   "XXX",   "XXX",    " .EQU", "XXX",  "XXX",   "XXX",   "XXX",   "$",     "XXX",
    "ADD",   "ADD.W", "ADD.L",  "SUB", "SUB.W",  "SUB.L", "CMP",   "CMP.W", "CMP.L", "MOV",
    "MOV.W", "MOV.L", "ADD",    "SUB.W", "SUB.L", "ADD",  "ADDS.W", "ADD",  "SUBS.W",
};
// These values must match the rows of kTemplate. Where a row has sized forms, size_index is added
// to it: kCMP + 1 is row 37, "CMP.W".
enum Row {
    kBEQ = 2, kBNE, kBLT, kBLE, kBGT, kBGE, kBVC, kBVS, kBLO, kBHS, kBHI, kBLS, kBCC, kBCS,
    kBMI, kBPL, kBF, kBT, kBRA, kEQU = 23, kHere = 28, kADD = 30, kSUB = 33, kCMP = 36,
    kMOV = 39, kADDNEG = 42, kBASE_ADD = 45, kBASE_NEG = 47,
};

// Conditions in the order EQ NE LT LE GT GE VC VS CC CS HI LO HS LS PL MI T F.
const char* const kCondName[18] = {"EQ", "NE", "LT", "LE", "GT", "GE", "VC", "VS", "CC",
                                   "CS", "HI", "LO", "HS", "LS", "PL", "MI", "T",  "F"};
// The branch taken when the condition is false, after "CMP op1,op2". That compare sets the flags
// from op2 minus op1, so the sides are swapped: op1 <LT> op2 fails when op2 is less than or equal
// to op1, hence BLE and not BGE.
constexpr int kAfterCompare[18] = {kBNE, kBEQ, kBLE, kBLT, kBGE, kBGT, kBVS, kBVC, kBHI,
                                   kBLS, kBCC, kBLS, kBHI, kBCS, kBMI, kBPL, kBF,  kBT};
// The same choice when no compare is generated: the flags are tested as they stand, so each entry
// is the plain opposite of its condition, such as BGE for LT.
constexpr int kOnFlags[18] = {kBNE, kBEQ, kBGE, kBGT, kBLE, kBLT, kBVS, kBVC, kBCS,
                              kBCC, kBLS, kBCC, kBCS, kBHI, kBMI, kBPL, kBF,  kBT};

// Indexed by construct kind, as pp.counters is: 0 selection, 1 counted loop, 2 while loop, 3
// repeat loop, 4 multi-way selection. pp_struct_label_definition accepts these same letters.
const char kLetter[5] = {'I', 'F', 'W', 'R', 'S'};

// Keeps label numbers within five digits. One subtraction is enough for a number below 100000 plus
// a small count: 99998 + 3 becomes 1.
std::uint32_t wrap(std::uint32_t n) { return n > 99999 ? n - 100000 : n; }

// Takes n consecutive numbers and returns the first. The block itself may run past 99999, which is
// why label_of wraps each number again.
std::uint32_t reserve(PpState& pp, int kind, std::uint32_t n) {
    const std::uint32_t base = pp.counters[kind];
    pp.counters[kind] = wrap(base + n);
    return base;
}

// A generated label: "_$", the kind's letter and five digits (stars when
// they do not fit), made by hand: this runs for every generated label. The
// ":" after it is there for lines that define it.
struct Label {
    // Holds exactly nine characters with no terminating zero, so it must be read through the two
    // views, and those must not outlive the Label.
    char text[9];
    std::string_view name() const { return {text, 8}; }
    std::string_view defined() const { return {text, 9}; }
};

Label label_text(int kind, std::uint32_t n) {
    Label l = {{'_', '$', kLetter[kind], '*', '*', '*', '*', '*', ':'}};
    if (n < 100000) {
        // Five digits, made two at a time.
        const std::uint32_t hundreds = n / 100, low = n - 100 * hundreds;
        // For 12345, hundreds is 123 and low is 45; top is then 1 and mid is 23.
        const std::uint32_t top = hundreds / 100, mid = hundreds - 100 * top;
        l.text[3] = static_cast<char>('0' + top);
        l.text[4] = static_cast<char>('0' + mid / 10);
        l.text[5] = static_cast<char>('0' + mid % 10);
        l.text[6] = static_cast<char>('0' + low / 10);
        l.text[7] = static_cast<char>('0' + low % 10);
    }
    return l;
}

// A case record (kind 5) has no letter of its own and shares that of the multi-way selection, kind
// 4.
Label label_of(const StructRec& r, std::uint32_t i) {
    const int kind = r.kind == 5 ? 4 : r.kind;
    return label_text(kind, wrap(r.base + i));
}

// Lays a line out as it is delivered: the label from column 1, the
// operation from column 10 and the operands (`op1a` and `op1b` joined, then
// "," and `op2`) from column 17 or one blank after a longer start; cut to
// 255 characters, trailing blanks dropped.
void lay_out(PpState& pp, std::string_view label, std::string_view op, std::string_view op1a,
             std::string_view op1b = {}, std::string_view op2 = {}) {
    // Built in a buffer of the longest line kept; `total` counts the whole.
    char buf[255];
    // n stops at 255 while total goes on counting, which is how the cut is noticed at the end.
    std::size_t n = 0, total = 0;
    const auto put = [&buf, &n, &total](std::string_view t) {
        const std::size_t k = std::min(t.size(), sizeof buf - n);
        if (k > 0) std::memcpy(buf + n, t.data(), k);
        n += k;
        total += t.size();
    };
    const auto pad_to = [&buf, &n, &total](std::size_t col) {
        // When total is below col nothing has been cut yet, so n equals total and col - n cannot
        // go below zero. Both columns used, 9 and 16, fit the buffer.
        if (total >= col) return;
        std::memset(buf + n, ' ', col - n);
        n = total = col;
    };
    put(label);
    pad_to(9);
    put(op);
    if (!op1a.empty() || !op1b.empty()) {
        if (total < 16)
            pad_to(16);
        else
            put(" ");
        put(op1a);
        put(op1b);
        if (!op2.empty()) {
            put(",");
            put(op2);
        }
    }
    while (n > 0 && buf[n - 1] == ' ') --n;
    // gen_lines grows but is not shrunk here; gen_count says how many entries are current. Entries
    // beyond it are left over from earlier statements and are overwritten in turn.
    if (pp.gen_count == pp.gen_lines.size()) pp.gen_lines.emplace_back();
    GenLine& g = pp.gen_lines[pp.gen_count++];
    g.text.assign(buf, n);
    g.too_long = total > sizeof buf;
}

void gen(PpState& pp, std::string_view op, std::string_view a = {}, std::string_view b = {}) {
    lay_out(pp, {}, op, a, {}, b);
}
// Gives the label the current address, as in "_$I00000: .EQU  $". pp_struct_label_definition
// compares against this exact spacing, so a change to the columns or to the template row must be
// made there too.
void define(PpState& pp, const Label& label) { lay_out(pp, label.defined(), kTemplate[kEQU], kTemplate[kHere]); }
// The displacement text follows the label name directly, with no separator; an empty one leaves
// the bare name.
void branch(PpState& pp, int row, const Label& label, std::string_view disp) {
    lay_out(pp, {}, kTemplate[row], label.name(), disp);
}

// Anything other than W or L, including no size at all, gives 0, the row without a suffix.
int size_index(char size) { return size == 'W' ? 1 : (size == 'L' ? 2 : 0); }

// Matters for loops with an immediate step: CPU values 3 and 4 take the kBASE_ rows in
// end_counted_loop.
bool extended_cpu(PpState& pp) {
    const int cpu = pp.host.cpu;
    return cpu != 3 && cpu != 4;
}

// Blanks and tabs off both ends.
std::string_view strip(std::string_view t) {
    while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
    return t;
}

char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `t` is `word` (upper case) in any case.
bool is_word(std::string_view t, std::string_view word) {
    if (t.size() != word.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (upper_char(t[i]) != word[i]) return false;
    return true;
}

// Matches a condition word "<XX>" at the start of `t`; its index or -1.
int cond_word(std::string_view t, std::size_t& len) {
    if (t.empty() || t[0] != '<') return -1;
    const std::size_t e = t.find('>');
    // The position of ">" limits the word to two letters: it is 3 for "<EQ>" and 2 for "<T>".
    if (e == std::string_view::npos || e > 3) return -1;
    const std::string_view w = t.substr(1, e - 1);
    for (int i = 0; i < 18; ++i)
        if (is_word(w, kCondName[i])) {
            len = e + 1;
            return i;
        }
    return -1;
}

// The text of a parenthesised operand: up to the ")" that closes the
// opening "(" (quoted strings whole), a view into the statement's line.
// False without the closing ")".
bool paren_text(const char*& p, std::string_view& inner) {
    inner = {};
    p = skip_blanks(p);
    if (*p != '(') return false;
    const char* begin = ++p;
    int depth = 0;
    bool in_str = false;
    for (; *p; ++p) {
        // A doubled quote inside a string flips the state twice, so it needs no case of its own.
        if (*p == '"') in_str = !in_str;
        if (!in_str) {
            if (*p == '(') ++depth;
            if (*p == ')') {
                // The opening "(" was stepped over before counting began, so the closing one is
                // met at depth 0. For "((A+B)*2)" the inner text is "(A+B)*2".
                if (depth == 0) {
                    inner = std::string_view(begin, static_cast<std::size_t>(p - begin));
                    ++p;
                    return true;
                }
                --depth;
            }
        }
    }
    return false;
}

// Reads the condition of a selection or loop and queues its lines: a
// compare and a branch to `skip`, or a branch on the flags.
bool condition(PpState& pp, std::string_view disp, const char*& p, const Label& skip, int size) {
    // The branch goes to skip when the condition is false. "(#5 <LT> R0L)" without a size queues
    // "CMP #5,R0L" and then BLE to skip. Every error is found before a line is queued, so a
    // failure here adds nothing to the caller's lines.
    std::string_view inner;
    if (!paren_text(p, inner)) {
        pp_report(pp, code(820));
        return false;
    }
    // The operands before and after the one condition word at the top
    // level (outside quotes and parentheses).
    std::string_view op1, op2;
    std::size_t part = 0;
    int cond = -1;
    bool in_str = false;
    int depth = 0;
    for (std::size_t i = 0; i < inner.size();) {
        const char c = inner[i];
        if (c == '"') in_str = !in_str;
        if (!in_str) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            std::size_t len = 0;
            const int w = depth == 0 ? cond_word(inner.substr(i), len) : -1;
            if (w >= 0) {
                if (cond >= 0) {
                    pp_report(pp, code(820));
                    return false;
                }
                cond = w;
                op1 = strip(inner.substr(part, i - part));
                // Steps over the whole word, brackets included, so that the second operand starts
                // right behind it.
                i += len;
                part = i;
                continue;
            }
        }
        ++i;
    }
    if (cond < 0) {
        pp_report(pp, code(820));
        return false;
    }
    op2 = strip(inner.substr(part));
    // "CCR" alone before the condition word means the present flags, so "(CCR <EQ>)" and "(<EQ>)"
    // both give a single BNE. One operand without the other is refused below.
    if (is_word(op1, "CCR") && op2.empty()) op1 = {};
    if (!op1.empty() && !op2.empty()) {
        gen(pp, kTemplate[kCMP + size], op1, op2);
        branch(pp, kAfterCompare[cond], skip, disp);
    } else if (op1.empty() && op2.empty()) {
        branch(pp, kOnFlags[cond], skip, disp);
    } else {
        pp_report(pp, code(820));
        return false;
    }
    return true;
}

// Extra text is reported but does not fail the statement; its lines are still delivered.
void check_rest(PpState& pp, const char* p) {
    if (!rest_is_empty(p)) pp_report(pp, code(822));
}

// The pointer leads into the list of open constructs, so callers finish with the record before
// they pop it.
StructRec* top(PpState& pp) {
    return pp.constructs.empty() ? nullptr : &pp.constructs.back();
}

bool mismatch(PpState& pp) {
    pp_report(pp, code(821));
    return false;
}

// Splits "a,b,c" at top-level commas (quotes and parentheses respected)
// into at most `max` stripped parts; returns how many there are in all.
std::size_t split_commas(std::string_view t, std::string_view* parts, std::size_t max) {
    std::size_t n = 0, begin = 0;
    bool in_str = false;
    int depth = 0;
    const auto add = [parts, max, &n, &t](std::size_t from, std::size_t to) {
        if (n < max) parts[n] = strip(t.substr(from, to - from));
        ++n;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') in_str = !in_str;
        if (!in_str && c == '(') ++depth;
        if (!in_str && c == ')') --depth;
        if (!in_str && depth == 0 && c == ',') {
            add(begin, i);
            begin = i + 1;
        }
    }
    add(begin, t.size());
    return n;
}

// Reads "var=start,limit" with an optional step. Every check that can fail comes before labels are
// reserved or lines queued, so a refused loop leaves the counter as it was.
bool counted_loop(PpState& pp, int id, const PpStatement& st, const char*& p) {
    std::string_view inner;
    if (!paren_text(p, inner)) {
        pp_report(pp, code(820));
        return false;
    }
    const std::size_t eq = inner.find('=');
    if (eq == std::string_view::npos) {
        pp_report(pp, code(820));
        return false;
    }
    StructRec r;
    r.kind = 1;
    r.id = id;
    r.size = size_index(st.size);
    r.disp = st.disp;
    r.var = strip(inner.substr(0, eq));
    std::string_view parts[3];
    const std::size_t count = split_commas(inner.substr(eq + 1), parts, 3);
    if (r.var.empty() || count < 2 || count > 3 || parts[0].empty() || parts[1].empty()) {
        pp_report(pp, code(820));
        return false;
    }
    r.limit = parts[1];
    std::string_view step = count == 3 ? parts[2] : std::string_view{};
    bool minus = false;
    // The direction comes from a sign in front of the step: "-#2" counts down by the immediate 2,
    // "-R1" counts down by a register, and "+R1" is the same as "R1".
    if (!step.empty() && (step[0] == '+' || step[0] == '-')) {
        minus = step[0] == '-';
        step = strip(step.substr(1));
    }
    // A third part that is empty, or only a sign, is an error; the default of #1 applies when the
    // part is left out altogether.
    if (count == 3 && step.empty()) {
        pp_report(pp, code(820));
        return false;
    }
    if (step.empty()) step = "#1";
    if (step[0] == '#') {
        const std::string_view value = strip(step.substr(1));
        // A sign behind the "#" is reported, yet the loop goes on and its direction still follows
        // the sign in front.
        if (!value.empty() && value[0] == '-') pp_report(pp, code(881));
        r.step_kind = minus ? 1 : 0;
        r.step_text = value;
    } else {
        r.step_kind = minus ? 3 : 2;
        r.step_text = step;
    }
    // The four labels are 0 for the body, 1 for the step, where .CONTINUE goes, 2 for the test and
    // 3 for the exit, where .BREAK goes.
    r.base = reserve(pp, 1, 4);
    gen(pp, kTemplate[kMOV + r.size], parts[0], r.var);
    // Jumps to the test first, so a start value already past the limit skips the body altogether.
    branch(pp, kBRA, label_of(r, 2), r.disp);
    define(pp, label_of(r, 0));
    pp.constructs.push_back(r);
    return true;
}

// Closes the loop in a fixed order: step label, step, test label, compare, branch back to the
// body, exit label. The body runs into the step, and the first entry comes in at the test.
void end_counted_loop(PpState& pp, const StructRec& r) {
    define(pp, label_of(r, 1));
    // The step operand, in up to three pieces ("#", "-(" ... ")").
    std::string_view op, pre, mid, post;
    const bool ext = extended_cpu(pp);
    switch (r.step_kind) {
    case 0:
        op = kTemplate[(ext ? kADD : kBASE_ADD) + r.size];
        pre = "#";
        mid = r.step_text;
        break;
    case 1:
        op = ext ? kTemplate[kADDNEG + r.size] : kTemplate[kBASE_NEG + (r.size ? 1 : 0)];
        // Without a size, counting down is done by adding the negated step: "-#2" on R0L gives
        // "ADD #-(2),R0L". The brackets keep the minus over the whole of a step such as 1+1. The
        // sized forms subtract the plain value instead.
        pre = r.size == 0 ? "#-(" : "#";
        mid = r.step_text;
        post = r.size == 0 ? ")" : "";
        break;
    case 2:
        op = kTemplate[kADD + r.size];
        mid = r.step_text;
        break;
    default:
        op = kTemplate[kSUB + r.size];
        mid = r.step_text;
        break;
    }
    // Pieces without a closing bracket go straight to lay_out, which joins the two parts of the
    // first operand itself and so spares a temporary string.
    if (post.empty()) {
        lay_out(pp, {}, op, pre, mid, r.var);
    } else {
        std::string operand;
        operand.reserve(pre.size() + mid.size() + post.size());
        operand.append(pre).append(mid).append(post);
        lay_out(pp, {}, op, operand, {}, r.var);
    }
    define(pp, label_of(r, 2));
    // The limit is the first operand and the variable the second, so BLE goes back while the
    // variable is at or below the limit. The limit is thus included: from 1 to 10 by 2 the body
    // sees 1, 3, 5, 7 and 9, and 11 ends the loop. .FORU takes the unsigned branches BLS and BHS.
    gen(pp, kTemplate[kCMP + r.size], r.limit, r.var);
    const bool down = r.step_kind == 1 || r.step_kind == 3;
    int row;
    if (r.id == 87)
        row = down ? kBHS : kBLS;
    else
        row = down ? kBGE : kBLE;
    branch(pp, row, label_of(r, 0), r.disp);
    define(pp, label_of(r, 3));
}

// The multi-way selection that the top construct belongs to.
StructRec* switch_of_top(PpState& pp) {
    // A case record lies directly above its multi-way selection. With another construct still open
    // inside the case the result is null, so .CASE, .OTHERS and .ENDS are then refused as
    // mismatched.
    if (pp.constructs.empty()) return nullptr;
    if (pp.constructs.back().kind == 4) return &pp.constructs.back();
    if (pp.constructs.back().kind == 5 && pp.constructs.size() >= 2)
        return &pp.constructs[pp.constructs.size() - 2];
    return nullptr;
}

Label break_label(PpState& pp, StructRec& sw) {
    if (!sw.break_made) {
        sw.break_made = true;
        sw.break_label = reserve(pp, 4, 1);
    }
    return label_text(4, sw.break_label);
}

bool handle(PpState& pp, int id, const PpStatement& st) {
    const char* p = st.line.c_str() + st.operand_pos;
    const int size = size_index(st.size);
    switch (id) {
    case 66: {  // .IF
        StructRec r;
        r.kind = 0;
        r.size = size;
        r.disp = st.disp;
        // The condition needs its label before it is known to be valid, so the number is taken
        // first and given back on failure. Label 0 is the false side and label 1 the end.
        const std::uint32_t save = pp.counters[0];
        r.base = reserve(pp, 0, 3);
        if (!condition(pp, st.disp, p, label_of(r, 0), size)) {
            pp.counters[0] = save;
            return false;
        }
        check_rest(pp, p);
        pp.constructs.push_back(r);
        return true;
    }
    case 67: {  // .ELSE
        StructRec* r = top(pp);
        if (!r || r->kind != 0 || r->has_else) return mismatch(pp);
        // The jump to the end must stand before label 0, or the true part would run on into the
        // .ELSE part.
        branch(pp, kBRA, label_of(*r, 1), r->disp);
        define(pp, label_of(*r, 0));
        r->false_defined = true;
        r->has_else = true;
        check_rest(pp, p);
        return true;
    }
    case 68: {  // .ENDI
        StructRec* r = top(pp);
        if (!r || r->kind != 0) return mismatch(pp);
        // Without an .ELSE the false side ends here; with one, label 0 has been defined already
        // and must not be defined twice.
        if (!r->false_defined) define(pp, label_of(*r, 0));
        define(pp, label_of(*r, 1));
        check_rest(pp, p);
        pp.constructs.pop_back();
        return true;
    }
    case 69: {  // .REPEAT
        StructRec r;
        r.kind = 3;
        r.size = size;
        r.disp = st.disp;
        // Label 0 is the start of the body, 1 the test, where .CONTINUE goes, and 2 the exit,
        // where .BREAK goes.
        r.base = reserve(pp, 3, 4);
        define(pp, label_of(r, 0));
        check_rest(pp, p);
        pp.constructs.push_back(r);
        return true;
    }
    case 70: {  // .UNTIL
        StructRec* r = top(pp);
        if (!r || r->kind != 3) return mismatch(pp);
        const std::size_t before = pp.gen_count;
        define(pp, label_of(*r, 1));
        // A displacement on .UNTIL takes precedence over the one given with .REPEAT.
        const std::string_view disp = st.disp.empty() ? r->disp : st.disp;
        // The place to skip to is the start of the body, so a false condition repeats the loop and
        // a true one falls out of it. On failure the test label is dropped again and the loop
        // stays open.
        if (!condition(pp, disp, p, label_of(*r, 0), size)) {
            pp.gen_count = before;
            return false;
        }
        define(pp, label_of(*r, 2));
        check_rest(pp, p);
        pp.constructs.pop_back();
        return true;
    }
    case 71:
    case 87:  // .FOR, .FORU
        if (!counted_loop(pp, id, st, p)) return false;
        check_rest(pp, p);
        return true;
    case 72: {  // .ENDF
        StructRec* r = top(pp);
        if (!r || r->kind != 1) return mismatch(pp);
        end_counted_loop(pp, *r);
        check_rest(pp, p);
        pp.constructs.pop_back();
        return true;
    }
    case 73: {  // .SWITCH
        std::string_view sel;
        if (!paren_text(p, sel) || strip(sel).empty()) {
            pp_report(pp, code(820));
            return false;
        }
        // Queues no line of its own: the selector is kept in the record and compared at each
        // .CASE.
        StructRec r;
        r.kind = 4;
        r.size = size;
        r.disp = st.disp;
        r.selector = strip(sel);
        r.base = reserve(pp, 4, 1);
        check_rest(pp, p);
        pp.constructs.push_back(r);
        return true;
    }
    case 74:    // .CASE
    case 75: {  // .OTHERS
        StructRec* sw = switch_of_top(pp);
        if (!sw) return mismatch(pp);
        std::string_view value;
        if (id == 74) {
            const char* q = skip_blanks(p);
            if (*q == '(') {
                if (!paren_text(q, value)) {
                    pp_report(pp, code(820));
                    return false;
                }
            } else {
                const char* b = q;
                while (*q && *q != ';' && !is_blank(*q)) ++q;
                value = std::string_view(b, static_cast<std::size_t>(q - b));
            }
            value = strip(value);
            if (value.empty()) {
                pp_report(pp, code(820));
                return false;
            }
            p = q;
        }
        const bool had_case = pp.constructs.back().kind == 5;
        Label fall{};
        bool falls = false;
        if (had_case) {
            const bool broke = pp.constructs.back().case_broke;
            pp.constructs.pop_back();
            // With the case record gone, the selection itself is on top.
            sw = &pp.constructs.back();
            if (id == 74 && !broke && sw->cases > 0) {
                // A case that runs on into the next one must not go through its compare, so it
                // jumps over it to this label, placed just behind the BNE. .OTHERS has no compare
                // and needs no jump.
                fall = label_text(4, reserve(pp, 4, 1));
                falls = true;
                branch(pp, kBRA, fall, sw->disp);
            }
        }
        // The previous .CASE branched here on a mismatch, so its label must stand before the new
        // compare, and behind the fall-through jump above.
        if (sw->next_pending) {
            define(pp, label_text(4, sw->next_label));
            sw->next_pending = false;
        }
        if (id == 74) {
            // A size on .CASE overrides the one given with .SWITCH.
            const int csize = st.size ? size : sw->size;
            gen(pp, kTemplate[kCMP + csize], value, sw->selector);
            sw->next_label = reserve(pp, 4, 1);
            sw->next_pending = true;
            branch(pp, kBNE, label_text(4, sw->next_label), sw->disp);
            if (falls) define(pp, fall);
        }
        ++sw->cases;
        StructRec c;
        c.kind = 5;
        c.base = sw->base;
        pp.constructs.push_back(c);
        check_rest(pp, p);
        return true;
    }
    case 76: {  // .ENDS
        StructRec* sw = switch_of_top(pp);
        if (!sw) return mismatch(pp);
        if (pp.constructs.back().kind == 5) pp.constructs.pop_back();
        sw = &pp.constructs.back();
        // Without a match in the last .CASE control arrives here. This label and the break label
        // mark the same address, behind the whole selection.
        if (sw->next_pending) define(pp, label_text(4, sw->next_label));
        if (sw->break_made) define(pp, label_text(4, sw->break_label));
        check_rest(pp, p);
        pp.constructs.pop_back();
        return true;
    }
    case 77: {  // .WHILE
        StructRec r;
        r.kind = 2;
        r.size = size;
        r.disp = st.disp;
        const std::uint32_t save = pp.counters[2];
        r.base = reserve(pp, 2, 3);
        // The start label comes before the condition, so .ENDW and .CONTINUE come back to a fresh
        // test. If the condition is refused, both this line and the reserved numbers are taken
        // back.
        define(pp, label_of(r, 0));
        if (!condition(pp, st.disp, p, label_of(r, 1), size)) {
            pp.counters[2] = save;
            pp.gen_count = 0;
            return false;
        }
        check_rest(pp, p);
        pp.constructs.push_back(r);
        return true;
    }
    case 78: {  // .ENDW
        StructRec* r = top(pp);
        if (!r || r->kind != 2) return mismatch(pp);
        branch(pp, kBRA, label_of(*r, 0), r->disp);
        define(pp, label_of(*r, 1));
        check_rest(pp, p);
        pp.constructs.pop_back();
        return true;
    }
    case 79:    // .CONTINUE
    case 80: {  // .BREAK
        // Searches from the innermost construct outwards. Selections are passed over for both
        // statements, and .CONTINUE also passes over multi-way selections and their cases to reach
        // the loop around them.
        for (std::size_t i = pp.constructs.size(); i-- > 0;) {
            StructRec& r = pp.constructs[i];
            if (r.kind == 0) continue;
            if (id == 79 && (r.kind == 4 || r.kind == 5)) continue;
            const std::string_view disp = st.disp;
            if (r.kind == 1)
                branch(pp, kBRA, label_of(r, id == 80 ? 3 : 1), disp);
            else if (r.kind == 2)
                branch(pp, kBRA, label_of(r, id == 80 ? 1 : 0), disp);
            else if (r.kind == 3)
                branch(pp, kBRA, label_of(r, id == 80 ? 2 : 1), disp);
            else {
                // For a case record the selection that owns the break label is the entry just
                // beneath.
                StructRec& sw = r.kind == 4 ? r : pp.constructs[i - 1];
                branch(pp, kBRA, break_label(pp, sw), disp);
                if (r.kind == 5) r.case_broke = true;
            }
            check_rest(pp, p);
            return true;
        }
        pp_report(pp, code(827));
        return false;
    }
    default:
        return false;
    }
}

}  // namespace

std::string pp_struct_label(int kind, std::uint32_t n) { return std::string(label_text(kind, n).name()); }

// The value is stored as given; the wrap is applied when numbers are next reserved.
void pp_struct_set_counter(PpState& pp, int kind, std::uint32_t n) { pp.counters[kind] = n; }

// Runs one statement: handle() collects its lines in gen_lines, which then become the queue that
// pp_struct_next_line reads while a kind-2 frame is on top. A refused statement delivers none of
// its lines, and its own label is not defined.
void pp_structured(PpState& pp, int id, const PpStatement& st) {
    pp.gen_count = 0;
    if (!handle(pp, id, st)) {
        pp.gen_count = 0;
        pp.stage = 0;
        return;
    }
    if (st.has_label && pp.host.define_label) pp.host.define_label(st.label);
    // The statement's label has been defined by now even if no lines follow, as with .SWITCH; in
    // that case no frame is pushed.
    if (pp.gen_count == 0) return;
    // The lines go to the queue; the queue's old storage comes back for
    // the next statement's lines.
    pp.queue.swap(pp.gen_lines);
    // The swapped list can hold old entries behind the new ones, so its length is kept apart from
    // its size.
    pp.queue_len = pp.gen_count;
    pp.gen_count = 0;
    pp.queue_pos = 0;
    pp.listing_class = 1;
    if (pp.host.struct_lines_begin) pp.host.struct_lines_begin();
    frame_push(pp, 2, nullptr, nullptr);
}

// Recognises a line made by define() while such lines are being delivered. The tests go from left
// to right and stop at the first misfit, so a short line is not read past its end.
bool pp_struct_label_definition(PpState& pp, const char* line) {
    if (pp.assemble != 1 || top_kind(pp) != 2) return false;
    // "_$", a kind letter, five digits, then the rest of define()'s layout.
    constexpr std::string_view kRest = ": .EQU  $";
    if (line[0] != '_' || line[1] != '$') return false;
    if (std::find(std::begin(kLetter), std::end(kLetter), line[2]) == std::end(kLetter)) return false;
    // A label with stars in place of digits does not match.
    for (int i = 3; i < 8; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    if (std::strncmp(line + 8, kRest.data(), kRest.size()) != 0 || line[8 + kRest.size()] != '\0') return false;
    pp.stage = 0;
    pp.listing_class = 1;
    return true;
}

// The text handed out is a view into the queue, so it must be used before a later structured
// statement replaces the queue.
int pp_struct_next_line(PpState& pp, std::string_view& out) {
    if (top_kind(pp) != 2) return -1;
    if (pp.queue_pos < pp.queue_len) {
        const GenLine& g = pp.queue[pp.queue_pos++];
        out = g.text;
        if (g.too_long) pp_report(pp, code(828));
        // The host is told along with the last line, while the frame is still there; the frame
        // goes at the next call, which returns -1.
        if (pp.queue_pos == pp.queue_len && pp.host.struct_lines_complete) pp.host.struct_lines_complete();
        return 0;
    }
    pp.queue_len = 0;
    pp.queue_pos = 0;
    pp.listing_class = 0;
    frame_pop(pp);
    return -1;
}

}  // namespace qzpp
