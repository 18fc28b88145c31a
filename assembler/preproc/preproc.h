// Input frames of the assembler's pass 1 and the preprocessor's memory pool.
//
// Every line that pass 1 sees comes from the top of one stack of input
// frames: the source or an include file (kind 0), a macro expansion (1), a
// structured-statement expansion (2) or an iteration expansion (3). The
// statement scanner asks `pp_frame_next_line` for its next line; a line read
// ahead can be pushed back into the top frame with the messages recorded
// while it was read, and is delivered again before anything else.
//
// The frame layer calls out only through `PpFrameHooks`, which the assembler
// fills in at the start of pass 1: the line readers of the four kinds, the
// report of a message number, and the end-of-input checks. A reader returns
// 0 with its line in the given buffer, or -1 when its source is exhausted and
// it has popped its own frame.
//
// The stack, its hooks and the pool its records come from are one record,
// `PpFrameState`, which the preprocessor's run record holds; every routine
// below takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct PpFrameState;

// ---------------------------------------------------------------- pool
// Record classes of the preprocessor pool. Each class keeps a free list of
// blocks of one size; blocks are recycled within the run, returned to the
// heap only with the record that holds the pool, and always handed out
// zeroed.
enum PpPoolClass : int {
    PP_CLASS_STRUCT_GEN0 = 0,
    PP_CLASS_STRUCT_GEN1 = 1,
    PP_CLASS_STRUCT_GEN2 = 2,
    PP_CLASS_STRUCT_GEN3 = 3,
    PP_CLASS_STRUCT_GEN4 = 4,
    PP_CLASS_STRUCT_COND = 5,
    PP_CLASS_TOKEN = 6,
    PP_CLASS_STRUCT_LINE = 7,
    PP_CLASS_MACRO_CALL = 8,
    PP_CLASS_TEXT = 9,
    PP_CLASS_MACRO_DEF = 10,
    PP_CLASS_VARIABLE = 11,
    PP_CLASS_MACRO_PARAM = 12,
    PP_CLASS_BODY = 13,
    PP_CLASS_UNUSED14 = 14,
    PP_CLASS_UNUSED15 = 15,
    PP_CLASS_FRAME = 16,
    PP_CLASS_COND_ENTRY = 17,
    PP_CLASS_ITERATION = 18,
    PP_CLASS_ITER_COND = 19,
    PP_CLASS_INDENT = 20,
    PP_CLASS_COUNT = 21,
};

// The free lists of the classes, and each class's block size.
struct PpPool {
    struct Class {
        void* free_head;
        std::size_t size;
        std::size_t free_count;
    };
    Class classes[PP_CLASS_COUNT];

    PpPool();   // every class empty, at its nominal size
    ~PpPool();  // frees the blocks on the free lists
    PpPool(const PpPool&) = delete;
    PpPool& operator=(const PpPool&) = delete;
};

// Block size of a class (the record size rounded up to a multiple of 4).
std::size_t pp_class_size(const PpFrameState& fs, int cls);
// A zeroed block of the class. A record larger than the class's nominal
// size raises the class size before the first block is made. Heap
// exhaustion reports 906 through the fatal hook and does not return.
void* pp_alloc(PpFrameState& fs, int cls, std::size_t record_size = 0);
// Puts the block on its class's free list and clears the caller's pointer.
void pp_free(PpFrameState& fs, int cls, void*& block);
template <class T> void pp_free_record(PpFrameState& fs, int cls, T*& block)
{
    void* p = block;
    pp_free(fs, cls, p);
    block = nullptr;
}
// Blocks on the free list of a class (for tests and statistics).
std::size_t pp_free_count(const PpFrameState& fs, int cls);

// Small copy helpers of the preprocessor.
// Copies a NUL-terminated string without its terminator; returns the end.
char* pp_copy_string(char* dst, const char* src);
// Copies 8 bytes and returns the advanced destination.
std::uint8_t* pp_copy8(std::uint8_t* dst, const std::uint8_t* src);

// ---------------------------------------------------------------- frames
enum PpFrameKind : std::uint16_t {
    PP_FRAME_SOURCE = 0,
    PP_FRAME_MACRO = 1,
    PP_FRAME_STRUCT = 2,
    PP_FRAME_ITERATION = 3,
    PP_FRAME_NONE = 65535,
};

constexpr int kPpLineSize = 257;       // 255 characters, newline and NUL
constexpr int kPpMaxMessages = 30;

struct InputFrame {
    void* construct;                   // macro call (kind 1) or iteration (kind 3)
    InputFrame* outer;                 // frame below; null at the bottom
    std::uint16_t kind;
    std::uint8_t pushed_back;          // saved_line must be delivered again
    char saved_line[kPpLineSize];
    std::int8_t saved_message_count;
    std::uint16_t saved_messages[kPpMaxMessages];
    std::uint16_t end_pending;         // end of file met while a line was pending
    std::uint8_t saved_line_kind;
};

struct PpIndent {
    PpIndent* outer;
    std::uint16_t column;
};

struct PpFrameHooks {
    // Line readers by frame kind: 0 with a line in `line`, -1 after popping.
    std::function<int(char* line)> read_line[4];
    // Records a message number for the current line again.
    std::function<void(int number)> raise_message;
    // Called for a fatal condition (906 when the pool cannot grow).
    std::function<void(int number)> fatal;
    // The stack became empty: end-of-input checks (once per run).
    std::function<void()> end_checks;
    // A macro expansion's frame was popped: release the expansion and make
    // its outer expansion current.
    std::function<void(void* construct)> release_macro;
    // An expansion reader returned -1: close the finished construct's line.
    std::function<void()> line_state_reset;
};

struct PpFrameState {
    PpFrameHooks hooks;
    PpPool pool;
    InputFrame* top = nullptr;
    std::uint16_t current_kind = PP_FRAME_NONE;
    void* current_macro = nullptr;     // innermost active macro call
    void* current_iteration = nullptr; // innermost active iteration
    bool in_macro = false;             // an iteration body inside a macro
    PpIndent* indent = nullptr;
    char calling_line[kPpLineSize] = {};
    bool calling_line_label = false;
    bool end_checks_done = false;
    std::uint8_t line_kind = 0;        // line-kind byte of the last line delivered

    PpFrameState() = default;
    // Gives the frames and indentation records still in use back to the
    // pool, which then frees every block.
    ~PpFrameState();
};

// Pushes the first indentation record (column 0). Start of pass 1.
void pp_frames_start(PpFrameState& fs);
void pp_frame_push(PpFrameState& fs, int kind);
void pp_frame_pop(PpFrameState& fs);
int pp_frame_depth(const PpFrameState& fs);
// The next line for the statement scanner into `line`; the line-kind byte
// of a pushed-back line is restored into `fs.line_kind`. Returns 0, or -1
// when no frame is left.
int pp_frame_next_line(PpFrameState& fs, char* line);
// Stores `line`, its line-kind byte and the message numbers pending for it
// into the top frame, to be delivered again by the next call above.
void pp_push_back(PpFrameState& fs, const char* line, std::uint8_t line_kind, const std::uint16_t* messages,
                  int count);
// Marks the top frame as having met its end while a line was pending.
void pp_set_end_pending(PpFrameState& fs);

void pp_indent_push(PpFrameState& fs, bool with_line);
void pp_indent_pop(PpFrameState& fs);
std::uint16_t pp_indent_column(const PpFrameState& fs);
// Copies the line whose statement opens an expansion.
void pp_save_calling_line(PpFrameState& fs, const char* line, bool has_label);

// Mark character and depth digits of a line, from the top frame kind and
// the conditional and include state the caller gives.
struct PpLineMarkInput {
    bool assembling = true;
    int cond_depth = 0;                // current conditional depth
    int macro_cond_depth = 0;          // depth recorded in the current macro call
    int include_depth = 0;             // open include files
    int include_cond_depth = 0;        // depth recorded for that include level
    bool expansion = false;            // a macro or iteration depth is 1 or more
    int listing_class = 0;             // 0..3
};
struct PpLineMarks {
    std::uint8_t flags = 0;
    char mark = ' ';
    char digits[2] = {' ', ' '};
    std::uint16_t indent = 0;
};
PpLineMarks pp_line_marks(const PpFrameState& fs, const PpLineMarkInput& in);
