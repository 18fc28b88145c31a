// The expression handlers' block copy, block move and double move, which
// the argument pushes and the assignment move try before their run-time
// routines. Until the handlers provide them they decline, so that the
// run-time routine path is taken.
#include "codegen/core/gen.h"

int blk_copy(cg_run&, int, cg_node*, std::uint32_t, int) { return 0; }
int blk_move(cg_run&, cg_node*, code_info*, std::uint32_t) { return 0; }
int move_double(cg_run&, cg_node*, code_info*) { return 0; }
