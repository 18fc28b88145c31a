// The message reporter: one printed line per message on standard output,
// a copy in the log file, counts per class, and the 48-byte message
// records from which the error-information listing is made.
#include "common/internal.h"

#include "host/bytes.h"
#include "host/host.h"

#include <cstdarg>
#include <cstring>

namespace {

// cm_error raises this before it reports a line number out of range or a message it cannot format,
// so a second such fault during the stop returns at once instead of recursing. While it is above
// zero, class 4 messages are dropped and no records are written.
int g_internal_errors = 0;   // the reporter's own internal errors so far
// Raised just before the C_STOP of a class 4 message. Another class 4 message raised while that
// stop is running is still printed, but does not start a second stop.
int g_internal_stops = 0;    // internal-error stops begun

// The thousands digit picks the table and a linear search finds the row: 3307 is looked for in
// table 3. Numbers from 4000 up have no table and give null. The index is written only on a match,
// so callers set their own "not found" value first.
const cm_message_row* find_row(int number, int* index) {
    if (number < 0 || number >= 4000) return nullptr;
    const cm_message_table_t& t = cm_message_table[number / 1000];
    for (int i = 0; i < t.count; ++i) {
        if (t.rows[i].number == number) {
            if (index) *index = i;
            return &t.rows[i];
        }
    }
    return nullptr;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again. n leaves out
    // the terminating zero: 1023 characters still fit the buffer, while 1024 need this second pass
    // with 1025 bytes, and the resize then drops the zero.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// The printed line of a message; false when the class is out of range or
// the number is not in its table.
bool format_message(const cm_message_record& r, const char* argument, std::string& line) {
    int level = r.number / 1000;
    // The sign needs its own test, because -5 / 1000 is 0 and would pass for class 0.
    if (r.number < 0 || level > 4) return false;
    char letter[2] = {cm_message_letter(level), '\0'};
    long number = r.number;
    unsigned long lineno = static_cast<unsigned long>(r.line);
    // This class has no text table, so the line is built before any lookup. The line number and
    // the argument are left out of it.
    if (level == cm_level_internal) {
        line = format("%10s       %4ld (%s)  INTERNAL ERROR\n", r.file, number, letter);
        return true;
    }
    const char* text = cm_message_text(r.number);
    if (!text) return false;
    bool with_line = r.line != 0;
    bool show = argument && cm_message_shows_argument(r.number);
    // This message sets its argument off with a blank instead of a colon, and shows it only when
    // there is no line number, which is how cm_start raises it for a refused command line.
    if (r.number == 3307) {
        if (with_line || !show)
            line = with_line ? format("%10s %5lu %4ld (%s)  %s\n", r.file, lineno, number, letter, text)
                             : format("%10s       %4ld (%s)  %s\n", r.file, number, letter, text);
        else
            line = format("%10s       %4ld (%s)  %s \"%s\"\n", r.file, number, letter, text, argument);
        return true;
    }
    // Zero padding keeps information numbers at four digits: 12 prints as 0012, where the other
    // format would give two blanks and 12.
    const char* num_fmt = level == cm_level_information ? "%04ld" : "%4ld";
    // Both heads are 17 columns wide for a file name of up to ten characters: without a line
    // number, seven blanks take the place of a blank, five digits and a blank.
    std::string head = with_line ? format("%10s %5lu ", r.file, lineno) : format("%10s       ", r.file);
    head += format(num_fmt, number);
    head += format(" (%s)  %s", letter, text);
    if (show) head += format(": \"%s\"", argument);
    head += "\n";
    line = head;
    return true;
}

// The record file is created on the first record and stays open in the control block until
// cm_close_internal. Failures are printed with fixed_line and not through cm_error, which would
// lead back into this function.
void write_record(const cm_message_record& r) {
    cm_control* ctl = cm_ctl;
    if (!ctl->message_file) {
        int failure = 0;
        ctl->message_file = cm_detail::temp_create(&failure);
        if (!ctl->message_file) {
            cm_print_line(cm_detail::fixed_line(3300));
            C_STOP(cm_status_fatal);
        }
    }
    std::uint8_t bytes[cm_message_record_size];
    cm_message_record_to_bytes(r, bytes);
    // Seeking to the end makes each record an append even if the file was read in between, and C
    // requires a positioning call when an update stream turns from reading to writing. The flush
    // brings a write failure out here, while it can still be reported.
    if (std::fseek(ctl->message_file, 0, SEEK_END) != 0 ||
        std::fwrite(bytes, 1, sizeof bytes, ctl->message_file) != sizeof bytes ||
        std::fflush(ctl->message_file) != 0) {
        cm_print_line(cm_detail::fixed_line(3303));
        C_STOP(cm_status_fatal);
    }
}

} // namespace

namespace cm_detail {

// These lines need neither the message tables nor a record, so they can be printed when cm_error
// itself has failed. A number outside the switch, such as 4880, comes out as "4880 (?)  INTERNAL
// ERROR".
std::string fixed_line(int number) {
    const char* text = nullptr;
    switch (number) {
    case 3300: text = "3300 (F)  CANNOT OPEN INTERNAL FILE"; break;
    case 3301: text = "3301 (F)  CANNOT CLOSE INTERNAL FILE"; break;
    case 3302: text = "3302 (F)  CANNOT INPUT INTERNAL FILE"; break;
    case 3303: text = "3303 (F)  CANNOT OUTPUT INTERNAL FILE"; break;
    case 3304: text = "3304 (F)  CANNOT DELETE INTERNAL FILE"; break;
    default: break;
    }
    // Ten columns for the file name and seven for the line number, so the number stands in the
    // same column as in an ordinary message.
    std::string line(17, ' ');
    if (text)
        line += text;
    else
        line += std::to_string(number) + " (?)  INTERNAL ERROR";
    line += "\n";
    return line;
}

bool internal_error_under_way() { return g_internal_errors > 0 || g_internal_stops > 0; }

// Without this, counts left from one run would suppress the records and class 4 messages of the
// next run in the same process.
void reset_message_state() {
    g_internal_errors = 0;
    g_internal_stops = 0;
}

} // namespace cm_detail

// Gives -1 for an unknown number, which cm_error takes as a reason to stop with 4881.
int cm_find_message(int number) {
    int index = -1;
    find_row(number, &index);
    return index;
}

const char* cm_message_text(int number) {
    const cm_message_row* row = find_row(number, nullptr);
    return row ? row->text : nullptr;
}

char cm_message_letter(int level) {
    static constexpr char kLetters[] = {'I', 'W', 'E', 'F', '?'};
    return level >= 0 && level <= 4 ? kLetters[level] : '?';
}

// The layout is fixed byte by byte and little-endian, so it does not depend on the struct's
// padding or the host's byte order: file name at 0, letter at 11, number at 12, line at 16, row at
// 20, argument at 24. cm_message_record_from_bytes must keep the same offsets.
void cm_message_record_to_bytes(const cm_message_record& r, std::uint8_t out[cm_message_record_size]) {
    std::memset(out, 0, cm_message_record_size);
    std::memcpy(out, r.file, sizeof r.file);
    out[10] = 0;
    out[11] = static_cast<std::uint8_t>(r.letter);
    host::set_le32(out + 12, static_cast<std::uint32_t>(r.number));
    host::set_le32(out + 16, static_cast<std::uint32_t>(r.line));
    host::set_le32(out + 20, static_cast<std::uint32_t>(r.row));
    std::memcpy(out + 24, r.argument, sizeof r.argument);
    out[24 + 22] = 0;
    out[24 + 23] = 0;
}

void cm_message_record_from_bytes(const std::uint8_t in[cm_message_record_size], cm_message_record& r) {
    std::memcpy(r.file, in, sizeof r.file);
    r.file[10] = 0;
    r.letter = static_cast<char>(in[11]);
    r.number = static_cast<std::int32_t>(host::get_le32(in + 12));
    r.line = static_cast<std::int32_t>(host::get_le32(in + 16));
    r.row = static_cast<std::int32_t>(host::get_le32(in + 20));
    std::memcpy(r.argument, in + 24, sizeof r.argument);
    // The terminators are set again after reading, so both strings end inside their arrays
    // whatever the bytes held.
    r.argument[22] = 0;
    r.argument[23] = 0;
}

void cm_print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    const cm_control* ctl = cm_ctl;
    if (ctl && ctl->LOG == 1 && !ctl->log.empty()) {
        // The log is opened for each line and closed again, never through
        // a link put at its name; a log that cannot be opened is passed over.
        std::FILE* fp = host::open_append(ctl->log, false);
        if (fp) {
            std::fwrite(line.data(), 1, line.size(), fp);
            std::fclose(fp);
        }
    }
}

void cm_file_error(int number) { cm_print_line(cm_detail::fixed_line(number)); }

// Builds the record, checks it, prints the line, counts it and then writes the record. Only a
// class 4 message stops the pass from here; after a fatal one the caller must call C_STOP itself,
// as stop() in pass_start.cpp does. Fatal messages are not counted.
void cm_error(const char* file, std::int64_t line, int number, const char* argument) {
    cm_control* ctl = cm_ctl;
    // Dividing a small negative number would give 0 and pass it off as class 0, so negatives get
    // -1 and end in the 4881 stop.
    int level = number >= 0 ? number / 1000 : -1;
    if (level == cm_level_information && (!ctl || ctl->MSG == 0)) return;

    cm_message_record r;
    if (file) {
        std::string base;
        cm_base_name(base, file);
        std::size_t n = base.size() > 9 ? host::utf8_cut(base, 10) : base.size();
        std::memcpy(r.file, base.data(), n);
        r.file[n] = 0;
    } else {
        std::memset(r.file, ' ', 10);
        r.file[10] = 0;
    }
    if (argument) {
        std::size_t n = std::strlen(argument);
        // Only the record's copy is cut to 22 bytes; the printed line uses the full argument.
        if (n > 22) n = 22;
        std::memcpy(r.argument, argument, n);
    }

    if (line < 0 || line > 99999) {
        if (g_internal_errors > 0) return;
        ++g_internal_errors;
        cm_error(file, 0, number, argument);
        cm_print_line(cm_detail::fixed_line(4880));
        C_STOP(cm_status_internal);
    }
    r.number = number;
    r.line = static_cast<std::int32_t>(line);
    r.letter = cm_message_letter(level);
    int row = 0;
    // Class 4 has no table, so its row stays 0 and does not count as unknown.
    if (level >= 0 && level < 4) row = cm_find_message(number);
    r.row = row;

    std::string text;
    if (level < 0 || level > 4 || row < 0 || !format_message(r, argument, text)) {
        if (g_internal_errors > 0) return;
        ++g_internal_errors;
        cm_print_line(cm_detail::fixed_line(4881));
        C_STOP(cm_status_internal);
    }
    if (level == cm_level_internal && g_internal_errors > 0) return;
    cm_print_line(text);

    // Before a control block exists, a message is printed but neither counted nor recorded.
    if (ctl) {
        if (level == cm_level_information) ++ctl->info_count;
        else if (level == cm_level_warning) ++ctl->warning_count;
        else if (level == cm_level_error) ++ctl->error_count;
        if (ctl->LIS == 1 && g_internal_errors == 0) write_record(r);
    }
    if (level == cm_level_internal && g_internal_stops == 0) {
        ++g_internal_stops;
        C_STOP(cm_status_internal);
    }
}
