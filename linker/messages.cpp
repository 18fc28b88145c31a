// The linkage editor's message catalogue and its one reporter.
#include "linker/run.h"
#include "linker/cxx_names.h"
#include "linker/linker.h"
#include "linker/session.h"

#include <cstdio>
#include <cstring>
#include <string>

// Turns a message number and up to three strings into one line of text, prints it and files it for
// the list and the log. lk_report does the work: it looks the number up in this table, updates the
// run's error state, fills in the text, prints it and stores it with either the command-line
// messages or the later lines. The decoding variants rewrite names first and then call it, while
// lk_fatal calls it and then aborts. Message 310 is the turning point: it sets memory_overflowed,
// and while that is set lk_report returns at once.
const LkMessageText lk_catalogue[] = {
    {LK_INFO_REPLACED, "** %s IS REPLACED WITH %s (%s)"},
    {LK_INFO_RENAMED, "** %s IS RENAMED TO %s"},
    {LK_INFO_DELETED, "** %s IS DELETED"},
    {LK_INFO_DUPLICATE_UNIT, "** DUPLICATE UNIT - (%s) IN (%s) IS DELETED"},
    {LK_INFO_CANNOT_DEFINED, "** %s CANNOT DEFINED"},
    {LK_INFO_CANNOT_RENAMED, "** %s CANNOT RENAMED"},
    {LK_INFO_CANNOT_DELETED, "** %s CANNOT DELETED"},
    {LK_INFO_CANNOT_REPLACED, "** %s CANNOT REPLACED"},
    {101, "** 101 DUPLICATE OPTION/SUBCOMMAND(%s)"},
    {102, "** 102 IDENTIFIER CHARACTER EXCEEDS 251(%s)"},
    {104, "** 104 DUPLICATE SYMBOL(%s)"},
    {105, "** 105 UNDEFINED EXTERNAL SYMBOL(%s.%s)"},
    {106, "** 106 REDEFINED SYMBOL(%s)"},
    {107, "** 107 SECTION ATTRIBUTE MISMATCH(%s)"},
    {108, "** 108 RELOCATION SIZE OVERFLOW(%s.%s - %s)"},
    {109, "** 109 ENTRY POINT MULTIPLY DEFINED"},
    {110, "** 110 SECTION ADDRESS EXCEED PAGE BOUNDARY(%s)"},
    {111, "** 111 DUPLICATE SECTION NAME(%s)"},
    {112, "** 112 ILLEGAL CPU INFORMATION FILE FORMAT"},
    {113, "** 113 CONFLICTING DEVICE TYPE"},
    {114, "** 114 SECTION IS NOT IN SAME MEMORY AREA(%s:%s-%s)"},
    {115, "** 115 INACCESSIBLE ADDRESS RANGE(%s)"},
    {117, "** 117 ADDRESS SPACE DUPLICATE"},
    {118, "** 118 INVALID UDF OPTION/SUBCOMMAND"},
    {119, "** 119 RELOCATION VALUE IS ODD(%s.%s - %s)"},
    {120, "** 120 START ADDRESS NOT SPECIFIED FOR SECTION(%s)"},
    {121, "** 121 CANNOT FIND SECTION(%s)"},
    {122, "** 122 TOO LONG SUBCOMMAND LINE"},
    {123, "** 123 TOO MANY DIRECTORY COMMANDS"},
    {124, "** 124 NO DEBUG INFORMATION"},
    {201, "** 201 ILLEGAL SUBCOMMAND/OPTION"},
    {202, "** 202 SYNTAX ERROR"},
    {203, "** 203 TOO LONG SUBCOMMAND LINE"},
    {204, "** 204 ILLEGAL SUBCOMMAND SEQUENCE"},
    {207, "** 207 ILLEGAL SECTION NAME(%s)"},
    {208, "** 208 ILLEGAL SYMBOL NAME(%s)"},
    {210, "** 210 TOO MANY INPUT FILES"},
    {211, "** 211 CANNOT FIND FILE(%s)"},
    {212, "** 212 CANNOT FIND UNIT(%s)"},
    {213, "** 213 CANNOT FIND MODULE(%s)"},
    {214, "** 214 DUPLICATE START ADDRESS SPECIFIED"},
    {216, "** 216 PAGE ADDRESS EXCEEDED"},
    {217, "** 217 SUBCOMMAND COMMAND IN SUBCOMMAND FILE"},
    {219, "** 219 INVALID ADDRESS(%s)"},
    {220, "** 220 TOO MANY ROM COMMANDS"},
    {221, "** 221 CANNOT CREATE ABSOLUTE MODULE(%s)"},
    {222, "** 222 DIVISION BY ZERO IN RELOCATION VALUE(%s.%s - %s)"},
    {301, "** 301 ILLEGAL COMMAND PARAMETER"},
    {302, "** 302 CANNOT OPEN FILE(%s)"},
    {303, "** 303 CANNOT READ INPUT FILE(%s)"},
    {304, "** 304 CANNOT WRITE OUTPUT FILE(%s)"},
    {305, "** 305 CANNOT CLOSE FILE(%s)"},
    {306, "** 306 ILLEGAL FILE FORMAT(%s)"},
    {307, "** 307 ILLEGAL RECORD FORMAT(%s)"},
    {308, "** 308 SECTION ADDRESS OVERFLOW(%s)"},
    {309, "** 309 ADDRESS OVERFLOW"},
    {310, "** 310 MEMORY OVERFLOW"},
    {311, "** 311 PROGRAM ERROR(%s)"},
    {312, "** 312 ILLEGAL START ADDRESS ALIGNMENT(%s)"},
    {319, "** 319 AUTOPAGE SPECIFIED AT NON-PAGE TYPE"},
    {321, "** 321 PAGE ADDRESS OVERFLOW"},
    {322, "** 322 PAGE ADDRESS SPECIFIED AT NON-PAGE TYPE"},
    {323, "** 323 SECTION SPECIFIED AT ROM OPTION/SUBCOMMAND DOES NOT EXIST(%s)"},
    {325, "** 325 ILLEGAL START SECTION(%s)"},
    {326, "** 326 CANNOT READ"},
    {327, "** 327 SYMBOL ADDRESS OVERFLOW(%s)"},
    {328, "** 328 ILLEGAL ROM SECTION(%s)"},
    {329, "** 329 INVALID MEMORY MAP"},
    {331, "** 331 ILLEGAL FILE FORMAT (MISMATCH OBJECT FORMAT VERSION)"},
    {332, "** 332 ILLEGAL FILE FORMAT (INPUT MISMATCH CPU TYPE)"},
};
// Derived from the table itself, so a new row needs no second edit.
const std::size_t lk_catalogue_size = sizeof lk_catalogue / sizeof lk_catalogue[0];

namespace {


// Formats a catalogue text: each "%s" takes the next argument ("" when absent).
std::string format_message(const char* text, const char* a1, const char* a2, const char* a3) {
    // Arguments are used strictly in order. "** %s IS RENAMED TO %s" with "A" and "B" gives "** A
    // IS RENAMED TO B", and an argument without a placeholder is dropped.
    const char* args[3] = {a1, a2, a3};
    int next = 0;
    std::string out;
    for (const char* p = text; *p; ++p) {
        // p[1] can be read because p[0] is not the terminator. A '%' followed by anything but 's'
        // is copied as it stands.
        if (p[0] == '%' && p[1] == 's') {
            // A fourth "%s" would find no slot in args, so it becomes empty text, just like a null
            // argument.
            const char* a = next < 3 ? args[next] : nullptr;
            ++next;
            if (a) out += a;
            // Steps over the 's'; the loop's own increment then moves past the pair.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace


// Searches the table from the top and returns null for a number it does not hold, such as 103 or
// 116. lk_report relies on that null to ignore unknown numbers.
const char* lk_message_text(int message) {
    for (const LkMessageText& m : lk_catalogue) {
        if (m.number == message) return m.text;
    }
    return nullptr;
}

// An unknown number returns before anything changes, so last_message and error_flag reflect only
// messages found in the catalogue.
void lk_report(LkRun& lk, int message, const char* a1, const char* a2, const char* a3) {
    if (lk.memory_overflowed) return;
    const char* text = lk_message_text(message);
    if (!text) return;
    lk.last_message = message;
    // Set after the guard at the top has been passed, so the 310 line itself still gets printed
    // while the reports after it do not.
    if (message == 310) lk.memory_overflowed = true;
    // The number decides the severity: 104 leaves error_flag as it was, 211 sets it to 1.
    if (message >= 200) lk.error_flag = 1;
    std::string line = format_message(text, a1, a2, a3);
    std::printf("%s\n", line.c_str());
    // Flushed at once so that the line is not left in the buffer if the run ends abruptly, as it
    // may after lk_fatal.
    std::fflush(stdout);
    // File the line for the list and the log. Once memory has overflowed the
    // pool may not grow any more, so the 310 line itself is kept aside.
    if (message == 310) {
        lk_session_note_overflow(lk, line);
        return;
    }
    // The text goes into the pool once; the entry made below holds only its offset.
    std::int32_t off = lk_pool_text(lk, line);
    // Until the command line has been dealt with, messages go to a table of their own and are also
    // passed to lk_note_command_line_message.
    if (lk.command_line_done) {
        std::int32_t i = lk.lines.alloc(1);
        lk.lines[i].text = off;
        lk.lines[i].code = -1;
        lk.lines[i].continuation = 0;
    } else {
        std::int32_t i = lk.command_line.alloc(1);
        lk.command_line[i].text = off;
        lk_note_command_line_message(lk, line);
    }
}

// Decodes the first argument only. The decoded string is a local that lives until lk_report
// returns, which is why the call is made inside the block.
void lk_report_decoded1(LkRun& lk, int message, const char* a1, const char* a2, const char* a3, bool decode) {
    if (decode && a1) {
        std::string d1 = lk_cpp_display_name(a1);
        lk_report(lk, message, d1.c_str(), a2, a3);
        return;
    }
    lk_report(lk, message, a1, a2, a3);
}

// Decodes the first two arguments and passes the third through unchanged. A null stays null
// instead of turning into a pointer to an empty string.
void lk_report_decoded2(LkRun& lk, int message, const char* a1, const char* a2, const char* a3, bool decode) {
    if (decode) {
        std::string d1 = a1 ? lk_cpp_display_name(a1) : std::string();
        std::string d2 = a2 ? lk_cpp_display_name(a2) : std::string();
        lk_report(lk, message, a1 ? d1.c_str() : nullptr, a2 ? d2.c_str() : nullptr, a3);
        return;
    }
    lk_report(lk, message, a1, a2, a3);
}

// The report comes first, since nothing here runs after the abort. If memory has already
// overflowed the report is silent, but the abort still takes place.
void lk_fatal(LkRun& lk, int message, const char* a1) {
    lk_report(lk, message, a1);
    lk_abort(lk);
}
