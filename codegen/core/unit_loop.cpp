// The unit loop: the tree section read function by function, each function
// in its section.
#include "codegen/core/expression_seam.h"

namespace {

void emit_section(cg_run& run, std::uint16_t number) {
    pcode_rec r;
    r.opcode = op_section;
    r.kind = sk_text;
    r.label = number;
    out_code(run, oc_append, &r);
    run.section_emitted = true;
}

// True when `node` lies in the subtree of `top`.
bool within(const cg_node* node, const cg_node* top) {
    for (const cg_node* n = node; n; n = cgn(n->head.nfath))
        if (n == top) return true;
    return false;
}

// Reads the records of a function's body up to the end marker that closes
// it, keeping only a window of the tree: a statement of a block is dropped
// once the next one begins. A record that lies outside the function (the
// next FUN, E_FILE) is handed back.
cg_node* read_body(cg_run& run, cg_node* fun) {
    int fun_depth = cg_node_depth(fun);
    for (;;) {
        if (run.tree.counts[static_cast<std::size_t>(fun_depth)] == -1 && within(run.tree.cursor, fun))
            return nullptr;
        cg_poll(run);
        cg_node* n = nullptr;
        if (cg_read_record(run, n) == trs_end) cg_error(run, 3302);
        if (!within(n, fun)) return n;
        cg_node* father = cg_father(n);
        if (cg_code(father) == N_BLOCK)
            while (cg_child(father) != n) cg_tree_delete(run, cg_child(father));
    }
}

// One function. The statement, frame and exit code take their place here;
// until then the body is read and dropped.
cg_node* gen_func(cg_run& run, cg_node* fun) {
    const sym_entry& s = run.syms[fun->nsytb];
    begin_function(run);
    if (s.name && builtin_lookup(s.name)) cg_error_arg(run, 2020, s.name);
    run.rgalfg = 1;
    if (run.ctl->OPT != 0) rgal_read(run);
    return read_body(run, fun);
}

} // namespace

void gen_unit(cg_run& run) {
    run.node_in = cm_open_section_0(run.ctl->input.c_str());
    if (!run.node_in) cg_error(run, 3300);
    run.tree = tree_reader();
    run.tree.in = pcode_in_section(0, run.node_in);
    if (cm_node_pool_init(sizeof(cg_node), cg_node_count) != 0) cg_error(run, 3021);
    cg_node* n = nullptr;
    if (cg_read_record(run, n) == trs_end) cg_error(run, 3302);
    if (run.ctl->OPT != 0) {
        run.ra_in = cm_open_section_6(run.ctl->input.c_str());
        if (!run.ra_in) cg_error(run, 3300);
        run.ra = pcode_in_section(6, run.ra_in);
    }
    run.sections = {};
    run.current_section = -1;
    cg_node* pending = nullptr;
    bool ended = cg_code(n) == N_E_FILE;
    while (!ended) {
        cg_poll(run);
        if (pending) {
            n = pending;
            pending = nullptr;
        } else if (cg_read_record(run, n) == trs_end) {
            cg_error(run, 3302);
        }
        if (cg_code(n) == N_E_FILE) ended = true;
        if (cg_code(n) != N_FUN) continue;
        std::uint16_t section = run.syms[n->nsytb].section;
        if (!run.section_emitted || section != run.last_function_section) {
            emit_section(run, section);
            run.last_function_section = section;
        }
        pending = gen_func(run, n);
        cg_tree_delete(run, n);
    }
    if (!run.section_emitted) emit_section(run, 0);
}
