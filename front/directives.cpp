// Preprocessor directives: the dispatcher that runs directive lines inside
// the input stream, the conditional stack with group skipping, #include,
// #undef, #line and #error.
#include "front/front.h"
#include "front/pragma.h"
#include "front/state_reset.h"
#include "front/run.h"

#include "host/host.h"

namespace front {


int pp_define(FeRun& fe, char* p);   // macros.cpp

namespace {

// Thirty-two conditionals can be open at once. push_cond tests the size before it adds, so the
// 33rd reports 3002 and calls fe_stop(4).
constexpr int kMaxConditionals = 32;


// Messages go to the position run_one stored for the directive, not to where the scan stands now,
// which may be lines further on after a comment.
void dir_msg(FeRun& fe, int number, const char* arg = nullptr) { report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, number, arg); }

// Next token that is not white space.
char* next_tok(FeRun& fe, char* p, Wd& w, bool no_macros, bool quiet) {
    for (;;) {
        p = pp_scan_token(fe, p, w, no_macros, quiet, true);
        if (w.sidc == 1) continue;
        return p;
    }
}

bool at_end(FeRun& fe, char* p) {
    Wd w;
    next_tok(fe, p, w, true, true);
    return w.sidc == 2 || w.sidc == 3;
}

// Hands back the kind of the next line for pp_directive: 1 makes it run another directive, any
// other value, -1 at the end of the input included, ends its loop.
int pp_end_directive(FeRun& fe) {
    if (fe.src.eof) return -1;
    return src_next_line(fe);
}

int pp_skip_group(FeRun& fe) {
    // The directive line is listed before the skip flag is set: a line
    // that starts a skipped group is not itself marked as skipped.
    src_list_rest(fe, fe.dir.skip ? 2 : 0, fe.dir.dir_line);
    fe.dir.skip = true;
    // Lines are read and dropped until the next directive (1) or the end of the input (-1). The
    // skip flag stays up, so run_one decides whether that directive ends the group.
    for (;;) {
        int r = src_next_line(fe);
        if (r == 1 || r == -1) return r;
    }
}

int finish(FeRun& fe) { return fe.dir.skip ? pp_skip_group(fe) : pp_end_directive(fe); }

// The states on the stack: 0 no group taken so far, 1 the present group is taken, 2 opened inside
// a skipped group, 3 in a taken #else, 4 in a skipped #else, 5 in an #elif group after one was
// taken. Only 1 and 3 stand for lines that are compiled.
void push_cond(FeRun& fe, int state) {
    if (static_cast<int>(fe.dir.cond.size()) >= kMaxConditionals) {
        dir_msg(fe, 3002);
        fe_stop(4);
    }
    fe.dir.cond.push_back(state);
}

int pp_if(FeRun& fe, char* p) {
    // A conditional inside skipped lines is not evaluated, but it still gets an entry, so that its
    // own #endif takes off that entry and not the enclosing one.
    if (fe.dir.skip) {
        push_cond(fe, 2);
        return pp_skip_group(fe);
    }
    push_cond(fe, 0);
    if (pp_if_eval(fe, p)) {
        fe.dir.cond.back() = 1;
        return pp_end_directive(fe);
    }
    fe.dir.cond.back() = 0;
    return pp_skip_group(fe);
}

int pp_ifdef(FeRun& fe, char* p, bool want_defined) {
    if (fe.dir.skip) {
        push_cond(fe, 2);
        return pp_skip_group(fe);
    }
    push_cond(fe, 0);
    Wd w;
    p = next_tok(fe, p, w, false, false);
    bool is_macro = w.varc == 2;
    bool is_ident = w.varc == 1;
    if ((!is_macro && !is_ident) || !at_end(fe, p)) {
        dir_msg(fe, 2001);
        fe.dir.cond.pop_back();
        return pp_end_directive(fe);
    }
    // With want_defined false (#ifndef) a plain identifier gives false == false and the group is
    // taken. A mismatch leaves the state at 0, so a later #elif or #else can still be taken.
    if (is_macro == want_defined) {
        fe.dir.cond.back() = 1;
        return pp_end_directive(fe);
    }
    return pp_skip_group(fe);
}

int pp_elif(FeRun& fe, char* p) {
    if (fe.dir.cond.empty()) {
        dir_msg(fe, 2008);
        return finish(fe);
    }
    int& st = fe.dir.cond.back();
    switch (st) {
    case 0:
        if (pp_if_eval(fe, p)) {
            st = 1;
            fe.dir.skip = false;
            return pp_end_directive(fe);
        }
        return pp_skip_group(fe);
    case 1:
    case 5:
        // The condition is not evaluated once a group was taken. State 5 keeps that fact: for #if
        // 1, #elif, #else the state runs 1, 5, 4, and neither later group is compiled.
        st = 5;
        return pp_skip_group(fe);
    case 3:
    case 4:
        dir_msg(fe, 2008);
        return finish(fe);
    case 2:
        return pp_skip_group(fe);
    default:
        dir_msg(fe, 4104);
        fe_stop(5);
    }
}

int pp_else(FeRun& fe, char* p) {
    if (!at_end(fe, p)) {
        dir_msg(fe, 2001);
        return finish(fe);
    }
    if (fe.dir.cond.empty()) {
        dir_msg(fe, 2009);
        return finish(fe);
    }
    int& st = fe.dir.cond.back();
    switch (st) {
    case 0:
        st = 3;
        fe.dir.skip = false;
        return pp_end_directive(fe);
    case 1:
    case 5:
        st = 4;
        return pp_skip_group(fe);
    case 3:
    case 4:
        dir_msg(fe, 2009);
        return finish(fe);
    case 2:
        return pp_skip_group(fe);
    default:
        dir_msg(fe, 4103);
        fe_stop(5);
    }
}

int pp_endif(FeRun& fe, char* p) {
    if (!at_end(fe, p)) {
        dir_msg(fe, 2001);
        return finish(fe);
    }
    if (fe.dir.cond.empty()) {
        dir_msg(fe, 2013);
        return finish(fe);
    }
    fe.dir.cond.pop_back();
    // With the stack empty no enclosing group can be skipped. Otherwise the entry now on top
    // decides: in states 0, 2, 4 and 5 its lines are still passed over, in 1 and 3 they are read
    // again.
    if (fe.dir.cond.empty()) fe.dir.skip = false;
    else {
        int st = fe.dir.cond.back();
        if (fe.dir.skip && (st == 0 || st == 2 || st == 4 || st == 5)) return pp_skip_group(fe);
        fe.dir.skip = false;
    }
    return finish(fe);
}

// Whether only white space follows p up to the end of the line. A comment
// is white space, also one that runs onto later lines; any other character,
// a stray illegal one too, is not.
// (at_end takes a stray illegal character for white space, as the scanner
// does; behind an include name it is refused.)
bool only_white_space_behind(FeRun& fe, char* p) {
    // The characters are tested before each scan, so pp_scan_token is started only on a blank or a
    // comment, and a stray character is seen here as it stands.
    for (;;) {
        if (*p == '\n' || *p == '\0') return true;
        bool blank = *p == ' ' || *p == '\t' || *p == '\v' || *p == '\f';
        if (!blank && !(p[0] == '/' && p[1] == '*')) return false;
        Wd w;
        p = pp_scan_token(fe, p, w, true, true, true);
        if (w.sidc == 3) return true;
    }
}

// Scans an include operand: form 1 "...", 2 <...>, -1/-2 unclosed, 0 other,
// 3 end of input.
int scan_include_name(FeRun& fe, const char* p, std::string& name, const char** after) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
        if (p[0] == '/' && p[1] == '*') {
            // A comment that does not close on this line leaves p at the end of the line. Unless
            // the input ends there, the result is form 0 and the caller's token scan takes the
            // comment.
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
    if (*p == '\0' && fe.src.eof) return 3;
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

int pp_include_directive(FeRun& fe, char* p) {
    std::string name;
    const char* after = nullptr;
    int form = scan_include_name(fe, p, name, &after);
    std::string expanded;
    if (form == 0) {
        // The rest of the line is macro-expanded and scanned again.
        char* q = const_cast<char*>(after);
        for (;;) {
            Wd w;
            q = pp_scan_token(fe, q, w, false, true, true);
            if (w.sidc == 2 || w.sidc == 3) break;
            if (w.sidc == 1) continue;
            if (w.varc == 2) {
                // The expansion reads on from the input's own scan pointer, so that is moved
                // behind the macro name first and read back afterwards, which passes over whatever
                // the expansion consumed.
                fe.src.scan = q;
                Wd t;
                t = w;
                while (mx_expand(fe, true, t) == 0) expanded += t.text;
                q = fe.src.scan;
                continue;
            }
            if (w.conc == 4) expanded += w.text;
            else expanded += w.text;
        }
        // The newline stops the second scan when the expansion is empty or lacks its closing
        // character; an empty text then gives form 0 and not the end of input.
        expanded += "\n";
        form = scan_include_name(fe, expanded.c_str(), name, &after);
        if (form != 1 && form != 2 && form != -1 && form != -2) {
            dir_msg(fe, 2001);
            return pp_end_directive(fe);
        }
    } else if (form == 3) {
        dir_msg(fe, 2001);
        return pp_end_directive(fe);
    }
    // Taken before the check behind the name, since a comment there can move the input on to later
    // lines; the comparison below picks the number for the listing.
    std::uint16_t line_before = src_current_line(fe);
    if ((form == 1 || form == 2) && !only_white_space_behind(fe, const_cast<char*>(after))) {
        dir_msg(fe, 2001);
        return pp_end_directive(fe);
    }
    if (name.size() > 128) {
        dir_msg(fe, 2019);
        name.resize(128);
    }
    if (form == -1) dir_msg(fe, 2017);
    if (form == -2) dir_msg(fe, 2004);
    // The directive line is listed before the lines of the included file
    // (the last line of a comment behind it under its own number).
    src_list_rest(fe, 0, src_current_line(fe) == line_before ? fe.dir.dir_line : 0);
    std::vector<std::string> candidates;
    // A quoted name is tried as written first, then in the include directories in their order; a
    // <...> name is sought in the directories alone. Directory inc and name a.h give inc/a.h,
    // while a directory that ends in a separator gets no second one.
    if (form == 1 || form == -1) candidates.push_back(name);
    for (const std::string& dir : fe.opt.include_dirs) {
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
            int r = src_open(fe, n);
            // 1 moves on to the next candidate. 2 is turned into 1, on which pp_directive runs
            // another directive at once; other results are passed up unchanged.
            if (r == 1) continue;
            if (r == 2) return 1;
            return r;
        }
    }
    dir_msg(fe, 2005, name.empty() ? nullptr : name.c_str());
    return pp_end_directive(fe);
}

int pp_undef(FeRun& fe, char* p) {
    Wd w;
    p = next_tok(fe, p, w, false, false);
    // The end test comes first, so a line with something behind the name leaves the macro defined.
    if (!at_end(fe, p)) {
        dir_msg(fe, 2001);
        return pp_end_directive(fe);
    }
    if (w.varc == 2) {
        if (w.sym->mkind == 4) dir_msg(fe, 2012);
        else sy_release_macro(fe, w.sym);
    } else if (w.pcdc == 3 || (w.pcdc == 2 && w.keyc != 0)) {
        dir_msg(fe, 2012);
    } else if (w.varc != 1) {
        dir_msg(fe, 2001);
    }
    return pp_end_directive(fe);
}

int pp_line(FeRun& fe, char* p) {
    Wd w;
    p = next_tok(fe, p, w, true, false);
    if (w.conc != 2) {
        dir_msg(fe, 2001);
        return pp_end_directive(fe);
    }
    std::int32_t n = w.value;
    if (n == 0 || n > 32767 || n < 0) {
        dir_msg(fe, 2018);
        return pp_end_directive(fe);
    }
    // 010 has the value 8 and passes the range test, so the leading zero is looked for in the
    // spelling. A plain 0 was already refused with 2018.
    if (!w.text.empty() && w.text[0] == '0') {
        dir_msg(fe, 2001);
        return pp_end_directive(fe);
    }
    Wd s;
    p = next_tok(fe, p, s, true, false);
    if (s.sidc == 2 || s.sidc == 3) {
        src_set_line(fe, static_cast<std::uint32_t>(n));
        src_list_rest(fe, 0, fe.dir.dir_line);
        return pp_end_directive(fe);
    }
    if (s.conc == 4) {
        std::string name = s.text;
        if (name.size() + 1 > 129) {
            dir_msg(fe, 2019);
            name.resize(128);
        }
        if (!at_end(fe, p)) {
            dir_msg(fe, 2001);
            return pp_end_directive(fe);
        }
        // Line and file change only after the whole directive has been checked. The listing call
        // still passes dir_line, the number the line had before.
        src_set_line(fe, static_cast<std::uint32_t>(n));
        int number = src_enter_file_name(fe, name);
        src_set_file(fe, number);
        src_list_rest(fe, 0, fe.dir.dir_line);
        return pp_end_directive(fe);
    }
    dir_msg(fe, 2001);
    return pp_end_directive(fe);
}

int pp_error(FeRun& fe, char* p) {
    Wd w;
    p = next_tok(fe, p, w, true, false);
    if (w.varc == 1 && at_end(fe, p)) {
        std::string arg = w.text.substr(0, 20);
        dir_msg(fe, 2600, arg.c_str());
    } else {
        dir_msg(fe, 2001);
    }
    return pp_end_directive(fe);
}

// Runs the directive whose word follows the scan pointer.
int run_one(FeRun& fe) {
    char* p = fe.src.scan;
    fe.dir.dir_file = src_current_file(fe);
    fe.dir.dir_line = src_line_of(fe, p);
    Wd w;
    fe.src.in_directive = true;
    p = next_tok(fe, p, w, true, false);
    fe.src.in_directive = false;
    if (fe.dir.skip) {
        if (w.pcdc == 2) {
            switch (w.keyc) {
            case 4: return pp_if(fe, p);
            case 5: return pp_ifdef(fe, p, true);
            case 6: return pp_ifdef(fe, p, false);
            case 7: return pp_elif(fe, p);
            case 8: return pp_else(fe, p);
            case 9: return pp_endif(fe, p);
            default: break;
            }
        }
        // In a skipped group only the conditional words, codes 4 to 9, are acted on; other lines,
        // unknown words too, are dropped without a message.
        return pp_skip_group(fe);
    }
    if (w.sidc == 2 || w.sidc == 3) return pp_end_directive(fe);
    if (w.pcdc == 2) {
        switch (w.keyc) {
        case 1: return pp_include_directive(fe, p);
        case 2: return pp_define(fe, p);
        case 3: return pp_undef(fe, p);
        case 4: return pp_if(fe, p);
        case 5: return pp_ifdef(fe, p, true);
        case 6: return pp_ifdef(fe, p, false);
        case 7: return pp_elif(fe, p);
        case 8: return pp_else(fe, p);
        case 9: return pp_endif(fe, p);
        case 10: return pp_line(fe, p);
        case 11: return pp_pragma(fe, p);
        case 12: return pp_error(fe, p);
        default: break;
        }
    }
    dir_msg(fe, 2000);
    return pp_end_directive(fe);
}

} // namespace

int pp_directive(FeRun& fe) {
    int status = 1;
    while (status == 1) {
        status = run_one(fe);
        // At the end of the input the skip flag is lowered but the stack is left as it is, so
        // pp_open_conditionals can still count the conditionals that were not closed.
        if (status == -1) fe.dir.skip = false;
    }
    return status;
}

int pp_open_conditionals(FeRun& fe) { return static_cast<int>(fe.dir.cond.size()); }
bool pp_skipping(FeRun& fe) { return fe.dir.skip; }

void pp_reset(FeRun& fe) {
    fe.dir.cond.clear();
    fe.dir.skip = false;
}

} // namespace front
