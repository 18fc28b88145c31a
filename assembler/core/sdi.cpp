// Span-dependent size optimisation: items (stretches of a section between
// placement events), their maps from pass-1 locations to final locations,
// the instruction forms to choose from, the sweeps and the grow-only
// settling, and the pass-2 translation.
#include "assembler/core/sdi.h"
#include "assembler/core/run.h"

#include "assembler/core/cpu.h"
#include "assembler/core/expr.h"
#include "assembler/core/isa.h"
#include "assembler/core/symbols.h"

#include <algorithm>
#include <deque>
#include <map>

namespace {

constexpr std::uint32_t kMaxItems = 65535;

// A point of an item's map: every pass-1 location after `loc` moves by
// `delta` (the size change of the instruction at `loc`).
struct Point {
    std::int64_t loc = 0;
    std::int64_t delta = 0;
};

struct Item {
    SectionRec* sec = nullptr;
    int kind = SDI_START;
    std::int64_t start = 0, end = 0;
    bool closed = false;
    std::int64_t boundary = 1;
    std::int64_t align_loc = 0;
    std::int64_t carry = 0;              // translated start minus start
    std::uint32_t stmt = 0;              // first line of the statement that made it
    std::vector<Point> points;           // sorted by location
    std::vector<std::int64_t> fen;       // Fenwick sums over the points' deltas
};

struct Ref {
    std::int32_t item = 0;
    std::int64_t loc = 0;
    std::vector<SdiVariant> variants;
    int p1 = 0;                          // form assembled in pass 1
    int chosen = -1;
    std::uint8_t kind = 0;               // field kind of the span-dependent operand
    std::vector<ExprElem> elems;
    bool forced = false;
    bool no_shrink = false;
};

struct SectionItems {
    std::vector<std::int32_t> items;     // in creation order
    std::int32_t current = -1;
};

struct State {
    std::vector<Item> items;
    std::vector<Ref> refs;
    std::map<const SectionRec*, SectionItems> sections;
    bool changed = false;
    std::size_t cursor = 0;              // pass-2 walk of the refs
    std::deque<std::vector<ExprElem>> definitions;   // saved EQU/ASSIGN lists
};

}  // namespace

struct AsSdiPart : State {};
void AsPartFree::operator()(AsSdiPart* p) const { delete p; }
void as_make_part(AsPart<AsSdiPart>& p) { p.reset(new AsSdiPart); }

namespace {

std::int64_t s64(AsValue v) { return v.s64(); }
AsValue val(std::int64_t v) { return AsValue::of(v); }
std::int64_t loc32(AsValue v) { return static_cast<std::int64_t>(v.u64() & 0xFFFFFFFFFull) ; }

void fen_build(Item& it)
{
    std::size_t n = it.points.size();
    it.fen.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = i + 1; k <= n; k += k & (~k + 1)) it.fen[k] += it.points[i].delta;
    }
}

void fen_add(Item& it, std::size_t i, std::int64_t d)
{
    for (std::size_t k = i + 1; k < it.fen.size(); k += k & (~k + 1)) it.fen[k] += d;
}

// Sum of the deltas of the first n points.
std::int64_t fen_prefix(const Item& it, std::size_t n)
{
    std::int64_t s = 0;
    for (std::size_t k = n; k > 0; k -= k & (~k + 1)) s += it.fen[k];
    return s;
}

std::int64_t map_in(const Item& it, std::int64_t loc)
{
    // Points strictly before the location move it.
    auto pos = std::lower_bound(it.points.begin(), it.points.end(), loc,
                                [](const Point& p, std::int64_t l) { return p.loc < l; });
    std::size_t n = static_cast<std::size_t>(pos - it.points.begin());
    return loc + it.carry + fen_prefix(it, n);
}

std::int64_t align_up(std::int64_t v, std::int64_t b)
{
    if (b <= 1) return v;
    std::int64_t r = v % b;
    if (r < 0) r += b;
    return r ? v + (b - r) : v;
}

// Recomputes the carried changes of the items of a section after a size
// change: an ALIGN recomputes its fill, a re-entered section starts after
// the largest translated end so far, an ORG absorbs everything.
void recompute_carries(AsRun& as, const SectionRec* s)
{
    auto f = as.sdi->sections.find(s);
    if (f == as.sdi->sections.end()) return;
    std::int64_t largest = INT64_MIN;
    const Item* prev = nullptr;
    for (std::int32_t idx : f->second.items) {
        Item& it = as.sdi->items[static_cast<std::size_t>(idx)];
        switch (it.kind) {
        case SDI_ALIGN:
            if (prev) {
                std::int64_t t = map_in(*prev, it.align_loc);
                it.carry = align_up(t, it.boundary) - it.start;
            }
            break;
        case SDI_REENTER:
            if (largest != INT64_MIN) it.carry = largest - it.start;
            break;
        default:
            it.carry = 0;
            break;
        }
        std::int64_t e = map_in(it, it.end);
        largest = std::max(largest, e);
        prev = &it;
    }
}

SectionItems& section_items(AsRun& as, const SectionRec* s) { return as.sdi->sections[s]; }

std::int32_t make_item(AsRun& as, SectionRec* s, int kind, std::int64_t start)
{
    SectionItems& si = section_items(as, s);
    if (si.items.size() >= kMaxItems) as_fatal(as, 952);
    Item it;
    it.sec = s;
    it.kind = kind;
    it.start = it.end = start;
    it.stmt = as.scanner.first_line;
    as.sdi->items.push_back(it);
    auto idx = static_cast<std::int32_t>(as.sdi->items.size() - 1);
    si.items.push_back(idx);
    si.current = idx;
    return idx;
}

// The item of a section that holds a pass-1 location. Pass 2 counts the
// statement lines as pass 1 did and, while a statement is replayed, has
// counted up to the line before it: the items that exist at the statement
// are those made by statements that begin at or before its first line. Of
// these the latest that covers the location is taken (an ORG may go back
// over an earlier item's locations). At the end of pass 1 every item counts.
const Item* item_at(AsRun& as, const SectionRec* s, std::int64_t loc)
{
    auto f = as.sdi->sections.find(s);
    if (f == as.sdi->sections.end() || f->second.items.empty()) return nullptr;
    const std::vector<std::int32_t>& list = f->second.items;
    auto item = [&](std::size_t k) -> const Item& { return as.sdi->items[static_cast<std::size_t>(list[k])]; };
    std::size_t n = list.size();
    if (as.status.pass == 2) {
        // Items are made in statement order: the first one made after the
        // current line bounds the search.
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (item(mid).stmt <= as.status.stmt_lines + 1) lo = mid + 1;
            else hi = mid;
        }
        n = lo;
        if (n == 0) return &item(0);
    }
    for (std::size_t k = n; k-- > 0;) {
        const Item& it = item(k);
        if (loc >= it.start && loc <= it.end) return &it;
    }
    return &item(n - 1);
}

bool fits_signed(std::int64_t v, int w)
{
    return v >= -(std::int64_t{1} << (w - 1)) && v <= (std::int64_t{1} << (w - 1)) - 1;
}

bool in_top(AsRun& as, std::int64_t v, std::int64_t n)
{
    unsigned a = as.cpu.addr_width ? as.cpu.addr_width : 16;
    std::int64_t m = std::int64_t{1} << a;
    return (v >= m - n && v < m) || (a == 32 && v >= -n && v < 0);
}

bool abs_fits(AsRun& as, std::int64_t v, int w)
{
    unsigned a = as.cpu.addr_width ? as.cpu.addr_width : 16;
    switch (w) {
    case 8: return in_top(as, v, 256);
    case 16:
        if (a == 16) return v >= 0 && v <= 0xFFFF;
        return (v >= 0 && v <= 0x7FFF) || in_top(as, v, 0x8000);
    case 24: return v >= 0 && v < (std::int64_t{1} << std::min(a, 24u));
    default: return true;
    }
}

bool advanced_cpu(AsRun& as)
{
    return as.cpu.code == CPU_V20XA || as.cpu.code == CPU_V480A || as.cpu.code == CPU_V400A;
}

// The operand's value with the current maps: false when it cannot change
// size (relocatable against the instruction, or unknown).
bool operand_value(AsRun& as, const Ref& r, const SdiVariant& v, std::int64_t& out)
{
    OperandDesc d;
    as_operand_reevaluate(as, r.elems, d, EV_QUIET);
    if (d.status & ST_ERROR) return false;
    const Item& it = as.sdi->items[static_cast<std::size_t>(r.item)];
    if (r.kind == FK_PCREL) {
        if (d.reloc & (RF_UNKNOWN | RF_IMPORTED)) return false;
        bool rel = (d.reloc & RF_RELOCATABLE) != 0;
        bool sec_rel = it.sec && !it.sec->absolute() && it.sec->kind() != SECT_DUMMY;
        if (rel != sec_rel) return false;
        if (rel && d.section != static_cast<std::int32_t>(it.sec->number)) return false;
        std::int64_t here = map_in(it, r.loc);
        out = static_cast<std::int32_t>(d.value.lo) - (here + v.pc_base);
        return true;
    }
    if (d.reloc & (RF_RELOCATABLE | RF_UNKNOWN)) return false;
    out = d.value.s64();
    return true;
}

bool fits(AsRun& as, const Ref& r, const SdiVariant& v, std::int64_t value)
{
    switch (r.kind) {
    case FK_PCREL: return fits_signed(value, v.width);
    case FK_DISP:
        if (v.width >= 24) return true;
        return advanced_cpu(as) ? fits_signed(value, 16)
                              : value >= -32768 && value <= 65535;
    default: return abs_fits(as, value, v.width);
    }
}

int size_of(const Ref& r, int variant)
{
    return static_cast<int>(r.variants[static_cast<std::size_t>(variant)].code.size());
}

// Sets the size a ref takes in its item's map.
void set_size(AsRun& as, Ref& r, int variant)
{
    Item& it = as.sdi->items[static_cast<std::size_t>(r.item)];
    auto pos = std::lower_bound(it.points.begin(), it.points.end(), r.loc,
                                [](const Point& p, std::int64_t l) { return p.loc < l; });
    std::size_t i = static_cast<std::size_t>(pos - it.points.begin());
    std::int64_t want = size_of(r, variant) - size_of(r, r.p1);
    std::int64_t d = want - it.points[i].delta;
    if (d) {
        it.points[i].delta = want;
        fen_add(it, i, d);
        recompute_carries(as, it.sec);
    }
}

// Tries the forms of one instruction from the shortest; `grow_only` refuses
// any form narrower than the one chosen now.
void try_ref(AsRun& as, Ref& r, bool grow_only)
{
    int current = r.chosen >= 0 ? r.chosen : r.p1;
    int n = static_cast<int>(r.variants.size());
    int pick = -1;
    for (int k = 0; k < n; ++k) {
        const SdiVariant& v = r.variants[static_cast<std::size_t>(k)];
        if (r.forced) {
            if (k != r.p1) continue;
            pick = k;
            break;
        }
        int cur_w = r.variants[static_cast<std::size_t>(current)].width;
        if ((grow_only || r.no_shrink) && v.width < cur_w && r.chosen >= 0) continue;
        set_size(as, r, k);
        std::int64_t value = 0;
        if (!operand_value(as, r, v, value)) {
            r.forced = true;
            pick = r.p1;
            break;
        }
        if (fits(as, r, v, value)) {
            pick = k;
            break;
        }
    }
    if (pick < 0) pick = n - 1;
    if (r.chosen >= 0 && r.variants[static_cast<std::size_t>(pick)].width >
                             r.variants[static_cast<std::size_t>(r.chosen)].width)
        r.no_shrink = true;
    set_size(as, r, pick);
    if (pick != r.chosen) as.sdi->changed = true;
    r.chosen = pick;
}

}  // namespace

// ---------------------------------------------------------------- pass 1
std::int32_t as_sdi_current_item(AsRun& as)
{
    SectionRec* s = as.sect.current;
    if (!s) return -1;
    SectionItems& si = section_items(as, s);
    if (si.current < 0) make_item(as, s, SDI_START, s64(s->start));
    return si.current;
}

void as_sdi_close_item(AsRun& as)
{
    if (!as.opt.optimize || !as.sect.current) return;
    std::int32_t idx = as_sdi_current_item(as);
    Item& it = as.sdi->items[static_cast<std::size_t>(idx)];
    it.end = loc32(as.sect.loc);
    it.closed = true;
}

void as_sdi_new_item(AsRun& as, int kind, AsValue boundary, AsValue align_location)
{
    if (!as.opt.optimize || !as.sect.current) return;
    std::int32_t idx = make_item(as, as.sect.current, kind, loc32(as.sect.loc));
    Item& it = as.sdi->items[static_cast<std::size_t>(idx)];
    if (kind == SDI_ALIGN) {
        it.boundary = std::max<std::int64_t>(1, s64(boundary));
        it.align_loc = loc32(align_location);
    }
}

void as_sdi_label_defined(AsRun& as, SymbolNode* s)
{
    if (!as.opt.optimize || !s || !as.sect.current) return;
    s->sdi_item = as_sdi_current_item(as);
    s->pass1_value = s->value;
}

bool as_sdi_add(AsRun& as, AsValue location, std::vector<SdiVariant> variants, int chosen, std::uint8_t field_kind,
                const std::vector<ExprElem>& operand)
{
    if (!as.opt.optimize || variants.size() < 2 || !as.sect.current) return false;
    Ref r;
    r.item = as_sdi_current_item(as);
    r.loc = loc32(location);
    r.variants = std::move(variants);
    r.p1 = chosen;
    r.kind = field_kind;
    r.elems = operand;
    Item& it = as.sdi->items[static_cast<std::size_t>(r.item)];
    if (!it.points.empty() && it.points.back().loc >= r.loc) return false;
    it.points.push_back(Point{r.loc, 0});
    as.sdi->refs.push_back(std::move(r));
    return true;
}

// ---------------------------------------------------------------- between the passes
void as_sdi_prepare(AsRun& as)
{
    for (auto& [sec, si] : as.sdi->sections) {
        // An item left open ends where its section ended in pass 1.
        for (std::size_t k = 0; k < si.items.size(); ++k) {
            Item& it = as.sdi->items[static_cast<std::size_t>(si.items[k])];
            if (!it.closed) {
                it.end = std::max(it.start, loc32(sec->end.u64() ? sec->end : sec->location));
                if (sec == as.sect.current) it.end = std::max(it.end, loc32(as.sect.loc));
            }
        }
    }
    for (Item& it : as.sdi->items) {
        for (Point& p : it.points) p.delta = 0;
        fen_build(it);
        it.carry = 0;
    }
    for (Ref& r : as.sdi->refs) {
        r.chosen = -1;
        r.no_shrink = false;
        r.forced = false;
    }
    as.placement.translating = true;
    for (auto& [sec, si] : as.sdi->sections) recompute_carries(as, sec);
}

bool as_sdi_sweep(AsRun& as)
{
    as.sdi->changed = false;
    for (Ref& r : as.sdi->refs) {
        as_check_interrupt(as);
        try_ref(as, r, false);
    }
    return as.sdi->changed;
}

void as_sdi_settle(AsRun& as)
{
    bool again = true;
    while (again) {
        again = false;
        for (Ref& r : as.sdi->refs) {
            as_check_interrupt(as);
            // The longest form that still does not fit cannot grow: pass 2
            // reports its operand, and growing it again would never end.
            if (r.chosen < 0 || r.forced || r.chosen + 1 >= static_cast<int>(r.variants.size())) continue;
            const SdiVariant& v = r.variants[static_cast<std::size_t>(r.chosen)];
            std::int64_t value = 0;
            if (operand_value(as, r, v, value) && fits(as, r, v, value)) continue;
            // Grow to the next form that fits.
            int pick = static_cast<int>(r.variants.size()) - 1;
            for (int k = r.chosen + 1; k < static_cast<int>(r.variants.size()); ++k) {
                const SdiVariant& w = r.variants[static_cast<std::size_t>(k)];
                set_size(as, r, k);
                if (operand_value(as, r, w, value) && fits(as, r, w, value)) {
                    pick = k;
                    break;
                }
            }
            set_size(as, r, pick);
            r.chosen = pick;
            r.no_shrink = true;
            again = true;
        }
    }
}

void as_sdi_optimize(AsRun& as)
{
    as_sdi_prepare(as);
    bool changed = as_sdi_sweep(as);
    if (changed) changed = as_sdi_sweep(as);
    if (changed) as_sdi_settle(as);
    as.sdi->cursor = 0;
}

// ---------------------------------------------------------------- translation
AsValue as_sdi_map(AsRun& as, std::int32_t item, AsValue location)
{
    if (item < 0 || static_cast<std::size_t>(item) >= as.sdi->items.size()) return location;
    return val(map_in(as.sdi->items[static_cast<std::size_t>(item)], loc32(location)));
}

void as_sdi_add_delta(AsRun& as, std::int32_t item, AsValue location, std::int64_t d)
{
    if (item < 0 || static_cast<std::size_t>(item) >= as.sdi->items.size()) return;
    Item& it = as.sdi->items[static_cast<std::size_t>(item)];
    std::int64_t l = loc32(location);
    auto pos = std::lower_bound(it.points.begin(), it.points.end(), l,
                                [](const Point& p, std::int64_t x) { return p.loc < x; });
    if (pos == it.points.end() || pos->loc != l) pos = it.points.insert(pos, Point{l, 0});
    pos->delta += d;
    fen_build(it);
    recompute_carries(as, it.sec);
}

AsValue as_sdi_map_location(AsRun& as, const SectionRec* s, AsValue location)
{
    if (!as.opt.optimize || !as.placement.translating) return location;
    const Item* it = item_at(as, s, loc32(location));
    if (!it) return location;
    return val(map_in(*it, loc32(location)));
}

AsValue as_sdi_symbol_value(AsRun& as, const SymbolNode* s)
{
    if (!s) return AsValue{};
    if (!as.opt.optimize || !as.placement.translating) return s->value;
    if ((s->flags & SYM_EQU) && s->saved_def) {
        // An EQU over locations: its expression with the final locations.
        OperandDesc d;
        d.elems = *s->saved_def;
        std::uint16_t st = as_expr_evaluate(as, d, EV_QUIET);
        if (st & (ST_ERROR | ST_UNDEFINED)) return s->value;
        return d.value;
    }
    if (s->sdi_item < 0) return s->value;
    AsValue v = as_sdi_map(as, s->sdi_item, s->pass1_value);
    if (!(s->flags & SYM_GENERATED)) v.hi = 0;
    return v;
}

AsPlacement as_sdi_placement()
{
    return AsPlacement{as_sdi_map_location, as_sdi_symbol_value, as_section_end,
                       as_sdi_label_defined, as_sdi_current_item, as_sdi_map};
}

AsValue as_section_end(AsRun& as, const SectionRec* s)
{
    if (!s) return AsValue{};
    if (!as.opt.optimize || !as.placement.translating) return s->end;
    auto f = as.sdi->sections.find(s);
    if (f == as.sdi->sections.end() || f->second.items.empty()) return s->end;
    std::int64_t largest = INT64_MIN;
    for (std::int32_t idx : f->second.items) {
        const Item& it = as.sdi->items[static_cast<std::size_t>(idx)];
        largest = std::max(largest, map_in(it, it.end));
    }
    return val(largest);
}

void as_sdi_rewrite(AsRun& as, AsInsn& insn)
{
    if (as.sdi->cursor >= as.sdi->refs.size()) return;
    Ref& r = as.sdi->refs[as.sdi->cursor++];
    int pick = r.chosen >= 0 ? r.chosen : r.p1;
    if (pick == r.p1) return;
    const SdiVariant& v = r.variants[static_cast<std::size_t>(pick)];
    insn.code = v.code;
    insn.fields = v.fields;
}

void as_sdi_save_definition(AsRun& as, SymbolNode* s, const std::vector<ExprElem>& elems)
{
    if (!as.opt.optimize || !s) return;
    bool movable = false;
    for (const ExprElem& e : elems)
        if (e.kind == EK_OPERAND && (e.type == ET_SYMBOL || e.type == ET_DOLLAR)) movable = true;
    if (!movable) return;
    as.sdi->definitions.push_back(elems);
    s->saved_def = &as.sdi->definitions.back();
}

void as_sdi_reset(AsRun& as)
{
    as_make_part(as.sdi);
    as.placement.translating = false;
}
