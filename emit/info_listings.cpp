// The information listings that close a successful run's part of the
// compiler listing: the section sizes, the assembler and linkage editor
// limits and the CPU mode, on pages of their own; and the 12-character time
// stamp of the object module, made from the library's date text.
//
// They are written from C_STOP, so their failures are printed by the
// library's plain message printer and end the pass at once.
#include "emit/emit.h"

#include "host/host.h"

#include <cctype>
#include <cstdio>

namespace emit {

namespace {

// Each label keeps its open parenthesis: a section row closes it after the name, and a total row
// overwrites it with a colon. The area index 0 to 3 also selects the letter below, the default
// section name and the entry of area_size, so all four must keep one order.
constexpr const char* area_labels[4] = {"PROGRAM  SECTION(", "CONSTANT SECTION(", "DATA     SECTION(",
                                        "BSS      SECTION("};
constexpr const char area_letters[4] = {'P', 'C', 'D', 'B'};
// Labels are 17 characters long, so a name of 32 plus the closing "):" gives 51 and exactly
// reaches size_column.
constexpr std::size_t name_cut = 32;
constexpr std::size_t size_column = 51;      // where " 0x" of a section line starts
// "TOTAL " and a 17-character label make 23, the same width as the grand total's label.
constexpr std::size_t total_column = 23;     // where " 0x" of a total line starts
constexpr std::size_t limit_end = 47;        // a limit's number ends before this column

struct info_page {
    std::FILE* fp = nullptr;
    long page = 0;
    int line = 0;   // number of the next line on the page
    int length = 0; // LEN; 0 no paging
};

// Also serves a failed open, when there is no stream to close yet. A failing close only adds a
// second message; the run still ends with the given status.
[[noreturn]] void stop(em_run& r, info_page& p, int number, int status) {
    cm_file_error(number);
    if (p.fp && std::fclose(p.fp) != 0) cm_file_error(3301);
    p.fp = nullptr;
    em_stop(r, status);
}

// Does not advance p.line, so callers that bypass line() must keep the count themselves.
void put_raw(em_run& r, info_page& p, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), p.fp) != text.size()) stop(r, p, 3303, cm_status_fatal);
}

// Counting resumes at 3, so with LEN 60 a page takes 58 more lines before the next header.
void header(em_run& r, info_page& p) {
    std::string h;
    cm_page_header(h, ++p.page);
    put_raw(r, p, h);
    put_raw(r, p, "\n");
    p.line = 3;
}

// One line through the page check.
void line(em_run& r, info_page& p, const std::string& text) {
    // Checked before writing, so a page that is exactly full gets no successor unless another line
    // follows.
    if (p.length > 0 && p.line > p.length) header(r, p);
    put_raw(r, p, text + "\n");
    ++p.line;
}

std::string hex8(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
    return b;
}

std::string bytes_field(std::uint32_t v) { return " 0x" + hex8(v) + " Byte(s)"; }

// The first entry with the number wins. The result points into the control block's list, so the
// caller copies it.
const std::string* list_entry(const em_run& r, int number) {
    for (const cm_name_entry& e : r.ctl->names)
        if (e.number == number) return &e.name;
    return nullptr;
}

// The name a section row is listed under.
std::string listed_name(em_run& r, info_page& p, int area, const em_section& s) {
    int number = s.number;
    // Numbers fall into ranges named after their first number: 70 has base 65, 200 has base 195.
    // Below 65 the base is 0 and the name comes from the control block.
    int base = number < 65 ? 0 : number < 130 ? 65 : number < 195 ? 130 : 195;
    std::string name;
    if (base == 0) {
        name = r.ctl->sections[area];
    } else {
        const std::string* start = list_entry(r, base);
        if (!start) stop(r, p, 4950, cm_status_internal);
        name = *start;
        // From 130 on, one base name serves several areas, and the area letter tells them apart.
        if (number >= 130) name += area_letters[area];
    }
    if (name.size() > name_cut) name.resize(name_cut);
    // The row that is itself the base gets no suffix. For others the section's own name fills only
    // the room left, so a long base name can crowd it out.
    if (number != base && name.size() < name_cut) name += s.name.substr(0, name_cut - name.size());
    return name;
}

// Rows 65 to 129 appear only under CONSTANT, rows 130 to 259 under every area but PROGRAM, and all
// others under all four.
bool listed(int area, int number) {
    if (number >= 65 && number <= 129 && area != 1) return false;
    if (number >= 130 && number <= 259 && area == 0) return false;
    return true;
}

void section_sizes(em_run& r, info_page& p) {
    line(r, p, "******* SECTION SIZE INFORMATION *******");
    line(r, p, "");
    std::uint32_t totals[4] = {};
    for (int area = 0; area < 4; ++area) {
        for (const em_section& s : r.sections) {
            if (!listed(area, s.number)) continue;
            std::string text = area_labels[area] + listed_name(r, p, area, s) + "):";
            if (text.size() < size_column) text.resize(size_column, ' ');
            line(r, p, text + bytes_field(s.area_size[area]));
            // Skipped rows never get here, so the totals match the lines printed.
            totals[area] += s.area_size[area];
        }
    }
    line(r, p, "");
    std::uint32_t sum = 0;
    for (int area = 0; area < 4; ++area) {
        std::string label = std::string("TOTAL ") + area_labels[area];
        label.back() = ':';
        if (label.size() < total_column) label.resize(total_column, ' ');
        line(r, p, label + bytes_field(totals[area]));
        sum += totals[area];
    }
    line(r, p, "");
    line(r, p, "    TOTAL PROGRAM SIZE:" + bytes_field(sum));
    for (int i = 0; i < 3; ++i) line(r, p, "");
}

std::string limit_line(em_run& r, info_page& p, const char* label, std::int64_t count) {
    std::string digits;
    if (cm_decimal(digits, count) < 0) stop(r, p, 4945, cm_status_internal);
    std::string text = label;
    cm_right_align(text, digits, limit_end);
    return text;
}

void limits(em_run& r, info_page& p) {
    // A count with the top bit of its 32-bit value set turns negative here and stops the run
    // before any limit is printed.
    std::int64_t internal = static_cast<std::int32_t>(r.ctl->symbol_count);
    if (internal < 0) stop(r, p, 4947, cm_status_internal);
    line(r, p, "** ASSEMBLER/LINKAGE EDITOR LIMITS INFORMATION **");
    line(r, p, "");
    line(r, p, limit_line(r, p, "NUMBER OF EXTERNAL REFERENCE  SYMBOLS:          ", r.xrsn));
    line(r, p, limit_line(r, p, "NUMBER OF EXTERNAL DEFINITION SYMBOLS:          ", r.xdsn));
    // Added in 64 bits, so the sum cannot wrap.
    line(r, p,
         limit_line(r, p, "NUMBER OF INTERNAL/EXTERNAL SYMBOLS:            ",
                    static_cast<std::int64_t>(r.xrsn) + r.xdsn + internal));
}

void cpu_mode(em_run& r, info_page& p) {
    static const char* const words[8] = {"v10", "v10", "v20xn", "v20xa", "v480n", "v480a", "v400n", "v400a"};
    static const char* const widths[4] = {"", ":20", ":24", ":28"};
    // A CPU code outside 0 to 7 is listed as code 0.
    int cpu = r.ctl->CPU < 0 || r.ctl->CPU > 7 ? 0 : r.ctl->CPU;
    int mod = r.ctl->MOD;
    std::string text = std::string("cpu=") + words[cpu];
    if (cpu == 3 && mod == 1) text += ":20";
    // For example, CPU 5 with MOD 2 gives "cpu=v480a:24"; MOD 0 adds no width.
    if ((cpu == 5 || cpu == 7) && mod >= 1 && mod <= 3) text += widths[mod];
    line(r, p, "********* CPU MODE INFORMATION *********");
    line(r, p, "");
    line(r, p, text);
}

}  // namespace

void em_info_listings(em_run& r) {
    const cm_control* c = r.ctl;
    if (!c || c->LIS == 0 || !(c->SHO & 0x04) || c->listing.empty()) return;
    info_page p;
    p.fp = host::open_append(c->listing, false);
    if (!p.fp) stop(r, p, 3300, cm_status_fatal);
    p.length = c->LEN;
    // Written even when OBJ is not 1, in which case the page holds nothing but its header.
    header(r, p);
    if (c->OBJ == 1) {
        if (c->COD != 2) section_sizes(r, p);
        limits(r, p);
        for (int i = 0; i < 3; ++i) line(r, p, "");
        cpu_mode(r, p);
    }
    if (p.length > 0)
        while (p.line <= p.length) {
            put_raw(r, p, "\n");
            ++p.line;
        }
    std::FILE* fp = p.fp;
    // Cleared before the close, so that stop() does not close the same stream again.
    p.fp = nullptr;
    if (std::fclose(fp) != 0) stop(r, p, 3301, cm_status_fatal);
}

// Picks fixed columns and puts them in the order year, month, day, hour, minute, second, two
// digits each.
std::string em_time_stamp(std::string_view date) {
    static const char* const months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The fallback for a short text or an unknown month has the same 12 characters as a real
    // stamp.
    const std::string none(12, '0');
    // "dd-Mon-yyyy  hh:mm:ss"
    if (date.size() < 21) return none;
    std::string month(date.substr(3, 3));
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (char& ch : month) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int m = -1;
    for (int i = 0; i < 12; ++i)
        if (month == months[i]) m = i + 1;
    if (m < 0) return none;
    std::string out;
    out += date.substr(9, 2);
    out += static_cast<char>('0' + m / 10);
    out += static_cast<char>('0' + m % 10);
    // A day padded with a space gets a zero, which keeps the stamp all digits.
    out += date[0] == ' ' ? '0' : date[0];
    out += date[1];
    out += date.substr(13, 2);
    out += date.substr(16, 2);
    out += date.substr(19, 2);
    return out;
}

}  // namespace emit
