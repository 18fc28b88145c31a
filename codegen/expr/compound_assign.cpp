// Compound assignment x op= y for addition, subtraction and the bitwise
// operators: the operation class and width mode of a node, the
// read-modify-write in registers (in place on a register object, else in
// a scratch register that is stored back), the address of a far object
// formed once, single-bit BSET/BCLR forms, bit-field objects written back
// through the bit-field store, and the run-time routines of the types the
// CPU cannot combine in registers.
#include "codegen/expr/expr.h"

void asg_result_in_object(code_info* ci, code_info* oc, bool zbit) {
    ci_copy_ea(oc, ci);
    if (zbit) ci->codflg |= ZBIT;
    else ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
    if (oc->kind == R_RTEMP) oc->misc |= NORESMISC;
}

namespace {


// Width rank of a type class: char 0, int 1, long 2, float 3, double 4.
int rank_of(int tc) {
    if (tc <= 1) return 0;
    if (tc <= 3) return 1;
    if (tc <= 5) return 2;
    return tc == 6 ? 3 : 4;
}

std::uint8_t bit_opcode(std::uint8_t code) {
    switch (code) {
    case X_A_AND: return op_and;
    case X_A_OR: return op_or;
    default: return op_xor;
    }
}

std::uint16_t bit_routine(std::uint8_t code) {
    switch (code) {
    case X_A_AND: return rt_andl;
    case X_A_OR: return rt_orl;
    default: return rt_xorl;
    }
}

// Whether a displacement operand needs the long form: a label, or a value
// outside the 16-bit range.
bool long_displacement(const code_info* ci) {
    return (ci->misc & LMISC) || ci->cnst < -32768 || ci->cnst > 32767;
}

// The register the operation works on: the object's own register, or a
// new scratch register loaded from the object (whose address registers
// stay for the store). `request` adds RG_LOW when the operation names a
// byte of the loaded word: an En part has no byte parts of its own.
struct rmw_target {
    std::uint8_t reg = 0;
    bool own = false;
};

rmw_target rmw_begin(cg_run& run, cg_node* node, cg_node* obj, std::uint16_t request = RG_RST) {
    (void)node;
    rmw_target t;
    code_info* oc = ci_of(obj);
    if (ex_in_own_register(oc)) {
        t.reg = oc->reg;
        t.own = true;
        return t;
    }
    const std::uint16_t r = GET_KNRG2(run, obj, request, 0);
    if (r == no_reg) cg_error(run, 4609);
    t.reg = static_cast<std::uint8_t>(r);
    return t;
}

// Stores the result back (a memory object) and makes the node's result.
void rmw_end(cg_run& run, cg_node* node, cg_node* obj, const rmw_target& t, bool zbit) {
    code_info* ci = ci_of(node);
    code_info* oc = ci_of(obj);
    if (t.own) {
        asg_result_in_object(ci, oc, zbit);
        return;
    }
    ex_emit(run, op_mov, reg_class(run, obj), ex_reg(run, t.reg), eval_ea(run, obj, 0, 1));
    free_node_regs(run, obj, 0);
    ci_set_ea(ci, R_RTEMP, 1, ea_reg, 0, t.reg, 0, 0);
}

// Base core: the high byte of a word register from its low byte.
void fill_high(cg_run& run, std::uint8_t word, bool sign) {
    const int n = ex_reg_number(word);
    if (sign) {
        ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, ex_reg_part(RP_L, n)));
        ex_emit(run, op_subx, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        ex_emit(run, op_sub, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    }
}

// Widens the register `whole` (its low byte or word holds the value) to
// `bytes` bytes by the value's signedness.
void extend(cg_run& run, std::uint8_t whole, int from_bytes, int bytes, bool sign) {
    const int n = ex_reg_number(whole);
    if (from_bytes == 1) {
        if (run.cpu_class == 0) fill_high(run, ex_reg_part(RP_R, n), sign);
        else ex_emit(run, sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu}, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
    }
    if (bytes == 4) ex_emit(run, sign ? std::uint8_t{op_exts} : std::uint8_t{op_extu}, 2, ex_reg(run, ex_reg_part(RP_ER, n)), nullptr);
}

} // namespace

// The object's address into a register of its own on CPU classes 2 and 4
// when its operand would otherwise carry a long absolute address or a long
// displacement twice (the load and the store), and a register is free for
// it: spilling a value to hold the address costs more than it saves, and
// the register the spill frees may be the last the operation needs.
void asg_address_once(cg_run& run, cg_node* obj) {
    if (!ex_wide(run)) return;
    code_info* oc = ci_of(obj);
    if (oc->kind != R_EA) return;
    bool far = false;
    if (oc->mode == ea_abs) far = !(abs_area_test(run, oc->misc, oc->label, oc->cnst) & ESZMISC);
    else if (oc->mode == ea_disp) far = ex_reg_number(oc->reg) != ex_reg_number(run.frame_base) && long_displacement(oc);
    if (!far || !reg_part_free(run, RG_POI, obj)) return;
    const std::uint16_t vol = oc->misc & VMISC;
    const std::uint8_t p = reg_for_node(run, obj, 0, RG_POI, 1);
    ci_set_ea(oc, R_EA, 0, ea_ind, vol, p, 0, 0);
}


asg_shape asg_class(cg_run& run, cg_node* node) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const int oc = type_class(run, obj), vc = type_class(run, val);
    if (oc > 7 || vc > 7) cg_error(run, 4609);
    const int o = rank_of(oc), v = rank_of(vc);
    switch (cg_code(node)) {
    case X_A_ADD: case X_A_SUB: case X_A_MUL: case X_A_AND: case X_A_XOR: case X_A_OR:
        if (o == v) return {oc, 0};
        if (v <= 2) return {oc, 2};
        return {vc, 1};
    case X_A_DIV: case X_A_MOD:
        // A narrower integer value is brought to the object's width: the
        // division is the object's.
        if (v < o && v <= 2) return {oc, 2};
        return {vc, v > o ? 1 : 0};
    default:
        return {oc, 0};
    }
}

std::uint8_t asg_fit(cg_run& run, cg_node* obj, cg_node* val, int mode, bool& own) {
    code_info* vc = ci_of(val);
    own = false;
    const int ob = static_cast<int>(type_bytes(run, obj)), vb = static_cast<int>(type_bytes(run, val));
    if (mode != 2 || ob == vb) {
        if (ex_in_own_register(vc)) {
            own = vc->kind == R_REG;
            return vc->reg;
        }
        const std::uint16_t r = GET_KNRG2(run, val, 0, 1);
        if (r == no_reg) cg_error(run, 4609);
        return static_cast<std::uint8_t>(r);
    }
    if (vb > ob) {
        // The low part of a wider value.
        if (vc->mode == ea_reg && (vc->kind == R_REG || vc->kind == R_RTEMP)) {
            const int n = ex_reg_number(vc->reg);
            if (ob == 1 && (vc->reg & 0xF0) == RP_E) {
                // An upper half has no byte parts: the word is copied into
                // a register that has. The take may spill the value's
                // register (a register whose Rn and En are both held is
                // saved whole): the word is then read from its stack
                // temporary.
                const std::uint8_t w = GET_REG(run, RG_INT | RG_LOW, nullptr);
                ex_emit(run, op_mov, 1, eval_ea(run, val, 0, 0), ex_reg(run, w));
                if (vc->kind != R_REG) free_node_regs(run, val, 0);
                return ex_reg_part(RP_L, ex_reg_number(w));
            }
            own = vc->kind == R_REG;
            if (vb == 2 || (vc->reg & 0xF0) == RP_ER) return ex_reg_part(ob == 1 ? RP_L : RP_R, n);
            return vc->reg;
        }
        const std::uint8_t r = GET_REG(run, static_cast<std::uint16_t>((ob == 1 ? RG_CHA : RG_INT) | RG_LOW), nullptr);
        const std::uint16_t sel = vb == 4 ? (ob == 1 ? 0x204 : 0x202) : 0x102;
        ex_emit(run, op_mov, ob == 1 ? 0 : 1, eval_ea(run, val, 0, sel), ex_reg(run, r));
        free_node_regs(run, val, 0);
        return r;
    }
    // A narrower value widened to the object's width.
    const bool sign = !ex_unsigned(val);
    std::uint16_t w = cast_widen_reg(run, vc, ob);
    std::uint8_t whole;
    if (w != no_reg) {
        whole = static_cast<std::uint8_t>(w);
    } else {
        whole = GET_REG(run, static_cast<std::uint16_t>(ob == 4 ? RG_LNG : (RG_INT | RG_LOW)), nullptr);
        const int n = ex_reg_number(whole);
        const std::uint8_t low = ex_reg_part(vb == 1 ? RP_L : RP_R, n);
        ex_emit(run, op_mov, vb == 1 ? 0 : 1, eval_ea(run, val, 0, 1), ex_reg(run, low));
        free_node_regs(run, val, 0);
    }
    extend(run, whole, vb, ob, sign);
    return whole;
}

void asg_free_fit(cg_run& run, cg_node* val, std::uint8_t v, bool own) {
    if (!own) {
        // The low part of a wider take: freeing only that part would leave
        // the rest of the register taken with no holder, which no later
        // spill could save.
        const std::uint8_t part = reg_holding_part(run, v);
        if (reg_state(run, part) == 1) FRE_REG(run, part);
    }
    ci_of(val)->misc |= NORESMISC;
}

bool asg_bit_set(cg_run& run, cg_node* node, cg_node* obj, cg_node* val) {
    const std::uint8_t code = cg_code(node);
    if (code != X_A_AND && code != X_A_OR) return false;
    if (!is_const_ea(val)) return false;
    const int bytes = static_cast<int>(type_bytes(run, obj));
    if (bytes != 1 && bytes != 2 && bytes != 4) return false;
    std::uint32_t v = static_cast<std::uint32_t>(ci_of(val)->cnst);
    if (code == X_A_AND) v = ~v;
    if (bytes < 4) v &= (1u << (8 * bytes)) - 1u;
    const int n = bit_index(v) - 1;
    if (n < 0) return false;
    code_info* oc = ci_of(obj);
    if (ex_in_own_register(oc) && (oc->reg & 0xF0) == RP_E) return false;
    const std::uint8_t op = code == X_A_OR ? std::uint8_t{op_bset} : std::uint8_t{op_bclr};
    const int cls = run.cpu_class;
    code_info* ci = ci_of(node);

    // The bit's byte at the object's own address (big-endian).
    const bool first_byte = (bytes == 1 && n < 8) || (bytes == 2 && n >= 8) || (bytes == 4 && n >= 24);
    if (first_byte && !ex_in_own_register(oc) && oc->kind == R_EA) {
        bool direct = false, through = false;
        if (oc->mode == ea_ind) {
            direct = true;
        } else if (oc->mode == ea_abs) {
            const std::uint16_t area = abs_area_test(run, oc->misc, oc->label, oc->cnst);
            if ((area & SMISC) && bytes == 1) direct = true;
            else if (area & ESZMISC) {
                if (cls == 3 || cls == 4) direct = true;
                else through = true;
            } else if (cls == 4) {
                direct = true;
            } else if (cls == 2) {
                through = true;
            }
        } else if (oc->mode == ea_disp) {
            const bool frame = ex_reg_number(oc->reg) == ex_reg_number(run.frame_base);
            const bool longd = long_displacement(oc);
            const bool wide = cls == 2 || cls == 4;
            if (frame) through = longd && wide;
            else through = (!longd && reg_state(run, oc->reg) == 1) || (longd && wide);
        }
        if (direct || through) {
            ea_rec* at;
            std::uint8_t p = 0;
            if (through) {
                p = reg_for_node(run, obj, 0, RG_POI, 1);
                at = mk_ea(run, ea_ind, static_cast<std::uint16_t>(oc->misc & VMISC), p, 0, 0);
            } else {
                at = eval_ea(run, obj, 0, 1);
            }
            ex_emit(run, op, 0, ex_imm(run, n % 8), at);
            // The node's value is the object in memory.
            ci_copy_ea(oc, ci);
            ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
            // The address register reached through belongs to the node.
            if (through) ci_set_ea(ci, R_EA, 0, ea_ind, static_cast<std::uint16_t>(oc->misc & VMISC), p, 0, 0);
            oc->misc |= NORESMISC;
            return true;
        }
    }

    const int n_byte = (n % 16) >= 8 ? RP_H : RP_L;
    if (ex_in_own_register(oc)) {
        const std::uint8_t r = oc->reg;
        if (bytes == 4 && n >= 16) return false;
        const std::uint8_t b = bytes == 1 ? r : ex_reg_part(n_byte, ex_reg_number(r));
        ex_emit(run, op, 0, ex_imm(run, n % 8), ex_reg(run, b));
        ci_copy_ea(oc, ci);
        ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
        if (oc->kind == R_RTEMP) oc->misc |= NORESMISC;
        return true;
    }
    if (bytes == 4) {
        // Only the word that holds the bit.
        const std::uint16_t sel = n >= 16 ? 0x201 : 0x202;
        const std::uint8_t w = GET_REG(run, RG_INT | RG_LOW, nullptr);
        ex_emit(run, op_mov, 1, eval_ea(run, obj, 0, sel), ex_reg(run, w));
        ex_emit(run, op, 0, ex_imm(run, n % 8), ex_reg(run, ex_reg_part(n_byte, ex_reg_number(w))));
        ex_emit(run, op_mov, 1, ex_reg(run, w), eval_ea(run, obj, 0, sel));
        FRE_REG(run, w);
        ci_copy_ea(oc, ci);
        ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
        return true;
    }
    // A word is loaded into an Rn: BSET/BCLR name its RnH or RnL.
    const std::uint16_t request = bytes == 2 ? static_cast<std::uint16_t>(RG_RST | RG_LOW) : std::uint16_t{RG_RST};
    const rmw_target t = rmw_begin(run, node, obj, request);
    const std::uint8_t b = bytes == 1 ? t.reg : ex_reg_part(n_byte, ex_reg_number(t.reg));
    ex_emit(run, op, 0, ex_imm(run, n % 8), ex_reg(run, b));
    rmw_end(run, node, obj, t, false);
    return true;
}

void asg_arith(cg_run& run, std::uint8_t low_op, std::uint8_t high_op, cg_node* node, cg_node* obj, cg_node* val,
               int mode) {
    (void)mode;
    if (!ex_in_own_register(ci_of(obj))) asg_address_once(run, obj);
    const rmw_target t = rmw_begin(run, node, obj);
    const bool zbit = op_const_in_reg(run, low_op, high_op, node, t.reg, ci_of(val)->cnst);
    rmw_end(run, node, obj, t, zbit);
}

namespace {

// Both register forms with a value in a register: the value fitted to the
// object's width, the object read, the two combined.
void reg_combine(cg_run& run, std::uint8_t opcode, int mode, cg_node* node, cg_node* obj, cg_node* val,
                 bool byte_pairs) {
    if (!ex_in_own_register(ci_of(obj))) asg_address_once(run, obj);
    bool own_value = false;
    const std::uint8_t v = asg_fit(run, obj, val, mode, own_value);
    const rmw_target t = rmw_begin(run, node, obj);
    const int size = reg_class(run, obj);
    bool zbit = true;
    if (byte_pairs) {
        ex_emit(run, opcode, 0, ex_reg(run, ex_reg_part(RP_L, ex_reg_number(v))), ex_reg(run, ex_reg_part(RP_L, ex_reg_number(t.reg))));
        ex_emit(run, opcode, 0, ex_reg(run, ex_reg_part(RP_H, ex_reg_number(v))), ex_reg(run, ex_reg_part(RP_H, ex_reg_number(t.reg))));
        zbit = false;
    } else {
        ex_emit(run, opcode, size, ex_reg(run, v), ex_reg(run, t.reg));
    }
    if (!own_value) asg_free_fit(run, val, v, false);
    rmw_end(run, node, obj, t, zbit);
}

bool routine_form(cg_run& run, std::uint8_t code, int c) {
    const bool ext = run.cpu_class != 0;
    switch (code) {
    case X_A_ADD: case X_A_SUB: case X_A_AND: case X_A_XOR: case X_A_OR:
        return !(c <= 3 || (ext && c <= 5));
    default:
        return true;
    }
}

std::uint16_t add_sub_routine(bool sub, int c) {
    if (c == 7) return sub ? rt_subd : rt_addd;
    if (c == 6) return sub ? rt_subf : rt_addf;
    return sub ? rt_subl : rt_addl;
}

// The register forms of A_ADD, A_SUB and the bitwise operators.
void register_form(cg_run& run, cg_node* node, const asg_shape& s) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    const std::uint8_t code = cg_code(node);
    ex_eval_pair(run, node, obj, val);
    const bool field = cg_code(obj) == N_B_QUALIF;
    const bool bits = code == X_A_AND || code == X_A_XOR || code == X_A_OR;
    if (bits && !field && asg_bit_set(run, node, obj, val)) return;
    if (is_const_ea(val)) {
        if (bits) asg_arith(run, bit_opcode(code), bit_opcode(code), node, obj, val, s.mode);
        else asg_arith(run, op_add, op_addx, node, obj, val, s.mode);
    } else if (bits) {
        asg_bitop_reg(run, bit_opcode(code), s.mode, node, obj, val);
    } else {
        asg_reg_op(run, code == X_A_SUB ? op_sub : op_add, s.mode, node, obj, val);
    }
    if (field) asg_field_store(run, node, obj);
}

} // namespace

void asg_field_store(cg_run& run, cg_node* node, cg_node* field) {
    US_LSTND(run, node);
    bf_field_operand(field);
    const bool wanted = ci_of(node)->context != NO_CONTEXT;
    gen_store(run, field, node, wanted ? 1 : 0);
    if (!wanted) free_node_regs(run, node, 0);
}

void asg_reg_op(cg_run& run, std::uint8_t opcode, int mode, cg_node* node, cg_node* obj, cg_node* val) {
    reg_combine(run, opcode, mode, node, obj, val, false);
}

void asg_bitop_reg(cg_run& run, std::uint8_t opcode, int mode, cg_node* node, cg_node* obj, cg_node* val) {
    const int tc = type_class(run, obj);
    reg_combine(run, opcode, mode, node, obj, val, run.cpu_class == 0 && (tc == 2 || tc == 3));
}

void gen_asg_add(cg_run& run, cg_node* node) {
    const asg_shape s = asg_class(run, node);
    if (routine_form(run, X_A_ADD, s.cls)) {
        asg_routine(run, node, add_sub_routine(false, s.cls), s);
        return;
    }
    register_form(run, node, s);
}

void gen_asg_sub(cg_run& run, cg_node* node) {
    const asg_shape s = asg_class(run, node);
    if (routine_form(run, X_A_SUB, s.cls)) {
        asg_routine(run, node, add_sub_routine(true, s.cls), s);
        return;
    }
    register_form(run, node, s);
}

void gen_asg_bitop(cg_run& run, cg_node* node) {
    cg_node* obj = cg_child(node);
    cg_node* val = cg_next(obj);
    cg_node* f = cg_father(node);
    if ((node->nbitv & 1) && f && (f->nbitv & 1)) {
        ex_eval_pair(run, node, obj, val);
        bf_bitop_bit(run, node);
        return;
    }
    node->nbitv &= static_cast<std::uint16_t>(~1u);
    const asg_shape s = asg_class(run, node);
    if (s.cls > 5) cg_error(run, 4609);
    if (routine_form(run, cg_code(node), s.cls)) {
        asg_routine(run, node, bit_routine(cg_code(node)), s);
        return;
    }
    register_form(run, node, s);
}
