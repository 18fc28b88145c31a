/* Small firmware pieces: a table-driven CRC and its bitwise twin, a ring
 * buffer of bytes with wrapping indices, an unsigned long to text
 * conversion, fixed-point products and a little state machine. Byte shifts
 * from one register variable into another and products formed in a
 * variable's own register were once wrong here. */
#include "qzt.h"

/* head is the next slot to write and tail the next to read. They are equal both when the ring is
   empty and when it is full, so count alone tells the two apart. */
struct ring { uint8_t buf[16]; uint8_t head, tail; uint16_t count; };

uint16_t crc_table[256];
struct ring ring;
uint16_t crcs[4];
uint16_t ring_sums[3];
char text0[12], text1[12];
int32_t fixed[3];
int16_t machines[3];

static void crc_init(void)
{
    uint16_t i, j, c;
    /* Each entry is its index, placed in the high byte, after eight shift steps: index 1 starts as
       0x0100, reaches 0x8000 after seven, and the eighth gives 0x1021. */
    for (i = 0; i < 256; i++) {
        c = (uint16_t)(i << 8);
        for (j = 0; j < 8; j++)
            c = (c & 0x8000) ? (uint16_t)((c << 1) ^ 0x1021) : (uint16_t)(c << 1);
        crc_table[i] = c;
    }
}

/* Folds in a whole byte per table lookup, so crc_init must have run first; the result then equals
   that of crc_bits. */
uint16_t crc(const uint8_t *p, uint16_t n)
{
    uint16_t c = 0xFFFF;
    while (n--)
        c = (uint16_t)((c << 8) ^ crc_table[(uint8_t)((c >> 8) ^ *p++)]);
    return c;
}

uint16_t crc_bits(const uint8_t *p, uint16_t n)
{
    uint16_t c = 0xFFFF, j;
    while (n--) {
        c ^= (uint16_t)(*p++ << 8);
        for (j = 0; j < 8; j++)
            c = (c & 0x8000) ? (uint16_t)((c << 1) ^ 0x1021) : (uint16_t)(c << 1);
    }
    return c;
}

int16_t put(uint8_t v)
{
    if (ring.count == 16)
        return 0;
    ring.buf[ring.head] = v;
    ring.head = (uint8_t)((ring.head + 1) & 15);
    ring.count++;
    return 1;
}

int16_t get(uint8_t *v)
{
    if (!ring.count)
        return 0;
    *v = ring.buf[ring.tail];
    ring.tail = (uint8_t)((ring.tail + 1) & 15);
    ring.count--;
    return 1;
}

void utoa(uint32_t v, char *out)
{
    /* A 32-bit value has at most ten digits. They come out lowest first, hence the reversed copy;
       out needs eleven chars with the terminator. */
    char tmp[11];
    int16_t n = 0, i;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (i = 0; i < n; i++)
        out[i] = tmp[n - 1 - i];
    out[n] = 0;
}

/* Both operands lose their low 8 bits before the product: 123456 and 789 become 482 and 3, giving
   1446. */
int32_t fixmul(int32_t a, int32_t b) { return (a >> 8) * (b >> 8); }

int16_t machine(const char *in)
{
    int16_t st = 0, n = 0;
    for (; *in; in++) {
        switch (st) {
        case 0: if (*in == '<') st = 1; break;
        case 1: if (*in == '>') { st = 0; n++; } else if (*in == '<') st = 2; break;
        case 2: st = (int16_t)(*in == '>' ? 1 : 2); break;
        }
    }
    /* "a<b>c<<d>e>f<" counts two returns to state 0 and ends in state 1, giving 21. */
    return (int16_t)(n * 10 + st);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(crcs) QZT_SHOW_ARRAY(ring_sums) QZT_SHOW_ARRAY(text0) \
    QZT_SHOW_ARRAY(text1) QZT_SHOW_ARRAY(fixed) QZT_SHOW_ARRAY(machines) QZT_SHOW_ARRAY(crc_table)

void main(void)
{
    uint8_t data[10], v;
    int16_t i;
    crc_init();
    for (i = 0; i < 10; i++)
        data[i] = (uint8_t)(i * 37 + 1);
    crcs[0] = crc(data, 10);
    crcs[1] = crc_bits(data, 10);
    crcs[2] = crc((const uint8_t *)"123456789", 9);
    crcs[3] = crc_table[1];
    /* The ring takes 0 to 15 and refuses the last four. Five reads then sum to 10, and the drain
       yields 5 to 15 and 100 to 102, 413 in all, leaving head and tail at 3. */
    for (i = 0; i < 20; i++)
        put((uint8_t)i);
    for (i = 0; i < 5; i++) {
        get(&v);
        ring_sums[0] = (uint16_t)(ring_sums[0] + v);
    }
    for (i = 100; i < 103; i++)
        put((uint8_t)i);
    while (get(&v))
        ring_sums[1] = (uint16_t)(ring_sums[1] + v);
    ring_sums[2] = (uint16_t)(ring.head * 16 + ring.tail);
    utoa(4000000000UL, text0);
    utoa(0UL, text1);
    fixed[0] = fixmul(3L << 8, 5L << 8);
    fixed[1] = fixmul(-(7L << 8), 1000L << 8);
    fixed[2] = fixmul(123456L, 789L);
    machines[0] = machine("a<b>c<<d>e>f<");
    machines[1] = machine("<><><>");
    machines[2] = machine("");
}
