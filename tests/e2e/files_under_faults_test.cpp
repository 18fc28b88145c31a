// Outputs under faults, program by program: a disk that fills up while a run
// writes, an interrupt while the linker writes its lists, and file names in
// UTF-8. Whatever happens, an older product stays as it was, no temporary
// or control file is left, and the program ends with its own message.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "tests/harness/harness.h"

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

namespace {

// A source whose listing is far bigger than its object module.
std::string long_source() {
    std::string s = "        .CPU    V20XA\n        .SECTION P,CODE,ALIGN=2\n        .EXPORT _f\n_f:\n";
    for (int i = 0; i < 300; ++i) s += "        NOP\n";
    s += "        RTS\n        .END\n";
    return s;
}

RunOptions in_dir(const std::string& dir) {
    RunOptions o;
    o.cwd = dir;
    o.env = {{"SOURCE_DATE_EPOCH", "1798761600"}};
    o.unset = {"QZVCPU"};
    return o;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 64 KB file system of its own (a tmpfs mounted for the test), which a
// test fills up to a chosen number of free pages.
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = disk.path();
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "no small file system: mounting a tmpfs failed (" << std::strerror(errno) << ")";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }
    // Fills the disk, then frees `pages` pages of 4 KB again.
    void fill_leaving(int pages) {
        std::string filler = disk_ + "/filler";
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'f');
        off_t size = 0;
        while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += 4096;
        ASSERT_EQ(::ftruncate(fd, size > pages * 4096 ? size - pages * 4096 : 0), 0);
        ::close(fd);
    }
    std::string on_disk(const std::string& name) const { return disk.file(name); }
    std::string read(const std::string& name) const { return disk.read_text(name); }
    // The disk's names other than the filler.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const std::string& n : disk.list())
            if (n != "filler") out.push_back(n);
        return out;
    }

    TempDir disk;   // the mount point
    std::string disk_;
    bool mounted_ = false;
};

TEST_F(SmallDisk, AssemblerKeepsTheOlderObjectWhenTheListingDoesNotFit) {
    // Two pages left: the new log and object module would fit, the listing
    // cannot.
    disk.write("a.src", long_source());
    disk.write("a.OBJ", "old object");
    disk.write("a.LIS", "old listing");
    fill_leaving(2);
    RunResult r = qztest::run("qzasm", {"a.src", "-LOG=a.log"}, in_dir(disk_));
    EXPECT_EQ(r.exit_code, 4) << r.out;
    EXPECT_TRUE(contains(r.out, "903 (F) LISTING FILE OUTPUT ERROR")) << r.out;
    EXPECT_EQ(read("a.OBJ"), "old object");
    EXPECT_EQ(read("a.LIS"), "old listing");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.LIS", "a.OBJ", "a.log", "a.src"}));
}

TEST_F(SmallDisk, LinkerKeepsTheOlderLoadModuleWhenTheMapDoesNotFit) {
    TempDir work;
    work.write("a.src", long_source());
    ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
    disk.write("a.ABS", "old module");
    disk.write("a.MAP", "old map");
    fill_leaving(1);
    RunResult r = qztest::run("qzlink", {"a", "-output=" + on_disk("a"), "-print=" + on_disk("a")},
                              in_dir(work.path()));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "** 304 CANNOT WRITE OUTPUT FILE(" + on_disk("a.MAP") + ")")) << r.out;
    EXPECT_TRUE(contains(r.out, "LINKAGE EDITOR ABORT")) << r.out;
    EXPECT_EQ(read("a.ABS"), "old module");
    EXPECT_EQ(read("a.MAP"), "old map");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.ABS", "a.MAP"}));
}

TEST_F(SmallDisk, ConverterKeepsTheOlderSRecordFile) {
    TempDir work;
    work.write("a.src", long_source());
    ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
    ASSERT_EQ(qztest::run("qzlink", {"a"}, in_dir(work.path())).exit_code, 0);
    disk.write("a.MOT", "old records");
    fill_leaving(0);
    RunResult r = qztest::run("qzconv", {work.file("a.ABS"), on_disk("a.MOT")}, in_dir(work.path()));
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "** 305 CANNOT WRITE FILE")) << r.out;
    EXPECT_EQ(read("a.MOT"), "old records");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.MOT"}));
}

TEST_F(SmallDisk, DriverLeavesNoControlFile) {
    TempDir work;
    work.write("a.c", "int a;\n");
    fill_leaving(0);
    RunOptions o = in_dir(work.path());
    o.env.push_back({"QZCCTMP", disk_});
    RunResult r = qztest::run("qzcc", {"a.c"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "3303 (F)  CNANOT OUTPUT INTERNAL FILE") ||
                contains(r.out, "3301 (F)  CANNOT CLOSE INTERNAL FILE"))
        << r.out;
    EXPECT_TRUE(names().empty());
    // A second run finds the disk as the first left it.
    r = qztest::run("qzcc", {"a.c"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(names().empty());
}

// An interrupt while the linker writes its lists: the run aborts, the lists
// are the abort lists, and the older load module stays.
TEST(LinkerInterrupt, WhileTheListsAreWritten) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir work;
        work.write("a.src", long_source());
        ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
        work.write("a.ABS", "old module");
        RunOptions o = in_dir(work.path());
        o.env.push_back({"QZ_TEST_POINT", "lists:signal:" + std::to_string(sig)});
        RunResult r = qztest::run("qzlink", {"a", "-output=a", "-print=a"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "LINKAGE EDITOR ABORT")) << r.out;
        EXPECT_FALSE(contains(r.out, "COMPLETED")) << r.out;
        EXPECT_EQ(work.read_text("a.ABS"), "old module");
        EXPECT_EQ(work.list(), (std::vector<std::string>{"a.ABS", "a.LIS", "a.MAP", "a.OBJ", "a.src"}));
    }
}

// SIGINT, SIGTERM and SIGHUP to qzasm once its handlers are in place, in
// mid-run while pass 2 writes the listing, and after the object module and
// listing are complete but before either is put in place: status 4, the
// older object and listing stay, the log ends with the status, and no
// temporary is left.
TEST(AssemblerInterrupt, AtStartMidRunAndBeforeTheCommit) {
    for (const char* point : {"asm-start", "asm-pass2", "asm-finish"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(point) + " " + std::to_string(sig));
            TempDir work;
            work.write("a.src", long_source());
            work.write("a.OBJ", "old object");
            work.write("a.LIS", "old listing");
            RunOptions o = in_dir(work.path());
            o.env.push_back({"QZ_TEST_POINT", std::string(point) + ":signal:" + std::to_string(sig)});
            RunResult r = qztest::run("qzasm", {"a.src", "-DEBUG", "-LOG=a.log"}, o);
            EXPECT_EQ(r.exit_code, 4) << r.out;
            EXPECT_EQ(work.read_text("a.OBJ"), "old object");
            EXPECT_EQ(work.read_text("a.LIS"), "old listing");
            EXPECT_TRUE(contains(work.read_text("a.log"), "status=4\n")) << work.read_text("a.log");
            EXPECT_EQ(work.list(), (std::vector<std::string>{"a.LIS", "a.OBJ", "a.log", "a.src"}));
        }
    }
}

// A real compilation whose process group gets SIGINT, SIGTERM or SIGHUP: at
// the driver's start, once the front end's handlers are in place, while it
// parses, and once the optimizer's are: the driver ends with 3306, the
// older object stays, and neither the source's directory nor the
// temporary directory keeps anything new.
TEST(CompilerInterrupt, SignalToTheProcessGroup) {
    std::string bin_dir = qztest::bin("qzcc");
    bin_dir.resize(bin_dir.rfind('/'));
    for (const char* point : {"driver-start", "signals-qzfront", "front-parse", "signals-qzopt"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(point) + " " + std::to_string(sig));
            TempDir work, tmp;
            work.write("a.c", "int a;\nchar s[] = \"text\";\n");
            work.write("a.OBJ", "old object");
            RunOptions o = in_dir(work.path());
            o.own_process_group = true;
            o.env.push_back({"PATH", bin_dir + ":/usr/bin:/bin"});
            o.env.push_back({"QZCCTMP", tmp.path()});
            o.env.push_back({"QZ_TEST_POINT", std::string(point) + ":signal-group:" + std::to_string(sig)});
            RunResult r = qztest::run("qzcc", {"a.c"}, o);
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_TRUE(contains(r.out, "3306 (F)  INTERRUPT IN COMPILATION")) << r.out;
            EXPECT_EQ(work.read_text("a.OBJ"), "old object");
            EXPECT_EQ(work.list(), (std::vector<std::string>{"a.OBJ", "a.c"}));
            EXPECT_TRUE(tmp.list().empty());
        }
    }
}

TEST(AssemblerFileNames, ValidUtf8IsAcceptedAndInvalidBytesAreRefused) {
    for (const char* name : {"\xC3\xBC", "\xE2\x82\xAC", "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC"}) {
        SCOPED_TRACE(name);
        TempDir work;
        std::string src = std::string(name) + ".src";
        work.write(src, long_source());
        RunResult r = qztest::run("qzasm", {src}, in_dir(work.path()));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(work.exists(std::string(name) + ".OBJ"));
    }
    for (const char* name : {"\xFF", "\xC3", "\xE2\x82"}) {
        TempDir work;
        std::string src = std::string(name) + ".src";
        work.write(src, long_source());
        RunResult r = qztest::run("qzasm", {src}, in_dir(work.path()));
        EXPECT_EQ(r.exit_code, 4) << r.out;
        EXPECT_TRUE(contains(r.out, "0 30 (E) INVALID COMMAND PARAMETER")) << r.out;
    }
}

} // namespace
