/* Arguments through prototypes and without them: a char promoted for an
 * old-style definition, narrowed by prototypes, longs and
 * pointers beside them, a function called before its definition with a
 * prototype, return values narrowed and widened by their declared types. */
#include "qzt.h"

int16_t results[10];
int32_t lresults[4];

int16_t later(int8_t a, uint8_t b, int32_t c);

int16_t oldstyle(a, b, c)
    int8_t a;
    int16_t b;
    int32_t c;
{
    return (int16_t)(a * 100 + b + (int16_t)(c >> 16));
}

uint8_t narrow_ret(int16_t v) { return (uint8_t)(v + 1); }
int8_t signed_ret(int16_t v) { return (int8_t)v; }
int32_t wide_ret(int8_t v) { return v; }
uint32_t uwide_ret(uint8_t v) { return v; }

void main(void)
{
    int16_t big = 300;
    results[0] = later(-3, 250, 70000L);
    results[1] = later((int8_t)big, (uint8_t)big, -1L);
    results[2] = oldstyle(-3, 250, 70000L);
    results[3] = narrow_ret(255);
    results[4] = narrow_ret(-1);
    results[5] = signed_ret(200);
    results[6] = signed_ret(-129);
    results[7] = (int16_t)(narrow_ret(254) + signed_ret(255));
    results[8] = (int16_t)wide_ret(-7);
    results[9] = (int16_t)uwide_ret(200);
    lresults[0] = wide_ret(-128);
    lresults[1] = (int32_t)uwide_ret(255);
    lresults[2] = wide_ret(signed_ret(384)) * 1000L;
    lresults[3] = (int32_t)uwide_ret(narrow_ret(1023)) << 20;
}

int16_t later(int8_t a, uint8_t b, int32_t c) { return (int16_t)(a * 10 + b - (int16_t)(c & 0xFF)); }

#define QZT_RESULTS QZT_SHOW_ARRAY(results) QZT_SHOW_ARRAY(lresults)
