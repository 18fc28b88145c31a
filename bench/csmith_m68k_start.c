/* The start-up and library of the csmith campaign's reference build: a
 * program built by gcc for m68k with -mshort, whose C has the target's
 * integer widths (char 8 bits, short and int 16, long 32, plain char
 * signed), byte order (big-endian) and alignment (int and long at even
 * addresses), and so gives the target's checksum itself. It is linked with
 * -nostdlib and run by qemu-m68k: no C library is used, so that nothing
 * built for a 32-bit int (the distribution's library) meets the program's
 * 16-bit one: this file and mem_library.c supply all the program needs.
 *
 * The program is the campaign's wrapper r.c with csmith.h's QZ_CSMITH_RUN:
 * its main calls the generated main, which leaves the checksum in
 * qz_checksum; csmith.h defines printf and strcmp itself. A gcc suite test
 * (--suite) is linked with suite_library.c as well, whose exit and abort
 * end the run through qz_end.
 */

void main(void);                /* the wrapper's */
extern unsigned long qz_checksum;

/* A Linux system call on m68k: its number in d0, the arguments in d1-d3,
 * the result in d0. */
static long qz_system_call(long number, long a, long b, long c)
{
    register long d0 __asm__("d0") = number;
    register long d1 __asm__("d1") = a;
    register long d2 __asm__("d2") = b;
    register long d3 __asm__("d3") = c;
    __asm__ volatile("trap #0" : "+d"(d0) : "d"(d1), "d"(d2), "d"(d3) : "memory");
    return d0;
}

#define QZ_SYS_EXIT 1
#define QZ_SYS_WRITE 4

/* The end of a run: the checksum goes to standard output as eight
 * upper-case hex digits and a newline, as the campaign reads the
 * evaluator's dump of qz_checksum, and the process ends. */
void qz_end(void)
{
    static const char digits[] = "0123456789ABCDEF";
    char line[9];
    int i;
    for (i = 0; i < 8; i++)
        line[i] = digits[(qz_checksum >> (28 - 4 * i)) & 0xF];
    line[8] = '\n';
    qz_system_call(QZ_SYS_WRITE, 1, (long)line, 9);
    qz_system_call(QZ_SYS_EXIT, 0, 0, 0);
    for (;;)
        ;
}

/* The entry: the kernel leaves a valid stack, and nothing returns to it. */
void _start(void)
{
    main();
    qz_end();
}
