// Returning the improver to its state at program start, so that one process
// can run pi_main more than once (the fuzzing harness).
#pragma once

namespace improver {

// What the end of the process would do after a run that stopped part-way:
// the output stream closed, the library's scratch files and section
// readers closed, the run record freed. pi_main calls it first.
void pi_reset_state();

}  // namespace improver
