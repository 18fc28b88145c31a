// The assembler's return to its start-up state. A run that ends early (a
// fatal message, an interrupt, ABORT) leaves source and include files open,
// outputs unfinished and the tables full; the end of the process would
// close and remove them. One process that runs as_main again (tests,
// fuzzing) needs the same before each run, so that every run behaves as
// the first one of a fresh process.
#include "assembler/core/state_reset.h"

#include "assembler/core/asm.h"
#include "assembler/core/cpu.h"
#include "assembler/core/isa.h"
#include "assembler/core/listing.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

#include <cstdio>
#include <cstring>

void as_reset_state()
{
    // Files and outputs first: the source of pass 2 and the include files
    // (each closed and forgotten by as_list_source_reset), the source of
    // pass 1, the listing (its temporary removed) and the debug scratch.
    // The object module is only written at the end, from memory.
    as_list_source_reset();
    if (g_src.file) std::fclose(g_src.file);
    g_src = SourceState{};
    g_inc = IncludeStack{};
    as_list_clear_state();
    as_debug_reset();

    // Options, run state and tables.
    g_opt = AsOptions{};
    g_run = AsRun{};
    as_cpu_reset();
    g_cls = ClassifyState{};
    std::memset(g_line, 0, sizeof g_line);
    g_scan = g_line;
    g_scanner = ScannerState{};
    g_dir_buf.clear();
    g_dir_size = 0;
    g_marks = LineState{};
    g_line_pending = false;
    as_expr_reset();
    as_kept_parses_reset();
    as_kept_encodings_reset();
    as_expansion_open_depth = 0;
    as_symbols_reset();
    as_sections_reset();
    as_sdi_reset();
    as_position_tree_reset();
    as_stmt_store_reset();
    as_obj_reset();

    // The preprocessor: its frames, variables, macros and hooks.
    pp_frames_reset();
    g_pp_hooks = PpFrameHooks{};
    qzpp::PpState& pp = qzpp::pp_state();
    pp.frames.clear();
    pp = qzpp::PpState();
}
