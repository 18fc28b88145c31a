// Tables of the lexer (operator records, reserved words).
#pragma once

#include "front/front.h"

namespace front {

struct OpRecord {
    const char* text;
    std::uint8_t artc, cmpc, sftc, logc, assc, othc, delc, dclf, stac, expc, mrec;
};

extern const OpRecord kOperators[];
extern const int kOperatorCount;

// The operator that starts at p, longest first ("<<=" before "<<" before
// "<"), with its length in *length; null when no operator starts there.
// Reads no character past a terminating NUL.
const OpRecord* lx_match_operator(const char* p, int* length);
extern const ReservedWord kReservedWords[];
extern const int kReservedWordCount;

} // namespace front
