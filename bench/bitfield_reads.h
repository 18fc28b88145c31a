// The reads of a program's narrow unsigned bit fields made explicit
// (bitfield_reads.cpp): the dialect reads an `unsigned` bit field as the
// type it is declared with, unsigned int, where ISO C promotes a field
// narrower than int to int (docs/qzcc.md, "Where it differs from ISO C").
// The campaign builds a second m68k reference from the program so written,
// which computes as the dialect does, for a program that csmith wrote with
// bit fields whose builds differ from the first reference.
#pragma once

#include <cstddef>
#include <string>

namespace qzbitfields {

// The width of int, which a field must be narrower than to be promoted.
inline constexpr unsigned kIntBits = 16;

struct Rewritten {
    std::string text;           // the program with each read cast to unsigned int
    std::size_t casts = 0;      // the reads cast
    std::size_t left = 0;       // the fields incremented, decremented or compound-assigned (not cast)
    std::string problem;        // an access whose structure cannot be told: text is then ""
};

// `text` (a csmith program) with every read of an `unsigned` bit field
// narrower than int written `((unsigned int)ACCESS)`: `g_384.f0`,
// `g_1[2].f3`, `g_64.f5.f9`, `p->f1`, `(*l_5).f2`, `func_3(...).f0`. The
// structure of each access is told from the declarations of the program's
// structures and unions (their members, bit fields with their widths) and
// of its variables, parameters and functions, whose names csmith makes
// unique. A store (`g.f0 = x`) is not a read; a field incremented,
// decremented or compound-assigned (`g.f0++`, `g.f0 |= x`) is left as it
// is, since a cast is no lvalue.
Rewritten cast_unsigned_fields(const std::string& text);

} // namespace qzbitfields
