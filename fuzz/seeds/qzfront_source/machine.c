/*
 * Decodes a serial frame one event at a time: start bit 0, eight data bits, stop bit 1.
 */
#include "machine.h"

enum state step(enum state s, enum event e, unsigned char *shift, int *bits)
{
    if (e == EV_TIMEOUT)
        return IDLE;
    switch (s) {
    case IDLE:
        if (e == EV_BIT0) {
            *bits = 0;
            return START;
        }
        return IDLE;
    case START:
    /* Bits enter at the top, so the first ends in bit 0. */
    case DATA:
        *shift = (unsigned char)((*shift >> 1) | (e == EV_BIT1 ? 0x80 : 0));
        if (++*bits == 8)
            return STOP;
        return DATA;
    case STOP:
        return e == EV_BIT1 ? IDLE : ERROR;
    default:
        break;
    }
    return ERROR;
}
