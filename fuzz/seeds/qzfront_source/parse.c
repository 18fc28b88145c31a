/*
 * Evaluates an integer expression by recursive descent: expr handles + and -, term handles * and
 * /, primary handles numbers, minus and parentheses. All advance the caller's cursor *s past what
 * they consume.
 */
#include "parse.h"

static long expr(const char **s);

static void skip(const char **s)
{
    while (**s == ' ')
        (*s)++;
}

static long primary(const char **s)
{
    long v = 0;
    skip(s);
    if (**s == '(') {
        (*s)++;
        v = expr(s);
        skip(s);
        if (**s == ')')
            (*s)++;
        return v;
    }
    if (**s == '-') {
        (*s)++;
        return -primary(s);
    }
    while (**s >= '0' && **s <= '9') {
        v = v * 10 + (**s - '0');
        (*s)++;
    }
    /* With no digit present this is 0 and the cursor stays put, so empty input evaluates to 0. */
    return v;
}

static long term(const char **s)
{
    long v = primary(s);
    for (;;) {
        skip(s);
        if (**s == '*') {
            (*s)++;
            v *= primary(s);
        } else if (**s == '/') {
            long d;
            (*s)++;
            d = primary(s);
            /* A zero divisor gives 0 instead of undefined behaviour. */
            v = d ? v / d : 0;
        } else {
            return v;
        }
    }
}

static long expr(const char **s)
{
    long v = term(s);
    for (;;) {
        skip(s);
        if (**s == '+') {
            (*s)++;
            v += term(s);
        } else if (**s == '-') {
            (*s)++;
            v -= term(s);
        } else {
            return v;
        }
    }
}

long eval(const char **s)
{
    return expr(s);
}
