/* The six comparisons on every width, signed and unsigned, as values and
 * as branch conditions; logical and, or, not and the conditional. */
#include "qzt.h"

/* Compares pairs of values in signed and unsigned form at 8, 16 and 32 bits, and records the
   outcomes as counts, as 0 or 1, and as bits set by branches. In each signed array the first
   element is below the second, while in each unsigned array it is above, so a comparison done with
   the wrong signedness changes the stored numbers. The last two elements are equal, which
   separates strict from inclusive operators. The inputs are not modified, so the sections of main
   are independent. */
int8_t s8[3] = {-5, 7, 7};
uint8_t u8[3] = {250, 7, 7};
int16_t s16[3] = {-300, 300, 300};
uint16_t u16[3] = {0xFF00, 0x00FF, 0x00FF};
int32_t s32[3] = {-70000L, 70000L, 70000L};
uint32_t u32[3] = {0xFFFF0000UL, 0x0001FFFFUL, 0x0001FFFFUL};

uint8_t rel[42];
uint8_t with0[12];
int16_t logic[10];
int16_t branch;

#define QZT_RESULTS QZT_SHOW_ARRAY(rel) QZT_SHOW_ARRAY(with0) \
    QZT_SHOW_ARRAY(logic) QZT_SHOW(branch)

void main(void)
{
    /* Six per type: < <= > >= == != on (a, b) counted once and on
     * (b, c), where b == c, counted twice. */
    rel[0] = (uint8_t)((s8[0] < s8[1]) + (s8[1] < s8[2]) + (s8[1] < s8[2]));
    /* Being inclusive, <= holds for the unequal pair and for both equal ones, giving 3; the strict
       form in rel[0] gives 1. */
    rel[1] = (uint8_t)((s8[0] <= s8[1]) + (s8[1] <= s8[2]) + (s8[1] <= s8[2]));
    rel[2] = (uint8_t)((s8[0] > s8[1]) + (s8[1] > s8[2]) + (s8[1] > s8[2]));
    rel[3] = (uint8_t)((s8[0] >= s8[1]) + (s8[1] >= s8[2]) + (s8[1] >= s8[2]));
    rel[4] = (uint8_t)((s8[0] == s8[1]) + (s8[1] == s8[2]) + (s8[1] == s8[2]));
    rel[5] = (uint8_t)((s8[0] != s8[1]) + (s8[1] != s8[2]) + (s8[1] != s8[2]));

    /* 250 is above 7 only as unsigned; read as a signed byte it would be -6. The six counts are
       therefore 0, 2, 1, 3, 2, 1 instead of the signed 1, 3, 0, 2, 2, 1. */
    rel[6] = (uint8_t)((u8[0] < u8[1]) + (u8[1] < u8[2]) + (u8[1] < u8[2]));
    rel[7] = (uint8_t)((u8[0] <= u8[1]) + (u8[1] <= u8[2]) + (u8[1] <= u8[2]));
    rel[8] = (uint8_t)((u8[0] > u8[1]) + (u8[1] > u8[2]) + (u8[1] > u8[2]));
    rel[9] = (uint8_t)((u8[0] >= u8[1]) + (u8[1] >= u8[2]) + (u8[1] >= u8[2]));
    rel[10] = (uint8_t)((u8[0] == u8[1]) + (u8[1] == u8[2]) + (u8[1] == u8[2]));
    rel[11] = (uint8_t)((u8[0] != u8[1]) + (u8[1] != u8[2]) + (u8[1] != u8[2]));

    rel[12] = (uint8_t)((s16[0] < s16[1]) + (s16[1] < s16[2]) + (s16[1] < s16[2]));
    rel[13] = (uint8_t)((s16[0] <= s16[1]) + (s16[1] <= s16[2]) + (s16[1] <= s16[2]));
    rel[14] = (uint8_t)((s16[0] > s16[1]) + (s16[1] > s16[2]) + (s16[1] > s16[2]));
    rel[15] = (uint8_t)((s16[0] >= s16[1]) + (s16[1] >= s16[2]) + (s16[1] >= s16[2]));
    rel[16] = (uint8_t)((s16[0] == s16[1]) + (s16[1] == s16[2]) + (s16[1] == s16[2]));
    rel[17] = (uint8_t)((s16[0] != s16[1]) + (s16[1] != s16[2]) + (s16[1] != s16[2]));

    /* 0xFF00 has the smaller low byte but the larger high byte, so the high byte must decide the
       order. */
    rel[18] = (uint8_t)((u16[0] < u16[1]) + (u16[1] < u16[2]) + (u16[1] < u16[2]));
    rel[19] = (uint8_t)((u16[0] <= u16[1]) + (u16[1] <= u16[2]) + (u16[1] <= u16[2]));
    rel[20] = (uint8_t)((u16[0] > u16[1]) + (u16[1] > u16[2]) + (u16[1] > u16[2]));
    rel[21] = (uint8_t)((u16[0] >= u16[1]) + (u16[1] >= u16[2]) + (u16[1] >= u16[2]));
    rel[22] = (uint8_t)((u16[0] == u16[1]) + (u16[1] == u16[2]) + (u16[1] == u16[2]));
    rel[23] = (uint8_t)((u16[0] != u16[1]) + (u16[1] != u16[2]) + (u16[1] != u16[2]));

    rel[24] = (uint8_t)((s32[0] < s32[1]) + (s32[1] < s32[2]) + (s32[1] < s32[2]));
    rel[25] = (uint8_t)((s32[0] <= s32[1]) + (s32[1] <= s32[2]) + (s32[1] <= s32[2]));
    rel[26] = (uint8_t)((s32[0] > s32[1]) + (s32[1] > s32[2]) + (s32[1] > s32[2]));
    rel[27] = (uint8_t)((s32[0] >= s32[1]) + (s32[1] >= s32[2]) + (s32[1] >= s32[2]));
    rel[28] = (uint8_t)((s32[0] == s32[1]) + (s32[1] == s32[2]) + (s32[1] == s32[2]));
    rel[29] = (uint8_t)((s32[0] != s32[1]) + (s32[1] != s32[2]) + (s32[1] != s32[2]));

    /* The same holds for words: 0xFFFF0000 has a low half of zero, yet is above 0x0001FFFF. */
    rel[30] = (uint8_t)((u32[0] < u32[1]) + (u32[1] < u32[2]) + (u32[1] < u32[2]));
    rel[31] = (uint8_t)((u32[0] <= u32[1]) + (u32[1] <= u32[2]) + (u32[1] <= u32[2]));
    rel[32] = (uint8_t)((u32[0] > u32[1]) + (u32[1] > u32[2]) + (u32[1] > u32[2]));
    rel[33] = (uint8_t)((u32[0] >= u32[1]) + (u32[1] >= u32[2]) + (u32[1] >= u32[2]));
    rel[34] = (uint8_t)((u32[0] == u32[1]) + (u32[1] == u32[2]) + (u32[1] == u32[2]));
    rel[35] = (uint8_t)((u32[0] != u32[1]) + (u32[1] != u32[2]) + (u32[1] != u32[2]));

    /* Against constants, zero among them. */
    with0[0] = (uint8_t)(s8[0] < 0);
    with0[1] = (uint8_t)(s16[1] > 0);
    with0[2] = (uint8_t)(s32[0] >= 0);
    with0[3] = (uint8_t)(u16[1] == 0);
    with0[4] = (uint8_t)(u32[1] != 0);
    /* The constant equals the operand, so only the inclusive form yields 1. */
    with0[5] = (uint8_t)(s16[0] <= -300);
    with0[6] = (uint8_t)(s32[1] > 69999L);
    /* The operands differ only in the lowest bit, so the high halves cannot settle it. */
    with0[7] = (uint8_t)(u32[0] < 0xFFFF0001UL);
    with0[8] = (uint8_t)(u8[0] > 249);
    with0[9] = (uint8_t)(u16[0] >= 0xFF01);
    with0[10] = (uint8_t)(s8[1] != 7);
    with0[11] = (uint8_t)(s32[0] < -65536L);

    logic[0] = (int16_t)(s8[0] < 0 && s16[1] > 0);
    logic[1] = (int16_t)(s8[0] > 0 && s16[1] > 0);
    logic[2] = (int16_t)(s8[0] > 0 || s16[1] > 0);
    logic[3] = (int16_t)(s8[0] > 0 || s16[1] < 0);
    logic[4] = (int16_t)!(s32[0] < s32[1]);
    logic[5] = (int16_t)(s16[0] < s16[1] ? s16[0] : s16[1]);
    /* Picks the smaller value as unsigned, 255; a signed reading would pick 0xFF00. */
    logic[6] = (int16_t)(u16[0] < u16[1] ? u16[0] : u16[1]);
    /* The conditional groups to the right: the first test fails, s8[1] == 7 holds, and the result
       is 22. */
    logic[7] = (int16_t)(s32[0] == s32[1] ? 11 : s8[1] == 7 ? 22 : 33);
    logic[8] = (int16_t)((u32[0] && s8[0]) + (u8[1] || 0));
    /* The && and || results are 0 or 1, so the sum is 2 whatever the operand sizes. u32[0] counts
       as true through its high half alone. */
    logic[9] = (int16_t)!u32[0];

    /* Each if adds its own power of two, so the total tells which were taken: 1 + 2 + 16 = 19. */
    branch = 0;
    if (s32[0] < s32[1] && u32[0] > u32[1])
        branch = (int16_t)(branch + 1);
    if (s16[0] > s16[1] || u16[0] > u16[1])
        branch = (int16_t)(branch + 2);
    if (!(s8[0] < s8[1]))
        branch = (int16_t)(branch + 4);
    if (u8[0] >= u8[1] && s16[1] != s16[2])
        branch = (int16_t)(branch + 8);
    /* The parentheses matter: the first test must hold along with either of the other two. */
    if (u8[0] >= u8[1] && (s16[1] == s16[2] || s8[0] == 0))
        branch = (int16_t)(branch + 16);
}
