// The boot-mode protocol against a scripted target on a port that counts
// its receive attempts instead of waiting.
#include <gtest/gtest.h>

#include "flashwriter/tests/fake_port.h"
#include "tests/harness/harness.h"

using namespace qzflash;
using namespace qzflash_test;

namespace {

// A port whose line never stops delivering bytes.
class ChatteringPort : public Port {
public:
    int send_byte(std::uint8_t) override { return 0; }
    // It never reports silence, so code that reads until the line is quiet must have a limit of
    // its own.
    int recv_byte(std::uint8_t& b) override {
        b = 0x11;
        return 0;
    }
};

// Brings a scripted target to the point where it runs the program.
void boot(FakePort& port) {
    // The protocol object may go away here: how far the target has come is kept in the
    // ScriptedTarget, so a test can carry on with a new BootProtocol on the same port. A failed
    // ASSERT leaves only this helper, not the test that called it.
    BootProtocol p(port);
    ASSERT_EQ(p.start_up(), 0);
    ASSERT_EQ(p.send_program(test_program()), 0);
    ASSERT_EQ(p.wait_program_running(), 0);
}

// The bytes expected for one block of 128 equal data bytes. A negative address leaves the address
// out, as command C7 does. The last byte is the low byte of the data's sum: fill 0x01 gives 0x80,
// fill 0x02 gives 0x100 and so 0x00.
std::vector<std::uint8_t> block_bytes(std::uint8_t command, long address, std::uint8_t fill) {
    std::vector<std::uint8_t> out{command};
    if (address >= 0)
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(address >> shift));
    for (int i = 0; i < 128; ++i) out.push_back(fill);
    out.push_back(static_cast<std::uint8_t>(fill * 128));
    return out;
}

} // namespace

TEST(BootProtocol, SilentTargetGetsAThousandBitRateBytes) {
    ScriptedTarget target;
    target.silent_bitrate = true;
    FakePort port(&target);
    EXPECT_EQ(BootProtocol(port).start_up(), 40);
    // All thousand bytes are 00, so the 0x55 was never sent without an answer to the bit-rate
    // bytes.
    EXPECT_TRUE(qztest::same_bytes(std::vector<std::uint8_t>(1000, 0x00), port.sent));
    // The drain's one attempt, then one attempt per bit-rate byte.
    EXPECT_EQ(port.attempts, 1001);
}

TEST(BootProtocol, StartUpFaults) {
    struct Case {
        const char* what;
        std::uint8_t bitrate_reply;
        std::uint8_t handshake_reply;
        int error;
    } cases[] = {
        {"bit-rate answer not 00", 0x01, 0xAA, 41},
        {"55 answered with 00", 0x00, 0x00, 43},
        {"all well", 0x00, 0xAA, 0},
    };
    for (const Case& c : cases) {
        // A new target for each case, since a target remembers its state and would not start again
        // at the bit rate.
        ScriptedTarget target;
        target.bitrate_reply = c.bitrate_reply;
        target.handshake_reply = c.handshake_reply;
        FakePort port(&target);
        EXPECT_EQ(BootProtocol(port).start_up(), c.error) << c.what;
    }
    // No answer to 0x55.
    ScriptedTarget target;
    FakePort port(&target);
    // Set after the port was made, which works because the port keeps a pointer to the target, not
    // a copy.
    target.silent_handshake = true;
    EXPECT_EQ(BootProtocol(port).start_up(), 42);
}

TEST(BootProtocol, WrongEchoStopsTheProgramTransfer) {
    ScriptedTarget target;
    target.bad_echo_at = 500;
    FakePort port(&target);
    BootProtocol p(port);
    ASSERT_EQ(p.start_up(), 0);
    // start_up() also sends the program length, high byte first: 0x03EA is 1002.
    EXPECT_TRUE(qztest::same_bytes({0x00, 0x55, 0x03, 0xEA},
                                   std::vector<std::uint8_t>(port.sent.begin(), port.sent.end())));
    auto program = test_program();
    EXPECT_EQ(p.send_program(program), 56);
    // Four start-up bytes and 500 program bytes. Each echo is checked before the next byte goes
    // out, so the transfer stops at the byte whose echo was wrong, program[499] counted from 0.
    ASSERT_EQ(port.sent.size(), 4u + 500u);   // byte 501 never went out
    EXPECT_EQ(port.sent.back(), program[499]);
}

TEST(BootProtocol, MissingEchoAndRunSignal) {
    // With no target behind it, this port answers only what the test puts in `pending`.
    FakePort silent;
    BootProtocol p(silent);
    EXPECT_EQ(p.send_program(test_program()), 55);
    // The first program byte gets no echo, so the second is not sent.
    EXPECT_EQ(silent.sent.size(), 1u);
    EXPECT_EQ(silent.attempts, kWaitAttempts);
    // Cleared so that the next count covers only the wait for the run signal, which has its own,
    // separate limit.
    silent.attempts = 0;
    EXPECT_EQ(p.wait_program_running(), 60);
    EXPECT_EQ(silent.attempts, kProgramRunAttempts);
    // A byte does arrive, but it is not 0xAA: the error is 61 for a wrong signal, no longer 60 for
    // a missing one.
    silent.pending.push_back(0x55);
    EXPECT_EQ(p.wait_program_running(), 61);
}

TEST(BootProtocol, IdentifyAndErase) {
    ScriptedTarget target;
    target.bad_id_at = 4;
    FakePort port(&target);
    boot(port);
    BootProtocol p(port);
    // Start-up and the program echoes have already been counted, so only the difference belongs to
    // identify().
    long before = port.received;
    EXPECT_EQ(p.identify(), 301);
    // The target queues all seven ID bytes and an end code, but reading stops at the fourth, the
    // first that differs.
    EXPECT_EQ(port.received - before, 4);

    // A second pair is needed because the first port still has unread answer bytes waiting.
    ScriptedTarget good;
    FakePort ok(&good);
    boot(ok);
    BootProtocol q(ok);
    // Marks where the boot bytes end, so that only the commands are compared: C0 to identify, C1
    // 03 to erase.
    std::size_t mark = ok.sent.size();
    EXPECT_EQ(q.identify(), 0);
    EXPECT_EQ(q.erase(), 0);
    EXPECT_TRUE(qztest::same_bytes({0xC0, 0xC1, 0x03},
                                   std::vector<std::uint8_t>(ok.sent.begin() + static_cast<long>(mark), ok.sent.end())));

    FakePort mute;
    BootProtocol m(mute);
    EXPECT_EQ(m.identify(), 300);
    EXPECT_EQ(m.erase(), 302);
    // The right ID without the end code after it: the error moves from 300, no ID, to 302, no end
    // code.
    for (int i = 0; i < 7; ++i) mute.pending.push_back(std::vector<std::uint8_t>{0xB0, 0xC2, 0xB0, 0xE6, 0x20, 0xCD, 0xF9}[i]);
    EXPECT_EQ(m.identify(), 302);
    // An end code other than 0x80 is a failed command, not a missing answer.
    mute.pending.push_back(0x81);
    EXPECT_EQ(m.erase(), 303);
}

// 0xB1 announces a second byte that holds the result, so 0xB1 alone ends as 304, just like no
// reply at all.
TEST(BootProtocol, BlockReplies) {
    struct Case {
        std::vector<std::uint8_t> reply;
        int error;
    } cases[] = {
        {{0xB1, 0x00}, 0}, {{0xB1, 0xD5}, 307}, {{0x92}, 306}, {{0x93}, 305},
        {{0x80}, 0},       {{}, 304},           {{0xB1}, 304},
    };
    Image image(kImageSize, 0xFF);
    image[0] = 0;
    for (const Case& c : cases) {
        FakePort port;
        // The reply is queued before the block is sent, so this holds only while write_block_at()
        // leaves waiting input in place.
        port.pending.assign(c.reply.begin(), c.reply.end());
        EXPECT_EQ(BootProtocol(port).write_block_at(image, 0), c.error) << qztest::hex_dump(c.reply);
    }
}

TEST(BootProtocol, BlankImageSendsNoBlock) {
    Image image(kImageSize, 0xFF);
    image[0x20000] = 0;   // above the flash: never sent
    FakePort port;
    BootProtocol p(port);
    EXPECT_EQ(write_blocks(p, image, nullptr), 0);
    EXPECT_TRUE(port.sent.empty());
    // The last block of the flash runs from 0x1FF80 to 0x1FFFF. The byte set above lies just past
    // it, so a block read one byte too far would not be blank.
    EXPECT_TRUE(block_is_blank(image, 0x1FF80));
}

// The block at 0x180 follows directly on the one at 0x100, so it goes as C7 without an address.
// The blank blocks from 0x200 to 0x2FF break the run, and 0x300 needs C3 with its address again.
TEST(BootProtocol, BlocksInAddressOrder) {
    Image image(kImageSize, 0xFF);
    for (int i = 0; i < 128; ++i) {
        image[0x100 + i] = 0x01;
        image[0x180 + i] = 0x02;
        image[0x300 + i] = 0x03;
    }
    ScriptedTarget target;
    // Starts the target as if the program were already running, which spares the test the whole
    // boot.
    target.state = ScriptedTarget::State::command;
    FakePort port(&target);
    BootProtocol p(port);
    std::vector<std::uint32_t> told;
    ASSERT_EQ(write_blocks(p, image, [&](std::uint32_t a) { told.push_back(a); }), 0);
    std::vector<std::uint8_t> expected = block_bytes(0xC3, 0x100, 0x01);
    for (auto b : block_bytes(0xC7, -1, 0x02)) expected.push_back(b);
    for (auto b : block_bytes(0xC3, 0x300, 0x03)) expected.push_back(b);
    EXPECT_TRUE(qztest::same_bytes(expected, port.sent));
    // The callback hears of each block sent, including the one whose address was not transmitted,
    // and of no blank one.
    EXPECT_EQ(told, (std::vector<std::uint32_t>{0x100, 0x180, 0x300}));
}

TEST(BootProtocol, FirstBlockCarriesItsAddress) {
    Image image(kImageSize, 0xFF);
    // Block 0 is blank and skipped. The block at 0x80 comes right after it in the image but not
    // after a block that was sent, so it must carry its address.
    image[0x80] = 0x00;
    ScriptedTarget target;
    target.state = ScriptedTarget::State::command;
    FakePort port(&target);
    BootProtocol p(port);
    ASSERT_EQ(write_blocks(p, image, nullptr), 0);
    ASSERT_GE(port.sent.size(), 5u);
    EXPECT_TRUE(qztest::same_bytes({0xC3, 0x00, 0x00, 0x00, 0x80},
                                   std::vector<std::uint8_t>(port.sent.begin(), port.sent.begin() + 5)));
}

TEST(BootProtocol, EndlessInputCannotBeDrained) {
    ChatteringPort port;
    // drain() has to give up by itself here; without a limit this test would never end.
    EXPECT_EQ(BootProtocol(port).drain(), 214);
}
