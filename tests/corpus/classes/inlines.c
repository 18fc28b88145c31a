/* Functions expanded inline (#pragma inline and -SPEED=INLINE): with
 * char, long, pointer and structure parameters changed inside, early
 * returns, loops, static locals, results of every width used in larger
 * expressions, nested inline calls, calls in conditions, in loop
 * headers and as arguments of other calls, and a parameter that is the
 * caller's variable assigned inside the callee's copy. */
#include "qzt.h"

struct pt { int16_t x, y; };

#pragma inline(clampc)
#pragma inline(mix)
#pragma inline(walk)
#pragma inline(area)
#pragma inline(tick)
#pragma inline(twice)

int8_t clampc(int16_t v)
{
    if (v > 127)
        return 127;
    if (v < -128)
        return -128;
    return (int8_t)v;
}

int32_t mix(int8_t c, int32_t l, uint16_t u)
{
    c = (int8_t)(c + 1);
    l -= c;
    u >>= 1;
    return l * 2 + u + c;
}

int16_t walk(const int16_t *p, int16_t n)
{
    int16_t s = 0;
    while (n-- > 0)
        s = (int16_t)(s + *p++);
    return s;
}

int32_t area(struct pt a, struct pt b)
{
    a.x = (int16_t)(b.x - a.x);
    a.y = (int16_t)(b.y - a.y);
    return (int32_t)a.x * a.y;
}

int16_t tick(void)
{
    static int16_t count = 100;
    count = (int16_t)(count + 7);
    return count;
}

int16_t twice(int16_t v) { return (int16_t)(v * 2); }

int16_t vals[6] = {300, -300, 5, -5, 127, -129};
int16_t res[16];
int32_t resl[8];

void main(void)
{
    int16_t i, n = 0, m = 0, k;
    struct pt a, b;
    int8_t c;
    for (i = 0; i < 6; i++)
        res[n++] = clampc(vals[i]) + twice(clampc(twice(vals[i])));
    c = -5;
    resl[m++] = mix(c, 100000L, 65535U);
    resl[m++] = mix(clampc(vals[0]), mix(1, 2L, 3U), (uint16_t)vals[1]);
    res[n++] = c;
    res[n++] = walk(vals, 6);
    res[n++] = walk(vals + 2, twice(1));
    a.x = 1; a.y = 2; b.x = -10; b.y = 300;
    resl[m++] = area(a, b);
    resl[m++] = area(b, a) + a.x + b.y;
    res[n++] = a.x;
    for (k = 0; tick() < 130; k++)
        ;
    res[n++] = k;
    res[n++] = tick();
    if (clampc(vals[5]) == -128 && twice(vals[2]) == 10)
        res[n++] = 1;
    else
        res[n++] = 2;
    i = 3;
    res[n++] = twice(i++);
    res[n++] = twice(i);
    res[n++] = i;
    resl[m++] = (int32_t)walk(vals, twice(3)) * mix(0, 0L, 0U);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(res) QZT_SHOW_ARRAY(resl)
