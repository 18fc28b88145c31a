// Decoder of the symbol section (section 3 of ".ILF") for tests: every
// record kind, with the fields the tests look at.
#pragma once

#include "tests/harness/harness.h"

#include <cstdint>
#include <string>
#include <vector>

namespace symr {

struct Sym {
    std::uint16_t number = 0;
    std::uint16_t scope = 0;
    std::uint8_t kind = 0;
    std::uint16_t kval = 0;
    std::string name;
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    std::uint8_t cls = 0, fattr = 0, flags = 0;
    // function part
    bool has_indirect = false;
    std::uint16_t indirect_number = 0, indirect_section = 0;
    std::uint8_t result = 0;
    std::uint8_t pargno = 0, argno = 0;
    std::uint8_t intr_flags = 0;
    qztest::Bytes intr;   // the whole interrupt clause, flags first
    std::size_t from = 0, to = 0;   // the record's bytes in the section
};

inline bool aggregate(std::uint8_t t) { return (t & 0xE0) == 0x60 || (t & 0xE0) == 0x80; }

// Decodes the whole section; false when a record runs past the end.
inline bool decode(const qztest::Bytes& b, std::vector<Sym>& out) {
    std::size_t i = 0;
    bool ok = true;
    auto need = [&](std::size_t n) {
        if (i + n > b.size()) ok = false;
        return ok;
    };
    auto u8 = [&]() -> std::uint8_t { return need(1) ? b[i++] : 0; };
    auto u16 = [&]() -> std::uint16_t {
        if (!need(2)) return 0;
        std::uint16_t v = static_cast<std::uint16_t>((b[i] << 8) | b[i + 1]);
        i += 2;
        return v;
    };
    auto u32 = [&]() -> std::uint32_t {
        std::uint32_t hi = u16();
        return (hi << 16) | u16();
    };
    while (ok && i < b.size()) {
        Sym s;
        s.from = i;
        s.number = u16();
        s.scope = u16();
        s.kind = u8();
        if (s.kind == 10) {
            i += 5;
            std::uint16_t n = u16();
            i += 2u * n;
            std::uint16_t m = u16();
            i += 3u * m;
        } else if (s.kind == 9 || s.kind == 11) {
            s.kval = u16();
            std::uint8_t n = u8();
            if (need(n)) s.name.assign(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
            i += n;
            s.type = u8();
            if (s.kind == 9) s.size = u32();
            s.cls = u8();
            s.fattr = u8();
            s.flags = u8();
        } else {
            if (s.kind == 3 || s.kind == 4) s.kval = u16();
            std::uint8_t n = u8();
            if (need(n)) s.name.assign(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
            i += n;
            s.type = u8();
            if (aggregate(s.type)) s.size = u32();
            s.cls = u8();
            s.fattr = u8();
            s.flags = u8();
            std::uint8_t c = s.type & 0xF8;
            bool func = c == 0x48 || c == 0xA0;
            if (func && (s.kind == 1 || s.kind == 3)) {
                if (s.flags & 0x01) {
                    s.has_indirect = true;
                    s.indirect_number = u16();
                    s.indirect_section = u16();
                }
                s.result = u8();
                if (aggregate(s.result)) u32();
                s.pargno = u8();
                s.argno = u8();
                i += 3u * s.argno;
                if (c == 0xA0) {
                    std::size_t from = i;
                    std::uint8_t f = u8();
                    s.intr_flags = f;
                    if (f & 0x02) {
                        if (f & 0x04) u16();
                        if (f & 0x10) u32();
                    }
                    if (f & 0x01) u8();
                    if (f & 0x40) u16();
                    else if (f & 0x20) u32();
                    if (ok) s.intr.assign(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(i));
                }
            } else if (func && s.kind == 2 && (s.flags & 0x01)) {
                s.has_indirect = true;
                s.indirect_number = u16();
                s.indirect_section = u16();
            }
        }
        s.to = i;
        if (ok) out.push_back(s);
    }
    return ok;
}

// The record of a name (the first one), or null.
inline const Sym* named(const std::vector<Sym>& v, const std::string& name) {
    for (const Sym& s : v)
        if (s.name == name && s.kind <= 8) return &s;
    return nullptr;
}

} // namespace symr
