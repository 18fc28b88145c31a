/*
 * Checks that host::full_path yields absolute names with forward slashes, free of dot parts and
 * doubled slashes.
 */
#include "host/full_path.h"

#include "host/host.h"

#include <gtest/gtest.h>

namespace {

TEST(FullPath, ResolvesAgainstTheCurrentDirectory) {
    std::string cwd = host::current_directory();
    EXPECT_EQ(host::full_path("a.h"), host::join(cwd, "a.h"));
    EXPECT_EQ(host::full_path("./a.h"), host::join(cwd, "a.h"));
    // Nothing here creates sub, so the parent step must cancel it whether or not it exists.
    EXPECT_EQ(host::full_path("sub/../a.h"), host::join(cwd, "a.h"));
}

TEST(FullPath, AbsoluteNames) {
    // A parent step at the root is dropped: "/../x.h" gives "/x.h".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/w/a/./b/../c.h", "/w/a/c.h"},
        {"/w//x.h", "/w/x.h"},
        {"\\w\\inc\\..\\x.h", "/w/x.h"},
        {"/../x.h", "/x.h"},
        {"/", "/"},
        {"/w/dir/", "/w/dir"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::full_path(c.in), c.out) << c.in;
}

} // namespace
