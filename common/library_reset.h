// Returning the common library to its program-start state, for a harness
// that runs a pass's entry point many times in one process.
#pragma once

// Does what the end of the process does to the library's files and then
// forgets everything a run left: scratch files still open are closed and
// removed (as every pass exit does), section readers closed, the node pool
// freed, the reporter's internal-error counts and the pass control pointer
// cleared, a recorded interrupt forgotten. The control block that cm_start
// filled is emptied and what its strings and lists held is freed, so that
// a run gives back all it took (a leak check between runs counts on it);
// cm_ctl no longer points at it.
void cm_reset_library();
