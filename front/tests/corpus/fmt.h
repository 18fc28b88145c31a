/*
 * Output leaves one character at a time; arguments arrive as an array of long.
 */
#ifndef FMT_H
#define FMT_H
typedef void (*putc_fn)(char c);
int fmt_print(putc_fn out, const char *f, long *args);
#endif
