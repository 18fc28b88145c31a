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

bool writable_mode(int mode) { return mode <= ea_pcrel || mode == ea_reglist || mode == ea_ctrl; }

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

} // namespace

int ea_encode(const ea_rec& e, int size, std::vector<std::uint8_t>& out) {
    int mode = ea_mode_of(e);
    if (!writable_mode(mode)) return 4622;
    switch (mode) {
    case ea_reg:
    case ea_ind:
    case ea_predec:
    case ea_postinc:
        host::put_u8(out, mode << 4);
        host::put_u8(out, e.reg);
        return 0;
    case ea_memind:
        host::put_u8(out, 0x60);
        host::put_be16(out, e.label);
        return 0;
    case ea_pcrel:
        host::put_u8(out, 0x80);
        host::put_u8(out, static_cast<std::uint32_t>(e.value));
        return 0;
    case ea_reglist:
        host::put_u8(out, 0xA0);
        host::put_u8(out, static_cast<std::uint32_t>(e.value));
        return 0;
    case ea_ctrl:
        host::put_u8(out, 0xB0);
        host::put_u8(out, e.reg);
        return 0;
    default:
        break;
    }
    // Modes 4, 5 and 7. An operand with neither label nor constant is
    // written as the constant 0, so that every reader finds its length.
    std::uint16_t misc = e.misc;
    std::int32_t value = e.value;
    if (!(misc & (LMISC | CMISC))) {
        misc |= CMISC;
        value = 0;
    }
    std::uint8_t head[2] = {static_cast<std::uint8_t>(mode << 4), 0};
    for (const misc_place& p : misc_places)
        if (misc & p.misc) head[p.byte] |= p.bit;
    if (mode == ea_disp) head[1] |= e.reg & 0x0F;
    host::put_u8(out, head[0]);
    host::put_u8(out, head[1]);
    if (misc & REPMISC) host::put_be16(out, e.regvar);
    if ((misc & LMISC) && (misc & CMISC)) {
        host::put_be16(out, e.label);
        host::put_be32(out, static_cast<std::uint32_t>(value));
    } else if (misc & LMISC) {
        host::put_be16(out, e.label);
    } else if (mode == ea_imm && size == 0) {
        host::put_u8(out, static_cast<std::uint32_t>(value));
    } else if (mode == ea_imm && size == 1) {
        host::put_be16(out, static_cast<std::uint32_t>(value));
    } else {
        host::put_be32(out, static_cast<std::uint32_t>(value));
    }
    return 0;
}

int pcode_encode(const pcode_rec& r, std::vector<std::uint8_t>& out) {
    switch (op_table[r.opcode].form) {
    case form_opcode:
        host::put_u8(out, r.opcode);
        return 0;
    case form_branch:
        host::put_u8(out, r.opcode);
        host::put_u8(out, r.kind);
        host::put_be16(out, r.label);
        host::put_be32(out, r.expno);
        return 0;
    case form_line:
        host::put_u8(out, r.opcode);
        host::put_be16(out, r.kind);
        host::put_be16(out, r.label);
        host::put_be32(out, r.value);
        host::put_u8(out, r.flags);
        return 0;
    case form_label:
    case form_section:
        host::put_u8(out, r.opcode);
        host::put_u8(out, r.kind);
        host::put_be16(out, r.label);
        return 0;
    case form_bbsr:
        if (!r.op1) return 4622;
        host::put_u8(out, r.opcode);
        host::put_be16(out, r.op1->label);
        host::put_be32(out, r.expno);
        host::put_u8(out, (r.flags & PF_ST0) ? 1 : 0);
        return 0;
    case form_instruction: {
        int count = pcode_count(r);
        if (count == 3) return 4614;
        if ((count >= 1 && !r.op1) || (count == 2 && !r.op2)) return 4622;
        std::size_t start = out.size();
        host::put_u8(out, r.opcode);
        host::put_be16(out, r.flags);
        if (r.flags & PF_FPA) host::put_be32(out, pcode_fpar(r));
        host::put_be32(out, r.expno);
        int size = pcode_size(r);
        int rc = 0;
        if (count >= 1) rc = ea_encode(*r.op1, size, out);
        if (rc == 0 && count == 2) rc = ea_encode(*r.op2, size, out);
        if (rc != 0) out.resize(start);
        return rc;
    }
    default:
        return 4622;
    }
}

void pcode_encode_raw(std::uint8_t opcode, std::uint16_t label, std::vector<std::uint8_t>& out) {
    host::put_u8(out, opcode);
    host::put_be16(out, label);
}

// ---------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------

pcode_in pcode_in_bytes(const std::uint8_t* data, std::size_t size) {
    pcode_in in;
    in.data = data;
    in.size = data ? size : 0;
    return in;
}

pcode_in pcode_in_section(int section, std::FILE* fp) {
    pcode_in in;
    in.fp = fp;
    in.section = section;
    return in;
}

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

pcode_read_status read_operand(pcode_in& in, ea_rec& e, const pcode_rec& r, int cpu_class) {
    e = ea_rec();
    std::uint8_t b[6];
    if (!pcode_in_take(in, b, 1)) return prs_short;
    int mode = b[0] >> 4;
    e.mode = static_cast<std::uint8_t>(mode << 4);
    e.misc = static_cast<std::uint16_t>((r.flags & PF_SIZE) << 1);
    if (r.flags & PF_VOL) e.misc |= VMISC;
    int size = pcode_size(r);
    switch (mode) {
    case ea_reg:
    case ea_ind:
    case ea_predec:
    case ea_postinc:
    case ea_ctrl:
        if (!pcode_in_take(in, b, 1)) return prs_short;
        e.reg = b[0];
        return prs_ok;
    case ea_memind:
        if (!pcode_in_take(in, b, 2)) return prs_short;
        e.misc |= LMISC;
        e.label = host::get_be16(b);
        return prs_ok;
    case ea_pcrel:
    case ea_reglist:
        if (!pcode_in_take(in, b + 1, 1)) return prs_short;
        e.misc |= CMISC;
        e.value = static_cast<std::int8_t>(b[1]);
        if (mode == ea_reglist) e.value = b[1];
        return prs_ok;
    case ea_imm:
    case ea_abs:
    case ea_disp:
        break;
    default:
        return prs_bad_mode;
    }
    if (!pcode_in_take(in, b + 1, 1)) return prs_short;
    for (const misc_place& p : misc_places)
        if (b[p.byte] & p.bit) e.misc |= p.misc;
    if (mode == ea_disp) {
        // The file keeps the base register's number; the CPU class says
        // whether the builder had made it a 16-bit or a 32-bit code.
        e.reg = static_cast<std::uint8_t>(b[1] & 0x0F);
        if (cpu_class == 0) e.reg |= 0x20;
        else if (cpu_class > 0) e.reg |= 0x80;
    }
    if (e.misc & REPMISC) {
        if (!pcode_in_take(in, b, 2)) return prs_short;
        e.regvar = host::get_be16(b);
    }
    bool has_label = e.misc & LMISC;
    bool has_const = e.misc & CMISC;
    if (has_label) {
        if (!pcode_in_take(in, b, 2)) return prs_short;
        e.label = host::get_be16(b);
    }
    if (has_const) {
        if (!has_label && mode == ea_imm && size == 0) {
            if (!pcode_in_take(in, b, 1)) return prs_short;
            e.value = static_cast<std::int8_t>(b[0]);
        } else if (!has_label && mode == ea_imm && size == 1) {
            if (!pcode_in_take(in, b, 2)) return prs_short;
            e.value = static_cast<std::int16_t>(host::get_be16(b));
        } else {
            if (!pcode_in_take(in, b, 4)) return prs_short;
            e.value = static_cast<std::int32_t>(host::get_be32(b));
        }
    }
    return prs_ok;
}

} // namespace

pcode_read_status pcode_read(pcode_in& in, pcode_rec& r, ea_rec& o1, ea_rec& o2, int cpu_class) {
    std::uint8_t b[1];
    long got = pcode_in_read(in, b, 1);
    if (got == 0) {
        r = pcode_rec();
        return prs_end;
    }
    if (got < 0) {
        r = pcode_rec();
        return prs_short;
    }
    return pcode_read_body(in, b[0], r, o1, o2, cpu_class);
}

pcode_read_status pcode_read_body(pcode_in& in, std::uint8_t opcode, pcode_rec& r, ea_rec& o1, ea_rec& o2,
                                  int cpu_class) {
    r = pcode_rec();
    std::uint8_t b[12];
    r.opcode = opcode;
    switch (r.opcode) {
    case op_import:
    case op_export:
        if (!pcode_in_take(in, b, 2)) return prs_short;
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
    switch (op_table[r.opcode].form) {
    case form_opcode:
        return prs_ok;
    case form_branch:
        if (!pcode_in_take(in, b, 7)) return prs_short;
        r.kind = b[0];
        r.label = host::get_be16(b + 1);
        r.expno = host::get_be32(b + 3);
        return prs_ok;
    case form_label:
    case form_section:
        if (!pcode_in_take(in, b, 3)) return prs_short;
        r.kind = b[0];
        r.label = host::get_be16(b + 1);
        return prs_ok;
    case form_line:
        if (!pcode_in_take(in, b, 9)) return prs_short;
        r.kind = host::get_be16(b);
        r.label = host::get_be16(b + 2);
        r.value = host::get_be32(b + 4);
        r.flags = b[8];
        return prs_ok;
    case form_bbsr:
        if (!pcode_in_take(in, b, 7)) return prs_short;
        o1 = ea_rec();
        o1.mode = ea_abs << 4;
        o1.misc = LMISC;
        o1.label = host::get_be16(b);
        r.op1 = &o1;
        r.expno = host::get_be32(b + 2);
        if (b[6]) r.flags |= PF_ST0;
        return prs_ok;
    case form_instruction: {
        if (r.opcode > 0x7F) return prs_bad_opcode;   // NOP is never in a stream
        if (!pcode_in_take(in, b, 2)) return prs_short;
        r.flags = host::get_be16(b);
        if (pcode_count(r) == 3) return prs_bad_count;
        if (r.flags & PF_FPA) {
            if (!pcode_in_take(in, b, 4)) return prs_short;
            pcode_set_fpar(r, host::get_be32(b));
        }
        if (!pcode_in_take(in, b, 4)) return prs_short;
        r.expno = host::get_be32(b);
        int count = pcode_count(r);
        if (count >= 1) {
            pcode_read_status s = read_operand(in, o1, r, cpu_class);
            if (s != prs_ok) return s;
            r.op1 = &o1;
        }
        if (count == 2) {
            pcode_read_status s = read_operand(in, o2, r, cpu_class);
            if (s != prs_ok) return s;
            r.op2 = &o2;
        }
        return prs_ok;
    }
    default:
        return prs_bad_opcode;
    }
}
