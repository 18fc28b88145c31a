// The pass's frame: its main road as a list of phases, the error routine
// em_fatal and the pass exit C_STOP.
#include "emit/emit.h"
#include "emit/state_reset.h"

#include "common/library_reset.h"
#include "host/program_exit.h"

#include <algorithm>
#include <cstdio>

namespace emit {

em_run* em_active = nullptr;

namespace {

// The run of em_main.
std::unique_ptr<em_run> g_run;

// What em_reset_state keeps of a run for the next em_main of the process,
// cleared: the symbol record blocks (114 KiB each), the label table and
// the branch selection's positions (256 KiB). Made anew each run, the
// larger ones would be mapped and unmapped by the allocator every time.
struct kept_storage {
    std::vector<std::unique_ptr<em_symbol[]>> blocks;
    std::vector<std::int32_t> label_record;
    std::vector<std::int32_t> branch_place;
};
kept_storage g_kept;

void keep_storage(em_run& r) {
    // Only the records taken were written; the others are clear already.
    std::int32_t left = r.symbol_count;
    for (std::unique_ptr<em_symbol[]>& b : r.blocks) {
        std::int32_t n = left < em_symbol_block ? left : em_symbol_block;
        std::fill_n(b.get(), n, em_symbol());
        left -= n;
        g_kept.blocks.push_back(std::move(b));
    }
    for (std::unique_ptr<em_symbol[]>& b : r.spare_blocks) g_kept.blocks.push_back(std::move(b));
    r.label_record.clear();
    g_kept.label_record = std::move(r.label_record);
    r.branch_place.clear();
    g_kept.branch_place = std::move(r.branch_place);
}

}  // namespace

em_run::em_run() {
    hash.fill(-1);
    section_row.fill(-1);
    // Rows never move: a reference to one stays valid while others are added.
    sections.reserve(em_section_max);
    name_warned.assign(em_section_max * 4, false);
    static const char* const modes[em_row_count] = {"rb", "wb+", "rb", "wb", "w", "a", "rb", "rb", "rb"};
    static const std::int16_t sizes[em_row_count] = {0, em_bsize_buffer, 0, em_obj_size, em_asm_size, 0, 0, 0, 0};
    for (int i = 0; i < em_row_count; ++i) {
        files[i].mode = modes[i];
        files[i].size = sizes[i];
    }
}

namespace {

constexpr std::uint32_t trace_stop = 0x0200;
constexpr std::uint32_t leave_signals = 0x0400;

void trace_file_table(const em_run& r, int status) {
    std::printf("<<<<<<<<<< C_STOP(%d)...START >>>>>>>>>>\n", status);
    for (int i = 0; i < em_row_count; ++i) {
        const em_file_row& f = r.files[i];
        unsigned handle = f.fp ? static_cast<unsigned>(fileno(f.fp)) : 0u;
        std::printf("A_FINF[%d].FD(0x0%8x)\t OPNF=(%d)\t ENDF=(%d)\n", i, handle, f.open, f.ended);
    }
}

// Closes every row that is still open, row 1 (a library scratch file)
// excepted. A product not finished by its writer is dropped here.
int close_rows(em_run& r, int status) {
    for (int i = 0; i < em_row_count; ++i) {
        em_file_row& f = r.files[i];
        if (i == em_row_bsize || !f.open || f.ended) continue;
        f.ended = 1;
        bool failed = false;
        if (i == em_row_object || i == em_row_assembly) {
            if (r.product.is_open() && !r.product_complete) r.product.abort();
            f.fp = nullptr;
        } else if (f.fp) {
            failed = em_close_stream(i, f.fp) != 0;
            f.fp = nullptr;
        }
        if (failed) {
            cm_error(nullptr, 0, 3301);
            if (status <= cm_status_error) status = cm_status_fatal;
            if (r.extra & trace_stop) std::printf("\tA_FINF[%d]....CLOSE ERROR\n", i);
        }
    }
    return status;
}

// Drops what is not finished: the product under its temporary name and the
// scratch files.
void drop_outputs(em_run& r) {
    r.product.abort();
    cm_close_internal();
}

}  // namespace

void em_fatal(em_run& r, int number) {
    int level = number / 1000;
    r.last_class = level;
    em_file_row& listing = r.files[em_row_listing];
    if (listing.open && !listing.ended && level >= cm_level_error && r.ctl) {
        // The library's error listing follows the pass's own text.
        if (r.ctl->LEN != 0) em_listing_finish_page(r);
        em_close(r, em_row_listing);
    }
    const char* file = number == 1303 && !r.short_name.empty() ? r.short_name.c_str() : nullptr;
    cm_error(file, 0, number);
    if (number >= 3000 && number <= 3999) em_stop(r, cm_status_fatal);
    if (number >= 4000 && number <= 4999) em_stop(r, cm_status_internal);
}

void em_stop(em_run& r, int status) {
    if (r.extra & trace_stop) trace_file_table(r, status);
    if (r.stop_entered) {
        // Entered again from within its own work: what is unfinished is
        // dropped and the process ends at once.
        drop_outputs(r);
        std::fflush(stdout);
        host::program_exit(cm_exit_code(status));
    }
    status = close_rows(r, status);
    r.stop_entered = true;
    if (r.ctl && r.ctl->LIS == 1) {
        if (status != cm_status_normal) cm_error_listing(cm_pass_emit, r.ctl);
        if (status <= cm_status_warning) em_info_listings(r);
    }
    if (cm_close_internal() != 0 && status < cm_status_fatal) status = cm_status_fatal;
    // The product is committed last, and only by a run that succeeded and
    // that no interrupt reached, also while the listings were written.
    host::test_point("commit-qzemit");
    em_poll_interrupt(r);
    // A pass whose messages could not be written ends as a fatal one.
    if (status <= cm_status_warning && host::standard_output_lost()) status = cm_status_fatal;
    if (r.product_complete && status <= cm_status_warning) {
        if (!r.product.commit()) {
            cm_error(nullptr, 0, 3301);
            status = cm_status_fatal;
        }
    } else {
        r.product.abort();
    }
    host::unregister_scratch(r.product.temp_name());
    std::fflush(stdout);
    host::program_exit(cm_exit_code(status));
}

void em_poll_interrupt(em_run& r) {
    if (cm_signal() == 0) return;
    r.product.abort();
    cm_interrupt_exit();
}

int em_main(int argc, char** argv) {
    em_reset_state();
    g_run = std::make_unique<em_run>();
    em_run& r = *g_run;
    em_active = &r;
    r.spare_blocks = std::move(g_kept.blocks);
    r.label_record = std::move(g_kept.label_record);
    r.branch_place = std::move(g_kept.branch_place);

    // 1. Start-up: command line, control file, common section.
    r.ctl = cm_start(cm_pass_emit, argc, argv, &r.extra);
    if (!r.ctl) em_fatal(r, 4670);
    // 2. Signals.
    cm_set_signals((r.extra & leave_signals) ? 1 : 0);
    em_poll_interrupt(r);
    // 3. Set-up: the label and function table.
    em_setup(r);
    em_poll_interrupt(r);
    // 4-5. Branch-size selection; its working lists go with it.
    em_branch_optimise(r);
    em_poll_interrupt(r);
    // 6. Output.
    em_output(r);
    // 7. The pass ends with the status its messages give.
    em_stop(r, r.last_class == cm_level_warning ? cm_status_warning : cm_status_normal);
}

void em_reset_state() {
    if (g_run) {
        em_run& r = *g_run;
        // What the end of the process does to a run that stopped part-way:
        // its own streams closed, the unfinished product dropped. The
        // sections of the input are the library's readers, closed below.
        for (int row : {em_row_listing, em_row_prg, em_row_prf}) {
            em_file_row& f = r.files[row];
            if (f.fp) std::fclose(f.fp);
            f.fp = nullptr;
        }
        r.product.abort();
        host::unregister_scratch(r.product.temp_name());
        keep_storage(r);
    }
    cm_reset_library();
    g_run.reset();
    em_active = nullptr;
}

}  // namespace emit

[[noreturn]] void C_STOP(int status) {
    if (emit::em_active) emit::em_stop(*emit::em_active, status);
    cm_close_internal();
    std::fflush(stdout);
    host::program_exit(cm_exit_code(status));
}
