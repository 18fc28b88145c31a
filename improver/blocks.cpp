// Blocks of pseudo instructions and the improvement window: records are
// grouped into blocks that begin at a label and end after a branch, one
// function's blocks form a window, and the finished window is joined and
// written out.
#include "improver/improver.h"

#include <cstdio>

namespace improver {

namespace {

constexpr std::uint32_t trace_blocks = 0x1000;

// True when no slot of the block holds anything but an empty slot or LINE.
bool block_empty(const pi_chunk* b) {
    for (const pi_chunk* c = b; c; c = c->next_chunk)
        for (const pcode_rec& r : pi_slots_of(c))
            if (r.opcode != 0 && r.opcode != op_line) return false;
    return true;
}

// The block, its chunks and every used slot as the code generator's trace
// line of the record.
void print_block(pi_state& s, const pi_chunk* b) {
    std::printf(">>>> BLOCK (%d) <<<<<ENT[%u]/EXT[%u]\n", s.block_number, b->ent, b->ext);
    int node = 0;
    for (const pi_chunk* c = b; c; c = c->next_chunk) {
        std::printf("    ---- NODE (%d) -----ENT[%u]/EXT[%u]\n", node++, c->ent, c->ext);
        for (const pcode_rec& r : c->slot)
            if (r.opcode != 0) std::fputs(pcode_trace_line(r, s.cpu, pcode_cpu_class(s.cpu)).c_str(), stdout);
    }
}

// Builds the next block from the input; null when the window has ended
// before any record of it.
pi_chunk* build_block(pi_state& s) {
    s.count = 0;
    pi_chunk* first = nullptr;
    pi_chunk* chunk = nullptr;
    bool at_start = true;
    while (pi_fetch(s)) {
        pcode_rec& r = s.rd;
        bool label = r.opcode == op_label && r.kind != lk_short;
        if (!at_start && s.end_before) break;   // begins the next block
        if (label && r.kind == lk_function && s.window_records > 0) {
            // The next function's first label: this window is complete.
            s.window_final = true;
            break;
        }
        if (!chunk || chunk->fill == pi_slots) {
            pi_chunk* c = pi_new_chunk(s);
            if (chunk)
                chunk->next_chunk = first->last_chunk = c;
            else
                first = c;
            chunk = c;
        }
        if (s.window_records == 0) s.window_function = label && r.kind == lk_function;
        chunk->slot[chunk->fill++] = r;
        s.have = false;
        s.end_before = false;
        ++s.window_records;
        if (label) {
            first->ent = r.label;
            if (r.kind == lk_function) s.function_label = r.label;
            s.items[pi_find_item(s, r.label)].block = first;
        }
        if (r.opcode == op_branch) {
            first->ext = r.label;
            break;
        }
        at_start = false;
    }
    if (!s.have && (s.input_ended || s.code_ended)) s.window_final = true;
    return first;
}

// The list the branch improvements see: the whole window when it is final
// or short, else its tail.
pi_chunk* tail_list(pi_state& s) {
    if (s.window_final) {
        s.win_tail = nullptr;
        return s.win_first;
    }
    // Only whether the window holds six blocks matters here, so the count
    // stops there; the whole window is walked only to find the tail anew.
    int blocks = 0;
    for (pi_chunk* b = s.win_first; b && blocks < 6; b = b->next_block) ++blocks;
    if (blocks < 6) return s.win_first;
    if (!s.win_tail) {
        // The fifth block from the end, then one block further each time.
        int total = 0;
        for (pi_chunk* b = s.win_first; b; b = b->next_block) ++total;
        pi_chunk* b = s.win_first;
        for (int i = 0; i < total - 5; ++i) b = b->next_block;
        s.win_tail = b;
    } else if (s.win_tail->next_block) {
        s.win_tail = s.win_tail->next_block;
    }
    return s.win_tail;
}

void append(pi_state& s, pi_chunk* b) {
    if (s.win_last)
        s.win_last->next_block = b;
    else
        s.win_first = b;
    s.win_last = b;
}

}  // namespace

void pi_free_block(pi_state& s, pi_chunk* block) {
    pi_chunk* c = block;
    while (c) {
        pi_chunk* next = c->next_chunk;
        if (pi_release_block(s, c) != 0) pi_error(s, 4667);
        c = next;
    }
}

void pi_join_blocks(pi_state& s) {
    pi_chunk* prev = nullptr;
    std::vector<pi_chunk*> joined;   // blocks that took others in
    for (pi_chunk* b = s.win_first; b;) {
        pi_poll(s);
        pi_chunk* next = b->next_block;
        if (s.window_final && b->ent != 0) {
            pi_label_item& it = s.items[pi_find_item(s, b->ent)];
            if ((it.kind == 2 || it.kind == 5) && it.refs == 0 && it.block == b) {
                // An inner label nothing refers to: its block may join.
                for (pcode_rec& r : pi_slots_of(b))
                    if (r.opcode == op_label && r.label == b->ent) {
                        r = pcode_rec();
                        break;
                    }
                b->ent = 0;
                it.block = nullptr;
            }
        }
        if (prev && prev->ext == 0 && b->ent == 0) {
            pi_tail_chunk(prev)->next_chunk = b;
            prev->last_chunk = pi_tail_chunk(b);
            prev->ext = b->ext;
            prev->next_block = next;
            if (s.win_last == b) s.win_last = prev;
            if (s.win_tail == b) s.win_tail = prev;
            b->ent = b->ext = 0;
            b->next_block = nullptr;
            if (joined.empty() || joined.back() != prev) joined.push_back(prev);
        } else {
            prev = b;
        }
        b = next;
    }
    // A joined block is improved again as one block.
    for (pi_chunk* j : joined) pi_improve_block(s, j);
}

pi_chunk* pi_select_window(pi_state& s) {
    pi_chunk* list = tail_list(s);
    pi_branch_passes(s, list);
    return list;
}

void pi_improve_window(pi_state& s) {
    s.window_final = false;
    s.window_function = false;
    s.window_records = 0;
    s.win_first = s.win_last = s.win_tail = nullptr;
    while (!s.window_final) {
        pi_chunk* b = build_block(s);
        if (!b) continue;
        if (block_empty(b)) {
            pi_free_block(s, b);   // its LINE records go with it
            continue;
        }
        append(s, b);
        ++s.block_number;
        if (s.extra & trace_blocks) print_block(s, b);
        // Per block, in this order: the function's register lists, the
        // redundancy rules on each record and the four scans; then the
        // branch improvements on the list that pi_select_window gives.
        if (s.window_function) pi_reg_lists_pass(s, b);
        pi_improve_block(s, b);
        pi_select_window(s);
    }
    // End of the window, in this order: join; branch to a return, calls
    // followed by a return, BST followed by BLD, block placement; join;
    // common-tail merging; join; the branch improvements on the selected
    // list; join; branch threading; join; the branch improvements again.
    pi_join_blocks(s);
    pi_branch_to_return(s);
    pi_window_end_pairs(s);
    pi_reorder_blocks(s);
    pi_join_blocks(s);
    d_comcd(s);
    pi_join_blocks(s);
    pi_select_window(s);
    pi_join_blocks(s);
    pi_thread_branches(s);
    pi_join_blocks(s);
    pi_select_window(s);
    pi_chunk* b = s.win_first;
    s.win_first = s.win_last = s.win_tail = nullptr;
    pi_write_blocks(s, b);
}

}  // namespace improver
