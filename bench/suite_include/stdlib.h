/* The gcc suite's stdlib.h: what suite_library.c has, nothing more. */
#ifndef QZ_SUITE_STDLIB_H
#define QZ_SUITE_STDLIB_H
#include <stddef.h>
void exit(int status);
void abort(void);
int abs(int n);
long labs(long n);
#endif
