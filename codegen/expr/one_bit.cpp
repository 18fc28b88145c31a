// One-bit fields in the carry flag: expressions made only of one-bit
// fields and the bitwise operators, and their assignment, are done with
// the bit-load, bit-logic and bit-store instructions instead of masks. A
// field's bit is addressed in memory where the bit instructions reach its
// byte (@Rn, or an absolute address in their range), else in a register
// copy of its container; an intermediate one-bit value sits in bit 0 of a
// register.
#include "codegen/expr/expr.h"

namespace {


bool word_container(const cg_node* field) { return (field->ntype & 0xF8) != 0x00; }
bool unsigned_type(const cg_node* n) { return (n->ntype & 0x04) != 0; }

// The inverting form of a bit instruction (BILD for BLD, ...).
std::uint8_t inverted(std::uint8_t op) {
    switch (op) {
    case op_bld: return op_bild;
    case op_band: return op_biand;
    case op_bor: return op_bior;
    case op_bxor: return op_bixor;
    case op_bst: return op_bist;
    default: return op;
    }
}

std::uint8_t logic_op(std::uint8_t code) {
    switch (code) {
    case X_B_AND: case X_A_AND: return op_band;
    case X_B_OR: case X_A_OR: return op_bor;
    default: return op_bxor;
    }
}

bool compound(std::uint8_t code) { return code == X_A_AND || code == X_A_XOR || code == X_A_OR; }

// A one-bit operand: the field itself, or the operand of a CMPL over it
// (`inv` set).
cg_node* bit_operand(cg_node* n, bool& inv) {
    inv = cg_code(n) == N_CMPL;
    return inv ? cg_child(n) : n;
}

bool word_sized(cg_run& run, const cg_node* n) { return reg_class(run, n) >= 1; }

// A fresh register for a one-bit value of the node.
std::uint8_t bit_register(cg_run& run, const cg_node* n) {
    return GET_REG(run, word_sized(run, n) ? (RG_RST | RG_LOW | RG_INT) : (RG_RST | RG_CHA), nullptr);
}

} // namespace

std::uint16_t bf_bit_direct(cg_run& run, int container_kind, int& nboff, cg_node* field) {
    const code_info* fc = ci_of(field);
    if (fc->mode == ea_ind) return container_kind == 0 || nboff <= 7 ? 1 : 0;
    if (fc->mode != ea_abs) return 0;
    const bool second = container_kind != 0 && nboff > 7;
    const std::int32_t address = fc->cnst + (second ? 1 : 0);
    const bool reach = run.cpu_class == 3 || run.cpu_class == 4 ||
                       (abs_area_test(run, static_cast<std::uint16_t>(fc->misc | (second ? CMISC : 0)), fc->label,
                                      address) & 0x0001);
    if (!reach) return 0;
    if (!second) return 1;
    nboff -= 8;
    return 0x102;
}

int bf_cmpl_in_place(cg_run& run, cg_node* field) {
    const code_info* fc = ci_of(field);
    const bool word = word_container(field);
    const int nboff = field->nboff, nbsiz = field->nbsiz;
    if (word ? nboff + nbsiz > 8 : nbsiz > 7) return 0;
    if (fc->mode == ea_ind) return 1;
    if (fc->mode != ea_abs) return 0;
    const std::uint16_t area = abs_area_test(run, fc->misc, fc->label, fc->cnst);
    if (!word && (area & 0x0001)) return 1;
    if (run.cpu_class != 3 && run.cpu_class != 4) return 0;
    const int limit = (word ? 4 : 3) + ((area & 0x0400) ? 1 : 0);
    return nbsiz <= limit ? 1 : 0;
}

void bf_bit_op(cg_run& run, std::uint8_t opcode, cg_node* field, int free_regs) {
    code_info* fc = ci_of(field);
    if (ci_address_saved(fc)) BACK_DB(run, field, 0);
    if (fc->mode == ea_reg) {
        // A one-bit value held in a register: its bit 0.
        const std::uint8_t r = (fc->reg & 0xF0) == RP_H ? fc->reg : ex_reg_part(RP_L, ex_reg_number(fc->reg));
        ex_emit(run, opcode, 0, ex_imm(run, 0), ex_reg(run, r));
    } else {
        int nboff = field->nboff;
        const int kind = word_container(field) ? 1 : 0;
        if (const std::uint16_t at = bf_bit_direct(run, kind, nboff, field)) {
            const int bit = 7 - nboff;
            ex_emit(run, opcode, 0, ex_imm(run, bit), eval_ea(run, field, 0, at));
        } else {
            // A register copy of the container; the bit in its byte.
            const std::uint8_t r = GET_REG(run, kind ? (RG_INT | RG_LOW) : RG_CHA, nullptr);
            ex_emit(run, op_mov, kind, eval_ea(run, field, 0, 1), ex_reg(run, r));
            const int n = ex_reg_number(r);
            std::uint8_t byte = r;
            int bit = 7 - nboff;
            if (kind) {
                byte = nboff <= 7 ? ex_reg_part(RP_H, n) : ex_reg_part(RP_L, n);
                bit = nboff <= 7 ? 7 - nboff : 15 - nboff;
            }
            ex_emit(run, opcode, 0, ex_imm(run, bit), ex_reg(run, byte));
            FRE_REG(run, r);
        }
    }
    if (free_regs == 1) free_node_regs(run, field, 0);
}

void bf_bit_value(cg_run& run, cg_node* node, std::uint8_t reg, int clear) {
    const int n = ex_reg_number(reg);
    const bool word = word_sized(run, node);
    const std::uint8_t low = word ? ex_reg_part(RP_L, n) : reg;
    if (unsigned_type(node)) {
        ex_emit(run, op_bst, 0, ex_imm(run, 0), ex_reg(run, low));
        if (clear == 1) {
            ex_emit(run, op_and, 0, ex_imm(run, 1), ex_reg(run, low));
            if (word) ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
        }
        return;
    }
    ex_emit(run, op_subx, 0, ex_reg(run, low), ex_reg(run, low));
    if (!word) return;
    if (run.cpu_class == 0) {
        ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, low));
        ex_emit(run, op_subx, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        ex_emit(run, op_exts, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
    }
}

void bf_bitop_bit(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    const std::uint8_t code = cg_code(node);
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);

    // What the father wants: the carry (a one-bit assignment), bit 0 of a
    // register (another one-bit node), or the full value.
    enum { want_none, want_carry, want_bit, want_value } want = want_value;
    if (ci->context == NO_CONTEXT) {
        want = want_none;
    } else if (cg_node* f = cg_father(node)) {
        if (cg_code(f) == N_CMPL && cg_father(f)) f = cg_father(f);
        if (f->nbitv & 1) want = cg_code(f) == N_ASSIGN ? want_carry : want_bit;
    }

    bool inv_x = false, inv_y = false;
    cg_node* fx = bit_operand(x, inv_x);
    cg_node* fy = bit_operand(y, inv_y);
    const bool store = compound(code);
    bf_bit_op(run, inv_x ? op_bild : op_bld, fx, store ? 0 : 1);
    const std::uint8_t op = logic_op(code);
    bf_bit_op(run, inv_y ? inverted(op) : op, fy, 1);
    if (store) bf_bit_op(run, op_bst, fx, 1);

    if (want == want_none || want == want_carry) return;
    const std::uint8_t r = bit_register(run, node);
    if (want == want_bit) {
        const std::uint8_t low = word_sized(run, node) ? ex_reg_part(RP_L, ex_reg_number(r)) : r;
        ex_emit(run, op_bst, 0, ex_imm(run, 0), ex_reg(run, low));
    } else {
        bf_bit_value(run, node, r, 1);
    }
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

void bf_assign_bit(cg_run& run, cg_node* assign) {
    code_info* ci = ci_of(assign);
    cg_node* dest = cg_child(assign);
    cg_node* source = cg_next(dest);
    bool inv = false;
    cg_node* s = bit_operand(source, inv);
    // A field source is loaded into the carry here; any other source (a
    // one-bit operation) has left its bit there.
    if (cg_code(s) == N_B_QUALIF) bf_bit_op(run, op_bld, s, 1);
    bf_bit_op(run, inv ? op_bist : op_bst, dest, 1);

    cg_node* f = cg_father(assign);
    const bool carry_result = ci->context == NO_CONTEXT || (f && cg_code(f) == N_ASSIGN && (f->nbitv & 1));
    // BIST stored the inverse of the carry: the value is the stored bit.
    if (inv && ci->context != NO_CONTEXT) ex_emit(run, op_xorc, 0, ex_imm(run, 1), mk_ea(run, ea_ctrl, 0, 0, 0, 0));
    if (carry_result) return;
    const std::uint8_t r = bit_register(run, assign);
    bf_bit_value(run, assign, r, 1);
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}
