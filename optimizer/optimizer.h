// qzopt, the global optimizer: its shared records (tree node, symbol row,
// the run record) and the routines its parts call of each other.
//
// A run reads the front end's tree file (".ILF") and writes the
// optimizer's (".ILM"): the same trees function by function, with the
// register fields of ".ILM", the symbol table written back, and the
// register-allocation section. All state of one run lives in one op_run
// record; op_current() is the run that C_STOP and the reset finish.
#pragma once

#include "common/common.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace opt {

// ------------------------------------------------------------ node codes
enum op_code : std::uint8_t {
    OP_FILE = 0, OP_E_FILE = 1, OP_FUN = 4, OP_BLOCK = 8, OP_E_BLOCK = 9, OP_EMPTY = 15, OP_SWITCH = 16,
    OP_IF = 18, OP_FOR = 20, OP_WHILE = 22, OP_DO = 23, OP_RETURN = 24, OP_BREAK = 25, OP_CONTINUE = 26, OP_GOTO = 27, OP_GLABEL = 28,
    OP_CLABEL = 29, OP_DLABEL = 30, OP_CAST = 32, OP_PLUS = 36, OP_MINUS = 37, OP_ASTER = 40, OP_AMPER = 41,
    OP_NOT = 44, OP_CMPL = 45, OP_CALL = 48, OP_QUALIFY = 52, OP_B_QUALIF = 53, OP_PRI = 56, OP_PRD = 57,
    OP_POI = 60, OP_POD = 61, OP_ADD = 64, OP_SUB = 65, OP_MUL = 68, OP_DIV = 70, OP_MOD = 71, OP_SL = 72,
    OP_SR = 73, OP_B_AND = 76, OP_B_XOR = 77, OP_B_OR = 78, OP_A_ADD = 80, OP_A_SUB = 81, OP_A_MUL = 84,
    OP_A_DIV = 86, OP_A_MOD = 87, OP_A_SL = 88, OP_A_SR = 89, OP_A_AND = 92, OP_A_XOR = 93, OP_A_OR = 94,
    OP_ASSIGN = 95, OP_EQ = 96, OP_NE = 97, OP_LT = 100, OP_LE = 101, OP_GT = 102, OP_GE = 103, OP_AND = 104,
    OP_OR = 105, OP_COMMA = 108, OP_NULL = 111, OP_ID = 112, OP_CONST = 113, OP_ARG = 120, OP_E_ARG = 121,
    OP_COND = 127,
};

// Operand group of an il_node record by node code.
enum op_group : std::uint8_t { G_BAD, G_NONE, G_NUMBER, G_RETURN, G_OPER, G_CALL, G_QUAL, G_BQUAL, G_INCR, G_CONST };
op_group op_record_group(std::uint8_t code);
// Children that follow a record: n >= 1 subtrees, -1 a list closed by
// E_BLOCK / E_ARG, 0 none.
int op_child_count(std::uint8_t code);

// True for the type bytes 0x60 to 0x9F (structures, unions, arrays), whose
// size travels behind them in every record.
constexpr bool op_aggregate(std::uint8_t type) { return (type & 0xE0) == 0x60 || (type & 0xE0) == 0x80; }

// Type classes of the type byte (bits 7 to 3); 0x04 unsigned, 0x02
// volatile, 0x01 const.
constexpr std::uint8_t T_CHAR = 0x00, T_UCHAR = 0x04, T_SHORT = 0x08, T_INT = 0x10, T_UINT = 0x14, T_LONG = 0x18,
                       T_FLOAT = 0x28, T_DOUBLE = 0x30, T_POINTER = 0x40, T_VOID = 0x50;
constexpr std::uint8_t op_unqualified(std::uint8_t t) { return static_cast<std::uint8_t>(t & ~0x03); }
constexpr std::uint8_t op_type_class(std::uint8_t t) { return static_cast<std::uint8_t>(t & 0xF8); }
constexpr bool op_integer_type(std::uint8_t t) { return (t & 0xF8) <= 0x18; }   // CHAR to LONG
constexpr bool op_unsigned_type(std::uint8_t t) { return op_integer_type(t) && (t & 0x04); }
constexpr bool op_signed_type(std::uint8_t t) { return op_integer_type(t) && !(t & 0x04); }
constexpr bool op_char_type(std::uint8_t t) { return (t & 0xF8) == T_CHAR; }
constexpr bool op_short_int_type(std::uint8_t t) { return (t & 0xF8) == T_SHORT || (t & 0xF8) == T_INT; }
constexpr bool op_long_type(std::uint8_t t) { return (t & 0xF8) == T_LONG; }
constexpr bool op_floating_type(std::uint8_t t) { return (t & 0xE0) == 0x20; }
constexpr bool op_pointer_type(std::uint8_t t) { return (t & 0xF8) == T_POINTER; }
constexpr bool op_array_type(std::uint8_t t) { return (t & 0xE0) == 0x80; }

// ------------------------------------------------------------ tree node
constexpr std::uint16_t NF_SIDE_EFFECT = 0x0002;
constexpr std::uint16_t NF_PARAM_ENTRY = 0x0010;
constexpr std::uint16_t NF_USED = 0x0020;
constexpr std::uint16_t NF_VOLATILE = 0x0040;
constexpr std::uint16_t NF_CPUEX_MARK = 0x0010;  // a MUL the CPUEX check refused
constexpr std::uint16_t NF_HAS_CALL = 0x0800;

struct op_node {
    op_node* parent = nullptr;
    op_node* child = nullptr;     // first child
    op_node* next = nullptr;      // next sibling; free-list link
    std::uint16_t file = 0;
    std::uint16_t line = 0;
    std::uint32_t list = 0;
    std::uint8_t code = 0;
    std::uint8_t type = 0;
    std::int16_t number = 0;      // symbol, label, block or switch number
    std::uint8_t bit_offset = 0, bit_width = 0;   // B_QUALIF
    std::uint8_t call_bytes[2] = {};               // CALL: parameters, ellipsis mark
    // [0] CONST value (low word), member offset, step; [1] high word of an
    // 8-byte constant, offset of a pointer constant; [2] symbol of a
    // pointer constant.
    std::uint32_t value[3] = {};
    std::uint32_t size = 0;       // aggregate size behind the type byte
    std::int16_t reg = 0;         // nnlreg
    std::uint16_t position = 0;
    void* du = nullptr;
    op_node* value_rep = nullptr;
    op_node* value_chain = nullptr;
    std::uint16_t scratch16 = 0;
    std::uint8_t scratch8 = 0;
    std::uint16_t leaf = 0;
    std::uint8_t weight = 1;
    std::uint16_t refs = 0;
    std::uint16_t flags = 0;
};

// ------------------------------------------------------------ symbol row
struct op_sym {
    std::uint8_t kind = 0;        // 0: empty row
    std::uint8_t type = 0;
    std::uint8_t member_flag = 0; // the flag of this symbol in its function's or block's list
    std::uint16_t kval = 0;
    std::uint8_t cls = 0, fattr = 0, flags = 0;
    std::uint32_t size = 0;
    std::string name;
    // Function part (kinds 1 and 3 of a function type).
    bool has_function = false;
    std::uint8_t result_type = 0;
    std::uint32_t result_size = 0;
    std::uint8_t pargno = 0;
    std::vector<std::uint16_t> params;
    // Block part (kind 10).
    std::vector<std::uint16_t> sub_blocks;
    std::vector<std::uint16_t> members;
    std::int16_t leaf = 0;
    std::uint16_t scope = 0;
    std::uint32_t words[3] = {};
    // Interrupt kind and its stack settings (kinds 1 and 3 of class 0xA0).
    std::uint8_t intr_kind = 0;
    std::uint16_t intr_sp_symbol = 0;
    std::uint32_t intr_sp_value = 0;
    std::uint8_t intr_tn = 0;
    std::uint16_t intr_sy_symbol = 0;
    std::uint32_t intr_sy_address = 0;
    std::uint16_t indirect[2] = {};   // function types with flags bit 0
    std::uint8_t mark = 0;
};

// The symbol rows of a run, 0 to size() - 1. The size comes from the symbol
// count of ".ILF" (up to 65,536 rows), but a run names few of them: the rows
// are made a page at a time when one of the page's rows is first reached
// through a non-const reference, and a page never moves, so a row can be
// held by reference while others are made. A row of a page not made yet
// reads as an empty row.
class op_sym_table {
public:
    static constexpr std::size_t page_rows = 256;
    // size rows, all empty.
    void start(std::size_t size) {
        pages_.clear();
        pages_.resize((size + page_rows - 1) / page_rows);
        size_ = size;
    }
    std::size_t size() const { return size_; }
    op_sym& operator[](std::size_t number) {
        std::unique_ptr<op_sym[]>& page = pages_[number / page_rows];
        if (!page) page = std::make_unique<op_sym[]>(page_rows);
        return page[number % page_rows];
    }
    const op_sym& operator[](std::size_t number) const {
        const op_sym* row = made(number);
        return row ? *row : empty_row();
    }
    // The row when its page is made, else null (the row is empty).
    const op_sym* made(std::size_t number) const {
        const std::unique_ptr<op_sym[]>& page = pages_[number / page_rows];
        return page ? &page[number % page_rows] : nullptr;
    }

private:
    static const op_sym& empty_row() {
        static const op_sym empty;
        return empty;
    }
    std::vector<std::unique_ptr<op_sym[]>> pages_;
    std::size_t size_ = 0;
};

// ------------------------------------------------------------ size-class pool
struct op_pool_class {
    std::int32_t size = 0;
    void* free = nullptr;         // cells chained through their first word
    op_pool_class* next = nullptr;
};

struct op_pool {
    op_pool_class* classes = nullptr;       // ascending sizes
    std::int64_t balance = 0;               // bytes allocated minus bytes freed
    std::unordered_set<void*> blocks;       // every cell taken from the heap
};

// ------------------------------------------------------------ flow graph
// Bit vectors of the data flow: element n is bit 31 - n % 32 of word n / 32.
constexpr int op_def_limit = 256, op_use_limit = 512;
constexpr int op_def_words = op_def_limit / 32, op_use_words = op_use_limit / 32;
constexpr int op_block_limit = 256, op_loop_limit = 128, op_leaf_limit = 1024;

struct op_loop;
struct op_ra_state;
// Deletes an allocation state (the run's kept one at its end).
void op_ra_delete(op_ra_state* st);

struct op_block {
    std::int16_t number = 0;
    std::vector<op_node*> ilnode;           // statement trees, in program order
    std::vector<op_block*> prelst, suclst;  // the latest edge first
    std::uint32_t reach_in[op_def_words] = {};
    std::uint32_t live_out[op_use_words] = {}, live_in[op_use_words] = {};
    std::uint32_t gen[op_def_words] = {}, kill[op_def_words] = {}, reach_out[op_def_words] = {};
    std::uint32_t use[op_use_words] = {}, def[op_use_words] = {};
    // GEN and USE as the last value numbering made them (the data flow
    // empties gen and use once it has read them).
    std::uint32_t gen_made[op_def_words] = {}, use_made[op_use_words] = {};
    op_block* f_next = nullptr;             // forward order (reverse post-order)
    op_block* b_next = nullptr;             // backward order (post-order)
    op_loop* loop = nullptr;                // innermost loop holding the block
    std::int16_t def_first = 0, def_end = 0;
    std::uint32_t reg_usage = 0;
    std::uint32_t flags = 0;                // 0x1 reached by the ordering walk
};

// Loop flags.
constexpr std::uint32_t LP_ENTER = 0x1, LP_EXIT = 0x2, LP_GLABEL = 0x4, LP_GOTO = 0x8, LP_BREAK = 0x10,
                        LP_CONTINUE = 0x20, LP_RETURN = 0x40, LP_CASE = 0x800;
// Loop flags of loop optimisation: no usable counter, test replaced by a
// reduced variable, made a DO loop, counter initialised outside the
// enclosing loop.
constexpr std::uint32_t LP_NO_COUNT = 0x100, LP_TEST_REPLACED = 0x200, LP_DO = 0x400, LP_OUTER_INIT = 0x1000;

struct op_loop {
    std::int16_t number = 0;
    std::int16_t nestcnt = 0;
    std::uint32_t flags = 0;
    op_node* stmt = nullptr;                // the WHILE, DO or FOR
    op_loop* fath = nullptr;
    op_loop* child = nullptr;
    op_loop* front = nullptr;
    op_loop* next = nullptr;
    op_block* start = nullptr;
    op_block* exit = nullptr;
    op_block* pre = nullptr;
    std::int32_t lstep = 0, repet = 0;
    std::int16_t brc = 0;
    bool pruned = false;
};

// Leaf flags.
constexpr std::uint16_t LF_STATIC = 0x1, LF_CONDITIONAL = 0x2, LF_LISTED = 0x4, LF_VOLATILE = 0x8, LF_MSG11 = 0x20;

struct op_leaf {
    std::vector<std::uint32_t> defs;        // definition vector; empty until the first definition
    std::vector<std::uint32_t> uses;        // use vector; empty until the first use
    op_node* node = nullptr;                // current value node while a block is numbered
    std::int16_t symbol = 0;
    std::uint16_t flags = 0;
};

// A node's definition-use record: a use lists the definitions that reach
// it, a definition its uses.
struct op_du {
    int kind = 0;                           // 1 use, 2 definition
    int number = 0;                         // 1, 2, ... in order of making (traces)
    std::vector<op_node*> links;
    int count = 0;
    op_node* node = nullptr;
    int block = 0;                          // the block of the node (traces)
};

// Node flags of value numbering and the flow graph.
constexpr std::uint16_t NF_STEP_MOVED = 0x0001;
constexpr std::uint16_t NF_VALUE_END = 0x0080;
constexpr std::uint16_t NF_VALUE_KILLED = 0x0100;
constexpr std::uint16_t NF_REDEFINED = 0x1000;
constexpr std::uint16_t NF_INIT_MOVED = 0x2000;

// ------------------------------------------------------------ inline expansion
constexpr int op_inline_pool_size = 1000;

// One function whose calls are expanded: its tree, kept for the run in
// the inline pool, and the parameters its body is entered with.
struct op_inline_body {
    op_node* fun = nullptr;
    std::vector<std::uint16_t> params;
    std::uint8_t automatic = 0;         // chosen by the front end, not named by #pragma inline
    std::uint32_t last_count = 0;       // symbols its last expansion made
};

// The block lists of a symbol row as they stood before the current
// function changed them, given back when the function is abandoned.
struct op_inline_saved_lists {
    std::uint16_t row = 0;
    std::vector<std::uint16_t> sub_blocks, members;
};

struct op_inline_state {
    std::vector<op_node> pool;          // the bodies' nodes
    std::map<std::uint16_t, op_inline_body> bodies;   // by function symbol
    std::vector<op_inline_saved_lists> saved;
};

// ------------------------------------------------------------ reassociation
// A term of a chain taken apart: its operator (ADD or SUB in an additive
// chain, MUL in a product, else the chain's operator), a node of the old
// tree or a new constant, and whether it is new.
struct op_chain_term {
    std::uint8_t op = 0;
    op_node* node = nullptr;
    bool fresh = false;
};

// ------------------------------------------------------------ run record
constexpr int op_node_pool_size = 4096;

// Thrown by op_abandon_function back to the function loop, which then
// copies the function unoptimised.
struct op_abandoned {};

struct op_run {
    cm_control* ctl = nullptr;
    std::uint32_t option = 0;     // the pass's EXTRA word
    int cpu = 0;                  // CPU code, 6 and 7 mapped to 4 and 5
    int inline_state = 0;         // 4 list present, 2 expansion active, 1 expansion in progress
    int highest = 0;              // highest status so far
    bool shutdown_done = false;

    std::FILE* sym_in = nullptr;  // section 3 of ".ILF"
    std::FILE* tree_in = nullptr; // section 0 of ".ILF"
    std::FILE* out = nullptr;     // ".ILM"
    std::vector<std::uint8_t> out_pending; // ".ILM" bytes not yet handed to the stream
    std::FILE* ra = nullptr;      // register-allocation scratch file

    // Symbol table: rows 1 to the capacity (row 0 unused).
    std::uint32_t sym_capacity = 0;
    op_sym_table syms;

    // Node pool: its storage (op_node_pool_size nodes, made by the first
    // op_nodes_init and handed from run to run by op_reset_state) and the
    // free chain through it.
    std::unique_ptr<op_node[]> node_store;
    op_node* nodes = nullptr;     // node_store's nodes once the pool is set up
    op_node* free_nodes = nullptr;
    bool node_source = false;     // the record reader may take nodes

    op_pool pool;

    // Per function.
    op_node* fun = nullptr;
    long fun_position = 0;
    std::uint32_t saved_symbol_count = 0, saved_label_counter = 0;
    int temp_counter = 0;
    int leaf_count = 0;
    bool abandoned = false;

    std::string file_name;        // op_file_name's buffer

    // The control record's settings the simplifier reads (copied at
    // start-up, so that unit tests can set them without a control file).
    int opt_level = 0, msg = 0, cpuex = 0;

    // Simplifier: mode switches, warning bits (2 ineffective floating
    // operation, 4 floating division by zero, 8 integer division by zero),
    // runs over the current function, the line of the last I0010, and the
    // nodes taken out of the tree during one simplification that are given
    // back when it ends.
    bool quiet = false, second_pass = false, final_run = false;
    int warning_bits = 0;
    int simplify_runs = 0;
    int last_needless_line = -1;
    int simplify_depth = 0;
    std::vector<op_node*> retired;
    // Reassociation's term lists, their room kept from chain to chain.
    std::vector<op_chain_term> chain_cells, chain_terms;

    // Flow graph of the current function: blocks in order of creation, the
    // loop records (the tree hangs from loop_root), the chains' heads.
    std::vector<std::unique_ptr<op_block>> blocks;
    // Block records of earlier functions, made ready again for the next
    // flow graph with their lists' room kept.
    std::vector<std::unique_ptr<op_block>> spare_blocks;
    std::vector<std::unique_ptr<op_loop>> loops;
    op_loop* loop_root = nullptr;
    op_block* f_chain = nullptr;
    op_block* b_chain = nullptr;
    op_block* exit_block = nullptr;

    // Leaves of the current function (entry 0 unused) and the symbol rows
    // that hold a leaf number until the function ends.
    std::vector<op_leaf> leaves;
    std::vector<std::uint16_t> leaf_rows;
    int conditional_depth = 0;

    // Value numbering: definition and use numbers of one numbering pass,
    // the definition table, the DU records.
    int def_count = 0, use_count = 0;
    std::vector<op_node*> def_nodes;
    // The records in use are the first du_count; those behind them are kept
    // from earlier numberings to be made again without the heap.
    std::vector<std::unique_ptr<op_du>> du_records;
    std::size_t du_count = 0;
    // The last op_dag_build changed no tree: its numbering, its DU records
    // (the first numbering_du of du_records, taken off their nodes) and
    // the blocks' gen_made and use_made still stand, and the next
    // numbering may take them up instead of numbering again. Cleared by
    // op_du_free, which every step that edits a tree after a numbering
    // calls, and by op_tail_call when it rewrites a call.
    bool numbering_kept = false;
    std::size_t numbering_du = 0;
    // Common subexpressions, loop invariants and a self tail call's
    // arguments go into temporaries; the register allocation (or, switched
    // off, its one entry per temporary) gives each a home. Tests and the
    // fuzz target may turn it off through the function hook.
    bool temporaries = true;
    // Integer constants used often are kept in registers (with temporaries
    // on); tests may turn it off through the function hook.
    bool value_registers = true;
    // Set by a step that changed a tree so that propagation must run again.
    bool changed = false;

    op_inline_state inl;

    // Register allocation of the current function (released with the
    // function's tables).
    op_ra_state* ra_state = nullptr;
    // An allocation state of an earlier function, emptied, kept for the
    // next so that its node tables keep their room.
    std::unique_ptr<op_ra_state, void (*)(op_ra_state*)> ra_spare{nullptr, op_ra_delete};

    // Called once per optimised function, between preparation and
    // finishing (tests reach the tree-editing routines through it).
    void (*function_hook)(op_run&) = nullptr;
};

// The run of this process (C_STOP, the reset), or null.
op_run* op_current();

// ------------------------------------------------------------ main road
int op_main(int argc, char** argv);
// op_main with a hook run once per optimised or inline-only function
// (tests use it to reach the tree store in a real run).
int op_main_hooked(int argc, char** argv, void (*hook)(op_run&));
void op_report_at(op_run& run, int number, const op_node* node, const char* text);
void op_report(op_run& run, int number);
[[noreturn]] void op_fatal(op_run& run, int number);
const std::string& op_file_name(op_run& run, int file_number);
[[noreturn]] void op_abandon_function(op_run& run);

// ------------------------------------------------------------ tree store
int op_nodes_init(op_run& run);              // 0, or -1 without memory
void op_node_free_list(op_run& run);
op_node* op_node_new(op_run& run);
op_node* op_node_alloc(op_run& run);
void op_node_free(op_run& run, op_node* node);
void op_node_free_tree(op_run& run, op_node* node);

void* op_pool_alloc(op_run& run, std::int32_t n);
void* op_pool_alloc_or_abandon(op_run& run, std::int32_t n);
void op_pool_free(op_run& run, void* cell, std::int32_t n);
void op_pool_release(op_pool& pool);         // every cell back to the heap

// The side-effect bit of each node code: calls, increments and
// decrements, assignments.
struct op_effect_table {
    std::uint8_t of[256] = {};
    constexpr op_effect_table() {
        for (int c = 0; c < 256; ++c) of[c] = ((c >= 48 && c <= 61) || (c >= 80 && c <= 95)) ? NF_SIDE_EFFECT : 0;
    }
};
inline constexpr op_effect_table op_code_effects;

// The side-effect and volatile bits a node has of its own code and type
// (the volatile bit of the type, 0x02, moved to NF_VOLATILE).
static_assert(NF_VOLATILE == 0x02 << 5);
inline std::uint16_t op_node_own_flags(std::uint8_t code, std::uint8_t type) {
    return static_cast<std::uint16_t>(op_code_effects.of[code] | ((type & 0x02) << 5));
}
// Links `child` under `parent` behind `last` (as the first child when `last`
// is null) and makes it the last: the parent's weight grows by the child's,
// and the parent gains the child's side-effect, volatile and call bits.
void op_node_append(op_node* parent, op_node*& last, op_node* child);
op_node* op_node_make(op_run& run, std::uint8_t code, std::uint8_t type, op_node* c1 = nullptr,
                      op_node* c2 = nullptr, op_node* c3 = nullptr);
op_node* op_node_leafless(op_run& run, std::uint8_t code, std::uint8_t type);
op_node* op_node_const(op_run& run, std::uint8_t type, std::int32_t value);
op_node* op_node_copy(op_run& run, int mode, const op_node* node);

int op_node_position(op_run& run, const op_node* node);
void op_node_insert_at(op_run& run, op_node* parent, op_node* list, int k);
void op_node_replace_at(op_run& run, op_node* parent, op_node* node, int k);
void op_node_replace(op_run& run, op_node* old_node, op_node* new_node);
void op_node_replace_free(op_run& run, op_node* old_node, op_node* new_node);
void op_node_insert_before(op_run& run, op_node* old_node, op_node* new_node);
void op_node_substitute(op_run& run, op_node* old_node, op_node* new_node);
void op_node_insert_after(op_run& run, op_node* node, op_node* new_node);
op_node* op_node_last_child(op_run& run, op_node* node);
op_node* op_node_child(const op_node* node, int k);
void op_node_unlink_child(op_run& run, op_node* node, int k);
// Takes the node out from under its parent, keeping it and its subtree.
void op_node_detach(op_node* node);
int op_node_swap(op_node* node);
int op_tree_equal(const op_node* a, const op_node* b, bool volatile_too);
int op_has_side_effect(const op_node* node, bool volatile_too);
// A tree holds an ID of a symbol with a mark.
bool op_marked_tree(op_run& run, const op_node* n);
// Codes of the values worth evaluating once into a temporary: a widening
// or floating CAST, the unary and binary arithmetic, ASTER and QUALIFY.
bool op_cse_code(const op_node* n);
// Node `n` becomes the value of an ASSIGN (typed `type`) of it to `temp`,
// which takes n's place; returns the ASSIGN.
op_node* op_store_to_temp(op_run& run, op_node* n, op_node* temp, std::uint8_t type);
// Node `m` replaced by a read of `temp` at m's source place; returns the
// read. `m` stays for the caller to retire.
op_node* op_read_temp(op_run& run, op_node* m, const op_node* temp);
// How a parent's code decides whether its operand's value is used.
enum op_value_use : std::uint8_t {
    VU_NEVER,       // statement lists and labels
    VU_FIRST,       // SWITCH, IF: the first operand only
    VU_FOURTH,      // FOR: the fourth (the condition)
    VU_NOT_FIRST,   // WHILE, DO: all but the first
    VU_COMMA,       // COMMA: the second, when the COMMA's own value is used
    VU_PARENT,      // operators: when the parent's value is used or it is volatile
    VU_ALWAYS,
};

constexpr op_value_use op_value_use_of(int pc) {
    if (pc == OP_BLOCK || pc == OP_GLABEL || pc == OP_CLABEL || pc == OP_DLABEL) return VU_NEVER;
    if (pc == OP_SWITCH || pc == OP_IF) return VU_FIRST;
    if (pc == OP_FOR) return VU_FOURTH;
    if (pc == OP_WHILE || pc == OP_DO) return VU_NOT_FIRST;
    if (pc == OP_COMMA) return VU_COMMA;
    if ((pc >= 32 && pc <= 47) || (pc >= 62 && pc <= 79) || (pc >= 96 && pc <= 103) || pc == 106 || pc == 107 ||
        (pc >= 109 && pc <= 126))
        return VU_PARENT;
    return VU_ALWAYS;
}

struct op_value_use_table {
    op_value_use of[256] = {};
    constexpr op_value_use_table() {
        for (int c = 0; c < 256; ++c) of[c] = op_value_use_of(c);
    }
};
inline constexpr op_value_use_table op_value_uses;

// Sets or clears the node's NF_USED bit by its place under its parent.
inline void op_value_used(op_node* node) {
    if (!node || !node->parent) return;
    const op_node* p = node->parent;
    // Whether the node is the first operand (position 1 also when the
    // parent holds no operand yet); only a FOR counts further, which has
    // four. A block's statements, which may be many, are not walked.
    const bool first = p->child == nullptr || p->child == node;
    bool used;
    switch (op_value_uses.of[p->code]) {
    case VU_NEVER: used = false; break;
    case VU_FIRST: used = first; break;
    case VU_FOURTH: {
        int k = 1;
        for (const op_node* c = p->child; c && c != node; c = c->next) ++k;
        used = k == 4;
        break;
    }
    case VU_NOT_FIRST: used = !first; break;
    case VU_COMMA: used = first ? false : (p->flags & NF_USED) != 0; break;
    case VU_PARENT: used = (p->flags & NF_USED) != 0 || (p->type & 0x02) != 0; break;
    default: used = true; break;
    }
    if (used) node->flags |= NF_USED;
    else node->flags = static_cast<std::uint16_t>(node->flags & ~NF_USED);
}

std::uint32_t op_bit(int k);
int op_single_bit(std::uint32_t v, bool is_signed);

// ------------------------------------------------------------ records
// One big-endian field of 1, 2 or 4 bytes from section 0 (trees) or 3
// (symbols) of ".ILF"; a short read stops the pass with 3302.
std::uint32_t op_read_field(op_run& run, int section, int width);
op_node* op_read_node(op_run& run);
op_node* op_read_tree(op_run& run, op_node* node);
op_node* op_read_subtree(op_run& run);
void op_write_node(op_run& run, const op_node* node);
void op_out_drain(op_run& run);
void op_write_tree(op_run& run, const op_node* node);
std::uint8_t op_reg_flags(op_run& run, const op_node* node);

// ------------------------------------------------------------ symbols
void op_sym_read(op_run& run);
void op_sym_write(op_run& run, std::FILE* scratch);
int op_sym_params(op_run& run, std::uint16_t symbol, std::vector<std::int16_t>& out);
std::uint16_t op_new_symbol(op_run& run);
std::uint32_t op_new_label(op_run& run);
// The symbol row of a number read from the file; 4250 when out of range.
op_sym& op_sym_checked(op_run& run, std::uint32_t number);

// ------------------------------------------------------------ il_ra
void op_ra_table_begin(op_run& run, std::uint16_t symbol, bool allocated);
void op_ra_table_end(op_run& run, std::uint16_t symbol);

// ------------------------------------------------------------ simplifier
// A constant's value as the target routines take it: integers and singles
// in w[0]; a double as two words, w[0] the high one.
struct op_value {
    std::uint32_t w[2] = {};
};

// Sets the mode switches of the simplifier.
void op_simplify_modes(op_run& run, bool quiet, bool second_pass, bool final_run);
// Every statement of the function's body, in order, as one block; the
// warnings are reported after each statement in the function's first run.
void op_simplify_all(op_run& run, op_node* fun);
// Simplifies one tree bottom-up; the node now in its place.
op_node* op_simplify_tree(op_run& run, op_node* node);
// Reports W1201, W1200 and E2501 for the warning bits set, in that order,
// at the node, and clears them.
void op_report_simplifier_warnings(op_run& run, const op_node* node);
op_node* op_drop_unused(op_run& run, op_node* node);

// Folding: the result of one operator on constant operands, computed by the
// target routine of the operand class and reduced to the node type's width;
// false when the operator or class has no routine. Sets the run's warning
// bits from the routine's status.
bool op_fold_values(op_run& run, std::uint8_t code, std::uint8_t type, std::uint8_t operand_type, const op_value& a,
                    const op_value& b, op_value& r);
// A value of type `from` converted to type `to`; false when either is not
// an arithmetic or pointer type.
bool op_convert_value(op_run& run, std::uint8_t from, std::uint8_t to, const op_value& a, op_value& r);
// An integer or pointer value reduced to the type's width and signedness.
std::uint32_t op_reduce_width(const op_run& run, std::uint8_t type, std::uint32_t v);
// A CONST node's value in op_value form; false for a pointer constant
// that names a symbol and for classes without a value.
bool op_const_value(const op_node* node, op_value& v);
void op_set_const_value(op_node* node, const op_value& v);
// True when the node is a CONST equal to `value` in `type`.
bool op_is_const(const op_run& run, const op_node* node, std::int32_t value, std::uint8_t type);
op_node* op_fold_constants(op_run& run, op_node* node);

// Reassociation and shift chains. op_shift_merge changes only an SL or
// SR, op_reassociate only a node whose code op_chain_code accepts.
op_node* op_shift_merge(op_run& run, op_node* node);
op_node* op_reassociate(op_run& run, op_node* node);
constexpr bool op_chain_code(std::uint8_t c) {
    return c == OP_ADD || c == OP_SUB || c == OP_MINUS || c == OP_MUL || c == OP_SL || c == OP_B_AND || c == OP_B_OR ||
           c == OP_B_XOR;
}

// Rule table and its tests.
op_node* op_rule_dispatch(op_run& run, op_node* node);
bool op_has_rule(std::uint8_t code);
int op_cast_rank(const op_run& run, std::uint8_t type, bool second);
bool op_cast_rank_test(const op_run& run, std::uint8_t m, std::uint8_t i, std::uint8_t o);
bool op_cast_sign_test(const op_run& run, std::uint8_t m, std::uint8_t i, std::uint8_t o);

// Conversion narrowing.
int op_widen_grade(std::uint8_t n, std::uint8_t w, int o = -1);
bool op_truth_context(const op_node* node);
op_node* op_index_simplify(op_run& run, op_node* node);
op_node* op_cast_simplify(op_run& run, op_node* node);
// Changes only a comparison or a bitwise operator (op_rewrite_code).
op_node* op_tree_rewrite(op_run& run, op_node* node);
constexpr bool op_rewrite_code(std::uint8_t c) {
    return c == OP_EQ || c == OP_NE || (c >= OP_LT && c <= OP_GE) || c == OP_B_AND || c == OP_B_XOR || c == OP_B_OR;
}

// Editing helpers of the simplifier: a new node with the source position
// of `like`; `with` put in `node`'s place and `node` freed (or retired when
// a caller up the walk may still hold it).
op_node* op_make_like(op_run& run, const op_node* like, std::uint8_t code, std::uint8_t type,
                      op_node* c1 = nullptr, op_node* c2 = nullptr);
op_node* op_const_like(op_run& run, const op_node* like, std::uint8_t type, std::int32_t value);
op_node* op_put_in_place(op_run& run, op_node* node, op_node* with);
void op_retire(op_run& run, op_node* node);
// Puts a new CAST of `type` above `node`; the CAST.
op_node* op_cast_above(op_run& run, op_node* node, std::uint8_t type);
// `node` (a CAST) taken out: its operand takes its place; the operand.
op_node* op_remove_cast(op_run& run, op_node* cast);
// Recomputes weight and the side-effect, volatile and call bits from the
// node's code, type and children.
inline void op_node_refresh(op_node* node) {
    std::uint16_t f = static_cast<std::uint16_t>(node->flags & ~(NF_SIDE_EFFECT | NF_VOLATILE | NF_HAS_CALL));
    f = static_cast<std::uint16_t>(f | op_node_own_flags(node->code, node->type));
    if (node->code == OP_CALL) f |= NF_HAS_CALL;
    int w = 1;
    for (const op_node* c = node->child; c; c = c->next) {
        w += c->weight;
        f = static_cast<std::uint16_t>(f | (c->flags & (NF_SIDE_EFFECT | NF_VOLATILE | NF_HAS_CALL)));
    }
    node->weight = static_cast<std::uint8_t>(w > 255 ? 255 : w);
    node->flags = f;
}

// ------------------------------------------------------------ inline expansion
// Reads the bodies of the control record's inline functions at start-up.
void op_inline_preread(op_run& run);
// Replaces the calls of inline functions in one function by copies of
// their bodies.
void op_inline_scan(op_run& run, op_node* fun);
// A new symbol row: a copy of row `old` (when above 0) or an empty row, of
// kind 5 to 8, 10 (empty block lists) or 11 (the next label number).
std::uint16_t op_inline_new_symbol(op_run& run, std::uint16_t old, std::uint8_t kind);
// Takes back the symbols, labels and block-list changes of an abandoned
// function; makes them final at a function's end.
void op_inline_undo(op_run& run);
void op_inline_commit(op_run& run);

// ------------------------------------------------------------ node names
// The name of a node code in traces ("ASSIGN", "CALL" ...).
const char* op_node_name(std::uint8_t code);

// ------------------------------------------------------------ flow graph
void op_flow_build(op_run& run, op_node* body);
// Blocks and loops of the function released (traces under option bit
// 0x1000 when `trace` is set).
void op_flow_free(op_run& run, bool trace);
void op_block_dump(op_run& run);
// A new BLOCK without a block symbol in the statement's place, holding it.
void op_wrap_in_block(op_run& run, op_node* stmt);
// The forward and backward block orders made again from block 1.
void op_flow_order(op_run& run);
void op_loop_dump(op_run& run, const op_loop* list);
// Bit n of a data-flow vector.
inline void op_set_bit(std::uint32_t* v, int n) { v[n / 32] |= 0x80000000u >> (n % 32); }
inline bool op_test_bit(const std::uint32_t* v, int n) { return (v[n / 32] & (0x80000000u >> (n % 32))) != 0; }

// ------------------------------------------------------------ leaves
// Parameter entry copies p = p (marked 0x0010) at the start of the body
// and in block 1; and their removal where no register holds the parameter.
void op_param_entry(op_run& run, op_node* fun);
void op_param_entry_drop(op_run& run, op_node* fun);
void op_leaf_number(op_run& run, op_node* node);
int op_leaf_new(op_run& run, std::int16_t symbol);
op_node* op_node_temp(op_run& run, std::uint8_t type);
// The leaf assignments of the symbol rows and the leaf table cleared.
void op_leaves_free(op_run& run);

// ------------------------------------------------------------ value numbering
// Pass-word bits of the numbering's and the data flow's traces.
constexpr std::uint32_t opt_dag_trace = 0x00002000, opt_def_trace = 0x00004000, opt_set_trace = 0x00100000;
void op_dag_blocks(op_run& run);
void op_dag_block(op_run& run, op_block* block);
void op_dag_build(op_run& run);
// When the last op_dag_build's numbering still stands (nothing changed a
// tree since), puts back the state op_dag_blocks with op_block_sets(run, 1)
// would make and returns true; else false.
bool op_dag_resume(op_run& run);
void op_du_free(op_run& run);

// ------------------------------------------------------------ data flow
void op_set_and(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int words);
void op_set_or(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int words);
bool op_set_differs(const std::uint32_t* a, const std::uint32_t* b, int words);
void op_set_print(const std::uint32_t* v, int words, const char* title);
// Mode 1: reaching definitions and the DU chains; mode 3 live uses too.
void op_block_sets(op_run& run, int mode);
void op_du_build(op_run& run);
// The one definition that reaches a use from outside its block, or null.
const op_node* op_single_reaching(const op_node* id);
// A node's number in traces: its place in the node pool, from 1.
int op_node_number(const op_run& run, const op_node* n);
// One pass of dead-store rewriting over the DU chains; sets run.changed.
void op_propagate(op_run& run);

// ------------------------------------------------------------ loops
// Levels of invariance; pass 2 hoists invariant operands into pre-headers.
void op_loop_invariance(op_run& run, int pass);
void op_loop_counter(op_run& run);
void op_loop_strength(op_run& run);
void op_loop_resimplify(op_run& run);
void op_loop_unroll(op_run& run);
void op_loop_to_do(op_run& run);
// The repeat count of a counted loop (test code NE, LT, LE, GT or GE; the
// counter's type; initial value, limit and step): 0, or LP_NO_COUNT when
// the loop has no usable count.
std::uint32_t op_loop_count(std::uint8_t test, std::uint8_t type, std::int64_t initial, std::int64_t limit,
                            std::int32_t step, std::int32_t& repet);

// ------------------------------------------------------------ tail calls
// A call of the function to itself as its last action becomes parameter
// assignments and a jump to the start of the body.
void op_tail_call(op_run& run);

// ------------------------------------------------------------ reset
// What the end of the process does to a run's files, then the program-start
// state of the pass and the common library: for a harness that runs op_main
// many times in one process. Only the node pool's storage stays, for the
// next op_main to take (op_nodes_init clears it).
void op_reset_state();

} // namespace opt
