// Variable registers beyond the optimizer's allocation: once a function's
// statements are generated the code generator knows which register parts
// its code really used and when. Webs in memory that nothing reads lose
// their home, webs in memory move into registers the code leaves free, and
// webs move into the argument registers so that fewer registers need
// saving. The decisions travel as lists in the function's row; the later
// passes rewrite the code by them.
//
// Life lists: per register R0-R6 the intervals of expression numbers in
// which the code uses it, each with the parts it uses (1 RnL, 2 RnH, 4 and
// 8 the upper half), sorted by start.
#include "codegen/core/services.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int list_limit = 255;   // items of each list of the function row

// Parts of a register code as life-range bits: 1 RnL, 2 RnH, 3 Rn, 0xC En,
// 0xF ERn; 0 for a code of no allocatable part.
std::uint8_t part_bits(std::uint8_t code) {
    switch (code >> 4) {
    case 0x0: return 0x1;
    case 0x1: return 0x2;
    case 0x2: return 0x3;
    case 0x4: return 0xC;
    case 0x8: return 0xF;
    default: return 0;
    }
}

int reg_no(std::uint8_t code) { return code & 0x0F; }
bool in_register(const rv_cand& c) { return c.pyrg > 0; }
bool undecided(const rv_cand& c) { return c.mflag == 0 && c.del == 0 && !c.life.empty(); }

// Part codes (high nibble) a variable of the type can live in, in the order
// they are tried.
int type_parts(const cg_run& run, std::uint8_t type, std::uint8_t parts[2]) {
    const std::uint8_t t = type & 0xF8;
    const bool wide = cg_wide_class(run.cpu_class);
    if (t == 0x00) {
        parts[0] = 0x00;
        parts[1] = 0x10;
        return 2;
    }
    if (t == 0x08 || t == 0x10 || (t == 0x40 && !wide)) {
        parts[0] = 0x20;
        parts[1] = 0x40;
        return run.cpu_class != 0 ? 2 : 1;
    }
    if (((t == 0x18 || t == 0x28) && run.cpu_class != 0) || (t == 0x40 && wide)) {
        parts[0] = 0x80;
        return 1;
    }
    return 0;
}

// Webs of these types may move: not volatile; of the wide types only long
// and float, and those not on class 0.
bool movable_type(const cg_run& run, std::uint8_t type) {
    if (type & 0x02) return false;
    std::uint8_t t = type & 0xF8;
    if (t == 0x00 || t == 0x08 || t == 0x10 || t == 0x40) return true;
    return (t == 0x18 || t == 0x28) && run.cpu_class != 0;
}

void insert_sorted(std::vector<life_range>& list, const life_range& r) {
    auto at = std::upper_bound(list.begin(), list.end(), r,
                               [](const life_range& a, const life_range& b) { return a.start < b.start; });
    list.insert(at, r);
}

// True when an interval of `a` meeting parts `pa` and one of `b` meeting
// `pb` share an expression number.
bool conflict(const std::vector<life_range>& a, std::uint8_t pa, const std::vector<life_range>& b,
              std::uint8_t pb) {
    for (const life_range& x : a) {
        if (!(x.parts & pa)) continue;
        for (const life_range& y : b) {
            if (y.start > x.end) break;
            if ((y.parts & pb) && y.end >= x.start) return true;
        }
    }
    return false;
}

// Usage words of R0-R6 in slice form (0x000F RnL ... 0xFFFF ERn).
using usage7 = std::array<std::uint16_t, 7>;

std::uint16_t slices_of_nibbles(std::uint16_t word) {
    std::uint16_t s = 0;
    for (int i = 0; i < 4; ++i)
        if (word & (0xFu << (4 * i))) s = static_cast<std::uint16_t>(s | (0xFu << (4 * i)));
    return s;
}

bool part_free(const usage7& usage, std::uint8_t code) {
    return (usage[static_cast<std::size_t>(reg_no(code))] & usage_slices(code)) == 0;
}

void append_life(rv_state& rv, int n, const std::vector<life_range>& life, std::uint8_t parts) {
    for (life_range r : life) {
        r.parts = parts;
        insert_sorted(rv.life[static_cast<std::size_t>(n)], r);
    }
}

// The code uses the register in a way tied to its number.
bool used_fixed(const cg_run& run, std::uint8_t source) {
    std::uint16_t use = run.reg_use[static_cast<std::size_t>(reg_no(source))];
    bool half = (source & 0xF0) == 0x20 || (source & 0xF0) == 0x40;
    return (use & 0x10) || (half && (use & 0x04) && (use & 0x03));
}

struct rv_run {
    cg_run& run;
    rv_state& rv;
    usage7 usage{};
    std::uint8_t mixed = 0;   // bit n: the code uses Rn in another width than its webs
    std::uint8_t noted = 0;   // bit n: left out of the register-to-register moves
    std::uint16_t fixed = 0;  // bit n: Rn cannot be reassigned
    std::uint8_t moved_from = 0;   // bit n: Rn's webs moved to another register
};

// Moves every web of the source part into the target part. Mode 1: a
// parameter into its argument register.
bool move_reg(rv_run& m, std::uint8_t target, std::uint8_t source, int mode) {
    rv_state& rv = m.rv;
    const int sn = reg_no(source), tn = reg_no(target);
    const std::uint8_t sp = part_bits(source), tp = part_bits(target);
    if (sn == tn || !sp || !tp || sn >= 7 || tn >= 7) return false;
    std::vector<rv_cand*> webs;
    for (rv_cand& c : rv.cands)
        if (in_register(c) && reg_no(static_cast<std::uint8_t>(c.pyrg)) == sn &&
            (part_bits(static_cast<std::uint8_t>(c.pyrg)) & sp))
            webs.push_back(&c);
    if (webs.empty()) return false;
    const bool part_changes = (source & 0xF0) != (target & 0xF0);
    for (const rv_cand* c : webs) {
        if (!undecided(*c)) return false;
        if (part_changes && (c->pyrg & 0xF0) != (source & 0xF0)) return false;
        if (mode == 1 && c->pararg != 0xFF && c->pararg != target) return false;
        if (conflict(c->life, 0xF, rv.life[static_cast<std::size_t>(tn)], tp)) return false;
    }
    if ((source & 0xF0) <= 0x10 && (rv.byte_mask & (1u << sn))) return false;
    if (conflict(rv.life[static_cast<std::size_t>(sn)], sp, rv.life[static_cast<std::size_t>(tn)], tp)) return false;
    if (!(m.run.pass_word & 0x02000000) && used_fixed(m.run, source)) {
        if (part_changes) return false;
        if (conflict(rv.life[static_cast<std::size_t>(sn)], 0xF, rv.life[static_cast<std::size_t>(tn)], 0xF))
            return false;
    }
    for (rv_cand* c : webs) {
        c->mflag = RV_RTOR;
        c->mreg = part_changes ? target : static_cast<std::uint8_t>((c->pyrg & 0xF0) | tn);
        // A register the code also uses in another width than the web moves
        // whole: the renaming must take the code's own uses of the other
        // parts along, else they stay in the source register, which then
        // is neither saved nor free.
        const bool whole = !part_changes && (c->pyrg & 0xF0) != (source & 0xF0);
        c->rename_from = whole ? source : static_cast<std::uint8_t>(c->pyrg);
        c->rename_to = whole ? target : c->mreg;
        append_life(rv, tn, c->life, part_bits(c->mreg));
    }
    m.usage[static_cast<std::size_t>(tn)] |= usage_slices(target);
    m.usage[static_cast<std::size_t>(sn)] &= static_cast<std::uint16_t>(~usage_slices(source));
    m.moved_from = static_cast<std::uint8_t>(m.moved_from | (1u << sn));
    return true;
}

// A web in memory gets a register part: it and every web of its slot.
void take_register(rv_run& m, rv_cand& c, std::uint8_t target) {
    c.mflag = RV_MTOR;
    c.mreg = target;
    const int tn = reg_no(target);
    if ((target & 0xF0) <= 0x10) m.rv.byte_mask = static_cast<std::uint8_t>(m.rv.byte_mask | (1u << tn));
    append_life(m.rv, tn, c.life, part_bits(target));
    m.usage[static_cast<std::size_t>(tn)] |= usage_slices(target);
}

bool move_spill(rv_run& m, std::uint8_t target, std::int32_t slot) {
    const int tn = reg_no(target);
    std::vector<rv_cand*> webs;
    for (rv_cand& c : m.rv.cands)
        if (!in_register(c) && c.slot == slot) webs.push_back(&c);
    if (webs.empty()) return false;
    for (const rv_cand* c : webs) {
        if (!undecided(*c)) return false;
        if (conflict(c->life, 0xF, m.rv.life[static_cast<std::size_t>(tn)], part_bits(target))) return false;
    }
    for (rv_cand* c : webs) take_register(m, *c, target);
    return true;
}

// The part of `part_code` in register n as a register code.
std::uint8_t code_of(int n, std::uint8_t part_code) { return static_cast<std::uint8_t>(part_code | n); }

// Registers a web in memory may take: not the stack pointer, not the frame
// pointer, not one tied to its number, not one whose code the later passes
// rename to another register, and not a switch's scratch register, which
// the switch takes outside the usage words and the register lives (a
// variable moved there was overwritten by the long selector).
bool may_take(const rv_run& m, int n) {
    if (n >= 7 || (m.fixed & (1u << n)) || (m.moved_from & (1u << n))) return false;
    if (m.run.frame.switch_scratch & (1u << n)) return false;
    return !(m.run.fp_used && n == reg_no(m.run.fp_reg));
}

// The usage of R0-R6 by the whole function: the code's parts, the
// variables' registers, and registers a called routine destroys.
usage7 function_usage(const cg_run& run) {
    usage7 u{};
    for (int n = 0; n < 7; ++n) {
        auto i = static_cast<std::size_t>(n);
        u[i] = static_cast<std::uint16_t>(slices_of_nibbles(run.rm.func_usage[i]) | run.frame.usage_var[i]);
        if ((run.used_registers & (1u << n)) && u[i] == 0) u[i] = 0xFFFF;
    }
    return u;
}

// Registers whose code uses parts in another width than the web there.
std::uint8_t mixed_width(const cg_run& run) {
    std::uint8_t mask = 0;
    for (const rv_cand& c : run.rv.cands) {
        if (!in_register(c)) continue;
        auto code = static_cast<std::uint8_t>(c.pyrg);
        int n = reg_no(code);
        if (n >= 7) continue;
        int width = (code >> 4) <= 1 ? 1 : (code >> 4) == 8 ? 4 : 2;
        std::uint16_t word = run.rm.func_usage[static_cast<std::size_t>(n)];
        std::uint16_t within = usage_slices(code);
        for (int i = 0; i < 4; ++i) {
            if (!(within & (0xFu << (4 * i)))) continue;
            int v = (word >> (4 * i)) & 0x7;
            if (v && v != width) mask = static_cast<std::uint8_t>(mask | (1u << n));
        }
        // A register the code also uses wider than the web without taking
        // it: a byte web's as a word or long or as an address (a value
        // widened in place, an index register), a word web's as a long (a
        // product MULXU.W En,ERn into the variable's register). Renaming the
        // web's part alone would leave those uses behind.
        const std::uint16_t wider = width == 1 ? 0x14 : width == 2 ? 0x10 : 0;
        if (run.reg_use[static_cast<std::size_t>(n)] & wider) mask = static_cast<std::uint8_t>(mask | (1u << n));
    }
    return mask;
}

void life_mark(std::vector<life_range>& list, std::uint8_t parts, std::uint32_t number) {
    for (life_range& r : list)
        if (r.start <= number && number <= r.end) {
            r.parts |= parts;
            return;
        }
    life_range* before = nullptr;
    for (life_range& r : list)
        if (r.end < number && (!before || r.start >= before->start)) before = &r;
    if (before) {
        before->end = number;
        before->parts |= parts;
        return;
    }
    insert_sorted(list, {0, number, parts});
}

} // namespace

void rv_begin(cg_run& run, const sym_entry& fn) {
    rv_state& rv = run.rv;
    rv = rv_state();
    if (run.rgalfg != 0) return;
    // Arrival registers of the parameters, by symbol.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> arrivals;
    if (fn.list_count && std::size_t{fn.list_first} + fn.list_count <= run.lists.size())
        for (std::uint32_t k = 0; k < fn.list_count; ++k) {
            const sym_list_item& item = run.lists[fn.list_first + k];
            if (item.argreg != 0xFF) arrivals.emplace_back(item.number, item.argreg);
        }
    for (std::size_t i = 0; i < run.rgal.size(); ++i) {
        const rgal_entry& e = run.rgal[i];
        if (e.lgrg <= 0 || !movable_type(run, e.type)) continue;
        rv_cand c;
        c.lgrg = e.lgrg;
        c.pyrg = e.pyrg;
        // A web without a register code has a slot of its own.
        c.slot = e.pyrg < 0 ? e.pyrg : -0x10000 - static_cast<std::int32_t>(i);
        c.type = e.type & 0xF8;
        c.life = e.life;
        for (life_range& r : c.life) r.parts = e.pyrg > 0 ? part_bits(static_cast<std::uint8_t>(e.pyrg)) : 0xF;
        for (std::uint16_t s : e.symbols)
            for (auto [symbol, reg] : arrivals)
                if (symbol == s && c.pararg == 0xFF) c.pararg = reg;
        if (rv.by_lgrg.size() <= static_cast<std::size_t>(c.lgrg)) rv.by_lgrg.resize(static_cast<std::size_t>(c.lgrg) + 1, -1);
        rv.by_lgrg[static_cast<std::size_t>(c.lgrg)] = static_cast<std::int32_t>(rv.cands.size());
        rv.cands.push_back(std::move(c));
    }
}

rv_cand* rv_cand_find(cg_run& run, cg_node* node, int number, int mode) {
    int key = number;
    if (node && cg_code(node) == N_ID) {
        if (!movable_type(run, node->ntype)) return nullptr;
        key = std::abs(static_cast<int>(node->nnlreg));
    } else if (node && number == 0) {
        return nullptr;
    }
    rv_state& rv = run.rv;
    if (key <= 0 || static_cast<std::size_t>(key) >= rv.by_lgrg.size()) return nullptr;
    std::int32_t at = rv.by_lgrg[static_cast<std::size_t>(key)];
    if (at < 0) return nullptr;
    rv_cand& c = rv.cands[static_cast<std::size_t>(at)];
    switch (mode) {
    case 1:
        if (c.ref < 0xFFFF) ++c.ref;
        break;
    case 2:
        if (c.set < 0xFFFF) ++c.set;
        break;
    case 3:
        c.del = 1;
        break;
    default:
        break;
    }
    return &c;
}

bool rv_cand_del(const rv_cand* cand) { return cand && cand->del != 0; }

void reg_life_note(cg_run& run, int, int mode, std::uint8_t reg_code, const life_range* range, std::uint32_t expno) {
    if (run.rgalfg != 0) return;
    rv_state& rv = run.rv;
    if (mode == 0 || mode == 1) {
        for (auto& l : rv.life) l.clear();
        for (auto& l : rv.second) l.clear();
        return;
    }
    const int n = reg_no(reg_code);
    const std::uint8_t parts = part_bits(reg_code);
    if (n >= 7 || !parts) return;
    std::vector<life_range>& main = rv.life[static_cast<std::size_t>(n)];
    std::vector<life_range>& second = rv.second[static_cast<std::size_t>(n)];
    switch (mode) {
    case 2:
        main.clear();
        second.clear();
        return;
    case 3:
        if (!main.empty() && main.back().end + 1 >= expno && main.back().start <= expno) {
            main.back().end = std::max(main.back().end, expno);
            main.back().parts |= parts;
        } else {
            insert_sorted(main, {expno, expno, parts});
        }
        return;
    case 4:
        life_mark(main, parts, expno);
        return;
    case 5:
        insert_sorted(main, range ? life_range{range->start, range->end, parts} : life_range{expno, expno, parts});
        return;
    case 6:
        life_mark(second, parts, expno);
        return;
    case 7:
        for (const life_range& r : second) insert_sorted(main, r);
        second.clear();
        return;
    default:
        return;
    }
}

void rv_alloc(cg_run& run) {
    rv_state& rv = run.rv;
    frame_state& f = run.frame;
    rv_run m{run, rv};
    // 1. The usage of the whole function.
    m.usage = function_usage(run);
    m.fixed = f.fixed_mask;
    m.mixed = mixed_width(run);
    // 2. Heaviest first; equal weights keep their order.
    std::vector<rv_cand*> order;
    for (rv_cand& c : rv.cands) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const rv_cand* a, const rv_cand* b) {
        return std::uint32_t{a->ref} + a->set > std::uint32_t{b->ref} + b->set;
    });
    // 3. Homes nothing reads.
    int dropped = 0;
    for (rv_cand* c : order) {
        if (dropped == list_limit) break;
        if (in_register(*c) || c->del || c->ref || c->addfg) continue;
        c->mflag = RV_DEL;
        ++dropped;
        if (!run.stack_args_only && c->pararg != 0xFF && reg_no(c->pararg) <= 1)
            f.pruse[reg_no(c->pararg)] &= static_cast<std::uint16_t>(~usage_slices(c->pararg));
    }
    // 4. The parameters' argument registers.
    m.usage[0] |= f.pruse[0];
    m.usage[1] |= f.pruse[1];
    // 5. Parameters into the registers they arrive in.
    for (rv_cand* c : order) {
        if (!in_register(*c) || c->pararg == 0xFF) continue;
        auto code = static_cast<std::uint8_t>(c->pyrg);
        int n = reg_no(code);
        if (n >= 7 || n == reg_no(c->pararg)) continue;
        if (m.mixed & (1u << n)) {
            m.noted = static_cast<std::uint8_t>(m.noted | (1u << n));
            continue;
        }
        if (m.fixed & (1u << n)) continue;
        move_reg(m, c->pararg, code, 1);
    }
    // 6. The lives of the argument registers are complete; the webs in
    // registers join their registers' lives.
    reg_life_note(run, 0, 7, 0x80, nullptr, run.expno);
    reg_life_note(run, 0, 7, 0x81, nullptr, run.expno);
    for (rv_cand& c : rv.cands)
        if (in_register(c) && c.mflag == 0 && reg_no(static_cast<std::uint8_t>(c.pyrg)) < 7)
            append_life(rv, reg_no(static_cast<std::uint8_t>(c.pyrg)), c.life, part_bits(static_cast<std::uint8_t>(c.pyrg)));
    // 7. Webs in registers into R0 or R1.
    for (rv_cand* c : order) {
        if (!in_register(*c) || !undecided(*c)) continue;
        auto code = static_cast<std::uint8_t>(c->pyrg);
        int n = reg_no(code);
        if (n >= 7 || n <= 1 || (m.noted & (1u << n)) || (m.fixed & (1u << n))) continue;
        // The web keeps its part; a register the code also uses in another
        // width moves whole.
        std::uint8_t part = code & 0xF0;
        if (m.mixed & (1u << n)) part = run.cpu_class == 0 ? 0x20 : 0x80;
        const std::uint8_t source = code_of(n, part);
        for (int t = 0; t <= 1; ++t)
            if (move_reg(m, code_of(t, part), source, 0)) break;
    }
    // 8. Webs in memory into parts the whole function leaves free.
    const int first = run.stack_args_only ? 0 : 1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        rv_cand* c = order[i];
        if (in_register(*c) || !undecided(*c)) continue;
        const rv_cand* mate = nullptr;
        for (std::size_t j = 0; j < i && !mate; ++j)
            if (order[j]->slot == c->slot && order[j]->mflag == RV_MTOR) mate = order[j];
        if (mate) {
            take_register(m, *c, mate->mreg);
            continue;
        }
        std::uint8_t parts[2];
        int count = type_parts(run, c->type, parts);
        bool taken = false;
        for (int n = first; n < 7 && !taken; ++n) {
            if (!may_take(m, n)) continue;
            for (int k = 0; k < count && !taken; ++k) {
                std::uint8_t code = code_of(n, parts[k]);
                if (!part_free(m.usage, code)) continue;
                take_register(m, *c, code);
                taken = true;
            }
        }
    }
    // 9. The rest into parts whose lives leave room.
    for (rv_cand* c : order) {
        if (in_register(*c) || !undecided(*c)) continue;
        std::uint8_t parts[2];
        int count = type_parts(run, c->type, parts);
        bool taken = false;
        for (int n = 0; n < 7 && !taken; ++n) {
            if (!may_take(m, n)) continue;
            for (int k = 0; k < count && !taken; ++k) taken = move_spill(m, code_of(n, parts[k]), c->slot);
        }
    }
    // 10. The lists; the new usage; a frame left without homes.
    if (rv_lists(run)) {
        for (int n = 0; n < 7; ++n) f.usage_var[static_cast<std::size_t>(n)] = m.usage[static_cast<std::size_t>(n)];
        std::uint16_t used = 0;
        for (int n = 0; n < 7; ++n)
            if (m.usage[static_cast<std::size_t>(n)]) used = static_cast<std::uint16_t>(used | (1u << n));
        run.used_registers = used;
    }
    bool homes_left = false;
    for (const rgal_entry& e : run.rgal) {
        if (e.pyrg > 0) continue;
        std::int32_t at = static_cast<std::size_t>(e.lgrg) < rv.by_lgrg.size() && e.lgrg > 0
                              ? rv.by_lgrg[static_cast<std::size_t>(e.lgrg)]
                              : -1;
        if (at < 0 || rv.cands[static_cast<std::size_t>(at)].mflag == 0) homes_left = true;
    }
    std::int32_t bottom = f.web_bottom - (f.web_bottom & 1);
    if (!homes_left && f.temp_size == 0 && f.web_top == 0 && f.codtmof == bottom) f.codtmof = 0;
    rv_map_build(run, run.funcs[static_cast<std::size_t>(f.row)].rtor);
}

int rv_lists(cg_run& run) {
    func_row& row = run.funcs[static_cast<std::size_t>(run.frame.row)];
    row.mtor.clear();
    row.rtor.clear();
    row.dele.clear();
    for (const rv_cand& c : run.rv.cands) {
        if (c.mflag & RV_DEL) {
            if (row.dele.size() < list_limit) row.dele.push_back(static_cast<std::uint16_t>(c.lgrg));
        } else if (c.mflag & RV_RTOR) {
            ltab_regmove move{c.rename_from, c.rename_to};
            bool known = std::any_of(row.rtor.begin(), row.rtor.end(), [&](const ltab_regmove& r) {
                return r.from == move.from && r.to == move.to;
            });
            if (!known && row.rtor.size() < list_limit) row.rtor.push_back(move);
        } else if (c.mflag & (RV_MTOR | RV_PTOR)) {
            if (row.mtor.size() < list_limit) row.mtor.push_back({static_cast<std::uint16_t>(c.lgrg), c.mreg});
        }
    }
    return !row.mtor.empty() || !row.rtor.empty() || !row.dele.empty();
}

void rv_map_build(cg_run& run, const std::vector<ltab_regmove>& moves) {
    auto& map = run.rv.map;
    // Index n * 5 + part: RnL, RnH, Rn, En, ERn.
    auto index = [](std::uint8_t code) {
        constexpr int part_index[9] = {0, 1, 2, -1, 3, -1, -1, -1, 4};
        int p = (code >> 4) < 9 ? part_index[code >> 4] : -1;
        int n = reg_no(code);
        return p < 0 || n >= 7 ? -1 : n * 5 + p;
    };
    for (int i = 0; i < 35; ++i) {
        constexpr std::uint8_t part_code[5] = {0x00, 0x10, 0x20, 0x40, 0x80};
        map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(part_code[i % 5] | (i / 5));
    }
    std::array<bool, 35> bound{};
    auto bind = [&](std::uint8_t from, std::uint8_t to) {
        int i = index(from);
        if (i < 0 || index(to) < 0) cg_error(run, 4963);
        auto at = static_cast<std::size_t>(i);
        if (bound[at] && map[at] != to) cg_error(run, 4963);
        bound[at] = true;
        map[at] = to;
    };
    for (const ltab_regmove& mv : moves) {
        const std::uint8_t fp = mv.from & 0xF0, tp = mv.to & 0xF0;
        const int tn = reg_no(mv.to);
        const bool word = (fp == 0x20 || fp == 0x40) && (tp == 0x20 || tp == 0x40);
        const bool byte = fp <= 0x10 && tp <= 0x10;
        if (fp == 0x80 && tp == 0x80) {
            for (std::uint8_t p : {0x00, 0x10, 0x20, 0x40, 0x80})
                bind(static_cast<std::uint8_t>(p | reg_no(mv.from)), static_cast<std::uint8_t>(p | tn));
        } else if (word) {
            bind(mv.from, mv.to);
            // A whole 16-bit register takes its bytes along.
            if (fp == 0x20 && tp == 0x20) {
                bind(static_cast<std::uint8_t>(0x00 | reg_no(mv.from)), static_cast<std::uint8_t>(0x00 | tn));
                bind(static_cast<std::uint8_t>(0x10 | reg_no(mv.from)), static_cast<std::uint8_t>(0x10 | tn));
            }
        } else if (byte) {
            bind(mv.from, mv.to);
        } else {
            cg_error(run, 4963);
        }
    }
}

void rv_apply(cg_run& run) {
    const func_row& r = run.funcs[static_cast<std::size_t>(run.frame.row)];
    if (r.mtor.size() > list_limit || r.rtor.size() > list_limit || r.dele.size() > list_limit ||
        r.rchg.size() > list_limit)
        cg_error(run, 4641);
    for (rgal_entry& e : run.rgal) {
        auto same = [&](std::uint16_t lgrg) { return e.lgrg == static_cast<std::int16_t>(lgrg); };
        if (std::any_of(r.dele.begin(), r.dele.end(), same)) {
            e.flags |= RGAL_DELETED;
            continue;
        }
        auto to = std::find_if(r.mtor.begin(), r.mtor.end(), [&](const ltab_mtor& mv) { return same(mv.lgrg); });
        if (to != r.mtor.end()) {
            // Registers the webs in memory take are never renamed away.
            e.pyrg = to->reg;
            set_ea(run, e.operand, ea_reg, 0, to->reg, 0, 0);
        } else if (e.pyrg > 0 && !r.rtor.empty()) {
            auto code = static_cast<std::uint8_t>(e.pyrg);
            constexpr int part_index[9] = {0, 1, 2, -1, 3, -1, -1, -1, 4};
            int p = (code >> 4) < 9 ? part_index[code >> 4] : -1;
            if (p >= 0 && reg_no(code) < 7) {
                std::uint8_t to = run.rv.map[static_cast<std::size_t>(reg_no(code) * 5 + p)];
                e.pyrg = to;
                set_ea(run, e.operand, ea_reg, 0, to, 0, 0);
            }
        }
        // Saved registers regrouped: whole registers change places.
        if (e.pyrg > 0)
            for (const ltab_regmove& mv : r.rchg)
                if (reg_no(static_cast<std::uint8_t>(e.pyrg)) == reg_no(mv.from)) {
                    auto to = static_cast<std::uint8_t>((e.pyrg & 0xF0) | reg_no(mv.to));
                    e.pyrg = to;
                    set_ea(run, e.operand, ea_reg, 0, to, 0, 0);
                    break;
                }
    }
    // The function's life lists end with it.
    reg_life_note(run, 0, 1, 0, nullptr, 0);
}
