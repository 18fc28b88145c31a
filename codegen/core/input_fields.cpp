// Big-endian field readers of the input sections; a short read is the
// caller's message.
#include "codegen/core/gen.h"

#include "host/bytes.h"

void cg_take(cg_run& run, pcode_in& in, std::uint8_t* b, long n, int message) {
    if (!pcode_in_take(in, b, n)) cg_error(run, message);
}

std::uint8_t cg_take_u8(cg_run& run, pcode_in& in, int message) {
    std::uint8_t b;
    cg_take(run, in, &b, 1, message);
    return b;
}

std::uint16_t cg_take_u16(cg_run& run, pcode_in& in, int message) {
    std::uint8_t b[2];
    cg_take(run, in, b, 2, message);
    return host::get_be16(b);
}

std::uint32_t cg_take_u32(cg_run& run, pcode_in& in, int message) {
    std::uint8_t b[4];
    cg_take(run, in, b, 4, message);
    return host::get_be32(b);
}
