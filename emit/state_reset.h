// Returning the output pass to its state at program start, so that one
// process can run em_main more than once (the fuzzing harness).
#pragma once

namespace emit {

// What the end of the process would do after a run that stopped part-way:
// the pass's own streams closed, an unfinished product dropped, the
// library's scratch files and section readers closed, the run record
// freed but for its largest tables, which are cleared and kept for the
// next em_main. em_main calls it first.
void em_reset_state();

}  // namespace emit
