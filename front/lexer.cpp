// The lexer: turns the logical line into tokens delivered in word
// descriptors, with the class bytes of the operator and reserved-word
// tables. `next_token` gives the parser one token of push-back;
// `pp_scan_token` is the directive-level scanner that also reports white
// space and the end of the line.
#include "front/front.h"
#include "front/lexer_tables.h"
#include "front/state_reset.h"
#include "front/run.h"

#include <cstring>

namespace front {

namespace {

// Character kinds of lx_char_kind: 0 illegal, 1 letter, 2 digit, 3 other,
// 4 white space, 5 a byte of a double-byte character (0 unless a
// double-byte environment is chosen).
struct CharKinds {
    std::uint8_t kind[256];
    constexpr CharKinds() : kind{} {
        for (int c = 0; c < 256; ++c) {
            // The tests run in order: the accepted white space must be caught before the
            // control-code test, which would otherwise make a tab illegal. A carriage return is
            // not in that list and so gets kind 0.
            std::uint8_t k = 3;
            if (c >= 0x80) k = 5;
            else if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == ' ') k = 4;
            else if (c < 0x20 || c == 0x7F) k = 0;
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') k = 1;
            else if (c >= '0' && c <= '9') k = 2;
            kind[c] = k;
        }
    }
};
constexpr CharKinds kCharKinds;

int char_kind(const FeRun& fe, unsigned char c) {
    int k = kCharKinds.kind[c];
    // Without a double-byte environment, bytes from 0x80 up turn from kind 5 into kind 0, which
    // makes them illegal outside literals.
    return k == 5 && fe.opt.env == 0 ? 0 : k;
}

bool in_line_buffer(FeRun& fe, const char* p) { return p >= fe.src.line && p < fe.src.line + sizeof fe.src.line; }

void set_pos(FeRun& fe, Wd& w, const char* p) {
    // Only text in the source line buffer, outside a macro expansion, has a position that can be
    // worked out from the pointer. Other tokens take the position saved in fe.lx.
    if (in_line_buffer(fe, p) && !fe.mx.active) {
        w.file = static_cast<std::int16_t>(src_current_file(fe));
        src_pos_of(fe, p, w.line, w.list);
    } else {
        w.file = static_cast<std::int16_t>(fe.lx.pos_file);
        w.line = fe.lx.pos_line;
        w.list = fe.lx.pos_list;
    }
}

void report_at(FeRun& fe, const Wd& w, int number, const char* arg = nullptr) { report_msg(fe, w.file, w.line, number, arg); }

bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == ' '; }

// varc, clsc and typc are left alone, so the descriptor must have been cleared before the call.
void apply_op(Wd& w, const OpRecord& r) {
    w.artc = r.artc;
    w.cmpc = r.cmpc;
    w.sftc = r.sftc;
    w.logc = r.logc;
    w.assc = r.assc;
    w.othc = r.othc;
    w.delc = r.delc;
    w.dclf = r.dclf;
    w.stac = r.stac;
    w.expc = r.expc;
    w.conc = 0;
    w.codc = 0;
    w.sidc = 0;
    w.pcdc = 0;
    w.keyc = 0;
    w.mrec = r.mrec;
}

void apply_reserved(Wd& w, const ReservedWord& r) {
    w.varc = r.cls[0];
    w.clsc = r.cls[1];
    w.typc = r.cls[2];
    w.ctrc = r.cls[3];
    w.assc = r.cls[4];
    w.othc = r.cls[5];
    w.delc = r.cls[6];
    w.dclf = r.cls[7];
    w.stac = r.cls[8];
    w.expc = r.cls[9];
    w.conc = r.cls[10];
    w.codc = r.cls[11];
}

// Escape sequence after a backslash at p (p points behind the backslash).
// Returns the end and stores the byte value.
const char* escape(FeRun& fe, const char* p, int& value, const Wd& w, bool quiet) {
    char c = *p;
    switch (c) {
    case '"': case '\'': case '?': case '\\': value = c; return p + 1;
    case 'a': value = 7; return p + 1;
    case 'b': value = 8; return p + 1;
    case 'f': value = 12; return p + 1;
    case 'n': value = 10; return p + 1;
    case 'r': value = 13; return p + 1;
    case 't': value = 9; return p + 1;
    case 'v': value = 11; return p + 1;
    default: break;
    }
    auto hexval = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
    };
    // Needs a hex digit right after the x and takes at most three. For example, \x1FF is 511,
    // which gives message 1014 and the value 255. An x without a digit falls through to message
    // 1005 and stands for itself.
    if (c == 'x' && hexval(p[1]) >= 0) {
        int v = 0;
        const char* q = p + 1;
        for (int i = 0; i < 3 && hexval(*q) >= 0; ++i, ++q) v = v * 16 + hexval(*q);
        if (v >= 256 && !quiet) report_at(fe, w, 1014);
        value = v & 0xFF;
        return q;
    }
    if (c >= '0' && c <= '7') {
        int v = 0;
        const char* q = p;
        // Up to three octal digits can exceed a byte: \400 is 256, which is reported and cut to 0.
        for (int i = 0; i < 3 && *q >= '0' && *q <= '7'; ++i, ++q) v = v * 8 + (*q - '0');
        if (v >= 256 && !quiet) report_at(fe, w, 1014);
        value = v & 0xFF;
        return q;
    }
    // A backslash at the end of the line stands for itself. The end is not consumed, so the
    // caller's loop still sees it and stops there.
    if (c == '\n' || c == '\0') {
        value = '\\';
        return p;
    }
    if (!quiet) report_at(fe, w, 1005);
    value = static_cast<unsigned char>(c);
    return p + 1;
}

char* scan_char_const(FeRun& fe, char* p, Wd& w, bool quiet) {
    // p is at the opening quote.
    char* q = p + 1;
    std::uint32_t value = 0;
    int count = 0;
    bool closed = false;
    // The first two bytes are packed high byte first, so 'ab' becomes 0x6162. Later bytes are
    // counted but do not change the value; the count then picks the message.
    while (*q != '\n' && *q != '\0') {
        if (*q == '\'') {
            closed = true;
            ++q;
            break;
        }
        int v;
        int nbytes = 1;
        if (*q == '\\') {
            q = const_cast<char*>(escape(fe, q + 1, v, w, quiet));
        } else {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c >= 0x80 && fe.opt.env != 0) nbytes = src_char_length(fe, q);
            v = c;
            if (nbytes > 1) {
                // Each byte of a double-byte character counts separately, so one two-byte
                // character fills the constant and gets message 1007 like two plain ones.
                for (int i = 0; i < nbytes && q[i] != '\n'; ++i) {
                    if (count < 2) value = (value << 8) | static_cast<unsigned char>(q[i]);
                    ++count;
                }
                q += nbytes;
                continue;
            }
            ++q;
        }
        if (count < 2) value = (value << 8) | static_cast<std::uint32_t>(v & 0xFF);
        ++count;
    }
    if (!closed) {
        if (!quiet) report_at(fe, w, 2401);
    } else if (count == 0) {
        if (!quiet) report_at(fe, w, 2405);
    } else if (count == 2) {
        if (!quiet) report_at(fe, w, 1007);
    } else if (count > 2) {
        if (!quiet) report_at(fe, w, 1010);
    }
    std::int32_t sv;
    // The value is sign-extended from its own width: '\xFF' gives -1, and 'ab' gives 24930. An
    // empty constant gives 0.
    if (count >= 2) sv = static_cast<std::int16_t>(value & 0xFFFF);
    else sv = static_cast<std::int8_t>(value & 0xFF);
    w.value = sv;
    w.conc = 3;
    w.stac = 0x01;
    w.codc = 16;
    return q;
}

char* scan_string(FeRun& fe, char* p, Wd& w, bool quiet) {
    char* q = p + 1;
    // In quiet mode only the end of the literal is looked for, and escapes are not converted. A
    // backslash pair must be stepped over whole, or \" would close the string early. The text is
    // filled in by pp_scan_token.
    if (quiet) {
        while (*q != '\n' && *q != '\0' && *q != '"') {
            if (*q == '\\' && (q[1] == '"' || q[1] == '\\')) q += 2;
            else ++q;
        }
        if (*q == '"') ++q;
        w.conc = 4;
        w.stac = 0x01;
        return q;
    }
    std::string bytes;
    bool closed = false;
    while (*q != '\n' && *q != '\0') {
        if (*q == '"') {
            closed = true;
            ++q;
            break;
        }
        if (*q == '\\') {
            int v;
            q = const_cast<char*>(escape(fe, q + 1, v, w, quiet));
            bytes.push_back(static_cast<char>(v));
            continue;
        }
        int n = 1;
        if (static_cast<unsigned char>(*q) >= 0x80 && fe.opt.env != 0) n = src_char_length(fe, q);
        // A double-byte character is copied whole, so that a second byte equal to a quote or a
        // backslash is not taken for one.
        for (int i = 0; i < n && *q != '\n'; ++i) bytes.push_back(*q++);
    }
    if (!closed) report_at(fe, w, 2402);
    w.text = bytes;   // without the NUL; the string joiner adds it
    w.conc = 4;
    w.stac = 0x01;
    return q;
}

char* scan_identifier(FeRun& fe, char* p, Wd& w, bool no_macros, bool quiet, bool directive) {
    // The name is gathered in the token's text, its first 31 bytes.
    char* q = p;
    std::string& name = w.text;
    name.clear();
    int count = 0;
    for (;;) {
        // A run of plain letters and digits is taken at once.
        char* run = q;
        while (kCharKinds.kind[static_cast<unsigned char>(*q)] == 1 || kCharKinds.kind[static_cast<unsigned char>(*q)] == 2 ||
               (*q == '$' && fe.lx.dollar_letter))
            ++q;
        if (q > run) {
            int n = static_cast<int>(q - run);
            // Only what still fits in 31 bytes is added: with 30 gathered and a run of 5, one byte
            // is appended while count goes to 35. The full count is kept so that the long name can
            // be reported below.
            if (count < 31) name.append(run, static_cast<std::size_t>(n < 31 - count ? n : 31 - count));
            count += n;
        }
        // A double-byte character goes on the name; anything else ends it.
        unsigned char c = static_cast<unsigned char>(*q);
        if (c == '\n' || c == '\0' || c < 0x80 || fe.opt.env == 0) break;
        int n = src_char_length(fe, q);
        for (int i = 0; i < n && q[i] != '\n'; ++i) {
            if (count < 31) name.push_back(q[i]);
            ++count;
        }
        q += n;
    }
    if (count > 31 && !quiet) report_at(fe, w, 1008);
    int len = static_cast<int>(name.size());
    w.hash = static_cast<std::uint32_t>(sy_hash(name.data(), len));
    // Leaving out bit 1 hides macros from the lookup, so the name can still be found as a reserved
    // word or an ordinary symbol.
    int mask = no_macros ? (2 | 4 | 8) : (1 | 2 | 4 | 8);
    SymEntry* e = sy_lookup(fe, static_cast<int>(w.hash), mask, name.data(), len, 0);
    // The macro is not expanded here; varc 2 tells lx_get_word to start the expansion.
    if (e && e->vtidcode == kMacro) {
        w.varc = 2;
        w.sym = e;
        w.tokf |= 1;
        return q;
    }
    if (e && e->vtidcode == kReserved) {
        const ReservedWord& r = *e->rw;
        // These reserved words stand for floating constants: the token becomes a constant with the
        // table's value, and use picks its type code, 40 for 4, 48 for 5 and 56 above that.
        if (r.use >= 4) {
            w.conc = 1;
            w.stac = 0x01;
            w.codc = r.use == 4 ? 40 : r.use == 5 ? 48 : 56;
            if (r.use == 4) w.fvalue = static_cast<std::uint32_t>(r.value);
            else w.dvalue = r.value;
            return q;
        }
        // On a directive line every other reserved word is delivered with its number in keyc,
        // except number 13, which is told apart by pcdc 3 alone. This comes before the test of
        // use, so words not reserved in ordinary code are seen too.
        if (directive) {
            apply_reserved(w, r);
            if (r.number == 13) w.pcdc = 3;
            else {
                w.pcdc = 2;
                w.keyc = r.number;
            }
            w.sym = e;
            return q;
        }
        if (r.use & 1) {
            apply_reserved(w, r);
            w.varc = 0;
            return q;
        }
        // The word is not reserved in this mode, so the lookup is repeated without macros and
        // reserved words, to find a symbol the program may have declared under that name.
        e = sy_lookup(fe, static_cast<int>(w.hash), 4 | 8, name.data(), len, 0);
    }
    // An ordinary name. sym stays null when nothing is declared under it, so users of the token
    // must allow for that.
    w.varc = 1;
    w.dclf = 0x87;
    w.stac = 0x03;
    w.sym = e;
    if (e) {
        w.tokf |= 1;
        if (e->vtidcode != kLabel && e->vtnamec == 5) w.typc = 12;
    }
    return q;
}

// Scans the operator at p; returns the end. Illegal characters give
// nullptr after their message.
char* scan_operator(FeRun& fe, char* p, Wd& w, bool quiet, bool directive) {
    char c = *p;
    if (c == '#') {
        // Only directives know # and ##. Elsewhere a # goes on to the test below and is reported
        // with message 2400.
        if (directive) {
            if (p[1] == '#') {
                w.pcdc = 5;
                return p + 2;
            }
            w.pcdc = 4;
            return p + 1;
        }
    }
    if (c == '#' || c == '$' || c == '@' || c == '\\' || c == '`') {
        if (!quiet) {
            char arg[2] = {c, 0};
            report_at(fe, w, 2400, arg);
        }
        return nullptr;
    }
    int n = 1;
    const OpRecord* r = lx_match_operator(p, &n);
    // With no matching operator, one character is consumed and the descriptor stays unclassified,
    // so scanning still moves forward.
    if (!r) return p + 1;
    apply_op(w, *r);
    return p + n;
}

} // namespace

int lx_char_kind(FeRun& fe, unsigned char c) { return char_kind(fe, c); }

void lx_init(FeRun& fe) {
    for (int i = 0; i < kReservedWordCount; ++i) {
        const ReservedWord& r = kReservedWords[i];
        int len = static_cast<int>(std::strlen(r.text));
        SymEntry* e = sy_enter(fe, sy_hash(r.text, len), kReserved, r.text, len, 0);
        // The entry points into the static table, which scan_identifier later reads through e->rw.
        e->rw = &r;
    }
    fe.lx.pushed_back = false;
    fe.lx.have_kept = false;
    fe.lx.cur = Wd{};
    fe.lx.next = Wd{};
    // The current and the previous token keep their text in a buffer of its
    // own (beyond the string's in-place bytes), which they keep: exchanging
    // them, once per token, then swaps two pointers instead of copying text.
    fe.lx.cur.text.reserve(64);
    fe.lx.next.text.reserve(64);
}

namespace {

// Blanks an illegal code at p and reports 2404.
void illegal_code(FeRun& fe, char* p, const Wd& w, bool quiet) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!quiet) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", c);
        report_msg(fe, w.file, w.line, 2404, hex);
    }
    *p = ' ';
}

// Scans the body of one token at p (not white space, newline or comment).
// Returns the end, or nullptr when the character was skipped.
char* scan_body(FeRun& fe, char* p, Wd& w, bool no_macros, bool quiet, bool directive) {
    unsigned char c = static_cast<unsigned char>(*p);
    int kind = char_kind(fe, c);
    // Must come before the kind tests, so that a name may start with a dollar sign when that is
    // allowed; otherwise $ ends up in scan_operator and is reported.
    if (c == '$' && fe.lx.dollar_letter) kind = 1;
    if (kind == 1) return scan_identifier(fe, p, w, no_macros, quiet, directive);
    // A point followed by a digit starts a number, so .5 is one token, while a point before
    // anything else is left to the operator table.
    if (kind == 2 || (c == '.' && p[1] >= '0' && p[1] <= '9')) return lx_number(fe, p, w, quiet);
    if (c == '"') return scan_string(fe, p, w, quiet);
    if (c == '\'') return scan_char_const(fe, p, w, quiet);
    if (kind == 5) {
        // Double-byte characters outside literals are stepped over.
        int n = src_char_length(fe, p);
        char* q = p;
        for (int i = 0; i < n && *q != '\n' && *q != '\0'; ++i) ++q;
        return q == p ? p + 1 : nullptr;
    }
    return scan_operator(fe, p, w, quiet, directive);
}

void finish_text(Wd& w, const char* start, const char* end) {
    // Strings and names already hold their text, converted or cut to 31 bytes, and copying the
    // source would undo that. Other tokens get their source spelling.
    if (w.conc != 4 && w.varc != 1 && w.varc != 2) {
        w.text.clear();
        w.text.append(start, static_cast<std::size_t>(end - start));
    }
    if (w.conc == 4 && w.text.empty() && end > start) {
        // quiet strings keep their source text
    }
    // Set after the last change to the text, because a change may move its buffer.
    w.ptr = w.text.data();
    w.len = static_cast<std::int32_t>(w.text.size());
}

} // namespace

// Works from the position passed in and returns the end, leaving fe.src.scan alone; the caller
// passes the result back for the next token. sidc is 1 for white space or a comment, 2 for the end
// of the line, and 3 when the input ends inside a comment.
char* pp_scan_token(FeRun& fe, char* pos, Wd& w, bool no_macros, bool quiet, bool directive) {
    for (;;) {
        wd_clear(w);
        set_pos(fe, w, pos);
        char* p = pos;
        if (is_blank(*p)) {
            while (is_blank(*p)) ++p;
            w.sidc = 1;
            w.ptr = pos;
            return p;
        }
        // The end is not stepped over, so a further call from the returned position reports it
        // again.
        if (*p == '\n' || *p == '\0') {
            w.sidc = 2;
            w.ptr = pos;
            return p;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            // A comment may run on to further lines only when the text is the source line itself;
            // text from elsewhere has no next line to read.
            bool multi = in_line_buffer(fe, p) && !mx_active(fe);
            int r = src_skip_comment(fe, p, multi);
            w.sidc = (r == -1) ? 3 : 1;
            if (r == -2) {
                while (*p != '\n' && *p != '\0') ++p;
            }
            w.ptr = pos;
            return p;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (char_kind(fe, c) == 0 && !(c == '$' && fe.lx.dollar_letter)) {
            illegal_code(fe, p, w, quiet);
            // The position is unchanged, so the blanked byte is now delivered as white space.
            continue;
        }
        fe.lx.token_start = p;
        char* end = scan_body(fe, p, w, no_macros, quiet, directive);
        if (!end) {
            // After a skipped double-byte character the remaining bytes are passed too, so that
            // scanning does not resume in its middle.
            pos = p + 1;
            while (static_cast<unsigned char>(*pos) >= 0x80 && fe.opt.env != 0 && pos < p + src_char_length(fe, p)) ++pos;
            continue;
        }
        // A quiet string keeps its source spelling, with both quotes and unconverted escapes.
        if (w.conc == 4 && quiet) w.text.assign(p, static_cast<std::size_t>(end - p));
        finish_text(w, p, end);
        if (w.conc == 4 && !quiet) {
            w.ptr = w.text.data();
            w.len = static_cast<std::int32_t>(w.text.size());
        }
        return end;
    }
}

namespace {

// endc 255 marks the end of the input. The whole descriptor is reset first, so nothing of an
// earlier token shows through.
void end_token(FeRun& fe, Wd& w) {
    w = Wd{};
    w.endc = 255;
    w.file = static_cast<std::int16_t>(src_current_file(fe));
    w.line = src_current_line(fe);
    w.list = src_list_of(fe, fe.src.line);
}

// Scans one token from the source line, crossing lines and running
// directive lines on the way.
void lx_scan_word(FeRun& fe, Wd& w) {
    for (;;) {
        char* p = fe.src.scan;
        // Tested on each pass, since the end may be reached by the line read in the pass before.
        if (fe.src.eof) {
            end_token(fe, w);
            return;
        }
        fe.src.lexer_mode = 1;
        while (is_blank(*p)) ++p;
        if (*p == '\n' || *p == '\0') {
            // A result of 1 means a directive line, which is run here and so stays hidden from the
            // parser. The loop then reloads fe.src.scan, since the line has changed.
            int r = src_next_line(fe);
            if (r == 1) r = pp_directive(fe);
            if (r == -1) {
                end_token(fe, w);
                return;
            }
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            if (src_skip_comment(fe, p, true) == -1) {
                end_token(fe, w);
                return;
            }
            // Stored because the comment may have ended on a later line; the next pass starts
            // behind it.
            fe.src.scan = p;
            continue;
        }
        fe.src.lexer_mode = 0;
        wd_clear(w);
        set_pos(fe, w, p);
        unsigned char c = static_cast<unsigned char>(*p);
        if (char_kind(fe, c) == 0 && !(c == '$' && fe.lx.dollar_letter)) {
            illegal_code(fe, p, w, false);
            fe.src.scan = p;
            continue;
        }
        fe.lx.token_start = p;
        char* end = scan_body(fe, p, w, false, false, false);
        if (!end) {
            fe.src.scan = p + 1;
            // A double-byte character is skipped whole, but not past the end of the line.
            if (static_cast<unsigned char>(*p) >= 0x80 && fe.opt.env != 0) {
                int n = src_char_length(fe, p);
                char* q = p;
                for (int i = 0; i < n && *q != '\n'; ++i) ++q;
                fe.src.scan = q;
            }
            continue;
        }
        finish_text(w, p, end);
        fe.src.scan = end;
        return;
    }
}

// Scans a token, starting macro expansions on the way.
void lx_get_word(FeRun& fe, Wd& w) {
    for (;;) {
        // A running expansion is emptied before more source is read. mx_expand returning 0 means
        // that w holds a token; any other result sends the loop round again.
        if (mx_active(fe)) {
            if (mx_expand(fe, false, w) == 0) return;
            continue;
        }
        lx_scan_word(fe, w);
        // Tokens other than macro names go straight out. For a macro name, w is overwritten by the
        // first token of its expansion, if there is one.
        if (w.varc != 2) return;
        if (mx_expand(fe, false, w) == 0) return;
    }
}

} // namespace

void pp_get_token(FeRun& fe, Wd& w) {
    // The end of the source is not yet the end of the tokens: an expansion may still be running,
    // or a token may have been kept from joining strings.
    if (fe.src.eof && !mx_active(fe) && !fe.lx.have_kept) {
        end_token(fe, w);
        return;
    }
    if (fe.lx.have_kept) {
        w = fe.lx.kept;
        fe.lx.have_kept = false;
    } else {
        lx_get_word(fe, w);
    }
    if (w.conc != 4 || w.endc) return;
    // Adjacent string literals are joined into one token.
    Wd first = w;
    std::string buf = w.text;
    for (;;) {
        // Checked before each further literal is read, and for the first one too: 512 bytes pass
        // and 513 stop the compilation. The closing NUL is not yet counted.
        if (buf.size() > 512) {
            report_msg(fe, first.file, first.line, 3009, nullptr);
            fe_stop(4);
        }
        Wd next;
        lx_get_word(fe, next);
        if (next.conc == 4 && !next.endc) {
            buf += next.text;
            continue;
        }
        // Finding the last literal means reading one token too many. It is kept, already
        // macro-expanded, and handed out by the next call.
        fe.lx.kept = next;
        fe.lx.have_kept = true;
        break;
    }
    // The joined token keeps the position of its first literal. The NUL is part of the length, so
    // "ab" "c" gives 4.
    w = first;
    buf.push_back('\0');
    w.text = buf;
    w.ptr = w.text.data();
    w.len = static_cast<std::int32_t>(w.text.size());
    w.conc = 4;
    w.stac = 0x01;
}


void next_token(FeRun& fe) {
    ++fe.lx.token_count;
    // The swap saves the current token in next as the previous one. With A then B read, cur is B
    // and next is A; a push-back makes cur A and next B, and the following call swaps them back
    // without scanning.
    wd_swap(fe.lx.cur, fe.lx.next);
    if (fe.lx.pushed_back) {
        fe.lx.pushed_back = false;
        return;
    }
    // Overwrites the token from two calls back, which is why just one token can be pushed back.
    pp_get_token(fe, fe.lx.cur);
}

// Must be followed by next_token before it is used again: a second call in a row would swap the
// pushed-back token into cur again.
void push_back_token(FeRun& fe) {
    wd_swap(fe.lx.cur, fe.lx.next);
    fe.lx.pushed_back = true;
}

} // namespace front
