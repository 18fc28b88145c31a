// Full path names: a file name made absolute against the current directory
// with "." and ".." segments resolved by the text alone (no file system
// look-up, so a name that does not exist yet has a full path too).
#pragma once

#include <string>
#include <string_view>

namespace host {

// "a/./b/../c.h" in /w -> "/w/a/c.h"; "\" separates like "/"; ".." above
// the root stays at the root.
std::string full_path(std::string_view name);

} // namespace host
