/*
 * Checks the record frame and the item encodings against hand-written bytes and by round trips.
 * The later tests pass one byte sequence through two helpers, a buffer reader and a stream reader,
 * which return the same type: the records read and the status that ended the reading. The two
 * agree on single records, but the stream reader joins continued header records, so tests that
 * split a header expect different counts from each.
 */
#include "objfmt/items.h"
#include "objfmt/objfmt.h"
#include "tests/harness/harness.h"

using qztest::from_hex;
using qztest::same_bytes;

// FF + 03 is 0x102; its low byte 02 complements to FD. The body may be null because its length is
// 0.
TEST(RecordFrame, WriteComputesCheckByte) {
    objfmt::Bytes out;
    objfmt::append_record(out, 0xFF, nullptr, 0);
    EXPECT_TRUE(same_bytes(from_hex("FF 03 FD"), out));
}

TEST(RecordFrame, ReadBackAndErrors) {
    objfmt::Bytes buf;
    // The same kind twice, with the last flag clear and then set. The buffer reader returns two
    // records although 06 is a header kind, since it joins nothing.
    objfmt::append_record(buf, 0x06, from_hex("01 02 03"));
    objfmt::append_record(buf, 0x86, from_hex("04"));
    std::size_t pos = 0;
    objfmt::Record r;
    ASSERT_EQ(objfmt::read_record(buf, pos, r), objfmt::ReadStatus::ok);
    EXPECT_EQ(r.kind, 0x06);
    EXPECT_EQ(r.size, 3u);
    EXPECT_TRUE(r.check_ok);
    ASSERT_EQ(objfmt::read_record(buf, pos, r), objfmt::ReadStatus::ok);
    EXPECT_EQ(r.kind, 0x86);
    EXPECT_EQ(objfmt::read_record(buf, pos, r), objfmt::ReadStatus::end);

    // A length of 2 cannot cover kind, length and check byte, so the read stops before it looks at
    // the third byte.
    objfmt::Bytes bad = from_hex("01 02 00");
    pos = 0;
    EXPECT_EQ(objfmt::read_record(bad, pos, r), objfmt::ReadStatus::bad_length);
    objfmt::Bytes cut = from_hex("01 06 00 00");
    pos = 0;
    EXPECT_EQ(objfmt::read_record(cut, pos, r), objfmt::ReadStatus::truncated);
    // 01 + 04 + 00 is 05, so a matching check byte would be FA. The 00 here still gives ok, and
    // only check_ok tells the difference.
    objfmt::Bytes wrong = from_hex("01 04 00 00");
    pos = 0;
    ASSERT_EQ(objfmt::read_record(wrong, pos, r), objfmt::ReadStatus::ok);
    EXPECT_FALSE(r.check_ok);
}

// Framing without the check: the same records, lengths and statuses as a
// checked read, whatever the check byte holds.
TEST(RecordFrame, FrameWithoutCheckReadsAsTheCheckedRead) {
    const objfmt::Bytes inputs[] = {
        from_hex("06 06 01 02 03 ED 86 04 04 71"),   // two good records
        from_hex("01 04 00 00"),                       // wrong check byte
        from_hex("01 02 00"),                          // length below 3
        from_hex("01 06 00 00"),                       // cut short
        from_hex("01"),                                // no length byte
    };
    for (const objfmt::Bytes& buf : inputs) {
        std::size_t checked_pos = 0, framed_pos = 0;
        while (true) {
            objfmt::Record checked, framed;
            // A new Record has check_ok true, so it is set to false here: if read_frame wrote the
            // field, the last check in the loop would fail.
            framed.check_ok = false;
            objfmt::ReadStatus a = objfmt::read_record(buf, checked_pos, checked);
            objfmt::ReadStatus b = objfmt::read_frame(buf.data(), buf.size(), framed_pos, framed);
            ASSERT_EQ(a, b);
            // Compared before the status can end the loop, so the positions must also agree after
            // a read that failed. Each successful read advances by at least 3 bytes, which is why
            // the loop ends.
            ASSERT_EQ(checked_pos, framed_pos);
            if (a != objfmt::ReadStatus::ok) break;
            EXPECT_EQ(checked.kind, framed.kind);
            // This compares pointers, not contents: both readers must point into buf at the same
            // byte.
            EXPECT_EQ(checked.body, framed.body);
            EXPECT_EQ(checked.size, framed.size);
            EXPECT_EQ(checked.offset, framed.offset);
            EXPECT_FALSE(framed.check_ok);   // left as it was
        }
    }
}

// A body split into records of at most 252 bytes, the last flagged.
TEST(RecordFrame, SplitBodyFromBytes) {
    objfmt::Bytes body(300, 0x5A);
    objfmt::Bytes out;
    objfmt::append_split(out, 0x06, body.data(), body.size());
    // 300 bytes split into 252 and 48, and each piece gains 3 bytes of frame: 255 and 51. The
    // second record therefore starts at index 255.
    ASSERT_EQ(out.size(), 255u + 51u);
    EXPECT_EQ(out[0], 0x06);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[255], 0x86);
    EXPECT_EQ(out[256], 51);
    objfmt::Bytes empty;
    // append_split writes before it tests its loop condition, so an empty body still yields one
    // record, flagged as last. 86 + 03 is 89, whose complement is 76.
    objfmt::append_split(empty, 0x06, nullptr, 0);
    EXPECT_TRUE(same_bytes(from_hex("86 03 76"), empty));
}

// ---------------------------------------------------------------- the codec

#include "objfmt/items.h"

#include <cstdio>
#include <string>

namespace {

// Every record of `bytes` through the streaming reader: each record's kind
// and body, or the status that stopped it.
struct StreamRead {
    std::vector<std::pair<std::uint8_t, objfmt::Bytes>> records;
    objfmt::ReadStatus stop = objfmt::ReadStatus::ok;
};
StreamRead read_stream(const objfmt::Bytes& bytes) {
    StreamRead out;
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The stream was just written; C requires a repositioning call before the same stream is read,
    // and the reading has to start at the first byte.
    std::rewind(f);
    static std::uint8_t buf[objfmt::kJoinedBuffer];
    for (;;) {
        std::size_t end = 0;
        objfmt::ReadStatus s = objfmt::read_joined(f, buf, end);
        if (s != objfmt::ReadStatus::ok) {
            out.stop = s;
            break;
        }
        // The body is copied out because the next read overwrites buf. For a joined header buf[0]
        // is still the first piece's kind byte, so the kind stored here has its last flag clear
        // even though the final piece had it set.
        out.records.emplace_back(buf[0], objfmt::Bytes(buf + 2, buf + end));
    }
    std::fclose(f);
    return out;
}

// The same through the buffer reader.
StreamRead read_buffer(const objfmt::Bytes& bytes) {
    StreamRead out;
    std::size_t pos = 0;
    for (;;) {
        objfmt::Record r;
        objfmt::ReadStatus s = objfmt::read_record(bytes, pos, r);
        if (s != objfmt::ReadStatus::ok) {
            out.stop = s;
            break;
        }
        out.records.emplace_back(r.kind, objfmt::Bytes(r.body, r.body + r.size));
    }
    return out;
}

// The step of 7 is odd, so the values repeat only after 256 bytes, not after the 252 of a full
// record. With seed 3 the pieces of a 600-byte body start with 3, 231 and 203, so pieces that are
// swapped or shifted do not compare equal.
objfmt::Bytes body_of(std::size_t n, std::uint8_t seed) {
    objfmt::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

} // namespace

TEST(Codec, EveryKindRoundTripsThroughBothReaders) {
    const std::uint8_t kinds[] = {
        objfmt::KIND_PRESENCE, objfmt::KIND_MODULE_HEADER, objfmt::KIND_MODULE_HEADER_MORE,
        objfmt::KIND_UNIT_HEADER, objfmt::KIND_UNIT_HEADER_MORE, objfmt::KIND_SECTION,
        objfmt::KIND_SECTION_MORE, objfmt::KIND_IMPORTS, objfmt::KIND_EXPORTS,
        objfmt::KIND_SECTION_SELECT, objfmt::KIND_DATA, objfmt::KIND_RELOCATION,
        objfmt::KIND_DEBUG_SECTIONS, objfmt::KIND_DEBUG_SCOPE, objfmt::KIND_DEBUG_SYMBOL,
        objfmt::KIND_DEBUG_TYPE, objfmt::KIND_DEBUG_LINES, objfmt::KIND_DEBUG_STACK,
        objfmt::KIND_DEBUG_FILES, objfmt::KIND_DEBUG_EXTRA, objfmt::KIND_LIB_HEADER,
        objfmt::KIND_LIB_DIRECTORY, objfmt::KIND_LIB_INDEX, objfmt::KIND_END};
    for (std::uint8_t kind : kinds) {
        SCOPED_TRACE(kind);
        // The empty body and the full one are the two ends of the length byte's range, 3 and 255.
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, objfmt::kMaxBody}) {
            objfmt::Bytes body = body_of(size, kind);
            objfmt::Bytes out;
            // The last flag matters for the three joined kinds: without it the stream reader would
            // look for a continuation, find the end of the file and report truncated.
            objfmt::append_record(out, kind | objfmt::kLastFlag, body);
            ASSERT_EQ(out.size(), size + 3);
            std::uint8_t sum = 0;
            for (std::uint8_t b : out) sum = static_cast<std::uint8_t>(sum + b);
            // The check byte is the complement of the sum of all the bytes before it, so adding it
            // in gives FF whatever the kind and body are.
            EXPECT_EQ(sum, 0xFF);
            for (const StreamRead& r : {read_buffer(out), read_stream(out)}) {
                ASSERT_EQ(r.records.size(), 1u);
                EXPECT_EQ(r.records[0].first, kind | objfmt::kLastFlag);
                EXPECT_TRUE(same_bytes(body, r.records[0].second));
                EXPECT_EQ(r.stop, objfmt::ReadStatus::end);
            }
        }
    }
}

TEST(Codec, LongItemsSplitAndHeadersJoin) {
    // A header body of 600 bytes: three records, joined again by the
    // streaming reader; the buffer reader sees the three pieces.
    objfmt::Bytes body = body_of(600, 3);
    objfmt::Bytes out;
    objfmt::append_split(out, objfmt::KIND_UNIT_HEADER, body);
    objfmt::append_end_record(out);
    StreamRead pieces = read_buffer(out);
    // 600 bytes make pieces of 252, 252 and 96, and the end record is the fourth. Three pieces are
    // also the most read_joined puts together, so a longer header body would not come back as one
    // record.
    ASSERT_EQ(pieces.records.size(), 4u);
    EXPECT_EQ(pieces.records[0].first, objfmt::KIND_UNIT_HEADER);
    EXPECT_EQ(pieces.records[1].first, objfmt::KIND_UNIT_HEADER);
    EXPECT_EQ(pieces.records[2].first, objfmt::KIND_UNIT_HEADER | objfmt::kLastFlag);
    EXPECT_EQ(pieces.records[0].second.size(), objfmt::kMaxBody);
    StreamRead joined = read_stream(out);
    // One joined header and the end record. Finding the end record intact shows that the join
    // stopped at the flagged piece and left the stream at the next record.
    ASSERT_EQ(joined.records.size(), 2u);
    EXPECT_TRUE(same_bytes(body, joined.records[0].second));
    EXPECT_EQ(joined.records[1].first, objfmt::KIND_END | objfmt::kLastFlag);

    // Data records are never joined: each piece stays a record of its own.
    out.clear();
    objfmt::append_split(out, objfmt::KIND_DATA, body);
    EXPECT_EQ(read_stream(out).records.size(), 3u);

    // A run writer never splits an item: 100 items of 7 bytes fill records
    // of 36 items (252 bytes), the last flagged.
    out.clear();
    {
        objfmt::RunWriter run(out, objfmt::KIND_IMPORTS);
        for (int i = 0; i < 100; ++i) run.put(body_of(7, static_cast<std::uint8_t>(i)));
        // The flush is required: the writer's destructor writes nothing, so without it the last 28
        // items would be lost. The first two records are written by put() when the 37th and the
        // 73rd item no longer fit.
        run.flush();
    }
    StreamRead run = read_buffer(out);
    ASSERT_EQ(run.records.size(), 3u);
    EXPECT_EQ(run.records[0].second.size(), 252u);
    EXPECT_EQ(run.records[1].first, objfmt::KIND_IMPORTS);
    EXPECT_EQ(run.records[2].second.size(), 28u * 7);
    EXPECT_EQ(run.records[2].first, objfmt::KIND_IMPORTS | objfmt::kLastFlag);
}

TEST(Codec, ItemsRoundTrip) {
    for (unsigned a : {2u, 4u}) {
        objfmt::RelocItem item;
        item.kind = objfmt::FIXUP_ADDRESS;
        item.address = a == 2 ? 0x1234 : 0x12345678;
        item.bit_offset = 3;
        item.width = 13;
        // Import 1 plus the constant 4, in postfix order: 3 bytes for the import, 6 for the
        // constant, then the operator and the closing FF. With these 11 bytes the item takes 17
        // bytes for an address size of 2 and 19 for 4.
        item.expr = {objfmt::RX_IMPORT, 0, 1, objfmt::RX_CONSTANT, 4, 0, 0, 0, 4, objfmt::RX_ADD,
                     objfmt::RX_END};
        objfmt::Bytes b;
        objfmt::put_reloc_item(b, item, a);
        EXPECT_EQ(b.size(), objfmt::reloc_item_size(item.expr.size(), a));
        objfmt::RelocItem back;
        std::size_t pos = 0;
        ASSERT_TRUE(objfmt::get_reloc_item(b.data(), b.size(), pos, a, back));
        EXPECT_EQ(pos, b.size());
        EXPECT_EQ(back.kind, item.kind);
        EXPECT_EQ(back.address, item.address);
        EXPECT_EQ(back.bit_offset, item.bit_offset);
        EXPECT_EQ(back.width, item.width);
        EXPECT_TRUE(same_bytes(item.expr, back.expr));
        // Cut anywhere, the item is refused.
        for (std::size_t cut = 0; cut < b.size(); ++cut) {
            // The successful read above left pos at the end of the item. A refused read does not
            // move pos, but it may already have overwritten fields of `back`, so the comparisons
            // with `item` come before this loop.
            pos = 0;
            EXPECT_FALSE(objfmt::get_reloc_item(b.data(), cut, pos, a, back)) << cut;
        }
        objfmt::Bytes addr;
        // Only the low bytes are kept: AA BB CC DD for 4 and CC DD for 2. The set high half must
        // be dropped without an error.
        objfmt::put_addr(addr, 0xFFFFFFFFAABBCCDDull, a);
        ASSERT_EQ(addr.size(), a);
        EXPECT_EQ(objfmt::get_addr(addr.data(), a), a == 2 ? 0xCCDDu : 0xAABBCCDDu);
    }
    objfmt::Bytes name;
    objfmt::put_counted(name, std::string(300, 'N'));
    EXPECT_EQ(name[0], 251);
    // The length byte and 251 characters make 252, so the longest counted name just fills one
    // record body.
    EXPECT_EQ(name.size(), 252u);
    objfmt::Bytes w;
    objfmt::put_counted(w, "SEC");
    EXPECT_TRUE(same_bytes(from_hex("03 53 45 43"), w));
}

TEST(Codec, ExpressionCodesHaveTheirOperandSizes) {
    struct Case { std::uint8_t code; int operand; };
    // The unknown codes lie at the edges of the defined ranges: 06 follows the last operand, 1F
    // precedes the first operator, 29 follows the last arithmetic code and FE precedes the end
    // code.
    const Case cases[] = {
        {objfmt::RX_SECTION_START, 2}, {objfmt::RX_FIELD_ADDRESS, 0}, {objfmt::RX_IMPORT, 2},
        {objfmt::RX_CONSTANT, objfmt::kRxSized}, {objfmt::RX_SIZEOF, 2}, {objfmt::RX_STARTOF, 2},
        {objfmt::RX_ADD, 0}, {objfmt::RX_SUB, 0}, {objfmt::RX_MUL, 0}, {objfmt::RX_DIV, 0},
        {objfmt::RX_NEG, 0}, {objfmt::RX_SHR, objfmt::kRxSized}, {objfmt::RX_SHL, objfmt::kRxSized},
        {objfmt::RX_MASK, objfmt::kRxSized}, {objfmt::RX_EVEN, 0}, {objfmt::RX_END, 0},
        {0x06, objfmt::kRxUnknown}, {0x1F, objfmt::kRxUnknown}, {0x29, objfmt::kRxUnknown},
        {0xFE, objfmt::kRxUnknown}};
    for (const Case& c : cases) EXPECT_EQ(objfmt::rx_operand_bytes(c.code), c.operand) << int(c.code);
}

// A damaged record is seen the same way by both readers: a record that
// runs past the end of the file is truncated, a length below 3 is refused,
// a wrong check byte and a kind no reader knows still frame a record (the
// programs refuse an unexpected kind themselves, and accept a wrong check
// byte).
TEST(Codec, DamagedRecordsReadTheSameByBothReaders) {
    struct Case {
        const char* name;
        const char* hex;
        objfmt::ReadStatus stop;
        std::size_t records;
    };
    // FF 04 FC has a check byte that fits its two leading bytes, yet the length promises one byte
    // more, so the length alone decides. EE 04 01 0C has a correct sum, which leaves the unknown
    // kind as its only oddity.
    const Case cases[] = {
        {"cut inside the body", "9C 08 01 02", objfmt::ReadStatus::truncated, 0},
        {"cut after the kind", "9C", objfmt::ReadStatus::truncated, 0},
        {"length claims more than the file", "FF 04 FC", objfmt::ReadStatus::truncated, 0},
        {"length below 3", "9C 02 00", objfmt::ReadStatus::bad_length, 0},
        {"length 0", "9C 00", objfmt::ReadStatus::bad_length, 0},
        {"wrong check byte", "FF 03 00", objfmt::ReadStatus::end, 1},
        {"unknown kind", "EE 04 01 0C", objfmt::ReadStatus::end, 1},
        {"good record then cut", "FF 03 FD 9C 05", objfmt::ReadStatus::truncated, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objfmt::Bytes b = from_hex(c.hex);
        StreamRead buffered = read_buffer(b);
        StreamRead streamed = read_stream(b);
        EXPECT_EQ(buffered.stop, c.stop);
        EXPECT_EQ(streamed.stop, c.stop);
        EXPECT_EQ(buffered.records.size(), c.records);
        EXPECT_EQ(streamed.records.size(), c.records);
    }
    // A joined header cut in its second piece is truncated too.
    objfmt::Bytes cut;
    objfmt::append_record(cut, objfmt::KIND_MODULE_HEADER, from_hex("01 02"));
    // The second piece claims 8 bytes but only its kind and length are there. The buffer reader
    // returns the first piece as a record before it stops; the stream reader is still inside the
    // joined item and returns none. Only the statuses are compared here for that reason.
    cut.push_back(objfmt::KIND_MODULE_HEADER | objfmt::kLastFlag);
    cut.push_back(0x08);
    EXPECT_EQ(read_stream(cut).stop, objfmt::ReadStatus::truncated);
    EXPECT_EQ(read_buffer(cut).stop, objfmt::ReadStatus::truncated);
    // The wrong check byte is noticed, not refused.
    std::size_t pos = 0;
    objfmt::Record r;
    objfmt::Bytes wrong = from_hex("FF 03 00");
    ASSERT_EQ(objfmt::read_record(wrong, pos, r), objfmt::ReadStatus::ok);
    EXPECT_FALSE(r.check_ok);
}
