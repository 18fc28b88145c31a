/* Structures as arguments and results: returned into a global, a local
 * and a member, into a temporary whose member is read, passed on to the
 * next call, of one byte, of odd size and of many words; doubles and
 * longs returned. */
#include "qzt.h"

/* Passes structures of different sizes by value through small functions and copies their members
   into flat arrays that QZT_RESULTS lists. Functions work on their own copies, so a caller's
   structure changes only when the result is assigned back. The copying at the end of main must
   follow the calls that fill the structures. */
struct P {
    int16_t x;
    int16_t y;
};
struct B {
    uint8_t c;
};
struct T {
    uint8_t c[3];
};
struct W {
    int16_t w[6];
};
struct Holder {
    int8_t tag;
    struct P p;
};

struct P made[3];
struct B one;
struct T three;
struct W six;
struct Holder holder;
int16_t members[6];
int16_t words[12];
uint8_t small[4];
int32_t longs[2];
int16_t from_double[2];

struct P make(int16_t x, int16_t y)
{
    struct P p;
    p.x = x;
    p.y = y;
    return p;
}

/* Builds a second structure so that neither member is overwritten before it is read. */
struct P swap(struct P p)
{
    struct P q;
    q.x = p.y;
    q.y = p.x;
    return q;
}

struct B bump(struct B b)
{
    b.c = (uint8_t)(b.c + 1);
    return b;
}

/* Moves each byte one place down and the first to the end: 1, 2, 3 becomes 2, 3, 1. */
struct T rotate(struct T t)
{
    struct T r;
    r.c[0] = t.c[1];
    r.c[1] = t.c[2];
    r.c[2] = t.c[0];
    return r;
}

struct W ramp(int16_t start)
{
    struct W w;
    int16_t i;
    for (i = 0; i < 6; ++i)
        w.w[i] = (int16_t)(start + i * 3);
    return w;
}

/* by is widened to the width of v, so 70000 * 3 = 210000 is kept whole. */
int32_t scale(int32_t v, int16_t by) { return v * by; }
double half(double d) { return d / 2.0; }

#define QZT_RESULTS QZT_SHOW_ARRAY(words) QZT_SHOW_ARRAY(small) QZT_SHOW_ARRAY(members) \
    QZT_SHOW_ARRAY(longs) QZT_SHOW_ARRAY(from_double)

void main(void)
{
    struct P local;
    struct T t;
    t.c[0] = 1;
    t.c[1] = 2;
    t.c[2] = 3;
    made[0] = make(5, -6);
    made[1] = swap(made[0]);
    local = swap(make(7, 8));
    made[2] = local;
    one.c = 41;
    /* The inner result feeds the outer call, taking 41 to 43. */
    one = bump(bump(one));
    three = rotate(rotate(t));
    six = ramp(-4);
    holder.tag = -1;
    holder.p = make(300, 400);
    members[0] = make(9, 10).y;
    members[1] = swap(make(11, 12)).x;
    members[2] = (int16_t)(make(1, 2).x + make(3, 4).y);
    members[3] = ramp(2).w[5];
    members[4] = rotate(t).c[0];
    /* t still holds 1, 2, 3 despite the earlier rotations, so this is 2. */
    members[5] = bump(one).c;
    /* bump changes only its copy: the member is 44 and one.c stays 43. */
    longs[0] = scale(70000L, 3);
    longs[1] = scale(scale(-2L, 5), 1000);
    from_double[0] = (int16_t)half(9.0);
    /* The sum 10.0 + 1.5 is truncated only after the addition, giving 11. */
    from_double[1] = (int16_t)(half(half(40.0)) + half(3.0));

    words[0] = made[0].x;
    words[1] = made[0].y;
    words[2] = made[1].x;
    words[3] = made[1].y;
    words[4] = made[2].x;
    words[5] = made[2].y;
    words[6] = six.w[0];
    words[7] = six.w[5];
    words[8] = holder.p.x;
    words[9] = holder.p.y;
    words[10] = holder.tag;
    words[11] = (int16_t)(six.w[1] + six.w[2] + six.w[3] + six.w[4]);
    small[0] = one.c;
    small[1] = three.c[0];
    small[2] = three.c[1];
    small[3] = three.c[2];
}
