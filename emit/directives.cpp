// The rows of the pseudo-operation table that are not target instructions:
// the data directives .RES, .DATA, .DATAB, .SDATA and .SDATAZ, .SECTION,
// and the special rows LINE, LABEL, CTBL and LCTBL. The data rows read
// their bodies from the pseudo-code stream themselves; the others take the
// fields the record reader gave them.
#include "emit/emit.h"

#include <cinttypes>
#include <cstdio>

namespace emit {

namespace {

// Only COD 1 puts bytes and fix-ups into an object module. The handlers below test this around
// their code output, while their text goes to whatever row em_text_row gives.
bool object(const em_run& r) { return r.ctl->COD == 1; }

// Fields of a record body: a record that ends early is cut short.
std::uint32_t body(em_run& r, int n) {
    // The field is assembled most significant byte first, so the stream bytes 12 34 read with n =
    // 2 give 0x1234. n must not exceed 4, the size of the buffer.
    std::uint8_t b[4] = {};
    if (em_read(r, em_row_pcode, b, n) != n) em_fatal(r, 4713);
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[i];
    return v;
}

// Bytes per item for a size code: 0 gives 1, 1 gives 2, and everything else gives 4, so codes 2
// and 3 mean the same width.
int width_of(int size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }

// Folds codes above 1 into 2, so that the suffix agrees with the width that width_of gives for the
// same code.
void size_suffix(em_run& r, int row, int size) { em_text_size(r, row, size == 0 ? 0 : size == 1 ? 1 : 2); }

std::string decimal(std::uint32_t v) { return std::to_string(v); }

// The label line of a table: the label in column 0, the line ended.
void label_line(em_run& r, std::uint16_t label) {
    em_symbol& s = em_find_label(r, label);
    // A label without a name of its own is counted in the control block when its line is written;
    // em_h_label does the same.
    if (!s.has_name) ++r.ctl->label_counter;
    int row = em_text_row(r);
    em_list_location(r, em_location(r));
    em_text_label(r, row, label, 0);
    em_text_end_line(r, row);
}

// One entry of a case table: a data item holding a label's address.
void label_item(em_run& r, int row, std::uint16_t label, int width) {
    if (object(r)) {
        // The flush comes before the fix-up item is opened, and the item is committed before the
        // bytes of its field are put. The field itself holds zero; the label's address comes from
        // the fix-up.
        em_flush_point(r);
        em_list_location(r, em_location(r));
        em_fixup_operand(r, label, 0, em_location(r), width * 8, em_fix_data, nullptr);
        em_put_code(r, 0, width, true);
    }
    em_text_label(r, row, label, 2);
}

// Characters of a string as assembly text: printable runs in quotes (a
// quote doubled), other bytes as <H'xx> groups.
std::string string_text(const std::vector<std::uint8_t>& s) {
    // At most one of the two states is open at a time, and each is closed before the other begins.
    // The bytes 41 22 00 01 42 become "A"""<H'00><H'01>"B". An empty string gives empty text, so a
    // caller that needs a pair of quotes supplies it.
    std::string t;
    bool quoted = false, bracket = false;
    for (std::uint8_t b : s) {
        if (b >= 0x20 && b <= 0x7E) {
            if (bracket) {
                t += '>';
                bracket = false;
            }
            if (!quoted) {
                t += '"';
                quoted = true;
            }
            t += static_cast<char>(b);
            if (b == '"') t += '"';
        } else {
            if (quoted) {
                t += '"';
                quoted = false;
            }
            t += bracket ? "><" : "<";
            bracket = true;
            t += "H'" + em_hex_digits(b, 1);
        }
    }
    if (quoted) t += '"';
    if (bracket) t += '>';
    return t;
}

// Bytes a character of the source code takes, by its first byte; 0 for a
// byte that starts none.
int character_length(int env, std::uint8_t b) {
    if (b >= 0x20 && b <= 0x7E) return 1;
    // With ENV 2 the bytes A1 to DF stand alone, and the ranges on either side of them begin
    // two-byte characters. The tests after this block serve ENV 1, the only other value
    // string_comment lets through.
    if (env == 2) {
        if (b >= 0xA1 && b <= 0xDF) return 1;
        if ((b >= 0x80 && b <= 0xA0) || (b >= 0xE0 && b <= 0xFE)) return 2;
        return 0;
    }
    if (b == 0x8F) return 3;
    if (b >= 0x80) return 2;
    return 0;
}

// A comment with the string's characters, for strings of a multi-byte code.
void string_comment(em_run& r, int row, const std::vector<std::uint8_t>& s) {
    int env = r.ctl->ENV;
    if (env != 1 && env != 2) return;
    bool lead = false;
    // One byte in the multi-byte range is enough for a comment. A string without any, including an
    // empty one, gets none, since its directive text already shows it.
    for (std::uint8_t b : s) lead = lead || (env == 2 ? (b >= 0x80 && b <= 0xFE) : b >= 0x80);
    if (!lead) return;
    std::size_t limit = static_cast<std::size_t>(em_asm_size - 2);
    std::string line = "; ";
    auto out = [&]() {
        if (row == em_row_assembly) em_text_raw_line(r, line);
        else {
            em_text_put(r, row, line, 0);
            em_text_end_line(r, row);
        }
        line = "; ";
    };
    for (std::size_t i = 0; i < s.size();) {
        int n = character_length(env, s[i]);
        std::string c;
        // A byte that starts no character, or a character cut off by the end of the string, is
        // shown as a dot and skipped as one byte. The scan therefore moves forward on every turn
        // and never reads past the end.
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
            c = ".";
            n = 1;
        } else {
            c.assign(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(i) + n);
        }
        // The line is written before the character is added, so a multi-byte character is never
        // split between two comment lines.
        if (line.size() + c.size() > limit) out();
        line += c;
        i += static_cast<std::size_t>(n);
    }
    out();
}

// Indexed by the statement kind of a LINE record, 0 to 11; em_h_line checks the range before it
// looks here.
const char* const statement_comments[12] = {
    "; block", "; if", "; while", "; for", "; do", "; switch", "; goto", "; break", "; continue",
    "; return", "; expression statement", "; label",
};

}  // namespace

void em_h_res(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    int size = static_cast<int>(body(r, 1));
    std::uint32_t count = body(r, 4);
    // The whole body has been read by now, so an empty reservation leaves the stream at the next
    // record and writes nothing.
    if (count == 0) return;
    // The product is formed in 64 bits so that the range check can see an overflow: 0x40000000
    // items of 4 bytes make 0x100000000, which is 3200.
    std::uint64_t n = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(width_of(size));
    if (n > 0xFFFFFFFFu) em_fatal(r, 3200);
    int row = em_text_row(r);
    if (object(r)) {
        em_list_location(r, em_location(r));
        // No bytes are written for the gap. The open data record ends here so that the next one
        // starts with an address behind the reserved bytes; the area's size is advanced
        // separately.
        em_data_gap(r, static_cast<std::uint32_t>(n));
        em_size_advance(r, r.cur_area, r.cur_section, static_cast<std::uint32_t>(n));
        int cpu = r.ctl->CPU;
        bool narrow = cpu <= 2 || cpu == 4 || cpu == 6;
        // The listing's code column shows the number of reserved bytes, not data, in 2 or 4 bytes
        // depending on the CPU code.
        em_list_code(r, static_cast<std::uint32_t>(n), narrow ? 2 : 4, false);
    }
    em_text_put(r, row, ".RES", 1);
    size_suffix(r, row, size);
    em_text_put(r, row, decimal(count), 2);
    em_text_end_line(r, row);
}

void em_h_data(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    int size = static_cast<int>(body(r, 1) & 3);
    std::uint32_t count = body(r, 4);
    int width = width_of(size);
    int row = em_text_row(r);
    if (object(r)) em_list_location(r, em_location(r));
    em_text_put(r, row, ".DATA", 1);
    size_suffix(r, row, size);
    // Each item takes six bytes of the stream, a 4-byte value and a 2-byte label number, whatever
    // the item's width. Label 0 marks a plain number; with another label the value is the addend
    // to its address.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t value = body(r, 4);
        std::uint16_t label = static_cast<std::uint16_t>(body(r, 2));
        if (object(r)) {
            em_flush_point(r);
            if (label != 0) {
                // The addend travels in the fix-up expression, so the field's own bytes are put as
                // zero. The item has to be committed before them.
                em_fixup_operand(r, label, static_cast<std::int32_t>(value), em_location(r), width * 8, em_fix_data,
                                 nullptr);
                em_put_code(r, 0, width, true);
            } else {
                em_put_code(r, value, width);
            }
        }
        if (i != 0) em_text_put(r, row, ",", 2);
        if (label != 0) {
            em_text_label(r, row, label, 2);
            if (value != 0) em_text_put(r, row, "+H'" + em_hex_digits(value, width), 2);
        } else {
            em_text_put(r, row, "H'" + em_hex_digits(value, width), 2);
        }
    }
    em_text_end_line(r, row);
}

void em_h_datab(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    int size = static_cast<int>(body(r, 1) & 3);
    std::uint32_t count = body(r, 4);
    std::uint32_t value = body(r, 4);
    // Tested only after the value has been read, so that a count of zero still consumes the
    // complete record.
    if (count == 0) return;
    int width = width_of(size);
    int row = em_text_row(r);
    if (object(r)) {
        em_list_location(r, em_location(r));
        // A single item goes out as ordinary data; the repeat record is used from two items on.
        if (count == 1) {
            em_put_code(r, value, width);
        } else {
            std::uint64_t n = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(width);
            if (n > 0xFFFFFFFFu) em_fatal(r, 3200);
            // One repeat record between two flushes: its own header with
            // the address, the repeat count and the width, then the value.
            em_reloc_flush(r);
            unsigned a = em_address_size(r);
            std::vector<std::uint8_t> head;
            head.push_back(0xC0);
            std::uint32_t address = em_loc_get(r, r.cur_area, r.cur_section);
            // Address and count are both written most significant byte first, in the address size
            // of the CPU: with a = 2 the address 0x1234 gives 12 34.
            for (unsigned k = a; k-- > 0;) head.push_back(static_cast<std::uint8_t>(address >> (8 * k)));
            for (unsigned k = a; k-- > 0;) head.push_back(static_cast<std::uint8_t>(count >> (8 * k)));
            head.push_back(static_cast<std::uint8_t>(width));
            em_put_record(r, head.data(), head.size(), 0x9C);
            em_data_cont(r, value, width);
            em_reloc_flush(r);
            // The record holds the value once but stands for n bytes, so location and size are
            // both advanced by the expanded length. Three words, for example, advance them by 6.
            em_loc_advance(r, r.cur_area, r.cur_section, static_cast<std::uint32_t>(n));
            em_size_advance(r, r.cur_area, r.cur_section, static_cast<std::uint32_t>(n));
            em_list_code(r, value, width, false);
        }
    }
    // The value as signed at its width.
    std::int32_t shown = static_cast<std::int32_t>(value);
    // The text is a signed decimal: 0xFFFE is shown as -2 at width 2, and 0xFF as -1 at width 1.
    if (width == 1) shown = static_cast<std::int8_t>(value);
    if (width == 2) shown = static_cast<std::int16_t>(value);
    em_text_put(r, row, ".DATAB", 1);
    size_suffix(r, row, size);
    em_text_put(r, row, decimal(count) + ",", 2);
    em_text_dec(r, row, shown, 2);
    em_text_end_line(r, row);
}

void em_h_sdata(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    bool zero = r.out.insn.opcode == op_sdataz;
    std::uint32_t n = body(r, 1);
    if ((n & 0x80) || n > 80) em_fatal(r, zero ? 4709 : 4708);
    std::vector<std::uint8_t> s(n);
    if (n > 0 && em_read(r, em_row_pcode, s.data(), static_cast<long>(n)) != static_cast<long>(n)) em_fatal(r, 4713);
    // An empty .SDATA produces nothing, while an empty .SDATAZ still has its terminating zero to
    // put.
    if (n == 0 && !zero) return;
    int row = em_text_row(r);
    if (object(r)) {
        em_flush_point(r);
        em_list_location(r, em_location(r));
        for (std::uint8_t b : s) em_put_code(r, b, 1);
        if (zero) em_put_code(r, 0, 1);
    }
    if (row == em_row_assembly && n > 0) {
        // An assembly line holds 255 characters at most, and a string's
        // text cannot go on in a continuation line: the bytes are cut into
        // pieces whose text fits behind the operand column, each its own
        // .SDATA; .SDATAZ puts its zero behind the last piece only.
        constexpr std::size_t limit = static_cast<std::size_t>(em_asm_size - 2 - em_asm_columns[2]);
        std::vector<std::vector<std::uint8_t>> pieces(1);
        for (std::uint8_t b : s) {
            // The text is formed anew for each added byte, because the cost of a byte depends on
            // its neighbours: it may open or close quotes or brackets. The test for an empty piece
            // below ensures that every piece takes at least one byte.
            std::vector<std::uint8_t> longer = pieces.back();
            longer.push_back(b);
            if (!pieces.back().empty() && string_text(longer).size() > limit) pieces.emplace_back(1, b);
            else pieces.back() = std::move(longer);
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            em_text_put(r, row, zero && i + 1 == pieces.size() ? ".SDATAZ" : ".SDATA", 1);
            em_text_put(r, row, string_text(pieces[i]), 2);
            em_text_end_line(r, row);
        }
    } else {
        em_text_put(r, row, zero ? ".SDATAZ" : ".SDATA", 1);
        em_text_put(r, row, n == 0 ? std::string("\"\"") : string_text(s), 2);
        em_text_end_line(r, row);
    }
    // The comment is made from the whole string, not from the pieces, so a character whose bytes
    // fell into two pieces still appears intact.
    if (row >= 0) string_comment(r, row, s);
}

void em_h_section(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    // This row uses the general record fields in its own way: kind carries the area and label the
    // section number.
    em_section_switch(r, r.out.insn.rec.kind, r.out.insn.rec.label);
}

void em_h_line(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    const pcode_rec& rec = r.out.insn.rec;
    std::uint16_t file = rec.kind;
    std::uint16_t line = rec.label;
    int kind = rec.flags & 0xFF;
    // The position is recorded and the source listing brought forward before any of the returns
    // below, so both happen even when no line is written for the statement.
    r.out.source_file = file;
    r.out.source_line = line;
    r.out.statement_kind = kind;
    em_list_source(r, rec.value);
    // With object output the comment line appears only in the object listing, and only while bit 0
    // of SHO is clear, since em_listing_on already requires bit 1.
    if (object(r) && (!em_listing_on(r) || (r.ctl->SHO & 3) == 3)) return;
    if (file == 0 || kind == 12) return;
    int row = em_text_row(r);
    if (row < 0) return;
    if (r.ctl->COD == 2 && r.ctl->DEB) {
        em_line_directive(r, file, line);
        return;
    }
    std::string base;
    cm_base_name(base, em_file_name(r, file));
    // Pads a short base name with blanks, or cuts a long one, to exactly 10 characters, which
    // keeps the line numbers aligned.
    base.resize(10, ' ');
    em_text_put(r, row, ";*** File " + base + ", Line " + std::to_string(line), 0);
    if (kind >= 0 && kind < 12) em_text_put(r, row, statement_comments[kind], 3);
    em_text_end_line(r, row);
}

void em_h_label(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    const pcode_rec& rec = r.out.insn.rec;
    if (rec.kind == lk_short) return;
    std::uint16_t label = rec.label;
    em_symbol& s = em_find_label(r, label);
    int type = s.type;
    if (type == 6 || type > 9) em_fatal(r, 4692);
    if (type == 1) {
        // Done before any test of the text row, because the current function and its start
        // location are needed even when no text is written. Frame offsets are resolved against
        // this label.
        r.out.function_label = label;
        em_function_of(r, label).start = em_location(r);
    }
    // Labels of types 2 and 5 are written only when a branch of the code targets them; otherwise
    // they are not counted either.
    if ((type == 2 || type == 5) && !(s.symflg & 0x01)) return;
    if (!s.has_name) ++r.ctl->label_counter;
    int row = em_text_row(r);
    if (row < 0) return;
    std::string name = s.name;
    em_list_location(r, em_location(r));
    em_text_label(r, row, label, 0);
    switch (type) {
    case 1: em_text_put(r, row, "; function: " + name, 3); break;
    case 2: em_text_put(r, row, " ", 3); break;
    case 3: em_text_put(r, row, "; case label ", 3); break;
    case 4: em_text_put(r, row, "; default label ", 3); break;
    case 5: em_text_put(r, row, "; label: " + name, 3); break;
    case 7:
    case 8:
    case 9: em_text_put(r, row, "; static: " + name, 3); break;
    default: break;
    }
    em_text_end_line(r, row);
}

void em_h_ctbl(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    int size = static_cast<int>(body(r, 1) & 3);
    std::uint16_t table = static_cast<std::uint16_t>(body(r, 2));
    std::uint32_t count = body(r, 2);
    int width = width_of(size);
    // The table's label line comes before any entry is put, so the location listed for it is that
    // of the first entry.
    label_line(r, table);
    int row = em_text_row(r);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t entry = static_cast<std::uint16_t>(body(r, 2));
        em_text_put(r, row, ".DATA", 1);
        size_suffix(r, row, size);
        label_item(r, row, entry, width);
        em_text_end_line(r, row);
    }
}

void em_h_lctbl(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    std::uint16_t table = static_cast<std::uint16_t>(body(r, 2));
    std::uint32_t bounds[4];
    // The fields are read in stream order, four 2-byte bounds and then the entry count; the
    // entries themselves are read in the last loop.
    for (std::uint32_t& b : bounds) b = body(r, 2);
    std::uint32_t count = body(r, 2);
    label_line(r, table);
    int row = em_text_row(r);
    // Pair 0 writes bounds 0 and 1, pair 1 bounds 2 and 3, one line each. With object output the
    // entries therefore begin 8 bytes behind the table's label.
    for (int pair = 0; pair < 2; ++pair) {
        if (object(r)) {
            em_flush_point(r);
            em_list_location(r, em_location(r));
            em_put_code(r, bounds[2 * pair], 2);
            em_put_code(r, bounds[2 * pair + 1], 2);
        }
        em_text_put(r, row, ".DATA.W", 1);
        em_text_put(r, row, "H'" + em_hex_digits(bounds[2 * pair], 2) + ",H'" + em_hex_digits(bounds[2 * pair + 1], 2),
                    2);
        em_text_end_line(r, row);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t entry = static_cast<std::uint16_t>(body(r, 2));
        em_text_put(r, row, ".DATA.W", 1);
        // Entries of this table are always 2 bytes wide, with a 16-bit fix-up; the record has no
        // size code as the one of em_h_ctbl does.
        label_item(r, row, entry, 2);
        em_text_end_line(r, row);
    }
}

}  // namespace emit
