// The debug-information file ".DBF".
#pragma once

#include "front/front.h"

#include <vector>

namespace front {

struct FeRun;

void outDPS(FeRun& fe, std::uint8_t flag, std::uint16_t number);   // scope begin or end
void outDSY(FeRun& fe, SymEntry* e);                               // symbol with its type, once per entry
void outDLBL(FeRun& fe, SymEntry* label);                          // user label

// Enumeration constants of an enumeration type, in order.
std::vector<SymEntry*> catalogue_enumerators(FeRun& fe, const TypeBlock* en);

} // namespace front
