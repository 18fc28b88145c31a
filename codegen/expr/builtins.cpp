// Intrinsic functions: calls of "_builtin_" functions become the
// instructions they stand for.
#include "codegen/expr/expr.h"

// Not part of this build yet: every call goes the ordinary way.
bool gen_builtin(cg_run&, cg_node*) { return false; }
