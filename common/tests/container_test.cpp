// The intermediate-file container, its bounded readers, the merges, the
// checked I/O and the scratch files.
#include "cm_test_support.h"

#include "host/host.h"

#include <gtest/gtest.h>

namespace {

using qztest::Bytes;
using qztest::TempDir;

// Puts content into a file of the test's directory and opens it for reading at its first byte, so
// a merge can take it as a section's source. The caller closes the stream, except where a test
// hands it on, and a failed open comes back as null.
std::FILE* stream_of(const TempDir& dir, const std::string& name, const std::string& content) {
    dir.write(name, content);
    return std::fopen(dir.file(name).c_str(), "rb");
}

// Ties the library to a control block that lives as long as one test. dir_ is declared before
// ctl_, so the directory is destroyed last, after the block whose names point into it.
class Container : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh block comes first and temp_base second, since the assignment would wipe the
        // base. With the base at dir/t, scratch files are named dir/t.TM1 and up and stay inside
        // the test's directory.
        ctl_ = cm_control();
        ctl_.temp_base = dir_.file("t");
        cm_set_control(&ctl_);
    }
    void TearDown() override {
        // The library's internal files are closed while the control block is still set. Only then
        // is the pointer withdrawn, before ctl_ itself goes away.
        cm_close_internal();
        cm_set_control(nullptr);
    }
    TempDir dir_;
    cm_control ctl_;
};

TEST(BigEndian, PutAndGet) {
    std::uint8_t b[6];
    // The put functions return the address just behind what they wrote, so calls can be chained.
    // Four bytes and then two fill the six of b exactly.
    EXPECT_EQ(cm_put_be32(b, 0x12345678u), b + 4);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[3], 0x78);
    EXPECT_EQ(cm_get_be32(b), 0x12345678u);
    EXPECT_EQ(cm_put_be16(b + 4, 0xABCD), b + 6);
    EXPECT_EQ(cm_get_be16(b + 4), 0xABCD);
}

// The arguments are target, source, count. Moving up by two, a plain forward copy would read bytes
// it had just written and give "abababgh"; moving down, a plain backward copy would give
// "efefefgh". Both directions are needed to show that the order of copying suits the overlap.
TEST(MoveBytes, OverlapBothWays) {
    char s[] = "abcdefgh";
    cm_move_bytes(s + 2, s, 4);
    EXPECT_STREQ(s, "ababcdgh");
    char t[] = "abcdefgh";
    cm_move_bytes(t, t + 2, 4);
    EXPECT_STREQ(t, "cdefefgh");
}

TEST(CheckedIo, ResultConventions) {
    TempDir dir;
    std::FILE* fp = stream_of(dir, "x", "abc");
    char buf[8];
    // A short read is no error: 8 bytes are asked of a 3-byte file and 3 come back, then 0 at the
    // end. A request for 0 bytes gives -1, so it can't be mistaken for the end of the file.
    EXPECT_EQ(cm_fread(fp, buf, 8), 3);
    EXPECT_EQ(cm_fread(fp, buf, 8), 0);
    EXPECT_EQ(cm_fread(fp, buf, 0), -1);
    EXPECT_EQ(cm_fread(nullptr, buf, 1), -1);
    std::fclose(fp);
    EXPECT_EQ(cm_fwrite(nullptr, buf, 1), -1);
}

TEST_F(Container, MergeOfPseudoCodeFile) {
    ctl_.label_counter = 5;
    ctl_.symbol_count = 3;
    ctl_.input = "t.ILM";
    ctl_.out_name = dir_.file("t.ILG");
    std::FILE* main = cm_create_section_file(ctl_.out_name.c_str());
    ASSERT_NE(main, nullptr);
    std::FILE* s3 = stream_of(dir_, "s3", "ABCD");
    std::FILE* s6 = stream_of(dir_, "s6", "xy");
    // The merge is given main without a close in the test, and the file is read by name right
    // after it. So the finished bytes must be on disk when the merge returns. s3 and s6 stay the
    // caller's to close.
    ASSERT_EQ(cm_merge_sections(main, &ctl_, s3, nullptr, s6), 0);
    std::fclose(s3);
    std::fclose(s6);
    Bytes f = dir_.read("t.ILG");
    // 64 bytes of header, 28 of common section, 4 of section 3 and 2 of section 6 make 98; the
    // main stream is empty.
    ASSERT_EQ(f.size(), 98u);
    Bytes header(f.begin(), f.begin() + 64);
    // The header is eight pairs of big-endian offset and length, indexed from 0. Entry 1 is the
    // empty main stream at 0x40, entry 2 the common section there with 0x1c bytes, entry 3 starts
    // at 0x40 + 0x1c = 0x5c, and entry 6 at 0x60. Entry 7 has length 0 and shares that offset.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex(
        "00000000 00000000  00000040 00000000  00000040 0000001c  0000005c 00000004"
        "00000000 00000000  00000000 00000000  00000060 00000002  00000060 00000000"), header));
    Bytes common(f.begin() + 64, f.begin() + 92);
    // Label counter 5 and symbol count 3 take four bytes each. The name's two-byte length is 6 for
    // "t.ILM" because it counts the closing zero byte. The last twelve bytes are zero, as the test
    // fills none of the block's lists.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex(
        "00 00 00 05 00 00 00 03 00 06 74 2e 49 4c 4d 00 00 00 00 00 00 00 00 00 00 00 00 00"), common));
}

TEST_F(Container, CommonSectionRoundTrip) {
    ctl_.label_counter = 77;
    ctl_.symbol_count = 9;
    ctl_.input = "t";
    ctl_.files = {{1, "a.c"}, {2, "inc/b.h"}};
    // The second number is the stored length of the name with its closing zero: 3 characters and 1
    // make 4. The end of this test breaks that rule on purpose.
    ctl_.names = {{3, 4, "sec"}};
    ctl_.record_word = 0x01020304;
    ctl_.records = {{0x100, 7, 1}};
    ctl_.keys = {{0x2000, 5}, {0x3000, 6}};
    ctl_.out_name = dir_.file("t.ILF");
    std::FILE* main = cm_create_section_file(ctl_.out_name.c_str());
    std::fputs("TREE", main);
    std::FILE* s4 = stream_of(dir_, "s4", "init");
    ASSERT_EQ(cm_merge_sections_fe(main, &ctl_, nullptr, s4, nullptr, nullptr), 0);
    std::fclose(s4);

    cm_control back;
    back.input = ctl_.out_name;
    // The reader takes the file's name from the input field of the block it fills, so a new block
    // shows that the values came from the file and not from ctl_.
    ASSERT_EQ(cm_read_common_section(&back), 0);
    EXPECT_EQ(back.label_counter, 77u);
    EXPECT_EQ(back.symbol_count, 9u);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[1].name, "inc/b.h");
    ASSERT_EQ(back.names.size(), 1u);
    EXPECT_EQ(back.names[0].name, "sec");
    EXPECT_EQ(back.record_word, 0x01020304u);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].symbol, 7);
    std::uint32_t v = 0;
    // The search goes by the second member of a key and hands out the first: 6 finds 0x3000. An
    // absent key such as 8 gives 0, which is not an error code.
    EXPECT_EQ(cm_find_key(&back, 6, &v), 1);
    EXPECT_EQ(v, 0x3000u);
    EXPECT_EQ(cm_find_key(&back, 8, &v), 0);

    cm_section_header h;
    std::FILE* fp = std::fopen(ctl_.out_name.c_str(), "rb");
    ASSERT_EQ(cm_read_header(fp, h), 0);
    std::fclose(fp);
    // The front-end merge files the main stream under entry 0 and leaves entry 1 zero, where the
    // other merge uses entry 1. "TREE" takes bytes 64 to 67, so the common section starts at 68. A
    // section without a source still gets the running offset with length 0, as entry 3 does.
    EXPECT_EQ(h.offset[0], 64u);
    EXPECT_EQ(h.length[0], 4u);
    EXPECT_EQ(h.offset[2], 68u);
    EXPECT_EQ(h.offset[3], h.offset[2] + h.length[2]);
    EXPECT_EQ(h.length[3], 0u);
    EXPECT_EQ(h.offset[4], h.offset[3]);
    EXPECT_EQ(h.length[4], 4u);
    EXPECT_EQ(h.offset[5], h.offset[4] + 4);
    EXPECT_EQ(h.offset[6], h.offset[5]);
    EXPECT_EQ(h.length[1], 0u);
    EXPECT_EQ(h.offset[1], 0u);

    // A name entry whose stored length is wrong is refused.
    ctl_.names = {{3, 9, "sec"}};
    ctl_.out_name = dir_.file("u.ILF");
    main = cm_create_section_file(ctl_.out_name.c_str());
    EXPECT_EQ(cm_merge_sections_fe(main, &ctl_, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(Container, BoundedReaders) {
    // Section 3 holds 10 bytes, section 4 none, section 5 the last 4.
    Bytes f(64, 0);
    // The file has 64 + 14 = 78 bytes. Entry n of the header lies at byte 8 * n, hence the copies
    // to 24, 32 and 40. Section 3 covers 64 to 73 and section 5 covers 74 to 77, ending exactly
    // with the file. The empty section 4 has offset 80, behind the end, and that does not spoil
    // the other sections.
    f.resize(78, 'z');
    qztest::Bytes h = qztest::from_hex("00000040 0000000a");
    std::copy(h.begin(), h.end(), f.begin() + 24);
    h = qztest::from_hex("00000050 00000000");
    std::copy(h.begin(), h.end(), f.begin() + 32);
    h = qztest::from_hex("0000004a 00000004");
    std::copy(h.begin(), h.end(), f.begin() + 40);
    dir_.write("c.ILF", f);
    std::string name = dir_.file("c.ILF");
    char buf[1000];

    std::FILE* s3 = cm_open_section_3(name.c_str());
    ASSERT_NE(s3, nullptr);
    // The reader stops at the section's length, although section 5 follows directly with the same
    // byte value. The second call gives 0 for the end.
    EXPECT_EQ(cm_read_section_3(s3, buf, 1000), 10);
    EXPECT_EQ(cm_read_section_3(s3, buf, 1000), 0);
    cm_close_section(3, s3);

    std::FILE* s4 = cm_open_section_4(name.c_str());
    EXPECT_EQ(cm_read_section_4(s4, buf, 10), 0);
    cm_close_section(4, s4);

    std::FILE* s5 = cm_open_section_5(name.c_str());
    ASSERT_NE(s5, nullptr);
    // The last argument is the origin of the seek, and 1 is refused. With origin 0 the offset
    // counts from the section's start, so after a seek to 2 a request for 10 bytes yields the
    // remaining 2 of 4.
    EXPECT_EQ(cm_seek_section_5(0, s5, 1), -1);
    EXPECT_EQ(cm_seek_section_5(2, s5, 0), 0);
    EXPECT_EQ(cm_read_section_5(s5, buf, 10), 2);
    // A reader's place within its section is where its seek comes back to.
    EXPECT_EQ(cm_seek_section_5(0, s5, 0), 0);
    EXPECT_EQ(cm_read_section_5(s5, buf, 1), 1);
    // For a section reader the size call gives the place within the section, not within the file.
    // After one byte it is 1; seeking to that value leaves the reader where it was, with 3 bytes
    // to go.
    EXPECT_EQ(cm_il_body_size(s5), 1);
    EXPECT_EQ(cm_seek_section_5(cm_il_body_size(s5), s5, 0), 0);
    EXPECT_EQ(cm_read_section_5(s5, buf, 10), 3);
    cm_close_section(5, s5);

    // Section 5 reaching past the end of the file: no section of it is read.
    h = qztest::from_hex("00001000 00000010");
    std::copy(h.begin(), h.end(), f.begin() + 40);
    dir_.write("c.ILF", f);
    // Section 3 still lies wholly inside the file, yet it is refused along with section 5: the
    // header is judged as a whole. The open succeeds, and the failure shows at the first read or
    // seek.
    for (int section : {3, 5}) {
        std::FILE* fp = cm_open_section(section, name.c_str());
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(cm_read_section(section, fp, buf, 10), -1);
        EXPECT_EQ(cm_seek_section(section, 0, fp, 0), -1);
        cm_close_section(section, fp);
    }

    // Ten bytes cannot hold the 64-byte header, so here the open itself gives null.
    dir_.write("short", std::string(10, 'a'));
    EXPECT_EQ(cm_open_section_3(dir_.file("short").c_str()), nullptr);
}

// Fields handed out across the reader's 16 KiB blocks, of widths known at
// compile time and only at run time, come out in order with the reader's
// place counted through them; a seek back into an earlier block and the
// section's end behave as within one block.
TEST_F(Container, ReadersAcrossBlocks) {
    constexpr std::size_t length = 40000;
    Bytes f(64, 0);
    // The pattern repeats every 251 bytes, which does not divide the block size: 16384 % 251 is
    // 69. A byte taken from the same place of a neighbouring block therefore has a different
    // value.
    for (std::size_t i = 0; i < length; ++i) f.push_back(static_cast<std::uint8_t>(i % 251));
    f.push_back(0xEE);   // section 5, one byte behind section 3
    // 0x9c40 is 40000, the length of section 3. It ends at 0x40 + 0x9c40 = 0x9c80, where the
    // single byte of section 5 lies.
    Bytes h = qztest::from_hex("00000040 00009c40");
    std::copy(h.begin(), h.end(), f.begin() + 24);
    h = qztest::from_hex("00009c80 00000001");
    std::copy(h.begin(), h.end(), f.begin() + 40);
    dir_.write("c.ILF", f);
    std::string name = dir_.file("c.ILF");
    auto expect_at = [](const std::uint8_t* b, long n, std::size_t at) {
        for (long i = 0; i < n; ++i)
            if (b[i] != static_cast<std::uint8_t>((at + static_cast<std::size_t>(i)) % 251)) return false;
        return true;
    };

    std::FILE* s3 = cm_open_section_3(name.c_str());
    ASSERT_NE(s3, nullptr);
    std::FILE* s5 = cm_open_section_5(name.c_str());
    ASSERT_NE(s5, nullptr);
    std::uint8_t b[8];
    std::size_t at = 0;
    // Being volatile, width is unknown to the compiler at the call, while the literal 4 further
    // down is known. That brings both kinds of call into the same loop.
    volatile long width = 0;
    bool same = true;
    while (at + 4 <= length - 2) {
        // The place runs 0, 1, 3, 7 with widths 1, 2 and 4, and from then on stays at 3 modulo 4,
        // so each later field has 4 bytes. One of them starts at 16383 and takes 1 byte from the
        // first block and 3 from the second.
        width = static_cast<long>(at % 4) + 1;
        long n = width;
        long got = cm_read_section_3(s3, b, n);
        same = same && got == n && expect_at(b, n, at);
        at += static_cast<std::size_t>(n);
        if (at % 7 == 0) {
            got = cm_read_section_3(s3, b, 4);
            same = same && got == 4 && expect_at(b, 4, at);
            at += 4;
        }
        // The place must match after each round, also when a field came from two blocks. The
        // results are gathered in one flag, so a fault gives one failure and not thousands.
        same = same && cm_il_body_size(s3) == static_cast<long>(at);
    }
    EXPECT_TRUE(same);
    // The other section's reader keeps its own block.
    EXPECT_EQ(cm_read_section_5(s5, b, 4), 1);
    EXPECT_EQ(b[0], 0xEE);
    EXPECT_EQ(cm_read_section_5(s5, b, 1), 0);
    cm_close_section(5, s5);

    // Back into the first block, and a field across its end.
    EXPECT_EQ(cm_seek_section(3, 16382, s3, 0), 0);
    EXPECT_EQ(cm_read_section_3(s3, b, 4), 4);
    EXPECT_TRUE(expect_at(b, 4, 16382));
    EXPECT_EQ(cm_il_body_size(s3), 16386);

    // The section's end: what is left of a field, then nothing.
    EXPECT_EQ(cm_seek_section(3, static_cast<long>(length) - 3, s3, 0), 0);
    EXPECT_EQ(cm_read_section_3(s3, b, 2), 2);
    width = 4;
    EXPECT_EQ(cm_read_section_3(s3, b, width), 1);
    EXPECT_TRUE(expect_at(b, 1, length - 1));
    EXPECT_EQ(cm_read_section_3(s3, b, 1), 0);
    EXPECT_EQ(cm_il_body_size(s3), static_cast<long>(length));
    cm_close_section(3, s3);

    // The same file cut inside the section's second block: nothing is read.
    f.resize(64 + 20000);
    dir_.write("c.ILF", f);
    s3 = cm_open_section_3(name.c_str());
    ASSERT_NE(s3, nullptr);
    EXPECT_EQ(cm_read_section_3(s3, b, 1), -1);
    cm_close_section(3, s3);
}

TEST_F(Container, StreamCopies) {
    ctl_.input = "t.ILF";
    ctl_.out_name = dir_.file("t.ILG");
    std::string big(3000, 'q');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::FILE* s3 = stream_of(dir_, "s3", big);
    // The two sources are treated differently: s3 is copied from its start wherever it stands, s6
    // from its current place. The X at index 100 marks the first byte that may appear in section
    // 6, so 100 of its 200 bytes arrive.
    std::fseek(s3, 0, SEEK_END);  // rewound by the merge
    std::string ra(200, 'r');
    ra[100] = 'X';
    std::FILE* s6 = stream_of(dir_, "s6", ra);
    std::fseek(s6, 100, SEEK_SET);  // copied from here on
    std::FILE* main = cm_create_section_file(ctl_.out_name.c_str());
    ASSERT_EQ(cm_merge_sections(main, &ctl_, s3, nullptr, s6), 0);
    std::fclose(s3);
    std::fclose(s6);

    std::FILE* r3 = cm_open_section_3(ctl_.out_name.c_str());
    std::string got(4000, '\0');
    EXPECT_EQ(cm_read_section_3(r3, got.data(), 4000), 3000);
    got.resize(3000);
    EXPECT_EQ(got, big);
    cm_close_section(3, r3);
    std::FILE* r6 = cm_open_section_6(ctl_.out_name.c_str());
    char b6[200];
    EXPECT_EQ(cm_read_section_6(r6, b6, 200), 100);
    EXPECT_EQ(b6[0], 'X');
    cm_close_section(6, r6);
}

// A file cut short at its end or followed by other bytes (a pass killed
// while it wrote, a copy cut off or appended to) is not read: every reader
// fails, and a merge that copies its last section from a reader fails too,
// instead of copying up to wherever the file happens to end.
TEST_F(Container, CutOrLengthenedFileIsNotRead) {
    ctl_.input = "t.ILM";
    ctl_.out_name = dir_.file("t.ILG");
    std::FILE* main = cm_create_section_file(ctl_.out_name.c_str());
    ASSERT_NE(main, nullptr);
    std::fputs("CODE", main);
    std::FILE* s3 = stream_of(dir_, "s3", "ABCD");
    std::FILE* s6 = stream_of(dir_, "s6", "register-allocation records");
    ASSERT_EQ(cm_merge_sections(main, &ctl_, s3, nullptr, s6), 0);
    std::fclose(s3);
    std::fclose(s6);
    // The whole file has 64 + 4 + 28 + 4 + 27 = 127 bytes. The cuts by 1 and 10 fall in section 6;
    // the third leaves 98 bytes and ends two bytes into section 3.
    const Bytes whole = dir_.read("t.ILG");

    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases = {
        {"cut by 1 byte", Bytes(whole.begin(), whole.end() - 1)},
        {"cut by 10 bytes", Bytes(whole.begin(), whole.end() - 10)},
        {"cut well before its end", Bytes(whole.begin(), whole.begin() + 64 + 4 + 30)},
        {"junk behind", whole},
    };
    cases.back().file.push_back('J');
    char buf[100];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("d.ILG", c.file);
        std::string name = dir_.file("d.ILG");
        // These are the sections the merge filled. Sections 1 and 2 are complete in each damaged
        // file, and are still refused because the end of the file does not agree with the header.
        for (int section : {1, 2, 3, 6}) {
            std::FILE* fp = cm_open_section(section, name.c_str());
            ASSERT_NE(fp, nullptr);
            EXPECT_EQ(cm_read_section(section, fp, buf, sizeof buf), -1) << section;
            cm_close_section(section, fp);
        }
        // As the improver builds its output: section 6 copied from the
        // input's reader.
        ctl_.input = name;
        ctl_.out_name = dir_.file("e.ILP");
        // Each case starts without the e.ILP of the one before, so no earlier result can be taken
        // for this one's.
        std::remove(ctl_.out_name.c_str());
        std::FILE* out = cm_create_section_file(ctl_.out_name.c_str());
        std::FILE* in6 = cm_open_section_6(name.c_str());
        EXPECT_EQ(cm_merge_sections(out, &ctl_, nullptr, nullptr, in6), -1);
        cm_close_section(6, in6);
    }
    // The whole file: its section 6 is copied exactly.
    ctl_.input = dir_.file("t.ILG");
    ctl_.out_name = dir_.file("e.ILP");
    std::remove(ctl_.out_name.c_str());
    std::FILE* out = cm_create_section_file(ctl_.out_name.c_str());
    std::FILE* in6 = cm_open_section_6(ctl_.input.c_str());
    ASSERT_EQ(cm_merge_sections(out, &ctl_, nullptr, nullptr, in6), 0);
    cm_close_section(6, in6);
    std::FILE* r6 = cm_open_section_6(ctl_.out_name.c_str());
    ASSERT_NE(r6, nullptr);
    // The buffer is larger than the section, so the count of 27 shows that the copy ended with the
    // text and took nothing more.
    EXPECT_EQ(cm_read_section_6(r6, buf, sizeof buf), 27);
    EXPECT_EQ(std::string(buf, 27), "register-allocation records");
    cm_close_section(6, r6);
}

// The pass's product is written under a temporary name beside its own;
// the merge completes it there, and only cm_end_product below status 3
// puts it under its name. An older file of the name stays otherwise.
TEST_F(Container, ProductIsCommittedOnlyBelowStatusThree) {
    // The values lie on both sides of the limit: 0 and 2 commit, 3 and above do not.
    for (int status : {0, 2, 3, 4, 5}) {
        SCOPED_TRACE(status);
        ctl_.input = "t.ILF";
        ctl_.out_name = dir_.file("t.ILM");
        // Written anew in each round, because statuses 0 and 2 replace it.
        dir_.write("t.ILM", "older");
        std::FILE* main = cm_create_product(ctl_.out_name.c_str());
        ASSERT_NE(main, nullptr);
        std::fputs("TREES", main);
        std::vector<std::string> during = dir_.list();
        ASSERT_EQ(during.size(), 2u);   // the older file and the temporary
        // The temporary has the product's name with a dot before and after it, and the leading dot
        // puts it first in the list. rfind with position 0 tests for a prefix.
        EXPECT_EQ(during[0].rfind(".t.ILM.", 0), 0u) << during[0];
        ASSERT_EQ(cm_merge_sections_fe(main, &ctl_, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(dir_.read_text("t.ILM"), "older");
        // The status comes back unchanged, and the list after it shows that no temporary remains
        // in either case.
        EXPECT_EQ(cm_end_product(status), status);
        EXPECT_EQ(dir_.list(), std::vector<std::string>{"t.ILM"});
        if (status < 3) {
            Bytes f = dir_.read("t.ILM");
            // The header's 64 bytes and the 5 of "TREES" make 69. The file must be longer, since
            // the common section follows.
            ASSERT_GT(f.size(), 69u);
            EXPECT_EQ(std::string(f.begin() + 64, f.begin() + 69), "TREES");
        } else {
            EXPECT_EQ(dir_.read_text("t.ILM"), "older");
        }
    }
    // A product the merge never completed is dropped whatever the status.
    std::FILE* main = cm_create_product(ctl_.out_name.c_str());
    ASSERT_NE(main, nullptr);
    // No merge was called for this product, so even status 0 leaves the older file in place.
    EXPECT_EQ(cm_end_product(0), 0);
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"t.ILM"});
    EXPECT_EQ(dir_.read_text("t.ILM"), "older");
}

TEST_F(Container, EmptyMainStream) {
    ctl_.input = "t.ILF";
    ctl_.out_name = dir_.file("t.ILM");
    std::FILE* main = cm_create_section_file(ctl_.out_name.c_str());
    ASSERT_EQ(cm_merge_sections_fe(main, &ctl_, nullptr, nullptr, nullptr, nullptr), 0);
    Bytes f = dir_.read("t.ILM");
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00000040 00000000"), Bytes(f.begin(), f.begin() + 8)));
    std::FILE* fp = std::fopen(ctl_.out_name.c_str(), "rb");
    std::fseek(fp, 0, SEEK_END);
    // On a plain stream the size call gives the position less the 64 bytes of the header: at byte
    // 70 it is 6. An empty main stream still has its entry, with offset 0x40 and length 0.
    EXPECT_EQ(cm_il_body_size(fp), static_cast<long>(f.size()) - 64);
    std::fseek(fp, 70, SEEK_SET);
    EXPECT_EQ(cm_il_body_size(fp), 6);
    std::fclose(fp);
    // While the tree stream is written, buffered bytes count.
    std::FILE* w = cm_create_section_file(dir_.file("w.ILF").c_str());
    std::fputs("0123456789", w);
    EXPECT_EQ(cm_il_body_size(w), 10);
    std::fclose(w);
    EXPECT_EQ(cm_il_body_size(nullptr), -1);
}

TEST_F(Container, ScratchFiles) {
    std::vector<std::FILE*> files;
    // The library hands out five scratch files at a time. The sixth request gives null and leaves
    // no t.TM6 behind.
    for (int i = 0; i < 6; ++i) files.push_back(cm_temp_open());
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(files[i], nullptr);
        EXPECT_TRUE(dir_.exists("t.TM" + std::to_string(i + 1)));
    }
    EXPECT_EQ(files[5], nullptr);
    EXPECT_FALSE(dir_.exists("t.TM6"));
    std::fputs("abc", files[0]);
    // A stream open for both writing and reading needs a reposition between the two, or the read
    // is undefined.
    std::rewind(files[0]);
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, files[0]), 3u);  // scratch files are read back
    ::testing::internal::CaptureStdout();
    // Closing removes the scratch files and ends their streams, so the pointers in files must not
    // be used afterwards. A second close finds nothing to do, succeeds and prints nothing.
    EXPECT_EQ(cm_close_internal(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(dir_.exists("t.TM" + std::to_string(i)));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cm_close_internal(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ScratchTaken, ExistingNameStopsThePass) {
    TempDir dir;
    cmtest::pass_dir(dir);
    cmtest::write_control(dir.file("t.ilc"), cmtest::default_block(), cmtest::default_text(dir));
    dir.write("t.TM1", "keep me");
    // The pass runs as a process of its own, because this error ends the program and would take
    // the test with it. Its control file sets the base to dir/t, so its first scratch file would
    // be the t.TM1 that already exists.
    auto r = cmtest::run_pass(dir, "qzfront", "t.ilc", {{"QZPROBE_QZFRONT_SCRATCH", "1"}});
    EXPECT_EQ(r.out, "                 3300 (F)  CANNOT OPEN INTERNAL FILE\n");
    // The exit routine returns 2 * status + 1, so 9 stands for status 4. The existing file must
    // keep its content.
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(dir.read_text("t.TM1"), "keep me");
}

} // namespace
