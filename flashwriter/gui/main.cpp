// qzflash: writes a record file into the target's flash memory. Usage:
// qzflash [file [port]]; with both the write starts by itself.
#include "flashwriter/gui/fltk_dialog.h"

int main(int argc, char** argv) {
    return qzflash::run_main_dialog(qzflash::parse_command_line(argc, argv));
}
