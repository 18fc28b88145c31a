// Runs qzlink for the linker's tests and looks at the lines it printed.
#pragma once

#include "tests/harness/harness.h"

#include <string>
#include <utility>
#include <vector>

namespace lktest {

// qzlink with `args` in the directory `d`.
inline qztest::RunResult link(const qztest::TempDir& d, std::vector<std::string> args,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
    qztest::RunOptions o;
    o.cwd = d.path();
    o.env = std::move(env);
    return qztest::run("qzlink", args, o);
}

// qzlink reading `lines` as its subcommand file.
inline qztest::RunResult link_sub(const qztest::TempDir& d, const std::string& lines) {
    d.write("cmd.sub", lines);
    return link(d, {"-subcommand=cmd.sub"});
}

// How many printed lines are exactly `line`.
inline int count_lines(const qztest::RunResult& r, const std::string& line) {
    int n = 0;
    for (const auto& l : r.out_lines())
        if (l == line) ++n;
    return n;
}

inline bool has_line(const qztest::RunResult& r, const std::string& line) { return count_lines(r, line) > 0; }

} // namespace lktest
