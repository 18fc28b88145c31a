/*
 * Builds an absolute path by splitting the normalised text at each slash onto a stack of segments,
 * which is then joined again.
 */
#include "host/full_path.h"

#include "host/host.h"

#include <vector>

namespace host {

std::string full_path(std::string_view name) {
    std::string path = normalise(name);
    if (!is_absolute(path)) path = join(current_directory(), path);
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // In /w, ../../x pops w, then finds the stack empty and stays at the root, giving /x.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? std::string("/") : out;
}

} // namespace host
