// The comma operator and the conditional operator: operands evaluated one
// after the other, and two arms of which one runs. Both arms of a
// conditional start from the same register tables, so that what the first
// arm takes is free again for the second.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

namespace {

void label(cg_run& run, std::uint16_t l) { stm_label_out(run, lk_inner, l); }
void branch(cg_run& run, std::uint16_t condition, std::uint16_t l) { stm_branch_out(run, condition, l); }

// The register tables back as they were before an arm.
void restore_tables(cg_run& run, reg_snapshot& saved) {
    SET_REGTB(run, 1, saved);
    REC_REG(run);
}

// Whether a conditional's value ends in a register (else in a stack
// temporary): a value a register holds.
bool cond_in_register(cg_run& run, cg_node* node) { return type_class(run, node) < (run.cpu_class == 0 ? 4 : 7); }

// A conditional whose value is used: both arms end in one register, or in
// one stack temporary for values no register holds.
void cond_value(cg_run& run, cg_node* node, code_info* ci, cg_node* yes, cg_node* no, std::uint16_t l_else) {
    const bool in_register = cond_in_register(run, node);
    std::uint8_t r = 0;
    std::int32_t t = 0;
    // The arms' destination: the placement leaves the register it moved
    // through in the record, so each arm gets it afresh.
    code_info area;
    auto to_area = [&](cg_node* arm) {
        area = code_info();
        ci_set_ea(&area, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, t);
        ci_of(arm)->coddest = &area;
    };
    if (in_register) {
        r = GET_REG(run, RG_RST, node);
        FRE_REG(run, r);
        node_pre_reg(run, 1, yes, r);
        node_pre_reg(run, 1, no, r);
    } else {
        const std::uint32_t size = type_bytes(run, node);
        if (size == 0xFFFFFFFFu) cg_error(run, 3202);
        t = GT_temp(run, (size + 1) & ~1u);
        to_area(yes);
    }
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    gen_exp(run, yes);
    if (in_register) load_to_reg(run, yes, r, 1);
    restore_tables(run, saved);
    const std::uint16_t l_end = label_new(run);
    branch(run, cc_bra, l_end);
    label(run, l_else);
    if (!in_register) to_area(no);
    gen_exp(run, no);
    if (in_register) load_to_reg(run, no, r, 1);
    restore_tables(run, saved);
    label(run, l_end);
    if (in_register) {
        GET_KNRG(run, r);
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    } else {
        ci_set_ea(ci, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, t);
    }
}

// A conditional used as a condition while registers hold live values of
// the enclosing expression: each arm leaves 0 or 1 in the low byte of one
// register, which is tested after it. The 0 is set before the arm; an arm
// that takes the register for itself (a routine's argument register) spills
// it, and then its false path sets the 0 again after it. The conditional
// holds the register, so that a take inside an arm with no other register
// left spills the flag, whose 0 is set again, rather than an operand the
// arm still needs.
void cond_flow_held(cg_run& run, cg_node* node, code_info* ci, cg_node* yes, cg_node* no, std::uint16_t l_else,
                    std::uint16_t t, bool t_end, std::uint16_t f, bool f_end) {
    const std::uint8_t rn = GET_REG(run, RG_LOW | RG_INT, nullptr);
    const std::uint8_t rl = static_cast<std::uint8_t>(RP_L | (rn & 0x0F));
    ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, rn, 0, 0);
    US_LSTND(run, node);
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    for (cg_node* arm : {yes, no}) {
        ex_emit(run, op_sub, 0, ex_reg(run, rl), ex_reg(run, rl));
        const std::uint16_t arm_false = label_new(run);
        code_info* ac = ci_of(arm);
        ac->codtrlb = 0;
        ac->codfalb = arm_false;
        const std::uint32_t spills = run.rm.spills[static_cast<std::size_t>(ex_reg_number(rn))];
        gen_exp(run, arm);
        // A spill in the arm moved the record to the stack: the flag lives
        // on in the register, and the tables' restore must not reload it.
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, rn, 0, 0);
        ex_emit(run, op_mov, 0, ex_imm(run, 1), ex_reg(run, rl));
        if (run.rm.spills[static_cast<std::size_t>(ex_reg_number(rn))] != spills) {
            const std::uint16_t l_tested = label_new(run);
            branch(run, cc_bra, l_tested);
            label(run, arm_false);
            ex_emit(run, op_sub, 0, ex_reg(run, rl), ex_reg(run, rl));
            label(run, l_tested);
        } else {
            label(run, arm_false);
        }
        restore_tables(run, saved);
        ex_emit(run, op_mov, 0, ex_reg(run, rl), ex_reg(run, rl));
        if (arm == yes) {
            branch(run, cc_beq, f);
            branch(run, cc_bra, t);
            label(run, l_else);
        } else if (t_end) {
            branch(run, cc_beq, f);
            label(run, t);
            if (f_end) label(run, f);
        } else if (f_end) {
            branch(run, cc_bne, t);
            label(run, f);
        } else {
            branch(run, cc_beq, f);
            branch(run, cc_bra, t);
        }
    }
}

} // namespace

void gen_comma(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    cg_node* y = x ? cg_next(x) : nullptr;
    code_info* yc = ci_of(y);
    if (!ci_of(x) || !yc) cg_error(run, 4643);
    gen_exp(run, x);
    free_node_regs(run, x, 0);
    if (ci->context == FLOW_CONTEXT) {
        yc->codtrlb = ci->codtrlb;
        yc->codfalb = ci->codfalb;
        gen_exp(run, y);
        free_node_regs(run, y, 0);
        return;
    }
    if (ci->coddest) yc->coddest = ci->coddest;
    gen_exp(run, y);
    if (!ci->coddest && ci->context != NO_CONTEXT) ci_copy_ea(yc, ci);
}

void gen_cond(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    cg_node* test = cg_child(node);
    cg_node* yes = test ? cg_next(test) : nullptr;
    cg_node* no = yes ? cg_next(yes) : nullptr;
    if (!ci_of(test) || !ci_of(yes) || !ci_of(no)) cg_error(run, 4643);

    const std::uint16_t l_else = label_new(run);
    ci_of(test)->codtrlb = 0;
    ci_of(test)->codfalb = l_else;
    // The arms' register is taken after the test has branched to the
    // second arm: a value that take spilled would be saved on the first
    // arm's path only, and read from the temporary on both.
    if (ci->context == VALUE_CONTEXT || ci->context == LOCATION_CONTEXT) {
        if (cond_in_register(run, node)) reg_room_ahead(run, RG_RST, node);
    } else if (ci->context == FLOW_CONTEXT && run.rm.t.head >= 0) {
        reg_room_ahead(run, RG_LOW | RG_INT, nullptr);
    }
    gen_exp(run, test);
    free_node_regs(run, test, 0);

    if (ci->context == VALUE_CONTEXT || ci->context == LOCATION_CONTEXT) {
        cond_value(run, node, ci, yes, no, l_else);
        return;
    }

    if (ci->context == FLOW_CONTEXT) {
        std::uint16_t t = ci->codtrlb, f = ci->codfalb;
        const bool t_end = t == 0, f_end = f == 0;
        if (t_end) t = label_new(run);
        if (f_end) f = label_new(run);
        if (run.rm.t.head >= 0) {
            cond_flow_held(run, node, ci, yes, no, l_else, t, t_end, f, f_end);
            return;
        }
        ci_of(yes)->codtrlb = t;
        ci_of(yes)->codfalb = f;
        gen_exp(run, yes);
        label(run, l_else);
        ci_of(no)->codtrlb = t_end ? 0 : t;
        ci_of(no)->codfalb = f_end ? 0 : f;
        gen_exp(run, no);
        if (t_end) label(run, t);
        if (f_end) label(run, f);
        return;
    }

    // NO_CONTEXT: only the side effects of the arm that runs.
    reg_snapshot saved;
    SET_REGTB(run, 0, saved);
    gen_exp(run, yes);
    free_node_regs(run, yes, 0);
    restore_tables(run, saved);
    const std::uint16_t l_end = label_new(run);
    branch(run, cc_bra, l_end);
    label(run, l_else);
    gen_exp(run, no);
    free_node_regs(run, no, 0);
    label(run, l_end);
}
