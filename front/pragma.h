// Pragma lists consulted by the declaration code, and the section list
// handed to the later passes.
#pragma once

#include "common/common.h"
#include "front/front.h"

#include <map>
#include <string>
#include <vector>

namespace front {

struct FeRun;

struct InterruptSpec {
    std::uint8_t flags = 0;
    std::uint32_t stack_value = 0;
    std::uint16_t stack_symbol = 0;
    std::uint8_t trap = 0;
    std::uint32_t vector_value = 0;
    std::uint16_t vector_symbol = 0;
};

int pp_pragma(FeRun& fe, char* p);
// Sets the section words and pragma flags of a new object or function.
void pragma_apply(FeRun& fe, SymEntry* e, bool function);
// Sets the section words of an entry being defined from the sections in
// force now.
void pragma_define(FeRun& fe, SymEntry* e);
// Start-up: the kinds the control block's IND, AB8 and AB16 options use.
void pragma_start(FeRun& fe);
// True once for the first function record written after an asm block.
bool pragma_take_asm_mark(FeRun& fe);
const InterruptSpec* pragma_interrupt_spec(FeRun& fe, const std::string& name);
// True for a name in the abs8, abs16, register-saving or interrupt list.
bool pragma_listed(FeRun& fe, const std::string& name);
void pragma_section_names(FeRun& fe, std::vector<cm_name_entry>& out);

} // namespace front
