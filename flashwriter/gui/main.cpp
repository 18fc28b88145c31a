// qzflash: writes a record file into the target's flash memory. Usage:
// qzflash [file [port]]; with both the write starts by itself.
#include "flashwriter/gui/fltk_dialog.h"

// In builds with the leak checker: the font library keeps its caches to the
// end of the process; those are not leaks of this program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    return qzflash::run_main_dialog(qzflash::parse_command_line(argc, argv));
}
