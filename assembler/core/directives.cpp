// Location directives (ALIGN, ORG, SECTION), value directives (EQU, ASSIGN,
// REG, BEQU), the CPU directive, and the operand helpers every directive
// handler shares.
#include "assembler/core/directives.h"
#include "assembler/core/run.h"

#include <cstring>

#include "assembler/core/cpu.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"

namespace {

// Carries out the location, value and CPU directives and supplies the operand reader, operand
// classifier, label definer and record helpers they are built from. A pass-1 handler reads
// operands one by one, classifies each value, changes the section or symbol state, and, where pass
// 2 has work to do, builds a record in the shared buffer and stores it with the statement. The
// matching pass-2 handler reads that record at fixed offsets, so both sides must change together.
// Operand reading keeps its place in the run state between calls, and moves of the location must
// close the current size-optimisation item first.
bool blank(char c) { return c == ' ' || c == '\t'; }

// Changes ASCII letters only and keeps the length, so an index found in the result also fits the
// original text.
std::string upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

// Location after aligning `loc` to the boundary `b` (a power of two).
AsValue align_up(AsValue loc, AsValue b)
{
    // Adding b - 1 and clearing the low bits rounds up: 0x1003 with boundary 4 gives 0x1006 & ~3 =
    // 0x1004, while 0x1004 stays as it is. The mask is right only when b is a power of two.
    std::uint64_t m = b.u64() - 1;
    return AsValue::of(static_cast<std::int64_t>((loc.u64() + m) & ~m));
}

} // namespace

// ---------------------------------------------------------------- operands

bool as_next_operand(AsRun& as, bool blanks_inside, DirOperand& op)
{
    // Decides whether this call starts a new statement, in which case the comma state left by the
    // previous statement is thrown away.
    bool first = !as.scanner.first_operand_read || as.operand_line != as.scanner.first_line;
    if (first) {
        as.after_comma = true;
        as.operand_line = as.scanner.first_line;
    }
    // The previous operand did not end in a comma, so the list is finished and nothing more is
    // scanned.
    if (!as.after_comma) return false;
    ScanField f;
    // With no field found, a first operand is simply absent and op keeps what the caller had in
    // it. Later operands were announced by a comma and count as present but empty, which lets
    // callers report them.
    if (as_scan_field(as, SCAN_OPERAND, f) != 0) {
        as.after_comma = false;
        if (first) return false;
        // The statement ended after a ",": the operand it promised is empty.
        op.text.clear();
        op.pos = f.start;
        op.delim = 0;
        return true;
    }
    op.text.assign(f.start, static_cast<std::size_t>(f.length));
    op.pos = f.start;
    op.delim = f.delim;
    // The scanner stops at a blank, so for directives that allow blanks inside an operand the text
    // up to the next comma or semicolon is joined on by hand. For "A + 1 ,B" the field is "A", the
    // rest is "+ 1 ", and the operand becomes "A + 1" with the comma as delimiter.
    if (blanks_inside && (f.delim == ' ' || f.delim == '\t')) {
        char* p = as.scan;
        bool quoted = false;
        std::string rest;
        while (*p) {
            // A comma or semicolon between double quotes belongs to the operand and does not end
            // it.
            if (*p == '"') quoted = !quoted;
            if (!quoted && (*p == ',' || *p == ';')) break;
            rest += *p++;
        }
        // The blank that ended the field is not part of the rest, so it is put back before
        // joining.
        op.text += static_cast<char>(f.delim);
        op.text += rest;
        while (!op.text.empty() && blank(op.text.back())) op.text.pop_back();
        // At the end of the line this stores 0, the same delimiter as for an operand that ends the
        // statement.
        op.delim = static_cast<std::uint8_t>(*p);
        // A comma is stepped over so the next call starts at the next operand; a semicolon stays
        // in place for the scanner.
        if (*p == ',') ++p;
        as.scan = p;
    }
    // Remembered for the next call, which uses it to tell whether another operand is due.
    as.after_comma = op.delim == ',';
    if (op.text.empty() && op.delim == 0) {
        ScanField skip;
        as_scan_field(as, SCAN_SKIP, skip);
    }
    return true;
}

// Reports 301 when text is left after the last operand. The handlers here ignore the result, so a
// directive with surplus operands still takes effect.
bool as_no_more_operands(AsRun& as)
{
    ScanField f;
    if (as_scan_field(as, SCAN_REST, f) == 4) {
        as_msg_at_line(as, 301, f.start);
        return false;
    }
    return true;
}

// Zero means not yet set. Repeating the same value is silent; a different one gets message 516 and
// the first value stays.
void as_set_once(AsRun& as, std::uint8_t& setting, std::uint8_t value, const char* pos)
{
    if (setting == 0) setting = value;
    else if (setting != value) as_msg_at_line(as, 516, pos);
}

// Takes text that should begin with "=", perhaps after blanks, and returns what follows: " = 4"
// gives "4". A missing "=" and a missing value both give an empty view. The result points into
// text, so the caller's string must outlive it.
std::string_view as_value_after_equals(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    if (i >= text.size() || text[i] != '=') return {};
    ++i;
    while (i < text.size() && blank(text[i])) ++i;
    return text.substr(i);
}

// Sorts an evaluated operand into one kind. The tests run in order of precedence: an error hides
// everything else, then forms that are not plain values (registers, addressing modes, bit
// symbols), then undefined, imported and relative values. Only what passes them all counts as
// absolute.
DirValue as_dir_classify(AsRun& as, const OperandDesc& d, std::uint16_t st)
{
    DirValue v;
    v.value = d.value;
    v.section = d.section;
    if (st & ST_ERROR) {
        v.kind = DV_ERROR;
    } else if (d.reg_class >= 0 || d.addr_class != ' ' || d.at_depth > 0 || d.bit_symbol) {
        v.kind = DV_OTHER;
    } else if (st & ST_UNDEFINED || d.reloc & RF_UNKNOWN) {
        v.kind = DV_UNDEFINED;
    } else if (d.reloc & RF_IMPORTED) {
        v.kind = DV_IMPORTED;
    } else if (d.reloc & (RF_SECTION | RF_HERE) || d.section >= 0) {
        v.kind = DV_RELATIVE;
        // The section comes from the base symbol if it has one, from the current section for "$",
        // and otherwise from a search by number that passes over dummy sections. If nothing
        // matches, v.sect keeps its initial state, so callers must check it before use.
        if (d.base && d.base->section) v.sect = d.base->section;
        else if (d.reloc & RF_HERE) v.sect = as.sect.current;
        else
            for (SectionRec* s : as.sect.list)
                if (static_cast<std::int32_t>(s->number) == d.section && s->kind() != SECT_DUMMY) {
                    v.sect = s;
                    break;
                }
        // With optimisation on, code sizes may still change, so a label tied to an optimisation
        // item, or "$", has no final location yet. Callers that need a fixed number test movable
        // and refuse the operand.
        if (d.base && d.base->sdi_item >= 0 && as.opt.optimize) v.movable = true;
        if ((d.reloc & RF_HERE) && as.opt.optimize) v.movable = true;
    } else {
        v.kind = DV_ABSOLUTE;
    }
    return v;
}

// Classification reads the descriptor before it is moved into the result. The descriptor is kept
// because EQU and ASSIGN need its expression elements later.
DirValue as_dir_value(AsRun& as, std::string_view text, int field_size)
{
    OperandDesc d;
    std::uint16_t st = as_expr_parse(as, PM_DIRECTIVE, text, d, field_size);
    DirValue v = as_dir_classify(as, d, st);
    v.desc = std::move(d);
    return v;
}

// Evaluates an operand that must be a plain number. On false, value is untouched and the reason
// has been reported, here or by the expression parser, so callers need no message of their own.
bool as_dir_absolute(AsRun& as, const DirOperand& op, AsValue& value)
{
    OperandDesc d;
    std::uint16_t st = as_expr_parse(as, PM_DIRECTIVE, op.text, d, 4);
    DirValue v = as_dir_classify(as, d, st);
    switch (v.kind) {
    case DV_ABSOLUTE:
        // A division by zero has been reported (408): no count, and no
        // second message for the value 0 it left.
        if (st & ST_DIVZERO) return false;
        value = v.value;
        return true;
    case DV_OTHER: as_msg_at_line(as, 506, op.pos); return false;
    case DV_ERROR: return false;
    default:
        // 521 is for a location that optimisation may still move; 502 covers the remaining
        // relative, imported and undefined values.
        as_msg_at_line(as, v.movable ? 521 : 502, op.pos);
        return false;
    }
}

// ---------------------------------------------------------------- labels

void as_ignore_label(AsRun& as)
{
    // For directives that take no label: 811 is reported and the label is not defined.
    if (as.status.label_flag || as.scanner.label.length > 0) as_msg_at_line(as, 811, as.scanner.label.start);
}

static NameRecord label_record(AsRun& as)
{
    NameRecord rec;
    as_check_symbol_name(as, as.scanner.label_name, as.scanner.label_length, rec);
    return rec;
}

// The default section must be open before the label is defined, since the label takes the current
// location.
void as_define_data_label(AsRun& as)
{
    if (!as.status.label_flag) return;
    as_open_default_section(as);
    as_define_label_here(as);
}

// Defines the statement's label with a given value and returns its symbol. The result is null
// without a label, for a reserved name, when the lookup gives no node, and for a name already
// defined, so callers must test it before adding to the symbol.
SymbolNode* as_define_label_value(AsRun& as, AsValue value, std::uint16_t section_no, SectionRec* section,
                                  std::uint32_t flags)
{
    if (!as.status.label_flag) return nullptr;
    NameRecord rec = label_record(as);
    SymLookup r = as_sym_lookup(as, SYM_DECLARE, rec);
    if (r.result & SYM_RESERVED) {
        as_msg_at_line(as, 201, as.scanner.label.start);
        return nullptr;
    }
    SymbolNode* s = r.node;
    if (!s) return nullptr;
    // A second definition marks the symbol as multiply defined and leaves the first value in
    // place.
    if (s->flags & SYM_DEFINED) {
        s->flags |= SYM_MULTIPLE;
        as_msg_at_line(as, 801, as.scanner.label.start);
        return nullptr;
    }
    s->flags |= SYM_DEFINED | flags;
    if (as.status.src_debug_lines != 2) s->flags |= SYM_DEBUG;
    as_sym_set_value(s, value, section_no, section);
    s->value = value;
    return s;
}

// ---------------------------------------------------------------- records

void as_dir_begin(AsRun& as, std::uint8_t id)
{
    // Starts a new record in the one shared buffer, dropping whatever was there. The id takes byte
    // 0, so the first field of a record is at offset 1, which is where the pass-2 handlers start
    // reading.
    as.dir_buf.clear();
    as.dir_buf.push_back(id);
}
void as_dir_put8(AsRun& as, std::uint32_t v) { host::put_u8(as.dir_buf, v); }
void as_dir_put16(AsRun& as, std::uint32_t v) { host::put_be16(as.dir_buf, v); }
void as_dir_put32(AsRun& as, std::uint32_t v) { host::put_be32(as.dir_buf, v); }
void as_dir_put_value(AsRun& as, AsValue v)
{
    // A value takes eight bytes, high word first: 0x100001234 is stored as 00 00 00 01 00 00 12
    // 34. as_dir_get_value reads the words in the same order.
    host::put_be32(as.dir_buf, v.hi);
    host::put_be32(as.dir_buf, v.lo);
}
std::uint32_t as_dir_get32(AsRun& as, StmtBytes p, std::size_t at)
{
    // A record too short for the field stops the run with 902 before any byte past its end is
    // read.
    if (at + 4 > p.size()) as_fatal(as, 902);
    return host::get_be32(&p[at]);
}
AsValue as_dir_get_value(AsRun& as, StmtBytes p, std::size_t at)
{
    return AsValue{as_dir_get32(as, p, at), as_dir_get32(as, p, at + 4)};
}

// ---------------------------------------------------------------- ALIGN

// A boundary operand of ALIGN or SECTION ALIGN=: false after a message.
static bool boundary_operand(AsRun& as, std::string_view text, const char* pos, AsValue& b)
{
    // The operand must be a plain number, already known in pass 1, because the location after it
    // depends on it. On false, b is unchanged and the error has been reported.
    DirValue v = as_dir_value(as, text);
    if (v.movable) {
        as_msg_at_line(as, 521, pos);
        return false;
    }
    if (v.kind == DV_OTHER) {
        as_msg_at_line(as, 506, pos);
        return false;
    }
    if (v.kind == DV_ERROR) return false;
    if (v.kind != DV_ABSOLUTE) {
        as_msg_at_line(as, 502, pos);
        return false;
    }
    std::int64_t x = v.value.s64();
    // The largest boundary is half the address space: for a width of 16 bits, 1 << 15 = 32768. The
    // 64-bit shift keeps the result positive for a width of 32.
    std::int64_t max = std::int64_t{1} << (as_address_width(as) - 1);
    if (x < 1 || x > max) {
        as_msg_at_line(as, 510, pos);
        return false;
    }
    b = v.value;
    as_check_alignment(as, b);
    return true;
}

// Pass 1 of ALIGN: rounds the location up and records the result, so that pass 2 needs no operand.
// After an operand error the location stays put and no record is stored.
void as_dir_align(AsRun& as)
{
    as_open_default_section(as);
    as_ignore_label(as);
    DirOperand op;
    if (!as_next_operand(as, false, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    AsValue b;
    if (!boundary_operand(as, op.text, op.pos, b)) return;
    as_no_more_operands(as);
    // The location before rounding is kept because the alignment item needs it, and the next steps
    // overwrite it.
    AsValue before = as.sect.loc;
    // The running item must end at the old location, so it is closed before the location moves.
    as_sdi_close_item(as);
    as.sect.loc = align_up(as.sect.loc, b);
    as_sdi_new_item(as, SDI_ALIGN, b, before);
    as_dir_begin(as, DIR_ALIGN);
    as_dir_put_value(as, as.sect.loc);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.listing_mark = 0x60;
}

void as_dir_align2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    // The location is read from the record, at offset 1 behind the id, and not worked out again.
    as.sect.loc = as_dir_get_value(as, p, 1);
    as.status.listing_mark = 0x60;
}

// ---------------------------------------------------------------- ORG

void as_dir_org(AsRun& as)
{
    // Pass 1 of ORG: moves the location of the current section. What the operand may be depends on
    // whether that section is absolute or relocatable. The target is checked in full before the
    // location is changed.
    as_open_default_section(as);
    as_ignore_label(as);
    DirOperand op;
    if (!as_next_operand(as, false, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    DirValue v = as_dir_value(as, op.text);
    if (v.movable) {
        as_msg_at_line(as, 521, op.pos);
        return;
    }
    if (v.kind == DV_OTHER) {
        as_msg_at_line(as, 506, op.pos);
        return;
    }
    if (v.kind == DV_ERROR) return;
    as_save_location(as);
    SectionRec* s = as.sect.current;
    AsValue target = v.value;
    // An absolute section takes only a plain number, and not one below its start address.
    if (s->absolute()) {
        if (v.kind != DV_ABSOLUTE) {
            as_msg_at_line(as, 517, op.pos);
            return;
        }
        if (as_value_compare(target, s->start) < 0) {
            as_msg_at_line(as, 501, op.pos);
            return;
        }
    } else {
        // A relocatable section takes a plain number or an address in that same section; a
        // location in another section, an import or an undefined symbol gets 517. In a dummy
        // section only a plain number will do.
        bool own = v.kind == DV_RELATIVE && v.sect == s && s->kind() != SECT_DUMMY;
        if (v.kind != DV_ABSOLUTE && !own) {
            as_msg_at_line(as, 517, op.pos);
            return;
        }
    }
    if (!as_val_in_space(as, target)) {
        as_msg_at_line(as, 501, op.pos);
        return;
    }
    as_no_more_operands(as);
    // As in ALIGN, the old item is closed before the location jumps and a new one is opened after
    // it.
    as_sdi_close_item(as);
    as.sect.loc = target;
    // as_dir_section reads this flag when the section is entered again, to decide whether it needs
    // a re-entry item.
    if (as.opt.optimize) s->org_flag = 1;
    as_sdi_new_item(as, SDI_ORG);
    as_dir_begin(as, DIR_ORG);
    as_dir_put_value(as, as.sect.loc);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.listing_mark = 0x60;
}

void as_dir_org2(AsRun& as)
{
    // The location reached so far is saved before the jump replaces it, as pass 1 does.
    as_save_location(as);
    as.sect.loc = as_dir_get_value(as, as_stmt_payload(as), 1);
    as.status.listing_mark = 0x60;
}

// ---------------------------------------------------------------- SECTION

void as_dir_section(AsRun& as)
{
    // Pass 1 of SECTION: reads name, attribute and an optional LOCATE= or ALIGN=, then creates the
    // section or enters the existing one of that name. The operands are gathered in a template,
    // which becomes the new section or is only compared with the old one.
    as_obj_line_end(as, true);
    as_ignore_label(as);
    SectionRec templ;
    // The template starts with the same attributes as CODE and alignment 2, so a new section given
    // by name alone is a code section aligned to 2.
    templ.attributes = 0x00FFC0;
    templ.alignment = AsValue{0, 2};
    bool attr_given = false, locate_given = false, align_given = false;
    DirOperand name;
    if (!as_next_operand(as, false, name) || name.text.empty()) {
        as_msg_at_line(as, 102, name.pos);
        return;
    }
    NameRecord rec;
    int nr = as_check_symbol_name(as, name.text.data(), static_cast<int>(name.text.size()), rec);
    if (nr & 0x1) {
        as_msg_at_line(as, 202, name.pos);
        return;
    }
    // Unlike the bad name above, this result gets only message 812 and the section is still set
    // up.
    if (nr & 0x2) as_msg_at_line(as, 812, name.pos);
    DirOperand op;
    if (as_next_operand(as, false, op)) {
        std::string a = upper(op.text);
        attr_given = true;
        if (a.empty()) {
            as_msg_at_line(as, 102, op.pos);
            attr_given = false;
        } else if (a == "CODE") templ.attributes = 0x00FFC0;
        else if (a == "DATA") templ.attributes = 0x10FFC0;
        else if (a == "STACK") templ.attributes = 0x20FFC0;
        else if (a == "DUMMY") templ.attributes = 0x32FFC0;
        else if (a == "COMMON") templ.attributes = 0x41FFC0;
        else {
            as_msg_at_line(as, 505, op.pos);
            // A missing or unknown attribute leaves the template as code but counts as not given,
            // so entering an existing section raises no mismatch over it.
            attr_given = false;
        }
        DirOperand third;
        if (as_next_operand(as, false, third)) {
            std::string t = upper(third.text);
            std::size_t eq = t.find('=');
            std::string key = t.substr(0, eq == std::string::npos ? t.size() : eq);
            while (!key.empty() && blank(key.back())) key.pop_back();
            // The value is cut from the original text, not from the upper-case copy, so its
            // letters keep their case; only the keyword is compared in upper case.
            std::string_view val = eq == std::string::npos
                                       ? std::string_view{}
                                       : as_value_after_equals(std::string_view(third.text).substr(eq));
            if (key == "LOCATE") {
                locate_given = true;
                // Set even when the address turns out to be bad, so the section is still absolute
                // and keeps the template's initial start.
                templ.attributes |= kSectAbsolute;
                if (val.empty()) {
                    as_msg_at_line(as, 102, third.pos);
                } else {
                    DirValue v = as_dir_value(as, val);
                    if (v.movable) as_msg_at_line(as, 521, third.pos);
                    else if (v.kind == DV_OTHER) as_msg_at_line(as, 506, third.pos);
                    else if (v.kind == DV_ERROR) {
                    } else if (v.kind != DV_ABSOLUTE) as_msg_at_line(as, 502, third.pos);
                    else if (!as_val_in_space(as, v.value)) as_msg_at_line(as, 501, third.pos);
                    else {
                        // Both are set because the location must begin at the section's start
                        // address and not at its default.
                        templ.start = v.value;
                        templ.location = v.value;
                    }
                }
            } else if (key == "ALIGN") {
                align_given = true;
                if (val.empty()) {
                    as_msg_at_line(as, 102, third.pos);
                } else {
                    AsValue b;
                    // After a bad boundary the template keeps alignment 2.
                    if (boundary_operand(as, val, third.pos, b)) templ.alignment = b;
                }
            } else {
                as_msg_at_line(as, 505, third.pos);
            }
        }
    }
    as_no_more_operands(as);

    SymLookup r = as_sym_lookup(as, SYM_DECLARE, rec);
    if (r.result & SYM_RESERVED || !r.node) {
        as_msg_at_line(as, 201, name.pos);
        return;
    }
    SymbolNode* sym = r.node;
    // A name already defined as something other than a section cannot become one; the older
    // definition stays.
    if ((sym->flags & SYM_DEFINED) && !(sym->flags & SYM_SECTION)) {
        sym->flags |= SYM_MULTIPLE;
        as_msg_at_line(as, 801, name.pos);
        return;
    }
    // A known section symbol means the section is entered again; otherwise target stays null and a
    // new section is built further down.
    SectionRec* target = (sym->flags & SYM_SECTION) ? sym->section : nullptr;
    bool is_new = target == nullptr;
    // Leaving a section that is in use: its location is saved for a later return and its item
    // closed, both before the current section changes.
    if (as.sect.opened) {
        as_save_location(as);
        as_sdi_close_item(as);
    } else if (!target) {
        // Nothing used the default section: the new section takes its place.
        as.sect.list.erase(as.sect.list.begin());
        as.sect.opened = 1;
    }
    if (target) {
        bool mismatch = false;
        // The top bit is left out of the comparison, so a difference in that bit alone is no
        // mismatch.
        if (attr_given && (templ.attributes & 0x7FFFFFFF) != (target->attributes & 0x7FFFFFFF))
            mismatch = true;
        // The start address is fixed when the section is created, so LOCATE on a second entry is a
        // mismatch even with the same address.
        if (locate_given) mismatch = true;
        if (align_given && (target->absolute() || templ.alignment != target->alignment))
            mismatch = true;
        // Only a message: the section is still entered, with the attributes it was created with.
        if (mismatch) as_msg_at_line(as, 813, name.pos);
    } else {
        templ.number = as.sect.count;
        templ.name = sym;
        templ.name_text = sym->name;
        target = as_new_section(as, templ);
        sym->flags |= SYM_DEFINED | SYM_SECTION;
        if (as.status.src_debug_lines != 2) sym->flags |= SYM_DEBUG;
        // The section's own symbol gets value 0 in that section, which is how a later SECTION with
        // the same name finds it through sym->section.
        as_sym_set_value(sym, AsValue{}, static_cast<std::uint16_t>(target->number), target);
    }
    as_set_section(as, target);
    // A new section needs its first item. An existing one gets a re-entry item here only if an ORG
    // was seen in it while optimising.
    if (is_new) as_sdi_new_item(as, SDI_START);
    else if (target->org_flag) {
        target->reentered = 1;
        as_sdi_new_item(as, SDI_REENTER);
    }
    as_dir_begin(as, DIR_SECTION);
    // The record holds the id, not the section number, because pass 2 looks the section up by id.
    as_dir_put32(as, target->id);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.listing_mark = 0x60;
}

void as_dir_section2(AsRun& as)
{
    // The location of the section being left must be saved before the switch, or it could not
    // continue there when entered again.
    as_save_location(as);
    SectionRec* s = as_section_by_id(as, as_dir_get32(as, as_stmt_payload(as), 1));
    if (!s) as_fatal(as, 902);
    as_set_section(as, s);
    as.status.listing_mark = 0x60;
}

// ---------------------------------------------------------------- EQU, ASSIGN

// The value of "$" as a directive operand: the location in the current
// section (opened when none is), relative unless the section is absolute or
// a dummy section.
static DirValue here_value(AsRun& as)
{
    as_open_default_section(as);
    DirValue v;
    v.value = as.sect.loc;
    const SectionRec* s = as.sect.current;
    // Whatever the section, "$" is its current location; only the kind differs. An absolute or
    // dummy section gives a plain number with no section attached.
    if (s && !s->absolute() && s->kind() != SECT_DUMMY) {
        v.kind = DV_RELATIVE;
        v.section = static_cast<std::int32_t>(as.sect.current_number);
        v.sect = as.sect.current;
    } else {
        v.kind = DV_ABSOLUTE;
        v.section = kSectAbs;
    }
    return v;
}

// Whether an evaluated operand holds the size of a section that only the
// link settles (SIZEOF of a section other than a dummy section). A symbol
// holds an offset in a section or a number, and so does its entry in the
// export list, so such a size cannot become a symbol's value.
static bool holds_linked_size(const std::vector<ExprElem>& elems)
{
    // An operator follows its operand in the element list, so SIZEOF at place i applies to the
    // symbol at i - 1. Starting at 1 keeps that index in range.
    for (std::size_t i = 1; i < elems.size(); ++i) {
        const ExprElem& e = elems[i];
        if (e.kind != EK_OPERATOR || e.value.lo != OP_SIZEOF) continue;
        const SymbolNode* s = elems[i - 1].sym;
        if (s && (s->flags & SYM_SECTION) && !(s->section && s->section->kind() == SECT_DUMMY)) return true;
    }
    return false;
}

// Evaluates the operand of EQU or ASSIGN; false leaves value 0, no section.
// An EQU may take a location that moves with size optimisation (such as
// "$"): its kept expression is evaluated again with the final locations.
// An ASSIGN may not, since pass 2 puts its pass-1 value back. A section's
// size after the link is refused (504) rather than kept as the section's
// start.
static bool equ_operand(AsRun& as, AsValue& value, std::uint16_t& section_no, SectionRec*& section,
                        std::vector<ExprElem>* elems, bool movable_ok)
{
    // The results are cleared first, so each failing return leaves a usable zero for callers that
    // go on after an error.
    value = AsValue{};
    section_no = 0;
    section = nullptr;
    DirOperand op;
    if (!as_next_operand(as, true, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return false;
    }
    // "$" alone (the labels of structured statements are defined so) is the
    // location itself, without the expression machinery.
    const bool here = op.text.size() == 1 && op.text[0] == '$' && !as.opt.optimize;
    // The short way is closed while optimising, because here_value yields no expression elements
    // and the definition could then not be evaluated again.
    DirValue v = here ? here_value(as) : as_dir_value(as, op.text);
    if (v.kind == DV_ERROR) return false;
    if (v.kind == DV_OTHER) {
        as_msg_at_line(as, 506, op.pos);
        return false;
    }
    // Each of these has no settled value in pass 1. A relative value without a known section is
    // refused as well, so v.sect can be used below without a test.
    if (v.kind == DV_IMPORTED || v.kind == DV_UNDEFINED || (v.movable && !movable_ok) ||
        (v.kind == DV_RELATIVE && (!v.sect || holds_linked_size(v.desc.elems)))) {
        as_msg_at_line(as, 504, op.pos);
        return false;
    }
    as_no_more_operands(as);
    value = v.value;
    if (elems) *elems = std::move(v.desc.elems);
    if (v.kind == DV_RELATIVE) {
        section = v.sect;
        section_no = static_cast<std::uint16_t>(v.sect->number);
    }
    return true;
}

// Pass 1 of EQU. The result of equ_operand is ignored on purpose of the flow below: after a bad
// operand the label is still defined, as 0 without a section, and a record is still written for
// pass 2.
void as_dir_equ(AsRun& as)
{
    if (!as.status.label_flag) {
        as_msg_at_line(as, 500, as.scanner.operation.start);
        return;
    }
    AsValue value;
    std::uint16_t sno;
    SectionRec* sect;
    std::vector<ExprElem> elems;
    equ_operand(as, value, sno, sect, &elems, true);
    SymbolNode* s = as_define_label_value(as, value, sno, sect, SYM_EQU);
    // Kept apart from value, so the pass-1 result stays available beside it.
    if (s) s->pass1_value = value;
    if (s && as.opt.optimize && !elems.empty()) as_sdi_save_definition(as, s, elems);
    as_dir_begin(as, DIR_EQU);
    as_dir_put_value(as, value);
    // 0xFFFFFFFF stands for no symbol, as after a duplicate or reserved label. The index lies at
    // offset 9: one id byte and eight value bytes come first.
    as_dir_put32(as, s ? s->index : 0xFFFFFFFFu);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.listing_mark = sect ? 0x50 : 0x10;
}

void as_dir_equ2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    AsValue v = as_dir_get_value(as, p, 1);
    std::uint32_t idx = as_dir_get32(as, p, 9);
    SymbolNode* s = idx == 0xFFFFFFFFu ? nullptr : as_symbol_by_index(as, idx);
    AsValue shown = v;
    // With optimisation the final value may differ from the recorded one, so it is asked for
    // again. Without a symbol the recorded value is listed.
    if (s) shown = as.opt.optimize ? as_sdi_symbol_value(as, s) : s->value;
    as_list_value(as, shown.lo);
    as.status.listing_mark = s && s->section ? 0x50 : 0x10;
}

// Pass 1 of ASSIGN. It defines its label itself rather than through as_define_label_value, because
// that refuses any second definition while an ASSIGN symbol may be given a new value.
void as_dir_assign(AsRun& as)
{
    if (!as.status.label_flag) {
        as_msg_at_line(as, 500, as.scanner.operation.start);
        return;
    }
    AsValue value;
    std::uint16_t sno;
    SectionRec* sect;
    std::vector<ExprElem> elems;
    // Movable locations are refused here, and a bad operand leaves 0, which is still assigned.
    equ_operand(as, value, sno, sect, &elems, false);
    NameRecord rec = label_record(as);
    SymLookup r = as_sym_lookup(as, SYM_DECLARE, rec);
    SymbolNode* s = nullptr;
    if (r.result & SYM_RESERVED || !r.node) {
        // A name defined by anything but ASSIGN keeps its first definition and is marked as
        // multiply defined.
        as_msg_at_line(as, 201, as.scanner.label.start);
    } else if ((r.node->flags & SYM_DEFINED) && !(r.node->flags & SYM_ASSIGN)) {
        r.node->flags |= SYM_MULTIPLE;
        as_msg_at_line(as, 801, as.scanner.label.start);
    } else {
        s = r.node;
        s->flags |= SYM_DEFINED | SYM_ASSIGN;
        if (as.status.src_debug_lines != 2) s->flags |= SYM_DEBUG;
        as_sym_set_value(s, value, sno, sect);
        s->value = value;
        if (as.opt.optimize && !elems.empty()) as_sdi_save_definition(as, s, elems);
    }
    as_dir_begin(as, DIR_ASSIGN);
    as_dir_put_value(as, value);
    // The record is 23 bytes: id at 0, value at 1, section number at 9, section id at 11, symbol
    // index at 15 and a last word at 19. as_dir_assign2 checks for this length and does not read
    // the last word.
    as_dir_put16(as, sno);
    as_dir_put32(as, sect ? sect->id : 0xFFFFFFFFu);
    as_dir_put32(as, s ? s->index : 0xFFFFFFFFu);
    as_dir_put32(as, 0xFFFFFFFFu);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.listing_mark = sect ? 0x50 : 0x10;
}

void as_dir_assign2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    AsValue v = as_dir_get_value(as, p, 1);
    // Tested before the direct read at offset 9, which has no bounds check of its own.
    if (p.size() < 23) as_fatal(as, 902);
    std::uint16_t sno = host::get_be16(&p[9]);
    std::uint32_t sid = as_dir_get32(as, p, 11);
    std::uint32_t idx = as_dir_get32(as, p, 15);
    SectionRec* sect = sid == 0xFFFFFFFFu ? nullptr : as_section_by_id(as, sid);
    if (idx != 0xFFFFFFFFu) {
        SymbolNode* s = as_symbol_by_index(as, idx);
        if (s) {
            // The value is set again at each statement, because after pass 1 the symbol holds its
            // last one. With N assigned 1 and later 2, pass 2 starts with N as 2, and this puts 1
            // back for the lines in between.
            as_sym_set_value(s, v, sno, sect);
            s->value = v;
        }
    }
    as_list_value(as, v.lo);
    as.status.listing_mark = sect ? 0x50 : 0x10;
}

// ---------------------------------------------------------------- REG

void as_dir_reg(AsRun& as)
{
    // Pass 1 of REG: names one register, or a range written with a dash, and stores it as a bit
    // mask in the label's value. It leaves no record, in line with its empty pass-2 entry in the
    // table.
    if (!as.status.label_flag) {
        as_msg_at_line(as, 500, as.scanner.operation.start);
        return;
    }
    DirOperand op;
    if (!as_next_operand(as, true, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    std::string t = op.text;
    // Needs both brackets and at least one character between them, so cutting off the ends leaves
    // a non-empty string.
    if (t.size() < 3 || t.front() != '(' || t.back() != ')') {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    std::string inner = t.substr(1, t.size() - 2);
    std::string a, b;
    std::size_t dash = inner.find('-');
    auto trim = [](std::string s) {
        std::size_t i = 0;
        while (i < s.size() && blank(s[i])) ++i;
        s.erase(0, i);
        while (!s.empty() && blank(s.back())) s.pop_back();
        return s;
    };
    // Without a dash the length is npos, which takes the whole text, so a single register needs no
    // case of its own.
    a = trim(inner.substr(0, dash));
    if (dash != std::string::npos) b = trim(inner.substr(dash + 1));
    // Blanks around a name have been trimmed, so one still found here lies inside it and makes the
    // name invalid.
    auto bad_shape = [](const std::string& s) {
        if (s.empty()) return true;
        for (char c : s)
            if (blank(c)) return true;
        return false;
    };
    if (bad_shape(a) || (dash != std::string::npos && bad_shape(b))) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    as_sym_first_use(as);   // the register names of the CPU type
    bool narrow = as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E;
    AsValue mask;
    std::uint8_t ca = as_reserved_word(as, a);
    if (dash == std::string::npos) {
        // A name that is not a reserved word gets class -1, matches no branch and ends in message
        // 513.
        int cls = ca ? as_register_class(as, ca) : -1;
        int n = ca ? as_register_number(ca) : 0;
        // Each register class has its own bits, so one mask identifies the register: class 1
        // starts at bit 0 of the low word, class 0 at 16, class 3 at 24, and class 2 uses the high
        // word. Classes 2 and 3 are refused on the narrow CPUs.
        if (cls == 1) mask.lo = 1u << n;   // R0H-R7H bits 0-7, R0L-R7L bits 8-15
        else if (cls == 0) mask.lo = 1u << (16 + n);
        else if (cls == 3 && !narrow) mask.lo = 1u << (24 + n);
        else if (cls == 2 && !narrow) mask.hi = 1u << n;
        else {
            as_msg_at_line(as, 513, op.pos);
            return;
        }
    } else {
        bool range_ok = as.cpu.code == CPU_V480N || as.cpu.code == CPU_V480A ||
                        as.cpu.code == CPU_V400N || as.cpu.code == CPU_V400A;
        if (!range_ok) {
            as_msg_at_line(as, 102, op.pos);
            return;
        }
        std::uint8_t cb = as_reserved_word(as, b);
        if (!ca || !cb || as_register_class(as, ca) != 2 || as_register_class(as, cb) != 2) {
            as_msg_at_line(as, 513, op.pos);
            return;
        }
        int first = as_register_number(ca), last = as_register_number(cb);
        int dist = last - first;
        // A pair must start at an even number, and a span of three or four at a multiple of four.
        // So 2-3, 4-6 and 4-7 pass, while 1-2 and 2-4 are refused; a reversed range has a negative
        // distance and fails too.
        bool ok = (dist == 1 && first % 2 == 0) || ((dist == 2 || dist == 3) && first % 4 == 0);
        if (!ok) {
            as_msg_at_line(as, 513, op.pos);
            return;
        }
        // Only the two ends are marked, not the registers between them: 4-7 gives 0x10 | 0x80 =
        // 0x90.
        mask.hi = (1u << first) | (1u << last);
    }
    as_no_more_operands(as);
    // One bit means a single register. A range always sets two, since its ends differ, and so
    // becomes a list.
    int bits = __builtin_popcount(mask.hi) + __builtin_popcount(mask.lo);
    SymbolNode* s = as_define_label_value(as, AsValue{}, 0, nullptr, SYM_REG_ALIAS |
                                          (bits == 1 ? SYM_REG_SINGLE : SYM_REG_LIST));
    // The mask is written after the definition, which was made with an empty value and no section.
    if (s) s->value = mask;
}

// ---------------------------------------------------------------- CPU

void as_dir_cpu(AsRun& as)
{
    as_ignore_label(as);
    // Once the CPU type is fixed, the directive is refused with 520 before its operand is read.
    if (as.cpu.fixed) {
        as_msg_at_line(as, 520, as.scanner.operation.start);
        return;
    }
    DirOperand op;
    if (!as_next_operand(as, true, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    // Returns 0 on success and otherwise the number of the message to report. Surplus operands are
    // checked only afterwards, so they do not undo the change.
    int r = as_cpu_directive(as, op.text);
    if (r) {
        as_msg_at_line(as, r, op.pos);
        return;
    }
    as_no_more_operands(as);
}

// ---------------------------------------------------------------- BEQU

void as_dir_bequ(AsRun& as)
{
    // Pass 1 of BEQU: makes the label stand for one bit of a byte named by another symbol.
    // Everything is kept in the symbol itself, so no record is written for pass 2.
    if (!as.status.label_flag) {
        as_msg_at_line(as, 500, as.scanner.operation.start);
        return;
    }
    DirOperand bit;
    if (!as_next_operand(as, false, bit) || bit.text.empty()) {
        as_msg_at_line(as, 102, bit.pos);
        return;
    }
    DirValue v = as_dir_value(as, bit.text);
    // The parser has dealt with this error, so no second message is given.
    if (v.kind == DV_ERROR) return;
    if (v.movable) {
        as_msg_at_line(as, 521, bit.pos);
        return;
    }
    if (v.kind == DV_OTHER) {
        as_msg_at_line(as, 506, bit.pos);
        return;
    }
    if (v.kind != DV_ABSOLUTE) {
        as_msg_at_line(as, 502, bit.pos);
        return;
    }
    // A bit number within a byte: 0 to 7 pass, -1 and 8 get 508.
    if (v.value.s64() < 0 || v.value.s64() > 7) {
        as_msg_at_line(as, 508, bit.pos);
        return;
    }
    DirOperand name;
    if (!as_next_operand(as, false, name) || name.text.empty()) {
        as_msg_at_line(as, 102, name.pos);
        return;
    }
    NameRecord rec;
    int nr = as_check_symbol_name(as, name.text.data(), static_cast<int>(name.text.size()), rec);
    if (nr & 0x1) {
        as_msg_at_line(as, 202, name.pos);
        return;
    }
    if (nr & 0x2) as_msg_at_line(as, 800, name.pos);
    // Looked up as a mention, not a declaration, and SYM_DEFINED is not tested, so the byte's
    // symbol may still be without a definition here.
    SymLookup r = as_sym_lookup(as, SYM_MENTION, rec);
    if (r.result & SYM_RESERVED || !r.node) {
        as_msg_at_line(as, 201, name.pos);
        return;
    }
    SymbolNode* byte = r.node;
    // An ASSIGN symbol can change later, so the bit is tied to the definition in force at this
    // statement, if there is one.
    if ((byte->flags & SYM_ASSIGN) && byte->current_def) byte = byte->current_def;
    as_no_more_operands(as);
    SymbolNode* s = as_define_label_value(as, AsValue{}, 0, nullptr, SYM_BIT);
    if (s) {
        s->value = AsValue{0, 0};
        // Packs the pair into one value: the bit number in the high word and the index of the
        // byte's symbol in the low word. Bit 3 of the symbol with index 17 gives hi = 3, lo = 17.
        s->pass1_value = AsValue{static_cast<std::uint32_t>(v.value.lo), byte->index};
        s->current_def = byte;
    }
}
