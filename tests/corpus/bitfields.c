/* Bit fields: signed and unsigned fields of one bit, several bits and a
 * whole byte, in byte and word containers, read, written, tested and
 * combined; the neighbours of a written field keep their bits. */
#include "qzt.h"

struct Flags {
    uint16_t ready : 1;
    uint16_t mode : 3;
    int16_t delta : 5;
    uint16_t level : 7;
};
struct Small {
    uint8_t low : 4;
    uint8_t high : 4;
};

struct Flags f = {1, 5, -7, 100};
struct Flags g;
struct Small sm = {9, 3};

int16_t got[10];
int16_t got2[6];

#define QZT_RESULTS QZT_SHOW_ARRAY(got) QZT_SHOW_ARRAY(got2)

void main(void)
{
    struct Flags *p;

    got[0] = (int16_t)f.ready;
    got[1] = (int16_t)f.mode;
    got[2] = f.delta;
    got[3] = (int16_t)f.level;
    got[4] = (int16_t)(f.delta + f.mode);

    g = f;
    g.mode = 2;
    g.delta = 11;
    g.ready = 0;
    g.level = (uint16_t)(f.level + 20);
    p = &g;
    got[5] = (int16_t)(p->level - p->mode);
    got[6] = (int16_t)(p->ready ? 111 : 222);
    if (f.ready && !g.ready)
        got[7] = 1;
    got[8] = (int16_t)(sm.low + sm.high);
    sm.high = (uint8_t)(sm.low - 2);
    sm.low = 15;
    got[9] = (int16_t)(g.delta == 11);
    got2[0] = (int16_t)g.ready;
    got2[1] = (int16_t)g.mode;
    got2[2] = g.delta;
    got2[3] = (int16_t)g.level;
    got2[4] = (int16_t)sm.low;
    got2[5] = (int16_t)sm.high;
}
