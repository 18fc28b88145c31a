// The flash writer's serial port: the port names, the open with its checks,
// and single-byte sends and receives with the writer's time-outs.
#include "flashwriter/flash.h"

#include <cmath>

#include "host/host.h"

namespace qzflash {

namespace {

// The process holds at most one open port.
bool g_port_open = false;

// One attempt is short, and longer waits are built by repeating it: 30000 attempts of 10 ms make
// 300 s.
constexpr int kReadAttemptMs = 10;
constexpr int kWriteTimeoutMs = 1000;

} // namespace

// A path is taken as it stands. COM1 to COM9 map to the QZFLASH_COMn variable if set, else to a
// device numbered one lower, so COM2 becomes /dev/ttyS1. Anything else, "COM10" included, gives an
// empty string, which open() reports as kCannotOpenPort.
std::string port_device(const std::string& port) {
    if (!port.empty() && port[0] == '/') return port;
    if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '9') {
        std::string var = "QZFLASH_" + port;
        if (host::env_set(var.c_str())) return host::env(var.c_str());
        return "/dev/ttyS" + std::to_string(port[3] - '1');
    }
    return {};
}

int SerialLink::open(const std::string& port, unsigned baud, char parity, int data_bits,
                     double stop_bits) {
    using P = host::SerialPort::Parity;
    P p;
    switch (parity) {
    case 'N': case 'n': p = P::none; break;
    case 'O': case 'o': p = P::odd; break;
    case 'E': case 'e': p = P::even; break;
    case 'M': case 'm': p = P::mark; break;
    case 'S': case 's': p = P::space; break;
    default: return kBadPortParameter;
    }
    // Written as a negated range so that NaN is refused too.
    if (!(stop_bits >= 1.0 && stop_bits <= 2.0)) return kBadPortParameter;
    using S = host::SerialPort::StopBits;
    // Rounds to the nearest half: 1.0 gives 0, 1.5 gives 1 and 2.0 gives 2.
    int stop_code = static_cast<int>(std::lround((stop_bits - 1.0) / 0.5));
    S s = stop_code == 0 ? S::one : stop_code == 1 ? S::one_and_half : S::two;
    // Tested after the parameters, so a bad parameter is reported even while a port is open.
    if (g_port_open) return kPortAlreadyOpen;

    std::string device = port_device(port);
    if (device.empty()) return kCannotOpenPort;
    switch (port_.open(device, baud, p, data_bits, s)) {
    case host::SerialPort::Status::ok: break;
    case host::SerialPort::Status::cannot_configure: return kCannotSetPort;
    default: return kCannotOpenPort;
    }
    // Set only once the open has succeeded; a link that failed to open owns nothing.
    owner_ = true;
    g_port_open = true;
    return 0;
}

// The owner test makes a second close harmless and keeps a link that never opened from clearing
// the flag for the link that did.
void SerialLink::close() {
    if (!owner_) return;
    port_.close();
    owner_ = false;
    g_port_open = false;
}

int SerialLink::send_byte(std::uint8_t byte) {
    switch (port_.write_byte(byte, kWriteTimeoutMs)) {
    case host::SerialPort::Status::ok: return 0;
    case host::SerialPort::Status::nothing_written: return kNothingSent;
    default: return kSendError;
    }
}

int SerialLink::recv_byte(std::uint8_t& byte) {
    switch (port_.read_byte(byte, kReadAttemptMs)) {
    case host::SerialPort::Status::ok: return 0;
    // Silence has its own number, which lets a caller try again without mistaking a broken port
    // for a slow target.
    case host::SerialPort::Status::timed_out: return kNoReceiveData;
    default: return kReceiveError;
    }
}

// `out` is replaced only on success; after an error it still holds what it held before.
int open_serial(const std::string& port, std::unique_ptr<Port>& out) {
    auto link = std::make_unique<SerialLink>();
    if (int e = link->open(port, 9600, 'n', 8, 1.0)) return e;
    out = std::move(link);
    return 0;
}

} // namespace qzflash
