// Builders of object modules and library files for the linker's tests.
#pragma once

#include "objfmt/objfmt.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lkfix {

using Bytes = std::vector<std::uint8_t>;

// The module "T" (A = 2, data 01 02 03 04 in section P) as written by hand.
inline Bytes module_t() {
    // The second byte of a record is its whole length, with kind, length and check byte included:
    // 21 here is 33 bytes, and the closing FF 03 FD has no body.
    return qztest::from_hex(
        "80210080008000800000008080800000000000000000000000000000000000005E8425C032353031303131"
        "323030303000010030323030081010000000000001540356313050861F40000100000000015405415F5135"
        "5032353031303131323030303000FD880F4000000004000200FFC00150129A07000000005E9C0B80000004"
        "01020304CAFF03FD");
}

// The length takes one byte, so a string may have at most 255 characters.
inline void put_counted(Bytes& b, const std::string& s) {
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// Writes the high byte first, so 0x1234 becomes 12 34. Bits above the low 16 are dropped.
inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// Appends a body as one record, or as a run when it exceeds 252 bytes.
inline void put_run(Bytes& out, std::uint8_t kind, const Bytes& body) {
    // The body is cut at 252 bytes because kind, length and check byte bring the record to 255,
    // the most a one-byte length can hold. A body of 300 bytes with kind 0x86 gives 252 bytes as
    // 0x06 and 48 as 0x86. The loop tests at its end, so an empty body still writes one record,
    // marked as the last.
    std::size_t pos = 0;
    do {
        std::size_t n = std::min<std::size_t>(252, body.size() - pos);
        bool last = pos + n >= body.size();
        objfmt::append_record(out, last ? (kind | 0x80) : (kind & 0x7F), body.data() + pos, n);
        pos += n;
    } while (pos < body.size());
}

// A symbol the unit defines: its value within the section with this index in the unit.
struct Export {
    std::string name;
    std::uint16_t section = 0;
    std::uint16_t value = 0;
};

struct Unit {
    std::string name = "T";
    std::vector<std::string> sections = {"P"};
    std::vector<std::string> imports = {};
    std::vector<Export> exports = {};
    bool split_header = false;   // the unit header as two records
    bool extension = false;      // a kind-7 record after the unit header
    // An index into imports; a negative number means no relocation.
    int relocate_import = -1;    // a relocation of the first data bytes by this import
};

struct Module {
    std::string version = "0200";
    std::uint8_t cpu = 0x08;
    // Any other number is written as it is, so a test can make the header disagree with the units
    // that follow.
    std::uint16_t unit_count = 0xFFFF;   // as the units say unless set
    std::vector<Unit> units = {Unit{}};
    std::string name = "T";
};

// An object module with A = 2; each section holds two bytes 01 02.
inline Bytes module(const Module& m) {
    Bytes out = qztest::from_hex("80 21 00 80 00 80 00 80 00 00 00 80 80 80");
    // Zeros fill the body up to 30 bytes. With kind and length that makes 32, and the check byte,
    // taken over all of them, completes the 33 announced by 0x21.
    out.resize(2 + 30, 0);
    out.push_back(objfmt::check_byte(out.data(), out.size()));
    Bytes h;
    h.push_back(0xC0);
    std::string stamp = "250101120000";
    h.insert(h.end(), stamp.begin(), stamp.end());
    put16(h, m.unit_count == 0xFFFF ? m.units.size() : m.unit_count);
    h.push_back(0);
    h.insert(h.end(), m.version.begin(), m.version.end());
    h.push_back(m.cpu);
    h.push_back(0x10);
    h.push_back(16);
    h.push_back(0);
    h.push_back(0);
    h.push_back(0);
    h.push_back(0);
    h.push_back(0);
    put_counted(h, m.name);
    put_counted(h, "V10");
    put_run(out, 0x84, h);
    for (const Unit& u : m.units) {
        Bytes b;
        b.push_back(0x40);
        put16(b, u.sections.size());
        put16(b, u.imports.size());
        put16(b, u.exports.size());
        put_counted(b, u.name);
        put_counted(b, "A_Q5P");
        b.insert(b.end(), stamp.begin(), stamp.end());
        b.push_back(0);
        if (u.split_header) {
            // The cut ignores field limits, so a reader has to join both bodies before it takes
            // the fields apart. Kind 0x06 says that more follows, and 0x86 ends the run.
            std::size_t half = b.size() / 2;
            objfmt::append_record(out, 0x06, b.data(), half);
            objfmt::append_record(out, 0x86, b.data() + half, b.size() - half);
        } else {
            put_run(out, 0x86, b);
        }
        if (u.extension) objfmt::append_record(out, 0x87, qztest::from_hex("01 02"));
        for (const std::string& s : u.sections) {
            // The size 0002 in this description has to agree with the two data bytes written for
            // the section further down.
            Bytes r = qztest::from_hex("40 0000 0002 0001 00 FF C0");
            put_counted(r, s);
            put_run(out, 0x88, r);
        }
        // A unit without imports gets no import record at all; the exports below are handled the
        // same way.
        if (!u.imports.empty()) {
            Bytes r;
            for (const std::string& s : u.imports) {
                r.push_back(0xC0);
                put_counted(r, s);
            }
            put_run(out, 0x8C, r);
        }
        if (!u.exports.empty()) {
            Bytes r;
            for (const Export& e : u.exports) {
                put16(r, e.section);
                r.push_back(0x20);
                put16(r, e.value);
                put_counted(r, e.name);
            }
            put_run(out, 0x94, r);
        }
    }
    // Data comes after the headers of all units, so a section is chosen by its unit index and its
    // index in that unit, both from 0.
    for (std::size_t u = 0; u < m.units.size(); ++u) {
        for (std::size_t s = 0; s < m.units[u].sections.size(); ++s) {
            Bytes sel;
            put16(sel, u);
            put16(sel, s);
            objfmt::append_record(out, 0x9A, sel);
            // Two zero bytes at address 0, with the count 02 equal to the number of bytes that
            // follow it.
            objfmt::append_record(out, 0x9C, qztest::from_hex("80 0000 02 00 00"));
            // Only the unit's first section is relocated. The 16-bit field covers both of its data
            // bytes.
            if (s == 0 && m.units[u].relocate_import >= 0) {
                // A 16-bit field at offset 0 that takes the import's value.
                Bytes item = qztest::from_hex("04 0000 00 10 04 02");
                // The index is written unchecked, so a test can also name an import that the unit
                // does not have.
                put16(item, static_cast<std::uint32_t>(m.units[u].relocate_import));
                item.push_back(0xFF);
                objfmt::append_record(out, 0xA0, item);
            }
        }
    }
    objfmt::append_record(out, 0xFF, nullptr, 0);
    return out;
}

// A library member: its directory name, the finished module bytes and the names under which the
// symbol index lists it.
struct Member {
    std::string name;
    Bytes module;
    std::vector<std::string> symbols;
};

// A library: header at block 0, the directory from block 1, the members in
// the order given (each at a block of its own), then the symbol index.
inline Bytes library(std::vector<Member> members, std::uint8_t flags = 0) {
    // Rounds up to whole 256-byte blocks: 300 bytes become 512, while 256 stay as they are.
    auto pad = [](Bytes& b) { b.resize((b.size() + 255) / 256 * 256, 0); };
    Bytes out(256, 0);
    std::vector<std::uint16_t> blocks;
    // Directory first to find its size: one record per member is enough here.
    Bytes dir_area;
    // Sorts indexes and leaves members alone, because the directory is ordered by name while the
    // modules keep the order given.
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return members[a].name < members[b].name; });
    // The block numbers below assume a directory of one block, so its single record must fit in
    // 256 bytes. An entry takes 17 bytes plus the name.
    std::size_t dir_blocks = 1;
    std::uint16_t next = static_cast<std::uint16_t>(1 + dir_blocks);
    Bytes body_members;
    blocks.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        blocks[i] = next;
        Bytes m = members[i].module;
        pad(m);
        // Counts in blocks: a module of 300 bytes at block 2 fills blocks 2 and 3, so the next one
        // starts at block 4.
        next = static_cast<std::uint16_t>(next + m.size() / 256);
        body_members.insert(body_members.end(), m.begin(), m.end());
    }
    std::uint16_t index_block = next;
    Bytes dir;
    for (std::size_t k : order) {
        std::string stamp = "250101120000";
        dir.insert(dir.end(), stamp.begin(), stamp.end());
        put16(dir, blocks[k]);
        put16(dir, 0);
        put_counted(dir, members[k].name);
    }
    objfmt::append_record(dir_area, 0xE2, dir);
    pad(dir_area);
    std::vector<std::pair<std::string, std::uint16_t>> symbols;
    for (std::size_t pos = 0; pos < order.size(); ++pos) {
        for (const std::string& s : members[order[pos]].symbols) {
            // The index refers to a member by its place in the sorted directory, not by its place
            // in the members argument.
            symbols.emplace_back(s, static_cast<std::uint16_t>(pos));
        }
    }
    // Orders by name and then by directory place; a symbol listed by several members keeps all its
    // entries.
    std::sort(symbols.begin(), symbols.end());
    Bytes index;
    for (auto& [name, pos] : symbols) {
        put16(index, pos);
        put_counted(index, name);
    }
    Bytes header;
    header.push_back(flags);
    std::string stamp = "250101120000";
    header.insert(header.end(), stamp.begin(), stamp.end());
    header.insert(header.end(), stamp.begin(), stamp.end());
    put16(header, members.size());
    put16(header, symbols.size());
    put16(header, index_block);
    put_counted(header, "L");
    Bytes first;
    objfmt::append_record(first, 0xE0, header);
    // Block 0 was created as 256 zeros, so the header record overwrites its start and leaves the
    // rest as padding.
    std::copy(first.begin(), first.end(), out.begin());
    // The pieces must be joined in this order, since the block numbers in the directory and header
    // were worked out from it.
    out.insert(out.end(), dir_area.begin(), dir_area.end());
    out.insert(out.end(), body_members.begin(), body_members.end());
    // Without symbols no index is written, although the header still holds the block where it
    // would begin.
    if (!symbols.empty()) objfmt::append_record(out, 0xE4, index);
    return out;
}

} // namespace lkfix
