/* Results cut to a byte from wider operations (shifts right, quotients,
 * remainders, products, sums of bytes shifted back) and used again as
 * bytes, in comparisons and as indexes: the cut must come after the
 * wide operation where the high bits reach the low byte. */
#include "qzt.h"

uint16_t w[6] = {0x1234, 0xFFFF, 0x8001, 0x00FF, 0x7F80, 300};
int16_t s[6] = {-1, -300, 32767, -32768, 255, -129};
uint8_t a8[6] = {200, 255, 1, 128, 127, 0};
uint8_t r8[48];
int8_t q8[12];
int32_t rl[4];

void main(void)
{
    int16_t i, n = 0, m = 0;
    uint8_t x, y;
    for (i = 0; i < 6; i++) {
        r8[n++] = (uint8_t)(w[i] >> 4);
        r8[n++] = (uint8_t)(w[i] / 3U);
        r8[n++] = (uint8_t)(w[i] % 10U);
        r8[n++] = (uint8_t)(w[i] * 3U);
        r8[n++] = (uint8_t)((a8[i] + a8[5 - i]) >> 1);
        r8[n++] = (uint8_t)((uint16_t)(a8[i] * a8[5 - i]) >> 8);
        r8[n++] = (uint8_t)((uint8_t)(a8[i] + a8[5 - i]) < 100);
        r8[n++] = (uint8_t)(s[i] >> 9);
        q8[m++] = (int8_t)(s[i] / 7);
        q8[m++] = (int8_t)(s[i] % 100);
    }
    x = 0;
    y = 0;
    for (i = 0; i < 6; i++) {
        x = (uint8_t)(x + a8[i]);
        y = (uint8_t)((y ^ a8[i]) >> 1);
        rl[0] = rl[0] * 3 + x + (uint8_t)(x + y) / 3;
    }
    rl[1] = (int32_t)(uint8_t)(x * y) + (uint8_t)(x - y) * 1000L;
    rl[2] = (int32_t)(int8_t)((uint8_t)(x << 1) >> 1);
    rl[3] = (int32_t)(uint8_t)((uint16_t)x * 258U >> 1);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(r8) QZT_SHOW_ARRAY(q8) QZT_SHOW_ARRAY(rl)
