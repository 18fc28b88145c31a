// Macro definitions, calls with their arguments, and the expansion of macro
// bodies through kind-1 input frames.
#include <cstdio>
#include <cstring>

#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

namespace qzpp {

namespace {

// The definitions are held through owning pointers, so the address returned, which each MacroCall
// keeps, stays good when the list grows.
MacroDef* find_macro(PpState& pp, const std::string& name) {
    for (auto& m : pp.macros)
        if (pp_same_name(m->name, name)) return m.get();
    return nullptr;
}

int find_param(const MacroDef& d, const std::string& name) {
    for (std::size_t i = 0; i < d.params.size(); ++i)
        if (pp_same_name(d.params[i].name, name)) return static_cast<int>(i);
    return -1;
}

bool valid_symbol(const std::string& n) {
    if (n.empty()) return false;
    if (pp_char_class(static_cast<unsigned char>(n[0])) != 0) return false;
    for (char c : n) {
        const int k = pp_char_class(static_cast<unsigned char>(c));
        if (k != 0 && k != 1) return false;
    }
    return true;
}

// An item of a value: the text up to a blank, tab, end, "," or "<" (and
// ";"), quoted parts taken whole.
void read_plain_value(const char*& p, std::string& v) {
    // A quote that is not closed hides the delimiters, and the value then runs to the end of the
    // line.
    bool in_str = false;
    while (*p) {
        const char c = *p;
        if (c == '"') in_str = !in_str;
        if (!in_str && (is_blank(c) || c == ',' || c == '<' || c == ';')) break;
        v += c;
        ++p;
    }
}

// Reads an argument or default value: bracketed, quoted or plain.
void read_value(PpState& pp, const char*& p, std::string& v) {
    v.clear();
    p = skip_blanks(p);
    if (*p == '<') {
        // The outer brackets are removed and inner ones kept: "<A,<B>>" gives "A,<B>". Brackets
        // inside quotes do not count.
        int depth = 1;
        bool in_str = false;
        ++p;
        while (*p) {
            const char c = *p;
            if (c == '"') {
                // Inside a quoted part a doubled quote stands for one quote and does not close the
                // part; the quotes that open and close it are copied.
                if (in_str && p[1] == '"') {
                    v += '"';
                    p += 2;
                    continue;
                }
                in_str = !in_str;
            } else if (!in_str && c == '<') {
                ++depth;
            } else if (!in_str && c == '>') {
                if (--depth == 0) {
                    ++p;
                    return;
                }
            }
            v += c;
            ++p;
        }
        // The line ended inside the brackets: close them.
        v.append(static_cast<std::size_t>(depth - 1), '>');
        // The value is kept despite the error: "<A,<B" ends at depth 2, gets one ">" and becomes
        // "A,<B>".
        pp_report(pp, code(809));
        return;
    }
    if (*p == '"') {
        std::string contents;
        // Works on a copy, so that after a failure p still stands at the quote and the text can be
        // read as a plain value.
        const char* q = p;
        if (pp_get_string(pp, q, contents)) {
            v = contents;
            p = q;
        } else {
            read_plain_value(p, v);
        }
        return;
    }
    read_plain_value(p, v);
}

// The keyword, label and operation of a captured body line.
struct BodyWord {
    bool has_label = false;
    std::string word;       // upper case
    // Points into the line given to body_word, so it is good as long as that string is unchanged.
    const char* after = nullptr;
};

BodyWord body_word(const std::string& line) {
    BodyWord w;
    const char* p = line.c_str();
    auto word_end = [](const char* q) {
        while (*q && !is_blank(*q) && *q != ';' && static_cast<unsigned char>(*q) != 255) ++q;
        return q;
    };
    const char* s = skip_blanks(p);
    if (*s == 0 || *s == ';') {
        w.after = s;
        return w;
    }
    const char* e = word_end(s);
    // A word in column 1, or one ending in ":" further right, is a label, and the operation is the
    // word after it. A label alone leaves `word` empty.
    if (s == p || e[-1] == ':') {
        w.has_label = true;
        s = skip_blanks(e);
        e = word_end(s);
    }
    w.word = pp_upper(std::string(s, e));
    w.after = e;
    return w;
}

// Matches `kw` (with period) at the start of word `w`: followed by the end,
// or by "." (a size suffix, `dot` set).
bool keyword_match(const std::string& w, const char* kw, bool& dot) {
    // Matching a plain prefix would not do: ".ENDM" begins with ".END", but its next character is
    // "M" and not a period, so it is refused for that keyword.
    const std::size_t n = std::strlen(kw);
    if (w.compare(0, n, kw) != 0) return false;
    if (w.size() == n) {
        dot = false;
        return true;
    }
    if (w[n] == '.') {
        dot = true;
        return true;
    }
    return false;
}

void end_definition(PpState& pp, MacroDef* d) {
    // The source's own .ENDM line is not stored. This one takes its place, without label, suffix
    // or operand, and also closes a body whose end was missing. Its leading blank keeps it from
    // being read as a label.
    d->body.add_line(" .ENDM");
    pp.capture = 0;
}

void capture_macro_body(PpState& pp, MacroDef* d) {
    pp.capture = 1;
    std::string line;
    while (true) {
        const int r = pp.host.read_line ? pp.host.read_line(line) : -1;
        if (r < 0) {
            pp_report(pp, code(801));
            // The definition is closed after an error too: capture must go back to 0, and the
            // macro stays defined with the lines read so far.
            end_definition(pp, d);
            return;
        }
        const BodyWord w = body_word(line);
        bool dot = false;
        int which = 0;
        if (keyword_match(w.word, ".ENDM", dot))
            which = 1;
        else if (keyword_match(w.word, ".END", dot))
            which = 2;
        else if (keyword_match(w.word, ".MACRO", dot))
            which = 3;
        if (which) {
            if (dot) pp_report_public(pp, pub(807));
            if (w.has_label) {
                if (which == 2)
                    pp_report_public(pp, pub(811));
                else
                    pp_report(pp, code(834));
            }
        }
        if (which == 1) {
            if (!rest_is_empty(w.after)) pp_report(pp, code(822));
            end_definition(pp, d);
            return;
        }
        if (which == 3) {
            // The inner .MACRO line is left out and the capture goes on. Definitions are not
            // counted, so the next .ENDM ends the outer one.
            pp_report(pp, code(807));
            continue;
        }
        if (which == 2) {
            // A result of 1 marks the end of the input but may still carry a line, so the keywords
            // are looked at first. An .END line gives 801 at the end of the input and 836 before
            // it.
            pp_report(pp, code(r == 1 ? 801 : 836));
            end_definition(pp, d);
            return;
        }
        if (r == 1) {
            // The end of the input without an END line of its own.
            pp_report(pp, code(801));
            end_definition(pp, d);
            return;
        }
        d->body.add_line(line);
    }
}

}  // namespace

bool pp_macro_define(PpState& pp, const PpStatement& st) {
    // A definition is accepted from the outermost input, not from inside a macro or iteration
    // expansion, nor while a body is being captured.
    if (top_kind(pp) != 0 || pp.capture != 0) {
        pp_report(pp, code(807));
        return false;
    }
    const char* p = st.line.c_str() + st.operand_pos;
    std::string name;
    while (*p && !is_blank(*p) && *p != ',' && *p != ';') name += *p++;
    if (name.empty()) {
        pp_report(pp, code(806));
        return false;
    }
    const std::string up = pp_upper(name.substr(0, 32));
    // "$" alone passes valid_symbol, since "$" counts as a letter there, so it has to be refused
    // separately.
    if (up == "$" || !valid_symbol(up) || (pp.host.is_reserved && pp.host.is_reserved(up)) ||
        pp_keyword_id(up) != 0) {
        pp_report(pp, code(837));
        return false;
    }
    if (find_macro(pp, up)) {
        pp_report(pp, code(805));
        return false;
    }
    auto def = std::make_unique<MacroDef>();
    def->name = up;
    MacroDef* d = def.get();
    // Entered before the parameters and the body are read, so errors in those leave the macro
    // defined with what could be taken.
    pp.macros.push_back(std::move(def));

    // Parameters.
    p = skip_blanks(p);
    bool more = *p && *p != ';';
    while (more) {
        std::string pname;
        if (!pp_read_name(p, pname)) {
            if ((*p == ',' || is_blank(*p) || *p == 0) && !d->params.empty())
                pp_report(pp, code(809));
            else
                pp_report(pp, code(808));
            break;
        }
        const char delim = *p;
        // A repeated name or "$" is reported and not added, but its default is still read below so
        // that the list can go on behind it.
        bool add = pname != "$" && find_param(*d, pname) < 0;
        if (!add) pp_report(pp, code(800));
        MacroParam prm;
        prm.name = pname;
        more = false;
        if (delim == ',') {
            ++p;
            more = true;
        } else if (delim == '=') {
            ++p;
            std::string v;
            read_value(pp, p, v);
            prm.has_default = true;
            prm.def = v;
            if (*p == ',') {
                ++p;
                more = true;
            } else if (!(*p == 0 || is_blank(*p) || *p == ';')) {
                pp_report(pp, code(809));
                pp_report(pp, code(808));
            }
        } else if (!(delim == 0 || is_blank(delim) || delim == ';')) {
            pp_report(pp, code(808));
        }
        if (add) d->params.push_back(prm);
        // A comma with nothing directly after it ends the list with 809: "A,B," keeps A and B.
        if (more && (*p == 0 || is_blank(*p) || *p == ';')) {
            pp_report(pp, code(809));
            more = false;
        }
    }
    capture_macro_body(pp, d);
    return true;
}

// Returns 1 for an unknown name and 0 for a known one, also when the call itself is refused.
// Without `start`, a statement or active assembly it is a mere lookup.
int pp_macro_find(PpState& pp, const std::string& name, bool start, const PpStatement* st) {
    MacroDef* d = find_macro(pp, pp_upper(name));
    if (!d) return 1;
    if (!start || pp.assemble != 1 || !st) return 0;
    if (pp.frames.size() >= kMaxExpansionFrames) {
        // A call that recurses without end would exhaust memory.
        pp_report_public(pp, pub(906));
        return 0;
    }

    if (st->bad_size || st->size) pp_report_public(pp, pub(807));
    if (st->has_label && pp.host.define_label) pp.host.define_label(st->label);
    pp.stage = 6;
    pp_save_calling_line(pp.input, st->line.c_str(), st->has_label);

    auto call = std::make_unique<MacroCall>();
    call->def = d;
    call->outer = pp.cur_macro;
    // Marks the parameters for which this call has put a value on the chain; each mark stands for
    // exactly one entry to take off later.
    call->given.assign(d->params.size(), 0);
    pp.collecting = true;

    const char* p = st->line.c_str() + st->operand_pos;
    std::size_t position = 0;
    bool ok = true;
    // Each parameter's chain works as a stack: a nested call of the same macro puts its value on
    // top, and the outer value shows again when that is released. An empty argument adds nothing,
    // so the default applies, but it clears a value given earlier in the same call.
    auto set_value = [&](std::size_t i, const std::string& v) {
        MacroParam& prm = d->params[i];
        if (v.empty()) {
            if (call->given[i]) prm.chain.back().clear();
            return;
        }
        if (call->given[i])
            prm.chain.back() = v;
        else
            prm.chain.push_back(v);
        call->given[i] = 1;
    };
    while (true) {
        p = skip_blanks(p);
        if (*p == 0 || *p == ';') break;
        bool keyword = false;
        // An "=" makes the argument a keyword one if it comes before any quote, comma or
        // semicolon. Bracketed text is positional, so "<A=B>" and "A=B" are read differently.
        if (*p != '<') {
            for (const char* q = p; *q && *q != '"' && *q != ',' && *q != ';'; ++q)
                if (*q == '=') {
                    keyword = true;
                    break;
                }
        }
        std::size_t index = 0;
        if (!keyword) {
            // Too many positional arguments withdraw the whole call. The other argument errors
            // below stop the reading, and the macro is expanded with the values taken so far.
            if (position >= d->params.size()) {
                pp_report(pp, code(896));
                ok = false;
                break;
            }
            // Keyword arguments do not move the position: in "1,C=3,2" the 2 goes to the second
            // parameter.
            index = position++;
        } else {
            std::string pname;
            const char* q = p;
            const bool named = pp_read_name(q, pname);
            q = skip_blanks(q);
            if (!named || *q != '=') {
                pp_report(pp, code(838));
                break;
            }
            const int i = find_param(*d, pname);
            if (i < 0) {
                pp_report(pp, code(813));
                break;
            }
            index = static_cast<std::size_t>(i);
            p = q + 1;
        }
        std::string v;
        read_value(pp, p, v);
        set_value(index, v);
        p = skip_blanks(p);
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == 0 || *p == ';') break;
        pp_report(pp, code(809));
        break;
    }
    pp.collecting = false;
    if (!ok) {
        // The call has no frame yet whose end could release the values, so they are taken off
        // here; otherwise they would hide those of an outer call of the same macro.
        for (std::size_t i = 0; i < d->params.size(); ++i)
            if (call->given[i]) d->params[i].chain.pop_back();
        return 0;
    }
    // The conditional depth at the call, to which pp_macro_exit goes back when the macro is left
    // early.
    call->cond_depth = pp.cond_depth;
    pp.capture = 0;
    frame_push(pp, 1, std::move(call), nullptr);
    ++pp.macro_depth;
    return 0;
}

// Undoes the pushes of pp_macro_find, one entry for each marked parameter.
void macro_release(MacroCall& call) {
    for (std::size_t i = 0; i < call.def->params.size(); ++i)
        if (call.given[i] && !call.def->params[i].chain.empty()) call.def->params[i].chain.pop_back();
}

// A null result means no macro is active or it has no such parameter. A known parameter without
// value or default gives the empty text, which is static because its address is returned.
const std::string* macro_param_value(PpState& pp, const std::string& name) {
    static const std::string empty;
    MacroCall* c = pp.cur_macro;
    if (!c) return nullptr;
    const int i = find_param(*c->def, name);
    if (i < 0) return nullptr;
    const MacroParam& prm = c->def->params[static_cast<std::size_t>(i)];
    // The top entry belongs to this call as long as it is the innermost one of its macro.
    if (c->given[static_cast<std::size_t>(i)]) return &prm.chain.back();
    return prm.has_default ? &prm.def : &empty;
}

std::string macro_serial(PpState& pp) {
    MacroCall* c = pp.cur_macro;
    if (!c) return "00000";
    // The number is drawn on first use and kept, so "\@" gives the same text throughout one call,
    // and calls that do not use it take no number.
    if (c->serial.empty()) {
        // Five digits are the limit: after 99999 the error is reported and numbering restarts at
        // 00000, so the buffer of 8 suffices.
        if (pp.serial >= 100000) {
            pp_report(pp, code(833));
            pp.serial = 0;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(pp.serial));
        c->serial = buf;
        ++pp.serial;
    }
    return c->serial;
}

namespace {

// Keeps macro_depth in step with the increment in pp_macro_find; pp_subst_line depends on it to
// allow string functions.
void end_expansion(PpState& pp) {
    frame_pop(pp);
    if (pp.macro_depth > 0) --pp.macro_depth;
}

}  // namespace

int pp_macro_next_line(PpState& pp, std::string& out) {
    MacroCall* c = pp.cur_macro;
    if (!c || top_kind(pp) != 1) return -1;
    std::string raw;
    while (true) {
        // Lines are converted one by one as they are asked for, so each sees the variables as the
        // lines before it left them.
        if (!c->def->body.read_line(c->pos, raw, pp.host.sjis)) {
            end_expansion(pp);
            return -1;
        }
        if (raw.size() > 255) {
            // Cuts the stored line before conversion; growth through inserted values is checked
            // separately in pp_convert.
            pp_report(pp, code(811));
            raw.resize(255);
        }
        if (pp_convert_macro_line(pp, raw, out)) return 0;
    }
}

void pp_macro_exit(PpState& pp, int id, const PpStatement& st) {
    const char* after = st.line.c_str() + st.operand_pos;
    if (top_kind(pp) == 1) {
        if (id == 81) {
            // Drops the conditionals opened since the call: called at depth 1 and left at depth 3,
            // two are popped. The state of the one left on top then applies again, or plain
            // assembly if none is left.
            while (pp.cond_depth > pp.cur_macro->cond_depth && !pp.cond_stack.empty()) {
                pp.cond_stack.pop_back();
                --pp.cond_depth;
            }
            if (pp.cond_stack.empty()) {
                pp.cond_state = 0;
                pp.assemble = 1;
            } else {
                pp.cond_state = pp.cond_stack.back().state;
                pp.assemble = pp.cond_stack.back().assemble;
            }
            if (!rest_is_empty(after)) pp_report(pp, code(822));
        }
        end_expansion(pp);
        return;
    }
    // With an iteration on top, the exit ends that iteration alone; a macro around it goes on with
    // the line after the iteration.
    if (id == 81 && pp.cur_iter && top_kind(pp) == 3) {
        Iteration* it = pp.cur_iter;
        while (pp.cond_depth > it->cond_depth && !pp.cond_stack.empty()) {
            pp.cond_stack.pop_back();
            --pp.cond_depth;
        }
        if (pp.cond_stack.empty()) {
            pp.cond_state = 0;
            pp.assemble = 1;
        } else {
            pp.cond_state = pp.cond_stack.back().state;
            pp.assemble = pp.cond_stack.back().assemble;
        }
        if (!rest_is_empty(after)) pp_report(pp, code(822));
        pp.stage = 0;
        if (it->kind == 1) {
            // Matches the increment in start_iteration. A count left too high would make
            // capture_body take a stray closing line for that of an enclosing iteration.
            if (pp.repeat_depth > 0) --pp.repeat_depth;
        } else if (pp.while_depth > 0) {
            --pp.while_depth;
        }
        frame_pop(pp);
        return;
    }
    pp_report(pp, code(893));
}

}  // namespace qzpp
