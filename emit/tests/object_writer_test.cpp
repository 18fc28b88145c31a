// The object module writer called directly: the records it writes, byte by
// byte, and qzlink's reader on every module it makes.
#include "emit/tests/object_module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace emit;
using asmtest::Rec;
using emtest::catch_stop;
using emtest::Module;
using emtest::Stopped;
using qztest::Bytes;
using qztest::from_hex;

// Splits an object into its records: a type byte, a length byte counting the whole record, the
// body, and a checksum byte. The shortest one here is FF 03 FD, three bytes with no body, and 0xFF
// + 0x03 + 0xFD leaves 0xFF in the low byte.
std::vector<Rec> records_of(const Bytes& obj) { return asmtest::records(obj); }

// The records of one type byte, whole.
std::vector<Bytes> whole_of(const Bytes& obj, std::uint8_t type) {
    // The type is matched with bit 7 included, so asking for 0x8C leaves out a 0x0C record of the
    // same kind. That bit marks the last record of a run.
    std::vector<Bytes> out;
    for (const Rec& r : records_of(obj))
        if (r.type == type) out.push_back(r.whole);
    return out;
}

// Every record sums to 0xFF, and qzlink reads the module without refusing
// a record.
void readable(const Module& m, const Bytes& obj) {
    // The sums are checked first, over the bytes as written, so a bad checksum shows up even if
    // the linker says nothing about it.
    EXPECT_TRUE(asmtest::sums_ok(records_of(obj)));
    // The exit code of the link is not looked at: several modules import names that nothing
    // defines, and only the reader's messages 306 and 307 count as a failure.
    qztest::RunResult r = emtest::link(m.dir(), {"h.obj", "-output=h.ABS"});
    EXPECT_FALSE(emtest::reader_refused(r)) << r.out;
}

// The function record of a function "main" at label `label`.
ltab_rec function_main(std::uint16_t label) {
    // Kind 12 in the table. The label number ties this name to a plain label record, which has
    // none of its own; that is how label 10 comes out as "_main" in the export record.
    ltab_rec f;
    f.kind = 12;
    f.label = label;
    f.name = "main";
    return f;
}

// Puts the bytes one at a time as 1-byte values. Neighbouring values gather in the open data
// record, so 54 70 gives one record with a count of 2, not two records.
void put_bytes(em_run& r, const Bytes& b) {
    for (std::uint8_t v : b) em_data_value(r, v, 1);
}

// The object holds only the presence record and the end record, so the comparison covers the whole
// file. DEB changes the flag bytes within the body, while the length stays 0x21, or 33 bytes.
TEST(ObjectWriter, PresenceRecordFromTheDebugTemplate) {
    struct Case {
        int deb;
        const char* record;
    } cases[] = {
        {0, "80 21 00 80 00 80 00 80 00 80 80 80 80 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5E"},
        {1, "80 21 00 80 00 80 00 80 00 80 80 80 80 80 80 80 80 80 80 80 80 00 80 00 80 80 80 80 80 00 00 00 DE"},
    };
    for (const Case& c : cases) {
        Module m;
        m.s.h.ctl.DEB = static_cast<std::int16_t>(c.deb);
        m.begin();
        Stopped st = catch_stop([&] {
            em_write_presence(m.r());
            em_write_end(m.r());
        });
        ASSERT_EQ(st.code, -1) << st.out;
        Bytes want = from_hex(c.record);
        // The end record is appended to the expected bytes because finish() returns the complete
        // object. An extra record between the two would fail the comparison as well.
        Bytes end = from_hex("FF 03 FD");
        want.insert(want.end(), end.begin(), end.end());
        EXPECT_TRUE(qztest::same_bytes(want, m.finish())) << "DEB " << c.deb;
    }
}

// The clock object must exist before the headers are written, as both carry a stamp. At epoch 0
// this is the text 700101000000, seen as 37 30 30 31 and so on in the two bodies.
TEST(ObjectWriter, HeadersOfAUnitWithOneSectionOnCpuCode3) {
    emtest::FixedClock clock;
    Module m(3, 2);
    // The first number is the section name's index, the second the size of area 0 and the fourth
    // the size of area 2. An area of size 0 gets no section record, so this unit has one.
    m.s.f.unit_sections = {{0, 4, 0, 0, 0}};
    Bytes obj = m.write([](em_run& r) {
        r.cur_section = 0;
        r.cur_area = 0;
        em_data_long(r, 0x01020304, objfmt::KIND_DATA);
    });
    Rec mh = asmtest::first(records_of(obj), 0x84);
    // Names in the headers are counted: 01 68 is "h", the source name without its suffix, and 04
    // 56 32 30 58 is "V20X".
    EXPECT_TRUE(qztest::same_bytes(from_hex("C0 37 30 30 31 30 31 30 30 30 30 30 30 00 01 00 30 32 30 30 08 20 18 "
                                           "00 00 00 00 00 01 68 04 56 32 30 58"),
                                   mh.body));
    Rec uh = asmtest::first(records_of(obj), 0x86);
    // After the leading 40 come three words, the section, import and export counts, here 1, 0 and
    // 0. Then follow two counted texts and the stamp.
    EXPECT_TRUE(qztest::same_bytes(from_hex("40 00 01 00 00 00 00 01 68 05 43 5F 51 35 50 "
                                           "37 30 30 31 30 31 30 30 30 30 30 30"),
                                   uh.body));
    std::vector<std::uint8_t> types = asmtest::types(records_of(obj));
    // The order is part of the format: presence, module header, unit header, section, then a
    // section select (0x9A) ahead of the data it applies to (0x9C), and the end.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{0x80, 0x84, 0x86, 0x88, 0x9A, 0x9C, 0xFF}));
    readable(m, obj);
}

// The address in a data record takes 4 bytes on CPU 5 and 2 bytes on CPU 1. The same two data
// bytes therefore make records of 0x0B and 0x09 bytes, with different checksums.
TEST(ObjectWriter, SelectsAndDataRecordsByAddressSize) {
    struct Case {
        int cpu;
        const char* data;
    } cases[] = {
        {5, "9C 0B 80 00 00 00 00 02 54 70 12"},
        {1, "9C 09 80 00 00 02 54 70 14"},
    };
    for (const Case& c : cases) {
        Module m(c.cpu, 0);
        m.s.h.name(1, "Q");
        m.s.f.unit_sections = {{0, 2, 0, 0, 0}, {1, 2, 0, 0, 0}};
        Bytes obj = m.write([&](em_run& r) {
            // The section has to be current before data is put, since the put calls take no
            // section argument. Both sections get the same bytes, so only the select records tell
            // them apart.
            m.at(0, 0);
            put_bytes(r, {0x54, 0x70});
            m.at(1, 0);
            put_bytes(r, {0x54, 0x70});
        });
        std::vector<Bytes> selects = whole_of(obj, 0x9A);
        ASSERT_EQ(selects.size(), 2u);
        // The last word of the body is the section's number in the order of the section records, 0
        // and then 1. The checksum drops by one to match, from 5E to 5D.
        EXPECT_TRUE(qztest::same_bytes(from_hex("9A 07 00 00 00 00 5E"), selects[0]));
        EXPECT_TRUE(qztest::same_bytes(from_hex("9A 07 00 00 00 01 5D"), selects[1]));
        std::vector<Bytes> data = whole_of(obj, 0x9C);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_TRUE(qztest::same_bytes(from_hex(c.data), data[0])) << "CPU " << c.cpu;
        ASSERT_GE(obj.size(), 3u);
        EXPECT_TRUE(qztest::same_bytes(from_hex("FF 03 FD"), Bytes(obj.end() - 3, obj.end())));
        readable(m, obj);
    }
}

TEST(ObjectWriter, FixupItemsOfImportsAndLabels) {
    // A 16-bit immediate of import 0 at 0x10, alone in its record.
    Module m;
    // 0x12 bytes are 0x10 bytes of filler and the 2-byte field that the fix-up applies to.
    m.s.f.unit_sections = {{0, 0x12, 0, 0, 0}};
    ltab_write_symbol(m.s.f.table, 11, 40, 0, 0, 0x00, "ext");
    m.s.f.import_count = 1;
    Bytes obj = m.write([&](em_run& r) {
        // The import has to be written before em_import_number is asked for it, because the number
        // is its place in the list written so far. Asking earlier is internal error 4677.
        em_write_import(r, 40);
        m.at(0, 0);
        put_bytes(r, Bytes(0x10, 0));
        em_fixup_item(r, 0x10, 16, em_fix_immediate);
        emtest::import_term(r, em_import_number(r, 40));
        for (std::uint8_t b : {0x27, 0x01, 0x10}) em_fixup_byte(r, b);
        // The item is closed before the word it applies to is put. The word itself is zero, and
        // the value comes from the expression at link time.
        em_fixup_put(r, nullptr, 0);
        em_data_word(r, 0, objfmt::KIND_DATA);
    });
    std::vector<Bytes> relocs = whole_of(obj, 0xA0);
    ASSERT_EQ(relocs.size(), 1u);
    // After type and length: kind 05, address 00000010, bit offset 0, width 0x10, then 07 for the
    // expression bytes that follow. Those are 02 00 00 for import 0, the three bytes put by hand,
    // and the closing FF.
    EXPECT_TRUE(qztest::same_bytes(from_hex("A0 12 05 00 00 00 10 00 10 07 02 00 00 27 01 10 FF E8"), relocs[0]));
    readable(m, obj);
}

// A run-time routine has no symbol in the table. Its label 0xC001 and the top bit of the first
// rt_used word stand for it, and the writer supplies the name.
TEST(ObjectWriter, RunTimeRoutineImportAloneInItsRecord) {
    Module m;
    m.s.f.import_count = 1;
    m.s.f.rt_used[0] = 0x80000000u;
    Bytes obj = m.write([&](em_run& r) {
        em_write_import(r, 0xC001);
        EXPECT_EQ(em_import_number(r, 0xC001), 0);
    });
    std::vector<Bytes> imports = whole_of(obj, 0x8C);
    ASSERT_EQ(imports.size(), 1u);
    // The item has the form of an ordinary import, a class byte and a counted name: C0, then 07
    // and the seven characters "$CTOL$3".
    EXPECT_TRUE(qztest::same_bytes(from_hex("8C 0C C0 07 24 43 54 4F 4C 24 33 F3"), imports[0]));
    readable(m, obj);
}

// The head of the only relocation item of a module: kind, address, bit
// offset and width.
Bytes item_head(const Bytes& obj, unsigned a) {
    std::vector<Bytes> relocs = asmtest::bodies(obj, objfmt::KIND_RELOCATION);
    // An empty result stands for no item, several records or a record too short, so the caller's
    // comparison fails instead of reading past the body. With a 4-byte address the head is 3 + 4 =
    // 7 bytes.
    if (relocs.size() != 1 || relocs[0].size() < 3 + a) return {};
    return Bytes(relocs[0].begin(), relocs[0].begin() + 3 + a);
}

// Absolute and displacement fields are narrowed to the address width. A 32-bit field at 0x20
// becomes 24 bits at 0x21 under MOD 2, and under MOD 1 20 bits at 0x21 after skipping 4 bits (04
// 14). A data word keeps its 32 bits even under MOD 2.
TEST(ObjectWriter, FixupKindsAndNarrowedFields) {
    struct Case {
        const char* what;
        int cpu, mod;
        std::uint32_t field;
        int width, type;
        const char* head;
    } cases[] = {
        {"32-bit absolute, MOD 2", 5, 2, 0x20, 32, em_fix_absolute, "07 00 00 00 21 00 18"},
        {"32-bit absolute, MOD 1", 7, 1, 0x20, 32, em_fix_absolute, "07 00 00 00 21 04 14"},
        {"32-bit absolute, MOD 4", 5, 4, 0x20, 32, em_fix_absolute, "07 00 00 00 20 00 20"},
        {"24-bit jump field, MOD 1", 5, 1, 0x21, 24, em_fix_absolute, "07 00 00 00 21 04 14"},
        {"32-bit absolute on V20XA", 3, 2, 0x20, 32, em_fix_absolute, "07 00 00 00 21 00 18"},
        {"32-bit absolute on V20XA:20", 3, 1, 0x20, 32, em_fix_absolute, "07 00 00 00 21 04 14"},
        {"32-bit displacement on V20XA", 3, 2, 0x20, 32, em_fix_displacement, "05 00 00 00 21 00 18"},
        {"32-bit displacement on V480A", 5, 4, 0x20, 32, em_fix_displacement, "05 00 00 00 20 00 20"},
        {"16-bit displacement, CPU 5", 5, 4, 0x22, 16, em_fix_displacement, "04 00 00 00 22 00 10"},
        {"16-bit displacement, CPU 2", 2, 0, 0x22, 16, em_fix_displacement, "05 00 00 00 22 00 10"},
        {"16-bit absolute, CPU 5 MOD 2", 5, 2, 0x22, 16, em_fix_absolute, "04 00 00 00 22 00 10"},
        {"16-bit absolute, CPU 5 MOD 0", 5, 0, 0x22, 16, em_fix_absolute, "07 00 00 00 22 00 10"},
        {"16-bit absolute, CPU 4", 4, 0, 0x22, 16, em_fix_absolute, "07 00 00 00 22 00 10"},
        {"8-bit indirect", 5, 4, 0x23, 8, em_fix_indirect, "07 00 00 00 23 00 08"},
        {"8-bit immediate, CPU 0", 0, 0, 0x23, 8, em_fix_immediate, "05 00 23 00 08"},
        {"32-bit data word", 3, 2, 0x20, 32, em_fix_data, "05 00 00 00 20 00 20"},
    };
    for (const Case& c : cases) {
        Module m(c.cpu, c.mod);
        m.s.h.name(1, "Q");
        // Section 1 of the fix-up is the 4-byte data area of "Q". Section records are numbered
        // over the areas that have a size, so it follows the program area of the first entry.
        m.s.f.unit_sections = {{0, 0x24, 0, 0, 0}, {1, 0, 0, 4, 0}};
        Bytes obj = m.write([&](em_run& r) {
            m.at(0, 0);
            put_bytes(r, Bytes(c.field, 0));
            emtest::section_fixup(r, c.field, c.width, c.type, 1);
            // The field is filled together with the rest of the section, so the total stays 0x24
            // whatever the field's place: for 0x21, 0x21 bytes before and 3 bytes from the field
            // on.
            put_bytes(r, Bytes(0x24 - c.field, 0));
        });
        // CPU codes 0 and 1 have 2-byte addresses, which shortens the head to 5 bytes.
        unsigned a = c.cpu <= 1 ? 2 : 4;
        EXPECT_TRUE(qztest::same_bytes(from_hex(c.head), item_head(obj, a))) << c.what;
        readable(m, obj);
    }
}

// The records go by area first and by unit entry second: P, PX, D, DX and not P, D, PX, DX.
// Section numbers used in selects, exports and fix-ups depend on this order.
TEST(ObjectWriter, TwoSectionsGiveFourSectionRecordsAndTheTableCounts) {
    Module m;
    m.s.h.name(1, "X");
    m.s.f.unit_sections = {{0, 2, 0, 4, 0}, {1, 6, 0, 8, 0}};
    ltab_write_label(m.s.f.table, 1, 10, 0, 0);
    ltab_write_symbol(m.s.f.table, 11, 40, 0, 0, 0x00, "ext");
    m.s.f.export_count = 1;
    // The count covers the symbol "ext" and the run-time routine together. It goes into the unit
    // header, and the end of the module checks it against the imports written.
    m.s.f.import_count = 2;
    m.s.f.rt_used[0] = 0x80000000u;
    ASSERT_EQ(ltab_write_function(m.s.f.table_tail, function_main(10)), 0);
    Bytes obj = m.write([&](em_run& r) {
        em_write_import(r, 0xC001);
        em_write_import(r, 40);
        em_write_export(r, 10);
    });
    std::vector<Rec> recs = records_of(obj);
    std::vector<std::uint8_t> types = asmtest::types(recs);
    // Both imports share one 0x8C record. No data was put, so there is no select record either.
    // The four section records all carry 0x88.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{0x80, 0x84, 0x86, 0x88, 0x88, 0x88, 0x88, 0x8C, 0x94, 0xFF}));
    std::vector<Bytes> sections = asmtest::bodies(obj, objfmt::KIND_SECTION);
    ASSERT_EQ(sections.size(), 4u);
    const char* names[4] = {"P", "PX", "D", "DX"};
    std::uint8_t attr[4] = {0x00, 0x00, 0x10, 0x10};
    std::uint32_t sizes[4] = {2, 6, 4, 8};
    for (int i = 0; i < 4; ++i) {
        const Bytes& b = sections[static_cast<std::size_t>(i)];
        ASSERT_GE(b.size(), 17u);
        EXPECT_EQ(b[0], 0x40);
        // Size at byte 5, alignment at byte 9, attribute at byte 13 and the name's length at byte
        // 16, with the name behind it. Program areas have attribute 00, data areas 10.
        EXPECT_EQ(host::get_be32(&b[5]), sizes[i]) << i;
        EXPECT_EQ(host::get_be32(&b[9]), 2u) << i;
        EXPECT_EQ(b[13], attr[i]) << i;
        EXPECT_EQ(std::string(b.begin() + 17, b.end()), names[i]) << i;
        EXPECT_EQ(b[16], std::string(names[i]).size()) << i;
    }
    Rec uh = asmtest::first(recs, 0x86);
    ASSERT_GE(uh.body.size(), 7u);
    EXPECT_EQ(host::get_be16(&uh.body[1]), 4);   // sections
    EXPECT_EQ(host::get_be16(&uh.body[3]), 2);   // imports, the run-time routine included
    EXPECT_EQ(host::get_be16(&uh.body[5]), 1);   // exports
    readable(m, obj);
}

// The items of a list record's body: each a fixed part of `fixed` bytes
// and a counted name; false when an item is cut.
bool whole_items(const Bytes& body, std::size_t fixed, std::vector<std::string>& names) {
    std::size_t at = 0;
    while (at < body.size()) {
        // The fixed part and the count byte must lie inside the body before the count is read, and
        // the counted name is checked after that. A false result means that a record boundary fell
        // inside an item.
        if (at + fixed + 1 > body.size()) return false;
        std::size_t n = body[at + fixed];
        if (at + fixed + 1 + n > body.size()) return false;
        names.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at + fixed + 1),
                           body.begin() + static_cast<std::ptrdiff_t>(at + fixed + 1 + n));
        at += fixed + 1 + n;
    }
    return true;
}

// Each item is a class byte, a count and 18 characters, 20 bytes in all. Thirty of them make 600
// bytes, far more than the 252 that one record's body can hold.
TEST(ObjectWriter, ImportsFillingSeveralRecordsKeepTheirItemsWhole) {
    Module m;
    const int count = 30;
    // Odd numbers get the flag 0x01, which changes the prefix of the written name from "_" to "$".
    for (int i = 0; i < count; ++i)
        ltab_write_symbol(m.s.f.table, 11, static_cast<std::uint16_t>(100 + i), 0, 0, i % 2 ? 0x01 : 0x00,
                          "imported_name_" + std::to_string(100 + i));
    m.s.f.import_count = count;
    Bytes obj = m.write([&](em_run& r) {
        for (int i = 0; i < count; ++i) em_write_import(r, static_cast<std::uint16_t>(100 + i));
    });
    std::vector<Rec> recs = records_of(obj);
    std::vector<std::string> names;
    std::vector<std::uint8_t> kinds;
    for (const Rec& r : recs) {
        if (objfmt::kind_of(r.type) != objfmt::KIND_IMPORTS) continue;
        kinds.push_back(r.type);
        EXPECT_TRUE(whole_items(r.body, 1, names));
    }
    ASSERT_GE(kinds.size(), 2u);
    // Bit 7 may be set in the last record only, so the earlier ones read 0x0C. The writer can't
    // give a record its final type until it knows whether more items follow.
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], 0x0C);
    EXPECT_EQ(kinds.back(), 0x8C);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(names[0], "_imported_name_100");
    EXPECT_EQ(names[1], "$imported_name_101");
    // The numbering runs on across records: label 129 is the thirtieth import and so number 29, no
    // matter which record holds it.
    EXPECT_EQ(em_import_number(m.r(), 129), 29);
    readable(m, obj);
}

// An item is a section number, a class byte, a 4-byte offset and a counted name. The label's kind
// picks the area: kind 1 leads to the program section, kind 8 to the data section.
TEST(ObjectWriter, ExportClassesByLabelKind) {
    Module m;
    m.s.f.unit_sections = {{0, 4, 0, 4, 0}};
    ltab_write_label(m.s.f.table, 1, 10, 0, 2);
    ltab_write_symbol(m.s.f.table, 8, 20, 0, 2, 0x00, "dat");
    m.s.f.export_count = 2;
    ASSERT_EQ(ltab_write_function(m.s.f.table_tail, function_main(10)), 0);
    Bytes obj = m.write([&](em_run& r) {
        em_write_export(r, 10);
        em_write_export(r, 20);
    });
    std::vector<Bytes> exports = whole_of(obj, 0x94);
    ASSERT_EQ(exports.size(), 1u);
    // Section 0 (program) class 00, section 1 (data) class 20, offsets 2.
    EXPECT_TRUE(qztest::same_bytes(from_hex("94 1C 00 00 00 00 00 00 02 05 5F 6D 61 69 6E "
                                           "00 01 20 00 00 00 02 04 5F 64 61 74 85"),
                                   exports[0]));
    // The export number is kept in the label itself and counts from 0 in the order of writing.
    EXPECT_EQ(em_find_label(m.r(), 20).erefno, 1);
    readable(m, obj);
}

TEST(ObjectWriter, RefusalsWithTheirNumbers) {
    struct Case {
        const char* what;
        std::function<void(Module&)> prepare;
        std::function<void(em_run&)> call;
        const char* line;
    } cases[] = {
        {"export of a label without a section",
         [](Module& m) { ltab_write_symbol(m.s.f.table, 11, 40, 0, 0, 0, "ext"); },
         [](em_run& r) { em_write_export(r, 40); }, "4677 (?)  INTERNAL ERROR"},
        {"export of a kind-6 label",
         [](Module& m) { ltab_write_label(m.s.f.table, 2, 41, 0, 0); },
         [](em_run& r) {
             // The type is changed after the table has been read, through the reference that
             // em_find_label returns, so the case does not depend on how the table reader treats
             // kind 6.
             em_find_label(r, 41).type = 6;
             em_write_export(r, 41);
         },
         "4677 (?)  INTERNAL ERROR"},
        {"reference to an import never written",
         [](Module& m) { ltab_write_symbol(m.s.f.table, 11, 40, 0, 0, 0, "ext"); },
         [](em_run& r) { em_import_number(r, 40); }, "4677 (?)  INTERNAL ERROR"},
        {"run-time routine never imported", [](Module&) {}, [](em_run& r) { em_import_number(r, 0xC002); },
         "4677 (?)  INTERNAL ERROR"},
        {"fix-up item of 253 bytes", [](Module&) {},
         [](em_run& r) {
             em_fixup_item(r, 0, 16, em_fix_data);
             // 8 bytes of head, 244 expression bytes and the closing byte.
             for (int i = 0; i < 244; ++i) em_fixup_byte(r, objfmt::RX_NEG);
             em_fixup_put(r, nullptr, 0);
         },
         "4682 (?)  INTERNAL ERROR"},
        {"source without a base name", [](Module& m) { m.s.h.ctl.source = "dir/"; },
         [](em_run& r) { em_write_module_header(r); }, "4681 (?)  INTERNAL ERROR"},
        {"empty source name", [](Module& m) { m.s.h.ctl.source = ""; },
         [](em_run& r) { em_write_unit_header(r); }, "4681 (?)  INTERNAL ERROR"},
    };
    for (const Case& c : cases) {
        Module m;
        // The preparation must come before begin(), which writes the table and reads it into the
        // run. Changes to the table stream after that would not reach the labels.
        c.prepare(m);
        m.begin();
        Stopped st = catch_stop([&] { c.call(m.r()); });
        EXPECT_EQ(st.code, 11) << c.what;
        EXPECT_EQ(st.out, fixe::message_line(std::string(c.line) + "\n")) << c.what;
        // finish() is not called here, so nothing commits the object and no h.obj may appear.
        EXPECT_FALSE(m.dir().exists("h.obj")) << c.what;
    }
}

// The largest item: 8 bytes of head, 3 of the section term, 240 negations and the closing byte
// make 252. With type, length and checksum the record has 255 bytes, the most a length byte can
// state.
TEST(ObjectWriter, ItemOfExactly252BytesFits) {
    Module m;
    m.s.f.unit_sections = {{0, 4, 0, 0, 0}};
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        em_fixup_item(r, 0, 16, em_fix_data);
        em_fixup_byte(r, objfmt::RX_SECTION_START);
        em_fixup_word(r, 0);
        // The negations go in pairs, so they cancel out and the expression still yields the
        // section's start.
        for (int i = 0; i < 120; ++i) {
            em_fixup_byte(r, objfmt::RX_NEG);
            em_fixup_byte(r, objfmt::RX_NEG);
        }
        em_fixup_put(r, nullptr, 0);
        em_data_long(r, 0, objfmt::KIND_DATA);
    });
    std::vector<Bytes> relocs = whole_of(obj, 0xA0);
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].size(), 255u);
    readable(m, obj);
}

// The object is built apart from h.obj and takes its place only on commit, so a write failure in
// between leaves the older file as it was.
TEST(ObjectWriter, FailedWriteIsFatalAndLeavesNoObject) {
    Module m;
    m.dir().write("h.obj", "older object");
    m.begin();
    // Every write of the object's stream now fails as on a full disk.
    std::FILE* fp = m.r().product.stream();
    ASSERT_NE(fp, nullptr);
    // Without a buffer the bytes go straight to the descriptor. With one, short records could stay
    // in memory and the failure would show up only at a later flush.
    ASSERT_EQ(std::setvbuf(fp, nullptr, _IONBF, 0), 0);
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // The stream keeps its FILE object, only the descriptor underneath now leads to /dev/full.
    // Closing the other stream afterwards does not affect this copy.
    ASSERT_GE(::dup2(fileno(full), fileno(fp)), 0);
    std::fclose(full);
    Stopped st = catch_stop([&] {
        em_write_presence(m.r());
        em_write_module_header(m.r());
    });
    EXPECT_EQ(st.code, 9);
    EXPECT_EQ(st.out, fixe::message_line("3303 (F)  CANNOT OUTPUT INTERNAL FILE\n"));
    EXPECT_EQ(m.dir().read_text("h.obj"), "older object");
    for (const std::string& n : m.dir().list()) EXPECT_TRUE(n == "h.obj" || n == "h.ILP") << n;
}

}  // namespace

namespace {

// Type bytes and body sizes of the records of a module after its head.
struct Shape {
    // The two lists run in parallel: sizes[i] is the body size of the record whose type is
    // types[i].
    std::vector<std::uint8_t> types;
    std::vector<std::size_t> sizes;
};
Shape shape_after_head(const Bytes& obj) {
    Shape s;
    for (const Rec& r : records_of(obj)) {
        // The kind is compared without bit 7, while the full type byte is stored, so the cases can
        // still see which record was marked as last.
        std::uint8_t k = objfmt::kind_of(r.type);
        if (k == objfmt::KIND_PRESENCE || k == objfmt::KIND_MODULE_HEADER || k == objfmt::KIND_UNIT_HEADER ||
            k == objfmt::KIND_SECTION || k == objfmt::KIND_END)
            continue;
        s.types.push_back(r.type);
        s.sizes.push_back(r.body.size());
    }
    return s;
}

// A body holds 252 bytes. Of 30 items of 10 bytes, 25 fit (250) and 5 move on (50), whereas a
// single piece of 300 bytes is cut into 252 and 48.
TEST(ObjectWriter, SplittingRulesByKind) {
    struct Case {
        const char* what;
        std::function<void(em_run&)> put;
        std::vector<std::uint8_t> types;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"items of an unsplit debug kind move whole",
         [](em_run& r) {
             for (int i = 0; i < 30; ++i) em_put_record(r, Bytes(10, 1).data(), 10, objfmt::KIND_DEBUG_LINES);
         },
         {0x38, 0xB8},
         {250, 50}},
        {"a piece of another kind is cut at the record's end",
         [](em_run& r) { em_put_record(r, Bytes(300, 1).data(), 300, objfmt::KIND_DEBUG_SCOPE); },
         {0x32, 0xB2},
         {252, 48}},
        {"a continued close opens a continuation record",
         [](em_run& r) {
             em_put_record(r, Bytes(5, 1).data(), 5, objfmt::KIND_DEBUG_FILES);
             // This closes the files record with the last flag, yet more of the same kind follows.
             // The first record therefore has to come out as 0x40, and 0xC0 moves to the second.
             em_put_record(r, nullptr, 0, objfmt::KIND_DEBUG_FILES | objfmt::kLastFlag);
             em_put_record(r, Bytes(7, 1).data(), 7, objfmt::KIND_DEBUG_FILES);
             em_put_record(r, Bytes(3, 1).data(), 3, objfmt::KIND_DEBUG_STACK);
         },
         {0x40, 0xC0, 0xBA},
         {5, 7, 3}},
        {"a value of up to 4 bytes moves whole into the next data record",
         [](em_run& r) {
             r.cur_section = 0;
             r.cur_area = 0;
             // A data body starts with 6 bytes of flag, address and count, which leaves 246 for
             // data. 61 values take 244, and the 62nd would need 248, so it starts a new record
             // whole.
             for (int i = 0; i < 62; ++i) em_data_long(r, 0x01020304, objfmt::KIND_DATA);
         },
         {0x9A, 0x9C, 0x9C},
         {4, 6 + 244, 6 + 4}},
        {"a longer piece is cut at the data record's end",
         [](em_run& r) {
             r.cur_section = 0;
             r.cur_area = 0;
             em_put_record(r, Bytes(244, 1).data(), 244, objfmt::KIND_DATA);
             // Only 2 of the 10 bytes still fit behind the first 244. They fill the record to 246,
             // and the other 8 go into the next one.
             em_put_record(r, Bytes(10, 2).data(), 10, objfmt::KIND_DATA);
         },
         {0x9A, 0x9C, 0x9C},
         {4, 6 + 246, 6 + 8}},
    };
    for (const Case& c : cases) {
        Module m;
        m.s.f.unit_sections = {{0, 254, 0, 0, 0}};
        Bytes obj = m.write(c.put);
        Shape s = shape_after_head(obj);
        EXPECT_EQ(s.types, c.types) << c.what;
        EXPECT_EQ(s.sizes, c.sizes) << c.what;
        EXPECT_TRUE(asmtest::sums_ok(records_of(obj))) << c.what;
        // The debug kinds' bodies here are no debug items: only the data
        // cases make a module to link.
        if (c.types.front() == 0x9A) readable(m, obj);
    }
}

}  // namespace

namespace {

TEST(ObjectWriter, ChecksumOfTheOpenRecordIsTheOneWritten) {
    Module m;
    m.s.f.unit_sections = {{0, 4, 0, 0, 0}};
    std::uint8_t open_data = 0, open_files = 0;
    Bytes obj = m.write([&](em_run& r) {
        m.at(0, 0);
        em_data_word(r, 0x5470, objfmt::KIND_DATA);
        // Taken while the record is still open. A data record has type 0x9C from the start, even
        // when another follows, so closing it does not change the sum.
        open_data = em_record_checksum(r);
        em_reloc_flush(r);
        em_put_record(r, from_hex("01 02 03").data(), 3, objfmt::KIND_DEBUG_FILES);
        open_files = em_record_checksum(r);
    });
    EXPECT_EQ(open_data, asmtest::first(records_of(obj), 0x9C).whole.back());
    // The files record is closed as the last of its run: bit 7 adds 0x80.
    EXPECT_EQ(static_cast<std::uint8_t>(open_files - 0x80), asmtest::first(records_of(obj), 0xC0).whole.back());
}

}  // namespace
