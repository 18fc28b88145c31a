// Pass exit and interrupts. A pass ends through its own C_STOP, or, after
// an interrupt it has polled, through cm_interrupt_exit without finishing
// its outputs (the driver deletes them).
#include "common/internal.h"

#include "host/host.h"
#include "host/program_exit.h"

#include <cstdlib>

void cm_set_signals(int mode) {
    if (mode == 1) return;
    host::install_interrupt_handlers();
    host::install_fault_handlers(15);
}

int cm_signal() { return host::interrupt_signal(); }

[[noreturn]] void cm_interrupt_exit() {
    int sig = cm_signal();
    cm_close_internal();
    std::fflush(stdout);
    host::program_exit(host::is_interrupt_signal(sig) ? 13 : 15);
}

// Programs that link the library without being a pass (the driver, tools)
// never stop through it; this default only keeps them linkable. Every
// pass defines its own C_STOP, which takes the place of this one.
[[noreturn]] __attribute__((weak)) void C_STOP(int status) {
    cm_close_internal();
    std::fflush(stdout);
    host::program_exit(cm_exit_code(status));
}
