// Outputs under faults, program by program: a disk that fills up while a run
// writes (a small file system where one can be mounted, and the test
// builds' write hook everywhere), a file-size limit, standard output on a
// full device, damaged intermediate files, a pass killed, interrupts while
// the linker writes its lists and while each compiler pass runs, and file
// names in UTF-8. Whatever happens, an older product stays as it was, no
// temporary or control file is left, and the program ends with its own
// message and a failing status.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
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

std::string programs_dir() {
    std::string dir = qztest::bin("qzcc");
    return dir.substr(0, dir.rfind('/'));
}

// qzcc with the passes built beside it, its temporaries in `tmp` when given.
RunOptions compiler_in(const std::string& dir, const std::string& tmp = "") {
    RunOptions o = in_dir(dir);
    o.env.push_back({"PATH", programs_dir() + ":/usr/bin:/bin"});
    if (!tmp.empty()) o.env.push_back({"QZCCTMP", tmp});
    return o;
}

// A disk that fills up, in two forms: a 64 KB file system of its own (a
// tmpfs mounted for the test, where the machine lets the test mount one),
// and everywhere the test builds' write hook, which lets the program write
// a chosen number of bytes in all to the files it creates and then fails
// every write with ENOSPC. A test fills the disk up to a chosen number of
// free pages of 4 KB (in the hook's form, that many bytes) and runs the
// program with `full(options)`.
class SmallDisk : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        disk_ = disk.path();
        if (!GetParam()) return;   // the write hook
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "no small file system: mounting a tmpfs failed (" << std::strerror(errno)
                         << "); the write-hook form of this test runs instead";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }
    // The options of a run on the full disk.
    RunOptions full(RunOptions o) const {
        if (!mounted_) o.env.push_back({"QZ_TEST_DISK_FULL", std::to_string(free_bytes_)});
        return o;
    }
    // Fills the disk, then frees `pages` pages of 4 KB again; in the hook's
    // form the disk takes `bytes` more (by default the pages' bytes). The
    // hook counts bytes, not the pages each file begins.
    void fill_leaving(int pages, long bytes = -1) {
        free_bytes_ = bytes >= 0 ? bytes : pages * 4096;
        if (!mounted_) return;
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
    long free_bytes_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Disks, SmallDisk, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Mounted" : "WriteHook"; });

TEST_P(SmallDisk, AssemblerKeepsTheOlderObjectWhenTheListingDoesNotFit) {
    // Two pages left: the new log and object module would fit, the listing
    // cannot.
    disk.write("a.src", long_source());
    disk.write("a.OBJ", "old object");
    disk.write("a.LIS", "old listing");
    fill_leaving(2);
    RunResult r = qztest::run("qzasm", {"a.src", "-LOG=a.log"}, full(in_dir(disk_)));
    EXPECT_EQ(r.exit_code, 4) << r.out;
    EXPECT_TRUE(contains(r.out, "903 (F) LISTING FILE OUTPUT ERROR")) << r.out;
    EXPECT_EQ(read("a.OBJ"), "old object");
    EXPECT_EQ(read("a.LIS"), "old listing");
    // Under the hook the listing takes the last bytes before the log, which
    // is written whole at the end, is complete: no log either.
    if (mounted_) EXPECT_EQ(names(), (std::vector<std::string>{"a.LIS", "a.OBJ", "a.log", "a.src"}));
    else EXPECT_EQ(names(), (std::vector<std::string>{"a.LIS", "a.OBJ", "a.src"}));
}

TEST_P(SmallDisk, LinkerKeepsTheOlderLoadModuleWhenTheMapDoesNotFit) {
    TempDir work;
    work.write("a.src", long_source());
    ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
    disk.write("a.ABS", "old module");
    disk.write("a.MAP", "old map");
    fill_leaving(1, 1000);   // the load module (811 bytes) fits, the map does not
    RunResult r = qztest::run("qzlink", {"a", "-output=" + on_disk("a"), "-print=" + on_disk("a")},
                              full(in_dir(work.path())));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "** 304 CANNOT WRITE OUTPUT FILE(" + on_disk("a.MAP") + ")")) << r.out;
    EXPECT_TRUE(contains(r.out, "LINKAGE EDITOR ABORT")) << r.out;
    EXPECT_EQ(read("a.ABS"), "old module");
    EXPECT_EQ(read("a.MAP"), "old map");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.ABS", "a.MAP"}));
}

TEST_P(SmallDisk, ConverterKeepsTheOlderSRecordFile) {
    TempDir work;
    work.write("a.src", long_source());
    ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
    ASSERT_EQ(qztest::run("qzlink", {"a"}, in_dir(work.path())).exit_code, 0);
    disk.write("a.MOT", "old records");
    fill_leaving(0);
    RunResult r = qztest::run("qzconv", {work.file("a.ABS"), on_disk("a.MOT")}, full(in_dir(work.path())));
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "** 305 CANNOT WRITE FILE")) << r.out;
    EXPECT_EQ(read("a.MOT"), "old records");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.MOT"}));
}

TEST_P(SmallDisk, DriverLeavesNoControlFile) {
    TempDir work;
    work.write("a.c", "int a;\n");
    fill_leaving(0);
    RunOptions o = full(in_dir(work.path()));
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
// temporary is left. SECRET_OPTION=OBJECT, which keeps the object of a run
// that stops on a fatal message, keeps none after an interrupt.
TEST(AssemblerInterrupt, AtStartMidRunAndBeforeTheCommit) {
    int turn = 0;
    for (const char* point : {"asm-start", "asm-pass2", "asm-finish"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            bool keep = turn++ % 2 == 1;
            SCOPED_TRACE(std::string(point) + " " + std::to_string(sig) + (keep ? " SECRET_OPTION=OBJECT" : ""));
            TempDir work;
            work.write("a.src", long_source());
            work.write("a.OBJ", "old object");
            work.write("a.LIS", "old listing");
            RunOptions o = in_dir(work.path());
            o.env.push_back({"QZ_TEST_POINT", std::string(point) + ":signal:" + std::to_string(sig)});
            std::vector<std::string> args = {"a.src", "-DEBUG", "-LOG=a.log"};
            if (keep) args.push_back("-SECRET_OPTION=OBJECT");
            RunResult r = qztest::run("qzasm", args, o);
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
    for (const char* point : {"driver-start", "signals-qzfront", "front-parse", "signals-qzopt"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(point) + " " + std::to_string(sig));
            TempDir work, tmp;
            work.write("a.c", "int a;\nchar s[] = \"text\";\n");
            work.write("a.OBJ", "old object");
            RunOptions o = compiler_in(work.path(), tmp.path());
            o.own_process_group = true;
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

// ---------------------------------------------------------------------------
// The compiler's passes run alone, as a build tool or a developer runs them.

// A compilation of a.c whose temporaries are kept, named after the source
// (a.ilc, a.ILF, a.ILM, a.ILG, a.ILP, a.DBF, a.DBG), so that each pass can be
// run again alone on them. restore() puts the directory back as the
// compilation left it.
struct KeptCompilation {
    TempDir work;
    std::map<std::string, qztest::Bytes> files;
    RunResult compiled;

    KeptCompilation(const std::string& source, std::vector<std::string> options) {
        work.write("a.c", source);
        options.insert(options.begin(), "-extra=c=1");
        options.push_back("a.c");
        compiled = qztest::run("qzcc", options, compiler_in(work.path()));
        for (const std::string& n : work.list()) files[n] = work.read(n);
    }
    void restore() const {
        for (const std::string& n : work.list())
            if (!files.count(n)) ::unlink(work.file(n).c_str());
        for (const auto& [name, bytes] : files) work.write(name, bytes);
    }
    RunResult pass(const std::string& program, RunOptions o) const {
        return qztest::run(program, {"-v", "BS1.0E", "a.ilc"}, o);
    }
};

std::string two_functions() {
    return "int g[8];\n"
           "char *s = \"text\";\n"
           "int f(int a, int b) { int i, t = 0; for (i = 0; i < a; i++) t += g[i & 7] * b; return t; }\n"
           "int main(void) { g[1] = f(3, 4); return g[1] == 0; }\n";
}

enum Damage { kNone, kCut, kJunk, kGone, kSource };

// A pass run alone on a damaged input, or on an input it cannot compile:
// it ends with its message and a failing status, and its output's name
// keeps the older file it held; no temporary is left.
TEST(PassAlone, DamagedInputKeepsTheOlderOutput) {
    struct Row {
        const char* program;
        Damage damage;
        const char* input;      // the file damaged
        const char* output;     // the pass's output
        int exit_code;
        const char* message;
        const char* source;     // another source than two_functions()
        std::vector<std::string> options;
    };
    const std::string frame = "int f(void) { char big[40000]; big[0] = 1; return big[0]; }\n";
    const std::vector<Row> rows = {
        {"qzfront", kSource, "a.c", "a.ILF", 7, "2225 (E)  UNDECLARED NAME", nullptr, {}},
        {"qzfront", kGone, "a.c", "a.ILF", 9, "3019 (F)  CANNOT OPEN SOURCE FILE", nullptr, {}},
        {"qzopt", kCut, "a.ILF", "a.ILM", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {}},
        {"qzopt", kJunk, "a.ILF", "a.ILM", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {}},
        {"qzgen", kCut, "a.ILM", "a.ILG", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {}},
        {"qzgen", kJunk, "a.ILM", "a.ILG", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {}},
        {"qzgen", kNone, "a.ILM", "a.ILG", 9, "3202 (F)  ILLEGAL STACK ACCESS", frame.c_str(), {"-CPU=V20XN", "-OPTIMIZE=0"}},
        {"qzpeep", kCut, "a.ILG", "a.ILP", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {"-DEBUG"}},
        {"qzpeep", kJunk, "a.ILG", "a.ILP", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {"-DEBUG"}},
        {"qzemit", kCut, "a.ILP", "a.obj", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {"-DEBUG"}},
        {"qzemit", kJunk, "a.ILP", "a.obj", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {"-DEBUG"}},
        {"qzemit", kCut, "a.ILG", "a.obj", 9, "3302 (F)  CANNOT INPUT INTERNAL FILE", nullptr, {"-OPTIMIZE=0"}},
    };
    for (const Row& row : rows) {
        KeptCompilation k(row.source ? row.source : two_functions(), row.options);
        SCOPED_TRACE(std::string(row.program) + " " + row.input + " damage " + std::to_string(row.damage));
        ASSERT_TRUE(k.files.count(row.input) && k.files.count("a.ilc")) << k.compiled.out;
        k.restore();
        k.work.write(row.output, "older");
        qztest::Bytes in = k.files.at(row.input);
        if (row.damage == kCut) k.work.write(row.input, qztest::Bytes(in.begin(), in.end() - 10));
        if (row.damage == kJunk) {
            qztest::Bytes longer = in;
            for (char c : std::string("JUNK")) longer.push_back(static_cast<std::uint8_t>(c));
            k.work.write(row.input, longer);
        }
        if (row.damage == kGone) ::unlink(k.work.file(row.input).c_str());
        if (row.damage == kSource) k.work.write(row.input, "int f(void) { return x; }\n");
        std::vector<std::string> before = k.work.list();
        RunResult r = k.pass(row.program, in_dir(k.work.path()));
        EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
        EXPECT_TRUE(contains(r.out, row.message)) << r.out;
        EXPECT_EQ(k.work.read_text(row.output), "older");
        EXPECT_EQ(k.work.list(), before);
    }
}

// The same runs on whole inputs put their outputs in place.
TEST(PassAlone, WholeInputReplacesTheOlderOutput) {
    KeptCompilation k(two_functions(), {});
    for (const char* program : {"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"}) {
        SCOPED_TRACE(program);
        std::string output = std::string(program) == "qzfront" ? "a.ILF"
                           : std::string(program) == "qzopt"   ? "a.ILM"
                           : std::string(program) == "qzgen"   ? "a.ILG"
                           : std::string(program) == "qzpeep"  ? "a.ILP"
                                                               : "a.obj";
        k.restore();
        k.work.write(output, "older");
        RunResult r = k.pass(program, in_dir(k.work.path()));
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(k.work.read(output) == k.files.at(output)) << output;
        EXPECT_EQ(k.work.list().size(), k.files.size());
    }
}

// Each pass alone on a disk that fills up at a chosen byte (the test
// builds' write hook): a fatal message, no output, the older file kept.
TEST(FullDisk, EveryPassAtChosenBytes) {
    KeptCompilation k(two_functions(), {});
    struct Row {
        const char* program;
        const char* output;
        int exit_code;   // qzpeep takes a failed merge for an internal error (4669)
    };
    for (const Row& row : {Row{"qzfront", "a.ILF", 9}, Row{"qzopt", "a.ILM", 9}, Row{"qzgen", "a.ILG", 9},
                           Row{"qzpeep", "a.ILP", 11}, Row{"qzemit", "a.obj", 9}}) {
        ASSERT_TRUE(k.files.count(row.output)) << k.compiled.out;
        for (std::size_t bytes : {std::size_t{0}, std::size_t{64}, k.files.at(row.output).size() / 2}) {
            SCOPED_TRACE(std::string(row.program) + " " + std::to_string(bytes));
            k.restore();
            k.work.write(row.output, "older");
            std::vector<std::string> before = k.work.list();
            RunOptions o = in_dir(k.work.path());
            o.env.push_back({"QZ_TEST_DISK_FULL", std::to_string(bytes)});
            RunResult r = k.pass(row.program, o);
            EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
            EXPECT_TRUE(contains(r.out, "(F)")) << r.out;
            EXPECT_EQ(k.work.read_text(row.output), "older");
            EXPECT_EQ(k.work.list(), before);
        }
    }
}

// qzcc on a disk that fills up in its control file or in a pass: the run
// fails, the older object stays, and neither directory keeps anything new.
TEST(FullDisk, CompilationAtChosenBytes) {
    for (int bytes : {0, 300, 2000, 6000}) {
        SCOPED_TRACE(bytes);
        TempDir work, tmp;
        std::string source;
        for (int i = 0; i < 40; ++i) source += "int f" + std::to_string(i) + "(int a) { return a * " + std::to_string(i) + " + 1; }\n";
        work.write("a.c", source);
        work.write("a.obj", "old object");
        RunOptions o = compiler_in(work.path(), tmp.path());
        o.env.push_back({"QZ_TEST_DISK_FULL", std::to_string(bytes)});
        RunResult r = qztest::run("qzcc", {"a.c"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "(F)")) << r.out;
        EXPECT_EQ(work.read_text("a.obj"), "old object");
        EXPECT_EQ(work.list(), (std::vector<std::string>{"a.c", "a.obj"}));
        EXPECT_TRUE(tmp.list().empty());
    }
}

// qzasm, qzlink and qzconv under a file-size limit smaller than their
// outputs: the write fails (EFBIG), and each ends with its write-error
// message and status, the older files kept and no temporary left, instead
// of dying by SIGXFSZ.
TEST(FileSizeLimit, ProgramsEndWithTheirWriteErrorMessage) {
    TempDir work;
    work.write("a.src", long_source());
    struct Row {
        std::string command;
        std::vector<std::string> older;   // files that must keep their contents
        int exit_code;
        const char* message;
    };
    const std::vector<Row> rows = {
        {qztest::bin("qzasm") + " a.src -LOG=a.log", {"a.OBJ", "a.LIS"}, 4, "0 904 (F) OBJECT FILE OUTPUT ERROR"},
        {qztest::bin("qzlink") + " a", {"a.ABS"}, 1, "** 304 CANNOT WRITE OUTPUT FILE(a.ABS)"},
        {qztest::bin("qzconv") + " a.ABS a.MOT", {"a.MOT"}, 2, "** 305 CANNOT WRITE FILE(a.MOT)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
        ASSERT_EQ(qztest::run("qzlink", {"a"}, in_dir(work.path())).exit_code, 0);
        for (const std::string& n : row.older) work.write(n, "older " + n);
        std::vector<std::string> before = work.list();
        // 1 block of 512 bytes: the object module, load module and
        // S-record file are all larger.
        RunResult r = qztest::run("/bin/sh", {"-c", "ulimit -f 1 && exec " + row.command}, in_dir(work.path()));
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
        EXPECT_TRUE(contains(r.out, row.message)) << r.out;
        for (const std::string& n : row.older) EXPECT_EQ(work.read_text(n), "older " + n);
        std::vector<std::string> after = work.list();
        for (const std::string& n : after) EXPECT_NE(n[0], '.') << n;
    }
}

// A program whose messages cannot be written (standard output on a full
// device) does not end as a success; written to /dev/null they end as
// before.
TEST(LostMessages, NoProgramEndsAsASuccess) {
    TempDir work;
    work.write("a.src", long_source());
    work.write("w.c", "char *s = \"a\\qb\";\n");   // 1005 (W)
    ASSERT_EQ(qztest::run("qzasm", {"a.src"}, in_dir(work.path())).exit_code, 0);
    ASSERT_EQ(qztest::run("qzlink", {"a"}, in_dir(work.path())).exit_code, 0);
    ASSERT_EQ(qztest::run("qzcc", {"-extra=c=1", "w.c"}, compiler_in(work.path())).exit_code, 0);
    struct Row {
        std::string command;
        int success;           // with the messages written
        int failure;           // with the messages lost
        const char* product;   // a pass's product, not put in place when they are lost
    };
    const std::vector<Row> rows = {
        {qztest::bin("qzcc"), 0, 1, nullptr},                                   // the usage text
        {qztest::bin("qzcc") + " -optimize=1 -optimize=1 w.c", 0, 1, nullptr},   // 1300
        {qztest::bin("qzasm") + " a.src", 0, 4, nullptr},
        {qztest::bin("qzlink") + " a", 0, 1, nullptr},
        {qztest::bin("qzconv") + " a.ABS a.MOT", 0, 2, nullptr},
        {qztest::bin("qzfront") + " -v BS1.0E w.ilc", 5, 9, "w.ILF"},          // 1005
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        for (const char* out : {"/dev/null", "/dev/full"}) {
            bool lost = std::string(out) == "/dev/full";
            if (row.product) work.write(row.product, "older");
            RunResult r = qztest::run("/bin/sh", {"-c", "exec " + row.command + " >" + out},
                                      compiler_in(work.path()));
            EXPECT_EQ(r.exit_code, lost ? row.failure : row.success) << out << r.err;
            // A pass that cannot report does not put its product in place.
            if (row.product) EXPECT_EQ(work.read_text(row.product) == "older", lost);
        }
    }
}

// ---------------------------------------------------------------------------
// Interrupts while each compiler pass runs.

// SIGINT, SIGTERM and SIGHUP (in turn) to the process group of a real
// compilation once each pass has its handlers in place, and right before
// each pass puts its output under its name: the driver ends with 3306, the
// older object stays, and neither directory keeps anything new.
TEST(CompilerInterrupt, AtTheStartAndTheCommitOfEveryPass) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int turn = 0;
    for (const char* when : {"signals-", "commit-"}) {
        for (const char* pass : {"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"}) {
            int sig = signals[turn++ % 3];
            std::string point = std::string(when) + pass;
            SCOPED_TRACE(point + " " + std::to_string(sig));
            TempDir work, tmp;
            work.write("a.c", two_functions());
            work.write("a.obj", "old object");
            RunOptions o = compiler_in(work.path(), tmp.path());
            o.own_process_group = true;
            o.env.push_back({"QZ_TEST_POINT", point + ":signal-group:" + std::to_string(sig)});
            RunResult r = qztest::run("qzcc", {"-DEBUG", "a.c"}, o);
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_EQ(r.out, "                 3306 (F)  INTERRUPT IN COMPILATION\n");
            EXPECT_EQ(work.read_text("a.obj"), "old object");
            EXPECT_EQ(work.list(), (std::vector<std::string>{"a.c", "a.obj"}));
            EXPECT_TRUE(tmp.list().empty()) << tmp.list().front();
        }
    }
}

// The child of `parent` whose command name is `name`, or 0.
pid_t child_named(pid_t parent, const std::string& name) {
    pid_t found = 0;
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string stat;
        std::FILE* fp = std::fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "r");
        if (!fp) continue;
        char buf[512];
        std::size_t n = std::fread(buf, 1, sizeof buf - 1, fp);
        std::fclose(fp);
        stat.assign(buf, n);
        std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string comm = stat.substr(open + 1, close - open - 1);
        long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);   // ") S ppid"
        if (ppid == parent && comm == name) found = static_cast<pid_t>(std::atol(e->d_name));
    }
    ::closedir(d);
    return found;
}

// A unit large enough to keep every pass busy for a while.
std::string large_unit() {
    std::string s = "int g[16];\nlong h[16];\n";
    // Eighty functions, the loop's first two statements three times over:
    // each pass stays busy long enough to be seen, and the unit stays inside
    // the symbol table (about nine numbers a function) and the label table.
    for (int i = 0; i < 80; ++i) {
        std::string n = std::to_string(i);
        s += "int f" + n + "(int a, int b) {\n"
             "    int i, t = " + n + ";\n"
             "    long u = 0;\n"
             "    for (i = 0; i < a; i++) {\n";
        for (int k = 0; k < 3; ++k)
            s += "        t += g[i & 15] * b + i;\n"
                 "        if (t > 1000) t -= a; else u += h[(t + " + n + ") & 15];\n";
        s += "        switch (t & 3) { case 0: g[1]++; break; case 1: h[2] += t; break; default: t ^= b; }\n";
        s += "    }\n"
             "    return t + (int)u;\n"
             "}\n";
    }
    return s;
}

// SIGINT from outside to the process group of a real compilation of a
// large unit while each pass runs (found among the driver's children):
// the driver ends with 3306, and no product and no temporary is left.
TEST(CompilerInterrupt, WhileEachPassRunsOnALargeUnit) {
    const std::string source = large_unit();
    for (const char* pass : {"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"}) {
        SCOPED_TRACE(pass);
        TempDir work, tmp;
        work.write("a.c", source);
        work.write("a.obj", "old object");
        std::vector<std::string> env_s = {"PATH=" + programs_dir() + ":/usr/bin:/bin", "QZCCTMP=" + tmp.path(),
                                          "TZ=UTC", "ASAN_OPTIONS=detect_leaks=0"};
        std::vector<char*> envp;
        for (std::string& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string qzcc = qztest::bin("qzcc"), out = work.file("out.txt");
        // The object goes beside the source, a.obj.
        std::vector<std::string> args_s = {qzcc, "-DEBUG", work.file("a.c")};
        std::vector<char*> argv;
        for (std::string& a : args_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, qzcc.c_str(), &fa, &attr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        pid_t child = 0;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!child && std::chrono::steady_clock::now() < give_up) {
            child = child_named(pid, pass);
            if (!child) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_NE(child, 0) << "the pass was not seen running";
        // Let it get under way, past its start-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::kill(-pid, SIGINT);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(work.read_text("out.txt"), "                 3306 (F)  INTERRUPT IN COMPILATION\n");
        EXPECT_EQ(work.read_text("a.obj"), "old object");
        EXPECT_EQ(work.list(), (std::vector<std::string>{"a.c", "a.obj", "out.txt"}));
        EXPECT_TRUE(tmp.list().empty()) << tmp.list().front();
    }
}

} // namespace
