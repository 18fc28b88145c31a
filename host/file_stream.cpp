// Streams on the descriptors of created files. In a build with the tests,
// QZ_TEST_DISK_FULL=<n> makes the disk fill up after the process has
// written n bytes to the files it created (outputs, temporaries, scratch
// files, logs): the write that reaches past them writes what is left and
// fails with ENOSPC, and so does every write after it, as on a real disk
// that is full. A test can so fail any program at a chosen byte without
// mounting a small file system. In a build without the tests the variable
// is not read and the streams are plain fdopen streams.
#include "host/file_stream.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace host::detail {

#ifdef QZ_TEST_HOOKS

namespace {

bool g_read = false;
bool g_limited = false;
unsigned long long g_left = 0;   // bytes the disk still takes

bool limited() {
    if (!g_read) {
        g_read = true;
        const char* v = std::getenv("QZ_TEST_DISK_FULL");
        char* end = nullptr;
        if (v && *v >= '0' && *v <= '9') {
            unsigned long long n = std::strtoull(v, &end, 10);
            if (end && *end == '\0') {
                g_limited = true;
                g_left = n;
            }
        }
    }
    return g_limited;
}

// A stream whose writes are counted goes through these functions; its
// descriptor is kept in a cookie, since fileno() knows none for it.
struct Cookie {
    int fd;
};

constexpr int kMaxCookies = 64;
std::FILE* g_streams[kMaxCookies];
Cookie* g_cookies[kMaxCookies];

ssize_t cookie_read(void* c, char* buffer, std::size_t n) { return ::read(static_cast<Cookie*>(c)->fd, buffer, n); }

ssize_t cookie_write(void* c, const char* data, std::size_t n) {
    ssize_t done = write_some(static_cast<Cookie*>(c)->fd, data, n);
    return done < 0 ? 0 : done;   // fewer bytes than given mark the stream's error
}

int cookie_seek(void* c, off64_t* position, int whence) {
    off_t at = ::lseek(static_cast<Cookie*>(c)->fd, static_cast<off_t>(*position), whence);
    if (at < 0) return -1;
    *position = at;
    return 0;
}

int cookie_close(void* c) {
    Cookie* cookie = static_cast<Cookie*>(c);
    for (int i = 0; i < kMaxCookies; ++i)
        if (g_cookies[i] == cookie) {
            g_cookies[i] = nullptr;
            g_streams[i] = nullptr;
        }
    int fd = cookie->fd;
    delete cookie;
    return ::close(fd);
}

} // namespace

std::FILE* open_stream(int fd, const char* mode) {
    if (!limited()) return ::fdopen(fd, mode);
    int slot = 0;
    while (slot < kMaxCookies && g_cookies[slot]) ++slot;
    if (slot == kMaxCookies) {
        errno = EMFILE;
        return nullptr;
    }
    Cookie* cookie = new Cookie{fd};
    std::FILE* fp = ::fopencookie(cookie, mode, {cookie_read, cookie_write, cookie_seek, cookie_close});
    if (!fp) {
        delete cookie;
        return nullptr;
    }
    g_cookies[slot] = cookie;
    g_streams[slot] = fp;
    return fp;
}

int descriptor(std::FILE* fp) {
    if (!fp) return -1;
    int fd = ::fileno(fp);
    if (fd >= 0) return fd;
    for (int i = 0; i < kMaxCookies; ++i)
        if (g_streams[i] == fp) return g_cookies[i]->fd;
    return -1;
}

ssize_t write_some(int fd, const void* data, std::size_t n) {
    if (!limited()) return ::write(fd, data, n);
    if (n > 0 && g_left == 0) {
        errno = ENOSPC;
        return -1;
    }
    std::size_t now = n < g_left ? n : static_cast<std::size_t>(g_left);
    ssize_t done = ::write(fd, data, now);
    if (done > 0) g_left -= static_cast<unsigned long long>(done);
    return done;
}

#else

std::FILE* open_stream(int fd, const char* mode) { return ::fdopen(fd, mode); }

int descriptor(std::FILE* fp) { return fp ? ::fileno(fp) : -1; }

ssize_t write_some(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }

#endif

} // namespace host::detail
