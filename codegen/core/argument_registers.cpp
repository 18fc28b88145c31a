// The argument-register choice of the calling convention: parameters and
// arguments go, in list order, into R0 and then R1, each register taking
// the parts a type can use while its slices are free.
#include "codegen/core/services.h"

std::uint16_t parm_reg(cg_run& run, int reset, std::uint16_t masks[2], std::uint8_t type) {
    if (reset) {
        masks[0] = masks[1] = 0;
        return 0xFFFF;
    }
    // Parts as {part nibble, slices}.
    struct part { std::uint8_t code; std::uint16_t slices; };
    part parts[2];
    int count = 0;
    const int cls = run.cpu_class;
    bool wide = cg_wide_class(cls);
    bool pointer_like = (type >= 0x40 && type <= 0x4F) || (type >= 0x80 && type <= 0x8F) || (type >= 0x98 && type <= 0x9F);
    if (type <= 0x07) {
        parts[count++] = {0x00, 0x000F};
        parts[count++] = {0x10, 0x00F0};
    } else if ((type >= 0x08 && type <= 0x17) || (pointer_like && !wide)) {
        parts[count++] = {0x20, 0x00FF};
        if (cls != 0) parts[count++] = {0x40, 0xFF00};
    } else if (pointer_like || (cls != 0 && ((type >= 0x18 && type <= 0x1F) || (type >= 0x28 && type <= 0x2F)))) {
        parts[count++] = {0x80, 0xFFFF};
    }
    for (int n = 0; n < 2; ++n)
        for (int k = 0; k < count; ++k)
            if (!(masks[n] & parts[k].slices)) {
                masks[n] = static_cast<std::uint16_t>(masks[n] | parts[k].slices);
                return static_cast<std::uint16_t>(parts[k].code | n);
            }
    return 0xFFFF;
}
