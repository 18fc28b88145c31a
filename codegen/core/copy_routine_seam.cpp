// The block copy, block move and double move that the argument pushes and
// the assignment move try before their run-time routines. They belong to
// the expression code selection, which installs them; until it does (a
// test that links the core alone) they decline, so that the run-time
// routine path is taken.
#include "codegen/core/gen.h"

namespace {
cg_copy_routines installed;
}

void copy_routines_install(const cg_copy_routines& routines) { installed = routines; }

int blk_copy(cg_run& run, int mode, cg_node* source, std::uint32_t size, int flag) {
    return installed.copy ? installed.copy(run, mode, source, size, flag) : 0;
}

int blk_move(cg_run& run, cg_node* source, cg_node* dest, std::uint32_t count, cg_node* count_node, int flag) {
    return installed.move ? installed.move(run, source, dest, count, count_node, flag) : 0;
}

int move_double(cg_run& run, cg_node* source, int flag) {
    return installed.move_double ? installed.move_double(run, source, flag) : 0;
}
