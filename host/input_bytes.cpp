// Input files read piece by piece, or held whole in memory in a buffer of
// their own. The bytes are read rather than mapped: a mapped file that
// another process shortens while it is in use faults on the missing pages,
// whereas a read simply ends early, which is seen and reported. A regular
// file must give exactly the size it had when it was opened; one that
// shrinks or grows while it is read is a read failure, never a shorter or
// mixed input.
#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace host {

namespace {

// Reads up to `n` bytes, retrying after signals and short reads: the count
// read (less than `n` only at the end of the file), or -1 on an error.
long long read_fully(int fd, std::uint8_t* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, to + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

} // namespace

InputStream::~InputStream() {
    if (fd_ >= 0) ::close(fd_);
}

InputStream::Status InputStream::open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    sized_ = false;
    size_ = done_ = 0;
    do fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return kCannotOpen;
    // A regular file of size 0 may still have contents (files the system
    // makes up as they are read): only a size above 0 is held to.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        sized_ = true;
        size_ = static_cast<unsigned long long>(st.st_size);
    }
    return kOk;
}

long long InputStream::read(std::uint8_t* to, std::size_t n) {
    if (fd_ < 0) return -1;
    long long got = read_fully(fd_, to, n);
    if (got < 0) return -1;
    done_ += static_cast<unsigned long long>(got);
    // Past the size, or at the end of the file before it.
    if (sized_ && (done_ > size_ || (static_cast<std::size_t>(got) < n && done_ != size_))) return -1;
    return got;
}

InputStream::Status InputStream::close() {
    if (fd_ < 0) return kOk;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? kOk : kCannotClose;
}

InputBytes::~InputBytes() { release(); }

void InputBytes::release() {
    data_ = nullptr;
    size_ = 0;
    sized_.reset();
    std::vector<std::uint8_t>().swap(copy_);
}

InputBytes::Status InputBytes::load(const std::string& path) {
    release();
    InputStream in;
    if (in.open(path) != InputStream::kOk) return kCannotOpen;
    bool read_error = false;
    if (std::size_t size = in.stated_size()) {
        // The size is known: one buffer of that size, then the end of the
        // file must follow at once. The buffer is not cleared first: every
        // byte of it is read or the load fails.
        sized_.reset(new (std::nothrow) std::uint8_t[size]);
        if (!sized_) {
            in.close();
            return kNoMemory;
        }
        std::uint8_t probe;
        read_error = in.read(sized_.get(), size) != static_cast<long long>(size) || in.read(&probe, 1) != 0;
        if (!read_error) {
            data_ = sized_.get();
            size_ = size;
        }
    } else {
        // A pipe, a device or a file that states no size: read to the end.
        std::uint8_t block[65536];
        for (;;) {
            long long n = in.read(block, sizeof block);
            if (n < 0) {
                read_error = true;
                break;
            }
            copy_.insert(copy_.end(), block, block + n);
            if (n < static_cast<long long>(sizeof block)) break;
        }
        if (!read_error) {
            data_ = copy_.data();
            size_ = copy_.size();
        }
    }
    if (read_error) release();
    if (in.close() != InputStream::kOk && !read_error) return kCannotClose;
    return read_error ? kCannotRead : kLoaded;
}

} // namespace host
