// Shared pieces of the fuzz targets: a private working directory, input
// files, and the two ways of running a program's entry point many times in
// one fuzzing process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qzfuzz {

// Makes a fresh directory under $TMPDIR (or /tmp), once per process, and
// points standard input at /dev/null. The runners below make it the
// current directory while a program runs, so every file a target writes or
// a program makes lands there.
void enter_work_dir();

// Writes `data` to `name` in the working directory (replacing it).
void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);
void write_file(const std::string& name, std::string_view text);

// Removes every file of the working directory.
void clear_work_dir();

// Runs `body` in this process under a host::ExitTrap: a program_exit (and,
// in the fuzzing build, any exit of the libraries) comes back as its code.
// `finish` then runs in the working directory too: for a program that keeps
// global state, what the end of its process would do (close files, remove
// unfinished outputs, free its tables).
int run_trapped(const std::function<int()>& body, const std::function<void()>& finish = {});

// Runs `body` in a child process (for program entry points whose global
// state only a fresh process resets). The child's coverage is copied back
// into this process, so the fuzzer sees what the input reached. A child
// that dies of a signal or a sanitizer report, leaks memory, or runs for
// more than a minute makes this process abort, so the fuzzer keeps the
// input as a crash. Result the child's exit code.
int run_forked(const std::function<int()>& body);

// For the reset check (reset_check_main.cpp): while capturing is on, each
// run_trapped sends the program's standard output and standard error to a
// file and records the outcome - exit code, that output, and the name and
// bytes of every file left in the working directory - as one text that
// take_capture() hands back (and clears).
void set_capturing(bool on);
std::string take_capture();

// True when any byte of `chars` occurs in the input.
bool contains_any(const std::uint8_t* data, std::size_t size, std::string_view chars);
// True when the input names a device or kernel file system (a read of
// /dev/zero or /proc/... would hang or wander) - matched without case.
bool names_system_path(const std::uint8_t* data, std::size_t size);

// The folder of seed and regression files of the source tree.
std::string fuzz_source_dir();

// The input files named on a command line, a folder standing for the files
// in it, in name order.
std::vector<std::filesystem::path> input_files(int argc, char** argv);

} // namespace qzfuzz
