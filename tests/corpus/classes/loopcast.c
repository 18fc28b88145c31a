/* Loops whose bodies read one value in several widths and signednesses
 * (a char counter widened signed and unsigned, an int index cast to long
 * and to unsigned long, an invariant byte read both ways), strides that
 * are negative or of odd-sized elements, counters of char and long type
 * stepping down across zero, and invariant conversions hoisted out of
 * loops. */
#include "qzt.h"

struct odd { int8_t a; uint8_t b; int8_t c; };

int8_t sbytes[12] = {-128, -100, -50, -1, 0, 1, 50, 100, 127, -7, 7, -77};
struct odd odds[6] = {{-1, 255, 3}, {-2, 254, 4}, {5, 6, 7}, {-8, 9, -10}, {11, 200, -13}, {127, 128, -128}};
int32_t ls[8];
uint32_t lu[8];
int16_t is[8];
uint16_t us[8];
volatile uint8_t vb = 0xC3;

void main(void)
{
    int8_t c;
    int16_t i, k;
    int32_t sl = 0, n;
    uint32_t ul = 0;
    struct odd *p;
    uint8_t inv;
    /* one byte read signed and unsigned, widened to long in one statement */
    for (i = 0; i < 12; i++) {
        sl += (int32_t)sbytes[i] * 3 + (int32_t)(uint8_t)sbytes[i];
        ul += (uint32_t)(uint8_t)sbytes[i] << 4 | (uint32_t)(int32_t)sbytes[i] >> 28;
    }
    ls[0] = sl;
    lu[0] = ul;
    /* a char counter stepping down across zero */
    sl = 0;
    for (c = 5; c > -6; c--)
        sl = sl * 3 + c + (uint8_t)c;
    ls[1] = sl;
    /* a long counter stepping down, an int index cast both ways */
    sl = 0;
    ul = 0;
    for (n = 40000L; n > -40000L; n -= 9999L) {
        k = (int16_t)(n / 1000L);
        sl += (int32_t)k + (int32_t)(uint16_t)k;
        ul ^= (uint32_t)(int32_t)k + (uint32_t)(uint16_t)k;
    }
    ls[2] = sl;
    lu[2] = ul;
    /* walking an array of three-byte structures backwards */
    sl = 0;
    for (p = &odds[5]; p >= odds; p--)
        sl = sl * 7 + p->a + p->b + (int32_t)p->c * (uint8_t)p->c;
    ls[3] = sl;
    /* an invariant byte read both ways inside the loop */
    inv = vb;
    k = 0;
    for (i = 0; i < 6; i++) {
        k = (int16_t)(k + (int8_t)inv + inv + odds[i].a);
        is[i] = (int16_t)((int8_t)inv * i + (uint8_t)inv);
    }
    is[6] = k;
    /* unsigned wrap in a loop counter */
    k = 0;
    for (us[0] = 65530U; us[0] != 4U; us[0]++)
        k++;
    is[7] = k;
    for (i = 1; i < 8; i++)
        us[i] = (uint16_t)(us[i - 1] * 3U + (uint16_t)(int8_t)sbytes[i]);
    for (i = 4; i < 8; i++) {
        ls[i] = (int32_t)(int8_t)odds[i - 4].b - (int32_t)odds[i - 4].b;
        lu[i] = (uint32_t)(int16_t)(int8_t)odds[i - 2].b;
    }
    lu[1] = (uint32_t)(int8_t)vb + (uint32_t)vb;
    lu[3] = (uint32_t)(int16_t)us[7] * 2UL;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(ls) QZT_SHOW_ARRAY(lu) QZT_SHOW_ARRAY(is) QZT_SHOW_ARRAY(us)
