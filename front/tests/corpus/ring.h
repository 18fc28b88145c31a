/* A byte ring buffer. */
#ifndef RING_H
#define RING_H

/* Ring storage for at most 15 bytes; RING_SIZE must stay a power of two so masking wraps the
   indexes. */
#define RING_SIZE 16
#define RING_MASK (RING_SIZE - 1)

typedef unsigned char byte;

struct ring {
    byte data[RING_SIZE];
    unsigned head;
    unsigned tail;
};

void ring_init(struct ring *r);
int ring_put(struct ring *r, byte b);
int ring_get(struct ring *r, byte *out);
unsigned ring_count(const struct ring *r);

#endif
