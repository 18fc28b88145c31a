// qzgen: the code generator pass.
#include "codegen/core/gen.h"
#include "codegen/expr/expr.h"

// The pass ends through exit() with its tables still allocated, by design;
// leak reports at that point say nothing.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    expr_install();
    return cg_main(argc, argv);
}
