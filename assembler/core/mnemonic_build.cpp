// Builds the mnemonic table from the instruction-set data: one row per
// mnemonic and group of CPU types named by the data (V10/V10E, V20X and
// V480/V400 unless the mnemonic lists its own groups), split in two where the
// rows for size optimisation carry span-dependent form numbers; and reduces
// it to the rows of the CPU type in force.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/isa.h"
#include "assembler/core/mnemonic_data.h"
#include "assembler/core/name_index.h"

#include <algorithm>
#include <cstring>

namespace {

// The leaf of a form with the family's parameter bytes laid into its
// template.
Leaf family_leaf(const FormRow& form, const FamilyParams& params)
{
    Leaf lf = form.leaf;
    for (std::size_t b = 0; b < lf.tlen; ++b) {
        const TemplateByte& t = form.tmpl[b];
        lf.tmpl[b] = t.param == kPlainByte ? t.value : static_cast<std::uint8_t>(params.bytes[t.param] | t.value);
    }
    return lf;
}

// The leaves of one row: the forms its CPU types have (every form holds for
// all of the row's types alike, as the table's compilation checked).
std::vector<Leaf> row_leaves(const FamilyRow& fr, std::uint8_t mask)
{
    std::vector<Leaf> out;
    out.reserve(fr.forms.size());
    for (const FormRow& form : fr.forms) {
        if (!(form.cpus & mask)) continue;
        Leaf lf = family_leaf(form, fr.params);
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

// The rows of every family, in the families' order, which is the order of
// the names.
std::vector<MnemonicRow> build()
{
    std::vector<MnemonicRow> rows;
    rows.reserve(kFamilyRowCount * 4);
    for (std::size_t r = 0; r < kFamilyRowCount; ++r) {
        const FamilyRow& fr = kFamilyRows[r];
        for (std::size_t p = 0; p < fr.plan.count; ++p) {
            const RowSpec& plan = fr.plan.rows[p];
            MnemonicRow row;
            row.name = fr.name;
            row.cpu_mask = plan.mask;
            const SizeGroup* sizes = form_check::sizes_of(fr.sizes, static_cast<std::uint8_t>(plan.mask & -plan.mask));
            if (sizes) row.sizes.assign(sizes->items, sizes->items + sizes->count);
            row.leaves = row_leaves(fr, plan.mask);
            for (std::size_t k = 0; k < row.leaves.size(); ++k)
                if (row.leaves[k].operands >= 1 && row.leaves[k].size < row.with_operands.size())
                    row.with_operands[row.leaves[k].size].push_back(static_cast<std::uint16_t>(k));
            bool has_form = false;
            for (const Leaf& lf : row.leaves) has_form |= lf.form != 0;
            if (plan.opt || has_form) {
                // The plain row has no form numbers; the OPTIMIZE row keeps them.
                for (std::uint8_t set : {std::uint8_t{1}, std::uint8_t{2}}) {
                    if (plan.opt && plan.opt != set) continue;
                    MnemonicRow out = row;
                    out.opt_set = set;
                    if (set != 2)
                        for (Leaf& lf : out.leaves) lf.form = 0;
                    rows.push_back(std::move(out));
                }
            } else {
                row.opt_set = 3;
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

}  // namespace

struct AsMnemonicPart {
    std::vector<const MnemonicRow*> current;
    // The rows of `current` by name (the first row of a name).
    NameIndex<const MnemonicRow*> by_name;
};
void AsPartFree::operator()(AsMnemonicPart* p) const { delete p; }
void as_make_part(AsPart<AsMnemonicPart>& p) { p.reset(new AsMnemonicPart); }

const std::vector<MnemonicRow>& as_mnemonic_table()
{
    static const std::vector<MnemonicRow> table = build();
    return table;
}

void as_select_cpu_mnemonics(AsRun& as)
{
    as.mnemonics->current.clear();
    as.mnemonics->by_name.clear();
    std::uint8_t bit = as_cpu_mask(as.cpu.code);
    std::uint8_t mode = as.opt.optimize ? 2 : 1;
    for (const MnemonicRow& r : as_mnemonic_table())
        if ((r.cpu_mask & bit) && (r.opt_set & mode)) as.mnemonics->current.push_back(&r);
    for (const MnemonicRow* r : as.mnemonics->current) as.mnemonics->by_name.add(r->name, r);
}

const std::vector<const MnemonicRow*>& as_current_mnemonics(AsRun& as) { return as.mnemonics->current; }

const MnemonicRow* as_find_mnemonic(AsRun& as, std::string_view name)
{
    if (name.empty() || name.size() > 12) return nullptr;
    return as.mnemonics->by_name.find(name, nullptr);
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
