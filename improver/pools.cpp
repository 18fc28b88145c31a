// The two object pools: operand records (12 bytes) and chunks (376 bytes)
// in pages of 1024 object bytes. A page hands out objects from its start,
// then from its free list, and is released as soon as every object it has
// handed out has come back. A page budget (QZPEEP_PAGES) makes memory pressure testable.
#include "improver/improver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace improver {

namespace {

pi_pool* pool_of(pi_state& s, int size) {
    if (size == pi_operand_size) return &s.operands;
    if (size == pi_chunk_size) return &s.chunks;
    pi_error(s, 4666);
    return nullptr;
}

void* object_at(const pi_pool& p, const pi_page& page, int i) {
    return page.objects.get() + static_cast<std::size_t>(i) * p.host_size;
}

// The open heap: the slot of the newest page with an object to give on top.
bool above(const pi_pool& p, int a, int b) {
    return p.slots[static_cast<std::size_t>(a)].key > p.slots[static_cast<std::size_t>(b)].key;
}

void heap_place(pi_pool& p, std::size_t at, int slot) {
    p.open[at] = slot;
    p.slots[static_cast<std::size_t>(slot)].heap_at = static_cast<int>(at);
}

void heap_sift(pi_pool& p, std::size_t at) {
    const int slot = p.open[at];
    while (at > 0) {
        std::size_t up = (at - 1) / 2;
        if (!above(p, slot, p.open[up])) break;
        heap_place(p, at, p.open[up]);
        at = up;
    }
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= p.open.size()) break;
        if (child + 1 < p.open.size() && above(p, p.open[child + 1], p.open[child])) ++child;
        if (!above(p, p.open[child], slot)) break;
        heap_place(p, at, p.open[child]);
        at = child;
    }
    heap_place(p, at, slot);
}

void heap_insert(pi_pool& p, int slot) {
    p.open.push_back(slot);
    heap_sift(p, p.open.size() - 1);
}

void heap_remove(pi_pool& p, int slot) {
    pi_page& page = p.slots[static_cast<std::size_t>(slot)];
    const std::size_t at = static_cast<std::size_t>(page.heap_at);
    page.heap_at = -1;
    const int last = p.open.back();
    p.open.pop_back();
    if (last == slot) return;
    p.open[at] = last;
    heap_sift(p, at);
}

// The block number of an address: its bits above a block's size.
std::uintptr_t block_of(const pi_pool& p, const void* at) {
    return reinterpret_cast<std::uintptr_t>(at) >> p.block_shift;
}

std::size_t block_hash(const pi_pool& p, std::uintptr_t block) {
    return static_cast<std::size_t>((std::uint64_t{block} * 0x9E3779B97F4A7C15u) >> 32) & (p.by_block.size() - 1);
}

void enter_block(pi_pool& p, int slot) {
    std::size_t i = block_hash(p, block_of(p, p.slots[static_cast<std::size_t>(slot)].objects.get()));
    while (p.by_block[i] != 0) i = (i + 1) & (p.by_block.size() - 1);
    p.by_block[i] = slot + 1;
}

// The slot whose block holds the address, or -1, through the hash table.
[[gnu::noinline]] int slot_by_hash(pi_pool& p, std::uintptr_t block) {
    if (p.by_block.empty()) return -1;
    for (std::size_t i = block_hash(p, block);; i = (i + 1) & (p.by_block.size() - 1)) {
        const int entry = p.by_block[i];
        if (entry == 0) return -1;
        if (block_of(p, p.slots[static_cast<std::size_t>(entry - 1)].objects.get()) == block) {
            p.last_block = block;
            p.last_slot = entry - 1;
            return entry - 1;
        }
    }
}

// The slot whose block holds the address, or -1.
inline int slot_at(pi_pool& p, const void* at) {
    const std::uintptr_t block = block_of(p, at);
    if (block == p.last_block && p.last_slot >= 0) return p.last_slot;
    return slot_by_hash(p, block);
}

// A slot for a new page: an idle one, else a new one with its memory; -1
// when the memory cannot be had.
int new_slot(pi_pool& p) {
    if (!p.idle.empty()) {
        int slot = p.idle.back();
        p.idle.pop_back();
        return slot;
    }
    const std::size_t bytes = std::size_t{1} << p.block_shift;
    std::unique_ptr<unsigned char, pi_block_free> block(static_cast<unsigned char*>(std::aligned_alloc(bytes, bytes)));
    if (!block) return -1;
    const int slot = static_cast<int>(p.slots.size());
    p.slots.emplace_back();
    p.slots.back().objects = std::move(block);
    if (2 * p.slots.size() > p.by_block.size()) {
        // At most half full: the table doubles and takes every slot anew.
        p.by_block.assign(std::max<std::size_t>(16, 2 * p.by_block.size()), 0);
        for (int i = 0; i < static_cast<int>(p.slots.size()); ++i) enter_block(p, i);
    } else {
        enter_block(p, slot);
    }
    return slot;
}

// An object of a new page; null at the page budget or when no memory can
// be had.
[[gnu::noinline]] void* alloc_new_page(pi_pool& p) {
    if (p.budget > 0 && p.live >= static_cast<std::size_t>(p.budget)) return nullptr;
    const int slot = new_slot(p);
    if (slot < 0) return nullptr;
    pi_page& page = p.slots[static_cast<std::size_t>(slot)];
    page.key = ++p.made;
    page.bump = 1;
    page.free_count = 0;
    std::fill(page.released, page.released + p.per_page, false);
    ++p.live;
    if (page.bump < p.per_page) heap_insert(p, slot);
    return object_at(p, page, 0);
}

// An object of the newest page that has one, else of a new page.
inline void* alloc_in(pi_pool& p) {
    if (p.open.empty()) return alloc_new_page(p);
    const int slot = p.open.front();
    pi_page& page = p.slots[static_cast<std::size_t>(slot)];
    void* object = nullptr;
    if (page.bump < p.per_page) {
        object = object_at(p, page, page.bump++);
    } else {
        int i = page.free_list[--page.free_count];
        page.released[i] = false;
        object = object_at(p, page, i);
    }
    if (page.bump == p.per_page && page.free_count == 0) heap_remove(p, slot);
    return object;
}

// A page whose object has just come back: it goes when every object it
// handed out is back, else it can give one again.
[[gnu::noinline]] void page_regains(pi_pool& p, int slot) {
    pi_page& page = p.slots[static_cast<std::size_t>(slot)];
    if (page.free_count == page.bump) {
        // The page goes, its slot waits for the next page.
        if (page.heap_at >= 0) heap_remove(p, slot);
        page.key = 0;
        --p.live;
        p.idle.push_back(slot);
    } else {
        heap_insert(p, slot);
    }
}

// Gives an object back to its page: 0, 4665 (in no page) or 4666 (not an
// object's start, or released twice).
inline int release_in(pi_pool& p, void* object) {
    const int slot = slot_at(p, object);
    if (slot < 0) return 4665;
    pi_page& page = p.slots[static_cast<std::size_t>(slot)];
    const std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(object) - page.objects.get());
    if (page.key == 0 || offset >= p.host_size * static_cast<std::size_t>(p.per_page)) return 4665;
    int i = static_cast<int>(offset / p.host_size);
    if (offset % p.host_size != 0 || i >= page.bump || page.released[i]) return 4666;
    page.released[i] = true;
    page.free_list[page.free_count++] = static_cast<std::uint8_t>(i);
    if (page.free_count == page.bump || page.heap_at < 0) page_regains(p, slot);
    return 0;
}

// Writes the oldest block of the window, to make room.
bool flush_oldest(pi_state& s) {
    pi_chunk* b = s.win_first;
    if (!b) return false;
    s.win_first = b->next_block;
    if (!s.win_first) s.win_last = nullptr;
    if (s.win_tail == b) s.win_tail = nullptr;
    b->next_block = nullptr;
    pi_write_blocks(s, b);
    return true;
}

// Memory for an object; the caller constructs it, every field set.
void* take(pi_state& s, int size) {
    pi_pool& pool = *pool_of(s, size);
    for (;;) {
        void* p = alloc_in(pool);
        if (p) return p;
        if (!flush_oldest(s)) pi_error(s, 3021);
    }
}

}  // namespace

void pi_block_free::operator()(unsigned char* p) const { std::free(p); }

void pi_pool_init(pi_pool& p, int model_size, std::size_t host_size, int budget) {
    p.model_size = model_size;
    p.per_page = pi_page_bytes / model_size;
    p.host_size = host_size;
    p.block_shift = 0;
    while ((std::size_t{1} << p.block_shift) < host_size * static_cast<std::size_t>(p.per_page)) ++p.block_shift;
    p.slots.clear();
    p.idle.clear();
    p.open.clear();
    p.by_block.clear();
    p.last_block = 0;
    p.last_slot = -1;
    p.live = 0;
    p.made = 0;
    p.budget = budget;
}

void* pi_pool_alloc(pi_state& s, int size) { return alloc_in(*pool_of(s, size)); }

int pi_pool_release(pi_state& s, void* object, int size) {
    if (size != pi_operand_size && size != pi_chunk_size) return 4666;
    return release_in(*pool_of(s, size), object);
}

int pi_release_block(pi_state& s, pi_chunk* chunk) {
    bool refused = false;
    for (pcode_rec& r : pi_slots_of(chunk)) {
        if (r.op1) refused = release_in(s.operands, r.op1) != 0 || refused;
        if (r.op2) refused = release_in(s.operands, r.op2) != 0 || refused;
        r = pcode_rec();
    }
    refused = release_in(s.chunks, chunk) != 0 || refused;
    return refused ? 4667 : 0;
}

void pi_pool_free(pi_state& s, void* object, int size) {
    int refused = pi_pool_release(s, object, size);
    if (refused) pi_error(s, refused);
}

bool pi_pool_check(pi_state& s, int n, int size) {
    std::vector<void*> taken;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        void* p = pi_pool_alloc(s, size);
        if (p)
            taken.push_back(p);
        else
            ok = false;
    }
    for (void* p : taken) pi_pool_free(s, p, size);
    return ok;
}

std::size_t pi_pool_pages(const pi_state& s, int size) {
    return size == pi_operand_size ? s.operands.live : s.chunks.live;
}

ea_rec* pi_new_operand(pi_state& s, const ea_rec& from) {
    void* p = alloc_in(s.operands);
    if (!p) p = take(s, pi_operand_size);
    return new (p) ea_rec(from);
}

pi_chunk* pi_new_chunk(pi_state& s) {
    void* p = alloc_in(s.chunks);
    if (!p) p = take(s, pi_chunk_size);
    return new (p) pi_chunk();
}

}  // namespace improver
