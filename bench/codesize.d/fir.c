/* 16-bit FIR filter step with a long accumulator. */
long fir(const int *x, const int *h, int n)
{
    long acc = 0;
    int i;
    for (i = 0; i < n; i++)
        acc += (long)x[i] * h[i];
    return acc;
}
