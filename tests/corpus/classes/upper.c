/* Values that arrive in the upper halves of registers (an int after a
 * pointer, a char after an int) used where only a byte is wanted: stored
 * into chars through pointers, cast to char and compared, switched on as
 * chars, combined with byte masks, shifted, and passed on as char
 * arguments; and longs built from them. */
#include "qzt.h"

struct rec { uint8_t a; int8_t b; uint16_t w; uint8_t arr[4]; };

struct rec recs[3];
uint8_t bytes[8];
int16_t out[24];
int32_t outl[4];

void put(struct rec *p, int16_t k)
{
    p->a = (uint8_t)k;
    p->b = (int8_t)(k >> 8);
    p->w = (uint16_t)k;
    p->arr[k & 3] = (uint8_t)(k + 1);
}

int16_t cmpc(const uint8_t *p, int16_t k)
{
    int16_t r = 0;
    if ((uint8_t)k == p[0]) r += 1;
    if ((int8_t)k < 0) r += 2;
    if ((uint8_t)k > p[1]) r += 4;
    switch ((uint8_t)k) {
    case 0xA5: r += 8; break;
    case 0x5A: r += 16; break;
    default: r += 32;
    }
    return r;
}

int16_t take(int8_t c, uint8_t u) { return (int16_t)(c * 3 + u); }

int16_t pass(const uint8_t *p, int16_t k)
{
    return (int16_t)(take((int8_t)k, (uint8_t)(k >> 4)) + take((int8_t)(k & 0x7F), p[0]));
}

int16_t masks(uint8_t *p, int16_t k)
{
    p[0] = (uint8_t)(k & 0xF0);
    p[1] = (uint8_t)(k | 0x0F);
    p[2] = (uint8_t)(k ^ 0xFF);
    p[3] = (uint8_t)(k << 2);
    p[4] = (uint8_t)((uint16_t)k >> 3);
    p[5] = (uint8_t)~k;
    p[6] |= (uint8_t)k;
    p[7] ^= (uint8_t)k;
    return (int16_t)(p[0] + p[5]);
}

int32_t widen(int16_t *p, int16_t k, uint8_t c)
{
    *p = (int16_t)(c + (uint8_t)k);
    return (int32_t)((uint32_t)(int32_t)(int8_t)k << 16 | (uint32_t)c << 8 | (uint8_t)k);
}

void main(void)
{
    int16_t n = 0, i;
    static const int16_t ks[3] = {0x1A5, -0x25A, 0x7F};
    for (i = 0; i < 3; i++) {
        put(&recs[i], ks[i]);
        out[n++] = (int16_t)(recs[i].a + recs[i].b * 256);
        out[n++] = (int16_t)(recs[i].arr[0] + recs[i].arr[1] + recs[i].arr[2] + recs[i].arr[3]);
        bytes[0] = 0xA5;
        bytes[1] = 0x30;
        out[n++] = cmpc(bytes, ks[i]);
        out[n++] = pass(bytes, ks[i]);
        out[n++] = masks(bytes, ks[i]);
        outl[i] = widen(&out[n++], ks[i], (uint8_t)(i * 77));
    }
    outl[3] = (int32_t)recs[1].w * recs[0].w;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out) QZT_SHOW_ARRAY(outl) QZT_SHOW_ARRAY(bytes)
