/*
 * Declares a step from state and event to state, with shift and bits passed by pointer.
 */
#ifndef MACHINE_H
#define MACHINE_H
enum state { IDLE, START, DATA, STOP, ERROR };
enum event { EV_BIT0, EV_BIT1, EV_TIMEOUT };
enum state step(enum state s, enum event e, unsigned char *shift, int *bits);
#endif
