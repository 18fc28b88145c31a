// Null pointer constants other than a plain 0 (1 - 1, (char)0, (int)65536L,
// an enumeration constant 0, a difference of sizes) in assignment, return,
// equality on either side, either arm of a conditional, an argument and
// automatic, static and file-scope initialisers, compiled by qzcc for every
// CPU type at OPTIMIZE=0, OPTIMIZE=1 and -SPEED and run on the evaluator:
// each leaves a pointer equal to 0, and one that is not compares unequal.
#include <gtest/gtest.h>

#include <string>

#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

// Each form stores or yields a null pointer; every result byte r[k] is 1
// when the pointer compared equal to 0 (and to the object where an arm
// yields its address). The pointers hold an object's address before each
// store.
const char* kProgram =
    "int x, *p, *s2 = 1 - 1;\n"
    "char r[16];\n"
    "enum { ZERO };\n"
    "int *ret(void) { return (1 - 1); }\n"
    "int *ret_char(void) { return (char)0; }\n"
    "int *arm(int c) { return c ? &x : (2 * 0); }\n"
    "int *arm_first(int c) { return c ? (unsigned char)256 : &x; }\n"
    "char is_null(int *a) { return a == 0; }\n"
    "void main(void)\n"
    "{\n"
    "    int *a = 1 - 1;\n"
    "    static int *s = (char)0;\n"
    "    p = &x; p = 1 - 1; r[0] = p == 0;\n"
    "    p = &x; p = (char)0; r[1] = p == 0;\n"
    "    p = &x; p = (int)65536L; r[2] = p == 0;\n"
    "    p = &x; p = ZERO; r[3] = p == 0;\n"
    "    r[4] = ret() == 0;\n"
    "    r[5] = ret_char() == 0;\n"
    "    r[6] = arm(0) == 0 && arm(1) == &x;\n"
    "    r[7] = arm_first(1) == 0 && arm_first(0) == &x;\n"
    "    r[8] = p == (1 - 1) && (1 - 1) == p;\n"
    "    p = &x; r[9] = p != (1 - 1) && !(p == (char)0);\n"
    "    r[10] = is_null(1 - 1);\n"
    "    r[11] = is_null((char)0);\n"
    "    r[12] = a == 0;\n"
    "    r[13] = s == 0;\n"
    "    r[14] = s2 == 0;\n"
    "    p = &x; p = sizeof(long) - sizeof(long); r[15] = p == 0;\n"
    "}\n";

class EvalNullPointerConstant : public ::testing::TestWithParam<const char*> {};

TEST_P(EvalNullPointerConstant, PointerIsNull) {
    const std::string cpu = GetParam();
    qztest::TempDir dir;
    dir.write("n.c", kProgram);
    const evalrun::Dump expected[] = {{"r", "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"}};
    EXPECT_EQ(evalrun::dumps_at_levels(dir, cpu, "n.c", expected), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalNullPointerConstant, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
