// Function calls and their arguments.
#include "codegen/expr/expr.h"

// CALL: intrinsics have their own code; ordinary calls are not part of
// this build yet and end the pass with an internal error.
void gen_call(cg_run& run, cg_node* node) {
    if (gen_builtin(run, node)) return;
    cg_error(run, 4609);
}

// ARG: reached only through gen_call.
void gen_arg(cg_run& run, cg_node*) { cg_error(run, 4609); }
