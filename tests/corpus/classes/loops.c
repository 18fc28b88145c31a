/* Loop shapes: counting up and down with signed, unsigned and char
 * counters, do-while with continue, nested loops with break, loops whose
 * bound changes inside, pointer walks to an end pointer, goto loops,
 * invariant expressions inside, and loops that run zero times. */
#include "qzt.h"

/* main fills data first and several later loops read it back. Each result is gathered in acc,
   which starts afresh for each slot of sums. n carries over: the loop that lowers it from 10 to 7
   also sets the factor and the added square behind sums[7], so those two loops must keep their
   order. */
int16_t data[20];
int32_t sums[12];
uint8_t hits[8];
int16_t grid[5][6];

int16_t count_down(uint16_t n) { int16_t c = 0; while (n--) c++; return c; }

void main(void)
{
    int16_t i, j, k, n;
    uint16_t u;
    uint8_t b;
    int16_t *p, *e;
    int32_t acc;
    for (i = 0; i < 20; i++)
        data[i] = (int16_t)(i * i - 7 * i);
    acc = 0;
    for (i = 19; i >= 0; i--)
        acc += data[i];
    sums[0] = acc;
    acc = 0;
    /* The test reads u before the decrement, so the body sees 19 down to 0; a test of u >= 0 would
       hold forever. */
    for (u = 20; u-- > 0;)
        acc += data[u] * (int32_t)u;
    sums[1] = acc;
    acc = 0;
    b = 0;
    do {
        b++;
        if (b % 3 == 0)
            continue;
        acc += b;
    } while (b < 200);
    sums[2] = acc;
    acc = 0;
    for (i = 0; i < 5; i++) {
        for (j = 0; j < 6; j++) {
            grid[i][j] = (int16_t)(i * 10 + j);
            if (i + j > 7)
                break;
            acc += grid[i][j];
        }
    }
    sums[3] = acc;
    n = 10;
    acc = 0;
    for (i = 0; i < n; i++) {
        acc += i;
        if (i == 4)
            n = 7;
    }
    sums[4] = acc;
    acc = 0;
    for (p = data, e = data + 20; p != e; p += 3) {
        acc += *p;
        /* From data + 18 another step of 3 would jump over e, and p != e would not stop the walk. */
        if (e - p < 3)
            break;
    }
    sums[5] = acc;
    acc = 0;
    k = 0;
again:
    acc += k * k;
    if (++k < 15)
        goto again;
    sums[6] = acc;
    acc = 0;
    for (i = 0; i < 20; i++)
        acc += data[i] * (n + 3) + (int32_t)n * n;
    sums[7] = acc;
    acc = 0;
    for (i = 5; i < 5; i++)
        acc += 1000;
    for (u = 0; u > 0; u--)
        acc += 2000;
    sums[8] = acc + count_down(0) + count_down(17);
    /* b wraps from 255 to 0, giving ten rounds, so hits[2] and hits[3] are raised twice. */
    for (b = 250; b != 4; b++)
        hits[b & 7]++;
    acc = 0;
    for (i = -10; i <= 10; i += 4)
        for (j = i; j < i + 3; j++)
            acc += (int32_t)i * j;
    sums[9] = acc;
    acc = 1;
    for (i = 0; i < 31; i++)
        acc = acc * 3 % 1000003L;
    sums[10] = acc;
    acc = 0;
    for (i = 0, j = 19; i < j; i++, j--)
        acc += data[i] - data[j];
    sums[11] = acc;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(data) QZT_SHOW_ARRAY(sums) QZT_SHOW_ARRAY(hits)
