// The logical operators && and ||. The first operand branches to the
// operator's false exit (&&) or true exit (||); the second decides the
// rest. When scratch registers hold values of an enclosing operation, the
// second operand's paths first meet at one label where the register
// tables are restored as they were before it (and values it pushed out to
// stack temporaries come back), and the outcome travels in a register.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

namespace {


// Some scratch register holds a value of an enclosing operation.
bool live_registers(const cg_run& run) { return run.rm.t.head >= 0; }

void set_exits(cg_node* n, std::uint16_t t, std::uint16_t f) {
    code_info* ci = ci_of(n);
    ci->codtrlb = t;
    ci->codfalb = f;
}

void label(cg_run& run, std::uint16_t l) {
    stm_label_out(run, l >= slabel_first ? lk_short : lk_inner, l);
}

void branch(cg_run& run, std::uint16_t condition, std::uint16_t l) {
    if (l) stm_branch_out(run, condition, l);
}

// After the second operand: the node's result gets the constant 0 or 1,
// as a byte (size 0) or a word (1), in its register r, or where it was
// moved out of r meanwhile (pushed to a stack temporary). `part` is the
// part of r that the constant is written to. No MOV writes a constant to
// memory: the constant reaches the temporary through a work register.
void result_constant(cg_run& run, cg_node* node, std::uint8_t r, std::uint8_t part, int size, int value) {
    code_info* ci = ci_of(node);
    if (ci->kind == R_RTEMP && ci->mode == ea_reg && ci->reg == r) {
        const int part_size = (part & 0xF0) <= RP_H ? 0 : 1;
        if (value == 0) ex_emit(run, op_sub, part_size, ex_reg(run, part), ex_reg(run, part));
        else ex_emit(run, op_mov, part_size, ex_imm(run, value), ex_reg(run, part));
        return;
    }
    const std::uint8_t w = GET_REG(run, size == 0 ? RG_CHA : RG_INT, nullptr);
    ex_emit(run, op_mov, size, ex_imm(run, value), ex_reg(run, w));
    ex_emit(run, op_mov, size, ex_reg(run, w), eval_ea(run, node, 0, 1));
    FRE_REG(run, w);
}

// The second operand between a save and a restore of the register tables,
// after which values it pushed out come back into their registers.
void with_saved_tables(cg_run& run, cg_node* y) {
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    gen_exp(run, y);
    free_node_regs(run, y, 0);
    SET_REGTB(run, 1, saved);
    REC_REG(run);
}

// FLOW_CONTEXT with live registers: a byte register, cleared, becomes the
// node's result; the second operand's false exit and its fall-through on
// true (after the byte is set to 1) meet at one label, where the register
// tables are restored; the byte is tested for the branches that follow.
void byte_outcome(cg_run& run, cg_node* node, cg_node* y) {
    code_info* ci = ci_of(node);
    std::uint8_t r = GET_REG(run, RG_CHA | RG_LOW, nullptr);
    ex_emit(run, op_sub, 0, ex_reg(run, r), ex_reg(run, r));
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    US_LSTND(run, node);
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    std::uint16_t m = label_new(run);
    set_exits(y, 0, m);
    gen_exp(run, y);
    free_node_regs(run, y, 0);
    result_constant(run, node, r, r, 0, 1);
    label(run, m);
    SET_REGTB(run, 1, saved);
    REC_REG(run);
    if (ci->mode != ea_reg) cg_error(run, 4609);
    ex_emit(run, op_mov, 0, ex_reg(run, ci->reg), ex_reg(run, ci->reg));
    free_node_regs(run, node, 0);
    ci->misc |= NORESMISC;
}

// One operand's exit: && leaves on false, || on true.
void set_exit(cg_node* n, bool and_op, std::uint16_t l) {
    if (and_op) set_exits(n, 0, l);
    else set_exits(n, l, 0);
}

// The constant that a path leaves in a value register: SUB or MOV #1.
void word_constant(cg_run& run, std::uint8_t r, int value) {
    if (value == 0) ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
    else ex_emit(run, op_mov, 1, ex_imm(run, value), ex_reg(run, r));
}

// x && y (and_op) or x || y: the first operand's exit leaves early with
// the outcome known (false for &&, true for ||), the second decides.
void gen_logical(cg_run& run, cg_node* node, bool and_op) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    cg_node* y = x ? cg_next(x) : nullptr;
    if (!y) cg_error(run, 4609);
    const std::uint16_t t = ci->codtrlb, f = ci->codfalb;

    if (ci->context == NO_CONTEXT) {
        std::uint16_t l = label_new(run);
        set_exit(x, and_op, l);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        with_saved_tables(run, y);
        label(run, l);
        return;
    }

    if (ci->context == FLOW_CONTEXT) {
        // The first operand's exit: the node's own label of that side, or
        // a label at the end when the node falls through on that side (so
        // that the second operand is skipped).
        const std::uint16_t side = and_op ? f : t;
        const std::uint16_t own = side == 0 ? label_new(run) : 0;
        const std::uint16_t xl = side == 0 ? own : side;
        set_exit(x, and_op, xl);
        // The outcome's byte register is taken after the first operand has
        // branched to its exit: a value it spilled would be saved on the
        // other path only, and read from the temporary on both.
        if (live_registers(run)) reg_room_ahead(run, RG_CHA | RG_LOW, nullptr);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        if (!live_registers(run)) {
            if (and_op) set_exits(y, t, own ? 0 : xl);
            else set_exits(y, own ? 0 : xl, f);
            gen_exp(run, y);
            free_node_regs(run, y, 0);
        } else {
            byte_outcome(run, node, y);
            if (f != 0) {
                branch(run, cc_beq, f);
                branch(run, cc_bra, t);
            } else {
                branch(run, cc_bne, t);
            }
        }
        if (own) label(run, own);
        return;
    }

    // VALUE_CONTEXT: the early exit's outcome, and the other one.
    const int early = and_op ? 0 : 1, other = 1 - early;
    if (!live_registers(run)) {
        std::uint16_t l = label_new(run);
        set_exit(x, and_op, l);
        set_exit(y, and_op, l);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        gen_exp(run, y);
        free_node_regs(run, y, 0);
        out_code(run, oc_flush);
        std::uint16_t s = slabel_new(run);
        std::uint8_t r = GET_REG(run, RG_INT | RG_RST, node);
        word_constant(run, r, other);
        branch(run, cc_bra, s);
        label(run, l);
        word_constant(run, r, early);
        label(run, s);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
        return;
    }
    // Live registers: the register holds the early outcome while both
    // operands run; the second's fall-through sets the other.
    std::uint8_t r = GET_REG(run, RG_INT | RG_RST, node);
    word_constant(run, r, early);
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    US_LSTND(run, node);
    std::uint16_t l1 = label_new(run);
    set_exit(x, and_op, l1);
    gen_exp(run, x);
    free_node_regs(run, x, 0);
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    std::uint16_t l2 = label_new(run);
    set_exit(y, and_op, l2);
    gen_exp(run, y);
    free_node_regs(run, y, 0);
    // && sets only the low byte of the cleared register. An upper half En
    // has no byte of its own (the RnL of its number is the low byte of the
    // other half, Rn, which holds another value): the whole word is set.
    const bool byte_part = and_op && (r & 0xF0) != RP_E;
    const std::uint8_t part = byte_part ? static_cast<std::uint8_t>(RP_L | (r & 0x0F)) : r;
    result_constant(run, node, r, part, 1, other);
    label(run, l2);
    SET_REGTB(run, 1, saved);
    REC_REG(run);
    label(run, l1);
}

} // namespace

void gen_andand(cg_run& run, cg_node* node) { gen_logical(run, node, true); }

void gen_oror(cg_run& run, cg_node* node) { gen_logical(run, node, false); }
