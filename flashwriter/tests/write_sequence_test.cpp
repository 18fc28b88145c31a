// The write sequence behind WRITE, driven through a scripted dialog: the
// error displays, the status texts and message boxes, and whole writes
// against the simulated target on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>

#include "converter/tests/load_module_builder.h"
#include "flashwriter/flash.h"
#include "flashwriter/tests/fake_port.h"
#include "flashwriter/tests/sim_process.h"
#include "tests/harness/harness.h"

using namespace qzflash;
using namespace qzflash_test;
using qztest::TempDir;

namespace {

// The dialog as a script: the two fields, and everything shown, in order.
class ScriptedDialog : public DialogView {
public:
    std::string file;
    std::string port;
    std::vector<std::string> statuses;
    std::vector<std::string> boxes;
    std::vector<std::string> events;   // "status:..." and "box:..." in order

    std::string file_text() override { return file; }
    void set_file_text(const std::string& text) override { file = text; }
    std::string port_text() override { return port; }
    void show_status(const std::string& text) override {
        statuses.push_back(text);
        events.push_back("status:" + text);
    }
    void message_box(const std::string& text) override {
        boxes.push_back(text);
        events.push_back("box:" + text);
    }
};

// A port whose closing is recorded in the dialog's event list.
class RecordedPort : public FakePort {
public:
    RecordedPort(ScriptedTarget* t, ScriptedDialog& d) : FakePort(t), dialog_(d) {}
    ~RecordedPort() override { dialog_.events.push_back("closed"); }

private:
    ScriptedDialog& dialog_;
};

// Each test gets its own directory, a write-control program and T.MOT as
// the converter writes it (01 02 03 04 at address 0).
class WriteSequence : public ::testing::Test {
protected:
    void SetUp() override {
        auto program = test_program();
        dir.write("program.bin", qztest::Bytes(program.begin(), program.end()));
        ::setenv("QZFLASH_PROGRAM", dir.file("program.bin").c_str(), 1);
        dir.write("T.ABS", qzconv_test::module_t());
        qztest::RunOptions o;
        o.cwd = dir.path();
        auto r = qztest::run("qzconv", {"T"}, o);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        tmot = dir.file("T.MOT");
    }
    void TearDown() override { ::unsetenv("QZFLASH_PROGRAM"); }

    // An opener that must not be reached.
    PortOpener refuse() {
        return [this](const std::string&, std::unique_ptr<Port>&) {
            ++opens;
            return 201;
        };
    }

    TempDir dir;
    std::string tmot;
    int opens = 0;
};

} // namespace

TEST_F(WriteSequence, ErrorsBeforeThePort) {
    ScriptedDialog d;
    EXPECT_EQ(write_sequence(d, refuse()), 30);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0030 ファイルが選択されていません"});
    EXPECT_EQ(d.statuses, std::vector<std::string>{"書き込み出来ませんでした"});

    dir.write("x.hex", "S9030000FC\r\n");
    d = ScriptedDialog{};
    d.file = dir.file("x.hex");
    d.port = "COM1";
    EXPECT_EQ(write_sequence(d, refuse()), 105);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0105 拡張子が *.mot, *.qzf 以外です"});
    EXPECT_EQ(d.file, "");   // the user must choose the file again
    EXPECT_EQ(d.statuses.back(), "書き込み出来ませんでした");

    d = ScriptedDialog{};
    d.file = tmot;
    EXPECT_EQ(write_sequence(d, refuse()), 50);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0050 COMポートが選択されていません"});
    EXPECT_EQ(d.file, tmot);
    EXPECT_EQ(d.statuses.back(), "書き込み出来ませんでした");

    d = ScriptedDialog{};
    d.file = dir.file("missing.mot");
    d.port = "COM1";
    EXPECT_EQ(write_sequence(d, refuse()), 103);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0103 ファイルが見つかりません"});
    EXPECT_EQ(opens, 0);
}

TEST_F(WriteSequence, DataAboveTheFlashStopsBeforeThePortOpens) {
    dir.write("HIGH.MOT", "S2060200000102F4\r\nS9030000FC\r\n");
    ScriptedDialog d;
    d.file = dir.file("HIGH.MOT");
    d.port = "COM1";
    EXPECT_EQ(write_sequence(d, refuse()), 104);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0104 ロードデータがバッファサイズを越えました"});
    EXPECT_EQ(opens, 0);
}

// A missing, unreadable or wrong-sized program is refused before the port
// opens; the box names the file that was looked for and what is wrong.
TEST_F(WriteSequence, WriteControlProgramIsCheckedBeforeThePortOpens) {
    dir.write("short.bin", "short");
    dir.mkdir("folder.bin");
    struct Case {
        std::string path;
        std::string detail;
    } cases[] = {
        {dir.file("none.bin"), "write-control program " + dir.file("none.bin") + " cannot be read"},
        {dir.file("short.bin"), "write-control program " + dir.file("short.bin") + " holds 5 bytes, not 1002"},
        {dir.file("folder.bin"), "write-control program " + dir.file("folder.bin") + " is a folder"},
        {"", "write-control program: QZFLASH_PROGRAM is empty"},
    };
    for (const Case& c : cases) {
        ScriptedDialog d;
        d.file = tmot;
        d.port = "COM1";
        ::setenv("QZFLASH_PROGRAM", c.path.c_str(), 1);
        EXPECT_EQ(write_sequence(d, refuse()), kBadProgram) << c.path;
        EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0070 パラメータが不正\n" + c.detail});
        EXPECT_EQ(d.statuses.back(), "書き込み出来ませんでした");
        EXPECT_EQ(opens, 0);
    }
}

TEST_F(WriteSequence, PortThatCannotBeOpened) {
    ::setenv("QZFLASH_COM2", "/nonexistent/ttyQZ2", 1);
    ScriptedDialog d;
    d.file = tmot;
    d.port = "COM2";
    EXPECT_EQ(write_sequence(d, open_serial), 201);
    EXPECT_EQ(d.boxes, std::vector<std::string>{"Err:0201 COMポートのオープンに失敗しました"});
    EXPECT_EQ(d.statuses, std::vector<std::string>{"書き込み出来ませんでした"});
    ::unsetenv("QZFLASH_COM2");
}

TEST_F(WriteSequence, FailureClosesThePortBeforeShowing) {
    ScriptedTarget target;
    target.bad_id_at = 4;
    ScriptedDialog d;
    d.file = tmot;
    d.port = "COM3";
    std::string opened;
    PortOpener open = [&](const std::string& name, std::unique_ptr<Port>& out) {
        opened = name;
        out = std::make_unique<RecordedPort>(&target, d);
        return 0;
    };
    EXPECT_EQ(write_sequence(d, open), 301);
    EXPECT_EQ(opened, "COM3");
    std::vector<std::string> expected = {
        "box:書き込みスイッチを切り替えて電源を入れて下さい",
        "status:ブートモード起動中",
        "status:書き込み制御プログラム転送中",
        "status:フラッシュメモリ消去中",
        "closed",
        "box:Err:0301 IDコードが違います",
        "status:書き込み出来ませんでした",
    };
    EXPECT_EQ(d.events, expected);
}

// The dialog is attended at every byte of a wait for a silent target; once
// the user has asked to end the program the wait ends at once, the port is
// closed and nothing more is shown.
TEST_F(WriteSequence, EndAskedForDuringAWaitClosesThePortAndShowsNothing) {
    class Impatient : public ScriptedDialog {
    public:
        int calls = 0;
        int stop_after = 0;
        bool keep_alive() override { return ++calls <= stop_after; }
    };
    ScriptedTarget target;
    target.silent_handshake = true;
    Impatient d;
    d.file = tmot;
    d.port = "COM3";
    d.stop_after = 300;
    PortOpener open = [&](const std::string&, std::unique_ptr<Port>& out) {
        out = std::make_unique<RecordedPort>(&target, d);
        return 0;
    };
    EXPECT_EQ(write_sequence(d, open), kStoppedByUser);
    EXPECT_EQ(d.calls, d.stop_after + 1);   // the wait of 1000 attempts ended at the stop
    std::vector<std::string> expected = {
        "box:書き込みスイッチを切り替えて電源を入れて下さい",
        "status:ブートモード起動中",
        "closed",
    };
    EXPECT_EQ(d.events, expected);
}

TEST_F(WriteSequence, WritesThroughTheSimulatedTarget) {
    SimProcess sim;
    std::string log = dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=60"});
    ASSERT_FALSE(slave.empty());
    ::setenv("QZFLASH_COM2", slave.c_str(), 1);
    ScriptedDialog d;
    d.file = tmot;
    d.port = "COM2";
    EXPECT_EQ(write_sequence(d, open_serial), 0) << (d.boxes.empty() ? "" : d.boxes.back());
    ::unsetenv("QZFLASH_COM2");
    sim.finish(5);

    EXPECT_EQ(d.statuses, (std::vector<std::string>{"ブートモード起動中", "書き込み制御プログラム転送中",
                                                    "フラッシュメモリ消去中", "書き込み中 h'00000000",
                                                    "書き込み完了"}));
    EXPECT_EQ(d.boxes, (std::vector<std::string>{"書き込みスイッチを切り替えて電源を入れて下さい",
                                                 "電源を切ってから書き込みスイッチを元に戻して下さい"}));

    // What the target received: bit-rate bytes, the hand-shake, the length,
    // the program, identify, erase, and the one block at 0.
    std::ifstream in(log);
    std::vector<std::uint8_t> got;
    std::string line;
    while (std::getline(in, line)) got.push_back(static_cast<std::uint8_t>(std::stoul(line, nullptr, 16)));
    std::size_t start = 0;
    while (start < got.size() && got[start] == 0x00) ++start;
    ASSERT_GE(start, 1u);
    std::vector<std::uint8_t> expected = {0x55, 0x03, 0xEA};
    for (auto b : test_program()) expected.push_back(b);
    for (std::uint8_t b : {0xC0, 0xC1, 0x03, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04})
        expected.push_back(b);
    for (int i = 4; i < 128; ++i) expected.push_back(0xFF);
    expected.push_back(static_cast<std::uint8_t>(1 + 2 + 3 + 4 + 124 * 0xFF));
    EXPECT_TRUE(qztest::same_bytes(expected, std::vector<std::uint8_t>(got.begin() + static_cast<long>(start), got.end())));
}

TEST_F(WriteSequence, SimulatedFaults) {
    struct Case {
        std::vector<std::string> args;
        int error;
    } cases[] = {
        {{"--bad-echo=500"}, 56},
        {{"--handshake-reply=00"}, 43},
        {{"--bad-id=4"}, 301},
        {{"--block-reply=B1,D5"}, 307},
        {{"--block-reply=93"}, 305},
    };
    for (const Case& c : cases) {
        SimProcess sim;
        std::string log = dir.file("fault.log");
        auto args = c.args;
        args.push_back("--log=" + log);
        std::string slave = sim.start(args);
        ASSERT_FALSE(slave.empty());
        ScriptedDialog d;
        d.file = tmot;
        d.port = slave;   // a device path names the port directly
        EXPECT_EQ(write_sequence(d, open_serial), c.error) << c.args[0];
        ASSERT_FALSE(d.boxes.empty());
        EXPECT_EQ(d.boxes.back(), error_message(c.error));
        EXPECT_EQ(d.statuses.back(), "書き込み出来ませんでした");
        sim.finish(5);
        if (c.error == 56) {
            // Nothing after the 500th program byte reached the target.
            std::ifstream in(log);
            std::string line;
            std::vector<std::string> got;
            while (std::getline(in, line)) got.push_back(line);
            std::size_t start = 0;
            while (start < got.size() && got[start] == "00") ++start;
            EXPECT_EQ(got.size() - start, 3u + 500u);
        }
    }
}
