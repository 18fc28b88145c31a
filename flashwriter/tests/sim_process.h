// Runs the simulated target as a child process: starts it, reads the slave
// path it prints, and ends it by its process id.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qzflash_test {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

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
        for (int i = 0; i < seconds * 20 && pid_ > 0; ++i) {
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
            else ::usleep(50000);
        }
        stop();
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

} // namespace qzflash_test
