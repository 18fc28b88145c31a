// The name hash: 1024 buckets of name records, each with the chain of
// entries (macro, reserved word, local, global, label) that carry the name.
// Entries come from pools sized from the control block.
#include "front/front.h"
#include "front/state_reset.h"
#include "front/run.h"

#include <cstring>

namespace front {

namespace {

// Maps names to symbol entries in two levels: a hash bucket lists name records, and a record
// chains the entries that share its text. sy_init must run first, once the option sizes are set,
// because it empties the buckets and sizes the pools from them. Callers then hash a name with
// sy_hash and pass the result to sy_enter or sy_lookup. Unlinking the last entry of a record frees
// the record too. When pool entries, records or numbers run out, an error is reported and the pass
// stops, so sy_enter does not return null.
constexpr int kBuckets = kNameBuckets;
constexpr int kLabelPool = 1024;


int entry_current_file(FeRun& fe) { return src_current_file(fe); }

// The hash indexes the bucket array unchecked, so it must be the sy_hash value of these same
// bytes. With another value the name would be missed, and sy_enter would make a second record for
// it.
NameRec* find_record(FeRun& fe, int hash, const char* name, int length) {
    for (NameRec* r = fe.names.buckets[hash]; r; r = r->next)
        if (static_cast<int>(r->text.size()) == length && std::memcmp(r->text.data(), name, static_cast<std::size_t>(length)) == 0)
            return r;
    return nullptr;
}

void release_record(FeRun& fe, NameRec* rec) {
    NameRec** link = &fe.names.buckets[rec->bucket];
    while (*link && *link != rec) link = &(*link)->next;
    if (*link) *link = rec->next;
    delete rec;
    ++fe.names.name_free;
}

void unlink_entry(FeRun& fe, SymEntry* e) {
    NameRec* rec = e->name;
    if (e->prev) e->prev->next = e->next;
    else if (rec) rec->chain = e->next;
    if (e->next) e->next->prev = e->prev;
    // The flag marks the head of a chain. When the head is taken out, its successor becomes the
    // head and must carry the flag from here on.
    if (rec && rec->chain) rec->chain->vtidflg = 1;
    e->next = e->prev = nullptr;
    // Deletes the record, so the entry's pointer to it is cleared right after. A null name is also
    // how sy_unlink knows an entry is already out.
    if (rec && !rec->chain) release_record(fe, rec);
    e->name = nullptr;
}

// Starts a pool of `size` entries, none made yet.
void start_pool(EntryPool& pool, std::size_t& limit, std::size_t size) {
    pool.clear();
    limit = size;
}

// The pool's entry at `top`, made when it is handed out for the first time,
// and `top` past it; null when the pool is used up.
SymEntry* take_entry(EntryPool& pool, std::size_t& top, std::size_t limit) {
    if (top >= limit) return nullptr;
    if (top == pool.size()) pool.emplace_back();
    return &pool[top++];
}

// Frees every name record of the hash chains.
void free_buckets(FeNames& names) {
    for (NameRec*& b : names.buckets) {
        while (b) {
            NameRec* n = b->next;
            delete b;
            b = n;
        }
    }
}

} // namespace

void sy_init(FeRun& fe) {
    free_buckets(fe.names);
    int mac = fe.opt.mac > 0 ? fe.opt.mac : 1;
    int sym = fe.opt.sym > 0 ? fe.opt.sym : 1;
    // With mac and sym both 1 this gives 2617 name records, 1024 macros, 512 locals and 511
    // globals. Options of zero or less count as 1.
    fe.names.name_free = static_cast<std::size_t>((mac + sym) * 1024 + 0x239);
    start_pool(fe.names.macros, fe.names.macro_limit, static_cast<std::size_t>(mac * 1024));
    fe.names.macro_free.clear();
    fe.names.reserved.clear();
    // Chains hold the addresses of these entries, so growth past the reserved room would move them
    // and leave the chains pointing at freed storage.
    fe.names.reserved.reserve(64);
    start_pool(fe.names.locals, fe.names.local_limit, static_cast<std::size_t>(sym * 512));
    start_pool(fe.names.globals, fe.names.global_limit, static_cast<std::size_t>(sym * 512 - 1));
    start_pool(fe.names.labels, fe.names.label_limit, kLabelPool);
    fe.names.local_top = fe.names.global_top = fe.names.label_top = 0;
    fe.names.symbol_count = 0;
    // Secondary numbers start above the range of ordinary ones, so the two cannot collide: with
    // sym 1, ordinary numbers are 1 to 1024 and secondary ones begin at 1025.
    fe.names.secondary = sym * 1024;
}

// Weights each byte by its position, so that reordered letters usually differ: "ab" gives 97 +
// 2*98 = 293, "ba" gives 98 + 2*97 = 292. Bytes from 0x80 up count as negative; the mask still
// yields an index from 0 to 1023.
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
    // Numbers are stored in 16 bits, so 0xFFFF caps them even where sym would allow more.
    if (fe.names.symbol_count + 1 > sym * 1024 || fe.names.symbol_count + 1 > 0xFFFF) sy_fatal(fe, 3015);
    return ++fe.names.symbol_count;
}

int sy_new_secondary_number(FeRun& fe) {
    if (fe.names.secondary + 1 > 0xFFFF) sy_fatal(fe, 3033);
    return ++fe.names.secondary;
}

int sy_symbol_count(FeRun& fe) { return fe.names.symbol_count; }

SymEntry* sy_enter(FeRun& fe, int hash, int kind, const char* name, int length, int class_code) {
    if (kind < 1 || kind > 5) {
        report_msg(fe, entry_current_file(fe), src_current_line(fe), 4350, nullptr);
        fe_stop(5);
    }
    NameRec* rec = find_record(fe, hash, name, length);
    if (!rec) {
        if (fe.names.name_free == 0) sy_fatal(fe, 3021);
        --fe.names.name_free;
        rec = new NameRec;
        rec->text.assign(name, static_cast<std::size_t>(length));
        rec->bucket = hash;
        rec->next = fe.names.buckets[hash];
        fe.names.buckets[hash] = rec;
    }
    SymEntry* e = nullptr;
    switch (kind) {
    case kMacro:
        // A macro entry given back is taken again before a new one.
        if (!fe.names.macro_free.empty()) {
            e = fe.names.macro_free.back();
            fe.names.macro_free.pop_back();
        } else {
            // Macros have no top counter: the pool's size serves as one, since entries given back
            // go to macro_free and the pool itself does not shrink.
            std::size_t made = fe.names.macros.size();
            e = take_entry(fe.names.macros, made, fe.names.macro_limit);
            if (!e) sy_fatal(fe, 3005);
        }
        break;
    case kReserved:
        fe.names.reserved.emplace_back();
        e = &fe.names.reserved.back();
        break;
    case kLocal:
        e = take_entry(fe.names.locals, fe.names.local_top, fe.names.local_limit);
        if (!e) sy_fatal(fe, 3004);
        break;
    case kGlobal:
        e = take_entry(fe.names.globals, fe.names.global_top, fe.names.global_limit);
        if (!e) sy_fatal(fe, 3003);
        break;
    case kLabel:
        e = take_entry(fe.names.labels, fe.names.label_top, fe.names.label_limit);
        if (!e) sy_fatal(fe, 3018);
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
    // The chain stays sorted by kind, newest first within a kind. A later local therefore stands
    // before an earlier one of the same name and is found first by sy_lookup.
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

// The mask selects what may match: 1 macros, 2 reserved words, 4 locals, 8 globals, 16 locals or
// globals with vtnamec 3, 32 labels. The first acceptable entry in chain order wins; one that is
// turned down leaves the search going on down the chain.
SymEntry* sy_lookup(FeRun& fe, int hash, int mask, const char* name, int length, int mode) {
    NameRec* rec = find_record(fe, hash, name, length);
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
                // Modes 1 and 2 accept a hidden entry; in other modes the search passes over it,
                // so an entry further along can be found instead.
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

NameRec* sy_find_name(FeRun& fe, const std::string& name) {
    int len = static_cast<int>(name.size());
    return find_record(fe, sy_hash(name.data(), len), name.data(), len);
}

std::vector<SymEntry*> sy_globals(FeRun& fe) {
    std::vector<SymEntry*> v;
    for (std::size_t i = 0; i < fe.names.global_top; ++i) v.push_back(&fe.names.globals[i]);
    return v;
}
std::size_t sy_local_top(FeRun& fe) { return fe.names.local_top; }
SymEntry* sy_local_at(FeRun& fe, std::size_t i) { return &fe.names.locals[i]; }
// Just lowers the top; the entries above the mark stay in their chains. They must be unlinked
// first, because sy_enter overwrites them on reuse, links included, which would break those
// chains.
void sy_local_reset(FeRun& fe, std::size_t mark) { fe.names.local_top = mark; }
std::size_t sy_label_top(FeRun& fe) { return fe.names.label_top; }
SymEntry* sy_label_at(FeRun& fe, std::size_t i) { return &fe.names.labels[i]; }
void sy_label_reset(FeRun& fe, std::size_t mark) { fe.names.label_top = mark; }
void sy_unlink(FeRun& fe, SymEntry* e) {
    if (e->name) unlink_entry(fe, e);
}

// Call once per entry: a second call would put it on the free list twice, and two macros would
// then share it.
void sy_release_macro(FeRun& fe, SymEntry* e) {
    unlink_entry(fe, e);
    e->in_use = false;
    e->body.clear();
    e->params.clear();
    fe.names.macro_free.push_back(e);
}

// The name records of the hash chains go with the run's record.
FeNames::~FeNames() { free_buckets(*this); }

} // namespace front
