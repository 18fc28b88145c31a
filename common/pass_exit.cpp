// Pass exit and interrupts. A pass ends through its own C_STOP, or, after
// an interrupt it has polled, through cm_interrupt_exit without finishing
// its outputs: its product's temporary and its scratch files are removed.
#include "common/internal.h"

#include "host/host.h"
#include "host/program_exit.h"

#include <cstdlib>

namespace {

// The test point each pass passes once its handlers are in place. The front
// end installs them before it reads the control file, so a pass without a
// control block yet is the front end.
const char* signals_point() {
    switch (cm_ctl ? cm_ctl->pass_id : cm_pass_front) {
    case cm_pass_front: return "signals-qzfront";
    case cm_pass_opt: return "signals-qzopt";
    case cm_pass_gen: return "signals-qzgen";
    case cm_pass_peep: return "signals-qzpeep";
    case cm_pass_emit: return "signals-qzemit";
    default: return "signals";
    }
}

} // namespace

void cm_set_signals(int mode) {
    if (mode == 1) return;
    host::install_interrupt_handlers();
    host::install_fault_handlers(15);
    host::test_point(signals_point());
}

int cm_signal() { return host::interrupt_signal(); }

[[noreturn]] void cm_interrupt_exit() {
    int sig = cm_signal();
    cm_drop_product();
    cm_close_internal();
    std::fflush(stdout);
    host::program_exit(host::is_interrupt_signal(sig) ? 13 : 15);
}

// Programs that link the library without being a pass (the driver, tools)
// never stop through it; this default only keeps them linkable. Every
// pass defines its own C_STOP, which takes the place of this one.
[[noreturn]] __attribute__((weak)) void C_STOP(int status) {
    if (cm_close_internal() != 0 && status < cm_status_fatal) status = cm_status_fatal;
    status = cm_end_product(status);
    std::fflush(stdout);
    host::program_exit(cm_exit_code(status));
}
