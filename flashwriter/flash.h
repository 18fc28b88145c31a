// qzflash: the flash writer. Loads an S-record or ".qzf" record file into a
// memory image and writes it into the target's flash memory through the
// chip's serial boot mode. Every operation returns 0 or an error number;
// the dialog shows the number with its text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/serial_port.h"

namespace qzflash {

// ------------------------------------------------------------ memory image
constexpr std::uint32_t kImageSize = 0x80000;    // target addresses 0 .. 0x7FFFF
constexpr std::uint32_t kFlashEnd = 0x20000;     // bytes from here on are never sent
constexpr std::uint32_t kBlockSize = 0x80;
using Image = std::vector<std::uint8_t>;

// Error numbers of the loader.
enum LoadError : int {
    kNoEndRecord = 100,
    kBadRecord = 101,
    kBadRecordType = 102,
    kCannotOpenFile = 103,
    kBeyondImage = 104,
    kBadExtension = 105,
};

// Fills `image` (resized to kImageSize) with 0xFF and loads the file into it.
int load_file(const std::string& name, Image& image);

// 104 when a byte at or above kFlashEnd is not blank, else 0.
int check_flash_range(const Image& image);

// ------------------------------------------------------------ serial port
// One byte at a time, both ways. recv_byte makes one attempt of about 10 ms.
class Port {
public:
    virtual ~Port() = default;
    virtual int send_byte(std::uint8_t byte) = 0;     // 0, 212 or 213
    virtual int recv_byte(std::uint8_t& byte) = 0;    // 0, 210 or 211
};

enum PortError : int {
    kBadPortParameter = 200,
    kCannotOpenPort = 201,
    kCannotSetPort = 202,
    kPortAlreadyOpen = 203,
    kReceiveError = 210,
    kNoReceiveData = 211,
    kSendError = 212,
    kNothingSent = 213,
    kCannotDrain = 214,
};

// The process's one serial port on the termios layer.
class SerialLink : public Port {
public:
    SerialLink() = default;
    ~SerialLink() override { close(); }
    // `port` is "COM1".."COM9" (mapped through QZFLASH_COMn, else
    // /dev/ttyS<n-1>) or a device path starting with "/". Parity is one of
    // N, O, E, M, S in either case; stop bits 1, 1.5 or 2.
    int open(const std::string& port, unsigned baud, char parity, int data_bits, double stop_bits);
    void close();
    bool is_open() const { return owner_; }
    int send_byte(std::uint8_t byte) override;
    int recv_byte(std::uint8_t& byte) override;

private:
    host::SerialPort port_;
    bool owner_ = false;
};

// The device a port name stands for, or "" when the name is none.
std::string port_device(const std::string& port);

// ------------------------------------------------------------ boot mode
// Waits are counted in read attempts, never in clock time.
constexpr int kWaitAttempts = 1000;
constexpr int kProgramRunAttempts = 30000;
constexpr std::size_t kProgramSize = 1002;

class BootProtocol {
public:
    explicit BootProtocol(Port& port) : port_(port) {}

    int drain();
    int start_up();                                         // drain, bit rate, 0x55, length
    int send_program(const std::vector<std::uint8_t>& program);
    int wait_program_running();
    int identify();
    int erase();
    int write_block_at(const Image& image, std::uint32_t address);
    int write_next_block(const Image& image, std::uint32_t address);

private:
    int wait_byte(std::uint8_t& byte, int attempts);
    int send_block_data(const Image& image, std::uint32_t address);
    int block_reply();

    Port& port_;
};

bool block_is_blank(const Image& image, std::uint32_t address);

// Writes every non-blank block below kFlashEnd in address order. The first
// block written goes with its address; a block that follows the one written
// before goes without. `before_block` is told each address first.
int write_blocks(BootProtocol& boot, const Image& image,
                 const std::function<void(std::uint32_t)>& before_block);

// ------------------------------------------------------------ write-control program
// The program bytes from QZFLASH_PROGRAM, else share/qzflash/program.bin
// beside the installation; 0, or kBadProgram with `problem` telling the
// user which file was looked for and what is wrong with it.
constexpr int kBadProgram = 70;
int load_write_control_program(std::vector<std::uint8_t>& program, std::string& problem);
// The stored form is the plain bytes.
std::uint8_t unscramble_byte(std::uint8_t stored, std::size_t index);

// ------------------------------------------------------------ dialog and sequence
// "Err:%04d " and the error's text.
std::string error_message(int number);
// The numbers that have a text of their own, ascending; every other number
// shows the general text.
std::vector<int> error_numbers();

// Status texts of the write sequence.
extern const char* const kStatusBoot;
extern const char* const kStatusTransfer;
extern const char* const kStatusErase;
extern const char* const kStatusDone;
extern const char* const kStatusFailed;
extern const char* const kMessagePowerOn;
extern const char* const kMessagePowerOff;
std::string writing_status(std::uint32_t address);   // "書き込み中 h'%08X"

// What the write sequence needs of the dialog.
class DialogView {
public:
    virtual ~DialogView() = default;
    virtual std::string file_text() = 0;
    virtual void set_file_text(const std::string& text) = 0;
    virtual std::string port_text() = 0;
    // Sets the status line and repaints the dialog at once.
    virtual void show_status(const std::string& text) = 0;
    // A modal message box with an OK button.
    virtual void message_box(const std::string& text) = 0;
    // Called at every byte the sequence sends or waits for (a wait for the
    // target is made of attempts of about 10 ms): the dialog handles what is
    // pending (repaints, EXIT). False once the user has asked to end the
    // program; the sequence then stops, closes the port and shows nothing.
    virtual bool keep_alive() { return true; }
};

// The write sequence's end when the user ended the program during it.
constexpr int kStoppedByUser = -1;

// Opens the named port for the sequence; 0 or an error number.
using PortOpener = std::function<int(const std::string& port, std::unique_ptr<Port>& out)>;

// The real opener: SerialLink at 9600 bit/s, no parity, 8 data bits, 1 stop bit.
int open_serial(const std::string& port, std::unique_ptr<Port>& out);

// The whole write, from reading the file field to closing the port. Shows
// every failure through the dialog and returns its number (0 on success).
int write_sequence(DialogView& view, const PortOpener& open_port);

// The command line: the first argument is the file, the second the port;
// with both the write starts once by itself.
struct StartOptions {
    std::string file;
    std::string port;
    bool auto_start = false;
};
StartOptions parse_command_line(int argc, char** argv);

} // namespace qzflash
