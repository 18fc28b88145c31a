// Preloaded into a program under test: the first time the program reads or
// maps the file named by QZ_TEST_SHRINK_FILE, that file is first set to
// QZ_TEST_SHRINK_SIZE bytes - as if another process cut it short (or wrote
// more to it) just after the program had opened it and taken its size.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool g_done = false;

void resize_if_target(int fd) {
    if (g_done || fd < 0) return;
    const char* name = std::getenv("QZ_TEST_SHRINK_FILE");
    const char* size = std::getenv("QZ_TEST_SHRINK_SIZE");
    if (name == nullptr || size == nullptr) return;
    struct stat open_file {}, named {};
    if (::fstat(fd, &open_file) != 0 || ::stat(name, &named) != 0) return;
    if (open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino) return;
    g_done = true;
    if (::truncate(name, std::atoll(size)) != 0) std::abort();
}

} // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    using Read = ssize_t (*)(int, void*, size_t);
    static Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    resize_if_target(fd);
    return real(fd, buf, n);
}

extern "C" void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) noexcept {
    using Map = void* (*)(void*, size_t, int, int, int, off_t);
    static Map real = reinterpret_cast<Map>(::dlsym(RTLD_NEXT, "mmap"));
    if (!(flags & MAP_ANONYMOUS)) resize_if_target(fd);
    return real(addr, len, prot, flags, fd, offset);
}
