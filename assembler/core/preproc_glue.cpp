// The preprocessor's connection to pass 1 of the assembler: the services it
// uses (messages, labels, the expression evaluator, input frames, include
// files) and the seams through which pass 1 offers it each line.
#include <algorithm>
#include "assembler/core/run.h"
#include <cstring>

#include "assembler/core/asm.h"
#include "assembler/core/cpu.h"
#include "assembler/core/expr.h"
#include "assembler/core/isa.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/symbols.h"
#include "assembler/preproc/pp.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

namespace {

// The preprocessor reports only on statements it processes (the conditional
// statements also while lines are skipped), so its messages are never
// suppressed.
void report(AsRun& as, qzpp::PubMsg m) {
    const std::uint8_t suppress = as.status.suppress;
    as.status.suppress = 0;
    as_msg_at_line(as, static_cast<int>(m), nullptr);
    as.status.suppress = suppress;
}

qzpp::EvalKind evaluate(AsRun& as, const std::string& text, std::int64_t& value) {
    OperandDesc d;
    const std::uint16_t st = as_expr_parse(as, PM_DIRECTIVE, text, d, 4);
    value = d.value.s64();
    if (st & ST_UNDEFINED) return qzpp::EvalKind::bad_symbol;
    if (st & ST_ERROR) return qzpp::EvalKind::error;
    if (d.section != kSectAbs) return qzpp::EvalKind::section;
    if (d.reloc != 0 || (d.marks & (OM_LINKTIME | OM_RELSYM))) return qzpp::EvalKind::attribute;
    return qzpp::EvalKind::ok;
}

// Defines a label of a preprocessor statement at the current location, the
// way the core defines statement labels (symbol table, size optimisation,
// listing mark and debug line entry).
void define_label(AsRun& as, const std::string& name) {
    NameRecord rec;
    const int r = as_check_symbol_name(as, name.c_str(), static_cast<int>(name.size()), rec);
    if (r & 0x1) {
        as_msg_at_line(as, 201, nullptr);
        return;
    }
    std::memcpy(as.scanner.label_name, rec.name, rec.length + 1u);
    as.scanner.label_length = rec.length;
    as.scanner.label = ScanField{};
    as_define_label_here(as);
}

// Directive keywords, and mnemonics of the CPU type in force (a mnemonic
// wins over a macro of the same name). The mnemonic table is consulted only
// once the CPU type is settled: its first lookup reduces it to that type.
bool is_reserved(AsRun& as, std::string_view name) {
    // Most names asked about are mnemonics; once the table is reduced they
    // are looked up first (the answer is the same either way round).
    if (as.cpu.code != 0 && as.cpu.fixed && as_sym_first_use_done(as))
        return as_find_mnemonic(as, name) != nullptr || as_find_directive(name) != nullptr;
    if (as_find_directive(name) != nullptr) return true;
    if (as.cpu.code == 0 || !as.cpu.fixed) return false;
    as_sym_first_use(as);
    return as_find_mnemonic(as, name) != nullptr;
}

// The next raw line of the top frame for a body capture: 0 a line, 1 the
// end line supplied when the sources are exhausted, -1 nothing.
// The source reader delivers into the line buffer itself, so the line is
// read there (the statement being handled was copied before).
int read_line(AsRun& as, std::string& line) {
    const std::uint8_t before = as.status.end_flags;
    if (pp_frame_next_line(as.pp->input, as.line) != 0) return -1;
    line = as.line;
    as_save_source_line(as, 1);
    if ((as.status.end_flags & 0x80) && !(before & 0x80)) return 1;
    if ((as.status.end_flags & 0x80) && line == " .END ;") return 1;
    return 0;
}

// Opens an include file (the core also writes the directive record through
// which pass 2 follows the include boundary).
bool open_include(AsRun& as, const std::string& path) { return as_include_open(as, path); }

int copy_out(AsRun& as, int r, std::string_view s, char* line) {
    if (r != 0) return r;
    // Only the text and its terminator are copied (a padding copy would
    // clear the whole buffer for every generated line). Generated lines are
    // made from NUL-terminated lines, so they hold no NUL themselves.
    const std::size_t n = std::min(s.size(), static_cast<std::size_t>(kPpLineSize - 1));
    std::memcpy(line, s.data(), n);
    line[n] = '\0';
    as.pp->input.line_kind = 1;
    return 0;
}

// The macro and iteration readers keep their strings in the run record
// between lines so that their storage is reused; the structured statement's
// lines are read in place.
int macro_reader(AsRun& as, char* line) {
    std::string& s = as.macro_line;
    const int r = qzpp::pp_macro_next_line(*as.pp, s);
    return copy_out(as, r, s, line);
}
int struct_reader(AsRun& as, char* line) {
    std::string_view s;
    const int r = qzpp::pp_struct_next_line(*as.pp, s);
    return copy_out(as, r, s, line);
}
int iteration_reader(AsRun& as, char* line) {
    std::string& s = as.iteration_line;
    const int r = qzpp::pp_iteration_next_line(*as.pp, s);
    return copy_out(as, r, s, line);
}

// The source reader: lines it delivers are file lines (line kind 0), those
// of the expansions generated lines (kind 1).
int source_reader(AsRun& as, char*) {
    as.pp->input.line_kind = 0;
    return as_read_source_line(as);
}

// End of the operand text of a line: before a comment outside quotes, with
// trailing blanks removed.
std::size_t operand_end(std::string_view line) {
    bool in_str = false;
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') in_str = !in_str;
        if (line[i] == ';' && !in_str) {
            end = i;
            break;
        }
    }
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    return end;
}

} // namespace

// Takes the next line from the top input frame into the line buffer and
// records it as a source line; when nothing is left at all, the input ends
// like an exhausted source.
void as_take_next_line(AsRun& as)
{
    PpFrameState& input = as.pp->input;
    if (pp_frame_next_line(input, as.line) != 0) {
        std::strcpy(as.line, " .END ;");
        as.status.end_flags |= 0x80;
        input.line_kind = 0;
    }
    as.src.line_kind = input.line_kind;
    as_save_source_line(as, 1);
}

// The line read ahead for a continuation is not one: it goes back into its
// frame with the messages raised while it was read (at most a line's worth),
// and the statement's own line and kind are restored.
void as_take_back_line(AsRun& as, std::size_t before, const std::string& current, std::uint8_t current_kind) {
    std::uint16_t saved[kMaxLineMessages];
    int n = 0;
    for (std::size_t i = before; i < as.status.messages.size() && n < kMaxLineMessages; ++i)
        saved[n++] = as.status.messages[i].number;
    as.status.messages.resize(before);
    as.status.message_flag = before > 0;
    pp_push_back(as.pp->input, as.line, as.src.line_kind, saved, n);
    as_save_source_line(as, 0);
    std::strncpy(as.line, current.c_str(), 256);
    as.line[256] = '\0';
    as.src.line_kind = current_kind;
    as.src.line_taken_back = 1;
}

namespace {

// A statement whose operands end with "," goes on in following lines that
// begin with "+" (lines of only "+" and a comment are passed over); any
// other line goes back into its frame.
void join_continuations(AsRun& as, std::string& line) {
    while (true) {
        const std::size_t end = operand_end(line);
        if (end == 0 || line[end - 1] != ',') return;
        const std::size_t before = as.status.messages.size();
        const std::string current = as.line;
        const std::uint8_t current_kind = as.src.line_kind;
        as_take_next_line(as);
        if (as.line[0] == '+') {
            ++as.scanner.physical_lines;
            as.src.line_taken_back = 0;
            std::string rest = as.line + 1;
            const std::size_t rest_end = operand_end(rest);
            std::size_t b = 0;
            while (b < rest_end && (rest[b] == ' ' || rest[b] == '\t')) ++b;
            if (b == rest_end) continue;
            line = line.substr(0, end) + rest.substr(b);
            continue;
        }
        as_take_back_line(as, before, current, current_kind);
        return;
    }
}

}  // namespace

void as_pp_pass1_init(AsRun& as) {
    qzpp::PpHost h;
    h.report = [&as](qzpp::PubMsg m) { report(as, m); };
    h.evaluate = [&as](const std::string& text, std::int64_t& value) { return evaluate(as, text, value); };
    h.define_label = [&as](const std::string& name) { define_label(as, name); };
    h.is_reserved = [&as](std::string_view name) { return is_reserved(as, name); };
    h.push_frame = [&as](int kind) { pp_frame_push(as.pp->input, kind); };
    h.pop_frame = [&as] { pp_frame_pop(as.pp->input); };
    h.read_line = [&as](std::string& line) { return read_line(as, line); };
    h.open_include = [&as](const std::string& path) { return open_include(as, path); };
    h.struct_lines_begin = [&as] { as_obj_line_entry(as, 3); };
    h.struct_lines_complete = [&as] { as_obj_line_structured_complete(as); };
    h.cpu = as.cpu.code;
    h.sjis = as.opt.double_byte == 3;
    h.include_dirs = as.opt.include_dirs;
    qzpp::pp_init(*as.pp, h);
    for (const AsOptions::Define& d : as.opt.defines) qzpp::pp_set_command_variable(*as.pp, d.name, d.value);
    PpFrameHooks& hooks = as.pp->input.hooks;
    hooks.read_line[0] = [&as](char* line) { return source_reader(as, line); };
    hooks.read_line[1] = [&as](char* line) { return macro_reader(as, line); };
    hooks.read_line[2] = [&as](char* line) { return struct_reader(as, line); };
    hooks.read_line[3] = [&as](char* line) { return iteration_reader(as, line); };
    hooks.end_checks = [&as] { qzpp::pp_end_checks(*as.pp); };
    hooks.release_macro = nullptr;
}

bool as_pp_take_line(AsRun& as) {
    as.pp->host.cpu = as.cpu.code;
    // The label definitions that structured statements generate are the
    // commonest generated lines; they need no look at their operation.
    if (as.src.line_kind == 1 && qzpp::pp_struct_label_definition(*as.pp, as.line)) {
        as.status.assembling = 1;
        return false;
    }
    // Only a line whose operands end with "," can go on in the next lines,
    // so the preprocessor is asked about the others once, below. Without a
    // ";" the operands run to the last character that is not blank.
    const std::string_view text(as.line);
    bool comma_at_end;
    if (text.find(';') == std::string_view::npos) {
        std::size_t end = text.size();
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
        comma_at_end = end > 0 && text[end - 1] == ',';
    } else {
        const std::size_t end = operand_end(text);
        comma_at_end = end > 0 && text[end - 1] == ',';
    }
    // Most lines go to the preprocessor straight from the line buffer; a
    // line that may go on in the next ones is joined in a copy first (the
    // joining reads those lines into the buffer). Statements are fetched one
    // at a time, so one copy serves every call and keeps its storage.
    std::string& joined = as.joined_line;
    const char* line = as.line;
    if (comma_at_end && qzpp::pp_assembling(*as.pp)) {
        joined = as.line;
        if (qzpp::pp_wants_line(*as.pp, joined)) {
            join_continuations(as, joined);
            line = joined.c_str();
        }
    }
    const bool consumed = qzpp::pp_process_line(*as.pp, line);
    as.status.assembling = qzpp::pp_assembling(*as.pp) ? 1 : 255;
    return consumed;
}

void as_pp_finish_control_line() {}

const char* qzpp::pp_message_text(PubMsg m) {
    for (std::size_t i = 0; i < kMessageTableRows; ++i)
        if (kMessageTable[i].number == static_cast<std::uint32_t>(m)) return kMessageTable[i].text;
    return "";
}
