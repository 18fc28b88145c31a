/* Structures by value of 1, 2, 3, 5, 6, 8 and 12 bytes: passed among
 * other arguments (before, between and after longs and chars), returned
 * and used at once (f().member, f().array[i]), returned into an array
 * element chosen by an index with side effects, assigned through
 * pointers, compared member by member, passed on from one call to the
 * next, in loops that walk arrays of them backwards, and as members of
 * other structures copied whole. */
#include "qzt.h"

struct s1 { uint8_t a; };
struct s2 { int8_t a, b; };
struct s3 { uint8_t a, b, c; };
struct s5 { int8_t a; int16_t b; uint16_t c; };
struct s6 { int16_t v[3]; };
struct s8 { int32_t l; int16_t s; int8_t c, d; };
struct s12 { struct s6 six; struct s3 three; int8_t pad; int16_t last; };

struct s3 t3[5];
struct s8 t8[4];
struct s12 t12[2];
int32_t out[20];
int16_t outs[20];

struct s1 mk1(uint8_t a) { struct s1 r; r.a = a; return r; }
struct s2 mk2(int8_t a, int8_t b) { struct s2 r; r.a = a; r.b = b; return r; }
struct s3 mk3(uint8_t k) { struct s3 r; r.a = k; r.b = (uint8_t)(k + 1); r.c = (uint8_t)(k * 3); return r; }
struct s5 mk5(int16_t k) { struct s5 r; r.a = (int8_t)-k; r.b = (int16_t)(k * 100); r.c = (uint16_t)(60000U + (uint16_t)k); return r; }
struct s6 mk6(int16_t k) { struct s6 r; r.v[0] = k; r.v[1] = (int16_t)(k * 2); r.v[2] = (int16_t)(k * -3); return r; }
struct s8 mk8(int32_t l, int8_t c) { struct s8 r; r.l = l; r.s = (int16_t)(l & 0x7FFF); r.c = c; r.d = (int8_t)(c ^ 0x0F); return r; }

int32_t mix(int8_t c0, struct s1 a, int32_t l0, struct s3 b, uint8_t c1, struct s5 c, int32_t l1,
            struct s2 d, struct s6 e, int8_t c2, struct s8 f)
{
    return c0 + a.a + l0 + (int32_t)b.a * b.b - b.c + c1 + c.a + c.b + (int32_t)c.c + l1 + d.a * d.b +
           e.v[0] - e.v[1] + e.v[2] + c2 + f.l + f.s + f.c + f.d;
}

struct s8 pass8(struct s8 x, int16_t k)
{
    x.l += k;
    x.c = (int8_t)(x.c - 1);
    return x;
}

struct s12 mk12(int16_t k)
{
    struct s12 r;
    r.six = mk6(k);
    r.three = mk3((uint8_t)k);
    r.pad = 0;
    r.last = (int16_t)(k + r.six.v[2]);
    return r;
}

int16_t next;
int16_t bump(void) { return next++; }

void main(void)
{
    int16_t i, n = 0, m = 0;
    struct s3 *p3;
    struct s8 *p8;
    struct s12 w;
    for (i = 0; i < 5; i++)
        t3[i] = mk3((uint8_t)(i * 50));
    for (i = 0; i < 4; i++)
        t8[i] = mk8(100000L * i - 7, (int8_t)(i - 2));
    out[n++] = mix(-1, mk1(200), 70000L, t3[4], 255, mk5(9), -123456L, mk2(-7, 9), mk6(-11), -128, t8[3]);
    out[n++] = mix(1, mk1(0), 0L, mk3(1), 0, mk5(-1), 0L, mk2(0, 0), mk6(0), 0, mk8(0L, 0));
    out[n++] = mk8(123456L, 3).l + mk6(5).v[2] + mk3(7).c + mk5(3).c;
    out[n++] = pass8(pass8(t8[2], 10), -20).l;
    outs[m++] = pass8(t8[1], 1).c;
    /* an element chosen by an index with a side effect, written once */
    next = 1;
    t8[bump()] = mk8(-5L, 5);
    outs[m++] = next;
    out[n++] = t8[1].l;
    /* walking backwards, assigning through pointers */
    for (p3 = &t3[4]; p3 > t3; p3--)
        *p3 = p3[-1];
    for (i = 0; i < 5; i++)
        outs[m++] = (int16_t)(t3[i].a + t3[i].b * 2 + t3[i].c * 4);
    for (p8 = t8 + 3; p8 >= t8; p8--) {
        if (p8->c == p8[0].c && p8->l != 0)
            *p8 = pass8(*p8, (int16_t)(p8 - t8));
        out[n++] = p8->l + p8->s + p8->c + p8->d;
    }
    /* nested copies */
    t12[0] = mk12(21);
    t12[1] = t12[0];
    t12[1].three.b = 99;
    t12[1].six.v[1] = -1;
    w = t12[1];
    w.last = (int16_t)(w.last + t12[0].last);
    outs[m++] = t12[0].three.b;
    outs[m++] = t12[0].six.v[1];
    outs[m++] = (int16_t)(w.three.a + w.three.b + w.three.c + w.six.v[0] + w.six.v[1] + w.six.v[2] + w.last);
    outs[m++] = (int16_t)(t12[0].three.a == w.three.a && t12[0].six.v[1] != w.six.v[1]);
    out[n++] = mix(t12[1].pad, mk1(w.three.c), w.last, w.three, (uint8_t)w.six.v[0], mk5(w.six.v[1]),
                   (int32_t)t12[0].last * 1000L, mk2((int8_t)w.six.v[2], 2), w.six, 3, t8[0]);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out) QZT_SHOW_ARRAY(outs)
