// Text of the output pass: the assembly source line (row 4) and the object
// listing line (row 5), filled column by column and written when ended,
// with the shared routines that print registers, sizes, numbers and labels.
//
// A text longer than its line is wrapped: the assembly line is cut behind
// its last ',' in the operand part and goes on in a line that starts with
// '+'; the listing line goes on with '+' in its C column.
#include "emit/emit.h"

#include <charconv>
#include <cstdio>

namespace emit {

namespace {

// Listing columns: location, code, C, label, instruction, operand, comment.
constexpr std::size_t list_code_column = 11;
// A code row takes the ten columns from 11 to 20, so column 21 stays blank between the code and
// this one.
constexpr std::size_t list_c_column = 22;
constexpr std::size_t list_columns[4] = {24, 34, 46, 57};
constexpr std::size_t code_row_width = 10;
// Code beyond this many waiting rows is dropped from the listing without a message; see
// em_list_code_at.
constexpr std::size_t code_rows_max = 255;

em_text_line& line_of(em_run& r, int row) { return r.out.text[row == em_row_listing ? 1 : 0]; }

// A column number outside 0 to 3 is treated as the comment column, so the table lookup stays in
// range.
std::size_t column_start(int row, int column) {
    if (column < 0 || column > 3) column = 3;
    return row == em_row_listing ? list_columns[column] : static_cast<std::size_t>(em_asm_columns[column]);
}

void blank(em_file_row& f) { std::fill(f.buffer.begin(), f.buffer.end(), static_cast<std::uint8_t>(' ')); }

// Writes the first n characters of the row's buffer. Trailing blanks are dropped for the listing
// only. The buffer is left as it is, so the callers blank it and reset the fill position
// themselves.
void write_line(em_run& r, int row, std::size_t n) {
    em_file_row& f = r.files[row];
    if (row == em_row_listing) {
        while (n > 0 && f.buffer[n - 1] == ' ') --n;
    }
    if (row == em_row_listing) em_listing_line_check(r);
    std::string line(f.buffer.begin(), f.buffer.begin() + static_cast<std::ptrdiff_t>(n));
    line += '\n';
    bool ok;
    if (row == em_row_assembly) {
        ok = r.product.is_open() && r.product.write(line);
    } else {
        ok = f.fp && std::fwrite(line.data(), 1, line.size(), f.fp) == line.size();
        ++r.listing_lines;
    }
    if (!ok) em_fatal(r, 3303);
}

// The listing line out: the location, the next code row, the text.
void list_line_out(em_run& r) {
    em_file_row& f = r.files[em_row_listing];
    em_text_line& t = line_of(r, em_row_listing);
    bool text = false;
    // The scan starts at the label column, so a '+' in the C column does not count as text. With
    // neither text nor code nothing is written, and the location is kept for the next line that
    // does go out.
    for (std::size_t i = list_columns[0]; i < f.end && !text; ++i) text = f.buffer[i] != ' ';
    if (!text && t.code.empty()) return;
    // The start depends on how many digits em_list_location_at produces: eight digits from column
    // 2 and six from column 4 both end in column 9, and four from column 5 end in column 8.
    std::size_t at = r.ctl && (r.ctl->CPU == 5 || r.ctl->CPU == 7) ? 2 : r.ctl && r.ctl->CPU == 3 ? 4 : 5;
    for (std::size_t i = 0; i < t.location.size() && at + i < list_code_column; ++i)
        f.buffer[at + i] = static_cast<std::uint8_t>(t.location[i]);
    t.location.clear();
    // One code row goes out with each line. The remaining rows wait for the following lines, which
    // may carry text of their own.
    if (!t.code.empty()) {
        const std::string& c = t.code.front();
        for (std::size_t i = 0; i < c.size() && list_code_column + i < list_c_column; ++i)
            f.buffer[list_code_column + i] = static_cast<std::uint8_t>(c[i]);
        t.code.erase(t.code.begin());
    }
    // At least the columns up to the C column are written, so a line that has code but no text
    // does not lose its code.
    std::size_t n = std::max(t.fill, list_c_column);
    write_line(r, em_row_listing, std::min(n, f.end));
    blank(f);
    t.fill = 0;
}

// The line is full: it is written and the text goes on in a new one.
void wrap(em_run& r, int row, std::size_t start) {
    em_file_row& f = r.files[row];
    em_text_line& t = line_of(r, row);
    if (row == em_row_listing) {
        list_line_out(r);
        // Set only after the call above, which blanks the buffer for the new line.
        f.buffer[list_c_column] = '+';
        t.fill = start;
        return;
    }
    // Holds the position behind the comma, and 0 means that none was found. In that case the line
    // is written in full and the text is split wherever it reached the limit.
    std::size_t comma = 0;
    for (std::size_t i = t.fill; i > static_cast<std::size_t>(em_asm_columns[2]); --i)
        if (f.buffer[i - 1] == ',') {
            comma = i;
            break;
        }
    std::string carry;
    std::size_t keep = t.fill;
    if (comma != 0) {
        carry.assign(f.buffer.begin() + static_cast<std::ptrdiff_t>(comma),
                     f.buffer.begin() + static_cast<std::ptrdiff_t>(t.fill));
        keep = comma;
    }
    write_line(r, row, keep);
    blank(f);
    f.buffer[0] = '+';
    // The new line starts in the column of the text being added, with the part behind the comma
    // first.
    t.fill = start;
    for (char c : carry) f.buffer[t.fill++] = static_cast<std::uint8_t>(c);
}

}  // namespace

// The text is placed character by character, so that a wrap can happen anywhere in it. The fill
// position only moves forward to the column: in the listing an operand moves from 40 to 46, but if
// the line is already filled to 50 the operand follows there directly, without a blank.
void em_text_append(em_run& r, int row, std::string_view text, int column) {
    if (!em_row_ready(r, row) || text.empty()) return;
    em_file_row& f = r.files[row];
    em_text_line& t = line_of(r, row);
    std::size_t start = column_start(row, column);
    if (t.fill < start) t.fill = start;
    for (char c : text) {
        if (t.fill >= f.end) wrap(r, row, start);
        if (t.fill >= f.end) t.fill = start;   // a carried part that fills the line
        f.buffer[t.fill++] = static_cast<std::uint8_t>(c);
    }
    // A long label stands on a line of its own.
    if (column == 0 && t.fill >= column_start(row, 3)) em_text_end_line(r, row);
}

void em_text_char(em_run& r, int row, char c, int column) { em_text_put(r, row, std::string_view(&c, 1), column); }

void em_text_end_line(em_run& r, int row) {
    if (!em_row_ready(r, row)) return;
    em_file_row& f = r.files[row];
    em_text_line& t = line_of(r, row);
    if (row == em_row_listing) {
        // The first pass writes the text with the first code row, and further passes write the
        // code rows that are left over. Each pass removes one row, so the loop ends.
        do list_line_out(r);
        while (!t.code.empty());
        t.code.clear();
        return;
    }
    // An empty assembly line is not written, so ending a line twice does no more than ending it
    // once.
    if (t.fill > 0) write_line(r, row, t.fill);
    blank(f);
    t.fill = 0;
}

void em_text_raw_line(em_run& r, std::string_view text) {
    if (!em_row_ready(r, em_row_assembly)) return;
    // The unfinished line goes out first, which keeps the output in order. The raw text then
    // bypasses the line buffer and is neither wrapped nor set in columns.
    em_text_end_line(r, em_row_assembly);
    std::string line(text);
    line += '\n';
    if (!r.product.is_open() || !r.product.write(line)) em_fatal(r, 3303);
}

void em_text_reg(em_run& r, int row, int field, int kind) {
    if (!em_row_ready(r, row)) return;
    // Byte registers RnH/RnL; word registers Rn/En (Rn, SP for 7, on the
    // base group); long registers ERn, SP for 7.
    char digit = static_cast<char>('0' + (field & 7));
    // The low three bits of the field are the register number, and bit 3 picks the half. Field
    // 0x0A gives R2L for kind 0, E2 for kind 1 (R2 on the base group) and ER2 for any other kind.
    bool seven = (field & 7) == 7;
    char text[4];
    std::size_t n = 0;
    if (kind == 0) {
        text[n++] = 'R';
        text[n++] = digit;
        text[n++] = (field & 8) ? 'L' : 'H';
    } else if (seven && (kind != 1 || em_base_group(r))) {
        text[n++] = 'S';
        text[n++] = 'P';
    } else if (kind == 1) {
        text[n++] = (field & 8) && !em_base_group(r) ? 'E' : 'R';
        text[n++] = digit;
    } else {
        text[n++] = 'E';
        text[n++] = 'R';
        text[n++] = digit;
    }
    em_text_put(r, row, std::string_view(text, n), 2);
}

void em_text_size(em_run& r, int row, int size) {
    static const char* const suffix[3] = {".B", ".W", ".L"};
    // Sizes outside 0 to 2 print nothing.
    if (size >= 0 && size <= 2) em_text_put(r, row, suffix[size], 1);
}

void em_text_width(em_run& r, int row, int width) {
    static const char* const suffix[4] = {":8", ":16", ":24", ":32"};
    // The width is given in bytes and printed in bits, so 3 becomes ":24". Other values print
    // nothing.
    if (width >= 1 && width <= 4) em_text_put(r, row, suffix[width - 1], 2);
}

void em_text_dec(em_run& r, int row, std::int32_t value, int column) {
    if (!em_row_ready(r, row)) return;
    // The longest value, -2147483648, has 11 characters, so the conversion always fits.
    char text[16];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    em_text_put(r, row, std::string_view(text, static_cast<std::size_t>(end - text)), column);
}

void em_text_imm(em_run& r, int row, std::int32_t value) {
    em_text_put(r, row, "#", 2);
    em_text_dec(r, row, value, 2);
}

void em_text_abs(em_run& r, int row, std::int32_t value) {
    em_text_put(r, row, "@", 2);
    em_text_dec(r, row, value, 2);
}

void em_text_addend(em_run& r, int row, std::int32_t value, bool has_label) {
    // Behind a label zero is left out and a positive value needs its own '+', while a negative one
    // brings its sign along: L5, L5+4, L5-4. Without a label the number is the whole operand, so
    // zero is printed.
    if (has_label) {
        if (value == 0) return;
        if (value > 0) em_text_put(r, row, "+", 2);
    }
    em_text_dec(r, row, value, 2);
}

std::string em_label_text(em_run& r, std::uint16_t label) {
    em_symbol& s = em_find_label(r, label);
    // The order of these tests matters. Labels of run-time routines keep their name as it is, and
    // a label without a name becomes "L" and its number. Bit 0x02 then drops the first character
    // of the name and takes precedence over bit 0x01, which chooses '$' instead of '_' as the
    // prefix.
    if (label >= rt_label_first) return s.name;
    if (!s.has_name) return "L" + std::to_string(label);
    // The empty name is handled apart because substr(1) throws on an empty string.
    if (s.asyminfo & 0x02) return s.name.empty() ? s.name : s.name.substr(1);
    return std::string(1, (s.asyminfo & 0x01) ? '$' : '_') + s.name;
}

void em_text_label(em_run& r, int row, std::uint16_t label, int column) {
    if (!em_row_ready(r, row)) {
        em_find_label(r, label);   // an unknown label is refused all the same
        return;
    }
    std::string text = em_label_text(r, label);
    if (column == 0) text += ':';
    em_text_put(r, row, text, column);
}

// n counts bytes, not digits, and must not exceed 4. Higher bytes are cut off: 0x012345 with n = 2
// gives "2345".
std::string em_hex_digits(std::uint32_t value, int n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = n - 1; i >= 0; --i) {
        std::uint32_t b = (value >> (8 * i)) & 0xFF;
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

void em_list_location_at(em_run& r, std::uint32_t address) {
    int cpu = r.ctl->CPU;
    int n = (cpu == 5 || cpu == 7) ? 4 : cpu == 3 ? 3 : 2;
    // The text is only stored here and printed with the next listing line that goes out. A second
    // call before that replaces it.
    line_of(r, em_row_listing).location = em_hex_digits(address, n);
}

void em_list_code_at(em_run& r, std::uint32_t value, int n, bool relocatable) {
    if (n < 1 || n > 4) return;
    std::vector<std::string>& rows = line_of(r, em_row_listing).code;
    std::string digits = em_hex_digits(value, n);
    // Without any row there is no room, so the first code added opens a row by itself.
    auto room = [&]() { return rows.empty() ? 0 : code_row_width - rows.back().size(); };
    auto open_row = [&]() {
        if (rows.size() < code_rows_max) rows.emplace_back();
    };
    if (relocatable) {
        // A relocatable value is kept whole in one row. Four bytes with their brackets take ten
        // characters, exactly a full row.
        std::string group = "<" + digits + ">";
        std::size_t need = group.size() + (rows.empty() || rows.back().empty() ? 0 : 1);
        if (room() < need) {
            open_row();
            need = group.size();
        }
        if (rows.empty() || room() < need) return;
        // need is larger than the group only if a blank was counted in, that is, if the group
        // joins a row that already holds something.
        if (need > group.size()) rows.back() += ' ';
        rows.back() += group;
        return;
    }
    // Plain digits may be split between rows: behind eight digits, "1234" puts "12" in the current
    // row and "34" in the next. If the row limit prevents a new row, the rest is dropped.
    for (char c : digits) {
        if (room() == 0) open_row();
        if (room() == 0) return;
        rows.back() += c;
    }
}

}  // namespace emit
