// Arbitrary bytes as the C source t.c of a qzfront run, with a control file
// of fixture F's values, varied by the input's length (so an input always
// runs the same way): CPU codes, memory models, assembler-source output,
// nested comments, the double-byte rules and the listing modes each get
// their share. All runs share this process: the pass returns to its
// start-up state before and after each (fe_reset_state), and its exits come
// back to the harness.
#include "common/common.h"
#include "front/il.h"
#include "front/state_reset.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No device or kernel files through #include (a read of /dev/zero would
    // never end).
    if (qzfuzz::names_system_path(data, size)) return -1;
    qzfuzz::enter_work_dir();
    qzfuzz::write_file("t.c", data, size);
    qzfuzz::run_trapped([size] {
        // The run's current directory is the work directory: the control
        // file goes there.
        cm_extra extra;
        cm_cominf c;
        c.COD = 1; c.OBJ = 1; c.DEB = 1; c.OPT = 1; c.SPD = 0x10; c.CPU = 3; c.WID = 132; c.LEN = 60;
        c.ENM = 1; c.MSG = 1; c.MAC = 1; c.SYM = 1; c.RGEX = 1; c.LIS = 1; c.SHO = 0x11;
        switch (size % 4) {
        case 1:   // assembler-source output, nested comments, no listing
            c.CPU = 1; c.COD = 2; c.DEB = 0; c.LIS = 0; c.CMT = 1; c.MSG = 0;
            break;
        case 2:   // large model, EUC double-byte text, narrow short pages
            c.CPU = 5; c.MOD = 2; c.ENV = 1; c.SHO = 0x01; c.WID = 80; c.LEN = 20;
            break;
        case 3:   // Shift-JIS text, object listing records, indirect and short-address lists
            c.CPU = 7; c.ENV = 2; c.SHO = 0x03; c.IND = 1; c.AB8 = 1; c.AB16 = 1; c.DEB = 0;
            break;
        default:
            break;
        }
        cm_control_text text;
        text.source = "t.c";
        text.listing = "t.lst";
        text.output = "t.obj";
        text.temp_base = "qz";
        if (cm_write_control_file("qz.ilc", extra, c, text) != 0) return 0;
        char program[] = "qzfront", v[] = "-v", version[] = "BS1.0E", control[] = "qz.ilc";
        char* argv[] = {program, v, version, control, nullptr};
        return front::fe_main(4, argv);
    }, front::fe_reset_state);   // what the end of the process would finish
    qzfuzz::clear_work_dir();
    return 0;
}
