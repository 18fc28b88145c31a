#include "fuzz/support/fuzz_support.h"

#include "host/program_exit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Sanitizer and coverage hooks; weak, so that the replay build without
// sanitizers or coverage links as well.
extern "C" {
__attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));
__attribute__((weak)) int __lsan_do_recoverable_leak_check();
__attribute__((weak)) extern std::uint8_t __start___sancov_cntrs[];
__attribute__((weak)) extern std::uint8_t __stop___sancov_cntrs[];

// A program that installs its own fault handlers must not hide a crash from
// the sanitizer; leaks are looked for in every run. Freed memory stays
// poisoned for the next 64 MiB of frees (some thirty runs of a seed-sized
// input) instead of the default 256 MiB: with the larger quarantine nearly
// every allocation of a run took memory that the process had not touched
// for a long time, and page faults took most of each run.
const char* __asan_default_options() {
    return "allow_user_segv_handler=0:handle_abort=1:detect_leaks=1:print_summary=1:quarantine_size_mb=64";
}
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
}

// Where the fuzzing build routes every exit of the libraries.
[[noreturn]] void qzfuzz_exit(int code) { host::program_exit(code); }

namespace qzfuzz {

namespace {

std::string g_dir;
pid_t g_owner = 0;   // the process that made the directory

// Shared with the child of run_forked: its coverage and how it ended.
struct ChildReport {
    int died;      // a sanitizer report ended it
    int leaked;
};
ChildReport* g_report = nullptr;
std::uint8_t* g_counters = nullptr;   // shared copy of the coverage counters

std::size_t counter_bytes() {
    if (!__start___sancov_cntrs || !__stop___sancov_cntrs) return 0;
    return static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

void save_child_counters() {
    std::size_t n = counter_bytes();
    if (n && g_counters) std::memcpy(g_counters, __start___sancov_cntrs, n);
}

void child_died() {
    if (g_report) g_report->died = 1;
    save_child_counters();
}

void* shared_block(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("qzfuzz: mmap");
        std::abort();
    }
    return p;
}

} // namespace

void enter_work_dir() {
    if (!g_dir.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("qzfuzz: work directory");
        std::abort();
    }
    g_dir = pattern;
    g_owner = getpid();
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        close(null_fd);
    }
    // The directory goes when the fuzzing process ends normally.
    std::atexit([] {
        if (getpid() != g_owner) return;
        clear_work_dir();
        rmdir(g_dir.c_str());
    });
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    enter_work_dir();
    std::FILE* fp = std::fopen((g_dir + "/" + name).c_str(), "wb");
    if (!fp) {
        std::perror(name.c_str());
        std::abort();
    }
    if (size) std::fwrite(data, 1, size, fp);
    std::fclose(fp);
}

void write_file(const std::string& name, std::string_view text) {
    write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void clear_work_dir() {
    if (g_dir.empty()) return;
    DIR* d = opendir(g_dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string path = g_dir + "/" + e->d_name;
        if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    }
    closedir(d);
}

namespace {

// The working directory is the current one only while a program runs: the
// fuzzing engine reads its corpus through relative names in between.
class InWorkDir {
public:
    InWorkDir() {
        enter_work_dir();
        back_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (back_ < 0 || chdir(g_dir.c_str()) != 0) {
            std::perror("qzfuzz: chdir");
            std::abort();
        }
    }
    ~InWorkDir() {
        if (fchdir(back_) != 0) std::abort();
        close(back_);
    }
    InWorkDir(const InWorkDir&) = delete;
    InWorkDir& operator=(const InWorkDir&) = delete;

private:
    int back_;
};

int call_trapped(const std::function<int()>& body) {
    host::ExitTrap trap;
    try {
        return body();
    } catch (const host::ProgramExit& e) {
        return e.code;
    }
}

} // namespace

namespace {

bool g_capturing = false;
std::string g_capture;

std::string file_bytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// The outcome of a run: its code, its output, the files it left (by name).
void record_outcome(int code, const std::string& output) {
    std::vector<std::string> names;
    if (DIR* d = opendir(g_dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    g_capture += "exit " + std::to_string(code) + "\n-- output\n" + output;
    for (const std::string& n : names) g_capture += "\n-- file " + n + "\n" + file_bytes(g_dir + "/" + n);
    g_capture += "\n";
}

} // namespace

void set_capturing(bool on) { g_capturing = on; }

std::string take_capture() {
    std::string c;
    c.swap(g_capture);
    return c;
}

int run_trapped(const std::function<int()>& body, const std::function<void()>& finish) {
    InWorkDir here;
    std::fflush(stdout);
    std::fflush(stderr);
    // While capturing, both output streams go to a file outside the
    // working directory.
    std::string out_path = g_dir + ".out";
    int saved_out = -1, saved_err = -1;
    if (g_capturing) {
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        saved_out = dup(1);
        saved_err = dup(2);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    int code = call_trapped(body);
    if (finish) finish();
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_capturing) {
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
        record_outcome(code, file_bytes(out_path));
        unlink(out_path.c_str());
    }
    return code;
}

int run_forked(const std::function<int()>& body) {
    std::size_t n = counter_bytes();
    if (!g_report) {
        g_report = static_cast<ChildReport*>(shared_block(sizeof(ChildReport)));
        if (n) g_counters = static_cast<std::uint8_t*>(shared_block(n));
    }
    *g_report = ChildReport{0, 0};
    if (n) std::memset(g_counters, 0, n);
    std::fflush(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        std::perror("qzfuzz: fork");
        std::abort();
    }
    if (pid == 0) {
        alarm(60);
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(child_died);
        int code = 0;
        {
            InWorkDir here;
            code = call_trapped(body);
        }
        std::fflush(nullptr);
        save_child_counters();
        _exit(code & 0xFF);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("qzfuzz: waitpid");
            std::abort();
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (g_counters[i] > __start___sancov_cntrs[i]) __start___sancov_cntrs[i] = g_counters[i];
    if (g_report->died || g_report->leaked || WIFSIGNALED(status)) {
        std::fprintf(stderr, "qzfuzz: the program %s (%s %d)\n",
                     g_report->leaked ? "leaked memory" : "crashed",
                     WIFSIGNALED(status) ? "signal" : "status",
                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        std::abort();
    }
    return WEXITSTATUS(status);
}

bool contains_any(const std::uint8_t* data, std::size_t size, std::string_view chars) {
    for (std::size_t i = 0; i < size; ++i)
        if (chars.find(static_cast<char>(data[i])) != std::string_view::npos) return true;
    return false;
}

bool names_system_path(const std::uint8_t* data, std::size_t size) {
    std::string low(reinterpret_cast<const char*>(data), size);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"dev/", "proc/", "sys/", "fd/"})
        if (low.find(word) != std::string::npos) return true;
    return false;
}

std::string fuzz_source_dir() { return QZ_FUZZ_DIR; }

std::vector<std::filesystem::path> input_files(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else {
            files.push_back(p);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace qzfuzz
