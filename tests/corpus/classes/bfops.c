/* Bit fields of every width from 1 to 16, signed and unsigned, in word
 * and byte containers: compound assignments (+= -= *= /= %= <<= >>= &=
 * |= ^=), increments, fields in expressions with other fields and with
 * longs, through pointers and in arrays of structures; the neighbours of
 * each written field keep their bits. */
#include "qzt.h"

/* Fills three word-based structures from a small multiplier, modifies the middle one field by
   field, and records its fields and checksums of all three. It then steps and wraps fields in the
   outer two, mixes fields in long arithmetic and repeats the exercise on byte-based structures.
   The parts share ws and bs, so later results depend on earlier writes. n is the running index
   into rs and ends at 22, leaving the last two slots zero. */
struct wf {
    unsigned int u1 : 1;
    unsigned int u3 : 3;
    int s4 : 4;
    unsigned int u8 : 8;
    int s7 : 7;
    unsigned int u9 : 9;
    int s16 : 16;
    unsigned int u16 : 16;
    int s1 : 1;
    unsigned int u15 : 15;
};
struct bf {
    unsigned char c2 : 2;
    unsigned char c6 : 6;
    signed char d3 : 3;
    signed char d5 : 5;
};

struct wf ws[3];
struct bf bs[4];
int16_t rs[24];
int32_t rl[8];
uint16_t ru[12];

void fill(struct wf *w, int16_t k)
{
    w->u1 = (unsigned int)(k & 1);
    /* Only the low three bits are kept, so k = 3 stores 8 as 0. */
    w->u3 = (unsigned int)(k + 5);
    w->s4 = (int)(k - 6);
    w->u8 = (unsigned int)(k * 37);
    w->s7 = (int)(-k * 9);
    w->u9 = (unsigned int)(k * 101);
    w->s16 = (int)(k * -1000);
    w->u16 = (unsigned int)(k * 7000U);
    /* A signed one-bit field holds only 0 and -1, hence the negation. */
    w->s1 = (int)-(k & 1);
    w->u15 = (unsigned int)(k * 3001);
}

/* Adds all fields but u16 into one check value. The shift hides the low four bits of u15, so a
   change confined to them does not show in the total. */
int16_t sum(const struct wf *w)
{
    return (int16_t)(w->u1 + w->u3 + w->s4 + (int16_t)w->u8 + w->s7 + (int16_t)w->u9 + (w->s16 / 16) + w->s1 +
                     (int16_t)(w->u15 >> 4));
}

void main(void)
{
    int16_t i, n = 0;
    struct wf *p;
    struct bf *q;
    int32_t acc = 0;
    for (i = 0; i < 3; i++)
        fill(&ws[i], (int16_t)(i + 1));
    p = &ws[1];
    /* Starting from the k = 2 values, several results are cut to the field: u3 goes from 7 to 10
       and keeps 2, s4 goes from -4 to -9 and reads back as 7, and s1 becomes 1 and reads back as
       -1. */
    p->u3 += 3;
    p->s4 -= 5;
    p->u8 *= 3;
    p->s7 /= 4;
    p->u9 %= 50;
    p->s16 <<= 2;
    p->u16 >>= 3;
    p->s1 ^= 1;
    p->u15 |= 0x4001;
    p->u1 &= 0;
    rs[n++] = (int16_t)p->u1; rs[n++] = (int16_t)p->u3; rs[n++] = (int16_t)p->s4; rs[n++] = (int16_t)p->u8;
    rs[n++] = (int16_t)p->s7; rs[n++] = (int16_t)p->u9; rs[n++] = (int16_t)p->s16; rs[n++] = (int16_t)p->s1;
    ru[0] = (uint16_t)p->u16; ru[1] = (uint16_t)p->u15;
    /* neighbours of the written fields */
    rs[n++] = sum(&ws[0]);
    rs[n++] = sum(&ws[2]);
    rs[n++] = sum(p);
    /* increments and the values they yield */
    rs[n++] = (int16_t)(ws[0].s4++);
    rs[n++] = (int16_t)(++ws[0].s4);
    rs[n++] = (int16_t)(ws[0].u3--);
    rs[n++] = (int16_t)(--ws[0].u3);
    rs[n++] = (int16_t)ws[0].s4;
    ws[2].s7 = 63;
    ws[2].s7++;   /* wraps to the field's range */
    rs[n++] = (int16_t)(ws[2].s7 == -64);
    ws[2].u9 = 511;
    /* 511 is the largest nine-bit value, so the increment wraps to 0. */
    ws[2].u9++;
    rs[n++] = (int16_t)ws[2].u9;
    /* fields with longs and each other */
    for (i = 0; i < 3; i++) {
        /* The casts widen before multiplying, since products such as -8000 * 222 need more than 16
           bits. */
        acc += (int32_t)ws[i].s16 * ws[i].u8 - (int32_t)ws[i].u16;
        acc ^= (int32_t)ws[i].u15 << 3;
    }
    rl[0] = acc;
    rl[1] = (int32_t)ws[0].u16 * ws[1].u16;
    rl[2] = ws[1].s16 < 0 ? -(int32_t)ws[1].s16 : (int32_t)ws[1].u16;
    rl[3] = (int32_t)(ws[0].u16 + 0UL) << 4;
    /* byte containers */
    for (i = 0; i < 4; i++) {
        q = &bs[i];
        q->c2 = (unsigned char)i;
        q->c6 = (unsigned char)(i * 21);
        q->d3 = (signed char)(i - 2);
        q->d5 = (signed char)(i * 5 - 9);
    }
    for (i = 0; i < 4; i++) {
        q = bs + i;
        /* c6 and d5 must be updated before c2 and d3 change below. For i = 3, c6 becomes 63 + 3 =
           66, which six bits keep as 2. */
        q->c6 += q->c2;
        q->d5 -= q->d3;
        q->c2 ^= 3;
        q->d3 *= 2;
        ru[2 + i] = (uint16_t)(q->c2 * 100 + q->c6);
        rs[n++] = (int16_t)(q->d3 * 100 + q->d5);
    }
    ru[6] = (uint16_t)(bs[3].c6 << 4);
    ru[7] = (uint16_t)(bs[1].d5 < bs[2].d5);
    /* c2 is 3 here, so d3 is chosen, and its -4 is stored as 65532. */
    ru[8] = (uint16_t)(bs[0].c2 ? bs[0].d3 : bs[0].d5);
    ru[9] = (uint16_t)((unsigned int)ws[0].u16 / (unsigned int)(ws[1].u3 + 1U));
    ru[10] = (uint16_t)((unsigned int)ws[2].u16 % 1000U);
    ru[11] = (uint16_t)(ws[1].s16 & 0x7FF0);
    rl[4] = (int32_t)ws[2].s16 * (int32_t)ws[2].s16;
    rl[5] = (int32_t)n;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(rs) QZT_SHOW_ARRAY(rl) QZT_SHOW_ARRAY(ru)
