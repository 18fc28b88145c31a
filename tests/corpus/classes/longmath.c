/* Long and mixed-width arithmetic: signed and unsigned division and
 * remainder of every sign, shifts by variable counts 0 to 31, unsigned
 * wrap-around, widening and narrowing chains, and compares across the
 * 16-bit boundary. */
#include "qzt.h"

int32_t sv[6] = {100000L, -100000L, 7L, -7L, 2147483647L, -2147483647L};
int32_t dv[4] = {3L, -3L, 65536L, -65537L};
uint32_t uv[4] = {4000000000UL, 65535UL, 65536UL, 1UL};
int32_t quot[24], rem[24];
uint32_t uquot[8], urem[8];
uint32_t shl[32], shr[32];
int32_t sar[32];
uint32_t wraps[4];
int32_t chains[8];
int16_t compares[8];

void main(void)
{
    int16_t i, j, k = 0;
    uint8_t c;
    /* k runs through all 24 slots, four divisors to each dividend. Quotient times divisor plus
       remainder must give back the dividend: -100000 by 3 is -33333 remainder -1 when truncated
       toward zero. */
    for (i = 0; i < 6; i++)
        for (j = 0; j < 4; j++) {
            quot[k] = sv[i] / dv[j];
            rem[k] = sv[i] % dv[j];
            k++;
        }
    for (i = 0; i < 4; i++) {
        uquot[i] = uv[i] / 7UL;
        urem[i] = uv[i] % 65537UL;
        /* Each value is divided by its mirror in the array; none is zero, and adding 1 below does
           not wrap to zero either. */
        uquot[4 + i] = uv[i] / uv[3 - i];
        urem[4 + i] = uv[i] % (uv[3 - i] + 1UL);
    }
    /* The count stops at 31 because shifting a 32-bit value by 32 is undefined. */
    for (c = 0; c < 32; c++) {
        shl[c] = 0x80000001UL << c;
        shr[c] = 0x80000001UL >> c;
        /* The cast makes the shift signed, so an arithmetic shift copies the sign bit: a count of
           4 gives 0xF8000001. */
        sar[c] = (int32_t)0x80000010L >> c;
    }
    /* 8000000000 wraps modulo 2 to the 32nd to 3705032704. */
    wraps[0] = uv[0] + uv[0];
    wraps[1] = uv[1] * uv[2];
    wraps[2] = 0UL - uv[3];
    wraps[3] = uv[0] * 3UL;
    chains[0] = (int32_t)(int8_t)(uint8_t)200;
    chains[1] = (int32_t)(uint16_t)(int16_t)-2;
    chains[2] = (int32_t)(int16_t)(int32_t)70000L;
    chains[3] = (int32_t)(uint8_t)(int32_t)-1L;
    /* -1 is sign-extended to 0xFFFFFFFF before the shift, leaving 65535. */
    chains[4] = (int32_t)((uint32_t)(int16_t)-1 >> 16);
    chains[5] = (int32_t)(int16_t)(uint16_t)40000U;
    chains[6] = (int32_t)((int8_t)-128 * (int8_t)-1);
    chains[7] = (int32_t)(uint16_t)((uint16_t)65535U + (uint16_t)1U);
    compares[0] = (int16_t)(sv[2] < 65536L);
    compares[1] = (int16_t)(uv[2] > 65535UL);
    compares[2] = (int16_t)((int32_t)(int16_t)-1 < 0L);
    compares[3] = (int16_t)((uint32_t)(uint16_t)-1 == 65535UL);
    compares[4] = (int16_t)(sv[4] > sv[5]);
    compares[5] = (int16_t)(uv[0] > (uint32_t)sv[4]);
    compares[6] = (int16_t)(dv[3] < -65536L);
    /* An arithmetic shift rounds down, so -100000 gives -2, where dividing by 65536 would give -1. */
    compares[7] = (int16_t)((sv[1] >> 16) == -2L);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(quot) QZT_SHOW_ARRAY(rem) QZT_SHOW_ARRAY(uquot) QZT_SHOW_ARRAY(urem) \
    QZT_SHOW_ARRAY(shl) QZT_SHOW_ARRAY(shr) QZT_SHOW_ARRAY(sar) QZT_SHOW_ARRAY(wraps) QZT_SHOW_ARRAY(chains) \
    QZT_SHOW_ARRAY(compares)
