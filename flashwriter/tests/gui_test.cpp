// qzflash as a real window on a virtual X server: the write that starts by
// itself when the command line names file and port, the message boxes
// acknowledged with the keyboard, and the dialog waiting when only the file
// is named. Skipped where Xvfb or xdotool are not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <thread>

#include "converter/tests/load_module_builder.h"
#include "flashwriter/tests/fake_port.h"
#include "flashwriter/tests/sim_process.h"
#include "tests/harness/harness.h"

using namespace qzflash_test;
using qztest::TempDir;

#ifdef QZFLASH_GUI

namespace {

// Steps of 50 ms that a wait for a window may take: generous, because a
// loaded machine can take many seconds to map a window; a wait that is met
// ends at once.
constexpr int kWaitSteps = 1200;
// Steps of 50 ms (plus a window dump each) that a repaint may take.
constexpr int kRepaintSteps = 200;

bool installed(const char* path) { return ::access(path, X_OK) == 0; }

// A child process we started, ended by its id.
class Child : public ChildProcess {
public:
    // Standard error goes to `err_file` when one is named, else nowhere.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
               const std::string& cwd = {}, const std::string& err_file = {}) {
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
        env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
        ::posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
        if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (err_file.empty())
            ::posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
        else
            ::posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(null_fd);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
};

// A virtual X server on a free display, without backing store: what a
// window shows after it was covered or unmapped is what its program paints.
// It does not reset when its last client leaves: a window that connects
// while the server resets finds no display and ends at once.
class VirtualDisplay {
public:
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        bool ok = server_.start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "800x600x24", "-nolisten", "tcp", "-bs", "-noreset"},
                                {});
        ::close(fds[1]);
        std::string number;
        char c;
        while (ok && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        // The server has named its display; a window started before it
        // takes connections finds no display and ends at once, so the
        // display is asked for its size until it answers.
        for (int i = 0; i < 100; ++i) {
            qztest::RunOptions o;
            o.env = {{"DISPLAY", display_}};
            o.timeout_seconds = 5;
            if (qztest::run("/usr/bin/xdotool", {"getdisplaygeometry"}, o).exit_code == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    const std::string& name() const { return display_; }

private:
    Child server_;
    std::string display_;
};

class QzflashWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!installed("/usr/bin/Xvfb") || !installed("/usr/bin/xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool not installed";
        ASSERT_TRUE(display.start());
        auto program = test_program();
        dir.write("program.bin", qztest::Bytes(program.begin(), program.end()));
        dir.write("T.ABS", qzconv_test::module_t());
        qztest::RunOptions o;
        o.cwd = dir.path();
        ASSERT_EQ(qztest::run("qzconv", {"T"}, o).exit_code, 0);
    }

    // Polls `done` every 50 ms until it holds, the steps run out, or the
    // program under test has ended (then nothing it shows can come).
    template <class Done> bool wait_for(Done done, int steps = kWaitSteps) {
        for (int i = 0; i < steps; ++i) {
            if (done()) return true;
            if (watched && !watched->running()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    // Starts qzflash and watches it: every wait ends early once it is gone.
    bool start_gui(Child& gui, const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& err_file = {}) {
        watched = &gui;
        return gui.start(args, env, dir.path(), err_file);
    }

    qztest::RunResult xdotool(const std::vector<std::string>& args) {
        qztest::RunOptions o;
        o.env = {{"DISPLAY", display.name()}};
        o.timeout_seconds = 10;
        return qztest::run("/usr/bin/xdotool", args, o);
    }

    // The mapped windows whose title is exactly `title` (a closed box may
    // linger unmapped for a moment).
    std::vector<std::string> windows(const std::string& title) {
        return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).out_lines();
    }

    // Waits up to `seconds` for a message box and clicks its OK button (the
    // right-hand button at the bottom) until that box goes. A click is
    // repeated only after the box stayed for 2 s. A box that follows at
    // once is left for the next call.
    bool acknowledge_box(int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto gone = [&](const std::string& id) {
            for (const auto& w : windows("qzflash"))
                if (w == id) return false;
            return true;
        };
        while (std::chrono::steady_clock::now() < until) {
            if (watched && !watched->running()) return false;
            auto found = windows("qzflash");
            if (found.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            std::string id = found.front();
            std::string geometry = xdotool({"getwindowgeometry", id}).out;
            std::size_t at = geometry.find("Geometry: ");
            if (at == std::string::npos) continue;
            int w = std::atoi(geometry.c_str() + at + 10);
            int h = std::atoi(geometry.c_str() + geometry.find('x', at) + 1);
            xdotool({"mousemove", "--window", id, std::to_string(w - 40), std::to_string(h - 19), "click", "1"});
            for (int i = 0; i < 40; ++i) {
                if (gone(id)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return false;
    }

    std::vector<std::string> log_lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }

    std::vector<std::string> start_env(const std::string& slave) {
        return {"DISPLAY=" + display.name(), "QZFLASH_COM2=" + slave,
                "QZFLASH_PROGRAM=" + dir.file("program.bin")};
    }

    void start_silent_write(SimProcess& sim, Child& gui, std::string& main);
    void end_during_write(SimProcess& sim, Child& gui, const std::function<void()>& end);

    VirtualDisplay display;
    TempDir dir;
    Child* watched = nullptr;
};

} // namespace

TEST_F(QzflashWindow, CommandLineWithPortWritesByItself) {
    SimProcess sim;
    std::string log = dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=180"});
    ASSERT_FALSE(slave.empty());
    Child gui;
    ASSERT_TRUE(start_gui(gui, {QZFLASH_GUI, "T.MOT", "COM2"}, start_env(slave)));

    ASSERT_TRUE(acknowledge_box(60)) << "no first message box";
    // The write runs; the closing box comes when the last block is written.
    bool closed = acknowledge_box(90);
    ASSERT_TRUE(closed) << "no closing message box; the target received "
                        << log_lines(log).size() << " bytes";
    EXPECT_FALSE(windows("QZFLASH-1 Write").empty());

    // A picture of the finished dialog, for the eye.
    if (installed("/usr/bin/xwd")) {
        std::string shot = std::string(QZ_BIN_DIR) + "/../qzflash_main_dialog.xwd";
        qztest::RunOptions o;
        o.env = {{"DISPLAY", display.name()}};
        auto r = qztest::run("/usr/bin/xwd", {"-root", "-silent", "-out", shot}, o);
        EXPECT_EQ(r.exit_code, 0);
    }
    gui.stop();
    sim.finish(5);

    auto got = log_lines(log);
    std::size_t start = 0;
    while (start < got.size() && got[start] == "00") ++start;
    ASSERT_GE(start, 1u);
    std::vector<std::string> rest(got.begin() + static_cast<long>(start), got.end());
    ASSERT_EQ(rest.size(), 3u + 1002u + 3u + 5u + 128u + 1u);
    EXPECT_EQ(rest[0], "55");
    EXPECT_EQ(rest[1005], "C0");
    EXPECT_EQ(rest[1006], "C1");
    EXPECT_EQ(rest[1007], "03");
    EXPECT_EQ(rest[1008], "C3");
    EXPECT_EQ(rest[1013], "01");
    EXPECT_EQ(rest[1016], "04");
}

// The pixels of an X window dump (a 32-bit image of one window), without
// its header, which also holds the window's name; empty when the file is
// not such a dump.
static std::vector<unsigned char> dump_pixels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](std::size_t at) -> std::size_t {
        return at + 4 <= b.size() ? (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) |
                                        (std::size_t{b[at + 2]} << 8) | b[at + 3]
                                  : 0;
    };
    std::size_t header = be32(0), height = be32(20), bits = be32(44), line = be32(48), colours = be32(76);
    std::size_t start = header + colours * 12;
    if (bits != 32 || height == 0 || start + height * line > b.size()) return {};
    return std::vector<unsigned char>(b.begin() + static_cast<long>(start),
                                      b.begin() + static_cast<long>(start + height * line));
}

// A write from the command line to a target that stays silent after the
// program (a wait of up to 30000 attempts, about five minutes); `main` is
// the dialog's window once the whole program has arrived.
void QzflashWindow::start_silent_write(SimProcess& sim, Child& gui, std::string& main) {
    std::string log = dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=180", "--silent=running"});
    ASSERT_FALSE(slave.empty());
    ASSERT_TRUE(start_gui(gui, {QZFLASH_GUI, "T.MOT", "COM2"}, start_env(slave)));
    ASSERT_TRUE(acknowledge_box(60)) << "no first message box";
    // The hand-shake, the length and the whole program have arrived: from
    // here on the target says nothing.
    ASSERT_TRUE(wait_for([&] { return log_lines(log).size() >= 1 + 3 + 1002; }))
        << "the target received " << log_lines(log).size() << " bytes";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> found = windows("QZFLASH-1 Write");
    ASSERT_EQ(found.size(), 1u);
    main = found.front();
}

// Ends the program through `end` (EXIT, or the window's close) during the
// silent wait: the write ends, and the program with it, at once, with no
// error box; the port is closed, so the simulated target ends too.
void QzflashWindow::end_during_write(SimProcess& sim, Child& gui, const std::function<void()>& end) {
    end();
    auto asked = std::chrono::steady_clock::now();   // the request is delivered
    wait_for([&] { return !gui.running(); });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ASSERT_FALSE(gui.running()) << "the program still runs";
    // The wait it ends is minutes: a minute tells "at once" from "when the
    // wait ran out" even on a machine loaded by parallel builds.
    EXPECT_LT(seconds, 60.0);
    std::cout << "ended " << seconds << " s after the request\n";
    EXPECT_EQ(gui.exit_code(), 0);
    EXPECT_TRUE(windows("qzflash").empty()) << "an error box was shown";
    sim.finish(5);
}

// The dialog still repaints during the silent wait, and EXIT ends it.
TEST_F(QzflashWindow, DialogRepaintsDuringTheWaitAndExitEndsTheWrite) {
    if (!installed("/usr/bin/xwd")) GTEST_SKIP() << "xwd not installed";
    SimProcess sim;
    Child gui;
    std::string main;
    ASSERT_NO_FATAL_FAILURE(start_silent_write(sim, gui, main));

    auto dump = [&](const std::string& name) {
        std::string shot = dir.file(name);
        qztest::RunOptions o;
        o.env = {{"DISPLAY", display.name()}};
        qztest::run("/usr/bin/xwd", {"-id", main, "-silent", "-out", shot}, o);
        return dump_pixels(shot);
    };
    std::vector<unsigned char> painted = dump("painted.xwd");
    ASSERT_FALSE(painted.empty());

    // Unmapped and mapped again, the window shows what lay under it until
    // the program paints it anew.
    xdotool({"windowunmap", "--sync", main});
    xdotool({"windowmap", "--sync", main});
    // Bounded well below the simulated target's life: once it ends, the
    // wait fails at once and the error box would repaint the dialog.
    bool repainted = wait_for([&] { return dump("waiting.xwd") == painted; }, kRepaintSteps);
    EXPECT_TRUE(repainted) << "the dialog was not repainted during the wait";

    end_during_write(sim, gui, [&] {
        xdotool({"mousemove", "--window", main, "294", "104", "click", "1"});   // EXIT
    });
}

// Closing the window (Escape takes the window's close road) during the
// silent wait ends the write like EXIT.
TEST_F(QzflashWindow, ClosingTheWindowEndsTheWrite) {
    SimProcess sim;
    Child gui;
    std::string main;
    ASSERT_NO_FATAL_FAILURE(start_silent_write(sim, gui, main));
    end_during_write(sim, gui, [&] { xdotool({"windowfocus", "--sync", main, "key", "Escape"}); });
}

TEST_F(QzflashWindow, FileAloneWaitsForWrite) {
    SimProcess sim;
    std::string log = dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=10"});
    ASSERT_FALSE(slave.empty());
    Child gui;
    ASSERT_TRUE(start_gui(gui, {QZFLASH_GUI, "T.MOT"}, start_env(slave)));
    wait_for([&] { return !windows("QZFLASH-1 Write").empty(); });
    EXPECT_FALSE(windows("QZFLASH-1 Write").empty());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(windows("qzflash").empty());   // no box: nothing started
    EXPECT_TRUE(log_lines(log).empty());
    EXPECT_TRUE(gui.running());
    gui.stop();
}

TEST_F(QzflashWindow, AboutBoxAndExit) {
    Child gui;
    ASSERT_TRUE(start_gui(gui, {QZFLASH_GUI}, {"DISPLAY=" + display.name()}));
    std::vector<std::string> main;
    wait_for([&] { return !(main = windows("QZFLASH-1 Write")).empty(); });
    ASSERT_FALSE(main.empty());
    // The menu entry opens the About box; its OK closes it.
    xdotool({"mousemove", "--window", main.front(), "40", "10", "click", "1"});
    // xdotool's patterns match bytes without regard to case: the About box
    // is the window titled "qzflash" and more that is not the main dialog.
    auto about_boxes = [&] {
        std::vector<std::string> out;
        for (const auto& id : windows("qzflash..+"))
            if (id != main.front()) out.push_back(id);
        return out;
    };
    std::vector<std::string> about;
    wait_for([&] { return !(about = about_boxes()).empty(); });
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(xdotool({"getwindowname", about.front()}).out, "qzflashのﾊﾞｰｼﾞｮﾝ情報\n");
    xdotool({"mousemove", "--window", about.front(), "406", "28", "click", "1"});   // OK
    wait_for([&] { return about_boxes().empty(); });
    EXPECT_TRUE(about_boxes().empty());
    // WRITE is the default button: Return starts the sequence, which stops
    // at the empty file field with its message box.
    xdotool({"windowfocus", "--sync", main.front()});
    xdotool({"key", "Return"});
    EXPECT_TRUE(acknowledge_box(30)) << "no error box";

    // EXIT ends the program.
    xdotool({"mousemove", "--window", main.front(), "294", "104", "click", "1"});
    wait_for([&] { return !gui.running(); });
    EXPECT_FALSE(gui.running());
    EXPECT_EQ(gui.exit_code(), 0);
}

TEST_F(QzflashWindow, BrowsedFileIsWritten) {
    // A .qzf file chosen with "...": AB at 0x1000.
    dir.write("pick.qzf", qztest::from_hex("53 00 0A 53 03 06 00 00 10 00 AB 00 0A 53 07 0A"));
    SimProcess sim;
    std::string log = dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=180"});
    ASSERT_FALSE(slave.empty());
    Child gui;
    ASSERT_TRUE(start_gui(gui, {QZFLASH_GUI, "", "COM2"}, start_env(slave)));
    std::vector<std::string> main;
    wait_for([&] { return !(main = windows("QZFLASH-1 Write")).empty(); });
    ASSERT_FALSE(main.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(log_lines(log).empty());   // only the port was given: no write yet

    xdotool({"mousemove", "--window", main.front(), "314", "38", "click", "1"});
    std::vector<std::string> chooser;
    wait_for([&] { return !(chooser = windows("Open")).empty(); });
    ASSERT_FALSE(chooser.empty());
    xdotool({"windowfocus", "--sync", chooser.front()});
    // The name field starts with the working directory: add the file name.
    xdotool({"key", "End"});
    xdotool({"type", "pick.qzf"});
    xdotool({"key", "Return"});
    wait_for([&] { return windows("Open").empty(); });
    ASSERT_TRUE(windows("Open").empty());

    xdotool({"windowfocus", "--sync", main.front()});
    xdotool({"key", "Return"});   // WRITE
    ASSERT_TRUE(acknowledge_box(60)) << "no first message box";
    ASSERT_TRUE(acknowledge_box(90)) << "no closing message box";
    gui.stop();
    sim.finish(5);
    auto got = log_lines(log);
    ASSERT_GE(got.size(), 5u);
    // The block at 0x1000 went with its address.
    std::vector<std::string> tail(got.end() - 134, got.end());
    EXPECT_EQ(tail[0], "C3");
    EXPECT_EQ(tail[3], "10");
    EXPECT_EQ(tail[5], "AB");
}

// Installed as bin/qzflash beside share/qzflash/program.bin, with no
// QZFLASH_PROGRAM: the program is found relative to the executable and the
// write goes through.
TEST_F(QzflashWindow, InstalledProgramBesideTheExecutable) {
    dir.mkdir("stage");
    dir.mkdir("stage/bin");
    dir.mkdir("stage/share");
    dir.mkdir("stage/share/qzflash");
    std::string exe = dir.file("stage/bin/qzflash");
    std::filesystem::copy_file(QZFLASH_GUI, exe);
    std::filesystem::copy_file(dir.file("program.bin"), dir.file("stage/share/qzflash/program.bin"));
    SimProcess sim;
    std::string log = dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=180"});
    ASSERT_FALSE(slave.empty());
    Child gui;
    ASSERT_TRUE(start_gui(gui, {exe, "T.MOT", "COM2"}, {"DISPLAY=" + display.name(), "QZFLASH_COM2=" + slave}));
    ASSERT_TRUE(acknowledge_box(60)) << "no first message box";
    ASSERT_TRUE(acknowledge_box(90)) << "no closing message box; the target received "
                                     << log_lines(log).size() << " bytes";
    gui.stop();
    sim.finish(5);
    auto got = log_lines(log);
    std::size_t start = 0;
    while (start < got.size() && got[start] == "00") ++start;
    std::vector<std::string> rest(got.begin() + static_cast<long>(start), got.end());
    // The whole program went out, then the erase and the block.
    ASSERT_EQ(rest.size(), 3u + 1002u + 3u + 5u + 128u + 1u);
    EXPECT_EQ(rest[0], "55");
    EXPECT_EQ(rest[1005], "C0");
}

// No write-control program where the installed qzflash looks for it: the
// error box comes before the port is touched, and standard error names the
// file it looked for.
TEST_F(QzflashWindow, MissingWriteControlProgramIsNamed) {
    dir.mkdir("stage");
    dir.mkdir("stage/bin");
    std::string exe = dir.file("stage/bin/qzflash");
    std::filesystem::copy_file(QZFLASH_GUI, exe);
    Child gui;
    std::string err = dir.file("stderr.txt");
    ASSERT_TRUE(start_gui(gui, {exe, "T.MOT", "COM2"},
                          {"DISPLAY=" + display.name(), "QZFLASH_COM2=/nonexistent/ttyQZ2"}, err));
    ASSERT_TRUE(acknowledge_box(60)) << "no error box";
    gui.stop();
    auto lines = log_lines(err);
    std::string expected = "qzflash: Err:0070 パラメータが不正: write-control program " +
                           dir.file("stage/share/qzflash/program.bin") + " cannot be read";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
        << (lines.empty() ? std::string("(nothing on standard error)") : lines.front());
}

#else

TEST(QzflashWindow, NotBuilt) { GTEST_SKIP() << "qzflash was built without FLTK"; }

#endif
