// Listing support: the date stamp and page header shared by every pass
// that writes to the compiler listing, and the error-information listing
// appended from the message records when a pass ends.
#include "common/internal.h"

#include "host/host.h"

#include <cctype>
#include <cstring>

// Formats listing pages and, at the end of a pass, turns the binary message records into a
// readable error report. cm_error_listing drives it: it rewinds the record file, has message_line
// format each record and lets ListingWriter place the lines on pages, then adds the totals. Page
// headers come from cm_page_header, which reads the global cm_ctl rather than the control block
// handed to the writer, so cm_ctl must be set with a date stamp beforehand. I/O failures stop with
// cm_status_fatal, inconsistent data with cm_status_internal.
const char* const cm_banner = "QZCC Q5 C Compiler Driver Ver. 1.0";

namespace {

// The columns must match message_line: file in 11, line number in 5, a blank, the number in 4,
// then the level letter in parentheses.
constexpr const char* kColumnHeader = "File        Line Erno Lvl  Message\n";

// Numbers whose argument the error listing shows behind the text.
bool listing_shows_argument(int number) {
    switch (number) {
    case 11: case 100: case 2020: case 2021: case 2118: case 2119: case 2201:
    case 2225: case 2400: case 2404: case 2500: case 2600:
        return true;
    default:
        return false;
    }
}

// The result indexes cm_message_table in message_line, except at cm_level_internal; -1 marks a
// corrupt record.
int level_of_letter(char c) {
    switch (c) {
    case 'I': return 0;
    case 'W': return 1;
    case 'E': return 2;
    case 'F': return 3;
    case '?': return 4;
    default: return -1;
    }
}

// Tracks the page number and the lines used on the current page. It borrows the stream and never
// closes it. put does not count lines, so callers either use line or adjust lines_ themselves.
class ListingWriter {
public:
    ListingWriter(std::FILE* fp, cm_control* ctl) : fp_(fp), ctl_(ctl) {}

    void put(const std::string& s) {
        if (std::fwrite(s.data(), 1, s.size(), fp_) != s.size()) {
            cm_file_error(3303);
            C_STOP(cm_status_fatal);
        }
    }
    // LEN 0 means one endless page. The test runs before a line is written, so an exactly full
    // page starts no empty successor.
    bool page_full() const { return ctl_->LEN != 0 && lines_ >= ctl_->LEN; }
    void header() {
        std::string h;
        cm_page_header(h, page_);
        put(h);
    }
    // A full page gets a new one: header and an empty line.
    void new_page_if_full() {
        if (!page_full()) return;
        ++page_;
        header();
        put("\n");
        lines_ = 2;
    }
    void new_message_page_if_full() {
        if (!page_full()) return;
        ++page_;
        header();
        put("\n");
        put(kColumnHeader);
        // Header, empty line and column heading.
        lines_ = 3;
    }
    void first_page() {
        header();
        put("\n");
        put("*********** ERROR INFORMATION **********\n\n");
        // Header, empty line, title and the empty line after it.
        lines_ += 4;
        std::vector<std::string> names = cm_file_name_lines(ctl_->source, ctl_->WID);
        for (std::size_t i = 0; i < names.size(); ++i) {
            put(names[i] + "\n");
            if (i > 0) ++lines_;
        }
        put("\n");
        put(kColumnHeader);
        // The first file name line, which the loop leaves uncounted, plus the empty line and the
        // column heading.
        lines_ += 3;
    }
    void line(const std::string& s) {
        put(s);
        ++lines_;
    }
    void pad_page() {
        if (ctl_->LEN == 0) return;
        while (lines_ < ctl_->LEN) line("\n");
    }

private:
    std::FILE* fp_;
    cm_control* ctl_;
    long page_ = 1;
    int lines_ = 0;
};

std::string message_line(const cm_message_record& r) {
    int level = level_of_letter(r.letter);
    if (level < 0) {
        cm_error(nullptr, 0, 4903);
        C_STOP(cm_status_internal);
    }
    // These ranges also keep the numbers within their columns and the small buffers below.
    if (r.line < 0 || r.line > 99999) {
        cm_error(nullptr, 0, 4905);
        C_STOP(cm_status_internal);
    }
    if (r.number < 0 || r.number > 9999) {
        cm_error(nullptr, 0, 4909);
        C_STOP(cm_status_internal);
    }
    // The name may fill all 10 bytes with no terminator, hence the bounded length.
    std::string s(r.file, strnlen(r.file, 10));
    s.resize(11, ' ');
    if (r.line != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%5d", static_cast<int>(r.line));
        s += buf;
    } else {
        s += "     ";
    }
    s += ' ';
    char num[8];
    // Informational numbers are padded with zeros, others with blanks: 7 prints as 0007 or as
    // three blanks and 7.
    std::snprintf(num, sizeof num, level == 0 ? "%04d" : "%4d", static_cast<int>(r.number));
    s += num;
    s += " (";
    s += r.letter;
    s += ")  ";
    if (level == cm_level_internal) {
        s += "INTERNAL ERROR";
    } else {
        const cm_message_table_t& t = cm_message_table[level];
        // row comes from the record file, so it is checked before it indexes the table.
        if (r.row < 0 || r.row >= t.count) {
            cm_error(nullptr, 0, 4909);
            C_STOP(cm_status_internal);
        }
        s += t.rows[r.row].text;
        if (listing_shows_argument(r.number)) {
            s += ": \"";
            s += std::string(r.argument, strnlen(r.argument, 22));
            s += "\"";
        }
    }
    s += "\n";
    return s;
}

std::string total_line(const char* label, std::int32_t count, int error_number) {
    std::string digits;
    if (count < 0 || count > 99999 || cm_decimal(digits, count) < 0) {
        cm_error(nullptr, 0, error_number);
        C_STOP(cm_status_internal);
    }
    std::string s = label;
    s.resize(29, ' ');
    // The digits end in column 28, so the totals line up whatever the label's length.
    cm_right_align(s, digits, 28);
    return s + "\n";
}

} // namespace

// Splits a long name into pieces of width - 11, the length of the "FILE NAME: " prefix; later
// lines are indented by as much. Width 80 gives pieces of 69, so a 100-character name takes two
// lines. Widths below 30, including 0, disable splitting.
std::vector<std::string> cm_file_name_lines(const std::string& name, int width) {
    std::vector<std::string> lines;
    if (width < 30 || name.size() <= static_cast<std::size_t>(width - 11)) {
        lines.push_back("FILE NAME: " + name);
        return lines;
    }
    std::size_t piece = static_cast<std::size_t>(width - 11);
    lines.push_back("FILE NAME: " + name.substr(0, piece));
    for (std::size_t at = piece; at < name.size(); at += piece) lines.push_back(std::string(11, ' ') + name.substr(at, piece));
    return lines;
}

std::string cm_date_stamp(std::time_t t) {
    return cm_date_stamp(host::local_parts(t));
}

std::string cm_date_stamp(const std::tm& parts) {
    std::string text = host::time_text(parts);
    // The fixed offsets below need 24 characters: month at 4, day at 8, time at 11, year at 20. A
    // shorter text gives an empty stamp, which cm_page_header rejects.
    if (text.size() < 24) return std::string();
    std::string month = text.substr(4, 3);
    for (char& c : month) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%2s-%3s-%4s  %8s", text.substr(8, 2).c_str(), month.c_str(),
                  text.substr(20, 4).c_str(), text.substr(11, 8).c_str());
    return buf;
}

// Builds the header line in out and returns its length without the newline.
int cm_page_header(std::string& out, long page) {
    const cm_control* ctl = cm_ctl;
    if (!ctl) {
        cm_error(nullptr, 0, 4870);
        C_STOP(cm_status_internal);
    }
    if (ctl->date_stamp.empty()) {
        cm_error(nullptr, 0, 4871);
        C_STOP(cm_status_internal);
    }
    std::string digits;
    if (page < 0 || cm_decimal(digits, page) < 0) {
        cm_error(nullptr, 0, 4874);
        C_STOP(cm_status_internal);
    }
    int width = ctl->WID == 0 ? 132 : ctl->WID;
    std::string line = cm_banner;
    // The 31 columns are the 21-character stamp, "  PAGE" and a 4-digit page number, so width 132
    // pads the banner to 101. A banner that is already longer is not cut, and the line then
    // exceeds the width.
    if (static_cast<long>(line.size()) < width - 31) line.resize(static_cast<std::size_t>(width - 31), ' ');
    line += ctl->date_stamp;
    line += "  PAGE";
    if (digits.size() < 4) line += std::string(4 - digits.size(), ' ');
    line += digits;
    int length = static_cast<int>(line.size());
    out = line + "\n";
    return length;
}

// Places text so that it ends at the 1-based column, overwriting what is there. Text longer than
// the column loses its front, not its end.
void cm_right_align(std::string& line, std::string_view text, std::size_t column) {
    if (text.size() > column) text = text.substr(text.size() - column);
    if (line.size() < column) line.resize(column, ' ');
    line.replace(column - text.size(), text.size(), text);
}

int cm_decimal(std::string& out, std::int64_t value) {
    out = std::to_string(value);
    std::size_t digits = out.size() - (value < 0 ? 1 : 0);
    // The limit counts digits without the sign, while the returned length includes it: -5 returns
    // 2.
    if (digits > 17) {
        out.clear();
        return -1;
    }
    return static_cast<int>(out.size());
}

void cm_error_listing(int pass_id, cm_control* ctl) {
    if (!ctl || ctl->LIS == 0 || !ctl->message_file || pass_id < 1 || pass_id > 5) return;
    std::FILE* fp = ctl->listing_stream;
    // A stream taken from ctl is only flushed at the end; one opened here is closed.
    bool own = fp == nullptr;
    if (own && !ctl->listing.empty()) fp = host::open_append(ctl->listing, false);
    if (!fp) {
        cm_file_error(3300);
        C_STOP(cm_status_fatal);
    }
    std::FILE* records = ctl->message_file;
    // The records were written through this same stream, so it must be flushed and repositioned
    // before reading.
    if (std::fflush(records) != 0 || std::fseek(records, 0, SEEK_SET) != 0) {
        if (own) std::fclose(fp);
        cm_file_error(3302);
        C_STOP(cm_status_fatal);
    }
    ListingWriter w(fp, ctl);
    bool first = true;
    for (;;) {
        std::uint8_t raw[cm_message_record_size];
        std::size_t got = std::fread(raw, 1, sizeof raw, records);
        if (got == 0 && !std::ferror(records)) break;
        // A partial record or a read error means the file is damaged; only a clean end at a record
        // boundary ends the loop.
        if (got != sizeof raw) {
            if (own) std::fclose(fp);
            cm_file_error(3302);
            C_STOP(cm_status_fatal);
        }
        cm_message_record r;
        cm_message_record_from_bytes(raw, r);
        // The first page is written only once a record exists, so a pass without messages adds
        // nothing to the listing.
        if (first) {
            w.first_page();
            first = false;
        } else {
            w.new_message_page_if_full();
        }
        w.line(message_line(r));
    }
    if (!first) {
        // Totals use the plain page break, as the message column heading would not apply to them.
        w.new_page_if_full();
        w.line("\n");
        w.new_page_if_full();
        w.line(total_line("NUMBER OF ERRORS:", ctl->error_count, 4991));
        w.new_page_if_full();
        w.line(total_line("NUMBER OF WARNINGS:", ctl->warning_count, 4983));
        if (ctl->MSG == 1) {
            w.new_page_if_full();
            w.line(total_line("NUMBER OF INFORMATIONS:", ctl->info_count, 4983));
        }
        w.pad_page();
    }
    // Buffered data may fail to reach the disk only now, so this result is checked as well.
    if (own ? std::fclose(fp) != 0 : std::fflush(fp) != 0) {
        cm_file_error(own ? 3301 : 3303);
        C_STOP(cm_status_fatal);
    }
}
