/* Conditional expressions whose arms have different types (char and
 * long, unsigned and signed int, int and double, pointer and null), used
 * as values, arguments, array indexes, and operands of compound
 * assignments; compound assignments of every operator on every type
 * (char, int, long, their unsigned forms, float, double, pointers),
 * through names, pointers and array elements, with operands of other
 * widths, and the values they yield. */
#include "qzt.h"

int8_t c8[4] = {-100, 50, 0, 127};
uint8_t u8[4] = {250, 1, 128, 0};
int16_t i16[4] = {-30000, 12345, -1, 7};
uint16_t u16[4] = {65000U, 3U, 32768U, 1U};
int32_t i32[4] = {-2000000000L, 123456789L, -1L, 65536L};
uint32_t u32[4] = {4000000000UL, 1UL, 0x80000000UL, 65535UL};
float f4[2] = {1.5f, -2.25f};
double d8[2] = {1e10, -0.5};

int32_t rl[20];
int16_t ri[20];
uint32_t ru[12];
float rf[4];
double rd[4];

int32_t take_long(int32_t v) { return v / 3; }
double take_double(double d) { return d * 2.0; }

void main(void)
{
    int16_t i, n = 0, m = 0, k = 0;
    int8_t c;
    uint8_t uc, *pu;
    int16_t s, *ps;
    uint16_t us;
    int32_t l, *pl;
    uint32_t ul;
    float f;
    double d;
    const int16_t *pp;
    for (i = 0; i < 4; i++) {
        rl[n++] = i & 1 ? c8[i] : i32[i];
        rl[n++] = i > 1 ? (int32_t)u16[i] : (int32_t)i16[i];
        rl[n++] = take_long(i == 2 ? u8[i] : i32[i]);
        ri[m++] = (int16_t)(i < 2 ? c8[i] : u8[i]);
        ri[m++] = (int16_t)(take_double(i ? f4[i & 1] : i16[i]) / 4.0);
    }
    pp = i16[1] > 0 ? &i16[2] : 0;
    ri[m++] = pp ? *pp : (int16_t)-99;
    pp = i16[0] > 0 ? &i16[2] : 0;
    ri[m++] = pp ? *pp : (int16_t)-99;
    ri[m++] = i16[i16[3] > 5 ? 1 : 2];
    rd[0] = i16[0] < 0 ? d8[0] : (double)u32[0];
    rd[1] = u8[0] > 200 ? f4[1] : 0;
    /* compound assignments, char */
    c = c8[0];
    c += 27;
    c -= c8[1];
    c ^= 0x55;
    c = (int8_t)(c * 2);
    c /= 3;
    c %= 7;
    ri[m++] = c;
    pu = &u8[0];
    *pu += 10;              /* wraps */
    *pu <<= 1;
    pu[1] |= 0x80;
    pu[2] >>= 3;
    pu[3] -= 1;
    ri[m++] = (int16_t)(u8[0] * 1000 + u8[1]);
    ri[m++] = (int16_t)(u8[2] + u8[3]);
    /* int */
    s = i16[0];
    s -= 2767;
    s /= -7;
    s <<= 2;
    s %= 1000;
    s |= i16[3];
    ri[m++] = s;
    ps = &i16[1];
    *ps *= 2;
    ps[1] &= 0x0F0F;
    *ps >>= 3;
    ri[m++] = i16[1];
    ri[m++] = i16[2];
    us = u16[0];
    us += 1000U;           /* wraps */
    us >>= 1;
    us *= 3U;
    us %= 1000U;
    ri[m++] = (int16_t)us;
    us = u16[2];
    us /= u16[1];
    ri[m++] = (int16_t)us;
    /* long */
    l = i32[0];
    l -= 147483648L;
    l /= 1000L;
    l *= -3L;
    l %= 100000L;
    l <<= i16[3];
    l >>= 2;
    rl[n++] = l;
    pl = &i32[1];
    *pl ^= 0x0F0F0F0FL;
    pl[1] += c8[0];
    *pl++ += 1;
    *pl -= u8[1];
    rl[n++] = i32[1];
    rl[n++] = i32[2];
    ul = u32[0];
    ul += 500000000UL;     /* wraps */
    ul >>= i16[3];
    ru[k++] = ul;
    ul = u32[2];
    ul /= 3UL;
    ru[k++] = ul;
    ul %= 65521UL;
    ru[k++] = ul;
    ul = u32[3];
    ul *= ul;
    ru[k++] = ul;
    ul |= (uint32_t)u8[2] << 24;
    ru[k++] = ul;
    ul -= u16[0];
    ru[k++] = ul;
    ru[k++] = (ul &= 0xFFFF00FFUL) + 1UL;
    /* float and double */
    f = f4[0];
    f += i16[3];
    f *= c8[1];
    f /= 4;
    f -= u8[1];
    rf[0] = f;
    rf[1] = (f4[1] *= 2.0f);
    d = d8[1];
    d += i32[3];
    d /= f4[0];
    d *= d8[0];
    d -= u32[0];
    rd[2] = d;
    rd[3] = (d8[0] /= 3.0);
    rf[2] = i16[3] > 3 ? f4[0] : u8[2];
    rf[3] = (float)(i16[3] > 30 ? f4[0] : d8[1]);
    ri[m] = m;
    rl[n] = n;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(rl) QZT_SHOW_ARRAY(ri) QZT_SHOW_ARRAY(ru) QZT_SHOW_ARRAY(rf) \
    QZT_SHOW_ARRAY(rd) QZT_SHOW_ARRAY(u8) QZT_SHOW_ARRAY(i16) QZT_SHOW_ARRAY(i32) QZT_SHOW_ARRAY(f4) QZT_SHOW_ARRAY(d8)
