// The common library's program-start state, restored between runs of a pass
// in one process (see library_reset.h).
#include "common/library_reset.h"

#include "common/internal.h"

#include "host/host.h"

void cm_reset_library() {
    cm_drop_product();
    cm_close_internal();
    cm_detail::close_section_readers();
    cm_node_pool_free();
    cm_detail::reset_node_overflow();
    cm_detail::reset_message_state();
    cm_set_control(nullptr);
    cm_detail::reset_control();
    host::clear_interrupt();
}
