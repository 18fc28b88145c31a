/* Pointer arithmetic and comparison: elements of 1, 2, 3, 4, 6 and 10
 * bytes, differences and offsets both ways, pointers to pointers stepped
 * through a table, const and volatile targets, a pointer walk that
 * swaps through two pointers, and null tests in conditions. */
#include "qzt.h"

/* main fills three arrays of structures with values derived from the index, so an entry of diffs
   that reads a member shows which element the pointer reached. It then reorders words with reverse
   and aims table into the result, so the later sums depend on both reversals and their order.
   count_nonnull and the loop behind sums[0] each step past the null entry in table. */
struct three { uint8_t a, b, c; };
struct six { int16_t x; int32_t y; };
struct ten { int16_t v[5]; };

struct three t3[6];
struct six t6[5];
struct ten t10[4];
int16_t words[10] = {5, 1, 4, 2, 3, 9, 0, 8, 7, 6};
int32_t longs[4] = {10L, 20L, 30L, 40L};
int16_t *table[4];
int16_t diffs[12];
int32_t sums[6];

void reverse(int16_t *lo, int16_t *hi)
{
    int16_t t;
    /* hi is inclusive. With an odd count the pointers meet on the middle element, which stays
       where it is. */
    while (lo < hi) {
        t = *lo;
        *lo++ = *hi;
        *hi-- = t;
    }
}

int16_t count_nonnull(int16_t **p, int16_t n)
{
    int16_t c = 0;
    while (n-- > 0)
        if (*p++)
            c++;
    return c;
}

void main(void)
{
    struct three *p3 = t3 + 5;
    struct six *p6 = &t6[1];
    struct ten *p10 = t10;
    const int32_t *pl = longs;
    volatile int16_t *pv = words;
    int16_t **pp;
    int16_t i;
    for (i = 0; i < 6; i++) { t3[i].a = (uint8_t)i; t3[i].b = (uint8_t)(i * 2); t3[i].c = (uint8_t)(i * 3); }
    for (i = 0; i < 5; i++) { t6[i].x = (int16_t)(i - 2); t6[i].y = i * 1000L; }
    for (i = 0; i < 4; i++) t10[i].v[i] = (int16_t)(i + 100);
    diffs[0] = (int16_t)(p3 - t3);
    diffs[1] = (int16_t)(&t3[1] - p3);
    diffs[2] = (int16_t)((p6 + 3) - t6);
    diffs[3] = (int16_t)(&p10[3] - &t10[1]);
    diffs[4] = (int16_t)((pl + 3) - longs);
    /* p3 is t3 + 5, so this reads t3[3].c and t3[4].b: 9 + 8 = 17. */
    diffs[5] = (int16_t)(p3[-2].c + (p3 - 1)->b);
    diffs[6] = (int16_t)(p6[2].x + p6[-1].x);
    diffs[7] = p10[2].v[2];
    diffs[8] = (int16_t)((char *)&t10[2] - (char *)t10);
    diffs[9] = (int16_t)((p6 + 4) - (p6 + 1));
    diffs[10] = (int16_t)(p3 > t3) + (int16_t)(p6 <= &t6[0]) * 2 + (int16_t)(pl != longs) * 4;
    reverse(words, words + 9);
    reverse(words + 2, words + 4);
    table[0] = &words[3]; table[1] = 0; table[2] = words; table[3] = &words[9];
    /* The pointers are tested, not their targets: words[3] is 0 by now, yet table[0] still counts
       and the result is 3. */
    diffs[11] = count_nonnull(table, 4);
    sums[0] = 0;
    for (pp = table; pp < table + 4; pp++)
        if (*pp)
            sums[0] += **pp * (int32_t)(pp - table + 1);
    ++pl;
    sums[1] = *pl + *(pl + 1);
    sums[2] = pl[-1] + pl[2];
    sums[3] = pv[0] + pv[9];
    pv += 4;
    sums[4] = *pv;
    sums[5] = p6->y;
    /* p6 moves before the read, so t6[2].y is added: 1000 + 2000 = 3000. */
    sums[5] += (++p6)->y;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(words) QZT_SHOW_ARRAY(diffs) QZT_SHOW_ARRAY(sums)
