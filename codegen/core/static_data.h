// The static data at the end of a unit and the debug location file: the
// records qzgen keeps for them in its run state, and the routines that
// write them.
//
// Static data comes out as data pseudo-operations at the end of the
// instruction stream: initialised objects from the initial-value section
// (CONST and DATA runs staged in a 1024-byte buffer and a 256-byte area),
// pooled string literals, case tables, the memory-constant pools, the
// indirect-call tables, and reservations for uninitialised objects. Each
// section keeps one location counter per kind (CONST, DATA, BSS) in its
// section row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct cg_run;

// Tags of the initial-value section.
enum init_tag : std::uint8_t {
    it_begin = 0xE8,
    it_end = 0xF0,
    it_gap = 0xE0,
    it_strdata = 0x90,
};

// One pooled string: the labels that share one copy of its bytes.
struct pooled_string {
    std::vector<std::uint16_t> labels;
    std::vector<std::uint8_t> bytes;
    std::uint32_t gap = 0;
};

struct string_pool {
    std::vector<pooled_string> entries;
    std::unordered_map<std::string, std::size_t> index;   // bytes + gap -> entry
};

// One constant of a memory-constant pool: its label and its value words in
// the order the expression code gave them.
struct pool_constant {
    std::uint16_t label = 0;
    std::uint32_t value[2] = {};
};

// A block of a pool's chain: six label slots, filled in order, 0xFFFF
// marking an empty one; a new block follows when the last one is full.
constexpr int pool_block_slots = 6;
constexpr std::uint16_t pool_slot_empty = 0xFFFF;
using pool_block = std::array<std::uint16_t, pool_block_slots>;

struct constant_pool {
    std::vector<pool_constant> four, eight;             // values in chain order
    std::vector<pool_block> four_chain, eight_chain;    // their labels in blocks
    std::unordered_map<std::uint64_t, std::uint16_t> four_index;
    std::unordered_map<std::uint64_t, std::uint16_t> eight_index;
};

// The staging of CONST and DATA records of one section.
struct data_stage {
    int section = -1;
    std::uint8_t buffer_kind = 0;        // 0 before the section's first record
    std::vector<std::uint8_t> buffer;    // at most 1024 bytes
    std::vector<std::uint8_t> area;      // at most 256 bytes
    bool need_section[4] = {true, true, true, true};
};

struct static_data {
    data_stage stage;
    std::vector<std::uint8_t> marks;                  // per symbol: sdm_* bits
    std::unordered_map<int, string_pool> strings;     // per section
    std::unordered_map<int, constant_pool> pools;     // per section
    // The section and kind of the last .SECTION written straight to the
    // stream (case tables, pools, indirect tables, reservations).
    int direct_section = -1;
    int direct_kind = -1;
};

enum static_data_marks : std::uint8_t {
    sdm_written = 0x01,     // the symbol's storage has been written
    sdm_reported = 0x02,    // 2020 given for the symbol as an address constant
};

// The buffered writer of ".DBG".
struct dbg_writer {
    std::vector<std::uint8_t> buffer;   // at most 1024 bytes
};

constexpr std::size_t data_buffer_size = 1024;
constexpr std::size_t data_area_size = 256;
constexpr std::size_t dbg_buffer_size = 1024;

// ---------------------------------------------------------------- records
// Data record encoders (size codes 0 byte, 1 word, 2 long).
void data_rec_section(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint16_t section);
void data_rec_label(std::vector<std::uint8_t>& out, std::uint16_t label);
// .DATA with its items {value, symbol}.
void data_rec_data(std::vector<std::uint8_t>& out, std::uint8_t size,
                   const std::vector<std::pair<std::uint32_t, std::uint16_t>>& items);
void data_rec_datab(std::vector<std::uint8_t>& out, std::uint8_t size, std::uint32_t count, std::uint32_t value);
void data_rec_res(std::vector<std::uint8_t>& out, std::uint8_t size, std::uint32_t count);
// The string text records of a string: each fits one 80-column line of
// assembly text; a last byte 0 is left out and ends the text with 0xF6.
// `env` selects the multi-byte lead bytes (1 or 2; others none).
void data_rec_string(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n, int env);

// ---------------------------------------------------------------- writers
// The location counter of a section row for a kind (1 CONST, 2 DATA, 3 BSS).
std::uint32_t& data_counter(cg_run& run, int section, int kind);
// Advances a location counter; 3200 when it would pass 0xFFFFFFFF.
void data_advance(cg_run& run, std::uint32_t& counter, std::uint64_t n);
// Writes bytes straight to the instruction stream.
void data_write(cg_run& run, const std::vector<std::uint8_t>& bytes);
// A .SECTION of the kind written straight to the stream when the section
// or kind differs from the last one so written; marks the section used.
void data_section_direct(cg_run& run, int section, int kind);
// The next direct write starts with its own .SECTION, whatever section was
// written last (a step that names its first section afresh).
void data_direct_restart(cg_run& run);
// An odd location of the kind gets one byte of fill (.DATAB, or .RES for
// BSS) written straight to the stream.
void data_align_direct(cg_run& run, int section, int kind);
// The table record (kinds 7, 8, 9) of a data label at the section's
// counter of the kind.
void data_label_table(cg_run& run, std::uint16_t label, int section, int kind);

// ---------------------------------------------------------------- steps
// Initialised data from the initial-value section, then the string pool.
void data_gen(cg_run& run);
// The memory-constant pools of every section.
void lit_pools_out(cg_run& run);
// The indirect-call tables.
void indirect_tables_out(cg_run& run);
// Reservations for uninitialised objects.
void bss_out(cg_run& run);

// A labelled memory location for a 4-byte (kind 0: one word) or 8-byte
// (kind 1: two words, kept in the given order) constant in the current
// function's section; the same value gives the same label.
std::uint16_t lit_pool_find(cg_run& run, int kind, const std::uint32_t* value);

// ---------------------------------------------------------------- .DBG
// Appends one record to the debug location file (created on first use);
// a null `bytes` only writes out what is buffered.
void dbg_var_write(cg_run& run, std::size_t length, const std::uint8_t* bytes);
// The end of the pass: with COD 1 and DEB set the buffered records are
// written and the file closed (created empty when no function wrote to
// it); after a stop with status 4 or 5 the file is removed instead.
void dbg_finish(cg_run& run, int status);
