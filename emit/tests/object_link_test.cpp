// Modules written through the output pass's writer, linked by qzlink and
// converted by qzconv: long areas split over data records, relocation
// flushes, the repeat form, and comparisons with what qzasm writes.
#include "emit/tests/object_module.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace emit;
using asmtest::Rec;
using emtest::Module;
using qztest::Bytes;
using qztest::from_hex;

// These must agree with the hexadecimal addresses in the -start option of link_image, since the
// expected field values are computed from them.
constexpr std::uint32_t p_start = 0x1000;
constexpr std::uint32_t d_start = 0x2000;

// Links h.obj with P at 0x1000 and D at 0x2000; the memory image of the
// load module (address size 4).
std::map<std::uint32_t, std::uint8_t> link_image(const Module& m, qztest::RunResult& r) {
    // The result goes back through r, so a caller must check r.exit_code before it trusts the
    // image: when no h.ABS was produced the map is simply empty.
    r = emtest::link(m.dir(), {"h.obj", "-output=h.ABS", "-start=P(1000),D(2000)"});
    // Holds just the addresses the load module supplies data for. A piece with a repeat count is
    // laid out copy after copy, so two bytes repeated three times at 0x2000 fill 0x2000 to 0x2005.
    std::map<std::uint32_t, std::uint8_t> image;
    if (!m.dir().exists("h.ABS")) return image;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(m.dir().read("h.ABS"), 4))
        for (std::uint32_t k = 0; k < d.repeat; ++k)
            for (std::size_t i = 0; i < d.bytes.size(); ++i)
                image[d.address + k * static_cast<std::uint32_t>(d.bytes.size()) + static_cast<std::uint32_t>(i)] =
                    d.bytes[i];
    return image;
}

// Reads n bytes, most significant first. The map is taken by non-const reference because
// operator[] inserts a 0 for an absent address, so a byte that was never loaded reads as 0 and
// exists afterwards. A test for absence has to use count on an address not read before.
std::uint32_t long_at(std::map<std::uint32_t, std::uint8_t>& image, std::uint32_t a, int n = 4) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | image[a + static_cast<std::uint32_t>(i)];
    return v;
}

// Works on the h.ABS that link_image left in the module's directory, so it has to come after a
// successful link_image on the same module.
bool converted(const Module& m) {
    qztest::RunOptions o;
    o.cwd = m.dir().path();
    qztest::RunResult c = qztest::run("qzconv", {"h.ABS"}, o);
    return c.exit_code == 0 && m.dir().exists("h.MOT");
}

// The order rules of the code part: no relocation record right after a
// select, no select right after a select, every data record closed as the
// last of its run, every relocation record holding whole items.
void code_part_well_formed(const Bytes& obj, unsigned a) {
    std::vector<Rec> recs = asmtest::records(obj);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        std::uint8_t k = objfmt::kind_of(recs[i].type);
        if (k == objfmt::KIND_DATA) EXPECT_EQ(recs[i].type, 0x9C) << "record " << i;
        if (k == objfmt::KIND_RELOCATION) {
            EXPECT_EQ(recs[i].type, 0xA0) << "record " << i;
            // get_reloc_item moves pos past the item it reads, so the loop ends normally only when
            // the items fill the body exactly. An item cut off at the record's end fails the
            // assertion, which also leaves this function.
            std::size_t pos = 0;
            objfmt::RelocItem item;
            while (pos < recs[i].body.size())
                ASSERT_TRUE(objfmt::get_reloc_item(recs[i].body.data(), recs[i].body.size(), pos, a, item))
                    << "record " << i;
        }
        if (i > 0 && recs[i - 1].type == 0x9A) {
            EXPECT_NE(k, objfmt::KIND_RELOCATION) << "record " << i;
            EXPECT_NE(k, objfmt::KIND_SECTION_SELECT) << "record " << i;
        }
    }
}

// Writes 150 longs to P and one to D, then follows them through record splitting, linking and
// conversion. A final step alters the records to show why each must carry the last flag.
TEST(ObjectLink, LongAreaSplitsIntoRecordsWithTheirOwnHeaders) {
    Module m;
    m.s.f.unit_sections = {{0, 600, 0, 4, 0}};
    const std::uint32_t field = 512;   // in the third record
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        for (std::uint32_t at = 0; at < 600; at += 4) {
            if (at == field) {
                // The fixup is registered before its value is written, and the value itself is 0.
                // Here 1 selects section D and 2 is the offset in it, so the linked field must
                // hold 0x2002.
                emtest::section_fixup(r, field, 32, em_fix_data, 1, 2);
                em_data_value(r, 0, 4);
            } else {
                // Every plain long carries its own offset in the low bits, for example 0xA50000F4
                // at 244, so a lost, doubled or shifted byte shows up as a mismatch in the image.
                em_data_value(r, 0xA5000000u | at, 4);
            }
        }
        // Changing to D's area brings the second select. The pending relocation record has to be
        // written before it, which the expected order A0, 9A, 9C below confirms.
        m.at(0, 2);
        em_data_value(r, 0xDEADBEEFu, 4);
    });
    std::vector<Rec> recs = asmtest::records(obj);
    std::vector<std::uint8_t> code;
    for (const Rec& r : recs)
        if (r.type == 0x9A || objfmt::kind_of(r.type) == objfmt::KIND_DATA ||
            objfmt::kind_of(r.type) == objfmt::KIND_RELOCATION)
            code.push_back(r.type);
    EXPECT_EQ(code, (std::vector<std::uint8_t>{0x9A, 0x9C, 0x9C, 0x9C, 0xA0, 0x9A, 0x9C}));
    std::vector<asmtest::DataPiece> pieces = asmtest::data_pieces(obj, 4);
    ASSERT_EQ(pieces.size(), 4u);
    // A value that does not fit goes whole into the next record, whose
    // address is the previous one's plus its count.
    EXPECT_EQ(pieces[0].address, 0u);
    // 61 longs make 244 bytes; with 8 bytes of header and the checksum the record is 253 long. One
    // more long would make 257, too much for the one-byte length. The third record starts at 488
    // and takes the remaining 112.
    EXPECT_EQ(pieces[0].bytes.size(), 244u);
    EXPECT_EQ(pieces[1].address, 244u);
    EXPECT_EQ(pieces[1].bytes.size(), 244u);
    EXPECT_EQ(pieces[2].address, 488u);
    EXPECT_EQ(pieces[2].bytes.size(), 112u);
    code_part_well_formed(obj, 4);

    qztest::RunResult r;
    auto image = link_image(m, r);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    for (std::uint32_t at = 0; at < 600; at += 4) {
        std::uint32_t want = at == field ? d_start + 2 : 0xA5000000u | at;
        ASSERT_EQ(long_at(image, p_start + at), want) << at;
    }
    EXPECT_EQ(long_at(image, d_start), 0xDEADBEEFu);
    EXPECT_TRUE(converted(m));

    // The same records as one run (the first two without the last flag)
    // would lose bytes: qzlink refuses them.
    Bytes run = obj;
    // read_record leaves pos behind the record, so pos - 1 is its checksum byte. Turning the type
    // from 0x9C into 0x1C lowers the byte sum by 0x80, and adding 0x80 to the checksum (modulo
    // 256) restores it. The refusal is then due to the missing flag and not to a bad checksum.
    std::size_t pos = 0;
    int cleared = 0;
    objfmt::Record one;
    while (objfmt::read_record(run, pos, one) == objfmt::ReadStatus::ok) {
        if (one.kind != 0x9C || cleared == 2) continue;
        run[one.offset] = 0x1C;
        run[pos - 1] = static_cast<std::uint8_t>(run[pos - 1] + 0x80);
        ++cleared;
    }
    m.dir().write("h.obj", run);
    // The output gets a new name because h.ABS already exists from the link above, and the last
    // check needs a file that is absent unless this link makes one.
    r = emtest::link(m.dir(), {"h.obj", "-output=run.ABS"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("** 307 ILLEGAL RECORD FORMAT(h.obj)"), std::string::npos) << r.out;
    EXPECT_FALSE(m.dir().exists("run.ABS"));
}

// Offers a flush point after every long of a 2400-byte area with twelve fixups, at 0, 200 and so
// on up to 2200, to see that data goes on correctly behind a new select.
TEST(ObjectLink, LongDataGetsNewSelectsAfterFlushes) {
    Module m;
    m.s.f.unit_sections = {{0, 2400, 0, 4, 0}};
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        for (std::uint32_t at = 0; at < 2400; at += 4) {
            if (at % 200 == 0) emtest::section_fixup(r, at, 32, em_fix_data, 1);
            em_data_value(r, 0, 4);
            em_flush_point(r);
        }
    });
    code_part_well_formed(obj, 4);
    // Data record bytes between two selects stay within the flush window.
    std::uint32_t since = 0, most = 0;
    for (const Rec& rec : asmtest::records(obj)) {
        if (rec.type == 0x9A) since = 0;
        if (rec.type == 0x9C) since += static_cast<std::uint32_t>(rec.whole.size());
        most = std::max(most, since);
    }
    // The limit is the 1536-byte window plus one record of up to 254 bytes. As 2400 bytes of data
    // exceed that sum, at least one further select must appear.
    EXPECT_LE(most, 1536u + 254u);
    EXPECT_GE(asmtest::bodies(obj, objfmt::KIND_SECTION_SELECT).size(), 2u);
    qztest::RunResult r;
    auto image = link_image(m, r);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    for (std::uint32_t at = 0; at < 2400; at += 4)
        ASSERT_EQ(long_at(image, p_start + at), at % 200 == 0 ? d_start : 0u) << at;
}

// The 200 data bytes would fit in a single record, so any splitting here comes from the relocation
// side filling up, without the caller offering a flush point.
TEST(ObjectLink, MoreFixupsThanTheRelocationAreaHolds) {
    Module m(2, 0);
    m.s.f.unit_sections = {{0, 200, 0, 100, 0}};
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        for (std::uint32_t i = 0; i < 100; ++i) {
            // Field i lies at 2 * i and refers to offset i of D, which is why D is 100 bytes long.
            // Each item thus has its own result: i = 99 must link to 0x2063, and an item lost or
            // applied twice at a flush would be seen.
            emtest::section_fixup(r, 2 * i, 16, em_fix_data, 1, i);
            em_data_value(r, 0, 2);
        }
    });
    code_part_well_formed(obj, 4);
    EXPECT_GE(asmtest::bodies(obj, objfmt::KIND_RELOCATION).size(), 5u);
    qztest::RunResult r;
    auto image = link_image(m, r);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** 311"), std::string::npos) << r.out;
    for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(long_at(image, p_start + 2 * i, 2), d_start + i) << i;
    EXPECT_TRUE(converted(m));
}

TEST(ObjectLink, TwoFlushesInARowGiveTwoWholeRecords) {
    Module m;
    m.s.f.unit_sections = {{0, 4, 0, 0, 0}};
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        em_data_value(r, 0, 4);
        // Items until the area overflows: the commit that does not fit
        // flushes the others; a flush at once writes it alone.
        std::size_t before = 0;
        // r.obj.reloc grows as items are added, so a value below the previous one means the area
        // was flushed during this call and now holds just the newest item. The loop stops at that
        // moment.
        for (int i = 0; r.obj.reloc >= before; ++i) {
            before = r.obj.reloc;
            emtest::section_fixup(r, 0, 32, em_fix_data, 0, static_cast<std::uint32_t>(i));
        }
        // Nothing but the one item left over is pending, so this writes a second relocation record
        // directly behind the first. The tail A0, A0, FF is those two and the module's closing
        // record.
        em_reloc_flush(r);
    });
    std::vector<Rec> recs = asmtest::records(obj);
    std::vector<std::uint8_t> tail;
    for (const Rec& rec : recs) tail.push_back(rec.type);
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(tail.end() - 3, tail.end()), (std::vector<std::uint8_t>{0xA0, 0xA0, 0xFF}));
    code_part_well_formed(obj, 4);
    qztest::RunResult r = emtest::link(m.dir(), {"h.obj", "-output=h.ABS"});
    // All the items address the same field at 0, so the check is that qzlink's reader accepts the
    // records, not what value the field ends up with.
    EXPECT_FALSE(emtest::reader_refused(r)) << r.out;
}

TEST(ObjectLink, RepeatFormWithTheCallersHeader) {
    Module m;
    m.s.f.unit_sections = {{0, 0, 0, 8, 0}};
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 2);
        // Pending output is flushed before the caller puts a record header of its own into the
        // stream.
        em_reloc_flush(r);
        // The header is built by hand: a flag byte (0xC0 in the expected record), the four-byte
        // address, the four-byte repeat count 3 and the element length 2. With type, length, two
        // data bytes and checksum this gives 15 bytes, the 0F in the record.
        Bytes head = {objfmt::kDataAddress | objfmt::kDataRepeat};
        objfmt::put_addr(head, em_loc_get(r, 2, 0), 4);
        objfmt::put_addr(head, 3, 4);
        head.push_back(2);
        em_put_record(r, head.data(), head.size(), objfmt::KIND_DATA | objfmt::kLastFlag);
        EXPECT_EQ(em_data_cont(r, 0x1234, 2), 2);
        em_reloc_flush(r);
        // The writer leaves the address to the caller.
        EXPECT_EQ(em_loc_get(r, 2, 0), 0u);
        // Three copies of two bytes take up 6 bytes. Without this step the next value would be
        // written at address 0 again instead of at 6, over the repeated data.
        em_loc_advance(r, 2, 0, 6);
        em_data_value(r, 0xBEEF, 2);
    });
    std::vector<Bytes> data;
    for (const Rec& rec : asmtest::records(obj))
        if (rec.type == 0x9C) data.push_back(rec.whole);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_TRUE(qztest::same_bytes(from_hex("9C 0F C0 00 00 00 00 00 00 00 03 02 12 34 49"), data[0]));
    // The checksum is cut off before comparing, so the expected text ends with the data bytes. The
    // address 6 in it comes from the caller's own advance.
    EXPECT_TRUE(qztest::same_bytes(from_hex("9C 0B 80 00 00 00 06 02 BE EF"), Bytes(data[1].begin(), data[1].end() - 1)));
    code_part_well_formed(obj, 4);
    qztest::RunResult r;
    auto image = link_image(m, r);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(long_at(image, d_start + 2 * k, 2), 0x1234u) << k;
    EXPECT_EQ(long_at(image, d_start + 6, 2), 0xBEEFu);
    EXPECT_TRUE(converted(m));
}

}  // namespace

namespace {

// The heads (kind, field address, bit offset, width) of the relocation
// items of a module.
std::vector<Bytes> item_heads(const Bytes& obj, unsigned a) {
    std::vector<Bytes> heads;
    for (const Bytes& body : asmtest::bodies(obj, objfmt::KIND_RELOCATION)) {
        std::size_t pos = 0;
        objfmt::RelocItem item;
        while (pos < body.size()) {
            // Kept because get_reloc_item moves pos to the end of the item, while the head is
            // counted from its beginning.
            std::size_t start = pos;
            if (!objfmt::get_reloc_item(body.data(), body.size(), pos, a, item)) break;
            // A head is 3 + a bytes, 7 with address size 4. What follows it in the item is left
            // out of the comparison.
            heads.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(start),
                               body.begin() + static_cast<std::ptrdiff_t>(start + 3 + a));
        }
    }
    return heads;
}

// Takes qzasm's output as the reference: each statement is assembled, and the head of its one
// relocation item must equal the head the writer makes from the field, width and type in the
// table.
TEST(ObjectLink, ItemHeadsAsTheAssemblerWritesThem) {
    struct Case {
        const char* cpu_keyword;
        int cpu, mod;
        const char* statement;   // at location 0 of P; X is offset 0 of D
        std::uint32_t field;
        int width, type;
    } cases[] = {
        {"V480A:24", 5, 2, "MOV.W @X,R0", 2, 32, em_fix_absolute},
        {"V480A", 5, 4, "MOV.W @X,R0", 2, 32, em_fix_absolute},
        {"V480A:20", 5, 1, "JMP @X", 1, 24, em_fix_absolute},
        {"V480A", 5, 4, "MOV.W @(X:16,ER1),R0", 2, 16, em_fix_displacement},
        {"V20XN", 2, 0, "MOV.W @(X:16,ER1),R0", 2, 16, em_fix_displacement},
        {"V20XA", 3, 2, "MOV.W @(X:24,ER1),R0", 4, 32, em_fix_displacement},
        {"V480A:24", 5, 2, "MOV.W @X:16,R0", 2, 16, em_fix_absolute},
    };
    for (const Case& c : cases) {
        qztest::TempDir t;
        asmtest::Run as = asmtest::assemble(t, std::string(" .CPU ") + c.cpu_keyword + "\n .SECTION P,CODE,ALIGN=2\n " +
                                                   c.statement + "\n .SECTION D,DATA,ALIGN=2\nX: .DATA.W 0\n .END\n");
        ASSERT_EQ(as.exit, 0) << c.statement << "\n" << as.out;
        std::vector<Bytes> want = item_heads(t.read("t.OBJ"), 4);
        ASSERT_EQ(want.size(), 1u) << c.statement;

        Module m(c.cpu, c.mod);
        // Eight bytes of program area have room for the furthest field in the table, 32 bits at
        // offset 4. D is present so that X has a section to refer to.
        m.s.f.unit_sections = {{0, 8, 0, 2, 0}};
        Bytes obj = m.write([&](em_run& r) {
            m.at(0, 0);
            emtest::section_fixup(r, c.field, c.width, c.type, 1);
            // The instruction's real code is not needed, because the heads are compared and not
            // the data; four zero bytes serve for every case.
            em_data_value(r, 0, 4);
        });
        std::vector<Bytes> got = item_heads(obj, 4);
        ASSERT_EQ(got.size(), 1u) << c.statement;
        EXPECT_TRUE(qztest::same_bytes(want[0], got[0])) << c.cpu_keyword << " " << c.statement;
    }
}

// Compares the first select and the first data record byte for byte, checksum included, for CPU
// codes 1 and 5. The address size in the records is thereby checked against qzasm as well.
TEST(ObjectLink, DataRecordsAsTheAssemblerWritesThem) {
    for (int cpu : {1, 5}) {
        qztest::TempDir t;
        std::string keyword = cpu == 1 ? "V10E" : "V480A";
        asmtest::Run as =
            asmtest::assemble(t, " .CPU " + keyword + "\n .SECTION P,CODE,ALIGN=2\n .DATA.B H'54,H'70\n .END\n");
        ASSERT_EQ(as.exit, 0) << as.out;
        std::vector<Rec> want = asmtest::records(t.read("t.OBJ"));
        Module m(cpu, 0);
        m.s.f.unit_sections = {{0, 2, 0, 0, 0}};
        Bytes obj = m.write([&](em_run& r) {
            m.at(0, 0);
            em_data_value(r, 0x54, 1);
            em_data_value(r, 0x70, 1);
        });
        std::vector<Rec> got = asmtest::records(obj);
        EXPECT_TRUE(qztest::same_bytes(asmtest::first(want, 0x9A).whole, asmtest::first(got, 0x9A).whole));
        EXPECT_TRUE(qztest::same_bytes(asmtest::first(want, 0x9C).whole, asmtest::first(got, 0x9C).whole)) << cpu;
    }
}

}  // namespace

namespace {

TEST(ObjectLink, ReservedBytesEndTheDataRecord) {
    Module m;
    m.s.f.unit_sections = {{0, 16, 0, 4, 0}};
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        em_data_value(r, 0x11223344u, 4);
        // The gap moves the location from 4 to 12 without writing data. The open record cannot
        // carry on across it, so the next value starts a second record at 12, and 4 + 8 + 4 gives
        // the section's 16 bytes.
        em_data_gap(r, 8);
        emtest::section_fixup(r, 12, 32, em_fix_data, 1);
        em_data_value(r, 0, 4);
    });
    std::vector<asmtest::DataPiece> pieces = asmtest::data_pieces(obj, 4);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].address, 0u);
    EXPECT_EQ(pieces[1].address, 12u);
    code_part_well_formed(obj, 4);
    qztest::RunResult r;
    auto image = link_image(m, r);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(long_at(image, p_start), 0x11223344u);
    EXPECT_EQ(long_at(image, p_start + 12), d_start);
    // The reserved bytes must be absent from the image, not zero. This works because the long_at
    // calls above touched just offsets 0 to 3 and 12 to 15; reading offset 4 with long_at first
    // would have inserted it.
    EXPECT_EQ(image.count(p_start + 4), 0u);
}

}  // namespace
