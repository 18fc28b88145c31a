/* Byte copy by two walking pointers and a down-counter. */
void copy(char *d, const char *s, unsigned int n)
{
    while (n--)
        *d++ = *s++;
}
