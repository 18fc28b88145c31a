// The front end's use of the target floating-point arithmetic (never the
// host's): conversions of constants in their IEEE bit forms.
#pragma once

#include <cstdint>

namespace front {

// Double bits to single bits; status as the library gives it (2 overflow,
// 3 underflow).
std::uint32_t tf_double_to_float(std::uint64_t d, int* status);

} // namespace front
