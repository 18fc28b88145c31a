/*
 * Fixed-point values carry Q fraction bits, so TO_FIX(1) is 256.
 */
#ifndef FILTER_H
#define FILTER_H
#define Q 8
#define TO_FIX(x) ((long)((x) * (1 << Q)))
typedef long fix;
typedef struct {
    fix k;
    fix state;
} lowpass;
void lp_init(lowpass *f, fix k);
fix lp_step(lowpass *f, fix in);
#endif
