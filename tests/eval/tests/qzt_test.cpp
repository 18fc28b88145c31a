// tests/qzt.h: a test program built for the host prints its results as the
// target's bytes, and the same program passes this compiler's front end on
// every CPU code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/tests/fixture_f.h"
#include "host/host.h"
#include "tests/harness/harness.h"

namespace {

// Both tests share this text, so a change to a value or to the QZT_RESULTS order must be matched
// in the host test's expected lines. The values fill every byte of their types, so a wrong width
// or byte order shows in the output.
const char* kProgram =
    "#include \"qzt.h\"\n"
    "int16_t g16;\n"
    "uint8_t g8;\n"
    "int32_t g32;\n"
    "uint32_t gu32;\n"
    "float gf;\n"
    "double gd;\n"
    "int16_t arr[3];\n"
    "#define QZT_RESULTS QZT_SHOW(g16) QZT_SHOW(g8) QZT_SHOW(g32) QZT_SHOW(gu32) QZT_SHOW(gf) QZT_SHOW(gd) QZT_SHOW_ARRAY(arr)\n"
    "void main(void)\n"
    "{\n"
    "    int16_t i;\n"
    "    g16 = (int16_t)-2;\n"
    "    g8 = (uint8_t)200;\n"
    "    g32 = (int32_t)100000L;\n"
    "    gu32 = (uint32_t)0xDEADBEEFUL;\n"
    "    gf = 1.5f;\n"
    "    gd = 0.1;\n"
    "    for (i = 0; i < 3; i++) arr[i] = (int16_t)(0x1234 + i);\n"
    "}\n";

TEST(Qzt, HostBuildPrintsTheTargetsBytes) {
    qztest::TempDir dir;
    dir.write("prog.c", kProgram);
    qztest::RunOptions o;
    o.cwd = dir.path();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    // The quotes inside QZT_PROGRAM make the macro a string literal holding the program's path.
    // The output name is relative, so prog lands in the temporary directory set as cwd.
    qztest::RunResult cc = qztest::run("/usr/bin/cc",
                                       {"-DHOST", "-I" + qztest::source_path("tests"),
                                        "-DQZT_PROGRAM=\"" + dir.file("prog.c") + "\"",
                                        qztest::source_path("tests/eval/host_main.c"), "-o", "prog"},
                                       o);
    ASSERT_EQ(cc.exit_code, 0) << cc.err;
    qztest::RunResult r = qztest::run(dir.file("prog"), {}, o);
    EXPECT_EQ(r.exit_code, 0);
    // One line per object in QZT_RESULTS order, high byte first whatever the host's own order:
    // 100000 is H'186A0, padded to four bytes as 00 01 86 A0.
    std::vector<std::string> expect = {
        "g16 FF FE", "g8 C8", "g32 00 01 86 A0", "gu32 DE AD BE EF", "gf 3F C0 00 00",
        "gd 3F B9 99 99 99 99 99 9A", "arr 12 34 12 35 12 36",
    };
    EXPECT_EQ(r.out_lines(), expect) << r.out;
}

TEST(Qzt, TargetBuildPassesTheFrontEnd) {
    for (int cpu = 0; cpu <= 7; ++cpu) {
        fixf::Fixture f;
        f.c.CPU = static_cast<std::int16_t>(cpu);
        f.source(kProgram);
        std::vector<std::uint8_t> header;
        // The program includes qzt.h by its bare name, so a copy must lie in the fixture's
        // directory before the run.
        ASSERT_TRUE(host::read_file(qztest::source_path("tests/qzt.h"), header));
        f.dir.write("qzt.h", header);
        qztest::RunResult r = f.run();
        // Success here is exit code 1 with nothing printed, not 0.
        EXPECT_EQ(r.exit_code, 1) << "cpu " << cpu << "\n" << r.out;
        EXPECT_EQ(r.out, "") << "cpu " << cpu;
    }
}

} // namespace
