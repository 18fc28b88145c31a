// In-line function capture.
#pragma once

#include "front/il.h"

#include <string>

namespace front {

struct FeRun;

int pp_pragma_inline(FeRun& fe, char* p, int dir_file, std::uint16_t dir_line);
void il_inline_define(FeRun& fe, SymEntry* f);   // a function definition begins
void il_inline_hook(FeRun& fe, FeNode* n);       // every record, before it is written
bool il_inline_listed(FeRun& fe, const std::string& name);   // named by #pragma inline

} // namespace front
