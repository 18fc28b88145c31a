// A pseudo-code file (q.ILG, or q.ILP with optimisation) into a qzemit run,
// with the other files its control block makes it read (the debug files,
// the embedded assembly text, the listing positions), behind a control
// file of the row the first byte chooses (fuzz/targets/pass_inputs.h):
// object modules and assembly sources for CPU codes 0 to 7, debug
// information, object listings, the character codes. All runs share this
// process: the pass returns to its start-up state before and after each
// (em_reset_state), and its exits come back to the harness.
#include "common/common.h"
#include "emit/emit.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/targets/pass_inputs.h"
#include "emit/state_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qzfuzz::PassRow& row = qzfuzz::pass_rows[data[0] % qzfuzz::pass_row_count];
    std::vector<std::string> extras = qzfuzz::pass_extra_files(row, qzfuzz::PassKind::emit);
    std::vector<std::string> files = qzfuzz::pass_files(data + 1, size - 1, 1 + extras.size());
    qzfuzz::enter_work_dir();
    qzfuzz::write_file(qzfuzz::pass_input_name(row, qzfuzz::PassKind::emit), files[0]);
    for (std::size_t i = 0; i < extras.size(); ++i) qzfuzz::write_file("q" + extras[i], files[i + 1]);
    qzfuzz::run_trapped([&] {
        cm_extra extra;
        cm_cominf c;
        cm_control_text text;
        qzfuzz::pass_control(row, qzfuzz::PassKind::emit, extra, c, text);
        if (cm_write_control_file("q.ilc", extra, c, text) != 0) return 0;
        char program[] = "qzemit", v[] = "-v", version[] = "BS1.0E", control[] = "q.ilc";
        char* argv[] = {program, v, version, control, nullptr};
        return emit::em_main(4, argv);
    }, emit::em_reset_state);   // what the end of the process would finish
    qzfuzz::clear_work_dir();
    return 0;
}
