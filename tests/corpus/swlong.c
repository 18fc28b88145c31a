/* Switch statements on long selectors: scattered values through compares
 * and a dense range through the run-time table search. */
#include "qzt.h"

/* Both loops walk this array in order, so each result sits at the index of its selector. */
int32_t longs[5] = {-100000L, 7L, 100000L, 65536L, 65539L};

int16_t scattered[5];
int16_t ranged[5];

#define QZT_RESULTS QZT_SHOW_ARRAY(scattered) QZT_SHOW_ARRAY(ranged)

void main(void)
{
    uint8_t k;
    int16_t s;
    int32_t *p;
    int16_t *q;

    p = longs;
    q = scattered;
    for (k = 0; k < 5; k = (uint8_t)(k + 1)) {
        switch (*p) {
        case -100000L: s = 1; break;
        case 7L: s = 2; break;
        case 100000L: s = 3; break;
        /* 65536 and 65539 match no case, so scattered ends as 1, 2, 3, 4, 4. */
        default: s = 4; break;
        }
        *q = s;
        p = p + 1;
        q = q + 1;
    }

    p = longs;
    q = ranged;
    for (k = 0; k < 5; k = (uint8_t)(k + 1)) {
        switch (*p) {
        /* The cases cross 65536, where the low 16 bits wrap from 0xFFFF to 0, so the upper half
           must count in the comparison too. */
        case 65534L: s = 10; break;
        case 65535L: s = 11; break;
        case 65536L: s = 12; break;
        case 65537L: s = 13; break;
        case 65538L: s = 14; break;
        case 65539L: s = 15; break;
        case 65540L: s = 16; break;
        /* Taken below and above the range: ranged ends as 17, 17, 17, 12, 15. */
        default: s = 17; break;
        }
        *q = s;
        p = p + 1;
        q = q + 1;
    }
}
