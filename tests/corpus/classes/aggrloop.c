/* Loops that reach into aggregates: arrays inside structures walked
 * through a pointer, linked structures, rows of two-dimensional arrays
 * with an invariant index, bit fields of elements whose address is
 * computed, and function pointers met with function names. */
#include "qzt.h"

/* Walks nested arrays, a two-node linked chain, matrix rows and an array of bit-field structures,
   and stores the sums and reads in result arrays. The helpers only read the aggregates, and main
   passes them the structure or row to use. The bit-field part of main writes before it reads, with
   element numbers taken from picks, and the last part switches hook between two functions. */
struct In { int16_t x; int8_t tag; };
struct Out { struct In in[3]; int32_t total; struct Out *next; };
struct Field { uint16_t a : 4; uint16_t b : 6; int16_t s : 5; };

struct Out first = { { {1, 'a'}, {2, 'b'}, {3, 'c'} }, 6, 0 };
/* second links to first, whose null next ends the chain, so chain visits both nodes when started
   here. */
struct Out second = { { {10, 'x'}, {20, 'y'}, {30, 'z'} }, 60, &first };
int16_t grid[3][4] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} };
int32_t wide[2][3] = { {1, 2, 3}, {70000, 80000, 90000} };
struct Field fields[4];
int16_t picks[2] = {1, 2};

int16_t members[4];
int32_t chained;
int16_t rows[3];
int32_t wide_row;
int16_t field_reads[5];
int16_t designators[4];

int16_t member_sum(struct Out *p)
{
    int16_t t = 0, i;
    for (i = 0; i < 3; i++)
        t = (int16_t)(t + p->in[i].x);
    return t;
}

/* Each tag counts by its character code: with ASCII codes first gives 1*97 + 2*98 + 3*99 = 590. */
int16_t member_mix(struct Out *p)
{
    int16_t t = 0, i;
    for (i = 0; i < 3; i++)
        t = (int16_t)(t + p->in[i].x * p->in[i].tag);
    return t;
}

/* Tags count from 1 at 'a', so x, y and z weigh 24, 25 and 26. Starting at second gives 1520 + 14
   = 1534; a null p gives 0. */
int32_t chain(struct Out *p)
{
    int32_t t = 0;
    int16_t i;
    while (p) {
        for (i = 0; i < 3; i++)
            t += p->in[i].x * (p->in[i].tag - 'a' + 1);
        p = p->next;
    }
    return t;
}

/* k must be 0 to 2, as it is not checked. Row 1 gives 5 + 12 + 21 + 32 = 70. */
int16_t row(int16_t k)
{
    int16_t s = 0, j;
    for (j = 0; j < 4; j++)
        s = (int16_t)(s + grid[k][j] * (j + 1));
    return s;
}

int32_t long_row(int16_t k)
{
    int32_t s = 0;
    int16_t j;
    for (j = 0; j < 3; j++)
        s += wide[k][j];
    return s;
}

int16_t twice(int16_t x) { return (int16_t)(x + x); }
int16_t thrice(int16_t x) { return (int16_t)(x * 3); }
int16_t (*hook)(int16_t);

#define QZT_RESULTS QZT_SHOW_ARRAY(members) QZT_SHOW(chained) QZT_SHOW_ARRAY(rows) QZT_SHOW(wide_row) \
    QZT_SHOW_ARRAY(field_reads) QZT_SHOW_ARRAY(designators)

void main(void)
{
    int16_t i;
    members[0] = member_sum(&first);
    members[1] = member_sum(&second);
    members[2] = member_mix(&first);
    members[3] = member_mix(&second);
    chained = chain(&second);
    for (i = 0; i < 3; i++)
        rows[i] = row(i);
    wide_row = long_row(1);

    /* The stored values fit their fields: b holds up to 63, s holds -16 to 15 and a holds up to
       15. */
    fields[picks[0]].b = 45;
    fields[picks[1]].s = -9;
    fields[picks[1]].a = 7;
    field_reads[0] = (int16_t)fields[picks[0]].b;
    field_reads[1] = (int16_t)fields[picks[1]].s;
    field_reads[2] = (int16_t)(fields[picks[0]].b + fields[picks[1]].s * 2);
    field_reads[3] = (int16_t)(fields[picks[1]].a + fields[picks[0]].a);
    /* Elements 0 and 3 are still zero, so the total is 45 - 9 = 36. */
    for (i = 0; i < 4; i++)
        field_reads[4] = (int16_t)(field_reads[4] + fields[i].b + fields[i].s);

    hook = twice;
    designators[0] = (int16_t)(hook == twice);
    designators[1] = (int16_t)(hook != &thrice);
    /* picks[0] is 1, so hook moves to thrice and the next two results are 21 and 15. */
    hook = picks[0] ? thrice : hook;
    designators[2] = hook(7);
    designators[3] = (picks[1] > 1 ? hook : twice)(5);
}
