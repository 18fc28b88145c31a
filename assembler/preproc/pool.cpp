// The preprocessor's memory pool: fixed size classes, one free list per
// class, zeroed blocks. Blocks are recycled within the run and freed with
// the record that holds the pool.
#include "assembler/preproc/preproc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Nominal sizes of the record types; a record larger than its class raises
// the class before its first block is made.
constexpr std::size_t kNominalSize[PP_CLASS_COUNT] = {
    20, 20, 28, 48, 40, 28, 262, 12, 32, 260, 56, 44, 44, 516, 24, 28, 356, 8, 28, 20, 8,
};

std::size_t round4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

} // namespace

PpPool::PpPool()
{
    for (int i = 0; i < PP_CLASS_COUNT; ++i) classes[i] = Class{nullptr, kNominalSize[i], 0};
}

PpPool::~PpPool()
{
    for (Class& c : classes) {
        while (c.free_head) {
            void* block = c.free_head;
            std::memcpy(&c.free_head, block, sizeof(void*));
            std::free(block);
        }
    }
}

std::size_t pp_class_size(const PpFrameState& fs, int cls)
{
    if (cls < 0 || cls >= PP_CLASS_COUNT) return 0;
    return round4(fs.pool.classes[cls].size);
}

void* pp_alloc(PpFrameState& fs, int cls, std::size_t record_size)
{
    if (cls < 0 || cls >= PP_CLASS_COUNT) {
        if (fs.hooks.fatal) fs.hooks.fatal(906);
        std::abort();
    }
    PpPool::Class& c = fs.pool.classes[cls];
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
            if (fs.hooks.fatal) fs.hooks.fatal(906);
            std::abort();
        }
    }
    std::memset(block, 0, size);
    return block;
}

void pp_free(PpFrameState& fs, int cls, void*& block)
{
    if (!block || cls < 0 || cls >= PP_CLASS_COUNT) return;
    PpPool::Class& c = fs.pool.classes[cls];
    std::memcpy(block, &c.free_head, sizeof(void*));
    c.free_head = block;
    ++c.free_count;
    block = nullptr;
}

std::size_t pp_free_count(const PpFrameState& fs, int cls)
{
    if (cls < 0 || cls >= PP_CLASS_COUNT) return 0;
    return fs.pool.classes[cls].free_count;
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
