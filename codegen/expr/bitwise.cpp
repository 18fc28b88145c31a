// The bitwise operators &, ^ and |. A constant with one bit set (or, for
// AND, one bit clear) becomes a single bit instruction: BSET or BCLR on a
// register copy, or BTST when the AND only decides a branch. Longs on the
// base core go to run-time routines; 16-bit operations there are done on
// the two bytes. Expressions of one-bit fields are done in the carry flag
// (one_bit.cpp).
#include "codegen/expr/expr.h"

namespace {


std::uint8_t opcode_of(std::uint8_t code) {
    switch (code) {
    case X_B_AND: case X_A_AND: return op_and;
    case X_B_OR: case X_A_OR: return op_or;
    default: return op_xor;
    }
}

std::uint16_t routine_of(std::uint8_t code) {
    switch (code) {
    case X_B_AND: return rt_andl;
    case X_B_OR: return rt_orl;
    default: return rt_xorl;
    }
}

// The number (0-31) of the single set bit of v, or -1.
int single_bit(std::uint32_t v) { return bit_index(v) - 1; }

bool in_en_part(const cg_node* n) {
    const code_info* ci = ci_of(n);
    return ci->mode == ea_reg && (ci->kind == R_RTEMP || ci->kind == R_REG) && (ci->reg & 0xF0) == RP_E;
}

// The byte of a memory operand that holds bit `bit` of a value of `bytes`
// bytes, when it is the first byte (big-endian): BTST can reach it there.
bool bit_in_first_byte(std::uint32_t bytes, int bit) {
    if (bytes == 1) return bit < 8;
    if (bytes == 2) return bit >= 8 && bit < 16;
    return bytes == 4 && bit >= 24;
}

// Step 2: longs whose constant operand has a single bit set or clear.
// True when the node has been handled.
bool long_single_bit(cg_run& run, cg_node* node, cg_node* x, cg_node* y) {
    const std::uint8_t code = cg_code(node);
    const int cls = run.cpu_class;
    if (code == X_B_XOR || (code == X_B_OR && cls == 0)) return false;
    cg_node* c = cg_code(y) == N_CONST ? y : cg_code(x) == N_CONST ? x : nullptr;
    if (!c) return false;
    cg_node* o = c == y ? x : y;
    const auto v = static_cast<std::uint32_t>(c->nlval);
    const int set = single_bit(v), clear = single_bit(~v);
    if (code == X_B_OR && set >= 0 && set < 16) {
        gen_exp(run, o);
        bitop_bit_const(run, node, o, set);
        return true;
    }
    if (code == X_B_AND && set >= 0 && ci_of(node)->context == FLOW_CONTEXT) {
        gen_exp(run, o);
        bitop_btst(run, node, o, set);
        return true;
    }
    if (code == X_B_AND && clear >= 0 && clear < 16 && cls != 0) {
        gen_exp(run, o);
        bitop_bit_const(run, node, o, clear);
        return true;
    }
    return false;
}

} // namespace

void gen_bitop(cg_run& run, cg_node* node) {
    cg_node* x = cg_child(node);
    cg_node* y = cg_next(x);
    cg_node* f = cg_father(node);
    if ((node->nbitv & 1) && f && (f->nbitv & 1)) {
        ex_eval_pair(run, node, x, y);
        bf_bitop_bit(run, node);
        return;
    }
    node->nbitv &= static_cast<std::uint16_t>(~1u);

    const std::uint8_t code = cg_code(node);
    const int tc = type_class(run, node);
    if (tc == 4 || tc == 5) {
        if (long_single_bit(run, node, x, y)) return;
        if (run.cpu_class == 0) {
            rt_call_mem(run, routine_of(code), node, x, y);
            return;
        }
    }
    if (tc > 5) return;

    ex_eval_pair(run, node, x, y);
    const int k = const_operand_step(run, node, x, y);
    if (k == 3) return;
    const std::uint8_t op = opcode_of(code);
    if (k == 1 || k == 2) {
        cg_node* c = k == 1 ? x : y;
        cg_node* o = k == 1 ? y : x;
        std::uint32_t v = static_cast<std::uint32_t>(ci_of(c)->cnst);
        std::uint32_t nv = ~v;
        if (tc < 4) {
            v &= 0xFFFF;
            nv &= 0xFFFF;
        }
        const int set = single_bit(v), clear = single_bit(nv);
        const bool word = tc == 2 || tc == 3;
        if (code == X_B_OR && word && set >= 0 && !in_en_part(o)) {
            bitop_bit_const(run, node, o, set);
            return;
        }
        if (code == X_B_AND && tc < 4 && set >= 0 && ci_of(node)->context == FLOW_CONTEXT) {
            bitop_btst(run, node, o, set);
            return;
        }
        if (code == X_B_AND && word && clear >= 0 && !in_en_part(o)) {
            bitop_bit_const(run, node, o, clear);
            return;
        }
        bin_op_const(run, op, op, node, o, c);
        return;
    }
    bitop_reg(run, op, node, x, y);
}

void bitop_bit_const(cg_run& run, cg_node* node, cg_node* operand, int bit) {
    const bool longs = type_bytes(run, operand) == 4;
    const std::uint16_t request = longs ? (RG_RST | RG_LNG) : (RG_RST | RG_LOW | RG_INT);
    const auto r = static_cast<std::uint8_t>(GET_KNRG2(run, operand, request, 1));
    if (r == 0xFF) cg_error(run, 4609);
    const std::uint8_t op = cg_code(node) == X_B_OR || cg_code(node) == X_A_OR ? std::uint8_t{op_bset} : std::uint8_t{op_bclr};
    const std::uint8_t byte = ex_reg_part(bit % 16 >= 8 ? RP_H : RP_L, ex_reg_number(r));
    ex_emit(run, op, 0, ex_imm(run, bit % 8), ex_reg(run, byte));
    ci_set_ea(ci_of(node), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

void bitop_btst(cg_run& run, cg_node* node, cg_node* operand, int bit) {
    code_info* oc = ci_of(operand);
    const std::uint32_t bytes = type_bytes(run, operand);
    const int cls = run.cpu_class;
    bool direct = false;
    if (oc->kind == R_EA && oc->mode == ea_abs) {
        const bool short_area = (abs_area_test(run, oc->misc, oc->label, oc->cnst) & 0x0001) != 0;
        direct = (short_area && bytes == 1 && bit < 8) || ((cls == 3 || cls == 4) && bit_in_first_byte(bytes, bit));
    } else if (oc->kind == R_EA && oc->mode == ea_ind) {
        direct = bit_in_first_byte(bytes, bit);
    }
    if (direct) {
        ex_emit(run, op_btst, 0, ex_imm(run, bit % 8), eval_ea(run, operand, 0, 1));
        free_node_regs(run, operand, 0);
    } else {
        std::uint8_t r;
        if (bytes == 4 && bit >= 16) {
            // The upper word into a word register of its own.
            r = GET_REG(run, RG_INT | RG_LOW, nullptr);
            ex_emit(run, op_mov, 1, eval_ea(run, operand, 0, 0x201), ex_reg(run, r));
            free_node_regs(run, operand, 0);
        } else if (bytes == 4 && !(oc->mode == ea_reg && (oc->kind == R_RTEMP || oc->kind == R_REG))) {
            r = GET_REG(run, RG_INT | RG_LOW, nullptr);
            ex_emit(run, op_mov, 1, eval_ea(run, operand, 0, 0x202), ex_reg(run, r));
            free_node_regs(run, operand, 0);
        } else {
            r = static_cast<std::uint8_t>(GET_KNRG2(run, operand, RG_LOW, 1));
            if (r == 0xFF) cg_error(run, 4609);
        }
        // A char is tested in its own byte register (RnL or RnH).
        const std::uint8_t byte = bytes == 1 ? r : ex_reg_part(bit % 16 >= 8 ? RP_H : RP_L, ex_reg_number(r));
        ex_emit(run, op_btst, 0, ex_imm(run, bit % 8), ex_reg(run, byte));
        FRE_REG(run, r);
    }
    // The Z flag answers the test; the node has no value of its own.
    code_info* ci = ci_of(node);
    ci->codflg |= ZBIT;
    ci->misc |= NORESMISC;
}

void bitop_reg(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* left, cg_node* right) {
    code_info* lc = ci_of(left);
    code_info* rc = ci_of(right);
    const bool lvar = lc->kind == R_REG && lc->mode == ea_reg;
    const bool rvar = rc->kind == R_REG && rc->mode == ea_reg;
    std::uint8_t dest, source;
    bool free_source = true;
    if (lvar || rvar) {
        // A register variable is only ever the source.
        cg_node* other = lvar && !rvar ? right : left;
        cg_node* var = other == left ? right : left;
        dest = static_cast<std::uint8_t>(GET_KNRG2(run, other, RG_RST, 1));
        source = ci_of(var)->reg;
        free_source = false;
    } else {
        const auto l = static_cast<std::uint8_t>(GET_KNRG2(run, left, RG_RST, 1));
        const auto r = static_cast<std::uint8_t>(GET_KNRG2(run, right, RG_RST, 1));
        const std::uint16_t wanted = node_pre_reg(run, 0, node, 0);
        const bool left_caches = cg_code(left) == N_ID && GET_WRGSTBL(run, left) == l;
        if ((wanted != no_reg && static_cast<std::uint8_t>(wanted) == r) || left_caches) {
            dest = r;
            source = l;
        } else {
            dest = l;
            source = r;
        }
    }
    if (dest == 0xFF || source == 0xFF) cg_error(run, 4609);
    const int tc = type_class(run, node);
    const bool halves = run.cpu_class == 0 && (tc == 2 || tc == 3) && opcode != op_add && opcode != op_sub;
    if (halves) {
        ex_emit(run, opcode, 0, ex_reg(run, ex_reg_part(RP_L, ex_reg_number(source))), ex_reg(run, ex_reg_part(RP_L, ex_reg_number(dest))));
        ex_emit(run, opcode, 0, ex_reg(run, ex_reg_part(RP_H, ex_reg_number(source))), ex_reg(run, ex_reg_part(RP_H, ex_reg_number(dest))));
    } else {
        ex_emit(run, opcode, reg_class(run, node), ex_reg(run, source), ex_reg(run, dest));
    }
    if (free_source) FRE_REG(run, source);
    ci_set_ea(ci_of(node), R_RTEMP, halves ? 0 : 1, ea_reg, 0, dest, 0, 0);
}
