/* Conditions on results of arithmetic that wraps (unsigned operands
 * whose sum or difference is then read as signed): every relation with
 * zero and with constants, for bytes, words and longs, so that a compare
 * the code leaves out would show the overflow flag of the arithmetic. */
#include "qzt.h"

uint8_t ub[4] = {100, 200, 127, 1};
uint16_t uw[4] = {30000U, 40000U, 32767U, 1U};
uint32_t ul[4] = {2000000000UL, 3000000000UL, 0x7FFFFFFFUL, 1UL};
uint8_t res[48];
int16_t cnt[4];

void main(void)
{
    int16_t i, j, n = 0;
    int8_t b;
    int16_t w;
    int32_t l;
    for (i = 0; i < 4; i++) {
        j = (int16_t)((i + 1) & 3);
        b = (int8_t)(uint8_t)(ub[i] + ub[j]);
        w = (int16_t)(uint16_t)(uw[i] + uw[j]);
        l = (int32_t)(ul[i] + ul[j]);
        res[n++] = (uint8_t)((b < 0) | (b <= 0) << 1 | (b > 0) << 2 | (b >= 0) << 3 | (b == 0) << 4 | (b > 5) << 5);
        res[n++] = (uint8_t)((w < 0) | (w <= 0) << 1 | (w > 0) << 2 | (w >= 0) << 3 | (w == 0) << 4 | (w > 5) << 5);
        res[n++] = (uint8_t)((l < 0) | (l <= 0) << 1 | (l > 0) << 2 | (l >= 0) << 3 | (l == 0) << 4 | (l > 5) << 5);
        if ((int16_t)(uint16_t)(uw[i] - uw[j]) > 0) cnt[0]++;
        if ((int16_t)(uint16_t)(uw[i] + uw[j]) < 0) cnt[1]++;
        if ((int32_t)(ul[i] - ul[j]) >= 0) cnt[2]++;
        if ((int8_t)(uint8_t)(ub[i] - ub[j]) <= 0) cnt[3]++;
        w = (int16_t)(uint16_t)(uw[i] - uw[j]);
        if (w > 0)
            res[n++] = 1;
        else if (w < 0)
            res[n++] = 2;
        else
            res[n++] = 3;
        l = (int32_t)(ul[i] - ul[j]);
        res[n++] = (uint8_t)(l > 0 ? 1 : l < 0 ? 2 : 3);
        b = (int8_t)(uint8_t)(ub[i] - ub[j]);
        res[n++] = (uint8_t)(b > 0 ? 1 : b < 0 ? 2 : 3);
        w = (int16_t)(uint16_t)((uint16_t)(uw[i] << 1) + 1U);
        res[n++] = (uint8_t)(w < 0);
        w = (int16_t)-(uint16_t)uw[i];
        res[n++] = (uint8_t)(w > 0);
        l = (int32_t)((uint32_t)ul[i] << 1);
        res[n++] = (uint8_t)(l >= 0);
    }
}

#define QZT_RESULTS QZT_SHOW_ARRAY(res) QZT_SHOW_ARRAY(cnt)
