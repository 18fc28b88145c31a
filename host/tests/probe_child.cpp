// A small child program for the process tests:
//   probe_child exit N        exits with N
//   probe_child sigint        kills itself with SIGINT
//   probe_child segv          kills itself with SIGSEGV
//   probe_child disposition   exits 0 if SIGINT is at its default, 1 if ignored
//   probe_child fault FILE    registers FILE as scratch, installs the fault
//                             handlers and raises SIGSEGV
#include "host/host.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (!std::strcmp(argv[1], "exit") && argc > 2) return std::atoi(argv[2]);
    if (!std::strcmp(argv[1], "sigint")) { std::signal(SIGINT, SIG_DFL); std::raise(SIGINT); }
    if (!std::strcmp(argv[1], "segv")) { std::signal(SIGSEGV, SIG_DFL); std::raise(SIGSEGV); }
    if (!std::strcmp(argv[1], "disposition")) {
        struct sigaction sa;
        sigaction(SIGINT, nullptr, &sa);
        return sa.sa_handler == SIG_DFL ? 0 : 1;
    }
    if (!std::strcmp(argv[1], "fault") && argc > 2) {
        host::register_scratch(argv[2]);
        host::install_fault_handlers(15);
        std::raise(SIGSEGV);
        return 3;
    }
    return 2;
}
