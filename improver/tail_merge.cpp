// Common tail merging: two blocks of the finished window that end in the
// same instructions and reach the same place give those instructions to
// one new block, which both then reach. The new block begins with a new
// internal label from the unit's label counter; once the counter has
// reached the label table's bound no more tails are merged in the run.
#include "improver/improver.h"

#include <cstdio>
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

// Whether the item table has no room for another label.
bool labels_exhausted(const pi_state& s) {
    std::uint32_t bound = static_cast<std::uint16_t>(static_cast<std::uint32_t>(s.ctl ? s.ctl->SYM : 0) * 2048u);
    return static_cast<std::uint32_t>(s.label_counter) + 1 > bound;
}

// The next partner of N from block `from` on.
partner find_partner(pi_chunk* n, pi_chunk* from) {
    for (pi_chunk* x = from; x; x = x->next_block) {
        if (x == n) continue;
        pi_chunk* t = x->next_block;
        if (x->ext == 0 && t && t != n && t->ent == n->ext) return {x, t, falls_through};
        if (x->ext == n->ext) return {x, nullptr, same_exit};
    }
    return {};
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
tail common_tail(pi_chunk* n, const partner& pt) {
    tail t;
    std::vector<pcode_rec*> rn = pi_block_records(n);
    std::vector<pcode_rec*> rp = pi_block_records(pt.p);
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
    int used = 0;
    auto put = [&](const pcode_rec& r) {
        if (used == pi_slots) {
            chunk->next_chunk = take_chunk(s);
            chunk = chunk->next_chunk;
            used = 0;
        }
        pcode_rec& slot = chunk->slot[used++];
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
    for (pi_chunk* n = s.win_first; n && !s.tails_stopped; n = n->next_block) {
        if (n->ext == 0) continue;
        pi_chunk* from = s.win_first;
        while (n->ext != 0) {
            if (labels_exhausted(s)) {
                s.tails_stopped = true;
                break;
            }
            partner pt = find_partner(n, from);
            if (pt.kind == no_pair) break;
            from = pt.p->next_block;
            tail t = common_tail(n, pt);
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
            if (trace) print_chunk(s, "----- NEWP ----\n", newp);
            from = newp->next_block;
        }
    }
    pi_select_window(s);
    pi_join_blocks(s);
}

}  // namespace improver
