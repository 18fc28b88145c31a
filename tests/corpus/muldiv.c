/* Shifts by constant and variable counts, multiplication, division and
 * remainder on every width, signed and unsigned, and array indexing that
 * scales by the element size. Division truncates toward zero. */
#include "qzt.h"

/* Applies shifts, products, quotients and remainders to one set of operands per width and keeps
   each result in an array for that width and signedness. The operands are globals that main only
   reads, so the sections do not depend on each other. Casts on the operands and on the results
   decide which bits survive. */
int8_t s8 = -77;
uint8_t u8 = 0xB5;
int16_t s16 = -12345, d16 = 7;
uint16_t u16 = 0xB00F, e16 = 13;
int32_t s32 = -123456789L, d32 = 1000L;
uint32_t u32 = 0xF0F0F0F0UL, e32 = 70000UL;
uint8_t counts[4] = {0, 1, 7, 12};

int8_t sh8[6];
uint8_t shu8[6];
int16_t sh16[8];
uint16_t shu16[8];
int32_t sh32[6];
uint32_t shu32[6];
int16_t md16[8];
uint16_t mdu16[5];
int32_t md32[6];
uint32_t mdu32[6];
int16_t table[6];

#define QZT_RESULTS QZT_SHOW_ARRAY(sh8) QZT_SHOW_ARRAY(shu8) QZT_SHOW_ARRAY(sh16) QZT_SHOW_ARRAY(shu16) \
    QZT_SHOW_ARRAY(sh32) QZT_SHOW_ARRAY(shu32) QZT_SHOW_ARRAY(md16) QZT_SHOW_ARRAY(mdu16) \
    QZT_SHOW_ARRAY(md32) QZT_SHOW_ARRAY(mdu32) QZT_SHOW_ARRAY(table)

void main(void)
{
    int16_t i;

    /* Right shifts of negative values rely on the compiler copying the sign bit; then -77 >> 3 is
       -10, rounded down, not -9. */
    sh8[0] = (int8_t)(s8 >> 1);
    sh8[1] = (int8_t)(s8 >> 3);
    sh8[2] = (int8_t)(s8 >> 7);
    /* The cast to unsigned avoids shifting a negative value left: 0xB3 << 1 is 0x166, stored as
       0x66. */
    sh8[3] = (int8_t)((uint8_t)s8 << 1);
    sh8[4] = (int8_t)((uint8_t)s8 << 4);
    sh8[5] = (int8_t)(s8 >> counts[2]);
    shu8[0] = (uint8_t)(u8 >> 1);
    shu8[1] = (uint8_t)(u8 >> 5);
    shu8[2] = (uint8_t)(u8 << 1);
    shu8[3] = (uint8_t)(u8 << 3);
    shu8[4] = (uint8_t)(u8 >> counts[1]);
    shu8[5] = (uint8_t)(u8 << counts[2]);

    sh16[0] = (int16_t)(s16 >> 1);
    sh16[1] = (int16_t)(s16 >> 4);
    sh16[2] = (int16_t)(s16 >> 8);
    sh16[3] = (int16_t)(s16 >> 15);
    sh16[4] = (int16_t)((uint16_t)s16 << 3);
    sh16[5] = (int16_t)((uint16_t)s16 << 8);
    /* The count 12 is read at run time; with sign copying -12345 gives -4. */
    sh16[6] = (int16_t)(s16 >> counts[3]);
    sh16[7] = (int16_t)(d16 << counts[3]);
    shu16[0] = (uint16_t)(u16 >> 1);
    shu16[1] = (uint16_t)(u16 >> 7);
    shu16[2] = (uint16_t)(u16 >> 8);
    shu16[3] = (uint16_t)(u16 >> 15);
    shu16[4] = (uint16_t)(u16 << 2);
    shu16[5] = (uint16_t)(u16 << 9);
    shu16[6] = (uint16_t)(u16 >> counts[2]);
    shu16[7] = (uint16_t)(u16 << counts[0]);

    sh32[0] = s32 >> 1;
    sh32[1] = s32 >> 8;
    sh32[2] = s32 >> 16;
    sh32[3] = s32 >> 31;
    sh32[4] = s32 >> counts[3];
    sh32[5] = (int32_t)((uint32_t)s32 << 5);
    shu32[0] = u32 >> 1;
    shu32[1] = u32 >> 12;
    shu32[2] = u32 >> 24;
    shu32[3] = u32 << 4;
    shu32[4] = u32 << 16;
    shu32[5] = u32 >> counts[2];

    md16[0] = (int16_t)(s16 * d16);
    md16[1] = (int16_t)(s16 / d16);
    md16[2] = (int16_t)(s16 % d16);
    md16[3] = (int16_t)(s16 * 3);
    /* Division truncates toward zero, so this is -1543, while a right shift by 3 would give -1544. */
    md16[4] = (int16_t)(s16 / 8);
    /* The remainder takes the sign of the dividend: -9, not the 7 that masking with 15 would give. */
    md16[5] = (int16_t)(s16 % 16);
    md16[6] = (int16_t)(d16 * 10);
    md16[7] = (int16_t)(s8 * s8);
    mdu16[0] = (uint16_t)(e16 * 1000);
    mdu16[1] = (uint16_t)(u16 / e16);
    mdu16[2] = (uint16_t)(u16 % e16);
    mdu16[3] = (uint16_t)(u16 / 256);
    mdu16[4] = (uint16_t)(u16 % 32);

    md32[0] = s32 / d32;
    md32[1] = s32 % d32;
    md32[2] = d32 * -3000L;
    md32[3] = s32 / 4;
    md32[4] = s32 % 1024;
    /* Widening s16 before the multiplication keeps the full -86415, which does not fit in 16 bits. */
    md32[5] = (int32_t)s16 * d16;
    mdu32[0] = u32 / e32;
    mdu32[1] = u32 % e32;
    /* 3500000000 fits in 32 bits only as unsigned. */
    mdu32[2] = e32 * 50000UL;
    mdu32[3] = u32 / 65536UL;
    mdu32[4] = u32 % 256UL;
    mdu32[5] = (uint32_t)u16 * e16;

    for (i = 0; i < 6; i = (int16_t)(i + 1))
        table[i] = (int16_t)(i * i - 3);
}
