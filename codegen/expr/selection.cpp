// The selection of one expression tree behind sel_code: the pre-pass, the
// reset of the per-expression register state, the register the RETURN
// value goes to, the dispatcher on the root, and the release of the
// records; with the messages of the expression code.
#include "codegen/expr/expr.h"

void ex_message(cg_run& run, int number, const char* argument) {
    cm_error(cg_src_name(run), cg_cur_line(run), number, argument);
    int level = number < 2000 ? cm_status_warning : cm_status_error;
    if (cg_max_level(run) < level) cg_max_level(run) = level;
}

void sel_expression(cg_run& run, cg_node* root, std::uint16_t true_label, std::uint16_t false_label) {
    if (!root) return;
    // The caller's register record comes back unchanged.
    const std::array<std::uint16_t, 4> saved = run.rm.dest;

    ci_prepass(run, root);
    code_info* ci = ci_of(root);
    ci->codneed = 0;

    reg_tab_reset(run, saved.data());
    if (ci->context == FLOW_CONTEXT) {
        ci->codtrlb = true_label;
        ci->codfalb = false_label;
    }
    run.rm.temp_offset = static_cast<std::uint32_t>(e_codtmof(run));
    cg_node* father = cg_father(root);
    if (father && cg_code(father) == N_RETURN && ci->coddest && ci->coddest->kind == R_RTEMP)
        node_pre_reg(run, 1, root, ci->coddest->reg);
    run.cur_want_reg = no_reg;
    run.cur_avoid_reg = no_reg;
    run.rm.tree = root;
    run.regvar_use.fill(0);
    hold_live_webs(run, root);
    entry_copy_hold(run, root);

    gen_exp(run, root);

    free_tree_ci(run, root);
    run.rm.dest = saved;
}

void expr_install() {
    sel_code_install(&sel_expression);
    copy_routines_install(ex_copy_routines());
}
