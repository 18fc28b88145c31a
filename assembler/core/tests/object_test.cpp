// The object module that qzasm writes: record order, frames, headers,
// sections, imports and exports, data groups and relocation runs.
#include "assembler/core/tests/asm_run.h"

#include "objfmt/items.h"

using asmtest::assemble;
using asmtest::records;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// Compares five of the seven records byte for byte; the 84 and 86 headers are matched by type
// alone here, and HeadersByCpuType looks into their contents.
TEST(QzasmObject, MinimalV10Module)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n ADD.B #1,R0H\n NOP\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    // The high bit of a type marks the last record of a run, so each kind that fits in one record
    // shows up with the bit set: 8C rather than 0C, A0 rather than 20.
    EXPECT_EQ(asmtest::types(recs), (std::vector<std::uint8_t>{0x80, 0x84, 0x86, 0x88, 0x9A, 0x9C, 0xFF}));
    // The second byte of a record is its full length, counting type, length and checksum: 14 bytes
    // here, 18 zeros and the checksum make 33, or 0x21. The checksum brings the sum of all bytes
    // to FF modulo 256; these add up to 0x3A1, and 0x5E makes that 0x3FF.
    qztest::Bytes presence = from_hex("80 21 00 80 00 80 00 80 00 00 00 80 80 80");
    presence.resize(presence.size() + 18, 0);
    presence.push_back(0x5E);
    EXPECT_TRUE(same_bytes(presence, recs[0].whole));
    // The 04 is the section size, two bytes for ADD.B and two for NOP. The counted name 01 50 is
    // P, the section that code goes to when the source opens none.
    EXPECT_TRUE(same_bytes(from_hex("88 0F 40 00 00 00 04 00 02 00 FF C0 01 50 12"), recs[3].whole));
    EXPECT_TRUE(same_bytes(from_hex("9A 07 00 00 00 00 5E"), recs[4].whole));
    // After the 80 come the two-byte address 0000, the count 04 and the code itself: 80 01 for
    // ADD.B #1,R0H and 00 00 for NOP.
    EXPECT_TRUE(same_bytes(from_hex("9C 0B 80 00 00 04 80 01 00 00 53"), recs[5].whole));
    EXPECT_TRUE(same_bytes(from_hex("FF 03 FD"), recs[6].whole));
    EXPECT_TRUE(asmtest::sums_ok(recs));
}

TEST(QzasmObject, HeadersByCpuType)
{
    // The width is the address size in bits. It depends on the mode and not just on the model:
    // V20XN gives 16 and V20XA:20 gives 24, though both write the model word V20X.
    struct Case {
        const char* cpu;
        std::uint8_t mode, width;
        const char* model;
    };
    const Case cases[] = {
        {"V10", 0x10, 16, "V10"},       {"V10E", 0x10, 16, "V10E"},
        {"V20XN", 0x20, 16, "V20X"},    {"V20XA:20", 0x20, 24, "V20X"},
        {"V480A", 0x20, 32, "V480"},    {"V400N", 0x20, 16, "V400"},
    };
    for (const Case& c : cases) {
        qztest::TempDir t;
        asmtest::Run r = assemble(t, " NOP\n .END\n", {std::string("-CPU=") + c.cpu});
        ASSERT_EQ(r.exit, 0) << c.cpu << r.out;
        std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
        const qztest::Bytes& mh = recs[1].body;
        EXPECT_EQ(mh[0], 0xC0);
        // Twelve digits, year to second, two each. They stand for the start of 1970, so the test
        // depends on the run using a fixed time stamp and not the clock.
        EXPECT_EQ(std::string(mh.begin() + 1, mh.begin() + 13), "700101000000") << c.cpu;
        EXPECT_TRUE(same_bytes(from_hex("00 01 00 30 32 30 30 08"),
                               qztest::Bytes(mh.begin() + 13, mh.begin() + 21)));
        EXPECT_EQ(mh[21], c.mode) << c.cpu;
        EXPECT_EQ(mh[22], c.width) << c.cpu;
        // This flag decides the layout behind it: with 0 the counted strings start at once at byte
        // 26, while with 1 the entry address comes first, as ExportsAndEntry shows.
        EXPECT_EQ(mh[25], 0);   // no entry point
        // Two empty counted strings, the module name "t", the model word.
        std::string model = c.model;
        qztest::Bytes tail = {0, 0, 1, 't', static_cast<std::uint8_t>(model.size())};
        tail.insert(tail.end(), model.begin(), model.end());
        EXPECT_TRUE(same_bytes(tail, qztest::Bytes(mh.begin() + 26, mh.end()))) << c.cpu;
        const qztest::Bytes& uh = recs[2].body;
        // Nothing in the expected unit header is taken from the case, so this record must come out
        // the same for every CPU type in the table.
        qztest::Bytes want = from_hex("40 00 01 00 00 00 00 01 74 05 41 5F 51 35 50");
        for (char d : std::string("700101000000")) want.push_back(static_cast<std::uint8_t>(d));
        want.push_back(0);
        EXPECT_TRUE(same_bytes(want, uh)) << c.cpu;
    }
}

TEST(QzasmObject, DataAtOffsetWithFourByteAddresses)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .ORG H'100\n .DATA.B 1,2\n .END\n", {"-CPU=V480A"});
    ASSERT_EQ(r.exit, 0) << r.out;
    asmtest::Rec data = asmtest::first(records(t.read("t.OBJ")), 0x9C);
    // With a 32-bit CPU type the address field grows to four bytes, 00 00 01 00, which pushes the
    // count 02 and the data 01 02 two bytes further back than in a V10 record.
    EXPECT_TRUE(same_bytes(from_hex("9C 0B 80 00 00 01 00 02 01 02 D2"), data.whole));
}

// Feeds 600 consecutive data bytes, more than two full records can hold, so that the writer has to
// split them and at least one record reaches the limit.
TEST(QzasmObject, RecordLimitsAndChecks)
{
    for (const char* cpu : {"V10", "V480A"}) {
        qztest::TempDir t;
        std::string src;
        for (int line = 0; line < 60; ++line) {
            src += " .DATA.B 0";
            for (int i = 1; i < 10; ++i) src += "," + std::to_string(i);
            src += "\n";
        }
        src += " .END\n";
        asmtest::Run r = assemble(t, src, {std::string("-CPU=") + cpu});
        ASSERT_EQ(r.exit, 0) << r.out;
        std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
        EXPECT_TRUE(asmtest::sums_ok(recs));
        // Size of the address field in bytes. The count follows the leading 80 and the address,
        // hence its index 1 + a.
        std::size_t a = std::string(cpu) == "V10" ? 2 : 4;
        std::size_t total = 0, largest = 0;
        for (const asmtest::Rec& rec : recs) {
            if (rec.type != 0x9C) continue;
            std::size_t n = rec.body[1 + a];
            total += n;
            largest = std::max(largest, n);
        }
        EXPECT_EQ(total, 600u);
        // A full record is 255 bytes, the most its length byte can express: type, length, the 80,
        // a address bytes, the count, 250 - a data bytes and the checksum. That allows 248 data
        // bytes for V10 and 246 for V480A.
        EXPECT_EQ(largest, 250 - a) << cpu;
    }
}

TEST(QzasmObject, OrgStartsANewGroup)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .DATA.B 0,1,2,3,4,5,6,7,8,9\n .ORG H'100\n .DATA.B 1\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    std::vector<std::uint32_t> addresses;
    int selects = 0;
    for (const asmtest::Rec& rec : recs) {
        if (rec.type == 0x9A) ++selects;
        // V10 addresses are two bytes, high byte first; a CPU type with four-byte addresses would
        // need a different read here.
        if (rec.type == 0x9C) addresses.push_back((rec.body[1] << 8) | rec.body[2]);
    }
    // The gap from 10 to H'100 is not filled with data. The group ends, and the next one gets its
    // own 9A record before its data record.
    EXPECT_EQ(selects, 2);
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0, 0x100}));
}

TEST(QzasmObject, LongImportListIsARun)
{
    qztest::TempDir t;
    std::string src = " .CPU V10\n";
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string n = "IMPORTED_NAME_NUMBER_" + std::to_string(100 + i) + "_XYZ";
        names.push_back(n);
        // The .DATA.W reference is needed: an import that is only declared gets no number and
        // would be missing from the list.
        src += " .IMPORT " + n + "\n .DATA.W " + n + "\n";
    }
    src += " .END\n";
    asmtest::Run r = assemble(t, src);
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    std::vector<std::uint8_t> import_types;
    // Each name has 28 characters, so an item takes 30 bytes and the list 600, far beyond one
    // record. Joining the bodies first lets the items be read without caring where the records
    // were split.
    qztest::Bytes joined;
    for (const asmtest::Rec& rec : recs)
        if ((rec.type & 0x7F) == 0x0C) {
            import_types.push_back(rec.type);
            joined.insert(joined.end(), rec.body.begin(), rec.body.end());
        }
    ASSERT_GE(import_types.size(), 2u);
    for (std::size_t i = 0; i + 1 < import_types.size(); ++i) EXPECT_EQ(import_types[i], 0x0C);
    EXPECT_EQ(import_types.back(), 0x8C);
    // Every name whole, each item C0 and the counted name.
    std::size_t pos = 0, count = 0;
    while (pos < joined.size()) {
        ASSERT_EQ(joined[pos], 0xC0);
        std::size_t n = joined[pos + 1];
        std::string name(joined.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                         joined.begin() + static_cast<std::ptrdiff_t>(pos + 2 + n));
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        pos += 2 + n;
        ++count;
    }
    EXPECT_EQ(count, 20u);
    asmtest::Rec unit = asmtest::first(recs, 0x86);
    EXPECT_EQ(unit.body[4], 20);   // import count
}

TEST(QzasmObject, ImportsInChainOrder)
{
    // Chains by the sum of the characters modulo 64: BB and AC 4, A 1, C 3.
    // Listed chain by chain, each chain in the order of first mention; an
    // import that is never used gets no number and is not listed.
    qztest::TempDir t;
    // AC is used first but declared after BB. As both share chain 4, BB ahead of AC in the result
    // shows that the declaration counts as the first mention.
    asmtest::Run r = assemble(t, " .CPU V10\n .IMPORT BB,A,UNUSED,C,AC\n"
                                 " .DATA.W AC,C,A,BB\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    asmtest::Rec im = asmtest::first(recs, 0x8C);
    std::vector<std::string> names;
    // The bound pos + 1 keeps the read of the count byte inside the body; each step skips the C0,
    // the count and the name.
    for (std::size_t pos = 0; pos + 1 < im.body.size(); pos += 2 + im.body[pos + 1])
        names.emplace_back(im.body.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                           im.body.begin() + static_cast<std::ptrdiff_t>(pos + 2 + im.body[pos + 1]));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "BB", "AC"}));
    EXPECT_EQ(asmtest::first(recs, 0x86).body[4], 4);   // import count
}

TEST(QzasmObject, ImportAndRelocationItem)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .IMPORT X\n .RES.B 16\n .DATA.W X+4\n .END\n", {"-CPU=V20XA"});
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    EXPECT_TRUE(same_bytes(from_hex("8C 06 C0 01 58 54"), asmtest::first(recs, 0x8C).whole));
    // The item holds offset 16, left by .RES.B 16, and the field width of 16 bits. 0B counts the
    // remaining 11 bytes of the item, among them the addend 00 00 00 04 from X+4.
    EXPECT_TRUE(same_bytes(from_hex("A0 16 05 00 00 00 10 00 10 0B 02 00 00 03 04 00 00 00 04 20 FF ED"),
                           asmtest::first(recs, 0xA0).whole));
    // The item reads back through the shared layout.
    asmtest::Rec rel = asmtest::first(recs, 0xA0);
    objfmt::RelocItem item;
    std::size_t pos = 0;
    ASSERT_TRUE(objfmt::get_reloc_item(rel.body.data(), rel.body.size(), pos, 4, item));
    EXPECT_EQ(item.kind, 0x05);
    EXPECT_EQ(item.address, 0x10u);
    EXPECT_EQ(item.width, 16);
    // Reading moves pos past the item, so equality proves that the record holds this single item
    // and no stray bytes.
    EXPECT_EQ(pos, rel.body.size());
    // An import never referenced gets no number and is not listed.
    r = assemble(t, " .IMPORT Y\n NOP\n .END\n", {"-CPU=V20XA"});
    recs = records(t.read("t.OBJ"));
    EXPECT_EQ(asmtest::first(recs, 0x8C).type, 0);
    // Index 7 is the leading byte plus position 6. Unlike the bytes checked in DirectivesOnly,
    // this one does follow whether such a record was written.
    EXPECT_EQ(recs[0].body[7], 0);   // presence of 0x0C clear
}

// A constant block is stored once with a repeat count, whereas a block whose value needs
// relocation is written out in full, since every copy has its own address to relocate.
TEST(QzasmObject, RepeatForms)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .DATAB.W 1000,H'1234\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    int data = 0;
    for (const asmtest::Rec& rec : recs) data += rec.type == 0x9C;
    EXPECT_EQ(data, 1);
    // C0 in place of 80 marks the repeated form: address 0000, count 00 00 03 E8 for 1000, element
    // size 02 and the element 12 34. Eight bytes thus describe 2000.
    EXPECT_TRUE(same_bytes(from_hex("C0 00 00 03 E8 02 12 34"), asmtest::first(recs, 0x9C).body));

    r = assemble(t, " .CPU V10\nL: .DATAB.W 1000,L\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    recs = records(t.read("t.OBJ"));
    EXPECT_TRUE(asmtest::sums_ok(recs));
    std::size_t bytes = 0, items = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const asmtest::Rec& rec = recs[i];
        if (rec.type == 0x9C) {
            EXPECT_EQ(rec.body[0], 0x80);
            // Index 3 is the count behind the 80 and a two-byte V10 address.
            bytes += rec.body[3];
        }
        if ((rec.type & 0x7F) == 0x20) {
            std::size_t pos = 0;
            objfmt::RelocItem item;
            while (objfmt::get_reloc_item(rec.body.data(), rec.body.size(), pos, 2, item)) ++items;
            // The loop also ends on an item it cannot read; only a pos at the very end shows that
            // the whole record was consumed.
            EXPECT_EQ(pos, rec.body.size());
        }
        // Each data record with its relocation run: 9A, 9C, 20, A0.
        if (rec.type == 0x20) {
            ASSERT_GE(i, 1u);
            EXPECT_EQ(recs[i - 1].type, 0x9C);
            EXPECT_EQ(recs[i + 1].type, 0xA0);
        }
    }
    EXPECT_EQ(bytes, 2000u);
    EXPECT_EQ(items, 1000u);
}

// An EQU defines a value but emits no bytes, so no data group is opened. The presence bytes for
// the group records are set all the same.
TEST(QzasmObject, DirectivesOnly)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\nX: .EQU 5\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    const qztest::Bytes& p = recs[0].body;
    // Presence bytes of 0x1A, 0x1C and 0x20 (positions 8, 9, 10).
    EXPECT_EQ(p[1 + 8], 0x80);
    EXPECT_EQ(p[1 + 9], 0x80);
    EXPECT_EQ(p[1 + 10], 0x80);
    for (const asmtest::Rec& rec : recs) {
        EXPECT_NE(rec.type, 0x9A);
        EXPECT_NE(rec.type, 0x9C);
        EXPECT_NE(rec.type, 0xA0);
    }
}

TEST(QzasmObject, ExportsAndEntry)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t,
                              " .CPU V10\n .EXPORT L,K\n NOP\nL: NOP\nK: .EQU H'1234\n .END L\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    asmtest::Rec ex = asmtest::first(recs, 0x94);
    qztest::Bytes want;
    // Chain order: K (sum 75) before L (sum 76).
    qztest::Bytes k = from_hex("00 00 40 04 00 00 12 34 01 4B");
    // K is absolute and carries its value as four bytes, 00 00 12 34. L is relocatable and carries
    // a two-byte offset, 00 02, because one NOP stands before it.
    qztest::Bytes l = from_hex("00 00 20 00 02 01 4C");
    want.insert(want.end(), k.begin(), k.end());
    want.insert(want.end(), l.begin(), l.end());
    EXPECT_TRUE(same_bytes(want, ex.body));
    const qztest::Bytes& mh = recs[1].body;
    EXPECT_EQ(mh[25], 1);
    // The entry address ends in the offset of L, 2, the same one as in its export item.
    EXPECT_TRUE(same_bytes(from_hex("00 00 00 00 00 02"), qztest::Bytes(mh.begin() + 26, mh.begin() + 32)));
}

} // namespace
