/* Recursion: factorials, Fibonacci numbers of int and long, the greatest
 * common divisor, a mutual recursion, the Ackermann function on small
 * arguments, and a recursive walk that fills an array. */
#include "qzt.h"

/* Computes classic recursive functions on small arguments and stores the answers in global arrays.
   Each function stops at a base case that its arguments must move toward, and the argument sizes
   in main keep both the results and the call depth small. */
int16_t facts[8];
int32_t fibs[4];
int16_t gcds[4];
uint8_t parity[6];
int16_t ack[3];
int16_t filled[8];

/* The largest argument used is 7, giving 5040; 8! = 40320 would exceed int16_t. */
int16_t fact(int16_t n)
{
    if (n <= 1)
        return 1;
    return (int16_t)(n * fact((int16_t)(n - 1)));
}

int32_t lfib(int16_t n)
{
    if (n < 2)
        return n;
    return lfib((int16_t)(n - 1)) + lfib((int16_t)(n - 2));
}

/* When a is less than b the first step just swaps them: gcd(12, 18) calls gcd(18, 12). */
int16_t gcd(int16_t a, int16_t b)
{
    return b == 0 ? a : gcd(b, (int16_t)(a % b));
}

uint8_t is_odd(uint16_t n);

uint8_t is_even(uint16_t n)
{
    return n == 0 ? 1 : is_odd((uint16_t)(n - 1));
}

uint8_t is_odd(uint16_t n)
{
    return n == 0 ? 0 : is_even((uint16_t)(n - 1));
}

int16_t ackermann(int16_t m, int16_t n)
{
    if (m == 0)
        return (int16_t)(n + 1);
    if (n == 0)
        return ackermann((int16_t)(m - 1), 1);
    return ackermann((int16_t)(m - 1), ackermann(m, (int16_t)(n - 1)));
}

/* Writes the middle of the inclusive range, then both halves, like a balanced tree. Each value
   holds depth * 10 + index, so 0 to 7 becomes 30, 21, 32, 13, 34, 25, 36, 47. */
void fill(int16_t *p, int16_t lo, int16_t hi, int16_t depth)
{
    int16_t mid;
    if (lo > hi)
        return;
    mid = (int16_t)((lo + hi) / 2);
    p[mid] = (int16_t)(depth * 10 + mid);
    fill(p, lo, (int16_t)(mid - 1), (int16_t)(depth + 1));
    fill(p, (int16_t)(mid + 1), hi, (int16_t)(depth + 1));
}

#define QZT_RESULTS QZT_SHOW_ARRAY(facts) QZT_SHOW_ARRAY(fibs) QZT_SHOW_ARRAY(gcds) \
    QZT_SHOW_ARRAY(parity) QZT_SHOW_ARRAY(ack) QZT_SHOW_ARRAY(filled)

void main(void)
{
    int16_t i;
    for (i = 0; i < 8; ++i)
        facts[i] = fact(i);
    fibs[0] = lfib(1);
    fibs[1] = lfib(10);
    fibs[2] = lfib(20);
    fibs[3] = lfib(5) + lfib(6) * lfib(7);
    gcds[0] = gcd(12, 18);
    gcds[1] = gcd(1071, 462);
    gcds[2] = gcd(17, 5);
    gcds[3] = gcd(gcd(96, 36), gcd(60, 84));
    for (i = 0; i < 6; ++i)
        parity[i] = (uint8_t)(is_even((uint16_t)(i * 3)) * 2 + is_odd((uint16_t)i));
    ack[0] = ackermann(1, 2);
    ack[1] = ackermann(2, 3);
    ack[2] = ackermann(2, 2);
    fill(filled, 0, 7, 1);
}
