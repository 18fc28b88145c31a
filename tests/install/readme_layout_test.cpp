// The README's layout names only folders that exist in the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/harness.h"

TEST(ReadmeLayout, EveryFolderNamedExists)
{
    std::ifstream in(qztest::source_path("README.md"));
    ASSERT_TRUE(in) << "README.md";
    std::string line, section;
    bool in_layout = false;
    while (std::getline(in, line)) {
        // A "### " subheading does not match the "## " prefix, so it stays in the section; the
        // next "## " heading ends it.
        if (line.rfind("## ", 0) == 0) in_layout = line == "## Layout";
        else if (in_layout) section += line + "\n";
    }
    ASSERT_FALSE(section.empty()) << "no Layout section";
    int named = 0;
    for (std::size_t at = section.find('`'); at != std::string::npos; at = section.find('`', at + 1)) {
        std::size_t end = section.find('`', at + 1);
        if (end == std::string::npos) break;
        std::string word = section.substr(at + 1, end - at - 1);
        // Resume from the closing backtick; otherwise it would be taken as the opening of the next
        // pair.
        at = end;
        // Only words ending in a slash count as folders, so `src/` is checked and `main.cpp` is
        // skipped.
        if (word.empty() || word.back() != '/') continue;
        ++named;
        EXPECT_TRUE(std::filesystem::is_directory(qztest::source_path(word))) << word;
    }
    EXPECT_GT(named, 10);
}
