// The data of the instruction set as typed records, as the table builder
// reads them. The rows are written as short texts, but each text is turned
// into its record when the table is compiled: a row that does not read
// stops the build with the row in the message, and the program itself
// never reads a row's text.
#pragma once

#include "assembler/core/isa.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum : std::uint8_t {
    CPU_SET_ALL = 0xFF, CPU_SET_WIDE = 0xFC, CPU_SET_H = 0xF0, CPU_SET_V480 = 0x30,
};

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

// A byte of a form's template: a plain byte, or byte `param` of the family's
// parameters or'ed with `value`.
inline constexpr std::uint8_t kPlainByte = 0xFF;
struct TemplateByte {
    std::uint8_t param = kPlainByte;
    std::uint8_t value = 0;
};

// A form as the table builder takes it: the leaf of a mnemonic row before
// the family's parameters are laid into its template.
struct FormRow {
    std::string_view text;                // the row as written
    const char* problem = nullptr;        // what is wrong with the text
    std::uint8_t cpus = 0;                // CPU types that have the form
    Leaf leaf;                            // template bytes not yet resolved
    TemplateByte tmpl[8] = {};
};

// The parameter bytes of a family, written as hex pairs.
struct FamilyParams {
    const char* problem = nullptr;
    std::uint8_t count = 0;
    std::uint8_t bytes[8] = {};
};

// The size lists of a family: one per CPU set, "SET:ITEM,ITEM..." groups;
// an item is a letter with its size code, "_X" the entry for a statement
// without suffix (taking X's value), "Xhh" a letter with a value of its own;
// "-" no list.
struct SizeGroup {
    std::uint8_t cpus = 0;
    std::uint8_t count = 0;
    SizePair items[4] = {};
};
struct FamilySizes {
    const char* problem = nullptr;
    std::uint8_t count = 0;
    SizeGroup groups[8] = {};
};

// The rows a family makes: CPU types and optimisation set of each (0: one
// row for both states, split in two when the forms of these types carry
// span-dependent form numbers; "1"/"2" after a set in the text for the plain
// / OPTIMIZE twin). Without a text, one row each for V10/V10E, V20X and
// V480/V400.
struct RowSpec {
    std::uint8_t mask = 0;
    std::uint8_t opt = 0;
};
struct FamilyRowPlan {
    const char* problem = nullptr;
    std::uint8_t count = 0;
    RowSpec rows[8] = {};
};

struct FamilyRow {
    std::string_view name;
    std::span<const FormRow> forms;
    FamilyParams params;
    FamilySizes sizes;
    FamilyRowPlan plan;
    std::uint8_t cpus = 0;                // CPU types that have the mnemonic
    const char* problem = nullptr;
};

extern const FamilyRow kFamilyRows[];
extern const std::size_t kFamilyRowCount;

namespace form_check {

constexpr bool is_space(char c) { return c == ' '; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }
constexpr bool all_digits(std::string_view s) {
    if (s.empty() || s.size() > 4) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}
constexpr unsigned number(std::string_view s) {
    unsigned n = 0;
    for (char c : s) n = n * 10 + static_cast<unsigned>(c - '0');
    return n;
}
constexpr bool hex_pair(std::string_view s) { return s.size() == 2 && is_hex(s[0]) && is_hex(s[1]); }
constexpr std::uint8_t hex_value(char c) {
    return static_cast<std::uint8_t>(is_digit(c) ? c - '0' : c - 'A' + 10);
}
constexpr std::uint8_t hex_byte(std::string_view s) {
    return static_cast<std::uint8_t>(hex_value(s[0]) << 4 | hex_value(s[1]));
}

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

// The mask of a CPU set's name, 0 when there is no such set.
constexpr std::uint8_t cpu_set(std::string_view w) {
    for (const CpuSetName& c : kCpuSets)
        if (c.name == w) return c.mask;
    return 0;
}
// The class set "-" or "c/c/...", false when a class is unknown.
constexpr bool class_set(std::string_view w, std::uint32_t& bits) {
    bits = 0;
    if (w == "-") return true;
    if (w.empty()) return false;
    while (true) {
        std::string_view part = next_part(w, '/');
        bool found = false;
        for (const ClassName& c : kClassNames)
            if (c.name == part) {
                bits |= c.bits;
                found = true;
            }
        if (!found) return false;
        if (w.data() == nullptr) return true;
    }
}
constexpr bool field_kind(std::string_view w, std::uint8_t& kind) {
    for (const FieldKindName& k : kFieldKindNames)
        if (k.name == w) {
            kind = k.kind;
            return true;
        }
    return false;
}
constexpr std::uint8_t size_code(char c) { return c == 'B' ? 0 : c == 'W' ? 1 : 2; }

// Reads a form row; `problem` of the result names what is wrong with it.
constexpr FormRow read_form(std::string_view row) {
    FormRow out;
    out.text = row;
    auto fail = [&out](const char* why) {
        out.problem = why;
        return out;
    };
    std::string_view head = next_part(row, '|');
    std::string_view tmpl = next_part(row, '|');
    std::string_view fields = next_part(row, '|');
    std::string_view form = row;
    if (tmpl.data() == nullptr || fields.data() == nullptr) return fail("fewer than three parts");
    out.cpus = cpu_set(next_word(head));
    if (!out.cpus) return fail("unknown CPU set");
    Leaf& lf = out.leaf;
    std::string_view size = next_word(head);
    if (size != "B" && size != "W" && size != "L") return fail("unknown operation size");
    lf.size = size_code(size[0]);
    if (!class_set(next_word(head), lf.cls1) || !class_set(next_word(head), lf.cls2))
        return fail("unknown operand class");
    if (!next_word(head).empty()) return fail("more than two operands");
    lf.operands = lf.cls1 == 0 ? 0 : (lf.cls2 == 0 ? 1 : 2);
    for (std::string_view w = next_word(tmpl); !w.empty(); w = next_word(tmpl)) {
        if (lf.tlen == 8) return fail("template longer than 8 bytes");
        TemplateByte& b = out.tmpl[lf.tlen++];
        if (w[0] == 'P') {
            std::string_view n = w.substr(1);
            std::size_t colon = n.find(':');
            if (colon != std::string_view::npos) {
                std::string_view orred = n.substr(colon + 1);
                n = n.substr(0, colon);
                if (!hex_pair(orred)) return fail("bad template byte");
                b.value = hex_byte(orred);
            }
            if (!all_digits(n) || number(n) >= 8) return fail("bad template byte");
            b.param = static_cast<std::uint8_t>(number(n));
        } else {
            if (!hex_pair(w)) return fail("bad template byte");
            b.value = hex_byte(w);
        }
    }
    for (std::string_view w = next_word(fields); !w.empty(); w = next_word(fields)) {
        if (lf.fields.count == FieldList::kCapacity) return fail("more than four fields");
        FieldDesc& fd = lf.fields.items[lf.fields.count++];
        std::size_t eq = w.find('=');
        if (eq != std::string_view::npos) {
            if (!hex_pair(w.substr(eq + 1))) return fail("bad field default");
            fd.deflt = hex_byte(w.substr(eq + 1));
            w = w.substr(0, eq);
        }
        if (!w.empty() && w.back() == '+') {
            fd.placement = 0;
            w.remove_suffix(1);
        }
        if (!field_kind(next_part(w, '/'), fd.kind)) return fail("unknown field kind");
        std::string_view operand = next_part(w, '/');
        if (operand != "0" && operand != "1" && operand != "2") return fail("bad field operand");
        fd.operand = static_cast<std::uint8_t>(operand[0] - '0');
        std::string_view pos = next_part(w, '/');
        std::string_view width = next_part(w, '/');
        if (!all_digits(pos) || !all_digits(width) || !w.empty() || number(pos) > 0xFFFF ||
            number(width) > 64)
            return fail("bad field position or width");
        fd.pos = static_cast<std::uint16_t>(number(pos));
        fd.width = static_cast<std::uint8_t>(number(width));
    }
    std::string_view f = next_word(form);
    if (!f.empty()) {
        if (f[0] != 'F' || !all_digits(f.substr(1)) || number(f.substr(1)) > 0xFF)
            return fail("bad form number");
        lf.form = static_cast<std::uint16_t>(0xFF00 + number(f.substr(1)));
    }
    if (!next_word(form).empty()) return fail("more than one form number");
    return out;
}

// What is wrong with a form row, or nullptr when it is sound.
constexpr const char* form_problem(std::string_view row) { return read_form(row).problem; }

constexpr FamilyParams read_params(std::string_view text) {
    FamilyParams out;
    for (std::string_view w = next_word(text); !w.empty(); w = next_word(text)) {
        if (!hex_pair(w) || out.count == 8) {
            out.problem = "bad parameter bytes";
            return out;
        }
        out.bytes[out.count++] = hex_byte(w);
    }
    return out;
}

constexpr FamilySizes read_sizes(std::string_view text) {
    FamilySizes out;
    if (text == "-") return out;
    for (std::string_view grp = next_word(text); !grp.empty(); grp = next_word(text)) {
        if (out.count == 8) {
            out.problem = "too many size lists";
            return out;
        }
        SizeGroup& g = out.groups[out.count++];
        std::string_view items = grp;
        g.cpus = cpu_set(next_part(items, ':'));
        if (!g.cpus || items.data() == nullptr) {
            out.problem = "bad size list";
            return out;
        }
        while (true) {
            std::string_view item = next_part(items, ',');
            if (item.empty() || g.count == 4) {
                out.problem = "bad size list";
                return out;
            }
            SizePair& p = g.items[g.count++];
            p.letter = item[0] == '_' ? ' ' : item[0];
            std::string_view rest = item.substr(1);
            if (item[0] == '_') {
                if (rest.size() == 1 && (rest[0] == 'B' || rest[0] == 'W' || rest[0] == 'L'))
                    p.value = size_code(rest[0]);
                else if (hex_pair(rest))
                    p.value = hex_byte(rest);
                else
                    rest = "?";
            } else if (item[0] == 'B' || item[0] == 'W' || item[0] == 'L') {
                if (rest.empty())
                    p.value = size_code(item[0]);
                else if (hex_pair(rest))
                    p.value = hex_byte(rest);
                else
                    rest = "?";
            } else {
                rest = "?";
            }
            if (rest == "?") {
                out.problem = "bad size list";
                return out;
            }
            if (items.data() == nullptr) break;
        }
    }
    return out;
}

constexpr FamilyRowPlan read_plan(const char* text, std::uint8_t cpus) {
    FamilyRowPlan out;
    if (!text) {
        for (std::uint8_t g : {std::uint8_t{0x03}, std::uint8_t{0x0C}, std::uint8_t{0xF0}})
            if (cpus & g) out.rows[out.count++] = {static_cast<std::uint8_t>(cpus & g), 0};
        return out;
    }
    std::string_view s = text;
    for (std::string_view w = next_word(s); !w.empty(); w = next_word(s)) {
        RowSpec r;
        if (w.back() == '1' || w.back() == '2') {
            r.opt = static_cast<std::uint8_t>(w.back() - '0');
            w.remove_suffix(1);
        }
        r.mask = static_cast<std::uint8_t>(cpu_set(w) & cpus);
        if (!r.mask || out.count == 8) {
            out.problem = "a row of the plan names no CPU type of the family";
            return out;
        }
        out.rows[out.count++] = r;
    }
    return out;
}

// The size list of one CPU type (its bit), null when it has none.
constexpr const SizeGroup* sizes_of(const FamilySizes& sizes, std::uint8_t cpu_bit) {
    for (std::size_t g = 0; g < sizes.count; ++g)
        if (sizes.groups[g].cpus & cpu_bit) return &sizes.groups[g];
    return nullptr;
}
constexpr bool same_sizes(const SizeGroup* a, const SizeGroup* b) {
    if (!a || !b) return a == b;
    if (a->count != b->count) return false;
    for (std::size_t i = 0; i < a->count; ++i)
        if (a->items[i].letter != b->items[i].letter || a->items[i].value != b->items[i].value)
            return false;
    return true;
}

// Reads a family and checks that its rows can be made: the forms' parameter
// bytes exist, and every form and size list holds for all CPU types of a
// row alike.
constexpr FamilyRow read_family(std::string_view name, std::span<const FormRow> forms,
                                std::string_view params, std::string_view sizes, std::uint8_t cpus,
                                const char* rows = nullptr) {
    FamilyRow out{name, forms, read_params(params), read_sizes(sizes), read_plan(rows, cpus), cpus};
    if (name.empty() || name.size() > 12) out.problem = "bad name";
    else if (out.params.problem) out.problem = out.params.problem;
    else if (out.sizes.problem) out.problem = out.sizes.problem;
    else if (out.plan.problem) out.problem = out.plan.problem;
    if (out.problem) return out;
    for (const FormRow& f : forms) {
        if (f.problem) out.problem = "bad form row";
        for (std::size_t b = 0; b < f.leaf.tlen; ++b)
            if (f.tmpl[b].param != kPlainByte && f.tmpl[b].param >= out.params.count)
                out.problem = "a template names a parameter byte the family lacks";
    }
    for (std::size_t r = 0; r < out.plan.count; ++r) {
        std::uint8_t mask = out.plan.rows[r].mask;
        for (const FormRow& f : forms)
            if ((f.cpus & mask) && (f.cpus & mask) != mask)
                out.problem = "a form holds for part of a row's CPU types";
        int low = 0;
        while (!(mask & (1u << low))) ++low;
        for (int b = low + 1; b < 8; ++b)
            if ((mask & (1u << b)) && !same_sizes(sizes_of(out.sizes, static_cast<std::uint8_t>(1u << low)),
                                                  sizes_of(out.sizes, static_cast<std::uint8_t>(1u << b))))
                out.problem = "the size lists differ between a row's CPU types";
    }
    return out;
}

constexpr bool names_ascending(std::span<const FamilyRow> families) {
    for (std::size_t i = 1; i < families.size(); ++i)
        if (!(families[i - 1].name < families[i].name)) return false;
    return true;
}

} // namespace form_check

// A form row of the table, read when compiled, so that a bad row stops the
// build with the row in the message.
#define QZ_FORM(row)                                                                         \
    ([] {                                                                                    \
        static_assert(form_check::form_problem(row) == nullptr, "bad instruction form row: " row); \
        return form_check::read_form(row);                                                   \
    }())

// A family row of the table (name, forms, parameter bytes, size lists, CPU
// types, and the row plan where it is not the usual one), read and checked
// when compiled.
#define QZ_FAMILY(...)                                                                       \
    ([] {                                                                                    \
        constexpr FamilyRow family = form_check::read_family(__VA_ARGS__);                   \
        static_assert(family.problem == nullptr, "bad instruction family row: " #__VA_ARGS__); \
        return family;                                                                       \
    }())
