// Builds the mnemonic table from the instruction-set data: one row per
// mnemonic and group of CPU types named by the data (V10/V10E, V20X and
// V480/V400 unless the mnemonic lists its own groups), split in two where the
// rows for size optimisation carry span-dependent form numbers; and reduces
// it to the rows of the CPU type in force.
#include "assembler/core/cpu.h"
#include "assembler/core/isa.h"
#include "assembler/core/mnemonic_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::uint8_t cpu_set(const std::string& s)
{
    for (const auto& c : kCpuSets)
        if (s == c.name) return c.mask;
    std::abort();
}

std::uint8_t field_kind(const std::string& s)
{
    for (const auto& k : kFieldKindNames)
        if (s == k.name) return k.kind;
    std::abort();
}

std::uint32_t class_set(const std::string& s)
{
    if (s == "-") return 0;
    std::uint32_t bits = 0;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, '/')) {
        bool found = false;
        for (const auto& c : kClassNames)
            if (part == c.name) {
                bits |= c.bits;
                found = true;
            }
        if (!found) std::abort();
    }
    return bits;
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string w;
    while (ss >> w) out.push_back(w);
    return out;
}

std::uint8_t hex_byte(const std::string& s) { return static_cast<std::uint8_t>(std::strtoul(s.c_str(), nullptr, 16)); }

struct FormLeaf {
    std::uint8_t cpus;
    Leaf leaf;
};

FormLeaf parse_form(const char* text, const std::vector<std::uint8_t>& params)
{
    std::vector<std::string> sec = split(text, '|');
    FormLeaf sl;
    std::vector<std::string> head = words(sec.at(0));
    sl.cpus = cpu_set(head.at(0));
    Leaf& lf = sl.leaf;
    lf.size = head.at(1) == "B" ? 0 : head.at(1) == "W" ? 1 : 2;
    lf.cls1 = class_set(head.at(2));
    lf.cls2 = class_set(head.at(3));
    lf.operands = lf.cls1 == 0 ? 0 : (lf.cls2 == 0 ? 1 : 2);
    for (const std::string& t : words(sec.at(1))) {
        std::uint8_t b;
        if (t[0] == 'P') {
            std::size_t bar = t.find(':');
            int idx = std::atoi(t.c_str() + 1);
            b = params.at(static_cast<std::size_t>(idx));
            if (bar != std::string::npos) b |= hex_byte(t.substr(bar + 1));
        } else {
            b = hex_byte(t);
        }
        lf.tmpl[lf.tlen++] = b;
    }
    if (sec.size() > 2) {
        for (const std::string& f : words(sec[2])) {
            FieldDesc fd;
            std::string body = f;
            std::size_t eq = body.find('=');
            if (eq != std::string::npos) {
                fd.deflt = hex_byte(body.substr(eq + 1));
                body = body.substr(0, eq);
            }
            if (!body.empty() && body.back() == '+') {
                fd.placement = 0;
                body.pop_back();
            }
            std::vector<std::string> v = split(body, '/');
            fd.kind = field_kind(v.at(0));
            fd.operand = static_cast<std::uint8_t>(std::atoi(v.at(1).c_str()));
            fd.pos = static_cast<std::uint16_t>(std::atoi(v.at(2).c_str()));
            fd.width = static_cast<std::uint8_t>(std::atoi(v.at(3).c_str()));
            lf.fields.push_back(fd);
        }
    }
    if (sec.size() > 3) {
        std::string fn = words(sec[3]).at(0);
        lf.form = static_cast<std::uint16_t>(0xFF00 + std::atoi(fn.c_str() + 1));
    }
    return sl;
}

std::vector<SizePair> size_list(const char* text, std::uint8_t cpu_bit)
{
    std::vector<SizePair> out;
    if (std::strcmp(text, "-") == 0) return out;
    for (const std::string& grp : words(text)) {
        std::size_t colon = grp.find(':');
        if (!(cpu_set(grp.substr(0, colon)) & cpu_bit)) continue;
        for (const std::string& item : split(grp.substr(colon + 1), ',')) {
            auto code = [](char c) -> std::uint8_t { return c == 'B' ? 0 : c == 'W' ? 1 : 2; };
            SizePair p{};
            if (item[0] == '_') {
                p.letter = ' ';
                p.value = item.size() == 2 ? code(item[1]) : hex_byte(item.substr(1));
            } else {
                p.letter = item[0];
                p.value = item.size() == 1 ? code(item[0]) : hex_byte(item.substr(1));
            }
            out.push_back(p);
        }
        return out;
    }
    return out;
}

bool same_sizes(const std::vector<SizePair>& a, const std::vector<SizePair>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].letter != b[i].letter || a[i].value != b[i].value) return false;
    return true;
}

// One entry of a row list: the CPU types of the row and its optimisation
// set (0: one row for both states, split in two when the forms of these
// types carry span-dependent form numbers).
struct RowSpec {
    std::uint8_t mask;
    std::uint8_t opt;
};

std::vector<RowSpec> row_specs(const FamilyRow& fr)
{
    std::vector<RowSpec> out;
    if (!fr.rows) {
        for (std::uint8_t g : {std::uint8_t{0x03}, std::uint8_t{0x0C}, std::uint8_t{0xF0}})
            if (fr.cpus & g) out.push_back({static_cast<std::uint8_t>(fr.cpus & g), 0});
        return out;
    }
    for (std::string w : words(fr.rows)) {
        std::uint8_t opt = 0;
        if (w.back() == '1' || w.back() == '2') {
            opt = static_cast<std::uint8_t>(w.back() - '0');
            w.pop_back();
        }
        out.push_back({static_cast<std::uint8_t>(cpu_set(w) & fr.cpus), opt});
    }
    return out;
}

// The leaves of one row. Every form the row takes must hold for all of the
// row's CPU types alike.
std::vector<Leaf> row_leaves(const std::vector<FormLeaf>& forms, std::uint8_t mask)
{
    std::vector<Leaf> out;
    for (const FormLeaf& sl : forms) {
        std::uint8_t common = sl.cpus & mask;
        if (!common) continue;
        if (common != mask) std::abort();
        Leaf lf = sl.leaf;
        if (mask & 0x03) {
            // V10 and V10E have neither long nor extended registers, and
            // their word registers R0-R7 take the 3-bit register field.
            lf.cls1 &= ~(CL_RL | CL_RE);
            lf.cls2 &= ~(CL_RL | CL_RE);
            for (FieldDesc& f : lf.fields)
                if (f.kind == FK_WREG) {
                    f.kind = FK_REG3;
                    f.pos = static_cast<std::uint16_t>(f.pos + 1);
                    f.width = 3;
                }
        }
        out.push_back(lf);
    }
    return out;
}

std::vector<MnemonicRow> build()
{
    std::vector<MnemonicRow> rows;
    for (std::size_t r = 0; r < kFamilyRowCount; ++r) {
        const FamilyRow& fr = kFamilyRows[r];
        std::vector<std::uint8_t> params;
        for (const std::string& w : words(fr.params)) params.push_back(hex_byte(w));
        std::vector<FormLeaf> forms;
        for (const char* const* f = fr.forms; *f; ++f) forms.push_back(parse_form(*f, params));
        for (const RowSpec& plan : row_specs(fr)) {
            if (!plan.mask) std::abort();
            MnemonicRow row;
            row.name = fr.name;
            row.cpu_mask = plan.mask;
            int low = 0;
            while (!(plan.mask & (1u << low))) ++low;
            row.sizes = size_list(fr.sizes, static_cast<std::uint8_t>(1u << low));
            for (int b = low + 1; b < 8; ++b)
                if ((plan.mask & (1u << b)) &&
                    !same_sizes(row.sizes, size_list(fr.sizes, static_cast<std::uint8_t>(1u << b))))
                    std::abort();
            row.leaves = row_leaves(forms, plan.mask);
            bool has_form = false;
            for (const Leaf& lf : row.leaves) has_form |= lf.form != 0;
            std::vector<std::uint8_t> sets;
            if (plan.opt) sets.push_back(plan.opt);
            else if (has_form) sets = {1, 2};
            else sets.push_back(3);
            for (std::uint8_t set : sets) {
                MnemonicRow out = row;
                out.opt_set = set;
                if (set != 2)
                    for (Leaf& lf : out.leaves) lf.form = 0;
                rows.push_back(out);
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MnemonicRow& a, const MnemonicRow& b) { return a.name < b.name; });
    return rows;
}

std::vector<const MnemonicRow*> g_current;
// The name looked up last and what was found: the operation of a statement
// is looked up by the preprocessor and then again by the classifier.
struct LastLookup {
    bool valid = false;
    char name[12] = {};
    std::size_t size = 0;
    const MnemonicRow* row = nullptr;
};
LastLookup g_last;

}  // namespace

const std::vector<MnemonicRow>& as_mnemonic_table()
{
    static const std::vector<MnemonicRow> table = build();
    return table;
}

void as_select_cpu_mnemonics()
{
    g_last.valid = false;
    g_current.clear();
    std::uint8_t bit = as_cpu_mask(g_cpu.code);
    std::uint8_t mode = g_opt.optimize ? 2 : 1;
    for (const MnemonicRow& r : as_mnemonic_table())
        if ((r.cpu_mask & bit) && (r.opt_set & mode)) g_current.push_back(&r);
}

const std::vector<const MnemonicRow*>& as_current_mnemonics() { return g_current; }

const MnemonicRow* as_find_mnemonic(std::string_view name)
{
    if (name.empty() || name.size() > 12) return nullptr;
    if (g_last.valid && g_last.size == name.size() && std::memcmp(g_last.name, name.data(), name.size()) == 0)
        return g_last.row;
    // Binary search over the rows kept for the run (sorted by name).
    auto it = std::lower_bound(g_current.begin(), g_current.end(), name,
                               [](const MnemonicRow* r, std::string_view n) { return r->name < n; });
    const MnemonicRow* row = it != g_current.end() && (*it)->name == name ? *it : nullptr;
    g_last.valid = true;
    std::memcpy(g_last.name, name.data(), name.size());
    g_last.size = name.size();
    g_last.row = row;
    return row;
}

TableStats as_mnemonic_stats()
{
    TableStats st;
    std::string last;
    for (const MnemonicRow& r : as_mnemonic_table()) {
        ++st.rows;
        if (r.name != last) ++st.names;
        last = r.name;
        for (const Leaf& lf : r.leaves) {
            ++st.leaves;
            ++st.by_operands[lf.operands];
            if (lf.tlen <= 8) ++st.by_tlen[lf.tlen];
            for (const FieldDesc& f : lf.fields) ++st.by_kind[f.kind];
        }
    }
    return st;
}
