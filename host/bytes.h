// Fixed-order field helpers. Every multi-byte field of the toolchain's files
// goes through these, byte by byte, whatever the host's own order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host {

inline std::uint16_t get_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t get_be24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
inline std::uint32_t get_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | p[3];
}
// A big-endian field of `n` bytes whose bytes come one at a time from
// `next()`, for a field that may run on across the end of a record. Only
// the low 32 bits are kept. With `widen`, a first byte whose top bit is set
// fills the bits above the field with ones (a signed value of any length).
template <class NextByte>
std::uint32_t read_be(std::size_t n, NextByte&& next, bool widen = false) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b = next();
        if (i == 0 && widen && (b & 0x80)) v = 0xFFFFFFFFu;
        v = (v << 8) | b;
    }
    return v;
}
// A big-endian field of `n` bytes (0 to 4).
inline std::uint32_t get_be(const std::uint8_t* p, std::size_t n) {
    return read_be(n, [&p] { return *p++; });
}
inline std::uint16_t get_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
           (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline void set_be16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8); p[1] = static_cast<std::uint8_t>(v);
}
inline void set_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24); p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);  p[3] = static_cast<std::uint8_t>(v);
}
// The low `n` bytes (0 to 4) of `v`, big-endian.
inline void set_be(std::uint8_t* p, std::uint32_t v, std::size_t n) {
    for (std::size_t i = n; i > 0; --i) {
        p[i - 1] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}
inline void set_le16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v); p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void set_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);       p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16); p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Appending forms for building records in a byte vector.
inline void put_u8(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
}
inline void put_be16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8)); b.push_back(static_cast<std::uint8_t>(v));
}
inline void put_be24(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 16)); put_be16(b, v);
}
inline void put_be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put_be16(b, v >> 16); put_be16(b, v);
}
// The low `n` bytes (0 to 8) of `v`, big-endian.
inline void put_be(std::vector<std::uint8_t>& b, std::uint64_t v, std::size_t n) {
    for (std::size_t i = n; i > 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (i - 1))));
}
inline void put_le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v)); b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put_le16(b, v); put_le16(b, v >> 16);
}

// The sum of `n` bytes (the check bytes of the toolchain's records and
// lines take its low byte). Sixteen or eight bytes at a time: a word's bytes
// are added in pairs into four 16-bit lanes (two words' lanes together stay
// below 1021), and the lanes by one multiply, so the result is the same as
// adding them one by one, whatever the host's order.
inline unsigned byte_sum(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    unsigned sum = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint64_t w, x;
        std::memcpy(&w, p + i, 8);
        std::memcpy(&x, p + i + 8, 8);
        std::uint64_t lanes = (w & kLowBytes) + ((w >> 8) & kLowBytes) + (x & kLowBytes) + ((x >> 8) & kLowBytes);
        sum += static_cast<unsigned>((lanes * 0x0001000100010001ull) >> 48);
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        std::uint64_t lanes = (w & kLowBytes) + ((w >> 8) & kLowBytes);
        sum += static_cast<unsigned>((lanes * 0x0001000100010001ull) >> 48);
    }
    for (; i < n; ++i) sum += p[i];
    return sum;
}

} // namespace host
