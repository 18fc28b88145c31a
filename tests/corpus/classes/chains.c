/* Assignment chains and the values of assignments: structures (a = b =
 * f()), bit fields and chars in one chain with ints and longs (each link
 * cut to its own type), compound assignments inside conditions and
 * arguments, a chain through pointers to the same object, and the value
 * of an assignment to a narrower variable used in a wider expression. */
#include "qzt.h"

struct p3 { int16_t a; int8_t b; int32_t c; };
struct bits { unsigned int lo : 4; int mid : 5; unsigned int hi : 7; };

struct p3 sa, sb, sc[2];
struct bits bt;
int16_t ri[16];
int32_t rl[8];
uint8_t rc[4];

struct p3 make(int16_t k) { struct p3 r; r.a = k; r.b = (int8_t)-k; r.c = k * 100000L; return r; }
int32_t take(int32_t v, int16_t w) { return v - w; }

void main(void)
{
    int8_t c;
    uint8_t u;
    int16_t i, n = 0;
    int32_t l;
    struct p3 *p = &sc[1];
    sa = sb = sc[0] = make(7);
    *p = sc[0] = make(-3);
    ri[n++] = (int16_t)(sa.a + sb.b + sc[0].a + p->b);
    rl[0] = sa.c + sb.c + sc[0].c + p->c;
    /* each link keeps its own type */
    l = i = c = u = 0x1FF;
    rl[1] = l;
    ri[n++] = i;
    ri[n++] = c;
    rc[0] = u;
    l = bt.hi = bt.mid = bt.lo = 0x3F;
    rl[2] = l;
    ri[n++] = (int16_t)(bt.lo + bt.mid * 10 + bt.hi * 100);
    i = (int16_t)(c = -100) * 400;
    ri[n++] = i;
    rl[3] = (int32_t)(u = 200) * (c = -2);
    ri[n++] = c;
    /* compound assignments in conditions and arguments */
    i = 10;
    l = 0;
    while ((i -= 3) > 0) {
        l += i;
        l += take(l, (int16_t)(i * 2));
    }
    rl[4] = l;
    ri[n++] = i;
    u = 250;
    if ((u += 10) < 10)
        ri[n++] = 1;
    else
        ri[n++] = 2;
    rc[1] = u;
    c = 120;
    ri[n++] = (int16_t)((c += 10) < 0);
    rc[2] = (uint8_t)c;
    rl[5] = (int32_t)(ri[n++] = (int16_t)(bt.mid -= 20));
    rl[6] = (int32_t)(bt.hi += 100U);
    rc[3] = (uint8_t)(bt.lo ^= 0xF);
    ri[n++] = (int16_t)(p->b += 100);
    ri[n++] = (int16_t)(p->a *= -9);
    rl[7] = (p->c -= 1) + (sa.c /= 2);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(ri) QZT_SHOW_ARRAY(rl) QZT_SHOW_ARRAY(rc)
