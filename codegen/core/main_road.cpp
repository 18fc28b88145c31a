// The frame of qzgen: program entry, start-up from the control block, the
// message reporter, and the pass exit C_STOP with the final write-out.
#include "codegen/core/gen.h"

#include "common/library_reset.h"
#include "host/host.h"
#include "host/program_exit.h"

#include <cstdlib>

cg_run* cg_current = nullptr;

namespace {

cg_run g_run;

void on_node_overflow() {
    if (cg_current) cg_error(*cg_current, 3021);
    C_STOP(cm_status_fatal);
}

// Closes a stream the pass holds; 3301 when the close fails.
void close_checked(cg_run& run, std::FILE*& fp, int section) {
    if (!fp) return;
    std::FILE* f = fp;
    fp = nullptr;
    int r = section >= 0 ? cm_close_section(section, f) : std::fclose(f);
    if (r != 0) cg_error(run, 3301);
}

} // namespace

const char* cg_src_name(const cg_run& run) {
    return run.ctl ? run.ctl->source.c_str() : (cm_ctl ? cm_ctl->source.c_str() : nullptr);
}

void cg_error_arg(cg_run& run, int number, const char* argument) {
    cm_error(cg_src_name(run), 0, number, argument);
    switch (number / 1000) {
    case 1:
        if (run.level < cm_status_warning) run.level = cm_status_warning;
        return;
    case 2:
        if (run.level < cm_status_error) run.level = cm_status_error;
        return;
    case 3:
        C_STOP(cm_status_fatal);
    default:
        C_STOP(cm_status_internal);
    }
}

void cg_error(cg_run& run, int number) { cg_error_arg(run, number, nullptr); }

void cg_poll(cg_run&) {
    if (cm_signal()) cm_interrupt_exit();
}

void cg_init(cg_run& run, int argc, char** argv) {
    run.ctl = cm_start(cm_pass_gen, argc, argv, &run.pass_word);
    cm_control& c = *run.ctl;
    cm_set_signals((run.pass_word & 0x400) ? 1 : 0);
    cm_node_set_overflow(on_node_overflow);

    run.cpu_code = c.CPU;
    run.cpu_class = pcode_cpu_class(c.CPU);
    run.stack_args_only = c.CPU == 0;
    bool wide = cg_wide_class(run.cpu_class);
    run.pointer_words = wide ? 2 : 1;
    run.fp_reg = wide ? 0x86 : 0x26;
    run.sp_reg = wide ? 0x87 : 0x27;
    if (c.OPT != 0) {
        run.fp_used = false;
        run.frame_mark = 0x0002;
        run.frame_base = run.sp_reg;
    } else {
        run.fp_used = true;
        run.frame_mark = 0;
        run.frame_base = run.fp_reg;
    }
    run.page_width = c.WID;
    run.page_length = c.LEN;
    run.speed = c.SPD;
    run.regvar_bound = c.RGEX == 1 ? 3 : 4;

    // The label limit is kept in 16 bits (SYM 32 gives 0) and below the
    // run-time routines' numbers.
    run.label_limit = internal_label_limit(c.SYM);
    run.symbol_count = c.symbol_count;
    std::uint64_t labels = std::uint64_t{c.symbol_count} + c.label_counter;
    if (labels > run.label_limit) cg_error(run, 3016);
    run.label_counter = static_cast<std::uint32_t>(labels);

    if (c.SHO & 0x08) {
        run.listing = host::open_append(c.listing, false);
        if (!run.listing) cg_error(run, 3300);
    }
}

void cg_finish(cg_run& run) {
    run.finishing = true;
    cm_control* ctl = run.ctl ? run.ctl : cm_ctl;
    if (run.ltab_out) out_code(run, oc_table + 14);
    if (run.pcode_out) {
        if (ctl->OPT != 0 && run.ra_in) {
            close_checked(run, run.ra_in, 6);
            run.ra_in = cm_open_section_6(ctl->input.c_str());
            if (!run.ra_in) cg_error(run, 3300);
        }
        pcode_file_drain(run);
        std::FILE* main_stream = run.pcode_out;
        run.pcode_out = nullptr;   // the merge closes it, whatever its result
        if (cm_merge_sections(main_stream, ctl, run.ltab_out, run.loc_out, run.ra_in) != 0)
            cg_error(run, 3303);
        run.ltab_out = nullptr;
        run.loc_out = nullptr;
    }
    dbg_finish(run, run.stop_status);
    close_checked(run, run.sym_in, 3);
    close_checked(run, run.node_in, 0);
    close_checked(run, run.init_in, 4);
    close_checked(run, run.switch_in, 5);
    close_checked(run, run.ra_in, 6);
    if (run.listing) {
        if (run.list_lines >= 0 && run.page_length > 0)
            for (; run.list_lines < run.page_length; ++run.list_lines) std::fputs("\n", run.listing);
        close_checked(run, run.listing, -1);
    }
    cm_error_listing(cm_pass_gen, ctl);
}

[[noreturn]] void C_STOP(int status) {
    cg_run* run = cg_current;
    if (run && !run->finishing) run->stop_status = status;
    if (run && cm_ctl && !run->finishing) cg_finish(*run);
    if (cm_close_internal() != 0) status = cm_status_fatal;
    status = cm_end_product(status);
    std::fflush(stdout);
    // std::exit, or back to a harness that runs the pass in its own process.
    host::program_exit(cm_exit_code(status));
}

void cg_reset_state() {
    cg_run& run = g_run;
    // What the end of the process does to the files still open.
    for (std::FILE** fp : {&run.listing, &run.dbg_out})
        if (*fp) std::fclose(*fp);
    // The ".ILG" is the library's product; the reset drops it.
    run.pcode_out = nullptr;
    cm_reset_library();   // product, scratch streams, section readers, node pool
    // The symbol table's storage (128 KiB and more) stays, emptied, for the
    // next run of the process: made anew each run, it would be mapped and
    // unmapped by the allocator every time.
    std::vector<sym_entry> syms = std::move(run.syms);
    syms.clear();
    run = cg_run();
    run.syms = std::move(syms);
    cg_current = nullptr;
}

int cg_main(int argc, char** argv) {
    cg_reset_state();
    cg_run& run = g_run;
    cg_current = &run;
    run.buffer.assign(cg_buffer_records, pcode_rec());
    cg_init(run, argc, argv);
    cg_poll(run);
    sym_load(run);
    cg_poll(run);
    gen_unit(run);
    cg_poll(run);
    out_code(run, oc_flush);
    cg_poll(run);
    unit_end_records(run);
    cg_poll(run);
    C_STOP(run.level);
}
