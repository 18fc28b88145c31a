// The load module written by qzlink: its records, the data pass with
// relocation, entry points, SDEBUG and the commit-or-abort output.
#include "linker/tests/link_run.h"
#include "linker/tests/object_builder.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include <csignal>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using objb::Bytes;
using qztest::RunResult;
using qztest::TempDir;
using lktest::link;
using lktest::has_line;

// Record bodies are joined whole, so each data record also contributes its leading flag, address
// and count. With two-byte addresses that is 80 00 00 04 in front of four data bytes, and a caller
// has to skip 4 bytes to reach the data.
Bytes data_of(const Bytes& abs) {
    // The bytes of every data record after the first section select.
    Bytes out;
    std::size_t pos = 0;
    objfmt::Record rec;
    // The loop relies on read_record moving pos past each record. It ends on any status but ok, so
    // a damaged record cuts the collection short.
    while (objfmt::read_record(abs, pos, rec) == objfmt::ReadStatus::ok) {
        // The top bit only tells the last record of a run from the earlier ones. It is masked off
        // so that both 1C and 9C match.
        if ((rec.kind & 0x7F) == 0x1C) out.insert(out.end(), rec.body, rec.body + rec.size);
    }
    return out;
}

TEST(LoadModule, OneUnitOneSection) {
    TempDir d;
    d.write("T.OBJ", objb::simple().bytes());
    RunResult r = link(d, {"T.OBJ"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // No output name is given, so the module takes the input's name with the extension ABS.
    Bytes abs = d.read("T.ABS");
    Bytes head = qztest::from_hex("80 21 00 80 00 80 00 80 00 00 00 80 80 00");
    ASSERT_GE(abs.size(), 40u);
    EXPECT_TRUE(qztest::same_bytes(head, Bytes(abs.begin(), abs.begin() + 14)));
    // The preamble is one record of 33 bytes (length byte 21 hex), so the module header's kind
    // byte is at offset 33 and its body starts at 35. That body opens with A0, where the object
    // from the builder opens with C0.
    EXPECT_EQ(abs[33], 0x84);
    EXPECT_EQ(abs[35], 0xA0);
    // A counted string: length 6, then L_GX00, which LongNamesSplitRecords finds in the records of
    // kind 06. The unit in the object carries A_Q5P instead.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("06 4C 5F 47 58 30 30")));
    // The section record in parts: flag 00, start 0000, size 0004, alignment 0002, attribute 00,
    // FF C0, then the counted name P. The object has 40 in the flag, so the linker must clear that
    // bit once the section is placed.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("00 00 00 00 04 00 02 00 FF C0 01 50")));
    // The last byte makes the sum of the whole record end in FF: the ten bytes before it add up to
    // 135 hex, and 35 + CA = FF.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 00 04 01 02 03 04 CA")));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("FF 03 FD"), Bytes(abs.end() - 3, abs.end())));
    // Every record is well formed.
    std::size_t pos = 0;
    objfmt::Record rec;
    objfmt::ReadStatus st;
    while ((st = objfmt::read_record(abs, pos, rec)) == objfmt::ReadStatus::ok) EXPECT_TRUE(rec.check_ok);
    // The loop above also stops on a read failure, so the final status has to be compared with
    // end.
    EXPECT_EQ(st, objfmt::ReadStatus::end);
}

TEST(LoadModule, NameWithoutExtensionAndVersionX1) {
    TempDir d;
    objb::Module m = objb::simple();
    m.version = "0100";
    d.write("T.OBJ", m.bytes());
    RunResult r = link(d, {"T"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes abs = d.read("T.ABS");
    EXPECT_EQ(abs[0], 0x80);
    // The length byte is 20 hex here and 21 for version 0200, so the preamble is one byte shorter.
    // The builder writes the same 30-byte preamble body for either version, which means the
    // difference comes from the linker.
    EXPECT_EQ(abs[1], 0x20);
}

TEST(LoadModule, SecondEntryPointIsReported) {
    TempDir d;
    objb::Module a = objb::simple("A");
    a.entry = true;
    a.entry_off = 2;
    objb::Module b = objb::simple("B");
    b.entry = true;
    b.entry_off = 1;
    d.write("A.OBJ", a.bytes());
    d.write("B.OBJ", b.bytes());
    // Both inputs stand in one argument, joined by a comma. The output is named after the first of
    // them, A.ABS.
    RunResult r = link(d, {"A.OBJ,B.OBJ"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** 109 ENTRY POINT MULTIPLY DEFINED")) << r.out;
    Bytes abs = d.read("A.ABS");
    // Module header: entry flag 1 and the first module's entry (A's P at 0, +2).
    std::size_t at = 33 + 2 + 1 + 12 + 2 + 1 + 4 + 1 + 1 + 1 + 1 + 1;
    // The sum above gives 60: it passes the 33-byte preamble, the header's kind and length, and
    // its fields up to the page shift. The two bytes after the flag are the entry address itself.
    // A gives 0 + 2 = 0002, while B's entry would be 4 + 1 = 0005, because its P follows the four
    // bytes of A's.
    EXPECT_EQ(abs[at], 1);
    EXPECT_EQ(abs[at + 1], 0x00);
    EXPECT_EQ(abs[at + 2], 0x02);
}

TEST(LoadModule, SplitDebugOutput) {
    TempDir d;
    objb::Module m = objb::simple();
    // Nothing defines X, and the run is still expected to end with exit code 0.
    m.units[0].imports.push_back("X");
    m.units[0].exports.push_back({0, 1, "Y"});
    d.write("T.OBJ", m.bytes());
    RunResult r = link(d, {"T.OBJ", "-sdebug", "-output=T2.ABS"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // simple() leaves the debug list empty, which brings message 124. It is a warning, so both
    // output files are still written.
    EXPECT_TRUE(has_line(r, "** 124 NO DEBUG INFORMATION")) << r.out;
    Bytes abs = d.read("T2.ABS");
    std::size_t pos = 0;
    objfmt::Record rec;
    while (objfmt::read_record(abs, pos, rec) == objfmt::ReadStatus::ok) {
        // Without -sdebug the module itself holds import and export records, as
        // LongNamesSplitRecords shows.
        EXPECT_NE(rec.kind & 0x7F, 0x0C);
        EXPECT_NE(rec.kind & 0x7F, 0x14);
    }
    ASSERT_TRUE(d.exists("T2.dbg"));
    Bytes dbg = d.read("T2.dbg");
    bool exports = false, imports = false;
    pos = 0;
    while (objfmt::read_record(dbg, pos, rec) == objfmt::ReadStatus::ok) {
        exports |= (rec.kind & 0x7F) == 0x14;
        imports |= (rec.kind & 0x7F) == 0x0C;
    }
    // The export record has moved to the debug file, while the import record for X appears in
    // neither file.
    EXPECT_TRUE(exports);
    EXPECT_FALSE(imports);
}

TEST(LoadModule, FatalErrorKeepsOlderOutput) {
    TempDir d;
    objb::Module m = objb::simple();
    // A relocation field outside the data: a fatal program error in the data pass.
    m.reloc(m.item(0x00, 0x40, 0, 8, {0x03, 0x01, 0x05}));
    d.write("T.OBJ", m.bytes());
    // This file exists before the link, so its text afterwards shows whether the failed run
    // touched the output.
    d.write("T.ABS", std::string("old contents"));
    RunResult r = link(d, {"T.OBJ"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has_line(r, "** 311 PROGRAM ERROR(651)")) << r.out;
    EXPECT_EQ(d.read_text("T.ABS"), "old contents");
    // Comparing the whole directory also catches a temporary file left behind.
    EXPECT_EQ(d.list(), (std::vector<std::string>{"T.ABS", "T.OBJ"}));
}

// One relocation applied to a four-byte section P, with the bytes and the message it must give. A
// message starting with "** 2" is an error: the test then expects exit code 1 and no module. For
// other messages the data is still compared.
struct FieldCase {
    const char* what;
    Bytes data;            // data at offset 0 of P
    // As the cases show, head 00 checks a 16-bit field against -32768 to 32767, while head 01
    // accepts FFFF and reports 10000. With bit 10 hex set, the item holds two bit ranges instead
    // of one.
    std::uint8_t head;
    std::uint32_t addr;
    // Bits count from the most significant one, so bit 5 with width 3 means the lowest three bits
    // of a byte. Adding 2 to that field turns A8 (1010 1000) into AA (1010 1010).
    std::uint8_t bit;
    std::uint8_t width;
    // Given without the closing FF, which is appended when the item is built.
    Bytes expr;
    Bytes expect;          // the data after relocation
    const char* message;   // expected message line or ""
};

TEST(LoadModule, FieldInsertion) {
    // The value is added to the field's old contents, and after an overflow the low bits are
    // stored all the same: 10000 in 16 bits leaves 0000 plus message 108. A two-byte constant is
    // not sign extended, so 80 00 means 32768 and -32768 has to be written as FF FF 80 00.
    const FieldCase cases[] = {
        {"-32768 fits", {0, 0, 0, 0}, 0x00, 0, 0, 16, {0x03, 0x04, 0xFF, 0xFF, 0x80, 0x00}, {0x80, 0x00, 0, 0}, ""},
        {"32767 fits", {0, 0, 0, 0}, 0x00, 0, 0, 16, {0x03, 0x02, 0x7F, 0xFF}, {0x7F, 0xFF, 0, 0}, ""},
        {"32768 overflows", {0, 0, 0, 0}, 0x00, 2, 0, 16, {0x03, 0x02, 0x80, 0x00}, {0, 0, 0x80, 0x00},
         "** 108 RELOCATION SIZE OVERFLOW(T.P - H'00000002)"},
        {"-32769 overflows", {0, 0, 0, 0}, 0x00, 2, 0, 16, {0x03, 0x04, 0xFF, 0xFF, 0x7F, 0xFF}, {0, 0, 0x7F, 0xFF},
         "** 108 RELOCATION SIZE OVERFLOW(T.P - H'00000002)"},
        {"FFFF unsigned", {0, 0, 0, 0}, 0x01, 2, 0, 16, {0x03, 0x02, 0xFF, 0xFF}, {0, 0, 0xFF, 0xFF}, ""},
        {"10000 unsigned", {0, 0, 0, 0}, 0x01, 2, 0, 16, {0x03, 0x04, 0x00, 0x01, 0x00, 0x00}, {0, 0, 0, 0},
         "** 108 RELOCATION SIZE OVERFLOW(T.P - H'00000002)"},
        {"old contents add", {0x02, 0, 0, 0}, 0x00, 0, 0, 8, {0x03, 0x01, 0x10}, {0x12, 0, 0, 0}, ""},
        {"3 bits at bit 5", {0xA8, 0, 0, 0}, 0x00, 0, 5, 3, {0x03, 0x01, 0x02}, {0xAA, 0, 0, 0}, ""},
        {"negative below zero with P", {0, 0, 0, 0}, 0x02, 0, 0, 8, {0x03, 0x01, 0xFF}, {0xFF, 0, 0, 0},
         "** 108 RELOCATION SIZE OVERFLOW(T.P - H'00000000)"},
        {"import plus two, undefined", {0, 0, 0, 0}, 0x01, 0, 0, 16, {0x02, 0x00, 0x00, 0x03, 0x01, 0x02, 0x20}, {0, 2, 0, 0}, ""},
        {"section start plus size", {0, 0, 0, 0}, 0x01, 0, 0, 16, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x20}, {0, 4, 0, 0}, ""},
        {"odd value", {0, 0, 0, 0}, 0x01, 0, 0, 16, {0x03, 0x01, 0x03, 0x28}, {0, 3, 0, 0},
         "** 119 RELOCATION VALUE IS ODD(T.P - H'00000000)"},
        {"division by zero", {0, 0, 0, 0}, 0x01, 0, 0, 16, {0x03, 0x01, 0x03, 0x03, 0x01, 0x00, 0x23}, {0, 0, 0, 0},
         "** 222 DIVISION BY ZERO IN RELOCATION VALUE(T.P - H'00000000)"},
        {"shifts and mask", {0, 0, 0, 0}, 0x01, 0, 0, 16,
         {0x03, 0x04, 0x00, 0x12, 0x34, 0x56, 0x25, 0x01, 0x08, 0x27, 0x01, 0x08}, {0, 0x34, 0, 0}, ""},
        {"two ranges are byte reversed", {0, 0, 0, 0}, 0x11, 0, 0, 16, {0x03, 0x02, 0x12, 0x34}, {0x34, 0x12, 0, 0}, ""},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a directory of its own, so the file list checked below cannot contain the
        // output of an earlier case.
        TempDir d;
        objb::Module m;
        objb::Unit u;
        u.name = "T";
        u.sections.push_back({"P", 4});
        // This is import 0 of the unit. No module defines EXT, so it counts as 0 and the case that
        // adds two to it stores 0002.
        u.imports.push_back("EXT");
        m.units.push_back(u);
        m.select(0, 0);
        m.data(0, c.data);
        Bytes it = m.item(c.head, c.addr, c.bit, c.width, c.expr);
        // item() writes a single bit range, so an item with two ranges is built again here byte by
        // byte, with the same order of parts.
        if (c.head & 0x10) {
            // Two ranges of 8 bits each.
            it = {c.head};
            objb::be(it, c.addr, 2);
            // Two pairs of bit and width: bits 0 to 7, then bits 8 to 15. The first range receives
            // the low byte of the value, so 1234 is stored as 34 12.
            it.insert(it.end(), {0, 8, 8, 8});
            Bytes e = c.expr;
            e.push_back(0xFF);
            it.push_back(static_cast<std::uint8_t>(e.size()));
            it.insert(it.end(), e.begin(), e.end());
        }
        m.reloc(it);
        d.write("T.OBJ", m.bytes());
        RunResult r = link(d, {"T.OBJ"});
        // Only a match at position 0 counts. Message 222 therefore makes an error, while 108 and
        // 119 leave the exit code at 0.
        bool error = std::string(c.message).find("** 2") == 0;
        EXPECT_EQ(r.exit_code, error ? 1 : 0) << r.out;
        // EXT stays undefined in every case, so a case without a message is checked for the
        // absence of 108 and 119 rather than for silent output.
        if (*c.message) EXPECT_TRUE(has_line(r, c.message)) << r.out;
        else EXPECT_TRUE(r.out.find("** 108") == std::string::npos && r.out.find("** 119") == std::string::npos) << r.out;
        if (error) {
            // An error: no load module is written.
            EXPECT_EQ(d.list(), std::vector<std::string>{"T.OBJ"}) << r.out;
            // T.ABS does not exist now, so there is no data to compare and the expected bytes of
            // such a case are not used.
            continue;
        }
        ASSERT_TRUE(d.exists("T.ABS")) << r.out;
        Bytes rec = data_of(d.read("T.ABS"));
        // Flag, two address bytes and count make 4 bytes, followed by the 4 bytes of P. A second
        // data record would make the total larger.
        ASSERT_EQ(rec.size(), 8u);
        EXPECT_TRUE(qztest::same_bytes(c.expect, Bytes(rec.begin() + 4, rec.end())));
    }
}

TEST(LoadModule, FieldSpanningTwoDataRecords) {
    TempDir d;
    objb::Module m;
    objb::Unit u;
    u.name = "T";
    u.sections.push_back({"P", 8});
    m.units.push_back(u);
    m.select(0, 0);
    m.data(0, {0, 0, 0, 0x12});
    m.data(4, {0x34, 0, 0, 0});
    // The field covers the last byte of the first record and the first byte of the second. The old
    // contents 1234 plus 1000 give 2234, so 22 ends one record and 34 begins the next, and both
    // records keep their own address and length.
    m.reloc(m.item(0x01, 3, 0, 16, {0x03, 0x02, 0x10, 0x00}));
    d.write("T.OBJ", m.bytes());
    RunResult r = link(d, {"T.OBJ"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes abs = d.read("T.ABS");
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 00 04 00 00 00 22")));
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 04 04 34 00 00 00")));
}

TEST(LoadModule, ImportValueAndPlacedAddresses) {
    // Unit A refers to X + 4; unit B defines X at offset 2 of its P, which
    // is placed after A's P (4 bytes, alignment 2).
    TempDir d;
    objb::Module a;
    a.name = "A";
    objb::Unit ua;
    ua.name = "A";
    ua.sections.push_back({"P", 4});
    ua.imports.push_back("X");
    a.units.push_back(ua);
    a.select(0, 0);
    a.data(0, {0, 0, 0, 0});
    // The expression takes import 0, then a one-byte constant 4, and adds them. The 16-bit field
    // is at offset 2 of A's data.
    a.reloc(a.item(0x01, 2, 0, 16, {0x02, 0x00, 0x00, 0x03, 0x01, 0x04, 0x20}));
    objb::Module b;
    b.name = "B";
    objb::Unit ub;
    ub.name = "B";
    ub.sections.push_back({"P", 4});
    ub.exports.push_back({0, 2, "X"});
    b.units.push_back(ub);
    b.select(0, 0);
    b.data(0, {9, 9, 9, 9});
    d.write("A.OBJ", a.bytes());
    d.write("B.OBJ", b.bytes());
    RunResult r = link(d, {"A.OBJ,B.OBJ", "-output=O.ABS"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes abs = d.read("O.ABS");
    // X lies at 4 + 2 = 6, and 6 + 4 = 0A fills the field in the last two bytes.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 00 04 00 00 00 0A"))) << qztest::hex_dump(abs);
    // In B's object this record has address 0. The module holds the placed address, 0 plus the
    // section's start at 4.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 04 04 09 09 09 09"))) << qztest::hex_dump(abs);
    // Section select of the second unit: output unit 1, section 0.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9A 07 00 01 00 00")));
    // Unit B's export: section 0, class 20, offset 2, X.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("00 00 20 00 02 01 58")));
}

} // namespace

namespace {

TEST(LoadModule, LongNamesSplitRecords) {
    TempDir d;
    // 251 characters and the count byte make 252, the largest record body. With even one more byte
    // in front of the name, the item needs a second record.
    std::string unit(251, 'U'), sec(251, 'S'), ex(251, 'E'), im(251, 'I');
    objb::Module m;
    objb::Unit u;
    u.name = unit;
    u.sections.push_back({sec, 4});
    u.exports.push_back({0, 1, ex});
    // A short name after a long one checks that the items following a split one are still written
    // whole.
    u.exports.push_back({0, 2, "SHORT"});
    u.imports.push_back(im);
    u.imports.push_back("SHORTIMP");
    m.units.push_back(u);
    m.select(0, 0);
    m.data(0, {1, 2, 3, 4});
    d.write("T.OBJ", m.bytes());
    RunResult r = link(d, {"T.OBJ"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes abs = d.read("T.ABS");
    std::size_t pos = 0;
    objfmt::Record rec;
    objfmt::ReadStatus st;
    std::map<int, Bytes> joined;
    std::map<int, std::vector<std::uint8_t>> kinds;
    while ((st = objfmt::read_record(abs, pos, rec)) == objfmt::ReadStatus::ok) {
        EXPECT_TRUE(rec.check_ok);
        int k = rec.kind & 0x7F;
        // Joining only the bodies of one kind removes the length, check and kind bytes between
        // records, so a name cut at a record boundary becomes contiguous again.
        joined[k].insert(joined[k].end(), rec.body, rec.body + rec.size);
        // The kind is kept with its top bit, which the checks on the ends of the runs need.
        kinds[k].push_back(rec.kind);
    }
    EXPECT_EQ(st, objfmt::ReadStatus::end);
    auto has = [&](int k, const std::string& s) {
        Bytes b = {static_cast<std::uint8_t>(s.size())};
        b.insert(b.end(), s.begin(), s.end());
        return objb::contains(joined[k], b);
    };
    EXPECT_TRUE(has(0x06, unit));
    EXPECT_TRUE(has(0x06, "L_GX00"));
    EXPECT_TRUE(has(0x08, sec));
    EXPECT_TRUE(has(0x14, ex));
    EXPECT_TRUE(has(0x14, "SHORT"));
    EXPECT_TRUE(has(0x0C, im));
    EXPECT_TRUE(has(0x0C, "SHORTIMP"));
    for (int k : {0x06, 0x08, 0x0C, 0x14}) {
        // With fewer than two records nothing has been split, and the checks on the run below
        // would prove nothing.
        ASSERT_GE(kinds[k].size(), 2u) << k;
        // Only the closing record of a run carries the top bit: two records of kind 06 must appear
        // as 06, 86.
        for (std::size_t i = 0; i + 1 < kinds[k].size(); ++i) EXPECT_EQ(kinds[k][i], k);
        EXPECT_EQ(kinds[k].back(), k | 0x80);
    }
}

} // namespace

namespace {

TEST(LoadModule, MalformedDataPartIsRefused) {
    struct Case {
        const char* what;
        Bytes record;   // appended after the data record of P
        const char* line;
    };
    objb::Module base = objb::simple();
    // Message 307 answers a faulty relocation item: a field that ends at bit 7 + 30 = 37, for
    // example, or an item that announces 9 expression bytes and has one. Message 306 answers a
    // select of a section the unit lacks, or an import record inside the data part.
    const Case cases[] = {
        {"width 0", objb::rec(0xA0, base.item(0x00, 0, 0, 0, {0x03, 0x01, 0x01})), "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"field beyond 32 bits", objb::rec(0xA0, base.item(0x00, 0, 7, 30, {0x03, 0x01, 0x01})),
         "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"operator without operands", objb::rec(0xA0, base.item(0x00, 0, 0, 8, {0x20})), "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"unknown operand code", objb::rec(0xA0, base.item(0x00, 0, 0, 8, {0x07})), "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"bad constant size", objb::rec(0xA0, base.item(0x00, 0, 0, 8, {0x03, 0x03, 0, 0, 0})),
         "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"import that does not exist", objb::rec(0xA0, base.item(0x00, 0, 0, 8, {0x02, 0x00, 0x05})),
         "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"item longer than its record", objb::rec(0xA0, {0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0x03}),
         "** 307 ILLEGAL RECORD FORMAT(T.OBJ)"},
        {"section that does not exist", objb::rec(0x9A, {0x00, 0x00, 0x00, 0x07}), "** 306 ILLEGAL FILE FORMAT(T.OBJ)"},
        {"unexpected record kind", objb::rec(0x8C, {0xC0, 0x01, 0x41}), "** 306 ILLEGAL FILE FORMAT(T.OBJ)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        objb::Module m = objb::simple();
        // bytes() copies the code records unchanged, so the faulty record reaches the linker
        // exactly as built, after valid headers and data.
        m.code.push_back(c.record);
        d.write("T.OBJ", m.bytes());
        RunResult r = link(d, {"T.OBJ"});
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(has_line(r, c.line)) << r.out;
        EXPECT_FALSE(d.exists("T.ABS"));
    }
}

} // namespace

namespace {

TEST(LoadModule, DataRunLongerThanItsBuffer) {
    TempDir d;
    objb::Module m;
    objb::Unit u;
    u.name = "T";
    u.sections.push_back({"P", 12 * 248});
    m.units.push_back(u);
    m.select(0, 0);
    // 248 is the most data one record can take here, since flag, address and count use 4 of the
    // 252 body bytes. Twelve adjoining records make a run of 2976 bytes, which ends in program
    // error 650; eleven make 2728, which passes.
    for (int i = 0; i < 12; ++i) m.data(static_cast<std::uint32_t>(i * 248), Bytes(248, 0x55));
    d.write("T.OBJ", m.bytes());
    RunResult r = link(d, {"T.OBJ"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has_line(r, "** 311 PROGRAM ERROR(650)")) << r.out;
    // Eleven such records fit.
    TempDir e;
    objb::Module n;
    // m holds its own copy of the unit, so the smaller size applies only to n.
    u.sections[0].size = 11 * 248;
    n.units.push_back(u);
    n.select(0, 0);
    for (int i = 0; i < 11; ++i) n.data(static_cast<std::uint32_t>(i * 248), Bytes(248, 0x55));
    e.write("T.OBJ", n.bytes());
    r = link(e, {"T.OBJ"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

} // namespace

namespace {

TEST(LoadModule, EntrySymbolMissingReportedOnceWithSdebug) {
    TempDir d;
    d.write("T.OBJ", objb::simple().bytes());
    RunResult r = link(d, {"T.OBJ", "-entry=NOSUCH", "-sdebug"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    int n = 0;
    // The comparison takes whole lines and adds 0 or 1 for each, so a second report of the same
    // symbol would give 2.
    for (const auto& l : r.out_lines()) n += l == "** 208 ILLEGAL SYMBOL NAME(NOSUCH)";
    EXPECT_EQ(n, 1) << r.out;
    // An error: neither the module nor its debug file is written.
    EXPECT_EQ(d.list(), (std::vector<std::string>{"T.OBJ"}));
}

// A link that reports an error (2xx) ends with exit code 1 after
// "LINKAGE EDITOR COMPLETED" and commits no load module and no debug file:
// older files of those names stay byte for byte and no temporary is left.
// Its lists and its log are still written whole. Warnings alone (109, 124)
// write the module.
TEST(LoadModule, FailedLinkCommitsNoModule) {
    // In the first case PRINT and LOG come after the misspelt line, so the run has to keep obeying
    // subcommands after message 201 for its list and log to appear.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* subcommands;   // cmd.sub, when given
        const char* message;
        int exit_code;
    } cases[] = {
        {"misspelt subcommand", {"-subcommand=cmd.sub"},
         "INPUT A.OBJ\nSDEBUG\nOUTPT X\nPRINT A.MAP\nLOG A.LOG\nEXIT\n", "** 201 ILLEGAL SUBCOMMAND/OPTION", 1},
        {"missing entry symbol", {"A.OBJ", "-entry=NOSUCH", "-sdebug", "-print=A.MAP", "-log=A.LOG"}, nullptr,
         "** 208 ILLEGAL SYMBOL NAME(NOSUCH)", 1},
        {"two entry points", {"A.OBJ,B.OBJ", "-sdebug", "-print=A.MAP", "-log=A.LOG"}, nullptr,
         "** 109 ENTRY POINT MULTIPLY DEFINED", 0},
    };
    // Both modules carry an entry point, but only the last case links them together, so only that
    // one brings message 109.
    objb::Module a = objb::simple("A");
    a.entry = true;
    objb::Module b = objb::simple("B");
    b.entry = true;
    b.entry_off = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("A.OBJ", a.bytes());
        d.write("B.OBJ", b.bytes());
        d.write("A.ABS", std::string("older module"));
        d.write("A.dbg", std::string("older debug"));
        if (c.subcommands) d.write("cmd.sub", c.subcommands);
        // Taken once all inputs and older outputs exist, so the list and the log must be the only
        // names added by the run.
        std::vector<std::string> before = d.list();
        RunResult r = link(d, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_TRUE(has_line(r, c.message)) << r.out;
        EXPECT_TRUE(has_line(r, "LINKAGE EDITOR COMPLETED")) << r.out;
        std::vector<std::string> after = before;
        after.push_back("A.LOG");
        after.push_back("A.MAP");
        // The new names were appended at the end; the comparison needs them in the sorted order of
        // the directory list.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(d.list(), after);
        if (c.exit_code != 0) {
            EXPECT_EQ(d.read_text("A.ABS"), "older module");
            EXPECT_EQ(d.read_text("A.dbg"), "older debug");
        } else {
            EXPECT_TRUE(objb::contains(d.read("A.ABS"), qztest::from_hex("9C 0B 80 00 00 04 01 02 03 04")));
            // The older text must be gone, since with warnings alone the debug file is replaced
            // too, even though the objects have no debug records.
            EXPECT_NE(d.read_text("A.dbg"), "older debug");
            EXPECT_TRUE(has_line(r, "** 124 NO DEBUG INFORMATION")) << r.out;
        }
        // The reports are whole: the lists hold the link map, the log the
        // message and, last, the run's status.
        EXPECT_NE(d.read_text("A.MAP").find("* TOTAL ADDRESS *"), std::string::npos) << d.read_text("A.MAP");
        std::string log = d.read_text("A.LOG");
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        std::string status = "LINKAGE EDITOR COMPLETED\nstatus=" + std::to_string(c.exit_code) + "\n";
        // The min keeps the start of substr from wrapping around when the log is shorter than the
        // expected status text.
        EXPECT_EQ(log.substr(log.size() - std::min(log.size(), status.size())), status) << log;
    }
}

// The error flag holds for the rest of the run: a link of a session after
// one with an error commits no module either; one before it keeps its own.
TEST(LoadModule, NoModuleAfterTheRunsFirstError) {
    TempDir d;
    d.write("A.OBJ", objb::simple("A").bytes());
    d.write("B.OBJ", objb::simple("B").bytes());
    d.write("C.OBJ", objb::simple("C").bytes());
    // END closes one link and the session goes on with the next: A alone, then B with a missing
    // entry symbol, then C alone.
    d.write("cmd.sub", "INPUT A.OBJ\nEND\nINPUT B.OBJ\nENTRY NOSUCH\nEND\nINPUT C.OBJ\nEXIT\n");
    RunResult r = link(d, {"-subcommand=cmd.sub"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has_line(r, "** 208 ILLEGAL SYMBOL NAME(NOSUCH)")) << r.out;
    // C.ABS is absent although C's own link has no fault, while A.ABS was committed before the
    // error and stays.
    EXPECT_EQ(d.list(), (std::vector<std::string>{"A.ABS", "A.OBJ", "B.OBJ", "C.OBJ", "cmd.sub"}));
}

} // namespace

namespace {

TEST(LoadModule, TwoLinksInOneSession) {
    TempDir d;
    d.write("A.OBJ", objb::simple("A").bytes());
    objb::Module b = objb::simple("B");
    // With Q as B's section name, a P in B.ABS could only have come over from the first link.
    b.units[0].sections[0].name = "Q";
    d.write("B.OBJ", b.bytes());
    // The START address is read as hexadecimal: 100 appears as the bytes 01 00 in the data record
    // below.
    d.write("cmd.sub", "INPUT A.OBJ\nSTART P(100)\nEND\nINPUT B.OBJ\nEXIT\n");
    RunResult r = link(d, {"-subcommand=cmd.sub"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes a = d.read("A.ABS"), bb = d.read("B.ABS");
    EXPECT_TRUE(objb::contains(a, qztest::from_hex("9C 0B 80 01 00 04 01 02 03 04")));
    // B's section begins at 0 again, so the START of the first link does not carry over.
    EXPECT_TRUE(objb::contains(bb, qztest::from_hex("9C 0B 80 00 00 04 01 02 03 04")));
    EXPECT_FALSE(objb::contains(bb, qztest::from_hex("01 50")));   // no section P in the second link
}

} // namespace

namespace {

TEST(LoadModule, DeletedUnitLeavesNoTrace) {
    TempDir d;
    objb::Module m;
    for (const char* n : {"A", "B", "C"}) {
        objb::Unit u;
        u.name = n;
        u.sections.push_back({"P", 2});
        m.units.push_back(u);
    }
    for (std::uint16_t i = 0; i < 3; ++i) {
        m.select(i, 0);
        // Each unit is filled with a byte of its own, A0, A1 or A2, which lets the checks below
        // tell whose data was written.
        m.data(0, {static_cast<std::uint8_t>(0xA0 + i), static_cast<std::uint8_t>(0xA0 + i)});
    }
    d.write("M.OBJ", m.bytes());
    // DELETE stands before INPUT, so the request has to be remembered until the module with unit B
    // is read.
    d.write("cmd.sub", "DELETE UN=B\nINPUT M.OBJ\nEXIT\n");
    RunResult r = link(d, {"-subcommand=cmd.sub"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** B IS DELETED")) << r.out;
    Bytes abs = d.read("M.ABS");
    // The unit count fills offsets 48 and 49 with the high byte first, and this is the low byte.
    EXPECT_EQ(abs[33 + 2 + 1 + 12 + 1], 2);   // two units
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9A 07 00 00 00 00")));
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("80 00 00 02 A0 A0")));
    // C is unit 2 in the object but unit 1 in the output, as the numbers close up over the deleted
    // unit.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9A 07 00 01 00 00")));
    // C's data is placed at 2, directly after A's two bytes. Had B kept its space, the address
    // would be 4.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("80 00 02 02 A2 A2")));
    EXPECT_FALSE(objb::contains(abs, qztest::from_hex("A1 A1")));
}

} // namespace

namespace {

// The object module T as the assembler writes it (V10, unit T, A = 2,
// 01 02 03 04 in section P), linked as it stands.
TEST(LoadModule, AssemblerObjectModuleT) {
    TempDir d;
    // This input does not come from the object builder, so a mistake about the format shared by
    // builder and linker would show here. The expected output matches OneUnitOneSection.
    d.write("T.OBJ", qztest::from_hex(
        "80210080008000800000008080800000000000000000000000000000000000005E8425C032353031303131"
        "323030303000010030323030081010000000000001540356313050861F40000100000000015405415F5135"
        "5032353031303131323030303000FD880F4000000004000200FFC00150129A07000000005E9C0B80000004"
        "01020304CAFF03FD"));
    RunResult r = link(d, {"T.OBJ"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
    Bytes abs = d.read("T.ABS");
    ASSERT_GE(abs.size(), 36u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 21 00 80 00 80 00 80 00 00 00 80 80 00"),
                                   Bytes(abs.begin(), abs.begin() + 14)));
    EXPECT_EQ(abs[33], 0x84);
    EXPECT_EQ(abs[35], 0xA0);
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("06 4C 5F 47 58 30 30")));
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("00 00 00 00 04 00 02 00 FF C0 01 50")));
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 00 04 01 02 03 04 CA")));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("FF 03 FD"), Bytes(abs.end() - 3, abs.end())));
}

} // namespace

namespace {

// An interrupt while the link runs (here: while qzlink waits to print its
// 105 lines into a full pipe) ends the run as an ABORT with exit code 1,
// and no load module or temporary is left.
TEST(LoadModule, InterruptDuringTheLink) {
    TempDir d;
    objb::Module m = objb::simple();
    // Each undefined import brings a line of output. The names alone add up to 61890 characters,
    // so the output passes the 60000 bytes awaited below.
    for (int i = 0; i < 3000; ++i) m.units[0].imports.push_back("UNDEFINED_SYMBOL_" + std::to_string(i));
    d.write("T.OBJ", m.bytes());
    std::string qzlink = qztest::bin("qzlink");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The codes 100 and 102 differ from qzlink's own 1, so a failed chdir or exec shows in the
        // exit code check. _exit leaves without running the test program's exit handlers in the
        // child.
        if (::chdir(d.path().c_str()) != 0) ::_exit(100);
        ::dup2(out[1], 1);
        ::close(out[0]);
        char* argv[] = {qzlink.data(), const_cast<char*>("T.OBJ"), nullptr};
        ::execv(qzlink.c_str(), argv);
        ::_exit(102);
    }
    ::close(out[1]);
    // Wait until the pipe is full: qzlink is held inside the link.
    int pending = 0;
    // At most 1500 waits of 20 ms, or 30 seconds. The limit of 60000 lies a little below 65536,
    // the usual capacity of a pipe on Linux, because a writer can block before the last byte is
    // used.
    for (int i = 0; i < 1500 && pending < 60000; ++i) {
        ::usleep(20000);
        ::ioctl(out[0], FIONREAD, &pending);
    }
    ASSERT_GE(pending, 60000);
    ::usleep(100000);
    ::kill(pid, SIGINT);
    std::string text;
    char buf[4096];
    // The pipe must be emptied before waitpid, since a child blocked on a full pipe could not end.
    // read returns 0 only when every write end is closed, which is why the parent has closed its
    // own copy above.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // qzlink has to catch SIGINT and exit by itself; the signal's default action would end it by
    // signal and fail here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(text.find("LINKAGE EDITOR ABORT"), std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
    EXPECT_EQ(d.list(), std::vector<std::string>{"T.OBJ"});
}

} // namespace
