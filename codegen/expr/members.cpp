// Member accesses: a structure member is its structure's operand moved on
// by the member's offset; a bit-field member names its container the same
// way and, where its value is used, reads the field out of it - in line
// with shifts and masks, or through the run-time routines.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

namespace {

// Moves the operand of a record on by a member offset.
void add_member_offset(code_info* ci, std::int32_t offset) {
    if (offset == 0) return;
    switch (ci->mode) {
    case ea_ind:
        ci->mode = ea_disp;
        ci->misc |= CMISC;
        ci->cnst = offset;
        break;
    case ea_abs: case ea_disp:
        ci->misc |= CMISC;
        ci->cnst += offset;
        break;
    case ci_mode_spilled:
        ci->coddisp += offset;
        break;
    default:
        break;
    }
}

// The member's record from its structure's: the operand moved on, volatile
// marked, and read when nobody uses it.
void member_operand(cg_node* node, code_info* ci, code_info* xc) {
    ci_copy_ea(xc, ci);
    ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
    add_member_offset(ci, static_cast<std::int32_t>(node->nofst));
    if (ci->codflg & VOLA) ci->misc |= VMISC;
}

// ---------------------------------------------------------------------
// Bit fields
// ---------------------------------------------------------------------

struct field_shape {
    bool word;          // a 16-bit container
    bool is_signed;
    int off;            // nboff: from the container's top bit
    int size;           // nbsiz
    int shift;          // right shift that brings the field to bit 0
    std::uint32_t mask; // the field's bits in the container
};

field_shape shape_of(cg_run& run, const cg_node* node) {
    field_shape f{};
    f.word = type_class(run, node) > 1;
    f.is_signed = !(node->ntype & 0x04);
    f.off = node->nboff;
    f.size = node->nbsiz;
    const int width = f.word ? 16 : 8;
    f.shift = width - f.size - f.off;
    if (f.size <= 0 || f.size > width || f.shift < 0) cg_error(run, 4609);
    f.mask = ((1u << f.size) - 1u) << f.shift;
    return f;
}

// The father reads the field in place of its value only as the target of
// a compound assignment or an increment; there the container's registers
// stay for the store.
bool keeps_container(cg_node* node) {
    cg_node* f = cg_father(node);
    if (!f || cg_child(f) != node) return false;
    const std::uint8_t c = cg_code(f);
    return (ex_is_assign_op(c) && c != N_ASSIGN) || ex_is_incdec(c);
}

// Whether the field's value is read where it stands.
bool value_used(cg_node* node) {
    cg_node* f = cg_father(node);
    if (!f) return true;
    const std::uint8_t c = cg_code(f);
    if (c == N_ASSIGN) return cg_child(f) != node;
    return true;
}

// The field's registers after its value was read.
void release_container(cg_run& run, cg_node* node) {
    if (!keeps_container(node)) free_node_regs(run, cg_child(node), 0);
}

// A byte of the container: `low` names the byte at address + 1 of a word.
ea_rec* container_byte(cg_run& run, cg_node* node, bool low) {
    return eval_ea(run, node, 0, static_cast<std::uint16_t>(low ? 0x102 : 0x101));
}

std::uint8_t part(std::uint8_t p, std::uint8_t reg) { return static_cast<std::uint8_t>(p | (reg & 0x0F)); }

void emit_imm(cg_run& run, std::uint8_t opcode, int size, std::int32_t value, std::uint8_t reg) {
    ex_emit(run, opcode, size, ex_imm(run, value), ex_reg(run, reg));
}

// The value left in the record: the register, or for a test only the Z
// flag (the register is released at once).
void field_result(cg_run& run, code_info* ci, std::uint8_t reg, bool zflag) {
    ci_set_ea(ci, R_RTEMP, zflag, ea_reg, 0, reg, 0, 0);
    if (ci->context == FLOW_CONTEXT) {
        FRE_REG(run, reg);
        ci->misc |= NORESMISC;
        ci->codflg |= ZBIT;
    }
}

// A wider field tested in FLOW_CONTEXT: the byte or word that holds it,
// masked.
void flow_read(cg_run& run, cg_node* node, const field_shape& f) {
    code_info* ci = ci_of(node);
    const int cls = run.cpu_class;
    if (!f.word || f.off + f.size <= 8 || f.off >= 8) {
        const bool low = f.word && f.off >= 8;
        std::uint32_t mask = f.mask;
        if (f.word) mask = low ? (mask & 0xFF) : (mask >> 8);
        ea_rec* from = container_byte(run, node, low);
        release_container(run, node);
        std::uint8_t r = GET_REG(run, RG_CHA, nullptr);
        ex_emit(run, op_mov, 0, from, ex_reg(run, r));
        if (mask != 0xFF) emit_imm(run, op_and, 0, static_cast<std::int32_t>(mask), r);
        field_result(run, ci, r, 1);
        return;
    }
    ea_rec* from = eval_ea(run, node, 0, 1);
    release_container(run, node);
    std::uint8_t r = GET_REG(run, RG_INT | RG_LOW, nullptr);
    ex_emit(run, op_mov, 1, from, ex_reg(run, r));
    if (cls == 0) {
        emit_imm(run, op_and, 0, static_cast<std::int32_t>(f.mask >> 8), part(RP_H, r));
        emit_imm(run, op_and, 0, static_cast<std::int32_t>(f.mask & 0xFF), part(RP_L, r));
        ex_emit(run, op_mov, 1, ex_reg(run, r), ex_reg(run, r));
    } else {
        emit_imm(run, op_and, 1, static_cast<std::int32_t>(f.mask), r);
    }
    field_result(run, ci, r, 1);
}

// Where the inline read works: what is loaded and where the work is done.
enum class load_form { none, byte, high_byte, low_byte, word_low, word_high };

load_form inline_form(const cg_run& run, const field_shape& f) {
    const bool wide_cls = run.cpu_class != 0;
    const int s = f.shift;
    if (!f.word) return (f.is_signed ? s == 0 : s < 4) ? load_form::byte : load_form::none;
    if (f.size <= 8 && f.off + f.size <= 8)
        return (f.is_signed ? f.size == 8 : s - 8 < 3) ? load_form::high_byte : load_form::none;
    if (f.size <= 8 && f.off >= 8)
        return (f.is_signed ? f.size == 8 : s < 3) ? load_form::low_byte : load_form::none;
    if (f.size <= 8) {
        if (f.is_signed) return load_form::none;
        if (s == 7 && wide_cls) return load_form::word_low;
        return (f.off < 8 && s < (wide_cls ? 3 : 2)) ? load_form::word_low : load_form::none;
    }
    return (f.is_signed ? s == 0 : s < (wide_cls ? 4 : 2)) ? load_form::word_high : load_form::none;
}

// The inline read of a field's value.
void inline_read(cg_run& run, cg_node* node, const field_shape& f, load_form form) {
    code_info* ci = ci_of(node);
    const int cls = run.cpu_class;
    int s = f.shift;
    std::uint32_t mask = f.mask;
    std::uint8_t r;         // the result register (RnL for a byte, Rn for a word)
    std::uint8_t work;      // the part the mask and sign work on
    bool fill_high = false; // RnH still to be made from RnL

    if (form == load_form::byte) {
        ea_rec* from = eval_ea(run, node, 0, 1);
        release_container(run, node);
        r = GET_REG(run, RG_CHA, node);
        ex_emit(run, op_mov, 0, from, ex_reg(run, r));
        for (int i = 0; i < s; ++i) ex_emit(run, op_shlr, 0, ex_reg(run, r), nullptr);
        work = r;
    } else if (form == load_form::high_byte || form == load_form::low_byte) {
        const bool low = form == load_form::low_byte;
        ea_rec* from = container_byte(run, node, low);
        release_container(run, node);
        r = GET_REG(run, RG_INT | RG_LOW, node);
        work = part(RP_L, r);
        ex_emit(run, op_mov, 0, from, ex_reg(run, work));
        if (!low) {
            s -= 8;
            mask >>= 8;
        }
        for (int i = 0; i < s; ++i) ex_emit(run, op_shlr, 0, ex_reg(run, work), nullptr);
        fill_high = true;
    } else {
        ea_rec* from = eval_ea(run, node, 0, 1);
        release_container(run, node);
        r = GET_REG(run, RG_INT | RG_LOW, node);
        ex_emit(run, op_mov, 1, from, ex_reg(run, r));
        if (s == 7) {
            ex_emit(run, op_shll, 1, ex_reg(run, r), nullptr);
            ex_emit(run, op_mov, 0, ex_reg(run, part(RP_H, r)), ex_reg(run, part(RP_L, r)));
        } else {
            for (int i = 0; i < s; ++i) {
                if (cls == 0) {
                    ex_emit(run, op_shlr, 0, ex_reg(run, part(RP_H, r)), nullptr);
                    ex_emit(run, op_rotxr, 0, ex_reg(run, part(RP_L, r)), nullptr);
                } else {
                    ex_emit(run, op_shlr, 1, ex_reg(run, r), nullptr);
                }
            }
        }
        if (form == load_form::word_low) {
            work = part(RP_L, r);
            fill_high = true;
        } else {
            work = part(RP_H, r);
            mask >>= 8;
        }
    }

    // The field now ends at bit 0: keep its bits, then copy its sign bit
    // over the rest.
    const std::uint32_t field_bits = (mask >> s) & 0xFF;
    const int top = form == load_form::word_high ? f.size - 9 : f.size - 1;
    if (field_bits != 0xFF) {
        emit_imm(run, op_and, 0, static_cast<std::int32_t>(field_bits), work);
        if (f.is_signed) {
            out_code(run, oc_flush);
            std::uint16_t skip = slabel_new(run);
            emit_imm(run, op_btst, 0, top, work);
            stm_branch_out(run, cc_beq, skip);
            emit_imm(run, op_or, 0, static_cast<std::int32_t>(~field_bits & 0xFF), work);
            stm_label_out(run, lk_short, skip);
        }
    }
    if (fill_high && type_class(run, node) > 1) {
        const std::uint8_t high = part(RP_H, r);
        if (f.is_signed) {
            if (cls == 0) {
                emit_imm(run, op_bld, 0, 7, work);
                ex_emit(run, op_subx, 0, ex_reg(run, high), ex_reg(run, high));
            } else {
                ex_emit(run, op_exts, 1, ex_reg(run, part(RP_R, r)), nullptr);
            }
        } else if (cls == 0) {
            emit_imm(run, op_mov, 0, 0, high);
        } else {
            ex_emit(run, op_extu, 1, ex_reg(run, part(RP_R, r)), nullptr);
        }
    }
    const std::uint8_t result = type_class(run, node) > 1 ? part(RP_R, r) : r;
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, result, 0, 0);
}

// The read through $BFSC/$BFUC (byte container) or $BFSI/$BFUI (word):
// the container's value in R0L or R0, offset and width in R1.
void routine_read(cg_run& run, cg_node* node, const field_shape& f) {
    code_info* ci = ci_of(node);
    const std::uint8_t r0 = f.word ? RP_R : RP_L;
    // The container's address registers are released before R0 is taken
    // (R0 may be one of them); the load still reads them. Released after,
    // they would free R0 again under the loaded value.
    release_container(run, node);
    load_to_reg(run, node, r0, keeps_container(node) ? 0 : 1);
    GET_KNRG(run, RP_R | 1);
    emit_imm(run, op_mov, 1, f.off * 256 + f.size, RP_R | 1);
    const std::uint16_t routine = f.word ? (f.is_signed ? rt_bfsi : rt_bfui) : (f.is_signed ? rt_bfsc : rt_bfuc);
    ex_emit(run, op_jsr, 0, rt_ea(run, routine), nullptr);
    FRE_REG(run, RP_R | 1);
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r0, 0, 0);
}

// The target of a one-bit store: a container the bit instructions cannot
// reach is addressed through a register, on the byte that holds the bit.
void bit_target(cg_run& run, cg_node* node, code_info* ci) {
    const bool word = type_class(run, node) > 1;
    int nboff = node->nboff;
    if (bf_bit_direct(run, word ? 1 : 0, nboff, node)) return;
    if (word && node->nboff > 7) {
        add_member_offset(ci, 1);
        node->nboff = static_cast<std::uint8_t>(node->nboff - 8);
    }
    const std::uint16_t vol = ci->misc & VMISC;
    const std::uint8_t r = reg_for_node(run, node, 0, RG_POI, 1);
    ci_set_ea(ci, R_EA, 0, ea_ind, vol, r, 0, 0);
}

// BNOT of each bit of a field that lies in the byte at its container's
// address, from bit 7 - offset down.
void cmpl_field_in_place(cg_run& run, cg_node* field) {
    for (int i = 0; i < field->nbsiz; ++i)
        ex_emit(run, op_bnot, 0, ex_imm(run, 7 - field->nboff - i), eval_ea(run, field, 0, 1));
}

} // namespace

void gen_qualify(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);
    gen_exp(run, x);
    member_operand(node, ci, xc);
    if (cg_array_type(node->ntype)) ci->kind = R_LV;
    if ((ci->misc & VMISC) && ci->context == NO_CONTEXT) vol_touch(run, node);
}

void gen_bqualify(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    code_info* xc = ci_of(x);
    if (!xc) cg_error(run, 4643);
    if (ci->context == LOCATION_CONTEXT) node_pre_reg(run, -1, x, RP_ER | 1);
    gen_exp(run, x);
    member_operand(node, ci, xc);

    // A complement the optimizer wants in place: bit by bit in memory
    // when the field's byte can be reached so, else in a register.
    cg_node* f = cg_father(node);
    if (f && cg_code(f) == N_CMPL && (f->nrflg & 0x08)) {
        if (bf_cmpl_in_place(run, node)) {
            cmpl_field_in_place(run, node);
            return;
        }
        f->nrflg &= static_cast<std::uint8_t>(~0x08);
    }

    // A one-bit operation takes the container as it stands.
    if (node->nbitv & 1) {
        cg_node* g = f;
        if (g && cg_code(g) == N_CMPL && (g->nbitv & 1)) g = cg_father(g);
        if (g && (g->nbitv & 1)) {
            const std::uint8_t c = cg_code(g);
            if (c == N_ASSIGN || c == X_B_AND || c == X_B_XOR || c == X_B_OR || c == X_A_AND || c == X_A_XOR ||
                c == X_A_OR) {
                if (f == g && cg_child(g) == node && c != X_B_AND && c != X_B_XOR && c != X_B_OR)
                    bit_target(run, node, ci);
                return;
            }
        }
    }
    if (!value_used(node)) return;
    if (node->nbsiz == 1) bf_read_bit(run, node);
    else bf_read(run, node);
}

void bf_read_bit(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    const field_shape f = shape_of(run, node);
    const bool flow = ci->context == FLOW_CONTEXT;

    // For a value: the register that receives it, cleared first for an
    // unsigned field (before the bit is loaded: SUB clears the carry).
    std::uint8_t r = 0;
    if (!flow) {
        r = GET_REG(run, static_cast<std::uint16_t>(RG_RST | (f.word ? RG_LOW : 0)), node);
        if (!f.is_signed) ex_emit(run, op_sub, reg_class(run, node), ex_reg(run, r), ex_reg(run, r));
    }
    const std::uint8_t op = flow ? op_btst : op_bld;

    int nboff = f.off;
    if (const std::uint16_t byte = bf_bit_direct(run, f.word ? 1 : 0, nboff, node)) {
        // The bit instruction reaches the field's byte where it lies.
        ex_emit(run, op, 0, ex_imm(run, 7 - nboff), eval_ea(run, node, 0, byte));
        release_container(run, node);
    } else {
        // The byte that holds the bit into a register first: in a word
        // container RnH for the first byte, RnL for the second.
        const bool low = f.word && f.off >= 8;
        ea_rec* from = container_byte(run, node, low);
        release_container(run, node);
        const std::uint16_t half = f.word ? (low ? RG_LOW : RG_HIG) : 0;
        const std::uint8_t b = GET_REG(run, static_cast<std::uint16_t>(RG_CHA | half), nullptr);
        ex_emit(run, op_mov, 0, from, ex_reg(run, b));
        emit_imm(run, op, 0, f.word ? (15 - f.off) % 8 : 7 - f.off, b);
        FRE_REG(run, b);
    }
    if (flow) {
        ci->misc |= NORESMISC;
        ci->codflg |= ZBIT;
        return;
    }
    bf_bit_value(run, node, r, 1);
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

void bf_read(cg_run& run, cg_node* node) {
    const field_shape f = shape_of(run, node);
    if (ci_of(node)->context == FLOW_CONTEXT) {
        flow_read(run, node, f);
        return;
    }
    const load_form form = inline_form(run, f);
    if (form == load_form::none) routine_read(run, node, f);
    else inline_read(run, node, f, form);
}

void bf_field_operand(cg_node* field) { member_operand(field, ci_of(field), ci_of(cg_child(field))); }
