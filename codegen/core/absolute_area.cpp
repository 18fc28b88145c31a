// Which short forms (8-bit or 16-bit) an absolute address may use.
#include "codegen/core/gen.h"

// Returns the flags an absolute operand gains: a plain number is judged by its place in the
// address space, a symbol by its attribute bits alone.
std::uint16_t abs_area_test(cg_run& run, std::uint16_t misc, std::uint16_t label, std::int32_t address) {
    static constexpr std::uint32_t space_masks[5] = {0xFFFF, 0xFFFFF, 0xFFFFFF, 0xFFFFFFF, 0xFFFFFFFF};
    const int cls = run.cpu_class;
    const bool wide = cg_wide_class(cls);
    std::uint16_t add = 0;
    if (label == 0 && !(misc & LMISC)) {
        std::uint32_t a = static_cast<std::uint32_t>(address);
        if (wide) {
            int mod = run.ctl ? run.ctl->MOD : 0;
            std::uint32_t mask = space_masks[mod >= 0 && mod <= 4 ? mod : 0];
            a &= mask;
            if (a >= (mask & ~0xFFu)) add |= SMISC;
            // A sign-extended 16-bit address reaches only the lowest and highest 32 KB: with MOD 1
            // (mask H'FFFFF), H'07FFF and H'F8000 qualify, H'08000 does not.
            if (!(a > 0x7FFF && a < (mask & ~0x7FFFu))) add |= ESZMISC;
        } else if ((a & 0xFFFF) >= 0xFF00) {
            add |= SMISC;
        }
    } else if (label != 0 && label <= run.symbol_count && label < run.syms.size()) {
        std::uint8_t attribute = run.syms[label].attribute;
        if (attribute & 0x02) add |= SMISC | ESZMISC;
        if ((attribute & 0x04) && wide) add |= ESZMISC;
    }
    if (!wide) add |= ESZMISC;
    return add;
}
