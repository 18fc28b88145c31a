// qzopt's main road: start-up, the loop over the functions of the tree
// file with its three roads (optimised, inline only, copied), the abandon
// of a function that reaches a limit, shutdown, message reporting and the
// pass exit C_STOP.
#include "optimizer/regalloc.h"

#include "common/library_reset.h"
#include "host/host.h"
#include "host/program_exit.h"

namespace opt {

namespace {

op_run* g_run = nullptr;   // the run C_STOP and the reset finish
// The node pool's storage of the last run, kept by op_reset_state for the
// next run of the process: made anew each run, its 400 KiB would be mapped
// and unmapped by the allocator every time.
std::unique_ptr<op_node[]> g_spare_nodes;

constexpr std::uint32_t opt_leave_signals = 0x00000001;
constexpr std::uint32_t opt_no_simplify = 0x00080000;
constexpr std::uint32_t opt_no_balance_check = 0x10000000;
constexpr std::uint32_t opt_copy_all = 0x80000000;

// The sections qzopt reads must lie inside the file, and the trees must
// start right behind the header, where positions within them are counted.
bool sections_in_file(std::FILE* fp) {
    long here = std::ftell(fp);
    cm_section_header h;
    bool ok = here >= 0 && std::fseek(fp, 0, SEEK_SET) == 0 && cm_read_header(fp, h) == 0 &&
              std::fseek(fp, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(fp) : -1;
    ok = ok && size >= 0 && std::fseek(fp, here, SEEK_SET) == 0;
    if (!ok) return false;
    if (h.offset[0] != cm_header_size) return false;
    for (int s : {0, 2, 3, 4, 5})
        if (std::uint64_t(h.offset[s]) + h.length[s] > static_cast<std::uint64_t>(size)) return false;
    return true;
}

void op_open_files(op_run& run) {
    cm_control* ctl = run.ctl;
    run.sym_in = cm_open_section_3(ctl->input.c_str());
    if (!run.sym_in) op_fatal(run, 3300);
    run.tree_in = cm_open_section_0(ctl->input.c_str());
    if (!run.tree_in) op_fatal(run, 3300);
    if (!sections_in_file(run.tree_in)) op_fatal(run, 3302);
    run.out = cm_create_product(ctl->out_name.c_str());
    if (!run.out) op_fatal(run, 3300);
    run.ra = cm_temp_open();
    if (!run.ra) op_fatal(run, 3300);
}

void op_startup(op_run& run, int argc, char** argv) {
    run.option = 0;
    run.ctl = cm_start(cm_pass_opt, argc, argv, &run.option);
    cm_set_signals((run.option & opt_leave_signals) ? 1 : 0);
    cm_control* ctl = run.ctl;
    run.cpu = ctl->CPU == 6 ? 4 : ctl->CPU == 7 ? 5 : ctl->CPU;
    run.opt_level = ctl->OPT;
    run.msg = ctl->MSG;
    run.cpuex = ctl->CPUEX;
    run.inline_state = ctl->records.empty() ? 0 : 4;
    // The leading word of the inline record list carries the symbol count
    // of the source, before inline expansion adds the copies' symbols:
    // the output pass tells them apart by it (they have no debug entries).
    ctl->record_word = ctl->symbol_count;
    op_open_files(run);
    op_sym_read(run);
    run.highest = 0;
    if (op_nodes_init(run) != 0) op_fatal(run, 3021);
    if (run.inline_state & 4) {
        run.inline_state |= 2;
        op_inline_preread(run);
    }
    run.node_source = true;
    op_node* first = op_read_node(run);
    if (!first) op_fatal(run, 3302);
    op_write_node(run, first);
    op_node_free(run, first);
}

void balance_check(op_run& run) {
    if (run.option & opt_no_balance_check) return;
    if (run.pool.balance > 0) op_fatal(run, 4241);
    if (run.pool.balance < 0) op_fatal(run, 4242);
}

// The holder of op_copy_function for the expression record that follows
// the record `last` (nullptr: an expression's): the statement itself when
// the expression is its value, a RETURN's or a SWITCH's first operand, and
// an IF otherwise.
void hold_after(op_node* holder, const op_node* last) {
    bool value = last && (last->code == OP_RETURN || last->code == OP_SWITCH);
    holder->code = value ? last->code : std::uint8_t(OP_IF);
    holder->type = value ? last->type : 0;
    holder->size = value ? last->size : 0;
}

// Copies one function from the remembered position: statements as they
// are, each expression read whole under a holder (so its value counts as
// used and a top-level expression is never dropped) and simplified (unless
// the option word says not to) with the final rules allowed. The holder is
// an IF, whose first operand is a truth value, except under a RETURN or a
// SWITCH, whose value operand comes right after the statement's record:
// there the holder is that statement, so that the rules which may change a
// truth value's width (a widening cast dropped, a narrowed operation left
// narrow) leave the value whole. Under an IF holder the return of
// (unsigned long)(a != b) lost its cast and came back with the int in the
// low word only.
void op_copy_function(op_run& run) {
    run.fun = nullptr;
    if (cm_seek_section_0(run.fun_position, run.tree_in, 0) != 0) op_fatal(run, 3302);
    for (int i = 0; i < 2; ++i) {
        op_node* n = op_read_node(run);
        if (!n) op_fatal(run, 3302);
        op_write_node(run, n);
        op_node_free(run, n);
    }
    op_node* holder = op_node_new(run);
    if (!holder) op_fatal(run, 3302);
    hold_after(holder, nullptr);
    int depth = 0;
    for (;;) {
        op_node* n = op_read_node(run);
        if (!n) op_fatal(run, 3302);
        if (n->code == OP_E_BLOCK && depth == 0) {
            op_write_node(run, n);
            op_node_free(run, n);
            break;
        }
        if (n->code < 32) {
            hold_after(holder, n);
            if (n->code == OP_BLOCK) ++depth;
            if (n->code == OP_E_BLOCK) --depth;
            op_write_node(run, n);
            op_node_free(run, n);
            continue;
        }
        if (!op_read_tree(run, n)) op_fatal(run, 3302);
        holder->child = n;
        n->parent = holder;
        if (!(run.option & opt_no_simplify)) {
            op_simplify_modes(run, false, false, true);
            n = op_simplify_tree(run, n);
            op_report_simplifier_warnings(run, n);
        }
        op_write_tree(run, n);
        op_node_free_tree(run, n);
        holder->child = nullptr;
        hold_after(holder, nullptr);
    }
    op_node_free(run, holder);
}

void op_prepare_function(op_run& run, op_node* fun) {
    cm_control* ctl = run.ctl;
    if ((run.inline_state & 6) == 6) {
        if (ctl->symbol_count < run.sym_capacity && ctl->label_counter < 0xC000) op_inline_scan(run, fun);
        else run.inline_state &= ~2;
    }
    op_flow_build(run, fun->child);
    op_param_entry(run, fun);
    op_leaf_number(run, fun);
}

void op_optimise_function(op_run& run) {
    if (run.function_hook) run.function_hook(run);
    op_simplify_modes(run, false, false, false);
    op_simplify_all(run, run.fun);
    op_simplify_modes(run, true, true, false);
    op_dag_build(run);
    op_tail_call(run);
    run.changed = true;
    bool loops = run.loop_root != nullptr;
    if (loops) {
        if (!op_dag_resume(run)) {
            op_dag_blocks(run);
            op_block_sets(run, 1);
        }
        op_loop_invariance(run, 1);
        op_loop_counter(run);
        run.changed = false;
        op_loop_strength(run);
        if (run.changed) {
            op_du_free(run);
            op_loop_resimplify(run);
        }
    }
    // Dead stores, repeated with simplification and value numbering between
    // until a pass changes nothing.
    for (;;) {
        op_propagate(run);
        if (!run.changed) break;
        op_simplify_modes(run, true, true, false);
        op_simplify_all(run, run.fun);
        op_dag_build(run);
    }
    if (loops) {
        op_du_free(run);
        op_loop_resimplify(run);
        op_dag_blocks(run);
        op_block_sets(run, 1);
        op_loop_invariance(run, 2);
        if (run.ctl && (run.ctl->SPD & 0x04)) op_loop_unroll(run);
    }
    op_du_free(run);
    // The final run.
    op_simplify_modes(run, true, true, true);
    op_simplify_all(run, run.fun);
    op_dag_build(run);
    op_regalloc(run);
    op_loop_to_do(run);
}

// The function's tables: allocation, DU records, leaves, blocks and loops.
void op_function_tables_free(op_run& run) {
    op_ra_free(run);
    op_du_free(run);
    op_leaves_free(run);
    op_flow_free(run, true);
}

void op_finish_function(op_run& run, op_node* fun) {
    op_write_tree(run, fun);
    op_node_free_tree(run, fun);
    op_function_tables_free(run);
    if ((run.inline_state & 6) == 6) op_inline_commit(run);
    run.fun = nullptr;
}

void op_inline_only(op_run& run, op_node* fun) {
    if (!op_read_tree(run, fun)) op_abandon_function(run);
    run.pool.balance = 0;
    op_prepare_function(run, fun);
    if (run.function_hook) run.function_hook(run);
    if (!(run.option & opt_no_simplify)) {
        op_simplify_modes(run, false, false, true);
        op_simplify_all(run, fun);
    }
    // Without an allocation no parameter is loaded into a register.
    op_param_entry_drop(run, fun);
    op_finish_function(run, fun);
    balance_check(run);
}

void op_function_loop(op_run& run) {
    cm_control* ctl = run.ctl;
    for (;;) {
        run.fun_position = cm_il_body_size(run.tree_in);
        if (run.fun_position < 0) op_fatal(run, 3302);
        op_node* n = op_read_node(run);
        if (!n) op_fatal(run, 3302);
        if (n->code != OP_FUN) {
            op_write_node(run, n);
            op_node_free(run, n);
            break;
        }
        std::uint16_t symbol = static_cast<std::uint16_t>(n->number);
        run.warning_bits = 0;
        run.simplify_runs = 0;
        if ((run.option & opt_copy_all) && (run.option & opt_no_simplify)) {
            op_node_free(run, n);
            op_copy_function(run);
            op_ra_table_begin(run, symbol, false);
            op_ra_table_end(run, symbol);
        } else if (ctl->OPT == 0 && !(run.inline_state & 2)) {
            op_node_free(run, n);
            op_copy_function(run);
        } else {
            run.saved_symbol_count = ctl->symbol_count;
            run.saved_label_counter = ctl->label_counter;
            run.fun = n;
            run.temp_counter = 0;
            run.leaf_count = 0;
            run.abandoned = false;
            // Counted from here, so that an abandon during the read is
            // checked as well.
            run.pool.balance = 0;
            try {
                if (ctl->OPT == 0) {
                    op_inline_only(run, n);
                } else {
                    if (!op_read_tree(run, n)) op_abandon_function(run);
                    run.pool.balance = 0;
                    op_prepare_function(run, n);
                    op_optimise_function(run);
                    op_finish_function(run, n);
                    balance_check(run);
                }
            } catch (const op_abandoned&) {
                op_copy_function(run);
                // The abandon freed every table of the function.
                balance_check(run);
            }
        }
        if (cm_signal()) cm_interrupt_exit();
    }
}

// A section of ".ILF" copied into a new scratch file.
std::FILE* copy_input_section(op_run& run, int section) {
    cm_control* ctl = run.ctl;
    std::FILE* in = section == 4 ? cm_open_section_4(ctl->input.c_str()) : cm_open_section_5(ctl->input.c_str());
    if (!in) op_fatal(run, 3300);
    std::FILE* copy = cm_temp_open();
    if (!copy) op_fatal(run, 3300);
    std::uint8_t block[cm_copy_block];
    for (;;) {
        long got = section == 4 ? cm_read_section_4(in, block, sizeof block) : cm_read_section_5(in, block, sizeof block);
        if (got < 0) op_fatal(run, 3302);
        if (got == 0) break;
        if (cm_fwrite(copy, block, got) != got) op_fatal(run, 3303);
    }
    if (cm_close_section(section, in) != 0) op_fatal(run, 3301);
    return copy;
}

void op_shutdown(op_run& run) {
    cm_control* ctl = run.ctl;
    std::FILE* sym_in = run.sym_in;
    std::FILE* tree_in = run.tree_in;
    run.sym_in = run.tree_in = nullptr;
    bool closed = cm_close_section(3, sym_in) == 0;
    closed = cm_close_section(0, tree_in) == 0 && closed;
    if (!closed) op_fatal(run, 3301);
    std::FILE* syms = cm_temp_open();
    if (!syms) op_fatal(run, 3300);
    op_sym_write(run, syms);
    std::FILE* s4 = copy_input_section(run, 4);
    std::FILE* s5 = copy_input_section(run, 5);
    op_out_drain(run);
    std::FILE* out = run.out;
    run.out = nullptr;
    if (cm_merge_sections_fe(out, ctl, syms, s4, s5, run.ra) != 0) op_fatal(run, 3301);
    if (ctl->LIS != 0) cm_error_listing(cm_pass_opt, ctl);
    run.shutdown_done = true;
}

} // namespace

op_run* op_current() { return g_run; }

const std::string& op_file_name(op_run& run, int file_number) {
    if (run.ctl)
        for (const cm_file_entry& f : run.ctl->files)
            if (f.number == file_number) {
                cm_base_name(run.file_name, f.name);
                break;
            }
    return run.file_name;
}

void op_report_at(op_run& run, int number, const op_node* node, const char* text) {
    int status = number / 1000 + 1;
    if (status > run.highest) run.highest = status;
    if (node) {
        std::string file = op_file_name(run, node->file);
        cm_error(file.c_str(), node->line, number, text);
    } else {
        cm_error(run.ctl ? run.ctl->source.c_str() : nullptr, 0, number, text);
    }
}

void op_report(op_run& run, int number) { op_report_at(run, number, nullptr, nullptr); }

void op_fatal(op_run& run, int number) {
    op_report(run, number);
    C_STOP(run.highest);
}

void op_abandon_function(op_run& run) {
    // Only a function on the optimised or inline-only road can fall back
    // to a copy; a limit anywhere else means the pass cannot go on.
    if (!run.fun) op_fatal(run, 3021);
    run.abandoned = true;
    op_node* fun = run.fun;
    const std::string& name = op_sym_checked(run, static_cast<std::uint16_t>(fun->number)).name;
    op_report_at(run, 100, fun, name.c_str());
    cm_control* ctl = run.ctl;
    if ((run.inline_state & 6) == 6) op_inline_undo(run);
    if (ctl->OPT != 0) {
        op_ra_table_begin(run, static_cast<std::uint16_t>(fun->number), false);
        op_ra_table_end(run, static_cast<std::uint16_t>(fun->number));
    }
    op_function_tables_free(run);
    // Nodes waiting to be given back belong to the pool rebuilt below.
    run.retired.clear();
    run.simplify_depth = 0;
    op_node_free_list(run);
    run.fun = nullptr;
    throw op_abandoned{};
}

int op_main_hooked(int argc, char** argv, void (*hook)(op_run&)) {
    // A fresh process is in this state already; a process that runs the
    // pass again must be brought back to it.
    op_reset_state();
    g_run = new op_run();
    op_run& run = *g_run;
    run.node_store = std::move(g_spare_nodes);
    run.function_hook = hook;
    run.shutdown_done = false;
    op_startup(run, argc, argv);
    op_function_loop(run);
    op_shutdown(run);
    C_STOP(run.highest);
}

int op_main(int argc, char** argv) { return op_main_hooked(argc, argv, nullptr); }

void op_reset_state() {
    // Scratch files and section readers first (the library's), then the
    // output a stop left open, then the run's memory.
    cm_reset_library();
    op_run* run = g_run;
    g_run = nullptr;
    if (!run) return;
    if (run->out) cm_drop_product();
    op_ra_free(*run);
    op_pool_release(run->pool);
    g_spare_nodes = std::move(run->node_store);
    delete run;
}

} // namespace opt

[[noreturn]] void C_STOP(int status) {
    if (cm_signal()) cm_interrupt_exit();
    opt::op_run* run = opt::op_current();
    if (run && run->ctl && !run->shutdown_done) {
        run->shutdown_done = true;
        if (run->sym_in) cm_close_section(3, run->sym_in);
        if (run->tree_in) cm_close_section(0, run->tree_in);
        run->sym_in = run->tree_in = nullptr;
        // An output the shutdown did not merge is unfinished.
        if (run->out) cm_drop_product();
        run->out = nullptr;
        if (run->ctl->LIS != 0) cm_error_listing(cm_pass_opt, run->ctl);
    }
    if (cm_close_internal() != 0) status = 4;
    status = cm_end_product(status);
    std::fflush(stdout);
    // std::exit, or back to a harness that runs the pass in its own process.
    host::program_exit(cm_exit_code(status));
}
