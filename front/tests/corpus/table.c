/*
 * Calls one of three integer functions by index, so code 1 with 5 gives 10; codes outside the
 * table give 0.
 */
#include "table.h"

static int h_neg(int x) { return -x; }
static int h_dbl(int x) { return x + x; }
static int h_sq(int x) { return x * x; }

static handler handlers[] = { h_neg, h_dbl, h_sq };

#define COUNT (sizeof handlers / sizeof handlers[0])

int dispatch(int code, int arg)
{
    if (code < 0 || (unsigned)code >= COUNT)
        return 0;
    return handlers[code](arg);
}
