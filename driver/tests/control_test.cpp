// The control file qzcc writes, its temporary names and trace switches.
#include "driver/driver.h"
#include "host/host.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using qztest::TempDir;

// Runs the real qzcc in a fresh folder and compares the control file, messages, trace output and
// log it leaves. The byte tests pass trace value 5, whose lowest bit makes cc_temp_base name the
// file after the source, so that it is found as a.ilc. This helper takes QZCCTMP out of the
// environment, since a value from outside would move the temporary files. A test that passes its
// own QZCCTMP keeps it, because the unset list is then emptied.
qztest::RunResult qzcc(const TempDir& dir, const std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
    qztest::RunOptions o;
    o.cwd = dir.path();
    o.env = std::move(env);
    o.unset = {"QZCCTMP"};
    for (auto& e : o.env)
        if (e.first == "QZCCTMP") o.unset.clear();
    return qztest::run("qzcc", args, o);
}

// A driver message that names no file: the 17 blanks fill the columns where a message such as 3019
// shows the source name.
std::string f(int n, const std::string& text) { return std::string(17, ' ') + std::to_string(n) + " " + text + "\n"; }

TEST(ControlFile, DefaultLayout) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    auto r = qzcc(dir, {"-extra=c=5", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // Numbers are stored low byte first: 8400 is 0x84, the 132 that the dump test shows as WID.
    // Five words and 28 half-words reach offset 76; then come string lengths that count the final
    // zero, 4 for "a.c" and 6 for "a.obj".
    qztest::Bytes expected = qztest::from_hex(
        "00000000 00000000 00000000 00000000 00000000"        // EXTRA
        "0000 0000 0000 0100 0100 0000 0100 0000"             // FRM SHO LIS COD OBJ DEB OPT SPD
        "0300 0000 8400 3c00 0200 0000 0000 0000"             // CPU STR WID LEN MOD CPUEX ENM MSG
        "0100 0100 0000 0000 0000 0000 0000 0000"             // MAC SYM CMT VOL ENV IND AB8 AB16
        "0000 0000 0100 0000"                                 // EMV CAS RGEX LOG
        "04000000 00000000 06000000 00000000 00000000 00000000"
        "02000000 02000000 02000000 02000000 02000000");
    // Zeros fill the table up to its 188 bytes, so the strings begin at offset 208.
    expected.resize(20 + 188, 0);
    // The length must be given, since the text would otherwise end at its first zero byte. The
    // last string is the temporary base, "a", which is a.c cut at its dot.
    qztest::Bytes strings = qztest::to_bytes(std::string("a.c\0a.obj\0P\0C\0D\0B\0a\0", 20));
    expected.insert(expected.end(), strings.begin(), strings.end());
    EXPECT_TRUE(qztest::same_bytes(expected, dir.read("a.ilc")));
}

TEST(ControlFile, ListingAndIncludes) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    auto r = qzcc(dir, {"-extra=c=5", "-list", "-include=(inc1,inc2)", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    auto b = dir.read("a.ilc");
    ASSERT_EQ(b.size(), 244u);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[25], 0);
    // Offset 80 holds the length of the listing name, 5 + 1 = 6; offset 96 holds that of both
    // include folders together, 5 + 5 = 10.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("06 00 00 00"), qztest::Bytes(b.begin() + 80, b.begin() + 84)));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("0a 00 00 00"), qztest::Bytes(b.begin() + 96, b.begin() + 100)));
    EXPECT_EQ(std::string(b.begin() + 208, b.end()), std::string("a.c\0a.lst\0a.obj\0inc1\0inc2\0P\0C\0D\0B\0a\0", 36));
}

TEST(ControlFile, ExtraWords) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    auto r = qzcc(dir, {"-extra=(f=123456789,b=ff,c=5)", "a.c"});
    auto b = dir.read("a.ilc");
    // Only eight digits of f count, so 123456789 becomes 0x12345678. The second word stays zero
    // although c=5 was given.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("78 56 34 12 00000000 ff000000 00000000 00000000"),
                                   qztest::Bytes(b.begin(), b.begin() + 20)));
    // Both runs use the name a.ilc, so the first file must go before the second run creates its
    // own.
    host::remove_file(dir.file("a.ilc"));
    r = qzcc(dir, {"-extra=f=1", "-extra=c=5", "a.c"});
    EXPECT_EQ(r.out, f(1300, "(W)  COMMAND PARAMETER SPECIFIED TWICE"));
    b = dir.read("a.ilc");
    // The second -extra replaces the whole first one, so f is zero again.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00000000"), qztest::Bytes(b.begin(), b.begin() + 4)));
}

TEST(ControlFile, DumpAndPassLines) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    // Trace 6 has the lowest bit clear, so the base is numbered: 1000000042 % 1000 is 42, which
    // gives qzvcc042, 9 bytes with its zero.
    auto r = qzcc(dir, {"-extra=c=6", "a.c"}, {{"SOURCE_DATE_EPOCH", "1000000042"}});
    EXPECT_EQ(r.exit_code, 0);
    std::string expected =
        "\n\t************** EXTRA  TABLE **************\n"
        "\t F_0x(00000000)     C_0x(00000000)\n"
        "\t P_0x(00000000)     A_0x(00000000)\n"
        "\t M_0x(00000000)\n"
        "\t************** COMINF TABLE **************\n"
        "\t FRM_0x(0) SHO_0x(0) LIS_0x(0) COD_0x(1)\n"
        "\t OBJ_0x(1) DEB_0x(0) OPT_0x(1) SPD_0x(0)\n"
        "\t CPU_(3)   STR_0x(0) WID_(132) LEN_(60)\n"
        "\t MOD_(2)   CPUEX_(0) ENM_(0)   MSG_(0)\n"
        "\t MAC_(1)   SYM_(1)   CMT_(0)   VOL_(0) \n"
        "\t ENV_(0)   IND_(0)   AB8_(0)   AB16_(0) \n"
        "\t EMV_(0)   CAS_(0)   RGEX_(1)\n"
        "\t LOG_(0)\n"
        "\t <  4>--(a.c )\n"
        "\t <  6>--(a.obj )\n"
        "\t <  2>--(P )\n"
        "\t <  2>--(C )\n"
        "\t <  2>--(D )\n"
        "\t <  2>--(B )\n"
        "\t <  9>--(qzvcc042 )\n";
    for (const char* p : {"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"})
        expected += std::string("           ===== ") + p + " -v BS1.0E qzvcc042.ilc=====\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"a.c"});
}

TEST(ControlFile, SourceCannotBeOpened) {
    TempDir dir;
    auto r = qzcc(dir, {"nosuch.c"});
    EXPECT_EQ(r.out, "  nosuch.c       3019 (F)  CANNOT OPEN SOURCE FILE\n");
    EXPECT_EQ(r.exit_code, 1);
    r = qzcc(dir, {"-log=l.txt", "nosuch.c"});
    EXPECT_EQ(r.out, "  nosuch.c       3019 (F)  CANNOT OPEN SOURCE FILE\n");
    // The log has the banner before the message; stdout has the message alone.
    EXPECT_EQ(dir.read_text("l.txt"), std::string(cc_banner) + "\n\n  nosuch.c       3019 (F)  CANNOT OPEN SOURCE FILE\n");
}

TEST(ControlFile, TakenTemporaryNames) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    dir.mkdir("t");
    // cc_temp_base keeps the number within 000 to 999, so these files take every name and the
    // driver must give up wherever it starts.
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t/qzvcc%03d.ilc", i);
        dir.write(name, "old");
    }
    auto r = qzcc(dir, {"a.c"}, {{"QZCCTMP", dir.file("t")}, {"PATH", dir.file("nobin")}});
    EXPECT_EQ(r.out, f(3300, "(F)  CANNOT OPEN INTERNAL FILE"));
    EXPECT_EQ(r.exit_code, 1);
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t/qzvcc%03d.ilc", i);
        ASSERT_EQ(dir.read_text(name), "old") << name;
    }
    // Trace bit 0x08 prefixes the driver's messages.
    r = qzcc(dir, {"-extra=c=8", "a.c"}, {{"QZCCTMP", dir.file("t")}, {"PATH", dir.file("nobin")}});
    EXPECT_EQ(r.out, "        CONTROL: 3300 (F)  CANNOT OPEN INTERNAL FILE\n");
    TempDir one;
    one.write("a.c", "int x;\n");
    one.mkdir("t");
    one.write("t/qzvcc042.ilc", "old");
    // 042 is taken, so the driver goes on to 043 and leaves the old file as it was. cc_temp_base
    // adds the slash that QZCCTMP lacks here.
    r = qzcc(one, {"-extra=c=6", "a.c"}, {{"QZCCTMP", one.file("t")}, {"SOURCE_DATE_EPOCH", "1000000042"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("--(" + one.file("t") + "/qzvcc043 )"), std::string::npos) << r.out;
    EXPECT_EQ(one.read_text("t/qzvcc042.ilc"), "old");
    EXPECT_EQ(one.list(), (std::vector<std::string>{"a.c", "t"}));
}

TEST(ControlFile, DanglingLinkNotFollowed) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    // The link's target does not exist, so an open that followed the link would create victim.
    // Trace 5 allows only the name a.ilc, so there is no next number to try.
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("a.ilc").c_str()), 0);
    auto r = qzcc(dir, {"-extra=c=5", "a.c"});
    EXPECT_EQ(r.out, f(3300, "(F)  CANNOT OPEN INTERNAL FILE"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(dir.exists("victim"));
}

TEST(ControlFile, LogFile) {
    TempDir dir;
    dir.write("a.c", "int x;\n");
    auto r = qzcc(dir, {"-log=l.txt", "-extra=c=5", "-frame", "a.c"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, f(1302, "(W)  'FRAME' OR 'NOFRAME' OPTION IGNORED"));
    // The 1302 warning goes to stdout alone, whereas the 3019 message above is also in the log.
    EXPECT_EQ(dir.read_text("l.txt"), std::string(cc_banner) + "\n\n\nstatus=0\n");
    auto b = dir.read("a.ilc");
    // Offset 74 is the LOG half-word, and offset 88 holds the length of the log name, 5 + 1 for
    // "l.txt".
    EXPECT_EQ(b[74], 1);
    EXPECT_EQ(b[75], 0);
    EXPECT_EQ(b[20 + 68], 6);
}

} // namespace
