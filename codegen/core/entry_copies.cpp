// The optimizer's entry copies: at the start of an optimised function each
// parameter that arrived in an argument register is copied into its home
// by an assignment of its own. Until a parameter has been copied its
// argument register still holds it, so no copy before it may take that
// register as a work register; and the home a copy has filled holds its
// parameter from then on, so no later copy may take that one either. Both
// stay in the frame's hold list until the copies end.
#include "codegen/core/services.h"

namespace {

// The parameter an expression copies: the ID of a parameter (in an
// argument register or on the stack) as the source of an assignment at
// the root; null for any other expression.
const sym_entry* copied_parameter(cg_run& run, cg_node* root) {
    if (!root || cg_code(root) != N_ASSIGN) return nullptr;
    cg_node* dst = cg_child(root);
    cg_node* src = dst ? cg_next(dst) : nullptr;
    if (!src || cg_code(src) != N_ID || src->nnlreg != 0 || src->nsytb >= run.syms.size()) return nullptr;
    const sym_entry& s = run.syms[src->nsytb];
    if (s.kind != 7) return nullptr;
    return &s;
}

// The register part the copy writes: its destination's web register, or
// no_reg.
std::uint16_t copy_target(const cg_run& run, cg_node* root) {
    cg_node* dst = cg_child(root);
    if (!dst || cg_code(dst) != N_ID || dst->nnlreg == 0) return no_reg;
    const int number = dst->nnlreg < 0 ? -dst->nnlreg : dst->nnlreg;
    for (const rgal_entry& e : run.rgal)
        if (e.lgrg == number && ea_mode_of(e.operand) == ea_reg) return e.operand.reg;
    return no_reg;
}

} // namespace

void entry_copy_hold(cg_run& run, cg_node* root) {
    std::vector<std::uint8_t>& hold = run.frame.entry_hold;
    // The copies run before any other expression; parameters that all
    // arrived on the stack leave the hold list empty at first, but the
    // homes their copies fill are held all the same.
    if (!run.frame.entry_copies) return;
    const sym_entry* p = copied_parameter(run, root);
    if (!p) {
        hold.clear();
        run.frame.entry_copies = false;
        return;
    }
    // The argument register has held the parameter since the entry: a web
    // moved into that register after the statements are generated must
    // find it in use up to this copy, not only at the copy itself.
    if (ea_mode_of(p->operand) == ea_reg) {
        const life_range since_entry{0, run.expno, 0};
        reg_life_note(run, 0, 5, p->operand.reg, &since_entry, run.expno);
    }
    // This copy reads its own parameter; the others stay held.
    for (std::size_t i = 0; i < hold.size() && ea_mode_of(p->operand) == ea_reg; ++i)
        if (hold[i] == p->operand.reg) {
            hold.erase(hold.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    // A part the copy writes is left to it (its own parameter is dead).
    const std::uint16_t target = copy_target(run, root);
    for (std::uint8_t r : hold) {
        if (target != no_reg && (target & 0x0F) == (r & 0x0F) &&
            (reg_slice_mask(static_cast<std::uint8_t>(target)) & reg_slice_mask(r)))
            continue;
        if (reg_state(run, r) == 0) reg_take_locked(run, r);
    }
    // The home filled now is held for the copies that follow.
    if (target != no_reg && (target & 0x0F) < reg_alloc_count) hold.push_back(static_cast<std::uint8_t>(target));
}
