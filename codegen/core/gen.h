// The code generator core of qzgen: the run state of one pass, the symbol
// table read from the optimizer's symbol section, the tree nodes read from
// its tree section, the register-allocation table, and the routines of the
// main road (start-up, messages, exit), the unit loop, the pseudo-code
// output and the end-of-unit records.
//
// All state of a run lives in one record, cg_run, passed by reference. The
// library's pass exit C_STOP reaches it through cg_current.
#pragma once

#include "pcode/pcode.h"
#include "codegen/core/registers.h"
#include "codegen/core/static_data.h"
#include "common/common.h"
#include "host/bytes.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// ====================================================================
// Tree nodes
// ====================================================================

// Node codes of the tree section.
enum cg_node_code : std::uint8_t {
    N_FILE = 0, N_E_FILE = 1, N_FUN = 4, N_BLOCK = 8, N_E_BLOCK = 9, N_EMPTY = 15,
    N_SWITCH = 16, N_IF = 18, N_FOR = 20, N_WHILE = 22, N_DO = 23, N_RETURN = 24,
    N_BREAK = 25, N_CONTINUE = 26, N_GOTO = 27, N_GLABEL = 28, N_CLABEL = 29, N_DLABEL = 30,
    N_CAST = 32, N_PLUS = 36, N_MINUS = 37, N_ASTER = 40, N_AMPER = 41, N_NOT = 44, N_CMPL = 45,
    N_CALL = 48, N_QUALIFY = 52, N_B_QUALIF = 53, N_PRI = 56, N_PRD = 57, N_POI = 60, N_POD = 61,
    N_ADD = 64, N_ASSIGN = 95, N_AND = 104, N_OR = 105, N_COMMA = 108, N_NULL = 111,
    N_ID = 112, N_CONST = 113, N_ARG = 120, N_E_ARG = 121, N_COND = 127,
};

// A node of the library's pool, with the code generator's fields behind
// the library's own.
struct cg_node {
    cm_node head;            // nfath, nchld, nnxt, nfiln, nline, nabsline, nname
    std::uint8_t ntype;
    std::uint8_t nboff;      // B_QUALIF bit offset
    std::uint8_t nbsiz;      // B_QUALIF bit size
    std::uint8_t nrflg;      // ID register flags; ASSIGN flags byte
    std::uint16_t nsytb;     // symbol, block, label or switch number
    std::int16_t nnlreg;     // ID: register web (negative: spilled)
    void* code_info;         // the expression code's record
    std::uint32_t ncsize;    // CALL aggregate size
    std::uint8_t nprot, nargc;
    std::uint32_t nsize;     // type size of the aggregate groups
    std::uint32_t nofst;     // QUALIFY/B_QUALIF offset; PRI..POD step
    std::uint16_t ntent;     // pointer constant: symbol
    std::uint32_t noffs;     // pointer constant: offset
    std::int32_t nlval;      // integer constants
    std::uint32_t nfval;     // single constants
    std::uint32_t ndoublv[2];  // double constants: low word, high word (file order)
    std::uint16_t nbitv;     // expression code: bit 0 set = the node yields a single bit
};

inline cg_node* cgn(cm_node* n) { return reinterpret_cast<cg_node*>(n); }
inline cm_node* cmn(cg_node* n) { return reinterpret_cast<cm_node*>(n); }
inline cg_node* cg_father(cg_node* n) { return cgn(n->head.nfath); }
inline cg_node* cg_child(cg_node* n) { return cgn(n->head.nchld); }
inline cg_node* cg_next(cg_node* n) { return cgn(n->head.nnxt); }
inline std::uint8_t cg_code(const cg_node* n) { return n->head.nname; }
inline code_info* ci_of(const cg_node* node) { return node ? static_cast<code_info*>(node->code_info) : nullptr; }

constexpr int cg_node_count = 2048;
constexpr int cg_max_depth = 2048;

// ====================================================================
// Symbols
// ====================================================================

enum sym_row_flags : std::uint8_t {
    SF_DEFINED = 0x80,     // a record in the symbol section
    SF_INTERRUPT = 0x20,   // function with an interrupt-information record
    SF_PROTOTYPE = 0x10,   // function declared with a prototype
    SF_MEMBER = 0x08,      // listed with a non-zero flag in a parameter or member list
    SF_INTRINSIC = 0x04,   // declared function whose name is an intrinsic
    SF_VARIADIC = 0x01,    // prototype ends with an ellipsis
};

// One item of a parameter, sub-block or member list.
struct sym_list_item {
    std::uint16_t number = 0;
    std::uint8_t flag = 0;
    std::uint8_t argreg = 0;   // parameters: argument register (frame layout)
    std::int32_t offset = 0;   // parameters: frame offset (frame layout)
};

struct intr_record {
    std::uint8_t flags = 0;
    std::uint16_t stack_symbol = 0;
    std::uint32_t stack_offset = 0;
    std::uint8_t trap = 0;
    std::uint16_t jump_symbol = 0;
    std::uint32_t jump_address = 0;
};

struct sym_entry {
    std::uint8_t flags = 0;      // sym_row_flags
    std::uint8_t kind = 0;       // 1-11
    std::uint8_t type = 0;       // ntype
    std::uint8_t byte3 = 0;
    std::uint16_t section = 0;
    std::uint8_t attribute = 0;  // pragma flag byte
    const char* name = nullptr;  // in the name pool; null when none
    std::uint32_t size = 0;      // aggregates
    std::uint16_t intrinsic = 0; // declared functions
    std::uint8_t result_type = 0;
    std::uint8_t tbpargno = 0;
    std::uint16_t regword = 0;
    std::int16_t func_row = -1;
    std::int16_t intr = -1;      // index of the interrupt record
    std::uint16_t second[2] = {};
    std::uint32_t list_first = 0;    // parameters (functions), sub-blocks (blocks)
    std::uint16_t list_count = 0;
    std::uint32_t member_first = 0;  // members (blocks)
    std::uint16_t member_count = 0;
    ea_rec operand;
};

// CPU classes 2 and 4: 32-bit addresses, pointers of two words, long
// table entries.
inline bool cg_wide_class(int cpu_class) { return cpu_class == 2 || cpu_class == 4; }

inline bool sym_function_typed(const sym_entry& s) { return s.type == 0x48 || s.type == 0x4A; }
// Structure, union and array type bytes (0x60-0x9F): a u32 size follows
// them in the symbol and tree records.
inline bool cg_aggregate_type(std::uint8_t type) { return type >= 0x60 && type <= 0x9F; }
// Byte, word and long arrays (0x80, 0x88, 0x98 with their qualifier bits).
inline bool cg_array_type(std::uint8_t type) {
    const std::uint8_t t = type & 0xF8;
    return t >= 0x80 && t <= 0x98;
}

// The row of a defined function, filled at the function's end.
struct func_row {
    bool generated = false;      // the function's code has been written
    std::uint16_t save_mask = 0;
    std::uint8_t save_size = 0;
    std::uint8_t flags = 0;
    std::uint32_t frame_size = 0;
    std::uint32_t link = 0;
    std::uint32_t expr_count = 0;
    std::vector<ltab_mtor> mtor;
    std::vector<ltab_regmove> rtor;
    std::vector<std::uint16_t> dele;
    std::vector<ltab_regmove> rchg;
};

// Names, NUL-terminated, in pieces of 256 bytes.
struct name_pool {
    std::vector<std::unique_ptr<char[]>> pieces;
    std::size_t used = 256;   // bytes used in the last piece
};

// ====================================================================
// Register-allocation table
// ====================================================================

struct life_range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t parts = 0;   // slices of the register: 1 RnL, 2 RnH, 4 and 8 En
};

struct rgal_entry {
    std::int16_t lgrg = 0;
    std::int16_t pyrg = 0;    // reg_code, negative (or 0) = not in a register
    std::uint8_t type = 0;
    std::vector<life_range> life;
    ea_rec operand;
    std::uint16_t flags = 0;  // rgal_flag_bits
    std::vector<std::uint16_t> symbols;   // the web's variables: its own, then merged ones
};

// Whether the web lives at expression number `expno`.
inline bool rgal_lives_at(const rgal_entry& e, std::uint32_t expno) {
    for (const life_range& r : e.life)
        if (r.start <= expno && expno <= r.end) return true;
    return false;
}

enum rgal_flag_bits : std::uint16_t {
    RGAL_DELETED = 0x0001,    // the web's home was dropped: nothing reads it
};

constexpr int rgal_max_entries = 4096;

// ====================================================================
// Variable registers beyond the optimizer's (variable_registers.cpp)
// ====================================================================

// Decisions on a candidate.
enum rv_decision : std::uint8_t {
    RV_DEL = 0x01,    // never read: its home is dropped
    RV_PTOR = 0x02,   // parameter into its argument register
    RV_MTOR = 0x04,   // memory into a register
    RV_RTOR = 0x08,   // register into another register
};

// A web of the allocation table that the function's code may let move.
struct rv_cand {
    std::int16_t lgrg = 0;
    std::int16_t pyrg = 0;        // reg_code; 0 or negative: in memory
    std::int32_t slot = 0;        // webs in memory with one slot share this key
    std::uint16_t ref = 0;        // reads counted by the expression code
    std::uint16_t set = 0;        // writes
    std::uint8_t type = 0;        // type class
    std::uint8_t addfg = 0;
    std::uint8_t del = 0;         // 1: the expression code forbids moving it
    std::uint8_t pararg = 0xFF;   // argument register its parameter arrives in
    std::uint8_t mflag = 0;       // rv_decision
    std::uint8_t mreg = 0;        // the register chosen
    // R->R: the register parts the later passes rename, the web's own or,
    // when its register moved whole, the whole source and target.
    std::uint8_t rename_from = 0;
    std::uint8_t rename_to = 0;
    std::vector<life_range> life; // by expression number
};

struct rv_state {
    std::vector<rv_cand> cands;                           // in table order
    std::vector<std::int32_t> by_lgrg;                    // lgrg -> candidate, -1 none
    std::array<std::vector<life_range>, 7> life;          // R0-R6, sorted by start
    std::array<std::vector<life_range>, 7> second;
    std::uint8_t byte_mask = 0;                           // bit n: a char moved into Rn
    std::array<std::uint8_t, 35> map{};                   // register part -> replacement
};

// ====================================================================
// Record pools
// ====================================================================

// Records of one type, handed out from chunks of 1024 bytes' worth of
// records: the newest chunk's unused records first, then any chunk's
// returned ones; a chunk whose records have all come back is released,
// except the pool's only chunk, which starts again unused (each expression
// takes and returns its records, and would otherwise make and release a
// chunk every time).
template <class T>
class record_pool {
public:
    static constexpr std::size_t per_chunk = 1024 / sizeof(T) ? 1024 / sizeof(T) : 1;

    // A zeroed record, or null when the host has no memory.
    T* get() {
        // The common case in line: the newest chunk still has unused records.
        if (!chunks_.empty()) {
            chunk& c = *chunks_.back();
            if (c.bump < per_chunk) return zeroed(&c.records[c.bump++]);
        }
        return get_more();
    }
    // Takes a record back: 0, or 4612 when it lies in no chunk of the pool.
    int put(T* r) {
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            chunk& c = *chunks_[i];
            if (r >= c.records.get() && r < c.records.get() + per_chunk) {
                c.free.push_back(r);
                if (c.free.size() < per_chunk) return 0;
                if (chunks_.size() == 1) {
                    c.bump = 0;
                    c.free.clear();
                } else {
                    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i));
                }
                return 0;
            }
        }
        return 4612;
    }
    // Records handed out and not returned.
    std::size_t live() const {
        std::size_t n = 0;
        for (const auto& c : chunks_) n += c->bump - c->free.size();
        return n;
    }

private:
    struct chunk {
        std::unique_ptr<T[]> records;
        std::size_t bump = 0;
        std::vector<T*> free;
    };
    static T* zeroed(T* r) {
        *r = T();
        return r;
    }
    // The rest of get, out of line.
    [[gnu::noinline]] T* get_more() {
        for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) {
            chunk& c = **it;
            if (c.bump < per_chunk) return zeroed(&c.records[c.bump++]);
        }
        for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) {
            chunk& c = **it;
            if (!c.free.empty()) {
                T* r = c.free.back();
                c.free.pop_back();
                return zeroed(r);
            }
        }
        auto c = std::unique_ptr<chunk>(new (std::nothrow) chunk);
        if (!c) return nullptr;
        c->records.reset(new (std::nothrow) T[per_chunk]);
        if (!c->records) return nullptr;
        c->free.reserve(per_chunk);
        chunks_.push_back(std::move(c));
        chunk& n = *chunks_.back();
        return zeroed(&n.records[n.bump++]);
    }
    std::vector<std::unique_ptr<chunk>> chunks_;
};

// A short branch waiting for its S_label within one flush.
struct short_branch {
    bool pending = false;
    std::uint16_t label = 0;
    pcode_rec* branch = nullptr;
    std::int32_t start = 0;
};

// ====================================================================
// The tree reader
// ====================================================================

struct tree_reader {
    pcode_in in;
    cg_node* root = nullptr;     // the unit's FILE node
    cg_node* cursor = nullptr;
    int depth = 0;               // depth of the cursor (FILE = 0)
    std::array<std::int8_t, cg_max_depth> counts{};  // children attached, -1 closed
    // Children that complete the node at each depth of the cursor's chain
    // (the table's count of its code: -1 a list closed by its end marker).
    std::array<std::int8_t, cg_max_depth> needs{};
};

enum tree_read_status : int { trs_node = 0, trs_end = 1 };

// ====================================================================
// Frame of the current function
// ====================================================================

// Register usage words in slice form, one per register R0-R7: 0x000F RnL,
// 0x00F0 RnH, 0x00FF Rn, 0xFF00 En, 0xFFFF ERn.
using usage_words = std::array<std::uint16_t, 8>;

// A block of the function queued for the stack-frame listing.
struct listed_block {
    std::uint16_t block = 0;   // block symbol
    std::uint16_t line = 0;
    int level = 0;
};

// The per-function state of the frame layout, the register saves and the
// exit code; cleared at each function.
struct frame_state {
    std::uint32_t linksz = 0;          // frame base to first parameter
    std::uint32_t hidden_slot = 0;     // 0, 2 or 4 bytes for a returned aggregate
    std::uint32_t param_end = 0;       // offset past the last stack parameter
    std::int32_t local_offset = 0;     // counts down from 0
    std::int32_t codtmof = 0;          // lowest offset of locals (temporaries go below)
    std::uint32_t temp_size = 0;       // bytes of stack temporaries below the locals
    std::int32_t push_depth = 0;       // bytes pushed by the statement code
    std::uint32_t deepest_push = 0;
    usage_words usage_var{};           // variables
    usage_words usage_par{};           // parameters
    std::uint16_t pruse[2] = {};       // argument-register chooser state (e_pruse)
    std::uint8_t switch_scratch = 0;   // bit n: Rn taken as a switch's scratch register
    std::uint16_t return_label = 0;
    std::uint16_t numberless_label = 0;  // the one label of GLABEL/GOTO 0xFFFF
    std::uint16_t break_label = 0;     // of the innermost loop or switch, 0 none yet
    std::uint16_t continue_label = 0;  // of the innermost loop, 0 none yet
    std::uint8_t attribute = 0;        // 0x08 save all registers, 0x10 save none
    const intr_record* intr = nullptr; // interrupt function with its record
    bool interrupt = false;
    bool stack_switched = false;
    std::uint32_t intr_pushed = 0;     // bytes the interrupt prologue pushed
    bool mac_used = false;             // the multiply-accumulate intrinsics ran
    bool param_in_memory = false;
    std::uint16_t fixed_mask = 0;      // registers tied to their number (bit n)
    int block_level = 0;
    std::uint16_t body_block = 0;      // block symbol of the function's body
    // Filled by the register saves.
    std::uint16_t save_mask = 0;
    int save_count = 0;
    int scratch = -1;                  // class 0: register released the frame through
    std::int16_t row = -1;             // index of the function's func_row
    std::vector<listed_block> listed_blocks;   // for the stack-frame listing
    std::int32_t web_top = 0;          // local offset before the webs' slots
    std::int32_t web_bottom = 0;       // and after them
    // Argument registers of parameters the optimizer's entry copies have
    // not read yet, and the homes the copies have filled (held while those
    // copies run).
    std::vector<std::uint8_t> entry_hold;
    bool entry_copies = false;         // the entry copies may still follow
};

// ====================================================================
// Run state
// ====================================================================

constexpr int cg_section_rows = 260;
constexpr int cg_buffer_records = 256;

struct section_row {
    bool used = false;
    std::uint32_t code = 0;
    std::uint32_t cnst = 0, data = 0, bss = 0;
};

struct cg_run {
    cm_control* ctl = nullptr;
    std::uint32_t pass_word = 0;

    // Main road.
    int level = 0;                 // message level: the exit status of a normal end
    int list_lines = -1;           // lines on the current listing page, -1 none begun
    int page = 1;
    bool finishing = false;
    int cpu_code = 0;
    int cpu_class = 0;
    bool stack_args_only = false;
    int pointer_words = 1;
    std::uint8_t fp_reg = 0x26, sp_reg = 0x27;
    bool fp_used = true;
    std::uint8_t frame_base = 0x26;
    std::uint16_t frame_mark = 0;
    int page_width = 0, page_length = 0, speed = 0;
    int regvar_bound = 4;
    std::uint16_t label_limit = 0;
    std::uint32_t label_counter = 0;
    std::uint32_t symbol_count = 0;
    std::FILE* listing = nullptr;

    // Streams.
    std::FILE* sym_in = nullptr;     // section 3
    std::FILE* node_in = nullptr;    // section 0
    std::FILE* init_in = nullptr;    // section 4
    std::FILE* switch_in = nullptr;  // section 5
    std::FILE* ra_in = nullptr;      // section 6
    std::FILE* pcode_out = nullptr;  // ".ILG" main stream
    std::FILE* loc_out = nullptr;    // location stream (scratch)
    std::FILE* ltab_out = nullptr;   // label/function table stream (scratch)
    std::FILE* dbg_out = nullptr;    // ".DBG"

    // Symbols.
    std::vector<sym_entry> syms;     // label limit + 1 rows
    std::vector<sym_list_item> lists;
    std::vector<intr_record> intrs;
    std::vector<func_row> funcs;
    int function_count = 0;
    name_pool names;

    // Trees.
    tree_reader tree;
    bool unit_ended = false;         // E_FILE read

    // Register allocation of the current function.
    std::vector<rgal_entry> rgal;
    // The webs the expression reads and those it only assigns to, listed by
    // its pre-pass for hold_live_webs; kept expression after expression.
    std::vector<int> webs_read, webs_assigned;
    rv_state rv;
    int rgalfg = 1;
    pcode_in ra;
    frame_state frame;
    cg_node* tree_pending = nullptr;   // a record read ahead and handed back
    bool stack_untracked = false;      // an interrupt stack switch moves SP
    std::uint16_t cur_line = 0;        // source line of the expression being selected

    // Pseudo-code output.
    std::vector<pcode_rec> buffer;          // cg_buffer_records slots
    std::vector<std::uint8_t> stream_bytes; // one record's location or table stream bytes, reused
    std::vector<std::uint8_t> pcode_pending; // ".ILG" bytes not yet handed to the stream
    int buffered = 0;
    record_pool<ea_rec> ea_pool;
    pcode_rec building;                     // the record mk_code fills
    std::uint32_t expno = 0;                // current expression number
    std::uint32_t pending_fpar = 0;         // set by the call code
    bool volatile_state = false;
    bool noc_state = false;                 // exit code under way
    bool tracking_off = false;              // register tracking switched off
    bool function_calls = false;            // the function contains a JSR
    bool function_calls_routine = false;
    std::uint32_t stack_offset = 0;
    std::uint32_t stack_max = 0;
    std::uint32_t sp_printed = 0;           // stack offset the trace printed last
    std::array<std::uint16_t, 8> reg_use{}; // per register: 0x01 RnL ... 0x10 ERn, 0x40 base
    std::uint8_t reg_mask = 0;
    std::uint16_t used_registers = 0;       // bit n: register n used by the function
    std::uint32_t slabel_last = 0;          // 0: the next S_label is the first
    std::array<short_branch, 3> short_branches{};
    bool short_active = false;
    std::int32_t short_distance = 0;
    std::uint32_t* location_counter = nullptr;
    std::array<section_row, cg_section_rows> sections{};
    int current_section = -1;
    bool section_emitted = false;
    int last_function_section = -1;
    std::uint32_t rt_used_unit[8] = {};
    std::uint32_t rt_used_function[8] = {};
    bool code_output = false;

    // Staging record of the table writers.
    std::uint16_t stage_label = 0;
    std::uint16_t stage_section = 0;
    std::uint32_t stage_location = 0;
    std::uint16_t stage_count_a = 0;   // kind 15
    std::uint16_t stage_count_b = 0;

    // The expression code: the registers the node being handled wants and
    // must avoid (no_reg: none), and per register the parts that register
    // variables of the current expression use.
    std::uint16_t cur_want_reg = 0xFFFF;
    std::uint16_t cur_avoid_reg = 0xFFFF;
    std::array<std::uint16_t, 8> regvar_use{};
    // 1 when the post-increment handler folded its step into an @Rn+
    // operand; cleared by an indirection before its operand is evaluated.
    std::uint16_t indirection_flag = 0;

    // Register manager, work-register table and stack temporaries.
    reg_manager rm;
    record_pool<code_info> ci_pool;

    // The statement destination record: the destination of a switch
    // expression's root, where the expression code leaves the register that
    // holds the controlling value (mode Rn, or @Rn for a long on class 0).
    code_info stmt_dest;
    // Case tables of the unit, written with its static data: per table the
    // u16 section number of its function, then the CTBL or LCTBL record.
    std::vector<std::uint8_t> case_tables;
    // Static data at the unit's end, and the ".DBG" writer.
    static_data data;
    dbg_writer dbg;
    int stop_status = 0;               // the status C_STOP was called with
};

// The size code of a pointer operation (1 word, 2 long) and the register
// part that holds a pointer in register n.
inline int cg_pointer_size(const cg_run& run) { return cg_wide_class(run.cpu_class) ? 2 : 1; }
inline std::uint8_t cg_pointer_code(const cg_run& run, int n) {
    return static_cast<std::uint8_t>((cg_wide_class(run.cpu_class) ? RP_ER : RP_R) | n);
}

// The run of this process (for C_STOP and the node pool's overflow handler).
extern cg_run* cg_current;

// ====================================================================
// Main road (main_road.cpp)
// ====================================================================

// The program entry: start-up, symbol input, the unit, the end records,
// C_STOP. Never returns normally (the exit comes through C_STOP).
int cg_main(int argc, char** argv);
// Returns the pass to its program-start state (the process end's work on
// files still open, then every table freed but the symbol table's storage,
// which stays, emptied, for the next run), for a harness that runs cg_main
// many times in one process.
void cg_reset_state();
void cg_init(cg_run& run, int argc, char** argv);
// Reports a message with the source name and no line, and acts on its
// class: 1xxx raise the level to 2, 2xxx to 3, 3xxx stop with status 4,
// any other number stops with status 5.
void cg_error(cg_run& run, int number);
// The same with the argument the message shows (2020).
void cg_error_arg(cg_run& run, int number, const char* argument);
const char* cg_src_name(const cg_run& run);
void cg_finish(cg_run& run);

// ====================================================================
// Register state (asked for at every operand; inline)
// ====================================================================

// Slices of each part code's high nibble in the usage word; 0 for a nibble
// that is no part.
inline constexpr std::uint16_t reg_state_slices[16] = {0x000F, 0x00F0, 0x00FF, 0, 0xFF00, 0, 0, 0,
                                                       0xFFFF, 0, 0, 0, 0, 0, 0, 0};
// Part index of each part code's high nibble: 0 L, 1 H, 2 R, 3 E, 4 ER; -1
// for a nibble that is no part.
inline constexpr std::int8_t reg_part_index_of[16] = {0, 1, 2, -1, 3, -1, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1};
inline int reg_part_index(std::uint8_t reg_code) { return reg_part_index_of[reg_code >> 4]; }
// A slice nibble's state: 0 free, 1 taken, 2 locked (9, 10, 12), 3 blocked (15).
inline constexpr std::uint8_t reg_state_of_slice[16] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 3};
// The stronger state of the two slices of a byte of the usage word.
inline constexpr std::array<std::uint8_t, 256> reg_state_of_byte = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t lo = reg_state_of_slice[b & 0xF], hi = reg_state_of_slice[b >> 4];
        t[static_cast<std::size_t>(b)] = lo > hi ? lo : hi;
    }
    return t;
}();

// 0 free, 1 held, 2 locked, 3 unavailable (number 7 or a blocked slice):
// the strongest state among the part's slices. 4633 for a code of no part.
inline int reg_state(cg_run& run, std::uint8_t reg_code) {
    const std::uint16_t slices = reg_state_slices[reg_code >> 4];
    if (!slices) cg_error(run, 4633);
    const int n = reg_code & 0x0F;
    if (n >= reg_alloc_count) return 3;
    const std::uint16_t u = run.rm.t.usage[static_cast<std::size_t>(n)] & slices;
    const int low = reg_state_of_byte[u & 0xFF], high = reg_state_of_byte[u >> 8];
    return low > high ? low : high;
}
// Stops at a poll point when an interrupt was caught.
void cg_poll(cg_run& run);

// The node holds its result's register, when the result is in (or based on)
// a held part: the checks in line, the holding in reg_hold_result.
inline void US_LSTND(cg_run& run, cg_node* node) {
    const code_info* ci = ci_of(node);
    if (!ci || (ci->misc & NORESMISC)) return;
    if (ci->mode != ea_reg && ci->mode != ea_ind && ci->mode != ea_disp) return;
    if (!reg_state_slices[ci->reg >> 4] || (ci->reg & 0x0F) >= reg_alloc_count) return;
    if (reg_state(run, ci->reg) != 1) return;
    reg_hold_result(run, node, ci);
}

// Modes 0/1 read/set the wanted register of a node, -2/-1 the avoided one.
inline std::uint16_t node_pre_reg(cg_run&, int mode, cg_node* node, std::uint16_t reg_code) {
    code_info* ci = ci_of(node);
    if (!ci) return no_reg;
    switch (mode) {
    case 0: return (ci->codcast & 0x100) ? (ci->codcast & 0xFF) : no_reg;
    case -2: return (ci->codcast & 0x200) ? (ci->codcast & 0xFF) : no_reg;
    case 1: ci->codcast = static_cast<std::uint16_t>((reg_code & 0xFF) | 0x100); return reg_code;
    case -1: ci->codcast = static_cast<std::uint16_t>((reg_code & 0xFF) | 0x200); return reg_code;
    default: return no_reg;
    }
}

// Type class of a node's type by its type byte: 0 unsigned char, 1 char,
// 2/3 unsigned/signed short and int, 4/5 unsigned/signed long, 6 float,
// 7 double, 8 structure or union, 10 other; pointers (tc_pointer in the
// table) are 4 on the 32-bit classes, else 2.
inline constexpr std::uint8_t tc_pointer = 0xFF;
inline constexpr std::array<std::uint8_t, 256> type_class_of_byte = [] {
    std::array<std::uint8_t, 256> t{};
    for (int full = 0; full < 256; ++full) {
        const int k = full & 0xF8;
        const bool unsig = (full & 0x04) != 0;
        std::uint8_t c = 10;
        if (k == 0x00) c = unsig ? 0 : 1;
        else if (k == 0x08 || k == 0x10) c = unsig ? 2 : 3;
        else if (k == 0x18) c = unsig ? 4 : 5;
        else if (k == 0x28) c = 6;
        else if (k == 0x30 || k == 0x38) c = 7;
        else if (k >= 0x60 && k <= 0x7F) c = 8;
        else if (k >= 0x40 && k <= 0x9F) c = tc_pointer;
        t[static_cast<std::size_t>(full)] = c;
    }
    return t;
}();
inline int type_class(cg_run& run, const cg_node* node) {
    const std::uint8_t c = type_class_of_byte[node->ntype];
    if (c == tc_pointer) return cg_wide_class(run.cpu_class) ? 4 : 2;
    return c;
}

// ====================================================================
// Input (symbol_input.cpp, tree_input.cpp, allocation_input.cpp)
// ====================================================================

// Big-endian field readers of the input sections: a short read reports
// `message`. In line, so that a field of a known width comes out of the
// section reader's window without a call.
inline void cg_take(cg_run& run, pcode_in& in, std::uint8_t* b, long n, int message) {
    if (!pcode_in_take(in, b, n)) cg_error(run, message);
}
inline std::uint8_t cg_take_u8(cg_run& run, pcode_in& in, int message) {
    std::uint8_t b;
    cg_take(run, in, &b, 1, message);
    return b;
}
inline std::uint16_t cg_take_u16(cg_run& run, pcode_in& in, int message) {
    std::uint8_t b[2];
    cg_take(run, in, b, 2, message);
    return host::get_be16(b);
}
inline std::uint32_t cg_take_u32(cg_run& run, pcode_in& in, int message) {
    std::uint8_t b[4];
    cg_take(run, in, b, 4, message);
    return host::get_be32(b);
}

void sym_load(cg_run& run);
// Stores a name in the pool; result the stored copy.
const char* name_pool_add(name_pool& pool, const char* text, std::size_t n);
// Checks a symbol, block or label number read from the input against the
// symbol table; 4822 when it is out of range.
void sym_check(cg_run& run, std::uint32_t number);

// Child count of a node code: -1 list, 0-4, or -2 when the code has none.
int cg_child_count(std::uint8_t code);
// Reads one tree record and links its node. trs_end at the section's end.
tree_read_status cg_read_record(cg_run& run, cg_node*& node);
// True when the node at `depth` on the cursor's chain is complete.
inline bool cg_node_complete(const cg_run& run, int depth) {
    const std::int8_t count = run.tree.counts[static_cast<std::size_t>(depth)];
    if (count == -1) return true;
    const std::int8_t need = run.tree.needs[static_cast<std::size_t>(depth)];
    return need >= 0 && count >= need;
}
// Unlinks a node from its father and frees it with its subtree; a cursor
// inside it moves to the father.
void cg_tree_delete(cg_run& run, cg_node* node);
// Depth of a node below the unit's root.
int cg_node_depth(const cg_node* node);

// Reads the current function's allocation table; result the entry count.
int rgal_read(cg_run& run);
// Slices of a register code (1 RnL, 2 RnH, 3 Rn, 0xC En, 0xF ERn); 0xF for
// a code that is no register.
std::uint8_t reg_part_mask(std::int16_t reg_code);

// ====================================================================
// Unit loop and output (unit_loop.cpp, pcode_output.cpp, unit_end.cpp)
// ====================================================================

void gen_unit(cg_run& run);

// out_code operations.
enum out_code_op : int {
    oc_raw = 0,      // 3 bytes to the instruction stream as they stand
    oc_append = 1,   // a record into the buffer
    oc_flush = 2,
    oc_table = 3,    // op 3 + kind: a table record of kind 1-15 (ops 4-18)
};
void out_code(cg_run& run, int op, const pcode_rec* record = nullptr,
              const std::uint8_t* raw = nullptr);
void pcode_file_write(cg_run& run, const std::uint8_t* bytes, std::size_t n);
// Opens the ".ILG" stream with its first bytes and hands the gathered bytes
// to it once a block has gathered.
void pcode_file_added(cg_run& run);
void pcode_file_drain(cg_run& run);
// The record builder (record_builder.cpp). mk_code fills and returns the
// record under construction (size: 0 byte, 1 word, 2 long; .SECTION: the
// section kind with param the number; LABEL: the label kind with param the
// label; BRANCH: the condition with param the label).
pcode_rec& mk_code(cg_run& run, std::uint8_t opcode, int size, std::uint32_t param, ea_rec* op1,
                   ea_rec* op2);
void set_ea(cg_run& run, ea_rec& e, int mode, std::uint16_t misc, std::uint8_t reg, std::uint16_t label,
            std::int32_t value);
ea_rec* mk_ea(cg_run& run, int mode, std::uint16_t misc, std::uint8_t reg, std::uint16_t label,
              std::int32_t value);
ea_rec* ea_dup(cg_run& run, const ea_rec& e);
ea_rec* rt_ea(cg_run& run, std::uint16_t label);
std::uint16_t label_new(cg_run& run);
std::uint16_t slabel_new(cg_run& run);
// Returns a record's operands to their pool (4614 for operand count 3,
// 4615 when the pool refuses one).
void pcode_release(cg_run& run, pcode_rec& r);
// Hooks of the register manager and the variable allocator, which the
// record builder calls.
void wrg_forget_part(cg_run& run, std::uint8_t reg_code);
void wrg_forget_variables(cg_run& run);
void wrg_clear(cg_run& run);
void rv_note_store(cg_run& run, std::uint16_t regvar);

// Writes one table record of a kind from the staging record.
void ltab_out(cg_run& run, int kind);
// The records that end a unit: the section summary, the static data steps
// and the symbol walk.
void unit_end_records(cg_run& run);
