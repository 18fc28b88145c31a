/* Products of char operands, which the usual promotions widen to int
 * before they multiply: unsigned, signed and mixed. */
#include "qzt.h"

uint8_t u8a = 0xB5, u8b = 0xC8;
int8_t s8a = -75, s8b = 100;

uint16_t unsigned_products[3];
int16_t signed_products[3];

#define QZT_RESULTS QZT_SHOW_ARRAY(unsigned_products) QZT_SHOW_ARRAY(signed_products)

void main(void)
{
    unsigned_products[0] = (uint16_t)(u8a * u8a);
    unsigned_products[1] = (uint16_t)(u8a * u8b);
    unsigned_products[2] = (uint16_t)(u8b * 3);
    signed_products[0] = (int16_t)(s8a * s8a);
    signed_products[1] = (int16_t)(s8a * s8b);
    signed_products[2] = (int16_t)(s8a * u8b);
}
