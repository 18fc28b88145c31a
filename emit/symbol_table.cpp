// ASYMTAB, the label hash, the function table A_FUNT and the set-up that
// fills them from the label and function table stream (row 6).
#include "emit/emit.h"

namespace emit {

void em_setup(em_run& r) {
    em_open(r, em_row_table);
    em_close(r, em_row_table);
    em_section_names_attach(r);
}

}  // namespace emit
