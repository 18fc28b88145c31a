// A small reader of the tree section: decodes il_node records so tests can
// check record order and operands. It reads both forms of the section: the
// front end's ".ILF" and the optimizer's ".ILM", whose ID records carry the
// register fields (u16 nnlreg, u8 nrflg) behind the symbol number and whose
// ASSIGN records of a non-aggregate type carry an nrflg byte behind the type.
// The front end, optimizer and code generator tests share it.
#pragma once

#include "tests/harness/harness.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ilfread {

struct Node {
    std::uint8_t code = 0;
    std::uint16_t file = 0, line = 0;
    std::uint32_t list = 0;
    std::uint8_t type = 0;
    std::uint32_t size = 0;       // aggregate size behind the type
    std::uint32_t number = 0;     // number group, increment, member offset
    std::uint64_t value = 0;      // constants (pointer: offset), CALL: nprot << 8 | nargc
    std::uint16_t symbol = 0;     // pointer constants
    // ".ILM" only: the register fields of ID and ASSIGN records.
    std::uint16_t nnlreg = 0;     // ID
    std::uint8_t nrflg = 0;       // ID, non-aggregate ASSIGN
    bool has_nrflg = false;       // the record carried an nrflg byte
    std::size_t from = 0, to = 0; // the record's bytes in the section
};

// The two forms of the tree section.
enum Form { ILF, ILM };

// Node codes the ".ILM" form treats apart.
constexpr std::uint8_t code_id = 112, code_assign = 95;

enum Group { BAD, NONE, NUMBER, RET, OPER, CALL, QUAL, BQUAL, INCR, CONST };

inline Group group(std::uint8_t c) {
    switch (c) {
    case 0: case 1: case 9: case 15: case 18: case 20: case 22: case 23: case 25: case 26: case 111: case 120: case 121:
        return NONE;
    case 4: case 8: case 16: case 27: case 28: case 29: case 30: case 112: return NUMBER;
    case 24: return RET;
    case 48: return CALL;
    case 52: return QUAL;
    case 53: return BQUAL;
    case 56: case 57: case 60: case 61: return INCR;
    case 113: return CONST;
    case 32: case 36: case 37: case 40: case 41: case 44: case 45: case 64: case 65: case 68: case 70: case 71:
    case 72: case 73: case 76: case 77: case 78: case 80: case 81: case 84: case 86: case 87: case 88: case 89:
    case 92: case 93: case 94: case 95: case 96: case 97: case 100: case 101: case 102: case 103: case 104:
    case 105: case 108: case 127:
        return OPER;
    default: return BAD;
    }
}

// Decodes every record; false (and stops) at an undecodable byte.
inline bool decode(const qztest::Bytes& b, std::vector<Node>& out, Form form = ILF) {
    std::size_t i = 0;
    auto u8 = [&](std::uint8_t& v) {
        if (i + 1 > b.size()) return false;
        v = b[i++];
        return true;
    };
    auto u16 = [&](std::uint32_t& v) {
        if (i + 2 > b.size()) return false;
        v = (std::uint32_t(b[i]) << 8) | b[i + 1];
        i += 2;
        return true;
    };
    auto u32 = [&](std::uint32_t& v) {
        if (i + 4 > b.size()) return false;
        v = (std::uint32_t(b[i]) << 24) | (std::uint32_t(b[i + 1]) << 16) | (std::uint32_t(b[i + 2]) << 8) | b[i + 3];
        i += 4;
        return true;
    };
    while (i < b.size()) {
        Node n;
        n.from = i;
        std::uint32_t f, l, list;
        if (!u8(n.code) || !u16(f) || !u16(l) || !u32(list)) return false;
        n.file = static_cast<std::uint16_t>(f);
        n.line = static_cast<std::uint16_t>(l);
        n.list = list;
        Group g = n.code < 128 ? group(n.code) : BAD;
        std::uint8_t cls = 0;
        switch (g) {
        case BAD: return false;
        case NONE: break;
        case NUMBER:
            if (!u16(n.number)) return false;
            if (form == ILM && n.code == code_id) {
                std::uint32_t reg;
                if (!u16(reg) || !u8(n.nrflg)) return false;
                n.nnlreg = static_cast<std::uint16_t>(reg);
                n.has_nrflg = true;
            }
            break;
        case RET:
        case OPER:
            if (!u8(n.type)) return false;
            cls = n.type & 0xE0;
            if ((cls == 0x60 || cls == 0x80) && !u32(n.size)) return false;
            if (form == ILM && n.code == code_assign && cls != 0x60 && cls != 0x80) {
                if (!u8(n.nrflg)) return false;
                n.has_nrflg = true;
            }
            break;
        case CALL: {
            if (!u8(n.type)) return false;
            if ((n.type & 0xE0) == 0x60 && !u32(n.size)) return false;
            std::uint8_t a, c;
            if (!u8(a) || !u8(c)) return false;
            n.value = (std::uint32_t(a) << 8) | c;
            break;
        }
        case QUAL:
            if (!u8(n.type)) return false;
            cls = n.type & 0xE0;
            if ((cls == 0x60 || cls == 0x80) && !u32(n.size)) return false;
            if (!u32(n.number)) return false;
            break;
        case BQUAL: {
            std::uint8_t o, s;
            if (!u8(n.type) || !u32(n.number) || !u8(o) || !u8(s)) return false;
            n.value = (std::uint32_t(o) << 8) | s;
            break;
        }
        case INCR:
            if (!u8(n.type) || !u32(n.number)) return false;
            break;
        case CONST: {
            if (!u8(n.type)) return false;
            std::uint8_t t = n.type & 0xF8;
            std::uint32_t v = 0, w = 0;
            if (n.type <= 0x17) {
                if (!u16(v)) return false;
                n.value = v;
            } else if (t == 0x18 || t == 0x28) {
                if (!u32(v)) return false;
                n.value = v;
            } else if (t == 0x30 || t == 0x38) {
                if (!u32(v) || !u32(w)) return false;
                n.value = (std::uint64_t(w) << 32) | v;
            } else if (t == 0x40) {
                std::uint32_t s;
                if (!u16(s) || !u32(v)) return false;
                n.symbol = static_cast<std::uint16_t>(s);
                n.value = v;
            }
            break;
        }
        }
        n.to = i;
        out.push_back(n);
    }
    return true;
}

// Section n (0 to 7) of a whole tree file, by its 64-byte header; empty
// when the header is missing or the section lies outside the file.
inline qztest::Bytes section(const qztest::Bytes& file, int n) {
    if (file.size() < 64 || n < 0 || n > 7) return {};
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(file[at]) << 24) | (std::uint32_t(file[at + 1]) << 16) |
               (std::uint32_t(file[at + 2]) << 8) | file[at + 3];
    };
    std::uint64_t off = be32(static_cast<std::size_t>(8 * n)), len = be32(static_cast<std::size_t>(8 * n + 4));
    if (off + len > file.size()) return {};
    return qztest::Bytes(file.begin() + static_cast<long>(off), file.begin() + static_cast<long>(off + len));
}

inline std::string codes(const std::vector<Node>& v) {
    std::string s;
    for (const Node& n : v) {
        if (!s.empty()) s += " ";
        s += std::to_string(n.code);
    }
    return s;
}

} // namespace ilfread
