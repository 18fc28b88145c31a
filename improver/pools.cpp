// The two object pools: operand records (12 bytes) and chunks (376 bytes)
// in pages of 1024 object bytes. A page hands out objects from its start,
// then from its free list, and is released as soon as every object it has
// handed out has come back. A page budget (QZPEEP_PAGES) makes memory pressure testable.
#include "improver/improver.h"

#include <cstring>
#include <new>

namespace improver {

namespace {

pi_pool* pool_of(pi_state& s, int size) {
    if (size == pi_operand_size) return &s.operands;
    if (size == pi_chunk_size) return &s.chunks;
    pi_error(s, 4666);
    return nullptr;
}

void* object_at(const pi_pool& p, pi_page& page, int i) {
    return page.objects.get() + static_cast<std::size_t>(i) * p.host_size;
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

void* take(pi_state& s, int size) {
    for (;;) {
        void* p = pi_pool_alloc(s, size);
        if (p) {
            std::memset(p, 0, pool_of(s, size)->host_size);
            return p;
        }
        if (!flush_oldest(s)) pi_error(s, 3021);
    }
}

}  // namespace

void pi_pool_init(pi_pool& p, int model_size, std::size_t host_size, int budget) {
    p.model_size = model_size;
    p.per_page = pi_page_bytes / model_size;
    p.host_size = host_size;
    p.pages.clear();
    p.open.clear();
    p.by_address.clear();
    p.made = 0;
    p.budget = budget;
}

void* pi_pool_alloc(pi_state& s, int size) {
    pi_pool& p = *pool_of(s, size);
    if (!p.open.empty()) {
        const std::uint64_t key = *p.open.begin();
        pi_page& page = *p.pages.at(key);
        void* object = nullptr;
        if (page.bump < p.per_page) {
            object = object_at(p, page, page.bump++);
        } else {
            int i = page.free_list.back();
            page.free_list.pop_back();
            page.released[static_cast<std::size_t>(i)] = false;
            object = object_at(p, page, i);
        }
        if (page.bump == p.per_page && page.free_list.empty()) p.open.erase(key);
        return object;
    }
    if (p.budget > 0 && static_cast<int>(p.pages.size()) >= p.budget) return nullptr;
    auto page = std::make_unique<pi_page>();
    page->objects.reset(new (std::nothrow) unsigned char[p.host_size * static_cast<std::size_t>(p.per_page)]);
    if (!page->objects) return nullptr;
    page->released.assign(static_cast<std::size_t>(p.per_page), false);
    page->bump = 1;
    void* first = object_at(p, *page, 0);
    const std::uint64_t key = ++p.made;
    p.by_address[page->objects.get()] = key;
    if (page->bump < p.per_page) p.open.insert(key);
    p.pages.emplace(key, std::move(page));
    return first;
}

int pi_pool_release(pi_state& s, void* object, int size) {
    if (size != pi_operand_size && size != pi_chunk_size) return 4666;
    pi_pool& p = *pool_of(s, size);
    auto* at = static_cast<unsigned char*>(object);
    // The page whose objects begin last at or before the address.
    auto found = p.by_address.upper_bound(at);
    if (found == p.by_address.begin()) return 4665;
    --found;
    const std::uint64_t key = found->second;
    pi_page& page = *p.pages.at(key);
    unsigned char* base = page.objects.get();
    std::size_t span = p.host_size * static_cast<std::size_t>(p.per_page);
    if (at >= base + span) return 4665;
    std::size_t offset = static_cast<std::size_t>(at - base);
    int i = static_cast<int>(offset / p.host_size);
    if (offset % p.host_size != 0 || i >= page.bump || page.released[static_cast<std::size_t>(i)]) return 4666;
    page.released[static_cast<std::size_t>(i)] = true;
    page.free_list.push_back(i);
    if (static_cast<int>(page.free_list.size()) == page.bump) {
        // Every object the page has handed out is back: the page goes.
        p.open.erase(key);
        p.by_address.erase(found);
        p.pages.erase(key);
    } else {
        p.open.insert(key);
    }
    return 0;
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
    return size == pi_operand_size ? s.operands.pages.size() : s.chunks.pages.size();
}

ea_rec* pi_new_operand(pi_state& s) { return new (take(s, pi_operand_size)) ea_rec(); }

pi_chunk* pi_new_chunk(pi_state& s) { return new (take(s, pi_chunk_size)) pi_chunk(); }

}  // namespace improver
