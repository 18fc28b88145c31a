/* Floating arithmetic in single and double precision: addition,
 * subtraction, negation, comparisons and tests against zero, with values
 * that round, cancel and change exponent. */
#include "qzt.h"

float fa = 1.5f, fb = -0.1f, fc = 3.0e10f, fz = 0.0f;
double da = 0.1, db = 0.2, dc = -1.0e-300, dz = 0.0;

float fr[6];
double dr[6];
uint8_t cmp[12];

#define QZT_RESULTS QZT_SHOW_ARRAY(fr) QZT_SHOW_ARRAY(dr) QZT_SHOW_ARRAY(cmp)

void main(void)
{
    fr[0] = fa + fb;
    fr[1] = fa - fb;
    fr[2] = fc + fa;
    fr[3] = -fb;
    fr[4] = fa + 2.25f;
    fr[5] = fb - fb;

    dr[0] = da + db;
    dr[1] = db - da;
    dr[2] = dc + dc;
    dr[3] = -da;
    dr[4] = da + fa;
    dr[5] = db - 1.0;

    cmp[0] = (uint8_t)(fa > fb);
    cmp[1] = (uint8_t)(fa < fb);
    cmp[2] = (uint8_t)(fa == 1.5f);
    cmp[3] = (uint8_t)(fb != fb);
    cmp[4] = (uint8_t)(fa >= fc);
    cmp[5] = (uint8_t)(fb <= fz);
    cmp[6] = (uint8_t)(da + db == 0.3);
    cmp[7] = (uint8_t)(dc < dz);
    cmp[8] = (uint8_t)!fz;
    cmp[9] = (uint8_t)!dc;
    cmp[10] = (uint8_t)(dz ? 1 : 2);
    if (fb)
        cmp[11] = 1;
}
