// A pseudo-code file (q.ILG, or q.ILP with optimisation) into a qzemit run,
// with the other files its control block makes it read (the debug files,
// the embedded assembly text, the listing positions), behind a control
// file of the row the first byte chooses (fuzz/targets/pass_inputs.h):
// object modules and assembly sources for CPU codes 0 to 7, debug
// information, object listings, the character codes. All runs share this
// process: the pass returns to its start-up state before and after each
// (em_reset_state), and its exits come back to the harness.
#include "emit/emit.h"
#include "emit/state_reset.h"
#include "fuzz/targets/pass_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qzfuzz::run_pass(data, size, qzfuzz::PassKind::emit, emit::em_main, emit::em_reset_state);
    return 0;
}
