// The flow graph of one function: basic blocks joined by predecessor and
// successor edges, the forward and backward block orders, and the loop
// table, a tree of the WHILE, DO and FOR statements. While it walks the
// statements, the builder moves a FOR's initialiser in front of the loop
// and its step into the end of the body, and puts a loop that does not
// stand in a BLOCK into a BLOCK of its own.
#include "optimizer/optimizer.h"

#include <algorithm>

namespace opt {

namespace {

constexpr std::uint32_t opt_flow_dump = 0x00000800;
constexpr std::uint32_t opt_free_trace = 0x00001000;
// The flags a loop takes over from the loops inside it.
constexpr std::uint32_t inner_loop_mask = 0xffcc;

using block_list = std::vector<op_block*>;

struct label_record {
    std::int16_t number = 0;
    op_block* block = nullptr;
    block_list gotos;
};

// The builder's state for one function.
struct flow_state {
    op_block* current = nullptr;
    op_block* next = nullptr;      // allocated one step before it is entered
    bool open = false;             // the current block takes statements
    block_list pending, breaks, continues, returns;
    op_loop* loop = nullptr;
    op_loop* last_closed = nullptr;
    op_block* switch_head = nullptr;
    bool default_seen = false;
    bool goto_seen = false;
    int loop_counter = 0;
    std::vector<label_record> buckets[256];
};

void push(block_list& list, op_block* b) { list.insert(list.begin(), b); }

void append(block_list& to, const block_list& from) { to.insert(to.end(), from.begin(), from.end()); }

void edge(op_block* from, op_block* to) {
    if (std::find(from->suclst.begin(), from->suclst.end(), to) != from->suclst.end()) return;
    from->suclst.insert(from->suclst.begin(), to);
    to->prelst.insert(to->prelst.begin(), from);
}

void link(block_list& list, op_block* block) {
    for (op_block* b : list) edge(b, block);
    list.clear();
}

op_block* block_alloc(op_run& run) {
    if (static_cast<int>(run.blocks.size()) >= op_block_limit) op_abandon_function(run);
    if (run.spare_blocks.empty()) {
        run.blocks.push_back(std::make_unique<op_block>());
    } else {
        run.blocks.push_back(std::move(run.spare_blocks.back()));
        run.spare_blocks.pop_back();
    }
    op_block* b = run.blocks.back().get();
    b->number = static_cast<std::int16_t>(run.blocks.size());
    return b;
}

void close_block(flow_state& st) {
    if (!st.open) return;
    push(st.pending, st.current);
    st.open = false;
}

// The next block becomes the current one; the pending blocks flow into it.
void enter_next(op_run& run, flow_state& st) {
    st.current = st.next;
    st.next = block_alloc(run);
    st.current->loop = st.loop;
    link(st.pending, st.current);
}

void add_stmt(op_run& run, flow_state& st, op_node* tree) {
    if (!st.open) enter_next(run, st);
    st.current->ilnode.push_back(tree);
    st.open = true;
}

void new_block(op_run& run, flow_state& st, bool falls_through) {
    enter_next(run, st);
    st.open = false;
    if (falls_through) st.pending.assign(1, st.current);
}

label_record& label(flow_state& st, std::int16_t number) {
    std::vector<label_record>& chain = st.buckets[static_cast<std::uint16_t>(number) % 256];
    for (label_record& r : chain)
        if (r.number == number) return r;
    chain.push_back(label_record{number, nullptr, {}});
    return chain.back();
}

void flag_loop(flow_state& st, std::uint32_t bit) {
    if (st.loop) st.loop->flags |= bit;
}

bool under_label(const op_node* n) { return n->parent && n->parent->code == OP_GLABEL; }

// A new BLOCK (without a block symbol) in the statement's place, holding
// the statement and its E_BLOCK.
void wrap_in_block(op_run& run, op_node* stmt) {
    op_node* block = op_make_like(run, stmt, OP_BLOCK, 0);
    op_node_substitute(run, stmt, block);
    op_node* end = op_make_like(run, stmt, OP_E_BLOCK, 0);
    op_node_insert_at(run, block, end, 2);
    op_node_refresh(block);
}

void wrap_unless_in_block(op_run& run, op_node* stmt) {
    if (!stmt->parent || stmt->parent->code != OP_BLOCK) wrap_in_block(run, stmt);
}

// A NULL node in the child's place; the child, now free of the tree.
op_node* take_out(op_run& run, op_node* child) {
    op_node* null_node = op_make_like(run, child, OP_NULL, 0);
    op_node_replace(run, child, null_node);
    return child;
}

op_loop* loop_new(op_run& run, flow_state& st, op_node* stmt) {
    if (++st.loop_counter > op_loop_limit) op_abandon_function(run);
    run.loops.push_back(std::make_unique<op_loop>());
    op_loop* l = run.loops.back().get();
    if (!run.loop_root) run.loop_root = l;
    l->stmt = stmt;
    if (st.last_closed) {
        st.last_closed->next = l;
        l->front = st.last_closed;
        l->fath = st.loop;
        st.last_closed = nullptr;
    } else if (st.loop) {
        st.loop->child = l;
        l->fath = st.loop;
    }
    st.loop = l;
    return l;
}

std::uint32_t inner_flags(const op_loop* l) {
    std::uint32_t f = 0;
    for (const op_loop* c = l->child; c; c = c->next) f |= c->flags & inner_loop_mask;
    return f;
}

void flow_stmt(op_run& run, flow_state& st, op_node* node);

// BREAK, CONTINUE and GOTO: the blocks that reach the statement leave for
// the list's target.
void jump(op_run& run, flow_state& st, op_node* node, block_list& list) {
    if (st.open) {
        st.open = false;
        push(list, st.current);
    } else if (under_label(node)) {
        new_block(run, st, false);
        push(list, st.current);
    }
    append(list, st.pending);
    st.pending.clear();
}

void flow_if(op_run& run, flow_state& st, op_node* node) {
    op_node* cond = op_node_child(node, 1);
    add_stmt(run, st, cond);
    close_block(st);
    op_block* c = st.current;
    flow_stmt(run, st, op_node_child(node, 2));
    close_block(st);
    block_list then_part = st.pending;
    st.pending.assign(1, c);
    flow_stmt(run, st, op_node_child(node, 3));
    append(st.pending, then_part);
    close_block(st);
}

// What a loop statement saves of the statement around it.
struct loop_outside {
    block_list breaks, continues;
    op_loop* loop = nullptr;
};

// The start common to every loop: the outer lists are saved and emptied,
// an open block is closed, and the loop is put into a BLOCK when it does
// not stand in one.
loop_outside loop_begin(op_run& run, flow_state& st, op_node* node) {
    loop_outside saved{st.breaks, st.continues, st.loop};
    st.breaks.clear();
    st.continues.clear();
    close_block(st);
    wrap_unless_in_block(run, node);
    return saved;
}

// The end common to every loop: the loop's breaks leave it, the outer
// loop's lists come back, and the loop takes its blocks and inner flags.
void loop_end(flow_state& st, op_loop* l, op_block* s, const loop_outside& saved) {
    append(st.pending, st.breaks);
    st.breaks = saved.breaks;
    st.continues = saved.continues;
    st.loop = saved.loop;
    st.last_closed = l;
    l->start = s;
    l->exit = st.current;
    l->flags |= inner_flags(l);
}

void flow_while_do(op_run& run, flow_state& st, op_node* node) {
    loop_outside saved = loop_begin(run, st, node);
    new_block(run, st, true);
    op_loop* l = loop_new(run, st, node);
    l->pre = st.current;
    l->flags |= node->code == OP_WHILE ? LP_ENTER : LP_EXIT;
    op_block* s = st.next;
    op_node* body = op_node_child(node, 1);
    op_node* cond = op_node_child(node, 2);
    if (node->code == OP_WHILE) {
        add_stmt(run, st, cond);
        close_block(st);
        flow_stmt(run, st, body);
        close_block(st);
        link(st.continues, s);
        link(st.pending, s);
        st.pending.assign(1, s);
    } else {
        flow_stmt(run, st, body);
        close_block(st);
        append(st.pending, st.continues);
        st.continues.clear();
        add_stmt(run, st, cond);
        st.open = false;
        edge(st.current, s);
        st.pending.assign(1, st.current);
    }
    loop_end(st, l, s, saved);
}

void flow_for(op_run& run, flow_state& st, op_node* node) {
    loop_outside saved = loop_begin(run, st, node);
    op_node* init = op_node_child(node, 1);
    if (init->code == OP_NULL) {
        new_block(run, st, true);
    } else {
        // The initialiser goes in front of the loop and is its pre-header.
        node->flags |= NF_INIT_MOVED;
        op_node* moved = take_out(run, init);
        op_node_insert_before(run, node, moved);
        add_stmt(run, st, moved);
        push(st.pending, st.current);
    }
    op_loop* l = loop_new(run, st, node);
    l->pre = st.current;
    l->flags |= LP_ENTER;
    op_block* s = st.next;
    st.open = false;
    add_stmt(run, st, op_node_child(node, 4));
    close_block(st);
    op_node* body = op_node_child(node, 2);
    flow_stmt(run, st, body);
    op_node* step = op_node_child(node, 3);
    op_block* target = s;
    if (step->code != OP_NULL) {
        op_node* step_stmt = step;
        if (l->flags & LP_CONTINUE) {
            close_block(st);
            target = st.next;
        } else {
            // Without a CONTINUE the step is the body's last statement.
            if (body->code != OP_BLOCK) {
                wrap_in_block(run, body);
                body = op_node_child(node, 2);
            }
            node->flags |= NF_STEP_MOVED;
            step_stmt = take_out(run, step);
            op_node_insert_before(run, op_node_last_child(run, body), step_stmt);
        }
        add_stmt(run, st, step_stmt);
    }
    link(st.continues, target);
    close_block(st);
    link(st.pending, s);
    st.pending.assign(1, s);
    loop_end(st, l, s, saved);
    st.open = false;
}

void flow_switch(op_run& run, flow_state& st, op_node* node) {
    bool default_seen = st.default_seen;
    block_list breaks = st.breaks;
    op_block* head = st.switch_head;
    st.default_seen = false;
    st.breaks.clear();
    std::uint32_t loop_flags = st.loop ? st.loop->flags : 0;
    add_stmt(run, st, op_node_child(node, 1));
    op_block* h = st.current;
    st.switch_head = h;
    st.open = false;
    flow_stmt(run, st, op_node_child(node, 2));
    close_block(st);
    if (st.loop) st.loop->flags = (st.loop->flags & ~(LP_CASE | LP_BREAK)) | loop_flags;
    if (!st.default_seen) push(st.pending, h);
    append(st.pending, st.breaks);
    st.breaks = breaks;
    st.default_seen = default_seen;
    st.switch_head = head;
}

void flow_stmt(op_run& run, flow_state& st, op_node* node) {
    if (!node) return;
    switch (node->code) {
    case OP_BLOCK:
        for (op_node* c = node->child; c && c->code != OP_E_BLOCK;) {
            // A statement may put new nodes before itself: go on from the
            // node behind it.
            op_node* after = c->next;
            flow_stmt(run, st, c);
            c = after;
        }
        return;
    case OP_E_BLOCK:
    case OP_EMPTY:
        return;
    case OP_IF:
        flow_if(run, st, node);
        return;
    case OP_WHILE:
    case OP_DO:
        flow_while_do(run, st, node);
        return;
    case OP_FOR:
        flow_for(run, st, node);
        return;
    case OP_SWITCH:
        flow_switch(run, st, node);
        return;
    case OP_RETURN: {
        op_node* value = node->child;
        if (value && value->code != OP_NULL) add_stmt(run, st, value);
        if (st.open) close_block(st);
        else if (under_label(node)) new_block(run, st, true);
        append(st.returns, st.pending);
        st.pending.clear();
        flag_loop(st, LP_RETURN);
        return;
    }
    case OP_BREAK:
        jump(run, st, node, st.breaks);
        flag_loop(st, LP_BREAK);
        return;
    case OP_CONTINUE:
        jump(run, st, node, st.continues);
        flag_loop(st, LP_CONTINUE);
        return;
    case OP_GOTO: {
        st.goto_seen = true;
        label_record& r = label(st, node->number);
        jump(run, st, node, r.gotos);
        flag_loop(st, LP_GOTO);
        return;
    }
    case OP_GLABEL: {
        label(st, node->number).block = st.next;
        close_block(st);
        flag_loop(st, LP_GLABEL);
        op_block* before = st.current;
        flow_stmt(run, st, node->child);
        if (st.current == before) new_block(run, st, true);
        return;
    }
    case OP_CLABEL:
    case OP_DLABEL:
        if (node->code == OP_DLABEL) st.default_seen = true;
        close_block(st);
        flag_loop(st, LP_CASE);
        // A damaged tree may hold a case label outside any switch: there is
        // no switch to enter from, only the fall-through.
        if (st.switch_head) push(st.pending, st.switch_head);
        flow_stmt(run, st, node->child);
        return;
    default:
        add_stmt(run, st, node);
        return;
    }
}

// Depth-first over the successors from block 1: a finished block goes to
// the head of the forward chain and behind the last finished one in the
// backward chain.
void order_walk(op_run& run, op_block* b, op_block*& last_finished) {
    b->flags |= 0x1;
    for (op_block* s : b->suclst)
        if (!(s->flags & 0x1)) order_walk(run, s, last_finished);
    b->f_next = run.f_chain;
    run.f_chain = b;
    if (last_finished) last_finished->b_next = b;
    else run.b_chain = b;
    last_finished = b;
}

void drop_loop_blocks(op_run& run, const op_loop* l) {
    if (!l->start || !l->exit) return;
    for (int n = l->start->number; n <= l->exit->number && n <= static_cast<int>(run.blocks.size()); ++n)
        run.blocks[static_cast<std::size_t>(n - 1)]->loop = nullptr;
}

void mark_pruned(op_loop* l) {
    l->pruned = true;
    for (op_loop* c = l->child; c; c = c->next) mark_pruned(c);
}

// Loops whose start the ordering walk did not reach, or which hold a label
// that a GOTO may name or a case label of an outer switch, leave the table.
void prune(op_run& run, op_loop* first) {
    for (op_loop* l = first; l;) {
        op_loop* after = l->next;
        bool stays = l->start && (l->start->flags & 0x1) && !(l->flags & (LP_GLABEL | LP_CASE));
        if (stays) {
            prune(run, l->child);
        } else {
            if (l->front) l->front->next = l->next;
            else if (l->fath) l->fath->child = l->next;
            else run.loop_root = l->next;
            if (l->next) l->next->front = l->front;
            drop_loop_blocks(run, l);
            mark_pruned(l);
        }
        l = after;
    }
}

void number_loops(op_loop* l, int d, int& counter) {
    if (l->next) {
        number_loops(l->next, 0, counter);
        if (l->child) number_loops(l->child, 1, counter);
        ++counter;
        l->number = static_cast<std::int16_t>(counter);
        l->brc = static_cast<std::int16_t>(counter);
    } else {
        if (l->child) number_loops(l->child, d + 1, counter);
        ++counter;
        l->number = static_cast<std::int16_t>(counter);
        l->brc = static_cast<std::int16_t>(counter + d);
    }
    int deepest = 0;
    for (const op_loop* c = l->child; c; c = c->next) deepest = std::max<int>(deepest, c->nestcnt);
    l->nestcnt = static_cast<std::int16_t>(1 + deepest);
}

void print_bits(std::uint32_t v) {
    for (int bit = 31; bit >= 0; --bit) std::printf("%1d", static_cast<int>((v >> bit) & 1));
}

void free_loops(const op_loop* l, bool trace) {
    for (; l; l = l->next) {
        if (trace) std::printf(" free lptbl LP%d\n", l->number);
        free_loops(l->child, trace);
    }
}

} // namespace

void op_flow_build(op_run& run, op_node* body) {
    op_flow_free(run, false);
    flow_state st;
    st.next = block_alloc(run);
    new_block(run, st, true);
    flow_stmt(run, st, body);
    run.exit_block = st.next;
    close_block(st);
    link(st.pending, run.exit_block);
    link(st.returns, run.exit_block);
    for (std::vector<label_record>& chain : st.buckets) {
        for (label_record& r : chain)
            if (r.block) link(r.gotos, r.block);
        chain.clear();
    }
    op_flow_order(run);
    prune(run, run.loop_root);
    int counter = 0;
    if (run.loop_root) number_loops(run.loop_root, 0, counter);
    if (run.option & opt_flow_dump) {
        op_block_dump(run);
        std::printf("***** loop tbl *****\n");
        op_loop_dump(run, run.loop_root);
    }
}

void op_wrap_in_block(op_run& run, op_node* stmt) { wrap_in_block(run, stmt); }

void op_flow_order(op_run& run) {
    for (const auto& b : run.blocks) b->flags &= ~0x1u;
    run.f_chain = run.b_chain = nullptr;
    op_block* last_finished = nullptr;
    if (!run.blocks.empty()) order_walk(run, run.blocks.front().get(), last_finished);
}

void op_flow_free(op_run& run, bool trace) {
    trace = trace && (run.option & opt_free_trace);
    if (trace && !run.blocks.empty()) {
        std::printf("bbnd free\n");
        for (const auto& b : run.blocks) std::printf(" No.%d,", b->number);
        std::printf("\n");
    }
    free_loops(run.loop_root, trace);
    // The records go back empty, as new ones, but keep their lists' room.
    for (std::unique_ptr<op_block>& b : run.blocks) {
        std::vector<op_node*> ilnode = std::move(b->ilnode);
        std::vector<op_block*> prelst = std::move(b->prelst), suclst = std::move(b->suclst);
        *b = op_block{};
        ilnode.clear();
        prelst.clear();
        suclst.clear();
        b->ilnode = std::move(ilnode);
        b->prelst = std::move(prelst);
        b->suclst = std::move(suclst);
        run.spare_blocks.push_back(std::move(b));
    }
    run.blocks.clear();
    run.loops.clear();
    run.loop_root = nullptr;
    run.f_chain = run.b_chain = run.exit_block = nullptr;
}

void op_block_dump(op_run& run) {
    for (const auto& b : run.blocks) {
        std::printf("B%d:\n", b->number);
        std::printf("   -- tcount  : %d\n", static_cast<int>(b->ilnode.size()));
        std::printf("   -- ilnode  :");
        for (const op_node* n : b->ilnode) std::printf("%s,", op_node_name(n->code));
        std::printf("\n   -- prelst  :");
        for (const op_block* p : b->prelst) std::printf("B%d,", p->number);
        std::printf("\n   -- suclst  :");
        for (const op_block* s : b->suclst) std::printf("B%d,", s->number);
        if (b->loop) std::printf("\n   -- lpnumber:LP%d\n", b->loop->number);
        else std::printf("\n   -- lpnumber:\n");
        std::printf("   -- flag   : ");
        print_bits(b->flags);
        std::printf("\n");
    }
    std::printf("\n***** f_chain \n");
    for (const op_block* b = run.f_chain; b; b = b->f_next) std::printf("B%d, ", b->number);
    std::printf("\n***** b_chain \n");
    for (const op_block* b = run.b_chain; b; b = b->b_next) std::printf("B%d, ", b->number);
    std::printf("\n");
}

void op_loop_dump(op_run& run, const op_loop* list) {
    for (const op_loop* l = list; l; l = l->next) {
        std::printf("LP%d:\n", l->number);
        std::printf("BRC No.%d\n", l->brc);
        std::printf("   -- type   : %s\n", (l->flags & LP_ENTER) ? "ENTER" : "EXIT");
        if (l->start) std::printf("   -- start  : B%d\n", l->start->number);
        if (l->exit) std::printf("   -- exit   : B%d\n", l->exit->number);
        if (l->pre) std::printf("   -- pre    : B%d\n", l->pre->number);
        if (l->child) std::printf("   -- child  : LP%d\n", l->child->number);
        if (l->fath) std::printf("   -- fath   : LP%d\n", l->fath->number);
        if (l->next) std::printf("   -- next   : LP%d\n", l->next->number);
        if (l->front) std::printf("   -- front  : LP%d\n", l->front->number);
        if (l->lstep != 0) std::printf("   -- lstep  : %d\n", static_cast<int>(l->lstep));
        if (l->repet != 0) std::printf("   -- repet  : %d\n", static_cast<int>(l->repet));
        std::printf("   -- nestcnt: %d\n", l->nestcnt);
        std::printf("   -- flag   : ");
        print_bits(l->flags);
        std::printf("\n");
        op_loop_dump(run, l->child);
    }
}

} // namespace opt
