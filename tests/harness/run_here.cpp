// A program's entry point run in the test's own process, for tests that
// check that one process running it many times behaves as fresh processes.
#include "host/program_exit.h"
#include "tests/harness/harness.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qztest {

RunResult run_here(const std::string& cwd, std::vector<std::string> args,
                   const std::function<int(int, char**)>& main, const std::function<void()>& finish) {
    RunResult r;
    TempDir io;
    int back = open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    std::fflush(stdout);
    int saved = dup(1);
    int fd = open(io.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    {
        host::ExitTrap trap;
        try {
            r.exit_code = main(static_cast<int>(args.size()), argv.data());
        } catch (const host::ProgramExit& e) {
            r.exit_code = e.code;
        }
    }
    finish();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(fchdir(back), 0);
    close(back);
    r.out = io.read_text("stdout");
    return r;
}

} // namespace qztest
