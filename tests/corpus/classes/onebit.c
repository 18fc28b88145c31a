/* One-bit fields, signed and unsigned, in the high and the low byte of
 * word containers and in byte containers, named directly, through
 * pointers and in elements chosen by a variable index: assigned from one
 * another (also inverted), combined with & | ^ (also as compound
 * assignments), tested in conditions, used as values of every width, and
 * stored from values that are not constants; the neighbours keep their
 * bits. */
#include "qzt.h"

struct flags {
    unsigned int a : 1;
    unsigned int pad1 : 6;
    int s : 1;
    unsigned int b : 1;
    unsigned int pad2 : 5;
    unsigned int c : 1;
    int t : 1;
};
struct cf {
    unsigned char x : 1;
    unsigned char mid : 6;
    unsigned char y : 1;
};

struct flags fl[4];
struct cf cs[4];
int16_t r[40];
int32_t rl[4];
uint16_t ru[8];

void setall(struct flags *p, int16_t k)
{
    p->a = (unsigned int)k;
    p->s = (int)(k >> 1);
    p->b = (unsigned int)(k >> 2);
    p->c = (unsigned int)(k >> 3);
    p->t = (int)(k >> 4);
    p->pad1 = (unsigned int)(k + 21);
    p->pad2 = (unsigned int)(k + 9);
}

void main(void)
{
    int16_t i, j, n = 0;
    struct flags *p;
    struct cf *q;
    for (i = 0; i < 4; i++) {
        setall(&fl[i], (int16_t)(i * 7 + 3));
        cs[i].x = (unsigned char)i;
        cs[i].mid = (unsigned char)(i * 9 + 1);
        cs[i].y = (unsigned char)(i >> 1);
    }
    for (i = 0; i < 4; i++) {
        p = &fl[i];
        r[n++] = (int16_t)(p->a + p->s * 2 + p->b * 4 + p->c * 8 + p->t * 16 + p->pad1 * 32);
    }
    j = 2;
    p = &fl[1];
    p->b = p->a;
    fl[j].c = fl[j].a;
    fl[j].a = !fl[0].t;
    p->t = ~p->b;
    fl[3].s = fl[3].b;
    fl[0].b ^= fl[1].a;
    fl[j].c |= fl[3].c;
    fl[j + 1].a &= fl[0].b;
    p->c = p->a ^ fl[j].b;
    fl[0].a = fl[0].b & fl[1].c;
    fl[3].b = fl[3].a | fl[2].s;
    for (i = 0; i < 4; i++) {
        p = &fl[i];
        r[n++] = (int16_t)(p->a + p->s * 2 + p->b * 4 + p->c * 8 + p->t * 16 + p->pad1 * 32 + p->pad2 * 2048);
    }
    /* conditions and values of every width */
    for (i = 0; i < 4; i++) {
        p = fl + i;
        if (p->a && !p->b)
            r[n++] = 1;
        else if (p->s)
            r[n++] = 2;
        else
            r[n++] = (int16_t)(p->c ? 3 : 4);
        rl[i] = (int32_t)p->s * 100000L + p->t + (int32_t)p->c;
    }
    /* stores of computed values into the low byte through a pointer */
    for (i = 0; i < 4; i++) {
        p = &fl[i];
        p->b = (unsigned int)(i & 1);
        p->c = (unsigned int)(p->b + 1);
        p->t = (int)(i ^ 1);
        r[n++] = (int16_t)(p->b * 100 + p->c * 10 + p->t);
    }
    /* byte containers */
    for (i = 0; i < 4; i++) {
        q = &cs[i];
        q->y ^= q->x;
        q->x = ~q->y;
        ru[i] = (uint16_t)(q->x * 1000 + q->mid * 10 + q->y);
    }
    j = 1;
    cs[j].y = cs[j + 1].x;
    cs[j + 2].x |= cs[0].y;
    ru[4] = (uint16_t)(cs[1].y + cs[3].x * 2 + cs[1].mid * 4 + cs[3].mid * 256);
    ru[5] = (uint16_t)fl[2].s;
    ru[6] = (uint16_t)(fl[1].t - fl[2].t);
    ru[7] = (uint16_t)(fl[0].pad2 + fl[1].pad2 + fl[2].pad2 + fl[3].pad2);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(r) QZT_SHOW_ARRAY(rl) QZT_SHOW_ARRAY(ru)
