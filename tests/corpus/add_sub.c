/* Addition, subtraction and the unary operators on every integer width:
 * carries between bytes and words, constants of every shape, signed and
 * unsigned wrap-around in the variable's own width. */
#include "qzt.h"

/* Runs additions, subtractions and unary operators over file-scope operands of six integer types
   and stores the outcomes in one array per type, which QZT_RESULTS names for display. The initial
   values lie near the ends of their ranges or on byte and word boundaries, so many results carry
   or wrap. */
int8_t s8a = -100, s8b = 27;
uint8_t u8a = 250, u8b = 9;
int16_t s16a = -30000, s16b = 1234;
uint16_t u16a = 0xFFF0, u16b = 0x0123;
int32_t s32a = -2000000000L, s32b = 123456789L;
uint32_t u32a = 0xFFFF0000UL, u32b = 0x00018001UL;

int8_t r8[8];
uint8_t ru8[8];
int16_t r16[12];
uint16_t ru16[8];
int32_t r32[10];
uint32_t ru32[8];

#define QZT_RESULTS QZT_SHOW_ARRAY(r8) QZT_SHOW_ARRAY(ru8) QZT_SHOW_ARRAY(r16) QZT_SHOW_ARRAY(ru16) \
    QZT_SHOW_ARRAY(r32) QZT_SHOW_ARRAY(ru32)

void main(void)
{
    r8[0] = (int8_t)(s8a + s8b);
    r8[1] = (int8_t)(s8a - s8b);
    r8[2] = (int8_t)(s8a - 30);
    r8[3] = (int8_t)-s8a;
    r8[4] = (int8_t)~s8b;
    r8[5] = (int8_t)(s8b + 1);
    r8[6] = (int8_t)(s8b - 1);
    r8[7] = (int8_t)!s8a;

    /* The cast keeps the low eight bits: 250 + 9 = 259 is stored as 3, and 9 - 250 on the next
       line as 15. */
    ru8[0] = (uint8_t)(u8a + u8b);
    ru8[1] = (uint8_t)(u8b - u8a);
    ru8[2] = (uint8_t)(u8a + 0x80);
    ru8[3] = (uint8_t)-u8b;
    ru8[4] = (uint8_t)~u8a;
    ru8[5] = (uint8_t)(u8a + 2);
    ru8[6] = (uint8_t)(u8b - 2);
    /* Reads back the 7 just stored in ru8[6], so it must follow that line; the result is 0. */
    ru8[7] = (uint8_t)!ru8[6];

    r16[0] = (int16_t)(s16a + s16b);
    r16[1] = (int16_t)(s16a - s16b);
    r16[2] = (int16_t)(s16a - 5000);
    r16[3] = (int16_t)(s16b + 0x100);
    r16[4] = (int16_t)(s16b + 0xFF);
    r16[5] = (int16_t)(s16b - 0x1234);
    r16[6] = (int16_t)-s16a;
    r16[7] = (int16_t)~s16b;
    r16[8] = (int16_t)(s16b + 1);
    r16[9] = (int16_t)(s16b - 2);
    r16[10] = (int16_t)(s16a + s8a);
    r16[11] = (int16_t)(s16b + u8a);

    /* 0xFFF0 + 0x0123 = 0x10113 is stored as 0x0113. */
    ru16[0] = (uint16_t)(u16a + u16b);
    ru16[1] = (uint16_t)(u16b - u16a);
    ru16[2] = (uint16_t)(u16a + 0x20);
    ru16[3] = (uint16_t)-u16b;
    ru16[4] = (uint16_t)~u16a;
    ru16[5] = (uint16_t)(u16b + 0x7F00);
    ru16[6] = (uint16_t)(u16a - 4);
    ru16[7] = (uint16_t)(u16b + u8a);

    r32[0] = s32a + s32b;
    /* The order keeps the intermediate 2123456789 within 32 signed bits. */
    r32[1] = s32b - s32a - 1000000000L;
    r32[2] = s32a + 70000L;
    r32[3] = s32b - 0x10000L;
    r32[4] = -s32b;
    r32[5] = ~s32a;
    r32[6] = s32b + 1;
    r32[7] = s32b - 4;
    r32[8] = s32b + s16a;
    r32[9] = s32a + u16a;

    ru32[0] = u32a + u32b;
    ru32[1] = u32b - u32a;
    /* The carry leaves the top word, giving 0. */
    ru32[2] = u32a + 0x10000UL;
    ru32[3] = u32b - 0xFFFFUL;
    ru32[4] = ~u32b;
    ru32[5] = (uint32_t)(0 - u32b);
    ru32[6] = u32a + u8b;
    ru32[7] = u32b - s16b;
}
