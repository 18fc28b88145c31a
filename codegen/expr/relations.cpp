// The relational operators EQ, NE, LT, LE, GT and GE. A comparison becomes,
// as far as its operands allow, one compare and one conditional branch
// chosen from a table by the kind of its operands, a fixed outcome that
// needs no test, or a call of a run-time compare routine. In FLOW_CONTEXT
// the handler branches to the node's true and false labels itself; in
// VALUE_CONTEXT it leaves 0 or 1 in a word register; in NO_CONTEXT the
// compare is made for the operands' sake and nothing depends on it.
#include "codegen/expr/expr.h"

#include "codegen/core/statements.h"

#include <array>
#include <utility>

namespace {

// Branch opcodes (0x40 + condition) as the compare table holds them.
constexpr std::uint16_t branch_op(int condition) { return static_cast<std::uint16_t>(op_bra + condition); }
constexpr std::uint16_t BRA = branch_op(cc_bra), BRN = branch_op(cc_brn), BHI = branch_op(cc_bhi),
                        BLS = branch_op(cc_bls), BCC = branch_op(cc_bcc), BCS = branch_op(cc_bcs),
                        BNE = branch_op(cc_bne), BEQ = branch_op(cc_beq), BPL = branch_op(cc_bpl),
                        BMI = branch_op(cc_bmi), BGE = branch_op(cc_bge), BLT = branch_op(cc_blt),
                        BGT = branch_op(cc_bgt), BLE = branch_op(cc_ble);

constexpr std::uint8_t op_adds = 0x0B, op_subx = 0x1E;

// The run-time compare routines.
constexpr std::uint16_t rt_cmpl = 0xC03C;
constexpr std::uint16_t rt_nef = 0xC03E, rt_gtf = 0xC03F, rt_ltf = 0xC040, rt_gef = 0xC041, rt_lef = 0xC042;
constexpr std::uint16_t rt_ned = 0xC044, rt_gtd = 0xC045, rt_ltd = 0xC046, rt_ged = 0xC047, rt_led = 0xC048;

// Rows of the compare table.
enum cmp_row : int {
    row_long = 0,        // class-0 long after $CMPL (+1 unsigned)
    row_float = 2,       // float compare routines
    row_double = 3,      // double compare routines
    row_zero_left = 4,   // the constant 0 is the first operand (+1 unsigned)
    row_zero_right = 6,  // the constant 0 is the second operand (+1 unsigned)
    row_const_right = 8, // a non-zero constant second (+1 unsigned)
    row_const_left = 10, // a non-zero constant first (+1 unsigned)
    row_regs = 12,       // two operands in registers (+1 unsigned)
};

// By relation index (EQ 0, NE 1, LT 4, LE 5, GT 6, GE 7): the branch to take
// when the relation is false (BRA: never true, BRN: always true), or for
// rows 2 and 3 the routine that returns 1 when it holds. Rows with the
// constant on the left hold the exchanged relation.
constexpr std::array<std::array<std::uint16_t, 8>, 14> compare_table = {{
    {BNE, BEQ, 0, 0, BGE, BGT, BLE, BLT},
    {BNE, BEQ, 0, 0, BCC, BHI, BLS, BCS},
    {rt_eqf, rt_nef, 0, 0, rt_ltf, rt_lef, rt_gtf, rt_gef},
    {rt_eqd, rt_ned, 0, 0, rt_ltd, rt_led, rt_gtd, rt_ged},
    {BNE, BEQ, 0, 0, BLE, BLT, BGE, BGT},
    {BNE, BEQ, 0, 0, BEQ, BRN, BRA, BNE},
    {BNE, BEQ, 0, 0, BGE, BGT, BLE, BLT},
    {BNE, BEQ, 0, 0, BRA, BNE, BEQ, BRN},
    {BNE, BEQ, 0, 0, BGE, BGT, BLE, BLT},
    {BNE, BEQ, 0, 0, BCC, BHI, BLS, BCS},
    {BNE, BEQ, 0, 0, BLE, BLT, BGE, BGT},
    {BNE, BEQ, 0, 0, BLS, BCS, BCC, BHI},
    {BNE, BEQ, 0, 0, BGE, BGT, BLE, BLT},
    {BNE, BEQ, 0, 0, BCC, BHI, BLS, BCS},
}};

// A branch on false taken to its opposite: the conditions come in pairs
// that differ in the lowest bit.
static_assert((BNE ^ 1) == BEQ && (BGE ^ 1) == BLT && (BHI ^ 1) == BLS && (BRA ^ 1) == BRN && (BPL ^ 1) == BMI,
              "opposite conditions differ in bit 0");
static_assert(compare_table[row_const_left][4] == compare_table[row_const_right][6] &&
                  compare_table[row_zero_left + 1][7] == compare_table[row_zero_right + 1][5],
              "left-constant rows hold the exchanged relation");

// The relation with its operands exchanged, by relation index; the same
// eight entries twice (relation codes keep their high bits).
constexpr std::array<std::uint8_t, 16> exchanged = {
    X_EQ, X_NE, 0, 0, X_GT, X_GE, X_LT, X_LE, X_EQ, X_NE, 0, 0, X_GT, X_GE, X_LT, X_LE,
};

int rel_index(std::uint8_t code) { return code & 0x0F; }
bool is_signed(int tc) { return (tc & 1) != 0; }

// The branch on false of the relation for a row and the operand class.
std::uint16_t branch_of(int row, int tc, std::uint8_t code) {
    return compare_table[static_cast<std::size_t>(row + (is_signed(tc) ? 0 : 1))][static_cast<std::size_t>(rel_index(code))];
}


void emit_branch(cg_run& run, std::uint16_t f, std::uint16_t label) {
    if (label) stm_branch_out(run, static_cast<std::uint16_t>(f - op_bra), label);
}

// A relation folded into the constant 0 or 1: in FLOW_CONTEXT it branches
// on it.
void folded(cg_run& run, cg_node* node) {
    if (ci_of(node)->context == FLOW_CONTEXT) gen_flow(run, node);
}

// The word register of a value, taken and cleared before the compare.
std::uint8_t value_reg(cg_run& run, cg_node* node) {
    return GET_REG(run, RG_INT | RG_RST, node);
}

void set_result(cg_run& run, cg_node* node, std::uint8_t r) {
    (void)run;
    ci_set_ea(ci_of(node), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

// Value register cleared before the compare, unless the outcome is fixed.
std::uint8_t clear_value_reg(cg_run& run, cg_node* node, std::uint16_t f) {
    if (ci_of(node)->context != VALUE_CONTEXT || f == BRA || f == BRN) return 0xFF;
    std::uint8_t r = value_reg(run, node);
    ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
    return r;
}

// Branch on false f with the true label t and the false label fl.
void rel_branch(cg_run& run, std::uint16_t f, std::uint16_t fl, std::uint16_t t) {
    if (fl == 0) {
        if (f != BRA) emit_branch(run, static_cast<std::uint16_t>(f ^ 1), t);
        return;
    }
    if (f != BRN) emit_branch(run, f, fl);
    if (t != 0 && f != BRA) emit_branch(run, BRA, t);
}

// 0 or 1 into r on the flags of a compare already made, with no
// instruction before the branch: a move or a clear would change the flags.
void value_by_branches(cg_run& run, std::uint16_t f, std::uint8_t r) {
    out_code(run, oc_flush);
    std::uint16_t s1 = slabel_new(run), s2 = slabel_new(run);
    emit_branch(run, f, s1);
    ex_emit(run, op_mov, 1, ex_imm(run, 1), ex_reg(run, r));
    emit_branch(run, BRA, s2);
    stm_label_out(run, lk_short, s1);
    ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
    stm_label_out(run, lk_short, s2);
}

// 0 or 1 into a word register after the compare (r taken and cleared
// before it unless the outcome is fixed).
void rel_value(cg_run& run, cg_node* node, std::uint16_t f, std::uint8_t r) {
    if (f == BRN || f == BRA) {
        r = value_reg(run, node);
        if (f == BRN) ex_emit(run, op_mov, 1, ex_imm(run, 1), ex_reg(run, r));
        else ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
    } else {
        out_code(run, oc_flush);
        std::uint16_t s = slabel_new(run);
        emit_branch(run, f, s);
        if (run.cpu_class == 0) ex_emit(run, op_adds, 1, ex_imm(run, 1), ex_reg(run, r));
        else ex_emit(run, op_inc, 1, ex_imm(run, 1), ex_reg(run, r));
        stm_label_out(run, lk_short, s);
    }
    set_result(run, node, r);
}

// The outcome after the compare: a branch, a value, or nothing.
void rel_finish(cg_run& run, cg_node* node, std::uint16_t f, std::uint8_t r) {
    code_info* ci = ci_of(node);
    if (ci->context == FLOW_CONTEXT) rel_branch(run, f, ci->codfalb, ci->codtrlb);
    else if (ci->context == VALUE_CONTEXT) rel_value(run, node, f, r);
}

// A register holding the operand's value for a compare that only reads
// it; `own` allows the operand's own register variable.
std::uint8_t compare_reg(cg_run& run, cg_node* v, bool own, bool& loaded) {
    code_info* ci = ci_of(v);
    if (own && ci->kind == R_REG && ci->mode == ea_reg) {
        loaded = false;
        return ci->reg;
    }
    loaded = true;
    std::uint16_t r = GET_KNRG2(run, v, RG_NON, 1);
    if (r == no_reg) cg_error(run, 4609);
    return static_cast<std::uint8_t>(r);
}

// Comparison with the constant 0; side 1: the constant is the first
// operand, 2: the second.
void rel_zero(cg_run& run, cg_node* node, int side) {
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    cg_node* v = side == 1 ? y : x;
    code_info* vc = ci_of(v);
    const int tc = type_class(run, v);
    const std::uint16_t f = branch_of(side == 1 ? row_zero_left : row_zero_right, tc, cg_code(node));
    if (f == BRA || f == BRN) {
        // The outcome does not depend on the value, which is still read
        // when it is volatile.
        if (vc->misc & VMISC) vol_touch(run, v);
        free_node_regs(run, v, 0);
    } else {
        std::uint8_t r = clear_value_reg(run, node, f);
        const bool in_reg = (vc->kind == R_REG || vc->kind == R_RTEMP) && vc->mode == ea_reg;
        if (in_reg && r == 0xFF && (f == BNE || f == BEQ) && (vc->codflg & ZBIT)) free_node_regs(run, v, 0);
        else ex_test_value(run, v, vc);
        rel_finish(run, node, f, r);
        return;
    }
    rel_finish(run, node, f, 0xFF);
}

// Comparison with a non-zero constant.
void rel_const(cg_run& run, cg_node* node) {
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    const bool swapped = is_const_ea(x);
    cg_node* c = swapped ? x : y;
    cg_node* v = swapped ? y : x;
    const int tc = type_class(run, v);
    const std::uint16_t f = branch_of(swapped ? row_const_left : row_const_right, tc, cg_code(node));
    std::uint8_t r = clear_value_reg(run, node, f);
    const int size = reg_class(run, v);
    const bool own = run.cpu_class != 0 || size != 1;
    bool loaded = false;
    std::uint8_t reg = compare_reg(run, v, own, loaded);
    if (loaded) FRE_REG(run, reg);
    std::int32_t k = ci_of(c)->cnst;
    if (tc < 2) k &= 0xFF;
    else if (tc < 4) k &= 0xFFFF;
    if (run.cpu_class == 0 && size == 1) {
        // No word compare with an immediate on the base core: the low
        // byte, then the high byte with the borrow, on a copy.
        const int n = reg & 0x0F;
        ex_emit(run, op_cmp, 0, ex_imm(run, k & 0xFF), ex_reg(run, static_cast<std::uint8_t>(RP_L | n)));
        ex_emit(run, op_subx, 0, ex_imm(run, (k >> 8) & 0xFF), ex_reg(run, static_cast<std::uint8_t>(RP_H | n)));
    } else {
        ex_emit(run, op_cmp, size, ex_imm(run, k), ex_reg(run, reg));
    }
    free_node_regs(run, v, 0);
    rel_finish(run, node, f, r);
}

// Bytes of work registers that an operand of the compare takes: none for
// a register variable, which is compared where it is.
int compare_bytes(cg_run& run, cg_node* v) {
    const code_info* ci = ci_of(v);
    if (ci->kind == R_REG && ci->mode == ea_reg) return 0;
    return 1 << reg_class(run, v);
}

// The value's register cannot be taken before the compare: the work
// registers cannot hold it beside both operands (the other registers are
// in webs, locked, or filled for a call being built).
bool value_after_compare(cg_run& run, cg_node* node, std::uint16_t f, cg_node* x, cg_node* y) {
    if (ci_of(node)->context != VALUE_CONTEXT || f == BRA || f == BRN) return false;
    const int bx = compare_bytes(run, x), by = compare_bytes(run, y);
    return reg_slices_obtainable(run, bx == 1 || by == 1) < 2 + bx + by;
}

// Comparison of two operands that are not constants: CMP y,x. The value's
// register is cleared before the compare; where it does not fit beside the
// operands, it is taken after them, from a register they gave up, and set
// by branches.
void rel_regs(cg_run& run, cg_node* node) {
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    const int tc = type_class(run, x);
    const std::uint16_t f = branch_of(row_regs, tc, cg_code(node));
    const bool late = value_after_compare(run, node, f, x, y);
    std::uint8_t r = late ? 0xFF : clear_value_reg(run, node, f);
    bool lx = false, ly = false;
    std::uint8_t rx = compare_reg(run, x, true, lx);
    std::uint8_t ry = compare_reg(run, y, true, ly);
    ex_emit(run, op_cmp, reg_class(run, x), ex_reg(run, ry), ex_reg(run, rx));
    if (lx) FRE_REG(run, rx);
    if (ly) FRE_REG(run, ry);
    free_node_regs(run, x, 0);
    free_node_regs(run, y, 0);
    if (late) {
        // A spill now would be a move, which changes the flags.
        if (!reg_part_free(run, RG_INT | RG_RST, node)) cg_error(run, 4648);
        r = value_reg(run, node);
        value_by_branches(run, f, r);
        set_result(run, node, r);
        return;
    }
    rel_finish(run, node, f, r);
}

// A long against 0 on the base core, a word at a time; swapped: the 0 is
// the first operand.
void rel_long_zero(cg_run& run, cg_node* node, int swapped) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    cg_node* v = swapped ? cg_next(x) : x;
    code_info* vc = ci_of(v);
    if (ci->context == NO_CONTEXT) {
        if (vc->misc & VMISC) vol_touch(run, v);
        free_node_regs(run, v, 0);
        return;
    }
    std::uint8_t code = cg_code(node);
    if (swapped) code = exchanged[static_cast<std::size_t>(rel_index(code))];
    const bool sign = is_signed(type_class(run, v));
    std::uint16_t t = ci->codtrlb, fl = ci->codfalb;
    std::uint8_t r = 0xFF;
    std::uint16_t end = 0;
    if (ci->context == VALUE_CONTEXT) {
        out_code(run, oc_flush);
        r = value_reg(run, node);
        ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
        const bool inner = code == X_EQ || code == X_LE || code == X_GT;
        end = inner ? label_new(run) : slabel_new(run);
        t = 0;
        fl = end;
    }
    if (code == X_EQ || code == X_GE || code == X_LE) {
        code = code == X_EQ ? X_NE : code == X_GE ? X_LT : X_GT;
        std::swap(t, fl);
    }
    if (!sign && code == X_GT) code = X_NE;
    const bool never = !sign && code == X_LT;
    std::uint8_t w = never ? 0xFF : GET_REG(run, RG_INT | RG_LOW, nullptr);
    auto high = [&] { ex_emit(run, op_mov, 1, eval_ea(run, v, 0, 0x201), ex_reg(run, w)); };
    auto low = [&] { ex_emit(run, op_mov, 1, eval_ea(run, v, 0, 0x202), ex_reg(run, w)); };
    if (code == X_NE) {
        if (fl == 0) {
            high();
            emit_branch(run, BNE, t);
            low();
            emit_branch(run, BNE, t);
        } else {
            std::uint16_t m = label_new(run);
            high();
            emit_branch(run, BNE, m);
            low();
            stm_label_out(run, lk_inner, m);
            emit_branch(run, BEQ, fl);
        }
    } else if (code == X_LT) {
        if (never) {
            emit_branch(run, BRA, fl);
        } else {
            high();
            if (fl == 0) emit_branch(run, BMI, t);
            else emit_branch(run, BPL, fl);
        }
    } else {   // signed GT
        std::uint16_t m = label_new(run);
        high();
        if (fl == 0) {
            emit_branch(run, BMI, m);
            emit_branch(run, BNE, t);
            low();
            emit_branch(run, BNE, t);
        } else {
            emit_branch(run, BMI, fl);
            emit_branch(run, BNE, m);
            low();
            emit_branch(run, BEQ, fl);
        }
        stm_label_out(run, lk_inner, m);
    }
    free_node_regs(run, v, 0);
    if (!never) FRE_REG(run, w);
    if (ci->context == VALUE_CONTEXT) {
        ex_emit(run, op_adds, 1, ex_imm(run, 1), ex_reg(run, r));
        stm_label_out(run, end >= slabel_first ? lk_short : lk_inner, end);
        set_result(run, node, r);
    } else if (t != 0 && fl != 0 && !never) {
        emit_branch(run, BRA, t);
    }
}

// A class-0 long comparison through $CMPL on the operands' addresses.
void rel_long_call(cg_run& run, cg_node* node, cg_node* x, cg_node* y) {
    std::uint8_t a0 = RP_R | 0, a1 = RP_R | 1;
    node_pre_reg(run, 1, x, a0);
    node_pre_reg(run, 1, y, a1);
    ex_eval_pair(run, node, x, y);
    const int tc = type_class(run, x);
    const std::uint16_t f = branch_of(row_long, tc, cg_code(node));
    ex_load_arguments(run, x, y, a0, a1, true, true, false);
    std::uint8_t r = clear_value_reg(run, node, f);
    FRE_REG(run, a0);
    FRE_REG(run, a1);
    GET_KNRG(run, a0);
    FRE_REG(run, a0);
    ex_emit(run, op_jsr, 0, rt_ea(run, rt_cmpl), nullptr);
    rel_finish(run, node, f, r);
}

// A float or double comparison by its run-time routine: 1 in R0 when the
// relation holds.
void rel_floating(cg_run& run, cg_node* node, cg_node* x, cg_node* y, int tc) {
    code_info* ci = ci_of(node);
    const bool single = tc == 6;
    const bool by_value = single && run.cpu_class != 0;
    const std::uint8_t part = (by_value || ex_wide(run)) ? RP_ER : RP_R;
    std::uint8_t a0 = part | 0, a1 = part | 1;
    node_pre_reg(run, 1, x, a0);
    node_pre_reg(run, 1, y, a1);
    ex_eval_pair(run, node, x, y);
    ex_load_arguments(run, x, y, a0, a1, !by_value, !by_value, false);
    FRE_REG(run, a0);
    FRE_REG(run, a1);
    const std::uint8_t r0 = RP_R | 0;
    GET_KNRG(run, r0);
    const std::uint16_t routine = compare_table[single ? row_float : row_double][static_cast<std::size_t>(rel_index(cg_code(node)))];
    ex_emit(run, op_jsr, 0, rt_ea(run, routine), nullptr);
    if (ci->context == VALUE_CONTEXT) {
        set_result(run, node, r0);
        return;
    }
    if (ci->context == FLOW_CONTEXT) {
        ex_emit(run, op_mov, 1, ex_reg(run, r0), ex_reg(run, r0));
        FRE_REG(run, r0);
        rel_branch(run, BEQ, ci->codfalb, ci->codtrlb);
        return;
    }
    FRE_REG(run, r0);
}

// A one-bit field b compared with a constant. The outcome is worked out
// from the two values the field can hold (0 and 1 unsigned, 0 and -1
// signed) against the constant as the comparison sees it, and expressed as
// a branch on false on the Z flag of a BTST (Z set when the bit is 0).
void rel_bit(cg_run& run, cg_node* node, int swapped) {
    code_info* ci = ci_of(node);
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    cg_node* b = swapped ? y : x;
    cg_node* c = swapped ? x : y;
    std::uint8_t code = cg_code(node);
    if (swapped) code = exchanged[static_cast<std::size_t>(8 + rel_index(code))];

    gen_exp(run, c);
    const std::int32_t k = ci_of(c)->kind == R_CONST ? ci_of(c)->cnst : c->nlval;
    free_node_regs(run, c, 0);
    const int fc = type_class(run, b), cc = type_class(run, c);
    const bool unsigned_compare = !is_signed(fc) || !is_signed(cc);
    const std::int64_t set_value = is_signed(fc) ? -1 : 1;
    auto holds = [&](std::int64_t value) {
        std::int64_t rhs = k;
        if (unsigned_compare) {
            const std::uint32_t mask = cc < 2 ? 0xFFu : cc < 4 ? 0xFFFFu : 0xFFFFFFFFu;
            rhs = static_cast<std::uint32_t>(k) & mask;
        }
        switch (code) {
        case X_EQ: return value == rhs;
        case X_NE: return value != rhs;
        case X_LT: return value < rhs;
        case X_LE: return value <= rhs;
        case X_GT: return value > rhs;
        default: return value >= rhs;
        }
    };
    const bool when_clear = holds(0), when_set = holds(set_value);
    const std::uint16_t f = when_clear && when_set ? BRN : !when_clear && !when_set ? BRA : when_set ? BEQ : BNE;

    if (f == BNE || f == BEQ || (ci_of(b)->codflg & SRAC)) {
        code_info* bc = ci_of(b);
        bc->context = FLOW_CONTEXT;
        bc->codtrlb = 0;
        bc->codfalb = 0;
        gen_exp(run, b);
        free_node_regs(run, b, 0);
    }
    if (ci->context == FLOW_CONTEXT) {
        rel_branch(run, f, ci->codfalb, ci->codtrlb);
    } else if (ci->context == VALUE_CONTEXT) {
        std::uint8_t r = value_reg(run, node);
        if (f == BRN) {
            ex_emit(run, op_mov, 1, ex_imm(run, 1), ex_reg(run, r));
        } else if (f == BRA) {
            ex_emit(run, op_sub, 1, ex_reg(run, r), ex_reg(run, r));
        } else {
            value_by_branches(run, f, r);
        }
        set_result(run, node, r);
    }
}

bool one_bit_field(const cg_node* n) { return cg_code(n) == N_B_QUALIF && n->nbsiz == 1; }

} // namespace

void gen_rel(cg_run& run, cg_node* node) {
    cg_node* x = cg_child(node);
    cg_node* y = x ? cg_next(x) : nullptr;
    if (!y) cg_error(run, 4609);
    if (cg_code(x) == N_CONST && cg_code(y) == N_CONST) {
        fold_const(run, cg_code(node), x, y, node);
        gen_const(run, node);
        folded(run, node);
        return;
    }
    const int cls = run.cpu_class;
    const int tc = type_class(run, cg_code(x) == N_CONST ? y : x);
    if (tc < 4 || (cls != 0 && tc < 6)) {
        if (one_bit_field(x) && cg_code(y) == N_CONST) {
            rel_bit(run, node, 0);
            return;
        }
        if (one_bit_field(y) && cg_code(x) == N_CONST) {
            rel_bit(run, node, 1);
            return;
        }
        ex_eval_pair(run, node, x, y);
        switch (const_operand_step(run, node, x, y)) {
        case 3:   // both constants
            folded(run, node);
            return;
        case 1:
            ci_of(x)->cnst != 0 ? rel_const(run, node) : rel_zero(run, node, 1);
            return;
        case 2:
            ci_of(y)->cnst != 0 ? rel_const(run, node) : rel_zero(run, node, 2);
            return;
        default:
            rel_regs(run, node);
            return;
        }
    }
    if (tc == 4 || tc == 5) {   // a long on the base core
        const bool zx = cg_code(x) == N_CONST && x->nlval == 0, zy = cg_code(y) == N_CONST && y->nlval == 0;
        if (zy && cg_code(x) != N_CONST) {
            gen_exp(run, x);
            rel_long_zero(run, node, 0);
        } else if (zx && cg_code(y) != N_CONST) {
            gen_exp(run, y);
            rel_long_zero(run, node, 1);
        } else {
            rel_long_call(run, node, x, y);
        }
        return;
    }
    if (tc == 6 || tc == 7) {
        rel_floating(run, node, x, y, tc);
        return;
    }
    cg_error(run, 4609);
}
