// The run record, the table arena and the name pool of the linkage editor.
#include "linker/run.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Keeps the memory of a run: table storage and the name pool are charged against an optional byte
// limit, and lk_close_run gives up files still open. The limit comes from QZLINK_ARENA_LIMIT;
// unset, empty or not wholly numeric text means 0, no limit. Tables register with the run when
// constructed, so lk_reset_tables can empty them all. Names are handed around as pool offsets,
// with negative ones standing for no text.
std::size_t initial_limit() {
    const char* v = std::getenv("QZLINK_ARENA_LIMIT");
    if (!v || !*v) return 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    return (end && *end == '\0') ? static_cast<std::size_t>(n) : 0;
}

} // namespace

LkRun::LkRun() : arena_limit(initial_limit()) {}

LkRun::~LkRun() { lk_close_run(*this); }

// Can be called repeatedly, as lk_exit and the destructor both do: closed streams are cleared and
// files are tested before being dropped. stdin is never closed.
void lk_close_run(LkRun& lk) {
    if (lk.input_stream) std::fclose(lk.input_stream);
    lk.input_stream = nullptr;
    if (lk.command_input && lk.command_input != stdin) std::fclose(lk.command_input);
    lk.command_input = stdin;
    if (lk.log_file.is_open()) lk.log_file.abort();
    if (lk.list_file.is_open()) lk.list_file.abort();
    lk_abandon_load_module(lk);
}

LkTableBase::LkTableBase(LkRun& run, int id, std::int32_t step) : run_(run), id_(id), step_(step) {
    run.tables.push_back(this);
}

void LkTableBase::charge(std::size_t entries, std::size_t entry_size) {
    std::size_t bytes = entries * entry_size;
    // With a limit of 1000 and 900 used, a request for 200 is fatal message 310.
    if (run_.arena_limit != 0 && run_.arena_used + bytes > run_.arena_limit) {
        lk_fatal(run_, 310);
    }
    run_.arena_used += bytes;
    charged_ += bytes;
}

void LkTableBase::out_of_memory() { lk_fatal(run_, 310); }

std::int32_t LkTableBase::release_count(std::int32_t n) {
    if (count_ - n < 0) lk_fatal(run_, 311, "101");
    std::int32_t before = count_;
    count_ -= n;
    return before;
}

void lk_reset_tables(LkRun& lk) {
    for (LkTableBase* t : lk.tables) t->reset();
    // LkPool::reset does not lower the run's total, so it is zeroed here.
    lk.arena_used = 0;
}

// ------------------------------------------------------------------ name pool

std::int32_t LkPool::alloc(std::int32_t n) {
    // Zero or a negative count gives bytes back and returns the old end; the capacity stays
    // charged.
    if (n <= 0) {
        std::int32_t before = count_;
        release_count(-n);
        bytes_.resize(static_cast<std::size_t>(count_));
        return before;
    }
    std::size_t want = static_cast<std::size_t>(count_) + static_cast<std::size_t>(n);
    if (want > cap_) {
        std::size_t s = static_cast<std::size_t>(step_);
        // Rounds up to whole steps: capacity 0, step 100 and 250 wanted give 300.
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
    // Swapping with an empty vector frees the storage, which clear() would not.
    std::vector<char>().swap(bytes_);
    count_ = 0;
    cap_ = 0;
    charged_ = 0;
}

std::int32_t lk_pool_text(LkRun& lk, std::string_view text) {
    std::int32_t off = lk.pool.alloc(static_cast<std::int32_t>(text.size() + 1));
    if (!text.empty()) std::memcpy(lk.pool.at(off), text.data(), text.size());
    lk.pool.at(off)[text.size()] = '\0';
    return off;
}

// Stores a length byte, the characters and a terminator: "ABC" takes five bytes. Cutting at 251
// keeps the length within one byte.
std::int32_t lk_pool_counted(LkRun& lk, std::string_view name) {
    if (name.size() > 251) name = name.substr(0, 251);
    std::int32_t off = lk.pool.alloc(static_cast<std::int32_t>(name.size() + 2));
    char* p = lk.pool.at(off);
    p[0] = static_cast<char>(static_cast<unsigned char>(name.size()));
    if (!name.empty()) std::memcpy(p + 1, name.data(), name.size());
    p[name.size() + 1] = '\0';
    return off;
}

const char* lk_text(LkRun& lk, std::int32_t off) {
    if (off < 0) return "";
    return lk.pool.at(off);
}

std::string_view lk_name(LkRun& lk, std::int32_t off) {
    if (off < 0) return {};
    const char* p = lk.pool.at(off);
    // Without the unsigned cast, lengths above 127 could turn negative.
    return std::string_view(p + 1, static_cast<unsigned char>(p[0]));
}

bool lk_counted_equal_pool(LkRun& lk, std::string_view name, std::int32_t off) {
    return off >= 0 && lk_name(lk, off) == name;
}

