// Message reporting: the pending messages of a statement line, message
// lines on standard output and in the log, the fatal path and the status
// line that closes the log.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/program_exit.h"

const char* const kBanner = "QZASM Q5 Cross Assembler Ver. 1.0";

namespace {

// The log is written under a temporary name and renamed over the log's
// name when the run ends (a link or file at that name is never written
// through); as.log->stream is its stream while it is open.
}  // namespace

struct AsLogPart {
    host::OutputFile file;
    std::FILE* stream = nullptr;
};
void AsPartFree::operator()(AsLogPart* p) const { delete p; }
void as_make_part(AsPart<AsLogPart>& p) { p.reset(new AsLogPart); }

namespace {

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
[[noreturn]] void log_failed(AsRun& as)
{
    as.log->file.abort();
    as.log->stream = nullptr;
    as.status.open_files &= static_cast<std::uint8_t>(~OPEN_LOG);
    write_stdout(as_msg_text(934, "", 0));
    as.ending.abandon_object(as);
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

bool as_log_open(AsRun& as, const std::string& name)
{
    if (!as.log->file.open(name, true)) return false;
    as.log->stream = as.log->file.stream();
    as.status.open_files |= OPEN_LOG;
    as_log_line(as, kBanner);
    return true;
}

void as_log_line(AsRun& as, std::string_view line)
{
    if (!as.log->stream) return;
    if (std::fwrite(line.data(), 1, line.size(), as.log->stream) != line.size() ||
        std::fputc('\n', as.log->stream) == EOF || std::fflush(as.log->stream) != 0)
        log_failed(as);
}

void as_print_line(AsRun& as, std::string_view line)
{
    write_stdout(line);
    as_log_line(as, line);
}

void as_msg_print(AsRun& as, int number, std::string_view file, std::uint32_t line)
{
    as_print_line(as, as_msg_text(number, file, line));
}

namespace {

// Commits the log; a failure ends the run with 934.
void close_log(AsRun& as)
{
    if (!as.log->stream) return;
    as.log->stream = nullptr;
    as.status.open_files &= static_cast<std::uint8_t>(~OPEN_LOG);
    if (!as.log->file.commit()) {
        write_stdout(as_msg_text(934, "", 0));
        as.ending.abandon_object(as);
        host::remove_scratch_files();
        host::program_exit(4);
    }
}

} // namespace

void as_log_status(AsRun& as, int status)
{
    if (!as.log->stream) return;
    as_log_line(as, "status=" + std::to_string(status));
    close_log(as);
}

void as_exit(AsRun& as, int status)
{
    // An interrupt that came after the last poll still commits nothing.
    if (status < 4) as_check_interrupt(as);
    // The log's last line is written (a failure there ends the run through
    // 934, the object dropped); then the object, a product, is renamed into
    // place, after the listing and the log are complete; the log follows.
    if (as.log->stream) as_log_line(as, "status=" + std::to_string(status));
    if (!as.ending.commit_object(as)) {
        write_stdout(as_msg_text(904, "", 0));
        status = 4;
    }
    close_log(as);
    host::remove_scratch_files();
    // The process may end here without unwinding (std::exit): what the
    // record still holds is given up first.
    as.ending.close_run(as);
    host::program_exit(status);
}

void as_fatal(AsRun& as, int number)
{
    as_msg_print(as, number, "", 0);
    as.ending.abandon_object(as);
    as.ending.abandon_listing(as);
    as_exit(as, 4);
}

// An interrupt between statements ends the run like a fatal condition,
// without a message: nothing unfinished is left under an output's name.
void as_check_interrupt(AsRun& as)
{
    if (!host::interrupt_signal()) return;
    as.ending.abandon_object(as);
    as.ending.abandon_listing(as);
    as.ending.remove_debug_scratch(as);
    as_exit(as, 4);
}

void as_msg_record(AsRun& as, int number, std::uint32_t line, std::uint16_t column)
{
    if (number >= 900) as_fatal(as, number);
    if (as.status.suppress) return;
    if (as.status.messages.size() >= static_cast<std::size_t>(kMaxLineMessages)) return;
    as.status.message_flag = 1;
    PendingMessage m;
    m.number = static_cast<std::uint16_t>(number);
    m.line = line;
    m.column = column;
    as.status.messages.push_back(m);
}

void as_msg_at_line(AsRun& as, int number, const char* pos)
{
    std::uint32_t line = 0;
    std::uint16_t column = 0;
    if (as.status.pass == 1) {
        line = as.status.stmt_lines;
        if (as.src.line_taken_back && line > 0) --line;
        if (pos && pos >= as.line && pos <= as.line + 256)
            column = static_cast<std::uint16_t>(pos - as.line + 1);
    }
    as_msg_record(as, number, line, column);
}
