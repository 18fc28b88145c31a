// Link lists, EXCHANGE and the debug part of the load module.
#include "linker/tests/link_run.h"
#include "linker/tests/object_builder.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using objb::Bytes;
using qztest::RunResult;
using qztest::TempDir;
using lktest::link;
using lktest::link_sub;
using lktest::has_line;

// Every export is put in section 0 with value 1, which is why the symbol lists below show
// H'00000001 for names of any length.
objb::Module with_exports(const std::string& unit, std::vector<std::string> exports) {
    objb::Module m = objb::simple(unit);
    for (const auto& e : exports) m.units[0].exports.push_back({0, 1, e});
    return m;
}

TEST(Lists, LinkMap) {
    TempDir d;
    d.write("T.OBJ", objb::simple().bytes());
    RunResult r = link(d, {"T.OBJ", "-print=T.map"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string map = d.read_text("T.map");
    EXPECT_NE(map.find("***     LINKAGE EDITOR LINK MAP LIST      ***"), std::string::npos) << map;
    EXPECT_NE(map.find("ATTRIBUTE  :   CODE  NOSHR"), std::string::npos) << map;
    // The name is padded to 34 columns, here P and 33 spaces. The end address is inclusive: 4
    // bytes from 0 end at 3.
    EXPECT_NE(map.find("\nP" + std::string(33, ' ') + "H'00000000    -    H'00000003   H'00000004"), std::string::npos) << map;
    EXPECT_NE(map.find("LINK COMMAND LINE"), std::string::npos);
    // The echoed command line has a space after its last argument, before the line end.
    EXPECT_NE(map.find("QZLINK T.OBJ -print=T.map \n"), std::string::npos) << map;
    // No DEFINE, RENAME/DELETE or unresolved entries: none of their headings.
    EXPECT_EQ(map.find("DEFINE LIST"), std::string::npos);
    EXPECT_EQ(map.find("RENAME/DELETE LIST"), std::string::npos);
    EXPECT_EQ(map.find("UNRESOLVED"), std::string::npos);
    EXPECT_EQ(map.find("EXTERNALLY DEFINED"), std::string::npos);
}

TEST(Lists, DefinedSymbolsAndLongNames) {
    TempDir d;
    // Lengths 32 and 33 lie on both sides of the width of the name column, which decides whether
    // the address stays on the same line.
    std::string n32(32, 'L'), n33 = std::string(33, 'M');
    d.write("A.OBJ", with_exports("A", {n32, n33, "DUP"}).bytes());
    d.write("B.OBJ", with_exports("B", {"DUP"}).bytes());
    d.write("C.OBJ", with_exports("C", {"DUP"}).bytes());
    // The three inputs are one argument joined by commas. The name # sends the list to the console
    // output instead of a file, as the last check confirms.
    RunResult r = link(d, {"A.OBJ,B.OBJ,C.OBJ", "-print=#"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string& out = r.out;
    EXPECT_NE(out.find("***  LINKAGE EDITOR EXTERNALLY DEFINED SYMBOLS LIST  ***"), std::string::npos) << out;
    // 34 columns of indent and a 32-character name end at column 66, where the address part
    // begins.
    EXPECT_NE(out.find(std::string(34, ' ') + n32 + "     H'00000001           DAT\n"), std::string::npos) << out;
    // One character more does not fit, so the address moves to the next line, indented by 66
    // columns to stay under the others.
    EXPECT_NE(out.find(std::string(34, ' ') + n33 + "\n" + std::string(66, ' ') + "     H'00000001           DAT\n"),
              std::string::npos) << out;
    // DUP and 29 spaces fill the 32 columns of a name. Three units export it, but the search from
    // first + 1 must find no second entry, and the duplicates do not fail the link.
    std::string dup = std::string(34, ' ') + "DUP" + std::string(29, ' ') + "     H'00000001";
    std::size_t first = out.find(dup);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(dup, first + 1), std::string::npos) << out;
    EXPECT_FALSE(d.exists("#"));
}

TEST(Lists, UnresolvedAndDefineLists) {
    TempDir d;
    objb::Module m = objb::simple("A");
    // X stays unresolved while W is satisfied by the DEFINE, so each name belongs in a different
    // list.
    m.units[0].imports = {"X", "W"};
    d.write("A.OBJ", m.bytes());
    RunResult r = link_sub(d, "INPUT A.OBJ\nDEFINE W(1234)\nPRINT O.MAP\nEXIT\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string map = d.read_text("O.MAP");
    EXPECT_NE(map.find("*** LINKAGE EDITOR UNRESOLVED EXTERNAL REFERENCE LIST ***"), std::string::npos) << map;
    EXPECT_NE(map.find(" FILE NAME   : A.OBJ"), std::string::npos) << map;
    EXPECT_NE(map.find(" UNIT NAME   : A"), std::string::npos) << map;
    EXPECT_NE(map.find(std::string(34, ' ') + "X" + std::string(31 + 23, ' ') + "***\n"), std::string::npos) << map;
    EXPECT_NE(map.find("***  LINKAGE EDITOR DEFINE LIST  ***"), std::string::npos) << map;
    // The name column is 32 wide, W and 31 spaces. The 3 + 32 + 3 spaces after it are a blank
    // 32-column field with its gaps. The value in DEFINE is read as hexadecimal, so 1234 is shown
    // as H'00001234.
    EXPECT_NE(map.find(std::string(34, ' ') + "W" + std::string(31 + 3 + 32 + 3, ' ') + "H'00001234\n"), std::string::npos)
        << map;
}

TEST(Lists, ConsoleList) {
    TempDir d;
    d.write("A.OBJ", with_exports("A", {"S"}).bytes());
    RunResult r = link_sub(d, "INPUT A.OBJ\nLIST M\nLIST X\nEXIT\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The console title has two spaces inside the asterisks, unlike the wider title that the map
    // file gets in the LinkMap test.
    EXPECT_NE(r.out.find("***  LINKAGE EDITOR LINK MAP LIST  ***"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" UNIT NAME   : A"), std::string::npos) << r.out;
    // On the console the symbol is indented by 9 columns instead of 34, and the name still fills
    // 32 columns.
    EXPECT_NE(r.out.find(std::string(9, ' ') + "S" + std::string(31, ' ')), std::string::npos) << r.out;
}

// Both units have a section P of two bytes and an export of their own. The fill bytes differ, AA
// for the first unit and BB for the second, so a load module shows whose data it took. Data goes
// to the section selected last, so select must come before data.
objb::Module two_units(const std::string& module, const std::string& a, const std::string& b) {
    objb::Module m;
    m.name = module;
    for (const std::string& n : {a, b}) {
        objb::Unit u;
        u.name = n;
        u.sections.push_back({"P", 2});
        u.exports.push_back({0, 0, "S_" + n});
        m.units.push_back(u);
    }
    m.select(0, 0);
    m.data(0, {0xAA, 0xAA});
    m.select(1, 0);
    m.data(0, {0xBB, 0xBB});
    return m;
}

TEST(Exchange, ReplacesUnits) {
    TempDir d;
    d.write("U1.OBJ", objb::simple("U1").bytes());
    d.write("X.OBJ", two_units("X", "U1", "U2").bytes());
    // X is given without an extension and is found as X.OBJ. The list in parentheses limits the
    // exchange to U1, so U2 must not appear even in a message.
    RunResult r = link_sub(d, "INPUT U1.OBJ\nEXCHANGE X(U1)\nEXIT\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** U1 IS REPLACED WITH U1 (X.OBJ)")) << r.out;
    EXPECT_EQ(r.out.find("U2"), std::string::npos) << r.out;
    Bytes abs = d.read("U1.ABS");
    // One unit: X's U1 with its data, nothing of U2 or of the old U1.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 09 80 00 00 02 AA AA"))) << qztest::hex_dump(abs);
    EXPECT_FALSE(objb::contains(abs, qztest::from_hex("BB BB")));
    // These are the data bytes of objb::simple, so finding them would mean that the replaced unit
    // was still linked.
    EXPECT_FALSE(objb::contains(abs, qztest::from_hex("01 02 03 04")));
    // Offset 48 holds the unit count as two bytes, high byte first: 00 01 is one unit.
    EXPECT_EQ(abs[33 + 2 + 1 + 12], 0x00);
    EXPECT_EQ(abs[33 + 2 + 1 + 12 + 1], 0x01);

    // Without a list, both units of X are tried. U2 has no counterpart among the inputs, which
    // gives a message but no error.
    r = link_sub(d, "INPUT U1.OBJ\nEXCHANGE X\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** U1 IS REPLACED WITH U1 (X.OBJ)")) << r.out;
    EXPECT_TRUE(has_line(r, "** U2 CANNOT REPLACED")) << r.out;

    // An error: the link writes no load module; the older one stays.
    Bytes older = d.read("U1.ABS");
    r = link_sub(d, "INPUT U1.OBJ\nEXCHANGE X(U3)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has_line(r, "** 212 CANNOT FIND UNIT(U3)")) << r.out;
    EXPECT_TRUE(qztest::same_bytes(d.read("U1.ABS"), older));
}

// A unit with n one-byte sections and a debug-sections record for them.
objb::Module debug_module(int n) {
    objb::Module m;
    objb::Unit u;
    u.name = "T";
    // The names P0, P1 and so on match the ones the ROM subcommand is built from later.
    for (int i = 0; i < n; ++i) u.sections.push_back({"P" + std::to_string(i), 1, true, 0, 1});
    m.units.push_back(u);
    m.select(0, 0);
    m.data(0, {0x11});
    Bytes b = {0x58, 0, 0};
    objb::be(b, static_cast<std::uint32_t>(n), 2);
    // An entry is three 16-bit numbers, 6 bytes in all, and the first one is the section's index.
    for (int i = 0; i < n; ++i) {
        objb::be(b, static_cast<std::uint32_t>(i), 2);
        objb::be(b, 0, 2);
        objb::be(b, 1, 2);
    }
    objb::counted(b, "A_Q5P");
    for (char c : std::string("261212120000")) b.push_back(static_cast<std::uint8_t>(c));
    // The top bit in 0xB0 marks the last record of kind 0x30; this body is written as a single
    // record.
    m.debug.push_back(objb::rec(0xB0, b));
    // This is a whole record with its check byte, so it is added as it stands and not wrapped by
    // objb::rec.
    m.debug.push_back(qztest::from_hex("B2 04 80 C9"));
    return m;
}

TEST(Debug, SectionsRecordGrowsIntoContinuedRecords) {
    TempDir d;
    // With 25 sections the input body is 5 + 150 + 18 = 173 bytes and fits one record. The RAM
    // copies double the entries, so the output needs 5 + 300 + 18 = 323 bytes, too many for a
    // one-byte record length. A much smaller n would not test the continuation.
    const int n = 25;
    d.write("T.OBJ", debug_module(n).bytes());
    std::string rom = "ROM ";
    // Builds (P0,R0),(P1,R1) and so on, with a comma before every pair but the first.
    for (int i = 0; i < n; ++i) rom += (i ? "," : "") + std::string("(P") + std::to_string(i) + ",R" + std::to_string(i) + ")";
    RunResult r = link_sub(d, "INPUT T.OBJ\nDEBUG\n" + rom + "\nEXIT\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** 124"), std::string::npos) << r.out;
    Bytes abs = d.read("T.ABS");
    std::size_t pos = 0;
    objfmt::Record rec;
    std::vector<std::uint8_t> kinds;
    Bytes joined;
    while (objfmt::read_record(abs, pos, rec) == objfmt::ReadStatus::ok) {
        // Masking the top bit lets both the continued records, 0x30, and the last one, 0xB0,
        // through. Their bodies are joined in file order, since an entry may be cut between two
        // records.
        if ((rec.kind & 0x7F) != 0x30) continue;
        kinds.push_back(rec.kind);
        joined.insert(joined.end(), rec.body, rec.body + rec.size);
    }
    ASSERT_GE(kinds.size(), 2u);
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], 0x30);
    EXPECT_EQ(kinds.back(), 0xB0);
    // 2n entries: the unit's own sections and their RAM copies.
    ASSERT_GE(joined.size(), 5u);
    EXPECT_EQ(joined[3] * 256 + joined[4], 2 * n);
    // The terms are the 5 leading bytes, 50 entries of 6 bytes, the counted tool name of 1 + 5
    // bytes and the 12-digit time stamp.
    EXPECT_EQ(joined.size(), 5u + 2 * n * 6 + 6 + 12);
    // The presence byte of the debug-sections kind and the closing scope record.
    EXPECT_EQ(abs[3 + 11], 0x80);
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("B2 04 80 C9")));
}

} // namespace

namespace {

TEST(Lists, DirectoryReferencesShownExpanded) {
    TempDir d;
    d.mkdir("sub");
    d.write("sub/T.OBJ", objb::simple().bytes());
    RunResult r = link_sub(d, "DIRECTORY D(sub)\nINPUT $D/T.OBJ\nOUTPUT $D/X.ABS\nPRINT L.MAP\nEXIT\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string map = d.read_text("L.MAP");
    // The map repeats the subcommands with $D already replaced by the directory's path.
    EXPECT_NE(map.find("\nINPUT sub/T.OBJ\n"), std::string::npos) << map;
    EXPECT_NE(map.find("\nOUTPUT sub/X.ABS\n"), std::string::npos) << map;
    EXPECT_TRUE(d.exists("sub/X.ABS"));
}

} // namespace

namespace {

// Only the name, cls and sec vary. cls is the third of the five bytes after the name, and sec
// takes the two bytes after those. The tests build the input and the expected output with this
// same function, so the records differ only in sec.
Bytes debug_symbol(const std::string& name, std::uint8_t cls, std::uint16_t sec) {
    Bytes b = {0x03, 0x00, 0x01};
    objb::counted(b, name);
    b.insert(b.end(), {0, 0, cls, 0, 0});
    objb::be(b, sec, 2);
    b.insert(b.end(), {0, 0});
    b.insert(b.end(), {0, 0, 0, 1, 0x10, 0x01});
    return b;
}

TEST(Debug, RecordsFollowRomCopies) {
    TempDir d;
    objb::Module m = debug_module(1);
    m.units[0].sections[0].size = 4;
    // Takes off the closing record so that the scope and symbol records go before it; the same
    // record is added again after them.
    m.debug.pop_back();
    m.debug.push_back(objb::rec(0xB2, {0x00, 0x00, 0x00, 0x00, 0, 0, 0, 3, 0x00, 0x10, 0x01}));
    m.debug.push_back(objb::rec(0xB4, debug_symbol("S", 2, 0)));
    m.debug.push_back(objb::rec(0xB4, debug_symbol("P0", 4, 0)));
    m.debug.push_back(qztest::from_hex("B2 04 80 C9"));
    m.debug.push_back(objb::rec(0xB8, {0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0, 0, 0, 3, 0, 0, 0x10, 0x01}));
    d.write("T.OBJ", m.bytes());
    RunResult r = link_sub(d, "INPUT T.OBJ\nDEBUG\nROM (P0,R)\nEXIT\n");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes abs = d.read("T.ABS");
    // Scope and line entry now name the RAM copy (piece 1); the symbol S too,
    // while the symbol named like the ROM section keeps piece 0.
    EXPECT_TRUE(objb::contains(abs, objb::rec(0xB2, {0x00, 0x00, 0x00, 0x01, 0, 0, 0, 3, 0x00, 0x10, 0x01})))
        << qztest::hex_dump(abs);
    EXPECT_TRUE(objb::contains(abs, objb::rec(0xB4, debug_symbol("S", 2, 1))));
    // Only the section number may change, so this record must come out byte for byte as it went
    // in.
    EXPECT_TRUE(objb::contains(abs, objb::rec(0xB4, debug_symbol("P0", 4, 0))));
    EXPECT_TRUE(objb::contains(abs, objb::rec(0xB8, {0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0, 0, 0, 3, 0, 0, 0x10, 0x01})));
    // Presence bytes of 0x32, 0x34 and 0x38.
    EXPECT_EQ(abs[3 + 12], 0x80);
    // The positions rise by one as the kind rises by two: 0x30 is at 11, 0x32 at 12, 0x34 at 13
    // and 0x38 at 15, counted from byte 3.
    EXPECT_EQ(abs[3 + 13], 0x80);
    EXPECT_EQ(abs[3 + 15], 0x80);
}

} // namespace
