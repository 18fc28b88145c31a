// Bridges the front end's 64-bit double bit patterns to the library's
// two-word IEEE routines.
#include "front/target_float.h"
#include "front/run.h"

#include "common/common.h"

namespace front {

std::uint32_t tf_double_to_float(std::uint64_t d, int* status) {
    std::uint32_t a[2] = {static_cast<std::uint32_t>(d >> 32), static_cast<std::uint32_t>(d)};
    std::uint32_t r = 0;
    *status = sf_double_to_single(a, &r);
    return r;
}

} // namespace front
