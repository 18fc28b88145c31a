// The statement field scanner: cuts a statement line into label, operation,
// operands and comment, follows "+" continuation lines, and pushes a line
// read ahead back into its input frame. The statement fetch decides whether
// a statement has a label.
#include "assembler/core/asm.h"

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
bool g_comma_at_end = false;
// Angle brackets group operands (macro definitions and calls).
bool angle_grouping()
{
    return g_run.stmt_kind == STMT_MACRO ||
           (g_run.stmt_kind == STMT_DIRECTIVE && g_run.directive_id == 50);
}

char* line_end() { return g_line + std::strlen(g_line); }

// Takes the next line into the line buffer and scans from its start.
void take_line()
{
    as_take_next_line();
    g_scan = g_line;
}

// Reads a field at g_scan; operand modes stop at "," too and step past the
// delimiter.
void read_field(int mode, ScanField& f)
{
    char* p = g_scan;
    f.start = p;
    bool operand = mode == SCAN_OPERAND;
    bool quoted = false;
    int angle = 0;
    bool group = operand && angle_grouping();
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
        g_scan = p;
        return;
    }
    g_comma_at_end = false;
    if (*p == ',') {
        ++p;
        if (*p == '\0') g_comma_at_end = true;
    } else if (*p && *p != ';') {
        ++p;   // a separator
        if (*p == '\0') f.delim = 0;
    }
    g_scan = p;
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
[[gnu::cold]] [[gnu::noinline]] bool next_operand_line(ScanField& f)
{
    while (true) {
        std::size_t before = g_run.messages.size();
        std::string current = g_line;
        std::uint8_t current_kind = g_src.line_kind;
        take_line();
        if (g_line[0] == '+') {
            ++g_scanner.physical_lines;
            g_src.line_taken_back = 0;
            if (only_plus_and_comment(g_line)) continue;
            g_scan = g_line + 1;
            while (*g_scan && is_sep(static_cast<unsigned char>(*g_scan))) ++g_scan;
            g_comma_at_end = false;
            return true;
        }
        as_take_back_line(before, current, current_kind);
        g_scan = line_end();
        g_comma_at_end = false;
        f.start = g_scan;
        f.status = 1;
        return false;
    }
}

} // namespace

int as_scan_field(int mode, ScanField& f)
{
    f.status = 0;
    f.start = g_scan;
    f.length = 0;
    f.delim = 0;
    switch (mode) {
    case SCAN_STATEMENT: {
        if (!g_src.line_taken_back) as_pp_finish_control_line();
        take_line();
        as_line_marks();   // where the line came from, before anything acts on it
        g_scanner.last_mode = SCAN_STATEMENT;
        g_scanner.first_operand_read = false;
        g_scanner.physical_lines = 1;
        g_scanner.first_line = g_run.stmt_lines;
        g_comma_at_end = false;
        if (g_line[0] == '+') {
            f.status = 3;
            g_src.line_taken_back = 0;
            return 3;
        }
        char* p = g_line;
        while (*p && is_sep(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0' || *p == ';') {
            g_scan = line_end();
            f.start = g_scan;
            f.status = 2;
            g_src.line_taken_back = 1;
            return 2;
        }
        g_src.line_taken_back = 0;
        g_scan = p;
        read_field(mode, f);
        return 0;
    }
    case SCAN_FIELD:
    case SCAN_OPERAND: {
        bool first = mode == SCAN_FIELD || !g_scanner.first_operand_read;
        g_scanner.last_mode = mode;
        if (mode == SCAN_OPERAND && !first && *g_scan == '\0' && g_comma_at_end && !next_operand_line(f))
            return 1;
        if (first) {
            g_scanner.first_operand_read = mode == SCAN_OPERAND || g_scanner.first_operand_read;
            while (*g_scan && is_sep(static_cast<unsigned char>(*g_scan))) ++g_scan;
        }
        if (*g_scan == '\0' || *g_scan == ';') {
            if (first || *g_scan == ';') g_scan = line_end();
            f.start = g_scan;
            f.status = 1;
            return 1;
        }
        read_field(mode, f);
        return 0;
    }
    case SCAN_REST: {
        char* p = g_scan;
        while (*p && is_sep(static_cast<unsigned char>(*p))) ++p;
        f.start = p;
        f.status = (*p == '\0' || *p == ';') ? 0 : 4;
        g_scan = line_end();
        return f.status;
    }
    case SCAN_SKIP:
    default:
        g_scan = line_end();
        f.start = g_scan;
        return 0;
    }
}

int as_fetch_statement()
{
    g_run.label_flag = 0;
    g_scanner.label = ScanField{};
    g_scanner.operation = ScanField{};
    g_scanner.label_name[0] = '\0';
    g_scanner.label_length = 0;
    ScanField f;
    int status = as_scan_field(SCAN_STATEMENT, f);
    if (status == 3) {
        as_msg_at_line(108, g_line);
        g_run.stmt_kind = STMT_NONE;
        return 1;
    }
    if (status == 2) {
        g_run.stmt_kind = STMT_NONE;
        return 1;
    }
    bool consumed = as_pp_take_line();
    as_line_marks_class();
    if (consumed) {
        g_run.stmt_kind = STMT_NONE;
        return 1;
    }
    bool column1 = f.start == g_line;
    bool colon = f.length > 0 && f.start[f.length - 1] == ':';
    if (column1 || colon) {
        int len = f.length - (colon ? 1 : 0);
        g_scanner.label = f;
        NameRecord rec;
        int r = as_check_symbol_name(f.start, len, rec);
        if (r & 0x1) {
            as_msg_at_line(202, f.start);
        } else {
            if (r & 0x2) as_msg_at_line(800, f.start);
            std::memcpy(g_scanner.label_name, rec.name, rec.length + 1u);
            g_scanner.label_length = rec.length;
            g_run.label_flag = 1;
        }
        as_scan_field(SCAN_FIELD, g_scanner.operation);
    } else {
        g_scanner.operation = f;
    }
    return 0;
}

// Label text of the current statement ("" when it has none).
std::string as_label_text()
{
    return std::string(g_scanner.label_name, g_scanner.label_length);
}
