// The frame of sel_code and the per-function start of the expression state.
#include "codegen/core/services.h"

#include <algorithm>
#include <cstdio>

namespace {

// Runs the installed selector over one expression tree and resets the per-function state it works
// in. The selector pointer is shared by every run, while the numbering lives in run, so
// begin_function has to come before a function's first sel_code for its expressions to count from
// 1.
cg_selector g_selector = nullptr;

} // namespace

cg_selector sel_code_install(cg_selector selector) {
    cg_selector previous = g_selector;
    g_selector = selector;
    return previous;
}

void sel_code(cg_run& run, cg_node* root, std::uint16_t true_label, std::uint16_t false_label) {
    // Counted before the debugging return below, so expression numbers match with or without
    // selection.
    ++run.expno;
    if (root) run.cur_line = root->head.nline;
    if (run.pass_word & 0x0800) {
        std::printf("=============================\n expno [ %ld ]\n", static_cast<long>(run.expno));
        dump_tree(run, root);
    }
    if (run.pass_word & 0x0008) {
        std::printf("sel_code call : dummy for debugging\n");
        return;
    }
    // Stack temporaries of the expression start below the locals.
    run.rm.temp_offset = static_cast<std::uint32_t>(run.frame.codtmof);
    // ea_move_base later searches this tree for the owner of an operand.
    run.rm.tree = root;
    if (g_selector) g_selector(run, root, true_label, false_label);
}

void begin_function(cg_run& run) {
    run.expno = 0;
    run.stack_offset = 0;
    run.stack_max = 0;
    run.function_calls = false;
    run.function_calls_routine = false;
    run.used_registers = 0;
    run.reg_use.fill(0);
    run.reg_mask = 0;
    std::fill(std::begin(run.rt_used_function), std::end(run.rt_used_function), 0u);
    reg_function_start(run);
}
