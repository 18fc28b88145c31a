// Path handling: both separators accepted on input, "/" written.
#include "host.h"

namespace host {

std::string normalise(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool is_absolute(std::string_view path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

// The slash stays on the result, so a file name can be appended directly: "a\b.c" gives "a/", and
// a bare "b.c" gives an empty string.
std::string dir_part(std::string_view path) {
    std::string p = normalise(path);
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string base_part(std::string_view path) {
    std::string p = normalise(path);
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string join(std::string_view dir, std::string_view name) {
    // With an empty dir no slash is added: it would turn the relative name "x" into the absolute
    // "/x".
    if (dir.empty() || is_absolute(name)) return normalise(name);
    std::string out = normalise(dir);
    if (out.back() != '/') out += '/';
    out += normalise(name);
    return out;
}

// A dot counts only after the last separator: "a.b/c" gives npos, "a/b.c" gives 3 and ".x" gives
// 0.
std::size_t extension_pos(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
    return dot;
}

} // namespace host
