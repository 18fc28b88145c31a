/* Many char variables at once, so that they share registers byte by byte
 * (RnL and RnH): byte arithmetic, shifts, rotates built from shifts,
 * comparisons of signed and unsigned bytes, bytes widened to int and long
 * and narrowed back, and a byte-indexed table. */
#include "qzt.h"

uint8_t sbox[16] = {7, 12, 1, 15, 9, 0, 4, 13, 3, 10, 6, 11, 14, 2, 8, 5};
uint8_t ubytes[12];
int8_t sbytes[8];
int16_t widened[6];
int32_t longs[3];

uint8_t rotl(uint8_t v, uint8_t n) { return (uint8_t)((v << n) | (v >> (8 - n))); }

void mixer(uint8_t seed)
{
    uint8_t a = seed, b = (uint8_t)(seed + 1), c = 0x5A, d = 0xC3, e = 1, f = 2, g = 3, h = 4;
    int8_t s = -1, t = 100;
    uint8_t i;
    for (i = 0; i < 12; i++) {
        a = (uint8_t)(a + b);
        b = rotl(b, (uint8_t)(i & 7 ? i & 7 : 1));
        c = (uint8_t)(c ^ a);
        d = sbox[(uint8_t)(d + i) & 15];
        e = (uint8_t)(e * 3 + f);
        f = (uint8_t)(f << 1 | f >> 7);
        g = (uint8_t)(g - h);
        h = (uint8_t)(h + (a > b));
        s = (int8_t)(s * 3 + 1);
        t = (int8_t)(t - 17);
        ubytes[i] = (uint8_t)(a ^ b ^ c ^ d ^ e ^ f ^ g ^ h);
    }
    sbytes[0] = s; sbytes[1] = t; sbytes[2] = (int8_t)(s < t); sbytes[3] = (int8_t)((uint8_t)s < (uint8_t)t);
    sbytes[4] = (int8_t)(s >> 2); sbytes[5] = (int8_t)((uint8_t)t >> 2); sbytes[6] = (int8_t)(a > 200); sbytes[7] = (int8_t)(g == h);
    widened[0] = (int16_t)(a + b + c + d);
    widened[1] = (int16_t)(s * t);
    widened[2] = (int16_t)((int16_t)s << 8 | (uint8_t)t);
    widened[3] = (int16_t)(e * f - g * h);
    widened[4] = (int16_t)((uint16_t)a << 8 | b);
    widened[5] = (int16_t)(s / 3 + t % 7);
    longs[0] = (int32_t)s * 100000L + t;
    longs[1] = (int32_t)(((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | d);
    longs[2] = (int32_t)(uint8_t)s * (uint8_t)t;
}

void main(void)
{
    mixer(17);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(ubytes) QZT_SHOW_ARRAY(sbytes) QZT_SHOW_ARRAY(widened) QZT_SHOW_ARRAY(longs)
