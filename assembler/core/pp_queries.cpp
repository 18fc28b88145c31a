// What the statement code asks of the preprocessor's state: the listing
// marks of the line in hand, whether a macro expansion or an iteration is
// open, and the end of an include file. The statement fetch and store, the
// directives and the source input ask; nothing here calls back into them.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include "assembler/preproc/pp.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

bool as_pp_in_expansion(AsRun& as)
{
    for (InputFrame* f = as.pp->input.top; f; f = f->outer)
        if (f->kind == PP_FRAME_MACRO || f->kind == PP_FRAME_ITERATION) return true;
    return false;
}

void as_line_marks(AsRun& as)
{
    PpLineMarkInput in = qzpp::pp_line_mark_input(*as.pp);
    in.include_depth = as.inc.depth;
    PpLineMarks m = pp_line_marks(as.pp->input, in);
    as.marks = LineState{};
    as.marks.macro_mark = m.flags;
    as.marks.iter_mark = static_cast<std::uint8_t>(m.mark);
    as.marks.include_mark = static_cast<std::uint16_t>((static_cast<std::uint8_t>(m.digits[0]) << 8) |
                                                      static_cast<std::uint8_t>(m.digits[1]));
    as.marks.indent = m.indent;
    as.marks_taken = true;
}

void as_line_marks_class(AsRun& as)
{
    // The listing class is known once the preprocessor has seen the line.
    const int listing_class = qzpp::pp_listing_class(*as.pp);
    std::uint8_t f = as.marks.macro_mark & static_cast<std::uint8_t>(~(0x02 | 0x04 | 0x10));
    if (listing_class == 3) f |= 0x02;
    if (listing_class == 2) f |= 0x04;
    if (listing_class == 1) f |= 0x10;
    as.marks.macro_mark = f;
}

void as_include_ended(AsRun& as) { qzpp::pp_include_ended(*as.pp); }
