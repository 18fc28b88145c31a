/* Bit fields of every placement (one bit, a whole byte of a word, a
 * field ending at bit 0 of its byte, a field in the middle, a whole
 * byte container) changed through a pointer parameter by the int
 * parameter beside it (which arrives in the upper half of a register on
 * the normal-mode types): plain and compound assignments, increments,
 * and the values these yield. */
#include "qzt.h"

struct wf { unsigned int one : 1; int sone : 1; unsigned int mid : 5; unsigned int pad : 1;
            unsigned int lowb : 8; };
struct w2 { unsigned int hi8 : 8; int low4 : 4; unsigned int m3 : 3; unsigned int z : 1; };
struct cb { unsigned char c8 : 8; };
struct cm { unsigned char a : 3; signed char b : 5; };

struct wf wfs[2];
struct w2 w2s[2];
struct cb cbs[2];
struct cm cms[2];
int16_t out[40];

int16_t n;

void ops_wf(struct wf *p, int16_t k)
{
    out[n++] = (int16_t)(p->one = k);
    out[n++] = (int16_t)(p->sone = k);
    out[n++] = (int16_t)(p->mid = k);
    out[n++] = (int16_t)(p->lowb = k);
    p->mid += k;
    p->lowb ^= k;
    p->one ^= k;
    p->sone |= k;
    out[n++] = (int16_t)(p->one + p->sone * 10 + p->mid * 100 + p->lowb * 1000 + p->pad);
}

void ops_w2(struct w2 *p, int16_t k)
{
    p->hi8 = k;
    p->low4 = k;
    p->m3 = k;
    p->z = k >> 2;
    out[n++] = (int16_t)(p->hi8 * 10 + p->low4 + p->m3 * 1000 + p->z * 3000);
    p->hi8 -= k;
    p->low4 += k;
    p->m3 <<= k & 1;
    p->z = !p->z;
    out[n++] = (int16_t)(p->hi8 * 10 + p->low4 + p->m3 * 1000 + p->z * 3000);
    out[n++] = (int16_t)(p->low4++ + ++p->hi8);
}

void ops_c(struct cb *pb, struct cm *pm, int16_t k)
{
    pb->c8 = k;
    pm->a = k;
    pm->b = k;
    out[n++] = (int16_t)(pb->c8 + pm->a * 1000 + pm->b * 10);
    pb->c8 *= k;
    pm->a |= k >> 3;
    pm->b -= k;
    out[n++] = (int16_t)(pb->c8 + pm->a * 1000 + pm->b * 10);
}

void main(void)
{
    int16_t i;
    static const int16_t ks[2] = {0x1A5, -0x3B};
    n = 0;
    for (i = 0; i < 2; i++) {
        ops_wf(&wfs[i], ks[i]);
        ops_w2(&w2s[i], ks[i]);
        ops_c(&cbs[i], &cms[i], ks[i]);
    }
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out)
