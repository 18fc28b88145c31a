// Child processes, the process id and the environment.
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

// Only wakes the wait for the end of a child.
extern "C" void on_child(int) {}

} // namespace

SpawnResult spawn_wait(const std::vector<std::string>& args, bool pass_interrupts) {
    SpawnResult r;
    if (args.empty()) {
        r.kind = SpawnResult::not_found;
        return r;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child starts with every signal at its default disposition and an
    // empty mask, whatever the parent has set for itself.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        r.kind = SpawnResult::no_memory;
        return r;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // While waiting, the end of the child and the interrupt signals are held
    // back and taken only inside sigsuspend: a signal that arrives at any
    // moment wakes the wait, and none is lost between a test and the wait.
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    for (int sig : interrupt_signals) sigaddset(&held, sig);
    struct sigaction child_action, old_child_action;
    std::memset(&child_action, 0, sizeof child_action);
    child_action.sa_handler = on_child;
    sigemptyset(&child_action.sa_mask);
    ::sigprocmask(SIG_BLOCK, &held, &before);
    ::sigaction(SIGCHLD, &child_action, &old_child_action);
    sigset_t wait_mask = before;
    sigdelset(&wait_mask, SIGCHLD);
    for (int sig : interrupt_signals) sigdelset(&wait_mask, sig);
    auto restore = [&] {
        ::sigaction(SIGCHLD, &old_child_action, nullptr);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    };

    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        restore();
        r.kind = err == ENOENT || err == ENOTDIR ? SpawnResult::not_found
               : err == EACCES || err == ENOEXEC ? SpawnResult::not_executable
               : err == ENOMEM || err == EAGAIN ? SpawnResult::no_memory
               : SpawnResult::failed;
        r.code = err;
        return r;
    }
    r.pid = static_cast<int>(pid);
    int status = 0;
    bool passed_on = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            restore();
            r.kind = SpawnResult::failed;
            return r;
        }
        int sig = interrupt_signal();
        if (pass_interrupts && sig != 0 && !passed_on) {
            ::kill(pid, sig);
            passed_on = true;
        }
        ::sigsuspend(&wait_mask);
    }
    restore();
    if (WIFEXITED(status)) {
        // posix_spawnp reports an exec failure of the child as exit 127 on
        // some systems rather than through its return value.
        r.kind = SpawnResult::exited;
        r.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.code = WTERMSIG(status);
        r.kind = is_interrupt_signal(r.code) ? SpawnResult::interrupted : SpawnResult::signalled;
    }
    return r;
}

int process_id() { return static_cast<int>(::getpid()); }

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

} // namespace host
