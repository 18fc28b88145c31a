/* String length by a pointer walk. */
unsigned int slen(const char *s)
{
    const char *p = s;
    while (*p)
        p++;
    return (unsigned int)(p - s);
}
