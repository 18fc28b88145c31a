// A serial port for byte-at-a-time protocols: raw mode, no flow control of
// any kind, modem lines lowered, opened for this process alone (TIOCEXCL and
// an exclusive flock), reads bounded by a time-out in milliseconds.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class SerialPort {
public:
    enum class Parity { none, odd, even, mark, space };
    enum class StopBits { one, one_and_half, two };
    enum class Status {
        ok,
        timed_out,       // no byte within the time-out
        not_open,
        cannot_open,     // no such device, no access, or held by someone else
        cannot_configure,
        io_error,
        nothing_written,
    };

    SerialPort() = default;
    ~SerialPort() { close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    Status open(const std::string& device, unsigned baud, Parity parity, int data_bits,
                StopBits stop_bits);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // One attempt to read one byte, waiting at most `timeout_ms`.
    Status read_byte(std::uint8_t& byte, int timeout_ms);
    // Writes one byte, waiting at most `timeout_ms` for room.
    Status write_byte(std::uint8_t byte, int timeout_ms);

private:
    int fd_ = -1;
};

} // namespace host
