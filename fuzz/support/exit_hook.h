// Included ahead of every source of the libraries in the fuzzing build.
// Calls of exit and std::exit become calls of qzfuzz_exit, which hands the
// exit code back to the harness (host::program_exit) instead of ending the
// process. Unlike the C library's exit it may throw, so the callers keep
// their unwinding paths and every destructor on the way runs.
#pragma once

#include <cstdlib>
#include <stdlib.h>

[[noreturn]] void qzfuzz_exit(int code);
namespace std {
using ::qzfuzz_exit;
}
#define exit qzfuzz_exit
