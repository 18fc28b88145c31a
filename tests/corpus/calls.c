/* Calls: arguments of every type and count, in registers and on the
 * stack, chars beside chars, ints beside longs, pointers, a structure by
 * value, a variadic prototype, results of every register type, calls as
 * arguments of calls and results kept across further calls. */
#include "qzt.h"

/* Passes constants, globals and nested call results through small arithmetic functions and stores
   what comes back in arrays grouped by type. The functions work on their parameters alone, except
   that fetch reads and store writes through a pointer. main reads table, pair and k but leaves
   them unchanged, so the groups of calls do not depend on each other. */
struct Pair {
    int16_t x;
    int16_t y;
};

int8_t c_args[6];
int16_t i_args[6];
int32_t l_args[3];
int16_t mixed[8];
int32_t mixed_long[4];
uint8_t bytes[4];

int8_t sum_chars(int8_t a, int8_t b, int8_t c, int8_t d, int8_t e)
{
    return (int8_t)(a + 2 * b - c + d - 3 * e);
}

/* The five weights all differ, so exchanging two unequal arguments changes the result; 1, 2, 3, 4,
   5 gives 1 - 4 + 9 - 16 + 25 = 15. */
int16_t weigh(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e)
{
    return (int16_t)(a - 2 * b + 3 * c - 4 * d + 5 * e);
}

int32_t mix(int16_t a, int32_t b, int8_t c, int32_t d, uint16_t e)
{
    return a + b * 2 + c - d + (int32_t)e;
}

int16_t fetch(const int16_t *p, int16_t n)
{
    return p[n];
}

/* p is the callee's own copy, so scaling p.x leaves the caller's structure alone: tag 3, {7, -9}
   and scale 4 give 3 + 28 + 9 = 40 while pair.x stays 7. */
int16_t by_value(int8_t tag, struct Pair p, int16_t scale)
{
    p.x = (int16_t)(p.x * scale);
    return (int16_t)(tag + p.x - p.y);
}

/* The arguments after b are accepted but not read, so 10, 4, 1, 2, 3 gives 30 - 4 = 26. */
int16_t fixed_of(int16_t a, int16_t b, ...)
{
    return (int16_t)(a * 3 - b);
}

uint8_t low_byte(uint16_t v) { return (uint8_t)(v & 0xFF); }
uint16_t twice(uint16_t v) { return (uint16_t)(v + v); }
int32_t widen(int16_t v) { return (int32_t)v * 1000L; }
void store(int16_t *where, int16_t value) { *where = value; }

int16_t table[5] = {11, -22, 33, -44, 55};
struct Pair pair = {7, -9};
int16_t k = 5;

#define QZT_RESULTS QZT_SHOW_ARRAY(c_args) QZT_SHOW_ARRAY(i_args) QZT_SHOW_ARRAY(l_args) \
    QZT_SHOW_ARRAY(mixed) QZT_SHOW_ARRAY(mixed_long) QZT_SHOW_ARRAY(bytes)

void main(void)
{
    int8_t c = -7;
    int16_t i;

    c_args[0] = sum_chars(1, 2, 3, 4, 5);
    c_args[1] = sum_chars(c, (int8_t)(c + 1), 9, -1, 2);
    /* The inner call yields 0, which becomes the first argument of the outer one, giving -10. */
    c_args[2] = sum_chars(sum_chars(1, 1, 1, 1, 1), 2, 3, 4, 5);
    i_args[0] = weigh(1, 2, 3, 4, 5);
    i_args[1] = weigh(k, (int16_t)-k, (int16_t)(k * 2), 100, -300);
    i_args[2] = (int16_t)(weigh(1, 0, 0, 0, 0) + weigh(0, 0, 0, 0, 1));
    i_args[3] = fetch(table, 3);
    /* The pointer starts one element in, so index 3 reaches table[4], which is 55. */
    i_args[4] = fetch(&table[1], 3);
    l_args[0] = mix(-3, 100000L, -4, 70000L, 65000u);
    l_args[1] = mix(k, widen(k), c, widen(-2), twice(300));
    l_args[2] = widen(fetch(table, 4));
    mixed[0] = by_value(3, pair, 4);
    mixed[1] = fixed_of(10, 4, 1, 2, 3);
    mixed[2] = (int16_t)(fetch(table, 1) + fetch(table, 2) * fetch(table, 0));
    store(&mixed[3], (int16_t)(k + fetch(table, 0)));
    /* Fills mixed[4] to mixed[6] with 36, -68 and 92. */
    for (i = 0; i < 3; ++i)
        mixed[4 + i] = weigh(i, (int16_t)(i + 1), fetch(table, i), i, 1);
    mixed[7] = (int16_t)(weigh(k, 1, 1, 1, 1) - weigh(1, k, 1, 1, 1));
    mixed_long[0] = widen(weigh(1, 1, 1, 1, 1)) + widen(2);
    mixed_long[1] = mix(1, 2L, 3, 4L, 5) * mix(2, 0L, 0, 0L, 0);
    mixed_long[2] = -widen((int16_t)twice(7));
    /* Doubling 0x8000 wraps to 0 in 16 bits, which leaves only 0x34, or 52. */
    mixed_long[3] = (int32_t)low_byte(0x1234) + (int32_t)twice(0x8000);
    bytes[0] = low_byte(0xABCD);
    bytes[1] = low_byte(twice(0x80));
    bytes[2] = (uint8_t)(low_byte(3) + low_byte(4));
    bytes[3] = (uint8_t)sum_chars(0, 0, 0, 0, -1);
}
