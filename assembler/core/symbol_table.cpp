// Symbol table: lookup through a name index, the chain order the writers
// list symbols in, reserved words, cross-reference entries, the alphabetical
// order and generated labels.
#include "assembler/core/symbols.h"
#include "assembler/core/run.h"

#include "assembler/core/cpu.h"
#include "assembler/core/isa.h"
#include "assembler/core/name_index.h"
#include "assembler/core/register_table.h"
#include "host/name_hash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace {

// Nodes by name: open addressing over a power-of-two number of slots, at
// most half of them used. A slot keeps the name's full hash, so that a probe
// compares names only when the hashes agree.
//
// The slots of a large symbol table do not stay in the processor's cache,
// and a lookup that reaches them waits for memory. Two smaller tables in
// front keep most lookups away from them:
//  - the nodes found or added last, direct-mapped by hash: a statement
//    mostly names symbols that the statements just before it named or
//    defined (a label and the branch to it, a structured statement's
//    labels);
//  - one mark bit per hash value class, set when a name of that class is
//    added: a name whose mark is clear was never added, which answers the
//    first mention of every new symbol.
// New nodes wait in a short list and enter the slots together: their slots
// are asked for from memory all at once, so that the waits overlap.
class NodesByName {
public:
    static std::uint32_t hash(std::string_view name) { return host::hash_text(name); }

    SymbolNode* find(std::string_view name, std::uint32_t h)
    {
        Slot& r = recent_[h & (kRecent - 1)];
        if (r.node && r.hash == h && r.node->name == name) return r.node;
        if (marks_.empty() || !marked(h)) return nullptr;
        settle();
        SymbolNode* node = slots_[probe(name, h)].node;
        if (node) r = Slot{node, h};
        return node;
    }

    // Adds a node whose name is not in the table (find gave none).
    void add(SymbolNode* node, std::uint32_t h)
    {
        if (marks_.empty()) grow(1);
        mark(h);
        recent_[h & (kRecent - 1)] = Slot{node, h};
        pending_.push_back(Slot{node, h});
        if (pending_.size() == kPending) settle();
    }

private:
    struct Slot {
        SymbolNode* node = nullptr;
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kRecent = 2048;
    static constexpr std::size_t kPending = 32;

    // Mark bit of a hash: its top bits after a multiplicative mix (the slots
    // use the low bits). Four mark bits per slot, so at least eight per name.
    std::uint32_t mark_of(std::uint32_t h) const
    {
        return static_cast<std::uint32_t>((h * 0x9E3779B1u) >> (32 - mark_bits_));
    }
    bool marked(std::uint32_t h) const
    {
        const std::uint32_t m = mark_of(h);
        return (marks_[m >> 6] & (std::uint64_t{1} << (m & 63))) != 0;
    }
    void mark(std::uint32_t h)
    {
        const std::uint32_t m = mark_of(h);
        marks_[m >> 6] |= std::uint64_t{1} << (m & 63);
    }

    // Puts a node whose name is not in the slots into the first free slot
    // of its probe.
    void place(const Slot& s)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = s.hash & mask;
        while (slots_[i].node) i = (i + 1) & mask;
        slots_[i] = s;
    }

    std::size_t probe(std::string_view name, std::uint32_t h) const
    {
        std::size_t mask = slots_.size() - 1;
        std::size_t i = h & mask;
        while (slots_[i].node && !(slots_[i].hash == h && slots_[i].node->name == name)) i = (i + 1) & mask;
        return i;
    }

    // Enters the waiting nodes into the slots. Their names are distinct and
    // not in the slots yet, so each takes the first free slot of its probe.
    void settle()
    {
        if (pending_.empty()) return;
        if ((used_ + pending_.size()) * 2 > slots_.size()) grow(used_ + pending_.size());
        std::size_t mask = slots_.size() - 1;
        for (const Slot& p : pending_) __builtin_prefetch(&slots_[p.hash & mask], 1);
        for (const Slot& p : pending_) place(p);
        used_ += pending_.size();
        pending_.clear();
    }

    // Makes room for `names` names (slots at most half used) and rebuilds
    // the slots and the marks at the new size.
    void grow(std::size_t names)
    {
        std::size_t size = slots_.empty() ? 1024 : slots_.size();
        while (names * 2 > size) size *= 2;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        mark_bits_ = 2;
        while ((std::size_t{1} << mark_bits_) < size * 4) ++mark_bits_;
        marks_.assign((std::size_t{1} << mark_bits_) / 64, 0);
        for (const Slot& s : old) {
            if (!s.node) continue;
            place(s);
            mark(s.hash);
        }
        for (const Slot& p : pending_) mark(p.hash);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;                // nodes in the slots
    std::vector<Slot> pending_;           // nodes added, not yet in the slots
    std::vector<Slot> recent_ = std::vector<Slot>(kRecent);
    std::vector<std::uint64_t> marks_;
    int mark_bits_ = 0;                   // log2 of the number of mark bits
};

struct SymbolTable {
    std::deque<SymbolNode> nodes;         // stable addresses, never freed
    NodesByName by_name;
    // Nodes that belong in the alphabetical order (created while the
    // cross-reference was on, first character one of the listed ones); they
    // are sorted when the order is asked for.
    std::vector<SymbolNode*> alpha;
    // The register table reduced to the CPU type in force.
    std::vector<RegisterRow> registers;
    // Their codes by name.
    NameIndex<std::uint8_t> reserved;
    bool first_use_done = false;
    std::uint32_t label_counter = 0;
};

}  // namespace

struct AsSymbolPart : SymbolTable {};
void AsPartFree::operator()(AsSymbolPart* p) const { delete p; }
void as_make_part(AsPart<AsSymbolPart>& p) { p.reset(new AsSymbolPart); }

namespace {

// The chain of a name: the sum of its characters, modulo 64.
int hash_of(std::string_view name)
{
    int sum = 0;
    for (char c : name) sum += static_cast<std::int8_t>(c);
    return sum & 63;
}

// The first characters that the alphabetical order holds; ascending
// character codes, so sorting by name also orders them.
bool alpha_first(char c)
{
    return c == '!' || c == '$' || c == '%' || c == '?' || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 'a' && c <= 'z') || c == '~';
}

// Listing and cross-reference switches, evaluated at every lookup.
bool xref_switch_on(AsRun& as)
{
    bool listing = as.opt.listing == 1 || (as.opt.listing == 0 && as.status.src_list == 1);
    if (!listing) return false;
    if (as.opt.cross_reference == 1) return true;
    if (as.opt.cross_reference == 2) return false;
    return as.status.src_cref != 2;
}

// Alphabetical order: byte by byte as signed characters, a shorter name
// before a longer one with the same beginning (strict: names are distinct).
bool alpha_before(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<std::int8_t>(a[i]);
        auto y = static_cast<std::int8_t>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

void alpha_insert(AsRun& as, SymbolNode* node)
{
    if (alpha_first(node->name[0])) as.symbols->alpha.push_back(node);
}

void record_position(SymbolNode* node, const NameRecord& rec)
{
    node->def_file = rec.file;
    node->def_stmt_line = rec.stmt_line;
    node->def_source_line = rec.source_line;
}

void define_here(AsRun& as, SymbolNode* node, const NameRecord& rec)
{
    node->flags |= SYM_DEFINED;
    if (as.status.src_debug_lines == 2)
        node->flags &= ~SYM_DEBUG;
    else
        node->flags |= SYM_DEBUG;
    node->value = AsValue{0, as.sect.loc.lo};
    node->section_no = static_cast<std::uint16_t>(as.sect.current_number);
    node->section = as.sect.current;
    record_position(node, rec);
    if (as.placement.label_defined) as.placement.label_defined(as, node);
}

}  // namespace

void as_sym_first_use(AsRun& as)
{
    if (as.symbols->first_use_done) {
        as.cpu.fixed = true;
        return;
    }
    as.symbols->first_use_done = true;
    if (!as_cpu_fix(as)) as_fatal(as, 933);
    as_select_cpu_mnemonics(as);
    as_filter_registers(as);
}

bool as_sym_first_use_done(AsRun& as) { return as.symbols->first_use_done; }

void as_filter_registers(AsRun& as)
{
    as.symbols->registers.clear();
    std::uint8_t bit = as_cpu_mask(as.cpu.code);
    for (const RegisterRow& row : kRegisterTable)
        if (row.cpu_mask & bit) as.symbols->registers.push_back(row);
    as.symbols->reserved.clear();
    for (const RegisterRow& row : as.symbols->registers) as.symbols->reserved.add(row.name, row.code);
    as.cpu.tables_reduced = true;
}

std::uint8_t as_reserved_word(AsRun& as, std::string_view name)
{
    if (name.empty() || name.size() > 8) return 0;
    return as.symbols->reserved.find(name, 0, true);
}

SymLookup as_sym_lookup(AsRun& as, int mode, const NameRecord& rec)
{
    SymLookup r;
    as_sym_first_use(as);
    std::string_view name(rec.name, rec.length);
    if (std::uint8_t code = as_reserved_word(as, name)) {
        r.result = SYM_RESERVED | code;
        r.code = code;
        return r;
    }
    bool xref = xref_switch_on(as);
    std::uint32_t name_hash = NodesByName::hash(name);
    SymbolNode* node = as.symbols->by_name.find(name, name_hash);
    bool is_new = node == nullptr;
    if (is_new) {
        node = &as.symbols->nodes.emplace_back();
        node->index = static_cast<std::uint32_t>(as.symbols->nodes.size() - 1);
        node->name = std::string(name);
        as.symbols->by_name.add(node, name_hash);
        if (xref) alpha_insert(as, node);
    }
    r.node = node;
    switch (mode) {
    case SYM_DEFINE:
        if (!is_new && (node->flags & SYM_DEFINED)) {
            node->flags |= SYM_MULTIPLE;
            r.result = SYM_ALREADY;
        } else {
            define_here(as, node, rec);
        }
        if (xref) as_sym_add_xref(node, true, rec.stmt_line);
        break;
    case SYM_MENTION:
        if (xref) as_sym_add_xref(node, false, rec.stmt_line);
        break;
    case SYM_DECLARE:
        record_position(node, rec);
        if (xref) as_sym_add_xref(node, true, rec.stmt_line);
        break;
    case SYM_USE:
    default:
        node->referenced = 1;
        if (xref) as_sym_add_xref(node, false, rec.stmt_line);
        break;
    }
    return r;
}

SymLookup as_sym_lookup_name(AsRun& as, int mode, std::string_view name)
{
    NameRecord rec;
    std::size_t n = std::min<std::size_t>(name.size(), 32);
    std::memcpy(rec.name, name.data(), n);
    rec.name[n] = 0;
    rec.length = static_cast<std::uint8_t>(n);
    rec.stmt_line = as.status.stmt_lines;
    rec.file = as.src.stmt_file;
    rec.source_line = as.src.stmt_source_line;
    return as_sym_lookup(as, mode, rec);
}

SymbolNode* as_sym_find(AsRun& as, std::string_view name)
{
    return as.symbols->by_name.find(name, NodesByName::hash(name));
}

void as_sym_set_location(SymbolNode* node, AsValue location)
{
    node->value = AsValue{0, location.lo};
}

void as_sym_set_value(SymbolNode* node, AsValue value, std::uint16_t section_no,
                      SectionRec* section)
{
    node->value = AsValue{0, value.lo};
    node->section_no = section_no;
    node->section = section;
}

void as_sym_add_xref(SymbolNode* node, bool is_definition, std::uint32_t stmt_line)
{
    // Most symbols are defined once and used a few times: room for four
    // entries at once, instead of growing from one to two to four.
    if (node->xref.capacity() == 0) node->xref.reserve(4);
    node->xref.push_back(stmt_line | (is_definition ? 0x80000000u : 0));
}

SymbolNode* as_make_internal_label(AsRun& as)
{
    for (;;) {
        if (as.symbols->label_counter == 0xFFFFFFFFu) as_fatal(as, 952);
        char name[16];
        std::snprintf(name, sizeof name, "_$$%05lx",
                      static_cast<unsigned long>(as.symbols->label_counter));
        name[8] = 0;
        SymLookup r = as_sym_lookup_name(as, SYM_DECLARE, name);
        if (r.node && (r.node->flags & SYM_DEFINED)) {
            ++as.symbols->label_counter;
            continue;
        }
        SymLookup d = as_sym_lookup_name(as, SYM_DEFINE, name);
        SymbolNode* node = d.node;
        node->flags |= SYM_GENERATED | SYM_DEFINED;
        node->value = as.sect.loc;
        node->pass1_value = as.sect.loc;
        ++as.symbols->label_counter;
        return node;
    }
}

void as_sym_sort_chain_order(std::vector<SymbolNode*>& nodes)
{
    // The chain above the creation index: one number orders both.
    struct Key {
        std::uint64_t order;
        SymbolNode* node;
    };
    std::vector<Key> keys;
    keys.reserve(nodes.size());
    for (SymbolNode* n : nodes)
        keys.push_back(Key{static_cast<std::uint64_t>(hash_of(n->name)) << 32 | n->index, n});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.order < b.order; });
    for (std::size_t i = 0; i < keys.size(); ++i) nodes[i] = keys[i].node;
}

std::vector<SymbolNode*> as_sym_chain_order(AsRun& as, bool (*keep)(AsRun& as, const SymbolNode*))
{
    std::vector<SymbolNode*> out;
    for (SymbolNode& n : as.symbols->nodes)
        if (keep(as, &n)) out.push_back(&n);
    as_sym_sort_chain_order(out);
    return out;
}

std::vector<SymbolNode*> as_sym_alphabetical(AsRun& as)
{
    // Each name's first eight bytes, with the top bit of every byte turned
    // over and blank places zero, make a number whose order is that of
    // alpha_before; names whose numbers are equal are compared in full.
    struct Key {
        std::uint64_t prefix;
        SymbolNode* node;
    };
    std::vector<Key> order;
    order.reserve(as.symbols->alpha.size());
    for (SymbolNode* n : as.symbols->alpha) {
        std::uint64_t prefix = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint64_t b = i < n->name.size() ? (static_cast<unsigned char>(n->name[i]) ^ 0x80u) : 0u;
            prefix = (prefix << 8) | b;
        }
        order.push_back(Key{prefix, n});
    }
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : alpha_before(a.node->name, b.node->name);
    });
    std::vector<SymbolNode*> out;
    out.reserve(order.size());
    for (const Key& k : order) out.push_back(k.node);
    return out;
}

SymbolNode* as_symbol_by_index(AsRun& as, std::uint32_t index)
{
    return index < as.symbols->nodes.size() ? &as.symbols->nodes[index] : nullptr;
}

std::size_t as_symbol_count(AsRun& as) { return as.symbols->nodes.size(); }

AsValue as_final_symbol_value(AsRun& as, const SymbolNode* s)
{
    return as.placement.symbol_value ? as.placement.symbol_value(as, s) : s->value;
}

void as_symbols_reset(AsRun& as) { as_make_part(as.symbols); }

int as_register_class(AsRun& as, std::uint8_t code)
{
    if (code >= 0x01 && code <= 0x10) return 1;
    if (code >= 0x11 && code <= 0x18) return 0;
    if (code >= 0x19 && code <= 0x20) return 3;
    if (code >= 0x21 && code <= 0x28) return 2;
    if (code == REG_SP) return (as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E) ? 0 : 2;
    if (code == REG_CCR) return 4;
    if (code == REG_EXR) return 5;
    if (code == REG_MACH) return 6;
    if (code == REG_MACL) return 7;
    return -1;
}

int as_register_number(std::uint8_t code)
{
    if (code >= 0x01 && code <= 0x10) return (code - 1);   // R0H..R7H 0-7, R0L..R7L 8-15
    if (code >= 0x11 && code <= 0x28) return (code - 0x11) & 7;
    if (code == REG_SP) return 7;
    return 0;
}
