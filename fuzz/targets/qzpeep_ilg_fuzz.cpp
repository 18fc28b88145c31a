// The code generator's pseudo-code file q.ILG into a qzpeep run, behind a
// control file of the row the first byte chooses (fuzz/targets/
// pass_inputs.h): CPU codes 0 to 7, with and without debug information and
// listings. All runs share this process: the pass returns to its start-up
// state before and after each (pi_reset_state), and its exits come back to
// the harness.
#include "fuzz/targets/pass_inputs.h"
#include "improver/improver.h"
#include "improver/state_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qzfuzz::run_pass(data, size, qzfuzz::PassKind::peep, improver::pi_main, improver::pi_reset_state);
    return 0;
}
