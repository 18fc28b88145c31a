/* CRC-16 CCITT (polynomial 0x1021), bitwise, most significant bit first,
 * over a byte buffer. */
unsigned int crc16(const unsigned char *p, unsigned int n)
{
    unsigned int crc = 0xFFFF;
    unsigned char i;
    while (n--) {
        crc ^= (unsigned int)*p++ << 8;
        for (i = 0; i < 8; i++) {
            if (crc & 0x8000)
                crc = (crc << 1) ^ 0x1021;
            else
                crc <<= 1;
        }
    }
    return crc;
}
