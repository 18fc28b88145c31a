#include "objfmt/objfmt.h"
#include "tests/harness/harness.h"

using qztest::from_hex;
using qztest::same_bytes;

TEST(RecordFrame, WriteComputesCheckByte) {
    objfmt::Bytes out;
    objfmt::append_record(out, 0xFF, nullptr, 0);
    EXPECT_TRUE(same_bytes(from_hex("FF 03 FD"), out));
}

TEST(RecordFrame, ReadBackAndErrors) {
    objfmt::Bytes buf;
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

    objfmt::Bytes bad = from_hex("01 02 00");
    pos = 0;
    EXPECT_EQ(objfmt::read_record(bad, pos, r), objfmt::ReadStatus::bad_length);
    objfmt::Bytes cut = from_hex("01 06 00 00");
    pos = 0;
    EXPECT_EQ(objfmt::read_record(cut, pos, r), objfmt::ReadStatus::truncated);
    objfmt::Bytes wrong = from_hex("01 04 00 00");
    pos = 0;
    ASSERT_EQ(objfmt::read_record(wrong, pos, r), objfmt::ReadStatus::ok);
    EXPECT_FALSE(r.check_ok);
}
