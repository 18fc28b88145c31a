// The expression code selection of qzgen: the selector that sel_code runs
// for every expression tree (the pre-pass that gives each node its
// code-information record, then the dispatcher), the dispatcher gen_exp
// with its operator map and handler table, the branch on a value
// (gen_flow), constant folding with the target's arithmetic, and the leaf
// handlers of variables and constants.
//
// Every operator handler is called only through gen_exp, takes the run
// record and its node, and leaves its result in the node's record.
#pragma once

#include "codegen/core/services.h"

#include <cstdint>

// ====================================================================
// Operator codes of expression nodes beyond the core's list
// ====================================================================

enum ex_node_code : std::uint8_t {
    X_SUB = 65, X_MUL = 68, X_DIV = 70, X_MOD = 71, X_SL = 72, X_SR = 73,
    X_B_AND = 76, X_B_XOR = 77, X_B_OR = 78,
    X_A_ADD = 80, X_A_SUB = 81, X_A_MUL = 84, X_A_DIV = 86, X_A_MOD = 87, X_A_SL = 88, X_A_SR = 89,
    X_A_AND = 92, X_A_XOR = 93, X_A_OR = 94,
    X_EQ = 96, X_NE = 97, X_LT = 100, X_LE = 101, X_GT = 102, X_GE = 103,
};

// Small helpers of the handlers: the CPU classes with 32-bit addresses,
// a register operand, and one instruction appended to the buffer.
inline bool ex_wide(const cg_run& run) { return cg_wide_class(run.cpu_class); }
inline ea_rec* ex_reg(cg_run& run, std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }
inline void ex_emit(cg_run& run, std::uint8_t opcode, int size, ea_rec* source, ea_rec* dest) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, source, dest));
}

// Operator groups.
bool ex_is_assign_op(std::uint8_t code);   // A_ADD ... A_OR and ASSIGN
bool ex_is_binary_op(std::uint8_t code);   // ADD ... B_OR and EQ ... GE
bool ex_is_relational(std::uint8_t code);  // EQ ... GE
bool ex_is_incdec(std::uint8_t code);      // PRI, PRD, POI, POD

// BRANCH conditions used here (the mnemonic is 0x40 + condition).
enum ex_condition : std::uint16_t {
    cc_bra = 0, cc_bne = 6, cc_beq = 7,
    cc_brn = 1, cc_bhi = 2, cc_bls = 3, cc_bcc = 4, cc_bcs = 5, cc_bpl = 10, cc_bmi = 11, cc_bge = 12, cc_blt = 13, cc_bgt = 14, cc_ble = 15,
};

// The run-time routines that compare a float and a double with zero.
constexpr std::uint16_t rt_eqf = 0xC03D;
constexpr std::uint16_t rt_eqd = 0xC043;

// ====================================================================
// Selection of one tree (selection.cpp, pre_pass.cpp)
// ====================================================================

// The selector sel_code runs: the pre-pass, the per-expression register
// state, then gen_exp on the root; the records are released at the end.
void sel_expression(cg_run& run, cg_node* root, std::uint16_t true_label, std::uint16_t false_label);
// Puts sel_expression behind sel_code.
void expr_install();

// The pre-pass over a tree: one record per node with its context, flags,
// register need and single-bit mark (3021 when no record can be had).
void ci_prepass(cg_run& run, cg_node* node);

// ====================================================================
// Dispatcher (dispatcher.cpp) and branches (flow.cpp)
// ====================================================================

using ex_handler = void (*)(cg_run& run, cg_node* node);

// Handler slot of a node code: 0-34, 0xFE no expression, 0xFF no code.
std::uint8_t ex_slot(std::uint8_t code);

// Generates the code of a subtree whose records exist and places its
// result as its context and destination want.
void gen_exp(cg_run& run, cg_node* node);
// Turns the value of a node in FLOW_CONTEXT into a test and branches to
// its true label (non-zero) or false label (zero).
void gen_flow(cg_run& run, cg_node* node);
// The Z flag for a value of at most a register's width (a MOV of its
// register to itself, or into a register freed at once); the node's
// registers are freed.
void ex_test_value(cg_run& run, cg_node* node, code_info* ci);

// ====================================================================
// Relational and logical operators (relations.cpp, logical.cpp)
// ====================================================================

void gen_rel(cg_run& run, cg_node* node);
void gen_andand(cg_run& run, cg_node* node);
void gen_oror(cg_run& run, cg_node* node);

// ====================================================================
// Constant folding (fold.cpp)
// ====================================================================

// Folds an operator whose operands are constants: x and y the operands (y
// null for unary operators; for CAST x is the cast node and y its
// operand). `node` becomes a CONST node of its own type. Statuses of the
// target arithmetic are reported with the source name and the current
// line: 1201 and 1200 (warning), 2501 (error); the folded value stays.
void fold_const(cg_run& run, std::uint8_t op, cg_node* x, cg_node* y, cg_node* node);

// ====================================================================
// Leaves (leaves.cpp)
// ====================================================================

void gen_id(cg_run& run, cg_node* node);
void gen_const(cg_run& run, cg_node* node);
// Reads a volatile operand that nobody uses.
void vol_touch(cg_run& run, cg_node* node);

// The register-allocation entry of a register variable number (|nnlreg|);
// 4822 when the function has none of that number.
const rgal_entry& ex_rgal_entry(cg_run& run, int number);

// Reports a message of the expression code with the source name and the
// current expression's line, and raises the pass level (1xxx warning,
// 2xxx error).
void ex_message(cg_run& run, int number, const char* argument = nullptr);
