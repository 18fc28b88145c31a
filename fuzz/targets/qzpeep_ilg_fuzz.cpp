// The code generator's pseudo-code file q.ILG into a qzpeep run, behind a
// control file of the row the first byte chooses (fuzz/targets/
// pass_inputs.h): CPU codes 0 to 7, with and without debug information and
// listings. All runs share this process: the pass returns to its start-up
// state before and after each (pi_reset_state), and its exits come back to
// the harness.
#include "common/common.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/targets/pass_inputs.h"
#include "improver/state_reset.h"
#include "improver/improver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qzfuzz::PassRow& row = qzfuzz::pass_rows[data[0] % qzfuzz::pass_row_count];
    std::vector<std::string> files = qzfuzz::pass_files(data + 1, size - 1, 1);
    qzfuzz::enter_work_dir();
    qzfuzz::write_file(qzfuzz::pass_input_name(row, qzfuzz::PassKind::peep), files[0]);
    qzfuzz::run_trapped([&] {
        cm_extra extra;
        cm_cominf c;
        cm_control_text text;
        qzfuzz::pass_control(row, qzfuzz::PassKind::peep, extra, c, text);
        if (cm_write_control_file("q.ilc", extra, c, text) != 0) return 0;
        char program[] = "qzpeep", v[] = "-v", version[] = "BS1.0E", control[] = "q.ilc";
        char* argv[] = {program, v, version, control, nullptr};
        return improver::pi_main(4, argv);
    }, improver::pi_reset_state);   // what the end of the process would finish
    qzfuzz::clear_work_dir();
    return 0;
}
