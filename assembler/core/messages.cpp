// Message reporting: the pending messages of a statement line, message
// lines on standard output and in the log, the fatal path and the status
// line that closes the log.
#include "assembler/core/asm.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/program_exit.h"

const char* const kBanner = "QZASM Q5 Cross Assembler Ver. 1.0";

namespace {

// The log is written under a temporary name and renamed over the log's
// name when the run ends (a link or file at that name is never written
// through); g_log is its stream while it is open.
host::OutputFile g_log_file;
std::FILE* g_log = nullptr;

const MessageRow& find_row(int number)
{
    for (std::size_t i = 0; i < kMessageTableRows; ++i)
        if (kMessageTable[i].number == static_cast<std::uint32_t>(number)) return kMessageTable[i];
    return kMessageTable[kMessageTableRows - 1];
}

// A row's file and line flags follow its number range; the fallback row
// carries neither.
bool row_has_position(const MessageRow& row)
{
    return row.number >= 100 && row.number <= 854;
}

void write_stdout(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A failed log write ends the run at once with 934 on standard output.
[[noreturn]] void log_failed()
{
    g_log_file.abort();
    g_log = nullptr;
    g_run.open_files &= static_cast<std::uint8_t>(~OPEN_LOG);
    write_stdout(as_msg_text(934, "", 0));
    as_obj_abandon();
    host::remove_scratch_files();
    host::program_exit(4);
}

} // namespace

int as_msg_class(int number)
{
    if (number >= 900) return 2;
    if (number >= 800) return 1;
    return 0;
}

std::string as_msg_text(int number, std::string_view file, std::uint32_t line)
{
    const MessageRow& row = find_row(number);
    std::string text;
    if (row_has_position(row)) {
        text.append(file);
        text += ' ';
        text += std::to_string(line);
    } else {
        text += '0';
    }
    text += ' ';
    text += std::to_string(number);
    text += ' ';
    text += row.text;
    if (number == 20 || number == 50) {
        text += ' ';
        text.append(file);
    }
    return text;
}

bool as_log_open(const std::string& name)
{
    if (!g_log_file.open(name, true)) return false;
    g_log = g_log_file.stream();
    g_run.open_files |= OPEN_LOG;
    as_log_line(kBanner);
    return true;
}

void as_log_line(std::string_view line)
{
    if (!g_log) return;
    if (std::fwrite(line.data(), 1, line.size(), g_log) != line.size() ||
        std::fputc('\n', g_log) == EOF || std::fflush(g_log) != 0)
        log_failed();
}

void as_print_line(std::string_view line)
{
    write_stdout(line);
    as_log_line(line);
}

void as_msg_print(int number, std::string_view file, std::uint32_t line)
{
    as_print_line(as_msg_text(number, file, line));
}

namespace {

// Commits the log; a failure ends the run with 934.
void close_log()
{
    if (!g_log) return;
    g_log = nullptr;
    g_run.open_files &= static_cast<std::uint8_t>(~OPEN_LOG);
    if (!g_log_file.commit()) {
        write_stdout(as_msg_text(934, "", 0));
        as_obj_abandon();
        host::remove_scratch_files();
        host::program_exit(4);
    }
}

} // namespace

void as_log_status(int status)
{
    if (!g_log) return;
    as_log_line("status=" + std::to_string(status));
    close_log();
}

void as_exit(int status)
{
    // An interrupt that came after the last poll still commits nothing.
    if (status < 4) as_check_interrupt();
    // The log's last line is written (a failure there ends the run through
    // 934, the object dropped); then the object, a product, is renamed into
    // place, after the listing and the log are complete; the log follows.
    if (g_log) as_log_line("status=" + std::to_string(status));
    if (!as_obj_commit()) {
        write_stdout(as_msg_text(904, "", 0));
        status = 4;
    }
    close_log();
    host::remove_scratch_files();
    host::program_exit(status);
}

void as_fatal(int number)
{
    as_msg_print(number, "", 0);
    as_obj_abandon();
    as_list_abandon();
    as_exit(4);
}

void as_msg_record(int number, std::uint32_t line, std::uint16_t column)
{
    if (number >= 900) as_fatal(number);
    if (g_run.suppress) return;
    if (g_run.messages.size() >= static_cast<std::size_t>(kMaxLineMessages)) return;
    g_run.message_flag = 1;
    PendingMessage m;
    m.number = static_cast<std::uint16_t>(number);
    m.line = line;
    m.column = column;
    g_run.messages.push_back(m);
}

void as_msg_at_line(int number, const char* pos)
{
    std::uint32_t line = 0;
    std::uint16_t column = 0;
    if (g_run.pass == 1) {
        line = g_run.stmt_lines;
        if (g_src.line_taken_back && line > 0) --line;
        if (pos && pos >= g_line && pos <= g_line + 256)
            column = static_cast<std::uint16_t>(pos - g_line + 1);
    }
    as_msg_record(number, line, column);
}
