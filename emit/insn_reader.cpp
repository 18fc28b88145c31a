// The instruction reader: each record of the pseudo-code stream is read
// with the pseudo-code codec's record reader and its operands are turned
// into the output pass's form, with the register parts checked. Then the
// frame-move rule of MOV, the resolution of frame offsets into the current
// function's frame, and the check that the registers an instruction uses
// are saved by its function.
#include "emit/emit.h"

namespace emit {

namespace {

// Register parts of a reg_code (its high nibble).
constexpr int part_low = 0x0, part_high = 0x1, part_word = 0x2, part_upper = 0x4, part_long = 0x8;

bool extended(const em_run& r) { return r.ctl && r.ctl->CPU >= 2; }

bool multiply_divide(std::uint8_t opcode) { return opcode >= 0x50 && opcode <= 0x53; }

// The machine field of a register operand (mode 0) for the size; -1 when
// the part does not fit the size. `destination`: the operand is the
// instruction's second.
int register_field(const em_run& r, std::uint8_t reg, int size, std::uint8_t opcode, bool destination) {
    int part = reg >> 4;
    int n = reg & 7;
    if ((reg & 0x08) != 0) return -1;
    switch (size) {
    case 0:
        // A byte multiply or divide writes the whole word register Rn that
        // holds the byte named as its destination (RnL included).
        if (destination && multiply_divide(opcode) && (part == part_low || part == part_high)) return n;
        if (part == part_low) return n | 8;
        if (part == part_high) return n;
        // The destination of a byte multiply or divide is a word register.
        if (part == part_word && multiply_divide(opcode)) return n;
        return -1;
    case 1:
        if (part == part_word) return n;
        if (part == part_upper && extended(r)) return n | 8;
        if (part == part_long && multiply_divide(opcode) && extended(r)) return n;
        return -1;
    case 2:
        return part == part_long && extended(r) ? n : -1;
    default:
        return -1;
    }
}

// The field of an address register (modes 1 to 3): a 32-bit register on
// the extended CPU codes, a 16-bit one on the base codes.
int address_field(const em_run& r, std::uint8_t reg) {
    int part = reg >> 4;
    if ((reg & 0x08) != 0) return -1;
    if (extended(r)) return part == part_long ? (reg & 7) : -1;
    return part == part_word ? (reg & 7) : -1;
}

std::uint8_t operand_flags(const ea_rec& e) {
    std::uint8_t f = 0;
    if (e.misc & CMISC) f |= opf_value;
    if (e.misc & LMISC) f |= opf_label;
    if (e.misc & SMISC) f |= opf_abs8;
    if (e.misc & UMISC) f |= opf_frame;
    if (e.misc & OFFMISC) f |= opf_param;
    if (e.misc & ESZMISC) f |= opf_abs16;
    if (e.misc & HIGHMISC) f |= opf_high;
    return f;
}

// Reads the next record of the stream into a slot; false at its end.
bool read_next(em_run& r, em_insn& slot) {
    std::uint8_t opcode = 0;
    if (em_read(r, em_row_pcode, &opcode, 1) == 0) return false;
    em_read_insn(r, slot, opcode);
    return true;
}

bool is_register(const em_operand& o) { return em_mode_of(o) == ea_reg; }

bool pair_flagged(const em_insn& i) { return (i.mode & 0xC0) != 0; }

// A MOV that starts a frame-address pair: one marked <uad> (mode bit 0x40)
// with a frame operand as its source, or a volatile one (mode bit 0x80,
// which takes the place of <uad> inside a short-branch span or on a
// volatile access) whose source is a frame offset as an immediate. A
// volatile MOV that reads a frame slot (a volatile local, or a local read
// inside a short-branch span) is an ordinary move whose displacement is
// resolved like any other.
bool pair_start(const em_insn& i) {
    const em_operand& src = i.op[0];
    if (!(src.flags & opf_frame)) return false;
    if (i.mode & 0x40) return true;
    return (i.mode & 0x80) != 0 && em_mode_of(src) == ea_imm;
}

}  // namespace

em_function& em_function_of(em_run& r, std::uint16_t label) {
    em_symbol& s = em_find_label(r, label);
    if (s.funcnum < 0 || static_cast<std::size_t>(s.funcnum) >= r.functions.size()) em_fatal(r, 4684);
    return r.functions[static_cast<std::size_t>(s.funcnum)];
}

namespace {

// One operand; `destination` for the instruction's second.
void read_operand(em_run& r, em_operand& out, const ea_rec& in, const em_insn& insn, bool destination) {
    out = em_operand();
    int mode = ea_mode_of(in);
    int size = em_size_of(insn);
    int field = 0;
    switch (mode) {
    case ea_reg:
        field = register_field(r, in.reg, size, insn.opcode, destination);
        if (field < 0) em_fatal(r, 4774);
        break;
    case ea_ind:
    case ea_predec:
    case ea_postinc:
        field = address_field(r, in.reg);
        if (field < 0) em_fatal(r, 4774);
        break;
    case ea_imm:
    case ea_abs:
        out.flags = operand_flags(in);
        out.label = in.label;
        out.value = in.value;
        break;
    case ea_disp:
        field = in.reg & 7;
        out.flags = operand_flags(in);
        out.label = in.label;
        out.value = in.value;
        break;
    case ea_memind:
        out.flags = opf_label;
        out.label = in.label;
        break;
    case ea_pcrel:
        out.flags = opf_value;
        out.value = in.value;
        break;
    case ea_reglist:
        out.flags = static_cast<std::uint8_t>(in.value);
        break;
    case ea_ctrl:
        field = in.reg & 0x0F;
        break;
    default:
        em_fatal(r, 4774);
    }
    out.mode = static_cast<std::uint8_t>(mode << 4 | field);
}

}  // namespace

void em_read_operand(em_run& r, em_operand& out, const ea_rec& in, const em_insn& insn) {
    read_operand(r, out, in, insn, false);
}

void em_read_insn(em_run& r, em_insn& insn, std::uint8_t opcode) {
    insn = em_insn();
    insn.opcode = opcode;
    em_file_row& f = r.files[em_row_pcode];
    pcode_in in = pcode_in_section(1, f.fp);
    ea_rec o1, o2;
    pcode_rec rec;
    pcode_read_status st = pcode_read_body(in, opcode, rec, o1, o2, -1);
    switch (st) {
    case prs_ok: break;
    case prs_data: insn.body_pending = true; return;
    case prs_bad_mode: em_fatal(r, 4774); break;
    case prs_bad_count: em_fatal(r, 4773); break;
    case prs_bad_opcode: return;   // the row's handler decides
    default: em_fatal(r, 4713); break;
    }
    insn.rec = rec;
    insn.rec.op1 = nullptr;
    insn.rec.op2 = nullptr;
    // BBSR's target label travels in the record's label word.
    if (opcode == op_bbsr) insn.rec.label = o1.label;
    if (opcode >= 0x80 && opcode != op_nop) return;
    int count = pcode_count(rec);
    insn.mode = static_cast<std::uint8_t>(count | (pcode_size(rec) << 2));
    if (rec.flags & PF_FPA) insn.mode |= 0x20;
    if (rec.flags & PF_UAD) insn.mode |= 0x40;
    if (rec.flags & PF_VOL) insn.mode |= 0x80;
    insn.param = pcode_fpar(rec);
    insn.expno = rec.expno;
    if (count >= 1) read_operand(r, insn.op[0], o1, insn, false);
    if (count == 2) read_operand(r, insn.op[1], o2, insn, true);
}

int em_value_width(std::int32_t value) {
    if (value >= -128 && value <= 127) return 1;
    if (value >= -32768 && value <= 32767) return 2;
    return 3;
}

namespace {

int save_size(std::uint8_t entry) { return (entry & 0x20) ? 4 : 2; }

int save_sum(const std::vector<std::uint8_t>& list) {
    int s = 0;
    for (std::uint8_t e : list) s += save_size(e);
    return s;
}

bool all_long(const std::vector<std::uint8_t>& list) {
    for (std::uint8_t e : list)
        if (!(e & 0x20)) return false;
    return true;
}

bool has_register(const std::vector<std::uint8_t>& list, int n) {
    for (std::uint8_t e : list)
        if ((e & 0x07) == n) return true;
    return false;
}

// Save amount of the base and V20X codes.
int save_amount_low(em_run& r, std::uint16_t w) {
    int cpu = r.ctl->CPU;
    bool spd = r.ctl->SPD & 1;
    bool frm = r.ctl->FRM != 0;
    std::vector<std::uint8_t> list;
    int n = em_reglist(cpu, w, list) & 0x0F;
    int s = 0;
    if (cpu >= 2) {
        if (n == 0) s = 0;
        else if (n == 1) s = save_size(list[0]);
        else if (n == 2 && !(list[0] & 0x20) && !(list[1] & 0x20)) s = 4;
        else if (spd) s = save_sum(list);
        else s = frm ? (r.ctl->OPT == 1 ? 20 : 16) : 20;
    } else if (n <= 2) {
        s = 2 * n;
    } else if (cpu == 0) {
        // Saved one by one with SPD bit 0, else by the save routine.
        s = spd ? 2 * n : frm ? 10 : 12;
    } else {
        s = spd ? 2 * n : frm ? (r.ctl->OPT == 1 ? 10 : 8) : 10;
    }
    static const std::uint16_t beside0[] = {0x0001};
    static const std::uint16_t beside1[] = {0x0002, 0x0001};
    static const std::uint16_t beside23[] = {0x0200, 0x0002, 0x0100, 0x0001};
    if (cpu == 0) {
        for (std::uint16_t b : beside0) s += (w & b) ? 2 : 0;
    } else if (cpu == 1) {
        for (std::uint16_t b : beside1) s += (w & b) ? 2 : 0;
    } else {
        for (std::uint16_t b : beside23) s += (w & b) ? 2 : 0;
    }
    return s;
}

// Save amount of the V480 and V400 codes: registers 0-3, 4-6 and MAC.
int save_amount_high(em_run& r, std::uint16_t w) {
    int cpu = r.ctl->CPU;
    bool spd = r.ctl->SPD & 1;
    std::vector<std::uint8_t> low, high;
    int c = em_reglist(cpu, static_cast<std::uint16_t>(w & 0x0F0F), low) & 0x0F;
    int d = em_reglist(cpu, static_cast<std::uint16_t>(w & 0x7070), high) & 0x0F;
    int t = 0;
    if (c == 1) {
        t = save_size(low[0]);
    } else if (c == 2) {
        int a = low[0] & 7, b = low[1] & 7;
        // Two entries not both long are pushed one by one at their sizes.
        if (!all_long(low)) t = save_sum(low);
        else if ((a == 0 && b == 1) || (a == 2 && b == 3)) t = 8;
        else if (b == 3) t = spd ? 8 : 16;
        else t = 12;
    } else if (c == 3) {
        if (has_register(low, 0) && has_register(low, 1) && has_register(low, 2)) t = 12;
        else if (!all_long(low)) t = spd ? save_sum(low) : 16;
        else t = 16;
    } else if (c >= 4) {
        t = 16;
    }
    if (d == 1) t += save_size(high[0]);
    else if (d == 2) {
        int a = high[0] & 7, b = high[1] & 7;
        if (!all_long(high)) t += save_sum(high);
        else if (a == 4 && b == 5) t += 8;
        else t += 12;
    } else if (d >= 3) {
        t += 12;
    }
    // The MACH/MACL save exists on the codes with a multiply-accumulator.
    if ((w & 0x0080) && (cpu == 4 || cpu == 5)) t += 8;
    return t;
}

}  // namespace

std::int32_t em_frame_offset(em_run& r, std::int32_t offset, std::uint16_t function_label, bool parameter) {
    em_function& fn = em_function_of(r, function_label);
    std::uint16_t w = fn.reglist;
    std::int32_t saved = r.ctl->CPU <= 3 ? save_amount_low(r, w) : save_amount_high(r, w);
    std::uint32_t u = static_cast<std::uint32_t>(offset);
    if (r.ctl->FRM != 0) {
        if (parameter) return offset;
        return static_cast<std::int32_t>(u - static_cast<std::uint32_t>(saved));
    }
    u += static_cast<std::uint32_t>(fn.ctmpsz);
    if (parameter) u += static_cast<std::uint32_t>(saved);
    return static_cast<std::int32_t>(u);
}

void em_frame_move(em_run& r) {
    em_insn& i = r.out.insn;
    if (i.opcode != op_mov || em_count_of(i) != 2) return;
    em_operand& src = i.op[0];
    em_operand& dst = i.op[1];
    if (pair_start(i)) {
        if (em_mode_of(src) != ea_imm || !is_register(dst)) em_fatal(r, 4791);
        em_insn& next = r.out.ahead;
        bool more = read_next(r, next);
        if (more) r.out.redispatch = next.body_pending || (next.opcode >= 0x80 && next.opcode != op_nop) ? 2 : 1;
        std::int32_t d = em_frame_offset(r, src.value, r.out.function_label, src.flags & opf_param);
        if (d != 0) return;
        if (!more || next.opcode != op_add || !pair_flagged(next)) {
            // Offset 0: the register is cleared.
            i.opcode = op_sub;
            src = dst;
            return;
        }
        if (em_count_of(next) != 2 || !is_register(next.op[0]) || !is_register(next.op[1])) em_fatal(r, 4793);
        if (next.op[1].mode != dst.mode) em_fatal(r, 4795);
        src = next.op[0];
        r.out.redispatch = 0;
        return;
    }
    em_operand* o = nullptr;
    if (em_mode_of(src) == ea_disp && (src.flags & opf_frame)) o = &src;
    else if (em_mode_of(dst) == ea_disp && (dst.flags & opf_frame)) o = &dst;
    if (!o) return;
    std::int32_t d = em_frame_offset(r, o->value, r.out.function_label, o->flags & opf_param);
    if (d == 0) {
        o->mode = static_cast<std::uint8_t>(ea_ind << 4 | em_field_of(*o));
        o->flags = 0;
        o->label = 0;
        o->value = 0;
        return;
    }
    int cpu = r.ctl->CPU;
    if ((cpu == 3 || cpu == 5 || cpu == 7) && em_value_width(d) <= 2) o->flags |= opf_abs16;
}

void em_check_saved_regs(em_run& r) {
    const em_insn& i = r.out.insn;
    if (i.opcode > 0x80 || em_count_of(i) == 0 || r.out.function_label == 0) return;
    if (r.out.checked_label != r.out.function_label || !r.out.checked_function) {
        r.out.checked_function = &em_function_of(r, r.out.function_label);
        r.out.checked_label = r.out.function_label;
    }
    const em_function& fn = *r.out.checked_function;
    if (fn.f_flg & 0x04) return;
    int highest = r.ctl->OPT == 1 ? 6 : 5;
    for (int k = 0; k < em_count_of(i); ++k) {
        const em_operand& o = i.op[k];
        int mode = em_mode_of(o);
        if (mode > ea_postinc && mode != ea_disp) continue;
        int n = em_field_of(o) & 7;
        if (n < 2 || n > highest) continue;
        if (!(fn.reglist & (1u << n)) && !(fn.reglist & (0x100u << n))) em_fatal(r, 4954);
    }
}

}  // namespace emit
