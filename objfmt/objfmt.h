// The object-record frame shared by the assembler, the compiler's output
// pass, the linkage editor and the object converter.
//
// A record is a kind byte (bit 7 set on the last record of an item), a length
// byte counting the whole record (3 to 255), the body, and a check byte that
// is the one's complement of the 8-bit sum of the bytes before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace objfmt {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kLastFlag = 0x80;
constexpr std::size_t kMaxRecord = 255;
constexpr std::size_t kMaxBody = kMaxRecord - 3;

// One's complement of the 8-bit sum of `n` bytes.
std::uint8_t check_byte(const std::uint8_t* p, std::size_t n);

// Appends one whole record (kind, length, body, check) to `out`.
// The body must be at most kMaxBody bytes.
void append_record(Bytes& out, std::uint8_t kind, const std::uint8_t* body, std::size_t n);
inline void append_record(Bytes& out, std::uint8_t kind, const Bytes& body) {
    append_record(out, kind, body.data(), body.size());
}

// Reading a stream of records from a byte buffer.
struct Record {
    std::uint8_t kind = 0;          // with the last-of-item flag
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;           // body bytes
    bool check_ok = true;           // the check byte matched
    std::size_t offset = 0;         // where the record starts in the buffer
};

enum class ReadStatus { ok, end, bad_length, truncated };

// Reads the record at `pos`, advancing `pos` past it. `end` when `pos` is
// at the end of the buffer, `truncated` when the record runs past it,
// `bad_length` for a length byte below 3. The check byte is only compared
// (check_ok): the readers of this format accept a record whose check byte
// is wrong.
ReadStatus read_record(const Bytes& buf, std::size_t& pos, Record& rec);
// The same over `size` bytes at `data`.
ReadStatus read_record(const std::uint8_t* data, std::size_t size, std::size_t& pos, Record& rec);
// As read_record, without adding up the record to compare its check byte
// (check_ok is left as it was): for a reader that goes over records it has
// read before and never looks at the check.
ReadStatus read_frame(const std::uint8_t* data, std::size_t size, std::size_t& pos, Record& rec);

// Streaming reader: reads the record at the stream's position into `buf`
// (kind, length, body and check byte as read) without any other copy. A
// record of a joined kind (module header, unit header, section) whose last
// flag is clear is joined with up to two more records: each one's kind and
// length land on the previous check byte, so that the bodies follow one
// another. `body_end` is the index after the (joined) body. `end` when the
// stream is at its end, `truncated` when it ends inside a record.
constexpr std::size_t kJoinedBuffer = 3 * 256;
ReadStatus read_joined(std::FILE* in, std::uint8_t (&buf)[kJoinedBuffer], std::size_t& body_end);

} // namespace objfmt
