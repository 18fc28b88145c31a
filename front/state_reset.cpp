// The front end's program-start state, restored between runs of the pass in
// one process (see state_reset.h).
#include "front/state_reset.h"

#include "common/library_reset.h"

namespace front {

void fe_reset_state() {
    // Files first, while the records that name them still stand: scratch
    // files (the library's), then the outputs, the listing and the sources.
    cm_reset_library();
    fe_reset_main_road();
    fe_reset_source_listing();
    fe_reset_tree_writer();
    // Then every table and variable.
    fe_reset_debug_info();
    fe_reset_initialisers();
    fe_reset_inline_capture();
    fe_reset_pragma();
    fe_reset_report();
}

} // namespace front
