/* Floating values with the rest of the language: products and quotients,
 * conversions to and from every integer width and signedness, floats in
 * structures and arrays walked by pointer, passed and returned, compound
 * assignments, and a running sum in a loop. */
#include "qzt.h"

struct sample { int16_t id; float f; double d; };

struct sample samples[3] = { {1, 1.25f, 2.5}, {2, -3.5f, -0.125}, {3, 100.0f, 1.0e6} };
float fout[8];
double dout[6];
int32_t iout[10];

float scale(float v, int16_t k) { return v * k; }
double mean(const struct sample *s, int16_t n)
{
    double acc = 0.0;
    int16_t i;
    for (i = 0; i < n; i++)
        acc += s[i].d + s[i].f;
    return acc / n;
}
struct sample shifted(struct sample s, double by) { s.d += by; s.f *= 2.0f; s.id++; return s; }

void main(void)
{
    struct sample t;
    float f = 0.0f;
    int16_t i;
    uint8_t u8 = 200;
    int8_t s8 = -100;
    uint16_t u16 = 65000U;
    uint32_t u32 = 4000000000UL;
    fout[0] = scale(1.5f, -4);
    fout[1] = samples[0].f / samples[1].f;
    fout[2] = (float)u8 + (float)s8;
    fout[3] = (float)u16;
    fout[4] = (float)u32;
    for (i = 0; i < 10; i++)
        f += 0.25f * i;
    fout[5] = f;
    fout[6] = (float)(samples[2].d / 3.0);
    t = shifted(samples[1], 10.0);
    fout[7] = t.f;
    dout[0] = mean(samples, 3);
    dout[1] = t.d;
    dout[2] = (double)u32 * 2.0;
    dout[3] = (double)(int32_t)-70000L / 7.0;
    dout[4] = samples[2].d;
    dout[4] *= 1.5;
    dout[4] -= 250.0;
    dout[5] = (double)fout[1];
    iout[0] = (int32_t)fout[0];
    iout[1] = (int32_t)(int16_t)(fout[1] * 1000.0f);
    iout[2] = (int32_t)(uint8_t)fout[2];
    iout[3] = (int32_t)(uint16_t)fout[3];
    iout[4] = (int32_t)(uint32_t)(dout[2] / 4.0);
    iout[5] = (int32_t)dout[3];
    iout[6] = (int32_t)(samples[1].d * -80.0);
    iout[7] = t.id;
    iout[8] = (int32_t)(fout[5] > 11.0f) + (int32_t)(dout[0] < 0.0) * 2 + (int32_t)(fout[0] == -6.0f) * 4;
    iout[9] = (int32_t)(int8_t)(samples[0].f * -40.0f);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(fout) QZT_SHOW_ARRAY(dout) QZT_SHOW_ARRAY(iout)
