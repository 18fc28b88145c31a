/* The wrapper of a gcc suite execute test t.c (qz_csmith_campaign
 * --suite): the test's main is renamed, and this main records its result in
 * qz_checksum as H'5200VVVV (suite_library.c has the other ends) and
 * returns, ending the run. The test's main is called through a pointer
 * without a prototype, so that a main with argc and argv takes the same
 * call (0 and a null pointer) as one without parameters.
 *
 * The library's string.h comes first: the tests call memset, strlen and
 * the rest without declaring them, as a compiler that knows the library's
 * functions lets them, and a call without a prototype passes sizeof's
 * unsigned long or an int as it is, where the library takes a size_t (32
 * bits on the types with 4-byte pointers, 16 elsewhere). stdlib.h is left
 * to the tests: many declare abort and exit without a prototype, which
 * after the header's prototype the compiler refuses (2118). */
#include <string.h>
#define main qz_test_main
#include "t.c"
#undef main

extern unsigned long qz_checksum;

void main(void)
{
    int (*entry)() = (int (*)())qz_test_main;
    qz_checksum = 0x52000000UL | (unsigned int)(*entry)(0, (char **)0);
}
