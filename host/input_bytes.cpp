// A whole input file held in memory, read into a buffer of its own. The
// bytes are read rather than mapped: a mapped file that another process
// shortens while it is in use faults on the missing pages, whereas a read
// simply ends early, which is seen and reported. A regular file must give
// exactly the size it had when it was opened; one that shrinks or grows
// while it is read is a read failure, never a shorter or mixed input.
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

InputBytes::~InputBytes() { release(); }

void InputBytes::release() {
    data_ = nullptr;
    size_ = 0;
    sized_.reset();
    std::vector<std::uint8_t>().swap(copy_);
}

InputBytes::Status InputBytes::load(const std::string& path) {
    release();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return kCannotOpen;
    bool read_error = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // The size is known: one buffer of that size, then the end of the
        // file must follow at once. The buffer is not cleared first: every
        // byte of it is read or the load fails.
        std::size_t size = static_cast<std::size_t>(st.st_size);
        sized_.reset(new (std::nothrow) std::uint8_t[size]);
        if (!sized_) {
            ::close(fd);
            return kNoMemory;
        }
        std::uint8_t probe;
        read_error = read_fully(fd, sized_.get(), size) != static_cast<long long>(size) ||
                     read_fully(fd, &probe, 1) != 0;
        if (!read_error) {
            data_ = sized_.get();
            size_ = size;
        }
    } else {
        // A pipe, a device or a file that states no size: read to the end.
        std::uint8_t block[65536];
        for (;;) {
            long long n = read_fully(fd, block, sizeof block);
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
    if (::close(fd) != 0 && !read_error) return kCannotClose;
    return read_error ? kCannotRead : kLoaded;
}

} // namespace host
