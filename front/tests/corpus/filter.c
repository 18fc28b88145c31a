/*
 * One-pole smoothing in fixed point: each step moves state by k times the remaining difference.
 */
#include "filter.h"

static fix fix_mul(fix a, fix b)
{
    return (a * b) >> Q;
}

void lp_init(lowpass *f, fix k)
{
    f->k = k;
    f->state = 0;
}

fix lp_step(lowpass *f, fix in)
{
    f->state += fix_mul(f->k, in - f->state);
    return f->state;
}

fix half = TO_FIX(1) / 2;
