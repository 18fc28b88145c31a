// A checker of the register-allocation section (section 6 of ".ILM") for
// tests: decodes it and tests what every writer must keep, against the
// trees of section 0: one header per function in the order of the FUN
// records; no entries behind a header with flag 1; lregno 1, 2, 3 ...;
// physical registers 3 to 6 (4 to 6 without register expansion) in a part
// that exists; two entries holding overlapping parts of one register
// share at most one statement, where one ends and the other starts; every
// ID's |nnlreg| names an entry, and in an allocated function every
// temporary's ID names one.
#pragma once

#include "tests/harness/ilf_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace rachk {

struct Area {
    std::uint32_t start = 0, end = 0;
};

struct Entry {
    std::uint16_t lregno = 0;
    std::int16_t pregno = 0;
    std::uint8_t type = 0;
    std::vector<std::uint16_t> symbols;
    std::vector<Area> areas;
};

struct Function {
    std::uint16_t symbol = 0;
    std::uint8_t flag = 0;
    std::vector<Entry> entries;
};

// Decodes a whole section; false with `error` set when it is malformed.
inline bool decode(const qztest::Bytes& s, std::vector<Function>& out, std::string& error) {
    std::size_t at = 0;
    auto need = [&](std::size_t n) {
        if (at + n > s.size()) {
            error = "section ends inside a function at byte " + std::to_string(at);
            return false;
        }
        return true;
    };
    auto u8 = [&]() { return s[at++]; };
    auto u16 = [&]() {
        std::uint16_t v = static_cast<std::uint16_t>(s[at] << 8 | s[at + 1]);
        at += 2;
        return v;
    };
    auto u32 = [&]() {
        std::uint32_t v = std::uint32_t(s[at]) << 24 | std::uint32_t(s[at + 1]) << 16 | std::uint32_t(s[at + 2]) << 8 |
                          s[at + 3];
        at += 4;
        return v;
    };
    out.clear();
    while (at < s.size()) {
        Function f;
        if (!need(3)) return false;
        f.symbol = u16();
        f.flag = u8();
        for (;;) {
            if (!need(2)) return false;
            std::uint16_t lregno = u16();
            if (lregno == 0) break;
            Entry e;
            e.lregno = lregno;
            if (!need(5)) return false;
            e.pregno = static_cast<std::int16_t>(u16());
            e.type = u8();
            std::uint16_t n = u16();
            if (!need(2u * n + 4)) return false;
            for (int i = 0; i < n; ++i) e.symbols.push_back(u16());
            std::uint32_t m = u32();
            if (m > (s.size() - at) / 8 && !need(8u * m)) return false;
            for (std::uint32_t i = 0; i < m; ++i) e.areas.push_back({u32(), u32()});
            f.entries.push_back(e);
        }
        if (!need(2)) return false;
        if (u16() != f.symbol) {
            error = "trailer of function " + std::to_string(f.symbol) + " names another symbol";
            return false;
        }
        out.push_back(f);
    }
    return true;
}

// Register pieces of a written register code: 1 low byte, 2 high byte,
// 0xC the extended word; 0 for a part that does not exist.
inline unsigned pieces(std::int16_t code) {
    switch ((code >> 4) & 0xF) {
    case 0: return 0x1;
    case 1: return 0x2;
    case 2: return 0x3;
    case 4: return 0xC;
    case 8: return 0xF;
    default: return 0;
    }
}

// Two area lists meet in more than one statement, or in one that is not
// where one ends and the other starts.
inline bool overlapping(const std::vector<Area>& a, const std::vector<Area>& b) {
    for (const Area& x : a)
        for (const Area& y : b) {
            std::uint32_t lo = std::max(x.start, y.start), hi = std::min(x.end, y.end);
            if (lo > hi) continue;
            if (lo < hi) return true;
            if (!((lo == x.end && lo == y.start) || (lo == y.end && lo == x.start))) return true;
        }
    return false;
}

// Checks a ".ILM" file's section 6 against its section 0; "" when every
// rule holds, else the first broken one.
inline std::string check(const qztest::Bytes& trees, const qztest::Bytes& section6, bool no_reg_expansion) {
    std::vector<ilfread::Node> nodes;
    if (!ilfread::decode(trees, nodes, ilfread::ILM)) return "tree section does not decode";
    std::vector<Function> fns;
    std::string error;
    if (!decode(section6, fns, error)) return error;
    // The FUN records in order, each with the IDs of its body.
    std::vector<std::uint16_t> order;
    std::vector<std::vector<const ilfread::Node*>> ids;
    for (const ilfread::Node& n : nodes) {
        if (n.code == 4) {
            order.push_back(static_cast<std::uint16_t>(n.number));
            ids.emplace_back();
        } else if (n.code == ilfread::code_id && !ids.empty()) {
            ids.back().push_back(&n);
        }
    }
    if (section6.empty()) return "";
    if (fns.size() != order.size()) return "section 6 holds " + std::to_string(fns.size()) + " functions, the trees " +
                                           std::to_string(order.size());
    int lowest = no_reg_expansion ? 4 : 3;
    for (std::size_t i = 0; i < fns.size(); ++i) {
        const Function& f = fns[i];
        std::string where = "function " + std::to_string(f.symbol) + ": ";
        if (f.symbol != order[i]) return where + "header out of the FUN order";
        if (f.flag > 1) return where + "flag " + std::to_string(f.flag);
        if (f.flag == 1 && !f.entries.empty()) return where + "entries behind flag 1";
        for (std::size_t k = 0; k < f.entries.size(); ++k) {
            const Entry& e = f.entries[k];
            if (e.lregno != k + 1) return where + "lregno " + std::to_string(e.lregno) + " in place " + std::to_string(k + 1);
            if (e.pregno > 0) {
                int r = e.pregno & 0xF;
                if (r < lowest || r > 6 || pieces(e.pregno) == 0)
                    return where + "entry " + std::to_string(e.lregno) + " has register code " + std::to_string(e.pregno);
            }
        }
        for (std::size_t a = 0; a < f.entries.size(); ++a)
            for (std::size_t b = a + 1; b < f.entries.size(); ++b) {
                const Entry& x = f.entries[a];
                const Entry& y = f.entries[b];
                if (x.pregno <= 0 || y.pregno <= 0 || (x.pregno & 0xF) != (y.pregno & 0xF)) continue;
                if (!(pieces(x.pregno) & pieces(y.pregno))) continue;
                if (overlapping(x.areas, y.areas))
                    return where + "entries " + std::to_string(x.lregno) + " and " + std::to_string(y.lregno) +
                           " hold one register at once";
            }
        for (const ilfread::Node* id : ids[i]) {
            int reg = std::abs(static_cast<int>(static_cast<std::int16_t>(id->nnlreg)));
            if (static_cast<std::size_t>(reg) > f.entries.size())
                return where + "ID of symbol " + std::to_string(id->number) + " names entry " + std::to_string(reg);
            if (f.flag == 0 && id->number >= 0x8000 && reg == 0)
                return where + "temporary " + std::to_string(id->number) + " without an entry";
        }
    }
    return "";
}

} // namespace rachk
