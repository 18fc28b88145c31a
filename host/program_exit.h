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
