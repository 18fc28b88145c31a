// The stack of input frames that feeds pass 1: push, pop, pushed-back lines,
// the indentation of expanded lines, and the listing marks of a line.
#include "assembler/preproc/preproc.h"

#include <cstring>

namespace {

// Supplies pass 1 with lines from a linked stack of input frames, each read through the hook for
// its kind. A line pushed back onto the top frame comes before anything its reader would give.
// Push and pop keep the current kind, the current macro or iteration and the in_macro flag in step
// with the top frame. A second stack holds the indentation columns of expanded lines, worked out
// from the saved calling line, so that line must be saved before the column is pushed. The listing
// marks are derived from the top frame and the values passed in.
void recompute_in_macro(PpFrameState& fs)
{
    fs.in_macro = false;
    if (!fs.top) return;
    // Starts below the top frame, so the flag tells whether the top is nested in a macro, not
    // whether it is one.
    for (InputFrame* f = fs.top->outer; f; f = f->outer) {
        if (f->kind == PP_FRAME_ITERATION) continue;
        fs.in_macro = f->kind == PP_FRAME_MACRO;
        return;
    }
}

// Delivers the pushed-back line of the top frame, if any.
bool deliver_pushed_back(PpFrameState& fs, char* line)
{
    InputFrame* f = fs.top;
    if (!f) return false;
    // Once the end is pending, a line pushed back earlier is discarded instead of delivered.
    if (f->end_pending == 1) f->pushed_back = 0;
    if (!f->pushed_back) return false;
    // Copies the full buffer, so the caller's line must have room for kPpLineSize characters.
    std::memcpy(line, f->saved_line, kPpLineSize);
    f->pushed_back = 0;
    fs.line_kind = f->saved_line_kind;
    int count = f->saved_message_count;
    // Cleared before the messages are raised again, so line and messages are delivered only once.
    f->saved_message_count = 0;
    for (int i = 0; i < count; ++i)
        if (fs.hooks.raise_message) fs.hooks.raise_message(f->saved_messages[i]);
    return true;
}

} // namespace

PpFrameState::~PpFrameState()
{
    while (top) {
        // Each record is unlinked before it is freed, since its outer pointer cannot be read
        // afterwards.
        InputFrame* f = top;
        top = f->outer;
        pp_free_record(*this, PP_CLASS_FRAME, f);
    }
    while (indent) {
        PpIndent* r = indent;
        indent = r->outer;
        pp_free_record(*this, PP_CLASS_INDENT, r);
    }
}

void pp_frames_start(PpFrameState& fs) { pp_indent_push(fs, false); }

void pp_frame_push(PpFrameState& fs, int kind)
{
    auto* f = static_cast<InputFrame*>(pp_alloc(fs, PP_CLASS_FRAME, sizeof(InputFrame)));
    f->kind = static_cast<std::uint16_t>(kind);
    // The frame remembers the current macro or iteration so that a later pop can restore it. The
    // caller therefore has to set that pointer before the push.
    if (kind == PP_FRAME_MACRO) {
        f->construct = fs.current_macro;
        fs.current_iteration = nullptr;
    } else if (kind == PP_FRAME_ITERATION) {
        f->construct = fs.current_iteration;
        fs.current_macro = nullptr;
    } else {
        fs.current_macro = nullptr;
        fs.current_iteration = nullptr;
    }
    f->outer = fs.top;
    fs.top = f;
    fs.current_kind = static_cast<std::uint16_t>(kind);
    f->end_pending = 0;
    recompute_in_macro(fs);
}

void pp_frame_pop(PpFrameState& fs)
{
    InputFrame* f = fs.top;
    if (!f) return;
    // The release hook needs the construct held in the frame, so it runs before the frame is
    // freed.
    if (fs.current_kind == PP_FRAME_MACRO && fs.hooks.release_macro)
        fs.hooks.release_macro(f->construct);
    fs.top = f->outer;
    pp_free_record(fs, PP_CLASS_FRAME, f);
    if (InputFrame* t = fs.top) {
        fs.current_kind = t->kind;
        if (t->kind == PP_FRAME_MACRO) fs.current_macro = t->construct;
        if (t->kind == PP_FRAME_ITERATION) fs.current_iteration = t->construct;
    } else {
        fs.current_kind = PP_FRAME_NONE;
        // Popping the last frame ends the input and runs the final checks, at most once.
        if (!fs.end_checks_done) {
            fs.end_checks_done = true;
            if (fs.hooks.end_checks) fs.hooks.end_checks();
        }
    }
    recompute_in_macro(fs);
}

int pp_frame_depth(const PpFrameState& fs)
{
    int n = 0;
    for (InputFrame* f = fs.top; f; f = f->outer) ++n;
    return n;
}

int pp_frame_next_line(PpFrameState& fs, char* line)
{
    if (deliver_pushed_back(fs, line)) return 0;
    while (fs.top) {
        int kind = fs.current_kind;
        // The range check guards the index into the four reader hooks.
        const auto* reader = kind >= 0 && kind <= 3 ? &fs.hooks.read_line[kind] : nullptr;
        if (!reader || !*reader) {
            // A frame without a reader has nothing to give.
            pp_frame_pop(fs);
        } else {
            if ((*reader)(line) == 0) return 0;
            // A non-zero result does not pop the frame here. Unless the reader has changed the
            // stack itself, the loop calls the same reader again.
            if (kind != PP_FRAME_SOURCE && fs.hooks.line_state_reset)
                fs.hooks.line_state_reset();
        }
        if (deliver_pushed_back(fs, line)) return 0;
    }
    return -1;
}

void pp_push_back(PpFrameState& fs, const char* line, std::uint8_t line_kind, const std::uint16_t* messages,
                  int count)
{
    InputFrame* f = fs.top;
    if (!f) return;
    // Leaves room for the terminator set below; longer lines are cut. A frame holds one such line,
    // so a second push-back replaces the first.
    std::strncpy(f->saved_line, line, kPpLineSize - 1);
    f->saved_line[kPpLineSize - 1] = '\0';
    f->saved_line_kind = line_kind;
    if (count > kPpMaxMessages) count = kPpMaxMessages;
    if (count < 0) count = 0;
    for (int i = 0; i < count; ++i) f->saved_messages[i] = messages[i];
    f->saved_message_count = static_cast<std::int8_t>(count);
    f->pushed_back = 1;
}

void pp_set_end_pending(PpFrameState& fs)
{
    if (fs.top) fs.top->end_pending = 1;
}

void pp_indent_push(PpFrameState& fs, bool with_line)
{
    auto* r = static_cast<PpIndent*>(pp_alloc(fs, PP_CLASS_INDENT, sizeof(PpIndent)));
    std::uint16_t column = 0;
    if (with_line) {
        unsigned col = fs.indent ? fs.indent->column : 0;
        const char* p = fs.calling_line;
        auto blanks = [&]() {
            while (col < 217 && (*p == ' ' || *p == '\t')) {
                // A tab moves to the next multiple of 8. From column 0, a tab and two blanks give
                // 8, 9 and 10, and the stored column becomes 18.
                col = *p == '\t' ? (col / 8 + 1) * 8 : col + 1;
                ++p;
            }
        };
        // A label counts towards the column by its width, so the blanks after it are measured from
        // its end.
        if (fs.calling_line_label) {
            while (col < 217 && *p && *p != ' ' && *p != '\t') {
                ++col;
                ++p;
            }
        }
        blanks();
        // A tab at 216 leads to 224, past the loop's limit. The next line adds 8 but stays within
        // 217: 209 gives 217, and so does anything above.
        if (col > 217) col = 217;
        column = static_cast<std::uint16_t>(col > 209 ? 217 : col + 8);
    }
    r->column = column;
    r->outer = fs.indent;
    fs.indent = r;
}

void pp_indent_pop(PpFrameState& fs)
{
    PpIndent* r = fs.indent;
    if (!r) return;
    fs.indent = r->outer;
    pp_free_record(fs, PP_CLASS_INDENT, r);
}

std::uint16_t pp_indent_column(const PpFrameState& fs)
{
    return fs.indent ? fs.indent->column : 0;
}

void pp_save_calling_line(PpFrameState& fs, const char* line, bool has_label)
{
    // The line as a string of at most 256 characters (without filling the
    // rest of the buffer).
    const std::size_t n = strnlen(line, 256);
    std::memcpy(fs.calling_line, line, n);
    fs.calling_line[n] = '\0';
    fs.calling_line_label = has_label;
}

PpLineMarks pp_line_marks(const PpFrameState& fs, const PpLineMarkInput& in)
{
    PpLineMarks m;
    if (!in.assembling) m.flags |= 0x01;
    if (in.listing_class == 3) m.flags |= 0x02;
    if (in.listing_class == 2) m.flags |= 0x04;
    if (in.expansion) m.flags |= 0x08;
    if (in.listing_class == 1) m.flags |= 0x10;
    m.indent = pp_indent_column(fs);
    if (!fs.top) return m;
    switch (fs.current_kind) {
    case PP_FRAME_ITERATION:
        m.mark = in.assembling ? 'C' : ' ';
        break;
    case PP_FRAME_MACRO:
        if (in.assembling) m.mark = in.macro_cond_depth < in.cond_depth ? 'C' : 'M';
        break;
    case PP_FRAME_STRUCT:
        m.mark = 'S';
        break;
    default:
        if (in.include_depth <= 0) {
            m.mark = in.cond_depth > 0 && in.assembling ? 'C' : ' ';
        } else if (in.assembling) {
            if (in.include_cond_depth >= in.cond_depth) {
                m.mark = 'I';
                int d = in.include_depth;
                if (d < 10) {
                    m.digits[0] = static_cast<char>('0' + d);
                    m.digits[1] = ' ';
                } else {
                    m.digits[0] = static_cast<char>('0' + (d / 10) % 10);
                    m.digits[1] = static_cast<char>('0' + d % 10);
                }
            } else {
                m.mark = 'C';
            }
        }
        break;
    }
    return m;
}
