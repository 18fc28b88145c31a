/* weights.c - the C half of the mixed-language example.
 *
 * main hands the bytes of message to fold, an assembly routine in
 * fold.src, which walks them and calls weigh, written here in C, back for
 * each byte; main keeps the sum fold returns in result. */

#pragma interrupt(timer_isr)

unsigned int fold(const unsigned char *bytes, unsigned int count);   /* fold.src */

const unsigned char message[4] = {'Q', '5', 0x10, 0xFF};
unsigned int result;

/* The weight of one byte; fold calls it for every byte it walks. */
unsigned int weigh(unsigned char b)
{
    return (unsigned int)(b * 3u + 1u);
}

/* The start-up's vector table names the timer's interrupt routine; this
 * program leaves the timer off. */
void timer_isr(void)
{
}

void main(void)
{
    result = fold(message, sizeof message);
}
