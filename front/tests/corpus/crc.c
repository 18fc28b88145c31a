/*
 * Computes two checksums: crc16 runs over a whole buffer bit by bit, high bit first, while
 * crc32_step adds one byte through a 16-entry table, low four bits first, and leaves the running
 * value to its caller.
 */
#include "crc.h"

static const unsigned long table4[16] = {
    0x00000000L, 0x1DB71064L, 0x3B6E20C8L, 0x26D930ACL,
    0x76DC4190L, 0x6B6B51F4L, 0x4DB26158L, 0x5005713CL,
    0xEDB88320L, 0xF00F9344L, 0xD6D6A3E8L, 0xCB61B38CL,
    0x9B64C2B0L, 0x86D3D2D4L, 0xA00AE278L, 0xBDBDF21CL
};

unsigned crc16(const unsigned char *p, unsigned n)
{
    unsigned crc = 0xFFFF;
    int i;
    while (n--) {
        crc ^= (unsigned)*p++ << 8;
        for (i = 0; i < 8; i++) {
            if (crc & 0x8000)
                crc = (crc << 1) ^ CRC_POLY;
            else
                crc <<= 1;
        }
    }
    return crc;
}

unsigned long crc32_step(unsigned long crc, unsigned char b)
{
    crc ^= b;
    crc = (crc >> 4) ^ table4[crc & 15];
    crc = (crc >> 4) ^ table4[crc & 15];
    return crc;
}
