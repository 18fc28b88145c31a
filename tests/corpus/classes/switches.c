/* Switch statements of every selector width and signedness: signed and
 * unsigned char with negative and high values, int and unsigned int,
 * long and unsigned long; dense ranges, sparse values, a single case,
 * no default, fall-through chains, nested switches, a switch in a loop
 * with continue and break, selectors that are expressions with side
 * effects, and case values at the ends of each type's range. */
#include "qzt.h"

int8_t sc[8] = {-128, -1, 0, 1, 5, 127, -7, 100};
uint8_t uc[8] = {0, 1, 127, 128, 200, 255, 9, 64};
int16_t si[8] = {-32768, -1000, -1, 0, 2, 1000, 32767, 300};
uint16_t ui[8] = {0, 1, 255, 256, 32768U, 65535U, 4000, 40000U};
int32_t sl[8] = {-2147483647L - 1, -70000L, -1L, 0L, 65535L, 65536L, 2147483647L, 12L};
uint32_t ul[8] = {0UL, 1UL, 65536UL, 0x80000000UL, 0xFFFFFFFFUL, 100000UL, 7UL, 0x12345678UL};

int16_t rsc[8], ruc[8], rsi[8], rui[8], rsl[8], rul[8];
int16_t rnest[12];
int16_t rloop[4];
int16_t count;

int16_t f_sc(int8_t c)
{
    switch (c) {
    case -128: return 1;
    case -1: return 2;
    case 0: return 3;
    case 1:
    case 5: return 4;
    case 127: return 5;
    }
    return 0;
}

int16_t f_uc(uint8_t c)
{
    int16_t r = 0;
    switch (c) {
    case 0: r += 1;
    case 1: r += 2; break;
    case 127: r = 10; break;
    case 128: r = 11; break;
    case 200: r = 12; break;
    case 255: r = 13; break;
    default: r = -1;
    }
    return r;
}

/* dense: a table on most types */
int16_t f_dense(uint8_t c)
{
    switch (c & 15) {
    case 0: return 100; case 1: return 101; case 2: return 102; case 3: return 103;
    case 4: return 104; case 5: return 105; case 6: return 106; case 7: return 107;
    case 8: return 108; case 9: return 109; case 10: return 110; case 11: return 111;
    case 12: return 112; case 13: return 113; case 14: return 114; case 15: return 115;
    }
    return -1;
}

int16_t f_si(int16_t v)
{
    switch (v) {
    case -32768: return 1;
    case -1000: return 2;
    case -1: return 3;
    case 0: return 4;
    case 1000: return 5;
    case 32767: return 6;
    default: return (int16_t)(v / 2);
    }
}

int16_t f_ui(uint16_t v)
{
    switch (v) {
    case 0: return 1;
    case 255: return 2;
    case 256: return 3;
    case 32768U: return 4;
    case 65535U: return 5;
    default: break;
    }
    return (int16_t)(v & 0x7F);
}

int16_t f_sl(int32_t v)
{
    switch (v) {
    case -2147483647L - 1: return 1;
    case -70000L: return 2;
    case -1L: return 3;
    case 65535L: return 4;
    case 65536L: return 5;
    case 2147483647L: return 6;
    }
    return -1;
}

int16_t f_sl_dense(int32_t v)
{
    switch (v / 2L - 5L) {
    case 0: return 20; case 1: return 21; case 2: return 22; case 3: return 23;
    case 4: return 24; case 5: return 25; case 6: return 26; case 7: return 27;
    case 8: return 28; case 9: return 29;
    }
    return 0;
}

int16_t f_ul(uint32_t v)
{
    switch (v) {
    case 0UL: return 1;
    case 65536UL: return 2;
    case 0x80000000UL: return 3;
    case 0xFFFFFFFFUL: return 4;
    case 100000UL: return 5;
    default: return (int16_t)(v & 0xFF);
    }
}

int16_t bump(void) { return count++; }

void main(void)
{
    int16_t i, j, k;
    for (i = 0; i < 8; i++) {
        rsc[i] = f_sc(sc[i]);
        ruc[i] = (int16_t)(f_uc(uc[i]) * 10 + f_dense(uc[i]));
        rsi[i] = f_si(si[i]);
        rui[i] = f_ui(ui[i]);
        rsl[i] = (int16_t)(f_sl(sl[i]) * 100 + f_sl_dense(sl[i]));
        rul[i] = f_ul(ul[i]);
    }
    /* nested switches, a single case and no default */
    k = 0;
    for (i = 0; i < 4; i++) {
        for (j = 0; j < 3; j++) {
            switch (i) {
            case 0:
                switch (j) {
                case 1: rnest[k] = 11; break;
                default: rnest[k] = 10; break;
                }
                break;
            case 2:
                switch (j * 2) {
                case 4: rnest[k] = 24;
                }
                break;
            case 3:
                rnest[k] = (int16_t)(30 + j);
                continue;
            default:
                rnest[k] = -1;
            }
            k = (int16_t)(k + 1);
        }
    }
    /* a loop whose switch continues and breaks out */
    rloop[0] = 0;
    for (i = 0; i < 20; i++) {
        switch (i % 5) {
        case 0: continue;
        case 1: rloop[0] += 1; break;
        case 4: if (i > 12) goto out; rloop[0] += 100; break;
        default: rloop[0] += 10;
        }
        rloop[1] = i;
    }
out:
    /* the selector is evaluated once */
    count = 0;
    switch (bump() + 1) {
    case 1: rloop[2] = 1; break;
    case 2: rloop[2] = 2; break;
    }
    switch ((int8_t)(bump() * -3)) {
    case -3: rloop[3] = 33; break;
    case -6: rloop[3] = 66; break;
    default: rloop[3] = -1;
    }
    rloop[3] = (int16_t)(rloop[3] * 10 + count);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(rsc) QZT_SHOW_ARRAY(ruc) QZT_SHOW_ARRAY(rsi) QZT_SHOW_ARRAY(rui) \
    QZT_SHOW_ARRAY(rsl) QZT_SHOW_ARRAY(rul) QZT_SHOW_ARRAY(rnest) QZT_SHOW_ARRAY(rloop)
