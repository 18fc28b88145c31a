// The instruction set: the mnemonic table with its operand forms, field
// descriptors and opcode templates; statement classification; and the
// matcher and encoder of instruction statements.
#pragma once

#include "assembler/core/asm.h"
#include "assembler/core/expr.h"

#include <cstddef>
#include <cstdint>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// Operand classes (bit c of a class set is class c; bits 0-1 of a class set
// are the operation size the node is for).
enum : std::uint32_t {
    CL_RB = 1u << 2, CL_RW = 1u << 3, CL_RL = 1u << 4, CL_RE = 1u << 5, CL_IND = 1u << 6,
    CL_D16 = 1u << 7, CL_D24 = 1u << 8, CL_D32 = 1u << 9, CL_IMM = 1u << 10,
    CL_A8 = 1u << 11, CL_A16 = 1u << 12, CL_A24 = 1u << 13, CL_A32 = 1u << 14,
    CL_INC = 1u << 15, CL_INCSP = 1u << 16, CL_DEC = 1u << 17, CL_DECSP = 1u << 18,
    CL_MIND = 1u << 19, CL_BR8 = 1u << 20, CL_BR16 = 1u << 21, CL_CCR = 1u << 22,
    CL_EXR = 1u << 23, CL_MACH = 1u << 24, CL_MACL = 1u << 25, CL_LIST = 1u << 26,
    CL_BIT8 = 1u << 27, CL_BIT16 = 1u << 28, CL_BIT32 = 1u << 29,
};

// Field kinds.
enum : std::uint8_t {
    FK_BREG = 0x00, FK_REG3 = 0x10, FK_LREG3 = 0x11, FK_DISP = 0x20, FK_IMM = 0x30,
    FK_IMM12 = 0x31, FK_BITNO = 0x32, FK_IMM03 = 0x33, FK_IMM124 = 0x34, FK_IMM2 = 0x35,
    FK_ABS = 0x40, FK_MIND = 0x50, FK_PCREL = 0x60, FK_WREG = 0x70, FK_BITSYM = 0x80,
    FK_SIZEBYTE = 0x90, FK_SPCHECK = 0xA1, FK_LIST = 0xB0,
};

struct FieldDesc {
    std::uint8_t kind = 0;
    std::uint8_t operand = 0;             // 1 or 2, 0 for the size byte
    std::uint16_t pos = 0;                // bit 0 = MSB of the first template byte
    std::uint8_t width = 0;
    std::uint8_t placement = 0x80;        // 0x80 inside the template, 0 appended
    std::uint8_t deflt = 0xFF;
};

// The fields of one form, kept in place (a form has at most four), so that
// forms are plain values made when the table is compiled.
struct FieldList {
    static constexpr std::size_t kCapacity = 4;
    FieldDesc items[kCapacity] = {};
    std::uint8_t count = 0;
    constexpr const FieldDesc* begin() const { return items; }
    constexpr const FieldDesc* end() const { return items + count; }
    constexpr FieldDesc* begin() { return items; }
    constexpr FieldDesc* end() { return items + count; }
    constexpr std::size_t size() const { return count; }
    constexpr bool empty() const { return count == 0; }
};

struct Leaf {
    std::uint8_t size = 0;                // operation size code 0 B, 1 W, 2 L
    std::uint8_t operands = 0;            // 0, 1 or 2
    std::uint32_t cls1 = 0, cls2 = 0;     // accepted classes of the operands
    std::uint8_t tlen = 0;
    std::uint8_t tmpl[8] = {};
    FieldList fields;
    std::uint16_t form = 0;               // 0xFF00 + n: span-dependent form n
};

struct SizePair {
    char letter = ' ';                    // 'B', 'W', 'L' or ' ' (no suffix)
    std::uint8_t value = 0;
};

struct MnemonicRow {
    std::string name;                     // upper case, at most 12 characters
    std::vector<SizePair> sizes;          // empty: the row takes no suffix
    std::vector<Leaf> leaves;             // operand forms in matching order
    // By operation size: the indices of the leaves of that size that take
    // operands, in matching order (the candidates for a first operand).
    std::array<std::vector<std::uint16_t>, 4> with_operands;
    std::uint8_t cpu_mask = 0;
    std::uint8_t opt_set = 3;             // 1 without OPTIMIZE, 2 with it, 3 both
};

// The whole table, sorted by name, and the rows that survive for the CPU
// type and OPTIMIZE setting of the run.
const std::vector<MnemonicRow>& as_mnemonic_table();
void as_select_cpu_mnemonics(AsRun& as);
const std::vector<const MnemonicRow*>& as_current_mnemonics(AsRun& as);
const MnemonicRow* as_find_mnemonic(AsRun& as, std::string_view name);

// ---------------------------------------------------------------- statements
// Per-statement state of classification.
struct ClassifyState {
    const MnemonicRow* row = nullptr;
    const SizePair* size = nullptr;       // selected size entry
    bool size_given = false;
};

// Classifies the current statement from its operation field (kind in
// as.status.stmt_kind). Returns 1 when the statement has no operation field.
int as_classify_statement(AsRun& as);
int as_classify_operation(AsRun& as, std::string_view field, const char* pos);

// Pass 1: assembles the current instruction statement from its operand
// field. Returns 0, 1 after warning 810, 2 after an error (the code is then
// two zero bytes). The code and the open fields go to `out`.
int as_assemble_insn(AsRun& as, AsInsn& out);
// The same with the operand text given directly (tests and callers that
// have already cut the field).
int as_assemble_insn_text(AsRun& as, std::string_view operands, AsInsn& out);
// Pass 2: finishes the statement's open fields and hands the code with at
// most one fix-up to the object writer.
void as_encode_insn(AsRun& as, AsInsn& insn);
// The bytes of an instruction after pass 2 (tests): the code with every open
// field laid in, and the fix-up if one remained.
struct EncodedInsn {
    std::vector<std::uint8_t> code;
    bool has_fixup = false;
    AsFixup fixup;
    int fix_bit = 0, fix_width = 0;
};
EncodedInsn as_finish_insn(AsRun& as, const AsInsn& insn);
// The same into a record that is reused (every field set anew).
void as_finish_insn_into(AsRun& as, const AsInsn& insn, EncodedInsn& e);

// Table statistics (tests).
struct TableStats {
    std::size_t rows = 0, names = 0, leaves = 0;
    std::size_t by_operands[3] = {};
    std::size_t by_tlen[9] = {};
    std::size_t by_kind[256] = {};        // field descriptors of each kind
};
TableStats as_mnemonic_stats();
