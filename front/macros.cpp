// Macros: #define, the predefined macros and the control block's define
// list, and the text-based expander. A call is replaced by its substituted
// text, which is scanned again token by token; the names of macros whose
// text is being scanned are not expanded again (the active stack).
#include "front/front.h"
#include "front/listing.h"
#include "front/state_reset.h"
#include "front/run.h"

#include "common/common.h"

#include <cstring>

namespace front {


namespace {

// Stores macro definitions and turns macro calls into tokens. Definitions from #define lines and
// from the option list become symbol entries whose mkind tells an empty macro (1), a plain body
// (2), a function-like macro (3) and a predefined one (4). To expand a call, its replacement text
// is written right-aligned into the rescan buffer, in front of what is still unread, and read
// again from there. The caller fetches the result one token at a time until -1 comes back. Scan
// position, active names and nesting depth live in fe.mx between these calls.
constexpr int kTextLimit = kMacroTextLimit;
// Bounds the names on the active stack, while kMaxNest bounds calls nested through arguments. Both
// limits end in message 3011 and a stop.
constexpr int kMaxActive = 32;
constexpr int kMaxNest = 32;
// Applies to the parameters of a definition and to the arguments of a call alike.
constexpr int kMaxParams = 63;

// Expansion-mode listing: the mark of the expansion's text (0 while a
// function-like call's arguments are collected, then 1) and whether white
// space preceded the token the rescan read last.

bool expansion_listing(FeRun& fe) { return (fe.opt.sho & 0x10) != 0; }

// Tells source text from text in an expansion buffer. Only a call read from the source line may go
// on to further lines.
bool in_line_buffer(FeRun& fe, const char* p) { return p >= fe.src.line && p < fe.src.line + sizeof fe.src.line; }

// Reports at the call's position. next_line_in_call moves that position on, so a message about a
// call over several lines names the line read last.
void call_msg(FeRun& fe, int number) { report_msg(fe, fe.mx.call_file, fe.mx.call_line, number, nullptr); }

// Accepts ordinary names (varc 1), macro names (varc 2) and the word classes pcdc 2 and 3, so
// reserved words count as names in a definition. Callers test conc as well where a constant must
// be kept out.
bool is_name_token(const Wd& w) { return w.varc == 1 || w.varc == 2 || (w.pcdc == 2 || w.pcdc == 3); }

// Leaves the first token that is not white space in w and returns the position behind it. The end
// of the line counts as such a token, so the loop ends there.
char* skip_ws_tokens(FeRun& fe, char* p, Wd& w, bool no_macros, bool quiet) {
    for (;;) {
        p = pp_scan_token(fe, p, w, no_macros, quiet, true);
        if (w.sidc != 1) return p;
    }
}

// ---------------------------------------------------------------- active stack

void push_active(FeRun& fe, const std::string& name, const char* end, const char* area) {
    // Tested before the push, so the stack holds at most kMaxActive entries.
    if (static_cast<int>(fe.mx.stack.size()) >= kMaxActive) {
        call_msg(fe, 3011);
        fe_stop(4);
    }
    // `end` is the position just behind the macro's text in `area`. The name stays blocked until
    // the scan in that same area has gone past it.
    fe.mx.stack.push_back({name, fe.mx.nest, end, area});
}

// Drops the first entry whose text has been read completely, or which belongs to a deeper call
// that has ended, together with all entries pushed after it. The comparison is strict on purpose:
// a scan that stops exactly at `end` has just read the macro's last token, and that token must
// still find the name blocked.
void pop_active(FeRun& fe, const char* scan, const char* area) {
    for (std::size_t i = 0; i < fe.mx.stack.size(); ++i) {
        const MacroActive& a = fe.mx.stack[i];
        if ((a.area == area && a.end < scan) || a.level > fe.mx.nest) {
            fe.mx.stack.resize(i);
            return;
        }
    }
}

// Looks at all entries whatever their area, so a macro being rescanned in the main buffer is also
// blocked inside an argument that has a buffer of its own.
bool is_active(FeRun& fe, const std::string& name) {
    for (const MacroActive& a : fe.mx.stack)
        if (a.name == name) return true;
    return false;
}

// Puts a text in front of the rest of a rescan area; returns the new
// scan position.
char* push_text(FeRun& fe, const std::string& text, char* area, char* pos) {
    // The free room is what lies before pos, that is, unused space and text already read. With pos
    // at area + 10, a text of 4 bytes starts at area + 6. A text that does not fit is reported and
    // left out, and scanning goes on at pos.
    std::size_t n = text.size();
    if (static_cast<std::size_t>(pos - area) < n) {
        call_msg(fe, 2011);
        return pos;
    }
    std::memcpy(pos - n, text.data(), n);
    return pos - n;
}

// ---------------------------------------------------------------- bodies

struct Tok {
    int kind;   // 0 white space, 1 "#", 2 "##", 3 name, 4 other
    std::string text;
};

// Splits a body into the kinds substitute needs. It works on its own copy because the scanner
// takes a writable pointer, and the added newline gives it an end to stop at.
std::vector<Tok> tokenize(FeRun& fe, const std::string& body) {
    std::vector<Tok> out;
    std::string buf = body + "\n";
    char* p = buf.data();
    for (;;) {
        Wd w;
        char* q = pp_scan_token(fe, p, w, true, true, true);
        if (w.sidc == 2 || w.sidc == 3) break;
        Tok t;
        if (w.sidc == 1) t.kind = 0;
        else if (w.pcdc == 4) t.kind = 1;
        else if (w.pcdc == 5) t.kind = 2;
        else if (is_name_token(w) && w.conc == 0) t.kind = 3;
        else t.kind = 4;
        // White space becomes one blank here too, because bodies from the option list are stored
        // as given. Names use the scanner's text, and other tokens keep their exact spelling.
        if (t.kind == 0) t.text = " ";
        else if (t.kind == 3) t.text = w.text;
        else t.text.assign(p, static_cast<std::size_t>(q - p));
        out.push_back(t);
        p = q;
    }
    return out;
}

// Both forms of one argument: `exp` with its macros expanded, for ordinary use, and `raw` as
// written, for the operands of "#" and "##".
struct Arg {
    std::string exp, raw;
};

// Parameters are stored cut to 31 characters, so the name is cut the same way before comparing.
// The result points into args and is null for a name that is no parameter.
const Arg* find_param(const SymEntry* m, const std::vector<Arg>& args, const std::string& name) {
    std::string n = name.substr(0, 31);
    for (std::size_t i = 0; i < m->params.size() && i < args.size(); ++i)
        if (m->params[i] == n) return &args[i];
    return nullptr;
}

// Substitutes arguments into a body (or copies an object-like body when
// `m` has no arguments) with "#" and "##".
std::string substitute(FeRun& fe, const SymEntry* m, const std::vector<Arg>* args, int limit) {
    std::vector<Tok> toks = tokenize(fe, m->body);
    std::string out;
    // Length of `out` up to the last token that was not white space. It lets "##" take back blanks
    // already written.
    std::size_t last_end = 0;
    // True when the nearest token before i, blanks aside, is "##". With next_is_join it finds the
    // operands of a paste, which must be inserted unexpanded.
    auto prev_is_join = [&](std::size_t i) {
        while (i-- > 0) {
            if (toks[i].kind == 0) continue;
            return toks[i].kind == 2;
        }
        return false;
    };
    auto next_is_join = [&](std::size_t i) {
        for (++i; i < toks.size(); ++i) {
            if (toks[i].kind == 0) continue;
            return toks[i].kind == 2;
        }
        return false;
    };
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        switch (t.kind) {
        case 0:
            out += " ";
            break;
        case 2:
            // Cuts the blanks before "##", and the loop below skips those after it. For "a ## b",
            // out is "a " with last_end 1, becomes "a", and then "ab". The rescan reads that as
            // one token.
            out.resize(last_end);
            while (i + 1 < toks.size() && toks[i + 1].kind == 0) ++i;
            break;
        case 1:
            // Only a call with arguments gives "#" its special meaning; otherwise it is copied
            // like any other token.
            if (args) {
                std::size_t j = i + 1;
                while (j < toks.size() && toks[j].kind == 0) ++j;
                const Arg* a = j < toks.size() ? find_param(m, *args, toks[j].text) : nullptr;
                // parse_definition has already refused a "#" without a parameter behind it, so
                // this is an internal error. The code below uses `a` untested and relies on
                // fe_stop not returning.
                if (!a) {
                    call_msg(fe, 4101);
                    fe_stop(5);
                }
                out += "\"" + a->raw + "\"";
                last_end = out.size();
                // Moves to the parameter just used, so that the loop does not insert it a second
                // time.
                i = j;
                break;
            }
            out += t.text;
            last_end = out.size();
            break;
        case 3: {
            const Arg* a = args ? find_param(m, *args, t.text) : nullptr;
            if (a) out += (prev_is_join(i) || next_is_join(i)) ? a->raw : a->exp;
            else out += t.text;
            last_end = out.size();
            break;
        }
        default:
            out += t.text;
            last_end = out.size();
            break;
        }
        // Checked after each token, so `out` can pass the limit by one token's text before it is
        // cut back. This break leaves the loop, not the switch.
        if (static_cast<int>(out.size()) > limit) {
            call_msg(fe, 2011);
            out.resize(static_cast<std::size_t>(limit));
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- calls

bool expand_one(FeRun& fe, Wd& name, char*& pos, std::string& out, int limit);

// Reads the next source line while a call's tokens are collected.
// Returns false at the end of input.
bool next_line_in_call(FeRun& fe, bool inside) {
    // Reading a line replaces the line buffer, so every open gather first saves its part of the
    // old line. The blank stands for the line end.
    for (MacroGather* g : fe.mx.gathers) {
        const char* e = g->from;
        while (*e != '\n' && *e != '\0') ++e;
        g->text.append(g->from, static_cast<std::size_t>(e - g->from));
        g->text += " ";
    }
    for (;;) {
        if (fe.src.eof) return false;
        // The call's line ends in the listing here; its text is replaced
        // by the expansion.
        if (expansion_listing(fe)) ls_line(fe, "\n", 1, fe.mx.call_line, 1, fe.mx.call_list);
        if (src_read_line(fe) < 0) return false;
        char* p = fe.src.line;
        // While the "(" is still being looked for, leading white space means nothing. Inside the
        // arguments it is kept for the caller to handle.
        if (!inside)
            while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
        fe.src.scan = p;
        // The call's position follows the input, so __LINE__ and messages use the line reached so
        // far.
        fe.mx.call_line = src_line_of(fe, p);
        fe.mx.call_list = src_list_of(fe, p);
        fe.mx.call_file = src_current_file(fe);
        fe.lx.pos_file = fe.mx.call_file;
        fe.lx.pos_line = fe.mx.call_line;
        fe.lx.pos_list = fe.mx.call_list;
        // What the gathers had pointed to is gone; they go on from the start of the new line.
        for (MacroGather* g : fe.mx.gathers) g->from = fe.src.line;
        Wd w;
        skip_ws_tokens(fe, p, w, true, true);
        // A line with nothing but white space is passed over and the next one is read. The token
        // was only looked at: fe.src.scan still points in front of it.
        if (w.sidc != 2) return true;
    }
}

// Raw text of a call: its tokens with each run of white space as one blank.
std::string normalise_call(FeRun& fe, const std::string& text) {
    // Leading white space is dropped, and a trailing run is kept as one blank. " ( a,  b )"
    // becomes "( a, b )".
    std::string buf = text + "\n";
    std::string out;
    char* p = buf.data();
    bool ws = false;
    for (;;) {
        Wd w;
        char* q = pp_scan_token(fe, p, w, true, true, true);
        if (w.sidc == 2 || w.sidc == 3) break;
        if (w.sidc == 1) ws = true;
        else {
            if (ws && !out.empty()) out += " ";
            ws = false;
            out.append(p, static_cast<std::size_t>(q - p));
        }
        p = q;
    }
    if (ws) out += " ";
    return out;
}

// Expands a macro call met inside an argument, fully, into `out`.
void expand_arg(FeRun& fe, Wd& name, char*& pos, std::string& out, int limit) {
    std::string text;
    bool expanded = expand_one(fe, name, pos, text, kTextLimit);
    if (!expanded) {
        out = name.text;
        return;
    }
    // Each nested expansion gets a buffer of its own, with the newline and NUL that stop the
    // scanner behind the usable part. Its address also serves as the area key on the active stack.
    std::vector<char> area(kTextLimit + 2);
    area[kTextLimit] = '\n';
    area[kTextLimit + 1] = '\0';
    char* base = area.data();
    char* end = base + kTextLimit;
    push_active(fe, name.text, end, base);
    char* rp = push_text(fe, text, base, end);
    for (;;) {
        Wd w;
        rp = pp_scan_token(fe, rp, w, false, true, true);
        pop_active(fe, rp, base);
        if (w.sidc == 2 || w.sidc == 3) break;
        if (w.sidc == 1) out += " ";
        else if (w.varc == 2) {
            std::string t2;
            char* after = rp;
            // Works on a copy of the scan position, which comes back behind the call. If the macro
            // was expanded, its text is placed directly before that point and scanned next.
            bool ex = expand_one(fe, w, after, t2, kTextLimit);
            pop_active(fe, after, base);
            if (ex) {
                push_active(fe, w.text, after, base);
                rp = push_text(fe, t2, base, after);
                continue;
            }
            rp = after;
            out += w.text;
        } else {
            out += w.text;
        }
        if (static_cast<int>(out.size()) > limit) {
            call_msg(fe, 2011);
            out.resize(static_cast<std::size_t>(limit));
            break;
        }
    }
    // The entries point into `area`, which is freed on return. They must go now, or a later buffer
    // at the same address could be taken for this one.
    for (std::size_t i = 0; i < fe.mx.stack.size(); ++i)
        if (fe.mx.stack[i].area == base) {
            fe.mx.stack.resize(i);
            break;
        }
}

// Adds the whole text or nothing. `err` is shared by both forms of the argument and stays set, so
// an overflow is reported once and later appends do nothing.
bool append_limited(FeRun& fe, std::string& s, const std::string& t, bool& err) {
    if (err) return false;
    if (s.size() + t.size() > static_cast<std::size_t>(kTextLimit)) {
        call_msg(fe, 2011);
        err = true;
        return false;
    }
    s += t;
    return true;
}

// Collects the arguments of a function-like call and substitutes them.
// Returns false when the name is not followed by "(" (no call).
bool collect_args(FeRun& fe, SymEntry* m, const std::string& name, char*& pos, std::string& out, int limit) {
    // Only a call read from the source line may continue on following lines. In rescan text, or in
    // include mode, the end of the text ends the search.
    bool in_source = in_line_buffer(fe, pos) && !fe.mx.include_mode;
    char* p = pos;
    Wd t;
    char* q;
    for (;;) {
        q = pp_scan_token(fe, p, t, false, true, true);
        if (t.sidc == 1) {
            p = q;
            continue;
        }
        if (t.sidc == 2 && in_source) {
            if (!next_line_in_call(fe, false)) break;
            p = fe.src.scan;
            continue;
        }
        break;
    }
    // delc 3 is the "(" of the operator table; 4 is ")" and 7 is ",". Without "(" the name stands
    // for itself, and pos is set to the token just looked at so that it is read again.
    if (t.delc != 3) {
        pos = p;
        out = name;
        return false;
    }
    p = q;
    int depth = 1;
    std::vector<Arg> args;
    std::string exp, raw;
    int count = 0;
    // Tells whether the current argument has received any text. That separates "f()", which has no
    // arguments, from "f(,)", which has two empty ones.
    bool appended = false;
    bool at_start = true;
    bool err = false;
    bool closed = false;
    auto end_arg = [&](bool last) {
        // Only the closing parenthesis can end an empty list: for "f()" count stays 0. In "f(,)"
        // the comma has already made it 1, so the second argument is counted.
        if (last && !appended && count == 0) return;
        ++count;
        if (count > kMaxParams) {
            call_msg(fe, 3007);
            fe_stop(4);
        }
        // Surplus arguments are counted for the check at the end but not stored. Trailing blanks
        // are trimmed, though a lone blank remains.
        if (args.size() < m->params.size()) {
            while (exp.size() > 1 && exp.back() == ' ') exp.pop_back();
            while (raw.size() > 1 && raw.back() == ' ') raw.pop_back();
            args.push_back({exp, raw});
        }
        exp.clear();
        raw.clear();
        appended = false;
    };
    for (;;) {
        q = pp_scan_token(fe, p, t, false, true, true);
        if (t.sidc == 1) {
            if (!at_start) {
                append_limited(fe, exp, " ", err);
                append_limited(fe, raw, " ", err);
                appended = true;
            }
            p = q;
            continue;
        }
        if (t.sidc == 2 || t.sidc == 3) {
            // After an overflow no further source line is read, so the call ends on the current
            // one.
            if (in_source && t.sidc == 2 && !err) {
                if (!next_line_in_call(fe, true)) break;
                p = fe.src.scan;
                append_limited(fe, exp, " ", err);
                append_limited(fe, raw, " ", err);
                appended = true;
                continue;
            }
            break;
        }
        at_start = false;
        if (t.delc == 3) {
            append_limited(fe, exp, "(", err);
            append_limited(fe, raw, "(", err);
            appended = true;
            ++depth;
        } else if (t.delc == 4) {
            // Only the parenthesis that brings the depth to 0 closes the call; inner ones are part
            // of the argument.
            if (--depth > 0) {
                append_limited(fe, exp, ")", err);
                append_limited(fe, raw, ")", err);
                appended = true;
            } else {
                p = q;
                end_arg(true);
                closed = true;
                break;
            }
        } else if (t.delc == 7 && depth == 1) {
            end_arg(false);
            at_start = true;
        } else if (t.varc == 2) {
            // expand_arg may read on over several lines, so the gather collects the source
            // spelling of the nested call meanwhile. fe.mx.gathers holds a pointer to this local,
            // which is why it is popped before the block ends.
            MacroGather g{std::string(), q};
            fe.mx.gathers.push_back(&g);
            char* after = q;
            std::string e;
            expand_arg(fe, t, after, e, kTextLimit);
            fe.mx.gathers.pop_back();
            // Adds the last piece, from the start of the current line or from behind the name, up
            // to where the call ended.
            g.text.append(g.from, static_cast<std::size_t>(after - g.from));
            std::string r = t.text + normalise_call(fe, g.text);
            if (!append_limited(fe, exp, e, err) || !append_limited(fe, raw, r, err)) {
                // the rest of the line is dropped below
            }
            appended = true;
            q = after;
        } else {
            std::string text(p, static_cast<std::size_t>(q - p));
            if (t.varc == 1 || t.pcdc == 2 || t.pcdc == 3) text = t.text;
            append_limited(fe, exp, text, err);
            append_limited(fe, raw, text, err);
            appended = true;
        }
        p = q;
        if (err) {
            while (*p != '\n' && *p != '\0') ++p;
        }
    }
    pos = p;
    // An unclosed or oversized call is replaced by nothing. The result is still true, because its
    // text has been consumed and must not be read as a plain name.
    if (!closed || err) {
        call_msg(fe, 2001);
        out.clear();
        return true;
    }
    // A wrong number of arguments is reported, but the expansion goes on with missing ones taken
    // as empty. "f()" for a macro with one parameter is accepted as one empty argument.
    if (count != static_cast<int>(m->params.size()) && !(count == 0 && m->params.size() == 1))
        call_msg(fe, 2010);
    while (args.size() < m->params.size()) args.push_back({});
    if (m->params.empty()) out = substitute(fe, m, nullptr, limit);
    else if (m->body.empty()) out.clear();
    else out = substitute(fe, m, &args, limit);
    return true;
}

std::string predefined_text(FeRun& fe, const SymEntry* m, const std::string& name) {
    char buf[32];
    if (name == "__LINE__") {
        std::snprintf(buf, sizeof buf, "%5u", static_cast<unsigned>(fe.mx.call_line));
        return buf;
    }
    if (name == "__FILE__") {
        const char* f = src_file_name(fe, fe.mx.call_file);
        std::string s = "\"";
        if (f) {
            for (const char* c = f; *c; ++c) {
                int n = src_char_length(fe, c);
                // A character of several bytes is copied whole, since one of its later bytes may
                // have the value of a backslash or a quote and must not be escaped.
                if (n > 1 && fe.opt.env != 0) {
                    for (int i = 0; i < n && c[i]; ++i) s += c[i];
                    c += n - 1;
                    continue;
                }
                if (*c == '\\' || *c == '"') s += '\\';
                s += *c;
            }
        }
        return s + "\"";
    }
    const std::string& st = fe.opt.date_stamp;
    // The time is taken from characters 13 to 20 of the stamp, hence the minimum length of 21. A
    // shorter stamp gives an empty string literal.
    if (name == "__TIME__") return "\"" + (st.size() >= 21 ? st.substr(13, 8) : std::string()) + "\"";
    if (name == "__DATE__") {
        if (st.size() < 11) return "\"\"";
        // Puts the stamp's parts in the order of __DATE__: month from position 3, day from 0, year
        // from 7.
        return "\"" + st.substr(3, 3) + " " + st.substr(0, 2) + " " + st.substr(7, 4) + "\"";
    }
    if (name == "__STDC__") return "1";
    // Reached for __CPU__, whose body pp_predefine has filled in.
    return m->body;
}

// Turns one call into text. Returns whether the macro was expanded.
bool expand_one(FeRun& fe, Wd& name, char*& pos, std::string& out, int limit) {
    const std::string& n = name.text;
    // The name of a macro whose text is still being scanned stays as it is. This is what ends the
    // expansion of a macro that mentions itself.
    if (is_active(fe, n)) {
        out = n;
        return false;
    }
    SymEntry* m = name.sym;
    // Counts calls that are open inside one another through collect_args and expand_arg. It goes
    // down again on the way out, and pop_active uses it to recognise entries of finished inner
    // calls.
    if (++fe.mx.nest > kMaxNest) {
        call_msg(fe, 3011);
        fe_stop(4);
    }
    bool expanded = true;
    switch (m->mkind) {
    case 1: out.clear(); break;
    case 2: out = substitute(fe, m, nullptr, limit); break;
    case 3: expanded = collect_args(fe, m, n, pos, out, limit); break;
    case 4: out = predefined_text(fe, m, n); break;
    default:
        call_msg(fe, 4105);
        fe_stop(5);
    }
    --fe.mx.nest;
    return expanded;
}

// Reads the next token of the expansion into t, expanding macro names met
// in the rescan text.
void rescan(FeRun& fe, Wd& t) {
    fe.mx.white = false;
    for (;;) {
        fe.mx.rpos = pp_scan_token(fe, fe.mx.rpos, t, false, true, true);
        if (t.sidc != 1) break;
        fe.mx.white = true;
    }
    // Done before the name is looked at, so that a macro is available again as soon as the scan
    // has left its text.
    pop_active(fe, fe.mx.rpos, fe.mx.rescan);
    while (t.varc == 2) {
        std::string text;
        char* after = fe.mx.rpos;
        bool ex = expand_one(fe, t, after, text, kTextLimit);
        fe.mx.rpos = after;
        pop_active(fe, fe.mx.rpos, fe.mx.rescan);
        // The name was not expanded, so t keeps it as the token to deliver; looping on would meet
        // the same name again.
        if (!ex) break;
        push_active(fe, t.text, after, fe.mx.rescan);
        fe.mx.rpos = push_text(fe, text, fe.mx.rescan, after);
        for (;;) {
            fe.mx.rpos = pp_scan_token(fe, fe.mx.rpos, t, false, true, true);
            if (t.sidc != 1) break;
            fe.mx.white = true;
        }
        pop_active(fe, fe.mx.rpos, fe.mx.rescan);
    }
}

// Clears the state so that the next macro name starts afresh. The -1 tells the caller to go on in
// the source line, at fe.src.scan.
int end_expansion(FeRun& fe) {
    fe.mx.active = false;
    fe.mx.stack.clear();
    fe.mx.nest = 0;
    if (expansion_listing(fe)) {
        // A piece without text: the line keeps the expansion's mark. The
        // source line is listed again from behind the call.
        ls_line(fe, nullptr, 0, fe.mx.call_line, fe.mx.list_mark, fe.mx.call_list);
        src_list_from(fe, fe.src.scan);
    }
    return -1;
}

} // namespace

bool mx_active(FeRun& fe) { return fe.mx.active; }

// The first call expands the macro named in w; this and each later call then deliver one token in
// w and return 0. When the text is used up the result is -1. Two token slots give one token of
// look-ahead, which is needed to join neighbouring strings.
int mx_expand(FeRun& fe, bool include_mode, Wd& w) {
    if (!fe.mx.active) {
        if (expansion_listing(fe)) {
            const char* call = fe.lx.token_start;
            if (!call || call < fe.src.line || call > fe.src.scan) call = fe.src.scan;
            src_list_before(fe, call);
        }
        fe.mx.list_mark = (w.sym && w.sym->mkind == 3) ? 0 : 1;
        fe.mx.white = false;
        fe.mx.call_file = w.file;
        fe.mx.call_line = w.line;
        fe.mx.call_list = w.list;
        fe.lx.pos_file = w.file;
        fe.lx.pos_line = w.line;
        fe.lx.pos_list = w.list;
        fe.mx.active = true;
        fe.mx.include_mode = include_mode;
        fe.mx.stack.clear();
        fe.mx.nest = 0;
        // Newline and NUL lie behind the usable part and end the scan. Texts are put in front of
        // them, so the buffer fills from its end towards its start.
        fe.mx.rescan[kTextLimit] = '\n';
        fe.mx.rescan[kTextLimit + 1] = '\0';
        fe.mx.rpos = fe.mx.rescan + kTextLimit;
        std::string text;
        char* pos = fe.src.scan;
        Wd name = w;
        bool ex = expand_one(fe, name, pos, text, kTextLimit);
        fe.src.scan = pos;
        if (ex) fe.mx.list_mark = 1;
        // Pushed only after the arguments were read, so "f(f(1))" expands the inner call too. If
        // nothing was expanded, the text is the name itself, and this entry keeps the rescan from
        // trying it again.
        push_active(fe, name.text, fe.mx.rescan + kTextLimit, fe.mx.rescan);
        if (ex) fe.mx.rpos = push_text(fe, text, fe.mx.rescan, fe.mx.rpos);
        else fe.mx.rpos = push_text(fe, text, fe.mx.rescan, fe.mx.rpos);
        fe.mx.cur = 0;
        rescan(fe, fe.mx.tok[0]);
    }
    Wd& t = fe.mx.tok[fe.mx.cur];
    if (t.sidc == 2 || t.sidc == 3) return end_expansion(fe);
    std::string text = t.text;
    // Tokens without text of their own are copied by pointer and length. This has to come before
    // the look-ahead, because rescan may write new text over characters already read.
    if (t.varc != 1 && t.varc != 2 && t.conc != 4 && text.empty()) text.assign(t.ptr ? t.ptr : "", static_cast<std::size_t>(t.len));
    Wd& la = fe.mx.tok[1 - fe.mx.cur];
    rescan(fe, la);
    // Joins adjacent string literals: "ab" followed by "cd" loses its closing quote, then gets cd"
    // appended, giving "abcd". The look-ahead is refilled each time, so any number of strings can
    // follow.
    while (!text.empty() && text[0] == '"' && !la.text.empty() && la.text[0] == '"' && la.conc == 4) {
        std::string joined = text;
        if (joined.size() > 1 && joined.back() == '"') joined.pop_back();
        joined += la.text.substr(1);
        text = joined;
        rescan(fe, la);
        if (text.size() >= kTextLimit + 1) {
            call_msg(fe, 2011);
            return end_expansion(fe);
        }
    }
    // Keeps the copy below in bounds: at most kTextLimit characters are let through, and the
    // newline and NUL are added behind them.
    if (text.size() >= kTextLimit + 1) {
        call_msg(fe, 2011);
        return end_expansion(fe);
    }
    if (expansion_listing(fe)) {
        ls_line(fe, text.data(), static_cast<int>(text.size()), fe.mx.call_line, fe.mx.list_mark, fe.mx.call_list);
        if (fe.mx.white) ls_line(fe, " ", 1, fe.mx.call_line, fe.mx.list_mark, fe.mx.call_list);
        fe.mx.white = false;
    }
    std::memcpy(fe.mx.token_line, text.data(), text.size());
    fe.mx.token_line[text.size()] = '\n';
    fe.mx.token_line[text.size() + 1] = '\0';
    fe.lx.pos_file = fe.mx.call_file;
    fe.lx.pos_line = fe.mx.call_line;
    fe.lx.pos_list = fe.mx.call_list;
    // The token is scanned once more as a line of its own, so w is filled in by the scanner itself
    // and takes the call's position set above. Macro lookup is off, since expansion is complete.
    pp_scan_token(fe, fe.mx.token_line, w, true, include_mode, include_mode);
    // The look-ahead becomes the current token of the next call, and the delivered slot is free
    // for the next look-ahead.
    fe.mx.cur = 1 - fe.mx.cur;
    return 0;
}

// ---------------------------------------------------------------- #define

namespace {

// Holds a parsed definition apart from the symbol table, so a redefinition can be compared with
// the old macro without touching it.
struct Definition {
    bool function_like = false;
    std::vector<std::string> params;
    std::string body;
};

// Parses what follows a macro name: parameters and body. False after a
// message (the definition is dropped).
bool parse_definition(FeRun& fe, char* p, Definition& d) {
    Wd w;
    // The "(" must follow the name directly. With a blank between them, "f (x)" defines a plain
    // macro whose body is "(x)".
    if (*p == '(') {
        d.function_like = true;
        ++p;
        bool expect_name = true;
        bool first = true;
        for (;;) {
            p = skip_ws_tokens(fe, p, w, true, false);
            // `first` admits the empty list "()". After a comma a name is required, so "(a,)" is
            // refused.
            if (w.delc == 4 && (first || !expect_name)) break;
            if (expect_name) {
                if (!is_name_token(w) || w.conc != 0) {
                    report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2001, nullptr);
                    return false;
                }
                if (static_cast<int>(d.params.size()) >= kMaxParams) {
                    report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 3007, nullptr);
                    fe_stop(4);
                }
                // Cut to 31 characters, to which find_param also cuts the names it looks up.
                d.params.push_back(w.text.substr(0, 31));
                expect_name = false;
                first = false;
                continue;
            }
            if (w.delc == 7) {
                expect_name = true;
                continue;
            }
            if (is_name_token(w) && w.conc == 0) {
                report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2002, nullptr);
                return false;
            }
            report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2001, nullptr);
            return false;
        }
    }
    // Body: white space runs become one blank.
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    std::string body;
    // A blank is written only when another token follows, so the body has none at its ends.
    // Definitions that differ only in the length of their blanks thus compare equal.
    bool pending_ws = false;
    for (;;) {
        char* q = pp_scan_token(fe, p, w, true, true, true);
        if (w.sidc == 2 || w.sidc == 3) break;
        if (w.sidc == 1) {
            pending_ws = true;
            p = q;
            continue;
        }
        if (pending_ws && !body.empty()) body += " ";
        pending_ws = false;
        // "#" must have a parameter name behind it. The look-ahead uses its own token and
        // position, so the parameter is still read and stored in the next round.
        if (w.pcdc == 4) {
            Wd n;
            char* r = skip_ws_tokens(fe, q, n, true, true);
            bool ok = false;
            if (is_name_token(n) && n.conc == 0)
                for (const std::string& prm : d.params)
                    if (prm == n.text.substr(0, 31)) ok = true;
            if (!ok) {
                report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2001, nullptr);
                return false;
            }
            (void)r;
        }
        if (is_name_token(w) && w.conc == 0) {
            // Measured on the name as written; a long name is only reported and the definition
            // goes on.
            if (q - p > 31) report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 1008, nullptr);
            body += w.text;
        } else {
            body.append(p, static_cast<std::size_t>(q - p));
        }
        p = q;
    }
    d.body = body;
    return true;
}

int end_line(FeRun& fe) {
    if (fe.src.eof) return -1;
    return src_next_line(fe);
}

} // namespace

// Handles a #define from the name onwards and returns through end_line on every path that does not
// stop, so the rest of the line is left behind even after an error.
int pp_define(FeRun& fe, char* p) {
    Wd n;
    // Macro lookup stays on for the name, because varc 2 and n.sym show that it is already
    // defined.
    p = skip_ws_tokens(fe, p, n, false, false);
    if (n.varc == 2) {
        SymEntry* old = n.sym;
        Definition d;
        if (old->mkind == 4) {
            report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2012, nullptr);
            return end_line(fe);
        }
        if (!parse_definition(fe, p, d)) return end_line(fe);
        // A repeated definition does not change the stored macro. One with the same kind,
        // parameters and body is accepted silently; any other gets message 2006 and the old one
        // stays.
        bool same = false;
        switch (old->mkind) {
        case 1: same = !d.function_like && d.body.empty(); break;
        case 2: same = !d.function_like && d.body == old->body; break;
        case 3: same = d.function_like && d.params == old->params && d.body == old->body; break;
        default:
            report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 4105, nullptr);
            fe_stop(5);
        }
        if (!same) report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2006, nullptr);
        return end_line(fe);
    }
    if (n.pcdc == 3 || (n.pcdc == 2 && n.keyc != 0)) {
        report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2012, nullptr);
        return end_line(fe);
    }
    if (n.varc != 1) {
        report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2001, nullptr);
        return end_line(fe);
    }
    std::string name = n.text;
    // The entry exists before the definition has been parsed, so a failure must release it again.
    // Its kind is provisional until the body is known.
    SymEntry* e = sy_enter(fe, sy_hash(name.data(), static_cast<int>(name.size())), kMacro, name.data(),
                           static_cast<int>(name.size()), 0);
    e->mkind = 2;
    e->from_define = true;
    Definition d;
    if (!parse_definition(fe, p, d)) {
        sy_release_macro(fe, e);
        return end_line(fe);
    }
    e->params = d.params;
    e->body = d.body;
    // A function-like macro keeps kind 3 even with an empty body, since its arguments must still
    // be read. Only a plain macro is split into empty and not empty.
    if (d.function_like) e->mkind = 3;
    else e->mkind = d.body.empty() ? 1 : 2;
    return end_line(fe);
}

void pp_predefine(FeRun& fe) {
    static const char* const kNames[] = {"__LINE__", "__FILE__", "__TIME__", "__DATE__", "__STDC__", "__CPU__"};
    int cpu = fe.opt.cpu;
    if (cpu > 7 || cpu < 0) {
        report_msg(fe, 0, 0, 4107, nullptr);
        fe_stop(5);
    }
    for (const char* name : kNames) {
        int len = static_cast<int>(std::strlen(name));
        SymEntry* e = sy_enter(fe, sy_hash(name, len), kMacro, name, len, 0);
        e->mkind = 4;
        // CPU values 0 and 1 both give "1"; 2 to 7 give their own number. The other names get
        // their text at each use in predefined_text.
        if (std::strcmp(name, "__CPU__") == 0) e->body = std::to_string(cpu <= 1 ? 1 : cpu);
    }
    for (const std::string& def : fe.opt.defines) {
        // Only the first "=" separates, so "A=B=C" defines A as "B=C". Without "=" the whole
        // string is the name and the body is empty, not "1".
        std::size_t eq = def.find('=');
        std::string name = def.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : def.substr(eq + 1);
        if (name.empty()) continue;
        int len = static_cast<int>(name.size());
        int h = sy_hash(name.data(), len);
        SymEntry* old = sy_lookup(fe, h, 1 | 2, name.data(), len, 0);
        // The first definition of a name wins and a repeat is skipped without a message, unless it
        // tries to replace a predefined macro.
        if (old && old->vtidcode == kMacro) {
            if (old->mkind == 4) report_msg(fe, 0, 0, 2012, nullptr);
            continue;
        }
        if (old && old->vtidcode == kReserved) {
            // Both branches refuse the definition; only the message differs. Reserved words with a
            // number and a use of at most 3 get 2012, the rest 2001.
            if (old->rw->number != 0 && old->rw->use <= 3) report_msg(fe, 0, 0, 2012, nullptr);
            else report_msg(fe, 0, 0, 2001, nullptr);
            continue;
        }
        SymEntry* e = sy_enter(fe, h, kMacro, name.data(), len, 0);
        e->mkind = value.empty() ? 1 : 2;
        e->body = value;
    }
}

} // namespace front
