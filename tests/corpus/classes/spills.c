/* More live values than registers: a recursive function whose longs,
 * ints, chars, pointers and a float all stay live across its own call
 * and across calls of routines (long division, floating arithmetic),
 * loops that keep a dozen sums at once, and values reloaded after a
 * call in every width. */
#include "qzt.h"

int32_t lt[8] = {1L, -2L, 300000L, -400000L, 5L, 65536L, -65536L, 7L};
int16_t it[8] = {3, -4, 500, -600, 7, 8, -9, 10};
uint8_t ct[8] = {1, 2, 250, 4, 5, 6, 7, 200};

int32_t rs[12];
float rf[2];

int32_t rec(int16_t d, int32_t acc, const int32_t *lp, const int16_t *ip, uint8_t c)
{
    int32_t a = lp[0] / 3, b = lp[1] * 5, e = acc ^ lp[2];
    int16_t i = ip[0], j = (int16_t)(ip[1] + d), k = (int16_t)(ip[0] * d);
    uint8_t u = (uint8_t)(c + d), v = ct[d & 7];
    float f = (float)a / 4.0f;
    int32_t r;
    if (d == 0)
        return acc + a;
    r = rec((int16_t)(d - 1), acc + b, lp + 1 - (d & 1), ip + (d & 1), (uint8_t)(c * 3));
    r += a - b + e % 1000L;
    r += (int32_t)i * j - k;
    r += u * 2 + v;
    r += (int32_t)(f * 2.0f);
    r ^= (int32_t)((uint32_t)lp[0] << (d & 7));
    return r / 2;
}

void main(void)
{
    int16_t i;
    int32_t s0 = 0, s1 = 1, s2 = 2, s3 = 3, s4 = 4, s5 = 5;
    int16_t t0 = 0, t1 = 1, t2 = 2, t3 = 3;
    uint8_t c0 = 0, c1 = 1;
    for (i = 0; i < 8; i++) {
        s0 += lt[i];
        s1 ^= lt[i] * it[i];
        s2 -= lt[i] / (it[i] | 1);
        s3 += (int32_t)ct[i] << (i & 7);
        s4 = s4 * 3 + lt[(i + 3) & 7] % 1000L;
        s5 += s0 - s1 + s2;
        t0 = (int16_t)(t0 + it[i]);
        t1 = (int16_t)(t1 ^ it[7 - i]);
        t2 = (int16_t)(t2 - ct[i]);
        t3 = (int16_t)(t3 + t0 - t1);
        c0 = (uint8_t)(c0 + ct[i]);
        c1 = (uint8_t)(c1 ^ (ct[i] >> 1));
    }
    rs[0] = s0; rs[1] = s1; rs[2] = s2; rs[3] = s3; rs[4] = s4; rs[5] = s5;
    rs[6] = (int32_t)t0 * t1 + t2 * 1000L + t3;
    rs[7] = (int32_t)c0 * 256 + c1;
    rs[8] = rec(6, 0L, lt, it, 7);
    rs[9] = rec(3, -1000L, lt + 2, it + 1, 250);
    rs[10] = rec(0, 5L, lt, it, 0);
    rf[0] = (float)rs[8] / 3.0f;
    rf[1] = (float)(rs[9] - rs[10]) * 0.5f;
    rs[11] = s0 + s1 + s2 + s3 + s4 + s5 + t0 + t1 + t2 + t3 + c0 + c1;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(rs) QZT_SHOW_ARRAY(rf)
