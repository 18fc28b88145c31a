// Items of object modules, library files and load modules, built on the
// record frame of objfmt.h: record kinds, the presence-record order,
// counted names, address fields of A bytes, relocation items, and the run
// writer that carries a long item list over several records of one kind
// without ever splitting an item.
//
// Relocation item: fix-up kind (1), field address (A), bit offset of the
// field's first bit from the most significant bit of that byte (1), field
// width in bits (1), expression length L (1, counting the postfix
// expression with its closing 0xFF), then the L expression bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "objfmt/objfmt.h"

namespace objfmt {

// Record kinds (the type byte without the last-of-run flag).
enum : std::uint8_t {
    KIND_PRESENCE = 0x00,
    KIND_MODULE_HEADER = 0x04,
    KIND_UNIT_HEADER = 0x06,
    KIND_SECTION = 0x08,
    KIND_IMPORTS = 0x0C,
    KIND_EXPORTS = 0x14,
    KIND_SECTION_SELECT = 0x1A,
    KIND_DATA = 0x1C,
    KIND_RELOCATION = 0x20,
    KIND_DEBUG_SECTIONS = 0x30,
    KIND_DEBUG_SCOPE = 0x32,
    KIND_DEBUG_SYMBOL = 0x34,
    KIND_DEBUG_LINES = 0x38,
    KIND_DEBUG_FILES = 0x40,
    KIND_END = 0x7F,
};

// Kinds in the order of the presence record's bytes (29 bytes; the last 11
// are always 0).
constexpr std::uint8_t kPresenceOrder[18] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                             0x0C, 0x14, 0x1A, 0x1C, 0x20, 0x30,
                                             0x32, 0x34, 0x36, 0x38, 0x3A, 0x40};
constexpr std::size_t kPresenceBytes = 29;

// Data record flags.
constexpr std::uint8_t kDataAddress = 0x80;
constexpr std::uint8_t kDataRepeat = 0x40;

// Postfix relocation expression bytes.
enum : std::uint8_t {
    RX_SECTION_START = 0x00,
    RX_UNIT_SECTION = 0x01,
    RX_IMPORT = 0x02,
    RX_CONSTANT = 0x03,
    RX_SIZEOF = 0x04,
    RX_STARTOF = 0x05,
    RX_ADD = 0x20,
    RX_SUB = 0x21,
    RX_MUL = 0x22,
    RX_DIV = 0x23,
    RX_NEG = 0x24,
    RX_SHR = 0x25,
    RX_SHL = 0x26,
    RX_MASK = 0x27,
    RX_EVEN = 0x28,
    RX_END = 0xFF,
};

// The end record FF 03 FD.
inline void append_end_record(Bytes& out) { append_record(out, KIND_END | kLastFlag, nullptr, 0); }

// One logical item whose body may exceed a record: written as a run of
// records of at most kMaxBody body bytes each.
inline void append_split(Bytes& out, std::uint8_t kind, const Bytes& body)
{
    std::size_t at = 0;
    kind = static_cast<std::uint8_t>(kind & 0x7F);
    do {
        std::size_t n = body.size() - at > kMaxBody ? kMaxBody : body.size() - at;
        bool last = at + n >= body.size();
        append_record(out, last ? static_cast<std::uint8_t>(kind | kLastFlag) : kind,
                      body.data() + at, n);
        at += n;
    } while (at < body.size());
}

// Counted name: a length byte and at most `max` characters of the name.
inline void put_counted(Bytes& b, std::string_view name, std::size_t max = 251)
{
    if (name.size() > max) name = name.substr(0, max);
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
}

// The low `a` bytes (2 or 4) of a value, big-endian.
inline void put_addr(Bytes& b, std::uint64_t v, unsigned a)
{
    for (unsigned i = a; i > 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (i - 1))));
}
inline std::uint32_t get_addr(const std::uint8_t* p, unsigned a)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < a; ++i) v = (v << 8) | p[i];
    return v;
}

struct RelocItem {
    std::uint8_t kind = 0;
    std::uint32_t address = 0;
    std::uint8_t bit_offset = 0;
    std::uint8_t width = 0;
    Bytes expr;   // postfix expression including its closing 0xFF
};

// Size of an encoded item with an expression of `expr_len` bytes.
inline std::size_t reloc_item_size(std::size_t expr_len, unsigned a) { return 4 + a + expr_len; }

inline void put_reloc_item(Bytes& b, const RelocItem& item, unsigned a)
{
    b.push_back(item.kind);
    put_addr(b, item.address, a);
    b.push_back(item.bit_offset);
    b.push_back(item.width);
    b.push_back(static_cast<std::uint8_t>(item.expr.size()));
    b.insert(b.end(), item.expr.begin(), item.expr.end());
}

// Reads one item at `pos` of a joined run body; false when it is cut short.
inline bool get_reloc_item(const std::uint8_t* p, std::size_t n, std::size_t& pos, unsigned a,
                           RelocItem& item)
{
    if (pos + 4 + a > n) return false;
    item.kind = p[pos];
    item.address = get_addr(p + pos + 1, a);
    item.bit_offset = p[pos + 1 + a];
    item.width = p[pos + 2 + a];
    std::size_t len = p[pos + 3 + a];
    if (pos + 4 + a + len > n) return false;
    item.expr.assign(p + pos + 4 + a, p + pos + 4 + a + len);
    pos += 4 + a + len;
    return true;
}

// Builds a run of records of one kind: items are appended whole; when an
// item does not fit in the open record, that record is written as a
// continued piece (flag clear) and the item starts the next one. flush()
// writes the open record as the last of the run (flag set).
class RunWriter {
public:
    RunWriter(Bytes& out, std::uint8_t kind) : out_(out), kind_(static_cast<std::uint8_t>(kind & 0x7F)) {}
    ~RunWriter() = default;
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // Appends `n` bytes that must stay together (at most kMaxBody).
    void put(const std::uint8_t* bytes, std::size_t n)
    {
        if (open_ && body_.size() + n > kMaxBody) {
            append_record(out_, kind_, body_);
            body_.clear();
        }
        open_ = true;
        body_.insert(body_.end(), bytes, bytes + n);
    }
    void put(const Bytes& bytes) { put(bytes.data(), bytes.size()); }
    // Bytes of the open record's body.
    std::size_t fill() const { return body_.size(); }
    bool open() const { return open_; }
    void flush()
    {
        if (!open_) return;
        append_record(out_, kind_ | kLastFlag, body_);
        body_.clear();
        open_ = false;
    }
    // Writes the open record as a continued piece.
    void flush_continued()
    {
        if (!open_) return;
        append_record(out_, kind_, body_);
        body_.clear();
        open_ = false;
    }

private:
    Bytes& out_;
    std::uint8_t kind_;
    Bytes body_;
    bool open_ = false;
};

} // namespace objfmt
