// The statement code: each statement of a function body becomes LINE
// records, labels and branches, and its expressions go to the expression
// code. A statement's parts are read from the tree section one by one as
// they are generated; each part, once generated, is cut down to a
// placeholder, so that only a window of the function's tree is held.
#include "codegen/core/statements.h"

#include <array>
#include <cstdio>

namespace {

// What gen_stm does for a node code.
enum stm_action : std::uint8_t {
    sa_expr = 0, sa_block, sa_empty, sa_switch, sa_if, sa_for, sa_while, sa_do,
    sa_return, sa_break, sa_continue, sa_goto, sa_label, sa_null,
};

constexpr int map_first = N_BLOCK;   // codes 8 to 111
constexpr int map_size = 104;

constexpr std::array<std::uint8_t, map_size> build_map() {
    std::array<std::uint8_t, map_size> m{};
    auto set = [&m](int code, stm_action a) { m[static_cast<std::size_t>(code - map_first)] = a; };
    set(N_BLOCK, sa_block);
    set(N_EMPTY, sa_empty);
    set(N_SWITCH, sa_switch);
    set(N_IF, sa_if);
    set(N_FOR, sa_for);
    set(N_WHILE, sa_while);
    set(N_DO, sa_do);
    set(N_RETURN, sa_return);
    set(N_BREAK, sa_break);
    set(N_CONTINUE, sa_continue);
    set(N_GOTO, sa_goto);
    set(N_GLABEL, sa_label);
    set(N_CLABEL, sa_label);
    set(N_DLABEL, sa_label);
    set(N_NULL, sa_null);
    return m;
}
constexpr std::array<std::uint8_t, map_size> stm_map = build_map();
static_assert(map_first + map_size - 1 == N_NULL, "the map ends at NULL");

// LINE kind of each action (-1 none).
constexpr std::int8_t line_kind[] = {-1, 0, -1, 5, 1, 3, 2, 4, 9, 7, 8, 6, 11, -1};
static_assert(std::size(line_kind) == sa_null + 1, "a LINE kind per action");

stm_action action_of(std::uint8_t code) {
    if (code < map_first || code >= map_first + map_size) return sa_expr;
    return static_cast<stm_action>(stm_map[code - map_first]);
}

bool is_null(const cg_node* n) { return cg_code(n) == N_NULL; }
bool assembly_output(const cg_run& run) { return run.ctl->COD == 2; }

// True when the tree of `top` has every child it needs: the nodes from the
// reader's cursor up to `top` are all complete.
bool tree_complete(const cg_run& run, const cg_node* top) {
    int depth = run.tree.depth;
    for (const cg_node* c = run.tree.cursor; c; c = cgn(c->head.nfath), --depth) {
        if (!cg_node_complete(run, depth)) return false;
        if (c == top) return true;
    }
    return true;
}

bool inside(const cg_node* node, const cg_node* top) {
    for (const cg_node* n = node; n; n = cgn(n->head.nfath))
        if (n == top) return true;
    return false;
}

// Reads the records of an expression tree whose root has been read.
void read_rest(cg_run& run, cg_node* top) {
    while (!tree_complete(run, top)) {
        cg_node* n = tree_next(run);
        if (!inside(n, top)) cg_error(run, 4823);
    }
}

std::uint16_t& made(cg_run& run, std::uint16_t& label) {
    if (label == 0) label = label_new(run);
    return label;
}

// A part that is a statement: read, generated and cut down.
void stm_body(cg_run& run, cg_node* stm) {
    cg_node* body = stm_part(run, stm);
    gen_stm(run, body);
    stm_placeholder(run, body);
}

// A part that is an expression for its value or effects: read, selected
// unless NULL, and cut down. Result false for a NULL part.
bool stm_value(cg_run& run, cg_node* stm) {
    cg_node* e = stm_expr(run, stm);
    bool present = !is_null(e);
    if (present) sel_code(run, e, 0, 0);
    stm_placeholder(run, e);
    return present;
}

// Loop context of the enclosing statement.
struct loop_context {
    std::uint16_t brk, cont;
};
loop_context enter_loop(cg_run& run, std::uint16_t cont) {
    loop_context saved{run.frame.break_label, run.frame.continue_label};
    run.frame.break_label = 0;
    run.frame.continue_label = cont;
    return saved;
}
void leave_loop(cg_run& run, const loop_context& saved) {
    if (run.frame.break_label) stm_label_out(run, lk_inner, run.frame.break_label);
    run.frame.break_label = saved.brk;
    run.frame.continue_label = saved.cont;
}

void stm_while(cg_run& run, cg_node* node) {
    std::uint16_t top = label_new(run), test = label_new(run);
    loop_context saved = enter_loop(run, test);
    stm_branch_out(run, 0, test);
    stm_label_out(run, lk_inner, top);
    stm_body(run, node);
    stm_label_out(run, lk_inner, test);
    cg_node* cond = stm_expr(run, node);
    mk_line(run, node, 10);
    sel_code(run, cond, top, 0);
    stm_placeholder(run, cond);
    leave_loop(run, saved);
}

void stm_do(cg_run& run, cg_node* node) {
    std::uint16_t top = label_new(run);
    stm_label_out(run, lk_inner, top);
    loop_context saved = enter_loop(run, 0);
    cg_node* body = stm_part(run, node);
    bool body_block = cg_code(body) == N_BLOCK;
    gen_stm(run, body);
    stm_placeholder(run, body);
    cg_node* cond = stm_expr(run, node);
    if (assembly_output(run) && !body_block) mk_line(run, cond, 12);
    if (run.frame.continue_label) stm_label_out(run, lk_inner, run.frame.continue_label);
    mk_line(run, cond, 10);
    sel_code(run, cond, top, 0);
    stm_placeholder(run, cond);
    leave_loop(run, saved);
}

void stm_for(cg_run& run, cg_node* node) {
    stm_value(run, node);   // the initialiser
    std::uint16_t top = label_new(run), test = label_new(run);
    loop_context saved = enter_loop(run, 0);
    stm_branch_out(run, 0, test);
    stm_label_out(run, lk_inner, top);
    stm_body(run, node);
    if (run.frame.continue_label) stm_label_out(run, lk_inner, run.frame.continue_label);
    stm_value(run, node);   // the step
    stm_label_out(run, lk_inner, test);
    cg_node* cond = stm_expr(run, node);
    mk_line(run, node, 10);
    if (is_null(cond)) stm_branch_out(run, 0, top);
    else sel_code(run, cond, top, 0);
    stm_placeholder(run, cond);
    leave_loop(run, saved);
}

void stm_if(cg_run& run, cg_node* node) {
    cg_node* cond = stm_expr(run, node);
    std::uint16_t past = label_new(run);
    sel_code(run, cond, 0, past);
    stm_placeholder(run, cond);
    cg_node* then = stm_part(run, node);
    bool then_block = cg_code(then) == N_BLOCK;
    gen_stm(run, then);
    stm_placeholder(run, then);
    cg_node* other = stm_part(run, node);
    if (cg_code(other) != N_EMPTY) {
        if (assembly_output(run) && !then_block) {
            // The `else` keyword stands on the line before its statement.
            cg_node at = *other;
            if (at.head.nline != 0) {
                --at.head.nline;
                --at.head.nabsline;
            }
            mk_line(run, &at, 12);
        }
        std::uint16_t end = label_new(run);
        stm_branch_out(run, 0, end);
        stm_label_out(run, lk_inner, past);
        gen_stm(run, other);
        past = end;
    }
    stm_placeholder(run, other);
    stm_label_out(run, lk_inner, past);
}

void stm_return(cg_run& run, cg_node* node) {
    stm_value(run, node);
    stm_branch_out(run, 0, made(run, run.frame.return_label));
}

void stm_goto(cg_run& run, cg_node* node) {
    std::uint16_t target = node->nsytb == 0xFFFF ? made(run, run.frame.numberless_label) : node->nsytb;
    stm_branch_out(run, 0, target);
}

void stm_label(cg_run& run, cg_node* node) {
    auto offset = static_cast<std::uint16_t>(node->nsytb + run.symbol_count);
    switch (cg_code(node)) {
    case N_GLABEL:
        stm_label_out(run, lk_inner, node->nsytb == 0xFFFF ? made(run, run.frame.numberless_label) : node->nsytb);
        break;
    case N_CLABEL:
        stm_label_out(run, lk_case, offset);
        break;
    default:
        stm_label_out(run, lk_default, offset);
        break;
    }
    stm_body(run, node);
}

} // namespace

cg_node* stm_part(cg_run& run, cg_node* stm) {
    cg_poll(run);
    cg_node* n = tree_next(run);
    if (cg_father(n) != stm) cg_error(run, 4823);
    return n;
}

cg_node* stm_expr(cg_run& run, cg_node* stm) {
    cg_node* e = stm_part(run, stm);
    read_rest(run, e);
    return e;
}

void stm_placeholder(cg_run& run, cg_node* part) {
    while (cg_node* c = cg_child(part)) cg_tree_delete(run, c);
    part->head.nname = N_CONST;
    // On the reader's chain the placeholder completes as a constant does.
    if (run.tree.cursor == part) run.tree.needs[static_cast<std::size_t>(run.tree.depth)] = 0;
}

void stm_label_out(cg_run& run, std::uint16_t kind, std::uint16_t label) {
    out_code(run, oc_append, &mk_code(run, op_label, kind, label, nullptr, nullptr));
}

void stm_branch_out(cg_run& run, std::uint16_t condition, std::uint16_t label) {
    out_code(run, oc_append, &mk_code(run, op_branch, condition, label, nullptr, nullptr));
}

void gen_stm(cg_run& run, cg_node* node) {
    if (run.pass_word & 0x100) std::printf("line : %d\n", node->head.nline);
    stm_action a = action_of(cg_code(node));
    if (a == sa_expr) {
        read_rest(run, node);
        mk_line(run, node, 10);
        sel_code(run, node, 0, 0);
        return;
    }
    if (line_kind[a] >= 0) mk_line(run, node, line_kind[a]);
    switch (a) {
    case sa_block: gen_block(run, node); return;
    case sa_switch: gen_switch(run, node); return;
    case sa_if: stm_if(run, node); return;
    case sa_for: stm_for(run, node); return;
    case sa_while: stm_while(run, node); return;
    case sa_do: stm_do(run, node); return;
    case sa_return: stm_return(run, node); return;
    case sa_break: stm_branch_out(run, 0, made(run, run.frame.break_label)); return;
    case sa_continue: stm_branch_out(run, 0, made(run, run.frame.continue_label)); return;
    case sa_goto: stm_goto(run, node); return;
    case sa_label: stm_label(run, node); return;
    case sa_null: ++run.expno; return;
    default: return;   // EMPTY
    }
}
