/* Unsigned long division. */
unsigned long divul(unsigned long a, unsigned long b)
{
    return a / b;
}
