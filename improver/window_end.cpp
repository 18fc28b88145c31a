// Improvements over the finished window: a call followed by a return
// becomes a jump, and a BLD that reloads the bit a BST just stored goes.
#include "improver/improver.h"

#include "pcode/pcode_rules.h"

namespace improver {

namespace {

constexpr std::uint8_t op_rts = 0x54, op_bst = 0x67, op_bld = 0x77;

// Every record of the window the passes look at, in order.
std::vector<pcode_rec*>& window_records(pi_state& s) {
    s.recs.clear();
    for (pi_chunk* b = s.win_first; b; b = b->next_block) pi_append_records(b, s.recs);
    return s.recs;
}

void calls_then_return(pi_state& s, const std::vector<pcode_rec*>& rs) {
    const pdel_pass del = pi_delete_pass(s);
    for (std::size_t i = 0; i + 1 < rs.size(); ++i) {
        pcode_rec& call = *rs[i];
        pcode_rec& ret = *rs[i + 1];
        if (call.opcode == op_deleted || ret.opcode != op_rts || pcode_is_vol(ret)) continue;
        if ((call.opcode == op_jsr || call.opcode == op_bsr) && (call.flags & PF_ST0)) {
            call.opcode = call.opcode == op_jsr ? op_jmp : op_bra;
        } else if (call.opcode == op_bbsr && (call.flags & PF_ST0) && call.op1) {
            // The flag byte of BBSR is held as the <st0> mark.
            std::uint16_t target = call.op1->label;
            pi_pool_free(s, call.op1, pi_operand_size);
            call.op1 = nullptr;
            call.opcode = op_branch;
            call.flags = 0;
            call.kind = 0;
            call.label = target;
            pi_label_ref(s, target);
        } else {
            continue;
        }
        pcode_delete(del, ret);
    }
}

void bst_then_bld(pi_state& s, const std::vector<pcode_rec*>& rs) {
    const pdel_pass del = pi_delete_pass(s);
    for (std::size_t i = 0; i + 1 < rs.size(); ++i) {
        pcode_rec& st = *rs[i];
        pcode_rec& ld = *rs[i + 1];
        if (st.opcode != op_bst || ld.opcode != op_bld || pcode_is_vol(st) || pcode_is_vol(ld)) continue;
        if (pcode_count(st) != 2 || pcode_count(ld) != 2) continue;
        if (ea_mode_of(*st.op2) != ea_reg || ea_mode_of(*ld.op2) != ea_reg || st.op2->reg != ld.op2->reg) continue;
        if (!ea_equal(*st.op1, *ld.op1, false)) continue;
        // The register holds the bit already; the BST stays, for the bit
        // it stores.
        pcode_delete(del, ld);
    }
}

}  // namespace

void pi_calls_then_return(pi_state& s) { calls_then_return(s, window_records(s)); }

void pi_window_end_pairs(pi_state& s) {
    std::vector<pcode_rec*>& rs = window_records(s);
    calls_then_return(s, rs);
    // The first pass changes no record into a skipped one but by deleting
    // it: without the deleted records the list is the window's anew.
    std::erase_if(rs, [](const pcode_rec* r) { return pi_skipped(*r); });
    bst_then_bld(s, rs);
}

}  // namespace improver
