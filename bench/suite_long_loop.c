/* An execute test of the campaign's own (CsmithCampaignSuiteLargest): a
   loop of some 580 million steps of a build on V20XA at OPTIMIZE=0, past
   the larger step limit (500 million) and within the largest, so that the
   test's first build, made before the m68k reference has run, passes only
   when it too is run a third time. */
unsigned long n;

int main(void)
{
    unsigned long i;
    for (i = 0; i < 48000000UL; i++)
        n += i & 3;
    return n == 72000000UL ? 0 : 1;
}
