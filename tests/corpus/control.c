/* Statements: if and else chains, while, do and for loops with break and
 * continue, goto, and switch statements on scattered values (a chain of
 * compares) of 8 bits. */
#include "qzt.h"

/* Drives each kind of loop and branch from initialized globals, so that the path taken shows in
   the stored numbers. The variables s and i are reused from section to section, and each section
   resets what it needs before it starts. Results go to sums, sparse and chain. */
int16_t limit = 10;
uint8_t picks[6] = {0, 3, 5, 9, 200, 4};
int32_t longs[2] = {-100000L, 7L};

int16_t sums[6];
int16_t sparse[6];
int16_t chain[4];

#define QZT_RESULTS QZT_SHOW_ARRAY(sums) QZT_SHOW_ARRAY(sparse) \
    QZT_SHOW_ARRAY(chain)

void main(void)
{
    int16_t i, s;
    uint8_t k;
    int32_t l;

    s = 0;
    i = 0;
    while (i < limit) {
        s = (int16_t)(s + i);
        i = (int16_t)(i + 1);
    }
    sums[0] = s;

    s = 0;
    i = limit;
    /* The body runs for i = 10, 7, 4 and 1, giving -22. */
    do {
        s = (int16_t)(s - i);
        i = (int16_t)(i - 3);
    } while (i > 0);
    sums[1] = s;

    s = 0;
    for (i = 0; i < 100; i = (int16_t)(i + 1)) {
        /* The continue still performs the loop increment; 0, 1, 2, 4, 5, 6 and 7 are added, giving
           725, and i is left at 8. */
        if (i == 3)
            continue;
        if (i > 7)
            break;
        s = (int16_t)(s + i + 100);
    }
    sums[2] = s;
    sums[3] = i;

    s = 0;
    i = 5;
again:
    s = (int16_t)(s + 1000);
    i = (int16_t)(i - 1);
    if (i != 0)
        goto again;
    sums[4] = s;

    s = 0;
    /* Needs a 32-bit counter: -3, 19997, 39997 and 59997 pass, so s becomes 4. */
    for (l = -3L; l < 70000L; l = l + 20000L)
        s = (int16_t)(s + 1);
    sums[5] = s;

    k = 0;
    while (k < 6) {
        switch (picks[k]) {
        case 3:
            s = 30;
            break;
        case 200:
            s = -2000;
            break;
        case 9:
        case 5:
            s = 59;
            break;
        default:
            s = -1;
        }
        if (k == 0) sparse[0] = s;
        else if (k == 1) sparse[1] = s;
        else if (k == 2) sparse[2] = s;
        else if (k == 3) sparse[3] = s;
        else if (k == 4) sparse[4] = s;
        else sparse[5] = s;
        k = (uint8_t)(k + 1);
    }

    if (limit > 20) chain[0] = 1;
    else if (limit > 9) chain[0] = 2;
    else chain[0] = 3;
    chain[1] = (int16_t)(limit == 10 ? (picks[4] > 100 ? 7 : 8) : 9);
    chain[2] = 0;
    /* The else belongs to the inner if; with 7 not above 10, chain[2] becomes 2. */
    if (longs[0] < 0)
        if (longs[1] > 10L)
            chain[2] = 1;
        else
            chain[2] = 2;
    chain[3] = (int16_t)(picks[5] == 4 && !(limit < 0));
}
