// The platform layer: everything the toolchain needs of the host system that
// the programs themselves do not define. Subsystem code calls these routines,
// never the operating system directly, for file-name matching, paths,
// exclusive creation, process start, signals, time, and multi-byte tests.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// ---------------------------------------------------------------- file names
// Looks a name up the way the toolchain's users expect: the exact spelling
// first, then the one name in the same directory that matches without regard
// to case. Two or more such names and no exact one count as not found.
// Returns the spelling found on disk, or "" when there is none.
std::string find_file(std::string_view name);
bool file_exists(std::string_view name);
bool is_directory(std::string_view name);
// Opens an existing file for reading under the case rule; nullptr if absent.
std::FILE* open_read(std::string_view name, bool binary = true);
// The same, reading through `buffer` of `size` bytes in pieces of that
// size, for a reader that takes a large file from start to end: the C
// library's own buffer is a few kilobytes, one system call each. The
// buffer must outlive the stream.
std::FILE* open_read_buffered(std::string_view name, char* buffer, std::size_t size);
// True when an existing file could be opened for writing. Never truncates,
// creates or deletes anything.
bool writable(std::string_view name);
bool remove_file(std::string_view name);
bool rename_file(std::string_view from, std::string_view to);
std::string current_directory();
// Reads a whole file; false when it cannot be opened or read.
bool read_file(std::string_view name, std::vector<std::uint8_t>& out);

// ---------------------------------------------------------------- paths
// "/" and "\" both separate directories on input; "/" is written.
std::string normalise(std::string_view path);
bool is_absolute(std::string_view path);
std::string dir_part(std::string_view path);   // "a/b/c.x" -> "a/b/", "c.x" -> ""
std::string base_part(std::string_view path);  // "a/b/c.x" -> "c.x"
std::string join(std::string_view dir, std::string_view name);
// Position of the extension's '.' in the base part, or npos.
std::size_t extension_pos(std::string_view path);

// ---------------------------------------------------------------- creation
// Creates a new file exclusively (mode 0600, never following a link, never
// replacing an existing name). Returns nullptr when the name is taken or the
// file cannot be made.
std::FILE* create_exclusive(std::string_view name, bool binary = true);
// The same, open for reading and writing: a file a program writes and then
// reads back or rewrites keeps this one descriptor instead of being opened
// again by name.
std::FILE* create_exclusive_rw(std::string_view name);
// Opens a file to add to its end, for a log or listing that several
// programs of one run write in turn: made as create_exclusive() does when
// absent, never truncated or reached through a symbolic link; only a
// regular file, a character device or a pipe. nullptr otherwise.
std::FILE* open_append(std::string_view name, bool binary = true);
// True when `name` (not followed if it is a link) is still the very file
// open on `fp`: same device and inode. False once the name has been
// removed, or replaced by another file or a symbolic link.
bool same_file(std::FILE* fp, std::string_view name);

// An input file read from its start to its end a piece at a time, for a
// reader that needs no more of it at once than a buffer of its own. A
// regular file must give exactly the size it had when it was opened: one
// that ends before that size or goes on past it is a read failure, never a
// shorter or mixed input.
class InputStream {
public:
    enum Status { kOk, kCannotOpen, kCannotRead, kCannotClose };
    InputStream() = default;
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    Status open(const std::string& path);
    // Reads up to `n` bytes, fewer only at the end of the file: the count,
    // or -1 when the file cannot be read or breaks the size rule.
    long long read(std::uint8_t* to, std::size_t n);
    Status close();
    bool is_open() const { return fd_ >= 0; }
    // The size the file had when it was opened, when it is a regular file
    // that states one (0 otherwise).
    std::size_t stated_size() const { return sized_ ? static_cast<std::size_t>(size_) : 0; }

private:
    int fd_ = -1;
    bool sized_ = false;
    unsigned long long size_ = 0;
    unsigned long long done_ = 0;   // bytes read so far
};

// A whole input file's bytes, valid while the object lives. A regular file
// that changes size while it is read gives kCannotRead; one too big for the
// memory there is, kNoMemory.
class InputBytes {
public:
    enum Status { kLoaded, kCannotOpen, kCannotRead, kCannotClose, kNoMemory };
    InputBytes() = default;
    ~InputBytes();
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    Status load(const std::string& path);
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release();
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> sized_;   // a file of known size
    std::vector<std::uint8_t> copy_;          // read to its end
};

// A final output written under a temporary name in its own directory and
// renamed over the final name only by commit(). Until then an older file of
// the final name is untouched; abort(), or destruction without commit,
// removes the temporary. finish() completes the temporary (flush, close,
// every write error seen) without renaming it, so that a program can
// complete all outputs of a run before it commits any of them. The
// temporary's name is known to the fault handler, which removes it. An
// existing character device or pipe at the final name is written in place
// instead, never replaced; any other existing name that is not a regular
// file (a directory, a block device, a socket) fails open().
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // With `update` the temporary is open for reading as well, for an
    // output that its writer reads back or rewrites in place.
    bool open(std::string_view final_name, bool binary = true, bool update = false);
    std::FILE* stream() const { return fp_; }
    bool is_open() const { return fp_ != nullptr; }
    const std::string& final_name() const { return final_; }
    const std::string& temp_name() const { return temp_; }
    bool write(const void* data, std::size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool finish();   // flush and close; false on any failure (temp removed)
    bool finished() const { return finished_; }
    bool commit();   // finish if needed, then rename; false on any failure (temp removed)
    void abort();    // close and remove the temporary

private:
    // Blocks of this size and more are written to the file at once.
    static constexpr std::size_t kDirectWrite = 1 << 15;
    static constexpr unsigned long long kWriteBackStep = 4ull << 20;
    void start_write_back();
    void drop_temp();
    std::FILE* fp_ = nullptr;
    bool finished_ = false;
    bool direct_ = false;   // an existing device or pipe, written in place
    bool replacing_ = false;   // a file stands at the final name
    unsigned long long written_ = 0;        // bytes given to write()
    unsigned long long written_back_ = 0;   // the temporary's bytes handed to the disk
    std::string final_;
    std::string temp_;
    bool failed_ = false;
};

// Removes the temporaries that an OutputFile of `final_name` in process
// `pid` left behind: for a parent whose child was killed before it could
// remove them itself.
void remove_output_temps(std::string_view final_name, int pid);

// ---------------------------------------------------------------- text input
// Reads text lines: LF or CR LF ends a line (one CR before LF is dropped) and
// a Ctrl-Z at the end of the file is ignored. The line is returned without
// its end.
class LineReader {
public:
    explicit LineReader(std::FILE* fp) : fp_(fp) {}
    bool next(std::string& line);
    bool error() const { return fp_ && std::ferror(fp_); }

private:
    std::FILE* fp_;
};
// Drops one trailing CR (after the LF has been removed) and a lone Ctrl-Z
// at the very end: for readers that already split lines themselves.
void trim_line_end(std::string& line, bool at_eof);

// ---------------------------------------------------------------- memory
// Large blocks come from the heap, which keeps what is freed until the
// program ends, for a program that grows large tables (by doubling) over a
// large input: each such block would otherwise be mapped afresh, its pages
// zeroed and faulted in one by one, and unmapped again when it grows or
// the program ends. Call it first thing in main.
void keep_heap_memory();

// ---------------------------------------------------------------- processes
struct SpawnResult {
    enum Kind { exited, interrupted, signalled, not_found, not_executable, no_memory, failed };
    Kind kind = failed;
    int code = 0;    // exit code (exited) or signal number (interrupted, signalled)
    int pid = 0;     // the child's process id, once it was started
};
// Starts argv[0], searched along PATH unless it contains "/", with default
// signal dispositions, and waits for it. With pass_interrupts, an
// interrupt-class signal that this process records while it waits (its
// handlers installed) is sent on to the child once, so that the child can
// stop at its next clean point; interrupt_signal() still tells the caller.
SpawnResult spawn_wait(const std::vector<std::string>& argv, bool pass_interrupts = false);
int process_id();
std::string env(const char* name);     // "" when unset
bool env_set(const char* name);

// ---------------------------------------------------------------- signals
// Interrupt class: SIGINT, SIGTERM, SIGHUP, SIGQUIT. Their handlers only
// record the signal; the program polls interrupt_signal() between steps.
inline constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
bool is_interrupt_signal(int sig);
// Fault class: SIGILL, SIGSEGV, SIGABRT, SIGBUS, SIGFPE. The handler removes
// the registered scratch files and ends the process with fault_exit_code.
// Both installers also ignore SIGXFSZ: a write past the file-size limit
// then fails with EFBIG like any other write error, and the program ends
// with its own message and removes its temporaries instead of dying.
void install_interrupt_handlers();
void install_fault_handlers(int fault_exit_code = 15);
int interrupt_signal();              // 0 while none has arrived
void clear_interrupt();
// Scratch files removed by the fault path (and by remove_scratch_files()).
// Names are copied into fixed storage so the handler needs no allocation.
bool register_scratch(std::string_view name);
void unregister_scratch(std::string_view name);
void remove_scratch_files();

// ---------------------------------------------------------------- test points
// A named point of a run where a test can make the program pause or take a
// signal, to make a narrow window certain (QZ_TEST_POINT; test_point.cpp
// describes the actions). Does nothing unless the variable names this point.
void test_point(const char* point);
// True in a build with the tests when QZ_TEST_KEEP_FAILED_PRODUCT is set:
// a compiler pass that stops with errors or a fatal error still puts its
// complete product in place, so that a pass's own tests can read what it
// wrote before it stopped. Never in a build without the tests.
bool test_keeps_failed_products();

// ---------------------------------------------------------------- time
// The current time, or the time in SOURCE_DATE_EPOCH when that is set, so that
// every stamp the programs write can be fixed.
std::time_t now();
std::tm local_parts(std::time_t t);
// The moment every stamp a program writes shows (listings, object and load
// modules), broken down: with SOURCE_DATE_EPOCH set, that moment in UTC, so
// that builds in different time zones give the same files; otherwise the
// current local time.
std::tm stamp_parts();
// The 24-character C-library text, e.g. "Thu Jan  1 00:00:00 1970", of a
// moment in local time or of broken-down parts.
std::string time_text(std::time_t t);
std::string time_text(const std::tm& parts);

// ---------------------------------------------------------------- multi-byte
// Host multi-byte text is UTF-8.
bool is_utf8_lead(std::uint8_t c);       // first byte of a multi-byte sequence
bool is_utf8_continuation(std::uint8_t c);
// Longest prefix of at most max_bytes bytes that does not split a sequence.
std::size_t utf8_cut(std::string_view s, std::size_t max_bytes);
// True when every byte of 128 or more belongs to a valid UTF-8 sequence.
bool valid_utf8(std::string_view s);

} // namespace host
