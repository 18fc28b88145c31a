// The S-record writer: the header record from the output name, data lines of
// at most 16 bytes, and the end record with the entry address. Every line
// ends with CR LF.
#include "converter/converter.h"

#include <cstring>

#include "host/bytes.h"

namespace qzconv {

namespace {

// The two hex digits of every byte value, upper case.
struct HexPairs {
    char pair[256][2];
};

constexpr HexPairs make_hex_pairs() {
    constexpr char digits[] = "0123456789ABCDEF";
    HexPairs t{};
    for (int b = 0; b < 256; ++b) {
        t.pair[b][0] = digits[b >> 4];
        t.pair[b][1] = digits[b & 0x0F];
    }
    return t;
}

constexpr HexPairs kHexPairs = make_hex_pairs();

// Writes the two digits of a byte at p (one two-byte move).
inline void put_hex(char* p, std::uint8_t b) { std::memcpy(p, kHexPairs.pair[b], 2); }

// Sixteen bytes as one value of sixteen lanes, for the digits of a whole
// data line at once.
typedef std::uint8_t Lanes16 __attribute__((vector_size(16)));

// Each lane's value 0-15 as its digit: '0' + v, and 7 more from 10 on ('A').
inline Lanes16 digits_of(Lanes16 v) {
    return v + '0' + (reinterpret_cast<Lanes16>(v > 9) & 7);
}

// Writes the 32 digits of the 16 bytes at src to p: the bytes' high and
// low halves interleaved, high first, then all turned into digits.
inline void put_hex16(char* p, const std::uint8_t* src) {
    Lanes16 v;
    std::memcpy(&v, src, 16);
    Lanes16 high = v >> 4;
    Lanes16 low = v & 0x0F;
    Lanes16 first = __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    Lanes16 second = __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    first = digits_of(first);
    second = digits_of(second);
    std::memcpy(p, &first, 16);
    std::memcpy(p + 16, &second, 16);
}

// Writes the address digits of a line, most significant byte first, at p;
// returns the place after them.
inline char* put_address(char* p, int width, std::uint32_t address) {
    switch (width) {
    case 4: put_hex(p, static_cast<std::uint8_t>(address >> 24)); p += 2; [[fallthrough]];
    case 3: put_hex(p, static_cast<std::uint8_t>(address >> 16)); p += 2; [[fallthrough]];
    default:
        put_hex(p, static_cast<std::uint8_t>(address >> 8));
        put_hex(p + 2, static_cast<std::uint8_t>(address));
    }
    return p + 4;
}

// The sum of an address's bytes (those above the line's width are 0).
inline unsigned address_sum(std::uint32_t address) {
    return (address & 0xFF) + ((address >> 8) & 0xFF) + ((address >> 16) & 0xFF) + (address >> 24);
}

} // namespace

int address_width(std::uint32_t value) {
    if (value & 0xFF000000u) return 4;
    if (value & 0x00FF0000u) return 3;
    return 2;
}

// Hands the first `n` characters of the buffer to the output. After a
// failure nothing more is written.
inline void SrecWriter::hand_over(std::size_t n) {
    if (!rep_.error && !failed_ && !out_.write(buf_.data(), n)) failed_ = true;
}

// Room for a line: the first kBufferSize characters, once there are as
// many, go to the output and the rest move to the start.
inline void SrecWriter::make_room() {
    if (used_ < kBufferSize) return;
    hand_over(kBufferSize);
    used_ -= kBufferSize;
    std::memmove(buf_.data(), buf_.data() + kBufferSize, used_);
}

// Opens a line of the given type: "S", type, count placeholder, address.
inline void SrecWriter::start_line(char type, int width, std::uint32_t address) {
    make_room();
    line_ = buf_.data() + used_;
    width_ = width;
    line_[0] = 'S';
    line_[1] = type;
    line_[2] = '0';
    line_[3] = '0';
    put_address(line_ + 4, width, address);
    sum_ = address_sum(address);
    len_ = 4 + 2 * static_cast<std::size_t>(width);
    count_ = 0;
}

// A whole data line of 16 bytes, written at once after the finished lines;
// no line is left open.
inline void SrecWriter::put_whole_line(char type, int width, std::uint32_t address, const std::uint8_t* src) {
    make_room();
    char* p = buf_.data() + used_;
    std::uint8_t count = static_cast<std::uint8_t>(width + 16 + 1);
    p[0] = 'S';
    p[1] = type;
    put_hex(p + 2, count);
    char* data = put_address(p + 4, width, address);
    put_hex16(data, src);
    put_hex(data + 32, static_cast<std::uint8_t>(~(address_sum(address) + host::byte_sum(src, 16) + count)));
    data[34] = '\r';
    data[35] = '\n';
    used_ = static_cast<std::size_t>(data + 36 - buf_.data());
}

// Appends one byte's digits and adds it to the check sum.
inline void SrecWriter::put_byte(std::uint8_t b) {
    put_hex(line_ + len_, b);
    len_ += 2;
    sum_ += b;
}

// Fills in the count and the check byte; the line joins the finished ones.
inline void SrecWriter::finish_line() {
    std::size_t data_bytes = (len_ - 4) / 2 - static_cast<std::size_t>(width_);
    std::uint8_t count = static_cast<std::uint8_t>(width_ + data_bytes + 1);
    put_hex(line_ + 2, count);
    put_hex(line_ + len_, static_cast<std::uint8_t>(~(sum_ + count)));
    line_[len_ + 2] = '\r';
    line_[len_ + 3] = '\n';
    used_ += len_ + 4;
    len_ = 0;
    count_ = 0;
}

// Hands every finished line to the output.
void SrecWriter::flush() {
    if (used_ > 0) hand_over(used_);
    used_ = 0;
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
    start_line('0', 2, 0);
    for (auto b : data) put_byte(b);
    finish_line();
}

void SrecWriter::put_data_byte(DataRecord& d) {
    // Line after line while the record has bytes left.
    for (;;) {
        if (rep_.error || failed_) {
            d.pos = d.size + 1;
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
            char type = static_cast<char>('0' + width - 1);
            d.address_pending = false;
            // A whole line's 16 bytes: the line is made and finished at
            // once (a full line takes no more bytes; it would be finished
            // before anything else is written).
            if (d.size - d.pos >= 16) {
                put_whole_line(type, width, d.address, d.bytes + d.pos);
                d.pos += 16;
                d.address += 16;
                if (d.pos == d.size) return;
                continue;
            }
            start_line(type, width, d.address);
        }
        if (d.pos >= d.size || count_ >= 16) break;
        // As many bytes as the line still takes: nothing between them could
        // end the line, so they go in at once.
        std::size_t n = d.size - d.pos;
        std::size_t room = static_cast<std::size_t>(16 - count_);
        if (n > room) n = room;
        const std::uint8_t* src = d.bytes + d.pos;
        char* dst = line_ + len_;
        for (std::size_t i = 0; i < n; ++i) put_hex(dst + 2 * i, src[i]);
        sum_ += host::byte_sum(src, n);
        len_ += 2 * n;
        d.pos += n;
        d.address += static_cast<std::uint32_t>(n);
        count_ += static_cast<int>(n);
        if (d.pos == d.size) return;
    }
    // The call after the last byte of a repetition.
    if (d.pos == d.size) ++d.pos;
    if (d.last_piece && count_ > 0 && (count_ == 16 || d.repetition == d.repeat_count))
        finish_line();
}

void SrecWriter::flush_open_line() {
    if (count_ > 0 && !rep_.error) finish_line();
}

void SrecWriter::write_end(std::uint32_t entry) {
    int width = address_width(entry);
    start_line(static_cast<char>('0' + 11 - width), width, entry);
    finish_line();
    flush();
}

} // namespace qzconv
