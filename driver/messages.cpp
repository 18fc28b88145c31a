// The driver's own messages: a small table of fixed texts printed on
// standard output (the passes' messages have their own reporter).
#include "driver/driver.h"

#include <cstdio>

// Looks a message number up in a fixed table, puts the offending text in where the entry has a
// "%s", prints the line and records the severity in the state's flags. The flags only gather bits
// here, so a later warning does not hide an earlier fatal message.
const char* const cc_banner = "QZCC Q5 C Compiler Driver Ver. 1.0";

// The search in cc_message stops at number -1, so that entry must stay last.
const cc_message_text cc_message_texts[] = {
    {1300, "1300 (W)  COMMAND PARAMETER SPECIFIED TWICE\n"},
    {1301, "1301 (W)  TOO MANY DEFINE OPTIONS\n"},
    {1302, "1302 (W)  'FRAME' OR 'NOFRAME' OPTION IGNORED\n"},
    {1305, "1305 (W)  'SHOW=OBJECT' OPTION IGNORED\n"},
    {1306, "1306 (W)  'SPEED=INLINE' OPTION IGNORED\n"},
    {1307, "1307 (W)  SECTION NAME TOO LONG\n"},
    {1308, "1308 (W)  'SPEED=LOOP' OPTION IGNORED\n"},
    {3021, "3021 (F)  MEMORY OVERFLOW\n"},
    {3025, "3025 (F)  SOURCE FILE NOT FOUND\n"},
    {3300, "3300 (F)  CANNOT OPEN INTERNAL FILE\n"},
    {3301, "3301 (F)  CANNOT CLOSE INTERNAL FILE\n"},
    {3303, "3303 (F)  CNANOT OUTPUT INTERNAL FILE\n"},
    {3304, "3304 (F)  CANNOT DELETE INTERNAL FILE\n"},
    {3305, "3305 (F)  INVALID COMMAND PARAMETER \"%s\"\n"},
    {3306, "3306 (F)  INTERRUPT IN COMPILATION\n"},
    {3320, "3320 (F)  COMMAND PARAMETER BUFFER OVERFLOW\n"},
    {3322, "3322 (F)  LACKING CPU SPECIFICATION\n"},
    {3323, "3323 (F)  ILLEGAL ENVIRONMENT SPECIFIED \"%s\"\n"},
    {-1, nullptr},
};

void cc_message(cc_state& st, int number, std::size_t length, std::string_view text) {
    std::string line = (st.trace & cc_trace_prefix) ? "        CONTROL: " : std::string(17, ' ');
    const char* fixed = nullptr;
    for (const cc_message_text* r = cc_message_texts; r->number != -1; ++r)
        if (r->number == number) fixed = r->text;
    // A number without an entry still prints a line and counts by its range: 4023 from the control
    // file dump gives "4023 (?)  INTERNAL ERROR" and sets the fatal flag.
    if (!fixed) {
        line += std::to_string(number) + " (?)  INTERNAL ERROR\n";
    } else {
        std::string_view f(fixed);
        std::size_t at = f.find("%s");
        if (at == std::string_view::npos) {
            line += f;
        } else {
            if (length < 1) length = 1;
            line += f.substr(0, at);
            line += text.substr(0, std::min(length, text.size()));
            line += f.substr(at + 2);
        }
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Without the flush the line could stay in the buffer and appear behind output written later
    // by another process.
    std::fflush(stdout);
    if (number >= 1000 && number <= 1999)
        st.flags |= cc_flag_warning;
    else
        st.flags |= cc_flag_fatal;
}
