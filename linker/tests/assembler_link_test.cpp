// Cross-program check: modules written by qzasm link into the expected bytes.
#include "linker/tests/object_builder.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using qztest::RunResult;
using qztest::TempDir;

// Checks the assembler and the linker together: two sources are assembled into a.OBJ and b.OBJ,
// linked, and the load module is searched for expected bytes. The test is skipped when qzasm has
// not been built.
bool program_built(const char* name) {
    struct stat st;
    return ::stat(qztest::bin(name).c_str(), &st) == 0;
}

TEST(AssemblerLink, ImportPlusConstantFromSecondModule) {
    if (!program_built("qzasm")) GTEST_SKIP() << "qzasm is not built";
    TempDir d;
    d.write("a.src", " .CPU V20XA\n .SECTION P,CODE,ALIGN=2\n .IMPORT X\n .DATA.W X+4\n .END\n");
    // X is defined only here, as hexadecimal 1000, so the a.src word X+4 can be completed only by
    // the linker.
    d.write("b.src", " .CPU V20XA\n .SECTION Q,DATA,ALIGN=2\n .EXPORT X\nX: .EQU H'1000\n .END\n");
    qztest::RunOptions o;
    o.cwd = d.path();
    // Both must assemble before the link can be judged.
    for (const char* src : {"a.src", "b.src"}) {
        RunResult a = qztest::run("qzasm", {src}, o);
        ASSERT_EQ(a.exit_code, 0) << a.out;
    }
    RunResult r = qztest::run("qzlink", {"a.OBJ,b.OBJ", "-output=ab.ABS"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    objb::Bytes abs = d.read("ab.ABS");
    // P is placed at 0: the word X + 4 = 0x1004.
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9C 0B 80 00 00 00 00 02 10 04"))) << qztest::hex_dump(abs);
    EXPECT_TRUE(objb::contains(abs, qztest::from_hex("9A 07 00 00 00 00")));
}

} // namespace
