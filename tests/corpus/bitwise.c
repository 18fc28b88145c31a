/* And, or and exclusive or on every width, with masks that touch one byte,
 * both, none or all of them, and the results tested. */
#include "qzt.h"

/* Combines initialised globals of 8, 16 and 32 bits with each other and with constants, and leaves
   the results in arrays grouped by result type. main runs straight through and leaves its operands
   unchanged, so each result can be worked out from the initial values alone. */
uint8_t u8a = 0xA5, u8b = 0x3C;
/* In 16 bits -21555 is the pattern 0xABCD. */
int16_t s16a = -21555, s16b = 0x0FF0;
uint16_t u16a = 0xA55A, u16b = 0x00FF;
int32_t s32a = -1234567L;
uint32_t u32a = 0x12345678UL, u32b = 0xFF00FF00UL;

uint8_t ru8[6];
int16_t r16[6];
uint16_t ru16[10];
uint32_t ru32[10];
int16_t flags[8];

#define QZT_RESULTS QZT_SHOW_ARRAY(ru8) QZT_SHOW_ARRAY(r16) QZT_SHOW_ARRAY(ru16) QZT_SHOW_ARRAY(ru32) \
    QZT_SHOW_ARRAY(flags)

void main(void)
{
    ru8[0] = (uint8_t)(u8a & u8b);
    ru8[1] = (uint8_t)(u8a | u8b);
    ru8[2] = (uint8_t)(u8a ^ u8b);
    ru8[3] = (uint8_t)(u8a & 0x0F);
    ru8[4] = (uint8_t)(u8a | 0x40);
    ru8[5] = (uint8_t)(u8a ^ 0xFF);

    r16[0] = (int16_t)(s16a & s16b);
    r16[1] = (int16_t)(s16a | s16b);
    r16[2] = (int16_t)(s16a ^ s16b);
    /* -256 is 0xFF00 in 16 bits, so the high byte survives and the low one is cleared: 0xABCD
       gives 0xAB00. */
    r16[3] = (int16_t)(s16a & -256);
    r16[4] = (int16_t)(s16a | 1);
    r16[5] = (int16_t)(s16a ^ -1);

    ru16[0] = (uint16_t)(u16a & u16b);
    ru16[1] = (uint16_t)(u16a | u16b);
    ru16[2] = (uint16_t)(u16a ^ u16b);
    ru16[3] = (uint16_t)(u16a & 0xFF00);
    ru16[4] = (uint16_t)(u16a & 0x00F0);
    ru16[5] = (uint16_t)(u16a | 0x8001);
    ru16[6] = (uint16_t)(u16a ^ 0x0F0F);
    ru16[7] = (uint16_t)(u16a & 0xFFFF);
    ru16[8] = (uint16_t)(u16a | 0);
    /* u8a widens with a zero high byte, and 0x5A shares no bit with 0xA5, so the result is 0. */
    ru16[9] = (uint16_t)(u16a & u8a);

    ru32[0] = u32a & u32b;
    ru32[1] = u32a | u32b;
    ru32[2] = u32a ^ u32b;
    ru32[3] = u32a & 0x0000FFFFUL;
    ru32[4] = u32a & 0xFFFF0000UL;
    ru32[5] = u32a | 0x80000001UL;
    ru32[6] = u32a ^ 0x00FF0000UL;
    /* The cast keeps the bits of the negative value: 0xFFED2979 masked gives 0xFF002900. */
    ru32[7] = (uint32_t)s32a & u32b;
    ru32[8] = u32a & u16a;
    ru32[9] = u32a | u8b;

    flags[0] = (int16_t)((u16a & 0x0002) != 0);
    flags[1] = (int16_t)((u16a & 0x0004) != 0);
    flags[2] = (int16_t)((u32a & 0x00100000UL) != 0);
    flags[3] = (int16_t)((u32a & 0x80000000UL) == 0);
    flags[4] = (int16_t)((u8a & 0x80) ? 5 : 6);
    flags[5] = (int16_t)((u8b & 0x80) ? 5 : 6);
    if (u16a & 0x8000)
        flags[6] = 1;
    /* Bit 14 of 0xA55A is clear, so flags[7] keeps the zero it has as a static object. */
    if (u16a & 0x4000)
        flags[7] = 1;
}
