// The debug information of the output pass: what the instruction loop
// collects per instruction (line records with their call sites, stack
// offsets per function, the register tally with OPT 1) into three internal
// files, and the debug records written after the code from those files
// and the front end's ".DBF" and the code generator's ".DBG".
#pragma once

#include "emit/emit.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace emit {

constexpr int em_sp_depths = 516;

// A source line that has code.
struct em_line_record {
    std::uint16_t file = 0;
    std::uint16_t line = 0;
    std::uint16_t extra = 0;      // object-section index of its code
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<std::uint32_t> calls;
};

struct em_sp_pair {
    std::uint32_t location = 0;
    std::int32_t offset = 0;
};

// Where a function's stack-offset pairs lie in the stack-offset file.
struct em_sp_extent {
    long position = 0;
    std::int32_t count = 0;
};

// A web of the register allocation (section 6): its register (lregno),
// the variables (symbols) it holds, the ranges of expression numbers
// (first, last) where it lives.
struct em_reg_web {
    std::uint16_t lregno = 0;
    std::vector<std::uint16_t> symbols;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
};

struct em_debug_state {
    // The three internal files.
    std::FILE* line_file = nullptr;
    std::FILE* sp_file = nullptr;
    std::FILE* reg_file = nullptr;
    // Section 6 of the input (OPT 1).
    std::FILE* ra = nullptr;

    // Per instruction.
    int prev_opcode = -1;
    bool prev_marked = false;
    bool has_return = false;
    std::uint32_t return_location = 0;
    int section_before = -1;          // the section current before the latest .SECTION

    // Stack offsets.
    std::array<std::int32_t, em_sp_depths> sp{};
    std::uint16_t sp_function = 0;    // label of the function whose pairs are collected, 0 none
    std::vector<em_sp_pair> pairs;
    std::map<std::uint16_t, em_sp_extent> sp_extents;

    // Line records.
    std::vector<em_line_record> lines;
    std::map<std::uint32_t, std::size_t> line_index;   // file << 16 | line -> its record
    std::uint32_t lines_written = 0;

    // Register tally (OPT 1).
    std::uint16_t open_function = 0;  // function whose scopes are open, 0 none
    bool ra_read = false;
    std::uint32_t max_expno = 0;
    // The function's webs in the order read, each with the expression
    // numbers (first, last) where it lives: a range can reach F_MAXEXPNO,
    // a number of the input, so nothing is kept per expression number.
    std::vector<em_reg_web> webs;
    std::map<std::uint32_t, std::uint32_t> expno_counts;
};

// Sets up the collection at the start of output (DEB and COD 1): the
// scope tree's root, the three internal files, section 6 with OPT 1.
void em_debug_setup(em_run& r);
// The collection after each dispatched pseudo instruction.
void em_debug_step(em_run& r);
// The stack-offset step of the current instruction.
void em_sp_track(em_run& r);
// Collects the current instruction into its line record.
void em_line_collect(em_run& r);
// Writes the line records, all but the last unless `all`.
void em_line_flush(em_run& r, bool all);
// Writes the current function's stack-offset pairs (at its end).
void em_sp_flush(em_run& r);
// Reads the register-allocation entries of the function beginning now.
void em_reg_read(em_run& r, std::uint16_t function_label);
// Writes the register tally of the stretch of code ended now.
void em_reg_flush(em_run& r);
// BBGN and BEND with DEB and COD 1, in place of their rows.
void em_debug_block(em_run& r, bool begin);
// The debug records after the code (DEB and COD 1).
void em_debug_info(em_run& r);

}  // namespace emit
