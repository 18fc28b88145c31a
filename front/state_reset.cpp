// The front end's program-start state, restored between runs of the pass in
// one process (see state_reset.h).
#include "front/state_reset.h"

#include "common/library_reset.h"

namespace front {

void fe_reset_state() {
    // The library's files (scratch files, the product), then the listing.
    cm_reset_library();
    fe_reset_main_road();
    fe_reset_report();
}

} // namespace front
