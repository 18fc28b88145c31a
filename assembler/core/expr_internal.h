// Helpers shared by the operand lexer, the evaluator and the encoder.
#pragma once

#include "assembler/core/asm.h"

struct SymbolNode;
struct SectionRec;

// Reports a message at a position of an operand text (the column is taken
// only when the position lies in the line buffer).
void as_expr_report(AsRun& as, int number, const char* pos);
// The value of a symbol as the current pass sees it (translated through the
// size-optimisation maps in pass 2 when they are in force).
AsValue as_symbol_value(AsRun& as, const SymbolNode* s);
// The end of a section: the counter while it is current, else its highest
// location, or its pass-1 end in pass 2.
AsValue as_section_end_value(AsRun& as, const SectionRec* s);

struct ExprElem;
struct OperandDesc;

// The element of "$" at the current location.
ExprElem as_dollar_element(AsRun& as);

// How a branch target relates to the instruction: relocatable against it
// (external), not yet known (forward), or a known displacement.
struct BranchView {
    bool external = false;
    bool forward = false;
    std::int64_t disp = 0;
};
BranchView as_branch_view(AsRun& as, const OperandDesc& target, AsValue insn_location, int length);
