/* Deep expressions that need more work registers than there are:
 * products of sums of products, mixed widths and signedness, nested
 * conditionals and comparisons used as values, casts inside, calls in the
 * middle; each statement alone, so that nothing depends on the order of
 * side effects. */
#include "qzt.h"

int16_t a = 3, b = -7, c = 11, d = 250, e = -1000;
uint16_t u = 40000U, v = 3U;
int32_t l = 100000L, m = -3L;
uint8_t x = 200, y = 7;
int8_t s = -100;
int32_t out[12];

int16_t f1(int16_t p) { return (int16_t)(p * 2 + 1); }
int32_t f2(int32_t p, int16_t q) { return p - q; }

void main(void)
{
    out[0] = ((int32_t)(a + b) * (c - d) + (int32_t)(e * a) * (b + c)) / (a + 1) - l % (c + 2);
    out[1] = (a > b ? (c < d ? l : m) : (int32_t)e) + (u > 30000U ? (int32_t)u : -(int32_t)v) * (x > y);
    out[2] = (int32_t)((uint16_t)(u + v) >> 3) * (y ^ x) + ((int32_t)s << 4) - ((l >> 5) & 0xFFF);
    out[3] = f2(l * a + f1(b) * (int32_t)c, (int16_t)(f1(c) - f1(a) * d)) + f1((int16_t)(x + y));
    out[4] = (int32_t)((a * b + c * d) ^ (e + (int16_t)(x * y))) + (int32_t)(u / v) - (int32_t)(uint16_t)(u % 7U);
    out[5] = ((l > 0) + (m < 0) * 2 + (u > 40000U) * 4 + (s < 0) * 8 + (x == 200) * 16) * (int32_t)(c + d + e);
    out[6] = (((int32_t)(x + y) * (x - y) + (s * s)) % 1000) * (l / (m - 1L));
    out[7] = (int32_t)(int16_t)((int32_t)u * v) + (int32_t)(uint8_t)(s + x) * (int32_t)(int8_t)(d + y);
    out[8] = (a && b) + (c || 0) * 2 + (!e) * 4 + ((a & b) | (c ^ d)) + (~a & 0xFF);
    out[9] = (l * m + (int32_t)a * b * c) / ((int32_t)d - e) + (l ^ m) % 1000L;
    out[10] = (int32_t)f1((int16_t)(a ? b ? c : d : e)) * (m ? l : 1L) / (f2(m, a) ? f2(m, a) : 1L);
    out[11] = ((((int32_t)a * b + c) * d + e) * 3 + (int32_t)x * y * s) - (((l - m) * 2 - a) * 3 - b);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out)
