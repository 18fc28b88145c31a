// The instruction set as data. Each family lists its operand forms once, in
// matching order: the CPU types that have the form, the operation size, the
// accepted classes of each operand, the opcode template (P<n> stands for the
// n-th byte of the mnemonic's parameters, P<n>:hh for it or'ed with hh) and the fields laid into it
// (kind/operand/bit position/width, "+" for a field appended after the
// template). "F<n>" marks the span-dependent form n of the size optimiser.
// The rows of the mnemonic table are built from these lists per CPU type.
#include "assembler/core/mnemonic_data.h"

namespace {

// CPU sets: S = V10/V10E, X = V20X, M = V480, F = V400, N/A suffix = normal /
// advanced mode only, H = V480 and V400, W = all but V10/V10E, A = all.

const char* const kAluArith[] = {
    "A B imm Rb/Rw/RL | P0 | 00/2/4/4 30/1/8/8+",
    "A B Rb/Rw/RL Rb/Rw/RL | P2 00 | 00/1/8/4 00/2/12/4",
    "A W Rw/RL/RE Rw/RL/RE | P3 00 | 70/1/8/4 70/2/12/4",
    "W W imm Rw/RL/RE | 79 P1 | 70/2/12/4 30/1/16/16+",
    "W L RL RL | P4 80 | 11/1/9/3 11/2/13/3",
    "W L imm RL | 7A P1 | 11/2/13/3 30/1/16/32+",
    nullptr};

const char* const kAluSub[] = {
    "A B Rb/Rw/RL Rb/Rw/RL | P2 00 | 00/1/8/4 00/2/12/4",
    "A W Rw/RL/RE Rw/RL/RE | P3 00 | 70/1/8/4 70/2/12/4",
    "W W imm Rw/RL/RE | 79 P1 | 70/2/12/4 30/1/16/16+",
    "W L RL RL | P4 80 | 11/1/9/3 11/2/13/3",
    "W L imm RL | 7A P1 | 11/2/13/3 30/1/16/32+",
    nullptr};

const char* const kAluLogic[] = {
    "A B imm Rb/Rw/RL | P0 | 00/2/4/4 30/1/8/8+",
    "A B Rb/Rw/RL Rb/Rw/RL | P2 00 | 00/1/8/4 00/2/12/4",
    "W W Rw/RL/RE Rw/RL/RE | P3 00 | 70/1/8/4 70/2/12/4",
    "W W imm Rw/RL/RE | 79 P1 | 70/2/12/4 30/1/16/16+",
    "W L RL RL | 01 F0 P3 00 | 11/1/25/3 11/2/29/3",
    "W L imm RL | 7A P1 | 11/2/13/3 30/1/16/32+",
    nullptr};

const char* const kAddx[] = {
    "A B imm Rb/Rw/RL | P0 | 00/2/4/4 30/1/8/8+",
    "A B Rb/Rw/RL Rb/Rw/RL | P1 00 | 00/1/8/4 00/2/12/4",
    nullptr};

const char* const kAdds[] = {
    "S W imm Rw/RL/RE | P0 00 | 31/1/8/1 10/2/13/3",
    "W L imm RL | P0 00 | 34/1/8/4 11/2/13/3",
    nullptr};

const char* const kCcrLogic[] = {
    "A B imm CCR | P0 | 30/1/8/8+",
    "H B imm EXR | 01 41 P0 | 30/1/24/8+",
    nullptr};

// Bit operations with a register bit number (BSET, BCLR, BNOT, BTST).
// P0 P1 operation pair, P2 register-indirect prefix, P3 8-bit absolute
// prefix, P4 / P5 second byte of the 16- and 32-bit absolute forms, P6 the
// operation byte of the register forms.
const char* const kBitReg[] = {
    "A B imm Rb/Rw/RL | P0 P1 | 32/1/9/3 00/2/12/4",
    "A B imm ind | P2 00 P0 P1 | 10/2/9/3 32/1/25/3",
    "A B imm a8 | P3 00 P0 P1 | 40/2/8/8 32/1/25/3",
    "H B imm a8/a16 | 6A P4 00 00 P0 P1 | 40/2/16/16 32/1/41/3 | F5",
    "H B imm a8/a16/a24/a32 | 6A P5 00 00 00 00 P0 P1 | 40/2/16/32 32/1/57/3 | F6",
    "A B Rb/Rw/RL Rb/Rw/RL | P6 00 | 00/1/8/4 00/2/12/4",
    "A B Rb/Rw/RL ind | P2 00 P6 00 | 10/2/9/3 00/1/24/4",
    "A B Rb/Rw/RL a8 | P3 00 P6 00 | 40/2/8/8 00/1/24/4",
    "H B Rb/Rw/RL a8/a16 | 6A P4 00 00 P6 00 | 40/2/16/16 00/1/40/4 | F7",
    "H B Rb/Rw/RL a8/a16/a24/a32 | 6A P5 00 00 00 00 P6 00 | 40/2/16/32 00/1/56/4 | F8",
    "A B bit8 - | P3 00 P0 P1 | 80/1/8/8",
    "H B bit8/bit16 - | 6A P4 00 00 P0 P1 | 80/1/16/16 | F9",
    "H B bit8/bit16/bit32 - | 6A P5 00 00 00 00 P0 P1 | 80/1/16/32 | F10",
    nullptr};

// Bit operations with an immediate bit number only.
const char* const kBitImm[] = {
    "A B imm Rb/Rw/RL | P0 P1 | 32/1/9/3 00/2/12/4",
    "A B imm ind | P2 00 P0 P1 | 10/2/9/3 32/1/25/3",
    "A B imm a8 | P3 00 P0 P1 | 40/2/8/8 32/1/25/3",
    "H B imm a8/a16 | 6A P4 00 00 P0 P1 | 40/2/16/16 32/1/41/3 | F5",
    "H B imm a8/a16/a24/a32 | 6A P5 00 00 00 00 P0 P1 | 40/2/16/32 32/1/57/3 | F6",
    "A B bit8 - | P3 00 P0 P1 | 80/1/8/8",
    "H B bit8/bit16 - | 6A P4 00 00 P0 P1 | 80/1/16/16 | F9",
    "H B bit8/bit16/bit32 - | 6A P5 00 00 00 00 P0 P1 | 80/1/16/32 | F10",
    nullptr};

// Conditional branches: P0 the 8-bit opcode, P1 the condition nibble of the
// 16-bit form.
const char* const kBranch[] = {
    "S B br8/br16 - | P0 | 60/1/8/8+",
    "W B br8 - | P0 | 60/1/8/8+",
    "W B br8/br16 - | 58 P1 | 60/1/16/16+ | F3",
    nullptr};

const char* const kBsr[] = {
    "S B br8/br16 - | 55 | 60/1/8/8+",
    "W B br8 - | 55 | 60/1/8/8+",
    "W B br8/br16 - | 5C 00 | 60/1/16/16+ | F4",
    nullptr};

const char* const kMulDivU[] = {
    "A B Rb/Rw/RL Rw/RL/RE | P0 00 | 00/1/8/4 70/2/12/4",
    "W W Rw/RL/RE RL | P1 00 | 70/1/8/4 11/2/13/3",
    nullptr};

const char* const kMulDivS[] = {
    "W B Rb/Rw/RL Rw/RL/RE | 01 P0 P1 00 | 00/1/24/4 70/2/28/4",
    "W W Rw/RL/RE RL | 01 P0 P2 00 | 70/1/24/4 11/2/29/3",
    nullptr};

const char* const kDaa[] = {
    "A B Rb/Rw/RL - | P0 00 | 00/1/12/4",
    nullptr};

const char* const kIncDec[] = {
    "W W imm Rw/RL/RE | P0 50 | 31/1/8/1 70/2/12/4",
    "W L imm RL | P0 70 | 31/1/8/1 11/2/13/3",
    "A B Rb/Rw/RL - | P1 00 | 00/1/12/4",
    nullptr};

const char* const kExt[] = {
    "W W Rw/RL/RE - | 17 P0 | 70/1/12/4",
    "W L RL - | 17 P1 | 11/1/13/3",
    nullptr};

const char* const kNegNot[] = {
    "A B Rb/Rw/RL - | 17 P0 | 00/1/12/4",
    "W W Rw/RL/RE - | 17 P1 | 70/1/12/4",
    "W L RL - | 17 P2 | 11/1/13/3",
    nullptr};

// Shifts and rotates: P0 the opcode, P1 the one-bit byte/word/long second
// bytes' base (00 or 80). The two-bit forms (#2) are V480/V400 only.
const char* const kShift[] = {
    "A B Rb/Rw/RL - | P0 P1 | 00/1/12/4",
    "H B imm Rb/Rw/RL | P0 P1 | 35/1/9/1 00/2/12/4",
    "W W Rw/RL/RE - | P0 P1:10 | 70/1/12/4",
    "H W imm Rw/RL/RE | P0 P1:10 | 35/1/9/1 70/2/12/4",
    "W L RL - | P0 P1:30 | 11/1/13/3",
    "H L imm RL | P0 P1:30 | 35/1/9/1 11/2/13/3",
    nullptr};

const char* const kEepmov[] = {
    "S B - - | 7B 5C 59 8F |",
    "W B - - | 7B 00 59 8F | 90/0/8/8=5C",
    nullptr};

// JMP and JSR: P0 register indirect, P1 absolute, P2 memory indirect.
const char* const kJump[] = {
    "A B ind - | P0 00 | 10/1/9/3",
    "S B a8/a16 - | P1 00 | 40/1/16/16+",
    "XN B a8/a16 - | P1 00 | 40/1/16/16+",
    "MN B a8/a16 - | P1 00 | 40/1/16/16+",
    "FN B a8/a16 - | P1 00 | 40/1/16/16+",
    "W B a8/a16/a24/a32 - | P1 | 40/1/8/24+",
    "A B mind - | P2 | 50/1/8/8+",
    nullptr};

const char* const kLdc[] = {
    "A B imm CCR | 07 | 30/1/8/8+",
    "H B imm EXR | 01 41 07 | 30/1/24/8+",
    "A B Rb/Rw/RL CCR | 03 00 | 00/1/12/4",
    "H B Rb/Rw/RL EXR | 03 10 | 00/1/12/4",
    "W W ind CCR | 01 40 69 00 | 10/1/25/3",
    "H W ind EXR | 01 41 69 00 | 10/1/25/3",
    "W W d16 CCR | 01 40 6F 00 | 10/1/25/3 20/1/32/16+",
    "H W d16 EXR | 01 41 6F 00 | 10/1/25/3 20/1/32/16+",
    "X W d16/d24 CCR | 01 40 78 00 6B 20 00 | 10/1/25/3 20/1/56/24+ | F11",
    "H W d16/d32 CCR | 01 40 78 00 6B 20 | 10/1/25/3 20/1/48/32+ | F12",
    "H W d16/d32 EXR | 01 41 78 00 6B 20 | 10/1/25/3 20/1/48/32+ | F12",
    "W W inc/incSP CCR | 01 40 6D 00 | 10/1/25/3",
    "H W inc/incSP EXR | 01 41 6D 00 | 10/1/25/3",
    "W W a8/a16 CCR | 01 40 6B 00 | 40/1/32/16+",
    "H W a8/a16 EXR | 01 41 6B 00 | 40/1/32/16+",
    "X W a8/a16/a24 CCR | 01 40 6B 20 00 | 40/1/40/24+ | F13",
    "H W a8/a16/a24/a32 CCR | 01 40 6B 20 | 40/1/32/32+ | F14",
    "H W a8/a16/a24/a32 EXR | 01 41 6B 20 | 40/1/32/32+ | F14",
    nullptr};

const char* const kStc[] = {
    "A B CCR Rb/Rw/RL | 02 00 | 00/2/12/4",
    "H B EXR Rb/Rw/RL | 02 10 | 00/2/12/4",
    "W W CCR ind | 01 40 69 80 | 10/2/25/3",
    "W W CCR d16 | 01 40 6F 80 | 10/2/25/3 20/2/32/16+",
    "X W CCR d16/d24 | 01 40 78 00 6B A0 00 | 10/2/25/3 20/2/56/24+ | F15",
    "H W CCR d16/d32 | 01 40 78 00 6B A0 | 10/2/25/3 20/2/48/32+ | F16",
    "W W CCR dec/decSP | 01 40 6D 80 | 10/2/25/3",
    "W W CCR a8/a16 | 01 40 6B 80 | 40/2/32/16+",
    "X W CCR a8/a16/a24 | 01 40 6B A0 00 | 40/2/40/24+ | F17",
    "H W CCR a8/a16/a24/a32 | 01 40 6B A0 | 40/2/32/32+ | F18",
    "H W EXR ind | 01 41 69 80 | 10/2/25/3",
    "H W EXR d16 | 01 41 6F 80 | 10/2/25/3 20/2/32/16+",
    "H W EXR d16/d32 | 01 41 78 00 6B A0 | 10/2/25/3 20/2/48/32+ | F16",
    "H W EXR dec/decSP | 01 41 6D 80 | 10/2/25/3",
    "H W EXR a8/a16 | 01 41 6B 80 | 40/2/32/16+",
    "H W EXR a8/a16/a24/a32 | 01 41 6B A0 | 40/2/32/32+ | F18",
    nullptr};

const char* const kLdm[] = {
    "H L incSP list | 01 00 6D 70 | B0/2/10/2",
    nullptr};

const char* const kStm[] = {
    "H L list decSP | 01 00 6D F0 | B0/1/10/2",
    nullptr};

const char* const kLdmac[] = {
    "M L RL MACH | 03 20 | 11/1/13/3",
    "M L RL MACL | 03 30 | 11/1/13/3",
    nullptr};

const char* const kStmac[] = {
    "M L MACH RL | 02 20 | 11/2/13/3",
    "M L MACL RL | 02 30 | 11/2/13/3",
    nullptr};

const char* const kMac[] = {
    "M B inc/incSP inc/incSP | 01 60 6D 00 | 10/1/25/3 10/2/29/3",
    nullptr};

// MOV: register, register-indirect, displacement, increment/decrement,
// immediate and absolute forms in both directions and three sizes. The V20X
// long store with a 24-bit displacement carries bit 7 in the byte after 78,
// as that core decodes it.
const char* const kMov[] = {
    "A B Rb/Rw/RL Rb/Rw/RL | 0C 00 | 00/1/8/4 00/2/12/4",
    "A B Rb/Rw/RL ind | 68 80 | 10/2/9/3 00/1/12/4",
    "A B Rb/Rw/RL d16 | 6E 80 | 10/2/9/3 00/1/12/4 20/2/16/16+",
    "X B Rb/Rw/RL d16/d24 | 78 00 6A A0 00 | 10/2/9/3 00/1/28/4 20/2/40/24+ | F19",
    "H B Rb/Rw/RL d16/d32 | 78 00 6A A0 | 10/2/9/3 00/1/28/4 20/2/32/32+ | F20",
    "A B Rb/Rw/RL dec/decSP | 6C 80 | 10/2/9/3 A1/2/0/0+ 00/1/12/4",
    "A B Rb/Rw/RL a8 | 30 | 00/1/4/4 40/2/8/8+",
    "A B Rb/Rw/RL a8/a16 | 6A 80 | 00/1/12/4 40/2/16/16+ | F1",
    "X B Rb/Rw/RL a8/a16/a24 | 6A A0 00 | 00/1/12/4 40/2/24/24+ | F21",
    "H B Rb/Rw/RL a8/a16/a24/a32 | 6A A0 | 00/1/12/4 40/2/16/32+ | F22",
    "A B imm Rb/Rw/RL | F0 | 00/2/4/4 30/1/8/8+",
    "A B ind Rb/Rw/RL | 68 00 | 10/1/9/3 00/2/12/4",
    "A B d16 Rb/Rw/RL | 6E 00 | 10/1/9/3 00/2/12/4 20/1/16/16+",
    "X B d16/d24 Rb/Rw/RL | 78 00 6A 20 00 | 10/1/9/3 00/2/28/4 20/1/40/24+ | F23",
    "H B d16/d32 Rb/Rw/RL | 78 00 6A 20 | 10/1/9/3 00/2/28/4 20/1/32/32+ | F24",
    "A B inc/incSP Rb/Rw/RL | 6C 00 | 10/1/9/3 A1/1/0/0+ 00/2/12/4",
    "A B a8 Rb/Rw/RL | 20 | 00/2/4/4 40/1/8/8+",
    "A B a8/a16 Rb/Rw/RL | 6A 00 | 00/2/12/4 40/1/16/16+ | F2",
    "X B a8/a16/a24 Rb/Rw/RL | 6A 20 00 | 00/2/12/4 40/1/24/24+ | F25",
    "H B a8/a16/a24/a32 Rb/Rw/RL | 6A 20 | 00/2/12/4 40/1/16/32+ | F26",
    "A W Rw/RL/RE Rw/RL/RE | 0D 00 | 70/1/8/4 70/2/12/4",
    "A W Rw/RL/RE ind | 69 80 | 10/2/9/3 70/1/12/4",
    "A W Rw/RL/RE d16 | 6F 80 | 10/2/9/3 70/1/12/4 20/2/16/16+",
    "X W Rw/RL/RE d16/d24 | 78 00 6B A0 00 | 10/2/9/3 70/1/28/4 20/2/40/24+ | F27",
    "H W Rw/RL/RE d16/d32 | 78 00 6B A0 | 10/2/9/3 70/1/28/4 20/2/32/32+ | F28",
    "A W Rw/RL/RE dec/decSP | 6D 80 | 10/2/9/3 70/1/12/4",
    "A W Rw/RL/RE a8/a16 | 6B 80 | 70/1/12/4 40/2/16/16+",
    "X W Rw/RL/RE a8/a16/a24 | 6B A0 00 | 70/1/12/4 40/2/24/24+ | F29",
    "H W Rw/RL/RE a8/a16/a24/a32 | 6B A0 | 70/1/12/4 40/2/16/32+ | F30",
    "A W imm Rw/RL/RE | 79 00 | 70/2/12/4 30/1/16/16+",
    "A W ind Rw/RL/RE | 69 00 | 10/1/9/3 70/2/12/4",
    "A W d16 Rw/RL/RE | 6F 00 | 10/1/9/3 70/2/12/4 20/1/16/16+",
    "X W d16/d24 Rw/RL/RE | 78 00 6B 20 00 | 10/1/9/3 70/2/28/4 20/1/40/24+ | F31",
    "H W d16/d32 Rw/RL/RE | 78 00 6B 20 | 10/1/9/3 70/2/28/4 20/1/32/32+ | F32",
    "A W inc/incSP Rw/RL/RE | 6D 00 | 10/1/9/3 70/2/12/4",
    "A W a8/a16 Rw/RL/RE | 6B 00 | 70/2/12/4 40/1/16/16+",
    "X W a8/a16/a24 Rw/RL/RE | 6B 20 00 | 70/2/12/4 40/1/24/24+ | F33",
    "H W a8/a16/a24/a32 Rw/RL/RE | 6B 20 | 70/2/12/4 40/1/16/32+ | F34",
    "W L RL RL | 0F 80 | 11/1/9/3 11/2/13/3",
    "W L RL ind | 01 00 69 80 | 10/2/25/3 11/1/29/3",
    "W L RL d16 | 01 00 6F 80 | 10/2/25/3 11/1/29/3 20/2/32/16+",
    "X L RL d16/d24 | 01 00 78 80 6B A0 00 | 10/2/25/3 11/1/45/3 20/2/56/24+ | F35",
    "H L RL d16/d32 | 01 00 78 00 6B A0 | 10/2/25/3 11/1/45/3 20/2/48/32+ | F36",
    "W L RL dec/decSP | 01 00 6D 80 | 10/2/25/3 11/1/29/3",
    "W L RL a8/a16 | 01 00 6B 80 | 11/1/29/3 40/2/32/16+",
    "X L RL a8/a16/a24 | 01 00 6B A0 00 | 11/1/29/3 40/2/40/24+ | F37",
    "H L RL a8/a16/a24/a32 | 01 00 6B A0 | 11/1/29/3 40/2/32/32+ | F38",
    "W L imm RL | 7A 00 | 11/2/13/3 30/1/16/32+",
    "W L ind RL | 01 00 69 00 | 10/1/25/3 11/2/29/3",
    "W L d16 RL | 01 00 6F 00 | 10/1/25/3 11/2/29/3 20/1/32/16+",
    "X L d16/d24 RL | 01 00 78 00 6B 20 00 | 10/1/25/3 11/2/45/3 20/1/56/24+ | F39",
    "H L d16/d32 RL | 01 00 78 00 6B 20 | 10/1/25/3 11/2/45/3 20/1/48/32+ | F40",
    "W L inc/incSP RL | 01 00 6D 00 | 10/1/25/3 11/2/29/3",
    "W L a8/a16 RL | 01 00 6B 00 | 11/2/29/3 40/1/32/16+",
    "X L a8/a16/a24 RL | 01 00 6B 20 00 | 11/2/29/3 40/1/40/24+ | F41",
    "H L a8/a16/a24/a32 RL | 01 00 6B 20 | 11/2/29/3 40/1/32/32+ | F42",
    nullptr};

const char* const kMovfpe[] = {
    "A B a8/a16/a24/a32 Rb/Rw/RL | 6A 40 | 00/2/12/4 40/1/16/16+",
    nullptr};
const char* const kMovtpe[] = {
    "A B Rb/Rw/RL a8/a16/a24/a32 | 6A C0 | 00/1/12/4 40/2/16/16+",
    nullptr};

// PUSH and POP: P0 the second byte's high nibble; the word forms of the
// wide types take E0-E7 as well (register field 8-15).
const char* const kStack[] = {
    "S W Rw - | 6D P0 | 10/1/13/3",
    "W W Rw/RL/RE - | 6D P0 | 70/1/12/4",
    "W L RL - | 01 00 6D P0 | 11/1/29/3",
    nullptr};

const char* const kTas[] = {"H B ind - | 01 E0 7B 0C | 10/1/25/3", nullptr};
const char* const kTrapa[] = {"W B imm - | 57 00 | 33/1/10/2", nullptr};
const char* const kNoOperand[] = {"A B - - | P0 P1 |", nullptr};
const char* const kNoOperandMac[] = {"M B - - | P0 P1 |", nullptr};

// Size lists per CPU set: letters with their size codes, "_X" the entry for
// a statement without suffix (taking X's value), "Xhh" a letter with a
// value of its own; "-" no list.
constexpr const char* kSzBW_BWL = "S:B,W,_B W:B,W,L,_B";
constexpr const char* kSzB_BWL = "S:B,_B W:B,W,L,_B";
constexpr const char* kSzB = "A:B,_B";
constexpr const char* kSzB_BW = "S:B,_B W:B,W,_B";
constexpr const char* kSzNone = "-";

// Row groups that differ from the usual V10/V10E, V20X, V480/V400 split.
// Bit operations share one plain row on V480 and V400 and have an OPTIMIZE
// row for each; branches have one wide row; MOV has its own rows on every
// group; JMP, JSR, PUSH and POP follow the address mode of each type.
constexpr const char* kRowsBit = "S X H1 M2 F2";
constexpr const char* kRowsBranch = "S W1 W2";
constexpr const char* kRowsMov = "S1 S2 X1 X2 M1 M2 F1 F2";
constexpr const char* kRowsPerType = "S XN XA MN MA FN FA";
constexpr const char* kRowsAll = "A";

}  // namespace

const FamilyRow kFamilyRows[] = {
    {"ADD", kAluArith, "80 10 08 09 0A", kSzBW_BWL, CPU_SET_ALL},
    {"ADDS", kAdds, "0B", "S:W,_W W:L,_L", CPU_SET_ALL},
    {"ADDX", kAddx, "90 0E", kSzB, CPU_SET_ALL},
    {"AND", kAluLogic, "E0 60 16 66", kSzB_BWL, CPU_SET_ALL},
    {"ANDC", kCcrLogic, "06", kSzB, CPU_SET_ALL},
    {"BAND", kBitImm, "76 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BCC", kBranch, "44 40", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BCLR", kBitReg, "72 00 7D 7F 18 38 62", kSzB, CPU_SET_ALL, kRowsBit},
    {"BCS", kBranch, "45 50", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BEQ", kBranch, "47 70", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BF", kBranch, "41 10", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BGE", kBranch, "4C C0", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BGT", kBranch, "4E E0", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BHI", kBranch, "42 20", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BHS", kBranch, "44 40", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BIAND", kBitImm, "76 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BILD", kBitImm, "77 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BIOR", kBitImm, "74 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BIST", kBitImm, "67 80 7D 7F 18 38", kSzB, CPU_SET_ALL, kRowsBit},
    {"BIXOR", kBitImm, "75 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BLD", kBitImm, "77 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BLE", kBranch, "4F F0", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BLO", kBranch, "45 50", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BLS", kBranch, "43 30", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BLT", kBranch, "4D D0", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BMI", kBranch, "4B B0", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BNE", kBranch, "46 60", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BNOT", kBitReg, "71 00 7D 7F 18 38 61", kSzB, CPU_SET_ALL, kRowsBit},
    {"BOR", kBitImm, "74 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"BPL", kBranch, "4A A0", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BRA", kBranch, "40 00", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BRN", kBranch, "41 10", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BSET", kBitReg, "70 00 7D 7F 18 38 60", kSzB, CPU_SET_ALL, kRowsBit},
    {"BSR", kBsr, "", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BST", kBitImm, "67 00 7D 7F 18 38", kSzB, CPU_SET_ALL, kRowsBit},
    {"BT", kBranch, "40 00", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BTST", kBitReg, "73 00 7C 7E 10 30 63", kSzB, CPU_SET_ALL, kRowsBit},
    {"BVC", kBranch, "48 80", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BVS", kBranch, "49 90", kSzNone, CPU_SET_ALL, kRowsBranch},
    {"BXOR", kBitImm, "75 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit},
    {"CLRMAC", kNoOperandMac, "01 A0", kSzNone, CPU_SET_V480},
    {"CMP", kAluArith, "A0 20 1C 1D 1F", kSzBW_BWL, CPU_SET_ALL},
    {"DAA", kDaa, "0F", kSzB, CPU_SET_ALL},
    {"DAS", kDaa, "1F", kSzB, CPU_SET_ALL},
    {"DEC", kIncDec, "1B 1A", kSzB_BWL, CPU_SET_ALL},
    {"DIVXS", kMulDivS, "D0 51 53", "W:B,W,_B", CPU_SET_WIDE},
    {"DIVXU", kMulDivU, "51 53", kSzB_BW, CPU_SET_ALL},
    {"EEPMOV", kEepmov, "", "S:B,_B W:B5C,WD4,_5C", CPU_SET_ALL},
    {"EXTS", kExt, "D0 F0", "W:W,L,_W", CPU_SET_WIDE},
    {"EXTU", kExt, "50 70", "W:W,L,_W", CPU_SET_WIDE},
    {"INC", kIncDec, "0B 0A", kSzB_BWL, CPU_SET_ALL},
    {"JMP", kJump, "59 5A 5B", kSzNone, CPU_SET_ALL, kRowsPerType},
    {"JSR", kJump, "5D 5E 5F", kSzNone, CPU_SET_ALL, kRowsPerType},
    {"LDC", kLdc, "", kSzB_BW, CPU_SET_ALL},
    {"LDM", kLdm, "", "H:L,_L", CPU_SET_H},
    {"LDMAC", kLdmac, "", "M:L,_L", CPU_SET_V480},
    {"MAC", kMac, "", kSzNone, CPU_SET_V480},
    {"MOV", kMov, "", kSzBW_BWL, CPU_SET_ALL, kRowsMov},
    {"MOVFPE", kMovfpe, "", kSzB, CPU_SET_ALL},
    {"MOVTPE", kMovtpe, "", kSzB, CPU_SET_ALL},
    {"MULXS", kMulDivS, "C0 50 52", "W:B,W,_B", CPU_SET_WIDE},
    {"MULXU", kMulDivU, "50 52", kSzB_BW, CPU_SET_ALL},
    {"NEG", kNegNot, "80 90 B0", kSzB_BWL, CPU_SET_ALL},
    {"NOP", kNoOperand, "00 00", kSzNone, CPU_SET_ALL, kRowsAll},
    {"NOT", kNegNot, "00 10 30", kSzB_BWL, CPU_SET_ALL},
    {"OR", kAluLogic, "C0 40 14 64", kSzB_BWL, CPU_SET_ALL},
    {"ORC", kCcrLogic, "04", kSzB, CPU_SET_ALL},
    {"POP", kStack, "70", "S:W,_W XN:W,L,_W XA:W,L,_L MN:W,L,_W MA:W,L,_L FN:W,L,_W FA:W,L,_L", CPU_SET_ALL, kRowsPerType},
    {"PUSH", kStack, "F0", "S:W,_W XN:W,L,_W XA:W,L,_L MN:W,L,_W MA:W,L,_L FN:W,L,_W FA:W,L,_L", CPU_SET_ALL, kRowsPerType},
    {"ROTL", kShift, "12 80", kSzB_BWL, CPU_SET_ALL},
    {"ROTR", kShift, "13 80", kSzB_BWL, CPU_SET_ALL},
    {"ROTXL", kShift, "12 00", kSzB_BWL, CPU_SET_ALL},
    {"ROTXR", kShift, "13 00", kSzB_BWL, CPU_SET_ALL},
    {"RTE", kNoOperand, "56 70", kSzNone, CPU_SET_ALL, kRowsAll},
    {"RTS", kNoOperand, "54 70", kSzNone, CPU_SET_ALL, kRowsAll},
    {"SHAL", kShift, "10 80", kSzB_BWL, CPU_SET_ALL},
    {"SHAR", kShift, "11 80", kSzB_BWL, CPU_SET_ALL},
    {"SHLL", kShift, "10 00", kSzB_BWL, CPU_SET_ALL},
    {"SHLR", kShift, "11 00", kSzB_BWL, CPU_SET_ALL},
    {"SLEEP", kNoOperand, "01 80", kSzNone, CPU_SET_ALL, kRowsAll},
    {"STC", kStc, "", kSzB_BW, CPU_SET_ALL},
    {"STM", kStm, "", "H:L,_L", CPU_SET_H},
    {"STMAC", kStmac, "", "M:L,_L", CPU_SET_V480},
    {"SUB", kAluSub, "00 30 18 19 1A", kSzBW_BWL, CPU_SET_ALL},
    {"SUBS", kAdds, "1B", "S:W,_W W:L,_L", CPU_SET_ALL},
    {"SUBX", kAddx, "B0 1E", kSzB, CPU_SET_ALL},
    {"TAS", kTas, "", kSzB, CPU_SET_H},
    {"TRAPA", kTrapa, "", kSzNone, CPU_SET_WIDE},
    {"XOR", kAluLogic, "D0 50 15 65", kSzB_BWL, CPU_SET_ALL},
    {"XORC", kCcrLogic, "05", kSzB, CPU_SET_ALL},
};

const std::size_t kFamilyRowCount = sizeof kFamilyRows / sizeof kFamilyRows[0];
