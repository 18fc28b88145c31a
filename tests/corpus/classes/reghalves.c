/* Many pointers and ints live at once, so that ints take the upper halves
 * of registers (on the normal-mode types an int beside a pointer): the
 * ints used as bytes (stored through pointers, cast, compared, switched
 * on, shifted, masked, passed as char arguments), as indexes, as shift
 * counts and as operands of compound assignments on bytes. */
#include "qzt.h"

struct rec { uint8_t b; int8_t s; int16_t w; };

uint8_t ua[8];
int8_t sa[8];
struct rec recs[4];
int16_t out[32];

int16_t bytearg(int8_t a, uint8_t b) { return (int16_t)(a * 2 + b); }

void spread(uint8_t *pu, int8_t *ps, struct rec *pr, int16_t *po, int16_t a, int16_t b, int16_t c, int16_t d)
{
    int16_t i;
    for (i = 0; i < 4; i++) {
        pu[i] = (uint8_t)(a + i);
        ps[i] = (int8_t)(b - i);
        pr[i].b = (uint8_t)c;
        pr[i].s = (int8_t)d;
        pr[i].w = (int16_t)(a ^ b);
        pu[i + 4] = (uint8_t)(c >> i);
        ps[i + 4] = (int8_t)(d << i);
    }
    pu[a & 7] += (uint8_t)b;
    ps[b & 7] -= (int8_t)c;
    pr[d & 3].b ^= (uint8_t)a;
    pr[c & 3].s |= (int8_t)d;
    po[0] = (int16_t)((uint8_t)a == 0x34);
    po[1] = (int16_t)((int8_t)b < 0);
    po[2] = bytearg((int8_t)c, (uint8_t)d);
    switch ((uint8_t)d) {
    case 0x80: po[3] = 1; break;
    case 0x7F: po[3] = 2; break;
    default: po[3] = 3;
    }
    po[4] = (int16_t)(((uint8_t)a << 4) | ((uint8_t)b >> 4));
    po[5] = (int16_t)((int8_t)c * (int8_t)d);
    po[6] = (int16_t)((uint8_t)a + (uint8_t)b + (uint8_t)c + (uint8_t)d);
}

void main(void)
{
    int16_t i, n = 8;
    spread(ua, sa, recs, out, 0x1234, -0x177, 0x2F1, 0x180);
    for (i = 0; i < 8; i++)
        out[n++] = (int16_t)(ua[i] * 256 + (uint8_t)sa[i]);
    for (i = 0; i < 4; i++)
        out[n++] = (int16_t)(recs[i].b * 256 + (uint8_t)recs[i].s + recs[i].w);
    spread(ua, sa, recs, out + 24, -1, 0x7F, -0x80, 0x7F);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out) QZT_SHOW_ARRAY(ua) QZT_SHOW_ARRAY(sa)
