// Arithmetic with overflow detection and decimal strings.
#include "codegen/expr/builtins.h"

// Not part of this build yet: the pass ends with an internal error rather
// than leaving the call without code.
int builtin_ovf(cg_run& run, bi_call&) {
    cg_error(run, 4609);
    return 0;
}
int builtin_decimal(cg_run& run, bi_call&) {
    cg_error(run, 4609);
    return 0;
}
