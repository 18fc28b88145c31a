// The services of the code generator core in one header: what the function
// loop, the statement code and the expression code selection call of one
// another. It brings in the run state and its record builder (gen.h), the
// seam of the expression code selection (expression_seam.h), and declares
// the routines of the function loop, the frame, the exit code, the frame
// listing, the variable registers, the tree dumps and the debug location
// file.
//
// Every routine takes the pass's run record first.
#pragma once

#include "codegen/core/expression_seam.h"
#include "codegen/core/gen.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ====================================================================
// Run-state names the expression code uses
// ====================================================================

// The pass's highest message level so far (the exit status of a normal end).
inline int& cg_max_level(cg_run& run) { return run.level; }
// 1 when the function has no register allocation from the optimizer.
inline int& not_allocated(cg_run& run) { return run.rgalfg; }
// Bytes on the stack since the function's frame was set up.
inline std::uint32_t& cg_stack_depth(cg_run& run) { return run.stack_offset; }
// Bit n: register n used by the function (either half).
inline std::uint16_t& cg_used_regs(cg_run& run) { return run.used_registers; }
// The section of the function being compiled.
inline int& cg_cur_section(cg_run& run) { return run.last_function_section; }
// Lowest frame offset of the locals: the base of the stack temporaries.
inline std::int32_t& e_codtmof(cg_run& run) { return run.frame.codtmof; }
// The multiply-accumulate intrinsics ran in this function.
inline bool& cg_mac_mark(cg_run& run) { return run.frame.mac_used; }
// The source line of the expression being selected (for messages).
inline std::uint16_t& cg_cur_line(cg_run& run) { return run.cur_line; }

// ====================================================================
// Function loop and statements (unit_loop.cpp)
// ====================================================================

// One function: `fun` is its FUN node; the body's records are read from the
// tree section as the statements are generated.
void gen_func(cg_run& run, cg_node* fun);
// One statement whose first record has been read (statements.cpp): its
// parts are read from the tree section as they are generated.
void gen_stm(cg_run& run, cg_node* node);
// A block whose BLOCK record has been read, up to its E_BLOCK.
void gen_block(cg_run& run, cg_node* block);
// A SWITCH statement whose record has been read (switch_code.cpp).
void gen_switch(cg_run& run, cg_node* node);
// A LINE record of a statement kind (0-12) at a node's position.
void mk_line(cg_run& run, const cg_node* node, int kind);
// The next tree record (one handed back first); 3302 at the section's end.
cg_node* tree_next(cg_run& run);

// ====================================================================
// Frame layout (frame_layout.cpp)
// ====================================================================

// Slices of a register part in a usage word (0x000F RnL ... 0xFFFF ERn):
// reg_slice_mask, but all slices for a code above the register parts.
std::uint16_t usage_slices(std::uint8_t reg_code);
// Byte size of a type; aggregates take the symbol's size (0 without one).
std::uint32_t type_size(const cg_run& run, const sym_entry* symbol, std::uint8_t ntype);
// Operation size of a type: 0 byte, 1 word, 2 long.
int size_code(const cg_run& run, std::uint8_t ntype);
// A free variable register for a type, marked used; -1 when none.
int var_reg_pick(cg_run& run, std::uint8_t ntype);
// Lowers the local offset by a slot of the type and size; result the slot.
std::int32_t frame_slot(cg_run& run, std::uint8_t ntype, std::uint32_t size);
// The entry records and the layout of parameters, webs and locals.
void frame_alloc(cg_run& run, cg_node* fun);
// Argument register of the next argument of a type (reset != 0 clears the
// two usage masks of R0 and R1); 0xFFFF when it comes on the stack.
std::uint16_t parm_reg(cg_run& run, int reset, std::uint16_t masks[2], std::uint8_t type);

// The optimizer's copies of register parameters into their homes at the
// function's start (entry_copies.cpp): while an expression is such a copy,
// the argument registers of the parameters not yet copied are held so that
// no work register is taken from them; the first other expression ends
// the hold.
void entry_copy_hold(cg_run& run, cg_node* root);

// The register parts of the variables that live at the current expression
// (live_webs.cpp), held locked from the expression's start so that no work
// register is taken from them: the optimizer's webs that live there (not a
// web the expression only assigns to) or, without the optimizer's
// allocation, the register variables and parameters in scope. The webs the
// expression names are those its pre-pass (ci_prepass) listed.
void hold_live_webs(cg_run& run, cg_node* root);

// ====================================================================
// Register saves and exit code (exit_code.cpp)
// ====================================================================

// The save mask and count, the frame check and the function's row.
void reg_save_set(cg_run& run);
// Reassigns saved registers of classes 3 and 4 so that they form runs,
// noting each move in the function row; true when it moved any.
bool reg_save_group(cg_run& run, std::uint16_t& mask);
// Rounds a save mask of classes 3 and 4 to STM/LDM runs; with no count
// it emits the restores. Result the rounded mask.
std::uint16_t save_runs(cg_run& run, std::uint16_t mask, int* count);
// POP of the registers of a save mask, from R6 down or from R0 up.
void pop_regs(cg_run& run, bool descending, std::uint16_t mask);
// MACH/MACL and the register restores of the exit.
void intr_mac_save(cg_run& run);
// An interrupt function's stack switch: phase 0 the prologue, 1 the
// epilogue with the return instruction.
void intr_frame(cg_run& run, int phase);
// The exit code of the current function.
void func_exit(cg_run& run);

// ====================================================================
// Stack-frame listing (frame_listing.cpp)
// ====================================================================

// The listing's part for a function: 0 heading, 1 parameters, 2 frame
// sizes, 6 used run-time routines; 4 and 5 end the unit (a page begun or
// none). Nothing unless SHO asks for the frame information.
void frame_list(cg_run& run, int kind, cg_node* fun);
// Queues a block of the function for the listing (at the block's start).
void frame_list_block(cg_run& run, const cg_node* block);
// Lists the variables of the function's queued block number `queued`.
void frame_list_autos(cg_run& run, std::size_t queued);
// One line of the frame listing, with paging and the first page's title.
void frame_list_line(cg_run& run, const std::string& text);
// The source file's base name, as the listing headings show it.
std::string cg_src_base_name(const cg_run& run);

// ====================================================================
// Variable registers (variable_registers.cpp)
// ====================================================================

// The candidates of the function's webs, after the frame layout, and empty
// register life lists.
void rv_begin(cg_run& run, const sym_entry& fn);
// Moves webs into registers the function's code leaves free, drops homes
// nothing reads, and fills the function row's lists of reassignments.
void rv_alloc(cg_run& run);
// The row's lists from the candidates' decisions; 1 when any is non-empty.
int rv_lists(cg_run& run);
// The replacement of each register part from the row's register moves;
// 4963 when a part would go to two places or a move changes its width.
void rv_map_build(cg_run& run, const std::vector<ltab_regmove>& moves);
// The row's lists applied to the allocation table at the function's end.
void rv_apply(cg_run& run);

// ====================================================================
// Traces of the expression code (tree_dump.cpp)
// ====================================================================

// The tree of an expression, one line per node, indented by depth.
void dump_tree(cg_run& run, cg_node* root);
// A node and its code-information record before (when 1) and after (2) it
// is translated; only under pass-word bit 0x20000000, tested here because
// every node of every expression passes through it twice.
void dump_node_traced(cg_run& run, cg_node* node, int when);
inline void dump_node(cg_run& run, cg_node* node, int when) {
    if (node && (run.pass_word & 0x20000000)) dump_node_traced(run, node, when);
}

// ====================================================================
// Debug location file (debug_locations.cpp)
// ====================================================================

// The records of ".DBG": the variables after the frame layout, the webs
// after the exit code.
void dbg_var_out(cg_run& run, cg_node* fun);
void dbg_web_out(cg_run& run);
