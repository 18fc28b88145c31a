// Reading the absolute load module: the record sequence, the module header,
// the unit and section tables, and the data part, which goes record by
// record to the S-record writer.
#include "converter/converter.h"

#include <cstring>

#include "host/bytes.h"
#include "objfmt/items.h"
#include "objfmt/objfmt.h"

namespace qzconv {

namespace {

using objfmt::KIND_DATA;
using objfmt::KIND_DEBUG_SECTIONS;
using objfmt::KIND_END;
using objfmt::KIND_MODULE_HEADER;
using objfmt::KIND_PRESENCE;
using objfmt::KIND_SECTION;
using objfmt::KIND_SECTION_SELECT;
using objfmt::KIND_UNIT_HEADER;

} // namespace

// Returns false in every case, so a check can end with "return fail()". The rest of the input is
// read over buf_ on the way, so rec_.body must not be used afterwards.
bool ModuleReader::fail() {
    if (input_whole()) rep_.report(kBadFormat, name_);
    return false;
}

// The result of close is ignored because 304 is already reported; input_failed_ keeps a later
// input_whole from reporting a second fault.
bool ModuleReader::read_fault() {
    rep_.report(kCannotRead, name_);
    in_.close();
    input_failed_ = true;
    return false;
}

// May be called repeatedly: after a fault it keeps returning false without a new message, and once
// the input is closed it returns true at once.
bool ModuleReader::input_whole() {
    if (input_failed_) return false;
    if (!in_.is_open()) return true;
    // The rest is read into the buffer, whose records are no longer needed.
    while (!input_end_) {
        long long n = in_.read(buf_.data(), buf_.size());
        if (n < 0) return read_fault();
        // A short read marks the end. An input of exactly 65536 bytes fills the buffer once and
        // needs one more read, of 0 bytes, to be seen as ended.
        input_end_ = static_cast<std::size_t>(n) < buf_.size();
    }
    have_ = pos_ = 0;
    if (in_.close() == host::InputStream::kOk) return true;
    rep_.report(kCannotClose, name_);
    input_failed_ = true;
    return false;
}

// Moves the unread rest to the start of the buffer and fills the buffer
// after it as far as the input goes.
bool ModuleReader::refill() {
    std::size_t rest = have_ - pos_;
    // The two ranges may overlap, hence memmove. The move also invalidates rec_.body, so a record
    // must be used up before the next one is asked for.
    std::memmove(buf_.data(), buf_.data() + pos_, rest);
    have_ = rest;
    pos_ = 0;
    std::size_t room = buf_.size() - rest;
    long long n = in_.read(buf_.data() + rest, room);
    if (n < 0) return read_fault();
    have_ += static_cast<std::size_t>(n);
    input_end_ = static_cast<std::size_t>(n) < room;
    return true;
}

bool ModuleReader::next_record() {
    // The check bytes are not looked at: the frame alone is read.
    objfmt::Record r;
    for (;;) {
        // A copy of pos_ is handed over and stored back only for a whole record, so a partial one
        // is tried again from its start after refill, which moves it to 0.
        std::size_t at = pos_;
        objfmt::ReadStatus status = objfmt::read_frame(buf_.data(), have_, at, r);
        if (status == objfmt::ReadStatus::ok) {
            pos_ = at;
            break;
        }
        // A record that the buffer does not hold whole: more input, when
        // there is more.
        if (status == objfmt::ReadStatus::bad_length || input_end_) return fail();
        if (!refill()) return false;
    }
    rec_.kind = objfmt::kind_of(r.kind);
    rec_.last = objfmt::is_last(r.kind);
    rec_.body = r.body;
    rec_.size = r.size;
    if (rec_.kind == KIND_PRESENCE && rec_.size == 0) return fail();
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
        // A module may have no data part, so these kinds also end the search with true; the caller
        // must look at rec_.kind to tell the cases apart.
        if (kind == KIND_SECTION_SELECT && (rec_.kind == KIND_DEBUG_SECTIONS || rec_.kind == KIND_END)) return true;
        // With KIND_SECTION as the stop, a section record beyond the count its unit declared is
        // refused instead of skipped.
        if (rec_.kind == stop_kind) return fail();
    }
}

// A big-endian field of 1 to 4 bytes inside the current record's body.
bool ModuleReader::field(std::size_t offset, int width, std::uint32_t& value) {
    // Widths come from the module header, so a page width of 0 or above 4 bytes is caught here, at
    // its first use.
    if (width < 1 || width > 4) return fail();
    if (offset + static_cast<std::size_t>(width) > rec_.size) return fail();
    value = host::get_be(rec_.body + offset, static_cast<std::size_t>(width));
    return true;
}

bool ModuleReader::read_header(Module& m) {
    if (!expect(KIND_PRESENCE) || !expect(KIND_MODULE_HEADER)) return false;
    std::uint32_t v = 0;
    if (!field(0, 1, v)) return false;
    if ((v & objfmt::kModuleTypeMask) != objfmt::kLoadModule) return fail();
    if (!field(13, 2, v)) return false;
    if (v == 0) return fail();
    m.unit_count = static_cast<std::uint16_t>(v);
    if (!field(21, 1, v)) return false;
    m.extended = (v & objfmt::kModeExtended) != 0;
    m.address_width = objfmt::mode_address_size(static_cast<std::uint8_t>(v));
    std::size_t at = 26;
    if (m.extended) {
        if (!field(23, 1, v)) return false;
        // Rounds up to whole bytes: 8 gives 1, 9 gives 2.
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
        // Shifting a 32-bit value by 32 or more is undefined, so the page is then left out. Page
        // 2, shift 16 and address 0x100 give 0x20100.
        m.entry = m.extended && m.page_shift < 32 ? (page << m.page_shift) + address : address;
    }
    m.units.assign(m.unit_count, Unit{});

    for (Unit& u : m.units) {
        if (!search(KIND_UNIT_HEADER, KIND_SECTION)) return false;
        if (!field(1, 2, v)) return false;
        u.sections = static_cast<std::uint16_t>(v);
        if (m.extended) u.pages.assign(u.sections, 0);
        // The count was taken from the first record; continuation records are only checked for
        // their kind, up to the one marked last.
        while (!rec_.last)
            if (!expect(KIND_UNIT_HEADER)) return false;
        for (std::uint16_t s = 0; s < u.sections; ++s) {
            if (!expect(KIND_SECTION)) return false;
            if (m.extended && !field(1, m.page_width, u.pages[s])) return false;
            while (!rec_.last)
                if (!expect(KIND_SECTION)) return false;
        }
    }
    return true;
}

bool ModuleReader::convert_data(const Module& m, SrecWriter& w) {
    if (!search(KIND_SECTION_SELECT, KIND_SECTION)) return false;
    if (rec_.kind != KIND_SECTION_SELECT) return true;   // no data part
    DataRecord d;
    d.extended = m.extended;
    d.page_shift = m.page_shift;
    // On each round rec_ already holds a section select, found by the search or by the break
    // below.
    for (;;) {
        // A section select.
        bool seen_data = false;
        if (m.extended) {
            std::uint32_t unit = 0, section = 0;
            if (!field(0, 2, unit) || !field(2, 2, section)) return false;
            // Both numbers count from 0 and index the tables built by read_header, so they must be
            // checked first.
            if (unit >= m.unit_count || section >= m.units[unit].sections) return fail();
            d.page = m.units[unit].pages[section];
        }
        bool first = true;
        for (;;) {
            if (!next_record()) return false;
            if (rec_.kind == KIND_SECTION_SELECT) break;
            if (rec_.kind == KIND_DEBUG_SECTIONS || rec_.kind == KIND_END) {
                // The flag starts afresh at each select, so it is the last select that must have
                // data before the end.
                if (!seen_data) return fail();
                w.flush_open_line();
                return rep_.error == 0 && !w.failed();
            }
            if (rec_.kind != KIND_DATA) return fail();
            // The data record: flags, address, repeat count, count, bytes.
            std::uint32_t flags = 0;
            if (!field(0, 1, flags)) return false;
            bool has_address = (flags & objfmt::kDataAddress) != 0;
            bool has_repeat = (flags & objfmt::kDataRepeat) != 0;
            if (first && !has_address) return fail();
            std::size_t at = 1;
            if (has_address) {
                // Without an address field d.address keeps its value, and the record continues
                // where the previous one stopped.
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
            // The count must fill the record exactly: with a 4-byte address, no repeat and 16 data
            // bytes, at is 6 and the size must be 22.
            if (n > 251 || at + n != rec_.size) return fail();
            d.bytes = rec_.body + at;
            d.size = n;
            d.address_pending = has_address;
            d.last_piece = rec_.last;
            first = false;
            seen_data = true;
            // A repeat count of 0 writes nothing. For 0xFFFFFFFF the counter wraps to 0 after the
            // last round, and the test against 0 ends the loop.
            for (d.repetition = 1; d.repetition <= d.repeat_count && d.repetition != 0; ++d.repetition) {
                // The loop has no step of its own: put_data_byte must move d.pos, finally past
                // d.size. An empty record still gets one call.
                for (d.pos = 0; d.pos <= d.size;) w.put_data_byte(d);
                // Checked once per repetition, so a huge repeat count can be interrupted; the
                // false returned below makes convert drop the output.
                if (rep_.error == 0 && host::interrupt_signal() != 0) rep_.error = kInterrupted;
                if (rep_.error || w.failed()) return false;
            }
        }
    }
}

} // namespace qzconv
