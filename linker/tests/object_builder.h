// Builds small object modules for the linkage editor's tests.
#pragma once

#include "objfmt/objfmt.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace objb {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, high byte first. Higher bits are dropped: 0x12345 with n = 2 gives
// 23 45. n may be at most 4, because a 32-bit value cannot be shifted by 32 or more.
inline void be(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
// The length goes into a single byte, so a string can have at most 255 characters before the count
// wraps.
inline void counted(Bytes& b, const std::string& s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// The kind is used as given, so the caller sets the top bit where the record closes a run.
inline Bytes rec(std::uint8_t kind, const Bytes& body) {
    Bytes out;
    objfmt::append_record(out, kind, body);
    return out;
}

// A header-like body as a run of records of at most 252 body bytes each.
inline void run(Bytes& out, std::uint8_t kind, const Bytes& body) {
    std::size_t at = 0;
    // The test comes last so that an empty body still gives one closing record. A body of 253
    // bytes gives 252 with the top bit clear and 1 with it set; exactly 252 bytes give a single
    // closing record.
    do {
        std::size_t n = std::min<std::size_t>(objfmt::kMaxBody, body.size() - at);
        bool last = at + n >= body.size();
        objfmt::append_record(out, static_cast<std::uint8_t>((kind & 0x7F) | (last ? 0x80 : 0)), body.data() + at, n);
        at += n;
    } while (at < body.size());
}

// A list of items (each with `fixed` bytes before its counted name): packed
// into records; an item too long for one record continues after its fixed part.
inline void list(Bytes& out, std::uint8_t kind, const std::vector<Bytes>& items, const std::vector<std::size_t>& fixed) {
    Bytes cur;
    std::uint8_t k = kind & 0x7F;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Bytes& it = items[i];
        // An item that fits in one record is never split: the record collected so far is written
        // first and the item starts a new one.
        if (cur.size() + it.size() > objfmt::kMaxBody) {
            if (!cur.empty()) objfmt::append_record(out, k, cur);
            cur.clear();
        }
        if (it.size() > objfmt::kMaxBody) {
            // For an import with a 251-character name this record is C0 alone, and the count and
            // name, 252 bytes, go on in the next. That remainder is not split again, so a longer
            // name would not fit.
            objfmt::append_record(out, k, it.data(), fixed[i]);
            cur.assign(it.begin() + static_cast<std::ptrdiff_t>(fixed[i]), it.end());
            continue;
        }
        cur.insert(cur.end(), it.begin(), it.end());
    }
    // The last record is held back until here because only it gets the top bit. It is written even
    // when no items were given, so bytes() skips the call for an empty list.
    objfmt::append_record(out, static_cast<std::uint8_t>(k | 0x80), cur);
}

struct Section {
    std::string name;
    std::uint32_t size = 0;
    // Becomes bit 40 hex in the first byte of the section record.
    bool rel = true;
    std::uint32_t start = 0;
    std::uint32_t align = 2;
    std::uint8_t attr0 = 0x00;   // kind and sharing
};

struct Export {
    std::uint16_t sec = 0;
    std::uint32_t off = 0;
    std::string name;
    // When set, sec is ignored and off is written as a four-byte value whatever the module's
    // address size.
    bool absolute = false;
};

struct Unit {
    std::string name;
    std::string tool = "A_Q5P";
    std::vector<Section> sections;
    std::vector<std::string> imports;
    std::vector<Export> exports;
};

// Describes one object module, which bytes() turns into a file image. A is the number of bytes in
// an address. data() and item() use it at once while the headers use it only in bytes(), so it has
// to be set before the first of these calls.
struct Module {
    int A = 2;
    std::string version = "0200";
    std::uint8_t cpu = 8;
    std::uint8_t width = 16;
    bool extended = false;
    std::uint8_t page_width = 0;
    std::uint8_t page_shift = 0;
    // The entry unit, section and offset are written only when this is set.
    bool entry = false;
    std::uint16_t entry_unit = 0;
    std::uint16_t entry_sec = 0;
    std::uint32_t entry_off = 0;
    std::string name = "T";
    std::vector<Unit> units;
    std::vector<Bytes> code;    // records of the data part, in order
    std::vector<Bytes> debug;   // records of the debug part, in order

    // Data part helpers (unit numbers relative to this module).
    void select(std::uint16_t unit, std::uint16_t sec) {
        Bytes b;
        be(b, unit, 2);
        be(b, sec, 2);
        code.push_back(rec(0x9A, b));
    }
    void data(std::uint32_t addr, const Bytes& d) {
        // The count after the address is one byte, but the record body is the tighter limit: with
        // A = 2 it leaves room for 248 data bytes.
        Bytes b = {0x80};
        be(b, addr, A);
        b.push_back(static_cast<std::uint8_t>(d.size()));
        b.insert(b.end(), d.begin(), d.end());
        code.push_back(rec(0x9C, b));
    }
    // A relocation item: head, field address, one bit range, expression
    // (the closing 0xFF is added).
    Bytes item(std::uint8_t head, std::uint32_t addr, std::uint8_t bit, std::uint8_t width, Bytes expr) const {
        // expr is a copy, so the caller's bytes stay as they are. The length written below
        // includes this FF: 03 01 10 becomes 04 03 01 10 FF.
        expr.push_back(0xFF);
        Bytes b = {head};
        be(b, addr, A);
        b.push_back(bit);
        b.push_back(width);
        b.push_back(static_cast<std::uint8_t>(expr.size()));
        b.insert(b.end(), expr.begin(), expr.end());
        return b;
    }
    void reloc(const Bytes& items) { code.push_back(rec(0xA0, items)); }

    // Writes the preamble, the module header, then for each unit its header, sections, imports and
    // exports, and after all units the data and debug records. Nothing is changed in the module,
    // so a test can call it again after altering a field.
    Bytes bytes() const {
        Bytes out;
        Bytes pres(30, 0);
        pres[1] = pres[3] = pres[5] = 0x80;
        objfmt::append_record(out, 0x80, pres);
        Bytes h = {0xC0};
        for (char c : std::string("261212120000")) h.push_back(static_cast<std::uint8_t>(c));
        be(h, static_cast<std::uint32_t>(units.size()), 2);
        h.push_back(0);
        for (char c : version) h.push_back(static_cast<std::uint8_t>(c));
        h.push_back(cpu);
        // The address size sits above the low three bits: A = 2 gives 10 hex, or 90 when extended
        // is set.
        h.push_back(static_cast<std::uint8_t>((extended ? 0x80 : 0) | (A << 3)));
        h.push_back(width);
        h.push_back(page_width);
        h.push_back(page_shift);
        h.push_back(entry ? 1 : 0);
        if (entry) {
            be(h, entry_unit, 2);
            be(h, entry_sec, 2);
            if (extended) h.push_back(0);
            be(h, entry_off, A);
        }
        h.push_back(0);
        h.push_back(0);
        counted(h, name);
        counted(h, "V10");
        // Unlike the unit and section records, the module header is not divided into a run, so the
        // module name has to leave it within one record.
        objfmt::append_record(out, 0x84, h);
        for (const Unit& u : units) {
            Bytes b = {0x40};
            be(b, static_cast<std::uint32_t>(u.sections.size()), 2);
            be(b, static_cast<std::uint32_t>(u.imports.size()), 2);
            be(b, static_cast<std::uint32_t>(u.exports.size()), 2);
            counted(b, u.name);
            counted(b, u.tool);
            for (char c : std::string("261212120000")) b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(0);
            run(out, 0x86, b);
            for (const Section& s : u.sections) {
                Bytes r = {static_cast<std::uint8_t>(s.rel ? 0x40 : 0)};
                if (extended) r.push_back(static_cast<std::uint8_t>((s.start >> 16) & 0xFF));
                be(r, s.start, A);
                be(r, s.size, A);
                be(r, s.align, A);
                r.push_back(s.attr0);
                r.push_back(0xFF);
                r.push_back(0xC0);
                counted(r, s.name);
                run(out, 0x88, r);
            }
            if (!u.imports.empty()) {
                std::vector<Bytes> items;
                std::vector<std::size_t> fixed;
                for (const auto& n : u.imports) {
                    Bytes r = {0xC0};
                    counted(r, n);
                    items.push_back(r);
                    fixed.push_back(1);
                }
                list(out, 0x8C, items, fixed);
            }
            if (!u.exports.empty()) {
                std::vector<Bytes> items;
                std::vector<std::size_t> fixed;
                for (const auto& e : u.exports) {
                    Bytes r;
                    if (e.absolute) {
                        be(r, 0, 2);
                        r.push_back(0x40);
                        r.push_back(4);
                        be(r, e.off, 4);
                    } else {
                        be(r, e.sec, 2);
                        r.push_back(0x20);
                        be(r, e.off, A);
                    }
                    // Taken before the name is added, so it counts just the bytes in front of the
                    // name, which is where list() may split the item.
                    fixed.push_back(r.size());
                    counted(r, e.name);
                    items.push_back(r);
                }
                list(out, 0x94, items, fixed);
            }
        }
        // Copied without any check against the units above, which is what lets a test insert
        // records that do not fit them.
        for (const Bytes& c : code) out.insert(out.end(), c.begin(), c.end());
        for (const Bytes& c : debug) out.insert(out.end(), c.begin(), c.end());
        out.push_back(0xFF);
        out.push_back(0x03);
        out.push_back(0xFD);
        return out;
    }
};

// A module with one unit U<name> and one section P of 4 bytes 01 02 03 04.
inline Module simple(const std::string& unit = "T") {
    // Tests use this as a starting point and change single fields. The section keeps the defaults
    // of Section: relocatable, start 0, alignment 2.
    Module m;
    m.name = unit;
    Unit u;
    u.name = unit;
    u.sections.push_back({"P", 4});
    m.units.push_back(u);
    m.select(0, 0);
    m.data(0, {1, 2, 3, 4});
    return m;
}

// Searches `hay` for the bytes `needle`.
inline bool contains(const Bytes& hay, const Bytes& needle) {
    // An empty needle counts as not found. The second test also keeps the loop from running when
    // the needle is longer than the data. A match may begin at any byte, even across two records.
    if (needle.empty() || hay.size() < needle.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        bool eq = true;
        for (std::size_t j = 0; j < needle.size() && eq; ++j) eq = hay[i + j] == needle[j];
        if (eq) return true;
    }
    return false;
}

} // namespace objb
