/* Compound assignments and increments on every width through names,
 * pointers, array elements and members: the value each yields used in a
 * larger expression, shifts by variable counts, short-circuit operators
 * whose right side assigns, and conditional expressions with side
 * effects on one arm only. */
#include "qzt.h"

struct cell { int8_t c; int16_t i; int32_t l; uint16_t u; };

struct cell cells[3] = { {1, 100, 100000L, 60000U}, {-2, -200, -3L, 1U}, {3, 300, 7L, 65535U} };
int32_t out[16];
int16_t side;

int16_t bump(int16_t v) { side = (int16_t)(side + v); return v; }

void main(void)
{
    struct cell *p = cells;
    int16_t i = 5, k = 3;
    int32_t l = 1000L;
    uint8_t b = 250;
    int8_t c = -100;
    uint16_t u = 1;
    out[0] = (p->i += 7) * 2;
    out[1] = (p[1].l -= 5L) + (cells[2].c *= 3);
    out[2] = (int32_t)(p->u += 6000U) + (b += 10);
    out[3] = (c -= 30) + (u <<= k) + (i >>= 1);
    out[4] = (l <<= i);
    out[4] += (l >>= 2);
    out[5] = p++->i;
    out[5] += (++p)->i;
    out[5] += p->c--;
    out[6] = (int32_t)(cells[2].c) + (cells[1].l *= -7L) + (cells[0].u ^= 0xFFFFU);
    out[7] = (i = 4, k = (int16_t)(i * i), k + i);
    side = 0;
    out[8] = (i > 3 && bump(10)) + (i > 30 && bump(20)) + (i > 30 || bump(40)) + (i < 30 || bump(80));
    out[9] = side;
    out[10] = i > 2 ? (k += 100) : (k -= 100);
    out[11] = k;
    out[12] = (b %= 7) + (c /= 3) + (u |= 0x8000U);
    out[13] = (l %= 9L);
    out[13] += (l ^= 0x5555L);
    for (i = 0; i < 3; i++)
        out[14] += cells[i].c + cells[i].i + cells[i].l + cells[i].u;
    out[15] = (int32_t)b * 1000 + c;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out)
