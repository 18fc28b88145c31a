// The symbol hash: every name entered through lk_lookup_symbol is found
// again through a table of chain heads that doubles whenever it holds as
// many names as heads, so that chains stay short however many modules a
// link reads. The chains run through the symbols' own next_hash links.
#include "linker/linker.h"
#include "host/name_hash.h"

#include <vector>

namespace {

struct SymbolHash {
    std::vector<std::int32_t> heads;   // a power of two of chain heads
    std::int32_t names = 0;            // symbols in the chains
};

SymbolHash g_hash;

constexpr std::size_t kFirstSize = 1024;

std::size_t bucket_of(std::uint32_t h) {
    return static_cast<std::size_t>(h) & (g_hash.heads.size() - 1);
}

// Twice the heads; every chained symbol moves to its new chain.
void grow() {
    std::vector<std::int32_t> old(g_hash.heads.size() * 2, -1);
    old.swap(g_hash.heads);
    for (std::int32_t first : old) {
        for (std::int32_t s = first; s >= 0;) {
            std::int32_t next = lk_symbols[s].next_hash;
            std::int32_t& head = g_hash.heads[bucket_of(lk_hash_name(lk_name(lk_symbols[s].name)))];
            lk_symbols[s].next_hash = head;
            head = s;
            s = next;
        }
    }
}

} // namespace

std::uint32_t lk_hash_name(std::string_view name) { return host::hash_text(name); }

void lk_hash_reset() {
    g_hash.heads.assign(kFirstSize, -1);
    g_hash.names = 0;
}

std::int32_t lk_hashed_symbol(std::string_view name) {
    if (g_hash.heads.empty()) return -1;
    for (std::int32_t s = g_hash.heads[bucket_of(lk_hash_name(name))]; s >= 0; s = lk_symbols[s].next_hash) {
        if (lk_name(lk_symbols[s].name) == name) return s;
    }
    return -1;
}

void lk_hash_enter(std::int32_t symbol) {
    if (g_hash.heads.empty()) lk_hash_reset();
    if (static_cast<std::size_t>(g_hash.names) >= g_hash.heads.size()) grow();
    std::int32_t& head = g_hash.heads[bucket_of(lk_hash_name(lk_name(lk_symbols[symbol].name)))];
    lk_symbols[symbol].next_hash = head;
    head = symbol;
    ++g_hash.names;
}
