// Test helpers shared by every test program: fresh temporary directories,
// running a built program with a given environment and input, and byte
// comparisons that show a hex dump on failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qztest {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const;   // path() + "/" + name
    void write(std::string_view name, std::string_view text) const;
    void write(std::string_view name, const Bytes& bytes) const;
    void mkdir(std::string_view name) const;
    std::string read_text(std::string_view name) const;
    Bytes read(std::string_view name) const;
    bool exists(std::string_view name) const;
    // Names in the directory (not recursive), sorted.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

// The program gets the caller's environment less the variables that steer
// the toolchain (every "QZ..." name, SOURCE_DATE_EPOCH, DISPLAY, XAUTHORITY),
// with TZ=UTC, and then `unset` and `env` applied.
struct RunOptions {
    std::string cwd;                                        // default: current directory
    std::vector<std::pair<std::string, std::string>> env;   // set (added or replaced)
    std::vector<std::string> unset;                         // removed from the environment
    std::string input;                                      // bytes on standard input
    bool stdin_null = true;                                 // /dev/null unless input given
    int timeout_seconds = 60;
    // The program leads a process group of its own, so that a signal it
    // sends to its group reaches it and its children, never the test.
    bool own_process_group = false;
};

struct RunResult {
    int exit_code = -1;       // -1 when killed by a signal
    int signal = 0;           // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;          // standard output
    std::string err;          // standard error
    std::vector<std::string> out_lines() const;
};

// Path of a built program in the build's bin directory.
std::string bin(std::string_view program);
// Path of a program that only makes a test's input (the driver writing a
// control file, the passes before the one under test): in the sanitized
// build the release build's, without the address sanitizer, whose start-up
// costs more than most of these runs; else bin(program).
std::string upstream_bin(std::string_view program);
// Path of a file in the source tree.
std::string source_path(std::string_view relative);

// Runs `program` (a name in the bin directory, or a path containing "/").
RunResult run(std::string_view program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Options that run a program in `cwd` with the built programs first on
// PATH, where the compiler driver finds its passes.
RunOptions with_programs_on_path(const std::string& cwd);
// The same with the programs of upstream_bin first on PATH: the release
// build's in the sanitized build, for runs of qzcc on large sources.
RunOptions with_upstream_programs_on_path(const std::string& cwd);

// A directory of files that many tests need alike (the evaluator's support
// modules assembled for a CPU type), made by `make` in a fresh directory
// (it returns "" or what failed). ctest runs each test in a process of its
// own: the first process that asks for `key`, made by the built `programs`
// as they are now, makes it in the build tree (QZ_TEST_CACHE_DIR) and every
// later one takes it from there; a build that names no such place makes it
// once per process. Returns the directory, or "" with `problem` set.
std::string shared_files(const std::string& key, const std::vector<std::string>& programs,
                         const std::function<std::string(const std::string& dir)>& make, std::string& problem);
// Copies the files `names` of the directory `from` (every file when
// `names` is empty) into `to`; "" or what could not be read.
std::string copy_files(const std::string& from, const TempDir& to, const std::vector<std::string>& names = {});

// A C program of the test corpora: its folder in the source tree and its
// file name ("crc.c").
struct CorpusProgram {
    std::string folder;
    std::string name;
};
// The C programs of both corpora, tests/corpus and then front/tests/corpus,
// each folder's sorted by name.
std::vector<CorpusProgram> c_corpora();

// Whether `name` is one of the blank-separated words of `list` (the CPU
// types or settings a known-fault row names).
bool in_word_list(std::string_view list, std::string_view name);
// `text` with every `from` replaced by `to` (left to right, the inserted
// text not searched again).
std::string replaced(std::string text, const std::string& from, const std::string& to);
// Writes into `dir` a corpus program, the headers beside it, and the
// corpus header tests/qzt.h unless its folder has one of that name.
void copy_corpus_program(const TempDir& dir, const CorpusProgram& p);

// "12 34 ab" or "1234AB" -> bytes; blanks, newlines and "#" comments ignored.
Bytes from_hex(std::string_view hex);
Bytes to_bytes(std::string_view text);
std::string hex_dump(const Bytes& bytes);
// Compares two byte strings; on difference the message holds both dumps and
// the first differing offset.
::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual);

// Variables whose values change what the programs do (the toolchain's own,
// which begin with "QZ" but not "QZ_" as the tests' settings do; time stamps;
// the display). A program run by a test sees them only when the test sets
// them, never the values of whoever runs the tests.
bool steers_the_toolchain(const std::string& key);

// Runs a program's entry point `main` in this process, as a fresh process
// of that program would run with `args` (args[0] is the program's name):
// in directory `cwd`, its standard output caught, an exit through
// host::program_exit taken as its exit code. `finish` then does what the end
// of the process would (the program's reset), before the output and the
// directory are restored. Only exit_code and out are filled in.
RunResult run_here(const std::string& cwd, std::vector<std::string> args,
                   const std::function<int(int, char**)>& main, const std::function<void()>& finish);

} // namespace qztest
