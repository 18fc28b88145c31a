#include "host/bytes.h"
#include "host/host.h"
#include "host/line_reader.h"
#include "tests/harness/harness.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using qztest::TempDir;

TEST(FileNames, CaseRule) {
    TempDir d;
    d.write("t.obj", "lower");
    // Only a lower-case name exists: the upper-case request finds it.
    EXPECT_EQ(host::find_file(d.file("T.OBJ")), d.file("t.obj"));
    std::FILE* fp = host::open_read(d.file("T.OBJ"));
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);

    // Two candidates: the exact spelling wins.
    d.write("T.obj", "mixed");
    EXPECT_EQ(host::find_file(d.file("T.obj")), d.file("T.obj"));
    EXPECT_EQ(host::find_file(d.file("t.obj")), d.file("t.obj"));
}

TEST(FileNames, AmbiguousWithoutExactIsNotFound) {
    TempDir d;
    d.write("t.OBJ", "a");
    d.write("T.obj", "b");
    EXPECT_EQ(host::find_file(d.file("T.OBJ")), "");
    EXPECT_EQ(host::open_read(d.file("T.OBJ")), nullptr);
    EXPECT_FALSE(host::file_exists(d.file("T.OBJ")));
}

TEST(FileNames, CaseRuleAppliesToBaseOnlyAndBackslashSeparates) {
    TempDir d;
    d.mkdir("sub");
    d.write("sub/Prog.Src", "x");
    EXPECT_EQ(host::find_file(d.path() + "\\sub\\PROG.SRC"), d.file("sub/Prog.Src"));
    EXPECT_EQ(host::find_file(d.file("nothere/PROG.SRC")), "");
}

TEST(FileNames, WritableNeverTouchesTheFile) {
    TempDir d;
    d.write("keep.txt", "content");
    EXPECT_TRUE(host::writable(d.file("keep.txt")));
    EXPECT_FALSE(host::writable(d.file("missing.txt")));
    EXPECT_EQ(d.read_text("keep.txt"), "content");
    EXPECT_FALSE(d.exists("missing.txt"));
}

TEST(Paths, SplitJoinNormalise) {
    struct Case { const char* in; const char* dir; const char* base; bool abs; };
    const Case cases[] = {
        {"a/b/c.x", "a/b/", "c.x", false},
        {"a\\b\\c.x", "a/b/", "c.x", false},
        {"c.x", "", "c.x", false},
        {"/tmp/x/a.c", "/tmp/x/", "a.c", true},
        {"\\abs", "/", "abs", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::dir_part(c.in), c.dir) << c.in;
        EXPECT_EQ(host::base_part(c.in), c.base) << c.in;
        EXPECT_EQ(host::is_absolute(c.in), c.abs) << c.in;
    }
    EXPECT_EQ(host::join("dir", "f.c"), "dir/f.c");
    EXPECT_EQ(host::join("dir/", "f.c"), "dir/f.c");
    EXPECT_EQ(host::join("dir\\", "f.c"), "dir/f.c");
    EXPECT_EQ(host::join("", "f.c"), "f.c");
    EXPECT_EQ(host::join("dir", "/abs/f.c"), "/abs/f.c");
    EXPECT_EQ(host::extension_pos("a.b/c"), std::string::npos);
    EXPECT_EQ(host::extension_pos("a.b/c.src"), 5u);
}

TEST(TextInput, LineEnds) {
    TempDir d;
    d.write("in.txt", std::string("INPUT a\r\nSTART b\nlast\r\n\x1a"));
    std::FILE* fp = std::fopen(d.file("in.txt").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    host::LineReader r(fp);
    std::string line;
    std::vector<std::string> lines;
    while (r.next(line)) lines.push_back(line);
    std::fclose(fp);
    EXPECT_EQ(lines, (std::vector<std::string>{"INPUT a", "START b", "last"}));
}

TEST(TextInput, LastLineWithoutEndAndCtrlZ) {
    TempDir d;
    d.write("in.txt", std::string("one\r\ntwo\x1a"));
    std::FILE* fp = std::fopen(d.file("in.txt").c_str(), "rb");
    host::LineReader r(fp);
    std::string line;
    ASSERT_TRUE(r.next(line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(r.next(line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(r.next(line));
    std::fclose(fp);
}

// Lines read a run at a time out of the stream's buffer: the same pieces,
// stops and stream positions as a character-by-character reading, whatever
// the buffer's size (a line may straddle any number of refills), with
// ungetc and ftell in between.
TEST(TextInput, LineRunsFromTheStreamBuffer) {
    TempDir d;
    std::string text = "short\n\nexactly8\n" + std::string(40, 'x') + "y\n" + std::string(12, 'z') + "\nend";
    d.write("in.txt", text);
    struct Case {
        std::size_t buffer;   // stream buffer size (0: the library's own)
        std::size_t room;
    };
    const Case cases[] = {{0, 256}, {0, 8}, {1, 256}, {3, 8}, {7, 5}, {16, 13}, {64, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.buffer) + ", room " + std::to_string(c.room));
        std::FILE* fp = std::fopen(d.file("in.txt").c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        if (c.buffer) std::setvbuf(fp, nullptr, _IOFBF, c.buffer);
        // What a character-by-character reading gives, piece by piece.
        std::vector<std::pair<std::string, int>> want;
        std::vector<long> want_pos;
        std::size_t at = 0;
        while (true) {
            std::string piece;
            int stop = 0;
            while (piece.size() < c.room) {
                if (at == text.size()) { stop = EOF; break; }
                char ch = text[at++];
                if (ch == '\n') { stop = '\n'; break; }
                piece.push_back(ch);
            }
            want.emplace_back(piece, stop);
            want_pos.push_back(static_cast<long>(at));
            if (stop == EOF) break;
        }
        std::vector<std::pair<std::string, int>> got;
        std::vector<long> got_pos;
        char buf[256];
        bool pushed_back = false;
        while (got.size() < want.size() + 1) {
            int stop = 1;
            std::size_t n = host::read_to_line_end(fp, buf, c.room, stop);
            got.emplace_back(std::string(buf, n), stop);
            got_pos.push_back(std::ftell(fp));
            if (stop == EOF) break;
            // A character read ahead and put back is read again.
            if (stop == 0 && !pushed_back) {
                int next = std::getc(fp);
                ASSERT_NE(next, EOF);
                std::ungetc(next, fp);
                pushed_back = true;
            }
        }
        EXPECT_FALSE(std::ferror(fp));
        std::fclose(fp);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got_pos, want_pos);
    }
}

TEST(Creation, ExclusiveRefusesExistingNameAndDanglingLink) {
    TempDir d;
    d.write("taken", "old");
    EXPECT_EQ(host::create_exclusive(d.file("taken")), nullptr);
    EXPECT_EQ(d.read_text("taken"), "old");

    ASSERT_EQ(::symlink(d.file("target").c_str(), d.file("link").c_str()), 0);
    EXPECT_EQ(host::create_exclusive(d.file("link")), nullptr);
    EXPECT_FALSE(d.exists("target"));

    std::FILE* fp = host::create_exclusive(d.file("fresh"));
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    EXPECT_TRUE(d.exists("fresh"));
}

TEST(Creation, OutputWriterKeepsOldFileUntilCommit) {
    TempDir d;
    d.write("out.bin", "OLD CONTENT");
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open(d.file("out.bin")));
        ASSERT_TRUE(out.write("new bytes"));
        // A failure before commit: the writer goes out of scope.
    }
    EXPECT_EQ(d.read_text("out.bin"), "OLD CONTENT");
    EXPECT_EQ(d.list(), std::vector<std::string>{"out.bin"});

    host::OutputFile out;
    ASSERT_TRUE(out.open(d.file("out.bin")));
    ASSERT_TRUE(out.write("new bytes"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(d.read_text("out.bin"), "new bytes");
    EXPECT_EQ(d.list(), std::vector<std::string>{"out.bin"});

    host::OutputFile aborted;
    ASSERT_TRUE(aborted.open(d.file("second.bin")));
    aborted.abort();
    EXPECT_EQ(d.list(), std::vector<std::string>{"out.bin"});
}

// commit() over an existing file: the final name takes the new file and the
// old one goes, while another link to the old file keeps it whole; a
// directory put at the final name after open() makes commit() fail and
// stays as it was, with no temporary left.
TEST(Creation, OutputWriterReplacesAnExistingFile) {
    TempDir d;
    d.write("out.bin", "OLD CONTENT");
    ASSERT_EQ(::link(d.file("out.bin").c_str(), d.file("other").c_str()), 0);
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open(d.file("out.bin")));
        ASSERT_TRUE(out.write("new"));
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(d.read_text("out.bin"), "new");
    EXPECT_EQ(d.read_text("other"), "OLD CONTENT");
    struct stat st;
    ASSERT_EQ(::stat(d.file("other").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(d.list(), (std::vector<std::string>{"other", "out.bin"}));

    // Small writes and large blocks (which go to the file at once) keep
    // their order.
    std::string big(100000, 'b');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('0' + i % 10);
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open(d.file("out.bin")));
        ASSERT_TRUE(out.write("head,"));
        ASSERT_TRUE(out.write(big));
        ASSERT_TRUE(out.write(",mid,"));
        ASSERT_TRUE(out.write(big));
        ASSERT_TRUE(out.write(",tail"));
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(d.read_text("out.bin"), "head," + big + ",mid," + big + ",tail");

    host::OutputFile late;
    ASSERT_TRUE(late.open(d.file("later")));
    ASSERT_TRUE(late.write("never"));
    d.mkdir("later");
    d.write("later/inside", "kept");
    EXPECT_FALSE(late.commit());
    EXPECT_EQ(d.read_text("later/inside"), "kept");
    EXPECT_EQ(d.list(), (std::vector<std::string>{"later", "other", "out.bin"}));
}

// finish() completes the temporary without touching the final name; only
// commit() replaces it, and an abort after finish() still removes the
// temporary.
TEST(Creation, OutputWriterFinishesBeforeItCommits) {
    TempDir d;
    d.write("out.bin", "OLD");
    host::OutputFile out;
    ASSERT_TRUE(out.open(d.file("out.bin")));
    ASSERT_TRUE(out.write("NEW"));
    ASSERT_TRUE(out.finish());
    EXPECT_TRUE(out.finished());
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(d.read_text("out.bin"), "OLD");
    EXPECT_EQ(d.list().size(), 2u);   // the final name and the complete temporary
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(d.read_text("out.bin"), "NEW");
    EXPECT_EQ(d.list(), std::vector<std::string>{"out.bin"});

    host::OutputFile dropped;
    ASSERT_TRUE(dropped.open(d.file("out.bin")));
    ASSERT_TRUE(dropped.write("NEWER"));
    ASSERT_TRUE(dropped.finish());
    dropped.abort();
    EXPECT_EQ(d.read_text("out.bin"), "NEW");
    EXPECT_EQ(d.list(), std::vector<std::string>{"out.bin"});
}

// A character device or a pipe at the final name is written in place and
// stays what it is; a link at the name is replaced, never written through;
// a directory is no output.
TEST(Creation, OutputWriterKeepsDevicesAndPipes) {
    TempDir d;
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open("/dev/null"));
        EXPECT_TRUE(out.temp_name().empty());
        ASSERT_TRUE(out.write("discarded"));
        ASSERT_TRUE(out.commit());
        struct stat st;
        ASSERT_EQ(::lstat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    ASSERT_EQ(::mkfifo(d.file("pipe").c_str(), 0600), 0);
    int reader = ::open(d.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open(d.file("pipe")));
        ASSERT_TRUE(out.write("through the pipe"));
        ASSERT_TRUE(out.commit());
    }
    char buf[64] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 16);
    EXPECT_EQ(std::string(buf), "through the pipe");
    ::close(reader);
    struct stat st;
    ASSERT_EQ(::lstat(d.file("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(d.list(), std::vector<std::string>{"pipe"});

    d.write("victim", "keep me");
    ASSERT_EQ(::symlink(d.file("victim").c_str(), d.file("link").c_str()), 0);
    {
        host::OutputFile out;
        ASSERT_TRUE(out.open(d.file("link")));
        ASSERT_TRUE(out.write("new"));
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(d.read_text("victim"), "keep me");
    ASSERT_EQ(::lstat(d.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(d.read_text("link"), "new");

    d.mkdir("folder");
    host::OutputFile out;
    EXPECT_FALSE(out.open(d.file("folder")));
    EXPECT_EQ(d.list(), (std::vector<std::string>{"folder", "link", "pipe", "victim"}));
}

// A file created for reading and writing reads back what was written on its
// one descriptor; same_file holds while the name is that file and fails
// once a link or another file stands at the name.
TEST(Creation, ReadWriteCreationAndSameFile) {
    TempDir d;
    d.write("taken", "old");
    EXPECT_EQ(host::create_exclusive_rw(d.file("taken")), nullptr);
    EXPECT_EQ(d.read_text("taken"), "old");

    std::FILE* fp = host::create_exclusive_rw(d.file("scratch"));
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fwrite("abc", 1, 3, fp), 3u);
    ASSERT_EQ(std::fseek(fp, 0, SEEK_SET), 0);
    char back[4] = {};
    ASSERT_EQ(std::fread(back, 1, 3, fp), 3u);
    EXPECT_EQ(std::string(back), "abc");
    EXPECT_TRUE(host::same_file(fp, d.file("scratch")));

    ASSERT_EQ(::rename(d.file("scratch").c_str(), d.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("moved").c_str(), d.file("scratch").c_str()), 0);
    EXPECT_FALSE(host::same_file(fp, d.file("scratch")));   // a link to the very file
    ASSERT_EQ(::unlink(d.file("scratch").c_str()), 0);
    EXPECT_FALSE(host::same_file(fp, d.file("scratch")));   // no name
    d.write("scratch", "another");
    EXPECT_FALSE(host::same_file(fp, d.file("scratch")));
    EXPECT_TRUE(host::same_file(fp, d.file("moved")));
    std::fclose(fp);
}

// A log or listing that several programs add to: the end grows, nothing is
// truncated, a missing file is made, a link at the name is never followed
// and a directory is refused.
TEST(Creation, AppendNeverTruncatesNorFollowsALink) {
    TempDir d;
    d.write("log", "first\n");
    for (const char* line : {"second\n", "third\n"}) {
        std::FILE* fp = host::open_append(d.file("log"), false);
        ASSERT_NE(fp, nullptr);
        std::fputs(line, fp);
        ASSERT_EQ(std::fclose(fp), 0);
    }
    EXPECT_EQ(d.read_text("log"), "first\nsecond\nthird\n");

    std::FILE* fp = host::open_append(d.file("new"), false);
    ASSERT_NE(fp, nullptr);
    std::fputs("made", fp);
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(d.read_text("new"), "made");

    d.write("victim", "keep");
    ASSERT_EQ(::symlink(d.file("victim").c_str(), d.file("link").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("nowhere").c_str(), d.file("dangling").c_str()), 0);
    EXPECT_EQ(host::open_append(d.file("link"), false), nullptr);
    EXPECT_EQ(host::open_append(d.file("dangling"), false), nullptr);
    EXPECT_EQ(d.read_text("victim"), "keep");
    EXPECT_FALSE(d.exists("nowhere"));
    d.mkdir("dir");
    EXPECT_EQ(host::open_append(d.file("dir"), false), nullptr);
}

TEST(Processes, ResultKinds) {
    const std::string child = PROBE_CHILD;
    auto r = host::spawn_wait({child, "sigint"});
    EXPECT_EQ(r.kind, host::SpawnResult::interrupted);
    EXPECT_EQ(r.code, SIGINT);

    r = host::spawn_wait({child, "exit", "7"});
    EXPECT_EQ(r.kind, host::SpawnResult::exited);
    EXPECT_EQ(r.code, 7);

    r = host::spawn_wait({child, "segv"});
    EXPECT_EQ(r.kind, host::SpawnResult::signalled);

    r = host::spawn_wait({"qz-no-such-program-anywhere"});
    EXPECT_EQ(r.kind, host::SpawnResult::not_found);
}

TEST(Processes, ChildGetsDefaultDispositions) {
    auto old = std::signal(SIGINT, SIG_IGN);
    auto r = host::spawn_wait({PROBE_CHILD, "disposition"});
    std::signal(SIGINT, old);
    EXPECT_EQ(r.kind, host::SpawnResult::exited);
    EXPECT_EQ(r.code, 0);
}

TEST(Processes, SearchesPath) {
    auto r = host::spawn_wait({"true"});
    EXPECT_EQ(r.kind, host::SpawnResult::exited);
    EXPECT_EQ(r.code, 0);
}

TEST(Signals, FaultPathRemovesScratchAndExits15) {
    TempDir d;
    d.write("scratch.TM1", "x");
    auto r = host::spawn_wait({PROBE_CHILD, "fault", d.file("scratch.TM1")});
    EXPECT_EQ(r.kind, host::SpawnResult::exited);
    EXPECT_EQ(r.code, 15);
    EXPECT_FALSE(d.exists("scratch.TM1"));
}

TEST(Signals, InterruptIsOnlyRecorded) {
    host::install_interrupt_handlers();
    host::clear_interrupt();
    EXPECT_EQ(host::interrupt_signal(), 0);
    std::raise(SIGINT);
    EXPECT_EQ(host::interrupt_signal(), SIGINT);
    host::clear_interrupt();
    std::signal(SIGINT, SIG_DFL);
}

// A test point sends no signal outside the interrupt class, whatever the
// variable asks for.
volatile std::sig_atomic_t g_user_signal = 0;
extern "C" void on_user_signal(int) { g_user_signal = 1; }

TEST(Signals, TestPointSendsOnlyInterrupts) {
    std::signal(SIGUSR1, on_user_signal);
    ::setenv("QZ_TEST_POINT", ("unit-point:signal:" + std::to_string(SIGUSR1)).c_str(), 1);
    host::test_point("unit-point");
    EXPECT_EQ(g_user_signal, 0);
    ::unsetenv("QZ_TEST_POINT");
    std::signal(SIGUSR1, SIG_DFL);
}

TEST(Time, SourceDateEpochAndText) {
    ::setenv("SOURCE_DATE_EPOCH", "0", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(host::now(), 0);
    EXPECT_EQ(host::time_text(host::now()), "Thu Jan  1 00:00:00 1970");
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    std::tm p = host::local_parts(host::now());
    EXPECT_EQ(p.tm_year + 1900, 2023);
    EXPECT_EQ(p.tm_mon, 10);
    EXPECT_EQ(p.tm_mday, 14);
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_GT(host::now(), 1700000000);
}

// A stamp is SOURCE_DATE_EPOCH's moment in UTC whatever the time zone, and
// the local time without it.
TEST(Time, StampIsTheFixedMomentInUtc) {
    ::setenv("SOURCE_DATE_EPOCH", "946684800", 1);   // 2000-01-01 00:00:00 UTC
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        EXPECT_EQ(host::time_text(host::stamp_parts()), "Sat Jan  1 00:00:00 2000") << zone;
    }
    ::unsetenv("SOURCE_DATE_EPOCH");
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    std::time_t before = std::time(nullptr);
    std::tm p = host::stamp_parts();
    std::tm local = host::local_parts(before);
    EXPECT_EQ(p.tm_gmtoff, 9 * 3600);
    EXPECT_EQ(p.tm_year, local.tm_year);
    EXPECT_EQ(p.tm_yday, local.tm_yday);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(MultiByte, CutsNeverSplitASequence) {
    const std::string s = "ab\xC3\xA9" "c\xE2\x82\xAC";   // a b é c €
    EXPECT_EQ(host::utf8_cut(s, 3), 2u);
    EXPECT_EQ(host::utf8_cut(s, 4), 4u);
    EXPECT_EQ(host::utf8_cut(s, 7), 5u);
    EXPECT_EQ(host::utf8_cut(s, 8), 8u);
    EXPECT_TRUE(host::valid_utf8(s));
    EXPECT_FALSE(host::valid_utf8("\xC3"));
    EXPECT_FALSE(host::valid_utf8("a\x80z"));
    EXPECT_FALSE(host::valid_utf8("\xC0\xAF"));   // overlong
    EXPECT_TRUE(host::is_utf8_lead(0xC3));
    EXPECT_FALSE(host::is_utf8_lead(0x41));
}

TEST(Bytes, BigAndLittleEndian) {
    std::vector<std::uint8_t> b;
    host::put_be32(b, 0x12345678);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("12 34 56 78"), b));
    EXPECT_EQ(host::get_be32(b.data()), 0x12345678u);
    b.clear();
    host::put_le32(b, 0x12345678);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("78 56 34 12"), b));
    EXPECT_EQ(host::get_le32(b.data()), 0x12345678u);
    std::uint8_t f[2];
    host::set_be16(f, 0xABCD);
    EXPECT_EQ(f[0], 0xAB);
    EXPECT_EQ(host::get_be16(f), 0xABCD);
    host::set_le16(f, 0xABCD);
    EXPECT_EQ(host::get_le16(f), 0xABCD);
}

// A field read a byte at a time keeps its low 32 bits; widened, a negative
// value of any length reads as the signed value it stands for.
TEST(Bytes, FieldReadByteByByte) {
    struct Case {
        const char* bytes;
        bool widen;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"", false, 0},
        {"12 34 56", false, 0x123456u},
        {"01 12 34 56 78", false, 0x12345678u},
        {"FF FE", false, 0xFFFEu},
        {"FF FE", true, 0xFFFFFFFEu},
        {"80", true, 0xFFFFFF80u},
        {"7F FF", true, 0x7FFFu},
        {"FF FF FF FF 80 00 00 01", true, 0x80000001u},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = qztest::from_hex(c.bytes);
        std::size_t at = 0;
        std::uint32_t v = host::read_be(b.size(), [&] { return b[at++]; }, c.widen);
        EXPECT_EQ(v, c.value) << c.bytes;
        EXPECT_EQ(at, b.size()) << c.bytes;
        if (!c.widen && b.size() <= 4) EXPECT_EQ(host::get_be(b.data(), b.size()), c.value) << c.bytes;
    }
}

// A whole input in memory: a regular file (mapped), an empty one, a pipe
// (read, as it cannot be mapped), a missing name and a directory.
TEST(InputFiles, WholeFileBytes) {
    TempDir d;
    std::string text(200000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 3);
    d.write("big", text);
    d.write("empty", "");
    auto as_text = [](const host::InputBytes& in) {
        return std::string(reinterpret_cast<const char*>(in.data()), in.size());
    };
    {
        host::InputBytes in;
        ASSERT_EQ(in.load(d.file("big")), host::InputBytes::kLoaded);
        EXPECT_EQ(as_text(in), text);
        // A second load replaces the first.
        ASSERT_EQ(in.load(d.file("empty")), host::InputBytes::kLoaded);
        EXPECT_EQ(in.size(), 0u);
    }

    ASSERT_EQ(::mkfifo(d.file("pipe").c_str(), 0600), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(d.file("pipe").c_str(), O_WRONLY);
        const char msg[] = "through the pipe";
        bool ok = fd >= 0 && ::write(fd, msg, sizeof msg - 1) == static_cast<ssize_t>(sizeof msg - 1);
        ::_exit(ok ? 0 : 1);
    }
    {
        host::InputBytes in;
        EXPECT_EQ(in.load(d.file("pipe")), host::InputBytes::kLoaded);
        EXPECT_EQ(as_text(in), "through the pipe");
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);

    host::InputBytes in;
    EXPECT_EQ(in.load(d.file("missing")), host::InputBytes::kCannotOpen);
    d.mkdir("folder");
    EXPECT_EQ(in.load(d.file("folder")), host::InputBytes::kCannotRead);
}

// An input read a piece at a time gives the file's bytes and then its end;
// a file that is longer or shorter than it was when opened is a read
// failure at the piece where that shows.
TEST(InputFiles, PiecesKeepToTheSize) {
    TempDir d;
    std::string text(10000, 'x');
    d.write("f", text);
    std::uint8_t buf[4096];
    {
        host::InputStream in;
        ASSERT_EQ(in.open(d.file("f")), host::InputStream::kOk);
        EXPECT_EQ(in.stated_size(), 10000u);
        std::string got;
        for (long long n; (n = in.read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
        EXPECT_EQ(got, text);
        EXPECT_EQ(in.read(buf, sizeof buf), 0);
        EXPECT_EQ(in.close(), host::InputStream::kOk);
        EXPECT_FALSE(in.is_open());
    }
    struct Case {
        long long new_size;
        long long reads_before_fault;   // pieces of 4096 read well
    } cases[] = {{12000, 2}, {9000, 2}, {4000, 0}};
    for (const Case& c : cases) {
        d.write("f", text);
        host::InputStream in;
        ASSERT_EQ(in.open(d.file("f")), host::InputStream::kOk);
        ASSERT_EQ(::truncate(d.file("f").c_str(), c.new_size), 0);
        for (long long k = 0; k < c.reads_before_fault; ++k) EXPECT_EQ(in.read(buf, sizeof buf), 4096) << c.new_size;
        EXPECT_EQ(in.read(buf, sizeof buf), -1) << c.new_size;
    }
    host::InputStream missing;
    EXPECT_EQ(missing.open(d.file("missing")), host::InputStream::kCannotOpen);
}

// The sum of bytes taken eight at a time is the sum taken one by one, for
// every length around the word size and for the largest byte values.
TEST(Bytes, ByteSumMatchesOneByOne) {
    std::vector<std::uint8_t> b(300);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 17);
    std::vector<std::uint8_t> ff(300, 0xFF);
    for (const auto* v : {&b, &ff})
        for (std::size_t start : {0u, 1u, 3u})
            for (std::size_t n = 0; n + start <= v->size(); ++n) {
                unsigned slow = 0;
                for (std::size_t i = 0; i < n; ++i) slow += (*v)[start + i];
                ASSERT_EQ(host::byte_sum(v->data() + start, n), slow) << "start " << start << " length " << n;
            }
}
