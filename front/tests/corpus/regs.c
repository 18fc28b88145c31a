/*
 * Builds the control value in a local union, then stores it to the register in one assignment.
 */
#include "regs.h"

static struct ctrl_bits defaults = { 1, 2, 5 };

void ctrl_setup(int mode)
{
    union ctrl c;
    c.raw = 0;
    c.b.enable = 1;
    c.b.mode = mode & 7;
    c.b.prescale = defaults.prescale;
    CTRL.raw = c.raw;
}

int ctrl_enabled(void)
{
    return CTRL.b.enable != 0;
}
