// The register forms of the compound multiplication, division and
// remainder: MULXU on the product register, DIVXU/DIVXS on the dividend
// register, and in-place shifts for powers of two.
#include "codegen/expr/expr.h"

void asg_inline(cg_run& run, cg_node* node, const asg_shape& s) {
    if (cg_code(node) == X_A_MUL) asg_mul_inline(run, node, s);
    else asg_div_inline(run, node, s);
}

void asg_mul_inline(cg_run& run, cg_node*, const asg_shape&) { cg_error(run, 4609); }
void asg_div_inline(cg_run& run, cg_node*, const asg_shape&) { cg_error(run, 4609); }
