// The redundancy rules over pseudo instructions, shared by qzgen (its
// buffer flush without optimisation) and qzpeep (every record of a block).
//
// The rules look at a window of the last three live records, `cur`,
// `prev` and `older`, and delete a record that is redundant there: a test
// the instruction before already made, a register load or memory store that
// is overwritten at once, a move straight back, two immediate additions or
// logical operations that can be one, code after an unconditional branch, a
// branch to the next label, a conditional branch over an unconditional one,
// and a self-move whose flags are overwritten.
//
// `pcode_del` runs a table of rule slots on each record: qzgen runs the ten
// of `pdel_gen_slots`, qzpeep its own seven (the first five of these, then
// two of its own). A pass says through `pdel_pass` how a deleted record's
// operands go back to their pool and whether deletions are traced.
#pragma once

#include "pcode/pcode.h"

#include <cstdint>

// How the calling pass deletes.
struct pdel_pass {
    void* pass = nullptr;
    // Gives the record's operands back to the pass's pool.
    void (*release)(void* pass, pcode_rec& r) = nullptr;
    bool trace = false;   // print every deleted record
    int cpu_code = 0;
    int cpu_class = 0;
};

struct pdel_window;
// A rule slot; its result 1 skips the remaining slots for this record.
using pdel_rule = int (*)(pdel_window& w);

struct pdel_window {
    pcode_rec* cur = nullptr;
    pcode_rec* prev = nullptr;
    pcode_rec* older = nullptr;
    pcode_rec* pending_bra = nullptr;    // the last unconditional BRANCH
    pcode_rec* pending_test = nullptr;   // a MOV Rn,Rn waiting for flags
    pdel_pass pass;
    void* user = nullptr;                // the caller's context for its own slots
    // Which slots of the table last run can act, by the class of the
    // current record's code (made by pcode_del when the table changes).
    const pdel_rule* reach_for = nullptr;
    int reach_count = 0;
    std::uint32_t slot_reach[6] = {};
};

// Forgets the window and both pending records.
void pdel_reset(pdel_window& w);
// Makes r the current record, runs slots 0 to count - 1 on the window when
// r's opcode is one the rules apply to, then the self-move rule, and moves
// the window on by one record. A slot holding one of the library's rules
// is passed over when the current record's code is one it never acts on.
// At most 32 slots.
void pcode_del(pdel_window& w, const pdel_rule* slots, int count, pcode_rec& r);

// Deletes a record (LINE, BBGN and BEND stay): prints it when the pass
// traces, gives back its operands and empties it.
void pcode_delete(const pdel_pass& p, pcode_rec& r);
inline bool pcode_is_vol(const pcode_rec& r) { return (r.flags & PF_VOL) != 0; }

// Operands equal in mode, label, register-variable word, constant and the
// misc bits 0x0F0F, and in register: with same_number only the register
// number, a byte part never matching an upper word half (En). An @-Rn or
// @Rn+ first operand equals nothing.
bool ea_equal(const ea_rec& a, const ea_rec& b, bool same_number);
// Whether the operand reads the register (a reg_code) as its value or base.
// Mode set 1: immediates, absolutes, @@abs8 and $+disp never use it; mode
// set 0: neither do @Rn and @(disp,Rn). A register operand of the given size
// (its misc size bits, one size up with size_flag 1) uses it when the codes
// are equal; of another size when the numbers are, except a byte part
// against an upper word half. size is a record size in flag bits (0x00,
// 0x10, 0x20).
bool ea_uses_reg(std::uint8_t reg, const ea_rec& e, int size, int mode_set, int size_flag);
// A constant-only immediate.
bool ea_is_imm(const ea_rec& e);

// Register codes.
inline int rc_number(std::uint8_t code) { return code & 0x0F; }
inline int rc_part(std::uint8_t code) { return code & 0xF0; }
constexpr int rc_low = 0x00, rc_high = 0x10, rc_word = 0x20, rc_upper = 0x40, rc_long = 0x80;

// Opcode properties the rules use.
bool pdel_gated(std::uint8_t opcode);          // the rules apply to it
bool pcode_sets_flags(std::uint8_t opcode);    // sets the condition codes
int pcode_cond_mask(std::uint8_t opcode);      // flags valid after it / tested by it
int pcode_shape(std::uint8_t opcode);          // 1 one operand, 2 two, 0 neither
inline bool pcode_is_bcc(std::uint8_t opcode) { return opcode >= op_bra && opcode <= op_bra + 15; }
// The operand that holds an instruction's result, or null.
ea_rec* pcode_result(pcode_rec& r);

// The rules. Each returns 1 when the remaining slots must be skipped.
int pdel_test_mov(pdel_window& w);       // slot 0: a test after setting
int pdel_dead_reg_mov(pdel_window& w);   // slot 1: a dead register load
int pdel_dead_store(pdel_window& w);     // slot 2: a dead store
int pdel_mov_back(pdel_window& w);       // slot 3: a move straight back
int pdel_merge_addsub(pdel_window& w);   // slot 4: two immediate ADD/SUB
int pdel_none(pdel_window& w);           // slot 5 of qzgen
int pdel_merge_logic(pdel_window& w);    // slot 6: two immediate AND/OR/XOR
int pdel_unreachable(pdel_window& w);    // slot 7: code after a BRANCH 0
int pdel_branch_next(pdel_window& w);    // slot 8: a branch to the next label
int pdel_branch_over(pdel_window& w);    // slot 9: a branch over a branch
void pdel_self_mov(pdel_window& w);      // after the slots

extern const pdel_rule pdel_gen_slots[10];
