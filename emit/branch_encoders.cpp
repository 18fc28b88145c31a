// The rows that transfer control or stop the processor: Bcc and BSR with an
// 8-bit displacement and their 16-bit forms, JMP and JSR, TRAPA, the rows
// without operands, and the two rows whose branch form the branch-size
// selection chose (BRANCH and BBSR). These two read their size from the
// branch-size store and hand an instruction of the chosen form to the rows
// above, one listing and text line per instruction.
#include "emit/emit.h"

namespace emit {

namespace {

constexpr std::uint8_t row_bsr = 0x55, row_jmp = 0x59, row_jsr = 0x5D;

// Rows of the inverse condition, for the branch over a jump; condition 0
// (BRA) has none: it becomes the jump itself.
constexpr std::uint8_t inverse_row[16] = {row_jmp, 0x41, 0x43, 0x42, 0x45, 0x44, 0x47, 0x46,
                                          0x49, 0x48, 0x4B, 0x4A, 0x4D, 0x4C, 0x4F, 0x4E};
static_assert(inverse_row[6] == 0x47 && inverse_row[7] == 0x46, "BNE and BEQ are each other's inverse");

bool object(const em_run& r) { return r.ctl && r.ctl->COD == 1; }

// Runs a row's handler on an instruction of one operand made here.
void run_row(em_run& r, std::uint8_t opcode, const em_operand& op) { em_run_insn(r, opcode, 0, 1, &op); }

em_operand pc_relative(std::uint16_t label, std::int32_t value) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(ea_pcrel << 4);
    o.flags = label ? opf_label : opf_value;
    o.label = label;
    o.value = value;
    return o;
}

em_operand absolute(std::uint16_t label) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(ea_abs << 4);
    o.flags = opf_label;
    o.label = label;
    return o;
}

// A displacement form chosen by the branch-size store must reach its target:
// a label of the current section within the form's range, measured from
// the end of the form (length bytes from here). Anything else means the
// store and the output disagree: 4781.
void check_reach(em_run& r, std::uint16_t label, int length) {
    if (!object(r)) return;
    em_symbol& s = em_find_label(r, label);
    if (s.type < 1 || s.type > 5 || s.secno != r.cur_section || r.cur_area != 0) em_fatal(r, 4781);
    std::int64_t d = static_cast<std::int64_t>(s.offset) - (static_cast<std::int64_t>(em_location(r)) + length);
    bool fits = length == 2 ? d >= -128 && d <= 127 : d >= -32768 && d <= 32767;
    if (!fits) em_fatal(r, 4781);
}

// The 16-bit form of a Bcc or BSR row to a label, as its own instruction.
void branch16_to(em_run& r, std::uint8_t row, std::uint16_t label) {
    em_insn& i = r.out.insn;
    i = em_insn();
    i.opcode = row;
    i.mode = 1;
    i.op[0] = pc_relative(label, 0);
    r.noted_location = em_location(r);
    em_enc_branch16(r, row);
}

}  // namespace

void em_h_branch8(em_run& r, int argument) {
    em_h_begin(r, argument);
    const em_insn& i = r.out.insn;
    if (em_count_of(i) < 1 || em_mode_of(i.op[0]) != ea_pcrel) em_fatal(r, 4743);
    em_put_code(r, r.out.table[i.opcode].tmpl[0], 1);
    em_h_mnemonic(r, -1);
    em_opnd_disp8(r, i.op[0]);
    em_h_end(r);
}

void em_enc_branch16(em_run& r, int row) {
    r.out.handler_opcode = row;
    em_list_location(r, r.noted_location);
    const em_insn& i = r.out.insn;
    if (em_count_of(i) < 1 || em_mode_of(i.op[0]) != ea_pcrel) em_fatal(r, 4942);
    const em_table_row& t = r.out.table[static_cast<std::uint8_t>(row)];
    std::uint32_t head = row == row_bsr ? 0x5C00u : 0x5800u | static_cast<std::uint32_t>(t.tmpl[1] & 0xF0);
    em_put_code(r, head, 2);
    int text = em_text_row(r);
    em_text_put(r, text, t.mnemonic, 1);
    em_opnd_disp16(r, i.op[0]);
    em_h_end(r);
}

void em_h_jump(em_run& r, int argument) {
    em_h_begin(r, argument);
    em_insn& i = r.out.insn;
    if (em_count_of(i) != 1) em_fatal(r, 4717);
    bool call = i.opcode == row_jsr;
    const em_operand& o = i.op[0];
    int text = em_text_row(r);
    switch (em_mode_of(o)) {
    case ea_ind: {
        std::uint8_t first = call ? 0x5D : 0x59;
        r.out.table[i.opcode].tmpl[0] = first;
        em_put_code(r, static_cast<std::uint32_t>(first) << 8 | static_cast<std::uint32_t>(em_field_of(o) << 4), 2);
        em_h_mnemonic(r, -1);
        em_text_put(r, text, "@", 2);
        em_text_reg(r, text, em_field_of(o), em_base_group(r) ? 1 : 2);
        break;
    }
    case ea_abs: {
        std::uint8_t first = call ? 0x5E : 0x5A;
        r.out.table[i.opcode].tmpl[0] = first;
        em_h_mnemonic(r, -1);
        if (em_advanced(r)) {
            em_put_code(r, first, 1);
            em_opnd_abs24_32(r, o, 24);
        } else {
            em_put_code(r, static_cast<std::uint32_t>(first) << 8, 2);
            em_opnd_abs16(r, o);
        }
        break;
    }
    case ea_memind: {
        std::uint8_t first = call ? 0x5F : 0x5B;
        r.out.table[i.opcode].tmpl[0] = first;
        em_put_code(r, first, 1);
        em_h_mnemonic(r, -1);
        em_opnd_indirect8(r, o);
        break;
    }
    default:
        em_fatal(r, 4718);
    }
    em_h_end(r);
}

void em_h_trapa(em_run& r, int argument) {
    em_h_begin(r, argument);
    if (!em_row_available(r, 0x7A)) em_fatal(r, 4678);
    const em_insn& i = r.out.insn;
    const em_operand& o = i.op[0];
    if (em_count_of(i) != 1 || em_mode_of(o) != ea_imm || !(o.flags & opf_value) || (o.flags & (opf_label | opf_frame)))
        em_fatal(r, 4940);
    if (o.value < 0 || o.value > 3) em_fatal(r, 4941);
    em_put_code(r, 0x5700u | static_cast<std::uint32_t>(o.value << 4), 2);
    em_h_mnemonic(r, -1);
    em_text_imm(r, em_text_row(r), o.value);
    em_h_end(r);
}

void em_h_plain(em_run& r, int argument) {
    em_h_begin(r, argument);
    std::uint8_t opcode = r.out.insn.opcode;
    if (!em_row_available(r, opcode)) em_fatal(r, 4678);
    const em_table_row& t = r.out.table[opcode];
    em_put_code(r, static_cast<std::uint32_t>(t.tmpl[0]) << 8 | t.tmpl[1], 2);
    em_h_mnemonic(r, -1);
    em_h_end(r);
}

void em_h_branch(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    const pcode_rec& rec = r.out.insn.rec;
    std::uint16_t condition = rec.kind;
    std::uint16_t label = rec.label;
    if (condition > 15) em_fatal(r, 4772);
    int size = em_bsize_get(r);
    std::uint8_t row = static_cast<std::uint8_t>(0x40 + condition);
    if (size == 0) {
        check_reach(r, label, 2);
        run_row(r, row, pc_relative(label, 0));
        return;
    }
    if (condition == 0) {
        run_row(r, row_jmp, absolute(label));
        return;
    }
    if (condition == 1) {
        // A branch that is never taken stays one: BRN to the next
        // instruction, then NOP, with no reference to the label.
        run_row(r, row, pc_relative(0, 0));
        em_run_insn(r, op_nop, 0, 0);
        return;
    }
    if (size == 1 && !em_base_group(r)) {
        check_reach(r, label, 4);
        branch16_to(r, row, label);
        return;
    }
    run_row(r, inverse_row[condition], pc_relative(0, 4));
    run_row(r, row_jmp, absolute(label));
}

void em_h_bbsr(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    std::uint16_t label = r.out.insn.rec.label;
    int size = em_bsize_get(r);
    if (size == 0) {
        check_reach(r, label, 2);
        run_row(r, row_bsr, pc_relative(label, 0));
    } else if (size == 1 && !em_base_group(r)) {
        check_reach(r, label, 4);
        branch16_to(r, row_bsr, label);
    } else {
        run_row(r, row_jsr, absolute(label));
    }
}

}  // namespace emit
