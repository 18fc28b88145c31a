/* Conversions between the integer widths (sign and zero extension,
 * truncation) and between integers and floating values, both ways. */
#include "qzt.h"

/* Converts one value of each integer width and signedness, plus a float and a double, to other
   types and stores the results by destination type. The sources are not modified, so the order of
   the groups in main does not matter. */
int8_t s8 = -100;
uint8_t u8 = 200;
int16_t s16 = -30000;
uint16_t u16 = 50000;
int32_t s32 = -1234567L;
uint32_t u32 = 3000000000UL;
float fl = -1234.75f;
double db = 98765.4375;

int16_t w[8];
uint16_t uw[4];
int32_t l[8];
uint32_t ul[4];
int8_t b[4];
uint8_t ub[4];
float fs[6];
double ds[6];
int16_t from_float[4];
int32_t from_double[4];

#define QZT_RESULTS QZT_SHOW_ARRAY(w) QZT_SHOW_ARRAY(uw) QZT_SHOW_ARRAY(l) QZT_SHOW_ARRAY(ul) \
    QZT_SHOW_ARRAY(b) QZT_SHOW_ARRAY(ub) QZT_SHOW_ARRAY(fs) QZT_SHOW_ARRAY(ds) QZT_SHOW_ARRAY(from_float) \
    QZT_SHOW_ARRAY(from_double)

void main(void)
{
    w[0] = s8;
    w[1] = u8;
    /* 50000 does not fit, and keeping its 16 bits gives 50000 - 65536 = -15536. */
    w[2] = (int16_t)u16;
    w[3] = (int16_t)s32;
    w[4] = (int16_t)u32;
    /* The inner cast decides the extension: 200 becomes -56 as a signed byte and is then
       sign-extended, while on the next line -100 becomes 156 and is zero-extended. */
    w[5] = (int16_t)(int8_t)u8;
    w[6] = (int16_t)(uint8_t)s8;
    w[7] = (int16_t)(uint8_t)s16;

    uw[0] = (uint16_t)s8;
    uw[1] = (uint16_t)s16;
    uw[2] = (uint16_t)s32;
    uw[3] = u8;

    l[0] = s8;
    l[1] = u8;
    l[2] = s16;
    l[3] = u16;
    l[4] = (int32_t)u32;
    l[5] = (int32_t)(int16_t)u16;
    l[6] = (int32_t)(uint16_t)s16;
    /* The low byte of 0xFFED2979 is 0x79, so a negative long ends up as 121. */
    l[7] = (int32_t)(int8_t)s32;

    ul[0] = (uint32_t)s8;
    ul[1] = (uint32_t)s16;
    ul[2] = u16;
    ul[3] = (uint32_t)s32;

    b[0] = (int8_t)s16;
    b[1] = (int8_t)s32;
    b[2] = (int8_t)u8;
    b[3] = (int8_t)u32;
    ub[0] = (uint8_t)s16;
    ub[1] = (uint8_t)u16;
    ub[2] = (uint8_t)s32;
    ub[3] = (uint8_t)s8;

    fs[0] = (float)s8;
    fs[1] = (float)u16;
    fs[2] = (float)s32;
    fs[3] = (float)u32;
    fs[4] = (float)db;
    fs[5] = (float)s16;
    ds[0] = fl;
    ds[1] = (double)s16;
    ds[2] = (double)u16;
    ds[3] = (double)s32;
    ds[4] = (double)u32;
    ds[5] = (double)u8;

    /* Conversion to an integer drops the fraction towards zero, so -1234.75 gives -1234, not
       -1235. */
    from_float[0] = (int16_t)fl;
    from_float[1] = (int16_t)(fl + 2000.5f);
    /* The subtraction brings the value into 16-bit range first, since converting an out-of-range
       floating value is undefined; 8765.4375 gives 8765. */
    from_float[2] = (int16_t)(db - 90000.0);
    from_float[3] = (int16_t)(float)s8;
    from_double[0] = (int32_t)db;
    from_double[1] = (int32_t)-db;
    from_double[2] = (int32_t)fl;
    from_double[3] = (int32_t)(db - 100000.0);
}
