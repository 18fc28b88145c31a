// The data pass reads each data record's body as its header says: a body
// with bytes past its count is refused with 307, never copied into the load
// module; a run of records that carries one header and its count links.
#include "linker/tests/link_run.h"
#include "linker/tests/object_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using objb::Bytes;

// One unit with section P of 8 bytes and the given data part.
objb::Module module_with(const std::vector<Bytes>& code) {
    objb::Module m = objb::simple("T");
    m.units[0].sections[0].size = 8;
    m.code.clear();
    m.select(0, 0);
    for (const Bytes& c : code) m.code.push_back(c);
    return m;
}

Bytes data_body(std::uint32_t address, const Bytes& data, std::size_t count) {
    Bytes b = {0x80};
    objb::be(b, address, 2);
    b.push_back(static_cast<std::uint8_t>(count));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(LkDataBody, BytesPastTheCountAre307) {
    struct Case {
        const char* what;
        std::vector<Bytes> code;
    } cases[] = {
        {"one record, count 2 of 4 bytes", {objb::rec(0x9C, data_body(0, {1, 2, 3, 4}, 2))}},
        {"three records with headers, the first two continued",
         {objb::rec(0x1C, data_body(0, {1, 2}, 2)), objb::rec(0x1C, data_body(2, {3, 4}, 2)),
          objb::rec(0x9C, data_body(4, {5, 6}, 2))}},
    };
    for (const Case& c : cases) {
        qztest::TempDir d;
        d.write("t.obj", module_with(c.code).bytes());
        qztest::RunResult r = lktest::link(d, {"t.obj", "-output=t.ABS"});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_TRUE(lktest::has_line(r, "** 307 ILLEGAL RECORD FORMAT(t.obj)")) << c.what << "\n" << r.out;
        EXPECT_FALSE(d.exists("t.ABS")) << c.what;
    }
}

TEST(LkDataBody, ARunWithOneHeaderLinks) {
    Bytes first = data_body(0, {1, 2, 3}, 6);
    qztest::TempDir d;
    d.write("t.obj", module_with({objb::rec(0x1C, first), objb::rec(0x9C, {4, 5, 6})}).bytes());
    qztest::RunResult r = lktest::link(d, {"t.obj", "-output=t.ABS"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(objb::contains(d.read("t.ABS"), {1, 2, 3, 4, 5, 6}));
}

} // namespace
