// The termios serial port.
#include "host/serial_port.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace host {

namespace {

// B0 marks a rate that is not in the table. In termios it asks for a hang-up and is no line speed,
// so it cannot clash with a real one.
speed_t speed_code(unsigned baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

tcflag_t size_bits(int data_bits) {
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

} // namespace

SerialPort::Status SerialPort::open(const std::string& device, unsigned baud, Parity parity,
                                    int data_bits, StopBits stop_bits) {
    close();
    speed_t speed = speed_code(baud);
    tcflag_t size = size_bits(data_bits);
    if (speed == B0 || size == 0) return Status::cannot_configure;

    // O_NONBLOCK keeps the open from waiting for a carrier, and it stays set: a read or write that
    // finds the line not ready after poll returns instead of blocking. O_NOCTTY keeps the device
    // from becoming the controlling terminal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Status::cannot_open;
    // The flock turns away programs that take the same lock, at once because of LOCK_NB; TIOCEXCL
    // makes later ordinary opens of the device fail.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return Status::cannot_open;
    }

    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return Status::cannot_configure;
    }
    // Raw bytes both ways: no input translation, no output processing, no
    // line editing, no echo, no signals, no software or hardware flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The size, parity and stop bits are cleared first because the new ones are only OR-ed in.
    // Without HUPCL, closing the port does not lower the modem lines.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    // CLOCAL ignores the carrier line, and CREAD turns the receiver on.
    t.c_cflag |= size | CLOCAL | CREAD;
    switch (parity) {
    case Parity::none: break;
    case Parity::odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::even: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark), its absence 0 (space).
    case Parity::mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // As IGNPAR and PARMRK are off, a byte with a parity error is not dropped or marked but
    // arrives as 0.
    if (parity != Parity::none) t.c_iflag |= INPCK;
    // termios has one flag for more than one stop bit, so one_and_half and two give the same
    // setting.
    if (stop_bits != StopBits::one) t.c_cflag |= CSTOPB;
    // With VMIN and VTIME both 0 a read returns at once with what is there; the waiting is done by
    // poll in read_byte.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = 0;
    t.c_cc[VSTOP] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return Status::cannot_configure;
    }
    // DTR and RTS low. A device without modem lines (a pseudo-terminal)
    // refuses the request, which is of no consequence.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIC, &lines);
    ::tcflush(fd, TCIOFLUSH);
    // Stored only after the port is configured: each failure above closes the local descriptor and
    // leaves the object closed.
    fd_ = fd;
    return Status::ok;
}

void SerialPort::close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

SerialPort::Status SerialPort::read_byte(std::uint8_t& byte, int timeout_ms) {
    if (fd_ < 0) return Status::not_open;
    pollfd p{fd_, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Status::io_error;
    if (n == 0) return Status::timed_out;
    // Input is tested before hang-up and error, so bytes that arrived before a hang-up are still
    // delivered.
    if (!(p.revents & POLLIN)) {
        // A hang-up or error without data: wait out the attempt like a
        // silent line, so that callers counting attempts keep their pace.
        if (p.revents & (POLLHUP | POLLERR)) {
            ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
            return Status::io_error;
        }
        return Status::timed_out;
    }
    ssize_t r = ::read(fd_, &byte, 1);
    if (r == 1) return Status::ok;
    // poll may report input that is gone by the time of the read; an empty read counts as silence,
    // not as an error.
    if (r == 0 || (r < 0 && (errno == EAGAIN || errno == EINTR))) return Status::timed_out;
    return Status::io_error;
}

SerialPort::Status SerialPort::write_byte(std::uint8_t byte, int timeout_ms) {
    if (fd_ < 0) return Status::not_open;
    pollfd p{fd_, POLLOUT, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || (p.revents & (POLLERR | POLLNVAL))) return Status::io_error;
    if (n == 0) return Status::nothing_written;
    ssize_t w;
    do {
        w = ::write(fd_, &byte, 1);
    } while (w < 0 && errno == EINTR);
    if (w == 1) return Status::ok;
    // The byte was not accepted, so the caller may offer it again without sending it twice.
    if (w == 0 || (w < 0 && errno == EAGAIN)) return Status::nothing_written;
    return Status::io_error;
}

} // namespace host
