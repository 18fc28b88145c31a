// The flash writer's dialogs on FLTK: the main dialog "QZFLASH-1 Write" and
// the About box. The write sequence sees the main dialog only through
// qzflash::DialogView.
#pragma once

#include "flashwriter/flash.h"

namespace qzflash {

// Builds the main dialog, fills it from the command line, runs it until EXIT
// or close, and returns the program's exit status.
int run_main_dialog(const StartOptions& start);

} // namespace qzflash
