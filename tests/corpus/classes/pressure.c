/* More live values than registers: many int, long and char locals alive
 * across loops, calls and each other's updates, pointers kept beside
 * them, and parameters read late in the function. */
#include "qzt.h"

/* many folds the input tables and its parameters into eleven running values, leaves them in the
   results arrays and returns their total plus p5. main calls it twice, so the first call survives
   only through results32[3], while the other slots it fills show the second. nested works on
   locals alone. */
int16_t iv[8] = {3, -5, 7, 11, -13, 17, 19, -23};
int32_t lv[4] = {100000L, -3L, 65537L, -70001L};
uint8_t cv[6] = {200, 1, 255, 17, 128, 64};
int16_t results16[8];
int32_t results32[6];
uint8_t results8[4];

int16_t twist(int16_t a, int16_t b) { return (int16_t)(a * 3 - b); }
int32_t mix(int32_t a, int16_t b, uint8_t c) { return a - b * 2 + c; }

int32_t many(int16_t p1, int16_t p2, int32_t p3, uint8_t p4, int16_t p5)
{
    int16_t a = p1, b = p2, c = 0, d = 1, e = 2, f = 3, g, i;
    int32_t x = p3, y = 0, z = 1;
    uint8_t k = p4, m = 0;
    const int16_t *pi = iv;
    const int32_t *pl = lv;
    for (i = 0; i < 8; i++) {
        g = pi[i];
        a = (int16_t)(a + g);
        b = (int16_t)(b ^ g);
        c = (int16_t)(c + (g & 7));
        d = (int16_t)(d * 3 % 1000);
        e = twist(e, g);
        f = (int16_t)(f + (a > b ? 1 : -1));
        x += g * 1000L;
        y += pl[i & 3] >> (i & 7);
        /* k is read before its update below: with p4 = 77 the first round gives 1 * 3 + 13 = 16. */
        z = z * 3 + (k & 15);
        k = (uint8_t)(k + cv[i % 6]);
        m = (uint8_t)(m ^ k);
        /* a and m already hold this round's values here, so moving this step up would change x. */
        if (i == 5)
            x = mix(x, a, m);
    }
    results16[0] = a; results16[1] = b; results16[2] = c; results16[3] = d;
    results16[4] = e; results16[5] = f; results16[6] = (int16_t)(p5 + p1); results16[7] = (int16_t)(p2 - p5);
    results32[0] = x; results32[1] = y; results32[2] = z;
    results8[0] = k; results8[1] = m; results8[2] = (uint8_t)(p4 + k); results8[3] = (uint8_t)(m - p4);
    return x + y + z + a + b + c + d + e + f + k + m + p5;
}

int32_t nested(int16_t n)
{
    int16_t i, j, k;
    int32_t acc = 0, w = 1;
    /* Round i runs the body i * (i + 1) / 2 times, 120 in all for n = 9. */
    for (i = 0; i < n; i++)
        for (j = 0; j < i; j++)
            for (k = j; k < i; k++) {
                acc += (int32_t)i * j - k + w;
                w = (w * 7 + i) % 10007;
            }
    return acc ^ w;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(results16) QZT_SHOW_ARRAY(results32) QZT_SHOW_ARRAY(results8)

void main(void)
{
    results32[3] = many(5, -6, 123456L, 77, 30000);
    results32[4] = nested(9);
    /* many does not write results32[3], so either operand may be evaluated first. */
    results32[5] = many(-1, 1, -1L, 255, -2) - results32[3];
}
