/* The gcc suite's string.h: what suite_library.c has, nothing more. */
#ifndef QZ_SUITE_STRING_H
#define QZ_SUITE_STRING_H
#include <stddef.h>
/* Declares the memory and string functions with the size_t of this folder's stddef.h, so that a
   call made under these prototypes converts its count to the width the library takes, 16 or 32
   bits. */
void *memcpy(void *to, const void *from, size_t n);
void *memmove(void *to, const void *from, size_t n);
void *memset(void *to, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
size_t strlen(const char *s);
char *strcpy(char *to, const char *from);
char *strncpy(char *to, const char *from, size_t n);
char *strcat(char *to, const char *from);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
#endif
