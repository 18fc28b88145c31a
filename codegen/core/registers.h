// The register manager of qzgen and the operand layer above it: the
// code-information record of an evaluated tree node, the register parts
// of R0-R6 with their usage words and use list, the work-register table
// that remembers which variable a part already holds, stack temporaries,
// and the routines that turn a node's result into operands, registers and
// moves.
//
// The record types live here so that the run state (gen.h) can hold them;
// gen.h includes this header.
#pragma once

#include <array>
#include <cstdint>

struct cg_node;
struct cg_run;
struct ea_rec;
struct life_range;

// ====================================================================
// Register codes and requests
// ====================================================================

// Part of a register code (high nibble); the low nibble is the number
// 0-7 (7 = SP).
enum reg_part_code : std::uint8_t {
    RP_L = 0x00,    // RnL, low byte
    RP_H = 0x10,    // RnH, high byte
    RP_R = 0x20,    // Rn, 16 bits
    RP_E = 0x40,    // En, upper 16 bits
    RP_ER = 0x80,   // ERn, 32 bits
};

// No register (node_pre_reg, parm_reg, get_reg_part, GET_WRGSTBL).
constexpr std::uint16_t no_reg = 0xFFFF;

// Register request word.
enum rg_request : std::uint16_t {
    RG_NON = 0x0000,   // size from the node's type
    RG_CHA = 0x0001,
    RG_INT = 0x0002,
    RG_LNG = 0x0004,
    RG_POI = 0x0008,
    RG_KIND = 0x000F,
    RG_HIG = 0x0010,   // prefer RnH / En
    RG_LOW = 0x0020,   // prefer RnL / Rn
    RG_RST = 0x0100,   // honour the node's pre-assigned register
    RG_SPX = 0x0200,   // reg_for_node: becomes RG_SP on classes 1 and 3
    RG_SP = 0x0400,    // search whole registers, then cut the part
};

// ====================================================================
// Code-information record
// ====================================================================

enum ea_kind : std::uint8_t {
    R_RTEMP = 0,   // scratch register the node owns
    R_TEMP = 1,    // stack temporary
    R_REG = 2,     // register variable
    R_CONST = 3,   // constant or address constant
    R_EA = 4,      // memory operand
    R_LV = 5,      // the value is the operand's address
    R_STACK = 6,   // on the stack
};

enum ci_context : std::uint8_t {
    NO_CONTEXT = 0, FLOW_CONTEXT = 1, VALUE_CONTEXT = 2, LOCATION_CONTEXT = 3,
};

enum ci_flag_bits : std::uint8_t {
    EQL_VAL = 0x01, ASTR = 0x02, ZBIT = 0x04, REGSAVE = 0x08,
    VOLA = 0x10, FCAL = 0x20, SRAC = 0x40, INVRS = 0x80,
};

// Misc bit of a code-information record: the node has no result operand.
constexpr std::uint16_t NORESMISC = 0x0100;

// Mode of a record whose base pointer was spilled to a stack temporary
// (with REGSAVE): reg and cnst give the temporary, coddisp and backlab
// what to apply to the pointer.
constexpr std::uint8_t ci_mode_spilled = 9;

struct code_info {
    std::uint8_t codflg = 0;     // ci_flag_bits
    std::uint8_t context = 0;    // ci_context
    std::uint8_t kind = 0;       // ea_kind
    std::uint8_t codneed = 0;
    std::uint16_t codtrlb = 0;
    std::uint16_t codfalb = 0;
    std::uint16_t codcast = 0;   // low byte a reg_code; 0x100 wanted, 0x200 avoided
    std::int32_t coddisp = 0;
    std::uint8_t mode = 0;       // ea_mode 0-11 (not shifted)
    std::uint8_t reg = 0;
    std::uint16_t misc = 0;
    std::uint16_t label = 0;
    std::uint16_t lgrg = 0;
    std::int32_t cnst = 0;
    code_info* coddest = nullptr;
    std::uint16_t backlab = 0;
};

// Whether the operand's address was saved by a spill: its base pointer is
// in a stack temporary (ci_mode_spilled with REGSAVE), not in a register.
inline bool ci_address_saved(const code_info* ci) {
    return ci->mode == ci_mode_spilled && (ci->codflg & REGSAVE) != 0;
}

// ====================================================================
// Register tables
// ====================================================================

constexpr int reg_alloc_count = 7;               // R0-R6
constexpr int reg_part_count = reg_alloc_count * 5;

// One register part: its place in the use list (part indexes, -1 none),
// the node whose value it holds, and its code.
struct reg_part_entry {
    std::int8_t next = -1;
    std::int8_t prev = -1;
    cg_node* holder = nullptr;
    std::uint8_t code = 0;
};

// What SET_REGTB saves and restores.
struct reg_snapshot {
    std::int8_t head = -1;   // oldest held entry
    std::int8_t tail = -1;   // newest
    std::array<reg_part_entry, reg_part_count> parts{};
    std::array<std::uint16_t, reg_alloc_count> usage{};   // e_usage
};

// A work-register slot: the variable a part holds.
struct wrg_slot {
    std::uint8_t valid = 0;
    std::uint8_t type = 0;
    std::uint16_t sym = 0;     // symbol number (0 when known by lreg)
    std::uint16_t lreg = 0;    // magnitude of nnlreg (0 when none)
    std::uint32_t expno = 0;
};

struct reg_manager {
    reg_snapshot t;
    std::array<std::uint16_t, reg_alloc_count> func_usage{};   // takes over the function
    std::array<wrg_slot, reg_part_count> wrg{};
    std::array<std::uint16_t, reg_alloc_count> wrg_usage{};    // slices holding cached variables
    std::uint64_t wrg_valid = 0;                                // bit i set: wrg[i].valid
    std::array<std::uint16_t, 4> dest{};                        // the statement's destination record
    int first = 0;
    int last = 6;
    std::uint16_t dest_hint = no_reg;   // taken only when nothing better is free
    std::uint16_t arg_bound = no_reg;   // it and lower registers only as a last resort
    std::uint32_t temp_offset = 0;      // current temporary offset (downward from 0)
    std::uint32_t temp_lowest = 0;      // lowest offset reached: the temporary extent
    cg_node* tree = nullptr;            // root of the expression being generated
    // Spills of each register so far: a value held across code that may
    // take its register tells by these whether it was saved away.
    std::array<std::uint32_t, reg_alloc_count> spills{};
};

// ====================================================================
// Register manager (register_manager.cpp)
// ====================================================================

// Slices of a part inside its register's usage word (0x000F, 0x00F0,
// 0x00FF, 0xFF00, 0xFFFF); 0 for a code with another high nibble.
std::uint16_t reg_slice_mask(std::uint8_t reg_code);
// reg_state(run, code), 0 free, 1 held, 2 locked, 3 unavailable (number 7
// or a blocked slice), is inline in gen.h after the run record.
// The part whose take holds the lowest slice of `reg_code` (R0 for R0L when
// R0 was taken whole, ER0 for R0 or E0 when ER0 was), or `reg_code` itself
// when that slice is not held.
std::uint8_t reg_holding_part(cg_run& run, std::uint8_t reg_code);
// 1 when the lowest slice of `reg_code` is held by a part with no value on
// record (taken by the operation under way): a spill of its register
// cannot save it, so a take of another part of that register destroys it.
bool reg_held_unrecorded(cg_run& run, std::uint8_t reg_code);
// The part whose use-list entry `node` holds (the newest such entry), or
// no_reg: where a node's value or address is now, after spills and reloads.
std::uint16_t reg_held_by(const cg_run& run, const cg_node* node);
// Clears the part table, use list and usage words at an expression start.
void reg_tab_reset(cg_run& run, const std::uint16_t dest[4]);
// Clears the function's register and temporary state at its start.
void reg_function_start(cg_run& run);
std::uint8_t GET_REG(cg_run& run, std::uint16_t request, cg_node* node);
// GET_REG (RG_POI) would find a pointer register, free or one that may be
// spilled, rather than stop with 4648.
bool pointer_reg_obtainable(cg_run& run);
// Room for a GET_REG (request, node) that an operator makes after an
// operand that branches: when no part of the kind is free now, the value
// the take would spill is spilled here, so that it is saved before the
// branches on every path; its register stays free for the operand.
void reg_room_ahead(cg_run& run, std::uint16_t request, cg_node* node);
// Byte slices of the work registers that a take could have, free or held
// by a value on record that a spill would save: an upper bound of what the
// operations under way can hold at once. Without `bytes`, only slices of
// word parts count (a free byte beside a locked one holds no word).
int reg_slices_obtainable(cg_run& run, bool bytes);
// GET_REG (request, node) would find a part without spilling.
bool reg_part_free(cg_run& run, std::uint16_t request, cg_node* node);
// GET_REG (request) with no node would find a part, free or one that may
// be spilled, rather than stop with 4648.
bool reg_obtainable(cg_run& run, std::uint16_t request);
void GET_KNRG(cg_run& run, std::uint8_t reg_code);
// Takes a part in place (no instruction); marks it for the life notes.
void GET_KNRG_in_place(cg_run& run, std::uint8_t reg_code);
// Takes a part locked, as a register variable holds it for the expression;
// values of other nodes still held in the part are spilled first.
void reg_take_locked(cg_run& run, std::uint8_t reg_code);
void FRE_REG(cg_run& run, std::uint8_t reg_code);
// US_LSTND, which makes a node the holder of its result's register, is
// inline in gen.h; reg_hold_result does the holding.
void reg_hold_result(cg_run& run, cg_node* node, const code_info* ci);
void SV_REG2(cg_run& run, std::uint8_t reg_code, std::int32_t offset);
void REC_REG(cg_run& run);
// An operand @(offset, frame base) of a stack temporary. Without a frame
// pointer the base is SP and the record builder adds the stack depth.
ea_rec* temp_ea(cg_run& run, std::uint16_t misc, std::int32_t offset);
// direction 0 saves into `area`, 1 restores from it.
void SET_REGTB(cg_run& run, int direction, reg_snapshot& area);
// A free part of the kind of `part_code` (0x00, 0x10, 0x20, 0x40, else
// 0x80), taken; no_reg when none is free. Never spills.
std::uint16_t get_reg_part(cg_run& run, std::uint8_t part_code);
// node_pre_reg, the wanted and avoided register of a node, is inline in gen.h.
int reg_conflict(cg_run& run, const code_info* first, const code_info* second, std::uint16_t* cand1,
                 std::uint16_t* cand2, int swap);
// The value of the register's variables is needed after the current
// expression: some allocated web of the register lives across it. Without
// register allocation or tracking nothing tells, so the value counts as live.
bool register_live(cg_run& run, std::uint8_t code);
// What reg_save_busy set aside for reg_restore_busy.
struct reg_busy_save {
    std::uint16_t slices = 0;   // the locked slices taken out of e_usage
    int pushed = 0;             // 0 none, 1 PUSH.W Rn, 2 PUSH.W En, 3 PUSH.L ERn
};
void reg_save_busy(cg_run& run, std::uint8_t reg_code, reg_busy_save& save, int push);
void reg_restore_busy(cg_run& run, std::uint8_t reg_code, reg_busy_save& save);
std::uint16_t ea_base_reg(cg_run& run, cg_node* node, int indirect, int class0_blocked);
void ea_move_base(cg_run& run, cg_node* node, int indirect);
void BACK_DB(cg_run& run, cg_node* node, int indirect);

// The work-register table (work_registers.cpp).
void wrgs_ctl(cg_run& run, int mode, cg_node* node, std::uint8_t reg_code);
void SET_WRGSTBL(cg_run& run, cg_node* node, std::uint8_t reg_code);
std::uint16_t GET_WRGSTBL(cg_run& run, cg_node* node);
bool wrg_cacheable(cg_run& run, const cg_node* node);

// The variable allocator's notes (filled in by the register allocation of
// variables; until then they record nothing).
struct rv_cand;
void reg_life_note(cg_run& run, int value, int mode, std::uint8_t reg_code, const life_range* range,
                   std::uint32_t expno);
rv_cand* rv_cand_find(cg_run& run, cg_node* node, int number, int mode);
bool rv_cand_del(const rv_cand* cand);

// ====================================================================
// Type queries (type_queries.cpp)
// ====================================================================

// ci_of(node), the node's expression code record, is inline in gen.h beside cg_node.
int reg_class(cg_run& run, const cg_node* node);
std::uint32_t type_bytes(cg_run& run, const cg_node* node);
// type_class is inline in gen.h.
bool is_const_ea(const cg_node* node);
std::uint16_t reg_code_for(cg_run& run, const cg_node* node, int slot);
cg_node* nth_child(cg_node* node, int n);
int bit_index(std::uint32_t value);
bool ci_same_dest(const cg_node* node);
cg_node* find_node(cg_node* root, const code_info* record);
bool pointer_type(std::uint8_t ntype);

// ====================================================================
// Operands and stack temporaries (operand_loading.cpp, stack_temps.cpp)
// ====================================================================

void ci_set_ea(code_info* ci, std::uint8_t kind, int zflag, int mode, std::uint16_t misc, std::uint8_t reg,
               std::uint16_t label, std::int32_t cnst);
void ci_copy_ea(const code_info* from, code_info* to);
void ea_to_ci(const ea_rec& e, code_info* ci);
ea_rec* eval_ea(cg_run& run, cg_node* node, int indirect, std::uint16_t selector);
// The same for a record of the node's type (a destination record).
ea_rec* ci_eval_ea(cg_run& run, cg_node* node, code_info* ci, std::uint16_t selector);
std::uint16_t GET_KNRG2(cg_run& run, cg_node* node, std::uint16_t request, int reuse);
// Takes a new part with GET_REG (node, request) and loads the node's whole
// value (a memory operand or a constant) into it; the part holding the
// value is returned.
std::uint8_t new_value_reg(cg_run& run, cg_node* node, std::uint16_t request);
std::uint8_t reg_for_node(cg_run& run, cg_node* node, int indirect, std::uint16_t request, int reuse);
void node_addr_to_reg(cg_run& run, cg_node* node, int indirect, std::uint8_t reg_code, int reuse);
void load_to_reg(cg_run& run, cg_node* node, std::uint8_t reg_code, int reuse);
// Reads the value of an operand whose pointer was spilled (the part of it
// `selector` picks, as eval_ea takes it) into the part `to` (of `size`)
// without another register: the pointer comes back into the caller's part
// `room` (what of the pointer part lies outside it must be free), and the
// record stays spilled, so a later use of the address reloads it. False,
// with nothing done, when the operand's pointer is not spilled or `room`
// cannot take it.
bool read_spilled_in_place(cg_run& run, cg_node* node, std::uint8_t room, std::uint8_t to, int size,
                           std::uint16_t selector);
void ea_to_reg(cg_run& run, code_info* ci, std::uint8_t target);
std::int32_t GT_temp(cg_run& run, std::uint32_t bytes);
void make_temp(cg_run& run, cg_node* node);
void push_args(cg_run& run, cg_node* arg);
std::uint16_t move_ea(cg_run& run, cg_node* source, code_info* dest, int mode, std::uint8_t opcode);
void free_node_regs(cg_run& run, cg_node* node, int indirect);
void free_tree_ci(cg_run& run, cg_node* root);
std::uint16_t abs_area_test(cg_run& run, std::uint16_t misc, std::uint16_t label, std::int32_t address);

// The expression handlers' copy routines that the moves try first; each
// returns 1 when it emitted the complete copy, 0 when it declines.
//  blk_copy: mode 0 copies `size` bytes of the source into the source's
//    destination record, any other mode pushes them onto the stack; flag 1
//    frees the source's registers after a single move.
//  blk_move: the block-move instruction; `dest` null means the source's
//    destination record; the count is the constant `count`, or the value
//    of `count_node` when `count` is 0; `flag` goes to the address loads.
//  move_double: an 8-byte double into the source's destination record.
int blk_copy(cg_run& run, int mode, cg_node* source, std::uint32_t size, int flag);
int blk_move(cg_run& run, cg_node* source, cg_node* dest, std::uint32_t count, cg_node* count_node, int flag);
int move_double(cg_run& run, cg_node* source, int flag);
struct cg_copy_routines {
    int (*copy)(cg_run&, int, cg_node*, std::uint32_t, int) = nullptr;
    int (*move)(cg_run&, cg_node*, cg_node*, std::uint32_t, cg_node*, int) = nullptr;
    int (*move_double)(cg_run&, cg_node*, int) = nullptr;
};
// Installs the routines behind blk_copy, blk_move and move_double.
void copy_routines_install(const cg_copy_routines& routines);
