// A whole input file held in memory: a regular file is mapped read-only,
// so that its bytes are neither copied nor placed in fresh pages one by
// one; anything else (or a file the system will not map) is read.
#include "host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

InputBytes::~InputBytes() { release(); }

void InputBytes::release() {
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    mapped_ = false;
    data_ = nullptr;
    size_ = 0;
    copy_.clear();
}

InputBytes::Status InputBytes::load(const std::string& path) {
    release();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return kCannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                         fd, 0);
        if (p != MAP_FAILED) {
            mapped_ = true;
            data_ = static_cast<const std::uint8_t*>(p);
            size_ = static_cast<std::size_t>(st.st_size);
            return ::close(fd) == 0 ? kLoaded : kCannotClose;
        }
    }
    bool read_error = false;
    std::uint8_t block[65536];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read_error = true;
            break;
        }
        if (n == 0) break;
        copy_.insert(copy_.end(), block, block + n);
    }
    data_ = copy_.data();
    size_ = copy_.size();
    if (::close(fd) != 0 && !read_error) return kCannotClose;
    return read_error ? kCannotRead : kLoaded;
}

} // namespace host
