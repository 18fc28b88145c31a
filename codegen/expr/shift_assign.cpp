// The compound shift operators <<= and >>=: a constant count shifts the
// object in place through the in-place strategies (or, on the base core,
// a word in memory through its in-memory routine for the counts those
// strategies leave to it); a variable count becomes a counting loop or a
// call of a routine that shifts a value or an object in memory; longs on
// the base core go through the compound-assignment routine. A bit-field
// object is written back through the bit-field store.
#include "codegen/expr/expr.h"

namespace {

bool held_in_register(const code_info* ci) {
    return (ci->kind == R_REG || ci->kind == R_RTEMP) && ci->mode == ea_reg;
}

void call(cg_run& run, std::uint16_t label) { ex_emit(run, op_jsr, 0, rt_ea(run, label), nullptr); }

// The object shifted by a variable count in a loop: in its own register,
// or read into a scratch register and stored back after the loop.
void asg_shift_var_loop(cg_run& run, cg_node* node, cg_node* obj, cg_node* count) {
    code_info* oc = ci_of(obj);
    code_info* ci = ci_of(node);
    const bool in_reg = held_in_register(oc);
    std::uint8_t rv;
    if (in_reg) {
        rv = oc->reg;
    } else {
        const std::uint16_t r = GET_KNRG2(run, obj, 0, 0);
        if (r == no_reg || reg_slice_mask(static_cast<std::uint8_t>(r)) == 0) cg_error(run, 4609);
        rv = static_cast<std::uint8_t>(r);
    }
    bool word = false;
    const std::uint8_t rc = shift_counter(run, count, word);
    const int t = shift_type_index(run, obj);
    shift_loop_body(run, rv, t / 2, cg_code(node) == X_A_SL, t % 2 == 1, rc, word);
    FRE_REG(run, rc);
    if (in_reg) {
        ci_copy_ea(oc, ci);
        ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
        if (oc->kind == R_RTEMP) oc->misc |= NORESMISC;
        return;
    }
    ex_emit(run, op_mov, reg_class(run, obj), ex_reg(run, rv), eval_ea(run, obj, 0, 1));
    free_node_regs(run, obj, 0);
    ci_set_ea(ci, R_RTEMP, 1, ea_reg, 0, rv, 0, 0);
}

// The base core's word held in a register, shifted by a routine that
// takes the value in R0 and the count in its slot and leaves the result
// in R0, which is stored back into a register variable.
void asg_shift_rt_value(cg_run& run, std::uint16_t label, cg_node* node, cg_node* obj, cg_node* count,
                        std::uint8_t value_reg, std::uint8_t count_reg) {
    ex_load_arguments(run, obj, count, value_reg, count_reg, false, false, false);
    FRE_REG(run, value_reg);
    FRE_REG(run, count_reg);
    const std::uint8_t r0 = ex_reg_part(RP_R, 0);
    GET_KNRG(run, r0);
    call(run, label);
    code_info* oc = ci_of(obj);
    int zbit = 0;
    if (oc->kind != R_RTEMP) {
        ex_emit(run, op_mov, 1, ex_reg(run, r0), eval_ea(run, obj, 0, 1));
        zbit = 1;
    }
    free_node_regs(run, obj, 0);
    ci_set_ea(ci_of(node), R_RTEMP, zbit, ea_reg, 0, r0, 0, 0);
}

// An object in memory shifted there by a routine that takes its address
// and the count; the node's result is the object through the address
// register, which the routine leaves intact.
void asg_shift_rt_object(cg_run& run, std::uint16_t label, cg_node* node, cg_node* obj, cg_node* count,
                         std::uint8_t address_reg, std::uint8_t count_reg) {
    ex_load_arguments(run, obj, count, address_reg, count_reg, true, false, false);
    free_node_regs(run, obj, 0);
    FRE_REG(run, count_reg);
    call(run, label);
    ci_set_ea(ci_of(node), R_EA, 0, ea_ind, 0, address_reg, 0, 0);
}

// The in-memory routine of a byte or word object (t 0-3).
std::uint16_t object_routine(bool left, int t) {
    if (t / 2 == 0) return left ? rt_dslc : t == 0 ? rt_dsruc : rt_dsrc;
    return left ? rt_dsli : t == 2 ? rt_dsrui : rt_dsri;
}

} // namespace

void shift_count_word(cg_run& run, cg_node* count) {
    const int bytes = static_cast<int>(type_bytes(run, count));
    if (bytes == 2) return;
    code_info* cc = ci_of(count);
    const std::uint8_t r = GET_REG(run, RG_INT | RG_LOW, nullptr);
    if (r == 0xFF) cg_error(run, 4609);
    const int n = ex_reg_number(r);
    if (is_const_ea(count)) {
        ex_emit(run, op_mov, 1, ex_imm(run, static_cast<std::int16_t>(cc->cnst & 0xFFFF)), ex_reg(run, r));
    } else if (bytes == 1) {
        ex_emit(run, op_mov, 0, eval_ea(run, count, 0, 1), ex_reg(run, ex_reg_part(RP_L, n)));
        ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        ex_emit(run, op_mov, 1, eval_ea(run, count, 0, 0x202), ex_reg(run, r));
    }
    free_node_regs(run, count, 0);
    ci_set_ea(cc, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

void gen_asg_shift(cg_run& run, cg_node* node) {
    cg_node* obj = cg_child(node);
    cg_node* count = cg_next(obj);
    const int t = shift_type_index(run, obj);
    if (t < 0 || shift_type_index(run, count) < 0) cg_error(run, 4609);
    const bool left = cg_code(node) == X_A_SL;
    const bool speed = (run.speed & 0x02) != 0;
    const bool field = cg_code(obj) == N_B_QUALIF;
    const bool base = run.cpu_class == 0;

    if (t >= 4 && base) {
        // The compound-assignment routine, the count as a value.
        asg_routine(run, node, left ? rt_sll : t == 4 ? rt_srul : rt_srl, asg_class(run, node));
        return;
    }

    const auto aslot = static_cast<std::uint8_t>(reg_code_for(run, obj, 3));
    auto cslot = static_cast<std::uint8_t>(reg_code_for(run, count, 1));
    if (cg_code(count) != N_CONST && !speed && !(base && t / 2 == 1 && field)) {
        node_pre_reg(run, 1, obj, aslot);
        node_pre_reg(run, 1, count, cslot);
    }
    ex_eval_pair(run, node, obj, count);
    code_info* oc = ci_of(obj);
    const bool in_reg = held_in_register(oc);

    if (is_const_ea(count)) {
        const std::int32_t n = ci_of(count)->cnst;
        if (n <= 0) {
            code_info* ci = ci_of(node);
            if (ci->context == NO_CONTEXT && (oc->misc & VMISC)) vol_touch(run, obj);
            ci_copy_ea(oc, ci);
        } else if (base && !left && t / 2 == 1 && !in_reg && !speed &&
                   ((n >= 3 && n <= (t == 2 ? 7 : 6)) || (n >= 11 && n <= 14))) {
            asg_shift_rt_object(run, t == 2 ? rt_dsrui : rt_dsri, node, obj, count, aslot, cslot);
        } else {
            shift_const(run, left ? X_A_SL : X_A_SR, node, obj, count, n);
        }
    } else {
        // A base-core routine takes a word or byte count.
        if (base && type_bytes(run, count) == 4) {
            shift_count_word(run, count);
            cslot = ex_reg_part(RP_R, 1);
        }
        if (t >= 4) {
            if (in_reg || speed) asg_shift_var_loop(run, node, obj, count);
            else asg_shift_rt_object(run, left ? rt_dsll : t == 4 ? rt_dsrul : rt_dsrl, node, obj, count, aslot, cslot);
        } else if (speed || (in_reg && (!base || t / 2 == 0))) {
            asg_shift_var_loop(run, node, obj, count);
        } else if (in_reg) {
            asg_shift_rt_value(run, left ? rt_sli : t == 2 ? rt_srui : rt_sri, node, obj, count, ex_reg_part(RP_R, 0),
                               cslot);
        } else {
            asg_shift_rt_object(run, object_routine(left, t), node, obj, count, aslot, cslot);
        }
    }
    if (field) asg_field_store(run, node, obj);
}
