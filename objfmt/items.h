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

#include "host/bytes.h"
#include "objfmt/objfmt.h"

namespace objfmt {

// Record kinds (the type byte without the last-of-run flag).
enum : std::uint8_t {
    KIND_PRESENCE = 0x00,
    KIND_MODULE_HEADER = 0x04,
    KIND_MODULE_HEADER_MORE = 0x05,   // 0x05, 0x07, 0x09: accepted, never written
    KIND_UNIT_HEADER = 0x06,
    KIND_UNIT_HEADER_MORE = 0x07,
    KIND_SECTION = 0x08,
    KIND_SECTION_MORE = 0x09,
    KIND_IMPORTS = 0x0C,
    KIND_EXPORTS = 0x14,
    KIND_SECTION_SELECT = 0x1A,
    KIND_DATA = 0x1C,
    KIND_RELOCATION = 0x20,
    KIND_DEBUG_SECTIONS = 0x30,
    KIND_DEBUG_SCOPE = 0x32,
    KIND_DEBUG_SYMBOL = 0x34,
    KIND_DEBUG_TYPE = 0x36,
    KIND_DEBUG_LINES = 0x38,
    KIND_DEBUG_STACK = 0x3A,
    KIND_DEBUG_FILES = 0x40,
    KIND_DEBUG_EXTRA = 0x55,          // a debug kind copied through without a presence byte
    KIND_END = 0x7F,
    // Library files.
    KIND_LIB_HEADER = 0x60,
    KIND_LIB_DIRECTORY = 0x62,
    KIND_LIB_INDEX = 0x64,
};

// The kind of a type byte, without the last-of-run flag.
constexpr std::uint8_t kind_of(std::uint8_t type) { return static_cast<std::uint8_t>(type & 0x7F); }
// True when the type byte closes its run.
constexpr bool is_last(std::uint8_t type) { return (type & kLastFlag) != 0; }
// The header kinds whose continued records a reader joins into one body.
constexpr bool joined_kind(std::uint8_t type) {
    std::uint8_t k = kind_of(type);
    return k == KIND_MODULE_HEADER || k == KIND_UNIT_HEADER || k == KIND_SECTION;
}

// Kinds in the order of the presence record's bytes: the first 18 are those
// of object modules, the rest those a load module may carry too.
constexpr std::uint8_t kPresenceKinds[29] = {
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x14, 0x1A, 0x1C, 0x20, 0x30, 0x32, 0x34, 0x36, 0x38,
    0x3A, 0x40, 0x42, 0x44, 0x46, 0x48, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56,
};
constexpr std::size_t kObjectPresenceKinds = 18;
constexpr std::size_t kPresenceBytes = 29;
static_assert(kPresenceKinds[0] == KIND_MODULE_HEADER && kPresenceKinds[9] == KIND_DATA &&
              kPresenceKinds[16] == KIND_DEBUG_STACK && kPresenceKinds[17] == KIND_DEBUG_FILES);

// The first body byte of a module header: object module or load module.
constexpr std::uint8_t kObjectModule = 0xC0;
constexpr std::uint8_t kLoadModule = 0xA0;
constexpr std::uint8_t kModuleTypeMask = 0xF0;
// The module header's mode byte: the extended (paged) address space flag
// and, in bits 3-6, the address size A in bytes.
constexpr std::uint8_t kModeExtended = 0x80;
constexpr int mode_address_size(std::uint8_t mode) { return (mode >> 3) & 0x0F; }
constexpr std::uint8_t mode_byte(bool extended, int address_size) {
    return static_cast<std::uint8_t>((extended ? kModeExtended : 0) | ((address_size & 0x0F) << 3));
}

// Data record flags.
constexpr std::uint8_t kDataAddress = 0x80;
constexpr std::uint8_t kDataRepeat = 0x40;

// Value classes of export items (the high three bits of the class byte):
// an offset in a section (0x20 as written; 0x00 read the same way), an
// absolute value of a counted length, or none.
enum : std::uint8_t {
    EXPORT_SECTION_0 = 0x00,
    EXPORT_SECTION = 0x20,
    EXPORT_ABSOLUTE = 0x40,
    EXPORT_NO_VALUE = 0xE0,
    EXPORT_CLASS_MASK = 0xE0,
};

// Flags of an import item (the top two bits of its flag byte): what the
// symbol is taken for, an entry or data, or not said (as the assembler
// writes it).
enum : std::uint8_t {
    IMPORT_ENTRY = 0x00,
    IMPORT_DATA = 0x40,
    IMPORT_NOT_SAID = 0xC0,
    IMPORT_FLAGS_MASK = 0xC0,
};

// Fix-up kind byte of a relocation item: flag bits, and in bits 4-7 the
// number of bit ranges less one. The range check takes an unsigned field
// with FIX_UNSIGNED and refuses negative values with FIX_POSITIVE; in an
// extended address space FIX_OFFSET keeps the value's offset within its
// page.
enum : std::uint8_t {
    FIX_UNSIGNED = 0x01,
    FIX_POSITIVE = 0x02,
    FIX_OFFSET = 0x04,
    // The kinds the assembler writes: a plain value, an immediate, an
    // absolute address.
    FIXUP_PLAIN = FIX_OFFSET,
    FIXUP_IMMEDIATE = FIX_OFFSET | FIX_UNSIGNED,
    FIXUP_ADDRESS = FIX_OFFSET | FIX_POSITIVE | FIX_UNSIGNED,
};
constexpr int fix_ranges(std::uint8_t kind) { return (kind >> 4) + 1; }

// Postfix relocation expression bytes.
enum : std::uint8_t {
    RX_SECTION_START = 0x00,   // u16 section: start of the unit's piece
    RX_FIELD_ADDRESS = 0x01,   // the field's own address
    RX_IMPORT = 0x02,          // u16 import number
    RX_CONSTANT = 0x03,        // size byte (1, 2 or 4), value
    RX_SIZEOF = 0x04,          // u16 section
    RX_STARTOF = 0x05,         // u16 section
    RX_ADD = 0x20,
    RX_SUB = 0x21,
    RX_MUL = 0x22,
    RX_DIV = 0x23,
    RX_NEG = 0x24,
    RX_SHR = 0x25,             // size byte, count
    RX_SHL = 0x26,             // size byte, count
    RX_MASK = 0x27,            // size byte, count
    RX_EVEN = 0x28,
    RX_END = 0xFF,
};
// Codes below this are operands (they push a value); from it on, operators.
constexpr std::uint8_t kFirstOperator = RX_ADD;

// Bytes that follow an expression code: a fixed count, kRxSized when a size
// byte and that many bytes follow, kRxUnknown for a code that is not one.
constexpr int kRxSized = -1;
constexpr int kRxUnknown = -2;
constexpr int rx_operand_bytes(std::uint8_t code) {
    switch (code) {
    case RX_SECTION_START: case RX_IMPORT: case RX_SIZEOF: case RX_STARTOF:
        return 2;
    case RX_FIELD_ADDRESS: case RX_ADD: case RX_SUB: case RX_MUL: case RX_DIV: case RX_NEG:
    case RX_EVEN: case RX_END:
        return 0;
    case RX_CONSTANT: case RX_SHR: case RX_SHL: case RX_MASK:
        return kRxSized;
    default:
        return kRxUnknown;
    }
}

// The end record FF 03 FD.
inline void append_end_record(Bytes& out) { append_record(out, KIND_END | kLastFlag, nullptr, 0); }

// One logical item whose body may exceed a record: written as a run of
// records of at most kMaxBody body bytes each.
inline void append_split(Bytes& out, std::uint8_t kind, const std::uint8_t* body, std::size_t size)
{
    std::size_t at = 0;
    kind = static_cast<std::uint8_t>(kind & 0x7F);
    do {
        std::size_t n = size - at > kMaxBody ? kMaxBody : size - at;
        bool last = at + n >= size;
        append_record(out, last ? static_cast<std::uint8_t>(kind | kLastFlag) : kind, body + at, n);
        at += n;
    } while (at < size);
}
inline void append_split(Bytes& out, std::uint8_t kind, const Bytes& body)
{
    append_split(out, kind, body.data(), body.size());
}

// Counted name: a length byte and at most `max` characters of the name.
inline void put_counted(Bytes& b, std::string_view name, std::size_t max = 251)
{
    if (name.size() > max) name = name.substr(0, max);
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
}

// The low `a` bytes (2 or 4) of a value, big-endian.
inline void put_addr(Bytes& b, std::uint64_t v, unsigned a) { host::put_be(b, v, a); }
inline std::uint32_t get_addr(const std::uint8_t* p, unsigned a) { return host::get_be(p, a); }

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
