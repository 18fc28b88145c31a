/* Many int variables live at once, so that they share registers half by
 * half (a variable in the upper half of the register whose lower half
 * holds another): byte shifts, products, quotients, casts to long,
 * pointers and switches between them. */
#include "qzt.h"

uint16_t table[16];
int16_t out16[12];
int32_t out32[6];
uint8_t bytes[8] = {1, 2, 4, 8, 16, 32, 64, 128};

int32_t halves(int16_t seed, const uint8_t *p)
{
    int16_t a = seed, b = (int16_t)(seed + 1), c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
    uint16_t u = 0x1234, v = 0x00FF, w;
    int16_t i, j;
    uint32_t acc = 0;
    for (i = 0; i < 16; i++) {
        w = (uint16_t)(u << 8);
        for (j = 0; j < 2; j++)
            w = (uint16_t)(w >> 1);
        table[i] = (uint16_t)(w ^ v);
        u = (uint16_t)(u + (uint16_t)(i << 8) + p[i & 7]);
        v = (uint16_t)(v >> 8 | v << 8);
        a = (int16_t)(a + b * 3);
        b = (int16_t)(b - c / 2);
        c = (int16_t)(c * (d & 15) % 97);
        d = (int16_t)(d + e);
        e = (int16_t)(e ^ f);
        f = (int16_t)(f + g * h);
        g = (int16_t)(g - 1);
        h = (int16_t)(h + (a & 3));
        switch (i & 3) {
        case 0: acc += (uint32_t)((int32_t)a * b); break;
        case 1: acc -= (uint32_t)c << 4; break;
        case 2: acc += (uint32_t)(uint16_t)d * 10; break;
        default: acc ^= (uint32_t)(uint16_t)e << 16; break;
        }
    }
    out16[0] = a; out16[1] = b; out16[2] = c; out16[3] = d; out16[4] = e; out16[5] = f;
    out16[6] = g; out16[7] = h; out16[8] = (int16_t)u; out16[9] = (int16_t)v;
    out16[10] = (int16_t)(a * 10 + g); out16[11] = (int16_t)(h * 10 + c);
    return (int32_t)(acc + (uint32_t)((int32_t)a + b + c + d + e + f + g + h));
}

void main(void)
{
    out32[0] = halves(1, bytes);
    out32[1] = halves(-300, bytes + 1);
    out32[2] = halves(12345, bytes);
    out32[3] = (int32_t)table[15] << 8 | table[3];
    out32[4] = (int32_t)out16[10] * out16[11];
    out32[5] = out32[0] / (out16[7] | 1);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(table) QZT_SHOW_ARRAY(out16) QZT_SHOW_ARRAY(out32)
