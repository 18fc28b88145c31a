/*
 * Gives tests scratch directories, starts the built programs as child processes and collects what
 * they leave. TempDir owns a directory for as long as the object lives, and run() uses one of its
 * own to carry the child's three standard streams as files. bin() and upstream_bin() choose which
 * build of a program is started, and the PATH helpers rest on the same choice, so that a driver
 * finds its passes beside it. shared_files() keeps costly products between calls and, where a
 * cache directory is configured, between processes. The remaining helpers turn hex text, bytes and
 * corpus files into inputs and readable comparisons.
 */
#include "tests/harness/harness.h"

#include "host/host.h"
#include "host/name_hash.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace qztest {

namespace {

// Deletes depth first, because rmdir takes only empty directories. lstat looks at a link itself,
// so a symbolic link to a directory is unlinked and the tree it points to stays untouched. A path
// that does not exist is not an error.
void remove_tree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = ::opendir(path.c_str())) {
            while (struct dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                remove_tree(path + "/" + e->d_name);
            }
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// A file that cannot be opened reads as an empty string, so read() and read_text() give the same
// result for a missing file and an empty one; exists() tells them apart.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// A search backwards from position 0 can match only at the start, so each rfind is a prefix test.
// QZCC steers the toolchain and gives true, while QZ_BIN_DIR gives false and survives into the
// tests and their children. Both run() and the constructor that cleans the test program's
// environment go by this rule.
bool steers_the_toolchain(const std::string& key) {
    if (key.rfind("QZ", 0) == 0) return key.rfind("QZ_", 0) != 0;
    return key == "SOURCE_DATE_EPOCH" || key == "DISPLAY" || key == "XAUTHORITY";
}

TempDir::TempDir() {
    // An empty TMPDIR counts as unset; without this test the directory would be made directly
    // under the root.
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qztest.XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable copy with its own
    // terminating zero.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

// The length is passed along, so zero bytes inside the text reach the file too; the Bytes overload
// relies on this. An existing file is replaced, not appended to.
void TempDir::write(std::string_view name, std::string_view text) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void TempDir::write(std::string_view name, const Bytes& bytes) const {
    write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TempDir::mkdir(std::string_view name) const { ::mkdir(file(name).c_str(), 0755); }

std::string TempDir::read_text(std::string_view name) const { return slurp(file(name)); }

Bytes TempDir::read(std::string_view name) const {
    std::string s = slurp(file(name));
    return Bytes(s.begin(), s.end());
}

// lstat also reports a symbolic link whose target is gone, so such a link exists here although it
// cannot be read.
bool TempDir::exists(std::string_view name) const {
    struct stat st;
    return ::lstat(file(name).c_str(), &st) == 0;
}

namespace {

// The names in directory `dir` (not recursive), sorted.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    // readdir gives names in no fixed order; sorting makes comparisons of a listing repeatable. A
    // directory that cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::vector<std::string> TempDir::list() const { return names_in(path_); }

// Splits at newlines and keeps blank lines. A last line without a newline still counts, but a
// final newline adds no empty line: "a\n\nb" gives three lines, "a\n" gives one.
std::vector<std::string> RunResult::out_lines() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string bin(std::string_view program) {
    // A recording of the programs' runs (bench/record_runs.sh) puts its own
    // directory before the one ctest gives every test.
    const char* dir = std::getenv("QZ_RECORD_BIN_DIR");
    // The environment is asked before the directory compiled in, so one test binary can be pointed
    // at another build without rebuilding it. With none of them set, programs are looked for in
    // the current directory.
    if (!dir) dir = std::getenv("QZ_BIN_DIR");
#ifdef QZ_BIN_DIR
    if (!dir) dir = QZ_BIN_DIR;
#endif
    return std::string(dir ? dir : ".") + "/" + std::string(program);
}

std::string upstream_bin(std::string_view program) {
#ifdef QZ_UPSTREAM_BIN_DIR
    // A recording of the programs' runs wants every run.
    if (!std::getenv("QZ_RECORD_BIN_DIR")) return std::string(QZ_UPSTREAM_BIN_DIR) + "/" + std::string(program);
#endif
    // Reached when no upstream directory was compiled in, or while runs are being recorded; the
    // programs then come from the same place as all others.
    return bin(program);
}

namespace {

// Options that run a program in `cwd` with the folder of `qzcc` first on PATH.
RunOptions with_folder_on_path(const std::string& cwd, const std::string& qzcc) {
    RunOptions o;
    o.cwd = cwd;
    const char* path = std::getenv("PATH");
    // bin() and upstream_bin() put a slash before the program name, so rfind finds one and the
    // part before it is the folder. The entry takes the place of the inherited PATH, because run()
    // drops inherited variables that the options set.
    o.env = {{"PATH", qzcc.substr(0, qzcc.rfind('/')) + ":" + (path ? path : "/usr/bin:/bin")}};
    return o;
}

} // namespace

RunOptions with_programs_on_path(const std::string& cwd) { return with_folder_on_path(cwd, bin("qzcc")); }

RunOptions with_upstream_programs_on_path(const std::string& cwd) {
    return with_folder_on_path(cwd, upstream_bin("qzcc"));
}

// Returns a directory holding what `make` writes, or an empty string with `problem` set. It looks
// first among the directories this process knows, then in the shared cache, and calls `make` only
// when both fail. Callers share the result, so they should copy files out (copy_files) before
// changing them.
std::string shared_files(const std::string& key, const std::vector<std::string>& programs,
                         const std::function<std::string(const std::string& dir)>& make, std::string& problem) {
    problem.clear();
    // The files depend on the programs that make them: their size, time
    // and inode name the directory, so that a rebuilt program makes it anew.
    std::string origin = key;
    for (const std::string& p : programs) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0) {
            problem = "no program " + p;
            return "";
        }
        origin += "\n" + p + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
    }
    std::string name;
    // The readable part alone is not unique: keys "a/b" and "a.b" both become "a_b". The hash
    // added below is taken over the unchanged key and the programs' data, which keeps such names
    // apart.
    for (char c : key) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    char hash[16];
    std::snprintf(hash, sizeof hash, "-%08x", static_cast<unsigned>(host::hash_text(origin)));
    name += hash;

    // Made once in this process in any case.
    static std::map<std::string, std::string> known;
    // Directories that are not in the shared cache belong to this map, whose TempDir objects
    // delete them when the process ends.
    static std::map<std::string, TempDir> own;
    if (auto found = known.find(name); found != known.end()) return found->second;
#ifdef QZ_TEST_CACHE_DIR
    const std::string root = QZ_TEST_CACHE_DIR;
    ::mkdir(root.c_str(), 0755);
    const std::string shared = root + "/" + name;
    struct stat st;
    if (::stat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return known[name] = shared;
    // Made under a name of its own and renamed into place whole, so that a
    // process never sees a directory another is still filling.
    std::string templ = root + "/making." + name + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) {
        const std::string making = buf.data();
        problem = make(making);
        // A failed making is neither renamed into place nor remembered, so a later call tries
        // again instead of finding a half-filled directory.
        if (!problem.empty()) {
            remove_tree(making);
            return "";
        }
        // rename does not replace a directory that has files in it. When it fails, the copy made
        // here is dropped, and the check below picks up the one already in place.
        if (::rename(making.c_str(), shared.c_str()) != 0) remove_tree(making);   // another process was first
        if (::stat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return known[name] = shared;
    }
#endif
    // Used when there is no cache directory or nothing could be put there. The TempDir is built
    // inside the map, so its path stays valid after this call.
    const TempDir& dir = own.try_emplace(name).first->second;
    problem = make(dir.path());
    if (!problem.empty()) {
        // Erasing the entry runs the TempDir's destructor, which removes what `make` had written
        // so far.
        own.erase(name);
        return "";
    }
    return known[name] = dir.path();
}

// An empty `names` means everything in `from`. Copying stops at the first file that cannot be
// read, and the files before it stay in `to`; an empty result means success.
std::string copy_files(const std::string& from, const TempDir& to, const std::vector<std::string>& names) {
    for (const std::string& name : names.empty() ? names_in(from) : names) {
        std::vector<std::uint8_t> bytes;
        if (!host::read_file(from + "/" + name, bytes)) return "cannot read " + from + "/" + name;
        to.write(name, bytes);
    }
    return "";
}

std::string source_path(std::string_view relative) {
#ifdef QZ_SOURCE_DIR
    return std::string(QZ_SOURCE_DIR) + "/" + std::string(relative);
#else
    return std::string(relative);
#endif
}

RunResult run(std::string_view program, const std::vector<std::string>& args,
              const RunOptions& options) {
    RunResult result;
    // The streams go through files, not pipes, so a child with much output never blocks waiting
    // for a reader. They lie outside the test's working directory and do not show up in its
    // listing. Everything must be read before this object goes out of scope.
    TempDir io;
    std::string in_path = io.file("stdin"), out_path = io.file("stdout"), err_path = io.file("stderr");
    io.write("stdin", options.input);

    // A bare name is looked up with bin(), not on PATH; a name with a slash is taken as it is.
    std::string path = program.find('/') == std::string_view::npos ? bin(program) : std::string(program);
    std::vector<std::string> argv_s{path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());

    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // The inherited environment passes through except for these names. A toolchain variable
        // therefore reaches the child only when the test sets it in options.env, and dropping the
        // overridden names keeps a variable from appearing twice.
        bool drop = steers_the_toolchain(key) || key == "TZ" ||
                    std::find(options.unset.begin(), options.unset.end(), key) != options.unset.end();
        for (const auto& kv : options.env)
            if (kv.first == key) drop = true;
        if (!drop) env_s.push_back(entry);
    }
    for (const auto& kv : options.env) env_s.push_back(kv.first + "=" + kv.second);
    // Local times come out the same on every machine unless the test asks
    // for a zone.
    bool zone_given = std::find(options.unset.begin(), options.unset.end(), "TZ") != options.unset.end();
    for (const auto& kv : options.env)
        if (kv.first == "TZ") zone_given = true;
    if (!zone_given) env_s.push_back("TZ=UTC");

    // These arrays point into the strings of argv_s and env_s, so neither vector may change from
    // here until the child has been started.
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const bool from_null = options.input.empty() && options.stdin_null;

    // posix_spawn rather than fork: the test program carries the address
    // sanitizer's large mappings, which a fork copies for every run (about
    // as much again as starting a small program), and a test that runs
    // programs from several threads must not fork while another thread
    // holds the allocator's lock. A directory or program that cannot be
    // used is reported as a child that fails to start would report it.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (::posix_spawn_file_actions_init(&actions) != 0) return result;
    if (::posix_spawnattr_init(&attr) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    // Group 0 means a new group numbered like the child. On a timeout, the kill to the negative
    // pid then also reaches processes the child has started.
    if (options.own_process_group) {
        ::posix_spawnattr_setpgroup(&attr, 0);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    ::posix_spawn_file_actions_addopen(&actions, 0, from_null ? "/dev/null" : in_path.c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool cwd_usable = true;
    // File actions run in the order they were added. The change of directory comes after the
    // opens, so the stream paths still resolve from the test program's own directory even when
    // TMPDIR is relative.
    if (!options.cwd.empty()) {
        struct stat st;
        cwd_usable = ::stat(options.cwd.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        ::posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    }
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        // 126 marks a working directory that is missing or no directory, 127 any other failure to
        // start.
        result.exit_code = cwd_usable ? 127 : 126;
        return result;
    }
    if (options.own_process_group) ::setpgid(pid, pid);
    int status = 0;
    int waited_ms = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) break;
        // The time is the sum of the 2 ms sleeps, not a clock reading, so the real limit is never
        // shorter than asked: 10 seconds are 5000 sleeps. After the kill, a blocking wait collects
        // the child, and its status reports SIGKILL beside timed_out.
        if (waited_ms >= options.timeout_seconds * 1000) {
            ::kill(options.own_process_group ? -pid : pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        struct timespec ts{0, 2'000'000};
        ::nanosleep(&ts, nullptr);
        waited_ms += 2;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

// Compares whole words separated by single blanks: "ab" is not found in "abc d", but "d" is, since
// the last word runs to the end of the list.
bool in_word_list(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        if (list.substr(0, blank) == name) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as an empty
    // string matches at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<CorpusProgram> c_corpora() {
    std::vector<CorpusProgram> out;
    for (const char* folder : {"tests/corpus", "front/tests/corpus"}) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(source_path(folder).c_str())) {
            while (struct dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) names.push_back(n);
            }
            ::closedir(d);
        }
        // Sorted within each folder, with the folders in the order above, so the programs come in
        // the same order on every machine. A folder that cannot be opened adds none.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) out.push_back({folder, n});
    }
    return out;
}

void copy_corpus_program(const TempDir& dir, const CorpusProgram& p) {
    const std::string from = source_path(p.folder);
    if (DIR* d = ::opendir(from.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            const bool header = n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0;
            // All headers of the folder come along, since the program may include any of them, but
            // of the sources only the one asked for.
            if (header || n == p.name) dir.write(n, slurp(from + "/" + n));
        }
        ::closedir(d);
    }
    // A qzt.h of the folder's own takes precedence over the common one.
    if (!dir.exists("qzt.h")) dir.write("qzt.h", slurp(source_path("tests/qzt.h")));
}

// Reads hex digits in pairs and skips all other characters, with # starting a comment up to the
// end of the line. A pair may be split by either: "4E 7# x", a newline and "1" give 4E 71. Digits
// count wherever they stand outside comments, so "0x12" gives 01, and an odd last digit is
// dropped.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    int nibble = -1;
    bool comment = false;
    for (char c : hex) {
        if (comment) {
            if (c == '\n') comment = false;
            continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        int v = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            // The first digit is the high half: 7 and then 1 make 7 * 16 + 1 = 113, H'71.
            out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string hex_dump(const Bytes& bytes) {
    std::string out;
    char buf[24];
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        std::snprintf(buf, sizeof buf, "%06zx", i);
        out += buf;
        out += ':';
        for (std::size_t k = i; k < i + 16 && k < bytes.size(); ++k) {
            std::snprintf(buf, sizeof buf, " %02X", bytes[k]);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    // Stops at the first difference or at the end of the shorter sequence. When two bytes match
    // the start of an expected three, the reported offset is 2, and the lengths in the message
    // show that bytes are missing.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << " (expected " << expected.size()
           << " bytes, got " << actual.size() << ")\nexpected:\n" << hex_dump(expected)
           << "actual:\n" << hex_dump(actual);
}

} // namespace qztest
