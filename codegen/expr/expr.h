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
#include <initializer_list>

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
// the number and the part of a register code, a register or immediate
// operand, an unsigned type, a value held in a register it may change,
// and one instruction appended to the buffer.
inline bool ex_wide(const cg_run& run) { return cg_wide_class(run.cpu_class); }
inline int ex_reg_number(std::uint8_t code) { return code & 0x0F; }
inline std::uint8_t ex_reg_part(int kind, int n) { return static_cast<std::uint8_t>(kind | n); }
inline ea_rec* ex_reg(cg_run& run, std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }
inline ea_rec* ex_imm(cg_run& run, std::int32_t v) { return mk_ea(run, ea_imm, CMISC, 0, 0, v); }
inline bool ex_unsigned(const cg_node* n) { return (n->ntype & 0x04) != 0; }
inline bool ex_in_own_register(const code_info* ci) {
    return (ci->kind == R_REG || ci->kind == R_RTEMP) && ci->mode == ea_reg && !(ci->misc & NORESMISC);
}
// The register request for a value moved with operation size `size` (0
// byte, 1 word, 2 long).
inline std::uint16_t ex_size_request(int size) {
    return size == 0 ? std::uint16_t{RG_CHA} : size == 1 ? static_cast<std::uint16_t>(RG_INT | RG_LOW) : std::uint16_t{RG_LNG};
}
inline void ex_emit(cg_run& run, std::uint8_t opcode, int size, ea_rec* source, ea_rec* dest) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, source, dest));
}

// Target instructions the arithmetic and bit handlers emit, beyond the
// core's list.
enum ex_opcode : std::uint8_t {
    op_xorc = 0x05, op_exts = 0x09, op_adds = 0x0B, op_addx = 0x0E, op_or = 0x14, op_xor = 0x15,
    op_and = 0x16, op_subs = 0x1B, op_subx = 0x1E, op_bist = 0x57, op_bnot = 0x61, op_bclr = 0x62,
    op_btst = 0x63, op_bior = 0x64, op_bixor = 0x65, op_biand = 0x66, op_bst = 0x67, op_bor = 0x74,
    op_bxor = 0x75, op_band = 0x76, op_bld = 0x77, op_bild = 0x78,
};

// Operator groups, one bit each in a table by node code.
enum ex_op_group : std::uint8_t { opg_assign = 0x01, opg_binary = 0x02, opg_relational = 0x04, opg_incdec = 0x08 };
inline constexpr std::array<std::uint8_t, 256> ex_op_groups = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c : std::initializer_list<int>{X_A_ADD, X_A_SUB, X_A_MUL, X_A_DIV, X_A_MOD, X_A_SL, X_A_SR, X_A_AND,
                                            X_A_XOR, X_A_OR, N_ASSIGN})
        t[static_cast<std::size_t>(c)] |= opg_assign;
    for (int c : std::initializer_list<int>{N_ADD, X_SUB, X_MUL, X_DIV, X_MOD, X_SL, X_SR, X_B_AND, X_B_XOR, X_B_OR})
        t[static_cast<std::size_t>(c)] |= opg_binary;
    for (int c : {X_EQ, X_NE, X_LT, X_LE, X_GT, X_GE}) t[static_cast<std::size_t>(c)] |= opg_binary | opg_relational;
    for (int c : {N_PRI, N_PRD, N_POI, N_POD}) t[static_cast<std::size_t>(c)] |= opg_incdec;
    return t;
}();
// A_ADD ... A_OR and ASSIGN
inline bool ex_is_assign_op(std::uint8_t code) { return (ex_op_groups[code] & opg_assign) != 0; }
// ADD ... B_OR and EQ ... GE
inline bool ex_is_binary_op(std::uint8_t code) { return (ex_op_groups[code] & opg_binary) != 0; }
// EQ ... GE
inline bool ex_is_relational(std::uint8_t code) { return (ex_op_groups[code] & opg_relational) != 0; }
// PRI, PRD, POI, POD
inline bool ex_is_incdec(std::uint8_t code) { return (ex_op_groups[code] & opg_incdec) != 0; }

// BRANCH conditions used here (the mnemonic is 0x40 + condition).
enum ex_condition : std::uint16_t {
    cc_bra = 0, cc_bne = 6, cc_beq = 7,
    cc_brn = 1, cc_bhi = 2, cc_bls = 3, cc_bcc = 4, cc_bcs = 5, cc_bpl = 10, cc_bmi = 11, cc_bge = 12, cc_blt = 13, cc_bgt = 14, cc_ble = 15,
};

// Run-time routines of the arithmetic and bit operators.
constexpr std::uint16_t rt_addl = 0xC01E, rt_addf = 0xC01F, rt_addd = 0xC020;
constexpr std::uint16_t rt_subl = 0xC021, rt_subf = 0xC022, rt_subd = 0xC023;
constexpr std::uint16_t rt_muli = 0xC024, rt_mull = 0xC025, rt_mulf = 0xC026, rt_muld = 0xC027;
constexpr std::uint16_t rt_divc = 0xC028, rt_divi = 0xC029, rt_divui = 0xC02A, rt_divl = 0xC02B;
constexpr std::uint16_t rt_divul = 0xC02C, rt_divf = 0xC02D;
constexpr std::uint16_t rt_orl = 0xC033, rt_andl = 0xC034, rt_xorl = 0xC035;
constexpr std::uint16_t rt_bfinc = 0xC04D, rt_bfini = 0xC04E;
constexpr std::uint16_t rt_mulxsb = 0xC06C, rt_mulxuw = 0xC06D, rt_mulxsw = 0xC06E;
constexpr std::uint16_t rt_divxsb = 0xC06F, rt_divxuw = 0xC070, rt_divxsw = 0xC071;
constexpr std::uint16_t rt_divd = 0xC02E, rt_modl = 0xC031, rt_modul = 0xC032;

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

// Shifts, rotations, complement and negation the unary and bit-field
// handlers emit.
enum ex_unary_opcode : std::uint8_t {
    op_shll = 0x10, op_shlr = 0x11, op_rotxr = 0x13, op_not = 0x17, op_neg = 0x27,
};
// Negation of long (base core), float and double; bit-field reads.
constexpr std::uint16_t rt_negl = 0xC015, rt_negf = 0xC016, rt_negd = 0xC017;
constexpr std::uint16_t rt_bfsc = 0xC049, rt_bfuc = 0xC04A, rt_bfsi = 0xC04B, rt_bfui = 0xC04C;

// Member accesses (members.cpp): a structure member and a bit-field
// member; the reads of a bit field's value.
void gen_qualify(cg_run& run, cg_node* node);
void gen_bqualify(cg_run& run, cg_node* node);
// A one-bit field: BTST in FLOW_CONTEXT, else its value into a register.
void bf_read_bit(cg_run& run, cg_node* node);
// A wider field: masked test in FLOW_CONTEXT, else its value, inline or
// through the run-time routines.
void bf_read(cg_run& run, cg_node* node);

// Unary operators (unary.cpp): +x, -x, !x, ~x.
void gen_plus(cg_run& run, cg_node* node);
void gen_minus(cg_run& run, cg_node* node);
void gen_not(cg_run& run, cg_node* node);
void gen_cmpl(cg_run& run, cg_node* node);
// Indirection and address-of (indirection.cpp).
void gen_aster(cg_run& run, cg_node* node);
void gen_amper(cg_run& run, cg_node* node);
// The comma and the conditional operator (sequence.cpp).
void gen_comma(cg_run& run, cg_node* node);
void gen_cond(cg_run& run, cg_node* node);

// Register need of one node on its own (0, 1, 2, 3 or 5), for the pre-pass.
int reg_need_est(cg_run& run, cg_node* node);

// A float or double compared with zero by $EQF or $EQD: R0 is left taken
// and holds 1 when the value is zero.
void ex_eq_zero_call(cg_run& run, cg_node* node, int tc);

// The register-allocation entry of a register variable number (|nnlreg|);
// 4822 when the function has none of that number.
const rgal_entry& ex_rgal_entry(cg_run& run, int number);

// Reports a message of the expression code with the source name and the
// current expression's line, and raises the pass level (1xxx warning,
// 2xxx error).
void ex_message(cg_run& run, int number, const char* argument = nullptr);

// ====================================================================
// Shared routines of the binary operators (binary_shared.cpp)
// ====================================================================

// Evaluates the two operands of a binary node, the second first when the
// node's flags say INVRS.
void ex_eval_pair(cg_run& run, cg_node* node, cg_node* left, cg_node* right);
// Which operands of a binary node are plain numbers (both evaluated): 0
// none, 1 left, 2 right, 3 both (the node has been folded into a
// constant), 4 both but kept (a widening MUL or narrowing DIV of
// constants of one signedness; with mixed signedness it is folded, each
// operand taken in its own type).
int const_operand_step(cg_run& run, cg_node* node, cg_node* left, cg_node* right);
// `operand` op #constant in a scratch register that becomes the node's
// result, with the short forms of addition and subtraction (ADD and SUB
// nodes pass ADD and ADDX; the bit operators their opcode twice).
void bin_op_const(cg_run& run, std::uint8_t low_op, std::uint8_t high_op, cg_node* node, cg_node* operand,
                  cg_node* constant);
// The same on a register `r` that already holds the operand (the node
// gives the type and the operator); true when the last instruction set
// the Z flag from the whole result.
bool op_const_in_reg(cg_run& run, std::uint8_t low_op, std::uint8_t high_op, cg_node* node, std::uint8_t r,
                     std::int32_t constant);
// A run-time routine in the register convention: both operands evaluated
// into their pre-assigned argument registers are loaded and the routine
// called; the result register becomes the node's.
void rt_call_reg(cg_run& run, std::uint16_t label, cg_node* node, cg_node* left, cg_node* right,
                 std::uint8_t left_reg, std::uint8_t right_reg);
// A run-time routine in the memory convention: operand addresses (or
// narrow values) in register 1 and 2, the result area's address in
// register 0; the operands are evaluated here.
void rt_call_mem(cg_run& run, std::uint16_t label, cg_node* node, cg_node* left, cg_node* right);
// Loads both arguments of a routine into their registers (by address or
// by value), the one that the other's register would destroy first; with
// `commutative` the two registers may be exchanged on a clash.
void ex_load_arguments(cg_run& run, cg_node* left, cg_node* right, std::uint8_t& lreg, std::uint8_t& rreg,
                       bool left_address, bool right_address, bool commutative);
// Commutative routines of the two conventions.
bool rt_commutative_reg(std::uint16_t label);
bool rt_commutative_mem(std::uint16_t label);

// ====================================================================
// Addition and subtraction (add_sub.cpp)
// ====================================================================

void gen_add(cg_run& run, cg_node* node);
void gen_sub(cg_run& run, cg_node* node);
// The node's result becomes `address`'s operand displaced by the constant
// (subtracted for a SUB node).
void add_const_addr(cg_run& run, cg_node* node, cg_node* address, cg_node* constant);
// x := x op y in registers; the result is x's scratch register.
void sub_regs(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* x, cg_node* y);

// ====================================================================
// Bitwise operators (bitwise.cpp)
// ====================================================================

void gen_bitop(cg_run& run, cg_node* node);
// BSET (B_OR) or BCLR (B_AND) of bit `bit` of a register copy of operand.
void bitop_bit_const(cg_run& run, cg_node* node, cg_node* operand, int bit);
// BTST of bit `bit` of operand for a B_AND in FLOW_CONTEXT (ZBIT set).
void bitop_btst(cg_run& run, cg_node* node, cg_node* operand, int bit);
// A two-register instruction; a register variable is never the
// destination.
void bitop_reg(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* left, cg_node* right);

// ====================================================================
// Bit-field stores and one-bit forms (bitfield_store.cpp, one_bit.cpp)
// ====================================================================

// A container's bits with the field's cleared (width 8 or 16).
std::uint32_t bf_keep_mask(int width, int nboff, int nbsiz);
// The value cut to the field's width and moved to the field's place.
std::uint32_t bf_place_const(int nboff, int nbsiz, std::uint32_t value, int width);
// Stores the evaluated source into the bit-field destination. mode 0:
// value not wanted (source freed); 1: value wanted, left in the source's
// record; other: value not wanted, source kept.
void gen_store(cg_run& run, cg_node* dest, cg_node* source, int mode);
// One-bit B_AND/B_XOR/B_OR and A_AND/A_XOR/A_OR in the carry flag.
void bf_bitop_bit(cg_run& run, cg_node* node);
// One-bit assignment through the carry flag.
void bf_assign_bit(cg_run& run, cg_node* assign);
// The single-bit instruction `opcode` on a one-bit field; its registers
// are freed when `free_regs` is 1.
void bf_bit_op(cg_run& run, std::uint8_t opcode, cg_node* field, int free_regs);
// The carry flag turned into the field's value in `reg` (byte node: the
// register itself; word node: its low byte is the bit's byte).
void bf_bit_value(cg_run& run, cg_node* node, std::uint8_t reg, int clear);
// Whether a bit instruction reaches the field's byte in memory directly
// (container_kind 0 byte, 1 word): 0 when it does not, else the operand
// selector of that byte for eval_ea: 1 for the byte at the container's
// address, 0x102 for the byte at address+1, where nboff is lowered by 8.
// The field itself is left as it is, so that a field read and then stored
// again (compound assignment, increment) is addressed alike both times.
std::uint16_t bf_bit_direct(cg_run& run, int container_kind, int& nboff, cg_node* field);
// 1 when a CMPL marked for in-place work may complement the field in
// memory bit by bit.
int bf_cmpl_in_place(cg_run& run, cg_node* field);

// ====================================================================
// Assignment (assignment.cpp)
// ====================================================================

void gen_assign(cg_run& run, cg_node* node);
// The optimizer-directed short form of an assignment (nrflg 0x08: the
// source computed straight into the destination; 0x10: a push through a
// pre-decremented pointer). 1 when it did the whole assignment, 0 when the
// ordinary road must finish it (both children are then evaluated).
int asg_direct(cg_run& run, cg_node* node);
// An in-place update of an object held in its own register: the node's
// result is that register, with Z as the update left it (`zbit`), and a
// scratch register of the object passes to the node (compound_assign.cpp).
void asg_result_in_object(code_info* ci, code_info* oc, bool zbit);

// ====================================================================
// Casts (casts.cpp)
// ====================================================================

void gen_cast(cg_run& run, cg_node* node);
// Widens a scratch register value in place to a word (size 2) or a long
// (size 4, CPU classes 1-4) when the rest of its register is free; the
// operand's record gives the register up. Result the widened register, or
// no_reg when widening in place is impossible (nothing is changed then).
std::uint16_t cast_widen_reg(cg_run& run, code_info* operand, int size);
// The conversion class of a type (0 signed char ... 7 double, 8 void;
// 32-bit pointers 5 on CPU classes 2 and 4), -1 for none.
int cast_class(const cg_run& run, std::uint8_t ntype);
// The conversion code of a target and a source class (0-51), -1 outside.
int cast_code(int target_class, int source_class);
// The run-time routine label of a conversion code on a CPU class (0 none),
// and the register its operand is pre-assigned (no_reg none).
std::uint16_t cast_routine(int cpu_class, int code);
std::uint16_t cast_pre_register(int cpu_class, int source_class, int code);

// ====================================================================
// Block copies (block_copy.cpp)
// ====================================================================

// The block copy, block move and double move behind the core's blk_copy,
// blk_move and move_double (installed by expr_install).
cg_copy_routines ex_copy_routines();

// ====================================================================
// Shifts, multiplication, division and remainder (shift_*.cpp, mul_div.cpp)
// ====================================================================

// One-bit and two-bit shifts and rotations, multiply and divide.
enum ex_shift_opcode : std::uint8_t {
    op_rotxl = 0x12, op_shar = 0x21, op_rotl = 0x22, op_rotr = 0x23, op_shll2 = 0x2C, op_shlr2 = 0x2D,
    op_shar2 = 0x3D, op_rotl2 = 0x3E, op_rotr2 = 0x3F, op_mulxu = 0x50, op_divxu = 0x51, op_mulxs = 0x52,
    op_divxs = 0x53,
};

// Shift routines of values and of objects in memory.
constexpr std::uint16_t rt_sli = 0xC036, rt_sll = 0xC037, rt_sri = 0xC038, rt_srui = 0xC039, rt_srl = 0xC03A,
                        rt_srul = 0xC03B;
constexpr std::uint16_t rt_dslc = 0xC058, rt_dsli = 0xC059, rt_dsrc = 0xC05A, rt_dsruc = 0xC05B, rt_dsri = 0xC05C,
                        rt_dsrui = 0xC05D, rt_dsll = 0xC063, rt_dsrl = 0xC064, rt_dsrul = 0xC065;

// Shift type index of a node: 0 unsigned char, 1 signed char, 2 unsigned
// int, 3 int, 4 unsigned long, 5 long; -1 for any other type.
int shift_type_index(cg_run& run, const cg_node* node);
// The method of a constant shift: family 0 value, 1 in place; row 0 left,
// 1 signed right, 2 unsigned right (value) or 0/1 left, 2/3 signed right,
// 4/5 unsigned right (in place, odd: operand outside the registers);
// `speed` the speed set. 0 when there is none (a long on CPU class 0), 255
// for an in-place entry without a method.
int shift_method(int family, int cpu_class, int type_index, int row, bool speed, int count);
// `operand` shifted by the constant `count` (1 or more) into a register
// that becomes the node's result; op SL or SR.
void shift_seq(cg_run& run, std::uint8_t op, cg_node* node, cg_node* operand, cg_node* count_node, int count);
// The object `operand` shifted in place by the constant `count` (1 or
// more), stored back; op A_SL or A_SR. `count_node` may be null.
void shift_const(cg_run& run, std::uint8_t op, cg_node* node, cg_node* operand, cg_node* count_node, int count);
// A counted loop of `count` single steps (two-bit steps for even long
// counts on classes 3-4) on the register `rk` of `size` (0 byte, 1 word, 2
// long); `count_node`'s registers are freed before the loop (null: none).
void shift_counted_loop(cg_run& run, std::uint8_t rk, int count, int size, bool left, bool sign,
                        cg_node* count_node);
void gen_shift(cg_run& run, cg_node* node);
// The counter of a variable shift count (a byte register, or an En
// temporary counted as a word: `word`), and the loop that shifts `value`
// by it one bit a round (byte pairs for the base core's words).
std::uint8_t shift_counter(cg_run& run, cg_node* count, bool& word);
void shift_loop_body(cg_run& run, std::uint8_t value, int size, bool left, bool sign, std::uint8_t counter,
                     bool word_counter);
void gen_asg_shift(cg_run& run, cg_node* node);
// The evaluated count of a base-core shift routine brought to a word in a
// new scratch register (a char zero-extended, a long's low word, a
// constant as an immediate) that becomes the count's result; a word count
// stays as it is.
void shift_count_word(cg_run& run, cg_node* count);

void gen_mul(cg_run& run, cg_node* node);
void gen_div(cg_run& run, cg_node* node);
void gen_mod(cg_run& run, cg_node* node);
// MULXU/MULXS of two evaluated operands; `widening` keeps the whole product.
void mulx_gen(cg_run& run, cg_node* node, cg_node* left, cg_node* right, bool widening);
// DIVXU/DIVXS (`opcode`) of two evaluated operands of the result's width,
// and of a double-width dividend; the node's code tells quotient (DIV,
// A_DIV) from remainder.
void divx_gen(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* left, cg_node* right);
void divx_narrow_gen(cg_run& run, std::uint8_t opcode, cg_node* node, cg_node* left, cg_node* right);

// ====================================================================
// Compound assignment (compound_assign.cpp, compound_routines.cpp,
// compound_inline.cpp)
// ====================================================================

// Run-time routines that combine an object in memory (its address in R0)
// with a value in R1 and leave the result in the object.
constexpr std::uint16_t rt_cmli = 0xC051, rt_cdvc = 0xC052, rt_cdvi = 0xC053, rt_cdvui = 0xC054;
constexpr std::uint16_t rt_cmdc = 0xC055, rt_cmdi = 0xC056, rt_cmdui = 0xC057;

// Operation class (a type class 0-7) and width mode of a compound
// assignment: 0 same width, 1 the object converted to the value's
// floating type and back, 2 the value brought to the object's width.
struct asg_shape {
    int cls = 0;
    int mode = 0;
};
asg_shape asg_class(cg_run& run, cg_node* node);

void gen_asg_add(cg_run& run, cg_node* node);
void gen_asg_sub(cg_run& run, cg_node* node);
void gen_asg_mul(cg_run& run, cg_node* node);
void gen_asg_div(cg_run& run, cg_node* node);
void gen_asg_mod(cg_run& run, cg_node* node);
void gen_asg_bitop(cg_run& run, cg_node* node);

// On CPU classes 2 and 4: the address of an object in memory that would
// need a long absolute address or a long displacement is put into a
// register, so that its load and its store use @ERp.
void asg_address_once(cg_run& run, cg_node* obj);
// The evaluated value in a register at the object's width (mode 2 widens
// or narrows it); `own` is set when the register is a register variable's
// and must not be freed.
std::uint8_t asg_fit(cg_run& run, cg_node* obj, cg_node* val, int mode, bool& own);
// Done with the register `v` asg_fit gave (unless `own`): the register part
// the value is held in is freed, the whole of it when `v` is only its low
// part, and the value is marked as having no result register.
void asg_free_fit(cg_run& run, cg_node* val, std::uint8_t v, bool own);
// A constant value combined with the object (ADD/ADDX for A_ADD and
// A_SUB, the bit opcode twice for the others), stored back.
void asg_arith(cg_run& run, std::uint8_t low_op, std::uint8_t high_op, cg_node* node, cg_node* obj, cg_node* val,
               int mode);
// A value in a register added or subtracted (ADD or SUB), and the same for
// AND, XOR and OR (byte pairs for words on the base core).
void asg_reg_op(cg_run& run, std::uint8_t opcode, int mode, cg_node* node, cg_node* obj, cg_node* val);
void asg_bitop_reg(cg_run& run, std::uint8_t opcode, int mode, cg_node* node, cg_node* obj, cg_node* val);
// BSET or BCLR for an A_OR or A_AND whose constant sets or clears one
// bit; false when the value has not that shape (nothing is emitted).
bool asg_bit_set(cg_run& run, cg_node* node, cg_node* obj, cg_node* val);
// After the operation on a bit-field object's value: the field written
// back through the bit-field store, the node's value what the store left.
void asg_field_store(cg_run& run, cg_node* node, cg_node* field);

// The run-time forms: the base core's int routines with the object in a
// register (R0) or in memory (its address in R0), the base core's long,
// float and double routines, and those of the extended cores.
void asg_rt_reg(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s);
void asg_rt_mem(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s);
void asg_rt_base(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s);
void asg_rt(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s);
// asg_rt_base on the base core, asg_rt on the others.
void asg_routine(cg_run& run, cg_node* node, std::uint16_t label, const asg_shape& s);
// 2501 for a constant zero divisor, 1200 for a floating zero (A_DIV and
// A_MOD only).
void asg_div_check(cg_run& run, cg_node* node, cg_node* val);
// The register forms of A_MUL, A_DIV and A_MOD (MULXU, DIVXU/DIVXS, or an
// in-place shift by a power of two).
void asg_inline(cg_run& run, cg_node* node, const asg_shape& s);
void asg_mul_inline(cg_run& run, cg_node* node, const asg_shape& s);
void asg_div_inline(cg_run& run, cg_node* node, const asg_shape& s);

// The operand of a bit field's container again, after its value was read
// into a register.
void bf_field_operand(cg_node* field);

// ====================================================================
// Calls and arguments (calls.cpp), intrinsic functions (builtins.cpp)
// ====================================================================

// CALL: an intrinsic's call goes to gen_builtin; any other call passes
// its arguments, calls and takes the result.
void gen_call(cg_run& run, cg_node* node);
// ARG: one argument of a call.
void gen_arg(cg_run& run, cg_node* node);
// The code of a CALL whose function is an intrinsic; false when the called
// function is no intrinsic and nothing was generated.
bool gen_builtin(cg_run& run, cg_node* node);

// ====================================================================
// Increment and decrement (increment.cpp)
// ====================================================================

// ++x and --x (PRI, PRD), x++ and x-- (POI, POD).
void gen_preinc(cg_run& run, cg_node* node);
void gen_postinc(cg_run& run, cg_node* node);
