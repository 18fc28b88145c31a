// Operand loading: the code-information record's result operand, operands
// for a whole value or one part of it, values and addresses loaded into
// registers, spilled base pointers brought back, and the release of a
// node's registers and records.
#include "codegen/core/gen.h"

#include <cstdio>

namespace {

constexpr std::uint8_t op_addx = 0x0E;
constexpr std::uint32_t trace_regs = 0x00800000;

bool narrow_pointer_class(const cg_run& run) { return run.cpu_class == 1 || run.cpu_class == 3; }
int number(std::uint8_t code) { return code & 0x0F; }

// With `indirect` the operand is the one described by the record's coddest, not the node's own.
// Either step may give null, so callers test the result.
code_info* record_of(cg_node* node, int indirect) {
    code_info* ci = ci_of(node);
    if (ci && indirect) ci = ci->coddest;
    return ci;
}

void emit(cg_run& run, std::uint8_t opcode, int size, ea_rec* a, ea_rec* b) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, a, b));
}

ea_rec* reg_ea(cg_run& run, std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }

// After a MOV that loaded the node's whole value: remember the variable.
void cache_loaded(cg_run& run, cg_node* node, std::uint8_t code) {
    // Only a plain variable is remembered: the node must be an N_ID with the low bit of nrflg set,
    // outside LOCATION_CONTEXT, and tracking must be on.
    code_info* ci = ci_of(node);
    if (run.tracking_off || !ci || ci->context == LOCATION_CONTEXT) return;
    if (cg_code(node) != N_ID || !(node->nrflg & 0x01)) return;
    SET_WRGSTBL(run, node, code);
}

// Displacement of a part selector inside a memory operand.
std::int32_t selector_offset(std::uint16_t sel) {
    // Offsets follow big-endian order. In a long, 0x201 and 0x202 are the high and low words at 0
    // and 2, and 0x204 is the last byte at 3. First parts such as 0x101, 0x201 and 0x300 take the
    // default 0.
    switch (sel) {
    case 0x102: return 1;
    case 0x202: case 0x203: case 0x302: return 2;
    case 0x204: return 3;
    case 0x304: return 4;
    case 0x306: return 6;
    default: return 0;
    }
}

// The part of a register-held value that a selector names.
std::uint8_t selected_part(cg_run& run, cg_node* node, std::uint8_t reg, std::uint16_t sel) {
    // For a long in ER3, 0x201 gives E3, 0x202 gives R3 and 0x203 gives R3H, the upper byte of the
    // low word. A selector that does not suit the type class or the register part leaves the code
    // as it is.
    int tc = type_class(run, node);
    int n = number(reg);
    if (tc >= 2 && tc <= 3 && (reg & 0xF0) == RP_R) {
        if (sel == 0x101) return static_cast<std::uint8_t>(RP_H | n);
        if (sel == 0x102) return static_cast<std::uint8_t>(RP_L | n);
    }
    if (tc >= 4 && tc <= 6 && (reg & 0xF0) == RP_ER) {
        switch (sel) {
        case 0x201: return static_cast<std::uint8_t>(RP_E | n);
        case 0x202: return static_cast<std::uint8_t>(RP_R | n);
        case 0x203: return static_cast<std::uint8_t>(RP_H | n);
        case 0x204: return static_cast<std::uint8_t>(RP_L | n);
        default: break;
        }
    }
    return reg;
}

// A char/short/long part of the register number n for the node's value
// (GET_KNRG2 step 5).
int value_part_of(cg_run& run, cg_node* node, int n, std::uint16_t request, std::uint16_t pre) {
    // An explicit half in the request wins over the pre-assigned part. A byte with neither goes to
    // the L part and a word to R; a pre-assigned H or E part changes that only when the request
    // names no half.
    int tc = type_class(run, node);
    bool hig = (request & RG_HIG) != 0, low = (request & RG_LOW) != 0;
    std::uint8_t ppart = pre == no_reg ? 0xFF : static_cast<std::uint8_t>(pre & 0xF0);
    if (tc <= 1) return (hig || (!low && ppart == RP_H)) ? (RP_H | n) : (RP_L | n);
    if (tc <= 3) {
        if (!cg_wide_class(run.cpu_class)) return RP_R | n;
        if (hig) return RP_E | n;
        if (low) return RP_R | n;
        return (ppart == RP_E ? RP_E : RP_R) | n;
    }
    return RP_ER | n;
}

// With RG_SP: a busy slice of the register outside the part refuses it.
bool busy_outside(cg_run& run, std::uint8_t code) {
    // For R2L, a used R2H makes this true, while use of R2L itself does not count. On class 0 only
    // the low eight bits of the usage word are looked at.
    std::uint16_t u = run.rm.t.usage[static_cast<std::size_t>(number(code))];
    if (run.cpu_class == 0) u &= 0x00FF;
    return (u & static_cast<std::uint16_t>(~reg_slice_mask(code))) != 0;
}

bool whole_register_free(cg_run& run, int n) {
    std::uint8_t whole = static_cast<std::uint8_t>((run.cpu_class == 0 ? RP_R : RP_ER) | n);
    return reg_state(run, whole) == 0;
}

// Step 2 of GET_KNRG2 and reg_for_node: the parent's pre-assigned
// register passes to the node.
void inherit_pre_reg(cg_run& run, cg_node* node) {
    // A parent without a pre-assigned register leaves the node's own setting alone; otherwise that
    // setting is overwritten.
    cg_node* parent = cg_father(node);
    if (!parent) return;
    std::uint16_t p = node_pre_reg(run, 0, parent, 0);
    if (p != no_reg) node_pre_reg(run, 1, node, p);
}

// Loads the pointer of a mode-9 record from its temporary into `to`.
void load_spilled_pointer(cg_run& run, const code_info* ci, std::uint8_t to) {
    // In a mode-9 record cnst locates the temporary, while coddisp and backlab keep the operand's
    // own displacement and label. VMISC and LMISC concern the operand behind the pointer, so they
    // are removed for the read of the temporary.
    std::uint16_t misc = static_cast<std::uint16_t>((ci->misc & ~(VMISC | LMISC)) | UMISC | CMISC);
    emit(run, op_mov, cg_pointer_size(run), temp_ea(run, misc, ci->cnst), reg_ea(run, to));
}

// The value of a mode-9 record (its base pointer spilled) into a new part
// taken with `request`: a pointer part is taken and released at once, so
// that the value may land in the same register, the pointer is loaded
// into it from the temporary and the value through it. The record stays
// as it is.
std::uint8_t load_spilled_value(cg_run& run, cg_node* node, const code_info* ci, std::uint16_t request, int size) {
    // The pointer is loaded only after the value's register is taken. GET_REG can spill registers,
    // and p, already released, would not be protected from what it does in between.
    std::uint8_t p = GET_REG(run, static_cast<std::uint16_t>(RG_POI | (request & RG_SP)), nullptr);
    FRE_REG(run, p);
    std::uint8_t v = GET_REG(run, request, node);
    load_spilled_pointer(run, ci, p);
    std::uint16_t misc = static_cast<std::uint16_t>((ci->misc & VMISC) | (ci->backlab ? LMISC : 0) | (ci->coddisp ? CMISC : 0));
    ea_rec* from = (ci->backlab || ci->coddisp) ? mk_ea(run, ea_disp, misc, p, ci->backlab, ci->coddisp)
                                                : mk_ea(run, ea_ind, ci->misc & VMISC, p, 0, 0);
    emit(run, op_mov, size, from, reg_ea(run, v));
    return v;
}

// A mode-9 record made to address its operand through the pointer part
// `p`, into which the pointer has been loaded back.
void address_through(code_info* ci, std::uint8_t p) {
    // The saved displacement and label move from coddisp and backlab into cnst and label, and the
    // old fields are cleared so that they are not applied twice. With both zero the operand
    // becomes plain register indirect.
    std::uint8_t kind = ci->kind == R_LV ? R_LV : R_EA;
    std::uint16_t vol = ci->misc & VMISC;
    std::int32_t disp = ci->coddisp;
    std::uint16_t label = ci->backlab;
    if (disp == 0 && label == 0) {
        ci_set_ea(ci, kind, 0, ea_ind, vol, p, 0, 0);
    } else {
        std::uint16_t misc = static_cast<std::uint16_t>(vol | (label ? LMISC : 0) | (disp ? CMISC : 0));
        ci_set_ea(ci, kind, 0, ea_disp, misc, p, label, disp);
    }
    ci->coddisp = 0;
    ci->backlab = 0;
    ci->codflg &= static_cast<std::uint8_t>(~REGSAVE);
}

} // namespace

// ---------------------------------------------------------------------
// The record's result operand
// ---------------------------------------------------------------------

void ci_set_ea(code_info* ci, std::uint8_t kind, int zflag, int mode, std::uint16_t misc, std::uint8_t reg,
               std::uint16_t label, std::int32_t cnst) {
    // The operand is brought to its simplest form here, so that later tests on the mode can rely
    // on it: flags without a label or constant behind them are dropped first, and the mode is
    // decided from what is left.
    ci->kind = kind;
    if (zflag) ci->codflg |= ZBIT;
    else ci->codflg &= static_cast<std::uint8_t>(~ZBIT);
    if ((misc & LMISC) && label == 0) misc &= static_cast<std::uint16_t>(~LMISC);
    // A zero constant is dropped from a displacement or a labelled operand. A plain absolute
    // address 0 keeps CMISC, as nothing else describes it, and a UMISC constant stays even at 0.
    if ((misc & CMISC) && !(misc & UMISC) && cnst == 0 && (mode == ea_disp || (misc & LMISC)))
        misc &= static_cast<std::uint16_t>(~CMISC);
    // A displacement of 0 with no label has lost its flags by now and turns into ea_ind; a
    // stack-relative one stays ea_disp because of UMISC.
    if (mode == ea_disp && !(misc & (UMISC | CMISC | LMISC))) mode = ea_ind;
    ci->mode = static_cast<std::uint8_t>(mode);
    bool with_reg = mode <= ea_postinc || mode == ea_disp || mode == ci_mode_spilled || mode == ea_ctrl;
    ci->reg = with_reg ? reg : 0;
    ci->misc = misc;
    // The constant of a spilled record is kept whatever CMISC says, because load_spilled_pointer
    // needs it to find the temporary.
    if (mode == ci_mode_spilled) {
        ci->label = 0;
        ci->cnst = cnst;
    } else {
        ci->label = (misc & LMISC) ? label : 0;
        ci->cnst = (misc & CMISC) ? cnst : 0;
    }
    ci->lgrg = 0;
}

// Of codflg only REGSAVE and ZBIT are copied; the other bits of the target survive. NORESMISC is
// left out, so the copy counts as still holding its register and free_node_regs will act on it,
// even if the source was already released.
void ci_copy_ea(const code_info* from, code_info* to) {
    to->kind = from->kind;
    to->codflg = static_cast<std::uint8_t>((to->codflg & ~(REGSAVE | ZBIT)) | (from->codflg & (REGSAVE | ZBIT)));
    to->coddisp = from->coddisp;
    to->backlab = from->backlab;
    to->mode = from->mode;
    to->reg = from->reg;
    to->misc = static_cast<std::uint16_t>(from->misc & ~NORESMISC);
    to->label = from->label;
    to->lgrg = from->lgrg;
    to->cnst = from->cnst;
}

// Only the operand fields are replaced. The kind, codflg, coddisp and backlab of the record stay,
// so a caller that changes the nature of the operand must set them itself.
void ea_to_ci(const ea_rec& e, code_info* ci) {
    ci->mode = static_cast<std::uint8_t>(ea_mode_of(e));
    ci->reg = e.reg;
    ci->misc = e.misc;
    ci->label = e.label;
    ci->lgrg = e.regvar;
    ci->cnst = e.value;
}

// ---------------------------------------------------------------------
// Operands
// ---------------------------------------------------------------------

ea_rec* eval_ea(cg_run& run, cg_node* node, int indirect, std::uint16_t selector) {
    code_info* ci = record_of(node, indirect);
    // Numbers from 4000 up end the pass in cg_error_arg, so the record is used below without
    // another test.
    if (!ci) cg_error(run, 4643);
    // A spilled base pointer must be back in a register before an operand can be built. This takes
    // a register, writes code and changes the record, so asking for an operand is not a pure read.
    if (ci_address_saved(ci)) {
        BACK_DB(run, node, indirect);
        ci = record_of(node, indirect);
    }
    return ci_eval_ea(run, node, ci, selector);
}

// Works on copies of the record's fields, so the record can serve for each part of a value in
// turn. The selector's 0x30 bits ask for an auto-increment or decrement form; the remaining bits
// name the part, with 0 and 1 meaning the whole value.
ea_rec* ci_eval_ea(cg_run& run, cg_node* node, code_info* ci, std::uint16_t selector) {
    std::uint16_t autobits = selector & 0x30;
    std::uint16_t sel = static_cast<std::uint16_t>(selector & ~0x30);
    bool whole = sel <= 1;
    int mode = ci->mode;
    std::uint8_t reg = ci->reg;
    std::uint16_t misc = ci->misc & static_cast<std::uint16_t>(~NORESMISC);
    std::uint16_t label = ci->label;
    std::int32_t value = ci->cnst;

    // Only an operand for the whole value may keep REPMISC, and with it the regvar number set at
    // the end. A part loses the mark here.
    if (!whole && (misc & REPMISC)) {
        misc &= static_cast<std::uint16_t>(~REPMISC);
        rv_cand_find(run, node, ci->lgrg, 3);
    }
    switch (mode) {
    case ea_reg:
        if (!whole) reg = selected_part(run, node, reg, sel);
        break;
    case ea_abs:
        // A labelled operand with constant 0 and selector 0x202 becomes label+2 and gains CMISC;
        // for the whole value it stays the bare label.
        value += selector_offset(sel);
        // A part of a labelled operand keeps its offset from the label.
        if (!(misc & LMISC) || value != 0) misc |= CMISC;
        break;
    case ea_disp:
        value += selector_offset(sel);
        if (value != 0) misc |= CMISC;
        break;
    case ea_ind: {
        // The pointer may be changed only in state 1, the state in which free_node_regs would
        // release it. With 0x10, part 0x201 is read by post-increment, which leaves the pointer on
        // the low word, so 0x202 needs no displacement. Without 0x10 it is pre-decrement, and the
        // pointer must already stand on the low word. The last part, 0x202 or 0x306, does not move
        // it.
        if (autobits && reg_state(run, reg) == 1) {
            switch (sel) {
            case 0x201: mode = (autobits & 0x10) ? ea_postinc : ea_predec; break;
            case 0x300: case 0x302: case 0x304: mode = ea_postinc; break;
            case 0x202: case 0x306: break;
            default: cg_error(run, 4643);
            }
            break;
        }
        // Part 0x204 of @ER2 becomes @(3,ER2); a part at offset 0 stays register indirect.
        std::int32_t k = selector_offset(sel);
        if (k != 0) {
            mode = ea_disp;
            misc |= CMISC;
            value = k;
        }
        break;
    }
    case ea_imm:
        // The value of a label is not known here, so its high byte is asked for with HIGHMISC and
        // its low byte is the operand unchanged. Other parts of a labelled immediate end the pass.
        if (misc & LMISC) {
            if (sel == 0x101) misc |= HIGHMISC;
            else if (!whole && sel != 0x102) cg_error(run, 4643);
        } else if (sel == 0x101 || sel == 0x203) {
            // For 0x12345678, selector 0x203 gives 0x56 and 0x201 gives 0x1234. The low parts
            // 0x102, 0x202 and 0x204 pass the constant on without masking it.
            value = (value >> 8) & 0xFF;
        } else if (sel == 0x201) {
            value >>= 16;
        }
        break;
    default:
        break;
    }
    ea_rec* e = mk_ea(run, mode, misc, reg, label, value);
    if (e->misc & REPMISC) e->regvar = ci->lgrg;
    return e;
}

// ---------------------------------------------------------------------
// Values and addresses into registers
// ---------------------------------------------------------------------

void BACK_DB(cg_run& run, cg_node* node, int indirect) {
    // Does nothing for a record whose pointer is not saved, so a second call is harmless.
    // Otherwise the pointer gets a new register and the record is rewritten to address through it,
    // which later uses of the node then see.
    code_info* ci = record_of(node, indirect);
    if (!ci || !ci_address_saved(ci)) return;
    bool tr = (run.pass_word & trace_regs) != 0;
    if (tr) std::printf("* BACK_DB st *\n");
    std::uint8_t p = GET_REG(run, RG_POI, nullptr);
    load_spilled_pointer(run, ci, p);
    address_through(ci, p);
    // A record reached through coddest may belong to another node, so the tree is searched for its
    // holder; US_LSTND is skipped when there is none.
    cg_node* holder = indirect ? find_node(run.rm.tree, ci) : node;
    if (holder) US_LSTND(run, holder);
    if (tr) std::printf("* BACK_DB en *\n");
}

// Puts the operand's address into `target`, which the caller must have taken already. The record
// is only read, so it may have been released before, as long as its register has not been
// overwritten.
void ea_to_reg(cg_run& run, code_info* ci, std::uint8_t target) {
    const int psz = cg_pointer_size(run);
    int t = number(target);
    if (ci->misc & REPMISC) rv_cand_find(run, nullptr, ci->lgrg, 3);
    std::int32_t disp = ci->cnst;
    std::uint16_t label = (ci->misc & LMISC) ? ci->label : 0;
    bool stack_relative = (ci->misc & UMISC) != 0;
    switch (ci->mode) {
    case ea_ind:
        // The address is the pointer itself; if it already sits in the register of that number, no
        // code is written.
        if (number(ci->reg) != t) emit(run, op_mov, psz, reg_ea(run, cg_pointer_code(run, number(ci->reg))), reg_ea(run, target));
        return;
    case ea_abs:
        emit(run, op_mov, psz, mk_ea(run, ea_imm, ci->misc & (LMISC | CMISC), 0, ci->label, ci->cnst), reg_ea(run, target));
        return;
    case ea_disp:
        // With the base in another register the displacement is loaded first and the base added,
        // so the base is not changed: @(8,ER2) into ER0 gives MOV #8 to ER0, then ADD ER2 to ER0.
        // If base and target share a number, that MOV would destroy the base, so only the
        // displacement is added further down.
        if (number(ci->reg) != t) {
            bool uad = stack_relative && number(ci->reg) == number(run.frame_base);
            std::uint16_t misc = ci->misc & static_cast<std::uint16_t>(LMISC | CMISC | UMISC | OFFMISC);
            emit(run, uad ? op_mov_uad : op_mov, psz, mk_ea(run, ea_imm, misc, 0, ci->label, ci->cnst), reg_ea(run, target));
            emit(run, uad ? op_add_uad : op_add, psz, reg_ea(run, cg_pointer_code(run, number(ci->reg))), reg_ea(run, target));
            return;
        }
        break;
    case ci_mode_spilled:
        if (!ci_address_saved(ci)) return;
        load_spilled_pointer(run, ci, target);
        // cnst served to find the temporary; what remains to be added is the operand's own
        // displacement and label.
        disp = ci->coddisp;
        label = ci->backlab;
        stack_relative = false;
        break;
    default:
        return;
    }
    // Add the displacement to the target itself.
    if (run.cpu_class != 0) {
        // One immediate ADD is enough on these classes. It is left out for a zero displacement
        // without a label, but a stack-relative one is written even at 0.
        if (label || disp != 0 || stack_relative) {
            std::uint16_t misc = static_cast<std::uint16_t>((label ? LMISC : 0) | CMISC | (stack_relative ? UMISC : 0));
            emit(run, op_add, psz, mk_ea(run, ea_imm, misc, 0, label, disp), reg_ea(run, target));
        }
        return;
    }
    if (stack_relative) cg_error(run, 4606);
    // With a spare word register the assembled sum of label and constant is added in one step.
    // When get_reg_part finds none, the byte-wise sequence below does the work without a further
    // register.
    if (label && disp != 0) {
        std::uint16_t w = get_reg_part(run, RP_R);
        if (w != no_reg) {
            std::uint8_t wr = static_cast<std::uint8_t>(w);
            emit(run, op_mov, 1, mk_ea(run, ea_imm, LMISC | CMISC, 0, label, disp), reg_ea(run, wr));
            emit(run, op_add, 1, reg_ea(run, wr), reg_ea(run, target));
            FRE_REG(run, wr);
            return;
        }
    }
    if (!label && disp == 0) return;
    // Byte-wise: a label's halves, then the constant's. The high half of a
    // label operand is the label's own high byte plus the operand's value,
    // so the constant cannot ride on the label's halves: the carry out of
    // the low byte of label + constant would be lost (x.y of a structure
    // element on the base core was stored 0x200 bytes too high).
    if (label) {
        emit(run, op_add, 0, mk_ea(run, ea_imm, LMISC, 0, label, 0), reg_ea(run, static_cast<std::uint8_t>(RP_L | t)));
        emit(run, op_addx, 0, mk_ea(run, ea_imm, LMISC | HIGHMISC, 0, label, 0),
             reg_ea(run, static_cast<std::uint8_t>(RP_H | t)));
        if (disp == 0) return;
    }
    // The carry of the low ADD goes into the ADDX, so nothing may come between them. For a
    // displacement of -2 the bytes are 0xFE and 0xFF: 0x1000 becomes 0x10FE without a carry, then
    // 0x0FFE.
    emit(run, op_add, 0, mk_ea(run, ea_imm, CMISC, 0, 0, disp & 0xFF), reg_ea(run, static_cast<std::uint8_t>(RP_L | t)));
    emit(run, op_addx, 0, mk_ea(run, ea_imm, CMISC, 0, 0, (disp >> 8) & 0xFF),
         reg_ea(run, static_cast<std::uint8_t>(RP_H | t)));
}

void node_addr_to_reg(cg_run& run, cg_node* node, int indirect, std::uint8_t reg_code, int reuse) {
    code_info* ci = record_of(node, indirect);
    if (!ci) return;
    // Releasing the node's register first lets the target be that same register. The record still
    // names it afterwards, which is what ea_to_reg reads.
    if (reuse) {
        free_node_regs(run, node, indirect);
        // Here the register already holds the address, so it is retaken as it stands and ea_to_reg
        // writes nothing.
        if (ci->mode == ea_ind && ci->reg == reg_code) GET_KNRG_in_place(run, reg_code);
        else GET_KNRG(run, reg_code);
    } else {
        GET_KNRG(run, reg_code);
    }
    ea_to_reg(run, ci, reg_code);
}

// Returns a register holding the operand's address. With `reuse` the base register is preferred,
// since the displacement can then be added to it directly; otherwise, or if the base is refused,
// GET_REG supplies one.
std::uint8_t reg_for_node(cg_run& run, cg_node* node, int indirect, std::uint16_t request, int reuse) {
    const int cls = run.cpu_class;
    if (narrow_pointer_class(run)) {
        // Classes 1 and 3 keep a pointer in one half of a register, so a request that names no
        // half is given the low one. RG_SPX has an effect only there, as RG_SP.
        if (!(request & (RG_HIG | RG_LOW))) request |= RG_LOW;
        if (request & RG_SPX) request = static_cast<std::uint16_t>((request & ~RG_SPX) | RG_SP);
    } else {
        request &= static_cast<std::uint16_t>(~RG_SPX);
    }
    // The pre-assigned register belongs to the node's own result, not to an operand reached
    // through coddest.
    if (indirect) request &= static_cast<std::uint16_t>(~RG_RST);
    if (request & RG_RST) inherit_pre_reg(run, node);
    code_info* ci = record_of(node, indirect);
    if (!ci) cg_error(run, 4643);
    int cand = -1;
    if (reuse && (ci->mode == ea_ind || ci->mode == ea_disp) && reg_state(run, ci->reg) == 1) {
        cand = ci->reg;
        if (narrow_pointer_class(run) && (request & RG_HIG)) cand = -1;
        std::uint16_t pre = node_pre_reg(run, 0, node, 0);
        if (cand >= 0 && (request & RG_RST) && pre != no_reg) {
            // The base may stand in for a pre-assigned register only if it has the same number and
            // covers all its slices: ER2 will do for R2, but ER3 will not.
            std::uint8_t p = static_cast<std::uint8_t>(pre);
            if (number(p) != number(static_cast<std::uint8_t>(cand)) ||
                (reg_slice_mask(p) & ~reg_slice_mask(static_cast<std::uint8_t>(cand))) != 0)
                cand = -1;
        }
    }
    std::uint8_t reg;
    if (reuse) {
        int mode = ci->mode;
        free_node_regs(run, node, indirect);
        // This test must follow the release, or the base's own slices would make its register look
        // busy.
        if (cand >= 0 && (request & RG_SP) && !whole_register_free(run, number(static_cast<std::uint8_t>(cand)))) cand = -1;
        if (cand >= 0) {
            reg = static_cast<std::uint8_t>(cand);
            if (mode == ea_ind) GET_KNRG_in_place(run, reg);
            else GET_KNRG(run, reg);
            ea_to_reg(run, ci, reg);
            return reg;
        }
    }
    // Of the request only RG_RST and RG_SP are passed on; the kind of part is set here, a pointer,
    // or the high half as an integer on classes 1 and 3.
    std::uint16_t w = request & (RG_RST | RG_SP);
    if (narrow_pointer_class(run) && (request & RG_HIG)) w |= RG_HIG | RG_INT;
    else w |= RG_POI;
    (void)cls;
    reg = GET_REG(run, w, node);
    ea_to_reg(run, ci, reg);
    return reg;
}

// Reads a spilled operand using `room` for the pointer as well, for when no pointer register can
// be had. False means nothing was written and the caller must take another way.
bool read_spilled_in_place(cg_run& run, cg_node* node, std::uint8_t room, std::uint8_t to, int size,
                           std::uint16_t selector) {
    const code_info* ci = ci_of(node);
    if (!ci || !ci_address_saved(ci)) return false;
    // The pointer part may reach past `room` only into slices nothing holds.
    const std::uint8_t p = cg_pointer_code(run, number(room));
    const std::uint16_t outside = reg_slice_mask(p) & static_cast<std::uint16_t>(~reg_slice_mask(room));
    if ((run.rm.t.usage[static_cast<std::size_t>(number(room))] & outside) != 0) return false;
    load_spilled_pointer(run, ci, p);
    // The addressing goes through a copy because the pointer is there for this one read only, and
    // `to` may overwrite it. The node's own record stays spilled.
    code_info through = *ci;
    address_through(&through, p);
    emit(run, op_mov, size, ci_eval_ea(run, node, &through, selector), reg_ea(run, to));
    return true;
}

void load_to_reg(cg_run& run, cg_node* node, std::uint8_t reg_code, int reuse) {
    code_info* ci = ci_of(node);
    if (!ci) cg_error(run, 4643);
    // For R_LV the wanted value is the address of the operand, not its contents.
    if (ci->kind == R_LV) {
        node_addr_to_reg(run, node, 0, reg_code, reuse);
        return;
    }
    // The node's register is given up before the target is claimed, so that a value or base
    // already in the target does not stand in the way. A value already in place is retaken and
    // needs no MOV.
    if (reuse) {
        free_node_regs(run, node, 0);
        if (ci->mode == ea_reg && ci->reg == reg_code) GET_KNRG_in_place(run, reg_code);
        else GET_KNRG(run, reg_code);
    } else {
        GET_KNRG(run, reg_code);
    }
    int size = reg_class(run, node);
    if (ci_address_saved(ci)) {
        // With no register left for the pointer, it comes back into the
        // target, as when a routine's argument registers are both taken and
        // the rest hold register variables.
        if (!pointer_reg_obtainable(run) && read_spilled_in_place(run, node, reg_code, reg_code, size, 1)) return;
        BACK_DB(run, node, 0);
    }
    switch (ci->mode) {
    case ea_reg:
        if (ci->reg != reg_code) emit(run, op_mov, size, reg_ea(run, ci->reg), reg_ea(run, reg_code));
        return;
    case ea_ind: case ea_imm: case ea_abs: case ea_disp:
        // A constant zero is made by subtracting the register from itself, which needs no
        // immediate operand.
        if (is_const_ea(node) && ci->mode == ea_imm && ci->cnst == 0) {
            emit(run, op_sub, size, reg_ea(run, reg_code), reg_ea(run, reg_code));
            return;
        }
        emit(run, op_mov, size, eval_ea(run, node, 0, 1), reg_ea(run, reg_code));
        cache_loaded(run, node, reg_code);
        return;
    default:
        return;
    }
}

std::uint8_t new_value_reg(cg_run& run, cg_node* node, std::uint16_t request) {
    code_info* ci = ci_of(node);
    if (!ci) cg_error(run, 4643);
    // Noted before GET_REG, because that call may spill this very operand's base and change the
    // record's mode.
    const bool spilled_before = ci->mode == ci_mode_spilled;
    std::uint8_t r = GET_REG(run, request, node);
    const int size = reg_class(run, node);
    if (!spilled_before && ci_address_saved(ci) && ci->kind != R_LV) {
        // Taking r spilled the register that held the operand's own base
        // pointer (r was then found in it). Reading the operand now would
        // bring the pointer back into yet another register, and none may
        // be left (4648): r is given back, which frees that register
        // whole, and the value is loaded as that of a spilled operand.
        FRE_REG(run, r);
        return load_spilled_value(run, node, ci, request, size);
    }
    emit(run, op_mov, size, eval_ea(run, node, 0, 1), reg_ea(run, r));
    return r;
}

// Brings the node's value into a register the caller may change and returns its code, or no_reg
// for a mode it cannot load. With `reuse` the node's own register is preferred: a value already
// there stays without a MOV, and a base pointer may be overwritten by the value it addresses.
std::uint16_t GET_KNRG2(cg_run& run, cg_node* node, std::uint16_t request, int reuse) {
    const int cls = run.cpu_class;
    bool narrow = narrow_pointer_class(run);
    if (narrow && !(request & (RG_HIG | RG_LOW)) && (pointer_type(node->ntype) || (request & RG_POI))) request |= RG_LOW;
    request &= static_cast<std::uint16_t>(~RG_KIND);
    if (request & RG_RST) inherit_pre_reg(run, node);
    code_info* ci = ci_of(node);
    if (!ci) cg_error(run, 4643);
    if (ci->kind == R_LV) return reg_for_node(run, node, 0, request, reuse);
    const int size = reg_class(run, node);
    const int tc = type_class(run, node);
    switch (ci->mode) {
    case ea_reg: {
        int cand = -1;
        if (reuse) {
            cand = ci->reg;
            std::uint8_t part = ci->reg & 0xF0;
            // The register must lie in the requested half: R2H or E2 cannot answer RG_LOW, and R2
            // or R2L cannot answer RG_HIG.
            if ((request & RG_LOW) && (part == RP_H || part == RP_E)) cand = -1;
            if ((request & RG_HIG) && (part == RP_R || part == RP_L)) cand = -1;
            if (cand >= 0 && (request & RG_SP) && busy_outside(run, ci->reg)) cand = -1;
        }
        // An R_REG record or a register in state 2 is not the node's to give away, as the caller
        // could then change a value others still need. Such a value is copied into a new register
        // instead.
        if (cand >= 0 && ci->kind != R_REG && number(ci->reg) < reg_alloc_count && reg_state(run, ci->reg) != 2) {
            free_node_regs(run, node, 0);
            GET_KNRG_in_place(run, static_cast<std::uint8_t>(cand));
            return static_cast<std::uint16_t>(cand);
        }
        if (reuse) free_node_regs(run, node, 0);
        std::uint8_t r = GET_REG(run, request, node);
        emit(run, op_mov, size, eval_ea(run, node, 0, 1), reg_ea(run, r));
        return r;
    }
    case ea_ind: case ea_imm: case ea_abs: case ea_disp: {
        int cand = -1;
        std::uint16_t pre = node_pre_reg(run, 0, node, 0);
        // The value can land in its own base register, as in MOV.W @ER2,R2, because the address is
        // used before the result is written.
        if (reuse && (ci->mode == ea_ind || ci->mode == ea_disp) && number(ci->reg) < reg_alloc_count &&
            reg_state(run, ci->reg) == 1) {
            int n = number(ci->reg);
            // On classes 1 and 3 the pointer is only 16 bits, so the register holding it is not
            // offered for a long, nor for a word wanted in the high half.
            bool refuse = narrow && (tc >= 4 && tc <= 6);
            if (narrow && tc >= 2 && tc <= 3 && (request & RG_HIG)) refuse = true;
            std::uint16_t p = ((request & RG_RST) && pre != no_reg && number(static_cast<std::uint8_t>(pre)) == n) ? pre : no_reg;
            if (!refuse) {
                cand = value_part_of(run, node, n, request, p);
                std::uint8_t c = static_cast<std::uint8_t>(cand);
                if (p != no_reg && (reg_slice_mask(static_cast<std::uint8_t>(p)) & ~reg_slice_mask(c)) != 0) cand = -1;
                if (cand >= 0 && (request & RG_SP) && busy_outside(run, ci->reg)) cand = -1;
                if (cand >= 0 && (request & RG_RST) && pre != no_reg) {
                    int pn = number(static_cast<std::uint8_t>(pre));
                    // If the whole pre-assigned register is free, the base is passed over and
                    // new_value_reg asks GET_REG with RG_RST still in the request. The test comes
                    // before the release below, so a base with the same number still counts as in
                    // use and remains a candidate.
                    if (pn < number(run.frame_base) && pn < reg_alloc_count && whole_register_free(run, pn)) cand = -1;
                }
            }
        }
        // Released on both paths before a register is claimed, so that the base is available again
        // as a target. The record keeps its operand for the MOV.
        if (reuse) free_node_regs(run, node, 0);
        std::uint8_t r;
        if (cand >= 0) {
            r = static_cast<std::uint8_t>(cand);
            GET_KNRG(run, r);
            emit(run, op_mov, size, eval_ea(run, node, 0, 1), reg_ea(run, r));
        } else {
            r = new_value_reg(run, node, request);
        }
        cache_loaded(run, node, r);
        return r;
    }
    case ci_mode_spilled: {
        if (!ci_address_saved(ci)) return no_reg;
        (void)cls;
        return load_spilled_value(run, node, ci, request, size);
    }
    default:
        return no_reg;
    }
}

// ---------------------------------------------------------------------
// Release
// ---------------------------------------------------------------------

void free_node_regs(cg_run& run, cg_node* node, int indirect) {
    code_info* ci = record_of(node, indirect);
    // NORESMISC marks a record whose register was already given back, so a second call cannot
    // release a register that has since gone to another value.
    if (!ci || (ci->misc & NORESMISC)) return;
    // R_REG is not among these kinds, so the register of such a record is left alone. Together
    // with the test for state 1 below, this keeps registers held for other reasons from being
    // freed here.
    if (ci->kind != R_RTEMP && ci->kind != R_TEMP && ci->kind != R_EA && ci->kind != R_LV) return;
    if (ci->mode != ea_reg && ci->mode != ea_ind && ci->mode != ea_disp) return;
    if (reg_slice_mask(ci->reg) == 0 || number(ci->reg) >= reg_alloc_count) return;
    if (reg_state(run, ci->reg) != 1) return;
    FRE_REG(run, ci->reg);
    // Mode and register stay in the record, so the operand can still be read until the register is
    // used again. ci_eval_ea strips this mark from the operands it builds.
    ci->misc |= NORESMISC;
}

// Returns the records of the root and everything below it to the pool, children first; siblings of
// the root are not touched. Registers are not released here, so that must happen while the records
// still exist.
void free_tree_ci(cg_run& run, cg_node* root) {
    if (!root) return;
    for (cg_node* c = cg_child(root); c; c = cg_next(c)) free_tree_ci(run, c);
    if (code_info* ci = ci_of(root)) {
        if (run.ci_pool.put(ci) != 0) cg_error(run, 4612);
        // Cleared so that ci_of no longer finds a record the pool may hand out again.
        root->code_info = nullptr;
    }
}
