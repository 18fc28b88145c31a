// The fixed table of reserved words (kept sorted by name).
#pragma once

#include <cstdint>

struct RegisterRow {
    const char* name;
    std::uint8_t code;
    std::uint8_t cpu_mask;
};

constexpr int kRegisterRows = 52;
extern const RegisterRow kRegisterTable[kRegisterRows];
