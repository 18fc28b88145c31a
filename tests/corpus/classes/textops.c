/* Text routines as firmware writes them: length, copy, compare, search,
 * fill and move, reverse, number to text and back, and a tokenizer, all
 * through pointers walking byte arrays. */
#include "qzt.h"

/* Runs small string routines over fixed global arrays and stores each answer in a global that
   QZT_RESULTS lists. The steps in main build on each other: buf is filled first, out is copied
   from it, and both are later edited in place, so reordering calls changes the recorded values. */
char buf[32], out[32], words[32];
int16_t lengths[4];
int16_t compares[5];
int16_t finds[3];
int32_t numbers[4];
char shown0[12], shown1[12], shown2[12];
int16_t word_count;

int16_t slen(const char *s) { const char *p = s; while (*p) p++; return (int16_t)(p - s); }
char *scopy(char *d, const char *s) { char *r = d; while ((*d++ = *s++) != 0) ; return r; }
/* The bytes are subtracted as unsigned, so "\xF0" against "a" gives 240 - 97 = 143 even where char
   is signed. */
int16_t scmp(const char *a, const char *b)
{
    while (*a && *a == *b) { a++; b++; }
    return (int16_t)((uint8_t)*a - (uint8_t)*b);
}
const char *sfind(const char *s, char c) { for (; *s; s++) if (*s == c) return s; return 0; }
void sfill(char *d, char v, int16_t n) { while (n-- > 0) *d++ = v; }
/* Copies forward when d lies below s and backward otherwise, so overlapping source bytes are read
   before they are overwritten. */
void smove(char *d, const char *s, int16_t n)
{
    if (d < s) while (n-- > 0) *d++ = *s++;
    else { d += n; s += n; while (n-- > 0) *--d = *--s; }
}
void sreverse(char *s) { char *e = s + slen(s) - 1; while (s < e) { char t = *s; *s++ = *e; *e-- = t; } }
int32_t sparse(const char *s)
{
    int32_t v = 0; int16_t neg = 0;
    while (*s == ' ') s++;
    if (*s == '-') { neg = 1; s++; } else if (*s == '+') s++;
    while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
    return neg ? -v : v;
}
void sshow(int32_t v, char *d)
{
    char tmp[12]; int16_t n = 0; uint32_t u = v < 0 ? (uint32_t)-v : (uint32_t)v;
    /* Digits come out lowest first and are reversed below; do-while makes zero yield "0". */
    do { tmp[n++] = (char)('0' + u % 10); u /= 10; } while (u);
    if (v < 0) *d++ = '-';
    while (n) *d++ = tmp[--n];
    *d = 0;
}
int16_t split(const char *s)
{
    int16_t n = 0, k;
    while (*s && n < 4) {
        while (*s == ' ' || *s == ',') s++;
        if (!*s) break;
        /* Each word owns an 8-byte slot; characters past the seventh are skipped, leaving room for
           the terminator. */
        for (k = 0; *s && *s != ' ' && *s != ','; s++) if (k < 7) words[n * 8 + k++] = *s;
        words[n * 8 + k] = 0;
        n++;
    }
    return n;
}

#define QZT_RESULTS QZT_SHOW_ARRAY(buf) QZT_SHOW_ARRAY(out) QZT_SHOW_ARRAY(lengths) QZT_SHOW_ARRAY(compares) \
    QZT_SHOW_ARRAY(finds) QZT_SHOW_ARRAY(numbers) QZT_SHOW_ARRAY(shown0) QZT_SHOW_ARRAY(shown1) QZT_SHOW_ARRAY(shown2) QZT_SHOW_ARRAY(words) QZT_SHOW(word_count)

void main(void)
{
    const char *f;
    scopy(buf, "hello, small world");
    lengths[0] = slen(buf);
    lengths[1] = slen("");
    scopy(out, buf);
    sreverse(out);
    lengths[2] = slen(out);
    compares[0] = scmp(buf, "hello");
    compares[1] = scmp("abc", "abd");
    compares[2] = scmp("abc", "abc");
    compares[3] = scmp("\xF0", "a");
    compares[4] = scmp("", "a");
    f = sfind(buf, 'w');
    finds[0] = f ? (int16_t)(f - buf) : -1;
    f = sfind(buf, 'z');
    finds[1] = f ? (int16_t)(f - buf) : -1;
    /* The terminator at index 18 stays, so the fill does not lengthen buf. */
    sfill(buf + 20, '#', 6);
    buf[26] = 0;
    smove(buf + 2, buf, 5);
    smove(out, out + 3, 6);
    finds[2] = slen(buf);
    numbers[0] = sparse("  12345");
    numbers[1] = sparse("-70000x");
    numbers[2] = sparse("+2147483647");
    numbers[3] = sparse("junk");
    sshow(-1234567L, shown0);
    sshow(0L, shown1);
    sshow(99999L, shown2);
    /* Stops after "delta" with 4 words; "epsilon" is not read. */
    word_count = split(" alpha,beta  gamma,,delta epsilon");
    lengths[3] = slen(words + 24);
}
