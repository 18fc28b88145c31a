/* Support header for the random C programs of the csmith batch, written for
 * this compiler's dialect: int is 16 bits, long 32 bits, no 64-bit type.
 * Every routine here is real C with the usual meaning, so the front end sees
 * ordinary code.
 *
 * With HOST defined it takes the host's fixed-width types and library, for
 * a build of the program by the host's C compiler that prints its checksum.
 * With QZ_CSMITH_RUN defined the program is built to run on the test
 * evaluator: its main is renamed qz_csmith_main, for a wrapper's own main to
 * call with one argument (so no hash values are printed), printf and strcmp
 * are defined here, and the final checksum stays in the global qz_checksum.
 *
 * With QZ_CSMITH_TRACE defined as well, every value hashed is kept in order
 * in qz_trace: QZ_TRACE_MAX of them, from the one numbered QZ_TRACE_FROM
 * (counted from 0; 0 unless defined before), so that a program hashing more
 * values than qz_trace holds is traced in several runs. The host's build
 * prints every value with its name before the checksum. Comparing the two
 * finds the first global whose value differs between two builds.
 */
#ifndef QZ_CSMITH_H
#define QZ_CSMITH_H

#ifdef HOST
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#else
typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef int int16_t;
typedef unsigned int uint16_t;
typedef long int32_t;
typedef unsigned long uint32_t;

#define INT8_MIN (-128)
#define INT8_MAX 127
#define UINT8_MAX 255
#define INT16_MIN (-32767 - 1)
#define INT16_MAX 32767
#define UINT16_MAX 65535U
#define INT32_MIN (-2147483647L - 1)
#define INT32_MAX 2147483647L
#define UINT32_MAX 4294967295UL
#endif

#if defined QZ_CSMITH_RUN && !defined HOST
#define main qz_csmith_main

int printf(const char *format, ...)
{
    return format[0] != 0;
}

int strcmp(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

uint32_t qz_checksum;
#elif !defined HOST
int printf(const char *format, ...);
int strcmp(const char *a, const char *b);
#endif

/* Arithmetic that never overflows, divides by zero or shifts too far: the
 * result is the left operand where the operation would be undefined. */
#define QZ_SAFE_ADD(T, N, S, MIN, MAX)                                            \
    static T safe_add_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if ((MIN) < 0 && ((a > 0 && b > 0 && a > (MAX) - b) ||                     \
                          (a < 0 && b < 0 && a < (MIN) - b)))                       \
            return a;                                                               \
        return (T)(a + b);                                                          \
    }
#define QZ_SAFE_SUB(T, N, S, MIN, MAX)                                            \
    static T safe_sub_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if ((MIN) < 0 && (((a ^ b) & ((a ^ (a - b)) ^ b)) < 0))                    \
            return a;                                                               \
        return (T)(a - b);                                                          \
    }
#define QZ_SAFE_MUL(T, N, S, MIN, MAX)                                            \
    static T safe_mul_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if ((MIN) < 0 && a != 0 && b != 0 &&                                        \
            ((a > 0 && b > 0 && a > (MAX) / b) || (a < 0 && b < 0 && a < (MAX) / b)  \
             || (a > 0 && b < 0 && b < (MIN) / a) || (a < 0 && b > 0 && a < (MIN) / b))) \
            return a;                                                               \
        return (T)(a * b);                                                          \
    }
#define QZ_SAFE_DIV(T, N, S, MIN, MAX)                                            \
    static T safe_div_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if (b == 0 || ((MIN) < 0 && a == (MIN) && b == (T)-1))                      \
            return a;                                                               \
        return (T)(a / b);                                                          \
    }
#define QZ_SAFE_MOD(T, N, S, MIN, MAX)                                            \
    static T safe_mod_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if (b == 0 || ((MIN) < 0 && a == (MIN) && b == (T)-1))                      \
            return a;                                                               \
        return (T)(a % b);                                                          \
    }
#define QZ_SAFE_NEG(T, N, S, MIN, MAX)                                            \
    static T safe_unary_minus_func_##N##_##S(T a)                                   \
    {                                                                               \
        if ((MIN) < 0 && a == (MIN))                                                \
            return a;                                                               \
        return (T)-a;                                                               \
    }
#define QZ_SAFE_SHIFTS(T, N, S, BITS)                                             \
    static T safe_lshift_func_##N##_##S##_s(T a, int b)                             \
    {                                                                               \
        return (b < 0 || b >= (BITS) || a < 0) ? a : (T)(a << b);                   \
    }                                                                               \
    static T safe_lshift_func_##N##_##S##_u(T a, unsigned int b)                    \
    {                                                                               \
        return (b >= (BITS) || a < 0) ? a : (T)(a << b);                            \
    }                                                                               \
    static T safe_rshift_func_##N##_##S##_s(T a, int b)                             \
    {                                                                               \
        return (b < 0 || b >= (BITS) || a < 0) ? a : (T)(a >> b);                   \
    }                                                                               \
    static T safe_rshift_func_##N##_##S##_u(T a, unsigned int b)                    \
    {                                                                               \
        return (b >= (BITS) || a < 0) ? a : (T)(a >> b);                            \
    }

#define QZ_SAFE_ALL(T, N, S, MIN, MAX, BITS)                                      \
    QZ_SAFE_ADD(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_SUB(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_MUL(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_DIV(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_MOD(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_NEG(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_SHIFTS(T, N, S, BITS)

/* A program that calls none of them (the campaign's idioms generator writes
 * its own operators) defines QZ_CSMITH_NO_SAFE_MATH: its unit is then spared
 * their code and labels, which count towards the compiler's 2,048 internal
 * labels of a unit. */
#ifndef QZ_CSMITH_NO_SAFE_MATH
QZ_SAFE_ALL(int8_t, int8_t, s, INT8_MIN, INT8_MAX, 8)
QZ_SAFE_ALL(uint8_t, uint8_t, u, 0, UINT8_MAX, 8)
QZ_SAFE_ALL(int16_t, int16_t, s, INT16_MIN, INT16_MAX, 16)
QZ_SAFE_ALL(uint16_t, uint16_t, u, 0, UINT16_MAX, 16)
QZ_SAFE_ALL(int32_t, int32_t, s, INT32_MIN, INT32_MAX, 32)
QZ_SAFE_ALL(uint32_t, uint32_t, u, 0, UINT32_MAX, 32)
#endif

/* The checksum over the program's globals. */
static uint32_t crc32_tab[256];
static uint32_t crc32_context = 0xFFFFFFFFUL;

#ifdef QZ_CSMITH_TRACE
#define QZ_TRACE_MAX 512
#ifndef QZ_TRACE_FROM
#define QZ_TRACE_FROM 0L
#endif
uint32_t qz_trace[QZ_TRACE_MAX];
long qz_traced;   /* values hashed so far */
#endif

static void crc32_gentab(void)
{
    uint32_t crc;
    int i, j;
    for (i = 0; i < 256; i++) {
        crc = (uint32_t)i;
        for (j = 8; j > 0; j--)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
        crc32_tab[i] = crc;
    }
}

static void crc32_byte(uint8_t b)
{
    crc32_context = ((crc32_context >> 8) & 0x00FFFFFFUL) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

static void transparent_crc(uint32_t val, char *vname, int flag)
{
    int i;
#ifdef QZ_CSMITH_TRACE
    if (qz_traced >= QZ_TRACE_FROM && qz_traced - QZ_TRACE_FROM < QZ_TRACE_MAX)
        qz_trace[qz_traced - QZ_TRACE_FROM] = val;
    qz_traced++;
#ifdef HOST
    printf("trace %s %lX\n", vname, (unsigned long)val);
#endif
#endif
    for (i = 0; i < 4; i++)
        crc32_byte((uint8_t)(val >> (8 * i)));
    if (flag)
        printf("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFUL);
}

static void transparent_crc_bytes(char *ptr, int nbytes, char *vname, int flag)
{
    int i;
    for (i = 0; i < nbytes; i++)
        crc32_byte((uint8_t)ptr[i]);
    if (flag)
        printf("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFUL);
}

static void platform_main_begin(void)
{
}

static void platform_main_end(uint32_t crc, int flag)
{
#if defined QZ_CSMITH_RUN && !defined HOST
    qz_checksum = crc;
#else
    printf("checksum = %lX\n", (unsigned long)crc);
#endif
    (void)flag;
}

#endif
