// Record layouts of the two side streams of a pseudo-code file: the label/
// function table stream and the location stream, with their writers and
// readers.
#include "pcode/pcode.h"

#include "host/bytes.h"

// Compares every field whatever the kind is, so two records of one kind differ even when only a
// field that kind never writes differs. A kind 6 record whose rows hold a nonzero cnst, for
// instance, does not equal the record read back from its own bytes, as only section and code go
// out.
bool operator==(const ltab_rec& a, const ltab_rec& b) {
    // Rows are matched by position, so the same rows in another order count as different. The size
    // test must come first, as the loop indexes y by the length of x.
    auto same_rows = [](const std::vector<ltab_section_row>& x, const std::vector<ltab_section_row>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].section != y[i].section || x[i].code != y[i].code || x[i].cnst != y[i].cnst ||
                x[i].data != y[i].data || x[i].bss != y[i].bss)
                return false;
        return true;
    };
    auto same_moves = [](const std::vector<ltab_regmove>& x, const std::vector<ltab_regmove>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].from != y[i].from || x[i].to != y[i].to) return false;
        return true;
    };
    // Sizes are compared before the loop so that b.mtor[i] stays in range.
    if (a.mtor.size() != b.mtor.size()) return false;
    for (std::size_t i = 0; i < a.mtor.size(); ++i)
        if (a.mtor[i].lgrg != b.mtor[i].lgrg || a.mtor[i].reg != b.mtor[i].reg) return false;
    for (int i = 0; i < 8; ++i)
        if (a.rt_used[i] != b.rt_used[i]) return false;
    return a.kind == b.kind && a.label == b.label && a.section == b.section &&
           a.location == b.location && a.flags == b.flags && a.name == b.name &&
           same_rows(a.sections, b.sections) && a.last_label == b.last_label &&
           a.frame_size == b.frame_size && a.save_mask == b.save_mask && a.link == b.link &&
           a.expr_count == b.expr_count && same_moves(a.rtor, b.rtor) && a.dele == b.dele &&
           same_moves(a.rchg, b.rchg) && a.count_a == b.count_a && a.count_b == b.count_b;
}

// All four fields count for every kind, so a field the kind does not carry must hold the same
// value on both sides.
bool operator==(const loc_rec& a, const loc_rec& b) {
    return a.kind == b.kind && a.byte1 == b.byte1 && a.label == b.label && a.value == b.value;
}

namespace {

// A name goes out as one length byte and then its characters, with no terminator. The length must
// fit that byte, so a name of 300 characters is cut to its first 255 and the byte says 255; an
// empty name is the single byte 0.
void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
    std::size_t n = name.size() > 255 ? 255 : name.size();
    host::put_u8(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace

// Writes the nine-byte head shared by kinds 1 to 5 and 7 to 11: kind, then label (2), section (2)
// and location (4). take_label_head reads the eight bytes after the kind at the same offsets, so
// both must change together.
void ltab_write_label(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint16_t label,
                      std::uint16_t section, std::uint32_t location) {
    host::put_u8(out, kind);
    host::put_be16(out, label);
    host::put_be16(out, section);
    host::put_be32(out, location);
}

void ltab_write_named_label(std::vector<std::uint8_t>& out, std::uint16_t label,
                            std::uint16_t section, std::uint32_t location, std::string_view name) {
    ltab_write_label(out, 5, label, section, location);
    put_name(out, name);
}

// Each row takes six bytes here, section and code only. The cnst, data and bss sizes travel in the
// kind 14 record, so neither record alone fills a whole row.
void ltab_write_sections(std::vector<std::uint8_t>& out, const std::vector<ltab_section_row>& rows) {
    host::put_u8(out, 6);
    host::put_be16(out, static_cast<std::uint32_t>(rows.size()));
    for (const ltab_section_row& row : rows) {
        host::put_be16(out, row.section);
        host::put_be32(out, row.code);
    }
}

// The flags byte stands between the head and the name; ltab_read takes the three parts in this
// order for kinds 7 to 11.
void ltab_write_symbol(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint16_t label,
                       std::uint16_t section, std::uint32_t location, std::uint8_t flags,
                       std::string_view name) {
    ltab_write_label(out, kind, label, section, location);
    host::put_u8(out, flags);
    put_name(out, name);
}

// Returns 0, or 4641 when one of the four lists is too long for its one-byte count: 255 entries
// pass, 256 do not. Section and location are not part of this layout, so they come back as
// defaults.
int ltab_write_function(std::vector<std::uint8_t>& out, const ltab_rec& r) {
    // All four lists are checked before the first byte is put, so a refused record leaves out
    // unchanged rather than ending in half a function.
    if (r.mtor.size() > 255 || r.rtor.size() > 255 || r.dele.size() > 255 || r.rchg.size() > 255)
        return 4641;
    host::put_u8(out, 12);
    // From here to expr_count the fields take 2 + 4 + 2 + 1 + 4 + 4 = 17 bytes, the block
    // take_function reads in one go.
    host::put_be16(out, r.label);
    host::put_be32(out, r.frame_size);
    host::put_be16(out, r.save_mask);
    host::put_u8(out, r.flags);
    host::put_be32(out, r.link);
    host::put_be32(out, r.expr_count);
    put_name(out, r.name);
    host::put_u8(out, static_cast<std::uint32_t>(r.mtor.size()));
    for (const ltab_mtor& m : r.mtor) {
        host::put_be16(out, m.lgrg);
        host::put_u8(out, m.reg);
    }
    host::put_u8(out, static_cast<std::uint32_t>(r.rtor.size()));
    for (const ltab_regmove& m : r.rtor) {
        host::put_u8(out, m.from);
        host::put_u8(out, m.to);
    }
    host::put_u8(out, static_cast<std::uint32_t>(r.dele.size()));
    for (std::uint16_t d : r.dele) host::put_be16(out, d);
    host::put_u8(out, static_cast<std::uint32_t>(r.rchg.size()));
    for (const ltab_regmove& m : r.rchg) {
        host::put_u8(out, m.from);
        host::put_u8(out, m.to);
    }
    return 0;
}

// A row takes 2 + 4 + 4 + 4 = 14 bytes. Its code size is left out, since the kind 6 record carries
// that.
void ltab_write_end(std::vector<std::uint8_t>& out, std::uint16_t last_label,
                    const std::vector<ltab_section_row>& rows) {
    host::put_u8(out, 14);
    host::put_be16(out, last_label);
    host::put_be16(out, static_cast<std::uint32_t>(rows.size()));
    for (const ltab_section_row& row : rows) {
        host::put_be16(out, row.section);
        host::put_be32(out, row.cnst);
        host::put_be32(out, row.data);
        host::put_be32(out, row.bss);
    }
}

// The length is fixed: after the kind come two counts of 2 bytes and eight words of 4, 36 bytes in
// all, with no count in front of the words.
void ltab_write_routines(std::vector<std::uint8_t>& out, std::uint16_t count_a,
                         std::uint16_t count_b, const std::uint32_t rt_used[8]) {
    host::put_u8(out, 15);
    host::put_be16(out, count_a);
    host::put_be16(out, count_b);
    for (int i = 0; i < 8; ++i) host::put_be32(out, rt_used[i]);
}

// Appends the record in the layout of its kind. Only kind 12 can give a nonzero result, the error
// number from ltab_write_function; a kind that is not written also returns 0, so the caller sees
// that case only by out not having grown.
int ltab_encode(const ltab_rec& r, std::vector<std::uint8_t>& out) {
    switch (r.kind) {
    case 1:
    case 2:
    case 3:
    case 4:
        ltab_write_label(out, r.kind, r.label, r.section, r.location);
        return 0;
    case 5:
        ltab_write_named_label(out, r.label, r.section, r.location, r.name);
        return 0;
    case 6:
        ltab_write_sections(out, r.sections);
        return 0;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        ltab_write_symbol(out, r.kind, r.label, r.section, r.location, r.flags, r.name);
        return 0;
    case 12:
        return ltab_write_function(out, r);
    case 14:
        ltab_write_end(out, r.last_label, r.sections);
        return 0;
    case 15:
        ltab_write_routines(out, r.count_a, r.count_b, r.rt_used);
        return 0;
    default:
        return 0;   // kind 13 and unknown kinds are never written
    }
}

namespace {

// Reads what put_name wrote. On a short read it returns false and leaves name as it was.
bool take_name(pcode_in& in, std::string& name) {
    std::uint8_t n;
    if (!pcode_in_take(in, &n, 1)) return false;
    // 255 is the largest value the length byte can hold, so any length read fits.
    std::uint8_t buffer[255];
    if (n && !pcode_in_take(in, buffer, n)) return false;
    // The length is passed explicitly because the bytes have no terminator; a zero byte inside the
    // name is kept.
    name.assign(reinterpret_cast<const char*>(buffer), n);
    return true;
}

bool take_label_head(pcode_in& in, ltab_rec& r) {
    std::uint8_t b[8];
    if (!pcode_in_take(in, b, 8)) return false;
    r.label = host::get_be16(b);
    r.section = host::get_be16(b + 2);
    r.location = host::get_be32(b + 4);
    return true;
}

// Reads the part of a kind 12 record after its kind byte, in the order ltab_write_function puts
// it. The lists are appended to, so r must come in with empty ones, which the reset in ltab_read
// provides. On false, r keeps whatever was read up to that point.
bool take_function(pcode_in& in, ltab_rec& r) {
    std::uint8_t b[17];
    if (!pcode_in_take(in, b, 17)) return false;
    // The fixed fields are all copied out before the lists are read, because b is used again for
    // each list entry.
    r.label = host::get_be16(b);
    r.frame_size = host::get_be32(b + 2);
    r.save_mask = host::get_be16(b + 6);
    r.flags = b[8];
    r.link = host::get_be32(b + 9);
    r.expr_count = host::get_be32(b + 13);
    if (!take_name(in, r.name)) return false;
    // The one count variable serves all four lists in turn, so each list must be read to its end
    // before the next count is taken.
    std::uint8_t n;
    if (!pcode_in_take(in, &n, 1)) return false;
    for (int i = 0; i < n; ++i) {
        if (!pcode_in_take(in, b, 3)) return false;
        r.mtor.push_back({host::get_be16(b), b[2]});
    }
    if (!pcode_in_take(in, &n, 1)) return false;
    for (int i = 0; i < n; ++i) {
        if (!pcode_in_take(in, b, 2)) return false;
        r.rtor.push_back({b[0], b[1]});
    }
    if (!pcode_in_take(in, &n, 1)) return false;
    for (int i = 0; i < n; ++i) {
        if (!pcode_in_take(in, b, 2)) return false;
        r.dele.push_back(host::get_be16(b));
    }
    if (!pcode_in_take(in, &n, 1)) return false;
    for (int i = 0; i < n; ++i) {
        if (!pcode_in_take(in, b, 2)) return false;
        r.rchg.push_back({b[0], b[1]});
    }
    return true;
}

} // namespace

// Reads one record. Only an end of input before the kind byte is lrs_end; running out inside a
// record is lrs_short, and r is then partly filled.
ltab_read_status ltab_read(pcode_in& in, ltab_rec& r) {
    // Clears what the last record left, so that fields this kind does not carry hold their
    // defaults and the lists filled by push_back start empty.
    r = ltab_rec();
    // Sized for the largest piece read into it, a 14-byte row of kind 14.
    std::uint8_t b[14];
    // The plain read is used for the kind byte because its result tells an end (0) from a failure
    // (below 0), which the true or false of pcode_in_take does not.
    long got = pcode_in_read(in, b, 1);
    if (got == 0) return lrs_end;
    if (got < 0) return lrs_short;
    r.kind = b[0];
    switch (r.kind) {
    case 1:
    case 2:
    case 3:
    case 4:
        return take_label_head(in, r) ? lrs_ok : lrs_short;
    case 5:
        return take_label_head(in, r) && take_name(in, r.name) ? lrs_ok : lrs_short;
    case 6: {
        if (!pcode_in_take(in, b, 2)) return lrs_short;
        int n = host::get_be16(b);
        for (int i = 0; i < n; ++i) {
            if (!pcode_in_take(in, b, 6)) return lrs_short;
            ltab_section_row row;
            row.section = host::get_be16(b);
            row.code = host::get_be32(b + 2);
            r.sections.push_back(row);
        }
        return lrs_ok;
    }
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        // The short-circuit order is the stream order: head, flags, name.
        if (!take_label_head(in, r) || !pcode_in_take(in, &r.flags, 1) || !take_name(in, r.name))
            return lrs_short;
        return lrs_ok;
    case 12:
        return take_function(in, r) ? lrs_ok : lrs_short;
    case 14: {
        if (!pcode_in_take(in, b, 4)) return lrs_short;
        // The label and the row count must leave b before the loop, which reads each row over
        // them.
        r.last_label = host::get_be16(b);
        int n = host::get_be16(b + 2);
        for (int i = 0; i < n; ++i) {
            if (!pcode_in_take(in, b, 14)) return lrs_short;
            ltab_section_row row;
            row.section = host::get_be16(b);
            row.cnst = host::get_be32(b + 2);
            row.data = host::get_be32(b + 6);
            row.bss = host::get_be32(b + 10);
            r.sections.push_back(row);
        }
        return lrs_ok;
    }
    case 15:
        if (!pcode_in_take(in, b, 4)) return lrs_short;
        r.count_a = host::get_be16(b);
        r.count_b = host::get_be16(b + 2);
        for (int i = 0; i < 8; ++i) {
            if (!pcode_in_take(in, b, 4)) return lrs_short;
            r.rt_used[i] = host::get_be32(b);
        }
        return lrs_ok;
    default:
        // Only the kind byte has been taken. An unknown kind has no known length, so the start of
        // the next record cannot be found from here.
        return lrs_bad_kind;
    }
}

// ---------------------------------------------------------------------
// Location stream
// ---------------------------------------------------------------------

void loc_write_label(std::vector<std::uint8_t>& out, std::uint16_t label) {
    host::put_u8(out, loc_label);
    host::put_be16(out, label);
}

// The length byte is a constant here, and loc_read stores the section in the record's label field.
void loc_write_entry(std::vector<std::uint8_t>& out, std::uint16_t section) {
    host::put_u8(out, loc_entry);
    host::put_u8(out, loc_entry_length);
    host::put_be16(out, section);
}

// The label comes last, after the location, which makes seven bytes after the kind.
void loc_write_branch(std::vector<std::uint8_t>& out, std::uint8_t length, std::uint32_t location,
                      std::uint16_t label) {
    host::put_u8(out, loc_branch);
    host::put_u8(out, length);
    host::put_be32(out, location);
    host::put_be16(out, label);
}

// Serves the three kinds that share one layout of a flags byte and a 4-byte value; the caller
// gives the kind.
void loc_write_value(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint8_t flags,
                     std::uint32_t value) {
    host::put_u8(out, kind);
    host::put_u8(out, flags);
    host::put_be32(out, value);
}

// An unknown kind gives -1 and writes nothing, so here, other than in ltab_encode, the caller can
// tell from the result.
int loc_encode(const loc_rec& r, std::vector<std::uint8_t>& out) {
    switch (r.kind) {
    case loc_label: loc_write_label(out, r.label); return 0;
    case loc_entry:
        // Written out by hand instead of through loc_write_entry, which would put its constant
        // length; this way a record read from a stream goes back with the byte it came with.
        host::put_u8(out, loc_entry);
        host::put_u8(out, r.byte1);
        host::put_be16(out, r.label);
        return 0;
    case loc_branch: loc_write_branch(out, r.byte1, r.value, r.label); return 0;
    case loc_frame:
    case loc_uad:
    case loc_uad_alone: loc_write_value(out, r.kind, r.byte1, r.value); return 0;
    default: return -1;
    }
}

// Works as ltab_read does: r is reset first, an end before the kind byte is lcs_end, and an end
// inside a record is lcs_short.
loc_read_status loc_read(pcode_in& in, loc_rec& r) {
    r = loc_rec();
    // Seven bytes hold the longest record body, that of a branch: 1 + 4 + 2.
    std::uint8_t b[7];
    long got = pcode_in_read(in, b, 1);
    if (got == 0) return lcs_end;
    if (got < 0) return lcs_short;
    r.kind = b[0];
    switch (r.kind) {
    case loc_label:
        if (!pcode_in_take(in, b, 2)) return lcs_short;
        r.label = host::get_be16(b);
        return lcs_ok;
    case loc_entry:
        if (!pcode_in_take(in, b, 3)) return lcs_short;
        r.byte1 = b[0];
        r.label = host::get_be16(b + 1);
        return lcs_ok;
    case loc_branch:
        if (!pcode_in_take(in, b, 7)) return lcs_short;
        r.byte1 = b[0];
        r.value = host::get_be32(b + 1);
        r.label = host::get_be16(b + 5);
        return lcs_ok;
    case loc_frame:
    case loc_uad:
    case loc_uad_alone:
        if (!pcode_in_take(in, b, 5)) return lcs_short;
        r.byte1 = b[0];
        r.value = host::get_be32(b + 1);
        return lcs_ok;
    default:
        return lcs_bad_kind;
    }
}
