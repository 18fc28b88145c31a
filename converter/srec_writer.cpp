// The S-record writer: the header record from the output name, data lines of
// at most 16 bytes, and the end record with the entry address. Every line
// ends with CR LF.
#include "converter/converter.h"

namespace qzconv {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_hex(std::string& s, std::uint8_t b) {
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
}

int hex_value(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

} // namespace

int address_width(std::uint32_t value) {
    if (value & 0xFF000000u) return 4;
    if (value & 0x00FF0000u) return 3;
    return 2;
}

void SrecWriter::emit(const std::string& text) {
    if (rep_.error) return;
    if (!out_.write(text)) rep_.report(kCannotWrite, out_.final_name());
}

// Fills in the count and the check byte and writes the line.
void SrecWriter::finish_line() {
    std::size_t data_bytes = (line_.size() - 4) / 2 - static_cast<std::size_t>(width_);
    std::uint8_t count = static_cast<std::uint8_t>(width_ + data_bytes + 1);
    line_[2] = kHex[count >> 4];
    line_[3] = kHex[count & 0x0F];
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i + 1 < line_.size(); i += 2)
        sum = static_cast<std::uint8_t>(sum + (hex_value(line_[i]) << 4) + hex_value(line_[i + 1]));
    append_hex(line_, static_cast<std::uint8_t>(~sum));
    line_ += "\r\n";
    emit(line_);
    line_.clear();
    count_ = 0;
}

void SrecWriter::write_header(std::string_view output_name) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < output_name.size(); ++i)
        if (output_name[i] == ':' || output_name[i] == '\\' || output_name[i] == '/') start = i + 1;
    std::string_view name = output_name.substr(start);
    std::uint8_t data[11];
    for (auto& b : data) b = 0x20;
    std::size_t i = 0;
    for (int n = 0; i < name.size() && name[i] != '.' && name[i] != ';'; ++i, ++n)
        if (n < 8) data[n] = static_cast<std::uint8_t>(name[i]);
    if (i < name.size() && name[i] == '.') {
        ++i;
        for (int n = 0; i < name.size() && name[i] != ';' && n < 3; ++i, ++n)
            data[8 + n] = static_cast<std::uint8_t>(name[i]);
    }
    line_ = "S0000000";
    for (auto b : data) append_hex(line_, b);
    width_ = 2;
    finish_line();
}

void SrecWriter::start_line(int width, std::uint32_t address) {
    width_ = width;
    line_ = "S";
    line_ += static_cast<char>('0' + width - 1);
    line_ += "00";
    for (int i = width - 1; i >= 0; --i) append_hex(line_, static_cast<std::uint8_t>(address >> (8 * i)));
    count_ = 0;
}

void SrecWriter::put_data_byte(DataRecord& d) {
    if (rep_.error) {
        d.pos = d.bytes.size() + 1;
        return;
    }
    // A new line at every record that carries an address, and after 16 bytes.
    if (count_ > 0 && (d.address_pending || count_ == 16)) finish_line();
    if (count_ == 0) {
        if (d.extended && d.page_shift < 32 && (d.address >> d.page_shift) == 0)
            d.address += d.page << d.page_shift;
        int width = address_width(d.address);
        // The 16 bytes of a line never carry the address past its field.
        if (width == 2 && d.address > 0xFFF0) width = 3;
        else if (width == 3 && d.address > 0xFFFFF0) width = 4;
        start_line(width, d.address);
        d.address_pending = false;
    }
    if (d.pos < d.bytes.size() && count_ < 16) {
        append_hex(line_, d.bytes[d.pos]);
        ++d.pos;
        ++d.address;
        ++count_;
        return;
    }
    // The call after the last byte of a repetition.
    if (d.pos == d.bytes.size()) ++d.pos;
    if (d.last_piece && count_ > 0 && (count_ == 16 || d.repetition == d.repeat_count))
        finish_line();
}

void SrecWriter::flush_open_line() {
    if (count_ > 0 && !rep_.error) finish_line();
}

void SrecWriter::write_end(std::uint32_t entry) {
    int width = address_width(entry);
    line_ = "S";
    line_ += static_cast<char>('0' + 11 - width);
    line_ += "00";
    for (int i = width - 1; i >= 0; --i) append_hex(line_, static_cast<std::uint8_t>(entry >> (8 * i)));
    width_ = width;
    finish_line();
}

} // namespace qzconv
