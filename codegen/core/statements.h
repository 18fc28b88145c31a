// The statement code of qzgen and its switch code: the parts of a statement
// read from the tree section as they are generated, the labels and branches
// of the control statements, the strategy and the code shapes of a switch,
// and the case tables written with the unit's static data.
#pragma once

#include "codegen/core/services.h"

#include <cstdint>
#include <vector>

// ====================================================================
// Reading a statement's parts (statements.cpp)
// ====================================================================

// The next record, which must be a child of `stm` (4823 otherwise; 3302 at
// the section's end).
cg_node* stm_part(cg_run& run, cg_node* stm);
// The next child of `stm` as a whole expression tree.
cg_node* stm_expr(cg_run& run, cg_node* stm);
// A part already generated: its children are deleted and it stands in the
// tree as a CONST, so that only a window of the function is held.
void stm_placeholder(cg_run& run, cg_node* part);
// LABEL of a kind and BRANCH of a condition.
void stm_label_out(cg_run& run, std::uint16_t kind, std::uint16_t label);
void stm_branch_out(cg_run& run, std::uint16_t condition, std::uint16_t label);

// ====================================================================
// Switch code (switch_code.cpp)
// ====================================================================

// The rows of a switch record: its cases in the order stored.
struct sw_case {
    std::int32_t value = 0;
    std::uint16_t label = 0;   // symbol count added
};
struct sw_record {
    bool has_default = false;
    std::uint16_t default_label = 0;   // symbol count added
    std::vector<sw_case> cases;
};

constexpr int sw_max_cases = 511;
// Bytes the unit's case-table queue may hold.
constexpr std::size_t sw_queue_bytes = 296448;

// Reads the switch record of a SWITCH node from section 5.
void sw_case_in(cg_run& run, const cg_node* node, sw_record& record);

// The controlling value's width class: 0 char, 1 short and int, 2 long and
// larger; and its width kind (unsigned char 3, else the class).
int sw_width_class(std::uint8_t ntype);
int sw_width_kind(std::uint8_t ntype);

struct sw_choice {
    bool table = false;
    bool warn = false;   // 'CASE=TABLE' cannot be followed
};
// The strategy for a CPU class, the control block's CAS and SPD, a width
// class and the cases (at least one).
sw_choice sw_select(int cpu_class, int cas, int spd, int width_class, const std::vector<sw_case>& cases);

// Writes the queued case tables at the unit's end.
void sw_tables_out(cg_run& run);
