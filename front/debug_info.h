// The debug-information file ".DBF".
#pragma once

#include "front/front.h"

#include <vector>

namespace front {

void outDPS(std::uint8_t flag, std::uint16_t number);   // scope begin or end
void outDSY(SymEntry* e);                               // symbol with its type, once per entry
void outDLBL(SymEntry* label);                          // user label

// Enumeration constants of an enumeration type, in order.
std::vector<SymEntry*> catalogue_enumerators(const TypeBlock* en);

} // namespace front
