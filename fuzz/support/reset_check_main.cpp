// Checks that a fuzz target's program, run many times in one process (as
// the fuzzing engine runs it), behaves in every run as in a fresh process.
// Each input named on the command line (a folder stands for its files) is
// first run in a child process forked from this still untouched process,
// then all inputs are run one after another in this process; exit code,
// output and every file left behind must be the same byte for byte.
// Exit status 0 when all agree, 1 otherwise.
#include "fuzz/support/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Where a sanitizer writes its report (weak: builds without sanitizers).
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

std::vector<char> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run_input(const std::vector<char>& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The outcome of the input in a child of this process (which has not run
// any program yet): the child writes it to a file.
std::string fresh_outcome(const std::vector<char>& bytes, const std::string& result_file) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        qzfuzz::set_capturing(true);
        run_input(bytes);
        std::string c = qzfuzz::take_capture();
        std::FILE* f = std::fopen(result_file.c_str(), "wb");
        if (!f || std::fwrite(c.data(), 1, c.size(), f) != c.size() || std::fclose(f) != 0) _exit(2);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the fresh run failed)";
    std::vector<char> c = read_bytes(result_file);
    std::remove(result_file.c_str());
    return std::string(c.begin(), c.end());
}

} // namespace

int main(int argc, char** argv) {
    // Time stamps in outputs must not differ between the two runs.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // The runs' output is caught; a sanitizer report still reaches the
    // terminal, and so does every line of this program.
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(dup(2))));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::filesystem::path> files = qzfuzz::input_files(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzreset.XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string result_file = std::string(dir.data()) + "/fresh";
    // Made before the first fork, so that every run uses the same directory.
    qzfuzz::enter_work_dir();

    // Inputs are read once: a corpus that a running fuzzer changes meanwhile
    // must not give the two ways different bytes.
    std::vector<std::vector<char>> inputs;
    for (const auto& f : files) inputs.push_back(read_bytes(f));
    std::vector<std::string> fresh;
    for (const auto& bytes : inputs) fresh.push_back(fresh_outcome(bytes, result_file));

    qzfuzz::set_capturing(true);
    int differ = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::printf("%s\n", files[i].c_str());
        run_input(inputs[i]);
        std::string here = qzfuzz::take_capture();
        if (here != fresh[i]) {
            ++differ;
            std::printf("DIFFERS: %s\n--- fresh process:\n%s\n--- in this process:\n%s\n", files[i].c_str(),
                        fresh[i].c_str(), here.c_str());
        }
    }
    rmdir(dir.data());
    std::printf("%zu inputs, %d differ\n", files.size(), differ);
    return differ == 0 ? 0 : 1;
}
