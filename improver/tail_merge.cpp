// Common tail merging: two blocks of the finished window that end in the
// same instructions and reach the same place give those instructions to
// one new block, which both then reach. The new block begins with a new
// internal label from the unit's label counter; once the counter has
// reached the label table's bound no more tails are merged in the run.
#include "improver/improver.h"

#include <cstdio>
#include <algorithm>
#include <new>

namespace improver {

namespace {

constexpr std::uint32_t trace_tails = 0x2000;

enum pairing { no_pair = 0, falls_through = 1, same_exit = 2 };

struct partner {
    pi_chunk* p = nullptr;
    pi_chunk* t = nullptr;   // falls_through: the block P falls into
    pairing kind = no_pair;
};

// The common tail of two blocks: equal records, last ones first.
struct tail {
    std::vector<pcode_rec*> n;   // N's records, in order
    std::vector<pcode_rec*> p;   // the partner's equal records, in order
};

// Whether the item table has no room for another label: SYM x 2048 items,
// and no label numbered among the run-time routines.
bool labels_exhausted(const pi_state& s) {
    const std::uint32_t bound = internal_label_limit(s.ctl ? s.ctl->SYM : 0);
    return static_cast<std::uint32_t>(s.label_counter) + 1 > bound;
}

// Where each block of the window stands and which blocks end in or begin
// with each label, so that a partner search looks at the blocks that can
// be partners rather than at every block. Blocks are placed by keys that
// grow along the list with room between them; a new block takes a key
// between its neighbours', and the keys are dealt anew when none is left.
// An entry whose block no longer ends in (or begins with) its label is
// passed over: a block's exit and entry labels change here only to new
// labels, which get entries of their own, or to none. A block's key and
// the block in front of it are kept in its first chunk (place, before).
struct label_entry {
    std::uint16_t label;
    std::uint64_t key;
    pi_chunk* block;
};
// Entries sorted on label, then key: a label's blocks in window order.
using label_entries = std::vector<label_entry>;

struct window_index {
    label_entries ending, beginning;
};

constexpr std::uint64_t key_step = std::uint64_t{1} << 20;

bool entry_before(const label_entry& e, std::uint16_t label, std::uint64_t key) {
    return e.label != label ? e.label < label : e.key < key;
}

// The first entry of the label at or behind the key.
label_entries::const_iterator first_from(const label_entries& v, std::uint16_t label, std::uint64_t key) {
    return std::lower_bound(v.begin(), v.end(), label_entry{label, key, nullptr},
                            [](const label_entry& e, const label_entry& x) { return entry_before(e, x.label, x.key); });
}

void note(label_entries& v, std::uint16_t label, std::uint64_t key, pi_chunk* b) {
    auto at = v.begin() + (first_from(v, label, key) - v.cbegin());
    if (at != v.end() && at->label == label && at->key == key)
        at->block = b;
    else
        v.insert(at, label_entry{label, key, b});
}

void note_labels(window_index& w, pi_chunk* b) {
    if (b->ext != 0) note(w.ending, b->ext, b->place, b);
    if (b->ent != 0) note(w.beginning, b->ent, b->place, b);
}

void index_window(const pi_state& s, window_index& w) {
    w.ending.clear();
    w.beginning.clear();
    std::uint64_t key = 0;
    pi_chunk* prev = nullptr;
    for (pi_chunk* b = s.win_first; b; prev = b, b = b->next_block) {
        key += key_step;
        b->place = key;
        b->before = prev;
        if (b->ext != 0) w.ending.push_back({b->ext, key, b});
        if (b->ent != 0) w.beginning.push_back({b->ent, key, b});
    }
    for (label_entries* v : {&w.ending, &w.beginning})
        std::sort(v->begin(), v->end(),
                  [](const label_entry& a, const label_entry& b) { return entry_before(a, b.label, b.key); });
}

// A block just linked in behind `prev`.
void index_insert(const pi_state& s, window_index& w, pi_chunk* prev, pi_chunk* b) {
    pi_chunk* next = b->next_block;
    const std::uint64_t low = prev->place;
    const std::uint64_t high = next ? next->place : low + 2 * key_step;
    if (high - low < 2) {
        index_window(s, w);
        return;
    }
    b->place = low + (high - low) / 2;
    b->before = prev;
    if (next) next->before = b;
    note_labels(w, b);
}

// The next partner of N from block `from` on: the first block in the list
// from there that falls through into the block N's exit label begins
// (pairing 1), or that has N's exit label as its own (pairing 2).
partner find_partner(const window_index& w, pi_chunk* n, pi_chunk* from) {
    if (!from) return {};
    const std::uint64_t start = from->place;
    const std::uint16_t label = n->ext;
    partner best;
    std::uint64_t best_key = 0;
    // Pairing 1: P lies at or behind `from`, so T lies behind it.
    for (auto it = first_from(w.beginning, label, start + 1); it != w.beginning.end() && it->label == label; ++it) {
        pi_chunk* t = it->block;
        pi_chunk* x = t->before;
        if (t->ent != label || !x || x == n || t == n || x->ext != 0) continue;
        best = {x, t, falls_through};
        best_key = x->place;
        break;
    }
    for (auto it = first_from(w.ending, label, start); it != w.ending.end() && it->label == label; ++it) {
        pi_chunk* x = it->block;
        if (x == n || x->ext != label) continue;
        if (best.kind == no_pair || it->key < best_key) best = {x, nullptr, same_exit};
        break;
    }
    return best;
}

bool same_operand(const ea_rec* a, const ea_rec* b) {
    if (!a || !b) return a == b;
    // Registers must match exactly: two records of the same size that
    // name different parts of one register are different instructions.
    return ea_equal(*a, *b, false);
}

bool same_record(const pcode_rec& n, const pcode_rec& p) {
    return n.opcode == p.opcode && n.opcode != op_label && n.flags == p.flags && n.kind == p.kind &&
           n.label == p.label && n.value == p.value && !pcode_is_vol(p) && same_operand(n.op1, p.op1) &&
           same_operand(n.op2, p.op2);
}

// The equal records at the ends of N and its partner.
tail common_tail(pi_state& s, pi_chunk* n, const partner& pt) {
    tail t;
    std::vector<pcode_rec*>& rn = s.recs;
    std::vector<pcode_rec*>& rp = s.recs_other;
    pi_block_records(n, rn);
    pi_block_records(pt.p, rp);
    if (rn.empty() || !pi_unconditional(rn.back()) || rn.back()->label != n->ext || rp.empty()) return t;
    rn.pop_back();
    if (pt.kind == same_exit) {
        if (!pi_unconditional(rp.back()) || rp.back()->label != pt.p->ext) return t;
        rp.pop_back();
    } else if (pi_unconditional(rp.back())) {
        return t;
    }
    std::size_t in = rn.size(), ip = rp.size();
    while (in > 0 && ip > 0 && same_record(*rn[in - 1], *rp[ip - 1])) {
        --in;
        --ip;
    }
    t.n.assign(rn.begin() + static_cast<std::ptrdiff_t>(in), rn.end());
    t.p.assign(rp.begin() + static_cast<std::ptrdiff_t>(ip), rp.end());
    return t;
}

void print_chunk(const pi_state& s, const char* head, const pi_chunk* c) {
    std::fputs(head, stdout);
    for (const pcode_rec& r : c->slot)
        if (r.opcode != 0) std::fputs(pcode_trace_line(r, s.cpu, pcode_cpu_class(s.cpu)).c_str(), stdout);
}

// A new internal label of kind 2, referred to once; 0 when the item table
// has no room for it.
std::uint16_t new_label(pi_state& s) {
    if (labels_exhausted(s)) return 0;
    std::uint16_t label = ++s.label_counter;
    pi_label_item it;
    it.kind = 2;
    it.label = label;
    it.refs = 1;
    it.section = s.code_section;
    s.items.push_back(std::move(it));
    pi_enter_hash(s, static_cast<std::uint32_t>(s.items.size() - 1));
    return label;
}

// A zeroed chunk straight from the pool: merging never writes blocks out.
pi_chunk* take_chunk(pi_state& s) {
    void* p = pi_pool_alloc(s, pi_chunk_size);
    if (!p) pi_error(s, 3021);
    return new (p) pi_chunk();
}

ea_rec* copy_operand(pi_state& s, const ea_rec* e) {
    if (!e) return nullptr;
    void* p = pi_pool_alloc(s, pi_operand_size);
    if (!p) pi_error(s, 3021);
    return new (p) ea_rec(*e);
}

// Builds NEWP from N's tail, rewires the branches and links it into the
// window; null when no label can be had.
pi_chunk* build_newp(pi_state& s, pi_chunk* n, const partner& pt, const tail& t) {
    std::uint16_t label = new_label(s);
    if (label == 0) return nullptr;
    pi_chunk* newp = take_chunk(s);
    newp->ent = label;
    s.items[pi_find_item(s, label)].block = newp;
    pi_chunk* chunk = newp;
    auto put = [&](const pcode_rec& r) {
        if (chunk->fill == pi_slots) {
            chunk->next_chunk = newp->last_chunk = take_chunk(s);
            chunk = chunk->next_chunk;
        }
        pcode_rec& slot = chunk->slot[chunk->fill++];
        slot = r;
        slot.op1 = copy_operand(s, r.op1);
        slot.op2 = copy_operand(s, r.op2);
    };
    pcode_rec head;
    head.opcode = op_label;
    head.kind = lk_inner;
    head.label = label;
    put(head);
    const pdel_pass del = pi_delete_pass(s);
    for (std::size_t i = 0; i < t.n.size(); ++i) {
        put(*t.n[i]);
        pcode_delete(del, *t.n[i]);
        pcode_delete(del, *t.p[i]);
    }
    pcode_rec* nb = pi_last_record(n);
    std::uint16_t old = nb->label;
    if (pt.kind == same_exit) {
        // NEWP ends in the old branch; N and P branch to NEWP.
        pi_label_addref(s, old);
        put(*nb);
        newp->ext = old;
        pcode_rec* pb = pi_last_record(pt.p);
        pi_label_addref(s, label);
        nb->label = label;
        pb->label = label;
        n->ext = pt.p->ext = label;
        pi_label_unref(s, old);
        pi_label_unref(s, old);
        newp->next_block = pt.p->next_block;
        pt.p->next_block = newp;
    } else {
        // NEWP lies between P and T: P falls into it, N branches to it.
        nb->label = label;
        n->ext = label;
        pi_label_unref(s, old);
        newp->next_block = pt.t;
        pt.p->next_block = newp;
    }
    if (s.win_last == pt.p) s.win_last = newp;
    return newp;
}

}  // namespace

void d_comcd(pi_state& s) {
    if (s.tails_stopped) return;
    pi_thread_branches(s);
    pi_join_blocks(s);
    pi_select_window(s);
    const bool trace = (s.extra & trace_tails) != 0;
    window_index w;
    index_window(s, w);
    for (pi_chunk* n = s.win_first; n && !s.tails_stopped; n = n->next_block) {
        if (n->ext == 0) continue;
        pi_chunk* from = s.win_first;
        while (n->ext != 0) {
            if (labels_exhausted(s)) {
                s.tails_stopped = true;
                break;
            }
            partner pt = find_partner(w, n, from);
            if (pt.kind == no_pair) break;
            from = pt.p->next_block;
            tail t = common_tail(s, n, pt);
            if (t.n.empty()) continue;
            if (trace) {
                std::fputs(">>> d_comcd <<<\n", stdout);
                print_chunk(s, "----- BP ----\n", n);
                print_chunk(s, "----- B1 ----\n", pt.p);
            }
            // Room for every slot of NEWP (its label, the tail and for a
            // shared exit the branch) and for the operands of one record.
            int slots = 1 + static_cast<int>(t.n.size()) + (pt.kind == same_exit ? 1 : 0);
            if (!pi_pool_check(s, (slots + pi_slots - 1) / pi_slots, pi_chunk_size) ||
                !pi_pool_check(s, 2, pi_operand_size))
                continue;
            pi_chunk* newp = build_newp(s, n, pt, t);
            if (!newp) continue;
            index_insert(s, w, pt.p, newp);
            note_labels(w, n);
            note_labels(w, pt.p);
            if (trace) print_chunk(s, "----- NEWP ----\n", newp);
            from = newp->next_block;
        }
    }
    pi_select_window(s);
    pi_join_blocks(s);
}

}  // namespace improver
