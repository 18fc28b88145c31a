// A statement's label defined at the location counter: by the statement
// loop, by the directives that take a label and by the preprocessor (a
// label on a macro call or control line).
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include "assembler/core/object_writer.h"
#include "assembler/core/symbols.h"

void as_define_label_here(AsRun& as)
{
    as_open_default_section(as);
    NameRecord rec;
    as_check_symbol_name(as, as.scanner.label_name, as.scanner.label_length, rec);
    SymLookup r = as_sym_lookup(as, SYM_DEFINE, rec);
    if (r.result & SYM_RESERVED) {
        as_msg_at_line(as, 201, as.scanner.label.start);
        return;
    }
    if (r.result & SYM_ALREADY) {
        as_msg_at_line(as, 801, as.scanner.label.start);
        return;
    }
    as.status.listing_mark = 0x60;
    as_obj_line_entry(as, 1);
}
