// The return of the linkage editor to its state at program start. A run
// that ends early (a fatal message, an abort) leaves files open, outputs
// unfinished and the tables full; the end of the process would close and
// remove them. When one process runs lk_main more than once (the tests, the
// fuzzing harness), this does the same before the next run, so that every
// run behaves as the first one of a fresh process.
#include "linker/link_pass.h"
#include "linker/linker.h"
#include "linker/session.h"

#include <cstdio>
#include <cstring>

void lk_reset_session() {
    // Files first: an input a fatal message interrupted, the subcommand
    // file, and the unfinished list, log and load module (their temporaries
    // are removed, as at the end of the process).
    if (lk_input_stream) std::fclose(lk_input_stream);
    lk_input_stream = nullptr;
    lk_record_end = 0;
    lk_record_offset = 0;
    lk_output_stream = nullptr;
    lk_output_file_name.clear();
    lk_reset_session_io();
    lk_abandon_load_module();
    lk_forget_input_source();

    // What the session keeps from link to link.
    lk_error_flag = 0;
    lk_command_line_done = false;
    lk_log_requested = false;
    lk_log_name.clear();
    std::memset(lk_time_stamp_text, 0, sizeof lk_time_stamp_text);
    lk_state = LkLinkState{};
    lk_reset_list_pages();

    // The tables, options and per-link flags.
    lk_reset_state();
}
