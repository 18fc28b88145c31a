// Child processes of the flash writer's tests: the simulated target, started
// with the slave path it prints read back, and ended by its process id.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qzflash_test {

// A child process a test started, ended by its id: whether it still runs,
// how it ended, and its stop.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() {
        if (pid_ <= 0) return false;
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return true;
    }
    int exit_code() const { return exit_code_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

protected:
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

class SimProcess : public ChildProcess {
public:

    // Starts the simulator with `args`; returns the slave path, or "".
    std::string start(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        ::posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> all{QZFLASH_SIM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, QZFLASH_SIM, &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return {};
        }
        std::string path;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') path += c;
        ::close(fds[0]);
        return path;
    }

    // Waits for the simulator to end by itself, up to `seconds`; then ends it.
    void finish(int seconds) {
        for (int i = 0; i < seconds * 20 && running(); ++i) ::usleep(50000);
        stop();
    }
};

} // namespace qzflash_test
