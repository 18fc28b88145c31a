// The data of the instruction set, as the table builder reads it.
#pragma once

#include "assembler/core/isa.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// ---------------------------------------------------------------- form rows
// A form row: "CPUS SIZE CLASSES1 CLASSES2 | TEMPLATE | FIELDS [| Fn]".
// CPUS names a CPU set below, SIZE is B, W or L, CLASSES are operand classes
// joined by "/" ("-" for none). TEMPLATE is up to 8 bytes, each two hex
// digits or P<n>[:hh] (parameter byte n, or'ed with hh). FIELDS are
// KIND/operand/bit position/width, "+" after it for a field appended after
// the template and "=hh" for a default; KIND is a field kind's name. "Fn"
// marks span-dependent form n of the size optimiser.

struct CpuSetName {
    std::string_view name;
    std::uint8_t mask;
};
inline constexpr CpuSetName kCpuSets[] = {
    {"A", 0xFF}, {"W", 0xFC}, {"H", 0xF0}, {"S", 0x03}, {"X", 0x0C}, {"XN", 0x04},
    {"XA", 0x08}, {"M", 0x30}, {"MN", 0x10}, {"MA", 0x20}, {"F", 0xC0}, {"FN", 0x40},
    {"FA", 0x80},
};

struct ClassName {
    std::string_view name;
    std::uint32_t bits;
};
inline constexpr ClassName kClassNames[] = {
    {"Rb", CL_RB}, {"Rw", CL_RW}, {"RL", CL_RL}, {"RE", CL_RE}, {"ind", CL_IND},
    {"d16", CL_D16}, {"d24", CL_D24}, {"d32", CL_D32}, {"imm", CL_IMM}, {"a8", CL_A8},
    {"a16", CL_A16}, {"a24", CL_A24}, {"a32", CL_A32}, {"inc", CL_INC},
    {"incSP", CL_INCSP}, {"dec", CL_DEC}, {"decSP", CL_DECSP}, {"mind", CL_MIND},
    {"br8", CL_BR8}, {"br16", CL_BR16}, {"CCR", CL_CCR}, {"EXR", CL_EXR},
    {"MACH", CL_MACH}, {"MACL", CL_MACL}, {"list", CL_LIST}, {"bit8", CL_BIT8},
    {"bit16", CL_BIT16}, {"bit32", CL_BIT32},
};

struct FieldKindName {
    std::string_view name;
    std::uint8_t kind;
};
inline constexpr FieldKindName kFieldKindNames[] = {
    {"BREG", FK_BREG}, {"REG3", FK_REG3}, {"LREG3", FK_LREG3}, {"DISP", FK_DISP},
    {"IMM", FK_IMM}, {"IMM12", FK_IMM12}, {"BITNO", FK_BITNO}, {"IMM03", FK_IMM03},
    {"IMM124", FK_IMM124}, {"IMM2", FK_IMM2}, {"ABS", FK_ABS}, {"MIND", FK_MIND},
    {"PCREL", FK_PCREL}, {"WREG", FK_WREG}, {"BITSYM", FK_BITSYM}, {"SIZEBYTE", FK_SIZEBYTE},
    {"SPCHECK", FK_SPCHECK}, {"LIST", FK_LIST},
};

namespace form_check {

constexpr bool is_space(char c) { return c == ' '; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }
constexpr bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}
constexpr bool hex_pair(std::string_view s) { return s.size() == 2 && is_hex(s[0]) && is_hex(s[1]); }

// The next word of `s` (words are separated by spaces); "" at the end.
constexpr std::string_view next_word(std::string_view& s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && !is_space(s[n])) ++n;
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}
// The next part of `s` up to `sep` (or the end), `s` after it.
constexpr std::string_view next_part(std::string_view& s, char sep) {
    std::size_t at = s.find(sep);
    std::string_view p = s.substr(0, at);
    s = at == std::string_view::npos ? std::string_view{} : s.substr(at + 1);
    return p;
}

constexpr bool cpu_set_known(std::string_view w) {
    for (const CpuSetName& c : kCpuSets)
        if (c.name == w) return true;
    return false;
}
constexpr bool classes_known(std::string_view w) {
    if (w == "-") return true;
    while (!w.empty() || w.data() == nullptr) {
        std::string_view part = next_part(w, '/');
        bool found = false;
        for (const ClassName& c : kClassNames)
            if (c.name == part) found = true;
        if (!found) return false;
        if (w.empty()) break;
    }
    return true;
}
constexpr bool field_kind_known(std::string_view w) {
    for (const FieldKindName& k : kFieldKindNames)
        if (k.name == w) return true;
    return false;
}

// What is wrong with a form row, or nullptr when it is sound.
constexpr const char* form_problem(std::string_view row) {
    std::string_view head = next_part(row, '|');
    std::string_view tmpl = next_part(row, '|');
    std::string_view fields = next_part(row, '|');
    std::string_view form = row;
    if (tmpl.data() == nullptr || fields.data() == nullptr) return "fewer than three parts";
    if (!cpu_set_known(next_word(head))) return "unknown CPU set";
    std::string_view size = next_word(head);
    if (size != "B" && size != "W" && size != "L") return "unknown operation size";
    if (!classes_known(next_word(head)) || !classes_known(next_word(head))) return "unknown operand class";
    if (!next_word(head).empty()) return "more than two operands";
    int bytes = 0;
    for (std::string_view w = next_word(tmpl); !w.empty(); w = next_word(tmpl)) {
        if (++bytes > 8) return "template longer than 8 bytes";
        if (w[0] == 'P') {
            std::string_view n = w.substr(1);
            std::string_view orred;
            std::size_t colon = n.find(':');
            if (colon != std::string_view::npos) {
                orred = n.substr(colon + 1);
                n = n.substr(0, colon);
                if (!hex_pair(orred)) return "bad template byte";
            }
            if (!all_digits(n)) return "bad template byte";
        } else if (!hex_pair(w)) {
            return "bad template byte";
        }
    }
    for (std::string_view w = next_word(fields); !w.empty(); w = next_word(fields)) {
        std::size_t eq = w.find('=');
        if (eq != std::string_view::npos) {
            if (!hex_pair(w.substr(eq + 1))) return "bad field default";
            w = w.substr(0, eq);
        }
        if (!w.empty() && w.back() == '+') w.remove_suffix(1);
        if (!field_kind_known(next_part(w, '/'))) return "unknown field kind";
        std::string_view operand = next_part(w, '/');
        if (operand != "0" && operand != "1" && operand != "2") return "bad field operand";
        if (!all_digits(next_part(w, '/')) || !all_digits(next_part(w, '/')) || !w.empty())
            return "bad field position or width";
    }
    std::string_view f = next_word(form);
    if (!f.empty() && (f[0] != 'F' || !all_digits(f.substr(1)))) return "bad form number";
    if (!next_word(form).empty()) return "more than one form number";
    return nullptr;
}

} // namespace form_check

// A form row of the table: checked when compiled, so that a bad row stops
// the build with the row in the message.
#define QZ_FORM(row)                                                                        \
    ([] {                                                                                   \
        static_assert(form_check::form_problem(row) == nullptr, "bad instruction form row: " row); \
        return row;                                                                         \
    }())
