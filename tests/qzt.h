/* qzt.h: the fixed-width types of the programs that the test evaluator
 * runs, on the target and, with -DHOST, on the host.
 *
 * A test program includes this header, keeps its results in globals, and
 * names them in QZT_RESULTS, for example
 *     #define QZT_RESULTS QZT_SHOW(total) QZT_SHOW_ARRAY(table)
 * On the target its `void main(void)` is called by the start-up module and
 * the evaluator dumps the globals; on the host tests/eval/host_main.c calls
 * it and prints each result as the target's bytes (most significant first),
 * one line "<name> <hex bytes>" per result.
 *
 * The target's types: char 8 bits, short and int 16, long 32, float and
 * double IEEE single and double. Programs are written so that the host's
 * promotions give the target's results: every result assigned or cast to
 * its type, no signed overflow, no compare of 16-bit values of mixed
 * signedness without a cast. */
#ifndef QZT_H
#define QZT_H

#ifdef HOST
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The host's driver calls the program's main under this name. */
#define main qzt_main
void qzt_main(void);

static void qzt_show_bytes(const char *name, const void *value, size_t size, size_t element)
{
    const unsigned char *p = (const unsigned char *)value;
    const unsigned int probe = 1;
    const int little = *(const unsigned char *)&probe == 1;
    size_t at, i;
    printf("%s", name);
    for (at = 0; at < size; at += element)
        for (i = 0; i < element; ++i)
            printf(" %02X", p[at + (little ? element - 1 - i : i)]);
    printf("\n");
}
#define QZT_SHOW(x) qzt_show_bytes(#x, &(x), sizeof(x), sizeof(x));
#define QZT_SHOW_ARRAY(x) qzt_show_bytes(#x, (x), sizeof(x), sizeof((x)[0]));

#else

typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef int int16_t;
typedef unsigned int uint16_t;
typedef long int32_t;
typedef unsigned long uint32_t;

#define QZT_SHOW(x)
#define QZT_SHOW_ARRAY(x)

#endif

#endif
