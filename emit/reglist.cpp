// Saved-register lists: the save mask of a function (bit n of the low byte
// register n's 16-bit part, bit n of the high byte its upper half En)
// decoded into the registers that its entry saves.
#include "emit/emit.h"

namespace emit {

int em_reglist(int cpu, std::uint16_t word, std::vector<std::uint8_t>& out) {
    out.clear();
    if (cpu <= 1) {
        // Base group: the low byte alone; R0, and on code 1 R1, are never
        // saved.
        unsigned low = word & (cpu == 1 ? 0xFCu : 0xFEu);
        for (int n = 0; n < 8; ++n)
            if (low & (1u << n)) out.push_back(static_cast<std::uint8_t>(n));
        return static_cast<int>(out.size());
    }
    // Codes 2 and 3 never save registers 0 and 1; codes 4 to 7 use bit 7 of
    // each byte for other purposes (the MAC save).
    unsigned mask = cpu <= 3 ? 0xFCFCu : 0x7F7Fu;
    unsigned bits = word & mask;
    bool wide = false, narrow = false;
    for (int n = 0; n < 8; ++n) {
        bool low = bits & (1u << n);
        bool high = bits & (0x100u << n);
        if (low && high) {
            out.push_back(static_cast<std::uint8_t>(n | 0x20));
            wide = true;
        } else if (low) {
            out.push_back(static_cast<std::uint8_t>(n));
            narrow = true;
        } else if (high) {
            out.push_back(static_cast<std::uint8_t>(n | 0x10));
            narrow = true;
        }
    }
    int count = static_cast<int>(out.size());
    if (wide && !narrow && (cpu > 3 || count == 2)) count |= 0x20;
    if (wide && narrow) count |= 0x10;
    return count;
}

}  // namespace emit
