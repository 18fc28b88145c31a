// Links in extended (paged) addressing: page forms, AUTOPAGE, page
// boundaries and the page/offset parts of relocated fields.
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
using lktest::has_line;

objb::Module paged() {
    objb::Module m;
    m.A = 4;
    m.extended = true;
    m.width = 16;
    m.page_width = 8;
    m.page_shift = 16;
    objb::Unit u;
    u.name = "T";
    u.sections.push_back({"P", 0x20});
    m.units.push_back(u);
    m.select(0, 0);
    // Bytes 0-1: upper half of the section start (U and P set, O clear);
    // byte 2: its page (no U/P, O clear); bytes 4-5: lower half (U, P, O).
    m.data(0, Bytes(8, 0));
    Bytes items = m.item(0x03, 0, 0, 16, {0x00, 0x00, 0x00});
    Bytes page = m.item(0x00, 2, 0, 8, {0x00, 0x00, 0x00});
    Bytes low = m.item(0x07, 4, 0, 16, {0x00, 0x00, 0x00, 0x03, 0x01, 0x10, 0x20});
    items.insert(items.end(), page.begin(), page.end());
    items.insert(items.end(), low.begin(), low.end());
    m.reloc(items);
    return m;
}

TEST(Extended, PageBoundaryAndAutopage) {
    TempDir d;
    d.write("T.OBJ", paged().bytes());
    RunResult r = link(d, {"T.OBJ", "-start=P(1:0FFF0)", "-print=A.MAP"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** 110 SECTION ADDRESS EXCEED PAGE BOUNDARY(P)")) << r.out;
    std::string map = d.read_text("A.MAP");
    EXPECT_NE(map.find("H'0001:FFF0   -   H'0002:000F   H'00000020"), std::string::npos) << map;

    r = link(d, {"T.OBJ", "-start=P(1:0FFF0)", "-autopage", "-print=B.MAP", "-output=B.ABS"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** 110"), std::string::npos) << r.out;
    map = d.read_text("B.MAP");
    EXPECT_NE(map.find("H'0002:0000   -   H'0002:001F   H'00000020"), std::string::npos) << map;
    Bytes abs = d.read("B.ABS");
    // Section record: flag, page 02, start 0000 (low 16 bits), size, alignment.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("00 02 00 00 00 00 00 00 00 20 00 00 00 02 00 FF C0 01 50")))
        << qztest::hex_dump(abs);
    // Data at 0x20000: upper half 0002, page 02, lower half 0010.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("80 00 02 00 00 08 00 02 02 00 00 10 00 00")))
        << qztest::hex_dump(abs);
}

TEST(Extended, PageFormOutsideExtendedMode) {
    TempDir d;
    d.write("T.OBJ", objb::simple().bytes());
    RunResult r = link(d, {"T.OBJ", "-start=P(1:0100)"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has_line(r, "** 322 PAGE ADDRESS SPECIFIED AT NON-PAGE TYPE")) << r.out;
}

} // namespace
