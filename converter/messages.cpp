// The converter's numbered messages, printed and copied to the log.
#include "converter/converter.h"

#include <cstdio>

namespace qzconv {

namespace {

struct MessageRow {
    bool takes_argument;
    const char* text;   // the message up to its argument
};

constexpr MessageRow kMessages[] = {
    {false, "** 301 INVALID COMMAND PARAMETER"},
    {true, "** 302 FILE NOT FOUND"},
    {true, "** 303 CANNOT OPEN FILE"},
    {true, "** 304 CANNOT READ FILE"},
    {true, "** 305 CANNOT WRITE FILE"},
    {true, "** 306 CANNOT CLOSE FILE"},
    {true, "** 307 ILLEGAL FILE FORMAT"},
    {true, "** 308 ILLEGAL FILE NAME"},
    {false, "** 309 MEMORY OVERFLOW"},
};

} // namespace

std::string message_text(int code, std::string_view arg) {
    const MessageRow& row = kMessages[code - kBadParameter];
    std::string text = row.text;
    if (row.takes_argument) {
        text += '(';
        text += arg;
        text += ')';
    }
    return text;
}

void Reporter::line(std::string_view text) {
    std::string out(text);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (log && log->is_open() && !log_failed && !log->write(out)) {
        // The failure is reported on the console once; the copy of that
        // report is not attempted.
        log_failed = true;
        std::string msg = message_text(kCannotWrite, log_name) + "\n";
        std::fwrite(msg.data(), 1, msg.size(), stdout);
        std::fflush(stdout);
        if (error == 0) error = kCannotWrite;
    }
}

void Reporter::report(int code, std::string_view arg) {
    if (error == 0) error = code;
    line(message_text(code, arg));
}

} // namespace qzconv
