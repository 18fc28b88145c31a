// File lookup under the case rule, existence and attribute tests, removal
// and renaming.
#include "host.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool exists_exact(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

} // namespace

std::string find_file(std::string_view name_in) {
    if (name_in.empty()) return {};
    std::string name = normalise(name_in);
    if (exists_exact(name)) return name;
    // Only the last component is matched without regard to case; the directory part is opened as
    // spelled.
    std::string dir = dir_part(name);
    std::string base = base_part(name);
    if (base.empty()) return {};
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    int matches = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, base.c_str()) == 0) {
            ++matches;
            found = e->d_name;
        }
    }
    ::closedir(d);
    // With Foo.h and FOO.h on disk, foo.h counts two matches and finds nothing, so the result
    // never depends on directory order.
    if (matches != 1) return {};
    return dir + found;
}

bool file_exists(std::string_view name) { return !find_file(name).empty(); }

bool is_directory(std::string_view name) {
    std::string found = find_file(name);
    struct stat st;
    return !found.empty() && ::stat(found.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* open_read(std::string_view name, bool binary) {
    std::string found = find_file(name);
    // fopen in read mode can succeed on a directory and fail only at the first read, so
    // directories are turned away here.
    if (found.empty() || is_directory(found)) return nullptr;
    return std::fopen(found.c_str(), binary ? "rb" : "r");
}

std::FILE* open_read_buffered(std::string_view name, char* buffer, std::size_t size) {
    std::FILE* fp = open_read(name, true);
    if (fp && buffer && size > 0) std::setvbuf(fp, buffer, _IOFBF, size);
    return fp;
}

bool writable(std::string_view name) {
    std::string found = find_file(name);
    if (found.empty()) return false;
    return ::access(found.c_str(), W_OK) == 0;
}

bool remove_file(std::string_view name) {
    std::string found = find_file(name);
    if (found.empty()) return false;
    return ::unlink(found.c_str()) == 0;
}

bool rename_file(std::string_view from, std::string_view to) {
    std::string src = find_file(from);
    if (src.empty()) return false;
    // The target is not looked up by case: a file of exactly that spelling is replaced, one
    // differing in case is not sought.
    return ::rename(src.c_str(), normalise(to).c_str()) == 0;
}

std::string current_directory() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return {};
        // ERANGE means the path did not fit, so 4096 bytes become 8192 and so on; any other error
        // gives an empty string.
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool read_file(std::string_view name, std::vector<std::uint8_t>& out) {
    std::FILE* fp = open_read(name, true);
    if (!fp) return false;
    out.clear();
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.insert(out.end(), buf, buf + n);
    // fread returns 0 at the end and on an error alike; after an error, out keeps the bytes read
    // so far.
    bool ok = !std::ferror(fp);
    std::fclose(fp);
    return ok;
}

} // namespace host
