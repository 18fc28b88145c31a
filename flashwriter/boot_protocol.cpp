// The target's serial boot mode: bit-rate adjustment, the hand-shake, the
// upload of the write-control program, and its identify, erase and block
// write commands.
#include "flashwriter/flash.h"

namespace qzflash {

namespace {

// identify matches these bytes one at a time and in this order, so the first wrong byte ends the
// comparison.
constexpr std::uint8_t kIdCode[7] = {0xB0, 0xC2, 0xB0, 0xE6, 0x20, 0xCD, 0xF9};
// Counts bytes thrown away, so a line that never falls silent ends drain with kCannotDrain instead
// of looping forever.
constexpr int kDrainLimit = 30000;

} // namespace

// Up to `attempts` read attempts; a failed attempt of any kind only counts.
int BootProtocol::wait_byte(std::uint8_t& byte, int attempts) {
    // The port's own error number is dropped here. Callers turn a failure into the number of their
    // own step, so the dialog can tell which step went unanswered.
    for (int i = 0; i < attempts; ++i)
        if (port_.recv_byte(byte) == 0) return 0;
    return kNoReceiveData;
}

// Discards input until one read attempt brings no byte, which counts as a quiet line.
int BootProtocol::drain() {
    std::uint8_t byte;
    for (int n = 0; n < kDrainLimit; ++n)
        if (port_.recv_byte(byte) != 0) return 0;
    return kCannotDrain;
}

int BootProtocol::start_up() {
    if (int e = drain()) return e;

    // Bit-rate adjustment: 0x00 until the boot loader answers.
    std::uint8_t reply = 0;
    bool answered = false;
    // Each round sends one 0x00 and makes a single read attempt, so several zeros may be out
    // before the first answer is seen.
    for (int i = 0; i < kWaitAttempts && !answered; ++i) {
        if (int e = port_.send_byte(0x00)) return e;
        answered = port_.recv_byte(reply) == 0;
    }
    if (!answered) return 40;
    if (reply != 0x00) return 41;

    // Answers to the extra zeros may still arrive. Left in place, one would be taken for the reply
    // to 0x55 and end in error 43.
    if (int e = drain()) return e;

    if (int e = port_.send_byte(0x55)) return e;
    if (wait_byte(reply, kWaitAttempts)) return 42;
    if (reply != 0xAA) return 43;

    // The program length, high byte first, each byte echoed.
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(kProgramSize >> 8),
                                    static_cast<std::uint8_t>(kProgramSize & 0xFF)};
    const int no_echo[2] = {51, 53};
    const int bad_echo[2] = {52, 54};
    // With kProgramSize 1002, which is 0x03EA, this sends 0x03 and then 0xEA. The two tables give
    // each byte its own error numbers.
    for (int i = 0; i < 2; ++i) {
        if (int e = port_.send_byte(length[i])) return e;
        if (wait_byte(reply, kWaitAttempts)) return no_echo[i];
        if (reply != length[i]) return bad_echo[i];
    }
    return 0;
}

// Runs after start_up has announced kProgramSize, so program must hold exactly that many bytes.
// Each echo is checked before the next byte goes out, and it is compared with the byte sent, not
// the stored one.
int BootProtocol::send_program(const std::vector<std::uint8_t>& program) {
    std::uint8_t echo = 0;
    for (std::size_t i = 0; i < program.size(); ++i) {
        std::uint8_t byte = unscramble_byte(program[i], i);
        if (int e = port_.send_byte(byte)) return e;
        if (wait_byte(echo, kWaitAttempts)) return 55;
        if (echo != byte) return 56;
    }
    return 0;
}

int BootProtocol::wait_program_running() {
    std::uint8_t reply = 0;
    // Allows 30 times as many attempts as an ordinary reply gets.
    if (wait_byte(reply, kProgramRunAttempts)) return 60;
    return reply == 0xAA ? 0 : 61;
}

int BootProtocol::identify() {
    if (int e = port_.send_byte(0xC0)) return e;
    std::uint8_t reply = 0;
    for (std::uint8_t want : kIdCode) {
        if (wait_byte(reply, kWaitAttempts)) return 300;
        if (reply != want) return 301;
    }
    // A closing 0x80 must follow the code. It is read here so that it does not stay behind as the
    // reply to the next command.
    if (wait_byte(reply, kWaitAttempts)) return 302;
    return reply == 0x80 ? 0 : 303;
}

int BootProtocol::erase() {
    if (int e = port_.send_byte(0xC1)) return e;
    if (int e = port_.send_byte(0x03)) return e;
    std::uint8_t reply = 0;
    if (wait_byte(reply, kWaitAttempts)) return 302;
    return reply == 0x80 ? 0 : 303;
}

bool block_is_blank(const Image& image, std::uint32_t address) {
    // Addresses past the flash end or the end of the image count as blank, so a short image is not
    // read out of bounds here.
    for (std::uint32_t a = address; a < address + kBlockSize && a < kFlashEnd && a < image.size(); ++a)
        if (image[a] != 0xFF) return false;
    return true;
}

// The 128 bytes and their sum.
int BootProtocol::send_block_data(const Image& image, std::uint32_t address) {
    // The sum keeps its low 8 bits and covers the data only, not command or address: 128 bytes of
    // 0x01 give 0x80.
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < kBlockSize; ++i) {
        std::uint8_t b = image[address + i];
        sum = static_cast<std::uint8_t>(sum + b);
        if (int e = port_.send_byte(b)) return e;
    }
    return port_.send_byte(sum);
}

int BootProtocol::block_reply() {
    std::uint8_t reply = 0;
    if (wait_byte(reply, kWaitAttempts)) return 304;
    if (reply == 0x92) return 306;
    if (reply == 0x93) return 305;
    if (reply == 0xB1) {
        // 0xB1 is followed by a second byte, which has to be taken off the line before the next
        // block is sent.
        if (wait_byte(reply, kWaitAttempts)) return 304;
        if (reply == 0xD5) return 307;
    }
    return 0;
}

int BootProtocol::write_block_at(const Image& image, std::uint32_t address) {
    if (int e = port_.send_byte(0xC3)) return e;
    // High byte first: address 0x00012380 goes out as 00, 01, 23, 80.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (int e = port_.send_byte(static_cast<std::uint8_t>(address >> shift))) return e;
    if (int e = send_block_data(image, address)) return e;
    return block_reply();
}

// Sends no address, so it is valid only straight after a successful write of the block just below.
int BootProtocol::write_next_block(const Image& image, std::uint32_t address) {
    if (int e = port_.send_byte(0xC7)) return e;
    if (int e = send_block_data(image, address)) return e;
    return block_reply();
}

int write_blocks(BootProtocol& boot, const Image& image,
                 const std::function<void(std::uint32_t)>& before_block) {
    // Needed beside previous, which starts at 0: if block 0 is blank and 0x80 is the first with
    // data, the address test alone would pick 0xC7. With data at 0x00, 0x80 and 0x200, the
    // commands are 0xC3, 0xC7, 0xC3.
    bool any_written = false;
    std::uint32_t previous = 0;
    for (std::uint32_t address = 0; address < kFlashEnd; address += kBlockSize) {
        if (block_is_blank(image, address)) continue;
        if (before_block) before_block(address);
        // The first block of a sequence always carries its address, so the
        // target never meets 0xC7 before it knows where to write.
        int e = any_written && address == previous + kBlockSize
                    ? boot.write_next_block(image, address)
                    : boot.write_block_at(image, address);
        if (e) return e;
        any_written = true;
        previous = address;
    }
    return 0;
}

} // namespace qzflash
