// Macro definitions, calls with their arguments, and the expansion of macro
// bodies through kind-1 input frames.
#include <cstdio>
#include <cstring>

#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

namespace qzpp {

namespace {

MacroDef* find_macro(const std::string& name) {
    for (auto& m : pp_state().macros)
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
void read_value(const char*& p, std::string& v) {
    v.clear();
    p = skip_blanks(p);
    if (*p == '<') {
        int depth = 1;
        bool in_str = false;
        ++p;
        while (*p) {
            const char c = *p;
            if (c == '"') {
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
        pp_report(code(809));
        return;
    }
    if (*p == '"') {
        std::string contents;
        const char* q = p;
        if (pp_get_string(q, contents)) {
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

void end_definition(MacroDef* d) {
    PpState& s = pp_state();
    d->body.add_line(" .ENDM");
    s.capture = 0;
}

void capture_macro_body(MacroDef* d) {
    PpState& s = pp_state();
    s.capture = 1;
    std::string line;
    while (true) {
        const int r = s.host.read_line ? s.host.read_line(line) : -1;
        if (r < 0) {
            pp_report(code(801));
            end_definition(d);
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
            if (dot) pp_report_public(pub(807));
            if (w.has_label) {
                if (which == 2)
                    pp_report_public(pub(811));
                else
                    pp_report(code(834));
            }
        }
        if (which == 1) {
            if (!rest_is_empty(w.after)) pp_report(code(822));
            end_definition(d);
            return;
        }
        if (which == 3) {
            pp_report(code(807));
            continue;
        }
        if (which == 2) {
            pp_report(code(r == 1 ? 801 : 836));
            end_definition(d);
            return;
        }
        if (r == 1) {
            // The end of the input without an END line of its own.
            pp_report(code(801));
            end_definition(d);
            return;
        }
        d->body.add_line(line);
    }
}

}  // namespace

bool pp_macro_define(const PpStatement& st) {
    PpState& s = pp_state();
    if (top_kind() != 0 || s.capture != 0) {
        pp_report(code(807));
        return false;
    }
    const char* p = st.line.c_str() + st.operand_pos;
    std::string name;
    while (*p && !is_blank(*p) && *p != ',' && *p != ';') name += *p++;
    if (name.empty()) {
        pp_report(code(806));
        return false;
    }
    const std::string up = pp_upper(name.substr(0, 32));
    if (up == "$" || !valid_symbol(up) || (s.host.is_reserved && s.host.is_reserved(up)) ||
        pp_keyword_id(up) != 0) {
        pp_report(code(837));
        return false;
    }
    if (find_macro(up)) {
        pp_report(code(805));
        return false;
    }
    auto def = std::make_unique<MacroDef>();
    def->name = up;
    MacroDef* d = def.get();
    s.macros.push_back(std::move(def));

    // Parameters.
    p = skip_blanks(p);
    bool more = *p && *p != ';';
    while (more) {
        std::string pname;
        if (!pp_read_name(p, pname)) {
            if ((*p == ',' || is_blank(*p) || *p == 0) && !d->params.empty())
                pp_report(code(809));
            else
                pp_report(code(808));
            break;
        }
        const char delim = *p;
        bool add = pname != "$" && find_param(*d, pname) < 0;
        if (!add) pp_report(code(800));
        MacroParam prm;
        prm.name = pname;
        more = false;
        if (delim == ',') {
            ++p;
            more = true;
        } else if (delim == '=') {
            ++p;
            std::string v;
            read_value(p, v);
            prm.has_default = true;
            prm.def = v;
            if (*p == ',') {
                ++p;
                more = true;
            } else if (!(*p == 0 || is_blank(*p) || *p == ';')) {
                pp_report(code(809));
                pp_report(code(808));
            }
        } else if (!(delim == 0 || is_blank(delim) || delim == ';')) {
            pp_report(code(808));
        }
        if (add) d->params.push_back(prm);
        if (more && (*p == 0 || is_blank(*p) || *p == ';')) {
            pp_report(code(809));
            more = false;
        }
    }
    capture_macro_body(d);
    return true;
}

int pp_macro_find(const std::string& name, bool start, const PpStatement* st) {
    PpState& s = pp_state();
    MacroDef* d = find_macro(pp_upper(name));
    if (!d) return 1;
    if (!start || s.assemble != 1 || !st) return 0;
    if (s.frames.size() >= kMaxExpansionFrames) {
        // A call that recurses without end would exhaust memory.
        pp_report_public(pub(906));
        return 0;
    }

    if (st->bad_size || st->size) pp_report_public(pub(807));
    if (st->has_label && s.host.define_label) s.host.define_label(st->label);
    s.stage = 6;
    pp_save_calling_line(st->line.c_str(), st->has_label);

    auto call = std::make_unique<MacroCall>();
    call->def = d;
    call->outer = s.cur_macro;
    call->given.assign(d->params.size(), 0);
    s.collecting = true;

    const char* p = st->line.c_str() + st->operand_pos;
    std::size_t position = 0;
    bool ok = true;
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
        if (*p != '<') {
            for (const char* q = p; *q && *q != '"' && *q != ',' && *q != ';'; ++q)
                if (*q == '=') {
                    keyword = true;
                    break;
                }
        }
        std::size_t index = 0;
        if (!keyword) {
            if (position >= d->params.size()) {
                pp_report(code(896));
                ok = false;
                break;
            }
            index = position++;
        } else {
            std::string pname;
            const char* q = p;
            const bool named = pp_read_name(q, pname);
            q = skip_blanks(q);
            if (!named || *q != '=') {
                pp_report(code(838));
                break;
            }
            const int i = find_param(*d, pname);
            if (i < 0) {
                pp_report(code(813));
                break;
            }
            index = static_cast<std::size_t>(i);
            p = q + 1;
        }
        std::string v;
        read_value(p, v);
        set_value(index, v);
        p = skip_blanks(p);
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == 0 || *p == ';') break;
        pp_report(code(809));
        break;
    }
    s.collecting = false;
    if (!ok) {
        for (std::size_t i = 0; i < d->params.size(); ++i)
            if (call->given[i]) d->params[i].chain.pop_back();
        return 0;
    }
    call->cond_depth = s.cond_depth;
    s.capture = 0;
    frame_push(1, std::move(call), nullptr);
    ++s.macro_depth;
    return 0;
}

void macro_release(MacroCall& call) {
    for (std::size_t i = 0; i < call.def->params.size(); ++i)
        if (call.given[i] && !call.def->params[i].chain.empty()) call.def->params[i].chain.pop_back();
}

const std::string* macro_param_value(const std::string& name) {
    static const std::string empty;
    MacroCall* c = pp_state().cur_macro;
    if (!c) return nullptr;
    const int i = find_param(*c->def, name);
    if (i < 0) return nullptr;
    const MacroParam& prm = c->def->params[static_cast<std::size_t>(i)];
    if (c->given[static_cast<std::size_t>(i)]) return &prm.chain.back();
    return prm.has_default ? &prm.def : &empty;
}

std::string macro_serial() {
    PpState& s = pp_state();
    MacroCall* c = s.cur_macro;
    if (!c) return "00000";
    if (c->serial.empty()) {
        if (s.serial >= 100000) {
            pp_report(code(833));
            s.serial = 0;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(s.serial));
        c->serial = buf;
        ++s.serial;
    }
    return c->serial;
}

namespace {

void end_expansion() {
    PpState& s = pp_state();
    frame_pop();
    if (s.macro_depth > 0) --s.macro_depth;
}

}  // namespace

int pp_macro_next_line(std::string& out) {
    PpState& s = pp_state();
    MacroCall* c = s.cur_macro;
    if (!c || top_kind() != 1) return -1;
    std::string raw;
    while (true) {
        if (!c->def->body.read_line(c->pos, raw, s.host.sjis)) {
            end_expansion();
            return -1;
        }
        if (raw.size() > 255) {
            pp_report(code(811));
            raw.resize(255);
        }
        if (pp_convert_macro_line(raw, out)) return 0;
    }
}

void pp_macro_exit(int id, const PpStatement& st) {
    PpState& s = pp_state();
    const char* after = st.line.c_str() + st.operand_pos;
    if (top_kind() == 1) {
        if (id == 81) {
            while (s.cond_depth > s.cur_macro->cond_depth && !s.cond_stack.empty()) {
                s.cond_stack.pop_back();
                --s.cond_depth;
            }
            if (s.cond_stack.empty()) {
                s.cond_state = 0;
                s.assemble = 1;
            } else {
                s.cond_state = s.cond_stack.back().state;
                s.assemble = s.cond_stack.back().assemble;
            }
            if (!rest_is_empty(after)) pp_report(code(822));
        }
        end_expansion();
        return;
    }
    if (id == 81 && s.cur_iter && top_kind() == 3) {
        Iteration* it = s.cur_iter;
        while (s.cond_depth > it->cond_depth && !s.cond_stack.empty()) {
            s.cond_stack.pop_back();
            --s.cond_depth;
        }
        if (s.cond_stack.empty()) {
            s.cond_state = 0;
            s.assemble = 1;
        } else {
            s.cond_state = s.cond_stack.back().state;
            s.assemble = s.cond_stack.back().assemble;
        }
        if (!rest_is_empty(after)) pp_report(code(822));
        s.stage = 0;
        if (it->kind == 1) {
            if (s.repeat_depth > 0) --s.repeat_depth;
        } else if (s.while_depth > 0) {
            --s.while_depth;
        }
        frame_pop();
        return;
    }
    pp_report(code(893));
}

}  // namespace qzpp
