// The termios serial port on a pseudo-terminal: raw 9600 8N1 without flow
// control, exclusive use, single-byte transfers and the open's errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "flashwriter/flash.h"
#include "host/serial_port.h"

using namespace qzflash;

namespace {

// A pseudo-terminal pair; the test keeps the master side.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

} // namespace

TEST(SerialPort, OpensRawWithoutFlowControl) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    SerialLink link;
    ASSERT_EQ(link.open(pty.slave, 9600, 'n', 8, 1.0), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B9600));

    // A second open in the process is refused while the first holds the port.
    SerialLink second;
    EXPECT_EQ(second.open(pty.slave, 9600, 'n', 8, 1.0), kPortAlreadyOpen);
    link.close();
    EXPECT_EQ(second.open(pty.slave, 9600, 'n', 8, 1.0), 0);
}

TEST(SerialPort, OthersCannotShareTheDevice) {
    Pty pty;
    host::SerialPort a, b;
    ASSERT_EQ(a.open(pty.slave, 9600, host::SerialPort::Parity::none, 8, host::SerialPort::StopBits::one),
              host::SerialPort::Status::ok);
    EXPECT_EQ(b.open(pty.slave, 9600, host::SerialPort::Parity::none, 8, host::SerialPort::StopBits::one),
              host::SerialPort::Status::cannot_open);
}

TEST(SerialPort, OpenErrors) {
    Pty pty;
    SerialLink link;
    EXPECT_EQ(link.open(pty.slave, 9600, 'x', 8, 1.0), kBadPortParameter);
    EXPECT_EQ(link.open(pty.slave, 9600, 'n', 8, 3.0), kBadPortParameter);
    EXPECT_EQ(link.open(pty.slave, 9600, 'n', 8, 0.5), kBadPortParameter);
    ::setenv("QZFLASH_COM9", "/nonexistent/ttyQZ9", 1);
    EXPECT_EQ(link.open("COM9", 9600, 'n', 8, 1.0), kCannotOpenPort);
    EXPECT_EQ(link.open("/nonexistent/ttyQZ", 9600, 'n', 8, 1.0), kCannotOpenPort);
    EXPECT_EQ(link.open("PRN", 9600, 'n', 8, 1.0), kCannotOpenPort);
    EXPECT_EQ(link.open("/dev/null", 9600, 'n', 8, 1.0), kCannotOpenPort);   // not a terminal

    // A mapped name reaches its device; every parity letter in either case
    // and the three stop-bit settings are accepted. (A pseudo-terminal keeps
    // no parity bits, so only the acceptance shows here.)
    for (char parity : {'e', 'E', 'o', 'O', 'm', 'M', 's', 'S', 'N'}) {
        for (double stop : {1.0, 1.5, 2.0}) {
            Pty fresh;   // a pseudo-terminal takes a parity setting only once
            ::setenv("QZFLASH_COM9", fresh.slave.c_str(), 1);
            EXPECT_EQ(link.open("COM9", 9600, parity, 8, stop), 0) << parity << stop;
            link.close();
        }
    }
    ::unsetenv("QZFLASH_COM9");
}

TEST(SerialPort, PortNames) {
    ::unsetenv("QZFLASH_COM1");
    EXPECT_EQ(port_device("COM1"), "/dev/ttyS0");
    EXPECT_EQ(port_device("COM9"), "/dev/ttyS8");
    EXPECT_EQ(port_device("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(port_device("COM0"), "");
    EXPECT_EQ(port_device("ttyS0"), "");
    ::setenv("QZFLASH_COM1", "/dev/pts/77", 1);
    EXPECT_EQ(port_device("COM1"), "/dev/pts/77");
    ::unsetenv("QZFLASH_COM1");
}

TEST(SerialPort, BytesBothWays) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.open(pty.slave, 9600, 'n', 8, 1.0), 0);
    std::uint8_t b = 0;
    EXPECT_EQ(link.recv_byte(b), kNoReceiveData);
    for (std::uint8_t v : {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0xFF}) {
        ASSERT_EQ(link.send_byte(v), 0);
        std::uint8_t got = 0;
        ASSERT_EQ(::read(pty.master, &got, 1), 1);
        EXPECT_EQ(got, v);
        ASSERT_EQ(::write(pty.master, &v, 1), 1);
        ASSERT_EQ(link.recv_byte(b), 0);
        EXPECT_EQ(b, v);
    }
}
