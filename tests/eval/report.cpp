// The evaluator's report: why the run stopped, the registers, and the
// memory dumps the caller asked for. Tests compare it line by line.
#include "tests/eval/eval.h"

#include <cstdio>

namespace qzeval {

namespace {
// The digit count is only a minimum: a wider value prints in full, so callers mask first where the
// column width matters, as report does with 0xFFFF for four digits.
std::string hex(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(v));
    return buf;
}
} // namespace

std::string report(const Machine& m) {
    std::string r = "halt: ";
    switch (m.halt) {
    case Halt::sleep: r += "SLEEP"; break;
    case Halt::trapa: r += "TRAPA #" + std::to_string(m.trap_no); break;
    case Halt::illegal: r += "ILLEGAL INSTRUCTION"; break;
    case Halt::bus_error: r += "BUS ERROR"; break;
    // A machine whose halt is still none is reported like one that used up its steps.
    case Halt::step_limit: case Halt::none: r += "STEP LIMIT"; break;
    case Halt::stack_mismatch: r += "STACK MISMATCH"; break;
    case Halt::zero_divide: r += "ZERO DIVIDE"; break;
    case Halt::stack_overflow: r += "STACK OVERFLOW"; break;
    }
    r += " at " + hex(m.halt_pc, 8);
    if (m.halt == Halt::stack_mismatch) r += " (SP " + hex(m.mismatch_sp, 8) + ", before the call " + hex(m.expected_sp, 8) + ")";
    // SP is masked to the address width here, like the floor beside it, so the two figures can be
    // compared directly.
    if (m.halt == Halt::stack_overflow) r += " (SP " + hex(m.er[7] & m.amask, 8) + ", floor " + hex(m.stack_floor, 8) + ")";
    r += "\n";
    if (m.base()) {
        // Only the low word is shown on the base core; whatever the upper half of the er entry
        // holds is dropped.
        for (int i = 0; i < 8; ++i) r += (i ? " R" : "R") + std::to_string(i) + "=" + hex(m.er[i] & 0xFFFF, 4);
        r += "\n";
    } else {
        for (int i = 0; i < 8; ++i) {
            r += (i % 4 ? " ER" : "ER") + std::to_string(i) + "=" + hex(m.er[i], 8);
            if (i % 4 == 3) r += "\n";
        }
    }
    r += "CCR=" + hex(m.ccr, 2);
    if (m.has_exr()) r += " EXR=" + hex(m.exr, 2);
    if (m.has_mac()) r += " MACH=" + hex(m.mach, 8) + " MACL=" + hex(m.macl, 8);
    r += "\n";
    return r;
}

std::string dump_line(const Machine& m, const std::string& name, std::uint32_t address, std::uint32_t length) {
    std::string r = name + " " + hex(address, 8) + ":";
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint8_t b = 0;
        // The address wraps at the machine's address width. An unreadable byte prints as two
        // dashes, so later bytes keep their column.
        r += m.mem.read((address + i) & m.amask, b) ? " " + hex(b, 2) : std::string(" --");
    }
    return r + "\n";
}

} // namespace qzeval
