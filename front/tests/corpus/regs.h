/*
 * Lays bit-fields over a raw value at a fixed address.
 */
#ifndef REGS_H
#define REGS_H
struct ctrl_bits {
    unsigned enable : 1;
    unsigned mode : 3;
    unsigned prescale : 4;
    /* Starts irq in a new storage unit. */
    unsigned : 0;
    unsigned irq : 1;
};
union ctrl {
    struct ctrl_bits b;
    unsigned short raw;
};
#define CTRL (*(volatile union ctrl *)0xFF80)
#endif
