// Reading the absolute load module: the record sequence, the module header,
// the unit and section tables, and the data part, which goes byte by byte to
// the S-record writer.
#include "converter/converter.h"

#include "objfmt/objfmt.h"

namespace qzconv {

namespace {

constexpr std::uint8_t kPresence = 0x00;
constexpr std::uint8_t kModuleHeader = 0x04;
constexpr std::uint8_t kUnitHeader = 0x06;
constexpr std::uint8_t kSection = 0x08;
constexpr std::uint8_t kSectionSelect = 0x1A;
constexpr std::uint8_t kData = 0x1C;
constexpr std::uint8_t kDebugSections = 0x30;
constexpr std::uint8_t kEnd = 0x7F;
constexpr int kNoStop = 255;

} // namespace

bool ModuleReader::fail() {
    rep_.report(kBadFormat, name_);
    return false;
}

bool ModuleReader::next_record() {
    objfmt::Record r;
    if (objfmt::read_record(data_, pos_, r) != objfmt::ReadStatus::ok) return fail();
    rec_.kind = r.kind & 0x7F;
    rec_.last = (r.kind & objfmt::kLastFlag) != 0;
    rec_.body.assign(r.body, r.body + r.size);
    if (rec_.kind == kPresence && rec_.body.empty()) return fail();
    return true;
}

bool ModuleReader::expect(std::uint8_t kind) {
    if (!next_record()) return false;
    return rec_.kind == kind || fail();
}

bool ModuleReader::search(std::uint8_t kind, int stop_kind) {
    for (;;) {
        if (!next_record()) return false;
        if (rec_.kind == kind) return true;
        if (kind == kSectionSelect && (rec_.kind == kDebugSections || rec_.kind == kEnd)) return true;
        if (rec_.kind == stop_kind) return fail();
    }
}

// A big-endian field of 1 to 4 bytes inside the current record's body.
bool ModuleReader::field(std::size_t offset, int width, std::uint32_t& value) {
    if (width < 1 || width > 4) return fail();
    if (offset + static_cast<std::size_t>(width) > rec_.body.size()) return fail();
    value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | rec_.body[offset + i];
    return true;
}

bool ModuleReader::read_header(Module& m) {
    if (!expect(kPresence) || !expect(kModuleHeader)) return false;
    std::uint32_t v = 0;
    if (!field(0, 1, v)) return false;
    if ((v & 0xF0) != 0xA0) return fail();
    if (!field(13, 2, v)) return false;
    if (v == 0) return fail();
    m.unit_count = static_cast<std::uint16_t>(v);
    if (!field(21, 1, v)) return false;
    m.extended = (v & 0x80) != 0;
    m.address_width = static_cast<int>((v >> 3) & 0x0F);
    std::size_t at = 26;
    if (m.extended) {
        if (!field(23, 1, v)) return false;
        m.page_width = static_cast<int>((v + 7) / 8);
        if (!field(24, 1, v)) return false;
        m.page_shift = v;
    }
    if (!field(25, 1, v)) return false;
    m.entry = 0;
    if (v == 1) {
        std::uint32_t page = 0, address = 0;
        if (m.extended) {
            if (!field(at, m.page_width, page)) return false;
            at += static_cast<std::size_t>(m.page_width);
        }
        if (!field(at, m.address_width, address)) return false;
        m.entry = m.extended && m.page_shift < 32 ? (page << m.page_shift) + address : address;
    }
    m.units.assign(m.unit_count, Unit{});

    for (Unit& u : m.units) {
        if (!search(kUnitHeader, kSection)) return false;
        if (!field(1, 2, v)) return false;
        u.sections = static_cast<std::uint16_t>(v);
        if (m.extended) u.pages.assign(u.sections, 0);
        while (!rec_.last)
            if (!expect(kUnitHeader)) return false;
        for (std::uint16_t s = 0; s < u.sections; ++s) {
            if (!expect(kSection)) return false;
            if (m.extended && !field(1, m.page_width, u.pages[s])) return false;
            while (!rec_.last)
                if (!expect(kSection)) return false;
        }
    }
    return true;
}

bool ModuleReader::convert_data(const Module& m, SrecWriter& w) {
    if (!search(kSectionSelect, kSection)) return false;
    if (rec_.kind != kSectionSelect) return true;   // no data part
    DataRecord d;
    d.extended = m.extended;
    d.page_shift = m.page_shift;
    for (;;) {
        // A section select.
        bool seen_data = false;
        if (m.extended) {
            std::uint32_t unit = 0, section = 0;
            if (!field(0, 2, unit) || !field(2, 2, section)) return false;
            if (unit >= m.unit_count || section >= m.units[unit].sections) return fail();
            d.page = m.units[unit].pages[section];
        }
        bool first = true;
        for (;;) {
            if (!next_record()) return false;
            if (rec_.kind == kSectionSelect) break;
            if (rec_.kind == kDebugSections || rec_.kind == kEnd) {
                if (!seen_data) return fail();
                w.flush_open_line();
                return rep_.error == 0;
            }
            if (rec_.kind != kData) return fail();
            // The data record: flags, address, repeat count, count, bytes.
            std::uint32_t flags = 0;
            if (!field(0, 1, flags)) return false;
            bool has_address = (flags & 0x80) != 0;
            bool has_repeat = (flags & 0x40) != 0;
            if (first && !has_address) return fail();
            std::size_t at = 1;
            if (has_address) {
                if (!field(at, m.address_width, d.address)) return false;
                at += static_cast<std::size_t>(m.address_width);
            }
            d.repeat_count = 1;
            if (has_repeat) {
                if (!field(at, m.address_width, d.repeat_count)) return false;
                at += static_cast<std::size_t>(m.address_width);
            }
            std::uint32_t n = 0;
            if (!field(at, 1, n)) return false;
            ++at;
            if (n > 251 || at + n != rec_.body.size()) return fail();
            d.bytes.assign(rec_.body.begin() + static_cast<std::ptrdiff_t>(at), rec_.body.end());
            d.address_pending = has_address;
            d.last_piece = rec_.last;
            first = false;
            seen_data = true;
            for (d.repetition = 1; d.repetition <= d.repeat_count && d.repetition != 0; ++d.repetition) {
                for (d.pos = 0; d.pos <= d.bytes.size();) w.put_data_byte(d);
                if (rep_.error == 0 && host::interrupt_signal() != 0) rep_.error = kInterrupted;
                if (rep_.error) return false;
            }
        }
    }
}

} // namespace qzconv
