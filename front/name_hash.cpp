// The name hash: 1024 buckets of name records, each with the chain of
// entries (macro, reserved word, local, global, label) that carry the name.
// Entries come from pools sized from the control block.
#include "front/front.h"
#include "front/state_reset.h"
#include "front/run.h"

#include <cstring>

namespace front {

namespace {

constexpr int kBuckets = 1024;
constexpr int kLabelPool = 1024;

NameRec* g_buckets[kBuckets];
std::size_t g_name_free = 0;       // name records still available
std::vector<SymEntry> g_macros;    // macro pool (free list by in_use)
std::vector<SymEntry*> g_macro_free;
std::vector<SymEntry> g_reserved;
std::vector<SymEntry> g_locals;
std::size_t g_local_top = 0;
std::vector<SymEntry> g_globals;
std::size_t g_global_top = 0;
std::vector<SymEntry> g_labels;
std::size_t g_label_top = 0;
int g_symbol_count = 0;
int g_secondary = 0;

int entry_current_file(FeRun& fe) { return src_current_file(fe); }

NameRec* find_record(int hash, const char* name, int length) {
    for (NameRec* r = g_buckets[hash]; r; r = r->next)
        if (static_cast<int>(r->text.size()) == length && std::memcmp(r->text.data(), name, static_cast<std::size_t>(length)) == 0)
            return r;
    return nullptr;
}

void release_record(NameRec* rec) {
    NameRec** link = &g_buckets[rec->bucket];
    while (*link && *link != rec) link = &(*link)->next;
    if (*link) *link = rec->next;
    delete rec;
    ++g_name_free;
}

void unlink_entry(SymEntry* e) {
    NameRec* rec = e->name;
    if (e->prev) e->prev->next = e->next;
    else if (rec) rec->chain = e->next;
    if (e->next) e->next->prev = e->prev;
    if (rec && rec->chain) rec->chain->vtidflg = 1;
    e->next = e->prev = nullptr;
    if (rec && !rec->chain) release_record(rec);
    e->name = nullptr;
}

// Frees every name record of the hash chains.
void free_buckets() {
    for (NameRec*& b : g_buckets) {
        while (b) {
            NameRec* n = b->next;
            delete b;
            b = n;
        }
    }
}

} // namespace

void sy_init(FeRun& fe) {
    free_buckets();
    int mac = fe.opt.mac > 0 ? fe.opt.mac : 1;
    int sym = fe.opt.sym > 0 ? fe.opt.sym : 1;
    g_name_free = static_cast<std::size_t>((mac + sym) * 1024 + 0x239);
    g_macros.assign(static_cast<std::size_t>(mac * 1024), SymEntry{});
    g_macro_free.clear();
    for (std::size_t i = g_macros.size(); i-- > 0;) g_macro_free.push_back(&g_macros[i]);
    g_reserved.clear();
    g_reserved.reserve(64);
    g_locals.assign(static_cast<std::size_t>(sym * 512), SymEntry{});
    g_globals.assign(static_cast<std::size_t>(sym * 512 - 1), SymEntry{});
    g_labels.assign(kLabelPool, SymEntry{});
    g_local_top = g_global_top = g_label_top = 0;
    g_symbol_count = 0;
    g_secondary = sym * 1024;
}

int sy_hash(const char* name, int length) {
    std::int32_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += (i + 1) * static_cast<std::int8_t>(static_cast<unsigned char>(name[i]));
    return static_cast<int>(static_cast<std::uint32_t>(sum) & 0x3FF);
}

[[noreturn]] void sy_fatal(FeRun& fe, int number) {
    report_msg(fe, entry_current_file(fe), src_current_line(fe), number, nullptr);
    fe_stop(4);
}

int sy_new_number(FeRun& fe) {
    int sym = fe.opt.sym > 0 ? fe.opt.sym : 1;
    if (g_symbol_count + 1 > sym * 1024 || g_symbol_count + 1 > 0xFFFF) sy_fatal(fe, 3015);
    return ++g_symbol_count;
}

int sy_new_secondary_number(FeRun& fe) {
    if (g_secondary + 1 > 0xFFFF) sy_fatal(fe, 3033);
    return ++g_secondary;
}

int sy_symbol_count() { return g_symbol_count; }

SymEntry* sy_enter(FeRun& fe, int hash, int kind, const char* name, int length, int class_code) {
    if (kind < 1 || kind > 5) {
        report_msg(fe, entry_current_file(fe), src_current_line(fe), 4350, nullptr);
        fe_stop(5);
    }
    NameRec* rec = find_record(hash, name, length);
    if (!rec) {
        if (g_name_free == 0) sy_fatal(fe, 3021);
        --g_name_free;
        rec = new NameRec;
        rec->text.assign(name, static_cast<std::size_t>(length));
        rec->bucket = hash;
        rec->next = g_buckets[hash];
        g_buckets[hash] = rec;
    }
    SymEntry* e = nullptr;
    switch (kind) {
    case kMacro:
        if (g_macro_free.empty()) sy_fatal(fe, 3005);
        e = g_macro_free.back();
        g_macro_free.pop_back();
        break;
    case kReserved:
        g_reserved.emplace_back();
        e = &g_reserved.back();
        break;
    case kLocal:
        if (g_local_top >= g_locals.size()) sy_fatal(fe, 3004);
        e = &g_locals[g_local_top++];
        break;
    case kGlobal:
        if (g_global_top >= g_globals.size()) sy_fatal(fe, 3003);
        e = &g_globals[g_global_top++];
        break;
    case kLabel:
        if (g_label_top >= g_labels.size()) sy_fatal(fe, 3018);
        e = &g_labels[g_label_top++];
        break;
    }
    *e = SymEntry{};
    e->vtidcode = static_cast<std::uint8_t>(kind);
    e->name = rec;
    e->in_use = true;
    if (kind == kLocal || kind == kGlobal) {
        e->vtnamec = static_cast<std::uint8_t>(class_code);
        if (class_code == 1 || class_code == 2) e->vrsymtno = static_cast<std::uint16_t>(sy_new_number(fe));
        else if (class_code >= 3 && class_code <= 5)
            e->vrsymtno = static_cast<std::uint16_t>(sy_new_secondary_number(fe));
        e->vtdoutf |= 1;
    } else if (kind == kLabel) {
        e->vrsymtno = static_cast<std::uint16_t>(sy_new_number(fe));
    }
    // Insert before the first entry of this kind or a higher one.
    SymEntry* prev = nullptr;
    SymEntry* cur = rec->chain;
    while (cur && cur->vtidcode < kind) {
        prev = cur;
        cur = cur->next;
    }
    e->prev = prev;
    e->next = cur;
    if (cur) cur->prev = e;
    if (prev) prev->next = e;
    else {
        if (rec->chain) rec->chain->vtidflg = 0;
        rec->chain = e;
    }
    e->vtidflg = rec->chain == e ? 1 : 0;
    return e;
}

SymEntry* sy_lookup(int hash, int mask, const char* name, int length, int mode) {
    NameRec* rec = find_record(hash, name, length);
    if (!rec) return nullptr;
    for (SymEntry* e = rec->chain; e; e = e->next) {
        switch (e->vtidcode) {
        case kMacro:
            if (mask & 1) return e;
            break;
        case kReserved:
            if (mask & 2) return e;
            break;
        case kLabel:
            if (mask & 32) return e;
            break;
        case kLocal:
        case kGlobal: {
            bool admitted = (e->vtidcode == kLocal && (mask & 4)) || (e->vtidcode == kGlobal && (mask & 8)) ||
                            ((mask & 16) && e->vtnamec == 3);
            if (!admitted) break;
            bool hidden = (e->vrflag2 & 0x02) &&
                          ((e->vrmode < 3 && (e->vtnamec == 1 || e->vtnamec == 2)) || e->vtnamec == 3);
            if (hidden) {
                if (mode == 1 || mode == 2) return e;
                break;
            }
            if (mode == 2) {
                if (e->vtnamec >= 3 && e->vtnamec <= 5) break;
                if (e->vrmode < 3) return e;
                break;
            }
            return e;
        }
        default:
            break;
        }
    }
    return nullptr;
}

NameRec* sy_find_name(const std::string& name) {
    int len = static_cast<int>(name.size());
    return find_record(sy_hash(name.data(), len), name.data(), len);
}

std::vector<SymEntry*> sy_globals() {
    std::vector<SymEntry*> v;
    for (std::size_t i = 0; i < g_global_top; ++i) v.push_back(&g_globals[i]);
    return v;
}
std::size_t sy_local_top() { return g_local_top; }
SymEntry* sy_local_at(std::size_t i) { return &g_locals[i]; }
void sy_local_reset(std::size_t mark) { g_local_top = mark; }
std::size_t sy_label_top() { return g_label_top; }
SymEntry* sy_label_at(std::size_t i) { return &g_labels[i]; }
void sy_label_reset(std::size_t mark) { g_label_top = mark; }
void sy_unlink(SymEntry* e) {
    if (e->name) unlink_entry(e);
}

void sy_release_macro(SymEntry* e) {
    unlink_entry(e);
    e->in_use = false;
    e->body.clear();
    e->params.clear();
    g_macro_free.push_back(e);
}

// Program-start state (see state_reset.h).
void fe_reset_name_hash() {
    free_buckets();
    g_name_free = 0;
    // The entries go (with every text they hold); the pools' own blocks stay
    // for the next run's sy_init, which fills them anew: taking fresh blocks
    // of this size for every run is most of a short run's time.
    g_macros.clear();
    g_macro_free.clear();
    g_reserved.clear();
    g_locals.clear();
    g_local_top = 0;
    g_globals.clear();
    g_global_top = 0;
    g_labels.clear();
    g_label_top = 0;
    g_symbol_count = 0;
    g_secondary = 0;
}

} // namespace front
