// The table arena and the name pool of the linkage editor.
#include "linker/linker.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every table, so that a new link can empty them all.
std::vector<LkTableBase*>& registry() {
    static std::vector<LkTableBase*> tables;
    return tables;
}

std::size_t initial_limit() {
    const char* v = std::getenv("QZLINK_ARENA_LIMIT");
    if (!v || !*v) return 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    return (end && *end == '\0') ? static_cast<std::size_t>(n) : 0;
}

} // namespace

std::size_t lk_arena_limit = initial_limit();
std::size_t lk_arena_used = 0;

LkTableBase::LkTableBase(int id, std::int32_t step) : id_(id), step_(step) {
    registry().push_back(this);
}

void LkTableBase::charge(std::size_t entries, std::size_t entry_size) {
    std::size_t bytes = entries * entry_size;
    if (lk_arena_limit != 0 && lk_arena_used + bytes > lk_arena_limit) {
        lk_fatal(310);
    }
    lk_arena_used += bytes;
    charged_ += bytes;
}

void LkTableBase::out_of_memory() { lk_fatal(310); }

std::int32_t LkTableBase::release_count(std::int32_t n) {
    if (count_ - n < 0) lk_fatal(311, "101");
    std::int32_t before = count_;
    count_ -= n;
    return before;
}

void lk_reset_tables() {
    for (LkTableBase* t : registry()) t->reset();
    lk_arena_used = 0;
}

// ------------------------------------------------------------------ name pool

std::int32_t LkPool::alloc(std::int32_t n) {
    if (n <= 0) {
        std::int32_t before = count_;
        release_count(-n);
        bytes_.resize(static_cast<std::size_t>(count_));
        return before;
    }
    std::size_t want = static_cast<std::size_t>(count_) + static_cast<std::size_t>(n);
    if (want > cap_) {
        std::size_t s = static_cast<std::size_t>(step_);
        std::size_t grown = cap_ + ((want - cap_ + s - 1) / s) * s;
        charge(grown - cap_, 1);
        if (!lk_grow_storage(bytes_, grown)) out_of_memory();
        cap_ = grown;
    }
    std::int32_t first = count_;
    bytes_.resize(want, '\0');
    count_ = static_cast<std::int32_t>(want);
    return first;
}

void LkPool::reset() {
    std::vector<char>().swap(bytes_);
    count_ = 0;
    cap_ = 0;
    charged_ = 0;
}

LkPool lk_pool;

std::int32_t lk_pool_text(std::string_view text) {
    std::int32_t off = lk_pool.alloc(static_cast<std::int32_t>(text.size() + 1));
    if (!text.empty()) std::memcpy(lk_pool.at(off), text.data(), text.size());
    lk_pool.at(off)[text.size()] = '\0';
    return off;
}

std::int32_t lk_pool_counted(std::string_view name) {
    if (name.size() > 251) name = name.substr(0, 251);
    std::int32_t off = lk_pool.alloc(static_cast<std::int32_t>(name.size() + 2));
    char* p = lk_pool.at(off);
    p[0] = static_cast<char>(static_cast<unsigned char>(name.size()));
    if (!name.empty()) std::memcpy(p + 1, name.data(), name.size());
    p[name.size() + 1] = '\0';
    return off;
}

const char* lk_text(std::int32_t off) {
    if (off < 0) return "";
    return lk_pool.at(off);
}

std::string_view lk_name(std::int32_t off) {
    if (off < 0) return {};
    const char* p = lk_pool.at(off);
    return std::string_view(p + 1, static_cast<unsigned char>(p[0]));
}

bool lk_counted_equal_pool(std::string_view name, std::int32_t off) {
    return off >= 0 && lk_name(off) == name;
}

// ------------------------------------------------------------------ tables

LkTable<LkLine> lk_lines(LK_T_LINES, 20);
LkTable<LkInputFile> lk_inputs(LK_T_INPUTS, 20);
LkTable<LkLibraryName> lk_library_names(LK_T_LIBRARY_NAMES, 10);
LkTable<LkRequest> lk_requests(LK_T_REQUESTS, 10);
LkTable<LkExchange> lk_exchanges(LK_T_EXCHANGES, 10);
LkTable<LkExchangeModule> lk_exchange_modules(LK_T_EXCHANGE_MODULES, 20);
LkTable<LkDefine> lk_defines(LK_T_DEFINES, 10);
LkTable<LkStart> lk_starts(LK_T_STARTS, 10);
LkTable<LkStartSection> lk_start_sections(LK_T_START_SECTIONS, 20);
LkTable<LkMemoryArea> lk_memory_areas(LK_T_MEMORY_AREAS, 20);
LkTable<LkRomPair> lk_roms(LK_T_ROMS, 10);
LkTable<LkUnit> lk_units(LK_T_UNITS, 8);
LkTable<LkPiece> lk_pieces(LK_T_PIECES, 16);
LkTable<LkLibrary> lk_libraries(LK_T_LIBRARIES, 10);
LkTable<LkLibraryModule> lk_library_modules(LK_T_LIBRARY_MODULES, 30);
LkTable<LkLibrarySymbol> lk_library_symbols(LK_T_LIBRARY_SYMBOLS, 293);
LkTable<LkSearchEntry> lk_search_list(LK_T_SEARCH_LIST, 293);
LkTable<LkReference> lk_references(LK_T_REFERENCES, 293);
LkTable<LkModuleOrder> lk_module_order(LK_T_MODULE_ORDER, 30);
LkTable<LkCommandLine> lk_command_line(LK_T_COMMAND_LINE, 5);
LkTable<LkSymbol> lk_symbols(LK_T_SYMBOLS, 512);
LkTable<LkDefinition> lk_definitions(LK_T_DEFINITIONS, 512);
LkTable<LkExport> lk_exports(LK_T_EXPORTS, 293);
LkTable<LkRequestMatch> lk_request_matches(LK_T_REQUEST_MATCHES, 10);
LkTable<LkDirectory> lk_directories(LK_T_DIRECTORIES, 10);
