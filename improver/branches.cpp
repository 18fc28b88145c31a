// Branch and label improvements between the blocks of the window: branches
// to the next block, a conditional branch around an unconditional one,
// code that cannot be reached, chains of branches, branches to a return
// and the placement of a block that one branch alone reaches. Every change
// keeps the label items' reference counts exact, so that a label that has
// lost its last reference can be dropped once the window is final.
#include "improver/improver.h"

#include <algorithm>

namespace improver {

namespace {

constexpr std::uint8_t op_rts = 0x54, op_rte = 0x56;
constexpr int thread_limit = 49153;   // threading steps per block

// Whether the slot counts for "the first record" of a block: not skipped,
// and not a LABEL other than a function's first label.
bool first_candidate(const pcode_rec& r) {
    if (pi_skipped(r)) return false;
    return !(r.opcode == op_label && r.kind != lk_function);
}

// The blocks of the window by the label each begins, as the window stood
// when the map was made (the last such block in the window for a label
// that begins more than one); a block that has lost the label since does
// not count.
struct block_map {
    std::vector<pi_state::begun_entry>& by_label;   // sorted on label, then place
    explicit block_map(pi_state& s) : by_label(s.begun) {
        by_label.clear();
        std::uint32_t place = 0;
        for (pi_chunk* b = s.win_first; b; b = b->next_block, ++place)
            if (b->ent != 0) by_label.push_back({b->ent, place, b});
        std::sort(by_label.begin(), by_label.end(), [](const auto& a, const auto& b) {
            return a.label != b.label ? a.label < b.label : a.place < b.place;
        });
    }
    pi_chunk* begun_by(std::uint16_t label) const {
        auto it = std::upper_bound(by_label.begin(), by_label.end(), label,
                                   [](std::uint16_t l, const auto& e) { return l < e.label; });
        if (it == by_label.begin() || (--it)->label != label) return nullptr;
        return it->block->ent == label ? it->block : nullptr;
    }
};

// The branch that ends the block: its last record when that is a BRANCH
// to the block's exit label.
pcode_rec* exit_branch(pi_chunk* b) {
    if (b->ext == 0) return nullptr;
    // Mostly the block's last slot holds it: a BRANCH there is the last
    // record without a search.
    pi_chunk* tail = pi_tail_chunk(b);
    pcode_rec& end = tail->slot[(tail->fill ? tail->fill : pi_slots) - 1];
    pcode_rec* r = end.opcode == op_branch ? &end : pi_last_record(b);
    return r && r->opcode == op_branch && r->label == b->ext ? r : nullptr;
}

// Deletes the block's exit branch, its label losing the reference first.
void drop_exit(pi_state& s, pi_chunk* b, pcode_rec& branch) {
    b->ext = 0;
    pi_label_unref(s, branch.label);
    pcode_delete(pi_delete_pass(s), branch);
}

// Gives a branch a new target: the old label loses a reference after the
// new one has gained it.
void retarget(pi_state& s, pcode_rec& branch, std::uint16_t label) {
    pi_label_addref(s, label);
    std::uint16_t old = branch.label;
    branch.label = label;
    pi_label_unref(s, old);
}

// Whether the block holds nothing but skipped slots and LABEL records of
// kinds other than a function's first label.
bool only_labels(const pi_chunk* b) {
    for (const pi_chunk* c = b; c; c = c->next_chunk)
        for (const pcode_rec& r : pi_slots_of(c))
            if (first_candidate(r)) return false;
    return true;
}

bool only_skipped(const pi_chunk* b) {
    for (const pi_chunk* c = b; c; c = c->next_chunk)
        for (const pcode_rec& r : pi_slots_of(c))
            if (!pi_skipped(r)) return false;
    return true;
}

pi_chunk* next_nonempty(pi_chunk* b) {
    while (b && only_skipped(b)) b = b->next_block;
    return b;
}

}  // namespace

std::int32_t pi_label_refs(pi_state& s, std::uint16_t label) {
    const pi_label_item& it = s.items[pi_find_item(s, label)];
    return it.kind == 3 || it.kind == 4 ? 0 : it.refs;
}

void pi_label_addref(pi_state& s, std::uint16_t label) {
    pi_label_item& it = s.items[pi_find_item(s, label)];
    if (it.kind == 2 || it.kind == 5) ++it.refs;
}

void pi_label_unref(pi_state& s, std::uint16_t label) {
    pi_label_item& it = s.items[pi_find_item(s, label)];
    if (it.kind != 2 && it.kind != 5) return;
    --it.refs;
    if (!s.window_final || it.refs != 0 || !it.block || it.block->ent != label) return;
    // Nothing refers to the label any more: its block loses it.
    pi_chunk* b = it.block;
    b->ent = 0;
    it.block = nullptr;
    for (pi_chunk* c = b; c; c = c->next_chunk)
        for (pcode_rec& r : pi_slots_of(c))
            if (r.opcode == op_label && r.label == label) {
                r = pcode_rec();
                return;
            }
}

pcode_rec* pi_last_record(pi_chunk* block) {
    // The chunk's last such record, looked for from its end.
    auto last_in = [](pi_chunk* c) -> pcode_rec* {
        std::span<pcode_rec> slots = pi_slots_of(c);
        for (std::size_t i = slots.size(); i-- > 0;)
            if (!pi_skipped(slots[i])) return &slots[i];
        return nullptr;
    };
    if (pcode_rec* r = last_in(pi_tail_chunk(block))) return r;
    // The last chunk holds none: the last chunk that holds one has it.
    pcode_rec* last = nullptr;
    for (pi_chunk* c = block; c; c = c->next_chunk)
        if (pcode_rec* r = last_in(c)) last = r;
    return last;
}

pcode_rec* pi_first_record(pi_chunk* block, pi_chunk** holder) {
    for (pi_chunk* b = block; b; b = b->next_block)
        for (pi_chunk* c = b; c; c = c->next_chunk)
            for (pcode_rec& r : pi_slots_of(c))
                if (first_candidate(r)) {
                    if (holder) *holder = b;
                    return &r;
                }
    return nullptr;
}

void pi_branch_next(pi_state& s, pi_chunk* list) {
    for (pi_chunk* b = list; b; b = b->next_block) {
        pcode_rec* br = exit_branch(b);
        if (!br) continue;
        // The target is the next block, or lies behind blocks that hold
        // nothing but labels: the branch goes whatever its condition.
        pi_chunk* n = b->next_block;
        while (n && n->ent != b->ext && only_labels(n)) n = n->next_block;
        if (n && n->ent == b->ext) drop_exit(s, b, *br);
    }
}

void pi_branch_invert(pi_state& s, pi_chunk* list) {
    // The block after y found in one step serves as the next step's y
    // while nothing has changed in between.
    bool z_known = false;
    pi_chunk* next_y = nullptr;
    for (pi_chunk* x = next_nonempty(list); x;) {
        pi_chunk* y = z_known ? next_y : next_nonempty(x->next_block);
        if (!y) break;
        pi_chunk* z = next_nonempty(y->next_block);
        z_known = true;
        next_y = z;
        pcode_rec* xb = exit_branch(x);
        if (z && xb && xb->kind >= 2 && xb->kind <= 15 && y->ent == 0 && z->ent == xb->label) {
            pi_chunk* holder = nullptr;
            pcode_rec* yb = pi_first_record(y, &holder);
            if (holder == y && pi_unconditional(yb) && yb == exit_branch(y) && yb->label != xb->label) {
                // Bcc L; BRA M; L:  becomes  B!cc M; L:
                std::uint16_t m = yb->label;
                z_known = false;
                retarget(s, *xb, m);
                xb->kind ^= 1;
                x->ext = m;
                drop_exit(s, y, *yb);
            }
        }
        x = y;
    }
}

void pi_unreachable(pi_state& s, pi_chunk* list) {
    for (pi_chunk* n = list; n; n = n->next_block) {
        pcode_rec* br = exit_branch(n);
        if (!pi_unconditional(br) || !n->next_block || n->next_block->ent != 0) continue;
        bool kept_return = false;
        pi_chunk* f = n->next_block;
        for (; f && f->ent == 0; f = f->next_block) {
            for (pi_chunk* c = f; c; c = c->next_chunk)
                for (pcode_rec& r : pi_slots_of(c)) {
                    if (r.opcode == op_rts || r.opcode == op_rte) {
                        kept_return = true;
                        continue;
                    }
                    // The code section's switch stays with the code behind it.
                    if (pi_skipped(r) || r.opcode == op_section) continue;
                    if (r.opcode == op_branch) pi_label_unref(s, r.label);
                    pcode_delete(pi_delete_pass(s), r);
                }
            f->ext = 0;
        }
        if (!kept_return && f && f->ent == n->ext) drop_exit(s, n, *br);
    }
}

void pi_thread_branches(pi_state& s) {
    block_map blocks(s);
    for (pi_chunk* n = s.win_first; n && n->next_block; n = n->next_block) {
        pcode_rec* br = exit_branch(n);
        for (int step = 0; br && step < thread_limit; ++step) {
            std::uint16_t l = br->label;
            pi_chunk* b = blocks.begun_by(l);
            if (!b || b == n || b->ext == l) break;
            pi_chunk* holder = nullptr;
            pcode_rec* first = pi_first_record(b, &holder);
            if (!pi_unconditional(first) || first->label == l || first->label != holder->ext) break;
            std::uint16_t m = first->label;
            retarget(s, *br, m);
            n->ext = m;
        }
    }
}

void pi_branch_to_return(pi_state& s) {
    block_map blocks(s);
    for (pi_chunk* n = s.win_first; n && n->next_block; n = n->next_block) {
        pcode_rec* br = exit_branch(n);
        if (!pi_unconditional(br)) continue;
        pi_chunk* b = blocks.begun_by(br->label);
        if (!b || b == n) continue;
        pcode_rec* first = pi_first_record(b, nullptr);
        if (!first || first->opcode != op_rts) continue;
        n->ext = 0;
        std::uint16_t old = br->label;
        // The record becomes RTS in place: no operands, its word kept as
        // the expression number.
        br->opcode = op_rts;
        br->flags = 0;
        br->kind = 0;
        br->label = 0;
        pi_label_unref(s, old);
    }
}

void pi_reorder_blocks(pi_state& s) {
    for (pi_chunk* a = s.win_first; a && a->next_block && a->next_block->next_block; a = a->next_block) {
        pi_chunk* b = a->next_block;
        pi_chunk* c = b->next_block;
        pcode_rec* ab = exit_branch(a);
        pcode_rec* bb = exit_branch(b);
        pcode_rec* cb = exit_branch(c);
        if (!pi_unconditional(ab) || !pi_unconditional(bb) || !pi_unconditional(cb)) continue;
        if (a->ext != c->ent || b->ent == 0) continue;
        if (b->ext == c->ext || a->ext == b->ext || a->ext == c->ext) continue;
        const pcode_rec* head = nullptr;
        for (pi_chunk* k = c; k && !head; k = k->next_chunk)
            for (const pcode_rec& r : pi_slots_of(k))
                if (r.opcode != 0) {
                    head = &r;
                    break;
                }
        if (!head || head->opcode != op_label || head->kind != lk_inner || head->label != a->ext) continue;
        if (pi_label_refs(s, a->ext) != 1) continue;
        // A falls through into C, which moves in front of B.
        drop_exit(s, a, *ab);
        c->ent = 0;
        b->next_block = c->next_block;
        c->next_block = b;
        a->next_block = c;
        if (s.win_last == c) s.win_last = b;
    }
}

void pi_branch_passes(pi_state& s, pi_chunk* list) {
    if (!list) return;
    pi_branch_next(s, list);
    pi_branch_invert(s, list);
    pi_unreachable(s, list);
}

}  // namespace improver
