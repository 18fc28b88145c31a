// The pieces that the csmith campaign's run of gcc's torture tests
// (qz_csmith_campaign --suite) builds each test with: the wrapper
// bench/suite_wrapper.c, the library bench/suite_library.c with
// bench/mem_library.c and their headers bench/suite_include, with the run
// helpers' layout. Small programs in the manner of the suite's tests are
// built as the campaign builds them, on every CPU type, and must end with
// exit(0). They catch a harness that fails a test the compiler builds
// right: a size_t other than the type of sizeof, or a wrapper without the
// library's declarations, so that a call the test does not declare passes
// the length in another place or width than the library's memset takes it
// (the length of execute/20030606-1 read from a register on V20XA, V480A
// and V400A, and execute/980506-3's int 257 read as a long there), and an
// -INDIRECT table of more functions than the 128 bytes from H'80 hold
// (execute/20020307-1, 47 functions, 4 bytes each in advanced mode).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/eval/tests/csmith_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A test that passes calls exit(0) (suite_library.c records H'45000000).
const char* const kPasses = "45000000";

struct Case {
    const char* name;
    const char* program;   // the test, t.c
    std::vector<std::string> options;   // beyond each level's
    bool levels;           // at the three levels, else at OPTIMIZE=1 only
};

// A program of `count` functions, each called once, all of them through the
// $INDIRECT table under -INDIRECT.
std::string many_functions(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "int f" + std::to_string(i) + "(int j) { return j + " + std::to_string(i) + "; }\n";
    text += "main()\n{\n  int sum = 0;\n";
    for (int i = 0; i < count; ++i) text += "  sum = f" + std::to_string(i) + "(sum);\n";
    text += "  if (sum != " + std::to_string(count * (count - 1) / 2) + ")\n    abort();\n  exit(0);\n}\n";
    return text;
}

const std::string kManyFunctions = many_functions(40);

const Case kCases[] = {
    // No declaration in the test: the wrapper's headers declare memset, so
    // sizeof's value and an int go as the library's size_t takes them (32
    // bits on the types with 4-byte pointers; execute/20030606-1 and
    // execute/980506-3).
    {"memset without a declaration, with sizeof",
     "main()\n"
     "{\n"
     "  int a[5];\n"
     "  a[0] = a[1] = a[2] = a[3] = a[4] = 7;\n"
     "  memset(a, 1, sizeof (a));\n"
     "  if (a[0] != 0x0101 || a[1] != 0x0101 || a[4] != 0x0101)\n"
     "    abort();\n"
     "  exit(0);\n"
     "}\n",
     {},
     true},
    {"memset without a declaration, with an int",
     "unsigned char table[257];\n"
     "main()\n"
     "{\n"
     "  int m = 3;\n"
     "  memset(table, ++m, 257);\n"
     "  if (table[0] != 4 || table[256] != 4)\n"
     "    abort();\n"
     "  exit(0);\n"
     "}\n",
     {},
     true},
    {"memcpy, memset and strlen with string.h",
     "#include <string.h>\n"
     "#include <stdlib.h>\n"
     "char s[8];\n"
     "int main(void)\n"
     "{\n"
     "  long d[3], e[3];\n"
     "  size_t n = sizeof (d);\n"
     "  ptrdiff_t k = &d[2] - &d[0];\n"
     "  d[0] = 1; d[1] = 2; d[2] = 3;\n"
     "  memcpy(e, d, n);\n"
     "  memset(s, 'x', sizeof (s) - 1);\n"
     "  if (e[2] != 3 || k != 2 || strlen(s) != sizeof (s) - 1 || sizeof (size_t) != sizeof (sizeof s))\n"
     "    abort();\n"
     "  exit(0);\n"
     "}\n",
     {},
     true},
    // 40 functions and the library's 16: the table does not fit from H'80 on
    // the types in advanced mode.
    {"-INDIRECT with 40 functions", kManyFunctions.c_str(), {"-INDIRECT"}, false},
};

// Builds the case on every CPU type, as the suite's run does, and runs it.
void check(const Case& c) {
    std::map<std::string, TempDir> support;
    ASSERT_EQ(csrun::build_all_support(support), "");
    std::vector<std::uint8_t> wrapper, library, mem;
    ASSERT_TRUE(host::read_file(qztest::source_path("bench/suite_wrapper.c"), wrapper));
    ASSERT_TRUE(host::read_file(qztest::source_path("bench/suite_library.c"), library));
    // The mem* functions are joined to the library, as the campaign does.
    ASSERT_TRUE(host::read_file(qztest::source_path("bench/mem_library.c"), mem));
    library.insert(library.end(), mem.begin(), mem.end());
    const std::string include = "-INCLUDE=" + qztest::source_path("bench/suite_include");
    for (const char* cpu : csrun::kCpuTypes)
        for (const evalrun::Build& level : evalrun::kLevelBuilds) {
            if (!c.levels && std::string(level.label) != "OPTIMIZE=1") continue;
            TempDir dir;
            dir.write("t.c", c.program);
            dir.write("r.c", wrapper);
            dir.write("qzlib.c", library);
            std::vector<std::string> options = level.options;
            options.insert(options.end(), c.options.begin(), c.options.end());
            options.push_back(include);
            const csrun::Outcome out =
                csrun::build_and_run(dir, support[cpu], cpu, level.optimize, options, 1000000, 0, {"qzlib.c"});
            EXPECT_EQ(out.checksum, kPasses) << c.name << ", " << cpu << ", " << level.label << ": " << out.problem;
        }
}

// One test a case, so that they run side by side.
TEST(SuiteHarness, MemsetWithoutDeclarationWithSizeof) { check(kCases[0]); }
TEST(SuiteHarness, MemsetWithoutDeclarationWithAnInt) { check(kCases[1]); }
TEST(SuiteHarness, StringFunctionsWithPrototypes) { check(kCases[2]); }
TEST(SuiteHarness, IndirectTableOfManyFunctions) { check(kCases[3]); }

} // namespace
