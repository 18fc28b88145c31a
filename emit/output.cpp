// Output: the object module or the assembly source. The sections are
// numbered and named first (the section records and ".SECTION" lines carry
// the names); the product is opened through the file table and finished
// by C_STOP.
#include "emit/emit.h"

namespace emit {

void em_output(em_run& r) {
    em_open(r, em_row_pcode);
    em_number_sections(r);
    for (int area = 0; area < 4; ++area)
        for (const em_section& s : r.sections)
            if (s.object_index[area] >= 0) em_section_name(r, area, s.number);
    int product = r.ctl->COD == 1 ? em_row_object : em_row_assembly;
    em_open(r, product);
    em_close(r, product);
    em_bsize_free(r);
    em_close(r, em_row_pcode);
}

}  // namespace emit
