// Symbol-scope directives (EXPORT, IMPORT, GLOBAL), listing control (FORM,
// HEADING, PAGE, SPACE, PRINT, LIST), PROGRAM, RADIX, END, LINE and the
// pass-2 side of INCLUDE.
#include "assembler/core/directives.h"
#include "assembler/core/run.h"

#include "assembler/core/cpu.h"
#include "assembler/core/listing.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"
#include "host/host.h"

namespace {

// Only the ASCII letters a to z change, whatever the locale; other bytes pass through unchanged.
std::string upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

// A plain absolute operand of FORM or SPACE; false after a message.
bool plain_absolute(AsRun& as, std::string_view text, const char* pos, std::int64_t& out)
{
    DirValue v = as_dir_value(as, text);
    if (v.kind == DV_OTHER) {
        as_msg_at_line(as, 506, pos);
        return false;
    }
    // No message is added for this kind: the contract above promises one, so it has to come from
    // the evaluation itself.
    if (v.kind == DV_ERROR) return false;
    if (v.kind != DV_ABSOLUTE) {
        as_msg_at_line(as, v.movable ? 521 : 502, pos);
        return false;
    }
    out = v.value.s64();
    return true;
}

// Shared pass-1 half of the three scope directives. Each accepted name gets the flag and a 4-byte
// symbol index in the record, which for_each_symbol walks in pass 2. A rejected name is reported
// and left out, and the loop goes on with the next operand.
void scope_pass1(AsRun& as, std::uint8_t id, std::uint32_t flag)
{
    as_ignore_label(as);
    as_dir_begin(as, id);
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, false, op)) {
        any = true;
        if (op.text.empty()) {
            as_msg_at_line(as, 102, op.pos);
        } else {
            NameRecord rec;
            int r = as_check_symbol_name(as, op.text.data(), static_cast<int>(op.text.size()), rec);
            // Bit 0x1 rejects the name. Bit 0x2 merely adds message 800, and the name in rec is
            // still used.
            if (r & 0x1) {
                as_msg_at_line(as, 202, op.pos);
            } else {
                if (r & 0x2) as_msg_at_line(as, 800, op.pos);
                SymLookup l = as_sym_lookup(as, SYM_MENTION, rec);
                SymbolNode* s = l.node;
                if ((l.result & SYM_RESERVED) || !s) {
                    as_msg_at_line(as, 201, op.pos);
                } else if (s->flags & (SYM_EXPORTED | SYM_IMPORTED | SYM_GLOBAL)) {
                    // A symbol takes one scope. After EXPORT A, a later IMPORT A leaves A
                    // exported, marks it SYM_MULTIPLE and adds no index to the second record.
                    s->flags |= SYM_MULTIPLE;
                    as_msg_at_line(as, 801, op.pos);
                } else {
                    s->flags |= flag;
                    // IMPORT and GLOBAL may be the sole mention of a name, so this statement
                    // becomes its definition position unless a definition came first. An exported
                    // name gets its position from its real definition instead.
                    if (flag != SYM_EXPORTED && !(s->flags & SYM_DEFINED)) {
                        s->def_file = rec.file;
                        s->def_stmt_line = rec.stmt_line;
                        s->def_source_line = rec.source_line;
                        if (as.status.src_debug_lines != 2) s->flags |= SYM_DEBUG;
                    }
                    as_dir_put32(as, s->index);
                }
            }
        }
        if (op.delim != ',') break;
    }
    // With no operand at all, no record is written, so pass 2 sees nothing of the statement. If
    // operands were present but all were rejected, the record is still written with an empty index
    // list.
    if (!any) {
        as_msg_at_line(as, 102, as.scanner.operation.start);
        return;
    }
    as_no_more_operands(as);
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

// A symbol that is a plain address or value: a label or an EQU name.
bool plain_symbol(const SymbolNode* s)
{
    return !(s->flags & (SYM_REG_ALIAS | SYM_ASSIGN | SYM_SECTION | SYM_BIT | SYM_GENERATED));
}

bool in_dummy(const SymbolNode* s)
{
    // A symbol without a section, which the null test allows for, does not count as dummy.
    return s->section && s->section->kind() == SECT_DUMMY;
}

template <class F> void for_each_symbol(AsRun& as, F f)
{
    StmtBytes p = as_stmt_payload(as);
    // Indexes start at offset 1, behind the directive id, and a trailing piece shorter than 4
    // bytes is ignored. A 9-byte payload gives the indexes at offsets 1 and 5.
    for (std::size_t at = 1; at + 4 <= p.size(); at += 4) {
        SymbolNode* s = as_symbol_by_index(as, host::get_be32(&p[at]));
        if (s) f(s);
    }
}

} // namespace

void as_dir_export(AsRun& as) { scope_pass1(as, DIR_EXPORT, SYM_EXPORTED); }
void as_dir_import(AsRun& as) { scope_pass1(as, DIR_IMPORT, SYM_IMPORTED); }
void as_dir_global(AsRun& as) { scope_pass1(as, DIR_GLOBAL, SYM_GLOBAL); }

void as_dir_export2(AsRun& as)
{
    for_each_symbol(as, [&as](SymbolNode* s) {
        if (!(s->flags & SYM_EXPORTED)) return;
        // This test has to wait for pass 2, because a label may be defined further down than the
        // EXPORT that names it. An undefined name loses its export flag, so later code no longer
        // sees it as exported.
        if (!(s->flags & SYM_DEFINED)) {
            as_msg_at_line(as, 503);
            s->flags &= ~SYM_EXPORTED;
        } else if (!plain_symbol(s) || in_dummy(s)) {
            as_msg_at_line(as, 514);
            s->flags &= ~SYM_EXPORTED;
            s->flags |= SYM_MULTIPLE;
        }
    });
}

void as_dir_import2(AsRun& as)
{
    for_each_symbol(as, [&as](SymbolNode* s) {
        // The definition may stand before or after the IMPORT, so the clash is certain only once
        // pass 1 has seen the whole source. The definition wins and the import is withdrawn.
        if ((s->flags & SYM_IMPORTED) && (s->flags & SYM_DEFINED)) {
            as_msg_at_line(as, 518);
            s->flags &= ~SYM_IMPORTED;
            s->flags |= SYM_MULTIPLE;
        }
    });
}

void as_dir_global2(AsRun& as)
{
    for_each_symbol(as, [&as](SymbolNode* s) {
        if (s->flags & SYM_GLOBAL) {
            as_msg_at_line(as, 514);
            s->flags &= ~SYM_GLOBAL;
            s->flags |= SYM_MULTIPLE;
        }
    });
}

// ---------------------------------------------------------------- FORM

void as_dir_form(AsRun& as)
{
    as_ignore_label(as);
    // Minus one means not given. If a keyword is repeated, the last accepted value wins.
    std::int32_t lines = -1, columns = -1;
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, false, op)) {
        any = true;
        // Three letters decide the keyword, so LIN=60 and LINES=60 are equal; in the second, rest
        // is ES=60 and as_value_after_equals gets the number out of it.
        std::string key = upper(op.text.substr(0, 3));
        // The start is clamped to the text length because substr throws when it begins past the
        // end. An operand such as LI gives an empty rest.
        std::string_view rest = std::string_view(op.text).substr(op.text.size() < 3 ? op.text.size() : 3);
        std::string_view val = as_value_after_equals(rest);
        if (op.text.empty()) {
            as_msg_at_line(as, 102, op.pos);
        } else if (key != "LIN" && key != "COL") {
            as_msg_at_line(as, 505, op.pos);
        } else if (val.empty()) {
            as_msg_at_line(as, 102, op.pos);
        } else {
            std::int64_t n;
            if (plain_absolute(as, val, op.pos, n)) {
                // Values outside 16 bits become 255 before the lower limits apply, so -40000 ends
                // as 255 while -5 is raised to 20 lines or 79 columns.
                if (n < -32768 || n > 32767) n = 255;
                if (key == "LIN") {
                    if (n < 20) n = 20;
                    if (n > 255) n = 255;
                    // A count already set through the options has priority: the operand is still
                    // checked, but its value is dropped.
                    if (!as.opt.lines_given) lines = static_cast<std::int32_t>(n);
                } else {
                    if (n < 79) n = 79;
                    if (n > 255) n = 255;
                    if (!as.opt.columns_given) columns = static_cast<std::int32_t>(n);
                }
            }
        }
        if (op.delim != ',') break;
    }
    if (!any) {
        as_msg_at_line(as, 102, as.scanner.operation.start);
        return;
    }
    as_no_more_operands(as);
    as_dir_begin(as, DIR_FORM);
    // Zero tells pass 2 that the count was not given. It cannot be confused with a real count, as
    // those start at 20 and 79.
    as_dir_put16(as, static_cast<std::uint32_t>(lines < 0 ? 0 : lines));
    as_dir_put16(as, static_cast<std::uint32_t>(columns < 0 ? 0 : columns));
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

void as_dir_form2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    // The id and two 16-bit counts make 5 bytes; the reads below would run past a shorter payload.
    if (p.size() < 5) as_fatal(as, 902);
    std::uint16_t lines = host::get_be16(&p[1]);
    std::uint16_t columns = host::get_be16(&p[3]);
    as_list_set_form(as, lines, columns);
}

// ---------------------------------------------------------------- HEADING

void as_dir_heading(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    std::string heading;
    bool ok = false;
    if (!as_next_operand(as, true, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
    } else {
        const std::string& t = op.text;
        if (t[0] != '"') {
            as_msg_at_line(as, 102, op.pos);
        } else {
            std::size_t i = 1;
            bool closed = false;
            // Copies up to the closing quote, turning a doubled quote into one: "A""B" gives A"B.
            // The index ends just behind the closing quote, which the check after the loop relies
            // on.
            while (i < t.size()) {
                if (t[i] == '"') {
                    if (i + 1 < t.size() && t[i + 1] == '"') {
                        heading += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                heading += t[i++];
            }
            // Both a missing closing quote and text after it, as in "A"B, are errors.
            if (!closed || i != t.size()) as_msg_at_line(as, 102, op.pos);
            else ok = true;
        }
        if (ok) as_no_more_operands(as);
    }
    // A bad heading is replaced as a whole, even if part of it was copied, so pass 2 gets at least
    // one character.
    if (!ok || heading.empty()) heading = " ";
    if (heading.size() > 60) heading.resize(60);
    as_dir_begin(as, DIR_HEADING);
    // No length is stored. The text runs to the end of the payload, and as_dir_heading2 takes all
    // bytes behind the id.
    as.dir_buf.insert(as.dir_buf.end(), heading.begin(), heading.end());
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

void as_dir_heading2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    as_list_set_heading(as, std::string(p.begin() + 1, p.end()));
}

// ---------------------------------------------------------------- PAGE, SPACE

void as_dir_page(AsRun& as)
{
    as_ignore_label(as);
    as_no_more_operands(as);
    as_dir_begin(as, DIR_PAGE);
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

void as_dir_page2(AsRun& as)
{
    as_list_suppress_line(as);
    as_list_new_page(as);
}

void as_dir_space(AsRun& as)
{
    as_ignore_label(as);
    std::int64_t n = 1;
    DirOperand op;
    if (as_next_operand(as, false, op) && !op.text.empty()) {
        std::int64_t v;
        if (plain_absolute(as, op.text, op.pos, v)) n = v;
        as_no_more_operands(as);
    }
    // The limits also keep the count within the single byte written below: 0 becomes 1 and 200
    // becomes 50. A missing or bad operand leaves the default of 1.
    if (n < 1) n = 1;
    if (n > 50) n = 50;
    as_dir_begin(as, DIR_SPACE);
    as_dir_put8(as, static_cast<std::uint32_t>(n));
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

void as_dir_space2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    as_list_suppress_line(as);
    as_list_space(as, p.size() > 1 ? p[1] : 1);
}

// ---------------------------------------------------------------- PRINT, LIST

void as_dir_print(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, false, op)) {
        any = true;
        // PRINT acts at once in pass 1 and writes no record. Each pair of words shares one field,
        // 1 for the plain word and 2 for its NO form, so SRC and NOSRC compete for the same
        // setting through as_set_once.
        std::string w = upper(op.text);
        if (w.empty()) as_msg_at_line(as, 102, op.pos);
        else if (w == "SRC") as_set_once(as, as.status.src_source, 1, op.pos);
        else if (w == "NOSRC") as_set_once(as, as.status.src_source, 2, op.pos);
        else if (w == "SCT") as_set_once(as, as.status.src_section, 1, op.pos);
        else if (w == "NOSCT") as_set_once(as, as.status.src_section, 2, op.pos);
        else if (w == "CREF") as_set_once(as, as.status.src_cref, 1, op.pos);
        else if (w == "NOCREF") as_set_once(as, as.status.src_cref, 2, op.pos);
        else if (w == "LIST") as_set_once(as, as.status.src_list, 1, op.pos);
        else if (w == "NOLIST") as_set_once(as, as.status.src_list, 2, op.pos);
        else as_msg_at_line(as, 505, op.pos);
        if (op.delim != ',') break;
    }
    if (!any) {
        as_msg_at_line(as, 102, as.scanner.operation.start);
        return;
    }
    as_no_more_operands(as);
}

void as_dir_list(AsRun& as)
{
    // The order is the encoding: a word's code is its index plus one, so ON is 1, CODE is 3 and
    // NOSTR is 14. as_list_control receives these codes in pass 2, so moving a word changes its
    // meaning there. The search loop's bound of 14 must follow the table's size.
    static constexpr const char* words[] = {"ON", "OFF", "CODE", "NOCODE", "COND", "NOCOND", "DEF",
                                  "NODEF", "CALL", "NOCALL", "EXP", "NOEXP", "STR", "NOSTR"};
    as_ignore_label(as);
    as_dir_begin(as, DIR_LIST);
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, false, op)) {
        any = true;
        std::string w = upper(op.text);
        int code = 0;
        for (int i = 0; i < 14; ++i)
            if (w == words[i]) code = i + 1;
        if (w.empty()) as_msg_at_line(as, 102, op.pos);
        else if (!code) as_msg_at_line(as, 505, op.pos);
        else as_dir_put8(as, static_cast<std::uint32_t>(code));
        if (op.delim != ',') break;
    }
    if (!any) {
        as_msg_at_line(as, 102, as.scanner.operation.start);
        return;
    }
    as_no_more_operands(as);
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

void as_dir_list2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    as_list_suppress_line(as);
    // Controls are applied in the order they were written, so a later word acts after an earlier
    // one.
    for (std::size_t i = 1; i < p.size(); ++i) as_list_control(as, p[i]);
}

// ---------------------------------------------------------------- PROGRAM, RADIX

void as_dir_program(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    if (!as_next_operand(as, false, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    NameRecord rec;
    int r = as_check_symbol_name(as, op.text.data(), static_cast<int>(op.text.size()), rec);
    if (r & 0x1) {
        as_msg_at_line(as, 202, op.pos);
        return;
    }
    if (r & 0x2) as_msg_at_line(as, 812, op.pos);
    // An empty name means none was given yet. The first PROGRAM stays in force; a second one gets
    // message 815 and changes nothing.
    if (!as.status.program_name.empty()) {
        as_msg_at_line(as, 815, op.pos);
        return;
    }
    as_no_more_operands(as);
    as.status.program_name.assign(rec.name, rec.length);
}

void as_dir_radix(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    if (!as_next_operand(as, false, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    std::string w = upper(op.text);
    // The whole operand must be the single letter, in either case; HEX is refused. A refused
    // operand leaves the radix as it was.
    if (w == "B") as.status.radix = 1;
    else if (w == "Q") as.status.radix = 2;
    else if (w == "D") as.status.radix = 3;
    else if (w == "H") as.status.radix = 4;
    else {
        as_msg_at_line(as, 505, op.pos);
        return;
    }
    as_no_more_operands(as);
}

// ---------------------------------------------------------------- END

void as_dir_end(AsRun& as)
{
    as_ignore_label(as);
    as_open_default_section(as);
    as_debug_close_entry(as);
    as_save_location(as);
    if (as.status.end_flags & 0x80) as_msg_at_line(as, 103, as.scanner.operation.start);
    bool entry = false;
    // All ones marks the absence of an entry section and goes into the record when END names no
    // usable address.
    std::uint32_t entry_section = 0xFFFFFFFFu;
    AsValue entry_value;
    DirOperand op;
    if (as_next_operand(as, false, op) && !op.text.empty()) {
        DirValue v = as_dir_value(as, op.text);
        bool bad = false;
        if (v.kind == DV_OTHER) {
            as_msg_at_line(as, 506, op.pos);
            bad = true;
        } else if (v.kind == DV_ERROR) {
            bad = true;
        } else if (v.kind == DV_RELATIVE && v.sect && !(v.desc.marks & OM_LINKTIME)) {
            SectionRec* s = v.sect;
            // For the current section, the running location can be ahead of the stored one, so the
            // larger of the two is the end. For another section the stored location is compared
            // with itself and chosen.
            AsValue end = as_value_compare(s->location, as.sect.current == s ? as.sect.loc : s->location) >= 0
                              ? s->location
                              : as.sect.loc;
            std::int64_t x = v.value.s64();
            // The end is exclusive. In a section from 0x100 to 0x120, the entry 0x11F is accepted
            // and 0x120 is refused.
            if (!as_val_in_space(as, v.value) || x < s->start.s64() || x >= end.s64() ||
                s->kind() == SECT_DUMMY)
                bad = true;
            else {
                entry_section = s->id;
                entry_value = v.value;
            }
        } else if (v.kind == DV_ABSOLUTE) {
            // An absolute address names no section, so it is bad until an absolute, non-dummy
            // section is found whose range holds it. The first match in list order wins.
            bad = true;
            for (SectionRec* s : as.sect.list) {
                if (!s->absolute() || s->kind() == SECT_DUMMY) continue;
                std::int64_t x = v.value.s64();
                if (x >= s->start.s64() && x < s->location.s64()) {
                    entry_section = s->id;
                    entry_value = v.value;
                    bad = false;
                    break;
                }
            }
        } else {
            bad = true;
        }
        // The two excluded kinds have had their message already, so 512 is kept for addresses that
        // evaluate but cannot serve as an entry.
        if (bad && v.kind != DV_ERROR && v.kind != DV_OTHER) as_msg_at_line(as, 512, op.pos);
        entry = !bad;
        as_no_more_operands(as);
    }
    // The record is written with or without an entry: the id, a flag at offset 1, the section id
    // at 2 and the value at 6. as_dir_end2 reads these same offsets and must change along with
    // them.
    as_dir_begin(as, DIR_END);
    as_dir_put8(as, entry ? 1 : 0);
    as_dir_put32(as, entry_section);
    as_dir_put_value(as, entry_value);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    if (entry) {
        as.status.entry_given = true;
        SectionRec* s = as_section_by_id(as, entry_section);
        // The status keeps both the section's number and its id, while the record carries the id
        // alone, which pass 2 turns back into a section.
        as.status.entry_section = s ? s->number : 0;
        as.status.entry_value = entry_value;
        if (s && !s->absolute()) as.status.entry_value = entry_value;
        as.status.entry_section_id = entry_section;
    }
    as.status.end_flags |= 0x01;
}

void as_dir_end2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    if (p.size() < 14) as_fatal(as, 902);
    if (p[1]) {
        SectionRec* s = as_section_by_id(as, as_dir_get32(as, p, 2));
        AsValue v = as_dir_get_value(as, p, 6);
        std::uint8_t b[4];
        host::set_be32(b, v.lo);
        // The bytes are big-endian, so a 2-byte address is the second half: 0x00001234 is stored
        // as 00 00 12 34 and lists as 12 34.
        if (as_address_size(as) == 2) as_list_bytes(as, b + 2, 2);
        else as_list_bytes(as, b, 4);
        as.status.listing_mark |= 0x10;   // the entry address, without a location
        if (s) {
            // The location is saved before the switch, while the section being left is still the
            // current one.
            as_save_location(as);
            as_set_section(as, s);
        }
    }
    as.status.end_flags |= 0x01;
}

// ---------------------------------------------------------------- LINE

void as_dir_line(AsRun& as)
{
    as_ignore_label(as);
    if (as_pp_in_expansion(as)) {
        as_msg_at_line(as, 525, as.scanner.operation.start);
        return;
    }
    // The whole operand: an optional quoted name and a comma, then the number.
    ScanField f;
    as_scan_field(as, SCAN_OPERAND, f);
    const char* p = f.start;
    std::string name;
    bool has_name = false;
    // Errors in the name or number are all reported at the start of the operand, not where parsing
    // stopped.
    auto fail = [&]() { as_msg_at_line(as, 523, f.start); };
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '"') {
        has_name = true;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        while (*p && *p != '"' && *p != ' ' && *p != '\t') name += *p++;
        while (*p == ' ' || *p == '\t') ++p;
        // Blanks are allowed just inside the quotes but not within the name: copying stops at a
        // blank, and the next character must then be the closing quote.
        if (*p != '"' || name.empty()) return fail();
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ',') return fail();
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        if (name.size() > 259) return fail();
        // A drive letter needs a backslash after its colon, so C:\a.src passes while C: and
        // C:a.src are refused.
        if (name.size() >= 2 && name[1] == ':' && (name.size() < 3 || name[2] != '\\'))
            return fail();
    }
    std::uint32_t line = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        line = line * 10 + static_cast<std::uint32_t>(*p - '0');
        ++p;
        // The sixth digit fails at once, which keeps the sum far below 32-bit overflow. Leading
        // zeros count too, so 000012 is refused, while 99999 gets through to the range check
        // below.
        if (++digits > 5) return fail();
    }
    if (digits == 0 || line == 0 || line > 65535) return fail();
    // The scanner resumes right behind the number, so that as_no_more_operands looks at whatever
    // follows it.
    as.scan = const_cast<char*>(p);
    as_no_more_operands(as);

    std::uint16_t file;
    if (has_name) {
        // Repeating the name of the latest named LINE reuses its file number. One name is
        // remembered, so alternating between two names asks for a number each time. 0xFFFF means
        // no LINE has named a file yet.
        if (name == as.status.last_line_name && as.status.last_line_file != 0xFFFF) {
            file = as.status.last_line_file;
        } else {
            file = as_new_file_number(as, name);
            as.status.last_line_name = name;
            as.status.last_line_file = file;
        }
    } else if (as.status.last_line_file != 0xFFFF) {
        // A LINE without a name stays with the file of the last named one; before any such LINE,
        // the number comes from the innermost open include or the main source.
        file = as.status.last_line_file;
    } else {
        file = as.inc.depth > 0 ? as.inc.levels[as.inc.depth].file_number : as.src.file_number;
    }
    as_position_add_line(as, line, file);
    as_debug_line_position(as, line, file);
    // The record holds neither line nor file. Both went into the position and debug data above
    // during pass 1, and pass 2 merely raises line_pending.
    as_dir_begin(as, DIR_LINE);
    as_stmt_put_directive(as, REC_DIRECTIVE);
}

void as_dir_line2(AsRun& as)
{
    as.line_pending = true;
}

// ---------------------------------------------------------------- INCLUDE

void as_dir_include(AsRun&)
{
    // INCLUDE is taken by the preprocessor before statements are classified;
    // a line that reaches this handler has nothing left to do.
}

void as_dir_include2(AsRun& as)
{
    as.inc.pass2_pending = true;
}
