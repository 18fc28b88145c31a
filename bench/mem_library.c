/* memcpy, memmove, memset and memcmp, written plainly, for programs linked
 * without a C library: every m68k reference build of the campaign (gcc
 * calls them for structure assignments, aggregate initialisers and
 * comparisons even with -fno-builtin, and -fno-tree-loop-distribute-patterns
 * keeps it from turning the loops below into calls to themselves), and the
 * gcc suite's tests on both sides, where it is joined to suite_library.c.
 * The size is a size_t: gcc's own under -mshort (16 bits) for a csmith
 * program's reference, suite_include/stddef.h's for a suite's test (32
 * bits on the types with 4-byte pointers, as sizeof).
 */
#include <stddef.h>

void *memcpy(void *to, const void *from, size_t n)
{
    unsigned char *t = to;
    const unsigned char *f = from;
    while (n--)
        *t++ = *f++;
    return to;
}

void *memmove(void *to, const void *from, size_t n)
{
    unsigned char *t = to;
    const unsigned char *f = from;
    if (t < f) {
        while (n--)
            *t++ = *f++;
    } else {
        while (n--)
            t[n] = f[n];
    }
    return to;
}

void *memset(void *to, int c, size_t n)
{
    unsigned char *t = to;
    while (n--)
        *t++ = (unsigned char)c;
    return to;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = a, *y = b;
    for (; n--; ++x, ++y)
        if (*x != *y)
            return *x < *y ? -1 : 1;
    return 0;
}
