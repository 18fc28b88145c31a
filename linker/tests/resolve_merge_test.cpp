// Symbol resolution, DEFINE, RENAME/DELETE reports, section merging and ROM
// copies, as qzlink reports and writes them.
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
using lktest::count_lines;

// A module with one unit, one section P (4 bytes), some imports and exports.
objb::Module unit_module(const std::string& name, std::vector<std::string> imports,
                         std::vector<std::string> exports, std::uint32_t align = 2) {
    // The module is built as names and tables first, then contents: select picks unit 0, section 0
    // before data fills it at offset 0. The byte values matter, because relocation tests below add
    // to the first two, 01 02, and check that 03 04 come through unchanged.
    objb::Module m;
    m.name = name;
    objb::Unit u;
    u.name = name;
    // The third field marks the section relocatable and the fourth is its address, which counts
    // when the flag is false, as in AbsolutePiecesInAddressOrder. Size 4 must agree with the four
    // data bytes below.
    u.sections.push_back({"P", 4, true, 0, align});
    u.imports = imports;
    // An export is section number, offset and name. Every name given here sits at offset 0 of P,
    // so its final value equals the address where this module's piece of P lands.
    for (const auto& e : exports) u.exports.push_back({0, 0, e});
    m.units.push_back(u);
    m.select(0, 0);
    m.data(0, {1, 2, 3, 4});
    return m;
}

TEST(Resolve, UndefinedAndDuplicateSymbols) {
    TempDir d;
    d.write("U1.OBJ", unit_module("U1", {"X"}, {}).bytes());
    d.write("U2.OBJ", unit_module("U2", {"X"}, {}).bytes());
    RunResult r = link(d, {"U1.OBJ,U2.OBJ"});
    // An undefined symbol is only a warning without -udfcheck: the exit code stays 0 and the load
    // module, named after the first input, is still written.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    auto lines = r.out_lines();
    auto a = std::find(lines.begin(), lines.end(), "** 105 UNDEFINED EXTERNAL SYMBOL(U1.X)");
    auto b = std::find(lines.begin(), lines.end(), "** 105 UNDEFINED EXTERNAL SYMBOL(U2.X)");
    ASSERT_NE(a, lines.end()) << r.out;
    ASSERT_NE(b, lines.end()) << r.out;
    // Both iterators point into the same vector, so this compares line positions: the reports
    // follow the order of the input units.
    EXPECT_LT(a, b);
    EXPECT_TRUE(d.exists("U1.ABS"));

    TempDir e;
    e.write("A.OBJ", unit_module("A", {}, {"X"}).bytes());
    e.write("B.OBJ", unit_module("B", {}, {"X"}).bytes());
    e.write("C.OBJ", unit_module("C", {}, {"X"}).bytes());
    r = link(e, {"A.OBJ,B.OBJ,C.OBJ"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The first definition of X is accepted silently and each later one is reported, so three
    // definitions give two messages.
    EXPECT_EQ(count_lines(r, "** 104 DUPLICATE SYMBOL(X)"), 2) << r.out;
}

TEST(Resolve, UndefinedWithUdfcheckWritesNothing) {
    TempDir d;
    d.write("U1.OBJ", unit_module("U1", {"X"}, {}).bytes());
    // With -udfcheck the same undefined X becomes an error. The message names the output that
    // would have been made, and the file must not exist afterwards, not even empty.
    RunResult r = link(d, {"U1.OBJ", "-udfcheck"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(count_lines(r, "** 221 CANNOT CREATE ABSOLUTE MODULE(U1.ABS)"), 1) << r.out;
    EXPECT_FALSE(d.exists("U1.ABS"));
}

TEST(Resolve, DefineOutcomes) {
    TempDir d;
    d.write("A.OBJ", unit_module("A", {"X", "W"}, {}).bytes());
    d.write("B.OBJ", unit_module("B", {}, {"X"}).bytes());
    // Three cases in one run. Z is neither imported nor exported, so there is nothing to define. X
    // already has a definition in B, so DEFINE is reported as a redefinition. W is an import: the
    // first value satisfies it and the second is refused, which gives one message for W.
    RunResult r = link_sub(d, "INPUT A.OBJ,B.OBJ\nDEFINE Z(1000)\nDEFINE X(10)\nDEFINE W(20),W(30)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_lines(r, "** Z CANNOT DEFINED"), 1) << r.out;
    EXPECT_EQ(count_lines(r, "** 106 REDEFINED SYMBOL(X)"), 1) << r.out;
    EXPECT_EQ(count_lines(r, "** W CANNOT DEFINED"), 1) << r.out;
    // The refused second DEFINE must not undo the first, so W still counts as resolved.
    EXPECT_EQ(r.out.find("UNDEFINED EXTERNAL SYMBOL(A.W)"), std::string::npos) << r.out;
}

TEST(Resolve, DefineValueOutOfRange) {
    TempDir d;
    d.write("A.OBJ", unit_module("A", {"X"}, {}).bytes());
    // Operands are hexadecimal, so this value is 0x10000, one more than 16 bits can hold. Unlike
    // the refusals in DefineOutcomes, this one ends the link.
    RunResult r = link_sub(d, "INPUT A.OBJ\nDEFINE X(10000)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    auto lines = r.out_lines();
    auto a = std::find(lines.begin(), lines.end(), "** 309 ADDRESS OVERFLOW");
    // The iterator must be known to differ from end before a + 1 is formed, and a + 1 before it is
    // read. The pair of lines is checked by position because the second message names the symbol
    // that the first one leaves out.
    ASSERT_NE(a, lines.end()) << r.out;
    ASSERT_NE(a + 1, lines.end());
    EXPECT_EQ(*(a + 1), "** X CANNOT DEFINED");
    EXPECT_EQ(count_lines(r, "LINKAGE EDITOR ABORT"), 1) << r.out;
    EXPECT_FALSE(d.exists("A.ABS"));
}

TEST(Resolve, DefineValueUsedByRelocation) {
    TempDir d;
    objb::Module m = unit_module("A", {"X"}, {});
    // The relocation covers the 16-bit field at the start of P. Its operand bytes are 02 for an
    // external symbol, then the two-byte index into the unit's imports, here 0 for X.
    m.reloc(m.item(0x01, 0, 0, 16, {0x02, 0x00, 0x00}));
    d.write("A.OBJ", m.bytes());
    RunResult r = link_sub(d, "INPUT A.OBJ\nDEFINE X(1234)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The field's old contents are added to the symbol value: 0102 + 1234 = 1336 in hexadecimal.
    // The last two data bytes, 03 04, lie outside the field and stay as they were.
    EXPECT_TRUE(objb::contains(d.read("A.ABS"), qztest::from_hex("9C 0B 80 00 00 04 13 36 03 04"))) << r.out;
}

TEST(Resolve, NoLibraryAndExclude) {
    TempDir d;
    d.write("A.OBJ", unit_module("A", {"X"}, {}).bytes());
    d.write("BAD.LIB", std::string("not a library"));
    // BAD.LIB does not hold a library, so an attempt to search it would show up. With -nolibrary
    // the library named by the environment is left alone, X stays undefined, and no 306 message
    // appears.
    RunResult r = link(d, {"A.OBJ", "-nolibrary"}, {{"QZLD_LIBRARY1", "BAD.LIB"}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_lines(r, "** 105 UNDEFINED EXTERNAL SYMBOL(A.X)"), 1) << r.out;
    EXPECT_EQ(r.out.find("** 306"), std::string::npos) << r.out;

    // With EXCLUDE, an import that no relocation uses is not reported, and it
    // is written as an absolute export of value 0 in unit 0.
    TempDir e;
    objb::Module m = unit_module("A", {"X", "Y"}, {});
    // Import index 1 is Y, so Y is used by a relocation while X, index 0, is not. That difference
    // alone decides which of the two is reported under -exclude.
    m.reloc(m.item(0x01, 0, 0, 16, {0x02, 0x00, 0x01}));
    e.write("A.OBJ", m.bytes());
    r = link(e, {"A.OBJ", "-exclude"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("(A.X)"), std::string::npos) << r.out;
    EXPECT_EQ(count_lines(r, "** 105 UNDEFINED EXTERNAL SYMBOL(A.Y)"), 1) << r.out;
    // The pattern ends with the value as four zero bytes and then the counted name: length 1 and
    // 58, the ASCII code of X.
    EXPECT_TRUE(objb::contains(e.read("A.ABS"), qztest::from_hex("00 00 40 04 00 00 00 00 01 58")));
}

// Links with a list file added and returns its text. If no list was written, the failure is
// recorded with the linker's output and an empty string is returned, so the caller's searches fail
// instead of reading a missing file. The exit code is not checked here.
std::string map_of(const TempDir& d, std::vector<std::string> args) {
    args.push_back("-print=L.MAP");
    RunResult r = link(d, args);
    EXPECT_TRUE(d.exists("L.MAP")) << r.out;
    return d.exists("L.MAP") ? d.read_text("L.MAP") : "";
}

TEST(Merge, EqualSectionsMergeMismatchReported) {
    TempDir d;
    d.write("A.OBJ", unit_module("A", {}, {}).bytes());
    d.write("B.OBJ", unit_module("B", {}, {}).bytes());
    // Both pieces have the same attributes and alignment 2. A's piece takes 0 to 3 and B's follows
    // at 4 to 7, which gives a total size of 8.
    std::string map = map_of(d, {"A.OBJ,B.OBJ"});
    // One section P: its total runs over both pieces.
    EXPECT_NE(map.find("* TOTAL ADDRESS *                 H'00000000    -    H'00000007   H'00000008"),
              std::string::npos) << map;

    TempDir e;
    e.write("A.OBJ", unit_module("A", {}, {}).bytes());
    // The pieces now differ in alignment alone, 2 against 4, which is enough for the mismatch
    // message.
    e.write("B.OBJ", unit_module("B", {}, {}, 4).bytes());
    RunResult r = link(e, {"A.OBJ,B.OBJ"});
    EXPECT_EQ(count_lines(r, "** 107 SECTION ATTRIBUTE MISMATCH(P)"), 1) << r.out;
    // The same two files link without the message once -align_section allows pieces of different
    // alignment to be joined.
    r = link(e, {"A.OBJ,B.OBJ", "-align_section"});
    EXPECT_EQ(r.out.find("** 107"), std::string::npos) << r.out;
}

TEST(Merge, AbsolutePiecesInAddressOrder) {
    TempDir d;
    objb::Module a = unit_module("A", {}, {});
    // The section is replaced by an absolute one at a fixed address after unit_module has already
    // added contents for P, so the module's code is emptied as well. What remains is a declared
    // range of 4 bytes.
    a.units[0].sections[0] = {"Q", 4, false, 0x200};
    a.code.clear();
    objb::Module b = unit_module("B", {}, {});
    b.units[0].sections[0] = {"Q", 4, false, 0x100};
    b.code.clear();
    d.write("A.OBJ", a.bytes());
    d.write("B.OBJ", b.bytes());
    // The inputs come in descending address order, 200 before 100, so the order in the map can
    // only come from sorting by address. Each range ends at start + 4 - 1, for example 103.
    std::string map = map_of(d, {"A.OBJ,B.OBJ"});
    std::size_t first = map.find("H'00000100    -    H'00000103");
    std::size_t second = map.find("H'00000200    -    H'00000203");
    ASSERT_NE(first, std::string::npos) << map;
    ASSERT_NE(second, std::string::npos) << map;
    EXPECT_LT(first, second);
}

TEST(Merge, RomRequests) {
    TempDir d;
    d.write("T.OBJ", unit_module("T", {}, {"S"}).bytes());
    // The source section of a ROM request must exist, otherwise the link fails. The message names
    // D, the missing source, and not R, which may be new, as the next link shows.
    RunResult r = link_sub(d, "INPUT T.OBJ\nROM (D,R)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(count_lines(r, "** 323 SECTION SPECIFIED AT ROM OPTION/SUBCOMMAND DOES NOT EXIST(D)"), 1) << r.out;

    // ROM P to a new RAM section R: R is placed after P and the symbol S of P
    // takes the RAM address.
    r = link_sub(d, "INPUT T.OBJ\nROM (P,R)\nOUTPUT O.ABS\nPRINT O.MAP\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string map = d.read_text("O.MAP");
    // The ROM request changes the attributes on both sides: the source P is listed as ROM and the
    // copy R as RAM.
    EXPECT_NE(map.find("ATTRIBUTE  :   CODE  NOSHR ROM"), std::string::npos) << map;
    EXPECT_NE(map.find("ATTRIBUTE  :   CODE  NOSHR RAM"), std::string::npos) << map;
    // S is at offset 0 of P. P takes 0 to 3, so R starts at 4 and S moves from 0 to 4.
    EXPECT_NE(map.find("S                                    H'00000004"), std::string::npos) << map;
}

TEST(Merge, RenameDeleteReports) {
    TempDir d;
    d.write("T.OBJ", unit_module("T", {}, {"A"}).bytes());
    // The requests are given before INPUT, so they are already waiting when T is read. ED=T.A(B)
    // names the unit, the exported symbol and its new name. A DELETE that finds no such symbol is
    // reported without making the link fail.
    RunResult r = link_sub(d, "DELETE ED=T.NOSUCH\nRENAME ED=T.A(B)\nINPUT T.OBJ\nPRINT O.MAP\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_lines(r, "** NOSUCH CANNOT DELETED"), 1) << r.out;
    EXPECT_EQ(count_lines(r, "** A IS RENAMED TO B"), 1) << r.out;
    std::string map = d.read_text("O.MAP");
    EXPECT_NE(map.find("*** LINKAGE EDITOR RENAME/DELETE LIST ***"), std::string::npos) << map;
    // The list pads each name to 32 columns: one letter plus 31 blanks, followed by the gap to the
    // next column. A change in the list's column widths has to be carried over here.
    std::string line = std::string(7, ' ') + "A" + std::string(31 + 5, ' ') + "B" + std::string(31 + 3, ' ') + "ED   RENAME";
    EXPECT_NE(map.find(line), std::string::npos) << map;
    // The map must show the new name, which proves that the rename reached the symbol itself and
    // not just the report. Its value stays at the start of P.
    EXPECT_NE(map.find("B                                    H'00000000"), std::string::npos) << map;
}

} // namespace

namespace {

// A library of the given members (module bytes and their names); the
// symbol index lists (name, member number) pairs, sorted by the caller.
Bytes library(const std::vector<std::pair<std::string, Bytes>>& members,
              const std::vector<std::pair<std::string, int>>& symbols) {
    // Rounds up to whole 256-byte blocks: 300 bytes become 512, while 256 bytes stay 256 and gain
    // no extra block.
    auto pad = [](Bytes& b) { b.resize((b.size() + 255) / 256 * 256, 0); };
    const std::string ts = "261212120000";
    Bytes out;
    // These numbers are fixed because the header, the directory and the index are expected to fill
    // one block each, as blocks 0, 1 and 2. A directory or index record longer than 256 bytes
    // would push the members past the blocks recorded for them.
    std::uint32_t index_block = 2;
    std::uint32_t first_member = 3;
    Bytes h = {0};
    for (int k = 0; k < 2; ++k) h.insert(h.end(), ts.begin(), ts.end());
    objb::be(h, static_cast<std::uint32_t>(members.size()), 2);
    objb::be(h, static_cast<std::uint32_t>(symbols.size()), 2);
    objb::be(h, index_block, 2);
    objb::counted(h, "L");
    objfmt::append_record(out, 0xE0, h);
    pad(out);
    Bytes dir;
    std::uint32_t block = first_member;
    for (const auto& m : members) {
        dir.insert(dir.end(), ts.begin(), ts.end());
        objb::be(dir, block, 2);
        objb::be(dir, 0, 2);
        objb::counted(dir, m.first);
        // The start of the next member is worked out with the same rounding that pad applies when
        // the members are written below. The two must agree: a first member of 300 bytes at block
        // 3 takes two blocks, so the next one starts at 5.
        block += static_cast<std::uint32_t>((m.second.size() + 255) / 256);
    }
    objfmt::append_record(out, 0xE2, dir);
    pad(out);
    Bytes idx;
    for (const auto& s : symbols) {
        // The member number counts from 0 in the order of the directory.
        objb::be(idx, static_cast<std::uint32_t>(s.second), 2);
        objb::counted(idx, s.first);
    }
    objfmt::append_record(out, 0xE4, idx);
    pad(out);
    for (const auto& m : members) {
        out.insert(out.end(), m.second.begin(), m.second.end());
        pad(out);
    }
    return out;
}

TEST(Resolve, LibrarySearchPullsMembersAndGivesUp) {
    TempDir d;
    d.write("A.OBJ", unit_module("A", {"X", "W"}, {}).bytes());
    Bytes m1 = unit_module("M1", {"Y"}, {"X"}).bytes();
    Bytes m2 = unit_module("M2", {}, {"Y"}).bytes();
    Bytes m3 = unit_module("M3", {}, {"Z"}).bytes();
    // The search has to run in steps. X brings in M1, M1 in turn needs Y, and Y brings in M2. The
    // index also sends W to member 2, M3, which defines just Z, so the search must stop there and
    // not look up W again without end.
    d.write("L.LIB", library({{"M1", m1}, {"M2", m2}, {"M3", m3}}, {{"W", 2}, {"X", 0}, {"Y", 1}, {"Z", 2}}));
    RunResult r = link(d, {"A.OBJ", "-library=L.LIB", "-print=A.MAP"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // W is listed in the index, but its member does not define it.
    EXPECT_EQ(count_lines(r, "** 105 UNDEFINED EXTERNAL SYMBOL(A.W)"), 1) << r.out;
    EXPECT_EQ(r.out.find("(A.X)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(M1.Y)"), std::string::npos) << r.out;
    std::string map = d.read_text("A.MAP");
    EXPECT_NE(map.find(" M1 "), std::string::npos) << map;
    EXPECT_NE(map.find(" M2 "), std::string::npos) << map;
    // M3 stays in the link although it did not help with W.
    EXPECT_NE(map.find(" M3 "), std::string::npos) << map;
    // Four units in the load module.
    Bytes abs = d.read("A.ABS");
    // Offsets 48 and 49 hold the unit count with the high byte first: A, M1, M2 and M3 give 00 04.
    EXPECT_EQ(abs[33 + 2 + 1 + 12], 0);
    EXPECT_EQ(abs[33 + 2 + 1 + 12 + 1], 4);

    // Here -nolibrary also switches off a library named on the same command line, so X is
    // undefined again.
    r = link(d, {"A.OBJ", "-library=L.LIB", "-nolibrary", "-output=B.ABS"});
    EXPECT_EQ(count_lines(r, "** 105 UNDEFINED EXTERNAL SYMBOL(A.X)"), 1) << r.out;
}

} // namespace

namespace {

TEST(Resolve, DefineFromAnotherSymbol) {
    TempDir d;
    objb::Module a = unit_module("A", {"X", "V"}, {});
    a.reloc(a.item(0x01, 0, 0, 16, {0x02, 0x00, 0x00}));
    d.write("A.OBJ", a.bytes());
    objb::Module b = unit_module("B", {}, {});
    b.units[0].exports.push_back({0, 2, "Y"});
    d.write("B.OBJ", b.bytes());
    // B's piece of P follows A's four bytes, which puts Y at offset 2 of a piece starting at 4. X
    // takes its value from Y once Y has its final address, while V names a symbol that does not
    // exist and is refused with a warning.
    RunResult r = link_sub(d, "INPUT A.OBJ,B.OBJ\nDEFINE X(Y),V(NOSUCH)\nPRINT O.MAP\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_lines(r, "** V CANNOT DEFINED"), 1) << r.out;
    EXPECT_EQ(r.out.find("(A.X)"), std::string::npos) << r.out;
    // Y is at 4 + 2 = 6; the field held 01 02.
    EXPECT_TRUE(objb::contains(d.read("A.ABS"), qztest::from_hex("9C 0B 80 00 00 04 01 08 03 04"))) << r.out;
    std::string map = d.read_text("O.MAP");
    // This list of defined symbols pads names to 32 columns too, and it shows the symbol the value
    // came from next to the resulting address.
    std::string line = std::string(34, ' ') + "X" + std::string(31 + 3, ' ') + "Y" + std::string(31 + 3, ' ') + "H'00000006";
    EXPECT_NE(map.find(line), std::string::npos) << map;
}

} // namespace

namespace {

TEST(Resolve, DefinePageFormOutsideExtendedMode) {
    TempDir d;
    d.write("A.OBJ", unit_module("A", {"X"}, {}).bytes());
    // A page:address operand is refused as an error when the link is not of a paged type. As with
    // an address overflow, the general message is followed by a line that names the symbol.
    RunResult r = link_sub(d, "INPUT A.OBJ\nDEFINE X(1:0100)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    auto lines = r.out_lines();
    auto a = std::find(lines.begin(), lines.end(), "** 322 PAGE ADDRESS SPECIFIED AT NON-PAGE TYPE");
    ASSERT_NE(a, lines.end()) << r.out;
    ASSERT_NE(a + 1, lines.end());
    EXPECT_EQ(*(a + 1), "** X CANNOT DEFINED");
}

} // namespace

namespace {

TEST(Merge, RomIntoExistingRamSection) {
    TempDir d;
    objb::Module m = unit_module("T", {}, {"S"});
    // R is declared with size 0, and an empty section is accepted as the target of a ROM request.
    // It then takes the 4 bytes of P and is listed at 4 to 7.
    m.units[0].sections.push_back({"R", 0});
    d.write("T.OBJ", m.bytes());
    RunResult r = link_sub(d, "INPUT T.OBJ\nROM (P,R)\nPRINT O.MAP\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string map = d.read_text("O.MAP");
    EXPECT_NE(map.find("ATTRIBUTE  :   CODE  NOSHR RAM"), std::string::npos) << map;
    EXPECT_NE(map.find("R" + std::string(33, ' ') + "H'00000004    -    H'00000007   H'00000004"), std::string::npos) << map;
    EXPECT_NE(map.find("S                                    H'00000004"), std::string::npos) << map;

    TempDir e;
    objb::Module n = unit_module("T", {}, {});
    // With a size of 2, R has contents of its own and can no longer stand for the copy of P, so
    // the request is an error.
    n.units[0].sections.push_back({"R", 2});
    e.write("T.OBJ", n.bytes());
    r = link_sub(e, "INPUT T.OBJ\nROM (P,R)\nEXIT\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(count_lines(r, "** 328 ILLEGAL ROM SECTION(R)"), 1) << r.out;
}

} // namespace
