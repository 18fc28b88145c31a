// Address assignment: START placement, overflow checks, AUTOPAGE, the CPU
// information file and its memory map, SHR sections.
#include "linker/tests/link_run.h"
#include "linker/tests/object_builder.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using objb::Bytes;
using qztest::RunResult;
using qztest::TempDir;
using lktest::link;
using lktest::has_line;

// One qzlink run on the one-module T.OBJ with a single option. An empty line means that no "** "
// message at all may appear, and written says whether T.ABS must exist afterwards.
struct StartCase {
    const char* option;
    int exit_code;
    const char* line;
    bool written;
};

TEST(Placement, StartAddresses) {
    // P is 4 bytes long. From FFFC it ends at FFFF, the last 16-bit address, and links; from FFFE
    // it would end at 10001 and is 308. An address that begins with a letter needs a leading 0, so
    // FFFC is a syntax error where 0FFFC is accepted. An unknown section name only warns: exit
    // code 0 and a load module.
    const StartCase cases[] = {
        {"-start=P(1001)", 1, "** 312 ILLEGAL START ADDRESS ALIGNMENT(1001)", false},
        {"-start=Q(1000)", 0, "** 121 CANNOT FIND SECTION(Q)", true},
        {"-start=P(0FFFE)", 1, "** 308 SECTION ADDRESS OVERFLOW(P)", false},
        {"-start=P(0FFFC)", 0, "", true},
        {"-start=P(FFFC)", 1, "** 202 SYNTAX ERROR", false},
        {"-start=P(10000)", 1, "** 308 SECTION ADDRESS OVERFLOW(P)", false},
        {"-autopage", 1, "** 319 AUTOPAGE SPECIFIED AT NON-PAGE TYPE", false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir d;
        d.write("T.OBJ", objb::simple().bytes());
        RunResult r = link(d, {"T.OBJ", c.option});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        if (*c.line) EXPECT_TRUE(has_line(r, c.line)) << r.out;
        else EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
        // The load module must be absent after an error, not merely incomplete, so its existence
        // is checked apart from the exit code.
        EXPECT_EQ(d.exists("T.ABS"), c.written);
    }
}

TEST(Placement, StartPlacesAndSecondSectionFollows) {
    TempDir d;
    objb::Module m;
    objb::Unit u;
    u.name = "T";
    u.sections.push_back({"P", 3});
    u.sections.push_back({"Q", 4, true, 0, 4});
    m.units.push_back(u);
    m.select(0, 0);
    m.data(0, {1, 2, 3});
    m.select(0, 1);
    m.data(0, {5, 6, 7, 8});
    d.write("T.OBJ", m.bytes());
    // One START address serves the whole list. P takes FFF0 to FFF2, and Q follows at FFF4, not
    // FFF3, because its start is moved up to an aligned address.
    RunResult r = link(d, {"T.OBJ", "-start=P,Q(0FFF0)"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Bytes abs = d.read("T.ABS");
    // The length bytes 0A and 0B count the whole record: 9 and 10 bytes shown here plus the check
    // byte, which the pattern leaves out.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0A 80 FF F0 03 01 02 03"))) << qztest::hex_dump(abs);
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 FF F4 04 05 06 07 08"))) << qztest::hex_dump(abs);
}

// Builds a CPU information file image. Each area is {type, first address, last address}, with the
// last address included; the remaining entry fields are written as zero.
Bytes cpu_file(std::uint8_t code, std::vector<std::array<std::uint32_t, 3>> areas, std::size_t cut = 0) {
    Bytes b = {'C', 'P', 'U', 'I', code, 0x10, 16, 0, 0, 0};
    objb::be(b, static_cast<std::uint32_t>(areas.size()), 2);
    for (const auto& a : areas) {
        objb::be(b, a[0], 2);
        objb::be(b, a[1], 4);
        objb::be(b, a[2], 4);
        objb::be(b, 0, 2);
        objb::be(b, 0, 2);
    }
    // The entry count is already written, so cutting the tail leaves a file that promises more
    // than it holds.
    if (cut) b.resize(b.size() - cut);
    return b;
}

TEST(Placement, CpuInformationFile) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> options;
        int exit_code;
        const char* line;
    };
    // Problems with the CPU file or the memory map are warnings and the load module is still
    // written; only -cpucheck turns one into error 329. In "two areas" P covers 0 to 3 and the
    // first area ends at 1, so the part reported is 2-3. With P at FFF8 and an area ending at FFF9
    // it is fffa-fffb.
    const Case cases[] = {
        {"other CPU code", cpu_file(7, {{0, 0, 0xFFFF}}), {}, 0, "** 113 CONFLICTING DEVICE TYPE"},
        {"cut inside an entry", cpu_file(8, {{0, 0, 0xFFFF}}, 3), {}, 0, "** 112 ILLEGAL CPU INFORMATION FILE FORMAT"},
        {"entry of type 5", cpu_file(8, {{5, 0, 0xFFFF}}), {}, 0, "** 112 ILLEGAL CPU INFORMATION FILE FORMAT"},
        {"bad magic", Bytes{'X', 'P', 'U', 'I', 8, 0x10, 16, 0, 0, 0, 0, 0}, {}, 0, "** 112 ILLEGAL CPU INFORMATION FILE FORMAT"},
        {"inaccessible", cpu_file(8, {{0xFFFF, 0, 0xFF}}), {}, 0, "** 115 INACCESSIBLE ADDRESS RANGE(P)"},
        {"inaccessible, cpucheck", cpu_file(8, {{0xFFFF, 0, 0xFF}}), {"-cpucheck"}, 1, "** 329 INVALID MEMORY MAP"},
        {"two areas", cpu_file(8, {{0, 0, 1}, {1, 2, 0xFFFF}}), {}, 0, "** 114 SECTION IS NOT IN SAME MEMORY AREA(P:2-3)"},
        // The area's end + 1 and the section's end, in lower-case hexadecimal.
        {"two areas, letter digits", cpu_file(8, {{0, 0, 0xFFF9}, {1, 0xFFFA, 0xFFFF}}), {"-start=P(0FFF8)"}, 0,
         "** 114 SECTION IS NOT IN SAME MEMORY AREA(P:fffa-fffb)"},
        {"inside one area", cpu_file(8, {{0, 0, 0xFFFF}}), {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("T.OBJ", objb::simple().bytes());
        d.write("T.CPU", c.file);
        std::vector<std::string> args = {"T.OBJ", "-cpu=T.CPU"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = link(d, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        if (*c.line) EXPECT_TRUE(has_line(r, c.line)) << r.out;
        else EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
        EXPECT_EQ(d.exists("T.ABS"), c.exit_code == 0);
    }
}

TEST(Placement, NoudfWarning) {
    TempDir d;
    d.write("T.OBJ", objb::simple().bytes());
    RunResult r = link(d, {"T.OBJ", "-noudf"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** 118 INVALID UDF OPTION/SUBCOMMAND")) << r.out;
}

// Two SHR sections P, of 4 and 8 bytes, must share one address range as long as the larger: the
// total is 8 bytes, not 12.
TEST(Placement, SharedSectionOverlays) {
    TempDir d;
    objb::Module a = objb::simple("A");
    a.units[0].sections[0].attr0 = 0x01;
    objb::Module b = objb::simple("B");
    b.units[0].sections[0].attr0 = 0x01;
    b.units[0].sections[0].size = 8;
    d.write("A.OBJ", a.bytes());
    d.write("B.OBJ", b.bytes());
    RunResult r = link(d, {"A.OBJ,B.OBJ", "-print=L.MAP"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string map = d.read_text("L.MAP");
    EXPECT_NE(map.find("ATTRIBUTE  :   CODE  SHR  "), std::string::npos) << map;
    std::string piece = "H'00000000    -    H'00000007   H'00000008\n";
    std::size_t first = map.find("P" + std::string(33, ' ') + piece);
    ASSERT_NE(first, std::string::npos) << map;
    // The second unit's row has no section name, hence 34 blanks. Neither the named row, with 33,
    // nor the total row can match this by accident.
    EXPECT_NE(map.find(std::string(34, ' ') + piece, first + 1), std::string::npos) << map;
    EXPECT_NE(map.find("* TOTAL ADDRESS *                 " + piece), std::string::npos) << map;
}

// X covers 100 to 103 and Y 102 to 105, so they share two bytes. For sections with fixed addresses
// this is a warning, and the exit code stays 0.
TEST(Placement, OverlapReported) {
    TempDir d;
    objb::Module a = objb::simple("A");
    a.units[0].sections[0] = {"X", 4, false, 0x100};
    objb::Module b = objb::simple("B");
    b.units[0].sections[0] = {"Y", 4, false, 0x102};
    d.write("A.OBJ", a.bytes());
    d.write("B.OBJ", b.bytes());
    RunResult r = link(d, {"A.OBJ,B.OBJ"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** 117 ADDRESS SPACE DUPLICATE")) << r.out;
}

} // namespace

namespace {

// Reading a CPU file whose single area covers all of P must not suppress the warning for -noudf.
TEST(Placement, NoudfWarningAlsoWithCpuFile) {
    TempDir d;
    d.write("T.OBJ", objb::simple().bytes());
    d.write("T.CPU", cpu_file(8, {{0, 0, 0xFFFF}}));
    RunResult r = link(d, {"T.OBJ", "-cpu=T.CPU", "-noudf"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** 118 INVALID UDF OPTION/SUBCOMMAND")) << r.out;
}

} // namespace
