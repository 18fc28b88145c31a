// CPU type selection: keyword parsing, installation and fixing.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"

#include "host/host.h"

namespace {

// One row per CPU type, holding what as_cpu_keyword copies into the run's CpuState plus the widths
// and mask that the lookups return. Rows are found by position, not by searching for the code, so
// entry n must describe type code n + 1: V10E has code 4 and sits at index 3.
struct CpuRow {
    const char* keyword;
    std::uint8_t code;
    std::uint8_t mask;
    std::uint8_t reg_width;
    std::uint8_t default_width;
    std::uint8_t max_width;
    std::uint8_t addr_size;
    std::uint8_t br_fwd, br_ext, rel_fwd, rel_ext;
    // Shared by the A and N variants of a family, so it cannot tell V20XA from V20XN; the code
    // can.
    const char* name;
};

// Indexed by code - 1.
constexpr CpuRow kCpuRows[8] = {
    {"V20XA", CPU_V20XA, CPUM_V20XA, 32, 24, 24, 4, 2, 2, 3, 3, "V20X"},
    {"V20XN", CPU_V20XN, CPUM_V20XN, 32, 16, 16, 4, 1, 1, 2, 2, "V20X"},
    {"V10", CPU_V10, CPUM_V10, 16, 16, 16, 2, 1, 1, 2, 2, "V10"},
    {"V10E", CPU_V10E, CPUM_V10E, 16, 16, 16, 2, 1, 1, 2, 2, "V10E"},
    {"V480A", CPU_V480A, CPUM_V480A, 32, 32, 32, 4, 2, 2, 4, 4, "V480"},
    {"V480N", CPU_V480N, CPUM_V480N, 32, 16, 16, 4, 1, 1, 2, 2, "V480"},
    {"V400A", CPU_V400A, CPUM_V400A, 32, 32, 32, 4, 2, 2, 4, 4, "V400"},
    {"V400N", CPU_V400N, CPUM_V400N, 32, 16, 16, 4, 1, 1, 2, 2, "V400"},
};

// Keywords tried for each length, in order.
constexpr std::uint8_t kFiveLetter[] = {CPU_V20XA, CPU_V20XN, CPU_V480A,
                                        CPU_V480N, CPU_V400A, CPU_V400N};

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The types that accept a written width. The others are fixed at 16 bits, in parse as well as in
// as_cpu_keyword.
bool advanced(std::uint8_t code)
{
    return code == CPU_V20XA || code == CPU_V480A || code == CPU_V400A;
}

// Reads the keyword, then the width, and only then looks the keyword up. A malformed width
// therefore wins over an unknown keyword: "ABC:" gives BAD_WIDTH, while "ABC:24" gives
// BAD_KEYWORD. On failure, code and width stay 0.
CpuParse parse(std::string_view text, bool semicolon_ends)
{
    CpuParse r;
    std::size_t end = text.size();
    if (semicolon_ends) {
        std::size_t semi = text.find(';');
        if (semi != std::string_view::npos) end = semi;
    }
    // Keyword: the non-blank characters before ':' or the end.
    std::string key;
    std::size_t i = 0;
    // Blanks are dropped anywhere in the keyword, not just around it, so "v 10" reads as V10.
    for (; i < end && text[i] != ':'; ++i)
        if (!blank(text[i])) key += upper(text[i]);
    bool has_width = false;
    unsigned width = 0;
    if (i < end && text[i] == ':') {
        ++i;
        while (i < end && blank(text[i])) ++i;
        std::size_t digits = 0;
        while (i < end && !blank(text[i])) {
            char c = text[i];
            // Six digits at most keep the value at or below 999999, so the multiplication cannot
            // overflow.
            if (c < '0' || c > '9' || digits >= 6) {
                r.result = CPU_PARSE_BAD_WIDTH;
                return r;
            }
            width = width * 10 + unsigned(c - '0');
            ++digits;
            ++i;
        }
        if (digits == 0) {
            r.result = CPU_PARSE_BAD_WIDTH;
            return r;
        }
        while (i < end && blank(text[i])) ++i;
        // Only blanks may follow the number: "V20XA:2 4" stops after the 2 and fails here.
        if (i < end) {
            r.result = CPU_PARSE_BAD_WIDTH;
            return r;
        }
        has_width = true;
    }
    std::uint8_t code = CPU_NONE;
    if (key.size() == 3 && key == "V10") {
        code = CPU_V10;
    } else if (key.size() == 4 && key == "V10E") {
        code = CPU_V10E;
    } else if (key.size() == 5) {
        for (std::uint8_t c : kFiveLetter)
            if (key == kCpuRows[c - 1].keyword) {
                code = c;
                break;
            }
    }
    if (code == CPU_NONE) {
        r.result = CPU_PARSE_BAD_KEYWORD;
        return r;
    }
    if (!has_width) {
        width = kCpuRows[code - 1].default_width;
    } else if (!advanced(code)) {
        // Any explicit width is refused for these types, even the right one: "V10" is accepted,
        // "V10:16" is not.
        r.result = CPU_PARSE_BAD_WIDTH;
        return r;
    }
    if (as_cpu_width_ok(code, width) != 0) {
        r.result = CPU_PARSE_BAD_WIDTH;
        return r;
    }
    r.code = code;
    // The width check has limited the value to 32 at most, so the narrowing loses nothing.
    r.width = std::uint8_t(width);
    return r;
}

}  // namespace

CpuParse as_cpu_from_keyword(std::string_view text) { return parse(text, true); }

CpuParse as_cpu_from_env_keyword(std::string_view text) { return parse(text, false); }

int as_cpu_width_ok(std::uint8_t code, unsigned width)
{
    switch (code) {
    case CPU_V20XA:
        return (width == 20 || width == 24) ? 0 : 2;
    case CPU_V480A:
    case CPU_V400A:
        return (width == 20 || width == 24 || width == 28 || width == 32) ? 0 : 2;
    // Codes outside the table also land here and pass with width 16, so a result of 0 does not
    // prove that the code is valid.
    default:
        return width == 16 ? 0 : 2;
    }
}

// Does not check the width; callers pass one that parse has accepted. Neither option_code nor
// fixed changes here, so recording the choice and locking it are left to the caller.
void as_cpu_keyword(AsRun& as, std::uint8_t code, unsigned width)
{
    if (code < 1 || code > 8) return;
    const CpuRow& row = kCpuRows[code - 1];
    as.cpu.code = code;
    as.cpu.reg_width = row.reg_width;
    as.cpu.addr_width = advanced(code) ? std::uint8_t(width) : 16;
    as.cpu.name = row.name;
    as.cpu.addr_size = row.addr_size;
    // BR_RELATIVE keeps its forward branch default on every type but V10/V10E.
    if (!(as.cpu.br_relative_set && code != CPU_V10 && code != CPU_V10E))
        as.cpu.br_fwd = row.br_fwd;
    as.cpu.br_ext = row.br_ext;
    as.cpu.rel_fwd = row.rel_fwd;
    as.cpu.rel_ext = row.rel_ext;
}

std::uint8_t as_cpu_mask(std::uint8_t code)
{
    if (code < 1 || code > 8) return 0;
    return kCpuRows[code - 1].mask;
}

// Taken from the table, not from the run: after "V20XA:20" addr_width is 20, but this still
// returns 24.
std::uint8_t as_cpu_max_width(std::uint8_t code)
{
    if (code < 1 || code > 8) return 0;
    return kCpuRows[code - 1].max_width;
}

const char* as_cpu_keyword_text(std::uint8_t code)
{
    if (code < 1 || code > 8) return "";
    return kCpuRows[code - 1].keyword;
}

// Leaves the type unfixed, so a later option replaces an earlier one. A rejected text changes
// nothing in the run.
int as_cpu_option(AsRun& as, std::string_view text)
{
    CpuParse p = as_cpu_from_keyword(text);
    if (p.result != CPU_PARSE_OK) return p.result;
    as_cpu_keyword(as, p.code, p.width);
    as.cpu.option_code = p.code;
    return CPU_PARSE_OK;
}

int as_cpu_directive(AsRun& as, std::string_view operand)
{
    if (as.cpu.fixed) return 520;
    CpuParse p = as_cpu_from_keyword(operand);
    if (p.result == CPU_PARSE_BAD_KEYWORD) return 505;
    if (p.result == CPU_PARSE_BAD_WIDTH) return 524;
    // The operand is checked even when the option has already decided. With option V10, a
    // directive "V20XA:20" returns 0 and fixes the CPU, but the type stays V10.
    if (as.cpu.option_code == CPU_NONE) as_cpu_keyword(as, p.code, p.width);
    as.cpu.fixed = true;
    return 0;
}

bool as_cpu_fix(AsRun& as)
{
    // Set before the type is known, so it holds even when this returns false, and a later CPU
    // directive gets 520.
    as.cpu.fixed = true;
    if (as.cpu.code != CPU_NONE) return true;
    if (!host::env_set("QZVCPU")) return false;
    CpuParse p = as_cpu_from_env_keyword(host::env("QZVCPU"));
    if (p.result != CPU_PARSE_OK) return false;
    as_cpu_keyword(as, p.code, p.width);
    return true;
}

// Also clears fixed, option_code and br_relative_set, so a new type can be chosen and gets its own
// branch defaults.
void as_cpu_reset(AsRun& as) { as.cpu = CpuState{}; }
