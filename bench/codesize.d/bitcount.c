/* Number of bits set, one bit a round. */
int bitcount(unsigned int x)
{
    int c = 0;
    while (x) {
        c += x & 1;
        x >>= 1;
    }
    return c;
}
