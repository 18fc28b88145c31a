// The data of the instruction set, as the table builder reads it.
#pragma once

#include <cstddef>
#include <cstdint>

enum : std::uint8_t {
    CPU_SET_ALL = 0xFF, CPU_SET_WIDE = 0xFC, CPU_SET_H = 0xF0, CPU_SET_V480 = 0x30,
};

struct FamilyRow {
    const char* name;
    const char* const* forms;   // null-terminated list of form descriptions
    const char* params;         // parameter bytes in hexadecimal
    const char* sizes;          // size lists per CPU set
    std::uint8_t cpus;          // CPU types that have the mnemonic
    const char* rows = nullptr; // the rows of the mnemonic: groups of CPU
                                // types, "1"/"2" for the plain / OPTIMIZE
                                // twin; none: one row each for V10/V10E,
                                // V20X and V480/V400
};

extern const FamilyRow kFamilyRows[];
extern const std::size_t kFamilyRowCount;
