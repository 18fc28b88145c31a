// The pseudo-code improver qzpeep: its run state and shared records.
//
// The pass reads the code generator's ".ILG" one function at a time into
// blocks of pseudo instructions (chains of 15-slot chunks), improves each
// function inside a window of blocks and writes ".ILP" in the same layout:
// the instruction stream, the label records of the labels it defines, the
// location stream and the closing table records. The records and their
// file forms are the shared codec's (pcode/pcode.h). Everything one
// run needs is in one record, `pi_state`, passed by reference; the pass
// exit C_STOP reaches it through `pi_active`.
#pragma once

#include "pcode/pcode.h"
#include "pcode/pcode_rules.h"
#include "common/common.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace improver {

constexpr int pi_slots = 15;           // records per chunk
constexpr int pi_section_rows = 260;
constexpr int pi_hash_buckets = 16384;  // label hash: chains stay short up to the 65 536 labels
constexpr int pi_function_max = 512;
constexpr int pi_block_limit = 240;    // counted records of a block

// A chunk: 15 record slots; the first chunk of a block carries the block's
// entry label, exit label, the link to the next block and its last chunk.
struct pi_chunk {
    std::uint16_t ent = 0;
    std::uint16_t ext = 0;
    pi_chunk* next_block = nullptr;
    pi_chunk* next_chunk = nullptr;
    pi_chunk* last_chunk = nullptr;   // first chunk: the block's last, null when itself
    int fill = 0;                     // slots the block builders wrote, in order; the rest are empty
    // First chunk, while tail merging indexes the window: the block's key
    // and the block in front of it (tail_merge.cpp).
    std::uint64_t place = 0;
    pi_chunk* before = nullptr;
    pcode_rec slot[pi_slots];
};

inline pi_chunk* pi_tail_chunk(pi_chunk* block) { return block->last_chunk ? block->last_chunk : block; }
// The slots of a chunk that may hold a record: those the builders wrote,
// or every slot of a chunk made otherwise (fill 0).
inline std::span<pcode_rec> pi_slots_of(pi_chunk* c) {
    return {c->slot, static_cast<std::size_t>(c->fill ? c->fill : pi_slots)};
}
inline std::span<const pcode_rec> pi_slots_of(const pi_chunk* c) {
    return {c->slot, static_cast<std::size_t>(c->fill ? c->fill : pi_slots)};
}

// Pools of objects in pages of 1024 object bytes: 85 operand records of 12
// bytes or 2 chunks of 376 bytes a page, whatever their size on the host.
constexpr int pi_page_bytes = 1024;
constexpr int pi_operand_size = 12;
constexpr int pi_chunk_size = 376;

constexpr int pi_page_objects_max = pi_page_bytes / pi_operand_size;   // 85

// The object bytes of a page slot: one block aligned on its own size.
struct pi_block_free {
    void operator()(unsigned char* p) const;
};

// A page slot: its object bytes stay with the slot for the whole run, so a
// page that goes leaves its memory for the next page the pool makes.
struct pi_page {
    std::unique_ptr<unsigned char, pi_block_free> objects;
    std::uint64_t key = 0;           // number of creation; 0: no page in the slot
    int bump = 0;                    // objects handed out from the start
    int free_count = 0;              // released objects on the free list
    int heap_at = -1;                // place in the pool's open heap, -1 none
    std::uint8_t free_list[pi_page_objects_max];   // most recent last
    bool released[pi_page_objects_max];            // per object: on the free list
};

// The pages of a pool are ordered by their number of creation, newest
// first: an object is taken from the newest page that can give one. The
// pages that can give one form a heap on that number. A slot's bytes are a
// block of a power of two bytes aligned on that size, so an object's
// address less its low bits is its block's, which a hash table turns into
// the slot. A take grows with the logarithm of the page count at most, a
// release finds its page at once, and neither allocates once the slots are
// there.
struct pi_pool {
    int model_size = 0;              // 12 or 376
    int per_page = 0;                // 85 or 2
    std::size_t host_size = 0;       // bytes of one object on the host
    std::vector<pi_page> slots;
    std::vector<int> idle;           // slots without a page
    std::vector<int> open;           // max-heap of slots on key: pages with an object to give
    int block_shift = 0;             // log2 of the bytes of a slot's block
    std::vector<int> by_block;       // hash table: block address -> slot + 1, 0 empty
    // The block the last look-up found and its slot: releases come mostly
    // page after page, and a slot keeps its block for the whole run.
    std::uintptr_t last_block = 0;
    int last_slot = -1;
    std::size_t live = 0;            // pages in the slots
    std::uint64_t made = 0;          // pages created so far
    int budget = 0;                  // pages at most; 0: no limit
};

struct pi_label_item {
    std::uint8_t kind = 0;           // table record kind 1-12, 0 empty
    std::uint8_t attr = 0;           // kinds 7-11
    std::uint16_t label = 0;
    std::uint32_t value = 0;         // the label's offset
    bool has_name = false;
    std::string name;
    std::uint16_t func = 0;          // kind 12: function-table index
    bool has_func = false;           // func names this label's function entry
    std::uint32_t next = 0;          // next item of the hash bucket, 0 none
    std::int32_t refs = 0;
    std::uint16_t section = 0;
    pi_chunk* block = nullptr;       // the block this label begins
};

struct pi_func_entry {
    std::uint16_t reglist = 0;
    std::uint32_t ctmpsz = 0;
    std::uint8_t f_flg = 0;
    std::uint32_t froffset = 0;
    std::uint32_t f_maxexpno = 0;
    std::vector<ltab_mtor> mtor;      // variables moved into registers
    std::vector<ltab_regmove> rtor;   // first register renaming
    std::vector<std::uint16_t> dele;  // register variables whose stores go
    std::vector<ltab_regmove> rchg;   // second register renaming
};

struct pi_section_row {
    std::int32_t used = 0;
    std::uint32_t size = 0;          // location counter of the written code
    std::uint32_t cnst = 0, data = 0, bss = 0;
};

struct pi_state {
    cm_control* ctl = nullptr;
    std::uint32_t extra = 0;
    int cpu = 0;                     // CPU code, 6 and 7 taken as 4 and 5
    bool stop_entered = false;

    // Table stream.
    std::array<pi_section_row, pi_section_rows> sections{};
    std::vector<pi_label_item> items;        // item 0 unused
    std::array<std::uint32_t, pi_hash_buckets> hash{};
    std::vector<pi_func_entry> functions;
    std::uint16_t label_counter = 0;
    std::uint16_t end_count = 0;             // section count of the end record
    std::uint16_t export_count = 0, import_count = 0;
    std::uint32_t rt_used[8] = {};
    std::size_t close_first = 0;             // first closing item, 0 none
    std::size_t close_last = 0;

    // Streams.
    std::FILE* in1 = nullptr;        // section 1 of the input
    pcode_in in;
    std::FILE* out = nullptr;        // ".ILP", section 1 being written
    std::FILE* loc = nullptr;        // location stream scratch file
    std::FILE* tab = nullptr;        // table stream scratch file

    // Read buffer: the record read last and its operands.
    pcode_rec rd;
    ea_rec* rd_op[2] = {nullptr, nullptr};
    bool have = false;               // the buffer holds a record not yet stored
    bool end_before = false;         // that record ends the block before it
    bool input_ended = false;
    bool code_ended = false;         // a data record or data section was read

    // Blocks and the window.
    int count = 0;                   // counted records of the block
    int window_records = 0;
    bool window_final = false;
    bool window_function = false;    // the window began with a function's label
    pi_chunk* win_first = nullptr;
    pi_chunk* win_last = nullptr;
    pi_chunk* win_tail = nullptr;    // start of the list the branch passes see
    int block_number = 0;
    std::uint16_t function_label = 0;
    std::uint16_t code_section = 0;  // of the last code .SECTION read
    bool tails_stopped = false;      // no new label can be made: no more tail merging

    // Writer.
    int cur_section = -1;
    std::uint16_t last_defined_section = 0;
    bool loc_pending = false;
    std::uint8_t loc_pending_flags = 0;
    std::uint32_t loc_pending_value = 0;

    pi_pool operands;
    pi_pool chunks;

    // Scratch lists of records (pi_block_records), kept for their storage.
    std::vector<pcode_rec*> recs;
    std::vector<pcode_rec*> recs_other;
    // Where in the block's records the scans start (pi_block_scans): each
    // block fills the front of these and keeps its own count.
    std::vector<std::uint32_t> scan_loads, scan_stores, scan_clears;
    // The writer's bytes of section 1, the location and the table stream,
    // kept for their storage.
    std::vector<std::uint8_t> out_bytes, loc_bytes, tab_bytes;
    // The window's blocks by the label each begins (pi_thread_branches,
    // pi_branch_to_return), kept for its storage.
    struct begun_entry {
        std::uint16_t label;
        std::uint32_t place;         // the block's place in the window
        pi_chunk* block;
    };
    std::vector<begun_entry> begun;

    pi_state();
};

extern pi_state* pi_active;

// Frame (pass_frame.cpp).
int pi_main(int argc, char** argv);
// Reports a message with the source name and stops: 3xxx with status 4,
// 4xxx with status 5; any other number returns.
void pi_error(pi_state& s, int number);
void pi_poll(pi_state& s);

// Table stream (table_reader.cpp).
void pi_read_table(pi_state& s, std::FILE* section3);
std::uint32_t pi_find_item(pi_state& s, std::uint16_t label);   // 4656 when absent
void pi_label_ref(pi_state& s, std::uint16_t label);
// Links item i into the label hash.
void pi_enter_hash(pi_state& s, std::uint32_t i);

// Records (record_reader.cpp).
// Takes the next record into the read buffer unless one is held; false at
// the end of the code part or of the input.
bool pi_fetch_next(pi_state& s);
inline bool pi_fetch(pi_state& s) { return s.have || pi_fetch_next(s); }
bool pi_counts(std::uint8_t opcode);

// Pools (pools.cpp).
void pi_pool_init(pi_pool& p, int model_size, std::size_t host_size, int budget);
void* pi_pool_alloc(pi_state& s, int size);
void pi_pool_free(pi_state& s, void* object, int size);
// The release without the message: 0, 4665 (in no page) or 4666 (a bad
// size, or released twice).
int pi_pool_release(pi_state& s, void* object, int size);
// Releases the operands of every slot of the chunk, empties the slots and
// releases the chunk: 0, or 4667 when a release was refused.
int pi_release_block(pi_state& s, pi_chunk* chunk);
bool pi_pool_check(pi_state& s, int n, int size);
std::size_t pi_pool_pages(const pi_state& s, int size);
// A copy of an operand record, or a zeroed chunk; the oldest blocks of the
// window are written out while the pool cannot supply one.
ea_rec* pi_new_operand(pi_state& s, const ea_rec& from);
pi_chunk* pi_new_chunk(pi_state& s);

// Blocks and the window (blocks.cpp).
void pi_improve_window(pi_state& s);
void pi_free_block(pi_state& s, pi_chunk* block);
void pi_join_blocks(pi_state& s);
// The list the branch improvements look at: the whole window when it is
// final or holds fewer than 6 blocks, else the fifth block from the end at
// first and one block further on each later call.
pi_chunk* pi_select_window(pi_state& s);

// Improvements inside a block (redundancy.cpp): the records the passes
// look at (no empty slot, LINE, BBGN or BEND), deletion as this pass does
// it, the seven rule slots on every record and the four scans.
inline constexpr std::array<bool, 256> pi_skipped_opcodes = [] {
    std::array<bool, 256> t{};
    for (std::uint8_t op : {op_deleted, op_line, op_bbgn, op_bend}) t[op] = true;
    return t;
}();
inline bool pi_skipped(const pcode_rec& r) { return pi_skipped_opcodes[r.opcode]; }
// The block's records the passes look at, in order, added to `out`; the
// second form empties `out` first. Callers pass the state's scratch lists,
// whose storage serves block after block.
void pi_append_records(pi_chunk* block, std::vector<pcode_rec*>& out);
void pi_block_records(pi_chunk* block, std::vector<pcode_rec*>& out);
pdel_pass pi_delete_pass(pi_state& s);
// `rs`: the block's records as pi_block_records gives them.
void pi_redundancy_rules(pi_state& s, const std::vector<pcode_rec*>& rs);
void pi_block_scans(pi_state& s, const std::vector<pcode_rec*>& rs);
void pi_improve_block(pi_state& s, pi_chunk* block);

// The function's register lists applied to a block (register_lists.cpp).
void pi_reg_lists_pass(pi_state& s, pi_chunk* block);

// The finished window (window_end.cpp): calls followed by a return, BST
// followed by BLD.
void pi_calls_then_return(pi_state& s);
// Both, in that order, over one list of the window's records.
void pi_window_end_pairs(pi_state& s);

// Branch and label improvements (branches.cpp). Label references: only
// labels of item kinds 2 and 5 are counted and may be dropped; kinds 3 and
// 4 read as unreferenced and stay. A label that loses its last reference
// while the window is final leaves the block it begins.
std::int32_t pi_label_refs(pi_state& s, std::uint16_t label);
void pi_label_addref(pi_state& s, std::uint16_t label);
void pi_label_unref(pi_state& s, std::uint16_t label);
// Whether the record is a BRANCH taken always (condition kind 0).
inline bool pi_unconditional(const pcode_rec* r) { return r && r->opcode == op_branch && r->kind == 0; }
// The block's last record that is not skipped, or null.
pcode_rec* pi_last_record(pi_chunk* block);
// The first record from the block on that is neither skipped nor a LABEL
// other than a function's first label; holder receives its block.
pcode_rec* pi_first_record(pi_chunk* block, pi_chunk** holder);
// The passes, each over the blocks from `list` to the end of the window.
void pi_branch_next(pi_state& s, pi_chunk* list);
void pi_branch_invert(pi_state& s, pi_chunk* list);
void pi_unreachable(pi_state& s, pi_chunk* list);
// Branch to the next block, conditional branch around an unconditional
// one, unreachable code: the three that pi_select_window runs.
void pi_branch_passes(pi_state& s, pi_chunk* list);
// Over the whole window.
void pi_thread_branches(pi_state& s);
void pi_branch_to_return(pi_state& s);
void pi_reorder_blocks(pi_state& s);

// Common tail merging over the finished window (tail_merge.cpp).
void d_comcd(pi_state& s);

// Writer (writer.cpp).
void pi_write_blocks(pi_state& s, pi_chunk* block);
void pi_write_out(pi_state& s, std::FILE* fp, const std::vector<std::uint8_t>& bytes);
void pi_write_closing(pi_state& s);

}  // namespace improver
