// Registers around instructions and routines that need particular ones:
// which operand uses a candidate register, setting aside and pushing the
// register variables of a fixed register, and moving an operand's base
// register out of the way.
#include "codegen/core/gen.h"

namespace {

// Keeps operands apart from registers that an instruction or routine needs fixed. A register code
// has the number in its low four bits and the part in the high four; reg_slice_mask turns it into
// a mask, and two codes clash when their numbers match and their masks overlap. reg_save_busy and
// reg_restore_busy form a pair around the fixed use and pass their state through one save record.
// ea_base_reg finds a base register in the way, and ea_move_base copies it to a fresh one.
int number(std::uint8_t code) { return code & 0x0F; }

bool uses_register(const code_info* ci, std::uint16_t cand) {
    if (!ci || cand == no_reg || (ci->misc & NORESMISC)) return false;
    if (ci->mode != ea_reg && ci->mode != ea_ind && ci->mode != ea_disp) return false;
    std::uint8_t c = static_cast<std::uint8_t>(cand);
    if (number(ci->reg) != number(c)) return false;
    std::uint16_t a = reg_slice_mask(ci->reg), b = reg_slice_mask(c);
    // A base register is used whole.
    if (ci->mode != ea_reg) return true;
    return (a & b) != 0;
}

} // namespace

bool register_live(cg_run& run, std::uint8_t code) {
    // Without tracking or an allocation table the answer has to be yes, which costs a push at
    // worst.
    if (run.tracking_off || run.rgalfg == 1) return true;
    std::uint16_t mask = reg_slice_mask(code);
    for (const rgal_entry& e : run.rgal) {
        if (e.pyrg <= 0 || e.pyrg > 0xFF) continue;
        std::uint8_t p = static_cast<std::uint8_t>(e.pyrg);
        if (number(p) != number(code) || !(reg_slice_mask(p) & mask)) continue;
        if (rgal_lives_at(e, run.expno)) return true;
    }
    return false;
}

namespace {

void push_or_pop(cg_run& run, std::uint8_t opcode, int kind, int n) {
    // Kind 1 is the R half, 2 the E half and 3 the whole ER register, pushed as size code 2.
    std::uint8_t code = static_cast<std::uint8_t>((kind == 3 ? RP_ER : kind == 2 ? RP_E : RP_R) | n);
    ea_rec* e = mk_ea(run, ea_reg, 0, code, 0, 0);
    out_code(run, oc_append, &mk_code(run, opcode, kind == 3 ? 2 : 1, 0, e, nullptr));
}

} // namespace

// Result 1 means the first operand must be loaded first, 2 the second, 0 that no order is asked
// for. When each operand uses the other's candidate no order helps, so with swap set the
// candidates trade places.
int reg_conflict(cg_run& run, const code_info* first, const code_info* second, std::uint16_t* cand1,
                 std::uint16_t* cand2, int swap) {
    for (std::uint16_t* c : {cand1, cand2})
        if (*c != no_reg && (reg_slice_mask(static_cast<std::uint8_t>(*c)) == 0 || number(static_cast<std::uint8_t>(*c)) > 7))
            cg_error(run, 4633);
    if (*cand1 == *cand2) return 0;
    // The first uses the second's register: loading the second would
    // destroy it, so the first goes first; and the other way round.
    bool first_hit = uses_register(first, *cand2);
    bool second_hit = uses_register(second, *cand1);
    if (first_hit && second_hit) {
        if (swap) {
            std::uint16_t t = *cand1;
            *cand1 = *cand2;
            *cand2 = t;
        }
        return 0;
    }
    if (first_hit) return 1;
    if (second_hit) return 2;
    return 0;
}

void reg_save_busy(cg_run& run, std::uint8_t reg_code, reg_busy_save& save, int push) {
    save = reg_busy_save();
    int n = number(reg_code);
    if (n >= reg_alloc_count) return;
    std::uint16_t mask = reg_slice_mask(reg_code);
    if (mask == 0) cg_error(run, 4633);
    auto& u = run.rm.t.usage[static_cast<std::size_t>(n)];
    for (int i = 0; i < 4; ++i) {
        std::uint16_t slice = static_cast<std::uint16_t>(0xFu << (4 * i));
        // A slice counts as busy when its four usage bits hold 9 or more. With mask 0xFFFF and
        // usage 0x9921, slices becomes 0x9900 and the usage word drops to 0x0021.
        if ((mask & slice) && ((u >> (4 * i)) & 0xF) >= 9) save.slices |= static_cast<std::uint16_t>(u & slice);
    }
    if (!save.slices) return;
    u = static_cast<std::uint16_t>(u & ~save.slices);
    if (!push || !register_live(run, reg_code)) return;
    bool up = (save.slices & 0xFF00) != 0 && run.cpu_class != 0;
    bool low = (save.slices & 0x00FF) != 0;
    save.pushed = up && low ? 3 : up ? 2 : 1;
    push_or_pop(run, op_push, save.pushed, n);
}

void reg_restore_busy(cg_run& run, std::uint8_t reg_code, reg_busy_save& save) {
    int n = number(reg_code);
    if (n >= reg_alloc_count || !save.slices) return;
    auto& u = run.rm.t.usage[static_cast<std::size_t>(n)];
    // The saved bits are ORed back, so these slices must be clear again by now, or two values
    // would mix.
    u = static_cast<std::uint16_t>(u | save.slices);
    if (save.pushed) push_or_pop(run, op_pop, save.pushed, n);
    // The reset leaves slices empty, so a second restore with the same record does nothing.
    save = reg_busy_save();
}

std::uint16_t ea_base_reg(cg_run& run, cg_node* node, int indirect, int class0_blocked) {
    code_info* ci = ci_of(node);
    if (ci && indirect) ci = ci->coddest;
    if (!ci || ci->kind == R_CONST || ci->kind >= 6) return no_reg;
    if (ci->mode > ea_postinc && ci->mode != ea_disp) return no_reg;
    if (reg_slice_mask(ci->reg) == 0) return no_reg;
    int state = reg_state(run, ci->reg);
    if (state == 2 || (state == 3 && run.cpu_class == 0 && class0_blocked)) return ci->reg;
    return no_reg;
}

void ea_move_base(cg_run& run, cg_node* node, int indirect) {
    code_info* ci = ci_of(node);
    if (ci && indirect) ci = ci->coddest;
    if (!ci || reg_slice_mask(ci->reg) == 0) return;
    // The old code is kept because the move needs it as its source after GET_REG has supplied the
    // replacement.
    std::uint8_t old = ci->reg;
    std::uint16_t request;
    int size;
    switch (old & 0xF0) {
    case RP_L: case RP_H: request = RG_CHA; size = 0; break;
    case RP_R: case RP_E: request = RG_INT | RG_LOW; size = 1; break;
    default: request = RG_LNG; size = 2; break;
    }
    std::uint8_t fresh = GET_REG(run, request, nullptr);
    ea_rec* from = mk_ea(run, ea_reg, 0, old, 0, 0);
    ea_rec* to = mk_ea(run, ea_reg, 0, fresh, 0, 0);
    out_code(run, oc_append, &mk_code(run, op_mov, size, 0, from, to));
    ci->reg = fresh;
    // With indirect the changed operand belongs to another node, which is looked up in the tree
    // that sel_code set.
    cg_node* holder = indirect ? find_node(run.rm.tree, ci) : node;
    if (holder) US_LSTND(run, holder);
}
