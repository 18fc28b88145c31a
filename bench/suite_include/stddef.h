/* The gcc suite's stddef.h (qz_csmith_campaign --suite): size_t is the
 * type of sizeof and ptrdiff_t that of a pointer difference, so that a
 * test that calls a library function without a prototype, as
 * memset(a, 1, sizeof (a)), passes the argument as the library takes it.
 * With 4-byte pointers (V20XA, V480A and V400A, __CPU__ 3, 5 and 7) they
 * are 32 bits, else 16; gcc for m68k with -mshort (no __CPU__) has 16. */
#ifndef QZ_SUITE_STDDEF_H
#define QZ_SUITE_STDDEF_H
#if __CPU__ == 3 || __CPU__ == 5 || __CPU__ == 7
typedef unsigned long size_t;
typedef long ptrdiff_t;
#else
typedef unsigned int size_t;
typedef int ptrdiff_t;
#endif
#define NULL ((void *)0)
#define offsetof(type, member) ((size_t)&((type *)0)->member)
#endif
