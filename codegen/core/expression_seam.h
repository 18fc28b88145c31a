// The seam between the code generator core and the expression code
// selection: sel_code, the frame around the selection of one expression
// tree, and the selector it runs. Until the operator handlers exist a test
// may install a selector of its own.
#pragma once

#include "codegen/core/gen.h"

// Selects code for one expression tree (a statement expression, a loop or
// `if` condition, a RETURN value, a switch expression): raises the
// function's expression number, then runs the selector with the labels to
// branch to when the tree is true and when it is false (0 = fall through).
// With pass word bit 0x0008 it only prints "sel_code call : dummy for
// debugging".
void sel_code(cg_run& run, cg_node* root, std::uint16_t true_label, std::uint16_t false_label);

using cg_selector = void (*)(cg_run& run, cg_node* root, std::uint16_t true_label, std::uint16_t false_label);
// Installs the selector sel_code runs (null: none); result the previous one.
cg_selector sel_code_install(cg_selector selector);

// Clears the per-function state of the record builder and the expression
// numbering at the start of a function.
void begin_function(cg_run& run);
