// Arbitrary bytes as the tree file t.ILF of a qzopt run behind a valid
// control file, varied by the input's length (so an input always runs the
// same way): optimisation on and off, volatile globals, the copy-all and
// no-simplification option bits, information messages and the listing
// each get their share; one optimised road unrolls loops with common
// subexpressions kept in place (temporaries turned off through the hook),
// the others run with temporaries as by default. All runs share this
// process: the pass returns to its start-up state before and after each
// (op_reset_state), and its exits come back to the harness.
#include "common/common.h"
#include "fuzz/support/fuzz_support.h"
#include "optimizer/optimizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qzfuzz::enter_work_dir();
    qzfuzz::write_file("t.ILF", data, size);
    qzfuzz::run_trapped([size] {
        cm_extra extra;
        cm_cominf c;
        c.COD = 1; c.OBJ = 1; c.OPT = 1; c.CPU = 3; c.MOD = 2; c.WID = 132; c.LEN = 60; c.MAC = 1; c.SYM = 1;
        c.RGEX = 1;
        switch (size % 4) {
        case 1:   // no optimisation: every function copied
            c.OPT = 0; c.CPU = 1; c.MOD = 0; c.MSG = 1;
            break;
        case 2:   // volatile globals, messages and the listing
            c.VOL = 1; c.MSG = 1; c.LIS = 1; c.CPU = 7;
            extra.M = 0x00080000;
            break;
        case 3:   // every function copied whole
            extra.M = 0x80080000;
            break;
        default:   // loops unrolled, no temporaries
            c.SPD = 0x04;
            break;
        }
        cm_control_text text;
        text.source = "t.c";
        text.listing = c.LIS ? "t.lst" : "";
        text.output = "t.obj";
        text.temp_base = "t";
        if (cm_write_control_file("t.ilc", extra, c, text) != 0) return 0;
        char program[] = "qzopt", v[] = "-v", version[] = "BS1.0E", control[] = "t.ilc";
        char* argv[] = {program, v, version, control, nullptr};
        if (size % 4 != 0) return opt::op_main(4, argv);
        return opt::op_main_hooked(4, argv, [](opt::op_run& run) { run.temporaries = false; });
    }, opt::op_reset_state);   // what the end of the process would finish
    qzfuzz::clear_work_dir();
    return 0;
}
