// The data records of the instruction stream (.SECTION, LABEL, .DATA,
// .DATAB, .RES and the string text records), byte by byte, big-endian.
#include "pcode/pcode.h"
#include "codegen/core/static_data.h"

#include "host/bytes.h"

namespace {

// Columns of one line of assembly text that a string record may fill.
constexpr int text_columns = 80;

// The form decides both how far data_rec_string steps (one byte, or two and three for cf_double
// and cf_triple) and how many columns the character costs.
enum char_form : int { cf_printable, cf_other, cf_double, cf_triple };

// The form of the character that starts at bytes[i] under the
// multi-byte rules of `env`.
char_form form_at(const std::uint8_t* bytes, std::size_t i, std::size_t n, int env) {
    std::uint8_t b = bytes[i];
    std::size_t left = n - i;
    // A lead byte counts as double only when its second byte is inside the range; the same byte at
    // the very end falls through to cf_other.
    if (env == 2 && left >= 2 && ((b >= 0x80 && b <= 0xA0) || (b >= 0xE0 && b <= 0xFE))) return cf_double;
    if (env == 1) {
        // With only two bytes left, 0x8F is no triple, and the next test leaves it out too, so it
        // ends as cf_other.
        if (b == 0x8F && left >= 3) return cf_triple;
        if (left >= 2 && ((b >= 0x80 && b <= 0x8E) || b >= 0x90)) return cf_double;
    }
    return b >= 0x20 && b <= 0x7F ? cf_printable : cf_other;
}

// The length goes into a single byte. That is enough because each byte costs at least one column,
// which keeps a record near 80 bytes.
void close_record(std::vector<std::uint8_t>& out, std::uint8_t opcode, const std::uint8_t* from, std::size_t n) {
    out.push_back(opcode);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), from, from + n);
}

} // namespace

void data_rec_section(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint16_t section) {
    out.push_back(op_section);
    out.push_back(kind);
    host::put_be16(out, section);
}

void data_rec_label(std::vector<std::uint8_t>& out, std::uint16_t label) {
    out.push_back(op_label);
    out.push_back(lk_inner);
    host::put_be16(out, label);
}

// The count is of items, not bytes: each item adds six bytes, a 32-bit value and a 16-bit symbol.
// An empty list still writes the six-byte head with count 0.
void data_rec_data(std::vector<std::uint8_t>& out, std::uint8_t size,
                   const std::vector<std::pair<std::uint32_t, std::uint16_t>>& items) {
    out.push_back(op_data);
    out.push_back(size);
    host::put_be32(out, static_cast<std::uint32_t>(items.size()));
    for (const auto& [value, symbol] : items) {
        host::put_be32(out, value);
        host::put_be16(out, symbol);
    }
}

void data_rec_datab(std::vector<std::uint8_t>& out, std::uint8_t size, std::uint32_t count, std::uint32_t value) {
    out.push_back(op_datab);
    out.push_back(size);
    host::put_be32(out, count);
    host::put_be32(out, value);
}

void data_rec_res(std::vector<std::uint8_t>& out, std::uint8_t size, std::uint32_t count) {
    out.push_back(op_res);
    out.push_back(size);
    host::put_be32(out, count);
}

void data_rec_string(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n, int env) {
    // A terminating zero is not written: the last record says it.
    bool terminated = n > 0 && bytes[n - 1] == 0;
    std::size_t end = terminated ? n - 1 : n;
    std::size_t start = 0, i = 0;
    int columns = 0;
    bool after_other = false;
    while (i < end) {
        // Passing end instead of n keeps the dropped terminator from being taken as the second
        // byte of a character.
        char_form f = form_at(bytes, i, end, env);
        int cost = 0, limit = 0;
        std::size_t width = 1;
        switch (f) {
        case cf_printable:
            // A printable character after one of another form costs an extra column, but not when
            // it opens a record.
            cost = after_other ? 2 : 1;
            limit = text_columns - 1;
            break;
        case cf_other:
            cost = 6;
            limit = text_columns - 6;
            break;
        case cf_double:
            cost = 12;
            limit = text_columns - 12;
            width = 2;
            break;
        case cf_triple:
            cost = 18;
            limit = text_columns - 18;
            width = 3;
            break;
        }
        // The test precedes the addition, so a character is never split between records: 100
        // letters give records of 80 and 20 bytes.
        if (i > start && columns > limit) {
            close_record(out, op_sdata, bytes + start, i - start);
            start = i;
            columns = 0;
            after_other = false;
            if (f == cf_printable) cost = 1;
        }
        columns += cost;
        after_other = f != cf_printable;
        i += width;
    }
    // A lone zero byte still gives an op_sdataz record of length 0, while n = 0 writes nothing.
    if (i > start || terminated) close_record(out, terminated ? op_sdataz : op_sdata, bytes + start, i - start);
}
