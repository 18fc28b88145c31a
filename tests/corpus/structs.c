/* Structures and pointers: members at every offset, nested structures,
 * structure assignment of small, odd and large sizes, arrays of structures
 * at constant indices, address-of, indirection and pointer steps. */
#include "qzt.h"

/* Copies whole structures by assignment, alters one copy, and reads members back through pointers
   and by name. Data starts in src and big_src, passes to dst, pair, big_dst and small_copy, and
   ends in the got and copied arrays. Since assignment duplicates nested structures and arrays too,
   later changes to one copy leave the others alone. */
struct Inner {
    uint8_t tag;
    int16_t value;
};
struct Outer {
    int8_t a;
    struct Inner in;
    int32_t l;
    uint8_t bytes[3];
};
struct Big {
    int16_t w[40];
    uint8_t tail;
};

struct Outer src = {-3, {0x7E, -1234}, 123456L, {1, 2, 3}};
struct Outer dst;
struct Outer pair[2];
struct Big big_src = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                       21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, -40},
                      0xAB};
struct Big big_dst;
struct Inner small_copy;
int16_t words[4] = {10, 20, 30, 40};

int16_t got[8];
int32_t got_long;
uint8_t got_bytes[4];

int16_t copied[12];
int32_t copied_long[2];
uint8_t copied_bytes[6];

#define QZT_RESULTS QZT_SHOW_ARRAY(copied) QZT_SHOW_ARRAY(copied_long) QZT_SHOW_ARRAY(copied_bytes) \
    QZT_SHOW_ARRAY(got) QZT_SHOW(got_long) QZT_SHOW_ARRAY(got_bytes)

void main(void)
{
    struct Outer *p;
    struct Inner *ip;
    int16_t *w;
    uint8_t *b;

    dst = src;
    pair[0] = src;
    pair[1] = pair[0];
    /* Only pair[1] changes: l becomes 100000 and in.value -234, while pair[0] keeps -1234. */
    pair[1].l = pair[1].l - 23456L;
    pair[1].in.value = (int16_t)(pair[0].in.value + 1000);
    big_dst = big_src;
    small_copy = src.in;

    p = &pair[1];
    ip = &p->in;
    got[0] = ip->value;
    got[1] = (int16_t)(p->a + ip->tag);
    got[2] = (int16_t)(&pair[1] == p);
    /* Equal types and offsets do not make equal addresses: ip points into pair[1], so this is 0. */
    got[3] = (int16_t)(&pair[0].in == ip);

    w = words;
    got[4] = *w;
    /* Pointer steps count elements, not bytes, so w moves from 10 to 30. */
    w = w + 2;
    got[5] = *w;
    w = w - 1;
    /* w is now at words[1], so w[2] is words[3] and the sum is 20 + 40 = 60. */
    got[6] = (int16_t)(*w + w[2]);
    got[7] = (int16_t)(w == &words[1]);

    got_long = (*p).l;
    b = src.bytes;
    got_bytes[0] = *b;
    b = b + 2;
    got_bytes[1] = *b;
    /* b points at the third byte, so index -1 reads the second. */
    got_bytes[2] = b[-1];
    got_bytes[3] = (uint8_t)(*&src.bytes[0] + 10);

    copied[0] = dst.a;
    copied[1] = dst.in.tag;
    copied[2] = dst.in.value;
    copied[3] = pair[1].in.value;
    copied[4] = big_dst.w[0];
    copied[5] = big_dst.w[20];
    copied[6] = big_dst.w[39];
    copied[7] = big_dst.tail;
    copied[8] = small_copy.tag;
    copied[9] = small_copy.value;
    copied[10] = pair[0].a;
    copied[11] = pair[1].in.tag;
    copied_long[0] = dst.l;
    copied_long[1] = pair[1].l;
    copied_bytes[0] = dst.bytes[0];
    copied_bytes[1] = dst.bytes[1];
    copied_bytes[2] = dst.bytes[2];
    copied_bytes[3] = pair[1].bytes[2];
    copied_bytes[4] = big_src.tail;
    /* Keeps the low byte of -40, which is 216. */
    copied_bytes[5] = (uint8_t)big_dst.w[39];
}
