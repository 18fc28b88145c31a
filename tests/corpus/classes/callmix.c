/* Calls inside expressions: results of calls as arguments of calls, long,
 * char and pointer arguments mixed with many ints (some on the stack),
 * calls through pointers inside loops, recursion carrying a long, and
 * values live across calls in every width. */
#include "qzt.h"

int32_t results[10];
int16_t small[6];

int16_t add3(int16_t a, int16_t b, int16_t c) { return (int16_t)(a + b * 2 + c * 3); }
int32_t mixl(int8_t a, int32_t b, int16_t c, uint8_t d, int32_t e, int16_t f, int16_t g)
{
    return a + b * 2 - c + d * 4 + e - f * g;
}
int16_t *pick(int16_t *v, int16_t i) { return v + i; }
int32_t fact(int16_t n, int32_t acc) { return n <= 1 ? acc : fact((int16_t)(n - 1), acc * n); }
uint8_t low(int16_t v) { return (uint8_t)v; }
int16_t apply(int16_t (*f)(int16_t, int16_t, int16_t), int16_t x) { return f(x, (int16_t)(x + 1), (int16_t)(x + 2)); }
int16_t twice(int16_t v) { return (int16_t)(v * 2); }
int16_t neg(int16_t v) { return (int16_t)-v; }

void main(void)
{
    int16_t v[5] = {10, 20, 30, 40, 50};
    int16_t i, keep = 7;
    int32_t lkeep = 123456L;
    uint8_t ckeep = 200;
    int16_t (*ops[2])(int16_t) = {twice, neg};
    results[0] = add3(add3(1, 2, 3), add3(4, 5, 6), add3(7, 8, 9));
    results[1] = mixl(-3, 100000L, add3(1, 1, 1), low(300), fact(5, 1), *pick(v, 2), (int16_t)(keep + 1));
    results[2] = fact(12, 1);
    results[3] = 0;
    for (i = 0; i < 8; i++)
        results[3] += ops[i & 1](add3(i, keep, *pick(v, (int16_t)(i % 5))));
    results[4] = apply(add3, keep) + lkeep + ckeep;
    results[5] = lkeep * 2 + mixl(1, 2, 3, 4, 5, 6, 7) + ckeep + keep;
    results[6] = (int32_t)low(add3(100, 50, 25)) << 8 | low((int16_t)-1);
    results[7] = fact(add3(1, 1, 1), lkeep) / fact(4, 1);
    results[8] = mixl(low(511), fact(3, 2), apply(add3, 2), low(ckeep), lkeep, keep, twice(neg(3)));
    results[9] = lkeep - ckeep * keep;
    for (i = 0; i < 5; i++)
        small[i] = *pick(v, i) + twice(i);
    small[5] = (int16_t)(ckeep + keep);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(results) QZT_SHOW_ARRAY(small)
