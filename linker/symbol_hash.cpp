// The symbol hash: every name entered through lk_lookup_symbol is found
// again through a table of chain heads that doubles whenever it holds as
// many names as heads, so that chains stay short however many modules a
// link reads. The chains run through the symbols' own next_hash links.
#include "linker/run.h"
#include "linker/linker.h"
#include "host/name_hash.h"

#include <vector>

namespace {

constexpr std::size_t kFirstSize = 1024;

std::size_t bucket_of(LkRun& lk, std::uint32_t h) {
    return static_cast<std::size_t>(h) & (lk.hash.heads.size() - 1);
}

// Twice the heads; every chained symbol moves to its new chain.
void grow(LkRun& lk) {
    std::vector<std::int32_t> old(lk.hash.heads.size() * 2, -1);
    old.swap(lk.hash.heads);
    for (std::int32_t first : old) {
        for (std::int32_t s = first; s >= 0;) {
            std::int32_t next = lk.symbols[s].next_hash;
            std::int32_t& head = lk.hash.heads[bucket_of(lk, lk_hash_name(lk_name(lk, lk.symbols[s].name)))];
            lk.symbols[s].next_hash = head;
            head = s;
            s = next;
        }
    }
}

} // namespace

std::uint32_t lk_hash_name(std::string_view name) { return host::hash_text(name); }

void lk_hash_reset(LkRun& lk) {
    lk.hash.heads.assign(kFirstSize, -1);
    lk.hash.names = 0;
}

std::int32_t lk_hashed_symbol(LkRun& lk, std::string_view name) {
    if (lk.hash.heads.empty()) return -1;
    for (std::int32_t s = lk.hash.heads[bucket_of(lk, lk_hash_name(name))]; s >= 0; s = lk.symbols[s].next_hash) {
        if (lk_name(lk, lk.symbols[s].name) == name) return s;
    }
    return -1;
}

void lk_hash_enter(LkRun& lk, std::int32_t symbol) {
    if (lk.hash.heads.empty()) lk_hash_reset(lk);
    if (static_cast<std::size_t>(lk.hash.names) >= lk.hash.heads.size()) grow(lk);
    std::int32_t& head = lk.hash.heads[bucket_of(lk, lk_hash_name(lk_name(lk, lk.symbols[symbol].name)))];
    lk.symbols[symbol].next_hash = head;
    head = symbol;
    ++lk.hash.names;
}
