/* Initial values: partially initialised arrays and structures, strings in
 * char arrays of exact, larger and implied size, pointers to elements and
 * members, tables of string pointers, static locals that keep their value
 * between calls, and volatile accesses counted in a loop. */
#include "qzt.h"

struct pair { int16_t a; char name[6]; int32_t big; };

int16_t partial[8] = {1, 2, 3};
struct pair pairs[3] = { {1, "one", 100000L}, {2, "two"}, {3} };
char exact[4] = "abc";
char larger[8] = "xy";
char implied[] = "implied";
int16_t *mid = &partial[2];
char *name2 = pairs[1].name;
const char *const words[] = {"alpha", "be", "", "gamma"};
int32_t big_neg = -2147483647L - 1;
uint16_t hexes[3] = {0xFFFF, 0x8000, 0x7FFF};
volatile int16_t vcount;
int16_t results[12];

int16_t counter(void) { static int16_t n = 40; return n++; }
int16_t wlen(int16_t k) { const char *p = words[k]; int16_t n = 0; while (*p++) n++; return n; }

void main(void)
{
    int16_t i;
    for (i = 0; i < 10; i++)
        vcount++;
    results[0] = partial[3] + partial[7] + *mid + mid[-1];
    results[1] = (int16_t)(pairs[1].big + pairs[2].name[0] + pairs[2].a);
    results[2] = (int16_t)(pairs[0].name[2] + name2[1] + (int16_t)(pairs[0].big >> 8));
    results[3] = (int16_t)(exact[2] + larger[1] + larger[7] + (int16_t)sizeof(implied));
    results[4] = (int16_t)(implied[6] + implied[7]);
    results[5] = (int16_t)(wlen(0) * 100 + wlen(1) * 10 + wlen(2) + wlen(3) * 1000);
    results[6] = counter();
    results[7] = counter();
    results[8] = (int16_t)(counter() + counter());
    results[9] = vcount;
    results[10] = (int16_t)(big_neg >> 16);
    results[11] = (int16_t)(hexes[0] ^ hexes[1] ^ hexes[2]);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(results) QZT_SHOW_ARRAY(partial) QZT_SHOW_ARRAY(larger)
