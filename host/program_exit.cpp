/*
 * Ends the process or, in a thread with an armed trap, throws ProgramExit instead, once the exit
 * code has been checked against lost standard output.
 */
#include "host/program_exit.h"

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {
thread_local bool g_trapped = false;
int g_lost_output_exit = 0;
} // namespace

void set_lost_output_exit(int code) { g_lost_output_exit = code; }

bool standard_output_lost() { return std::fflush(stdout) != 0 || std::ferror(stdout); }

int exit_code_checked(int code) {
    if (g_lost_output_exit == 0 || code >= g_lost_output_exit) return code;
    return standard_output_lost() ? g_lost_output_exit : code;
}

void program_exit(int code) {
    code = exit_code_checked(code);
    if (g_trapped) throw ProgramExit{code};
    std::exit(code);
}

bool exit_trapped() { return g_trapped; }

// The earlier flag is kept, so that the end of a nested trap leaves the outer one armed.
ExitTrap::ExitTrap() : outer_(g_trapped) { g_trapped = true; }

ExitTrap::~ExitTrap() { g_trapped = outer_; }

} // namespace host
