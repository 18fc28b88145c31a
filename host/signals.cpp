// Signal classes. Interrupt-class handlers only record the signal; the
// fault-class handler removes the registered scratch files and ends the
// process at once, never returning into the faulting code.
#include "host.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

constexpr int kMaxScratch = 16;
constexpr int kMaxName = 4096;

volatile std::sig_atomic_t g_interrupt = 0;
int g_fault_exit = 15;
// Fixed arrays, so that the fault handler can read the names without allocating memory or touching
// a string object.
char g_scratch[kMaxScratch][kMaxName];
volatile std::sig_atomic_t g_scratch_used[kMaxScratch];

constexpr int kFaultSignals[] = {SIGILL, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

extern "C" void on_interrupt(int sig) { g_interrupt = sig; }

// Only unlink and _exit are called, both allowed in a signal handler; _exit runs no exit handlers
// and flushes no streams.
extern "C" void on_fault(int) {
    for (int i = 0; i < kMaxScratch; ++i)
        if (g_scratch_used[i]) ::unlink(g_scratch[i]);
    ::_exit(g_fault_exit);
}

// sa_flags stays 0, without SA_RESTART, so a blocking call interrupted by a handler returns EINTR.
void install(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// With SIGXFSZ ignored, a write beyond the file size limit fails with an error the writer can
// report, instead of killing the process.
void ignore_file_size_signal() { install(SIGXFSZ, SIG_IGN); }

} // namespace

void install_interrupt_handlers() {
    for (int sig : interrupt_signals) install(sig, on_interrupt);
    ignore_file_size_signal();
}

bool is_interrupt_signal(int sig) {
    for (int s : interrupt_signals)
        if (s == sig) return true;
    return false;
}

void install_fault_handlers(int fault_exit_code) {
    g_fault_exit = fault_exit_code;
    for (int sig : kFaultSignals) install(sig, on_fault);
    ignore_file_size_signal();
}

int interrupt_signal() { return g_interrupt; }
void clear_interrupt() { g_interrupt = 0; }

bool register_scratch(std::string_view name) {
    std::string path = normalise(name);
    // The terminator needs a place too: a path of 4095 bytes fits, one of 4096 is refused.
    if (path.size() >= static_cast<std::size_t>(kMaxName)) return false;
    for (int i = 0; i < kMaxScratch; ++i) {
        if (!g_scratch_used[i]) {
            std::memcpy(g_scratch[i], path.c_str(), path.size() + 1);
            // Set after the name is copied, so that a fault during the copy does not unlink a
            // half-written name.
            g_scratch_used[i] = 1;
            return true;
        }
    }
    return false;
}

void unregister_scratch(std::string_view name) {
    std::string path = normalise(name);
    for (int i = 0; i < kMaxScratch; ++i)
        if (g_scratch_used[i] && path == g_scratch[i]) g_scratch_used[i] = 0;
}

void remove_scratch_files() {
    for (int i = 0; i < kMaxScratch; ++i) {
        if (g_scratch_used[i]) {
            ::unlink(g_scratch[i]);
            // The slot is freed, so a later call does not delete a new file of the same name.
            g_scratch_used[i] = 0;
        }
    }
}

} // namespace host
