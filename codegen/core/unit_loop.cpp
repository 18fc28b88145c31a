// The unit loop and the function loop: the tree section read function by
// function, each function in its section with its line, block and label
// records, its frame, its statements and its exit code. The tree stays a
// window: a statement's records are read when it is generated and deleted
// after it.
#include "codegen/core/services.h"

#include <cstdio>

namespace {

void emit_section(cg_run& run, std::uint16_t number) {
    pcode_rec r;
    r.opcode = op_section;
    r.kind = sk_text;
    r.label = number;
    out_code(run, oc_append, &r);
    // Tells gen_unit that the output already has a section.
    run.section_emitted = true;
}

void emit_mark(cg_run& run, std::uint8_t opcode) {
    out_code(run, oc_append, &mk_code(run, opcode, 0, 0, nullptr, nullptr));
}

// True when `node` lies in the subtree of `top`.
bool within(const cg_node* node, const cg_node* top) {
    // A node counts as lying within itself.
    for (const cg_node* n = node; n; n = cgn(n->head.nfath))
        if (n == top) return true;
    return false;
}

// Function-wide state of the frame and the record builder.
void begin_frame(cg_run& run, const sym_entry& fn) {
    begin_function(run);
    std::int16_t row = fn.func_row;
    run.frame = frame_state();
    run.frame.row = row;
    run.frame.attribute = fn.attribute & 0x18;
    // A record put back during the previous function must not become the first record of this one.
    run.tree_pending = nullptr;
}

} // namespace

cg_node* tree_next(cg_run& run) {
    // A record put back is handed out once before reading goes on. The end of the section is an
    // error here, because callers ask only while a function is still open.
    if (cg_node* n = run.tree_pending) {
        run.tree_pending = nullptr;
        return n;
    }
    cg_node* n = nullptr;
    if (cg_read_record(run, n) == trs_end) cg_error(run, 3302);
    return n;
}

void mk_line(cg_run& run, const cg_node* node, int kind) {
    pcode_rec r;
    r.opcode = op_line;
    r.flags = static_cast<std::uint16_t>(kind);
    // The record's kind field carries the file number; the line kind travels in flags.
    r.kind = static_cast<std::uint16_t>(node->head.nfiln);
    r.label = node->head.nline;
    r.value = static_cast<std::uint32_t>(node->head.nabsline);
    out_code(run, oc_append, &r);
}

void gen_block(cg_run& run, cg_node* block) {
    frame_state& f = run.frame;
    emit_mark(run, op_bbgn);
    // Register variables of this block count as used only until its end, where the saved words are
    // restored.
    usage_words saved = f.usage_var;
    std::uint16_t number = block->nsytb;
    const sym_entry* b = number ? &run.syms[number] : nullptr;
    // Number 0 is a block without a symbol and so without members. The range test keeps the member
    // list inside run.lists.
    if (b && b->kind == 10 && b->member_count && std::size_t{b->member_first} + b->member_count <= run.lists.size())
        for (std::uint32_t i = 0; i < b->member_count; ++i) {
            const sym_entry& m = run.syms[run.lists[b->member_first + i].number];
            if (m.kind == 6 && ea_mode_of(m.operand) == ea_reg) {
                unsigned n = m.operand.reg & 0x0F;
                if (n < 8) f.usage_var[n] |= usage_slices(m.operand.reg);
            }
        }
    ++f.block_level;
    if (run.ctl->OPT == 0 || (run.ctl->SHO & 0x08)) frame_list_block(run, block);
    bool body = cg_father(block) && cg_code(cg_father(block)) == N_FUN;
    for (;;) {
        cg_poll(run);
        cg_node* n = tree_next(run);
        // A record outside the block before its end: the block was never closed.
        if (!within(n, block)) cg_error(run, 4823);
        if (cg_code(n) == N_E_BLOCK && cg_father(n) == block) {
            // The line record is made before the marker is deleted, as it reads the marker's
            // position. The function's body always gets one, an inner block only with COD 2.
            if (body) mk_line(run, n, 0);
            else if (run.ctl->COD == 2) mk_line(run, n, 12);
            cg_tree_delete(run, n);
            break;
        }
        gen_stm(run, n);
        // Deleting the statement at once keeps the tree small and puts a cursor inside it back on
        // its father, ready for the next record.
        cg_tree_delete(run, n);
    }
    f.usage_var = saved;
    --f.block_level;
    emit_mark(run, op_bend);
}

void gen_func(cg_run& run, cg_node* fun) {
    sym_entry& fn = run.syms[fun->nsytb];
    // Only a defined function has a row to fill.
    if (fn.func_row < 0 || static_cast<std::size_t>(fn.func_row) >= run.funcs.size()) cg_error(run, 4822);
    begin_frame(run, fn);
    mk_line(run, fun, 0);
    emit_mark(run, op_bbgn);
    cg_poll(run);
    cg_node* body = tree_next(run);
    // The body must be the first record after the FUN and hang directly below it.
    if (cg_code(body) != N_BLOCK || cg_father(body) != fun) cg_error(run, 4823);
    run.frame.body_block = body->nsytb;
    if (fn.name && builtin_lookup(fn.name)) cg_error_arg(run, 2020, fn.name);
    out_code(run, oc_append, &mk_code(run, op_label, lk_function, fun->nsytb, nullptr, nullptr));
    if (run.ctl->COD == 2) mk_line(run, body, 12);
    frame_alloc(run, fun);
    if (run.ctl->COD == 1 && run.ctl->DEB != 0) dbg_var_out(run, fun);
    frame_list(run, 0, fun);
    // The statement code counts pushes from the frame on.
    run.stack_offset = 0;
    run.stack_max = 0;
    // Both ends of the parameter list are tested against run.lists before it is indexed.
    if (run.rgalfg == 1 && fn.list_count && std::size_t{fn.list_first} + fn.list_count <= run.lists.size()) {
        // Register parameters that came on the stack go to their registers.
        for (std::uint32_t k = 0; k < fn.list_count; ++k) {
            sym_entry& p = run.syms[run.lists[fn.list_first + k].number];
            if (p.kind != 8 || ea_mode_of(p.operand) != ea_disp) continue;
            auto r = static_cast<std::uint8_t>(p.regword);
            pcode_rec& mov = mk_code(run, op_mov, size_code(run, p.type), 0, ea_dup(run, p.operand),
                                     mk_ea(run, ea_reg, 0, r, 0, 0));
            // The move goes out before the operand is changed, since its source is the stack
            // location. From then on the statements find the parameter in its register.
            out_code(run, oc_append, &mov);
            set_ea(run, p.operand, ea_reg, 0, r, 0, 0);
        }
    }
    gen_stm(run, body);
    // The allocation needs the register usage of all statements, so it runs after gen_stm. Bit
    // 0x40 of pass_word skips only this step; rv_apply still runs.
    if (run.rgalfg == 0 && !(run.pass_word & 0x40)) rv_alloc(run);
    func_exit(run);
    // Comes after rv_alloc because it reads the lists left in the function's row, and it ends by
    // clearing the life lists.
    if (run.rgalfg == 0) rv_apply(run);
    if (run.ctl->COD == 1 && run.ctl->DEB != 0) dbg_web_out(run);
    cg_tree_delete(run, body);
    frame_list(run, 1, fun);
    for (std::size_t i = 0; i < run.frame.listed_blocks.size(); ++i) frame_list_autos(run, i);
    frame_list(run, 2, fun);
    frame_list(run, 6, fun);
    emit_mark(run, op_bend);
    out_code(run, oc_flush);
}

void gen_unit(cg_run& run) {
    run.node_in = cm_open_section_0(run.ctl->input.c_str());
    if (!run.node_in) cg_error(run, 3300);
    run.tree = tree_reader();
    run.tree.in = pcode_in_section(0, run.node_in);
    // The pool must exist before the first record is read, since each record allocates a node.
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
    bool ended = cg_code(n) == N_E_FILE;
    while (!ended) {
        cg_poll(run);
        if (cg_read_record(run, n) == trs_end) cg_error(run, 3302);
        if (cg_code(n) == N_E_FILE) ended = true;
        // Other records are only linked into the tree; E_FILE also leaves here, and the loop
        // condition ends the loop.
        if (cg_code(n) != N_FUN) continue;
        // The number can index syms directly because check_number passed it to sym_check when the
        // FUN was read.
        std::uint16_t section = run.syms[n->nsytb].section;
        // A section record is written only on a change: functions in sections 2, 2, 3 give two
        // records.
        if (!run.section_emitted || section != run.last_function_section) {
            emit_section(run, section);
            run.last_function_section = section;
        }
        gen_func(run, n);
        // gen_func deletes only the body; this removes the FUN itself and brings the cursor back
        // to the unit.
        cg_tree_delete(run, n);
    }
    // A unit without functions still gets one section record, with number 0.
    if (!run.section_emitted) emit_section(run, 0);
    frame_list(run, run.list_lines >= 0 ? 4 : 5, nullptr);
}
