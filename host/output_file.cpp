// Exclusive creation and the commit-or-abort output writer.
#include "host.h"

#include "host/file_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

std::FILE* create_with(std::string_view name, int access, const char* mode) {
    std::string path = normalise(name);
    int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* fp = detail::open_stream(fd, mode);
    if (!fp) {
        int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return fp;
}

// Writes all `n` bytes to `fd`, going on after signals and short writes.
bool write_fully(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t done = detail::write_some(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

constexpr int kTempAttempts = 100;

// The temporary of an output: a hidden name beside the final one, made
// unique by the writing process's id and an attempt number.
std::string temp_name_of(const std::string& final_path, int pid, int attempt) {
    return dir_part(final_path) + "." + base_part(final_path) + "." + std::to_string(pid) + "." +
           std::to_string(attempt) + ".tmp";
}

// The kinds of existing file an output is written to in place: a character
// device (such as /dev/null or a terminal) or a pipe.
bool written_in_place(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

} // namespace

std::FILE* create_exclusive(std::string_view name, bool binary) {
    return create_with(name, O_WRONLY, binary ? "wb" : "w");
}

std::FILE* create_exclusive_rw(std::string_view name) { return create_with(name, O_RDWR, "w+b"); }

std::FILE* open_append(std::string_view name, bool binary) {
    std::string path = normalise(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return create_with(name, O_WRONLY | O_APPEND, binary ? "ab" : "a");
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || written_in_place(st.st_mode))) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* fp = detail::open_stream(fd, binary ? "ab" : "a");
    if (!fp) ::close(fd);
    return fp;
}

bool same_file(std::FILE* fp, std::string_view name) {
    if (!fp) return false;
    struct stat open_st, name_st;
    std::string path = normalise(name);
    if (::fstat(detail::descriptor(fp), &open_st) != 0 || ::lstat(path.c_str(), &name_st) != 0) return false;
    return S_ISREG(name_st.st_mode) && open_st.st_dev == name_st.st_dev && open_st.st_ino == name_st.st_ino;
}

OutputFile::~OutputFile() { abort(); }

bool OutputFile::open(std::string_view final_name, bool binary, bool update) {
    abort();
    final_ = normalise(final_name);
    failed_ = false;
    direct_ = false;
    replacing_ = false;
    written_ = written_back_ = 0;
    // An existing character device (/dev/null, a terminal) or pipe at the
    // name is written as it is: renaming a temporary over it would replace
    // the device. What is opened is checked again, so that a regular file
    // put at the name meanwhile is never written in place. Any other name
    // that is not a regular file (a directory, a block device, a socket) is
    // no output.
    struct stat st;
    if (::stat(final_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!written_in_place(st.st_mode)) return false;
        int fd = ::open(final_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !written_in_place(opened.st_mode)) {
            ::close(fd);
            return false;
        }
        fp_ = detail::open_stream(fd, binary ? "wb" : "w");
        if (!fp_) ::close(fd);
        direct_ = fp_ != nullptr;
        return direct_;
    }
    replacing_ = ::stat(final_.c_str(), &st) == 0;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        temp_ = temp_name_of(final_, process_id(), attempt);
        fp_ = update ? create_exclusive_rw(temp_) : create_exclusive(temp_, binary);
        if (fp_) {
            register_scratch(temp_);
            return true;
        }
        if (errno != EEXIST) break;
    }
    temp_.clear();
    return false;
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (!fp_) return false;
    if (n >= kDirectWrite) {
        // A large block goes to the file as it is, after what the stream
        // holds: the stream would copy part of it into its own buffer and
        // write it in two pieces.
        if (std::fflush(fp_) != 0 || !write_fully(detail::descriptor(fp_), static_cast<const char*>(data), n)) failed_ = true;
        written_ += n;
        // Everything given is in the file now.
        if (replacing_ && !failed_) start_write_back();
    } else if (n && std::fwrite(data, 1, n, fp_) != n) {
        failed_ = true;
    } else {
        written_ += n;
    }
    return !failed_;
}

// A temporary that will be renamed over an existing file is written out
// by the file system before the rename is kept (so that the name holds the
// old file or the whole new one after a power loss), and the rename waits
// for that. Its data is handed to the disk as it is written, in steps of
// kWriteBackStep, so that the disk works while the program does and the
// rename finds little left to write. Only a start: nothing waits for the
// disk here, and a failure to start changes nothing.
void OutputFile::start_write_back() {
    if (written_ - written_back_ < kWriteBackStep) return;
    ::sync_file_range(detail::descriptor(fp_), static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                      SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
}

void OutputFile::drop_temp() {
    if (temp_.empty()) return;
    ::unlink(temp_.c_str());
    unregister_scratch(temp_);
    temp_.clear();
}

bool OutputFile::finish() {
    if (finished_) return true;
    if (!fp_) return false;
    bool ok = !failed_ && std::fflush(fp_) == 0 && !std::ferror(fp_);
    // Keep the permissions an ordinary newly created file would have.
    if (!direct_) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(detail::descriptor(fp_), 0666 & ~mask);
    }
    if (std::fclose(fp_) != 0) ok = false;
    fp_ = nullptr;
    if (!ok) {
        drop_temp();
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::commit() {
    if (!finish()) return false;
    finished_ = false;
    if (direct_) return true;
    bool ok = ::rename(temp_.c_str(), final_.c_str()) == 0;
    if (ok) {
        unregister_scratch(temp_);
        temp_.clear();
    }
    drop_temp();
    return ok;
}

void OutputFile::abort() {
    if (fp_) {
        std::fclose(fp_);
        fp_ = nullptr;
    }
    finished_ = false;
    drop_temp();
}

// Attempts are taken in order, each only when the ones before it were taken
// already: the process's temporary is the last of the names that exist.
void remove_output_temps(std::string_view final_name, int pid) {
    std::string path = normalise(final_name);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        std::string temp = temp_name_of(path, pid, attempt);
        if (::unlink(temp.c_str()) != 0 && errno == ENOENT) break;
    }
}

} // namespace host
