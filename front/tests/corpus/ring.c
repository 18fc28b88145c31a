/*
 * Byte queue whose head and tail indexes stay within RING_MASK; equal indexes mean empty.
 */
#include "ring.h"

void ring_init(struct ring *r)
{
    r->head = 0;
    r->tail = 0;
}

unsigned ring_count(const struct ring *r)
{
    /* Unsigned wraparound covers head behind tail: 2 - 14 masks to 4. */
    return (r->head - r->tail) & RING_MASK;
}

int ring_put(struct ring *r, byte b)
{
    if (ring_count(r) == RING_MASK)
        return 0;
    r->data[r->head] = b;
    r->head = (r->head + 1) & RING_MASK;
    return 1;
}

int ring_get(struct ring *r, byte *out)
{
    if (r->head == r->tail)
        return 0;
    *out = r->data[r->tail++];
    r->tail &= RING_MASK;
    return 1;
}
