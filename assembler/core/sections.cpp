// Sections and the location counter: the section list with its default
// section "P", switching between sections, the advance of the location
// counter with its address-space test, and boundary normalisation.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include "assembler/core/cpu.h"
#include "assembler/core/symbols.h"

// Falls back to the end recorded in the section when no placement routine is installed; otherwise
// that routine supplies the end.
AsValue as_section_final_end(AsRun& as, const SectionRec* s)
{
    return as.placement.section_end ? as.placement.section_end(as, s) : s->end;
}

AsValue as_final_location(AsRun& as, const SectionRec* s, AsValue location)
{
    // Pass 2 runs on pass-1 locations; with OPTIMIZE the writer and the
    // lists translate them through the size changes.
    return as.placement.location ? as.placement.location(as, s, location) : location;
}

// Leaves one section, "P", at id 0 and makes it current. Its symbol is not touched here;
// as_open_default_section ties it on later.
void as_sections_reset(AsRun& as)
{
    as.sect = SectionState{};
    auto def = std::make_unique<SectionRec>();
    def->id = 0;
    def->name_text = "P";
    // The list keeps a plain pointer, taken before the record moves into the store. It stays valid
    // because the store owns the record on the heap, even when the vector grows.
    as.sect.list.push_back(def.get());
    as.sect.store.push_back(std::move(def));
    as_set_section(as, as.sect.list.front());
    as.sect.loc = AsValue{};
}

SectionRec* as_section_by_id(AsRun& as, std::uint32_t id)
{
    return id < as.sect.store.size() ? as.sect.store[id].get() : nullptr;
}

// Runs once per reset: later calls return at the flag, which is set even when the lookup gives no
// symbol.
void as_open_default_section(AsRun& as)
{
    if (as.sect.opened) return;
    SectionRec* def = as.sect.store.empty() ? nullptr : as.sect.store[0].get();
    if (!def) return;
    SymLookup r = as_sym_lookup_name(as, SYM_DECLARE, "P");
    SymbolNode* p = r.node;
    as.sect.opened = 1;
    as.sect.default_used = true;
    as.sect.count = 1;
    if (!p) return;
    if (p->flags & SYM_DEFINED) {
        as_msg_at_line(as, 832);
        // Drops the earlier definition but keeps these four flags, so that the name can be defined
        // again as the section.
        p->flags &= SYM_MULTIPLE | SYM_GLOBAL | SYM_IMPORTED | SYM_EXPORTED;
        p->value = AsValue{};
        p->def_file = 0;
        p->def_stmt_line = 0;
        p->def_source_line = 0;
    }
    p->flags |= SYM_DEFINED | SYM_SECTION;
    if (as.status.src_debug_lines != 2) p->flags |= SYM_DEBUG;
    as_sym_set_value(p, AsValue{}, 0, def);
    def->name = p;
}

SectionRec* as_new_section(AsRun& as, const SectionRec& templ)
{
    bool dummy = templ.kind() == SECT_DUMMY;
    // Dummy sections neither count towards the limit nor raise the count.
    if (!dummy && as.sect.count >= 65535) as_fatal(as, 908);
    auto s = std::make_unique<SectionRec>(templ);
    // The id must be taken before the push, so that it equals the record's index in the store,
    // which as_section_by_id relies on.
    s->id = static_cast<std::uint32_t>(as.sect.store.size());
    if (dummy) {
        s->number = 0;
    } else {
        ++as.sect.count;
    }
    SectionRec* raw = s.get();
    as.sect.store.push_back(std::move(s));
    as.sect.list.push_back(raw);
    return raw;
}

// Overwrites the location counter without saving it, so as_save_location must run first if the
// progress of the section being left is to be kept.
void as_set_section(AsRun& as, SectionRec* s)
{
    as.sect.current = s;
    as.sect.current_number = s->number;
    as.sect.loc = s->location;
}

// Only ever raises the stored location: with 0x40 stored, leaving the section at 0x10 after a step
// back keeps 0x40.
void as_save_location(AsRun& as)
{
    SectionRec* s = as.sect.current;
    if (s && as_value_compare(as.sect.loc, s->location) > 0) s->location = as.sect.loc;
}

unsigned as_address_width(AsRun& as)
{
    return as.cpu.addr_width ? as.cpu.addr_width : 32;
}

unsigned as_address_size(AsRun& as)
{
    return as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E ? 2 : 4;
}

// Updates the location in every case and returns 0 inside the address space, 1 exactly at its end,
// 2 beyond. With 16 bits, 0xFFFE plus 2 gives 0x10000 and 1; plus 4 gives 2.
int as_add_location(AsRun& as, AsValue& location, AsValue size)
{
    std::uint64_t sum = location.u64() + size.u64();
    location = AsValue::of(static_cast<std::int64_t>(sum));
    unsigned w = as_address_width(as);
    if (w >= 32) {
        if (location.hi == 0) return 0;
        if (location.hi == 1 && location.lo == 0) return 1;
        return 2;
    }
    std::uint64_t top = std::uint64_t{1} << w;
    if (sum < top) return 0;
    if (sum == top) return 1;
    return 2;
}

namespace {

// Pass 2 with OPTIMIZE: the width check of the location counter, made on the
// translated location (104 when it lies beyond the address space).
void check_final_location(AsRun& as)
{
    if (!as.sect.current) return;
    AsValue loc = as_final_location(as, as.sect.current, as.sect.loc);
    unsigned w = as.cpu.addr_width ? as.cpu.addr_width : 16;
    std::uint64_t top = std::uint64_t{1} << w;
    std::uint64_t v = loc.u64();
    bool narrow = as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E;
    bool full32 = (as.cpu.code == CPU_V480A || as.cpu.code == CPU_V400A) && w == 32;
    // Ending exactly at the top is an error only for these CPUs, and only when the section's start
    // has a zero low word.
    if (v > top || (v == top && (narrow || full32) && as.sect.current->start.lo == 0))
        as_msg_at_line(as, 104, nullptr);
}

}  // namespace

void as_advance_location(AsRun& as)
{
    if (as.status.stmt_size.hi == 0 && as.status.stmt_size.lo == 0) return;
    int r = as_add_location(as, as.sect.loc, as.status.stmt_size);
    // The counter moves in both passes, but only pass 2 reports.
    if (as.status.pass != 2) return;
    // The counter still holds pass-1 locations here, built from long forms, so the result above
    // could report an overflow that the chosen short forms avoid.
    if (as.opt.optimize) {
        // The size bookkeeping checks the translated location.
        check_final_location(as);
        return;
    }
    if (r == 2) {
        as_msg_at_line(as, 104);
    } else if (r == 1) {
        bool narrow = as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E;
        bool wide32 = (as.cpu.code == CPU_V480A || as.cpu.code == CPU_V400A) && as_address_width(as) == 32;
        SectionRec* s = as.sect.current;
        if ((narrow || wide32) && (!s || s->start.lo == 0)) as_msg_at_line(as, 104);
    }
}

// Returns true when the value had to be replaced: 0 or a negative becomes 1, 6 is rounded up to 8,
// and 16 passes unchanged.
bool as_check_alignment(AsRun& as, AsValue& value)
{
    std::int64_t v = value.s64();
    if (v <= 0) {
        as_msg_at_line(as, 510);
        value = AsValue{0, 1};
        return true;
    }
    std::uint64_t u = static_cast<std::uint64_t>(v);
    // A power of two has a single bit set, so clearing its lowest bit leaves zero.
    if ((u & (u - 1)) == 0) return false;
    std::uint64_t p = 1;
    while (p < u) p <<= 1;
    as_msg_at_line(as, 510);
    value = AsValue::of(static_cast<std::int64_t>(p));
    return true;
}

bool as_val_in_space(AsRun& as, AsValue v)
{
    unsigned a = as_address_width(as);
    if (a >= 32) {
        if (v.hi == 0) return true;
        // Also accepts a sign-extended negative: -4 passes, while a high word of 0xFFFFFFFF over
        // 0x7FFFFFFF does not.
        return v.hi == 0xFFFFFFFFu && (v.lo & 0x80000000u);
    }
    if (v.hi != 0) return false;
    std::uint64_t top = std::uint64_t{1} << a;
    if (a == 16 && (as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E)) return v.lo < top;
    // The address just past the end is accepted here, such as 0x1000000 with 24 bits.
    return v.lo <= top;
}
