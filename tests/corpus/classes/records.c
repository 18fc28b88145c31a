/* Structures by value and by pointer: passed, returned, assigned, nested,
 * in arrays walked by index and by pointer, members updated with compound
 * operators, unions read through another member, and structures of
 * odd size beside words (nothing here depends on the byte order). */
#include "qzt.h"

/* Small helpers take rectangles and points by value or through const pointers and return new
   values, which main copies into global arrays. rects is only read, so the steps that use it do
   not disturb each other. bigs must be filled and patched before misc picks members out of it, and
   o goes through swap_odd three times, each result building on the last. */
struct point { int16_t x, y; };
struct rect { struct point lo, hi; uint8_t tag; };
struct odd { uint8_t a, b, c; };
union word { uint16_t w; uint8_t b[2]; };
struct big { int32_t sum; int16_t n; struct point pts[4]; struct odd o; };

struct rect rects[3] = { {{0, 0}, {10, 20}, 1}, {{-5, -5}, {5, 5}, 2}, {{100, 200}, {150, 260}, 3} };
struct big bigs[2];
struct point moved[3];
int32_t areas[4];
int16_t inside[6];
uint8_t odds[6];
uint16_t words[3];
int16_t misc[6];
int16_t moved_xy[6];

struct point add(struct point a, struct point b) { struct point r; r.x = (int16_t)(a.x + b.x); r.y = (int16_t)(a.y + b.y); return r; }
struct point mid(const struct rect *r) { struct point p; p.x = (int16_t)((r->lo.x + r->hi.x) / 2); p.y = (int16_t)((r->lo.y + r->hi.y) / 2); return p; }
/* The cast widens the first factor, so the product is formed in 32 bits even where int has 16. */
int32_t area(struct rect r) { return (int32_t)(r.hi.x - r.lo.x) * (r.hi.y - r.lo.y); }
/* Points on an edge count as inside. */
int16_t contains(const struct rect *r, struct point p) { return (int16_t)(p.x >= r->lo.x && p.x <= r->hi.x && p.y >= r->lo.y && p.y <= r->hi.y); }
struct odd swap_odd(struct odd o) { struct odd r; r.a = o.c; r.b = o.a; r.c = o.b; return r; }
struct big fill(int16_t seed)
{
    struct big b;
    int16_t i;
    b.sum = 0;
    b.n = 4;
    for (i = 0; i < 4; i++) {
        b.pts[i].x = (int16_t)(seed * i);
        b.pts[i].y = (int16_t)(seed - i);
        /* Seed 7 gives the points (0, 7), (7, 6), (14, 5) and (21, 4), so sum ends at 42 * 1000 +
           22 = 42022. */
        b.sum += b.pts[i].x * 1000L + b.pts[i].y;
    }
    /* The casts keep the low eight bits: seed -3 stores 253, 250 and 247. */
    b.o.a = (uint8_t)seed; b.o.b = (uint8_t)(seed * 2); b.o.c = (uint8_t)(seed * 3);
    return b;
}

void main(void)
{
    int16_t i;
    struct rect *r;
    struct point p, q;
    union word u;
    struct odd o = {1, 2, 3};
    for (i = 0; i < 3; i++) {
        areas[i] = area(rects[i]);
        moved[i] = add(mid(&rects[i]), rects[i].lo);
    }
    areas[3] = 0;
    for (r = rects; r < rects + 3; r++)
        areas[3] += area(*r) * r->tag;
    p.x = 3; p.y = 4;
    q = p;
    /* q is a separate copy, so p stays (3, 4) while q becomes (103, 240), which only rects[2]
       contains. */
    q.x += 100; q.y *= 60;
    for (i = 0; i < 3; i++) {
        inside[i] = contains(&rects[i], p);
        inside[3 + i] = contains(&rects[i], q);
    }
    o = swap_odd(o);
    odds[0] = o.a; odds[1] = o.b; odds[2] = o.c;
    /* Each call rotates the members by one place; with the call above that makes three, which
       restores 1, 2, 3. */
    o = swap_odd(swap_odd(o));
    odds[3] = o.a; odds[4] = o.b; odds[5] = o.c;
    bigs[0] = fill(7);
    bigs[1] = fill(-3);
    bigs[1].pts[2] = bigs[0].pts[3];
    bigs[1].sum += bigs[0].sum;
    u.w = 0x1234;
    words[0] = u.w;
    /* Raising either byte by 1 changes the total equally, so words[1] is 0x12 + 0x34 + 1 = 71 in
       both byte orders. */
    u.b[0] = (uint8_t)(u.b[0] + 1);
    words[1] = (uint16_t)(u.b[0] + u.b[1]);
    words[2] = (uint16_t)(sizeof(struct odd) * 100 + sizeof(struct rect) * 10 + sizeof(union word));
    misc[0] = bigs[1].pts[2].x; misc[1] = bigs[1].pts[2].y; misc[2] = bigs[0].o.c;
    for (i = 0; i < 3; i++) {
        moved_xy[2 * i] = moved[i].x;
        moved_xy[2 * i + 1] = moved[i].y;
    }
    misc[3] = (int16_t)bigs[1].o.b; misc[4] = rects[2].hi.y; misc[5] = moved[1].x;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(areas) QZT_SHOW_ARRAY(inside) QZT_SHOW_ARRAY(odds) \
    QZT_SHOW_ARRAY(misc) QZT_SHOW_ARRAY(moved_xy) QZT_SHOW_ARRAY(words)
