// The register lists of a function applied to its blocks: variables the
// code generator moved into registers, two register renamings and the
// stores of variables that are dropped.
#include "improver/improver.h"

#include "pcode/pcode_rules.h"

namespace improver {

namespace {

constexpr std::uint16_t keep_misc = WSIZEMISC | LSIZEMISC | VMISC;

// An operand that stands for a register variable.
bool regvar_operand(const ea_rec* e) {
    if (!e || !(e->misc & REPMISC)) return false;
    int m = ea_mode_of(*e);
    return m == ea_imm || m == ea_abs || m == ea_disp;
}

const ltab_mtor* mapped(const pi_func_entry& f, const ea_rec* e) {
    if (!regvar_operand(e)) return nullptr;
    for (const ltab_mtor& cell : f.mtor)
        if (cell.lgrg == e->regvar) return &cell;
    return nullptr;
}

bool cell_matches(std::uint8_t from, std::uint8_t code) {
    if (rc_number(from) != rc_number(code)) return false;
    switch (rc_part(from)) {
    case rc_word: return rc_part(code) == rc_low || rc_part(code) == rc_high || rc_part(code) == rc_word;
    case rc_long: return true;
    default: return from == code;
    }
}

// The new code is the other half of the same kind as the old one.
bool other_half(std::uint8_t from, std::uint8_t to) {
    int a = rc_part(from), b = rc_part(to);
    return (a == rc_low && b == rc_high) || (a == rc_high && b == rc_low) || (a == rc_word && b == rc_upper) ||
           (a == rc_upper && b == rc_word);
}

// Renames the operand's register or base register through a list: the
// first cell that matches applies.
void rename(pi_state& s, ea_rec& e, const std::vector<ltab_regmove>& list) {
    int m = ea_mode_of(e);
    bool base = m == ea_ind || m == ea_predec || m == ea_postinc || m == ea_disp;
    if (m != ea_reg && !base) return;
    const bool wide = s.cpu == 3 || s.cpu == 5;
    std::uint8_t code = base ? static_cast<std::uint8_t>((wide ? rc_long : rc_word) | rc_number(e.reg)) : e.reg;
    for (const ltab_regmove& cell : list) {
        if (!cell_matches(cell.from, code)) continue;
        const std::uint8_t number_only = static_cast<std::uint8_t>((e.reg & 0xF0) | rc_number(cell.to));
        if (base) {
            if (rc_part(cell.to) == rc_upper) pi_error(s, 4661);
            e.reg = number_only;
        } else if (other_half(cell.from, cell.to)) {
            // A byte part cannot follow a word moved into an upper half.
            if (rc_part(cell.from) == rc_word && rc_part(code) != rc_word) pi_error(s, 4661);
            e.reg = cell.to;
        } else {
            e.reg = number_only;
        }
        return;
    }
}

bool dropped(const pi_func_entry& f, const ea_rec* e) {
    if (!regvar_operand(e)) return false;
    for (std::uint16_t v : f.dele)
        if (v == e->regvar) return true;
    return false;
}

const pi_func_entry* window_lists(pi_state& s) {
    if (!s.window_function || s.function_label == 0) return nullptr;
    const pi_label_item& it = s.items[pi_find_item(s, s.function_label)];
    if (!it.has_func) return nullptr;
    const pi_func_entry& f = s.functions[it.func];
    if (f.mtor.empty() && f.rtor.empty() && f.dele.empty() && f.rchg.empty()) return nullptr;
    return &f;
}

}  // namespace

void pi_reg_lists_pass(pi_state& s, pi_chunk* block) {
    const pi_func_entry* lists = window_lists(s);
    if (!lists) return;
    const pi_func_entry& f = *lists;
    const pdel_pass del = pi_delete_pass(s);
    std::vector<pcode_rec*>& rs = s.recs;
    pi_block_records(block, rs);
    // 1. A register copy of a register variable passed on at once: the
    // second MOV reads the first one's source. It must read the very
    // register the first one wrote: the other byte half (RnH after RnL) or
    // word half (En after Rn) of that register holds another value.
    for (std::size_t i = 0; i + 1 < rs.size(); ++i) {
        pcode_rec& a = *rs[i];
        pcode_rec& b = *rs[i + 1];
        if (a.opcode != op_mov || b.opcode != op_mov || pcode_count(a) != 2 || pcode_count(b) != 2) continue;
        if (pcode_is_vol(a) || !(a.flags & PF_REP) || !(b.flags & PF_REP)) continue;
        if (ea_mode_of(*a.op2) != ea_reg || (a.flags & PF_SIZE) != (b.flags & PF_SIZE)) continue;
        if (!ea_equal(*b.op1, *a.op2, false)) continue;
        if (!mapped(f, a.op1) && !mapped(f, b.op2)) continue;
        std::uint16_t vol = b.op1->misc & VMISC;
        *b.op1 = *a.op1;
        b.op1->misc = static_cast<std::uint16_t>((b.op1->misc & ~VMISC) | vol);
        pcode_delete(del, a);
    }
    // 2. Renaming, variables into their registers, renaming again, and the
    // stores that are dropped.
    for (pcode_rec* r : rs) {
        if (r->opcode == op_deleted || op_row(r->opcode).form != form_instruction || (r->flags & PF_NOC)) continue;
        int count = pcode_count(*r);
        for (ea_rec* e : {count >= 1 ? r->op1 : nullptr, count == 2 ? r->op2 : nullptr}) {
            if (!e) continue;
            rename(s, *e, f.rtor);
            if (const ltab_mtor* cell = mapped(f, e)) {
                e->mode = ea_reg << 4;
                e->reg = cell->reg;
                e->misc &= keep_misc;
                e->label = 0;
                e->regvar = 0;
                e->value = 0;
            }
            rename(s, *e, f.rchg);
        }
        if (r->opcode == op_mov && (r->flags & PF_DEL) && count == 2 && ea_mode_of(*r->op1) == ea_reg &&
            dropped(f, r->op2)) {
            if (pcode_is_vol(*r)) pi_error(s, 4661);
            pcode_delete(del, *r);
        }
    }
}

}  // namespace improver
