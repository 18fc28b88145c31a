// qzconv: the object converter. Reads one absolute load module and writes its
// loadable data as an S-record file. The records below hold the whole state
// of one run; the program stops at its first fault with one numbered message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace qzconv {

constexpr const char* kBanner = "QZCONV Q5 Object Converter Ver. 1.0";

// Message codes; the error state holds the code of the first one reported.
enum Message : int {
    kBadParameter = 301,
    kNotFound = 302,
    kCannotOpen = 303,
    kCannotRead = 304,
    kCannotWrite = 305,
    kCannotClose = 306,
    kBadFormat = 307,
    kBadName = 308,
    kMemoryOverflow = 309,
};
// The error state of a run ended by an interrupt (Ctrl-C); it has no message.
constexpr int kInterrupted = -1;

// Console and log reporting. The first message sets the error state; the
// log copy is made when a log is open.
// The text of a numbered message, its argument in parentheses where the
// message takes one.
std::string message_text(int code, std::string_view arg = {});

struct Reporter {
    int error = 0;                 // 0, or the code of the first message
    host::OutputFile* log = nullptr;
    std::string log_name;
    bool log_failed = false;

    void report(int code, std::string_view arg = {});
    void line(std::string_view text);   // printed and copied to the log
};

// ------------------------------------------------------------ command line
struct Arguments {
    std::string input_arg;    // as typed
    std::string output_arg;   // as typed, "" when the output is derived
    std::string log_name;     // "" without the LOG option
};

// Splits the argument list (program name excluded). Returns false on 301.
bool parse_arguments(const std::vector<std::string>& args, Arguments& out);

// Splits one argument into a name and a log name at the option introducer
// that starts a LOG option. Returns false when the option is malformed.
bool split_log_option(std::string_view arg, std::string& name, std::string& log_name);

// True when the name passes the file-name rules.
bool legal_name(std::string_view name);

// The name with ".ABS" / ".MOT" appended when its last part has no extension.
std::string with_default_extension(std::string_view name, std::string_view ext);

// The output name derived from the completed input name.
std::string derived_output_name(std::string_view input);

// ------------------------------------------------------------ S-record writer
// The data-record state that the load-module reader fills and the line
// assembler consumes, byte by byte.
struct DataRecord {
    bool address_pending = false;   // an address came with the record and no line used it yet
    std::uint32_t address = 0;      // current address, advanced per byte
    std::uint32_t repeat_count = 1;
    std::uint32_t repetition = 1;   // 1 .. repeat_count
    const std::uint8_t* bytes = nullptr;   // the record's data bytes, in the reader's buffer
    std::size_t size = 0;           // how many
    std::size_t pos = 0;            // read position in bytes
    bool last_piece = true;         // the record closes its data item
    bool extended = false;
    std::uint32_t page = 0;         // page number of the current section
    unsigned page_shift = 0;
};

class SrecWriter {
public:
    SrecWriter(host::OutputFile& out, Reporter& rep) : out_(out), rep_(rep), buf_(kBufferSize + kMaxLine) {}

    void write_header(std::string_view output_name);
    // Called with d.pos advancing through a repetition: each call takes the
    // repetition's bytes up to its end (at least one), line after line, and
    // one call more follows the last byte.
    void put_data_byte(DataRecord& d);
    // Writes a line that is still open (a data item left without its last piece).
    void flush_open_line();
    // Writes the end record and hands every line still held to the output.
    void write_end(std::uint32_t entry);
    // The output could not be written; nothing more is. The fault is
    // reported by the run, once the input has been read whole.
    bool failed() const { return failed_; }

private:
    void start_line(char type, int width, std::uint32_t address);
    void put_whole_line(char type, int width, std::uint32_t address, const std::uint8_t* src);
    void put_byte(std::uint8_t b);
    void finish_line();
    void hand_over(std::size_t n);
    void make_room();
    void flush();

    // Finished lines gather in buf_ and go to the output kBufferSize
    // characters at a time (a whole number of the file system's blocks,
    // which the output writes as they are, without copying them into a
    // buffer of its own); the characters after those wait for the next
    // write. The open line is made in place after the finished ones: "S",
    // type, count placeholder, address and data digits; the check byte and
    // CR LF are added when it is finished. The longest line (S3, 16 data
    // bytes) takes 48 characters; a line starts only with room for kMaxLine.
    static constexpr std::size_t kBufferSize = 1 << 16;
    static constexpr std::size_t kMaxLine = 64;

    host::OutputFile& out_;
    Reporter& rep_;
    std::vector<char> buf_;
    std::size_t used_ = 0;    // characters of finished lines in buf_
    char* line_ = nullptr;    // the open line, at buf_[used_]
    std::size_t len_ = 0;     // characters in line_
    unsigned sum_ = 0;        // sum of the address and data bytes so far; its low byte counts
    int width_ = 2;           // address bytes of the open line
    int count_ = 0;           // data bytes in the open line; 0: no line open
    bool failed_ = false;
};

// Address width of a value: 4, 3 or 2 bytes.
int address_width(std::uint32_t value);

// ------------------------------------------------------------ load module
struct Unit {
    std::uint16_t sections = 0;
    std::vector<std::uint32_t> pages;   // extended mode only
};

struct Module {
    std::uint16_t unit_count = 0;
    bool extended = false;
    int address_width = 0;     // bytes
    int page_width = 0;        // bytes
    unsigned page_shift = 0;
    std::uint32_t entry = 0;
    std::vector<Unit> units;
};

// Record-by-record reading of the load module, a buffer at a time. A fault
// of the input itself (it cannot be read whole, or closed) takes precedence
// over every later one: before a format fault, or a fault of the output, is
// reported, the rest of the input is read (input_whole).
class ModuleReader {
public:
    ModuleReader(host::InputStream& in, const std::string& name, Reporter& rep)
        : in_(in), name_(name), rep_(rep), buf_(kBufferSize) {}

    bool read_header(Module& m);
    bool convert_data(const Module& m, SrecWriter& w);
    // Reads the input to its end and closes it: false after reporting 304
    // or 306 when it cannot be read whole or closed.
    bool input_whole();

private:
    struct Current {
        std::uint8_t kind = 0;
        bool last = false;
        const std::uint8_t* body = nullptr;   // in buf_, until the next record is read
        std::size_t size = 0;
    };
    bool next_record();
    bool refill();                                         // more input after the unread rest
    bool expect(std::uint8_t kind);                        // the next record must be `kind`
    bool search(std::uint8_t kind, int stop_kind);         // skip to `kind`; `stop_kind` is 307
    bool field(std::size_t offset, int width, std::uint32_t& value);
    bool fail();
    bool read_fault();

    // A record is at most 255 bytes: the buffer always holds a whole one
    // when the input has it.
    static constexpr std::size_t kBufferSize = 1 << 16;

    host::InputStream& in_;
    const std::string& name_;
    Reporter& rep_;
    std::vector<std::uint8_t> buf_;
    std::size_t have_ = 0;        // bytes of input in buf_
    std::size_t pos_ = 0;         // the next record's place in buf_
    bool input_end_ = false;      // the input has no more bytes than those in buf_
    bool input_failed_ = false;   // 304 or 306 reported
    Current rec_;
};

// The whole run; returns the exit status.
int run(const std::vector<std::string>& args);

} // namespace qzconv
