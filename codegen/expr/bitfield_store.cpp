// Stores into bit fields. A field's bit offset counts from the most
// significant bit of its container (a byte, or a word whose high byte lies
// at the container's address).
#include "codegen/expr/expr.h"

std::uint32_t bf_keep_mask(int width, int nboff, int nbsiz) {
    const std::uint32_t field = ((1u << nbsiz) - 1u) << (width - nboff - nbsiz);
    return ~field & (width == 8 ? 0xFFu : 0xFFFFu);
}

std::uint32_t bf_place_const(int nboff, int nbsiz, std::uint32_t value, int width) {
    const std::uint32_t cut = width == 8 ? 0xFFu : 0xFFFFu;
    return ((value << (width - nbsiz)) & cut) >> nboff;
}

void gen_store(cg_run& run, cg_node*, cg_node*, int) { cg_error(run, 4609); }
