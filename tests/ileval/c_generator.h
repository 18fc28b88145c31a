// A seeded generator of small C programs without undefined behaviour, for
// the differential check of the optimizer: globals and locals of every
// integer class and pointers into a global array, counted loops, switches,
// functions named in #pragma inline, a self tail call, volatile accesses
// and calls between the statements. Arithmetic that could overflow is done
// in unsigned types; a signed value is only made by a conversion or from
// operands whose range keeps the result in range; divisors are made odd,
// shift counts masked below the width, and every variable is written
// before it is read. The same seed gives the same program everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cgen {

std::string program(std::uint32_t seed);

// The argument rows every generated function is run with.
const std::vector<std::vector<std::int32_t>>& input_rows();

}  // namespace cgen
