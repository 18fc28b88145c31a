/*
 * Formats text through a caller-supplied output function. fmt_print walks the format, takes each
 * value in turn from args and leaves digits to put_num; both count the characters sent.
 */
#include "fmt.h"

static char digits[] = "0123456789ABCDEF";

static int put_num(putc_fn out, unsigned long v, unsigned base, int width)
{
    char buf[12];
    int n = 0;
    int count = 0;
    /* Digits are produced lowest first and sent back from the end of buf. Testing after the body
       makes zero print one digit. */
    do {
        buf[n++] = digits[v % base];
        v /= base;
    } while (v != 0 && n < 12);
    /* Width 5 with the value 42 sends three blanks first. */
    while (width-- > n) {
        out(' ');
        count++;
    }
    while (n > 0) {
        out(buf[--n]);
        count++;
    }
    return count;
}

int fmt_print(putc_fn out, const char *f, long *args)
{
    int count = 0;
    int width;
    for (; *f; f++) {
        if (*f != '%') {
            out(*f);
            count++;
            continue;
        }
        f++;
        width = 0;
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (*f++ - '0');
        switch (*f) {
        case 'd':
            if (*args < 0) {
                out('-');
                count++;
                count += put_num(out, (unsigned long)-*args++, 10, width);
            } else {
                count += put_num(out, (unsigned long)*args++, 10, width);
            }
            break;
        case 'x':
            count += put_num(out, (unsigned long)*args++, 16, width);
            break;
        case 'c':
            out((char)*args++);
            count++;
            break;
        case '%':
            out('%');
            count++;
            break;
        /* Also reached when the format ends right after '%'; characters already sent stay sent. */
        default:
            return -1;
        }
    }
    return count;
}
