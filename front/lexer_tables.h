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
extern const ReservedWord kReservedWords[];
extern const int kReservedWordCount;

} // namespace front
