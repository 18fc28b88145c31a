// Exclusive creation and the commit-or-abort output writer.
#include "host.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::FILE* create_exclusive(std::string_view name, bool binary) {
    std::string path = normalise(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* fp = ::fdopen(fd, binary ? "wb" : "w");
    if (!fp) {
        ::close(fd);
        ::unlink(path.c_str());
    }
    return fp;
}

OutputFile::~OutputFile() { abort(); }

bool OutputFile::open(std::string_view final_name, bool binary) {
    abort();
    final_ = normalise(final_name);
    failed_ = false;
    std::string dir = dir_part(final_);
    std::string base = base_part(final_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir + "." + base + "." + std::to_string(process_id()) + "." +
                std::to_string(attempt) + ".tmp";
        fp_ = create_exclusive(temp_, binary);
        if (fp_) return true;
        if (errno != EEXIST) break;
    }
    temp_.clear();
    return false;
}

bool OutputFile::write(const void* data, std::size_t n) {
    if (!fp_) return false;
    if (n && std::fwrite(data, 1, n, fp_) != n) failed_ = true;
    return !failed_;
}

bool OutputFile::commit() {
    if (!fp_) return false;
    bool ok = !failed_ && std::fflush(fp_) == 0 && !std::ferror(fp_);
    // Keep the permissions an ordinary newly created file would have.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(::fileno(fp_), 0666 & ~mask);
    if (std::fclose(fp_) != 0) ok = false;
    fp_ = nullptr;
    if (ok && ::rename(temp_.c_str(), final_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void OutputFile::abort() {
    if (fp_) {
        std::fclose(fp_);
        fp_ = nullptr;
        ::unlink(temp_.c_str());
    }
    temp_.clear();
}

} // namespace host
