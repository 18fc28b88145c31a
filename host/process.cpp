// Child processes, the process id and the environment.
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

bool is_interrupt_signal(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
}

} // namespace

SpawnResult spawn_wait(const std::vector<std::string>& args) {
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

    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        r.kind = err == ENOENT || err == ENOTDIR ? SpawnResult::not_found
               : err == EACCES || err == ENOEXEC ? SpawnResult::not_executable
               : err == ENOMEM || err == EAGAIN ? SpawnResult::no_memory
               : SpawnResult::failed;
        r.code = err;
        return r;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            r.kind = SpawnResult::failed;
            return r;
        }
    }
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
