// Preprocessor directives: the dispatcher that runs directive lines inside
// the input stream, the conditional stack with group skipping, #include,
// #undef, #line and #error.
#include "front/front.h"
#include "front/pragma.h"
#include "front/state_reset.h"

#include "host/host.h"

namespace front {

int pp_dir_file = 0;
std::uint16_t pp_dir_line = 0;

int pp_define(char* p);   // macros.cpp

namespace {

constexpr int kMaxConditionals = 32;

std::vector<int> g_cond;   // conditional stack states
bool g_skip = false;

void dir_msg(int number, const char* arg = nullptr) { report_msg(pp_dir_file, pp_dir_line, number, arg); }

// Next token that is not white space.
char* next_tok(char* p, Wd& w, bool no_macros, bool quiet) {
    for (;;) {
        p = pp_scan_token(p, w, no_macros, quiet, true);
        if (w.sidc == 1) continue;
        return p;
    }
}

bool at_end(char* p) {
    Wd w;
    next_tok(p, w, true, true);
    return w.sidc == 2 || w.sidc == 3;
}

int pp_end_directive() {
    if (src.eof) return -1;
    return src_next_line();
}

int pp_skip_group() {
    // The directive line is listed before the skip flag is set: a line
    // that starts a skipped group is not itself marked as skipped.
    src_list_rest(g_skip ? 2 : 0, pp_dir_line);
    g_skip = true;
    for (;;) {
        int r = src_next_line();
        if (r == 1 || r == -1) return r;
    }
}

int finish(void) { return g_skip ? pp_skip_group() : pp_end_directive(); }

void push_cond(int state) {
    if (static_cast<int>(g_cond.size()) >= kMaxConditionals) {
        dir_msg(3002);
        fe_stop(4);
    }
    g_cond.push_back(state);
}

int pp_if(char* p) {
    if (g_skip) {
        push_cond(2);
        return pp_skip_group();
    }
    push_cond(0);
    if (pp_if_eval(p)) {
        g_cond.back() = 1;
        return pp_end_directive();
    }
    g_cond.back() = 0;
    return pp_skip_group();
}

int pp_ifdef(char* p, bool want_defined) {
    if (g_skip) {
        push_cond(2);
        return pp_skip_group();
    }
    push_cond(0);
    Wd w;
    p = next_tok(p, w, false, false);
    bool is_macro = w.varc == 2;
    bool is_ident = w.varc == 1;
    if ((!is_macro && !is_ident) || !at_end(p)) {
        dir_msg(2001);
        g_cond.pop_back();
        return pp_end_directive();
    }
    if (is_macro == want_defined) {
        g_cond.back() = 1;
        return pp_end_directive();
    }
    return pp_skip_group();
}

int pp_elif(char* p) {
    if (g_cond.empty()) {
        dir_msg(2008);
        return finish();
    }
    int& st = g_cond.back();
    switch (st) {
    case 0:
        if (pp_if_eval(p)) {
            st = 1;
            g_skip = false;
            return pp_end_directive();
        }
        return pp_skip_group();
    case 1:
    case 5:
        st = 5;
        return pp_skip_group();
    case 3:
    case 4:
        dir_msg(2008);
        return finish();
    case 2:
        return pp_skip_group();
    default:
        dir_msg(4104);
        fe_stop(5);
    }
}

int pp_else(char* p) {
    if (!at_end(p)) {
        dir_msg(2001);
        return finish();
    }
    if (g_cond.empty()) {
        dir_msg(2009);
        return finish();
    }
    int& st = g_cond.back();
    switch (st) {
    case 0:
        st = 3;
        g_skip = false;
        return pp_end_directive();
    case 1:
    case 5:
        st = 4;
        return pp_skip_group();
    case 3:
    case 4:
        dir_msg(2009);
        return finish();
    case 2:
        return pp_skip_group();
    default:
        dir_msg(4103);
        fe_stop(5);
    }
}

int pp_endif(char* p) {
    if (!at_end(p)) {
        dir_msg(2001);
        return finish();
    }
    if (g_cond.empty()) {
        dir_msg(2013);
        return finish();
    }
    g_cond.pop_back();
    if (g_cond.empty()) g_skip = false;
    else {
        int st = g_cond.back();
        if (g_skip && (st == 0 || st == 2 || st == 4 || st == 5)) return pp_skip_group();
        g_skip = false;
    }
    return finish();
}

// Scans an include operand: form 1 "...", 2 <...>, -1/-2 unclosed, 0 other,
// 3 end of input.
int scan_include_name(const char* p, std::string& name, const char** after) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
        if (p[0] == '/' && p[1] == '*') {
            const char* q = p + 2;
            while (*q && *q != '\n' && !(q[0] == '*' && q[1] == '/')) ++q;
            if (q[0] == '*') {
                p = q + 2;
                continue;
            }
            p = q;
        }
        break;
    }
    if (*p == '\0' && src.eof) return 3;
    char close;
    int form;
    if (*p == '"') {
        close = '"';
        form = 1;
    } else if (*p == '<') {
        close = '>';
        form = 2;
    } else {
        *after = p;
        return 0;
    }
    const char* q = p + 1;
    while (*q != '\n' && *q != '\0' && *q != close) ++q;
    name.assign(p + 1, static_cast<std::size_t>(q - p - 1));
    if (*q != close) {
        *after = q;
        return -form;
    }
    *after = q + 1;
    return form;
}

int pp_include_directive(char* p) {
    std::string name;
    const char* after = nullptr;
    int form = scan_include_name(p, name, &after);
    std::string expanded;
    if (form == 0) {
        // The rest of the line is macro-expanded and scanned again.
        char* q = const_cast<char*>(after);
        for (;;) {
            Wd w;
            q = pp_scan_token(q, w, false, true, true);
            if (w.sidc == 2 || w.sidc == 3) break;
            if (w.sidc == 1) continue;
            if (w.varc == 2) {
                src.scan = q;
                Wd t;
                t = w;
                while (mx_expand(true, t) == 0) expanded += t.text;
                q = src.scan;
                continue;
            }
            if (w.conc == 4) expanded += w.text;
            else expanded += w.text;
        }
        expanded += "\n";
        form = scan_include_name(expanded.c_str(), name, &after);
        if (form != 1 && form != 2 && form != -1 && form != -2) {
            dir_msg(2001);
            return pp_end_directive();
        }
    } else if (form == 3) {
        dir_msg(2001);
        return pp_end_directive();
    }
    if (form == 1 || form == 2) {
        const char* r = after;
        while (*r == ' ' || *r == '\t' || *r == '\v' || *r == '\f') ++r;
        if (*r != '\n' && *r != '\0') {
            dir_msg(2001);
            return pp_end_directive();
        }
    }
    if (name.size() > 128) {
        dir_msg(2019);
        name.resize(128);
    }
    if (form == -1) dir_msg(2017);
    if (form == -2) dir_msg(2004);
    // The directive line is listed before the lines of the included file.
    src_list_rest(0, pp_dir_line);
    std::vector<std::string> candidates;
    if (form == 1 || form == -1) candidates.push_back(name);
    for (const std::string& dir : fe_opt.include_dirs) {
        if (dir.empty()) continue;
        std::string c = dir;
        if (c.back() != '/' && c.back() != '\\') c += '/';
        c += name;
        candidates.push_back(c);
    }
    if (!name.empty()) {
        for (const std::string& c : candidates) {
            std::string n = host::normalise(c);
            if (n.size() > 4096) continue;
            int r = src_open(n);
            if (r == 1) continue;
            if (r == 2) return 1;
            return r;
        }
    }
    dir_msg(2005, name.empty() ? nullptr : name.c_str());
    return pp_end_directive();
}

int pp_undef(char* p) {
    Wd w;
    p = next_tok(p, w, false, false);
    if (!at_end(p)) {
        dir_msg(2001);
        return pp_end_directive();
    }
    if (w.varc == 2) {
        if (w.sym->mkind == 4) dir_msg(2012);
        else sy_release_macro(w.sym);
    } else if (w.pcdc == 3 || (w.pcdc == 2 && w.keyc != 0)) {
        dir_msg(2012);
    } else if (w.varc != 1) {
        dir_msg(2001);
    }
    return pp_end_directive();
}

int pp_line(char* p) {
    Wd w;
    p = next_tok(p, w, true, false);
    if (w.conc != 2) {
        dir_msg(2001);
        return pp_end_directive();
    }
    std::int32_t n = w.value;
    if (n == 0 || n > 32767 || n < 0) {
        dir_msg(2018);
        return pp_end_directive();
    }
    if (!w.text.empty() && w.text[0] == '0') {
        dir_msg(2001);
        return pp_end_directive();
    }
    Wd s;
    p = next_tok(p, s, true, false);
    if (s.sidc == 2 || s.sidc == 3) {
        src_set_line(static_cast<std::uint32_t>(n));
        src_list_rest(0, pp_dir_line);
        return pp_end_directive();
    }
    if (s.conc == 4) {
        std::string name = s.text;
        if (name.size() + 1 > 129) {
            dir_msg(2019);
            name.resize(128);
        }
        if (!at_end(p)) {
            dir_msg(2001);
            return pp_end_directive();
        }
        src_set_line(static_cast<std::uint32_t>(n));
        int number = src_enter_file_name(name);
        src_set_file(number);
        src_list_rest(0, pp_dir_line);
        return pp_end_directive();
    }
    dir_msg(2001);
    return pp_end_directive();
}

int pp_error(char* p) {
    Wd w;
    p = next_tok(p, w, true, false);
    if (w.varc == 1 && at_end(p)) {
        std::string arg = w.text.substr(0, 20);
        dir_msg(2600, arg.c_str());
    } else {
        dir_msg(2001);
    }
    return pp_end_directive();
}

// Runs the directive whose word follows the scan pointer.
int run_one() {
    char* p = src.scan;
    pp_dir_file = src_current_file();
    pp_dir_line = src_line_of(p);
    Wd w;
    src.in_directive = true;
    p = next_tok(p, w, true, false);
    src.in_directive = false;
    if (g_skip) {
        if (w.pcdc == 2) {
            switch (w.keyc) {
            case 4: return pp_if(p);
            case 5: return pp_ifdef(p, true);
            case 6: return pp_ifdef(p, false);
            case 7: return pp_elif(p);
            case 8: return pp_else(p);
            case 9: return pp_endif(p);
            default: break;
            }
        }
        return pp_skip_group();
    }
    if (w.sidc == 2 || w.sidc == 3) return pp_end_directive();
    if (w.pcdc == 2) {
        switch (w.keyc) {
        case 1: return pp_include_directive(p);
        case 2: return pp_define(p);
        case 3: return pp_undef(p);
        case 4: return pp_if(p);
        case 5: return pp_ifdef(p, true);
        case 6: return pp_ifdef(p, false);
        case 7: return pp_elif(p);
        case 8: return pp_else(p);
        case 9: return pp_endif(p);
        case 10: return pp_line(p);
        case 11: return pp_pragma(p);
        case 12: return pp_error(p);
        default: break;
        }
    }
    dir_msg(2000);
    return pp_end_directive();
}

} // namespace

int pp_directive() {
    int status = 1;
    while (status == 1) {
        status = run_one();
        if (status == -1) g_skip = false;
    }
    return status;
}

int pp_open_conditionals() { return static_cast<int>(g_cond.size()); }
bool pp_skipping() { return g_skip; }

void pp_reset() {
    g_cond.clear();
    g_skip = false;
}

// Program-start state (see state_reset.h).
void fe_reset_directives() {
    pp_dir_file = 0;
    pp_dir_line = 0;
    g_cond = std::vector<int>();
    g_skip = false;
}

} // namespace front
