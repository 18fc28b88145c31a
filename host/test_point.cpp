// Test points. A test that must hit a narrow window of a run (a signal while
// a list is written, a file swapped between two steps) names a point in
// QZ_TEST_POINT as "<point>:<action>:<argument>"; the program does what it
// says the first time it passes that point, and nothing otherwise. Only a
// signal of the interrupt class is sent, so that a stray setting can do no
// more than an interrupt typed at the keyboard.
//   signal:<n>         the process sends itself signal n
//   signal-parent:<n>  sends signal n to its parent process, then waits (at
//                      most ten seconds) until it has itself recorded an
//                      interrupt, as when the parent passes the signal on
//   signal-group:<n>   sends signal n to its process group, then waits the same way
//   pause:<dir>        creates <dir>/<point>.reached and waits (at most ten
//                      seconds) until <dir>/<point>.go exists
#include "host.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

bool g_passed = false;

void short_wait() {
    struct timespec ts{0, 1000000};   // 1 ms
    ::nanosleep(&ts, nullptr);
}

template <typename Done>
void wait_until(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) short_wait();
}

} // namespace

void test_point(const char* point) {
    const char* wanted = std::getenv("QZ_TEST_POINT");
    if (!wanted || g_passed) return;
    std::size_t n = std::strlen(point);
    if (std::strncmp(wanted, point, n) != 0 || wanted[n] != ':') return;
    g_passed = true;
    std::string rest(wanted + n + 1);
    std::size_t colon = rest.find(':');
    std::string action = rest.substr(0, colon);
    std::string argument = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (action == "pause") {
        std::string reached = argument + "/" + point + ".reached";
        std::string go = argument + "/" + point + ".go";
        int fd = ::open(reached.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        wait_until([&] {
            struct stat st;
            return ::stat(go.c_str(), &st) == 0;
        });
        return;
    }
    int sig = std::atoi(argument.c_str());
    if (!is_interrupt_signal(sig)) return;
    if (action == "signal") {
        ::kill(::getpid(), sig);
    } else if (action == "signal-parent" || action == "signal-group") {
        ::kill(action == "signal-group" ? 0 : ::getppid(), sig);
        wait_until([] { return interrupt_signal() != 0; });
    }
}

bool test_keeps_failed_products() {
#ifdef QZ_TEST_HOOKS
    return std::getenv("QZ_TEST_KEEP_FAILED_PRODUCT") != nullptr;
#else
    return false;
#endif
}

} // namespace host
