// Returning the front end to its program-start state, so that one process
// can run fe_main many times (the fuzzing harness, in-process tests) and
// each run behaves as in a fresh process.
#pragma once

namespace front {

// Does what the end of the process does to the files a run left open that
// outlive its record (the library's scratch files are closed and removed as
// every pass exit does, its product and an unfinished listing dropped), then
// returns the common library's state and the front end's few variables of
// static storage to their start-up values. The run's own state (sources,
// outputs, tables, type blocks) is its record, FeRun, freed when fe_main
// ends or a stop unwinds out of it. fe_main calls this first; a harness
// calls it after each run too, in the run's working directory.
void fe_reset_state();

// The parts, each defined beside the state it resets. The rest of a run's
// state is its record, FeRun, which the run's end frees.
void fe_reset_main_road();       // drops a listing a stop left unfinished
void fe_reset_report();          // clears the tests' hooks

} // namespace front
