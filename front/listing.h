// The source listing and the listing records file ".PRF".
#pragma once

#include "front/il.h"

#include <cstdio>
#include <string>

namespace front {

struct FeRun;

// Starts the listing on an open file; `prf` writes .PRF records instead of
// pages.
void ls_open(FeRun& fe, std::FILE* fp, bool prf);
// Appends a piece of listed text; a piece ending with a newline completes
// the line, which is then written.
void ls_line(FeRun& fe, const char* text, int length, std::uint16_t line, int mark, std::uint32_t list);
// Pads the last page.
void ls_finish(FeRun& fe);
// Length of a name cut to at most 10 bytes without splitting a character.
std::size_t host_cut10(const std::string& s);

} // namespace front
