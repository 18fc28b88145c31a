// A simulated target for the flash writer's tests: it opens a pseudo-terminal
// pair, prints the slave's path on its first output line, and answers the
// boot-mode protocol on the master side, with faults on request. Every byte
// it receives is logged as two hexadecimal digits on a line of its own.
//
//   qzflash_sim [--log=FILE] [--timeout=SECONDS] [--silent=STEP]
//               [--bitrate-reply=HH] [--handshake-reply=HH] [--bad-echo=N]
//               [--running-reply=HH] [--bad-id=K] [--block-reply=HH[,HH]]
//
// STEP is one of bitrate, handshake, length, program, running, identify,
// erase, block: the target stays silent from that step on. N counts program
// bytes from 1; K counts ID bytes from 1.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The defaults make a target that answers without faults. Zero in bad_echo and bad_id means no
// fault, because both count from 1.
struct Options {
    std::string log;
    int timeout = 60;
    std::string silent;
    int bitrate_reply = 0x00;
    int handshake_reply = 0xAA;
    long bad_echo = 0;
    int running_reply = 0xAA;
    int bad_id = 0;
    // The whole list is sent after each complete data block, so two entries give two reply bytes.
    std::vector<int> block_reply = {0x80};
};

// The states up to program are passed once, in this order. After that command is the resting
// state, and the erase and block states return to it.
enum class State { bitrate, handshake, length_hi, length_lo, program, command, erase_arg, block_address, block_data };

int g_master = -1;
std::FILE* g_log = nullptr;
Options g_opt;

// A full or interrupted write is tried again after a millisecond; on other errors the byte is
// dropped and the main loop finds out whether the writer has gone.
void send(std::uint8_t b) {
    while (::write(g_master, &b, 1) < 0) {
        if (errno != EAGAIN && errno != EINTR) return;
        ::usleep(1000);
    }
}

// This matches one step only. At bitrate, handshake, length and program the caller also leaves the
// state unchanged, so nothing later is answered; at running, identify, erase and block just that
// reply is withheld.
bool silent_from(const char* step) { return g_opt.silent == step; }

// Conversion stops at the first character that is not a hexadecimal digit, so "80,06" yields 0x80
// and the list loop in parse can call this on the rest.
int hex(const char* s) { return static_cast<int>(std::strtol(s, nullptr, 16)); }

bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Gives the text after the key, or null if the argument does not start with it. An empty
        // value is still a match.
        auto value = [&](const char* key) -> const char* {
            std::size_t n = std::strlen(key);
            return a.compare(0, n, key) == 0 ? argv[i] + n : nullptr;
        };
        if (const char* v = value("--log=")) g_opt.log = v;
        else if (const char* v = value("--timeout=")) g_opt.timeout = std::atoi(v);
        else if (const char* v = value("--silent=")) g_opt.silent = v;
        else if (const char* v = value("--bitrate-reply=")) g_opt.bitrate_reply = hex(v);
        else if (const char* v = value("--handshake-reply=")) g_opt.handshake_reply = hex(v);
        else if (const char* v = value("--bad-echo=")) g_opt.bad_echo = std::atol(v);
        else if (const char* v = value("--running-reply=")) g_opt.running_reply = hex(v);
        else if (const char* v = value("--bad-id=")) g_opt.bad_id = std::atoi(v);
        else if (const char* v = value("--block-reply=")) {
            // The option replaces the default 0x80 instead of adding to it; an empty value leaves
            // no reply to blocks at all.
            g_opt.block_reply.clear();
            for (const char* p = v; *p;) {
                g_opt.block_reply.push_back(hex(p));
                const char* comma = std::strchr(p, ',');
                if (!comma) break;
                p = comma + 1;
            }
        } else {
            std::fprintf(stderr, "qzflash_sim: unknown argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!parse(argc, argv)) return 2;
    g_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (g_master < 0 || ::grantpt(g_master) != 0 || ::unlockpt(g_master) != 0) {
        std::perror("qzflash_sim: pseudo-terminal");
        return 1;
    }
    const char* slave = ::ptsname(g_master);
    // The slave starts raw, so nothing is echoed or translated before the
    // writer sets its own modes.
    int s = ::open(slave, O_RDWR | O_NOCTTY);
    if (s >= 0) {
        termios t{};
        ::tcgetattr(s, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(s, TCSANOW, &t);
        ::close(s);
    }
    // The log is opened before the path is printed, so a test that has read the path can count on
    // the file having been created or emptied.
    if (!g_opt.log.empty()) g_log = std::fopen(g_opt.log.c_str(), "w");
    // The parent blocks until it has this line. Standard output to a pipe is buffered, so the
    // flush after it is needed.
    std::printf("%s\n", slave);
    std::fflush(stdout);

    static const std::uint8_t id[7] = {0xB0, 0xC2, 0xB0, 0xE6, 0x20, 0xCD, 0xF9};
    State state = State::bitrate;
    long program_count = 0;
    // Tells a writer that has not come yet from one that has left: before the first byte a hang-up
    // is waited out, afterwards it ends the loop.
    bool seen = false;
    int address_left = 0, data_left = 0;
    // The limit covers the whole run and is not extended by traffic.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(g_opt.timeout);

    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{g_master, POLLIN, 0};
        // The short wait lets the deadline be checked even when no byte arrives.
        int n = ::poll(&p, 1, 50);
        if (n <= 0) continue;
        if (!(p.revents & POLLIN)) {
            // No writer on the slave side: not yet, or no longer.
            if (seen) break;
            ::usleep(20000);
            continue;
        }
        std::uint8_t b;
        if (::read(g_master, &b, 1) != 1) {
            if (seen) break;
            ::usleep(20000);
            continue;
        }
        seen = true;
        // Logged before the state is looked at, so unanswered bytes appear too. The flush keeps
        // the log complete when a test ends the process with SIGTERM.
        if (g_log) {
            std::fprintf(g_log, "%02X\n", b);
            std::fflush(g_log);
        }
        switch (state) {
        case State::bitrate:
            if (silent_from("bitrate")) break;
            send(static_cast<std::uint8_t>(g_opt.bitrate_reply));
            state = State::handshake;
            break;
        case State::handshake:
            // Bytes other than 0x55 are passed over, so any left from the bit-rate step do no
            // harm.
            if (b != 0x55 || silent_from("handshake")) break;
            send(static_cast<std::uint8_t>(g_opt.handshake_reply));
            state = State::length_hi;
            break;
        case State::length_hi:
        case State::length_lo:
            if (silent_from("length")) break;
            // The length is echoed but not kept; the program step always takes 1002 bytes.
            send(b);
            state = state == State::length_hi ? State::length_lo : State::program;
            break;
        case State::program:
            ++program_count;
            if (silent_from("program")) break;
            // The faulty echo has every bit inverted, so 0x12 comes back as 0xED.
            send(program_count == g_opt.bad_echo ? static_cast<std::uint8_t>(b ^ 0xFF) : b);
            // The last program byte gets its echo first, then the running reply follows without
            // further input.
            if (program_count == 1002) {
                state = State::command;
                if (!silent_from("running")) send(static_cast<std::uint8_t>(g_opt.running_reply));
            }
            break;
        // C3 is followed by four address bytes and 129 data bytes, C7 by the data alone. Unknown
        // commands are ignored.
        case State::command:
            if (b == 0xC0) {
                if (silent_from("identify")) break;
                // bad_id 3, for example, alters id[2] from 0xB0 to 0xB1; the closing 0x80 is sent
                // either way.
                for (int i = 0; i < 7; ++i)
                    send(i + 1 == g_opt.bad_id ? static_cast<std::uint8_t>(id[i] ^ 0x01) : id[i]);
                send(0x80);
            } else if (b == 0xC1) {
                state = State::erase_arg;
            } else if (b == 0xC3) {
                address_left = 4;
                state = State::block_address;
            } else if (b == 0xC7) {
                data_left = 129;
                state = State::block_data;
            }
            break;
        case State::erase_arg:
            if (!silent_from("erase")) send(0x80);
            state = State::command;
            break;
        case State::block_address:
            if (--address_left == 0) {
                data_left = 129;
                state = State::block_data;
            }
            break;
        case State::block_data:
            // The block's content is counted, not checked, and nothing is sent before its 129th
            // byte.
            if (--data_left == 0) {
                if (!silent_from("block"))
                    for (int r : g_opt.block_reply) send(static_cast<std::uint8_t>(r));
                state = State::command;
            }
            break;
        }
    }
    if (g_log) std::fclose(g_log);
    ::close(g_master);
    // Reaching the deadline also returns 0, so the exit code does not show whether the exchange
    // was completed.
    return 0;
}
