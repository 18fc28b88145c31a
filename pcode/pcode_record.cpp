// The record writer and reader of the pseudo-code stream: the seven record
// forms and the operand encoding.
#include "pcode/pcode.h"

#include "common/common.h"
#include "host/bytes.h"

bool operator==(const ea_rec& a, const ea_rec& b) {
    return a.mode == b.mode && a.reg == b.reg && a.misc == b.misc && a.label == b.label &&
           a.regvar == b.regvar && a.value == b.value;
}

namespace {

// Where the misc bits of an operand of modes 4, 5 and 7 go in its two
// header bytes (byte 0 holds the mode in its high nibble, byte 1 the
// @(disp,Rn) base register in its low nibble).
struct misc_place {
    std::uint16_t misc;
    std::uint8_t byte;
    std::uint8_t bit;
};
constexpr misc_place misc_places[] = {
    {UMISC, 0, 0x08},    {SMISC, 0, 0x04},   {LMISC, 0, 0x02},   {CMISC, 0, 0x01},
    {HIGHMISC, 1, 0x80}, {REPMISC, 1, 0x40}, {ESZMISC, 1, 0x20}, {OFFMISC, 1, 0x10},
};

// The header places as lookups of a nibble: the misc bits of byte 0's low
// nibble and of byte 1's high nibble, and the other way, the nibbles of
// the misc bits that go in byte 0 (UMISC SMISC LMISC CMISC, misc & 0x000F)
// and in byte 1 (HIGHMISC OFFMISC ESZMISC REPMISC, picked by high_index).
constexpr int high_index(std::uint16_t misc) { return ((misc >> 8) & 0x0E) | ((misc >> 4) & 0x01); }
struct head_tables {
    std::uint16_t misc_low[16] = {};
    std::uint16_t misc_high[16] = {};
    std::uint8_t low[16] = {};
    std::uint8_t high[16] = {};
};
constexpr head_tables make_head_tables() {
    head_tables t;
    for (int v = 0; v < 16; ++v)
        for (const misc_place& p : misc_places) {
            if (p.byte == 0 && (v & p.bit)) t.misc_low[v] |= p.misc;
            if (p.byte == 1 && ((v << 4) & p.bit)) t.misc_high[v] |= p.misc;
        }
    for (int i = 0; i < 16; ++i) {
        const int high_misc = ((i & 0x0E) << 8) | ((i & 0x01) << 4);   // the bits high_index(misc) picks
        for (const misc_place& p : misc_places) {
            if (p.byte == 0 && (i & p.misc)) t.low[i] |= p.bit;
            if (p.byte == 1 && (high_misc & p.misc)) t.high[i] |= p.bit;
        }
    }
    return t;
}
constexpr head_tables heads = make_head_tables();
static_assert((UMISC | SMISC | LMISC | CMISC) == 0x000F);
static_assert(high_index(HIGHMISC | OFFMISC | ESZMISC | REPMISC) == 0x0F);

// The longest operand in the file (head 2, register variable 2, label 2,
// constant 4) and the longest record: an instruction's opcode, flags 2,
// FPAR 4, expression number 4 and two operands.
constexpr std::size_t operand_max = 10;
constexpr std::size_t record_max = 11 + 2 * operand_max;

// Writes one operand from p on: the byte after it, or null for a mode the
// file has no form for.
std::uint8_t* put_operand(std::uint8_t* p, const ea_rec& e, int size) {
    int mode = ea_mode_of(e);
    switch (mode) {
    case ea_reg:
    case ea_ind:
    case ea_predec:
    case ea_postinc:
        p[0] = static_cast<std::uint8_t>(mode << 4);
        p[1] = e.reg;
        return p + 2;
    case ea_memind:
        p[0] = 0x60;
        host::set_be16(p + 1, e.label);
        return p + 3;
    case ea_pcrel:
        p[0] = 0x80;
        p[1] = static_cast<std::uint8_t>(e.value);
        return p + 2;
    case ea_reglist:
        p[0] = 0xA0;
        p[1] = static_cast<std::uint8_t>(e.value);
        return p + 2;
    case ea_ctrl:
        p[0] = 0xB0;
        p[1] = e.reg;
        return p + 2;
    case ea_imm:
    case ea_abs:
    case ea_disp:
        break;
    default:
        return nullptr;
    }
    // An operand with neither label nor constant is written as the
    // constant 0, so that every reader finds its length.
    std::uint16_t misc = e.misc;
    std::int32_t value = e.value;
    if (!(misc & (LMISC | CMISC))) {
        misc |= CMISC;
        value = 0;
    }
    p[0] = static_cast<std::uint8_t>(mode << 4 | heads.low[misc & 0x0F]);
    p[1] = heads.high[high_index(misc)];
    if (mode == ea_disp) p[1] |= e.reg & 0x0F;
    p += 2;
    if (misc & REPMISC) {
        host::set_be16(p, e.regvar);
        p += 2;
    }
    const auto v = static_cast<std::uint32_t>(value);
    if (misc & LMISC) {
        host::set_be16(p, e.label);
        p += 2;
        if (!(misc & CMISC)) return p;
        host::set_be32(p, v);
        return p + 4;
    }
    if (mode == ea_imm && size == 0) {
        p[0] = static_cast<std::uint8_t>(v);
        return p + 1;
    }
    if (mode == ea_imm && size == 1) {
        host::set_be16(p, v);
        return p + 2;
    }
    host::set_be32(p, v);
    return p + 4;
}

} // namespace

int ea_encode(const ea_rec& e, int size, std::vector<std::uint8_t>& out) {
    std::uint8_t b[operand_max];
    std::uint8_t* end = put_operand(b, e, size);
    if (!end) return 4622;
    out.insert(out.end(), b, end);
    return 0;
}

int pcode_encode(const pcode_rec& r, std::vector<std::uint8_t>& out) {
    // The record is made in a buffer of the longest one and appended whole.
    std::uint8_t b[record_max];
    std::uint8_t* p = b;
    *p++ = r.opcode;
    switch (op_table[r.opcode].form) {
    case form_opcode:
        break;
    case form_branch:
        p[0] = static_cast<std::uint8_t>(r.kind);
        host::set_be16(p + 1, r.label);
        host::set_be32(p + 3, r.expno);
        p += 7;
        break;
    case form_line:
        host::set_be16(p, r.kind);
        host::set_be16(p + 2, r.label);
        host::set_be32(p + 4, r.value);
        p[8] = static_cast<std::uint8_t>(r.flags);
        p += 9;
        break;
    case form_label:
    case form_section:
        p[0] = static_cast<std::uint8_t>(r.kind);
        host::set_be16(p + 1, r.label);
        p += 3;
        break;
    case form_bbsr:
        if (!r.op1) return 4622;
        host::set_be16(p, r.op1->label);
        host::set_be32(p + 2, r.expno);
        p[6] = (r.flags & PF_ST0) ? 1 : 0;
        p += 7;
        break;
    case form_instruction: {
        int count = pcode_count(r);
        if (count == 3) return 4614;
        if ((count >= 1 && !r.op1) || (count == 2 && !r.op2)) return 4622;
        host::set_be16(p, r.flags);
        p += 2;
        if (r.flags & PF_FPA) {
            host::set_be32(p, pcode_fpar(r));
            p += 4;
        }
        host::set_be32(p, r.expno);
        p += 4;
        int size = pcode_size(r);
        if (count >= 1 && !(p = put_operand(p, *r.op1, size))) return 4622;
        if (count == 2 && !(p = put_operand(p, *r.op2, size))) return 4622;
        break;
    }
    default:
        return 4622;
    }
    out.insert(out.end(), b, p);
    return 0;
}

void pcode_encode_raw(std::uint8_t opcode, std::uint16_t label, std::vector<std::uint8_t>& out) {
    const std::uint8_t b[3] = {opcode, static_cast<std::uint8_t>(label >> 8), static_cast<std::uint8_t>(label)};
    out.insert(out.end(), b, b + 3);
}

// ---------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------

long pcode_in_read_bytes(pcode_in& in, std::uint8_t* buffer, long n) {
    if (n <= 0) return n == 0 ? 0 : -1;
    if (in.pos >= in.size) return 0;
    if (in.size - in.pos < static_cast<std::size_t>(n)) {
        in.pos = in.size;
        return -1;
    }
    for (long i = 0; i < n; ++i) buffer[i] = in.data[in.pos + static_cast<std::size_t>(i)];
    in.pos += static_cast<std::size_t>(n);
    in.consumed += static_cast<std::uint64_t>(n);
    return n;
}

namespace {

// The bytes of a source not yet taken that lie in memory: the rest of a
// memory source, or the section reader's buffered window (empty when the
// reader has none).
struct in_span {
    const std::uint8_t* next = nullptr;
    std::size_t size = 0;
};

in_span span_of(const pcode_in& in) {
    in_span s;
    if (!in.fp) {
        if (in.pos < in.size) {
            s.next = in.data + in.pos;
            s.size = in.size - in.pos;
        }
    } else if (static_cast<unsigned>(in.section) < static_cast<unsigned>(cm_section_count)) {
        const cm_section_window& w = cm_section_windows[in.section];
        if (w.fp == in.fp && w.next) {
            s.next = w.next;
            s.size = static_cast<std::size_t>(w.limit - w.next);
        }
    }
    return s;
}

// Takes n bytes of the span from the source.
void skip_span(pcode_in& in, std::size_t n) {
    if (!in.fp) in.pos += n;
    else cm_section_windows[in.section].next += n;
    in.consumed += n;
}

// Fields in order from `size` bytes at p. A field that is not all there
// comes back null, and the reader then stands at its end, past the bytes:
// `at` is always how far the record reaches so far.
struct field_reader {
    const std::uint8_t* p;
    std::size_t size;
    std::size_t at = 0;
    const std::uint8_t* field(std::size_t n) {
        at += n;
        return at <= size ? p + (at - n) : nullptr;
    }
};

pcode_read_status decode_operand(field_reader& in, ea_rec& e, std::uint16_t flags, int cpu_class) {
    e = ea_rec();
    const std::uint8_t* head = in.field(1);
    if (!head) return prs_short;
    int mode = head[0] >> 4;
    e.mode = static_cast<std::uint8_t>(mode << 4);
    e.misc = static_cast<std::uint16_t>((flags & PF_SIZE) << 1);
    if (flags & PF_VOL) e.misc |= VMISC;
    const std::uint8_t* b;
    switch (mode) {
    case ea_reg:
    case ea_ind:
    case ea_predec:
    case ea_postinc:
    case ea_ctrl:
        if (!(b = in.field(1))) return prs_short;
        e.reg = b[0];
        return prs_ok;
    case ea_memind:
        if (!(b = in.field(2))) return prs_short;
        e.misc |= LMISC;
        e.label = host::get_be16(b);
        return prs_ok;
    case ea_pcrel:
        if (!(b = in.field(1))) return prs_short;
        e.misc |= CMISC;
        e.value = static_cast<std::int8_t>(b[0]);
        return prs_ok;
    case ea_reglist:
        if (!(b = in.field(1))) return prs_short;
        e.misc |= CMISC;
        e.value = b[0];
        return prs_ok;
    case ea_imm:
    case ea_abs:
    case ea_disp:
        break;
    default:
        return prs_bad_mode;
    }
    if (!(b = in.field(1))) return prs_short;
    e.misc |= heads.misc_low[head[0] & 0x0F] | heads.misc_high[b[0] >> 4];
    if (mode == ea_disp) {
        // The file keeps the base register's number; the CPU class says
        // whether the builder had made it a 16-bit or a 32-bit code.
        e.reg = static_cast<std::uint8_t>(b[0] & 0x0F);
        if (cpu_class == 0) e.reg |= 0x20;
        else if (cpu_class > 0) e.reg |= 0x80;
    }
    if (e.misc & REPMISC) {
        if (!(b = in.field(2))) return prs_short;
        e.regvar = host::get_be16(b);
    }
    bool has_label = e.misc & LMISC;
    if (has_label) {
        if (!(b = in.field(2))) return prs_short;
        e.label = host::get_be16(b);
    }
    if (e.misc & CMISC) {
        int size = (flags & PF_SIZE) >> 4;
        if (!has_label && mode == ea_imm && size == 0) {
            if (!(b = in.field(1))) return prs_short;
            e.value = static_cast<std::int8_t>(b[0]);
        } else if (!has_label && mode == ea_imm && size == 1) {
            if (!(b = in.field(2))) return prs_short;
            e.value = static_cast<std::int16_t>(host::get_be16(b));
        } else {
            if (!(b = in.field(4))) return prs_short;
            e.value = static_cast<std::int32_t>(host::get_be32(b));
        }
    }
    return prs_ok;
}

// A target instruction's fields after its opcode.
pcode_read_status decode_instruction(field_reader& in, pcode_rec& r, ea_rec& o1, ea_rec& o2, int cpu_class) {
    const std::uint8_t* b;
    if (!(b = in.field(2))) return prs_short;
    r.flags = host::get_be16(b);
    int count = pcode_count(r);
    if (count == 3) return prs_bad_count;
    if (r.flags & PF_FPA) {
        if (!(b = in.field(4))) return prs_short;
        pcode_set_fpar(r, host::get_be32(b));
    }
    if (!(b = in.field(4))) return prs_short;
    r.expno = host::get_be32(b);
    ea_rec* const operands[2] = {&o1, &o2};
    for (int i = 0; i < count; ++i) {
        pcode_read_status s = decode_operand(in, *operands[i], r.flags, cpu_class);
        if (s != prs_ok) return s;
        (i == 0 ? r.op1 : r.op2) = operands[i];
    }
    return prs_ok;
}

// The record decoder: a record's fields after its opcode, checked in the
// order they come. A fault is found at the field that shows it, so a
// record cut short there reads as cut short, and one cut later reads as
// the fault.
pcode_read_status decode_body(field_reader& in, std::uint8_t opcode, pcode_rec& r, ea_rec& o1, ea_rec& o2,
                              int cpu_class) {
    r = pcode_rec();
    r.opcode = opcode;
    const std::uint8_t form = op_table[opcode].form;
    // Target instructions, most of a stream, first.
    if (form == form_instruction && opcode <= 0x7F) return decode_instruction(in, r, o1, o2, cpu_class);
    const std::uint8_t* b;
    switch (opcode) {
    case op_import:
    case op_export:
        if (!(b = in.field(2))) return prs_short;
        r.label = host::get_be16(b);
        return prs_ok;
    case op_data:
    case op_datab:
    case op_res:
    case op_sdata:
    case op_sdataz:
    case op_ctbl:
    case op_lctbl:
        return prs_data;
    default:
        break;
    }
    switch (form) {
    case form_opcode:
        return prs_ok;
    case form_branch:
        if (!(b = in.field(7))) return prs_short;
        r.kind = b[0];
        r.label = host::get_be16(b + 1);
        r.expno = host::get_be32(b + 3);
        return prs_ok;
    case form_label:
    case form_section:
        if (!(b = in.field(3))) return prs_short;
        r.kind = b[0];
        r.label = host::get_be16(b + 1);
        return prs_ok;
    case form_line:
        if (!(b = in.field(9))) return prs_short;
        r.kind = host::get_be16(b);
        r.label = host::get_be16(b + 2);
        r.value = host::get_be32(b + 4);
        r.flags = b[8];
        return prs_ok;
    case form_bbsr:
        if (!(b = in.field(7))) return prs_short;
        o1 = ea_rec();
        o1.mode = ea_abs << 4;
        o1.misc = LMISC;
        o1.label = host::get_be16(b);
        r.op1 = &o1;
        r.expno = host::get_be32(b + 2);
        if (b[6]) r.flags |= PF_ST0;
        return prs_ok;
    default:   // NOP, which is never in a stream, and codes of no form
        return prs_bad_opcode;
    }
}

// Reads a record; its opcode is given, or with -1 is the record's first
// byte. The record is decoded where its bytes lie, in the reader's window
// or in memory, and taken in one step. When it runs on past them (at the
// window's end, or cut short), its bytes are gathered here, as far as the
// decoder has reached each time, and it is decoded again until it is whole
// or the source ends.
pcode_read_status read_record(pcode_in& in, int opcode, pcode_rec& r, ea_rec& o1, ea_rec& o2, int cpu_class) {
    in_span span = span_of(in);
    std::size_t lead = 0;
    if (opcode < 0) {
        if (span.size) {
            opcode = span.next[0];
            lead = 1;
        } else {
            // No bytes at hand: the opcode comes through the reader, which
            // tells the stream's end from a failure, and the rest is
            // gathered.
            std::uint8_t b[1];
            long got = pcode_in_read(in, b, 1);
            if (got <= 0) {
                r = pcode_rec();
                return got == 0 ? prs_end : prs_short;
            }
            opcode = b[0];
        }
    }
    std::uint8_t gathered[record_max];
    bool gathering = false;
    for (;;) {
        field_reader fields{span.next, span.size, lead};
        pcode_read_status s = decode_body(fields, static_cast<std::uint8_t>(opcode), r, o1, o2, cpu_class);
        if (s != prs_short) {
            if (!gathering) skip_span(in, fields.at);
            return s;
        }
        const std::size_t have = gathering ? span.size : 0;
        if (fields.at > sizeof gathered ||
            !pcode_in_take(in, gathered + have, static_cast<long>(fields.at - have)))
            return prs_short;
        span.next = gathered;
        span.size = fields.at;
        gathering = true;
    }
}

} // namespace

pcode_read_status pcode_read(pcode_in& in, pcode_rec& r, ea_rec& o1, ea_rec& o2, int cpu_class) {
    return read_record(in, -1, r, o1, o2, cpu_class);
}

pcode_read_status pcode_read_body(pcode_in& in, std::uint8_t opcode, pcode_rec& r, ea_rec& o1, ea_rec& o2,
                                  int cpu_class) {
    return read_record(in, opcode, r, o1, o2, cpu_class);
}
