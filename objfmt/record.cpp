/*
 * Frames records into a byte vector and reads them back, from a buffer or from a stream. The
 * checked buffer read is the frame read plus one comparison, so both stop with the same statuses;
 * the stream reader never compares check bytes. A buffer read that fails leaves the position as it
 * was.
 */
#include "objfmt/objfmt.h"
#include "objfmt/items.h"

#include "host/bytes.h"

namespace objfmt {

std::uint8_t check_byte(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint8_t>(~host::byte_sum(p, n));
}

void append_record(Bytes& out, std::uint8_t kind, const std::uint8_t* body, std::size_t n) {
    std::size_t start = out.size();
    out.push_back(kind);
    // A body of 252 bytes gives 255, the most this byte can hold; 253 would wrap to 0, which the
    // readers refuse.
    out.push_back(static_cast<std::uint8_t>(n + 3));
    out.insert(out.end(), body, body + n);
    out.push_back(check_byte(out.data() + start, n + 2));
}

ReadStatus read_frame(const std::uint8_t* data, std::size_t size, std::size_t& pos, Record& rec) {
    if (pos >= size) return ReadStatus::end;
    if (pos + 2 > size) return ReadStatus::truncated;
    std::size_t len = data[pos + 1];
    if (len < 3) return ReadStatus::bad_length;
    if (pos + len > size) return ReadStatus::truncated;
    rec.kind = data[pos];
    rec.body = data + pos + 2;
    rec.size = len - 3;
    rec.offset = pos;
    pos += len;
    return ReadStatus::ok;
}

ReadStatus read_record(const std::uint8_t* data, std::size_t size, std::size_t& pos, Record& rec) {
    ReadStatus status = read_frame(data, size, pos, rec);
    // read_frame has already moved pos past the record, so pos - 1 is its check byte.
    if (status == ReadStatus::ok) rec.check_ok = check_byte(data + rec.offset, rec.size + 2) == data[pos - 1];
    return status;
}

ReadStatus read_record(const Bytes& buf, std::size_t& pos, Record& rec) {
    return read_record(buf.data(), buf.size(), pos, rec);
}

namespace {

bool read_exact(std::FILE* in, std::uint8_t* p, std::size_t n) {
    return n == 0 || std::fread(p, 1, n, in) == n;
}

} // namespace

ReadStatus read_joined(std::FILE* in, std::uint8_t (&buf)[kJoinedBuffer], std::size_t& body_end) {
    std::uint8_t* b = buf;
    std::size_t got = std::fread(b, 1, 2, in);
    if (got == 0) return ReadStatus::end;
    if (got != 2) return ReadStatus::truncated;
    std::size_t len = b[1];
    if (len < 3) return ReadStatus::bad_length;
    if (!read_exact(in, b + 2, len - 2)) return ReadStatus::truncated;
    std::size_t end = len - 1;   // the check byte
    if (joined_kind(b[0])) {
        std::uint8_t last = b[0];
        for (int piece = 1; piece < 3 && !(last & kLastFlag); ++piece) {
            // With full pieces `end` goes 254, 506, 758; the last check byte lands at index 758,
            // inside the 768 bytes of buf.
            std::uint8_t* p = b + end;
            if (!read_exact(in, p, 2)) return ReadStatus::truncated;
            std::size_t plen = p[1];
            if (plen < 3) return ReadStatus::bad_length;
            // Taken now, because the next read puts the piece's body over these two bytes.
            last = p[0];
            if (!read_exact(in, p, plen - 2)) return ReadStatus::truncated;
            end += plen - 3;
        }
    }
    body_end = end;
    return ReadStatus::ok;
}

} // namespace objfmt
