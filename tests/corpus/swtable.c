/* Switch statements on dense ranges of case values, which go through a
 * jump table: byte, word and long selectors, values below, inside and
 * above the range, and cases that fall through. */
#include "qzt.h"

uint8_t picks[6] = {0, 3, 5, 7, 200, 4};
int16_t words[5] = {-2, -1, 0, 3, 4};

uint8_t dense[6];
int16_t signed_range[5];
int16_t fall[6];

#define QZT_RESULTS QZT_SHOW_ARRAY(dense) QZT_SHOW_ARRAY(signed_range) QZT_SHOW_ARRAY(fall)

void main(void)
{
    uint8_t k;
    int16_t s;
    int16_t *p, *q, *f;

    for (k = 0; k < 6; k = (uint8_t)(k + 1)) {
        uint8_t d;
        switch (picks[k]) {
        case 0: d = 10; break;
        case 1: d = 11; break;
        case 2: d = 12; break;
        case 3: d = 13; break;
        case 4: d = 14; break;
        case 5: d = 15; break;
        case 6: d = 16; break;
        case 7: d = 17; break;
        default: d = 99; break;
        }
        dense[k] = d;
    }

    p = words;
    q = signed_range;
    for (k = 0; k < 5; k = (uint8_t)(k + 1)) {
        switch (*p) {
        case -1: s = 100; break;
        case 0: s = 200; break;
        case 1: s = 300; break;
        case 2: s = 400; break;
        case 3: s = 500; break;
        case 5: s = 600; break;
        default: s = -7; break;
        }
        *q = s;
        q = q + 1;
        p = p + 1;
    }

    f = fall;
    for (k = 0; k < 6; k = (uint8_t)(k + 1)) {
        s = 0;
        switch (picks[k]) {
        case 0: s = (int16_t)(s + 1);
        case 1: s = (int16_t)(s + 2);
        case 3: s = (int16_t)(s + 4);
        case 4: s = (int16_t)(s + 8); break;
        case 5: s = (int16_t)(s + 16);
        case 6:
        case 7: s = (int16_t)(s + 32);
        }
        *f = s;
        f = f + 1;
    }
}
