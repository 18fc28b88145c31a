/*
 * Shares the 16-bit polynomial and both checksum prototypes with callers.
 */
#ifndef CRC_H
#define CRC_H
#define CRC_POLY 0x1021
unsigned crc16(const unsigned char *p, unsigned n);
unsigned long crc32_step(unsigned long crc, unsigned char b);
#endif
