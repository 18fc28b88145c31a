// Records and run state shared by the files of the preprocessor.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "assembler/preproc/pp.h"
#include "assembler/preproc/preproc.h"

namespace qzpp {

// Body text of a macro or iteration: lines, each followed by a NUL. Reading
// follows the stored-body rules: an end-marker byte ends the body (127, or
// 253 and 254 under SJIS) and bytes 1..31 other than tab repeat the
// character before them.
struct BodyText {
    std::string bytes;
    void add_line(const std::string& line);
    void end();  // the end marker is implied by the end of `bytes`
    // Reads the line at `pos`; false at the end of the body.
    bool read_line(std::size_t& pos, std::string& line, bool sjis) const;
};

struct MacroParam {
    std::string name;                // upper case as written, at most 32
    bool has_default = false;
    std::string def;
    std::vector<std::string> chain;  // values given by active calls, top last
};

struct MacroDef {
    std::string name;  // upper case, at most 32 characters
    std::vector<MacroParam> params;
    BodyText body;
};

struct MacroCall {
    MacroDef* def = nullptr;
    MacroCall* outer = nullptr;
    std::size_t pos = 0;
    std::string serial;
    std::vector<std::uint8_t> given;
    int cond_depth = 0;
};

struct Iteration {
    int kind = 0;  // 0 .AWHILE, 1 .AREPEAT
    std::int64_t remaining = 0;
    std::string cond;
    std::uint32_t evals = 0;
    std::uint32_t limit = 0;
    bool limit_exceeded = false;
    BodyText body;
    std::size_t pos = 0;
    std::size_t line_start = 0;
    int cond_depth = 0;
};

// One entry per input frame this layer knows of: the expansions it started
// and the include files it opened. The bottom source frame is implied.
struct Frame {
    int kind = 0;
    std::unique_ptr<MacroCall> macro;
    std::unique_ptr<Iteration> iter;
};

struct Variable {
    std::string name;
    std::string value;
    bool prot = false;
};

struct CondEntry {
    int state;
    int assemble;  // 1 assembling, 255 skipping
};

struct IncludeLevel {
    std::string path;
    std::string dir;
    int cond_depth = 0;
};

// A generated line of a structured statement, laid out as it is delivered.
struct GenLine {
    std::string text;
    bool too_long = false;  // cut to 255 characters; reported on delivery
};

// An open structured construct.
struct StructRec {
    int kind = 0;             // 0 I, 1 F, 2 W, 3 R, 4 S, 5 case
    std::uint32_t base = 0;   // first reserved label number
    bool false_defined = false;
    bool has_else = false;
    int size = 0;             // 0 byte, 1 word, 2 long
    std::string disp;
    // counted loop
    std::string var, limit, step_text;
    int step_kind = 0;        // 0 immediate "+"/none, 1 immediate "-", 2 operand "+", 3 operand "-"
    int id = 0;
    // multi-way selection
    std::string selector;
    bool break_made = false;
    std::uint32_t break_label = 0;
    bool next_pending = false;
    std::uint32_t next_label = 0;
    int cases = 0;
    bool case_broke = false;
};

struct PpState {
    PpHost host;
    // The input frames that feed pass 1, with their hooks and pool.
    PpFrameState input;

    // macros
    std::vector<std::unique_ptr<MacroDef>> macros;
    MacroCall* cur_macro = nullptr;
    int macro_depth = 0;
    std::uint32_t serial = 0;
    int capture = 0;  // 0 none, 1 macro body, 6 iteration body
    bool collecting = false;

    // variables
    std::vector<Variable> vars;

    // conditional assembly
    int cond_state = 0;
    int assemble = 1;
    std::vector<CondEntry> cond_stack;
    int cond_depth = 0;

    // iteration
    Iteration* cur_iter = nullptr;
    int repeat_depth = 0;
    int while_depth = 0;
    bool abort = false;
    std::uint32_t limit = 65535;
    bool iter_reading_capture = false;

    // frames and includes
    std::vector<Frame> frames;
    std::vector<IncludeLevel> includes;
    // Includes of a file that was already open in the include chain, over
    // the whole pass (see include.cpp).
    std::size_t recursive_includes = 0;
    bool end_checked = false;

    // line state
    int stage = 0;
    int listing_class = 0;
    char mark = ' ';
    // The statement records of pp_process_line, one per nesting level of
    // its calls (a handler may read further lines), reused from line to
    // line so that their strings keep their storage.
    std::deque<PpStatement> line_records;
    std::size_t line_depth = 0;
    // A string function failed while a macro body line was converted.
    bool function_failed = false;

    // structured statements
    std::uint32_t counters[5] = {0, 0, 0, 0, 0};
    std::vector<StructRec> constructs;
    // Lines of the statement being handled, [0, gen_count), moved to the
    // delivery queue, [0, queue_len), when it succeeds. Lines past the
    // counts keep their storage for later statements.
    std::vector<GenLine> gen_lines;
    std::size_t gen_count = 0;
    std::vector<GenLine> queue;
    std::size_t queue_len = 0;
    std::size_t queue_pos = 0;
    bool struct_active = false;
};

// Expansions nested deeper than this report memory overflow (906) instead
// of growing without bound.
constexpr std::size_t kMaxExpansionFrames = 1000;

// Frame operations of this layer (they also call the host's).
void frame_push(PpState& pp, int kind, std::unique_ptr<MacroCall> m, std::unique_ptr<Iteration> it);
void frame_pop(PpState& pp);
int top_kind(const PpState& pp);
bool in_macro(const PpState& pp);

// Macro internals used by other files.
void macro_release(MacroCall& call);
const std::string* macro_param_value(PpState& pp, const std::string& name);
std::string macro_serial(PpState& pp);
bool pp_macro_define(PpState& pp, const PpStatement& st);
void pp_macro_exit(PpState& pp, int id, const PpStatement& st);

// Variables.
void pp_assign_number(PpState& pp, const PpStatement& st);
void pp_assign_string(PpState& pp, const PpStatement& st);
Variable* pp_find_variable(PpState& pp, const std::string& name);

// String functions: run on the text from its "(", result in `out`.
// False when the function failed (message reported).
bool pp_string_function(PpState& pp, const std::string& fname, const char*& p, std::string& out,
                        const ConvContext& cx);

// Conditional assembly and iteration handlers.
void pp_cond_if(PpState& pp, const PpStatement& st);
void pp_cond_else(PpState& pp, const PpStatement& st);
void pp_cond_end(PpState& pp, const PpStatement& st);
int pp_eval_condition(PpState& pp, const std::string& text);
void pp_repeat(PpState& pp, const PpStatement& st);
void pp_while(PpState& pp, const PpStatement& st);
void pp_limit(PpState& pp, const PpStatement& st);
void pp_iteration_end(PpState& pp, int kind, const PpStatement& st);

// Structured statements.
void pp_structured(PpState& pp, int id, const PpStatement& st);


// Helpers.
// The text after the operand field up to a ";" outside quotes, trimmed.
std::string operand_text(const PpStatement& st);
// True when only blanks and a comment follow `p`.
bool rest_is_empty(const char* p);
bool is_blank(char c);
const char* skip_blanks(const char* p);
std::string trim(const std::string& s);
std::string decimal3(std::int64_t v);

}  // namespace qzpp
