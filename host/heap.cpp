// The heap's settings for programs that build large tables.
#include "host.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

void keep_heap_memory() {
#if defined(__GLIBC__)
    // Blocks up to 64 MB from the heap rather than a mapping of their own;
    // the top of the heap is given back only above 256 MB and grows 16 MB
    // at a time, so a block freed as its table doubles is used again.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace host
