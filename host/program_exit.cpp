#include "host/program_exit.h"

#include <cstdlib>

namespace host {

namespace {
thread_local bool g_trapped = false;
} // namespace

void program_exit(int code) {
    if (g_trapped) throw ProgramExit{code};
    std::exit(code);
}

bool exit_trapped() { return g_trapped; }

ExitTrap::ExitTrap() : outer_(g_trapped) { g_trapped = true; }

ExitTrap::~ExitTrap() { g_trapped = outer_; }

} // namespace host
