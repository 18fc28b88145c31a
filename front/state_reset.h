// Returning the front end to its program-start state, so that one process
// can run fe_main many times (the fuzzing harness, in-process tests) and
// each run behaves as in a fresh process.
#pragma once

namespace front {

// Does what the end of the process does to the files a run left open (the
// outputs and the listing are closed as they stand, the source and include
// files closed; scratch files are closed and removed as every pass exit
// does), then returns every variable of the front end and of the common
// library to its start-up value and frees the run's pools, tables and type
// blocks. fe_main calls it first; a harness calls it after each run too, in
// the run's working directory.
void fe_reset_state();

// The parts, each defined beside the state it resets.
void fe_reset_debug_info();
void fe_reset_initialisers();
void fe_reset_inline_capture();
void fe_reset_main_road();       // closes the listing and the outputs still open
void fe_reset_pragma();
void fe_reset_report();
void fe_reset_source_listing();
void fe_reset_tree_writer();     // forgets the streams (their files are closed by then)

} // namespace front
