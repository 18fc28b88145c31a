// The operand-form encoders that every instruction family shares: each
// checks its operand, puts the operand's field as code (with a fix-up item
// for a label) when an object module is written, and writes the operand's
// text. Also the code put itself and the fix-up expression of a label
// operand.
#include "emit/emit.h"

#include "host/bytes.h"

namespace emit {

namespace {

bool has_value(const em_operand& o) { return o.flags & opf_value; }
bool has_label(const em_operand& o) { return o.flags & opf_label; }
bool in_frame(const em_operand& o) { return o.flags & opf_frame; }
bool object(const em_run& r) { return r.ctl && r.ctl->COD == 1; }
int mod_of(const em_run& r) { return r.ctl && r.ctl->MOD >= 0 && r.ctl->MOD <= 4 ? r.ctl->MOD : 4; }

// Base address of the 8-bit absolute window and the top of the address
// space, by MOD.
constexpr std::uint32_t window8[5] = {0xFF00u, 0xFFF00u, 0xFFFF00u, 0xFFFFF00u, 0xFFFFFF00u};
constexpr std::uint32_t space_top[5] = {0xFFFFu, 0xFFFFFu, 0xFFFFFFu, 0xFFFFFFFu, 0xFFFFFFFFu};
// Shift of a 16-bit address's sign extension by MOD (MOD 1-3).
constexpr std::uint8_t extend_shift[5] = {0, 12, 8, 4, 0};

// The label and its addend: "name", "name+4", "name-2".
void text_label_addend(em_run& r, int row, const em_operand& o) {
    em_text_label(r, row, o.label, 2);
    em_text_addend(r, row, o.value, true);
}

// A label operand's field: the fix-up item first, then zero bytes.
void put_label_field(em_run& r, const em_operand& o, int bytes, int width, int type) {
    if (!object(r)) return;
    em_fixup_operand(r, o.label, o.value, em_location(r), width, type, &o);
    em_put_code(r, 0, bytes, true);
}

void put_field(em_run& r, std::uint32_t value, int bytes) {
    if (object(r)) em_put_code(r, value, bytes);
}

// A frame offset without a label, resolved, or the plain value.
std::int32_t resolved(em_run& r, const em_operand& o) {
    if (!in_frame(o)) return o.value;
    return em_frame_offset(r, o.value, r.out.function_label, o.flags & opf_param);
}

// An immediate label with its operator word: "#LOW(name)+4".
void text_operator(em_run& r, int row, const char* word, const em_operand& o) {
    em_text_put(r, row, word, 2);
    em_text_label(r, row, o.label, 2);
    em_text_put(r, row, ")", 2);
    em_text_addend(r, row, o.value, true);
}

// The postfix expression of a label operand's item, gathered before it is
// given to the item: at most a term, two masks, an addend and a window.
struct fixup_expr {
    std::uint8_t bytes[48];
    std::size_t n = 0;
    void byte(std::uint8_t v) { bytes[n++] = v; }
    void word(std::uint16_t v) {
        host::set_be16(bytes + n, v);
        n += 2;
    }
    // A constant of 4 bytes and the operator that applies it.
    void addend(std::uint32_t v, std::uint8_t op) {
        byte(0x03);
        byte(0x04);
        host::set_be32(bytes + n, v);
        n += 4;
        byte(op);
    }
    // An operator with its one-byte operand.
    void op3(std::uint8_t op, std::uint8_t v) {
        byte(op);
        byte(0x01);
        byte(v);
    }
};

void text_address_register(em_run& r, int row, const em_operand& o) {
    em_text_reg(r, row, em_field_of(o), em_base_group(r) ? 1 : 2);
}

}  // namespace

bool em_base_group(const em_run& r) { return !r.ctl || r.ctl->CPU <= 1; }

bool em_advanced(const em_run& r) { return r.ctl && (r.ctl->CPU == 3 || r.ctl->CPU == 5 || r.ctl->CPU == 7); }

std::uint32_t em_location(em_run& r) {
    if (r.cur_section < 0 || r.cur_area < 0) return 0;
    return em_size_get(r, r.cur_area, r.cur_section);
}

void em_put_code(em_run& r, std::uint32_t value, int n, bool relocatable) {
    if (!object(r)) return;
    switch (n) {
    case 1: em_data_byte(r, value, 0x1C); break;
    case 2: em_data_word(r, value, 0x1C); break;
    case 3: em_data_addr24(r, value, 0x1C); break;
    case 4: em_data_long(r, value, 0x1C); break;
    default: em_fatal(r, 4682);
    }
    em_size_advance(r, r.cur_area, r.cur_section, static_cast<std::uint32_t>(n));
    em_list_code(r, value, n, relocatable);
}

void em_fixup_operand(em_run& r, std::uint16_t label, std::int32_t value, std::uint32_t field, int width, int type,
                      const em_operand* operand) {
    if (label == 0) em_fatal(r, 4688);
    em_fixup_item(r, field, width, type);
    // The expression is gathered here and given to the item whole.
    fixup_expr e;
    // The label: a section term (with its offset), or an external one.
    em_symbol& s = em_find_label(r, label);
    if ((s.type >= 1 && s.type <= 5) || (s.type >= 7 && s.type <= 9)) {
        std::int32_t offset = s.offset;
        e.byte(0x00);
        e.word(static_cast<std::uint16_t>(em_label_object_section(r, s)));
        if (offset != 0) e.addend(static_cast<std::uint32_t>(offset), 0x20);
    } else {
        e.byte(0x02);
        e.word(em_import_number(r, label));
    }
    // The part of an immediate.
    if (type == em_fix_immediate && width == 8) {
        if (operand && (operand->flags & opf_high)) e.op3(0x25, 0x08);
        e.op3(0x27, 0x08);
    } else if (type == em_fix_immediate && width == 16 && !em_base_group(r)) {
        e.op3(0x27, 0x10);
    }
    // The addend follows the masking.
    if (value != 0) e.addend(static_cast<std::uint32_t>(value), 0x20);
    // Absolute windows: an 8-bit address is taken from its window's base; a
    // 16-bit one is sign-extended to the address width.
    int mod = mod_of(r);
    if (type == em_fix_absolute && width == 8) {
        e.addend(window8[mod], 0x21);
    } else if (type == em_fix_absolute && width == 16 && extend_shift[mod] != 0) {
        e.op3(0x26, extend_shift[mod]);
        e.op3(0x25, extend_shift[mod]);
    }
    em_fixup_put(r, e.bytes, e.n);
    em_fixup_put(r, nullptr, 0);
}

void em_opnd_disp8(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4766);
    if (in_frame(o)) em_fatal(r, 4780);
    std::int64_t d = o.value;
    bool checked = !has_label(o) || object(r);
    if (has_label(o) && object(r))
        d = static_cast<std::int64_t>(em_find_label(r, o.label).offset) + o.value -
            static_cast<std::int64_t>(em_location(r)) - 1;
    if (checked && (d < -128 || d > 127)) em_fatal(r, 4767);
    put_field(r, static_cast<std::uint32_t>(d), 1);
    int row = em_text_row(r);
    if (has_label(o)) {
        text_label_addend(r, row, o);
    } else {
        em_text_put(r, row, "$", 2);
        std::int32_t v = o.value + 2;
        if (v > 0) em_text_put(r, row, "+", 2);
        if (v != 0) em_text_dec(r, row, v, 2);
    }
    if (!em_base_group(r)) em_text_width(r, row, 1);
}

void em_opnd_disp16(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4936);
    if (in_frame(o)) em_fatal(r, 4937);
    std::int64_t d = o.value;
    if (has_label(o) && object(r))
        d = static_cast<std::int64_t>(em_find_label(r, o.label).offset) + o.value -
            static_cast<std::int64_t>(em_location(r)) - 2;
    if ((!has_label(o) || object(r)) && (d < -32768 || d > 32767)) em_fatal(r, object(r) ? 4935 : 4767);
    put_field(r, static_cast<std::uint32_t>(d), 2);
    int row = em_text_row(r);
    if (has_label(o)) {
        text_label_addend(r, row, o);
    } else {
        em_text_put(r, row, "$", 2);
        std::int32_t v = o.value + 4;
        if (v > 0) em_text_put(r, row, "+", 2);
        if (v != 0) em_text_dec(r, row, v, 2);
    }
    em_text_width(r, row, 2);
}

void em_opnd_indirect8(em_run& r, const em_operand& o) {
    if (!has_label(o)) em_fatal(r, 4769);
    em_operand plain = o;
    plain.value = 0;
    put_label_field(r, plain, 1, 8, em_fix_indirect);
    int row = em_text_row(r);
    em_text_put(r, row, "@@", 2);
    em_text_label(r, row, o.label, 2);
    em_text_width(r, row, 1);
}

void em_opnd_imm8(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4751);
    if (in_frame(o) && has_label(o)) em_fatal(r, 4796);
    std::int32_t v = resolved(r, o);
    if (!has_label(o) && em_value_width(v) != 1) em_fatal(r, in_frame(o) ? 3202 : 4695);
    int row = em_text_row(r);
    if (has_label(o)) {
        put_label_field(r, o, 1, 8, em_fix_immediate);
        text_operator(r, row, (o.flags & opf_high) ? "#HIGH(" : "#LOW(", o);
    } else {
        put_field(r, static_cast<std::uint32_t>(v), 1);
        em_text_imm(r, row, v);
    }
    em_text_width(r, row, 1);
}

void em_opnd_imm16(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4754);
    if (in_frame(o) && has_label(o)) em_fatal(r, 4797);
    std::int32_t v = resolved(r, o);
    if (!has_label(o) && em_value_width(v) > 2) em_fatal(r, in_frame(o) ? 3202 : 4696);
    int row = em_text_row(r);
    if (has_label(o)) {
        put_label_field(r, o, 2, 16, em_fix_immediate);
        if (em_base_group(r)) {
            em_text_put(r, row, "#", 2);
            text_label_addend(r, row, o);
        } else {
            text_operator(r, row, "#LWORD(", o);
        }
    } else {
        put_field(r, static_cast<std::uint32_t>(v), 2);
        em_text_imm(r, row, v);
    }
    em_text_width(r, row, 2);
}

void em_opnd_imm32(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4931);
    if (in_frame(o) && has_label(o)) em_fatal(r, 4799);
    std::int32_t v = resolved(r, o);
    int row = em_text_row(r);
    em_text_put(r, row, "#", 2);
    if (has_label(o)) {
        put_label_field(r, o, 4, 32, em_fix_immediate);
        text_label_addend(r, row, o);
    } else {
        put_field(r, static_cast<std::uint32_t>(v), 4);
        em_text_dec(r, row, v, 2);
    }
    em_text_width(r, row, 4);
}

void em_opnd_abs8(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4757);
    if (in_frame(o)) em_fatal(r, 4777);
    std::uint32_t a = static_cast<std::uint32_t>(o.value);
    std::uint32_t base = window8[mod_of(r)];
    if (!has_label(o) && (a < base || a - base > 0xFF)) em_fatal(r, 4785);
    int row = em_text_row(r);
    em_text_put(r, row, "@", 2);
    if (has_label(o)) {
        put_label_field(r, o, 1, 8, em_fix_absolute);
        text_label_addend(r, row, o);
    } else {
        put_field(r, a, 1);
        em_text_dec(r, row, o.value, 2);
    }
    em_text_width(r, row, 1);
}

void em_opnd_abs16(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4760);
    if (in_frame(o)) em_fatal(r, 4778);
    std::uint32_t a = static_cast<std::uint32_t>(o.value);
    std::uint32_t top = space_top[mod_of(r)];
    if (!has_label(o) && a > 0x7FFF && (a > top || a < top - 0x7FFF)) em_fatal(r, 4786);
    int row = em_text_row(r);
    em_text_put(r, row, "@", 2);
    if (has_label(o)) {
        put_label_field(r, o, 2, 16, em_fix_absolute);
        text_label_addend(r, row, o);
    } else {
        put_field(r, a, 2);
        em_text_dec(r, row, o.value, 2);
    }
    em_text_width(r, row, 2);
}

void em_opnd_abs24_32(em_run& r, const em_operand& o, int width) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4933);
    if (in_frame(o)) em_fatal(r, 4934);
    int bytes = width == 24 ? 3 : 4;
    // CPU code 3 keeps a 24-bit address behind a zero byte in a 4-byte field.
    bool narrow = bytes == 4 && r.ctl && r.ctl->CPU == 3;
    std::uint32_t a = static_cast<std::uint32_t>(o.value);
    // A 24-bit field (JMP, JSR) holds no address above H'FFFFFF: cut to
    // 24 bits it would reach another address.
    if (bytes == 3 && !has_label(o) && a > 0xFFFFFFu) em_fatal(r, 4786);
    if (narrow) a &= 0xFFFFFFu;
    int row = em_text_row(r);
    em_text_put(r, row, "@", 2);
    if (has_label(o)) {
        put_label_field(r, o, bytes, width, em_fix_absolute);
        text_label_addend(r, row, o);
    } else {
        put_field(r, a, bytes);
        // The 24-bit form names the address the field holds: H'FFFFE0 for
        // -32, which the assembler takes as an address of its space.
        if (narrow) em_text_dec(r, row, static_cast<std::int32_t>(a), 2);
        else em_text_dec(r, row, o.value, 2);
    }
    em_text_width(r, row, bytes == 3 || narrow ? 3 : 4);
}

void em_opnd_disp_reg16(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4763);
    if (in_frame(o) && has_label(o)) em_fatal(r, 4798);
    std::int32_t v = resolved(r, o);
    if (!has_label(o) && em_value_width(v) > 2) em_fatal(r, in_frame(o) ? 3202 : 4764);
    int row = em_text_row(r);
    em_text_put(r, row, "@(", 2);
    if (has_label(o)) {
        put_label_field(r, o, 2, 16, em_fix_displacement);
        text_label_addend(r, row, o);
    } else {
        put_field(r, static_cast<std::uint32_t>(v), 2);
        em_text_dec(r, row, v, 2);
    }
    em_text_width(r, row, 2);
    em_text_put(r, row, ",", 2);
    text_address_register(r, row, o);
    em_text_put(r, row, ")", 2);
}

void em_opnd_disp_reg32(em_run& r, const em_operand& o) {
    if (!has_value(o) && !has_label(o)) em_fatal(r, 4930);
    if (in_frame(o) && has_label(o)) em_fatal(r, 4932);
    std::int32_t v = resolved(r, o);
    bool narrow = r.ctl && r.ctl->CPU == 3;
    int row = em_text_row(r);
    em_text_put(r, row, "@(", 2);
    if (has_label(o)) {
        put_label_field(r, o, 4, 32, em_fix_displacement);
        text_label_addend(r, row, o);
    } else {
        std::uint32_t field = static_cast<std::uint32_t>(v);
        if (narrow) field &= 0xFFFFFFu;
        put_field(r, field, 4);
        em_text_dec(r, row, v, 2);
    }
    em_text_width(r, row, narrow ? 3 : 4);
    em_text_put(r, row, ",", 2);
    text_address_register(r, row, o);
    em_text_put(r, row, ")", 2);
}

int em_opnd_bitno(em_run& r, const em_operand& o) {
    if (!has_value(o)) em_fatal(r, 4747);
    if (has_label(o) || in_frame(o)) em_fatal(r, 4748);
    if (o.value < 0 || o.value > 7) em_fatal(r, 4750);
    em_text_imm(r, em_text_row(r), o.value);
    return o.value;
}

}  // namespace emit
