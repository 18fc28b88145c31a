/* Function pointers: calls through pointer variables, tables of
 * functions, pointers passed as arguments and returned by functions, and
 * calls through pointers with arguments in registers and on the stack. */
#include "qzt.h"

/* Calls the same small arithmetic functions directly through variables, through the ops table,
   through a pointer returned by pick, and through a parameter of fold. The signatures must match
   the pointer types exactly, and the order of ops fixes what each index means to pick and main. */
int16_t through[6];
int32_t through_long[3];
int16_t folded[3];

int16_t op_add(int16_t a, int16_t b) { return (int16_t)(a + b); }
int16_t op_sub(int16_t a, int16_t b) { return (int16_t)(a - b); }
int16_t op_mul(int16_t a, int16_t b) { return (int16_t)(a * b); }
int32_t op_five(int16_t a, int32_t b, int8_t c, int32_t d, int16_t e)
{
    return a + b - c + d * 2 + e;
}
void count(int16_t *where) { *where = (int16_t)(*where + 1); }

int16_t (*ops[3])(int16_t, int16_t) = {op_add, op_sub, op_mul};
int16_t (*chosen)(int16_t, int16_t);
int32_t (*five)(int16_t, int32_t, int8_t, int32_t, int16_t) = op_five;
void (*counter)(int16_t *) = count;

/* Returns the table entry itself, not a call result; which must be 0 to 2, as it is not checked. */
int16_t (*pick(int16_t which))(int16_t, int16_t)
{
    return ops[which];
}

/* Folds from the left, starting with v[0], so n must be at least 1. With op_sub the values give 3
   + 4 - 5 - 6 = -4. */
int16_t fold(int16_t (*f)(int16_t, int16_t), const int16_t *v, int16_t n)
{
    int16_t acc = v[0];
    int16_t i;
    for (i = 1; i < n; ++i)
        acc = f(acc, v[i]);
    return acc;
}

int16_t values[4] = {3, -4, 5, 6};

#define QZT_RESULTS QZT_SHOW_ARRAY(through) QZT_SHOW_ARRAY(through_long) QZT_SHOW_ARRAY(folded)

void main(void)
{
    int16_t i;
    chosen = ops[1];
    through[0] = chosen(10, 3);
    through[1] = (*chosen)(3, 10);
    through[2] = ops[2](7, -6);
    through[3] = pick(0)(100, 23);
    through[4] = pick(2)(pick(1)(9, 4), pick(0)(1, 2));
    through[5] = 0;
    for (i = 0; i < 4; ++i)
        counter(&through[5]);
    through_long[0] = five(1, 100000L, -2, 3L, 4);
    through_long[1] = (*five)(-1, -1L, 1, 70000L, 1000);
    /* The inner call returns 2, so the outer is 3 + 10 - 1 + 4 + 5 = 21. */
    through_long[2] = five(ops[0](1, 2), 10L, 1, five(0, 0L, 0, 1L, 0), 5);
    folded[0] = fold(ops[0], values, 4);
    folded[1] = fold(ops[1], values, 4);
    folded[2] = fold(pick(2), values, 3);
}
