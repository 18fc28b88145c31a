/* lights.c - the running light of the V2A9 demo, written in C.
 *
 * main sets up port A and the interval timer and then steps the LED
 * pattern every step_ms milliseconds, counting the timer's compare
 * matches by polling its status flag. The timer interrupt stays off;
 * timer_isr only fills the vector that start.src reserves for it. */

#pragma interrupt(timer_isr)

#define PADR (*(volatile unsigned char *)0xFFFF20)   /* port A data: one LED per bit */
#define PADDR (*(volatile unsigned char *)0xFFFF21)  /* port A direction */
#define TSTR (*(volatile unsigned char *)0xFFFF40)   /* timer start */
#define TCR (*(volatile unsigned char *)0xFFFF41)    /* timer control */
#define TIER (*(volatile unsigned char *)0xFFFF42)   /* timer interrupt enable */
#define TSR (*(volatile unsigned char *)0xFFFF43)    /* timer status */
#define TCOR (*(volatile unsigned int *)0xFFFF44)    /* timer compare value */

#define TCR_CLEAR 0x08     /* clear the counter on compare match */
#define TCR_DIV64 0x03     /* count the clock / 64 */
#define TSR_CMF 0x01       /* a compare match happened */
#define TICK_COUNT 250     /* 16 MHz / 64 / 1000: one match per millisecond */

const unsigned char pattern[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
unsigned int step_ms = 250;    /* LED step time in milliseconds */
unsigned char led_index;       /* pattern shown next */
unsigned int ticks;            /* milliseconds since the last step */

void timer_isr(void)
{
    TSR = (unsigned char)(TSR & ~TSR_CMF);
}

void main(void)
{
    PADDR = 0xFF;
    TCR = TCR_CLEAR | TCR_DIV64;
    TCOR = TICK_COUNT;
    TIER = 0;
    TSTR = 1;
    for (;;) {
        if (TSR & TSR_CMF) {
            TSR = (unsigned char)(TSR & ~TSR_CMF);
            ticks = ticks + 1;
        }
        if (ticks >= step_ms) {
            ticks = 0;
            PADR = pattern[led_index];
            led_index = (unsigned char)((led_index + 1) & 7);
        }
    }
}
