/*
 * The double pointer gives eval access to the caller's own text pointer.
 */
#ifndef PARSE_H
#define PARSE_H
long eval(const char **s);
#endif
