// A port that never sleeps: the target's answers come from a scripted
// in-process target, and every receive attempt is counted instead of waited.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "flashwriter/flash.h"

namespace qzflash_test {

// The boot loader and write-control program as the tests need them, with
// faults to choose.
struct ScriptedTarget {
    bool silent_bitrate = false;
    bool silent_handshake = false;
    std::uint8_t bitrate_reply = 0x00;
    std::uint8_t handshake_reply = 0xAA;
    // Counting from 1 leaves 0 to mean that no echo is spoiled; bad_id_at works the same way.
    long bad_echo_at = 0;            // program byte, from 1
    int bad_id_at = 0;               // ID byte, from 1
    // Sent after each complete block. An empty list makes the target silent there.
    std::vector<std::uint8_t> block_reply = {0x80};

    // The states run in order up to `command`, then each erase or block returns to `command`.
    enum class State { bitrate, handshake, length_hi, length_lo, program, command, erase_arg,
                       block_address, block_data };
    State state = State::bitrate;
    long program_count = 0;
    int left = 0;

    // Takes one byte from the writer and appends the answers, if there are any, to `out`. The
    // state kept between calls decides what the byte means.
    void receive(std::uint8_t b, std::deque<std::uint8_t>& out) {
        static const std::uint8_t id[7] = {0xB0, 0xC2, 0xB0, 0xE6, 0x20, 0xCD, 0xF9};
        switch (state) {
        case State::bitrate:
            // The state stays as it is, so further bit-rate bytes meet the same silence.
            if (silent_bitrate) return;
            out.push_back(bitrate_reply);
            state = State::handshake;
            return;
        case State::handshake:
            // Bytes other than 0x55 are ignored, so extra bit-rate bytes do no harm here.
            if (b != 0x55 || silent_handshake) return;
            out.push_back(handshake_reply);
            state = State::length_hi;
            return;
        case State::length_hi:
            out.push_back(b);
            state = State::length_lo;
            return;
        case State::length_lo:
            out.push_back(b);
            state = State::program;
            return;
        case State::program:
            ++program_count;
            // The complement differs from the byte whatever its value, so the spoiled echo can
            // never match by chance.
            out.push_back(program_count == bad_echo_at ? static_cast<std::uint8_t>(~b) : b);
            // The echo of the last byte goes out first, then the run signal. The number must agree
            // with kProgramSize, or the signal would come at the wrong byte.
            if (program_count == 1002) {
                out.push_back(0xAA);
                state = State::command;
            }
            return;
        case State::command:
            if (b == 0xC0) {
                // Flipping the lowest bit makes the chosen byte wrong, so with bad_id_at 4 the
                // 0xE6 goes out as 0xE7.
                for (int i = 0; i < 7; ++i)
                    out.push_back(i + 1 == bad_id_at ? static_cast<std::uint8_t>(id[i] ^ 1) : id[i]);
                out.push_back(0x80);
            } else if (b == 0xC1) {
                state = State::erase_arg;
            } else if (b == 0xC3) {
                // Four address bytes, 128 data bytes and the check byte, 133 in all, are counted
                // off together in block_data. C7 has no address and so needs 129.
                left = 4 + 129;
                state = State::block_data;
            } else if (b == 0xC7) {
                left = 129;
                state = State::block_data;
            }
            return;
        case State::erase_arg:
            out.push_back(0x80);
            state = State::command;
            return;
        case State::block_address:
        case State::block_data:
            // The reply comes only after the last byte, so a block sent short leaves the writer
            // without an answer.
            if (--left == 0) {
                for (auto r : block_reply) out.push_back(r);
                state = State::command;
            }
            return;
        }
    }
};

class FakePort : public qzflash::Port {
public:
    // The target is borrowed and must outlive the port. Without one, bytes sent are just recorded.
    explicit FakePort(ScriptedTarget* target = nullptr) : target_(target) {}

    int send_byte(std::uint8_t b) override {
        sent.push_back(b);
        // The target answers within the send, so its bytes are in `pending` before the next
        // receive.
        if (target_) target_->receive(b, pending);
        return 0;
    }
    int recv_byte(std::uint8_t& b) override {
        // Counted even when nothing is there, which lets tests measure a time-out as a number of
        // attempts; `received` counts only bytes delivered.
        ++attempts;
        if (pending.empty()) return qzflash::kNoReceiveData;
        b = pending.front();
        pending.pop_front();
        ++received;
        return 0;
    }

    std::vector<std::uint8_t> sent;
    std::deque<std::uint8_t> pending;
    long attempts = 0;
    long received = 0;

private:
    ScriptedTarget* target_;
};

// A write-control program of the right size for the tests' targets.
inline std::vector<std::uint8_t> test_program() {
    std::vector<std::uint8_t> p(qzflash::kProgramSize);
    // Neighbouring bytes always differ (03, 0A, 11 and so on, modulo 256), so a byte lost or sent
    // twice shows in a comparison.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return p;
}

} // namespace qzflash_test
