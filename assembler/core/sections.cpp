// Sections and the location counter: the section list with its default
// section "P", switching between sections, the advance of the location
// counter with its address-space test, and boundary normalisation.
#include "assembler/core/asm.h"

#include "assembler/core/cpu.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"

SectionState g_sect;

void as_sections_reset()
{
    g_sect = SectionState{};
    auto def = std::make_unique<SectionRec>();
    def->id = 0;
    def->name_text = "P";
    g_sect.list.push_back(def.get());
    g_sect.store.push_back(std::move(def));
    as_set_section(g_sect.list.front());
    g_sect.loc = AsValue{};
}

SectionRec* as_section_by_id(std::uint32_t id)
{
    return id < g_sect.store.size() ? g_sect.store[id].get() : nullptr;
}

void as_open_default_section()
{
    if (g_sect.opened) return;
    SectionRec* def = g_sect.store.empty() ? nullptr : g_sect.store[0].get();
    if (!def) return;
    SymLookup r = as_sym_lookup_name(SYM_DECLARE, "P");
    SymbolNode* p = r.node;
    g_sect.opened = 1;
    g_sect.default_used = true;
    g_sect.count = 1;
    if (!p) return;
    if (p->flags & SYM_DEFINED) {
        as_msg_at_line(832);
        p->flags &= SYM_MULTIPLE | SYM_GLOBAL | SYM_IMPORTED | SYM_EXPORTED;
        p->value = AsValue{};
        p->def_file = 0;
        p->def_stmt_line = 0;
        p->def_source_line = 0;
    }
    p->flags |= SYM_DEFINED | SYM_SECTION;
    if (g_run.src_debug_lines != 2) p->flags |= SYM_DEBUG;
    as_sym_set_value(p, AsValue{}, 0, def);
    def->name = p;
}

SectionRec* as_new_section(const SectionRec& templ)
{
    bool dummy = templ.kind() == SECT_DUMMY;
    if (!dummy && g_sect.count >= 65535) as_fatal(908);
    auto s = std::make_unique<SectionRec>(templ);
    s->id = static_cast<std::uint32_t>(g_sect.store.size());
    if (dummy) {
        s->number = 0;
    } else {
        ++g_sect.count;
    }
    SectionRec* raw = s.get();
    g_sect.store.push_back(std::move(s));
    g_sect.list.push_back(raw);
    return raw;
}

void as_set_section(SectionRec* s)
{
    g_sect.current = s;
    g_sect.current_number = s->number;
    g_sect.loc = s->location;
}

void as_save_location()
{
    SectionRec* s = g_sect.current;
    if (s && as_value_compare(g_sect.loc, s->location) > 0) s->location = g_sect.loc;
}

unsigned as_address_width()
{
    return g_cpu.addr_width ? g_cpu.addr_width : 32;
}

unsigned as_address_size()
{
    return g_cpu.code == CPU_V10 || g_cpu.code == CPU_V10E ? 2 : 4;
}

int as_add_location(AsValue& location, AsValue size)
{
    std::uint64_t sum = location.u64() + size.u64();
    location = AsValue::of(static_cast<std::int64_t>(sum));
    unsigned w = as_address_width();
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

void as_advance_location()
{
    if (g_run.stmt_size.hi == 0 && g_run.stmt_size.lo == 0) return;
    int r = as_add_location(g_sect.loc, g_run.stmt_size);
    if (g_run.pass != 2) return;
    if (g_opt.optimize) {
        // The size bookkeeping checks the translated location.
        as_sdi_check_location();
        return;
    }
    if (r == 2) {
        as_msg_at_line(104);
    } else if (r == 1) {
        bool narrow = g_cpu.code == CPU_V10 || g_cpu.code == CPU_V10E;
        bool wide32 = (g_cpu.code == CPU_V480A || g_cpu.code == CPU_V400A) && as_address_width() == 32;
        SectionRec* s = g_sect.current;
        if ((narrow || wide32) && (!s || s->start.lo == 0)) as_msg_at_line(104);
    }
}

bool as_check_alignment(AsValue& value)
{
    std::int64_t v = value.s64();
    if (v <= 0) {
        as_msg_at_line(510);
        value = AsValue{0, 1};
        return true;
    }
    std::uint64_t u = static_cast<std::uint64_t>(v);
    if ((u & (u - 1)) == 0) return false;
    std::uint64_t p = 1;
    while (p < u) p <<= 1;
    as_msg_at_line(510);
    value = AsValue::of(static_cast<std::int64_t>(p));
    return true;
}

bool as_val_in_space(AsValue v)
{
    unsigned a = as_address_width();
    if (a >= 32) {
        if (v.hi == 0) return true;
        return v.hi == 0xFFFFFFFFu && (v.lo & 0x80000000u);
    }
    if (v.hi != 0) return false;
    std::uint64_t top = std::uint64_t{1} << a;
    if (a == 16 && (g_cpu.code == CPU_V10 || g_cpu.code == CPU_V10E)) return v.lo < top;
    return v.lo <= top;
}
