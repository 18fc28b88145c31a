// A check of the expression code tests that build nodes in process: the
// trace lines of the buffered instructions match a list of patterns one
// for one (extended regular expressions, searched in each line).
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace linesk {

inline ::testing::AssertionResult match(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& patterns) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    if (lines.size() != patterns.size())
        return ::testing::AssertionFailure() << lines.size() << " lines, " << patterns.size() << " expected:\n" << all;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!std::regex_search(lines[i], std::regex(patterns[i])))
            return ::testing::AssertionFailure() << "line " << i << " does not match " << patterns[i] << ":\n" << all;
    return ::testing::AssertionSuccess();
}

} // namespace linesk
