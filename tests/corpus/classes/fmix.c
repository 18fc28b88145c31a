/* Floating point with every integer type: conversions both ways for
 * signed and unsigned char, int and long (values near each type's ends,
 * negative values truncated toward zero), float and double mixed in one
 * expression, comparisons of every kind between floats, doubles and
 * integers, compound assignments on floats, conditional expressions
 * mixing float and int, and floats in structures passed by value. */
#include "qzt.h"

struct fp { float f; double d; int8_t c; };

float fv[6] = {0.0f, -0.75f, 1.5f, 254.9f, -127.5f, 65535.0f};
double dv[6] = {0.0, -0.999, 2.5, 4294967295.0, -2147483648.0, 32767.75};
int8_t i8[6] = {-128, -1, 0, 1, 64, 127};
uint8_t u8[6] = {0, 1, 128, 200, 254, 255};
int16_t i16[6] = {-32768, -300, -1, 0, 1000, 32767};
uint16_t u16[6] = {0, 1, 255, 32768U, 50000U, 65535U};
int32_t i32[6] = {-2147483647L, -70000L, -1L, 0L, 16777217L, 2147483647L};
uint32_t u32[6] = {0UL, 1UL, 65536UL, 0x80000000UL, 0xFFFFFF00UL, 16777216UL};

float to_f[36];
double to_d[12];
int16_t from_f[20];
int32_t from_l[10];
uint8_t cmps[24];
float facc[6];
double dacc[4];

struct fp scale(struct fp a, float k)
{
    struct fp r;
    r.f = a.f * k;
    /* k must not be zero, since d is divided by it while f is multiplied. c gets k truncated, so a
       k of -0.5 leaves c as it was. */
    r.d = a.d / (double)k;
    r.c = (int8_t)(a.c + (int8_t)k);
    return r;
}

int16_t sgn(double d) { return d < 0.0 ? (int16_t)-1 : d > 0.0 ? (int16_t)1 : (int16_t)0; }

void main(void)
{
    int16_t i, n = 0;
    struct fp p, q;
    float f;
    double d;
    for (i = 0; i < 6; i++) {
        to_f[n++] = (float)i8[i];
        to_f[n++] = (float)u8[i];
        to_f[n++] = (float)i16[i];
        to_f[n++] = (float)u16[i];
        /* A float holds 24 significant bits, so 16777217 becomes 16777216 here. */
        to_f[n++] = (float)i32[i];
        to_f[n++] = (float)u32[i];
        to_d[i] = (double)i32[i] + (double)u32[i];
        to_d[i + 6] = (double)u16[i] * (double)i16[i];
    }
    n = 0;
    for (i = 1; i < 5; i++) {
        from_f[n++] = (int16_t)(int8_t)(fv[i] / 4.0f);
        /* The sign is removed first because a value of -1 or below has no defined conversion to an
           unsigned type: -127.5 gives 127. */
        from_f[n++] = (int16_t)(uint8_t)(fv[i] < 0.0f ? -fv[i] : fv[i]);
        /* Dividing by 2 to the 17th brings the 32-bit extremes into int16_t range: 4294967295
           gives 32767 and -2147483648 gives -16384. */
        from_f[n++] = (int16_t)(dv[i] / 131072.0);
        /* Clamped to what uint16_t can hold before the cast, with negatives replaced by 1. */
        from_f[n++] = (int16_t)(uint16_t)(dv[i] < 0.0 ? 1.0 : dv[i] > 65535.0 ? 65535.0 : dv[i]);
    }
    from_f[n++] = (int16_t)(uint16_t)fv[5];
    from_f[n++] = (int16_t)(fv[3] + fv[4]);
    from_f[n++] = (int16_t)((double)fv[1] * 100.0);
    from_f[n++] = sgn(dv[1]) + sgn(dv[0]) * 2 + sgn(dv[2]) * 4;
    from_l[0] = (int32_t)dv[4];
    from_l[1] = (int32_t)(uint32_t)dv[3];
    from_l[2] = (int32_t)(fv[5] * 1000.0f);
    from_l[3] = (int32_t)-dv[2];
    /* 0xFFFFFF00 needs just 24 significant bits, so it passes through float unchanged. */
    from_l[4] = (int32_t)(uint32_t)(float)u32[4];
    from_l[5] = (int32_t)(double)i32[4];
    from_l[6] = (int32_t)(float)i32[4];
    from_l[7] = (int32_t)((uint32_t)3000000000.0);
    /* The product is 2147467264, just inside the int32_t range. */
    from_l[8] = (int32_t)(dv[5] * 65536.0);
    from_l[9] = (int32_t)(float)(dv[5] - 0.5);
    /* comparisons */
    n = 0;
    for (i = 0; i < 6; i++) {
        /* Each relation owns one bit, from < in bit 0 to >= in bit 5. Equal values give 38 (<=,
           ==, >=); -0.75 against -0.999 gives 56 (!=, >, >=). */
        cmps[n++] = (uint8_t)((fv[i] < dv[i]) | (fv[i] <= dv[i]) << 1 | (fv[i] == dv[i]) << 2 |
                              (fv[i] != dv[i]) << 3 | (fv[i] > dv[i]) << 4 | (fv[i] >= dv[i]) << 5);
        cmps[n++] = (uint8_t)((fv[i] < i16[i]) | (dv[i] > (double)u32[i]) << 1 | ((float)i8[i] == fv[i]) << 2 |
                              (dv[i] >= (double)i32[i]) << 3 | (fv[i] > 0) << 4 | (!dv[i]) << 5);
        cmps[n++] = (uint8_t)(fv[i] ? 1 : 0) + (uint8_t)(dv[i] && fv[i] ? 2 : 0);
        if (fv[i] > -1.0f && fv[i] < 2.0f)
            cmps[n++] = 1;
        else
            cmps[n++] = 0;
    }
    /* compound assignments and mixed conditionals */
    f = 1.0f;
    d = 1.0;
    /* Each step feeds the next, so the order matters: in the first pass f goes from 1 to 0.5 and
       then, less -32, to 32.5, while d goes from 1 to 0.5 to -127.5. */
    for (i = 0; i < 6; i++) {
        f += fv[i];
        f *= 0.5f;
        d -= dv[i] / 8.0;
        d /= 2.0;
        f -= (float)i16[i] / 1024.0f;
        d += i8[i];
    }
    facc[0] = f;
    dacc[0] = d;
    f = 100.0f;
    f /= 3.0f;
    facc[1] = f;
    f = (float)i16[4];
    f += 0.25f;
    facc[2] = f;
    i = 7;
    /* The arms share the type float, so in the next line the chosen int 7 is converted to 7.0. */
    facc[3] = i > 5 ? 2.5f : i;
    facc[4] = i < 5 ? 2.5f : i;
    dacc[1] = i > 5 ? fv[2] : dv[2];
    i = 1000;
    i += (int16_t)fv[2];
    i *= 2;
    facc[5] = (float)i;
    p.f = 1.25f; p.d = -8.5; p.c = 3;
    /* q becomes 5.0, -2.125 and 7, which sum to 9.875. Scaling q again by -0.5 gives -2.5, 4.25
       and 7, so the last result is 4254.5. */
    q = scale(p, 4.0f);
    dacc[2] = q.d + q.f + q.c;
    q = scale(q, -0.5f);
    dacc[3] = q.d * 1000.0 + q.f + q.c;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(to_f) QZT_SHOW_ARRAY(to_d) QZT_SHOW_ARRAY(from_f) QZT_SHOW_ARRAY(from_l) \
    QZT_SHOW_ARRAY(cmps) QZT_SHOW_ARRAY(facc) QZT_SHOW_ARRAY(dacc)
