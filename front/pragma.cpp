// #pragma directives: embedded assembly captured into ".PRG", interrupt
// functions with their specifications, the indirect, abs8 and abs16 name
// lists with their sections, #pragma section, and the register-saving
// lists.
#include "front/pragma.h"

#include "front/catalogue.h"
#include "front/il.h"
#include "front/inline_capture.h"
#include "front/parser.h"
#include "front/run.h"

#include <cstring>

namespace front {


namespace {

// Gives each kind its own block of 65 section numbers: kind 0 has 0 to 64, kind 1 has 65 to 129,
// kind 2 has 130 to 194, and kind 4 falls through to 195 to 259. The base itself stands for the
// kind's default section, so named sections start one above it.
int kind_base(int kind) { return kind == 0 ? 0 : kind == 1 ? 65 : kind == 2 ? 130 : 195; }
int kind_limit(int kind) { return kind_base(kind) + 64; }

void dir_msg(FeRun& fe, int number, const char* arg = nullptr) { report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, number, arg); }

// Reads on while the scanner returns a token with sidc 1, so callers do not see those. The result
// is the position behind the token, and the caller decides whether to advance to it or to reread
// from the old one.
char* next_tok(FeRun& fe, char* p, Wd& w, bool no_macros = true, bool quiet = false) {
    for (;;) {
        p = pp_scan_token(fe, p, w, no_macros, quiet, true);
        if (w.sidc != 1) return p;
    }
}

// Looks ahead with its own token and a copy of the position, so the caller can go on from the same
// p whatever the answer is.
bool at_end(FeRun& fe, char* p) {
    Wd w;
    next_tok(fe, p, w, true, true);
    return w.sidc == 2 || w.sidc == 3;
}

// The handlers end here to move the source past the directive, and its result is what pp_pragma
// returns; -1 means the input is used up.
int finish_line(FeRun& fe) {
    if (fe.src.eof) return -1;
    return src_next_line(fe);
}

bool in_list(const std::vector<std::string>& v, const std::string& n) {
    for (const std::string& s : v)
        if (s == n) return true;
    return false;
}

bool declared_global(FeRun& fe, const std::string& name) {
    SymEntry* e = find_ordinary(fe, name);
    return e && e->vtidcode == kGlobal;
}

bool advanced_cpu(FeRun& fe) { return fe.opt.cpu == 3 || fe.opt.cpu == 5 || fe.opt.cpu == 7; }

// The abs8 mark a type earns: 0x02 for a CHAR-class scalar, a byte-aligned
// structure or a byte array; the same for a word-aligned structure or array
// that holds such a part, 0x06 when pointers are 4 bytes; 0 when the type
// does not suit the 8-bit area.
bool has_byte_part(const TypeBlock* t, int depth);

bool byte_sized(const TypeBlock* t) {
    std::uint8_t c = t->tbtype & 0xF8;
    return c == T_CHAR || c == T_STRUCT_B || c == T_ARRAY_B;
}

bool has_byte_part(const TypeBlock* t, int depth) {
    // The depth limit bounds the recursion through nested arrays and structures. Pointers are not
    // followed, so a structure that points to itself adds no levels.
    if (!t || depth > 64) return false;
    if (byte_sized(t)) return true;
    std::uint8_t c = t->tbtype & 0xF8;
    if (c == T_ARRAY_W || c == T_ARRAY_L) return has_byte_part(t->link, depth + 1);
    if (c == T_STRUCT_W) {
        const TypeBlock* d = ty_descriptor(t);
        for (const Member* m = d ? d->members : nullptr; m; m = m->next)
            if (has_byte_part(m->type, depth + 1)) return true;
    }
    return false;
}

std::uint8_t abs8_mark(FeRun& fe, const TypeBlock* t) {
    if (!t) return 0;
    if (byte_sized(t)) return 0x02;
    std::uint8_t c = t->tbtype & 0xF8;
    // A plain char gives 0x02 whatever the pointer size. A word-aligned structure with a char
    // member gives 0x06 when pointers take 4 bytes; set_sections tests 0x02 before 0x04, so such
    // an object still goes to the abs8 section.
    if ((c == T_STRUCT_W || c == T_ARRAY_W || c == T_ARRAY_L) && has_byte_part(t, 0))
        return fe.ty.pointer_size == 4 ? 0x06 : 0x02;
    return 0;
}

// Writes the fixed header of one assembly block, 2+4+2+2+4+2 = 16 bytes. The order and widths are
// the record's layout, so whatever reads ".PRG" depends on both.
void write_prg_header(FeRun& fe, std::uint16_t section, std::uint32_t pos, int file, std::uint16_t line, std::uint32_t list, bool in_function) {
    bufwrt_be(fe.out.prg, section, 2);
    bufwrt_be(fe.out.prg, pos, 4);
    bufwrt_be(fe.out.prg, static_cast<std::uint16_t>(file), 2);
    bufwrt_be(fe.out.prg, line, 2);
    bufwrt_be(fe.out.prg, list, 4);
    bufwrt_be(fe.out.prg, in_function ? 1 : 0, 2);
}

// Reads raw lines until the closing directive and copies them to ".PRG" as header, text and an end
// byte. The header is held back until there is text to write, so an empty block leaves no trace in
// the file.
int pragma_asm(FeRun& fe, char* p) {
    if (!at_end(fe, p)) {
        dir_msg(fe, 2001);
        return finish_line(fe);
    }
    // When capture is not possible, 1403 is reported once and the loop still runs to the closing
    // line; otherwise the assembly text would be read as C.
    bool capture = fe.ctl && fe.ctl->COD == 2 && fe.out.prg.fp;
    if (!capture) dir_msg(fe, 1403);
    // The position is taken before the loop reads further lines, because the header is written
    // later but has to describe the opening directive. Inside a function, pos comes from the
    // current token instead of the directive's place in the list.
    int file = fe.dir.dir_file;
    std::uint16_t line = fe.dir.dir_line;
    std::uint32_t list = src_list_of(fe, fe.src.scan);
    bool in_function = current_function(fe) != nullptr;
    std::uint32_t pos = in_function ? fe.lx.cur.list : list;
    // State 1 means that no header has been written yet, state 2 that the block is open in the
    // file.
    int state = 1;
    for (;;) {
        if (src_read_line(fe) < 0) {
            dir_msg(fe, 2001);
            return -1;
        }
        // Blanks and comments may stand before the "#" of the closing line.
        char* q = fe.src.line;
        for (;;) {
            while (*q == ' ' || *q == '\t' || *q == '\v' || *q == '\f') ++q;
            if (q[0] != '/' || q[1] != '*') break;
            char* close = std::strstr(q + 2, "*/");
            if (!close) break;
            q = close + 2;
        }
        if (*q == '#') {
            Wd w;
            char* r = next_tok(fe, q + 1, w);
            // The block ends only on keyword 11, then keyword 15, then the end of the line. Other
            // lines starting with "#" are passed on as assembly text.
            if (w.pcdc == 2 && w.keyc == 11) {
                Wd k;
                char* s = next_tok(fe, r, k);
                if (k.pcdc == 2 && k.keyc == 15 && at_end(fe, s)) {
                    // Blanks or comments before the closing "#" are kept as a last line of the
                    // block. Only that part is copied, so the newline has to be added by hand.
                    if (capture && q > fe.src.line) {
                        if (state == 1) {
                            write_prg_header(fe, static_cast<std::uint16_t>(fe.pragma.current[0]), pos, file, line, list, in_function);
                            state = 2;
                        }
                        bufwrt(fe.out.prg, fe.src.line, static_cast<int>(q - fe.src.line));
                        std::uint8_t nl = 0x0A;
                        bufwrt(fe.out.prg, &nl, 1);
                    }
                    if (capture && state == 2) {
                        std::uint8_t ff = 0xFF;
                        bufwrt(fe.out.prg, &ff, 1);
                        fe.pragma.prg_written = true;
                        fe.pragma.asm_mark = true;
                    }
                    return finish_line(fe);
                }
                // Keyword 11 followed by something else does not close the block. It is reported
                // at its own line, and with capture on the line is still copied below.
                report_msg(fe, src_current_file(fe), src_line_of(fe, q), 2001, nullptr);
            }
        }
        if (capture) {
            if (state == 1) {
                write_prg_header(fe, static_cast<std::uint16_t>(fe.pragma.current[0]), pos, file, line, list, in_function);
                state = 2;
            }
            bufwrt(fe.out.prg, fe.src.line, fe.src.length);
        }
    }
}

// Reads a name list: one name, or "(" names separated by "," ")".
bool name_list(FeRun& fe, char*& p, std::vector<Wd>& names, int bad_message) {
    Wd w;
    p = next_tok(fe, p, w);
    bool paren = w.delc == 3;
    if (paren) p = next_tok(fe, p, w);
    for (;;) {
        if (w.varc != 1) {
            dir_msg(fe, bad_message);
            return false;
        }
        names.push_back(w);
        // The check follows the push, so 63 names are accepted and the 64th stops the pass;
        // fe_stop does not return.
        if (names.size() > 63) {
            dir_msg(fe, 3006);
            fe_stop(4);
        }
        // The token behind the name is read into q first. The caller's p moves past it only for a
        // "," or the closing ")", so after a single bare name p stays directly behind that name.
        char* q = next_tok(fe, p, w);
        if (w.delc == 7) {
            p = next_tok(fe, q, w);
            continue;
        }
        if (paren) {
            if (w.delc != 4) {
                dir_msg(fe, bad_message);
                return false;
            }
            p = q;
        }
        return true;
    }
}

// Finds the number of a named section, or allots one. Names are compared within one kind only,
// after cutting to 32 characters, so the same name under two kinds gets two numbers.
int section_of(FeRun& fe, int kind, const std::string& word) {
    std::string name = word.substr(0, 32);
    for (const SectionEntry& e : fe.pragma.sections)
        if (e.kind == kind && e.name == name) return e.number;
    // The search for the highest number starts at the base, which keeps the default's number from
    // being given to a name. For kind 1 with 66 and 67 in use the next is 68; once 129 is taken,
    // 2352 is reported and -1 returned.
    int next = kind_base(kind);
    for (const SectionEntry& e : fe.pragma.sections)
        if (e.kind == kind && e.number > next) next = e.number;
    ++next;
    if (next > kind_limit(kind)) {
        dir_msg(fe, 2352);
        return -1;
    }
    fe.pragma.sections.push_back({kind, name, next});
    return next;
}

int pragma_section(FeRun& fe, char* p, int kind) {
    // "$" counts as a letter only while the section name is read. The flag has to be cleared
    // straight afterwards, or later identifiers would be scanned by the same rule.
    fe.lx.dollar_letter = true;
    Wd w;
    char* q = next_tok(fe, p, w, true, true);
    fe.lx.dollar_letter = false;
    // Without a name the directive returns the kind to its default section.
    if (w.sidc == 2 || w.sidc == 3) {
        fe.pragma.current[kind] = kind_base(kind);
        return finish_line(fe);
    }
    // A word that the scanner takes for a directive keyword is accepted as a section name too.
    if (w.varc != 1 && !(w.pcdc == 2) && w.text.empty()) {
        dir_msg(fe, 2350);
        return finish_line(fe);
    }
    // Trailing text is checked before anything is stored, so a faulty line leaves the section in
    // force unchanged.
    if (!at_end(fe, q)) {
        dir_msg(fe, 2350);
        return finish_line(fe);
    }
    // A section name keeps 32 characters, where an identifier's text stops
    // at 31: the name is taken from the line.
    std::string word = w.text;
    if ((w.varc == 1 || w.pcdc == 2) && fe.lx.token_start && q > fe.lx.token_start) word.assign(fe.lx.token_start, static_cast<std::size_t>(q - fe.lx.token_start));
    int n = section_of(fe, kind, word);
    // When no number is left, section_of has already reported it, and the previous section stays
    // in force.
    if (n > 0) fe.pragma.current[kind] = n;
    return finish_line(fe);
}

void enter_default(FeRun& fe, int kind) {
    if (fe.pragma.default_entered[kind]) return;
    fe.pragma.default_entered[kind] = true;
    const char* name = kind == 1 ? "$INDIRECT" : kind == 2 ? "$ABS8" : "$ABS16";
    fe.pragma.sections.push_back({kind, name, kind_base(kind)});
}

// Handles both forms for kinds 1 (indirect), 2 (abs8) and 4 (abs16): keyword 20 next selects a
// section, anything else is a list of names. For the list p is reread from the start, as the token
// looked at was already the first name or the "(".
int pragma_list_kind(FeRun& fe, char* p, int kind) {
    enter_default(fe, kind);
    Wd w;
    char* q = next_tok(fe, p, w);
    if (w.pcdc == 2 && w.keyc == 20) {
        if (current_function(fe)) {
            dir_msg(fe, 2001);
            return finish_line(fe);
        }
        return pragma_section(fe, q, kind);
    }
    int bad = kind == 1 ? 2360 : kind == 2 ? 2340 : 2345;
    int dup = kind == 1 ? 2361 : kind == 2 ? 2341 : 2346;
    std::vector<Wd> names;
    if (!name_list(fe, p, names, bad)) return finish_line(fe);
    std::vector<std::string>& list = kind == 1 ? fe.pragma.indirect : kind == 2 ? fe.pragma.abs8 : fe.pragma.abs16;
    for (const Wd& n : names) {
        // The three lists, the interrupt functions and the globals already declared exclude one
        // another, so a name has to be listed before its declaration. Each name is stored before
        // the next is tested, so in "a, a" the second is reported; a refused name does not stop
        // the rest.
        bool taken = declared_global(fe, n.text) || fe.pragma.interrupts.count(n.text) || in_list(fe.pragma.indirect, n.text) ||
                     in_list(fe.pragma.abs8, n.text) || in_list(fe.pragma.abs16, n.text);
        // Only the abs8 and abs16 lists clash with the register-saving and inline lists. An
        // indirect function may be in those as well.
        if (kind != 1) taken = taken || fe.pragma.regsave.count(n.text) || il_inline_listed(fe, n.text);
        if (taken) {
            report_msg(fe, n.file, n.line, dup, nullptr);
            continue;
        }
        if (kind == 1) {
            int cpu = fe.opt.cpu;
            // The limit counts names over all directives. On cpu 3, 5 or 7 the 64th name is stored
            // and the 65th gives 2363.
            std::size_t limit = (cpu == 3 || cpu == 5 || cpu == 7) ? 64 : 128;
            if (fe.pragma.indirect.size() >= limit) {
                report_msg(fe, n.file, n.line, 2363, nullptr);
                continue;
            }
        }
        list.push_back(n.text);
    }
    return finish_line(fe);
}

int pragma_regsave(FeRun& fe, char* p, int kind) {
    std::vector<Wd> names;
    if (!name_list(fe, p, names, 2370)) return finish_line(fe);
    for (const Wd& n : names) {
        SymEntry* e = find_ordinary(fe, n.text);
        bool bad = (e && !(e->type && (e->type->tbtype & 0xF8) == T_INTERRUPT)) || in_list(fe.pragma.abs8, n.text) ||
                   in_list(fe.pragma.abs16, n.text) || fe.pragma.regsave.count(n.text) || il_inline_listed(fe, n.text);
        if (bad) {
            report_msg(fe, n.file, n.line, 2371, nullptr);
            continue;
        }
        fe.pragma.regsave[n.text] = kind;
        // An interrupt function declared already takes the mark now.
        if (e) e->pflags |= static_cast<std::uint8_t>(kind);
    }
    return finish_line(fe);
}

// The tokens of one interrupt-clause value up to the "," or ")" behind it
// (left in `delim`), with macros expanded.
void value_tokens(FeRun& fe, char*& p, std::vector<Wd>& out, Wd& delim, bool dollar) {
    // Counts open parentheses, so that a "," or ")" inside them belongs to the value. In "(1,2),"
    // the first comma is met at depth 1 and kept, and the last one at depth 0 ends the value.
    int depth = 0;
    for (;;) {
        Wd w;
        fe.lx.dollar_letter = dollar;
        p = next_tok(fe, p, w, false, false);
        fe.lx.dollar_letter = false;
        if (w.sidc == 2 || w.sidc == 3 || (depth == 0 && (w.delc == 7 || w.delc == 4))) {
            delim = w;
            return;
        }
        // The macro expander reads from fe.src.scan, not from p, so the position is handed over
        // before the call and taken back after it. The expanded tokens go straight into the value,
        // so a "," produced by a macro does not end it.
        if (w.varc == 2) {
            fe.src.scan = p;
            fe.lx.dollar_letter = dollar;
            for (int r = mx_expand(fe, true, w); r == 0; r = mx_expand(fe, true, w)) out.push_back(w);
            fe.lx.dollar_letter = false;
            p = fe.src.scan;
            continue;
        }
        if (w.delc == 3) ++depth;
        if (w.delc == 4) --depth;
        out.push_back(w);
        if (out.size() > 64) {   // not a value of this clause
            delim = Wd();
            return;
        }
    }
}

bool is_int(const Wd& w) { return w.conc == 2 || w.conc == 3; }

// Reads an interrupt clause up to its ")": 0 read, 1 an error was
// reported, 2 a syntax error (the caller reports 2330).
int interrupt_spec(FeRun& fe, char*& p, InterruptSpec& s) {
    // Reads "key = value" pairs, where each key has two characters. Values are stored as they are
    // read, so when a later pair fails the earlier ones stay in the caller's record.
    Wd w;
    for (;;) {
        p = next_tok(fe, p, w);
        if (w.varc != 1 || w.text.size() != 2) return 2;
        std::string key = w.text;
        p = next_tok(fe, p, w);
        if (w.assc != 1) return 2;
        std::vector<Wd> v;
        Wd delim;
        value_tokens(fe, p, v, delim, key == "sy");
        if (v.empty()) return 2;
        if (key == "tn") {
            // Bit 0x01 marks tn, and 0x20 or 0x40 marks sy. Each of the two keys tests all three
            // bits, so a clause has at most one of them, in whichever order they come.
            if (fe.opt.cpu == 1 || (s.flags & (0x01 | 0x20 | 0x40))) return 2;
            if (v.size() != 1 || !is_int(v[0])) return 2;
            if (v[0].value < 0 || v[0].value > 3) {
                dir_msg(fe, 2336);
                return 1;
            }
            s.flags |= 0x01;
            s.trap = static_cast<std::uint8_t>(v[0].value);
        } else if (key == "sp") {
            // Bit 0x02 allows sp once. The bits beside it tell what was given: 0x10 a number, 0x04
            // a symbol, 0x08 that the symbol's address is meant.
            if (s.flags & 0x02) return 2;
            if (v.size() == 1 && is_int(v[0])) {
                s.flags |= 0x02 | 0x10;
                s.stack_value = static_cast<std::uint32_t>(v[0].value);
            } else {
                std::size_t k = 0;
                bool amp = v[k].logc == 1;
                if (amp) ++k;
                if (k >= v.size() || v[k].varc != 1) return 2;
                const Wd& name = v[k++];
                bool offset = k < v.size();
                // Behind the name only one operator with artc 4 and one integer may follow. For
                // "&", name, operator, 4 the index k is 2 of 4 tokens, so the test holds; the
                // flags become 0x1E and stack_value 4.
                if (offset && !(v[k].artc == 4 && k + 2 == v.size() && is_int(v[k + 1]))) return 2;
                SymEntry* e = find_ordinary(fe, name.text);
                if (!e || e->vtidcode != kGlobal) {
                    dir_msg(fe, 2335);
                    return 1;
                }
                std::uint8_t c = e->type ? static_cast<std::uint8_t>(e->type->tbtype & 0xF8) : 0;
                bool array = c >= 0x80 && c <= 0x9F;
                // With "&" any object will do, but not a function or void. Without it the symbol
                // must be a pointer, whose value is used, or an array, which stands for its
                // address as in C.
                if (amp ? (c == T_FUNCTION || c == T_VOID || c == T_INTERRUPT) : !(c == T_POINTER || array)) {
                    dir_msg(fe, 2334);
                    return 1;
                }
                // Use in the clause counts as a reference, as it would in an expression.
                e->referenced = true;
                s.flags |= 0x02 | 0x04;
                if (amp || array) s.flags |= 0x08;
                s.stack_symbol = e->vrsymtno;
                if (offset) {
                    s.flags |= 0x10;
                    s.stack_value = static_cast<std::uint32_t>(v[k + 1].value);
                }
            }
        } else if (key == "sy") {
            if (s.flags & (0x01 | 0x20 | 0x40)) return 2;
            if (v.size() != 1) return 2;
            if (v[0].varc == 1) {
                const std::string& name = v[0].text;
                SymEntry* e = find_ordinary(fe, name);
                if (e && e->vtidcode == kGlobal) {
                    std::uint8_t c = e->type ? static_cast<std::uint8_t>(e->type->tbtype & 0xF8) : 0;
                    if (c != T_FUNCTION && c != T_INTERRUPT) {
                        dir_msg(fe, 2334);
                        return 1;
                    }
                    e->referenced = true;
                    s.vector_symbol = e->vrsymtno;
                } else if (!name.empty() && name[0] == '$') {
                    NamePos n{name, fe.dir.dir_file, fe.dir.dir_line, 0};
                    TypeBlock* t = mk_prtty(fe, ty_basic(fe, T_INT), nullptr, 0, false, false);
                    SymEntry* f = cat_prot(fe, t, SC_EXTERN, n);
                    f->referenced = true;
                    s.vector_symbol = f->vrsymtno;
                } else {
                    dir_msg(fe, 2335);
                    return 1;
                }
                s.flags |= 0x40;
            } else if (is_int(v[0])) {
                s.flags |= 0x20;
                // The address is cut to 24 bits on cpu 3, 5 and 7 and to 16 bits elsewhere,
                // without a message: 0x12345 becomes 0x2345 there.
                std::uint32_t mask = advanced_cpu(fe) ? 0xFFFFFF : 0xFFFF;
                s.vector_value = static_cast<std::uint32_t>(v[0].value) & mask;
            } else {
                return 2;
            }
        } else {
            return 2;
        }
        if (delim.delc == 7) continue;
        if (delim.delc == 4) return 0;
        return 2;
    }
}

// Declares each named function and reads the clause that may follow it. A name that is refused is
// reported, yet its clause is still parsed into a spare record, so the scan gets past it and the
// names behind it are handled.
int pragma_interrupt(FeRun& fe, char* p) {
    Wd w;
    p = next_tok(fe, p, w);
    bool paren = w.delc == 3;
    if (paren) p = next_tok(fe, p, w);
    int count = 0;
    for (;;) {
        if (w.varc != 1) {
            dir_msg(fe, 2330);
            return finish_line(fe);
        }
        if (++count > 63) {
            dir_msg(fe, 3006);
            fe_stop(4);
        }
        Wd name = w;
        InterruptSpec* clause = nullptr;
        InterruptSpec unused;
        // This test comes before the one for declared globals. An earlier interrupt directive has
        // declared the name as well, and the order gives it 2333 instead of 2332.
        if (fe.pragma.interrupts.count(name.text)) {
            dir_msg(fe, 2333);
        } else if (in_list(fe.pragma.indirect, name.text) || in_list(fe.pragma.abs8, name.text) || in_list(fe.pragma.abs16, name.text) ||
                   il_inline_listed(fe, name.text) || declared_global(fe, name.text)) {
            dir_msg(fe, 2332);
        } else {
            // The function is declared at once; its clause follows.
            clause = &fe.pragma.interrupts[name.text];
            // The entry and the declaration exist before the clause is read, so they remain even
            // when the clause turns out to be wrong.
            TypeBlock* t = ty_make(fe, T_INTERRUPT, ty_basic(fe, T_VOID));
            NamePos n{name.text, fe.dir.dir_file, fe.dir.dir_line, src_list_of(fe, fe.src.scan)};
            cat_prot(fe, t, SC_EXTERN, n);
        }
        char* q = next_tok(fe, p, w);
        if (w.delc == 3) {
            p = q;
            int r = interrupt_spec(fe, p, clause ? *clause : unused);
            if (r == 2) dir_msg(fe, 2330);
            if (r != 0) return finish_line(fe);   // the rest of the pragma is not used
            q = next_tok(fe, p, w);
        }
        if (w.delc == 7) {
            p = next_tok(fe, q, w);
            continue;
        }
        if (paren && w.delc != 4) dir_msg(fe, 2330);
        return finish_line(fe);
    }
}

} // namespace

int pp_pragma(FeRun& fe, char* p) {
    Wd w;
    p = next_tok(fe, p, w);
    if (w.pcdc != 2) {
        dir_msg(fe, 2001);
        return finish_line(fe);
    }
    switch (w.keyc) {
    case 14: return pragma_asm(fe, p);
    case 16: return pragma_interrupt(fe, p);
    case 17: return pragma_list_kind(fe, p, 1);
    case 18: return pragma_list_kind(fe, p, 2);
    case 19: {
        int cpu = fe.opt.cpu;
        // The abs16 list exists only on cpu 3, 5 and 7. Elsewhere 1401 is reported and the names
        // are dropped, so they do not count as listed.
        if (cpu != 3 && cpu != 5 && cpu != 7) {
            dir_msg(fe, 1401);
            return finish_line(fe);
        }
        return pragma_list_kind(fe, p, 4);
    }
    case 20:
        if (current_function(fe)) {
            dir_msg(fe, 2001);
            return finish_line(fe);
        }
        return pragma_section(fe, p, 0);
    case 21: return pragma_regsave(fe, p, 8);
    case 22: return pragma_regsave(fe, p, 16);
    case 23: return pp_pragma_inline(fe, p, fe.dir.dir_file, fe.dir.dir_line);
    default:
        dir_msg(fe, 2001);
        return finish_line(fe);
    }
}

std::uint16_t fe_current_section(FeRun& fe) { return static_cast<std::uint16_t>(fe.pragma.current[0]); }
bool fe_prg_written(FeRun& fe) { return fe.pragma.prg_written; }

namespace {

// The section word of an entry from its flags and the sections in force.
void set_sections(FeRun& fe, SymEntry* e) {
    // The order of the tests decides when several bits are set: indirect first, then abs8, then
    // abs16. An indirect function needs two sections, its kind 1 section in sec1 and the ordinary
    // one in sec2; in the other cases sec2 is left as it was.
    if (e->pflags & 0x01) {
        e->sec1 = static_cast<std::uint16_t>(fe.pragma.current[1]);
        e->sec2 = static_cast<std::uint16_t>(fe.pragma.current[0]);
    } else if (e->pflags & 0x02) {
        e->sec1 = static_cast<std::uint16_t>(fe.pragma.current[2]);
    } else if (e->pflags & 0x04) {
        e->sec1 = static_cast<std::uint16_t>(fe.pragma.current[4]);
    } else {
        e->sec1 = static_cast<std::uint16_t>(fe.pragma.current[0]);
    }
}

} // namespace

// Turns the lists and whole-unit options into flag bits, and only then picks the sections, because
// set_sections reads those bits. The directives must therefore come before the declaration they
// are meant for.
void pragma_apply(FeRun& fe, SymEntry* e, bool function) {
    if (!e || !e->name) return;
    const std::string& n = e->name->text;
    if (function) {
        bool indirect = in_list(fe.pragma.indirect, n) || (fe.ctl && fe.ctl->IND);
        // The IND option covers every function except those with vrmode 3, which it skips
        // silently. Only a name listed explicitly gets 2362 in that case.
        if (indirect && e->vrmode != 3) e->pflags |= 0x01;
        else if (in_list(fe.pragma.indirect, n)) report_msg(fe, e->vtfileno, e->vtlineno, 2362, nullptr);
        auto r = fe.pragma.regsave.find(n);
        if (r != fe.pragma.regsave.end()) e->pflags |= static_cast<std::uint8_t>(r->second);
        if (il_inline_listed(fe, n)) e->pflags |= 0x20;
        // A function in an abs8 or abs16 list is reported and gets no bit for it, so its section
        // is unaffected.
        if (in_list(fe.pragma.abs8, n)) report_msg(fe, e->vtfileno, e->vtlineno, 2342, nullptr);
        if (in_list(fe.pragma.abs16, n)) report_msg(fe, e->vtfileno, e->vtlineno, 2347, nullptr);
        set_sections(fe, e);
        return;
    }
    if (e->vrmode >= 1 && e->vrmode <= 4) {
        // A listed name comes before the options, and abs16 before abs8. A listed object whose
        // type does not suit abs8 gives 2342, while under the AB8 option the same type just gets
        // no mark.
        if (in_list(fe.pragma.abs16, n)) {
            e->pflags |= 0x04;
        } else if (in_list(fe.pragma.abs8, n)) {
            std::uint8_t m = abs8_mark(fe, e->type);
            if (m) e->pflags |= m;
            else report_msg(fe, e->vtfileno, e->vtlineno, 2342, nullptr);
        } else if (fe.ctl && fe.ctl->AB8) {
            e->pflags |= abs8_mark(fe, e->type);
        }
        // AB16 takes what is still unmarked. With AB8 and AB16 both set on cpu 5, a char gets 0x02
        // and stays in abs8, and an int gets nothing from abs8_mark and then 0x04 here.
        if (!(e->pflags & 0x06) && fe.ctl && fe.ctl->AB16 && advanced_cpu(fe)) e->pflags |= 0x04;
    }
    if (in_list(fe.pragma.indirect, n)) report_msg(fe, e->vtfileno, e->vtlineno, 2362, nullptr);
    if (fe.pragma.regsave.count(n)) report_msg(fe, e->vtfileno, e->vtlineno, 2372, nullptr);
    if (il_inline_listed(fe, n)) report_msg(fe, e->vtfileno, e->vtlineno, 2382, nullptr);
    set_sections(fe, e);
}

void pragma_define(FeRun& fe, SymEntry* e) {
    if (e) set_sections(fe, e);
}

void pragma_start(FeRun& fe) {
    if (!fe.ctl) return;
    // The whole-unit options put their kind in use from the start, as a
    // #pragma of that kind would: its default section is named.
    if (fe.ctl->IND) enter_default(fe, 1);
    if (fe.ctl->AB8) enter_default(fe, 2);
    if (fe.ctl->AB16 && advanced_cpu(fe)) enter_default(fe, 4);
}

// Reading the mark clears it, so a second call before the next captured block returns false.
bool pragma_take_asm_mark(FeRun& fe) {
    bool m = fe.pragma.asm_mark;
    fe.pragma.asm_mark = false;
    return m;
}

// The indirect list is not consulted, so a name found only there gives false.
bool pragma_listed(FeRun& fe, const std::string& name) {
    return in_list(fe.pragma.abs8, name) || in_list(fe.pragma.abs16, name) || fe.pragma.regsave.count(name) || fe.pragma.interrupts.count(name);
}

// The result points into the run's own record, not to a copy, and is null for a name that no
// interrupt directive has entered.
const InterruptSpec* pragma_interrupt_spec(FeRun& fe, const std::string& name) {
    auto it = fe.pragma.interrupts.find(name);
    return it == fe.pragma.interrupts.end() ? nullptr : &it->second;
}

void pragma_section_names(FeRun& fe, std::vector<cm_name_entry>& out) {
    out.clear();
    for (const SectionEntry& e : fe.pragma.sections) {
        cm_name_entry n;
        n.number = static_cast<std::uint16_t>(e.number);
        // The length is one more than the number of characters: "$ABS8" gives 6. Section names
        // have at most 32 characters, so the value, at most 33, fits in the byte.
        n.length = static_cast<std::uint8_t>(e.name.size() + 1);
        n.name = e.name;
        out.push_back(n);
    }
}

} // namespace front
