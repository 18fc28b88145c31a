// The dispatcher of the expression code: a node's operator picks its
// handler through a 256-byte map into a table of 35 handlers; around the
// handler's run the node takes its register preference from its father,
// a compound target held in a scratch register is stored back, stale
// register copies are forgotten after a store through a pointer, and the
// result is placed where the node's destination and context want it.
#include "codegen/expr/expr.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::uint8_t slot_none = 0xFE;    // no expression operator
constexpr std::uint8_t slot_empty = 0xFF;   // NULL and E_ARG: no code
constexpr int slot_count = 35;

constexpr std::array<std::uint8_t, 256> build_map() {
    std::array<std::uint8_t, 256> m{};
    for (auto& v : m) v = slot_none;
    for (int c = 128; c < 256; ++c) m[static_cast<std::size_t>(c)] = 0;
    struct row { int code; int slot; };
    constexpr row rows[] = {
        {N_CAST, 0}, {N_PLUS, 1}, {N_MINUS, 2}, {N_ASTER, 3}, {N_AMPER, 4}, {N_NOT, 5}, {N_CMPL, 6},
        {N_CALL, 7}, {N_QUALIFY, 8}, {N_B_QUALIF, 9}, {N_PRI, 10}, {N_PRD, 10}, {N_POI, 11}, {N_POD, 11},
        {N_ADD, 12}, {X_SUB, 13}, {X_MUL, 14}, {X_DIV, 15}, {X_MOD, 16}, {X_SL, 17}, {X_SR, 17},
        {X_B_AND, 18}, {X_B_XOR, 18}, {X_B_OR, 18}, {X_A_ADD, 19}, {X_A_SUB, 20}, {X_A_MUL, 21},
        {X_A_DIV, 22}, {X_A_MOD, 23}, {X_A_SL, 24}, {X_A_SR, 24}, {X_A_AND, 25}, {X_A_XOR, 25},
        {X_A_OR, 25}, {N_ASSIGN, 26}, {X_EQ, 27}, {X_NE, 27}, {X_LT, 27}, {X_LE, 27}, {X_GT, 27},
        {X_GE, 27}, {N_AND, 28}, {N_OR, 29}, {N_COMMA, 30}, {N_ID, 31}, {N_CONST, 32}, {N_ARG, 33},
        {N_COND, 34}, {N_NULL, slot_empty}, {N_E_ARG, slot_empty},
    };
    for (const row& r : rows) m[static_cast<std::size_t>(r.code)] = static_cast<std::uint8_t>(r.slot);
    return m;
}
constexpr std::array<std::uint8_t, 256> op_map = build_map();
static_assert(op_map[N_FUN] == slot_none && op_map[N_RETURN] == slot_none && op_map[0x80] == 0,
              "statement codes are no expression; type codes are casts");

constexpr std::array<ex_handler, slot_count> handlers = {
    gen_cast,      // 0 CAST and type codes
    gen_plus,      // 1 PLUS
    gen_minus,     // 2 MINUS
    gen_aster,     // 3 ASTER
    gen_amper,     // 4 AMPER
    gen_not,       // 5 NOT
    gen_cmpl,      // 6 CMPL
    gen_call,      // 7 CALL
    gen_qualify,   // 8 QUALIFY
    gen_bqualify,  // 9 B_QUALIF
    gen_preinc,    // 10 PRI, PRD
    gen_postinc,   // 11 POI, POD
    gen_add,       // 12 ADD
    gen_sub,       // 13 SUB
    gen_mul,       // 14 MUL
    gen_div,       // 15 DIV
    gen_mod,       // 16 MOD
    gen_shift,     // 17 SL, SR
    gen_bitop,     // 18 B_AND, B_XOR, B_OR
    gen_asg_add,   // 19 A_ADD
    gen_asg_sub,   // 20 A_SUB
    gen_asg_mul,   // 21 A_MUL
    gen_asg_div,   // 22 A_DIV
    gen_asg_mod,   // 23 A_MOD
    gen_asg_shift, // 24 A_SL, A_SR
    gen_asg_bitop, // 25 A_AND, A_XOR, A_OR
    gen_assign,    // 26 ASSIGN
    gen_rel,       // 27 EQ ... GE
    gen_andand,    // 28 AND
    gen_oror,      // 29 OR
    gen_comma,     // 30 COMMA
    gen_id,        // 31 ID
    gen_const,     // 32 CONST
    gen_arg,       // 33 ARG
    gen_cond,      // 34 COND
};

bool has_result(const code_info* ci) { return !(ci->misc & NORESMISC); }

// Operators that branch on their own in FLOW_CONTEXT.
bool branches_itself(std::uint8_t c) {
    return ex_is_relational(c) || c == N_AND || c == N_OR || c == N_COMMA || c == N_COND || c == N_NOT;
}

bool store_back_candidate(std::uint8_t c) {
    switch (c) {
    case X_A_ADD: case X_A_SUB: case X_A_MUL: case X_A_DIV: case X_A_MOD: case X_A_SL: case X_A_SR:
    case X_A_AND: case X_A_XOR: case X_A_OR: case N_PRI: case N_PRD:
        return true;
    default:
        return false;
    }
}

// Step 1: the preference a node takes from its father.
void inherit_preference(cg_run& run, cg_node* node, code_info* ci) {
    cg_node* f = cg_father(node);
    code_info* fci = ci_of(f);
    if (!fci || ci->context == NO_CONTEXT || (ci->codcast & 0x300)) return;
    const std::uint8_t fc = cg_code(f);
    const bool first = cg_child(f) == node;
    if (first || fc == N_ADD || fc == X_MUL || fc == N_ASSIGN || fc == X_B_AND || fc == X_B_XOR || fc == X_B_OR) {
        if (ex_is_assign_op(fc) && first && (fci->codflg & FCAL)) {
            node_pre_reg(run, -1, node, RP_ER | 1);
        } else {
            std::uint16_t w = node_pre_reg(run, 0, f, 0);
            if (w != no_reg) node_pre_reg(run, 1, node, w);
        }
    }
    if (!(ci->codcast & 0x300)) {
        std::uint16_t a = node_pre_reg(run, -2, f, 0);
        if (a != no_reg) node_pre_reg(run, -1, node, a);
    }
}

// Step 5: a compound target that gen_id kept in a scratch register goes
// back to its variable.
void store_back(cg_run& run, cg_node* node, code_info* ci) {
    cg_node* id = cg_child(node);
    wrgs_ctl(run, 2, id, 0);
    if (!(id->nrflg & 0x20)) return;
    if (!has_result(ci)) cg_error(run, 4961);
    gen_exp(run, id);
    std::uint8_t r = static_cast<std::uint8_t>(GET_KNRG2(run, node, RG_RST, 1));
    int tc = type_class(run, node);
    ci_set_ea(ci, R_RTEMP, tc <= 5, ea_reg, 0, r, 0, 0);
    out_code(run, oc_append,
             &mk_code(run, op_mov, reg_class(run, node), 0, mk_ea(run, ea_reg, 0, r, 0, 0), eval_ea(run, id, 0, 1)));
}

// Step 7, switch destination: the value ends in a register that the switch
// code takes over.
void place_switch(cg_run& run, cg_node* node, code_info* ci) {
    code_info& d = run.stmt_dest;
    const int tc = type_class(run, node);
    const bool wide_reg = ex_wide(run) || tc > 3;
    std::uint8_t reg;
    int mode = ea_reg;
    if (run.cpu_class == 0 && tc > 3) {
        reg = reg_for_node(run, node, 0, RG_POI, 1);
        mode = ea_ind;
    } else {
        bool keep = false;
        if (ci->kind == R_RTEMP && ci->mode == ea_reg) {
            int n = ex_reg_number(ci->reg);
            std::uint8_t part = ci->reg & 0xF0;
            if (tc < 2) keep = part == RP_L && reg_state(run, static_cast<std::uint8_t>(RP_H | n)) == 0;
            else if (tc < 4) keep = part == RP_R;
            if (keep && ex_wide(run) && tc < 4) keep = reg_state(run, static_cast<std::uint8_t>(RP_E | n)) == 0;
        }
        if (keep) {
            int n = ex_reg_number(ci->reg);
            FRE_REG(run, ci->reg);
            ci->misc |= NORESMISC;
            reg = static_cast<std::uint8_t>((wide_reg ? RP_ER : RP_R) | n);
            GET_KNRG_in_place(run, reg);
        } else {
            std::uint8_t r = GET_REG(run, wide_reg ? RG_LNG : (RG_INT | RG_LOW), nullptr);
            FRE_REG(run, r);
            int n = ex_reg_number(r);
            std::uint8_t narrow = static_cast<std::uint8_t>((tc < 2 ? RP_L : tc < 4 ? RP_R : RP_ER) | n);
            load_to_reg(run, node, narrow, 1);
            reg = r;
        }
    }
    cg_used_regs(run) |= static_cast<std::uint16_t>(1u << ex_reg_number(reg));
    reg_life_note(run, 0, 3, reg, nullptr, run.expno);
    ci_set_ea(&d, mode == ea_ind ? R_EA : R_RTEMP, 0, mode, 0, reg, 0, 0);
    if (run.pass_word & 0x20000000) {
        std::printf("######### switch exp. result EA : ");
        std::printf(mode == ea_reg ? "%s #########\n" : "@%s #########\n", pcode_reg_name(reg).c_str());
    }
}

// Step 7, an ordinary destination.
void place_dest(cg_run& run, cg_node* node, code_info* ci) {
    code_info* d = ci->coddest;
    bool there = ci_same_dest(node) && ci->mode == ea_reg && reg_state(run, ci->reg) != 2;
    if (there) return;
    // A call whose callee wrote its result into the destination.
    if (cg_code(node) == N_CALL && ci_same_dest(node)) return;
    // A destination reached through a pointer kept in the frame (the
    // return area): the pointer comes into a register first. For a double
    // or a structure it is taken above R2, which the copy routines load
    // with their own operands.
    if (ci_address_saved(d)) {
        const std::uint16_t bound = run.rm.arg_bound;
        if (type_class(run, node) >= 7) run.rm.arg_bound = ex_reg_part(RP_ER, 2);
        BACK_DB(run, node, 1);
        run.rm.arg_bound = bound;
    }
    move_ea(run, node, d, 0, op_mov);
}

// Step 9: a register result must be in a register of the right state.
void check_state(cg_run& run, cg_node* node, code_info* ci) {
    if (ci->context == NO_CONTEXT || !has_result(ci)) return;
    cg_node* f = cg_father(node);
    if (f && cg_code(f) == N_ASSIGN && (f->nrflg & 0x04)) return;
    if (ci->mode != ea_reg) return;
    if (ci->kind == R_RTEMP && reg_state(run, ci->reg) != 1) cg_error(run, 4609);
    if (ci->kind == R_REG && reg_state(run, ci->reg) != 2) cg_error(run, 4609);
}

} // namespace

std::uint8_t ex_slot(std::uint8_t code) { return op_map[code]; }

void gen_exp(cg_run& run, cg_node* node) {
    code_info* ci = ci_of(node);
    if (!ci) cg_error(run, 4643);
    const std::uint8_t code = cg_code(node);

    inherit_preference(run, node, ci);

    bool remembered = false;
    if (!not_allocated(run) && store_back_candidate(code) && cg_child(node) && cg_code(cg_child(node)) == N_ID) {
        ci->codflg &= static_cast<std::uint8_t>(~INVRS);
        remembered = true;
    }

    dump_node(run, node, 1);
    const std::uint8_t slot = op_map[code];
    if (slot == slot_none) cg_error(run, 4609);
    if (slot == slot_empty) {
        if (cg_child(node)) cg_error(run, 4609);
    } else {
        code_info* dest = ci->coddest;
        const bool switch_dest = dest && (dest->misc & SWITCH_stm);
        if (switch_dest) ci->coddest = nullptr;
        const std::uint16_t want = run.cur_want_reg, avoid = run.cur_avoid_reg, hint = run.rm.dest_hint;
        std::uint16_t w = node_pre_reg(run, 0, node, 0), a = node_pre_reg(run, -2, node, 0);
        if (w != no_reg) run.cur_want_reg = w;
        if (a != no_reg) run.cur_avoid_reg = run.rm.dest_hint = a;
        handlers[slot](run, node);
        run.cur_want_reg = want;
        run.cur_avoid_reg = avoid;
        run.rm.dest_hint = hint;
        if (switch_dest) ci->coddest = dest;
    }

    if (remembered) store_back(run, node, ci);

    if (!not_allocated(run) && (ci->codflg & EQL_VAL) && (ex_is_assign_op(code) || ex_is_incdec(code))) {
        wrgs_ctl(run, 3, nullptr, 0);
        wrgs_ctl(run, 4, nullptr, 0);
    }

    if (has_result(ci)) {
        US_LSTND(run, node);
        if (ci->coddest) {
            if (ci->coddest->misc & SWITCH_stm) place_switch(run, node, ci);
            else place_dest(run, node, ci);
        }
    }
    dump_node(run, node, 2);

    if (ci->context == FLOW_CONTEXT && !branches_itself(code)) gen_flow(run, node);

    check_state(run, node, ci);

    if (ci->context == NO_CONTEXT || ci->context == FLOW_CONTEXT) free_node_regs(run, node, 0);
    else US_LSTND(run, node);
}
