/*
 * Declares the handler type and the call that picks one by number.
 */
#ifndef TABLE_H
#define TABLE_H
typedef int (*handler)(int);
int dispatch(int code, int arg);
#endif
