// Output: the object module or the assembly source. The sections are
// numbered and named first (the section records and ".SECTION" lines carry
// the names); the product is opened through the file table and finished
// by C_STOP. A pseudo record whose row of the operation table has no
// handler stops the pass (4678): no record is ever skipped.
#include "emit/emit.h"

namespace emit {

void em_output(em_run& r) {
    em_open(r, em_row_pcode);
    std::uint8_t opcode = 0;
    if (em_read(r, em_row_pcode, &opcode, 1) != 0) em_fatal(r, 4678);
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
