// Improvements inside one block: the redundancy rules on every record
// (the code generator's first five rule slots, then the widening of MOV
// pairs and the merging of logic operations on register halves), and four
// scans over the block: loads overwritten before use, repeated loads,
// stores overwritten before use and repeated register clears.
#include "improver/improver.h"

#include "pcode/pcode_rules.h"

#include <array>

namespace improver {

namespace {

constexpr std::uint8_t op_and = 0x16, op_or = 0x14, op_xor = 0x15, op_rts = 0x54, op_eepmov = 0x7B;
constexpr std::uint8_t op_addx = 0x0E, op_subx = 0x1E, op_neg = 0x27, op_rotxl = 0x12, op_rotxr = 0x13;
constexpr std::uint8_t op_daa = 0x0F, op_das = 0x1F, op_btst = 0x63, op_bld = 0x77;
constexpr std::uint8_t op_mulxu = 0x50, op_divxs = 0x53;

using recs = std::vector<pcode_rec*>;

int size_bits(const pcode_rec& r) { return r.flags & PF_SIZE; }
int mode(const ea_rec* e) { return e ? ea_mode_of(*e) : -1; }
bool two_operands(const pcode_rec& r) { return pcode_count(r) == 2 && r.op1 && r.op2; }
bool is_mulx(std::uint8_t op) { return op >= op_mulxu && op <= op_divxs; }
bool is_mov(const pcode_rec& r) { return r.opcode == op_mov && two_operands(r); }

// Instructions that may reach memory through an operand.
bool accesses_memory(std::uint8_t op) {
    switch (op) {
    case 0x02: case 0x03: case op_mov: case 0x57: case 0x60: case 0x61: case 0x62: case op_btst:
    case 0x64: case 0x65: case 0x66: case 0x67: case 0x6A: case 0x6B: case 0x74: case 0x75:
    case 0x76: case op_bld:
        return true;
    default:
        return false;
    }
}

// A JSR to a run-time routine.
bool runtime_call(const pcode_rec& r) {
    const ea_rec* e = r.op1;
    return r.opcode == op_jsr && e && ea_mode_of(*e) == ea_abs && (e->misc & LMISC) && e->label >= rt_label_first &&
           e->label <= 0xC100;
}

// Whether a record ends a scan that follows register number n: run-time
// routines keep registers 3 and above, other calls destroy R0 (and R1 but
// on CPU 0), PUSH and POP move the stack pointer.
bool call_barrier(const pi_state& s, const pcode_rec& r, int n) {
    if (r.opcode == op_jsr && runtime_call(r)) return n < 3;
    if (r.opcode == op_jsr || r.opcode == op_bbsr || r.opcode == op_bsr) return n == 0 || (n == 1 && s.cpu != 0);
    if (r.opcode == op_push || r.opcode == op_pop) return n == 7;
    return false;
}

// Per opcode, what the scans ask of the rule library's tables, taken once.
constexpr std::uint8_t sets_flags_bit = 1, two_shape_bit = 2;
std::array<std::uint8_t, 256> make_scan_bits() {
    std::array<std::uint8_t, 256> t{};
    for (int op = 0; op < 256; ++op) {
        const auto code = static_cast<std::uint8_t>(op);
        t[code] = static_cast<std::uint8_t>((pcode_sets_flags(code) ? sets_flags_bit : 0) |
                                            (pcode_shape(code) == 2 ? two_shape_bit : 0));
    }
    return t;
}
const std::array<std::uint8_t, 256> scan_bits = make_scan_bits();
bool sets_flags(std::uint8_t op) { return (scan_bits[op] & sets_flags_bit) != 0; }

bool unconditional_branch(const pcode_rec& r) { return r.opcode == op_branch && r.kind == 0; }
bool jump_of_return(const pcode_rec& r) { return r.opcode == op_jmp && (r.flags & PF_ST0); }

// Whether the instruction writes the register (or moves it on through
// @Rn+); CMP, BTST, PUSH and BLD never do.
bool writes_reg(const pcode_rec& r, std::uint8_t reg, int size) {
    if (r.opcode == op_cmp || r.opcode == op_btst || r.opcode == op_push || r.opcode == op_bld) return false;
    int count = pcode_count(r);
    const ea_rec* dest = count == 2 ? r.op2 : count == 1 ? r.op1 : nullptr;
    if (dest && ea_uses_reg(reg, *dest, size, 1, is_mulx(r.opcode) ? 1 : 0)) return true;
    return r.opcode == op_mov && mode(r.op1) == ea_postinc && rc_number(r.op1->reg) == rc_number(reg);
}

// Scanning on from record i, an instruction that sets the condition codes
// comes before any branch; the end of the block is a no.
bool flags_follow(const recs& rs, std::size_t i) {
    for (std::size_t k = i + 1; k < rs.size(); ++k) {
        const pcode_rec& r = *rs[k];
        if (r.opcode == op_deleted) continue;
        if (pcode_is_bcc(r.opcode) || r.opcode == op_branch) return false;
        if (sets_flags(r.opcode)) return true;
    }
    return false;
}

// The slot context of the block's rule run: its records.
struct rule_run {
    const recs* rs = nullptr;
};

std::size_t index_of(const pdel_window& w, const pcode_rec* r) {
    const rule_run& run = *static_cast<const rule_run*>(w.user);
    for (std::size_t k = 0; k < run.rs->size(); ++k)
        if ((*run.rs)[k] == r) return k;
    return run.rs->size();
}

bool halves(std::uint8_t a, std::uint8_t b, int size) {
    if (rc_number(a) != rc_number(b)) return false;
    int pa = rc_part(a), pb = rc_part(b);
    if (size == 0) return (pa == rc_high && pb == rc_low) || (pa == rc_low && pb == rc_high);
    return (pa == rc_word && pb == rc_upper) || (pa == rc_upper && pb == rc_word);
}
bool high_half(std::uint8_t code) { return rc_part(code) == rc_high || rc_part(code) == rc_upper; }

// The word a memory source reads relative to the other one: base register
// (or label) and displacement, for @Rn, @(d,Rn) and absolute operands.
struct word_at {
    bool ok = false;
    int kind = 0;            // 1 based on a register, 2 absolute
    int base = 0;            // register number or label
    std::int32_t offset = 0;
};
word_at word_of(const ea_rec& e) {
    word_at w;
    switch (ea_mode_of(e)) {
    case ea_ind: w = {true, 1, rc_number(e.reg), 0}; break;
    case ea_disp:
        if (!(e.misc & LMISC)) w = {true, 1, rc_number(e.reg), e.value};
        break;
    case ea_abs: w = {true, 2, (e.misc & LMISC) ? e.label : -1, e.value}; break;
    default: break;
    }
    return w;
}

// Two MOVs into the halves of one register from the matching halves of a
// register or of a memory word pair become one MOV of the next size.
[[gnu::noinline]] int mov_widen_pair(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    if (!two_operands(*c) || !two_operands(*p)) return 0;
    // Both into one register number first: most pairs part there.
    if (mode(c->op2) != ea_reg || mode(p->op2) != ea_reg || rc_number(c->op2->reg) != rc_number(p->op2->reg)) return 0;
    int size = size_bits(*c);
    if (size != size_bits(*p) || (size != 0 && size != PF_WORD)) return 0;
    if (!halves(p->op2->reg, c->op2->reg, size)) return 0;
    pcode_rec* survivor = nullptr;
    if (mode(c->op1) == ea_reg && mode(p->op1) == ea_reg) {
        if (!halves(p->op1->reg, c->op1->reg, size)) return 0;
        // Each MOV keeps the half it reads.
        if (rc_part(p->op1->reg) != rc_part(p->op2->reg) || rc_part(c->op1->reg) != rc_part(c->op2->reg)) return 0;
        survivor = high_half(c->op1->reg) ? p : c;
    } else if (size == PF_WORD) {
        word_at a = word_of(*p->op1), b = word_of(*c->op1);
        if (!a.ok || !b.ok || a.kind != b.kind || a.base != b.base) return 0;
        if (a.kind == 2 && (p->op1->misc & 0x0F0F) != (c->op1->misc & 0x0F0F)) return 0;
        const pcode_rec* lower = nullptr;
        if (b.offset == a.offset + 2)
            lower = p;
        else if (a.offset == b.offset + 2)
            lower = c;
        else
            return 0;
        // The high half comes from the lower address (big-endian words).
        if (!high_half(lower->op2->reg)) return 0;
        survivor = const_cast<pcode_rec*>(lower);
    } else {
        return 0;
    }
    const rule_run& run = *static_cast<const rule_run*>(w.user);
    if (!flags_follow(*run.rs, index_of(w, c))) return 0;
    pcode_rec* gone = survivor == c ? p : c;
    if (pcode_is_vol(*gone)) return 0;
    pcode_delete(w.pass, *gone);
    survivor->flags = static_cast<std::uint16_t>(survivor->flags + PF_WORD);
    int whole = size == 0 ? rc_word : rc_long;
    for (ea_rec* e : {survivor->op1, survivor->op2}) {
        e->misc = static_cast<std::uint16_t>(e->misc + WSIZEMISC);
        if (ea_mode_of(*e) == ea_reg) e->reg = static_cast<std::uint8_t>(whole | rc_number(e->reg));
    }
    return 0;
}

// The rule slot: the pair is looked at only when both are MOVs.
int mov_widen(pdel_window& w) {
    const pcode_rec *c = w.cur, *p = w.prev;
    if (!c || !p || c->opcode != op_mov || p->opcode != op_mov) return 0;
    return mov_widen_pair(w);
}

// Two immediate AND, OR or XOR on one register merge; on the two word
// halves of one ERn they become one long operation.
[[gnu::noinline]] int logic_merge_pair(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    if (pcode_is_vol(*c)) return 0;
    if (!two_operands(*c) || !two_operands(*p) || !ea_is_imm(*c->op1) || !ea_is_imm(*p->op1)) return 0;
    if (mode(c->op2) != ea_reg || mode(p->op2) != ea_reg || size_bits(*c) != size_bits(*p)) return 0;
    if (size_bits(*c) != PF_WORD || c->op2->reg == p->op2->reg) return pdel_merge_logic(w);
    if (!halves(p->op2->reg, c->op2->reg, PF_WORD)) return 0;
    const rule_run& run = *static_cast<const rule_run*>(w.user);
    if (!flags_follow(*run.rs, index_of(w, c))) return 0;
    std::uint32_t high = static_cast<std::uint16_t>(high_half(c->op2->reg) ? c->op1->value : p->op1->value);
    std::uint32_t low = static_cast<std::uint16_t>(high_half(c->op2->reg) ? p->op1->value : c->op1->value);
    p->op1->value = static_cast<std::int32_t>((high << 16) | low);
    p->flags = static_cast<std::uint16_t>((p->flags & ~PF_SIZE) | PF_LONG);
    for (ea_rec* e : {p->op1, p->op2}) e->misc = static_cast<std::uint16_t>((e->misc & ~WSIZEMISC) | LSIZEMISC);
    p->op2->reg = static_cast<std::uint8_t>(rc_long | rc_number(p->op2->reg));
    pcode_delete(w.pass, *c);
    return 0;
}

// The rule slot: the pair is looked at only when both are the same AND,
// OR or XOR.
int logic_merge(pdel_window& w) {
    const pcode_rec *c = w.cur, *p = w.prev;
    if (!c || !p || c->opcode != p->opcode) return 0;
    if (c->opcode != op_and && c->opcode != op_or && c->opcode != op_xor) return 0;
    return logic_merge_pair(w);
}

constexpr pdel_rule peep_slots[7] = {
    pdel_test_mov, pdel_dead_reg_mov, pdel_dead_store, pdel_mov_back, pdel_merge_addsub, mov_widen, logic_merge,
};

// A MOV into a register that is overwritten before anything reads it.
void dead_load(pi_state& s, const recs& rs, std::size_t i) {
    pcode_rec& m = *rs[i];
    if (!is_mov(m) || pcode_is_vol(m) || mode(m.op2) != ea_reg || mode(m.op1) == ea_postinc) return;
    const std::uint8_t rd = m.op2->reg;
    const int size = size_bits(m);
    bool flags_since = false;
    for (std::size_t k = i + 1; k < rs.size(); ++k) {
        pcode_rec& r = *rs[k];
        if (r.opcode == op_deleted) continue;
        if (r.opcode == op_rts || r.opcode == op_eepmov || unconditional_branch(r) || jump_of_return(r)) return;
        if (pcode_is_bcc(r.opcode) && !flags_since) return;
        if (call_barrier(s, r, rc_number(rd))) return;
        if (pcode_count(r) >= 1 && r.op1 && ea_uses_reg(rd, *r.op1, size, 1, 0)) return;
        bool writes = (scan_bits[r.opcode] & two_shape_bit) != 0 || ((r.opcode == op_inc || r.opcode == op_dec) && size_bits(r) != 0);
        if (writes && pcode_count(r) == 2 && r.op2 && ea_uses_reg(rd, *r.op2, size, 1, is_mulx(r.opcode) ? 1 : 0)) {
            if (is_mov(r) && !pcode_is_vol(r) && ea_equal(*r.op2, *m.op2, true) && size_bits(r) >= size)
                pcode_delete(pi_delete_pass(s), m);
            return;
        }
        if (sets_flags(r.opcode)) flags_since = true;
    }
}

// A MOV of a register or immediate to a register repeated while neither
// register changed.
void repeated_load(pi_state& s, const recs& rs, std::size_t i) {
    pcode_rec& m = *rs[i];
    if (!is_mov(m) || pcode_is_vol(m) || mode(m.op2) != ea_reg) return;
    if (mode(m.op1) != ea_reg && mode(m.op1) != ea_imm) return;
    const std::uint8_t rd = m.op2->reg;
    const bool from_reg = mode(m.op1) == ea_reg;
    const int src_number = from_reg ? rc_number(m.op1->reg) : 15;
    const int size = size_bits(m);
    for (std::size_t k = i + 1; k < rs.size(); ++k) {
        pcode_rec& r = *rs[k];
        if (r.opcode == op_deleted) continue;
        if (is_mov(r) && !pcode_is_vol(r) && size_bits(r) == size && ea_equal(*r.op1, *m.op1, false) &&
            ea_equal(*r.op2, *m.op2, false)) {
            if (flags_follow(rs, k)) pcode_delete(pi_delete_pass(s), r);
            return;
        }
        if (call_barrier(s, r, rc_number(rd)) || call_barrier(s, r, src_number)) return;
        if (r.opcode == op_eepmov || unconditional_branch(r) || jump_of_return(r)) return;
        if (writes_reg(r, rd, size) || (from_reg && writes_reg(r, m.op1->reg, size))) return;
    }
}

// A store to memory that a later store of at least its size overwrites
// before anything can read the place.
void dead_store(pi_state& s, const recs& rs, std::size_t i) {
    pcode_rec& m = *rs[i];
    if (!is_mov(m) || pcode_is_vol(m) || mode(m.op1) != ea_reg) return;
    int dm = mode(m.op2);
    if (dm == ea_reg || dm == ea_predec || dm == ea_imm) return;
    const bool based = dm == ea_ind || dm == ea_postinc || dm == ea_disp;
    const bool wide = s.cpu == 3 || s.cpu == 5;
    const std::uint8_t base = static_cast<std::uint8_t>((wide ? rc_long : rc_word) | rc_number(m.op2->reg));
    const int size = size_bits(m);
    bool flags_since = false;
    for (std::size_t k = i + 1; k < rs.size(); ++k) {
        pcode_rec& r = *rs[k];
        if (r.opcode == op_deleted) continue;
        if (is_mov(r) && !pcode_is_vol(r) && mode(r.op1) == ea_reg && ea_equal(*r.op2, *m.op2, false) &&
            size_bits(r) >= size) {
            pcode_delete(pi_delete_pass(s), m);
            return;
        }
        switch (r.opcode) {
        case op_rts: case op_jmp: case op_jsr: case op_eepmov: case op_bbsr: case op_bsr: return;
        default: break;
        }
        if (unconditional_branch(r)) return;
        if ((r.opcode == op_push || r.opcode == op_pop) && based && rc_number(base) == 7) return;
        if (pcode_is_bcc(r.opcode) && !flags_since) return;
        bool plain_load = is_mov(r) && (mode(r.op1) == ea_reg || mode(r.op1) == ea_imm) && mode(r.op2) == ea_reg;
        if (accesses_memory(r.opcode) && !plain_load) return;
        if (based && writes_reg(r, base, wide ? PF_LONG : PF_WORD)) return;
        if (sets_flags(r.opcode)) flags_since = true;
    }
}

// Instructions that read the carry the clear leaves.
bool reads_carry(std::uint8_t op) {
    return op == op_addx || op == op_subx || op == op_rotxl || op == op_rotxr || op == op_daa || op == op_das;
}

// A SUB Rn,Rn repeated while the register kept its zero.
void repeated_clear(pi_state& s, const recs& rs, std::size_t i) {
    pcode_rec& m = *rs[i];
    if (m.opcode != op_sub || pcode_is_vol(m) || !two_operands(m) || mode(m.op1) != ea_reg) return;
    if (!ea_equal(*m.op1, *m.op2, false)) return;
    const std::uint8_t reg = m.op1->reg;
    const int n = rc_number(reg), size = size_bits(m);
    for (std::size_t k = i + 1; k < rs.size(); ++k) {
        pcode_rec& r = *rs[k];
        if (r.opcode == op_deleted) continue;
        if (r.opcode == op_sub && !pcode_is_vol(r) && two_operands(r) && size_bits(r) == size &&
            ea_equal(*r.op1, *m.op1, false) && ea_equal(*r.op2, *m.op2, false)) {
            // The repeat goes when an instruction that sets the flags anew
            // comes before anything that reads them.
            for (std::size_t j = k + 1; j < rs.size(); ++j) {
                std::uint8_t op = rs[j]->opcode;
                if (op == op_deleted) continue;
                if (pcode_is_bcc(op) || op == op_branch || reads_carry(op)) return;
                if (op == op_add || op == op_sub || op == op_cmp || op == op_neg) {
                    pcode_delete(pi_delete_pass(s), r);
                    return;
                }
            }
            return;
        }
        if (r.opcode == op_eepmov && n >= 4 && n <= 6) return;
        if (call_barrier(s, r, n) || writes_reg(r, reg, size)) return;
    }
}

}  // namespace

void pi_append_records(pi_chunk* block, std::vector<pcode_rec*>& out) {
    for (pi_chunk* c = block; c; c = c->next_chunk)
        for (pcode_rec& r : pi_slots_of(c))
            if (!pi_skipped(r)) out.push_back(&r);
}

void pi_block_records(pi_chunk* block, std::vector<pcode_rec*>& out) {
    out.clear();
    pi_append_records(block, out);
}

pdel_pass pi_delete_pass(pi_state& s) {
    pdel_pass p;
    p.pass = &s;
    p.release = [](void* state, pcode_rec& r) {
        pi_state& st = *static_cast<pi_state*>(state);
        for (ea_rec* e : {r.op2, r.op1})
            if (e) pi_pool_free(st, e, pi_operand_size);
    };
    p.trace = (s.extra & 0x1000) != 0;
    p.cpu_code = s.cpu;
    p.cpu_class = pcode_cpu_class(s.cpu);
    return p;
}

void pi_redundancy_rules(pi_state& s, const recs& rs) {
    rule_run run;
    run.rs = &rs;
    pdel_window w;
    w.pass = pi_delete_pass(s);
    w.user = &run;
    // A rule deletes only the record it is given or one before it, so
    // the records gathered before the run are the ones it reaches.
    for (std::size_t i = 0; i < rs.size(); ++i) {
        if (i % pi_slots == 0) pi_poll(s);
        pcode_del(w, peep_slots, 7, *rs[i]);
    }
}

namespace {

// One scan from every record of the list that is still there; the scan
// is a template argument so that its first tests are made in line.
template <void (*scan)(pi_state&, const recs&, std::size_t)>
void each_record(pi_state& s, const recs& rs, std::span<const std::uint32_t> starts) {
    for (std::uint32_t i : starts)
        if (rs[i]->opcode != op_deleted) scan(s, rs, i);
}

}  // namespace

void pi_block_scans(pi_state& s, const recs& rs) {
    // A scan changes no record but by deleting it, so where each scan can
    // start is known before the first: the loads and stores at MOVs that
    // are not volatile, the clears at SUBs. Each scan still makes all its
    // own tests.
    std::vector<std::uint32_t>& loads = s.scan_loads;
    std::vector<std::uint32_t>& stores = s.scan_stores;
    std::vector<std::uint32_t>& clears = s.scan_clears;
    for (std::vector<std::uint32_t>* v : {&loads, &stores, &clears})
        if (v->size() < rs.size()) v->resize(rs.size());
    std::size_t n_loads = 0, n_stores = 0, n_clears = 0;
    for (std::size_t i = 0; i < rs.size(); ++i) {
        const pcode_rec& r = *rs[i];
        if (r.opcode == op_sub) {
            clears[n_clears++] = static_cast<std::uint32_t>(i);
        } else if (r.opcode == op_mov && two_operands(r) && !pcode_is_vol(r)) {
            if (ea_mode_of(*r.op2) == ea_reg)
                loads[n_loads++] = static_cast<std::uint32_t>(i);
            else if (ea_mode_of(*r.op1) == ea_reg)
                stores[n_stores++] = static_cast<std::uint32_t>(i);
        }
    }
    each_record<dead_load>(s, rs, {loads.data(), n_loads});
    each_record<repeated_load>(s, rs, {loads.data(), n_loads});
    each_record<dead_store>(s, rs, {stores.data(), n_stores});
    each_record<repeated_clear>(s, rs, {clears.data(), n_clears});
}

void pi_improve_block(pi_state& s, pi_chunk* block) {
    // One list serves the rules and the four scans: they only delete, and
    // every one of them passes over a deleted record.
    pi_block_records(block, s.recs);
    pi_redundancy_rules(s, s.recs);
    pi_block_scans(s, s.recs);
}

}  // namespace improver
