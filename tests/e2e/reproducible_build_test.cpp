// The example project built twice with SOURCE_DATE_EPOCH set, in two time
// zones: every file written (objects, listings, load module, link lists,
// S-records) is byte-identical, and the stamps show that moment in UTC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

qztest::RunResult build_example(const std::string& out, const char* zone)
{
    qztest::RunOptions o;
    o.env = {{"SOURCE_DATE_EPOCH", "946684800"}, {"TZ", zone}, {"QZ_EXAMPLE_OUT", out}};
    o.unset = {"QZVCPU"};
    o.timeout_seconds = 300;
    return qztest::run("/bin/bash", {qztest::source_path("examples/build.sh"), QZ_BIN_DIR}, o);
}

} // namespace

TEST(ReproducibleBuild, SameFilesInEveryTimeZone)
{
    qztest::TempDir t;
    qztest::RunResult utc = build_example(t.file("utc"), "UTC");
    ASSERT_EQ(utc.exit_code, 0) << utc.out << utc.err;
    qztest::RunResult tokyo = build_example(t.file("tokyo"), "Asia/Tokyo");
    ASSERT_EQ(tokyo.exit_code, 0) << tokyo.out << tokyo.err;

    std::vector<std::string> files = names_in(t.file("utc"));
    ASSERT_EQ(files, names_in(t.file("tokyo")));
    for (const char* made : {"start.OBJ", "main.OBJ", "util.OBJ", "start.LIS", "main.LIS", "util.LIS",
                             "demo.ABS", "demo.MAP", "demo.MOT"})
        EXPECT_TRUE(std::find(files.begin(), files.end(), made) != files.end()) << made;
    for (const std::string& f : files)
        EXPECT_TRUE(qztest::same_bytes(t.read("utc/" + f), t.read("tokyo/" + f))) << f;

    // 2000-01-01 00:00:00 UTC: the listing's header and the load module's
    // link stamp.
    std::string listing = t.read_text("utc/main.LIS");
    EXPECT_NE(listing.find("01/01/00 00:00:00"), std::string::npos) << listing.substr(0, 200);
    qztest::Bytes abs = t.read("utc/demo.ABS");
    std::string abs_text(abs.begin(), abs.end());
    EXPECT_NE(abs_text.find("L_GX00"), std::string::npos);
    EXPECT_NE(abs_text.find("000101000000"), std::string::npos);
}
