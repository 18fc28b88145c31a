// The preprocessor's memory pool: fixed size classes, one free list per
// class, zeroed blocks. Blocks are recycled within the run and released by
// the process exit.
#include "assembler/preproc/preproc.h"

#include <cstdlib>
#include <cstring>

namespace {

struct PoolClass {
    void* free_head;
    std::size_t size;
    std::size_t free_count;
};

// Nominal sizes of the record types; a record larger than its class raises
// the class before its first block is made.
PoolClass g_classes[PP_CLASS_COUNT] = {
    {nullptr, 20, 0},  {nullptr, 20, 0},  {nullptr, 28, 0}, {nullptr, 48, 0},
    {nullptr, 40, 0},  {nullptr, 28, 0},  {nullptr, 262, 0}, {nullptr, 12, 0},
    {nullptr, 32, 0},  {nullptr, 260, 0}, {nullptr, 56, 0}, {nullptr, 44, 0},
    {nullptr, 44, 0},  {nullptr, 516, 0}, {nullptr, 24, 0}, {nullptr, 28, 0},
    {nullptr, 356, 0}, {nullptr, 8, 0},   {nullptr, 28, 0}, {nullptr, 20, 0},
    {nullptr, 8, 0},
};

std::size_t round4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

} // namespace

std::size_t pp_class_size(int cls)
{
    if (cls < 0 || cls >= PP_CLASS_COUNT) return 0;
    return round4(g_classes[cls].size);
}

void* pp_alloc(int cls, std::size_t record_size)
{
    if (cls < 0 || cls >= PP_CLASS_COUNT) {
        if (g_pp_hooks.fatal) g_pp_hooks.fatal(906);
        std::abort();
    }
    PoolClass& c = g_classes[cls];
    // Every block of a class has the same size, so a larger record may only
    // raise the size while no block of the class exists on a free list.
    if (record_size > c.size && c.free_head == nullptr) c.size = record_size;
    std::size_t size = round4(c.size);
    void* block;
    if (c.free_head) {
        block = c.free_head;
        std::memcpy(&c.free_head, block, sizeof(void*));
        --c.free_count;
    } else {
        block = std::malloc(size < sizeof(void*) ? sizeof(void*) : size);
        if (!block) {
            if (g_pp_hooks.fatal) g_pp_hooks.fatal(906);
            std::abort();
        }
    }
    std::memset(block, 0, size);
    return block;
}

void pp_free(int cls, void*& block)
{
    if (!block || cls < 0 || cls >= PP_CLASS_COUNT) return;
    PoolClass& c = g_classes[cls];
    std::memcpy(block, &c.free_head, sizeof(void*));
    c.free_head = block;
    ++c.free_count;
    block = nullptr;
}

std::size_t pp_free_count(int cls)
{
    if (cls < 0 || cls >= PP_CLASS_COUNT) return 0;
    return g_classes[cls].free_count;
}

char* pp_copy_string(char* dst, const char* src)
{
    while (*src) *dst++ = *src++;
    return dst;
}

std::uint8_t* pp_copy8(std::uint8_t* dst, const std::uint8_t* src)
{
    std::memcpy(dst, src, 8);
    return dst + 8;
}
