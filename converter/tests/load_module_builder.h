// Builds absolute load modules for the converter's tests, record by record,
// in the layout the linkage editor writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/bytes.h"
#include "objfmt/objfmt.h"

namespace qzconv_test {

using Bytes = std::vector<std::uint8_t>;

// Holds the layout choices from which a test's load module is built as one growing byte string:
// module_start first, then a section_select ahead of the data records, and end_record last.
// module_start states the field widths in the header and data_record sizes its own fields by them,
// so both must get the same spec. The page values are written only when extended is set.
struct ModuleSpec {
    std::uint8_t type = 0xA0;
    int address_size = 2;          // bytes
    bool extended = false;
    int page_width_bits = 0;
    int page_shift = 0;
    bool has_entry = false;
    std::uint32_t entry_page = 0;
    std::uint32_t entry = 0;
    std::vector<std::uint32_t> section_pages = {0};   // one section per entry
};

// Most significant byte first; bytes above the width are dropped, so 0x12345 in 2 bytes gives 23
// 45. The width may be 0, which writes nothing, and at most 4, since a larger one would shift a
// 32-bit value too far.
inline void put_field(Bytes& b, std::uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The count is one byte, so the string may have at most 255 characters: "V10" gives 03 56 31 30.
inline void put_counted(Bytes& b, const std::string& s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Presence record, module header, one unit header and its section records.
inline Bytes module_start(const ModuleSpec& m) {
    Bytes out;
    Bytes presence(30, 0);
    // Body byte 0 stays 0, so position 9 lands at index 10. The 30 body bytes make a record of 33,
    // an offset the tests count on when they patch the header.
    for (int pos : {0, 2, 4, 8, 9}) presence[1 + pos] = 0x80;
    objfmt::append_record(out, 0x80, presence);

    const std::string stamp = "250101120000";
    Bytes h;
    h.push_back(m.type);
    h.insert(h.end(), stamp.begin(), stamp.end());
    // The unit count. Its low byte is body index 14 (1 type byte, 12 stamp bytes, 1 high byte),
    // which a test sets to 0 by offset; a field added before it would break that test.
    host::put_be16(h, 1);
    h.push_back(0);
    for (char c : std::string("0200")) h.push_back(static_cast<std::uint8_t>(c));
    h.push_back(0x08);
    // A plain 2-byte layout gives 0x10, an extended 4-byte one 0xA0.
    h.push_back(static_cast<std::uint8_t>((m.extended ? 0x80 : 0) | (m.address_size << 3)));
    h.push_back(16);
    h.push_back(static_cast<std::uint8_t>(m.page_width_bits));
    h.push_back(static_cast<std::uint8_t>(m.page_shift));
    h.push_back(m.has_entry ? 1 : 0);
    if (m.has_entry) {
        // The page width is in bits and is rounded up to whole bytes: 8 bits take 1 byte, 9 take
        // 2.
        if (m.extended) put_field(h, m.entry_page, (m.page_width_bits + 7) / 8);
        put_field(h, m.entry, m.address_size);
    }
    h.push_back(0);
    h.push_back(0);
    put_counted(h, "T");
    put_counted(h, "V10");
    objfmt::append_record(out, 0x84, h);

    Bytes u;
    u.push_back(0);
    // Taken from the list that drives the section loop below, so the declared count matches the
    // section records.
    host::put_be16(u, static_cast<std::uint32_t>(m.section_pages.size()));
    host::put_be16(u, 0);
    host::put_be16(u, 0);
    put_counted(u, "T");
    put_counted(u, "A_Q5P");
    u.insert(u.end(), stamp.begin(), stamp.end());
    put_counted(u, "L_GX00");
    u.insert(u.end(), stamp.begin(), stamp.end());
    objfmt::append_record(out, 0x86, u);

    for (std::uint32_t page : m.section_pages) {
        Bytes s;
        s.push_back(0);
        if (m.extended) put_field(s, page, (m.page_width_bits + 7) / 8);
        // These three fields are the same for each section, whatever data a test adds later.
        put_field(s, 0, m.address_size);
        put_field(s, 4, m.address_size);
        put_field(s, 2, m.address_size);
        s.push_back(0x00);
        s.push_back(0xFF);
        s.push_back(0xC0);
        put_counted(s, "P");
        objfmt::append_record(out, 0x88, s);
    }
    return out;
}

inline void section_select(Bytes& out, std::uint16_t unit, std::uint16_t section) {
    Bytes b;
    host::put_be16(b, unit);
    host::put_be16(b, section);
    objfmt::append_record(out, 0x9A, b);
}

// A data record; `repeat` 0 means none; `address` < 0 means none.
inline void data_record(Bytes& out, const ModuleSpec& m, long long address, const Bytes& data,
                        std::uint32_t repeat = 0, bool last = true) {
    Bytes b;
    // Address 0x2000 with repeat 3 gives flags C0, then both fields, the byte count and the data
    // once. A test finds the count by its offset, so the order matters.
    b.push_back(static_cast<std::uint8_t>((address >= 0 ? 0x80 : 0) | (repeat ? 0x40 : 0)));
    if (address >= 0) put_field(b, static_cast<std::uint32_t>(address), m.address_size);
    if (repeat) put_field(b, repeat, m.address_size);
    b.push_back(static_cast<std::uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // The high bit of the kind marks an item's last piece; after 0x1C the writer may carry an open
    // line on into the next record.
    objfmt::append_record(out, last ? 0x9C : 0x1C, b);
}

inline void end_record(Bytes& out) {
    // Kind, length 3 and check byte: FF + 03 + FD is 1FF, whose low byte is FF.
    out.push_back(0xFF);
    out.push_back(0x03);
    out.push_back(0xFD);
}

// The load module the linkage editor writes for module T: section P at 0
// holding 01 02 03 04, no entry.
inline Bytes module_t() {
    // Tests compare the result with the literal line S107000001020304EE, so address and data must
    // change together with it.
    ModuleSpec m;
    Bytes out = module_start(m);
    section_select(out, 0, 0);
    data_record(out, m, 0, {1, 2, 3, 4});
    end_record(out);
    return out;
}

inline Bytes counting_bytes(std::size_t n, std::uint8_t first = 0) {
    Bytes b;
    // Values wrap at 256: with first 100, byte 199 is 299 - 256 = 43.
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(first + i));
    return b;
}

} // namespace qzconv_test
