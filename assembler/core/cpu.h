// CPU type of one assembly run: the type keyword parser, the per-type
// descriptor, and the rule that the type is fixed once the source needs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct AsRun;

// Type codes and the mask bits the register and mnemonic tables carry.
enum : std::uint8_t {
    CPU_NONE = 0,
    CPU_V20XA = 1,
    CPU_V20XN = 2,
    CPU_V10 = 3,
    CPU_V10E = 4,
    CPU_V480A = 5,
    CPU_V480N = 6,
    CPU_V400A = 7,
    CPU_V400N = 8,
};

enum : std::uint8_t {
    CPUM_V20XA = 0x08,
    CPUM_V20XN = 0x04,
    CPUM_V10 = 0x02,
    CPUM_V10E = 0x01,
    CPUM_V480A = 0x20,
    CPUM_V480N = 0x10,
    CPUM_V400A = 0x80,
    CPUM_V400N = 0x40,
    CPUM_ALL = 0xFF,
    CPUM_V10S = CPUM_V10 | CPUM_V10E,
    CPUM_V20X = CPUM_V20XA | CPUM_V20XN,
    CPUM_V400 = CPUM_V400A | CPUM_V400N,
    CPUM_V480 = CPUM_V480A | CPUM_V480N,
    CPUM_WIDE = CPUM_V20X | CPUM_V400 | CPUM_V480,  // 32-bit register types
    CPUM_ADV = CPUM_V20XA | CPUM_V400A | CPUM_V480A,
};

// Result of the keyword parsers.
enum : int { CPU_PARSE_OK = 0, CPU_PARSE_BAD_KEYWORD = 1, CPU_PARSE_BAD_WIDTH = 2 };

struct CpuState {
    std::uint8_t code = CPU_NONE;       // 0 until a type is chosen
    std::uint8_t reg_width = 0;         // register width in bits
    std::uint8_t addr_width = 0;        // address-space width chosen for the run
    std::string name;                   // name in the object module header
    std::uint8_t addr_size = 0;         // bytes of an address field in records
    std::uint8_t br_fwd = 0;            // branch displacement default, forward
    std::uint8_t br_ext = 0;            // branch displacement default, external
    std::uint8_t rel_fwd = 0;           // register-relative default, forward
    std::uint8_t rel_ext = 0;           // register-relative default, external
    std::uint8_t option_code = 0;       // type given by the CPU option, 0 if none
    bool fixed = false;                 // the type can no longer change
    bool br_relative_set = false;       // BR_RELATIVE fixed the forward branch default
    bool tables_reduced = false;        // register/mnemonic tables reduced to the type
};

struct CpuParse {
    int result = CPU_PARSE_OK;
    std::uint8_t code = CPU_NONE;
    std::uint8_t width = 0;
};

// keyword[:width]; the text ends at the end of the string or at ';'.
CpuParse as_cpu_from_keyword(std::string_view text);
// The same for the value of QZVCPU, where ';' is an ordinary character.
CpuParse as_cpu_from_env_keyword(std::string_view text);
// 0 when the width is allowed for the type, else 2.
int as_cpu_width_ok(std::uint8_t code, unsigned width);
// Installs a type (codes outside 1..8 change nothing).
void as_cpu_keyword(AsRun& as, std::uint8_t code, unsigned width);
// The mask bit of a type code (0 for none).
std::uint8_t as_cpu_mask(std::uint8_t code);
// Largest width of the installed type (the object module header's width).
std::uint8_t as_cpu_max_width(std::uint8_t code);
// Keyword of a type code ("V20XA", ...), "" for none.
const char* as_cpu_keyword_text(std::uint8_t code);

// The CPU option of the command line: parses and installs the type and
// records it as the command-line choice. Returns the parse result.
int as_cpu_option(AsRun& as, std::string_view text);

// The CPU directive. Returns the message number to report (0 when accepted):
// 520 when the CPU is already fixed, 505 for an unknown keyword, 524 for a
// bad width. A valid keyword installs its type unless the option gave one,
// and fixes the CPU in either case.
int as_cpu_directive(AsRun& as, std::string_view operand);

// Fixes the CPU at the first statement that needs it. When neither the option
// nor a directive chose a type, QZVCPU is read. Returns false when no type can
// be found; the caller then ends the run with 933.
bool as_cpu_fix(AsRun& as);

// Clears all CPU state (start of a run; tests).
void as_cpu_reset(AsRun& as);
