// Linked into every test program: before anything else runs, the variables
// that steer the toolchain are removed from the environment the tests were
// started with, and local time is UTC, so that a test sees only the values
// it sets itself. Test settings (names beginning "QZ_") are kept.
#include "tests/harness/harness.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs before the dynamic initialisers of the libraries, some of which read
// their variables once at start.
__attribute__((constructor(101))) void clean_environment() {
    std::vector<std::string> drop;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        std::string key = eq ? std::string(*e, static_cast<std::size_t>(eq - *e)) : std::string(*e);
        if (qztest::steers_the_toolchain(key)) drop.push_back(key);
    }
    for (const std::string& key : drop) ::unsetenv(key.c_str());
    ::setenv("TZ", "UTC", 1);
}

} // namespace
