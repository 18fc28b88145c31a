/* The C library of the gcc suite's execute tests (qz_csmith_campaign
 * --suite), built by qzcc with each build's options and by gcc for m68k
 * for the reference: the functions the tests call, each written plainly,
 * and exit and abort, which record how the test ended in qz_checksum and
 * end the run at once. The wrapper suite_wrapper.c records main's result
 * the same way. mem_library.c, which has memcpy, memmove, memset and
 * memcmp, is joined to it; suite_include/ declares what the two have and
 * nothing more.
 *
 * How a test ended, as qz_checksum holds it: main returned V, H'5200VVVV;
 * exit(V), H'4500VVVV (V as 16 bits); abort(), H'AB000000. A test passes
 * when main returns 0 or it calls exit(0).
 */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

unsigned long qz_checksum;

#ifdef __m68k__
/* The reference's start-up (csmith_m68k_start.c): writes qz_checksum and
 * ends the process. */
void qz_end(void);
#else
/* On the evaluator: SLEEP, which ends the run. */
void _builtin_sleep(void);
#define qz_end _builtin_sleep
#endif

void exit(int status)
{
    qz_checksum = 0x45000000UL | (unsigned int)status;
    qz_end();
    for (;;)
        ;
}

void abort(void)
{
    qz_checksum = 0xAB000000UL;
    qz_end();
    for (;;)
        ;
}

int abs(int n)
{
    return n < 0 ? -n : n;
}

long labs(long n)
{
    return n < 0 ? -n : n;
}

size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

char *strcpy(char *to, const char *from)
{
    char *t = to;
    while ((*t++ = *from++) != 0)
        ;
    return to;
}

/* Copies at most n characters, filling the rest of the n with zeros. */
char *strncpy(char *to, const char *from, size_t n)
{
    size_t i = 0;
    for (; i < n && from[i]; ++i)
        to[i] = from[i];
    for (; i < n; ++i)
        to[i] = 0;
    return to;
}

char *strcat(char *to, const char *from)
{
    strcpy(to + strlen(to), from);
    return to;
}

int strcmp(const char *a, const char *b)
{
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    for (; *x == *y; ++x, ++y)
        if (*x == 0)
            return 0;
    return *x < *y ? -1 : 1;
}

int strncmp(const char *a, const char *b, size_t n)
{
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    for (; n; --n, ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
        if (*x == 0)
            return 0;
    }
    return 0;
}

/* The terminating zero counts as part of the string: strchr(s, 0) finds it. */
char *strchr(const char *s, int c)
{
    while (*s != (char)c) {
        if (*s == 0)
            return NULL;
        ++s;
    }
    return (char *)s;
}

char *strrchr(const char *s, int c)
{
    const char *found = NULL;
    do {
        if (*s == (char)c)
            found = s;
    } while (*s++ != 0);
    return (char *)found;
}
