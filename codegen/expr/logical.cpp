// The logical operators && and ||. The first operand branches to the
// operator's false exit (&&) or true exit (||); the second decides the
// rest. When scratch registers hold values of an enclosing operation, the
// second operand's paths first meet at one label where the register
// tables are restored as they were before it (and values it pushed out to
// stack temporaries come back), and the outcome travels in a register.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

namespace {

ea_rec* imm(cg_run& run, std::int32_t v) { return mk_ea(run, ea_imm, CMISC, 0, 0, v); }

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
// part of r that the constant is written to.
void result_constant(cg_run& run, cg_node* node, std::uint8_t r, std::uint8_t part, int size, int value) {
    code_info* ci = ci_of(node);
    if (ci->kind == R_RTEMP && ci->mode == ea_reg && ci->reg == r) {
        const int part_size = (part & 0xF0) <= RP_H ? 0 : 1;
        if (value == 0) ex_emit(run, op_sub, part_size, ex_reg(run, part), ex_reg(run, part));
        else ex_emit(run, op_mov, part_size, imm(run, value), ex_reg(run, part));
        return;
    }
    ex_emit(run, op_mov, size, imm(run, value), eval_ea(run, node, 0, 1));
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

} // namespace

void gen_andand(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    cg_node* y = x ? cg_next(x) : nullptr;
    if (!y) cg_error(run, 4609);
    const std::uint16_t t = ci->codtrlb, f = ci->codfalb;

    if (ci->context == NO_CONTEXT) {
        std::uint16_t l = label_new(run);
        set_exits(x, 0, l);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        with_saved_tables(run, y);
        label(run, l);
        return;
    }

    if (ci->context == FLOW_CONTEXT) {
        int mode;
        std::uint16_t fx;
        if (f == 0) {
            mode = 2;
            fx = label_new(run);
        } else {
            mode = t == 0 ? 1 : 0;
            fx = f;
        }
        set_exits(x, 0, fx);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        if (!live_registers(run)) {
            set_exits(y, t, mode == 2 ? 0 : fx);
            gen_exp(run, y);
            free_node_regs(run, y, 0);
            if (mode == 2) label(run, fx);
            return;
        }
        byte_outcome(run, node, y);
        if (mode == 0) {
            branch(run, cc_beq, fx);
            branch(run, cc_bra, t);
        } else if (mode == 1) {
            branch(run, cc_beq, fx);
        } else {
            branch(run, cc_bne, t);
            label(run, fx);
        }
        return;
    }

    // VALUE_CONTEXT
    if (!live_registers(run)) {
        std::uint16_t l = label_new(run);
        set_exits(x, 0, l);
        set_exits(y, 0, l);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        gen_exp(run, y);
        free_node_regs(run, y, 0);
        out_code(run, oc_flush);
        std::uint16_t s = slabel_new(run);
        std::uint8_t r = GET_REG(run, RG_INT | RG_RST, node);
        ex_emit(run, op_mov, 1, imm(run, 1), ex_reg(run, r));
        branch(run, cc_bra, s);
        label(run, l);
        ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
        label(run, s);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
        return;
    }
    std::uint8_t r = GET_REG(run, RG_INT | RG_RST, node);
    ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    US_LSTND(run, node);
    std::uint16_t l1 = label_new(run);
    set_exits(x, 0, l1);
    gen_exp(run, x);
    free_node_regs(run, x, 0);
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    std::uint16_t l2 = label_new(run);
    set_exits(y, 0, l2);
    gen_exp(run, y);
    free_node_regs(run, y, 0);
    result_constant(run, node, r, static_cast<std::uint8_t>(RP_L | (r & 0x0F)), 1, 1);
    label(run, l2);
    SET_REGTB(run, 1, saved);
    REC_REG(run);
    label(run, l1);
}

void gen_oror(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    cg_node* y = x ? cg_next(x) : nullptr;
    if (!y) cg_error(run, 4609);
    const std::uint16_t t = ci->codtrlb, f = ci->codfalb;

    if (ci->context == NO_CONTEXT) {
        std::uint16_t l = label_new(run);
        set_exits(x, l, 0);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        with_saved_tables(run, y);
        label(run, l);
        return;
    }

    if (ci->context == FLOW_CONTEXT) {
        // With no true label the first operand's true exit is a label at
        // the end, so that the second operand is skipped.
        int mode;
        std::uint16_t tx;
        if (t == 0) {
            mode = 1;
            tx = label_new(run);
        } else {
            mode = f == 0 ? 2 : 0;
            tx = t;
        }
        set_exits(x, tx, 0);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        if (!live_registers(run)) {
            set_exits(y, mode == 1 ? 0 : tx, f);
            gen_exp(run, y);
            free_node_regs(run, y, 0);
            if (mode == 1) label(run, tx);
            return;
        }
        byte_outcome(run, node, y);
        if (mode == 0) {
            branch(run, cc_beq, f);
            branch(run, cc_bra, t);
        } else if (mode == 1) {
            branch(run, cc_beq, f);
            label(run, tx);
        } else {
            branch(run, cc_bne, t);
        }
        return;
    }

    // VALUE_CONTEXT
    if (!live_registers(run)) {
        std::uint16_t l = label_new(run);
        set_exits(x, l, 0);
        set_exits(y, l, 0);
        gen_exp(run, x);
        free_node_regs(run, x, 0);
        gen_exp(run, y);
        free_node_regs(run, y, 0);
        out_code(run, oc_flush);
        std::uint16_t s = slabel_new(run);
        std::uint8_t r = GET_REG(run, RG_INT | RG_RST, node);
        ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
        branch(run, cc_bra, s);
        label(run, l);
        ex_emit(run, op_mov, 1, imm(run, 1), ex_reg(run, r));
        label(run, s);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
        return;
    }
    std::uint8_t r = GET_REG(run, RG_INT | RG_RST, node);
    ex_emit(run, op_mov, 1, imm(run, 1), ex_reg(run, r));
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    US_LSTND(run, node);
    std::uint16_t l1 = label_new(run);
    set_exits(x, l1, 0);
    gen_exp(run, x);
    free_node_regs(run, x, 0);
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    std::uint16_t l2 = label_new(run);
    set_exits(y, l2, 0);
    gen_exp(run, y);
    free_node_regs(run, y, 0);
    result_constant(run, node, r, r, 1, 0);
    label(run, l2);
    SET_REGTB(run, 1, saved);
    REC_REG(run);
    label(run, l1);
}
