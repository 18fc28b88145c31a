// One-bit fields in the carry flag: expressions made only of one-bit
// fields and the bitwise operators, and their assignment, are done with
// the bit-load, bit-logic and bit-store instructions instead of masks.
#include "codegen/expr/expr.h"

void bf_bitop_bit(cg_run& run, cg_node*) { cg_error(run, 4609); }
void bf_assign_bit(cg_run& run, cg_node*) { cg_error(run, 4609); }
void bf_bit_op(cg_run& run, std::uint8_t, cg_node*, int) { cg_error(run, 4609); }
void bf_bit_value(cg_run& run, cg_node*, std::uint8_t, int) { cg_error(run, 4609); }
int bf_bit_direct(cg_run& run, int, int&, cg_node*) {
    cg_error(run, 4609);
    return 0;
}
int bf_cmpl_in_place(cg_run& run, cg_node*) {
    cg_error(run, 4609);
    return 0;
}
