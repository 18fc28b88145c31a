// Register variables that live across an expression. The register search
// of an expression knows only the parts the expression itself has taken; a
// variable kept in a register looks free to it until the expression reads
// the variable, and a work value put there before (or by an expression that
// never reads the variable) destroys it. So the registers of live variables
// are held locked from the expression's start:
// - with the optimizer's allocation, every web that lives at the expression,
//   except a web the expression only assigns: its old value is dead, and its
//   register may take the value it is assigned;
// - without it, every register part the frame has handed to a register
//   variable or parameter in scope: such a variable keeps its register for
//   the whole of its scope.
#include "codegen/core/services.h"

#include <algorithm>
#include <vector>

namespace {

bool named(const std::vector<int>& list, int n) { return std::find(list.begin(), list.end(), n) != list.end(); }

// Without the optimizer's allocation: the parts in the frame's variable
// usage words, the widest part first so that a long variable's register is
// held as one part.
void hold_frame_variables(cg_run& run) {
    constexpr std::uint8_t widest_first[] = {RP_ER, RP_R, RP_E, RP_L, RP_H};
    for (int n = 0; n < reg_alloc_count; ++n) {
        std::uint16_t left = run.frame.usage_var[static_cast<std::size_t>(n)];
        for (std::uint8_t part : widest_first) {
            const auto code = static_cast<std::uint8_t>(part | n);
            const std::uint16_t m = reg_slice_mask(code);
            if ((left & m) != m) continue;
            left = static_cast<std::uint16_t>(left & ~m);
            if (reg_state(run, code) == 0) reg_take_locked(run, code);
        }
    }
}

} // namespace

void hold_live_webs(cg_run& run, cg_node* root) {
    if (!root) return;
    if (not_allocated(run)) {
        hold_frame_variables(run);
        return;
    }
    if (run.rgal.empty()) return;
    // The expression's pre-pass listed the webs it reads and those it only
    // assigns to.
    const std::vector<int>& read = run.webs_read;
    const std::vector<int>& assigned = run.webs_assigned;
    for (const rgal_entry& e : run.rgal) {
        if (e.pyrg <= 0 || e.pyrg > 0xFF || (e.flags & RGAL_DELETED)) continue;
        const auto code = static_cast<std::uint8_t>(e.pyrg);
        if ((code & 0x0F) >= reg_alloc_count || reg_slice_mask(code) == 0) continue;
        if (named(assigned, e.lgrg) && !named(read, e.lgrg)) continue;
        if (!rgal_lives_at(e, run.expno)) continue;
        if (reg_state(run, code) == 0) reg_take_locked(run, code);
    }
}
