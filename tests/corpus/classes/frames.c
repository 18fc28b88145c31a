/* Large frames: local arrays that push other locals beyond 8-bit and
 * 16-bit-signed-small displacements, a structure of more than 256 bytes
 * copied by assignment and passed by value, and locals read after a
 * call that uses a large frame of its own. */
#include "qzt.h"

struct blob { int16_t head; uint8_t body[300]; int16_t tail; };

struct blob gb;
int32_t outs[8];

int32_t sum_blob(struct blob b)
{
    int32_t s = b.head + b.tail;
    int16_t i;
    for (i = 0; i < 300; i++)
        s += b.body[i];
    return s;
}

int32_t deep_locals(int16_t n)
{
    int16_t before = (int16_t)(n + 1);
    uint8_t pad[700];
    int32_t mid = n * 1000L;
    int16_t arr[200];
    int16_t after = (int16_t)(n - 1);
    int16_t i;
    for (i = 0; i < 700; i++)
        pad[i] = (uint8_t)(i ^ n);
    for (i = 0; i < 200; i++)
        arr[i] = (int16_t)(pad[i * 3] + i);
    mid += arr[199] + pad[699];
    return mid + before * after;
}

void main(void)
{
    struct blob local;
    int16_t i, keep = 9;
    int32_t lk = 77777L;
    gb.head = 5;
    gb.tail = -6;
    for (i = 0; i < 300; i++)
        gb.body[i] = (uint8_t)(i * 7);
    local = gb;
    local.body[299] = 1;
    outs[0] = sum_blob(gb);
    outs[1] = sum_blob(local);
    outs[2] = deep_locals(3);
    outs[3] = deep_locals(-40) + keep + lk;
    gb = local;
    outs[4] = gb.body[299] + gb.body[150] + gb.tail;
    outs[5] = keep;
    outs[6] = lk;
    outs[7] = (int32_t)sizeof(struct blob);
}

#define QZT_RESULTS QZT_SHOW_ARRAY(outs)
