// The instruction set as data. Each family lists its operand forms once, in
// matching order: the CPU types that have the form, the operation size, the
// accepted classes of each operand, the opcode template (P<n> stands for the
// n-th byte of the mnemonic's parameters, P<n>:hh for it or'ed with hh) and the fields laid into it
// (kind/operand/bit position/width, "+" for a field appended after the
// template). "F<n>" marks the span-dependent form n of the size optimiser.
// Every row is read into its typed record when this file is compiled; the
// rows of the mnemonic table are made from those records per CPU type.
#include "assembler/core/mnemonic_data.h"

#include <iterator>

namespace {

// CPU sets: S = V10/V10E, X = V20X, M = V480, F = V400, N/A suffix = normal /
// advanced mode only, H = V480 and V400, W = all but V10/V10E, A = all.

constexpr FormRow kAluArith[] = {
QZ_FORM("A B imm Rb/Rw/RL | P0 | BREG/2/4/4 IMM/1/8/8+"),
QZ_FORM("A B Rb/Rw/RL Rb/Rw/RL | P2 00 | BREG/1/8/4 BREG/2/12/4"),
QZ_FORM("A W Rw/RL/RE Rw/RL/RE | P3 00 | WREG/1/8/4 WREG/2/12/4"),
QZ_FORM("W W imm Rw/RL/RE | 79 P1 | WREG/2/12/4 IMM/1/16/16+"),
QZ_FORM("W L RL RL | P4 80 | LREG3/1/9/3 LREG3/2/13/3"),
QZ_FORM("W L imm RL | 7A P1 | LREG3/2/13/3 IMM/1/16/32+"),
};

// Holds the rows of kAluArith minus the byte immediate one, so SUB has no byte-immediate form
// here. The parameter positions stay the same as for ADD and CMP: P0 is a filler that no row
// reads, and P1 to P4 keep their meaning. For the long register form P4 is 1A and the template's
// 80 already sets bit 8, so the two three-bit register fields go on either side of bit 12: source
// 2 and destination 3 give 1A A3.
constexpr FormRow kAluSub[] = {
QZ_FORM("A B Rb/Rw/RL Rb/Rw/RL | P2 00 | BREG/1/8/4 BREG/2/12/4"),
QZ_FORM("A W Rw/RL/RE Rw/RL/RE | P3 00 | WREG/1/8/4 WREG/2/12/4"),
QZ_FORM("W W imm Rw/RL/RE | 79 P1 | WREG/2/12/4 IMM/1/16/16+"),
QZ_FORM("W L RL RL | P4 80 | LREG3/1/9/3 LREG3/2/13/3"),
QZ_FORM("W L imm RL | 7A P1 | LREG3/2/13/3 IMM/1/16/32+"),
};

// Differs from kAluArith in the register forms. The word one is limited to the wide types, and the
// long one reuses the word opcode P3 behind the prefix 01 F0 instead of having a parameter of its
// own. The prefix moves the register fields 16 bits on, from 9 and 13 to 25 and 29. For AND.L,
// with P3 = 66, source 1 and destination 2 give 01 F0 66 12.
constexpr FormRow kAluLogic[] = {
QZ_FORM("A B imm Rb/Rw/RL | P0 | BREG/2/4/4 IMM/1/8/8+"),
QZ_FORM("A B Rb/Rw/RL Rb/Rw/RL | P2 00 | BREG/1/8/4 BREG/2/12/4"),
QZ_FORM("W W Rw/RL/RE Rw/RL/RE | P3 00 | WREG/1/8/4 WREG/2/12/4"),
QZ_FORM("W W imm Rw/RL/RE | 79 P1 | WREG/2/12/4 IMM/1/16/16+"),
QZ_FORM("W L RL RL | 01 F0 P3 00 | LREG3/1/25/3 LREG3/2/29/3"),
QZ_FORM("W L imm RL | 7A P1 | LREG3/2/13/3 IMM/1/16/32+"),
};

// ADDX and SUBX take two parameters, so the register opcode is P1 here and not P2 as in the other
// arithmetic tables. P0 must have a zero low nibble because the destination register is laid into
// it: 90 with register 3 becomes 93, followed by the immediate byte. There are byte rows alone,
// which is why both families use kSzB.
constexpr FormRow kAddx[] = {
QZ_FORM("A B imm Rb/Rw/RL | P0 | BREG/2/4/4 IMM/1/8/8+"),
QZ_FORM("A B Rb/Rw/RL Rb/Rw/RL | P1 00 | BREG/1/8/4 BREG/2/12/4"),
};

// The constant is coded inside the second byte and adds no extension bytes. On V10/V10E it has one
// bit at position 8, enough to tell two values apart; the wide row has four bits, 8 to 11. The
// operation size changes with the CPU type too, word on the narrow types and long on the wide
// ones, so the size lists of ADDS and SUBS must keep the same split.
constexpr FormRow kAdds[] = {
QZ_FORM("S W imm Rw/RL/RE | P0 00 | IMM12/1/8/1 REG3/2/13/3"),
QZ_FORM("W L imm RL | P0 00 | IMM124/1/8/4 LREG3/2/13/3"),
};

// The EXR form is the CCR opcode behind the prefix 01 41, which moves the immediate from bit 8 to
// bit 24. With ANDC, where P0 is 06, the CCR form is 06 plus the immediate and the EXR form 01 41
// 06 plus the immediate.
constexpr FormRow kCcrLogic[] = {
QZ_FORM("A B imm CCR | P0 | IMM/1/8/8+"),
QZ_FORM("H B imm EXR | 01 41 P0 | IMM/1/24/8+"),
};

// Bit operations with a register bit number (BSET, BCLR, BNOT, BTST).
// P0 P1 operation pair, P2 register-indirect prefix, P3 8-bit absolute
// prefix, P4 / P5 second byte of the 16- and 32-bit absolute forms, P6 the
// operation byte of the register forms.
constexpr FormRow kBitReg[] = {
QZ_FORM("A B imm Rb/Rw/RL | P0 P1 | BITNO/1/9/3 BREG/2/12/4"),
QZ_FORM("A B imm ind | P2 00 P0 P1 | REG3/2/9/3 BITNO/1/25/3"),
QZ_FORM("A B imm a8 | P3 00 P0 P1 | ABS/2/8/8 BITNO/1/25/3"),
QZ_FORM("H B imm a8/a16 | 6A P4 00 00 P0 P1 | ABS/2/16/16 BITNO/1/41/3 | F5"),
QZ_FORM("H B imm a8/a16/a24/a32 | 6A P5 00 00 00 00 P0 P1 | ABS/2/16/32 BITNO/1/57/3 | F6"),
QZ_FORM("A B Rb/Rw/RL Rb/Rw/RL | P6 00 | BREG/1/8/4 BREG/2/12/4"),
QZ_FORM("A B Rb/Rw/RL ind | P2 00 P6 00 | REG3/2/9/3 BREG/1/24/4"),
QZ_FORM("A B Rb/Rw/RL a8 | P3 00 P6 00 | ABS/2/8/8 BREG/1/24/4"),
QZ_FORM("H B Rb/Rw/RL a8/a16 | 6A P4 00 00 P6 00 | ABS/2/16/16 BREG/1/40/4 | F7"),
QZ_FORM("H B Rb/Rw/RL a8/a16/a24/a32 | 6A P5 00 00 00 00 P6 00 | ABS/2/16/32 BREG/1/56/4 | F8"),
QZ_FORM("A B bit8 - | P3 00 P0 P1 | BITSYM/1/8/8"),
QZ_FORM("H B bit8/bit16 - | 6A P4 00 00 P0 P1 | BITSYM/1/16/16 | F9"),
QZ_FORM("H B bit8/bit16/bit32 - | 6A P5 00 00 00 00 P0 P1 | BITSYM/1/16/32 | F10"),
};

// Bit operations with an immediate bit number only.
constexpr FormRow kBitImm[] = {
QZ_FORM("A B imm Rb/Rw/RL | P0 P1 | BITNO/1/9/3 BREG/2/12/4"),
QZ_FORM("A B imm ind | P2 00 P0 P1 | REG3/2/9/3 BITNO/1/25/3"),
QZ_FORM("A B imm a8 | P3 00 P0 P1 | ABS/2/8/8 BITNO/1/25/3"),
QZ_FORM("H B imm a8/a16 | 6A P4 00 00 P0 P1 | ABS/2/16/16 BITNO/1/41/3 | F5"),
QZ_FORM("H B imm a8/a16/a24/a32 | 6A P5 00 00 00 00 P0 P1 | ABS/2/16/32 BITNO/1/57/3 | F6"),
QZ_FORM("A B bit8 - | P3 00 P0 P1 | BITSYM/1/8/8"),
QZ_FORM("H B bit8/bit16 - | 6A P4 00 00 P0 P1 | BITSYM/1/16/16 | F9"),
QZ_FORM("H B bit8/bit16/bit32 - | 6A P5 00 00 00 00 P0 P1 | BITSYM/1/16/32 | F10"),
};

// Conditional branches: P0 the 8-bit opcode, P1 the condition nibble of the
// 16-bit form.
constexpr FormRow kBranch[] = {
QZ_FORM("S B br8/br16 - | P0 | PCREL/1/8/8+"),
QZ_FORM("W B br8 - | P0 | PCREL/1/8/8+"),
QZ_FORM("W B br8/br16 - | 58 P1 | PCREL/1/16/16+ | F3"),
};

// Same row layout as kBranch, so the family can share kRowsBranch, but the opcodes are written out
// and its parameter string is empty. A br8 operand fits both wide rows, so the short row has to
// stay ahead of the long one. The short form takes two bytes and the long form four, and the long
// one carries its own optimiser number, F4, where the other branches use F3.
constexpr FormRow kBsr[] = {
QZ_FORM("S B br8/br16 - | 55 | PCREL/1/8/8+"),
QZ_FORM("W B br8 - | 55 | PCREL/1/8/8+"),
QZ_FORM("W B br8/br16 - | 5C 00 | PCREL/1/16/16+ | F4"),
};

// The operation size is that of the source; the destination register is one size wider, word for
// the byte form and long for the word form. For DIVXU, source 2 and destination 3 give 51 23 as a
// byte operation and 53 23 as a word operation. Bit 12 stays clear in the word form because a long
// register number needs three bits.
constexpr FormRow kMulDivU[] = {
QZ_FORM("A B Rb/Rw/RL Rw/RL/RE | P0 00 | BREG/1/8/4 WREG/2/12/4"),
QZ_FORM("W W Rw/RL/RE RL | P1 00 | WREG/1/8/4 LREG3/2/13/3"),
};

// The signed forms are the unsigned ones behind a two-byte prefix, 01 C0 for MULXS and 01 D0 for
// DIVXS. P0 is therefore the prefix byte, and the opcodes that are P0 and P1 in kMulDivU move to
// P1 and P2. The register fields move 16 bits on, to 24 and 28.
constexpr FormRow kMulDivS[] = {
QZ_FORM("W B Rb/Rw/RL Rw/RL/RE | 01 P0 P1 00 | BREG/1/24/4 WREG/2/28/4"),
QZ_FORM("W W Rw/RL/RE RL | 01 P0 P2 00 | WREG/1/24/4 LREG3/2/29/3"),
};

// The register goes into the low nibble of the second byte, so DAS on register 5 is 1F 05. The
// opcode bytes 0F and 1F are shared with the long register forms of MOV and CMP; those have bit 8
// set (0F 80, 1F 80), and the zero high nibble here keeps the two apart.
constexpr FormRow kDaa[] = {
QZ_FORM("A B Rb/Rw/RL - | P0 00 | BREG/1/12/4"),
};

// P0 is the word and long opcode and P1 the byte opcode, the reverse of size order. The constant
// of the word and long forms is one bit at position 8: INC.W on register 0 is 0B 50 with that bit
// clear and 0B D0 with it set. ADDS and SUBS use the same first bytes, 0B and 1B, so the 50 and 70
// in the second byte are part of the operation code. The byte form takes no constant.
constexpr FormRow kIncDec[] = {
QZ_FORM("W W imm Rw/RL/RE | P0 50 | IMM12/1/8/1 WREG/2/12/4"),
QZ_FORM("W L imm RL | P0 70 | IMM12/1/8/1 LREG3/2/13/3"),
QZ_FORM("A B Rb/Rw/RL - | P1 00 | BREG/1/12/4"),
};

// P0 is the second byte of the word form and P1 that of the long form, with the register number in
// the low bits: EXTU.L on register 2 is 17 72. There is no byte row, and the size lists of EXTS
// and EXTU accept no B to match.
constexpr FormRow kExt[] = {
QZ_FORM("W W Rw/RL/RE - | 17 P0 | WREG/1/12/4"),
QZ_FORM("W L RL - | 17 P1 | LREG3/1/13/3"),
};

// One second byte per size, in the order byte, word, long. The high nibble picks operation and
// size and the low one holds the register, so NEG.W on register 9 is 17 99. EXTS and EXTU share
// the first byte 17; their nibbles 5, 7, D and F must stay distinct from the 0, 1, 3, 8, 9 and B
// used here.
constexpr FormRow kNegNot[] = {
QZ_FORM("A B Rb/Rw/RL - | 17 P0 | BREG/1/12/4"),
QZ_FORM("W W Rw/RL/RE - | 17 P1 | WREG/1/12/4"),
QZ_FORM("W L RL - | 17 P2 | LREG3/1/13/3"),
};

// Shifts and rotates: P0 the opcode, P1 the one-bit byte/word/long second
// bytes' base (00 or 80). The two-bit forms (#2) are V480/V400 only.
constexpr FormRow kShift[] = {
QZ_FORM("A B Rb/Rw/RL - | P0 P1 | BREG/1/12/4"),
QZ_FORM("H B imm Rb/Rw/RL | P0 P1 | IMM2/1/9/1 BREG/2/12/4"),
QZ_FORM("W W Rw/RL/RE - | P0 P1:10 | WREG/1/12/4"),
QZ_FORM("H W imm Rw/RL/RE | P0 P1:10 | IMM2/1/9/1 WREG/2/12/4"),
QZ_FORM("W L RL - | P0 P1:30 | LREG3/1/13/3"),
QZ_FORM("H L imm RL | P0 P1:30 | IMM2/1/9/1 LREG3/2/13/3"),
};

// On the wide types the second byte comes from the size suffix, not from an operand, which is why
// the field names operand 0. The family's size list supplies the value: B or no suffix gives 5C, W
// gives D4, so the word form is 7B D4 59 8F. With B the result equals the fixed bytes of the
// V10/V10E row. Both rows are marked B although the W suffix is accepted as well.
constexpr FormRow kEepmov[] = {
QZ_FORM("S B - - | 7B 5C 59 8F |"),
QZ_FORM("W B - - | 7B 00 59 8F | SIZEBYTE/0/8/8=5C"),
};

// JMP and JSR: P0 register indirect, P1 absolute, P2 memory indirect.
constexpr FormRow kJump[] = {
QZ_FORM("A B ind - | P0 00 | REG3/1/9/3"),
QZ_FORM("S B a8/a16 - | P1 00 | ABS/1/16/16+"),
QZ_FORM("XN B a8/a16 - | P1 00 | ABS/1/16/16+"),
QZ_FORM("MN B a8/a16 - | P1 00 | ABS/1/16/16+"),
QZ_FORM("FN B a8/a16 - | P1 00 | ABS/1/16/16+"),
QZ_FORM("W B a8/a16/a24/a32 - | P1 | ABS/1/8/24+"),
QZ_FORM("A B mind - | P2 | MIND/1/8/8+"),
};

// The second prefix byte selects the target, 40 for CCR and 41 for EXR, and the register forms do
// so with 03 00 and 03 10. Short displacement and absolute rows stand before the long ones, which
// accept the same operands too. V20X long forms put a 00 byte before a 24-bit field where
// V480/V400 have a 32-bit field, so the lengths agree: ten bytes with a displacement, eight with
// an absolute address, against six for the short forms. CCR and EXR rows of equal layout share an
// optimiser number. An appended field must start at the bit where its template ends.
constexpr FormRow kLdc[] = {
QZ_FORM("A B imm CCR | 07 | IMM/1/8/8+"),
QZ_FORM("H B imm EXR | 01 41 07 | IMM/1/24/8+"),
QZ_FORM("A B Rb/Rw/RL CCR | 03 00 | BREG/1/12/4"),
QZ_FORM("H B Rb/Rw/RL EXR | 03 10 | BREG/1/12/4"),
QZ_FORM("W W ind CCR | 01 40 69 00 | REG3/1/25/3"),
QZ_FORM("H W ind EXR | 01 41 69 00 | REG3/1/25/3"),
QZ_FORM("W W d16 CCR | 01 40 6F 00 | REG3/1/25/3 DISP/1/32/16+"),
QZ_FORM("H W d16 EXR | 01 41 6F 00 | REG3/1/25/3 DISP/1/32/16+"),
QZ_FORM("X W d16/d24 CCR | 01 40 78 00 6B 20 00 | REG3/1/25/3 DISP/1/56/24+ | F11"),
QZ_FORM("H W d16/d32 CCR | 01 40 78 00 6B 20 | REG3/1/25/3 DISP/1/48/32+ | F12"),
QZ_FORM("H W d16/d32 EXR | 01 41 78 00 6B 20 | REG3/1/25/3 DISP/1/48/32+ | F12"),
QZ_FORM("W W inc/incSP CCR | 01 40 6D 00 | REG3/1/25/3"),
QZ_FORM("H W inc/incSP EXR | 01 41 6D 00 | REG3/1/25/3"),
QZ_FORM("W W a8/a16 CCR | 01 40 6B 00 | ABS/1/32/16+"),
QZ_FORM("H W a8/a16 EXR | 01 41 6B 00 | ABS/1/32/16+"),
QZ_FORM("X W a8/a16/a24 CCR | 01 40 6B 20 00 | ABS/1/40/24+ | F13"),
QZ_FORM("H W a8/a16/a24/a32 CCR | 01 40 6B 20 | ABS/1/32/32+ | F14"),
QZ_FORM("H W a8/a16/a24/a32 EXR | 01 41 6B 20 | ABS/1/32/32+ | F14"),
};

// Mirrors kLdc with source and destination exchanged, so the address fields refer to operand 2. In
// the memory forms a store is the load opcode with 80 added to its last opcode byte: 69 00 becomes
// 69 80 and 6B 20 becomes 6B A0. Storing CCR through register 3 gives 01 40 69 B0. Pre-decrement
// takes the place of post-increment, and the register forms use 02 in place of 03. The long forms
// have optimiser numbers of their own, F15 to F18.
constexpr FormRow kStc[] = {
QZ_FORM("A B CCR Rb/Rw/RL | 02 00 | BREG/2/12/4"),
QZ_FORM("H B EXR Rb/Rw/RL | 02 10 | BREG/2/12/4"),
QZ_FORM("W W CCR ind | 01 40 69 80 | REG3/2/25/3"),
QZ_FORM("W W CCR d16 | 01 40 6F 80 | REG3/2/25/3 DISP/2/32/16+"),
QZ_FORM("X W CCR d16/d24 | 01 40 78 00 6B A0 00 | REG3/2/25/3 DISP/2/56/24+ | F15"),
QZ_FORM("H W CCR d16/d32 | 01 40 78 00 6B A0 | REG3/2/25/3 DISP/2/48/32+ | F16"),
QZ_FORM("W W CCR dec/decSP | 01 40 6D 80 | REG3/2/25/3"),
QZ_FORM("W W CCR a8/a16 | 01 40 6B 80 | ABS/2/32/16+"),
QZ_FORM("X W CCR a8/a16/a24 | 01 40 6B A0 00 | ABS/2/40/24+ | F17"),
QZ_FORM("H W CCR a8/a16/a24/a32 | 01 40 6B A0 | ABS/2/32/32+ | F18"),
QZ_FORM("H W EXR ind | 01 41 69 80 | REG3/2/25/3"),
QZ_FORM("H W EXR d16 | 01 41 6F 80 | REG3/2/25/3 DISP/2/32/16+"),
QZ_FORM("H W EXR d16/d32 | 01 41 78 00 6B A0 | REG3/2/25/3 DISP/2/48/32+ | F16"),
QZ_FORM("H W EXR dec/decSP | 01 41 6D 80 | REG3/2/25/3"),
QZ_FORM("H W EXR a8/a16 | 01 41 6B 80 | ABS/2/32/16+"),
QZ_FORM("H W EXR a8/a16/a24/a32 | 01 41 6B A0 | ABS/2/32/32+ | F18"),
};

// The register list is coded in bits 10 and 11, inside the second byte, so a field value of 1
// turns 01 00 into 01 10. The stack pointer needs no field: the 7 in the last byte is its register
// number, already in the place where MOV.L puts the address register.
constexpr FormRow kLdm[] = {
QZ_FORM("H L incSP list | 01 00 6D 70 | LIST/2/10/2"),
};

// The store counterpart of kLdm: F0 is 70 with the store bit 80 added, and the list is now operand
// 1. The list field keeps its place in the second byte, so both tables have to change together if
// its coding changes.
constexpr FormRow kStm[] = {
QZ_FORM("H L list decSP | 01 00 6D F0 | LIST/1/10/2"),
};

// Continues the numbering of the LDC register forms under opcode 03: the high nibble of the second
// byte is 0 for CCR, 1 for EXR, 2 for MACH and 3 for MACL. The source is a long register, in the
// low three bits.
constexpr FormRow kLdmac[] = {
QZ_FORM("M L RL MACH | 03 20 | LREG3/1/13/3"),
QZ_FORM("M L RL MACL | 03 30 | LREG3/1/13/3"),
};

// Uses opcode 02 with the same nibbles 2 and 3, next to the 0 and 1 of the STC register forms. The
// general register is the destination here, so the field reads operand 2.
constexpr FormRow kStmac[] = {
QZ_FORM("M L MACH RL | 02 20 | LREG3/2/13/3"),
QZ_FORM("M L MACL RL | 02 30 | LREG3/2/13/3"),
};

// Both operands are post-increment addresses, and just their register numbers are coded, side by
// side in the last byte: registers 1 and 2 give 01 60 6D 12. The B in the row is not a suffix the
// programmer can write, since the family has no size list.
constexpr FormRow kMac[] = {
QZ_FORM("M B inc/incSP inc/incSP | 01 60 6D 00 | REG3/1/25/3 REG3/2/29/3"),
};

// MOV: register, register-indirect, displacement, increment/decrement,
// immediate and absolute forms in both directions and three sizes. The V20X
// long store with a 24-bit displacement carries bit 7 in the byte after 78,
// as that core decodes it.
constexpr FormRow kMov[] = {
QZ_FORM("A B Rb/Rw/RL Rb/Rw/RL | 0C 00 | BREG/1/8/4 BREG/2/12/4"),
QZ_FORM("A B Rb/Rw/RL ind | 68 80 | REG3/2/9/3 BREG/1/12/4"),
QZ_FORM("A B Rb/Rw/RL d16 | 6E 80 | REG3/2/9/3 BREG/1/12/4 DISP/2/16/16+"),
QZ_FORM("X B Rb/Rw/RL d16/d24 | 78 00 6A A0 00 | REG3/2/9/3 BREG/1/28/4 DISP/2/40/24+ | F19"),
QZ_FORM("H B Rb/Rw/RL d16/d32 | 78 00 6A A0 | REG3/2/9/3 BREG/1/28/4 DISP/2/32/32+ | F20"),
QZ_FORM("A B Rb/Rw/RL dec/decSP | 6C 80 | REG3/2/9/3 SPCHECK/2/0/0+ BREG/1/12/4"),
QZ_FORM("A B Rb/Rw/RL a8 | 30 | BREG/1/4/4 ABS/2/8/8+"),
QZ_FORM("A B Rb/Rw/RL a8/a16 | 6A 80 | BREG/1/12/4 ABS/2/16/16+ | F1"),
QZ_FORM("X B Rb/Rw/RL a8/a16/a24 | 6A A0 00 | BREG/1/12/4 ABS/2/24/24+ | F21"),
QZ_FORM("H B Rb/Rw/RL a8/a16/a24/a32 | 6A A0 | BREG/1/12/4 ABS/2/16/32+ | F22"),
QZ_FORM("A B imm Rb/Rw/RL | F0 | BREG/2/4/4 IMM/1/8/8+"),
QZ_FORM("A B ind Rb/Rw/RL | 68 00 | REG3/1/9/3 BREG/2/12/4"),
QZ_FORM("A B d16 Rb/Rw/RL | 6E 00 | REG3/1/9/3 BREG/2/12/4 DISP/1/16/16+"),
QZ_FORM("X B d16/d24 Rb/Rw/RL | 78 00 6A 20 00 | REG3/1/9/3 BREG/2/28/4 DISP/1/40/24+ | F23"),
QZ_FORM("H B d16/d32 Rb/Rw/RL | 78 00 6A 20 | REG3/1/9/3 BREG/2/28/4 DISP/1/32/32+ | F24"),
QZ_FORM("A B inc/incSP Rb/Rw/RL | 6C 00 | REG3/1/9/3 SPCHECK/1/0/0+ BREG/2/12/4"),
QZ_FORM("A B a8 Rb/Rw/RL | 20 | BREG/2/4/4 ABS/1/8/8+"),
QZ_FORM("A B a8/a16 Rb/Rw/RL | 6A 00 | BREG/2/12/4 ABS/1/16/16+ | F2"),
QZ_FORM("X B a8/a16/a24 Rb/Rw/RL | 6A 20 00 | BREG/2/12/4 ABS/1/24/24+ | F25"),
QZ_FORM("H B a8/a16/a24/a32 Rb/Rw/RL | 6A 20 | BREG/2/12/4 ABS/1/16/32+ | F26"),
QZ_FORM("A W Rw/RL/RE Rw/RL/RE | 0D 00 | WREG/1/8/4 WREG/2/12/4"),
QZ_FORM("A W Rw/RL/RE ind | 69 80 | REG3/2/9/3 WREG/1/12/4"),
QZ_FORM("A W Rw/RL/RE d16 | 6F 80 | REG3/2/9/3 WREG/1/12/4 DISP/2/16/16+"),
QZ_FORM("X W Rw/RL/RE d16/d24 | 78 00 6B A0 00 | REG3/2/9/3 WREG/1/28/4 DISP/2/40/24+ | F27"),
QZ_FORM("H W Rw/RL/RE d16/d32 | 78 00 6B A0 | REG3/2/9/3 WREG/1/28/4 DISP/2/32/32+ | F28"),
QZ_FORM("A W Rw/RL/RE dec/decSP | 6D 80 | REG3/2/9/3 WREG/1/12/4"),
QZ_FORM("A W Rw/RL/RE a8/a16 | 6B 80 | WREG/1/12/4 ABS/2/16/16+"),
QZ_FORM("X W Rw/RL/RE a8/a16/a24 | 6B A0 00 | WREG/1/12/4 ABS/2/24/24+ | F29"),
QZ_FORM("H W Rw/RL/RE a8/a16/a24/a32 | 6B A0 | WREG/1/12/4 ABS/2/16/32+ | F30"),
QZ_FORM("A W imm Rw/RL/RE | 79 00 | WREG/2/12/4 IMM/1/16/16+"),
QZ_FORM("A W ind Rw/RL/RE | 69 00 | REG3/1/9/3 WREG/2/12/4"),
QZ_FORM("A W d16 Rw/RL/RE | 6F 00 | REG3/1/9/3 WREG/2/12/4 DISP/1/16/16+"),
QZ_FORM("X W d16/d24 Rw/RL/RE | 78 00 6B 20 00 | REG3/1/9/3 WREG/2/28/4 DISP/1/40/24+ | F31"),
QZ_FORM("H W d16/d32 Rw/RL/RE | 78 00 6B 20 | REG3/1/9/3 WREG/2/28/4 DISP/1/32/32+ | F32"),
QZ_FORM("A W inc/incSP Rw/RL/RE | 6D 00 | REG3/1/9/3 WREG/2/12/4"),
QZ_FORM("A W a8/a16 Rw/RL/RE | 6B 00 | WREG/2/12/4 ABS/1/16/16+"),
QZ_FORM("X W a8/a16/a24 Rw/RL/RE | 6B 20 00 | WREG/2/12/4 ABS/1/24/24+ | F33"),
QZ_FORM("H W a8/a16/a24/a32 Rw/RL/RE | 6B 20 | WREG/2/12/4 ABS/1/16/32+ | F34"),
QZ_FORM("W L RL RL | 0F 80 | LREG3/1/9/3 LREG3/2/13/3"),
QZ_FORM("W L RL ind | 01 00 69 80 | REG3/2/25/3 LREG3/1/29/3"),
QZ_FORM("W L RL d16 | 01 00 6F 80 | REG3/2/25/3 LREG3/1/29/3 DISP/2/32/16+"),
QZ_FORM("X L RL d16/d24 | 01 00 78 80 6B A0 00 | REG3/2/25/3 LREG3/1/45/3 DISP/2/56/24+ | F35"),
QZ_FORM("H L RL d16/d32 | 01 00 78 00 6B A0 | REG3/2/25/3 LREG3/1/45/3 DISP/2/48/32+ | F36"),
QZ_FORM("W L RL dec/decSP | 01 00 6D 80 | REG3/2/25/3 LREG3/1/29/3"),
QZ_FORM("W L RL a8/a16 | 01 00 6B 80 | LREG3/1/29/3 ABS/2/32/16+"),
QZ_FORM("X L RL a8/a16/a24 | 01 00 6B A0 00 | LREG3/1/29/3 ABS/2/40/24+ | F37"),
QZ_FORM("H L RL a8/a16/a24/a32 | 01 00 6B A0 | LREG3/1/29/3 ABS/2/32/32+ | F38"),
QZ_FORM("W L imm RL | 7A 00 | LREG3/2/13/3 IMM/1/16/32+"),
QZ_FORM("W L ind RL | 01 00 69 00 | REG3/1/25/3 LREG3/2/29/3"),
QZ_FORM("W L d16 RL | 01 00 6F 00 | REG3/1/25/3 LREG3/2/29/3 DISP/1/32/16+"),
QZ_FORM("X L d16/d24 RL | 01 00 78 00 6B 20 00 | REG3/1/25/3 LREG3/2/45/3 DISP/1/56/24+ | F39"),
QZ_FORM("H L d16/d32 RL | 01 00 78 00 6B 20 | REG3/1/25/3 LREG3/2/45/3 DISP/1/48/32+ | F40"),
QZ_FORM("W L inc/incSP RL | 01 00 6D 00 | REG3/1/25/3 LREG3/2/29/3"),
QZ_FORM("W L a8/a16 RL | 01 00 6B 00 | LREG3/2/29/3 ABS/1/32/16+"),
QZ_FORM("X L a8/a16/a24 RL | 01 00 6B 20 00 | LREG3/2/29/3 ABS/1/40/24+ | F41"),
QZ_FORM("H L a8/a16/a24/a32 RL | 01 00 6B 20 | LREG3/2/29/3 ABS/1/32/32+ | F42"),
};

// Accepts an absolute address of any width class but has a single 16-bit field for it, with no
// longer row and no optimiser mark. The instruction is four bytes long whatever class the operand
// has.
constexpr FormRow kMovfpe[] = {
QZ_FORM("A B a8/a16/a24/a32 Rb/Rw/RL | 6A 40 | BREG/2/12/4 ABS/1/16/16+"),
};
// The store direction of kMovfpe, with the operands exchanged and bit 80 added to the second byte:
// 40 becomes C0, so source register 3 gives 6A C3 before the address.
constexpr FormRow kMovtpe[] = {
QZ_FORM("A B Rb/Rw/RL a8/a16/a24/a32 | 6A C0 | BREG/1/12/4 ABS/2/16/16+"),
};

// PUSH and POP: P0 the second byte's high nibble; the word forms of the
// wide types take E0-E7 as well (register field 8-15).
constexpr FormRow kStack[] = {
QZ_FORM("S W Rw - | 6D P0 | REG3/1/13/3"),
QZ_FORM("W W Rw/RL/RE - | 6D P0 | WREG/1/12/4"),
QZ_FORM("W L RL - | 01 00 6D P0 | LREG3/1/29/3"),
};

// The address register goes into bits 25 to 27, the part of the last byte that 0C leaves clear:
// register 2 gives 01 E0 7B 2C.
constexpr FormRow kTas[] = {QZ_FORM("H B ind - | 01 E0 7B 0C | REG3/1/25/3")};
// The trap number has two bits, 10 and 11, which leaves room for 0 to 3; number 2 gives 57 20.
constexpr FormRow kTrapa[] = {QZ_FORM("W B imm - | 57 00 | IMM03/1/10/2")};
// The two parameter bytes are the whole instruction and no fields follow, so a family using this
// table must supply both bytes, as RTS does with 54 70.
constexpr FormRow kNoOperand[] = {QZ_FORM("A B - - | P0 P1 |")};
// The same form restricted to V480, for CLRMAC. The restriction is in the row as well as in the
// family's CPU set, and the two must agree.
constexpr FormRow kNoOperandMac[] = {QZ_FORM("M B - - | P0 P1 |")};

// Size lists per CPU set: letters with their size codes, "_X" the entry for
// a statement without suffix (taking X's value), "Xhh" a letter with a
// value of its own; "-" no list.
constexpr const char* kSzBW_BWL = "S:B,W,_B W:B,W,L,_B";
// For families whose V10/V10E rows are all byte rows, such as AND, INC and the shifts. A family
// that also has a word row for those types, like MOV or CMP, needs kSzBW_BWL instead, or the W
// suffix would be missing there.
constexpr const char* kSzB_BWL = "S:B,_B W:B,W,L,_B";
// One list for all CPU types: the B suffix may be written or left out with the same result.
constexpr const char* kSzB = "A:B,_B";
// For families without a long row: MULXU, DIVXU, LDC and STC. A statement without suffix counts as
// a byte operation on the wide types too.
constexpr const char* kSzB_BW = "S:B,_B W:B,W,_B";
// For mnemonics that are written without a size suffix, among them the branches, the jumps and the
// instructions without operands.
constexpr const char* kSzNone = "-";

// Row groups that differ from the usual V10/V10E, V20X, V480/V400 split.
// Bit operations share one plain row on V480 and V400 and have an OPTIMIZE
// row for each; branches have one wide row; MOV has its own rows on every
// group; JMP, JSR, PUSH and POP follow the address mode of each type.
constexpr const char* kRowsBit = "S X H1 M2 F2";
// The V10/V10E branch table has no optimiser-marked form, so one S group is enough. The wide types
// do have one (F3, or F4 for BSR) and need the pair W1 and W2; they can share it because the
// branch rows are the same for all of them.
constexpr const char* kRowsBranch = "S W1 W2";
// Even V10/V10E need a pair here, because the byte forms with an absolute address (F1 and F2)
// belong to all CPU types. V20X, V480 and V400 are kept apart by their long forms, whose optimiser
// numbers differ between V20X and the other two.
constexpr const char* kRowsMov = "S1 S2 X1 X2 M1 M2 F1 F2";
// Normal and advanced mode are separate groups because their rows or defaults differ: kJump has a
// 16-bit absolute form for normal mode beside the 24-bit one, and PUSH and POP without suffix mean
// word in normal mode and long in advanced mode. V10/V10E have no such split.
constexpr const char* kRowsPerType = "S XN XA MN MA FN FA";
// Enough for NOP, RTE, RTS and SLEEP, whose single form is the same on all CPU types.
constexpr const char* kRowsAll = "A";

}  // namespace

// Each entry joins a name to a form table, the parameter bytes, the size lists, the CPU types and,
// where needed, the row groups. The parameter bytes are read by position, so their number and
// order must suit the table: seven for kBitReg, six for kBitImm, two for kBranch. BSET with bit 3
// and register 2 takes 70 00 from its parameters and becomes 70 32. Synonyms are separate entries
// with equal parameters: BCC and BHS, BCS and BLO, BRA and BT, BRN and BF. A new entry has to go
// in at its place in name order.
constexpr FamilyRow kFamilyRows[] = {
    QZ_FAMILY("ADD", kAluArith, "80 10 08 09 0A", kSzBW_BWL, CPU_SET_ALL),
    QZ_FAMILY("ADDS", kAdds, "0B", "S:W,_W W:L,_L", CPU_SET_ALL),
    QZ_FAMILY("ADDX", kAddx, "90 0E", kSzB, CPU_SET_ALL),
    QZ_FAMILY("AND", kAluLogic, "E0 60 16 66", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("ANDC", kCcrLogic, "06", kSzB, CPU_SET_ALL),
    QZ_FAMILY("BAND", kBitImm, "76 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BCC", kBranch, "44 40", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BCLR", kBitReg, "72 00 7D 7F 18 38 62", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BCS", kBranch, "45 50", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BEQ", kBranch, "47 70", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BF", kBranch, "41 10", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BGE", kBranch, "4C C0", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BGT", kBranch, "4E E0", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BHI", kBranch, "42 20", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BHS", kBranch, "44 40", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BIAND", kBitImm, "76 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BILD", kBitImm, "77 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BIOR", kBitImm, "74 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BIST", kBitImm, "67 80 7D 7F 18 38", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BIXOR", kBitImm, "75 80 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BLD", kBitImm, "77 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BLE", kBranch, "4F F0", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BLO", kBranch, "45 50", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BLS", kBranch, "43 30", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BLT", kBranch, "4D D0", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BMI", kBranch, "4B B0", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BNE", kBranch, "46 60", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BNOT", kBitReg, "71 00 7D 7F 18 38 61", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BOR", kBitImm, "74 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BPL", kBranch, "4A A0", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BRA", kBranch, "40 00", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BRN", kBranch, "41 10", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BSET", kBitReg, "70 00 7D 7F 18 38 60", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BSR", kBsr, "", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BST", kBitImm, "67 00 7D 7F 18 38", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BT", kBranch, "40 00", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BTST", kBitReg, "73 00 7C 7E 10 30 63", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("BVC", kBranch, "48 80", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BVS", kBranch, "49 90", kSzNone, CPU_SET_ALL, kRowsBranch),
    QZ_FAMILY("BXOR", kBitImm, "75 00 7C 7E 10 30", kSzB, CPU_SET_ALL, kRowsBit),
    QZ_FAMILY("CLRMAC", kNoOperandMac, "01 A0", kSzNone, CPU_SET_V480),
    QZ_FAMILY("CMP", kAluArith, "A0 20 1C 1D 1F", kSzBW_BWL, CPU_SET_ALL),
    QZ_FAMILY("DAA", kDaa, "0F", kSzB, CPU_SET_ALL),
    QZ_FAMILY("DAS", kDaa, "1F", kSzB, CPU_SET_ALL),
    QZ_FAMILY("DEC", kIncDec, "1B 1A", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("DIVXS", kMulDivS, "D0 51 53", "W:B,W,_B", CPU_SET_WIDE),
    QZ_FAMILY("DIVXU", kMulDivU, "51 53", kSzB_BW, CPU_SET_ALL),
    QZ_FAMILY("EEPMOV", kEepmov, "", "S:B,_B W:B5C,WD4,_5C", CPU_SET_ALL),
    QZ_FAMILY("EXTS", kExt, "D0 F0", "W:W,L,_W", CPU_SET_WIDE),
    QZ_FAMILY("EXTU", kExt, "50 70", "W:W,L,_W", CPU_SET_WIDE),
    QZ_FAMILY("INC", kIncDec, "0B 0A", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("JMP", kJump, "59 5A 5B", kSzNone, CPU_SET_ALL, kRowsPerType),
    QZ_FAMILY("JSR", kJump, "5D 5E 5F", kSzNone, CPU_SET_ALL, kRowsPerType),
    QZ_FAMILY("LDC", kLdc, "", kSzB_BW, CPU_SET_ALL),
    QZ_FAMILY("LDM", kLdm, "", "H:L,_L", CPU_SET_H),
    QZ_FAMILY("LDMAC", kLdmac, "", "M:L,_L", CPU_SET_V480),
    QZ_FAMILY("MAC", kMac, "", kSzNone, CPU_SET_V480),
    QZ_FAMILY("MOV", kMov, "", kSzBW_BWL, CPU_SET_ALL, kRowsMov),
    QZ_FAMILY("MOVFPE", kMovfpe, "", kSzB, CPU_SET_ALL),
    QZ_FAMILY("MOVTPE", kMovtpe, "", kSzB, CPU_SET_ALL),
    QZ_FAMILY("MULXS", kMulDivS, "C0 50 52", "W:B,W,_B", CPU_SET_WIDE),
    QZ_FAMILY("MULXU", kMulDivU, "50 52", kSzB_BW, CPU_SET_ALL),
    QZ_FAMILY("NEG", kNegNot, "80 90 B0", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("NOP", kNoOperand, "00 00", kSzNone, CPU_SET_ALL, kRowsAll),
    QZ_FAMILY("NOT", kNegNot, "00 10 30", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("OR", kAluLogic, "C0 40 14 64", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("ORC", kCcrLogic, "04", kSzB, CPU_SET_ALL),
    QZ_FAMILY("POP", kStack, "70", "S:W,_W XN:W,L,_W XA:W,L,_L MN:W,L,_W MA:W,L,_L FN:W,L,_W FA:W,L,_L", CPU_SET_ALL, kRowsPerType),
    QZ_FAMILY("PUSH", kStack, "F0", "S:W,_W XN:W,L,_W XA:W,L,_L MN:W,L,_W MA:W,L,_L FN:W,L,_W FA:W,L,_L", CPU_SET_ALL, kRowsPerType),
    QZ_FAMILY("ROTL", kShift, "12 80", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("ROTR", kShift, "13 80", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("ROTXL", kShift, "12 00", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("ROTXR", kShift, "13 00", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("RTE", kNoOperand, "56 70", kSzNone, CPU_SET_ALL, kRowsAll),
    QZ_FAMILY("RTS", kNoOperand, "54 70", kSzNone, CPU_SET_ALL, kRowsAll),
    QZ_FAMILY("SHAL", kShift, "10 80", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("SHAR", kShift, "11 80", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("SHLL", kShift, "10 00", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("SHLR", kShift, "11 00", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("SLEEP", kNoOperand, "01 80", kSzNone, CPU_SET_ALL, kRowsAll),
    QZ_FAMILY("STC", kStc, "", kSzB_BW, CPU_SET_ALL),
    QZ_FAMILY("STM", kStm, "", "H:L,_L", CPU_SET_H),
    QZ_FAMILY("STMAC", kStmac, "", "M:L,_L", CPU_SET_V480),
    QZ_FAMILY("SUB", kAluSub, "00 30 18 19 1A", kSzBW_BWL, CPU_SET_ALL),
    QZ_FAMILY("SUBS", kAdds, "1B", "S:W,_W W:L,_L", CPU_SET_ALL),
    QZ_FAMILY("SUBX", kAddx, "B0 1E", kSzB, CPU_SET_ALL),
    QZ_FAMILY("TAS", kTas, "", kSzB, CPU_SET_H),
    QZ_FAMILY("TRAPA", kTrapa, "", kSzNone, CPU_SET_WIDE),
    QZ_FAMILY("XOR", kAluLogic, "D0 50 15 65", kSzB_BWL, CPU_SET_ALL),
    QZ_FAMILY("XORC", kCcrLogic, "05", kSzB, CPU_SET_ALL),
};

// Checks the order during compilation, so an entry put in the wrong place stops the build instead
// of showing up when the assembler runs. A name that begins another one comes first, as LDM does
// before LDMAC.
static_assert(form_check::names_ascending(kFamilyRows), "instruction families out of name order");

// Taken from the array itself, so adding or removing a family needs no change here. std::size
// works because kFamilyRows is a real array at this point; it would not compile for a plain
// pointer.
const std::size_t kFamilyRowCount = std::size(kFamilyRows);
