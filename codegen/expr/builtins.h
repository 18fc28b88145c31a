// The intrinsic functions shared by gen_builtin (builtins.cpp) and the
// bodies that expand them (builtin_short.cpp, builtin_mac.cpp,
// builtin_rotate.cpp, builtin_arith.cpp): the numbers of the rows, the call
// being expanded, the target instructions only intrinsics emit, and the
// bodies. A body returns 0, or the message number (2801, 2802) that
// gen_builtin reports for the call's line.
#pragma once

#include "codegen/core/statements.h"
#include "codegen/expr/expr.h"

#include <array>
#include <cstdint>

// Intrinsic numbers (rows of intrinsic_tab, number = index + 1).
enum bi_number : int {
    bi_set_imask_ccr = 1, bi_get_imask_ccr = 2, bi_set_ccr = 3, bi_get_ccr = 4, bi_and_ccr = 5, bi_or_ccr = 6,
    bi_xor_ccr = 7, bi_set_imask_exr = 8, bi_get_imask_exr = 9, bi_set_exr = 10, bi_get_exr = 11,
    bi_and_exr = 12, bi_or_exr = 13, bi_xor_exr = 14, bi_trapa = 15, bi_sleep = 16, bi_movfpe = 17,
    bi_movtpe = 18, bi_tas = 19, bi_eepmov = 20, bi_mac = 21, bi_macl = 22, bi_rotlc = 23, bi_rotlw = 24,
    bi_rotll = 25, bi_rotrc = 26, bi_rotrw = 27, bi_rotrl = 28, bi_ovfaddc = 29, bi_ovfnegl = 40,
    bi_dadd = 41, bi_dsub = 42,
};

// The call being expanded: its number, its CALL node, and its arguments in
// source order (a pointer argument already replaced by the object it
// points at).
struct bi_call {
    int number = 0;
    cg_node* call = nullptr;
    int count = 0;
    std::array<cg_node*, intrinsic_max_args> arg{};
};

// Instructions only the intrinsics emit (the control-register, peripheral,
// test-and-set, decimal and multiply-accumulate instructions).
enum bi_opcode : std::uint8_t {
    op_sleep = 0x01, op_stc = 0x02, op_ldc = 0x03, op_orc = 0x04, op_andc = 0x06, op_daa = 0x0F,
    op_das = 0x1F, op_shal = 0x20, op_mac = 0x36, op_clrmac = 0x37, op_stmac = 0x38, op_ldmac = 0x39, op_movfpe = 0x6A,
    op_movtpe = 0x6B, op_tas = 0x7C,
};

// Branch conditions on the overflow flag.
enum bi_condition : std::uint16_t { cc_bvc = 8, cc_bvs = 9 };

// Control registers of an operand of mode 11.
enum bi_control : std::uint8_t { ctl_ccr = 0, ctl_exr = 1, ctl_macl = 3 };

inline ea_rec* bi_ctl(cg_run& run, std::uint8_t reg) { return mk_ea(run, ea_ctrl, 0, reg, 0, 0); }

// A constant argument's value cut to the argument's type.
std::int32_t bi_value(cg_run& run, const cg_node* node);

// A register part of a kind (RP_R or RP_ER) for a loop counter or a data
// register: a free one, taken; when none is free, the first of R5, R4, R3,
// R2, R1, R0 that is not in `avoid` (bit n: register n) nor the frame
// pointer is saved with PUSH and used. `pushed` tells bi_give_back to POP
// it.
struct bi_borrowed {
    std::uint8_t reg = 0;
    bool pushed = false;
};
bi_borrowed bi_borrow(cg_run& run, std::uint8_t kind, std::uint16_t avoid);
void bi_give_back(cg_run& run, const bi_borrowed& b);

// The bodies: intrinsics 1-19 (control registers, trap, sleep, peripheral
// moves, test-and-set), 20 (block move), 21-22, 23-28, 29-40 and 41-42.
int builtin_short(cg_run& run, bi_call& c);
int builtin_eepmov(cg_run& run, bi_call& c);
int builtin_mac(cg_run& run, bi_call& c);
int builtin_rotate(cg_run& run, bi_call& c);
int builtin_ovf(cg_run& run, bi_call& c);
int builtin_decimal(cg_run& run, bi_call& c);
