// The redundancy rules, their window and the record deletion (see
// pcode_rules.h).
#include "pcode/pcode_rules.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Opcode properties by mnemonic; every name must be a row of the opcode
// table (a misspelt name stops the program at its first use).
struct op_props {
    std::array<bool, 256> gated{};
    std::array<bool, 256> sets_flags{};
    std::array<std::uint8_t, 256> mask{};
    std::array<std::uint8_t, 256> shape{};
};

std::uint8_t opcode_of(std::string_view name) {
    for (int op = 1; op < 256; ++op)
        if (name == op_table[static_cast<std::size_t>(op)].mnemonic) return static_cast<std::uint8_t>(op);
    std::fprintf(stderr, "unknown mnemonic in the rule tables: %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

constexpr std::string_view gated_names[] = {
    "ADD",  "EXTS", "INC",  "ADDS", "MOV",  "ADDX", "SHLL",  "SHLR",  "ROTXL", "ROTXR", "OR",    "XOR",
    "AND",  "NOT",  "SUB",  "EXTU", "DEC",  "SUBS", "CMP",   "SUBX",  "SHAR",  "ROTL",  "ROTR",  "NEG",
    "BRA",  "BHI",  "BLS",  "BCC",  "BCS",  "BNE",  "BEQ",   "BPL",   "BMI",   "BGE",   "BLT",   "BGT",
    "BLE",  "MULXU", "DIVXU", "MULXS", "DIVXS", "RTS", "BSR", "RTE", "JMP", "JSR", "BSET", "BNOT",
    "BCLR", "BTST", "BST",  "POP",  "PUSH", "BLD",  "LABEL", "BRANCH",
};

constexpr std::string_view flag_setters[] = {
    "ADD",  "EXTS", "INC",   "MOV",   "ADDX",  "SHLL",  "SHLR",  "ROTXL", "ROTXR", "OR",    "XOR",
    "AND",  "NOT",  "SUB",   "EXTU",  "DEC",   "CMP",   "SUBX",  "SHAR",  "ROTL",  "ROTR",  "NEG",
    "SHLL2", "SHLR2", "ROTXL2", "ROTXR2", "STMAC", "SHAL2", "SHAR2", "ROTL2", "ROTR2", "RTE", "POP", "PUSH",
};

struct mask_row {
    std::string_view name;
    std::uint8_t mask;
};
// Flag bits N 8, Z 4, V 2, C 1. For an instruction: the flags it leaves as
// a test of its result would (a test clears V); for a branch: the flags it
// reads. A test before a branch goes only when the instruction before the
// test covers every flag the branch reads, so a branch on V (BVC, BVS)
// keeps the test after an ADD or SUB, whose V is the overflow.
constexpr mask_row masks[] = {
    {"ADD", 0xD},  {"EXTS", 0xF}, {"INC", 0xD},   {"MOV", 0xF},   {"ADDX", 0x9},  {"SHLL", 0xF},
    {"SHLR", 0xF}, {"ROTXL", 0xF}, {"ROTXR", 0xF}, {"OR", 0xF},   {"XOR", 0xF},   {"AND", 0xF},
    {"NOT", 0xF},  {"SUB", 0xD},  {"EXTU", 0xF},  {"DEC", 0xD},   {"SUBX", 0x9},  {"SHAR", 0xF},
    {"ROTL", 0xF}, {"ROTR", 0xF}, {"NEG", 0xD},   {"MULXS", 0xD}, {"RTE", 0xD},   {"POP", 0xF},
    {"PUSH", 0xF}, {"BHI", 0x7},  {"BLS", 0x7},   {"BCC", 0x1},   {"BCS", 0x1},   {"BNE", 0x4},
    {"BEQ", 0x4},  {"BVC", 0x2},  {"BVS", 0x2},   {"BPL", 0x8},   {"BMI", 0x8},   {"BGE", 0xA},
    {"BLT", 0xA},  {"BGT", 0xE},  {"BLE", 0xE},
};

constexpr std::string_view shape1_names[] = {
    "EXTS",  "INC",   "SHLL",  "SHLR", "ROTXL", "ROTXR", "NOT", "EXTU", "DEC", "SHAL", "SHAR",
    "ROTL",  "ROTR",  "NEG",   "SHLL2", "SHLR2", "ROTXL2", "ROTXR2", "SHAL2", "SHAR2", "ROTL2", "ROTR2",
    "BRA",   "BRN",   "BHI",   "BLS",  "BCC",   "BCS",   "BNE", "BEQ",  "BVC", "BVS",  "BPL",
    "BMI",   "BGE",   "BLT",   "BGT",  "BLE",   "BSR",   "JMP", "JSR",  "POP", "PUSH", "TRAPA", "TAS",
};

constexpr std::string_view shape2_names[] = {
    "STC",  "LDC",   "ORC",   "XORC", "ANDC",  "ADD",   "ADDS",  "MOV",  "ADDX",   "OR",     "XOR",
    "AND",  "SUB",   "SUBS",  "CMP",  "SUBX",  "STM",   "LDM",   "MAC",  "STMAC",  "LDMAC",  "MULXU",
    "DIVXU", "MULXS", "DIVXS", "BIST", "BSET",  "BNOT",  "BCLR",  "BTST", "BIOR",   "BIXOR",  "BIAND",
    "BST",  "MOVFPE", "MOVTPE", "BOR", "BXOR",  "BAND",  "BLD",   "BILD",
};

op_props make_props() {
    op_props t;
    for (std::string_view n : gated_names) t.gated[opcode_of(n)] = true;
    for (std::string_view n : flag_setters) t.sets_flags[opcode_of(n)] = true;
    for (const mask_row& m : masks) t.mask[opcode_of(m.name)] = m.mask;
    for (std::string_view n : shape1_names) t.shape[opcode_of(n)] = 1;
    for (std::string_view n : shape2_names) t.shape[opcode_of(n)] = 2;
    return t;
}

// Made at the first use; in line, so that each use is a test of the guard.
[[gnu::always_inline]] inline const op_props& props() {
    static const op_props p = make_props();
    return p;
}

constexpr std::uint8_t op_and = 0x16, op_or = 0x14, op_xor = 0x15, op_rts = 0x54, op_rte = 0x56;

bool live(const pcode_rec* r) { return r && r->opcode != op_deleted; }
bool is(const pcode_rec* r, std::uint8_t opcode) { return r && r->opcode == opcode; }
int size_bits(const pcode_rec& r) { return r.flags & PF_SIZE; }
int mode(const ea_rec* e) { return e ? ea_mode_of(*e) : -1; }
bool two_operands(const pcode_rec& r) { return pcode_count(r) == 2 && r.op1 && r.op2; }
bool is_byte_part(std::uint8_t code) { return rc_part(code) == rc_low || rc_part(code) == rc_high; }
bool byte_against_upper(std::uint8_t a, std::uint8_t b) {
    return (is_byte_part(a) && rc_part(b) == rc_upper) || (is_byte_part(b) && rc_part(a) == rc_upper);
}
bool in_memory(const ea_rec* e) {
    int m = mode(e);
    return m == ea_ind || m == ea_predec || m == ea_postinc || m == ea_abs || m == ea_memind || m == ea_disp;
}
// A MOV Rn,Rn of one register: a test of its value.
bool is_self_test(const pcode_rec* r) {
    return is(r, op_mov) && !pcode_is_vol(*r) && two_operands(*r) && mode(r->op1) == ea_reg &&
           mode(r->op2) == ea_reg && r->op1->reg == r->op2->reg;
}

// Value bits of a record size.
int width_of(int size) { return size == PF_LONG ? 32 : size == PF_WORD ? 16 : 8; }
std::int32_t at_width(std::uint32_t v, int bits) {
    if (bits == 32) return static_cast<std::int32_t>(v);
    std::uint32_t m = (1u << bits) - 1, sign = 1u << (bits - 1);
    v &= m;
    return static_cast<std::int32_t>((v ^ sign) - sign);
}

// Steps the window back over a deleted record: when one of cur and prev
// is gone and older is there, older moves up.
[[gnu::always_inline]] inline void upkeep(pdel_window& w) {
    const bool cur_live = live(w.cur);
    if (cur_live == live(w.prev) || !live(w.older)) return;
    if (!cur_live) w.cur = w.prev;
    w.prev = w.older;
    w.older = nullptr;
}

// The class of the current record's code as the library's rules see it:
// each acts only on a record of one of these (pdel_unreachable on any).
enum rule_class : std::uint8_t { cls_other, cls_branch, cls_mov, cls_addsub, cls_logic, cls_label, rule_classes };
constexpr std::array<std::uint8_t, 256> make_rule_class() {
    std::array<std::uint8_t, 256> t{};
    t[op_branch] = cls_branch;
    t[op_mov] = cls_mov;
    t[op_add] = t[op_sub] = cls_addsub;
    t[op_and] = t[op_or] = t[op_xor] = cls_logic;
    t[op_label] = cls_label;
    return t;
}
constexpr std::array<std::uint8_t, 256> rule_class_of = make_rule_class();

// The classes of current record each slot of the code generator's table
// can act on (the first test its rule makes), as one word per class with
// bit i for slot i.
constexpr std::uint8_t all_classes = (1u << rule_classes) - 1;
constexpr std::uint8_t gen_slot_classes[10] = {
    1u << cls_branch, 1u << cls_mov,   1u << cls_mov, 1u << cls_mov,   1u << cls_addsub,
    0,                1u << cls_logic, all_classes,   1u << cls_label, 1u << cls_label,
};
struct reach_words {
    std::uint32_t word[rule_classes] = {};
};
constexpr reach_words make_gen_reach() {
    reach_words t;
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < rule_classes; ++c)
            if (gen_slot_classes[i] & (1u << c)) t.word[c] |= 1u << i;
    return t;
}
constexpr reach_words gen_reach = make_gen_reach();
static_assert(sizeof(pdel_window::slot_reach) / sizeof(std::uint32_t) == rule_classes);

// The window's slot words for a slot table. The slots that hold the code
// generator's rule of the same place, up to the first that does not
// (qzpeep's table begins with five of them), reach as those do; every
// later slot runs on every record.
void reach_slots(pdel_window& w, const pdel_rule* slots, int count) {
    int same = 0;
    while (same < count && same < 10 && slots[same] == pdel_gen_slots[same]) ++same;
    const std::uint32_t known = (1u << same) - 1;
    for (int c = 0; c < rule_classes; ++c) w.slot_reach[c] = (gen_reach.word[c] & known) | ~known;
    w.reach_for = slots;
    w.reach_count = count;
}

}  // namespace

bool pdel_gated(std::uint8_t opcode) { return props().gated[opcode]; }
bool pcode_sets_flags(std::uint8_t opcode) { return props().sets_flags[opcode]; }
int pcode_cond_mask(std::uint8_t opcode) { return props().mask[opcode]; }
int pcode_shape(std::uint8_t opcode) { return props().shape[opcode]; }

ea_rec* pcode_result(pcode_rec& r) {
    int shape = pcode_shape(r.opcode);
    // INC and DEC of word or long size carry the count as operand 1.
    if (shape == 1) return pcode_count(r) == 2 ? r.op2 : r.op1;
    if (shape == 2) return pcode_count(r) == 2 ? r.op2 : nullptr;
    return nullptr;
}

bool ea_is_imm(const ea_rec& e) {
    return ea_mode_of(e) == ea_imm && (e.misc & CMISC) && !(e.misc & LMISC);
}

bool ea_equal(const ea_rec& a, const ea_rec& b, bool same_number) {
    int m = ea_mode_of(a);
    if (m == ea_predec || m == ea_postinc) return false;
    if (a.mode != b.mode || a.label != b.label || a.regvar != b.regvar || a.value != b.value ||
        (a.misc & 0x0F0F) != (b.misc & 0x0F0F))
        return false;
    if (!same_number) return a.reg == b.reg;
    return rc_number(a.reg) == rc_number(b.reg) && !byte_against_upper(a.reg, b.reg);
}

bool ea_uses_reg(std::uint8_t reg, const ea_rec& e, int size, int mode_set, int size_flag) {
    switch (ea_mode_of(e)) {
    case ea_reg: {
        int own = ((e.misc & (WSIZEMISC | LSIZEMISC)) >> 1) + (size_flag ? PF_WORD : 0);
        if (own == size) return e.reg == reg;
        return rc_number(e.reg) == rc_number(reg) && !byte_against_upper(e.reg, reg);
    }
    case ea_ind:
    case ea_disp:
        return mode_set != 0 && rc_number(e.reg) == rc_number(reg);
    case ea_predec:
    case ea_postinc:
        return rc_number(e.reg) == rc_number(reg);
    case ea_reglist:
        return ((static_cast<std::uint32_t>(e.value) >> rc_number(reg)) & 1u) != 0;
    default:
        return false;
    }
}

void pcode_delete(const pdel_pass& p, pcode_rec& r) {
    if (r.opcode == op_deleted || r.opcode == op_line || r.opcode == op_bbgn || r.opcode == op_bend) return;
    if (p.trace) {
        std::fputs("*----------------------------- DELETE PSEUDO CODE -----------------------------*\n", stdout);
        std::fputs(pcode_trace_line(r, p.cpu_code, p.cpu_class).c_str(), stdout);
        std::fputs("*------------------------------------------------------------------------------*\n", stdout);
    }
    if (p.release) p.release(p.pass, r);
    r.opcode = op_deleted;
    r.flags = 0;
    r.kind = 0;
    r.label = 0;
    r.expno = 0;
    r.op1 = r.op2 = nullptr;
}

void pdel_reset(pdel_window& w) {
    w.cur = w.prev = w.older = nullptr;
    w.pending_bra = w.pending_test = nullptr;
}

int pdel_test_mov(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev, *o = w.older;
    if (!is(c, op_branch) || c->kind < 2 || c->kind > 15) return 0;
    if (!is_self_test(p) || !live(o) || pcode_count(*o) == 0 || pcode_is_bcc(o->opcode)) return 0;
    if (size_bits(*o) != size_bits(*p)) return 0;
    const ea_rec* result = pcode_result(*o);
    bool same = result && ea_equal(*result, *p->op2, false);
    if (!same && o->opcode == op_mov && mode(o->op1) == ea_reg) same = ea_equal(*o->op1, *p->op2, false);
    if (!same) return 0;
    int tested = pcode_cond_mask(static_cast<std::uint8_t>(op_bra + c->kind));
    if ((tested & ~pcode_cond_mask(o->opcode)) != 0) return 0;
    pcode_delete(w.pass, *p);
    return 0;
}

int pdel_dead_reg_mov(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    if (!is(c, op_mov) || !is(p, op_mov) || !two_operands(*c) || !two_operands(*p)) return 0;
    if (size_bits(*c) < size_bits(*p) || pcode_is_vol(*p)) return 0;
    if (mode(p->op1) == ea_postinc || mode(p->op2) != ea_reg) return 0;
    if (!ea_equal(*c->op2, *p->op2, size_bits(*c) != size_bits(*p))) return 0;
    if (ea_uses_reg(p->op2->reg, *c->op1, size_bits(*p), 1, 0)) return 0;
    pcode_delete(w.pass, *p);
    return 0;
}

int pdel_dead_store(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    if (!is(c, op_mov) || !is(p, op_mov) || !two_operands(*c) || !two_operands(*p)) return 0;
    if (mode(p->op1) != ea_reg || !in_memory(p->op2) || mode(p->op2) == ea_predec || pcode_is_vol(*p)) return 0;
    if (mode(c->op1) != ea_reg || !in_memory(c->op2) || size_bits(*c) < size_bits(*p)) return 0;
    if (!ea_equal(*c->op2, *p->op2, size_bits(*c) != size_bits(*p))) return 0;
    pcode_delete(w.pass, *p);
    return 0;
}

int pdel_mov_back(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    if (!is(c, op_mov) || !is(p, op_mov) || !two_operands(*c) || !two_operands(*p)) return 0;
    if (size_bits(*c) != size_bits(*p) || pcode_is_vol(*c)) return 0;
    if (mode(p->op1) == ea_postinc || mode(p->op2) == ea_predec) return 0;
    if (!ea_equal(*c->op1, *p->op2, false) || !ea_equal(*c->op2, *p->op1, false)) return 0;
    pcode_delete(w.pass, *c);
    return 0;
}

int pdel_merge_addsub(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    auto addsub = [](const pcode_rec* r) {
        return r && (r->opcode == op_add || r->opcode == op_sub) && two_operands(*r) && ea_is_imm(*r->op1) &&
               !(r->op1->misc & UMISC);
    };
    if (!addsub(c) || !addsub(p) || size_bits(*c) != size_bits(*p) || pcode_is_vol(*p)) return 0;
    if (!ea_equal(*c->op2, *p->op2, false)) return 0;
    int bits = width_of(size_bits(*c));
    std::int32_t f = at_width(static_cast<std::uint32_t>(c->op1->value), bits);
    std::int32_t h = at_width(static_cast<std::uint32_t>(p->op1->value), bits);
    bool same_op = c->opcode == p->opcode;
    std::uint32_t merged = same_op ? static_cast<std::uint32_t>(h) + static_cast<std::uint32_t>(f)
                                   : static_cast<std::uint32_t>(f) - static_cast<std::uint32_t>(h);
    bool f_negative = f < 0, h_negative = p->op1->value < 0;
    bool magnitudes_add = same_op ? f_negative == h_negative : (f_negative != h_negative && f != 0);
    std::int32_t result = at_width(merged, bits);
    if (magnitudes_add && (result < 0) != f_negative) return 0;
    c->op1->value = result;
    pcode_delete(w.pass, *p);
    return 0;
}

int pdel_none(pdel_window&) { return 0; }

int pdel_merge_logic(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev;
    if (!live(c) || !live(p) || c->opcode != p->opcode) return 0;
    if (c->opcode != op_and && c->opcode != op_or && c->opcode != op_xor) return 0;
    if (!two_operands(*c) || !two_operands(*p) || pcode_is_vol(*c)) return 0;
    if (!ea_is_imm(*c->op1) || !ea_is_imm(*p->op1) || mode(c->op2) != ea_reg || mode(p->op2) != ea_reg) return 0;
    if (c->op2->reg != p->op2->reg || size_bits(*c) != size_bits(*p)) return 0;
    std::int32_t a = p->op1->value, b = c->op1->value;
    p->op1->value = c->opcode == op_and ? (a & b) : c->opcode == op_or ? (a | b) : (a ^ b);
    pcode_delete(w.pass, *c);
    return 0;
}

int pdel_unreachable(pdel_window& w) {
    pcode_rec* c = w.cur;
    if (live(w.pending_bra)) {
        if (!live(c) || c->opcode == op_rts || c->opcode == op_rte || c == w.pending_bra) return 0;
        if (c->opcode == op_label) {
            w.pending_bra = nullptr;
            return 0;
        }
        pcode_delete(w.pass, *c);
        return 1;
    }
    if (is(c, op_branch) && c->kind == 0) w.pending_bra = c;
    return 0;
}

int pdel_branch_next(pdel_window& w) {
    if (!is(w.prev, op_branch) || !is(w.cur, op_label) || w.prev->label != w.cur->label) return 0;
    pcode_delete(w.pass, *w.prev);
    return 1;
}

int pdel_branch_over(pdel_window& w) {
    pcode_rec *c = w.cur, *p = w.prev, *o = w.older;
    if (!is(o, op_branch) || o->kind < 2 || o->kind > 15) return 0;
    if (!is(p, op_branch) || p->kind != 0) return 0;
    if (!is(c, op_label) || c->kind == lk_function || c->kind > lk_short || c->label != o->label) return 0;
    o->kind ^= 1;
    o->label = p->label;
    pcode_delete(w.pass, *p);
    return 0;
}

void pdel_self_mov(pdel_window& w) {
    pcode_rec* c = w.cur;
    if (w.pending_test && !live(w.pending_test)) w.pending_test = nullptr;
    if (w.pending_test && w.pending_test != c) {
        if (!live(c)) return;
        if (pcode_is_bcc(c->opcode) || c->opcode == op_label || c->opcode == op_branch) {
            w.pending_test = nullptr;
        } else if (pcode_sets_flags(c->opcode)) {
            pcode_delete(w.pass, *w.pending_test);
            w.pending_test = nullptr;
        } else {
            return;
        }
    }
    if (!w.pending_test && is_self_test(c)) w.pending_test = c;
}

void pcode_del(pdel_window& w, const pdel_rule* slots, int count, pcode_rec& r) {
    w.cur = &r;
    if (props().gated[r.opcode]) {
        if (w.reach_for != slots || w.reach_count != count) reach_slots(w, slots, count);
        // A slot whose rule cannot act on the current record's code is
        // passed over, and so is the window's step after it, as nothing
        // has changed since the last one; only the step after the first
        // slot is always made. The slots to run are looked up again when
        // the window has stepped back to another current record. A rule
        // changes no code of a live record, and a deleted current record
        // is one no rule acts on.
        const pcode_rec* seen = w.cur;
        const std::uint32_t slots_word = count >= 32 ? ~0u : (1u << count) - 1;
        std::uint32_t runs = w.slot_reach[rule_class_of[r.opcode]] & slots_word;
        std::uint32_t passed = 0;   // the slots up to the last one run
        if (count > 0 && !(runs & 1u)) {
            upkeep(w);
            passed = 1;
        }
        for (;;) {
            if (w.cur != seen) {
                seen = w.cur;
                runs = (seen ? w.slot_reach[rule_class_of[seen->opcode]] : ~0u) & slots_word;
            }
            const std::uint32_t next = runs & ~passed;
            if (!next) break;
            const int i = std::countr_zero(next);
            int skip = slots[i](w);
            upkeep(w);
            if (skip) break;
            passed = (2u << i) - 1;
        }
        pdel_self_mov(w);
    }
    w.older = w.prev;
    w.prev = w.cur;
}

const pdel_rule pdel_gen_slots[10] = {
    pdel_test_mov, pdel_dead_reg_mov, pdel_dead_store, pdel_mov_back,    pdel_merge_addsub,
    pdel_none,     pdel_merge_logic,  pdel_unreachable, pdel_branch_next, pdel_branch_over,
};
