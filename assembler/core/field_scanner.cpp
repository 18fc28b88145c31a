// The statement field scanner: cuts a statement line into label, operation,
// operands and comment, follows "+" continuation lines, and pushes a line
// read ahead back into its input frame. The statement fetch decides whether
// a statement has a label.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <array>
#include <cstring>

#include "assembler/preproc/preproc.h"

namespace {

constexpr bool is_sep(unsigned char c) { return (c >= 1 && c <= 32) || c == 127; }

// Characters that a field simply runs over, whatever its mode.
constexpr auto kPlainChar = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = !(c == 0 || is_sep(static_cast<unsigned char>(c)) || c == ';' ||
                                           c == ',' || c == '"' || c == '<' || c == '>');
    return t;
}();

// The previous operand ended with "," at the end of the line.
// Angle brackets group operands (macro definitions and calls).
bool angle_grouping(AsRun& as)
{
    return as.status.stmt_kind == STMT_MACRO ||
           (as.status.stmt_kind == STMT_DIRECTIVE && as.status.directive_id == 50);
}

char* line_end(AsRun& as) { return as.line + std::strlen(as.line); }

// Takes the next line into the line buffer and scans from its start.
void take_line(AsRun& as)
{
    as_take_next_line(as);
    as.scan = as.line;
}

// Reads a field at as.scan; operand modes stop at "," too and step past the
// delimiter.
void read_field(AsRun& as, int mode, ScanField& f)
{
    char* p = as.scan;
    f.start = p;
    bool operand = mode == SCAN_OPERAND;
    bool quoted = false;
    int angle = 0;
    bool group = operand && angle_grouping(as);
    while (*p) {
        if (!quoted && angle == 0) {
            // Characters that end no field and open no group or quote.
            while (kPlainChar[static_cast<unsigned char>(*p)]) ++p;
            if (!*p) break;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (angle == 0 && c == '"' && operand) {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (!quoted && group) {
            if (c == '<') {
                ++angle;
                ++p;
                continue;
            }
            if (c == '>' && angle > 0) {
                --angle;
                ++p;
                continue;
            }
        }
        if (!quoted && angle == 0) {
            if (is_sep(c) || c == ';') break;
            if (operand && c == ',') break;
        }
        ++p;
    }
    f.length = static_cast<std::int16_t>(p - f.start);
    f.delim = static_cast<std::uint8_t>(*p);
    if (!operand) {
        as.scan = p;
        return;
    }
    as.comma_at_end = false;
    if (*p == ',') {
        ++p;
        if (*p == '\0') as.comma_at_end = true;
    } else if (*p && *p != ';') {
        ++p;   // a separator
        if (*p == '\0') f.delim = 0;
    }
    as.scan = p;
}

bool only_plus_and_comment(const char* p)
{
    ++p;   // the "+"
    while (*p && is_sep(static_cast<unsigned char>(*p))) ++p;
    return *p == '\0' || *p == ';';
}

// The operand list goes on in the next line when it starts with "+": true
// with the scan at that line's operands. False when the next line is none:
// it goes back into its frame with the messages raised while it was read,
// and `f` says the list has ended. Seldom needed, so kept out of the
// scanner's own path.
[[gnu::cold]] [[gnu::noinline]] bool next_operand_line(AsRun& as, ScanField& f)
{
    while (true) {
        std::size_t before = as.status.messages.size();
        std::string current = as.line;
        std::uint8_t current_kind = as.src.line_kind;
        take_line(as);
        if (as.line[0] == '+') {
            ++as.scanner.physical_lines;
            as.src.line_taken_back = 0;
            if (only_plus_and_comment(as.line)) continue;
            as.scan = as.line + 1;
            while (*as.scan && is_sep(static_cast<unsigned char>(*as.scan))) ++as.scan;
            as.comma_at_end = false;
            return true;
        }
        as_take_back_line(as, before, current, current_kind);
        as.scan = line_end(as);
        as.comma_at_end = false;
        f.start = as.scan;
        f.status = 1;
        return false;
    }
}

} // namespace

int as_scan_field(AsRun& as, int mode, ScanField& f)
{
    f.status = 0;
    f.start = as.scan;
    f.length = 0;
    f.delim = 0;
    switch (mode) {
    case SCAN_STATEMENT: {
        if (!as.src.line_taken_back) as_pp_finish_control_line();
        take_line(as);
        as_line_marks(as);   // where the line came from, before anything acts on it
        as.scanner.last_mode = SCAN_STATEMENT;
        as.scanner.first_operand_read = false;
        as.scanner.physical_lines = 1;
        as.scanner.first_line = as.status.stmt_lines;
        as.comma_at_end = false;
        if (as.line[0] == '+') {
            f.status = 3;
            as.src.line_taken_back = 0;
            return 3;
        }
        char* p = as.line;
        while (*p && is_sep(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0' || *p == ';') {
            as.scan = line_end(as);
            f.start = as.scan;
            f.status = 2;
            as.src.line_taken_back = 1;
            return 2;
        }
        as.src.line_taken_back = 0;
        as.scan = p;
        read_field(as, mode, f);
        return 0;
    }
    case SCAN_FIELD:
    case SCAN_OPERAND: {
        bool first = mode == SCAN_FIELD || !as.scanner.first_operand_read;
        as.scanner.last_mode = mode;
        if (mode == SCAN_OPERAND && !first && *as.scan == '\0' && as.comma_at_end && !next_operand_line(as, f))
            return 1;
        if (first) {
            as.scanner.first_operand_read = mode == SCAN_OPERAND || as.scanner.first_operand_read;
            while (*as.scan && is_sep(static_cast<unsigned char>(*as.scan))) ++as.scan;
        }
        if (*as.scan == '\0' || *as.scan == ';') {
            if (first || *as.scan == ';') as.scan = line_end(as);
            f.start = as.scan;
            f.status = 1;
            return 1;
        }
        read_field(as, mode, f);
        return 0;
    }
    case SCAN_REST: {
        char* p = as.scan;
        while (*p && is_sep(static_cast<unsigned char>(*p))) ++p;
        f.start = p;
        f.status = (*p == '\0' || *p == ';') ? 0 : 4;
        as.scan = line_end(as);
        return f.status;
    }
    case SCAN_SKIP:
    default:
        as.scan = line_end(as);
        f.start = as.scan;
        return 0;
    }
}

int as_fetch_statement(AsRun& as)
{
    as.status.label_flag = 0;
    as.scanner.label = ScanField{};
    as.scanner.operation = ScanField{};
    as.scanner.label_name[0] = '\0';
    as.scanner.label_length = 0;
    ScanField f;
    int status = as_scan_field(as, SCAN_STATEMENT, f);
    if (status == 3) {
        as_msg_at_line(as, 108, as.line);
        as.status.stmt_kind = STMT_NONE;
        return 1;
    }
    if (status == 2) {
        as.status.stmt_kind = STMT_NONE;
        return 1;
    }
    bool consumed = as_pp_take_line(as);
    as_line_marks_class(as);
    if (consumed) {
        as.status.stmt_kind = STMT_NONE;
        return 1;
    }
    bool column1 = f.start == as.line;
    bool colon = f.length > 0 && f.start[f.length - 1] == ':';
    if (column1 || colon) {
        int len = f.length - (colon ? 1 : 0);
        as.scanner.label = f;
        NameRecord rec;
        int r = as_check_symbol_name(as, f.start, len, rec);
        if (r & 0x1) {
            as_msg_at_line(as, 202, f.start);
        } else {
            if (r & 0x2) as_msg_at_line(as, 800, f.start);
            std::memcpy(as.scanner.label_name, rec.name, rec.length + 1u);
            as.scanner.label_length = rec.length;
            as.status.label_flag = 1;
        }
        as_scan_field(as, SCAN_FIELD, as.scanner.operation);
    } else {
        as.scanner.operation = f;
    }
    return 0;
}

// Label text of the current statement ("" when it has none).
std::string as_label_text(AsRun& as)
{
    return std::string(as.scanner.label_name, as.scanner.label_length);
}
