// Ending the program from deep inside a reader. Normally program_exit is
// std::exit. A test or fuzzing harness that runs a program's entry point
// many times in one process arms an ExitTrap around each call; while it is
// armed, program_exit unwinds back to the harness with a ProgramExit that
// carries the exit code (destructors run, so temporary outputs are removed
// as on a real exit).
#pragma once

namespace host {

struct ProgramExit {
    int code;
};

[[noreturn]] void program_exit(int code);

// The exit code that takes the place of a lower one when the program's
// messages could not all be written to standard output (a full device):
// a run whose report was lost never ends as a success. Until a program
// sets it, exit codes are left alone. program_exit applies it; a program
// that ends by returning from main passes its result through
// exit_code_checked.
void set_lost_output_exit(int code);
int exit_code_checked(int code);
// Flushes standard output; true when some of it could not be written.
bool standard_output_lost();

// True while an ExitTrap is armed in this thread.
bool exit_trapped();

class ExitTrap {
public:
    ExitTrap();
    ~ExitTrap();
    ExitTrap(const ExitTrap&) = delete;
    ExitTrap& operator=(const ExitTrap&) = delete;

private:
    bool outer_;
};

} // namespace host
