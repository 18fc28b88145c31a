// Arbitrary bytes as the optimizer's file q.ILM of a qzgen run, behind a
// control file of fixture G's values (temporary base q); the input's length chooses the
// optimisation switch (the allocation section is read only with OPT 1) and
// the CPU code. All runs share this process: the pass returns to its
// start-up state before and after each (cg_reset_state), and its exits
// come back to the harness.
#include "codegen/core/gen.h"
#include "common/common.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qzfuzz::enter_work_dir();
    qzfuzz::write_file("q.ILM", data, size);
    qzfuzz::run_trapped([size] {
        cm_extra extra;
        cm_cominf c;
        c.FRM = 1; c.COD = 1; c.OBJ = 1; c.CPU = 1; c.WID = 132; c.LEN = 60; c.MAC = 1; c.SYM = 1;
        c.RGEX = 1;
        c.OPT = static_cast<std::int16_t>(size % 2);
        if (size % 3 == 1) c.CPU = 5;
        if (size % 5 == 2) c.DEB = 1;
        cm_control_text text;
        text.source = "t.c";
        text.output = "t.obj";
        text.listing = "t.lst";
        text.temp_base = "q";
        if (cm_write_control_file("q.ilc", extra, c, text) != 0) return 0;
        char program[] = "qzgen", v[] = "-v", version[] = "BS1.0E", control[] = "q.ilc";
        char* argv[] = {program, v, version, control, nullptr};
        return cg_main(4, argv);
    }, cg_reset_state);   // what the end of the process would finish
    qzfuzz::clear_work_dir();
    return 0;
}
