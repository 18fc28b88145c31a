/* Functions with many parameters of mixed widths, most of them passed on
 * the stack: chars between longs, structures and doubles by value among
 * them, pointers, the same parameters passed on to another such call,
 * parameters changed in the callee, results of one call as arguments of
 * the next, and recursion that keeps many locals live across its calls
 * (more values than registers). Static locals count calls and keep a
 * running state; const tables are read by index and by pointer. */
#include "qzt.h"

struct pair { int16_t a; int8_t b; };

static const int16_t primes[10] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
static const int32_t bigs[4] = {100000L, -200000L, 300000L, -400000L};
const uint8_t bytes[6] = {1, 2, 4, 8, 16, 32};

int32_t rs[16];
int16_t ri[16];
double rd[2];

int32_t twelve(int8_t a, int32_t b, int16_t c, uint8_t d, int32_t e, uint16_t f,
               int8_t g, struct pair h, int32_t i, int16_t j, double k, uint8_t l)
{
    a += 1;
    c -= 2;
    return a + b + c * 3 + d + e + f - g + h.a + h.b + i + j * 7 + (int32_t)k + l;
}

int32_t relay(int8_t a, int32_t b, int16_t c, uint8_t d, int32_t e, uint16_t f,
              int8_t g, struct pair h, int32_t i, int16_t j, double k, uint8_t l)
{
    int32_t r = twelve(a, b, c, d, e, f, g, h, i, j, k, l);
    h.a = (int16_t)(h.a * 2);
    return r - twelve(l, i, j, (uint8_t)g, e, f, (int8_t)d, h, b, c, -k, (uint8_t)a);
}

int16_t counter(void)
{
    static int16_t calls;
    static int16_t state = 7;
    calls++;
    state = (int16_t)((state * 5 + primes[calls % 10]) % 1000);
    return (int16_t)(calls * 1000 + state);
}

/* many locals live across the recursive call */
int32_t deep(int16_t n, int32_t x)
{
    int32_t a = x + n, b = x - n, c = x * 2;
    int16_t d = (int16_t)(n * 3), e = (int16_t)(n + 100), f = primes[n % 10];
    uint8_t g = bytes[n % 6], h = (uint8_t)(n ^ 0x5A);
    int32_t r;
    if (n <= 0)
        return x;
    r = deep((int16_t)(n - 1), a ^ b);
    return r + a - b + c + d * e - f + g + h + (r >> 3);
}

int16_t sum_table(const int16_t *p, int16_t n)
{
    int16_t s = 0;
    const int16_t *end = p + n;
    while (p < end)
        s = (int16_t)(s + *p++);
    return s;
}

int32_t fold(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h)
{
    return ((a - b) * 3 + (c ^ d) - (e | f) + (g & h)) / 2;
}

void main(void)
{
    struct pair p;
    int16_t i, c1, c2;
    p.a = -1234;
    p.b = -5;
    rs[0] = twelve(-128, 100000L, -300, 255, -70000L, 65535U, 127, p, 123456789L, -32, 2.75, 200);
    rs[1] = relay(5, -1L, 3000, 1, 2L, 3U, -4, p, 5L, 6, -7.5, 8);
    i = counter();
    c1 = counter();
    c2 = counter();
    rs[2] = twelve((int8_t)i, (int32_t)c1, c2, 0, 0L, 0U, 0, p, 0L, 0, 0.0, 0);
    rs[3] = fold(bigs[0], bigs[1], bigs[2], bigs[3], rs[0], rs[1], rs[2], 0x7FFFL);
    rs[4] = fold(fold(1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L), 9L, 10L, 11L, 12L, 13L, 14L, 15L);
    rs[5] = deep(12, 1000L);
    rs[6] = deep(3, -50000L);
    for (i = 0; i < 5; i++)
        ri[i] = counter();
    ri[5] = sum_table(primes, 10);
    ri[6] = sum_table(primes + 3, 4);
    ri[7] = sum_table(&primes[9], 1);
    ri[8] = (int16_t)(bytes[5] * bytes[4] + bytes[0]);
    for (i = 0; i < 4; i++)
        rs[7 + i] = bigs[3 - i] / primes[i];
    rd[0] = (double)relay(1, 2L, 3, 4, 5L, 6U, 7, p, 8L, 9, 10.5, 11) / 4.0;
    rd[1] = 1.0 / (double)deep(2, 7L);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(rs) QZT_SHOW_ARRAY(ri) QZT_SHOW_ARRAY(rd)
