/* The gcc suite's stddef.h (qz_csmith_campaign --suite): for both the
 * target and the m68k reference, size_t is 16 bits. */
#ifndef QZ_SUITE_STDDEF_H
#define QZ_SUITE_STDDEF_H
typedef unsigned int size_t;
typedef int ptrdiff_t;
#define NULL ((void *)0)
#define offsetof(type, member) ((size_t)&((type *)0)->member)
#endif
