/* Many long and pointer values live at once: on the base core they sit in
 * memory and in register pairs, on the others in whole registers beside
 * words. Long arithmetic, shifts, compares, long array walks and long
 * switch selectors in one loop. */
#include "qzt.h"

int32_t vals[10] = {1L, -1L, 70000L, -70000L, 123456789L, 65535L, 65536L, -65536L, 2000000000L, 42L};
int32_t out[12];
int16_t outi[4];

int32_t churn(const int32_t *v, int16_t n)
{
    int32_t c = -1, d = 100000L, e = 7;
    uint32_t a = 0, b = 1, f = 0;
    const int32_t *p = v, *end = v + n;
    int16_t i = 0, sel;
    while (p < end) {
        a += *p;
        b ^= (uint32_t)*p << (i & 15);
        c = c < *p ? *p : c;
        d = d - (*p >> 3) + i;
        e = e * 3 + (*p & 0xFF);
        sel = (int16_t)(*p % 5);
        switch (*p & 3) {
        case 0: f += a; break;
        case 1: f -= b; break;
        case 2: f ^= (uint32_t)c; break;
        default: f += (uint32_t)(d >> 1); break;
        }
        if (sel < 0)
            f = -f;
        p++;
        i++;
    }
    out[0] = (int32_t)a; out[1] = (int32_t)b; out[2] = c; out[3] = d; out[4] = e; out[5] = (int32_t)f;
    outi[0] = i;
    outi[1] = (int16_t)(end - p);
    return (int32_t)(a + b + (uint32_t)c + (uint32_t)d + (uint32_t)e + f);
}

void main(void)
{
    out[6] = churn(vals, 10);
    out[7] = churn(vals + 3, 4);
    out[8] = churn(vals, 0);
    outi[2] = (int16_t)(vals[4] > vals[8]);
    outi[3] = (int16_t)((uint32_t)vals[1] > (uint32_t)vals[8]);
    out[9] = vals[2] * vals[9] - vals[3] * 3;
    out[10] = vals[4] / vals[2] + vals[4] % vals[2];
    out[11] = (vals[6] >> 4) + (vals[7] >> 4) + (int32_t)((uint32_t)vals[7] >> 4);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(out) QZT_SHOW_ARRAY(outi)
